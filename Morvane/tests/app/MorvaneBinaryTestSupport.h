// The program's own test: the real program on a virtual X screen of
// 1920 × 1200, its home a fresh folder named by the account database. A
// probe loaded into the program lists what the window shows and carries out
// the test's clicks, keys and grabs. What every case of it shares: the
// probe's listing, the fixture that starts the program and talks to its
// probe, and the fixtures a case writes into the home. The cases live in
// the files named for their subject (MorvaneBinary*Test.cpp).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MVDesignSystem/tokens/MVTheme.h"
#include "MVEngine/Preferences.h"
#include "backends/ChildProgram.h"

namespace morvane::binary_test {

// What the probe wrote last.
struct Listing {
    qint64 pid = 0;
    int done = 0;
    int missed = 0;  // clicks that found their control hidden or disabled: nothing reached the program
    struct Window {
        QString title;
        int width = 0;
        int height = 0;
    };
    std::map<QString, Window> windows;
    std::map<QString, QString> widgets;  // identifier to accessible name
    std::map<QString, QString> values;   // identifier to accessible value, for those with one
    std::set<QString> disabled;          // the identifiers of shown widgets that are not enabled
    std::vector<std::pair<QString, QString>> rows;  // visible item-view rows: identifier, name
    std::optional<std::pair<QString, QString>> focus;  // the focused widget: identifier, name
    QStringList focusWithin;  // the identifiers of the focused widget's named ancestors, outermost first
    bool focusByKeyboard = false;  // the focused widget's focus counts as the keyboard's: its ring shows

    bool shows(const QString& identifier) const { return widgets.contains(identifier); }
    // Shown and enabled: a click on it is carried out.
    bool enables(const QString& identifier) const {
        return shows(identifier) && !disabled.contains(identifier);
    }

    static Listing read(const QString& path);
};

// Disk Analysis after a completed scan, its results listed and its scan
// controls shown.
bool showsCompletedScan(const Listing& listing);

// The shell: every entry of the sidebar, and the Overview's title.
bool showsShell(const Listing& listing);

// A view of the whole file system whose root also holds "/.flatpak-info",
// as a Flatpak sandbox's root does: a memory file system at `root` with
// every folder of "/" bound into it and its links copied. Prepared in the
// test, applied in the started child (a private mount namespace, so nothing
// of it outlives the program), where only system calls run.
class ConfinedRoot {
public:
    explicit ConfinedRoot(const QString& root);

    // Whether this kernel lets the test make a private mount namespace and
    // mount a memory file system in it (a container may refuse).
    bool possible() const;

    // Runs in the child between fork and exec.
    void apply() const;

private:
    bool enter() const;

    std::string root_;
    std::vector<std::pair<std::string, std::string>> folders_;  // bound from, to
    std::vector<std::pair<std::string, std::string>> links_;    // target, made at
    std::string info_;
    std::string workingFolder_ = "/";
};

// Qt's own controls of the window, as grabbed from the screen.
struct QtControls {
    QImage menuBar;
    QImage menu;
    QImage scrollBar;
};

// Starts the program on a fresh home, talks to its probe and ends it.
class MorvaneBinaryTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The program's account, with the fixture folder as its home.
    void writeAccountDatabase();

    // From the next launch on the program runs as the ordinary user "nobody"
    // (65534), the home and the folders it writes handed to that account at
    // each launch: root opens every folder, so a folder closed to its owner
    // is closed only to an ordinary user. The X server stays the test's and
    // lets the program in without the test's cookie, which that account
    // cannot read. A test run by an ordinary user keeps its own account.
    void runAsAnOrdinaryUser();

    // After an ordinary user's run: the home is the test's again, so that
    // its preferences store opens for the test as for its owner.
    void takeHomeBack() const;

    // Gives `path` and everything below it, byte names and all, to `user`
    // and `group`, without following a link.
    static void handOver(const std::string& path, ::uid_t user, ::gid_t group);

    // Starts the program, with `arguments` after its own path; the probe
    // writes into a fresh folder per launch.
    void launch(const QString& name, const ConfinedRoot* confined = nullptr, const QStringList& arguments = {});

    // Waits, at most `seconds`, until the probe's listing satisfies `ready`;
    // between looks the test's own event loop turns until the program ends
    // or a tenth of a second passes, so that a stand-in service of the
    // test's answers the program meanwhile.
    std::optional<Listing> waitFor(const std::function<bool(const Listing&)>& ready, int seconds = 60);

    // Turns the test's own event loop until the program ends or a tenth of
    // a second passes, so that a stand-in service of the test's answers the
    // program meanwhile.
    void turnEventLoop();

    // The same wait, failing nothing when the time runs out: for a caller
    // that says itself what the wait's end means.
    std::optional<Listing> lookFor(const std::function<bool(const Listing&)>& ready, int seconds,
                                   Listing* last = nullptr);

    static void dump(const Listing& listing);

    void command(const QString& line);

    // SIGTERM asks to quit; with no work running the program ends at once.
    void terminate(qint64 pid);

    void remindersWaitForAChoice(const QString& name, bool skipSetup);

    // One choice that the settings refuse alone: `opener` opens the picker,
    // `entry` of the home is picked, `whileOpen` (when given) changes it as
    // another program would before the choice is confirmed, and the screen
    // says `reason`.
    struct RefusedChoice {
        QString opener;
        QString entry;
        std::function<void(const QString& path)> whileOpen;
        QString reason;
    };
    // On an onboarded home with one saved scan folder and daily background
    // scans, after `prepare` (which makes the entries chosen), the program
    // scans on Disk Analysis, then makes each choice: those of Disk
    // Analysis' "Choose Folders…" there, the others in Settings. Each is
    // refused alone with its reason; the shown scan stays, background scans
    // stay scheduled, Settings stay usable, scanning goes on, and nothing is
    // saved. `run` names the launch and its grabs.
    void refusedAloneFromTheirPickers(const QString& run, const std::function<void()>& prepare,
                                      const std::vector<RefusedChoice>& choices);
    // On a fresh home, after `prepare`, the onboarding access page refuses
    // `choice` alone: it says why, stays at its step and lists no folder
    // more as allowed; onboarding goes on to the shell, where scanning is
    // available, and no folder is saved. `run` names the launch and its grab.
    void refusedOnTheAccessPage(const QString& run, const std::function<void()>& prepare,
                                const RefusedChoice& choice);

    QString preferencesDocument() const { return home_ + QStringLiteral("/.local/share/Morvane/preferences.json"); }

    // The program's preferences store in the fixture home, opened as the
    // program opens it.
    std::expected<mvengine::LocalPreferencesStore, mvengine::PersistenceError> preferencesStore() const;

    // Waits, at most a minute, until the program's saved preferences hold
    // the time of its last scan: the write that follows a scan's end has
    // landed. Read from the document itself, which is replaced whole, so
    // that the look never holds the store's lock against the program.
    bool lastScanSaved();

    // After refused choices: the saved preferences still hold `root` as the
    // one scan folder and no exclusion.
    void expectOnlyRootSaved(const QString& root) const;

    // The saved preferences hold no scan folder and scan the startup disk.
    void expectNoRootSaved() const;

    // Background scans on, once a day, on a clock that starts on Wednesday
    // 16 December 2026 at 09:00 in universal time and moves only when the
    // test moves it.
    void enableDailyBackgroundScans();

    // Writes the program's preferences file, as damage or a repair would.
    bool writePreferences(const QByteArray& bytes) const;

    // Grabs the window into `file` in the grabs folder; true once the probe
    // has carried it out, counting the commands from `listing`. A program
    // run by another account grabs into its probe folder, and the test
    // copies the grab over.
    bool grabbed(const QString& file, const Listing& listing);

    // Clicks `opener` once it is shown and enabled, and waits until the
    // folder picker shows its tree: the program is given one click, and a
    // click it drops fails the test.
    std::optional<Listing> openPicker(const QString& opener);

    // Opens Disk Analysis, scans the saved scope and waits for the scan's
    // results.
    std::optional<Listing> scanOnAnalysis();

    // The listing once the probe has carried out `line`.
    std::optional<Listing> carriedOut(const QString& line);

    // Clicks `identifier` once the probe lists it shown and enabled, and
    // waits until the probe has clicked it. A control can be disabled again
    // for a moment between the listing and the click (Settings are busy
    // while the end of a scan writes its time, or while they check the saved
    // locations as they are shown): the probe then counts the click as
    // missed, nothing reached the program, and it is clicked again once it
    // is enabled. A click the program was given is never repeated, so one it
    // drops fails the test that waits for its effect.
    bool clickWhenEnabled(const QString& identifier);
    // The same for the button labelled `label` inside `container` (the
    // probe's "press"), once a listing shows `ready`.
    bool pressWhenReady(const QString& container, const QString& label,
                        const std::function<bool(const Listing&)>& ready);

    // Carries out `line` and waits until the probe has, with every command
    // sent before it.
    bool carryOut(const QString& line);

    // Carries out the click or press `line` once a listing shows `ready`,
    // again while the probe counts it as missed.
    bool actWhenReady(const QString& line, const std::function<bool(const Listing&)>& ready);

    // Presses `key` until the focused control satisfies `reached`, at most
    // `most` times; answers the listing that shows it there. Every press must
    // move the focus: a press the program drops fails the walk instead of
    // being made up for by the next one.
    std::optional<Listing> pressUntil(const QString& key, const std::function<bool(const Listing&)>& reached,
                                      int most = 80);

    // Qt's own controls of the window as the screen shows them: the menu bar,
    // the "Go" menu opened, and the first page scroll bar that can move.
    QtControls grabQtControls(const QString& name);
    // Skips setup and opens Settings, with its theme control shown.
    void openSettings(const QString& name);
    // Waits until the menu bar's background is the application palette's
    // window colour for `theme` and `contrast`; with no time to wait, looks
    // once.
    bool menuBarTurns(mvdesign::MVTheme theme, bool contrast, const QString& name, int milliseconds = 30000);

    void TearDown() override;

    QString xvfbRun_;
    QTemporaryDir scratch_;
    QString home_;
    QString probe_;
    // The X wrapper that runs the program, from the last launch.
    std::optional<testing::ChildProgram> program_;
    // The commands sent to the last launch's probe.
    int sent_ = 0;
    // The session bus the program is given; none when empty.
    QString sessionBus_;
    // Where the probe's clock starts; the system's clock when unset.
    std::optional<QDateTime> clockStart_;
    // The account the program runs as, the test's own unless
    // `runAsAnOrdinaryUser` chose another, and the program that drops to it.
    ::uid_t account_ = ::getuid();
    ::gid_t accountGroup_ = ::getgid();
    QString dropTo_;
};

// A file of `bytes` bytes at `path`.
void writeFile(const QString& path, int bytes);

// A pip cache in the home holding one 200 KiB wheel, "http/wheel.bin": what
// the user caches rule offers for cleaning.
void writePipCache(const QString& home);

// The home is onboarded and its saved scope is one folder, written through
// the engine's preferences store in the program's data folder.
void saveOnboardedScope(const QString& home, const QString& root);

// Editor in the home's "Applications" folder: its bundle, with the
// information list and the executable it names.
QString writeEditorBundle(const QString& home);

// The sidebar's section badges as the window shows them.
std::map<std::string, std::string> sectionBadges(const Listing& listing);

// Every section has settled: no badge says it is still working.
bool sectionsSettled(const Listing& listing);

// A listed row whose name holds `name`.
bool hasRowNamed(const Listing& listing, const QString& name);

// A text view of the window as the probe's "texts" command lists it.
struct ShownText {
    QString name;
    bool wraps = false;
    QRect frame;
    int needed = 0;   // the height its lines need at its width
    int inSight = 0;  // the height of the part of it in sight
};

// The texts the probe wrote into `path`.
std::vector<ShownText> readTexts(const QString& path);

}  // namespace morvane::binary_test
