// The real program on a virtual X screen of 1920 × 1200, its home a fresh
// folder named by the account database: the first launch onboards, the
// shell follows the welcome page's "Skip Setup", SIGTERM ends it cleanly,
// and the next launch on that home opens in the shell; on an onboarded home
// with a saved scope, the Disk Analysis screen scans it. A probe loaded into
// the program lists what the window shows and clicks for the test. The
// preset mode's launch options change nothing of a start.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QColor>
#include <QDBusConnection>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "MVCore/preferences/LivePreferencesController.h"
#include "MVCore/preferences/PreferencesRepository.h"
#include "MVCore/view_models/ViewModelText.h"
#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"
#include "MVDesignSystem/tokens/MVApplicationPalette.h"
#include "backends/ChildProgram.h"
#include "backends/FakeNotificationServer.h"
#include "backends/FakePortalSettings.h"
#include "backends/PrivateBus.h"
#include "preferences/PreferencesTestSupport.h"

namespace morvane {
namespace {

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

    static Listing read(const QString& path) {
        Listing listing;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return listing;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QString kind = line.section(QLatin1Char(' '), 0, 0);
            const QStringList fields = line.section(QLatin1Char(' '), 1).split(QLatin1Char('\t'));
            if (kind == QLatin1String("pid")) listing.pid = fields.value(0).toLongLong();
            if (kind == QLatin1String("done")) listing.done = fields.value(0).toInt();
            if (kind == QLatin1String("missed")) listing.missed = fields.value(0).toInt();
            if (kind == QLatin1String("window") && fields.size() == 4) {
                listing.windows[fields[0]] = Window{fields[1], fields[2].toInt(), fields[3].toInt()};
            }
            if (kind == QLatin1String("widget")) {
                listing.widgets[fields.value(0)] = fields.value(1);
                if (fields.size() > 2) listing.values[fields.value(0)] = fields.value(2);
            }
            if (kind == QLatin1String("disabled")) listing.disabled.insert(fields.value(0));
            if (kind == QLatin1String("row")) listing.rows.emplace_back(fields.value(0), fields.value(1));
            if (kind == QLatin1String("focus")) {
                listing.focus.emplace(fields.value(0), fields.value(1));
                listing.focusWithin = fields.value(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
                listing.focusByKeyboard = fields.value(3) == QLatin1String("1");
            }
        }
        return listing;
    }
};

// Background scans are scheduled. They pause for a moment whenever the
// settings are busy (the end of a scan writes its time, a choice is checked
// before it is kept): a look that judges them waits for them to be
// scheduled again.
bool backgroundScanScheduled(const Listing& listing) {
    const auto status = listing.widgets.find(QStringLiteral("background.status.text"));
    return status != listing.widgets.end() &&
           status->second.startsWith(QStringLiteral("Next background scan at "));
}

// Disk Analysis after a completed scan, its results listed and its scan
// controls shown.
bool showsCompletedScan(const Listing& listing) {
    const auto status = listing.widgets.find(QStringLiteral("live.status"));
    return status != listing.widgets.end() && status->second == QLatin1String("Scan complete") &&
           !listing.rows.empty() && listing.shows(QStringLiteral("live.choose")) &&
           listing.shows(QStringLiteral("live.scan"));
}

// A view of the whole file system whose root also holds "/.flatpak-info",
// as a Flatpak sandbox's root does: a memory file system at `root` with
// every folder of "/" bound into it and its links copied. Prepared in the
// test, applied in the started child (a private mount namespace, so nothing
// of it outlives the program), where only system calls run.
class ConfinedRoot {
public:
    explicit ConfinedRoot(const QString& root) : root_(QFile::encodeName(root).toStdString()) {
        DIR* top = ::opendir("/");
        if (top == nullptr) return;
        while (const dirent* entry = ::readdir(top)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = "/" + name;
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0) continue;
            if (S_ISDIR(status.st_mode)) {
                folders_.push_back({path, root_ + path});
            } else if (S_ISLNK(status.st_mode)) {
                std::string target(PATH_MAX, '\0');
                const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
                if (length > 0) links_.push_back({target.substr(0, std::size_t(length)), root_ + path});
            }
        }
        ::closedir(top);
        info_ = root_ + "/.flatpak-info";
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) != nullptr) workingFolder_ = here;
    }

    // Whether this kernel lets the test make a private mount namespace and
    // mount a memory file system in it (a container may refuse).
    bool possible() const {
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) ::_exit(enter() ? 0 : 1);
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Runs in the child between fork and exec.
    void apply() const {
        if (!enter()) ::_exit(125);
        for (const auto& [from, to] : folders_) {
            if (::mkdir(to.c_str(), 0755) != 0 ||
                ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                ::_exit(125);
        }
        for (const auto& [target, at] : links_) {
            if (::symlink(target.c_str(), at.c_str()) != 0) ::_exit(125);
        }
        const int info = ::open(info_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (info < 0) ::_exit(125);
        ::close(info);
        if (::chroot(root_.c_str()) != 0 || ::chdir(workingFolder_.c_str()) != 0) ::_exit(125);
    }

private:
    bool enter() const {
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", root_.c_str(), "tmpfs", 0, "mode=0755") == 0;
    }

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

class MorvaneBinaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What the window shows under other locales is the in-process tests'
        // concern; the program starts once per suite run, in the plain run.
        if (qEnvironmentVariableIsSet("MORVANE_EXPECT_LOCALE")) {
            GTEST_SKIP() << "the real program runs in the suite's plain run only";
        }
        xvfbRun_ = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfbRun_.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb, see scripts/setup)";
        if (!QFileInfo::exists(QStringLiteral(MORVANE_NSS_WRAPPER))) {
            GTEST_SKIP() << MORVANE_NSS_WRAPPER << " is missing (package libnss-wrapper, see scripts/setup)";
        }
        ASSERT_TRUE(scratch_.isValid());
        home_ = scratch_.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home_));
        ASSERT_TRUE(QDir().mkpath(scratch_.filePath(QStringLiteral("runtime"))));
        QFile(scratch_.filePath(QStringLiteral("runtime")))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeAccountDatabase();
    }

    // The program's account, with the fixture folder as its home.
    void writeAccountDatabase() {
        QFile passwd(scratch_.filePath(QStringLiteral("passwd")));
        ASSERT_TRUE(passwd.open(QIODevice::WriteOnly));
        passwd.write(QStringLiteral("fixture:x:%1:%2:fixture:%3:/bin/sh\n")
                         .arg(account_)
                         .arg(accountGroup_)
                         .arg(home_)
                         .toUtf8());
        QFile group(scratch_.filePath(QStringLiteral("group")));
        ASSERT_TRUE(group.open(QIODevice::WriteOnly));
        group.write(QStringLiteral("fixture:x:%1:\n").arg(accountGroup_).toUtf8());
    }

    // From the next launch on the program runs as the ordinary user "nobody"
    // (65534), the home and the folders it writes handed to that account at
    // each launch: root opens every folder, so a folder closed to its owner
    // is closed only to an ordinary user. The X server stays the test's and
    // lets the program in without the test's cookie, which that account
    // cannot read. A test run by an ordinary user keeps its own account.
    void runAsAnOrdinaryUser() {
        if (::geteuid() != 0) return;
        dropTo_ = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (dropTo_.isEmpty()) GTEST_SKIP() << "setpriv is not installed (package util-linux)";
        account_ = 65534;
        accountGroup_ = 65534;
        writeAccountDatabase();
        ASSERT_TRUE(QFile(scratch_.path())
                        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther));
    }

    // After an ordinary user's run: the home is the test's again, so that
    // its preferences store opens for the test as for its owner.
    void takeHomeBack() const {
        if (account_ != ::getuid()) handOver(QFile::encodeName(home_).toStdString(), ::getuid(), ::getgid());
    }

    // Gives `path` and everything below it, byte names and all, to `user`
    // and `group`, without following a link.
    static void handOver(const std::string& path, ::uid_t user, ::gid_t group) {
        ASSERT_EQ(::lchown(path.c_str(), user, group), 0) << path;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
        DIR* folder = ::opendir(path.c_str());
        ASSERT_NE(folder, nullptr) << path;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(folder);
        for (const std::string& name : names) handOver(path + "/" + name, user, group);
    }

    // Starts the program, with `arguments` after its own path; the probe
    // writes into a fresh folder per launch.
    void launch(const QString& name, const ConfinedRoot* confined = nullptr, const QStringList& arguments = {}) {
        probe_ = scratch_.filePath(name);
        sent_ = 0;
        ASSERT_TRUE(QDir().mkpath(probe_));
        const bool ordinary = account_ != ::getuid();
        if (ordinary) {
            for (const QString& owned : {home_, scratch_.filePath(QStringLiteral("runtime")), probe_})
                handOver(QFile::encodeName(owned).toStdString(), account_, accountGroup_);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                     "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_GENERIC_PLUGINS"}) {
            environment.remove(QString::fromLatin1(variable));
        }
        environment.insert(QStringLiteral("HOME"), home_);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch_.filePath(QStringLiteral("runtime")));
        // No desktop session unless the test gives a bus of its own: the
        // portal and the file manager are absent.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           sessionBus_.isEmpty()
                               ? QStringLiteral("unix:path=") + scratch_.filePath(QStringLiteral("no-bus"))
                               : sessionBus_);
        if (clockStart_) {
            // The probe's clock, read in universal time.
            QFile clock(probe_ + QStringLiteral("/clock.txt"));
            ASSERT_TRUE(clock.open(QIODevice::WriteOnly));
            clock.write(clockStart_->toString(Qt::ISODate).toUtf8());
            environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(MORVANE_PROBE_PLUGINS));
        environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("morvaneprobe:") + probe_);
        environment.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), scratch_.filePath(QStringLiteral("passwd")));
        environment.insert(QStringLiteral("NSS_WRAPPER_GROUP"), scratch_.filePath(QStringLiteral("group")));
        // The wrapper binds the C library deeply by default, which the address
        // sanitizer refuses.
        environment.insert(QStringLiteral("NSS_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
        // The address sanitizer wants to be loaded first, and what the
        // system's libraries keep until exit is not this program's leak.
        QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        if (!sanitizer.isEmpty()) sanitizer += QLatin1Char(':');
        environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));

        // The wrapper goes only into the program, not into the X server.
        testing::ChildProgram::Start start;
        start.program = xvfbRun_;
        const QStringList asAccount = ordinary
                                          ? QStringList{dropTo_, QStringLiteral("--reuid=%1").arg(account_),
                                                        QStringLiteral("--regid=%1").arg(accountGroup_),
                                                        QStringLiteral("--clear-groups")}
                                          : QStringList{};
        start.arguments =
            QStringList{
                QStringLiteral("-a"), QStringLiteral("-s"),
                QStringLiteral("-screen 0 1920x1200x24") + (ordinary ? QStringLiteral(" -ac") : QString()),
                QStringLiteral("env"), QStringLiteral("LD_PRELOAD=") + QStringLiteral(MORVANE_NSS_WRAPPER)} +
            asAccount + QStringList{QStringLiteral(MORVANE_BINARY)} + arguments;
        start.environment = environment;
        if (confined != nullptr) start.inChild = [confined] { confined->apply(); };
        program_.emplace(start);
        ASSERT_TRUE(program_->started());
    }

    // Waits, at most `seconds`, until the probe's listing satisfies `ready`;
    // between looks the test's own event loop turns until the program ends
    // or a tenth of a second passes, so that a stand-in service of the
    // test's answers the program meanwhile.
    std::optional<Listing> waitFor(const std::function<bool(const Listing&)>& ready, int seconds = 60) {
        Listing last;
        if (std::optional<Listing> listing = lookFor(ready, seconds, &last)) return listing;
        dump(last);
        return std::nullopt;
    }

    // Turns the test's own event loop until the program ends or a tenth of
    // a second passes, so that a stand-in service of the test's answers the
    // program meanwhile.
    void turnEventLoop() {
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        QSocketNotifier ended(program_->endedDescriptor(), QSocketNotifier::Read);
        QObject::connect(&ended, &QSocketNotifier::activated, &pause, &QEventLoop::quit);
        pause.exec();
    }

    // The same wait, failing nothing when the time runs out: for a caller
    // that says itself what the wait's end means.
    std::optional<Listing> lookFor(const std::function<bool(const Listing&)>& ready, int seconds,
                                   Listing* last = nullptr) {
        const QDeadlineTimer deadline(seconds * 1000);
        Listing listing;
        while (!deadline.hasExpired()) {
            listing = Listing::read(probe_ + QStringLiteral("/listing.txt"));
            if (ready(listing)) return listing;
            if (!program_ || !program_->running()) break;
            turnEventLoop();
        }
        if (last != nullptr) *last = std::move(listing);
        return std::nullopt;
    }

    static void dump(const Listing& listing) {
        QString shown;
        for (const auto& [identifier, name] : listing.widgets) shown += identifier + QLatin1Char('=') + name + QLatin1Char(' ');
        ADD_FAILURE() << "last listing: " << shown.toStdString();
    }

    void command(const QString& line) {
        QFile file(probe_ + QStringLiteral("/commands.txt"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write((line + QLatin1Char('\n')).toUtf8());
        ++sent_;
    }

    // SIGTERM asks to quit; with no work running the program ends at once.
    void terminate(qint64 pid) {
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
        ASSERT_TRUE(program_);
        ASSERT_TRUE(program_->waitForFinished(60000));
        EXPECT_TRUE(program_->exitedWith(0));
    }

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
    std::expected<mvengine::LocalPreferencesStore, mvengine::PersistenceError> preferencesStore() const {
        return mvengine::LocalPreferencesStore::init(
            (home_ + QStringLiteral("/.local/share/Morvane")).toStdString());
    }

    // Waits, at most a minute, until the program's saved preferences hold
    // the time of its last scan: the write that follows a scan's end has
    // landed. Read from the document itself, which is replaced whole, so
    // that the look never holds the store's lock against the program.
    bool lastScanSaved() {
        const QDeadlineTimer deadline(60 * 1000);
        while (!deadline.hasExpired()) {
            QFile file(preferencesDocument());
            if (file.open(QIODevice::ReadOnly)) {
                const QJsonObject settings = QJsonDocument::fromJson(file.readAll())
                                                 .object()
                                                 .value(QStringLiteral("preferences"))
                                                 .toObject();
                if (settings.value(QStringLiteral("last_scan_secs")).isDouble()) return true;
            }
            if (!program_ || !program_->running()) return false;
            turnEventLoop();
        }
        return false;
    }

    // After refused choices: the saved preferences still hold `root` as the
    // one scan folder and no exclusion.
    void expectOnlyRootSaved(const QString& root) const {
        auto storage = preferencesStore();
        ASSERT_TRUE(storage.has_value());
        const auto saved = storage->load();
        ASSERT_TRUE(saved.has_value());
        EXPECT_TRUE(saved->preferences.exclusions.empty());
        ASSERT_EQ(saved->preferences.roots.size(), 1u);
        EXPECT_EQ(saved->preferences.roots.front().path, QFileInfo(root).canonicalFilePath().toStdString());
    }

    // The saved preferences hold no scan folder and scan the startup disk.
    void expectNoRootSaved() const {
        auto storage = preferencesStore();
        ASSERT_TRUE(storage.has_value());
        const auto saved = storage->load();
        ASSERT_TRUE(saved.has_value());
        EXPECT_TRUE(saved->preferences.roots.empty());
        EXPECT_EQ(saved->preferences.scanMode, "startup_disk");
    }

    // Background scans on, once a day, on a clock that starts on Wednesday
    // 16 December 2026 at 09:00 in universal time and moves only when the
    // test moves it.
    void enableDailyBackgroundScans() {
        auto storage = preferencesStore();
        ASSERT_TRUE(storage.has_value());
        auto loaded = storage->load();
        ASSERT_TRUE(loaded.has_value());
        mvengine::Preferences preferences = loaded->preferences;
        preferences.backgroundScanChoice = "enabled";
        preferences.backgroundScanIntervalHours = 24;
        ASSERT_TRUE(storage->save(loaded->revision, preferences).has_value());
        clockStart_ = QDateTime(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc());
    }

    // Writes the program's preferences file, as damage or a repair would.
    bool writePreferences(const QByteArray& bytes) const {
        QFile file(preferencesDocument());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // Grabs the window into `file` in the grabs folder; true once the probe
    // has carried it out, counting the commands from `listing`. A program
    // run by another account grabs into its probe folder, and the test
    // copies the grab over.
    bool grabbed(const QString& file, const Listing& listing) {
        const QString kept = QStringLiteral(MORVANE_GRAB_DIR) + QLatin1Char('/') + file;
        const bool ordinary = account_ != ::getuid();
        const QString made = ordinary ? probe_ + QLatin1Char('/') + file : kept;
        command(QStringLiteral("grab ") + made);
        const int commands = std::max(listing.done + 1, sent_);
        if (!waitFor([commands](const Listing& next) { return next.done >= commands; })) return false;
        if (!ordinary) return true;
        QFile::remove(kept);
        return QFile::copy(made, kept);
    }

    // Clicks `opener` once it is shown and enabled, and waits until the
    // folder picker shows its tree: the program is given one click, and a
    // click it drops fails the test.
    std::optional<Listing> openPicker(const QString& opener) {
        if (!clickWhenEnabled(opener)) return std::nullopt;
        return waitFor([](const Listing& listing) {
            return listing.windows.contains(QStringLiteral("folderPicker")) &&
                   listing.shows(QStringLiteral("folderPicker.tree"));
        });
    }

    // Opens Disk Analysis, scans the saved scope and waits for the scan's
    // results.
    std::optional<Listing> scanOnAnalysis() {
        command(QStringLiteral("click sidebar.analysis"));
        if (!clickWhenEnabled(QStringLiteral("live.scan"))) return {};
        return waitFor(showsCompletedScan, 180);
    }

    // The listing once the probe has carried out `line`.
    std::optional<Listing> carriedOut(const QString& line) {
        return carryOut(line) ? std::optional(Listing::read(probe_ + QStringLiteral("/listing.txt"))) : std::nullopt;
    }

    // Clicks `identifier` once the probe lists it shown and enabled, and
    // waits until the probe has clicked it. A control can be disabled again
    // for a moment between the listing and the click (Settings are busy
    // while the end of a scan writes its time, or while they check the saved
    // locations as they are shown): the probe then counts the click as
    // missed, nothing reached the program, and it is clicked again once it
    // is enabled. A click the program was given is never repeated, so one it
    // drops fails the test that waits for its effect.
    bool clickWhenEnabled(const QString& identifier) {
        for (int click = 0; click < 20; ++click) {
            const int earlier = sent_;
            const std::optional<Listing> ready = waitFor([&](const Listing& listing) {
                return listing.done >= earlier && listing.enables(identifier);
            });
            if (!ready) return false;
            const std::optional<Listing> clicked = carriedOut(QStringLiteral("click ") + identifier);
            if (!clicked) return false;
            if (clicked->missed == ready->missed) return true;
        }
        ADD_FAILURE() << identifier.toStdString() << " was hidden or disabled at every click";
        return false;
    }

    // Carries out `line` and waits until the probe has, with every command
    // sent before it.
    bool carryOut(const QString& line) {
        command(line);
        const int commands = sent_;
        return waitFor([commands](const Listing& listing) { return listing.done >= commands; }).has_value();
    }

    // Presses `key` until the focused control satisfies `reached`, at most
    // `most` times; answers the listing that shows it there. Every press must
    // move the focus: a press the program drops fails the walk instead of
    // being made up for by the next one.
    std::optional<Listing> pressUntil(const QString& key, const std::function<bool(const Listing&)>& reached,
                                      int most = 80) {
        const int earlier = sent_;
        std::optional<Listing> now =
            waitFor([earlier](const Listing& listing) { return listing.done >= earlier; });
        const auto where = [](const Listing& listing) {
            return std::pair(listing.focus, listing.focusWithin);
        };
        for (int press = 0; now && press < most; ++press) {
            const auto before = where(*now);
            now = carriedOut(QStringLiteral("key ") + key);
            if (!now) break;
            if (where(*now) == before) {
                ADD_FAILURE() << key.toStdString() << " left the focus on "
                              << (before.first ? before.first->first.toStdString() + " " +
                                                     before.first->second.toStdString()
                                               : std::string("nothing"));
                return std::nullopt;
            }
            if (reached(*now)) return now;
        }
        return std::nullopt;
    }

    // Qt's own controls of the window as the screen shows them: the menu bar,
    // the "Go" menu opened, and the first page scroll bar that can move.
    QtControls grabQtControls(const QString& name);
    // Skips setup and opens Settings, with its theme control shown.
    void openSettings(const QString& name);
    // Waits until the menu bar's background is the application palette's for `theme` and `contrast`.
    // window colour for `theme` and `contrast`; with no time to wait, looks
    // once.
    bool menuBarTurns(mvdesign::MVTheme theme, bool contrast, const QString& name, int milliseconds = 30000);

    void TearDown() override {
        if (program_ && program_->running()) {
            // Killing the X wrapper leaves the program running, holding the
            // test's output open: end the program itself first.
            const qint64 program = Listing::read(probe_ + QStringLiteral("/listing.txt")).pid;
            if (program > 0) ::kill(pid_t(program), SIGKILL);
            program_->kill();
            program_->waitForFinished(10000);
        }
    }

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

bool showsShell(const Listing& listing) {
    for (const char* identifier : {"sidebar.overview", "sidebar.cleanup", "sidebar.large", "sidebar.dups",
                                   "sidebar.apps", "sidebar.dev", "sidebar.analysis", "sidebar.history",
                                   "sidebar.oldFiles", "sidebar.settings"}) {
        if (!listing.shows(QString::fromLatin1(identifier))) return false;
    }
    return listing.widgets.contains(QStringLiteral("live.toolbar.title")) &&
           listing.widgets.at(QStringLiteral("live.toolbar.title")) == QLatin1String("Overview");
}

TEST_F(MorvaneBinaryTest, FirstLaunchOnboardsAndTheNextOpensInTheShell) {
    launch(QStringLiteral("first"));
    std::optional<Listing> welcome =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("welcome.skipSetup")); });
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(welcome->windows.contains(QStringLiteral("mv-main-window")));
    const Listing::Window& window = welcome->windows.at(QStringLiteral("mv-main-window"));
    EXPECT_EQ(window.title, QStringLiteral("Morvane"));
    EXPECT_EQ(window.width, 1440);
    EXPECT_EQ(window.height, 960);
    EXPECT_FALSE(welcome->shows(QStringLiteral("sidebar.overview")));
    command(QStringLiteral("grab ") + QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_first_launch.png"));

    command(QStringLiteral("click welcome.skipSetup"));
    std::optional<Listing> shell = waitFor(showsShell);
    ASSERT_TRUE(shell);
    EXPECT_FALSE(shell->shows(QStringLiteral("welcome.skipSetup")));
    const QString shellGrab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_shell.png");
    command(QStringLiteral("grab ") + shellGrab);
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.done == 3; }));
    const QImage grabbed(shellGrab);
    EXPECT_EQ(grabbed.size(), QSize(1440, 960));
    terminate(shell->pid);

    launch(QStringLiteral("second"));
    std::optional<Listing> again = waitFor(showsShell);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->shows(QStringLiteral("welcome.skipSetup")));
    terminate(again->pid);
}

// The mean lightness of a grabbed window, from 0 (black) to 1 (white).
double meanLightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) sum += QColor(image.pixel(x, y)).lightnessF();
    }
    return image.isNull() ? 0 : sum / (double(image.width()) * image.height());
}

// The preset mode's launch options have no reader in the program: on a
// fresh home it starts with them exactly as it does without them, in the
// light appearance, at its own size, on the welcome page.
TEST_F(MorvaneBinaryTest, PresetLaunchOptionsChangeNothing) {
    const auto welcome = [](const Listing& listing) { return listing.shows(QStringLiteral("welcome.skipSetup")); };
    launch(QStringLiteral("plain"));
    ASSERT_TRUE(waitFor(welcome));
    const QString plainGrab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_without_preset.png");
    command(QStringLiteral("grab ") + plainGrab);
    std::optional<Listing> plain = waitFor([](const Listing& listing) { return listing.done == 1; });
    ASSERT_TRUE(plain);
    ASSERT_TRUE(welcome(*plain));
    terminate(plain->pid);

    home_ = scratch_.filePath(QStringLiteral("preset-home"));
    ASSERT_TRUE(QDir().mkpath(home_));
    writeAccountDatabase();
    launch(QStringLiteral("preset"), nullptr,
           {QStringLiteral("-preset"), QStringLiteral("cleanup"), QStringLiteral("-theme"), QStringLiteral("dark"),
            QStringLiteral("-window"), QStringLiteral("1100")});
    ASSERT_TRUE(waitFor(welcome));
    const QString presetGrab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_with_preset_arguments.png");
    command(QStringLiteral("grab ") + presetGrab);
    std::optional<Listing> preset = waitFor([](const Listing& listing) { return listing.done == 1; });
    ASSERT_TRUE(preset);
    ASSERT_TRUE(preset->windows.contains(QStringLiteral("mv-main-window")));
    const Listing::Window& window = preset->windows.at(QStringLiteral("mv-main-window"));
    EXPECT_EQ(window.title, QStringLiteral("Morvane"));
    EXPECT_EQ(window.width, 1440);
    EXPECT_EQ(window.height, 960);
    EXPECT_TRUE(welcome(*preset));
    EXPECT_FALSE(preset->shows(QStringLiteral("sidebar.cleanup")));
    EXPECT_EQ(preset->widgets, plain->widgets);
    EXPECT_EQ(preset->windows.size(), plain->windows.size());

    const QImage withoutOptions(plainGrab);
    const QImage withOptions(presetGrab);
    EXPECT_EQ(withOptions.size(), QSize(1440, 960));
    EXPECT_EQ(withOptions.size(), withoutOptions.size());
    EXPECT_GT(meanLightness(withOptions), 0.5);  // not the dark appearance
    EXPECT_NEAR(meanLightness(withOptions), meanLightness(withoutOptions), 0.01);
    terminate(preset->pid);
}

TEST_F(MorvaneBinaryTest, TheCleanupRouteShowsTheCleanupScreenBeforeAnyScan) {
    launch(QStringLiteral("cleanup"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.cleanup"));
    std::optional<Listing> screen = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup")) && listing.shows(QStringLiteral("live.cleanup.state"));
    });
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->shows(QStringLiteral("live.cleanup.scope")));
    EXPECT_FALSE(screen->shows(QStringLiteral("live.cleanup.results")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_cleanup.png"), *screen));
    terminate(screen->pid);
}

TEST_F(MorvaneBinaryTest, TheApplicationsRouteSaysNoAppsAreFoundOnAFreshHome) {
    launch(QStringLiteral("apps"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.apps"));
    std::optional<Listing> screen = waitFor([](const Listing& listing) {
        const auto title = listing.widgets.find(QStringLiteral("live.apps.state.title"));
        return listing.shows(QStringLiteral("live.apps")) && listing.shows(QStringLiteral("live.apps.state")) &&
               title != listing.widgets.end() && title->second == QLatin1String("No apps found");
    });
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->shows(QStringLiteral("live.apps.state.button")));
    EXPECT_EQ(screen->widgets.at(QStringLiteral("live.apps.state.button")), QStringLiteral("Refresh"));
    EXPECT_FALSE(screen->shows(QStringLiteral("live.apps.row")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_apps.png"), *screen));
    terminate(screen->pid);
}

// A pip cache in the home holding one 200 KiB wheel, "http/wheel.bin": what
// the user caches rule offers for cleaning.
void writePipCache(const QString& home) {
    const QString http = home + QStringLiteral("/.cache/pip/http");
    ASSERT_TRUE(QDir().mkpath(http));
    QFile file(http + QStringLiteral("/wheel.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(200 * 1024, 'x')), 200 * 1024);
}

// The home is onboarded and its saved scope is one folder, written through
// the engine's preferences store in the program's data folder.
// A file of `bytes` bytes at `path`.
void writeFile(const QString& path, int bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(bytes, 'x')), bytes);
}

void saveOnboardedScope(const QString& home, const QString& root) {
    for (const QString& folder : {home + QStringLiteral("/.local"), home + QStringLiteral("/.local/share")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile(folder).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    std::expected<mvengine::LocalPreferencesStore, mvengine::PersistenceError> storage =
        mvengine::LocalPreferencesStore::init((home + QStringLiteral("/.local/share/Morvane")).toStdString());
    ASSERT_TRUE(storage.has_value());
    mvcore::LivePreferencesController preferences(
        std::make_shared<mvcore::EnginePreferencesRepository>(*storage));
    mvcore::testing::finish(preferences.reload());
    mvcore::testing::finish(preferences.completeOnboarding(false));
    mvcore::testing::finish(preferences.rememberRoots({root}));
    ASSERT_TRUE(preferences.snapshot().has_value());
    ASSERT_EQ(preferences.snapshot()->preferences.onboardingCompleted, true);
}

TEST_F(MorvaneBinaryTest, TheAnalysisScreenScansTheSavedScope) {
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Photos")));
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("/archive.bin"), 96 * 1024},
                                      std::pair{QStringLiteral("/Photos/beach.jpg"), 40 * 1024}}) {
        QFile file(root + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    }
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("analysis"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.analysis"));
    std::optional<Listing> screen = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.analysis.scroll")) &&
               listing.shows(QStringLiteral("live.scan"));
    });
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->rows.empty());

    command(QStringLiteral("click live.scan"));
    std::optional<Listing> scanned = waitFor([](const Listing& listing) {
        return listing.widgets.contains(QStringLiteral("live.status")) &&
               listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete") &&
               !listing.rows.empty();
    });
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(scanned->shows(QStringLiteral("live.treemap")));
    // The treemap of the completed scan loads its top level and draws it.
    std::optional<Listing> mapped =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.map")); });
    EXPECT_TRUE(mapped);
    for (const auto& [identifier, name] : scanned->rows) {
        EXPECT_EQ(identifier, QStringLiteral("live.result.row"));
        EXPECT_FALSE(name.isEmpty());
    }
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_analysis.png"), *scanned));
    terminate(scanned->pid);
}

// The sidebar's section badges as the window shows them.
std::map<std::string, std::string> sectionBadges(const Listing& listing) {
    std::map<std::string, std::string> badges;
    for (const auto& [identifier, name] : listing.widgets) {
        if (!identifier.startsWith(QLatin1String("sidebar."))) continue;
        const auto value = listing.values.find(identifier);
        badges[identifier.toStdString()] = value != listing.values.end() ? value->second.toStdString() : "";
    }
    return badges;
}

// Every section has settled: no badge says it is still working.
bool sectionsSettled(const Listing& listing) {
    return std::none_of(listing.values.begin(), listing.values.end(), [](const auto& value) {
        return value.first.startsWith(QLatin1String("sidebar.")) &&
               (value.second.startsWith(QLatin1String("Finding")) || value.second.startsWith(QLatin1String("Scanning")));
    });
}

bool hasRowNamed(const Listing& listing, const QString& name) {
    return std::any_of(listing.rows.begin(), listing.rows.end(),
                       [&](const auto& row) { return row.second.contains(name); });
}

// The entries that came and went below a folder while it was watched, in
// order ("+ path" made or moved in, "- path" removed or moved out): what a
// scan of that folder may have found listed and then missing. Folders made
// while watching are watched too; the events are read as the test's event
// loop turns.
class FolderChurn {
public:
    explicit FolderChurn(const QString& root) : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (descriptor_ < 0) return;
        watch(root);
        QDirIterator folders(root, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (folders.hasNext()) watch(folders.next());
        notifier_.emplace(descriptor_, QSocketNotifier::Read);
        QObject::connect(&*notifier_, &QSocketNotifier::activated, [this] { read(); });
    }
    FolderChurn(const FolderChurn&) = delete;
    FolderChurn& operator=(const FolderChurn&) = delete;
    ~FolderChurn() {
        notifier_.reset();
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    QStringList entries() {
        read();
        return entries_;
    }

private:
    void watch(const QString& folder) {
        const int watched = ::inotify_add_watch(descriptor_, QFile::encodeName(folder).constData(),
                                                IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
        if (watched >= 0) folders_[watched] = folder;
    }

    void read() {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(descriptor_, buffer, sizeof buffer);
            if (length <= 0) return;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const auto folder = folders_.find(event->wd);
                if (folder == folders_.end() || event->len == 0) continue;
                const QString path = folder->second + QLatin1Char('/') + QFile::decodeName(event->name);
                const bool came = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
                entries_.append((came ? QStringLiteral("+ ") : QStringLiteral("- ")) + path);
                if (came && (event->mask & IN_ISDIR) != 0) watch(path);
            }
        }
    }

    int descriptor_;
    std::map<int, QString> folders_;
    std::optional<QSocketNotifier> notifier_;
    QStringList entries_;
};

// What a scan that is not complete skipped, as the analysis screen says it:
// its status, coverage and the sentence of each reason.
QString skippedAsShown(const Listing& listing) {
    QStringList lines;
    for (const auto& [identifier, name] : listing.widgets) {
        if (identifier == QLatin1String("live.status") || identifier == QLatin1String("live.coverage") ||
            identifier.startsWith(QLatin1String("live.issue.")) || identifier == QLatin1String("live.skipped.summary"))
            lines.append(identifier + QStringLiteral(": ") + name);
    }
    return lines.join(QLatin1Char('\n'));
}

// In the real window, "Exclude from Scans" in the treemap's inspector keeps
// the scan: the folder's row leaves the results at once, its tile reads
// "Excluded from scans", the undo notice shows, and the sections' badges
// stay as they were (nothing of theirs was in the folder).
TEST_F(MorvaneBinaryTest, ExcludingAFolderFromTheTreemapKeepsTheScanAndShowsTheUndoNotice) {
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("/Photos/beach.jpg"), 384 * 1024},
                                      std::pair{QStringLiteral("/Photos/dunes.jpg"), 192 * 1024},
                                      std::pair{QStringLiteral("/Music/song.flac"), 256 * 1024},
                                      std::pair{QStringLiteral("/.cache/pip/http/wheel.bin"), 200 * 1024},
                                      std::pair{QStringLiteral("/project/build/app.o"), 64 * 1024},
                                      std::pair{QStringLiteral("/Documents/one/copy.bin"), 2'000'000},
                                      std::pair{QStringLiteral("/Documents/two/copy.bin"), 2'000'000}}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(home_ + name).path()));
        QFile file(home_ + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'p'));
    }
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("exclude"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.enables(QStringLiteral("live.scan")); }));
    FolderChurn churn(home_);
    command(QStringLiteral("click live.scan"));
    // The scan has ended when its status is no longer that of a scan to come
    // or under way; anything but complete says what it skipped and which
    // entries of the scanned home came and went meanwhile.
    std::optional<Listing> ended = waitFor(
        [](const Listing& listing) {
            const auto status = listing.widgets.find(QStringLiteral("live.status"));
            return status != listing.widgets.end() && (status->second == QLatin1String("Scan complete") ||
                                                       status->second.startsWith(QLatin1String("Partial scan")) ||
                                                       status->second.startsWith(QLatin1String("Scan ")));
        },
        180);
    ASSERT_TRUE(ended);
    ASSERT_EQ(ended->widgets.at(QStringLiteral("live.status")).toStdString(), "Scan complete")
        << skippedAsShown(*ended).toStdString() << "\nentries that came and went in the home meanwhile:\n"
        << churn.entries().join(QLatin1Char('\n')).toStdString();
    // The scan, its map and its sections, each with its badge.
    std::optional<Listing> scanned = waitFor(
        [](const Listing& listing) {
            return listing.widgets.contains(QStringLiteral("live.status")) &&
                   listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete") &&
                   listing.shows(QStringLiteral("live.treemap.map")) && sectionsSettled(listing) &&
                   listing.values.contains(QStringLiteral("sidebar.cleanup")) &&
                   hasRowNamed(listing, QStringLiteral("Photos"));
        },
        180);
    ASSERT_TRUE(scanned);
    EXPECT_FALSE(scanned->shows(QStringLiteral("live.treemap.error")));
    const std::map<std::string, std::string> badges = sectionBadges(*scanned);

    // Into the scanned home, then "Photos" is chosen and excluded.
    command(QStringLiteral("choose live.treemap.map ") + home_);
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));
    command(QStringLiteral("choose live.treemap.map Photos"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.exclude")));
    std::optional<Listing> excluded = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.excluded")) &&
               listing.shows(QStringLiteral("live.exclusion.text"));
    });
    ASSERT_TRUE(excluded);
    const QString grab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_exclusion.png");
    command(QStringLiteral("grab ") + grab);

    EXPECT_EQ(excluded->widgets.at(QStringLiteral("live.status")), QStringLiteral("Scan complete"));
    EXPECT_EQ(excluded->widgets.at(QStringLiteral("live.treemap.excluded")), QStringLiteral("Excluded from scans"));
    EXPECT_FALSE(excluded->shows(QStringLiteral("live.treemap.exclude")));
    EXPECT_TRUE(excluded->shows(QStringLiteral("live.treemap.map"))) << "the map stays";
    EXPECT_EQ(excluded->widgets.at(QStringLiteral("live.exclusion.text")),
              QStringLiteral("\u201CPhotos\u201D is excluded, Added from Disk Analysis. It won\u2019t be scanned, "
                             "counted or suggested for removal."));
    EXPECT_TRUE(excluded->shows(QStringLiteral("live.exclusion.undo")));
    EXPECT_FALSE(excluded->rows.empty()) << "the results stay";
    EXPECT_FALSE(hasRowNamed(*excluded, QStringLiteral("Photos"))) << "the excluded folder left them";
    EXPECT_TRUE(hasRowNamed(*excluded, QStringLiteral("Music")));
    EXPECT_EQ(sectionBadges(*excluded), badges);
    const int commands = excluded->done + 1;
    ASSERT_TRUE(waitFor([commands](const Listing& listing) { return listing.done >= commands; }));
    terminate(excluded->pid);

    // The exclusion was saved.
    auto storage = preferencesStore();
    ASSERT_TRUE(storage.has_value());
    const auto saved = storage->load();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->preferences.exclusions.size(), 1u);
    EXPECT_EQ(saved->preferences.exclusions.front().path, (home_ + QStringLiteral("/Photos")).toStdString());
}

TEST_F(MorvaneBinaryTest, TheLargeAndDeveloperFilesScreensShowTheirStateThenTheirResults) {
    // Two files of 60 MB: large enough for the section's search, below the
    // screen's default size of 500 MB.
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    for (const QString& name : {QStringLiteral("/first.bin"), QStringLiteral("/second.bin")}) {
        QFile file(root + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1'000'000, 'x');
        for (int count = 0; count < 60; ++count) ASSERT_EQ(file.write(block), block.size());
    }
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("sections"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.large"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.large")) &&
               listing.shows(QStringLiteral("live.large.scope")) &&
               listing.shows(QStringLiteral("live.large.state"));
    }));
    command(QStringLiteral("click sidebar.dev"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.dev")) && listing.shows(QStringLiteral("live.dev.scope")) &&
               listing.shows(QStringLiteral("live.dev.state")) &&
               !listing.shows(QStringLiteral("live.large"));
    }));

    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.widgets.contains(QStringLiteral("live.status")) &&
               listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete");
    }));
    command(QStringLiteral("click sidebar.large"));
    std::optional<Listing> large = waitFor([](const Listing& listing) {
        const auto title = listing.widgets.find(QStringLiteral("live.large.noresults.title"));
        return listing.shows(QStringLiteral("live.large.noresults")) && title != listing.widgets.end() &&
               title->second == QLatin1String("No files match these filters");
    }, 180);  // the section's search asks the metadata helper about each file
    ASSERT_TRUE(large);
    EXPECT_TRUE(large->shows(QStringLiteral("live.large.filters")));
    EXPECT_TRUE(large->shows(QStringLiteral("live.large.bottombar")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_large.png"), *large));
    terminate(large->pid);
}

TEST_F(MorvaneBinaryTest, TheDuplicatesScreenListsTheGroupOfAScanAndSelectsItsExtraCopies) {
    // Three identical files of 2 MB: one group, two extra copies.
    const QString root = home_ + QStringLiteral("/Scanned");
    for (const QString& folder : {QStringLiteral("/one"), QStringLiteral("/two"), QStringLiteral("/three")}) {
        ASSERT_TRUE(QDir().mkpath(root + folder));
        QFile file(root + folder + QStringLiteral("/copy.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1'000'000, 'd');
        for (int count = 0; count < 2; ++count) ASSERT_EQ(file.write(block), block.size());
    }
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("dups"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.dups"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.dups")) &&
               listing.shows(QStringLiteral("live.dups.scope")) &&
               listing.shows(QStringLiteral("live.dups.state"));
    }));

    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.widgets.contains(QStringLiteral("live.status")) &&
               listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete");
    }));
    command(QStringLiteral("click sidebar.dups"));
    std::optional<Listing> results = waitFor(
        [](const Listing& listing) {
            return listing.shows(QStringLiteral("live.dups.selectall")) &&
                   listing.shows(QStringLiteral("live.dups.group")) &&
                   listing.shows(QStringLiteral("live.dups.copies"));
        },
        180);
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->widgets.at(QStringLiteral("live.dups.group"))
                    .startsWith(QStringLiteral("copy.bin, 3 copies")));
    EXPECT_TRUE(results->shows(QStringLiteral("live.dups.bottombar")));

    command(QStringLiteral("click live.dups.selectall"));
    std::optional<Listing> selected = waitFor([](const Listing& listing) {
        const auto group = listing.widgets.find(QStringLiteral("live.dups.group"));
        return group != listing.widgets.end() &&
               group->second.endsWith(QStringLiteral(", 2 selected for removal"));
    });
    ASSERT_TRUE(selected);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_dups.png"), *selected));
    terminate(selected->pid);
}

TEST_F(MorvaneBinaryTest, TheOldFilesScreenFindsAFileUnusedForMoreThanAYear) {
    // 30 MB, last opened and modified 400 days ago: within the default
    // filters (20 MB to 2 GB, older than 180 days).
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    const QString path = root + QStringLiteral("/old-archive.bin");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1'000'000, 'x');
        for (int count = 0; count < 30; ++count) ASSERT_EQ(file.write(block), block.size());
        const QDateTime then = QDateTime::currentDateTimeUtc().addDays(-400);
        ASSERT_TRUE(file.setFileTime(then, QFileDevice::FileAccessTime));
        ASSERT_TRUE(file.setFileTime(then, QFileDevice::FileModificationTime));
    }
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("oldfiles"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.oldFiles"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.oldfiles")) && listing.shows(QStringLiteral("live.oldfiles.state"));
    }));

    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.widgets.contains(QStringLiteral("live.status")) &&
               listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete");
    }));
    command(QStringLiteral("click sidebar.oldFiles"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.oldfiles.refresh")));
    const auto listsTheFile = [](const Listing& listing) {
        if (!listing.shows(QStringLiteral("live.oldfiles.results"))) return false;
        for (const auto& [identifier, name] : listing.rows) {
            if (identifier == QLatin1String("live.oldfiles.row") && name.contains(QLatin1String("old-archive.bin")))
                return true;
        }
        return false;
    };
    // The search asks the metadata helper about each file.
    std::optional<Listing> found = waitFor(listsTheFile, 180);
    ASSERT_TRUE(found);

    command(QStringLiteral("click live.oldfiles.filters.toggle"));
    std::optional<Listing> filters = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.oldfiles.filters"));
    });
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->widgets.at(QStringLiteral("live.oldfiles.filters.toggle")), QStringLiteral("Hide Filters"));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_oldfiles.png"), *filters));
    terminate(filters->pid);
}

// The Old Files filters live in the preferences document, whose revision the
// time of a completed scan also moves: in the window, the first "Older than"
// change applied after a scan is saved, with no conflict message.
TEST_F(MorvaneBinaryTest, TheFirstOldFilesApplyAfterAScanIsSaved) {
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    {
        QFile file(root + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'n'));
    }
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("oldfiles-apply"));
    ASSERT_TRUE(waitFor(showsShell));
    // The screen opens first: its filters are read before the scan.
    command(QStringLiteral("click sidebar.oldFiles"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.oldfiles")); }));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.widgets.contains(QStringLiteral("live.status")) &&
               listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete");
    }));
    command(QStringLiteral("click sidebar.oldFiles"));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) { return listing.shows(QStringLiteral("live.oldfiles.filters.toggle")); }));
    command(QStringLiteral("click live.oldfiles.filters.toggle"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.oldfiles.age.365")));
    command(QStringLiteral("click live.oldfiles.apply"));
    std::optional<Listing> applied = waitFor([](const Listing& listing) {
        const auto summary = listing.widgets.find(QStringLiteral("live.oldfiles.filtersummary"));
        return listing.shows(QStringLiteral("live.oldfiles.formerror")) ||
               (summary != listing.widgets.end() && summary->second.contains(QLatin1String("older than 365 days")));
    });
    ASSERT_TRUE(applied);
    EXPECT_FALSE(applied->shows(QStringLiteral("live.oldfiles.formerror")))
        << applied->widgets[QStringLiteral("live.oldfiles.formerror")].toStdString();
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_oldfiles_applied.png"), *applied));
    terminate(applied->pid);

    auto storage = preferencesStore();
    ASSERT_TRUE(storage.has_value());
    const auto saved = storage->loadOldFilesSettings();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->settings.ageDays, 365u);
    ASSERT_TRUE(storage->load().has_value());
    EXPECT_TRUE(storage->load()->preferences.lastScanSecs.has_value()) << "the scan's time was written first";
}

// A cleanup confirmed in the window: after a scan of a home holding a pip
// cache, the cleanup screen lists it, chosen for the user at the default
// level; reviewed, the confirmation shows, and "Move to Trash" then Done
// leave the cache in the home's Trash with its record. History then lists
// the cleanup until it is cleared.
TEST_F(MorvaneBinaryTest, AReviewedCacheGoesToTheTrashThroughTheConfirmation) {
    const QString cache = home_ + QStringLiteral("/.cache/pip");
    writePipCache(home_);
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("trash"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.cleanup"));
    std::optional<Listing> state = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup.state"));
    });
    ASSERT_TRUE(state);
    command(QStringLiteral("press live.cleanup.state Scan Selected Folders"));
    std::optional<Listing> listed = waitFor([](const Listing& listing) {
        return std::any_of(listing.rows.begin(), listing.rows.end(),
                           [](const auto& row) { return row.second.contains(QLatin1String("pip")); });
    }, 180);
    ASSERT_TRUE(listed);

    command(QStringLiteral("press live.cleanup.bottombar Review 1 Item…"));
    std::optional<Listing> confirmation = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup.confirm")) &&
               listing.shows(QStringLiteral("live.cleanup.cancel"));
    });
    ASSERT_TRUE(confirmation);
    const QString grab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_cleanup_confirmation.png");
    command(QStringLiteral("grab ") + grab);
    command(QStringLiteral("click live.cleanup.confirm"));
    std::optional<Listing> result =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.done")); });
    ASSERT_TRUE(result);
    command(QStringLiteral("click live.cleanup.done"));
    std::optional<Listing> closed = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.cleanup.done")) && listing.shows(QStringLiteral("live.cleanup"));
    });
    ASSERT_TRUE(closed);

    EXPECT_FALSE(QFileInfo::exists(cache));
    const QString trash = home_ + QStringLiteral("/.local/share/Trash");
    const QStringList moved = QDir(trash + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(moved.size(), 1) << moved.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(moved.front().startsWith(QLatin1String("pip")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/") + moved.front() + QStringLiteral("/http/wheel.bin")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/") + moved.front() + QStringLiteral(".trashinfo")));

    // History records the cleanup, in the Trash; cleared after its
    // question, it has nothing left.
    command(QStringLiteral("click sidebar.history"));
    std::optional<Listing> history = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.history.detail")) && !listing.rows.empty();
    });
    ASSERT_TRUE(history);
    EXPECT_EQ(history->rows, (std::vector<std::pair<QString, QString>>{
                                 {QStringLiteral("live.history.row"), QStringLiteral("Cleanup")}}));
    EXPECT_TRUE(history->shows(QStringLiteral("live.history.intrash")));
    command(QStringLiteral("click live.history.clear"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.history.confirm")));
    std::optional<Listing> cleared = waitFor([](const Listing& listing) {
        const auto empty = listing.widgets.find(QStringLiteral("live.history.empty"));
        return empty != listing.widgets.end() && empty->second.startsWith(QLatin1String("No history entries"));
    });
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(cleared->rows.empty());
    terminate(cleared->pid);
}

// A text view of the window as the probe's "texts" command lists it.
struct ShownText {
    QString name;
    bool wraps = false;
    QRect frame;
    int needed = 0;   // the height its lines need at its width
    int inSight = 0;  // the height of the part of it in sight
};

std::vector<ShownText> readTexts(const QString& path) {
    std::vector<ShownText> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return texts;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 8) continue;
        texts.push_back({fields[0], fields[1] == QLatin1String("1"),
                         QRect(fields[2].toInt(), fields[3].toInt(), fields[4].toInt(), fields[5].toInt()),
                         fields[6].toInt(), fields[7].toInt()});
    }
    return texts;
}

// The text named `name` and the one named `reason` are both drawn whole,
// each wrapping, as tall as its lines and wholly in sight, and the reason
// lies below the name's last line.
::testing::AssertionResult nameAboveReason(const std::vector<ShownText>& texts, const QString& name,
                                           const QString& reason) {
    const auto find = [&texts](const QString& wanted) {
        return std::find_if(texts.begin(), texts.end(), [&](const ShownText& text) { return text.name == wanted; });
    };
    const auto named = find(name);
    const auto reasoned = find(reason);
    if (named == texts.end() || reasoned == texts.end()) {
        QStringList shown;
        for (const ShownText& text : texts) shown << text.name;
        return ::testing::AssertionFailure() << "not listed among: " << shown.join(QLatin1String(" | ")).toStdString();
    }
    for (const ShownText& text : {*named, *reasoned}) {
        if (!text.wraps || text.frame.height() < text.needed || text.inSight < text.frame.height()) {
            return ::testing::AssertionFailure()
                   << '"' << text.name.toStdString() << "\" wraps " << text.wraps << ", is " << text.frame.height()
                   << " high at width " << text.frame.width() << ", needs " << text.needed << ", " << text.inSight
                   << " in sight";
        }
    }
    if (reasoned->frame.top() <= named->frame.bottom()) {
        return ::testing::AssertionFailure() << "the reason's top " << reasoned->frame.top()
                                             << " is not below the name's bottom " << named->frame.bottom();
    }
    return ::testing::AssertionSuccess();
}

// A skipped item whose name has 114 characters and no place to break between
// words: two copies of a photo under ~/Scans, the extra copy reviewed from
// the duplicates, and both folders excluded through the engine's preferences
// while the confirmation waits, so the cleanup leaves the copy in place. The
// cleanup result and then History's detail show the whole name, broken
// inside itself over the lines it needs, with "Excluded by you" below it.
TEST_F(MorvaneBinaryTest, ASkippedItemWithALongNameShowsItsNameAndReasonInTheResultAndInHistory) {
    const QString name = QStringLiteral(
        "IMG20250101WhiteboardPhotoQuarterlyPlanningSessionConferenceRoomB"
        "ExportedFromTheSharedAlbumsHighResolutionCopy.jpg");
    ASSERT_EQ(name.size(), 114);
    const QString scans = home_ + QStringLiteral("/Scans");
    for (const QString& folder : {QStringLiteral("/A"), QStringLiteral("/B")}) {
        ASSERT_TRUE(QDir().mkpath(scans + folder));
        QFile file(scans + folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1'200'000, 'p');
        ASSERT_EQ(file.write(block), block.size());
    }
    saveOnboardedScope(home_, scans);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("long-name"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.widgets.contains(QStringLiteral("live.status")) &&
               listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete");
    }));
    command(QStringLiteral("click sidebar.dups"));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) {
            return listing.shows(QStringLiteral("live.dups.selectall")) && listing.shows(QStringLiteral("live.dups.group"));
        },
        180));
    command(QStringLiteral("click live.dups.selectall"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        const auto group = listing.widgets.find(QStringLiteral("live.dups.group"));
        return group != listing.widgets.end() && group->second.endsWith(QStringLiteral(", 1 selected for removal"));
    }));
    command(QStringLiteral("press live.dups.bottombar Review 1 Item…"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.confirm")); }));

    // Both folders excluded while the confirmation waits, as another window
    // of the program would save them.
    {
        auto storage = preferencesStore();
        ASSERT_TRUE(storage.has_value());
        const auto loaded = storage->load();
        ASSERT_TRUE(loaded.has_value());
        mvengine::Preferences preferences = loaded->preferences;
        for (const QString& folder : {QStringLiteral("/A"), QStringLiteral("/B")}) {
            const auto excluded = mvengine::rememberLocation((scans + folder).toStdString());
            ASSERT_TRUE(excluded.has_value());
            preferences.exclusions.push_back(*excluded);
        }
        ASSERT_TRUE(storage->save(loaded->revision, preferences).has_value());
    }
    command(QStringLiteral("click live.cleanup.confirm"));
    std::optional<Listing> result = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup.done")) && listing.shows(QStringLiteral("live.cleanup.issue"));
    });
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->widgets.at(QStringLiteral("live.cleanup.issue")).contains(name));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_cleanup_long_name.png"), *result));
    const QString resultTexts = probe_ + QStringLiteral("/result-texts.txt");
    ASSERT_TRUE(carryOut(QStringLiteral("texts live.cleanup.issues ") + resultTexts));
    EXPECT_TRUE(nameAboveReason(readTexts(resultTexts), QStringLiteral("Skipped: ") + name,
                                QStringLiteral("Excluded by you")));
    for (const QString& folder : {QStringLiteral("/A/"), QStringLiteral("/B/")})
        EXPECT_TRUE(QFileInfo::exists(scans + folder + name)) << folder.toStdString();

    command(QStringLiteral("click live.cleanup.done"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return !listing.shows(QStringLiteral("live.cleanup.done")); }));
    command(QStringLiteral("click sidebar.history"));
    std::optional<Listing> history = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.history.detail")) && !listing.rows.empty();
    });
    ASSERT_TRUE(history);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_history_long_name.png"), *history));
    const QString historyTexts = probe_ + QStringLiteral("/history-texts.txt");
    ASSERT_TRUE(carryOut(QStringLiteral("texts live.history.detail ") + historyTexts));
    EXPECT_TRUE(nameAboveReason(readTexts(historyTexts), name, QStringLiteral("Excluded by you")));
    terminate(history->pid);
}

// Saved exclusions that cannot be read, in the real window: a preferences
// file damaged after the scan gives a review that says why nothing can be
// moved; put right, the review opens, and damaged again before the move,
// the result leaves the cache in place and says that the exclusions could
// not be checked.
TEST_F(MorvaneBinaryTest, ADamagedPreferencesFileGivesACleanupReviewThatSaysWhyNothingCanBeMoved) {
    const QString cache = home_ + QStringLiteral("/.cache/pip");
    writePipCache(home_);
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;
    const QByteArray damaged("{ not json");

    launch(QStringLiteral("damaged-preferences"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.cleanup"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.state")); }));
    command(QStringLiteral("press live.cleanup.state Scan Selected Folders"));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) {
            return std::any_of(listing.rows.begin(), listing.rows.end(),
                               [](const auto& row) { return row.second.contains(QLatin1String("pip")); });
        },
        180));

    QByteArray saved;
    {
        QFile file(preferencesDocument());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        saved = file.readAll();
    }
    ASSERT_TRUE(writePreferences(damaged));
    command(QStringLiteral("press live.cleanup.bottombar Review 1 Item…"));
    std::optional<Listing> refused = waitFor([](const Listing& listing) {
        const auto sheet = listing.widgets.find(QStringLiteral("live.cleanup.failed"));
        return listing.shows(QStringLiteral("live.cleanup.failed.done")) && sheet != listing.widgets.end() &&
               sheet->second == QStringLiteral("Your exclusions could not be read");
    });
    ASSERT_TRUE(refused);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_cleanup_exclusions_unreadable.png"), *refused));
    command(QStringLiteral("click live.cleanup.failed.done"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.cleanup.failed.done")) &&
               listing.shows(QStringLiteral("live.cleanup.bottombar"));
    }));
    EXPECT_TRUE(QFileInfo::exists(cache + QStringLiteral("/http/wheel.bin")));

    ASSERT_TRUE(writePreferences(saved));
    command(QStringLiteral("press live.cleanup.bottombar Review 1 Item…"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup.confirm")) &&
               listing.shows(QStringLiteral("live.cleanup.cancel"));
    }));
    ASSERT_TRUE(writePreferences(damaged));
    command(QStringLiteral("click live.cleanup.confirm"));
    std::optional<Listing> result = waitFor([](const Listing& listing) {
        const auto issue = listing.widgets.find(QStringLiteral("live.cleanup.issue"));
        return listing.shows(QStringLiteral("live.cleanup.done")) && issue != listing.widgets.end() &&
               issue->second.contains(QLatin1String("Not cleaned - your exclusions could not be checked"));
    });
    ASSERT_TRUE(result);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_cleanup_exclusions_unchecked.png"), *result));
    command(QStringLiteral("click live.cleanup.done"));
    std::optional<Listing> closed =
        waitFor([](const Listing& listing) { return !listing.shows(QStringLiteral("live.cleanup.done")); });
    ASSERT_TRUE(closed);

    EXPECT_TRUE(QFileInfo::exists(cache + QStringLiteral("/http/wheel.bin")));
    EXPECT_TRUE(QDir(home_ + QStringLiteral("/.local/share/Trash/files"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    terminate(closed->pid);
}

// A keyboard user in the real window: Tab reaches the review button of the
// cleanup screen's bar, Space opens the confirmation, and when it closes,
// by Escape or by its Cancel button, focus is on the review button again,
// so Space opens it once more.
TEST_F(MorvaneBinaryTest, FocusComesBackToTheReviewButtonWhenItsConfirmationCloses) {
    const QString cache = home_ + QStringLiteral("/.cache/pip");
    writePipCache(home_);
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focus"));
    ASSERT_TRUE(waitFor(showsShell));
    const auto run = [&](const QString& line) { return carriedOut(line); };
    ASSERT_TRUE(run(QStringLiteral("activate")));
    ASSERT_TRUE(run(QStringLiteral("click sidebar.cleanup")));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.state")); }));
    ASSERT_TRUE(run(QStringLiteral("press live.cleanup.state Scan Selected Folders")));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) {
            return std::any_of(listing.rows.begin(), listing.rows.end(),
                               [](const auto& row) { return row.second.contains(QLatin1String("pip")); });
        },
        180));
    // The user caches are ticked for the review from the start.
    const QString review = QStringLiteral("Review 1 Item…");
    const auto focusIsReview = [&](const Listing& listing) {
        return listing.focus && listing.focus->second == review;
    };
    ASSERT_TRUE(pressUntil(QStringLiteral("Tab"), focusIsReview)) << "Tab never reached the review button";

    for (const QString& closing : {QStringLiteral("key Escape"), QStringLiteral("click live.cleanup.cancel")}) {
        SCOPED_TRACE(closing.toStdString());
        ASSERT_TRUE(run(QStringLiteral("key Space")));
        ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.cancel")); }));
        ASSERT_TRUE(run(closing));
        std::optional<Listing> closed = waitFor([&](const Listing& listing) {
            return !listing.shows(QStringLiteral("live.cleanup.cancel")) && focusIsReview(listing);
        });
        ASSERT_TRUE(closed);
    }
    const QString grab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_focus_after_confirmation.png");
    ASSERT_TRUE(run(QStringLiteral("grab ") + grab));
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);
}

// Started as a Flatpak sandbox starts it, the program cannot tell whether it
// may read everything: the shell says so, and its "Open System Settings"
// opens the guide in a window of its own beside the main one, again after
// the guide was closed.
TEST_F(MorvaneBinaryTest, AConfinedProgramOpensTheFullDiskAccessGuideInASecondWindow) {
    const QString root = scratch_.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root));
    const ConfinedRoot confined(root);
    if (!confined.possible()) GTEST_SKIP() << "this kernel refuses a private mount namespace here";

    launch(QStringLiteral("confined"), &confined);
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    // The banner's texts are the in-process tests' concern; here the probe
    // answers unknown, the only answer other than granted it gives.
    std::optional<Listing> limited =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.access.limited")); });
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->windows.size(), 1u);

    const auto guideShown = [](const Listing& listing) {
        return listing.windows.size() == 2 && listing.windows.contains(QStringLiteral("mv-main-window")) &&
               listing.shows(QStringLiteral("live.access.guide"));
    };
    command(QStringLiteral("press live.access.limited Open System Settings"));
    std::optional<Listing> guide = waitFor(guideShown);
    ASSERT_TRUE(guide);
    const auto window = std::find_if(guide->windows.begin(), guide->windows.end(),
                                     [](const auto& each) { return each.first != QLatin1String("mv-main-window"); });
    ASSERT_NE(window, guide->windows.end());
    EXPECT_EQ(window->second.title, QStringLiteral("Full Disk Access"));
    EXPECT_EQ(window->second.width, 360);

    command(QStringLiteral("press live.access.guide Close"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.windows.size() == 1 && !listing.shows(QStringLiteral("live.access.guide"));
    }));
    command(QStringLiteral("press live.access.limited Open System Settings"));
    std::optional<Listing> again = waitFor(guideShown);
    ASSERT_TRUE(again);
    terminate(again->pid);
}

// Editor in the home's "Applications" folder: its bundle, with the
// information list and the executable it names.
QString writeEditorBundle(const QString& home) {
    const QString bundle = home + QStringLiteral("/Applications/Editor.app");
    [&] {
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")));
        QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        plist.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>com.example.Editor</string>
    <key>CFBundleExecutable</key>
    <string>editor</string>
</dict>
</plist>
)");
        QFile executable(bundle + QStringLiteral("/Contents/MacOS/editor"));
        ASSERT_TRUE(executable.open(QIODevice::WriteOnly));
        executable.write(QByteArray(4096, 'x'));
    }();
    return bundle;
}

// Editor in the home's "Applications" folder; the system's required
// application folders are absent, so the engine refuses its uninstall and
// the blocked notice says why.
TEST_F(MorvaneBinaryTest, TheAppsScreensUninstallShowsTheEnginesRefusalAndCloseReturns) {
    const QString bundle = writeEditorBundle(home_);
    if (HasFatalFailure()) return;
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("uninstall"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.apps"));
    std::optional<Listing> apps = waitFor([](const Listing& listing) {
        const auto button = listing.widgets.find(QStringLiteral("live.apps.uninstall"));
        return button != listing.widgets.end() &&
               button->second == QStringLiteral("Uninstall Editor\u2026") &&
               listing.enables(QStringLiteral("live.apps.uninstall"));
    });
    ASSERT_TRUE(apps);
    command(QStringLiteral("click live.apps.uninstall"));
    std::optional<Listing> blocked = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.uninstall.blocked")) &&
               listing.shows(QStringLiteral("live.uninstall.blocked.text"));
    });
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->widgets.at(QStringLiteral("live.uninstall.blocked")), QStringLiteral("Cannot uninstall Editor"));
    EXPECT_EQ(blocked->widgets.at(QStringLiteral("live.uninstall.blocked.text")),
              QStringLiteral("The installed-app list is incomplete, so Morvane cannot safely remove Editor. "
                             "Refresh and try again."));
    EXPECT_TRUE(blocked->shows(QStringLiteral("live.uninstall.blocked.try-again")));
    const QString grab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_uninstall_blocked.png");
    command(QStringLiteral("grab ") + grab);

    command(QStringLiteral("press live.uninstall.blocked Close"));
    std::optional<Listing> back = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.uninstall.blocked")) && listing.shows(QStringLiteral("live.apps")) &&
               listing.shows(QStringLiteral("live.apps.uninstall"));
    });
    ASSERT_TRUE(back);
    EXPECT_TRUE(QFileInfo::exists(bundle + QStringLiteral("/Contents/MacOS/editor"))) << "nothing moved";
    terminate(back->pid);
}

// The same app, with the preferences file damaged once the list shows: the
// engine plans nothing over exclusions it cannot read, and the notice says
// so instead of a bare failure.
TEST_F(MorvaneBinaryTest, AnUninstallOverADamagedPreferencesFileSaysTheExclusionsCouldNotBeRead) {
    const QString bundle = writeEditorBundle(home_);
    if (HasFatalFailure()) return;
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("uninstall-damaged-preferences"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.apps"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        const auto button = listing.widgets.find(QStringLiteral("live.apps.uninstall"));
        return button != listing.widgets.end() &&
               button->second == QStringLiteral("Uninstall Editor\u2026") &&
               listing.enables(QStringLiteral("live.apps.uninstall"));
    }));
    ASSERT_TRUE(writePreferences("{ not json"));
    command(QStringLiteral("click live.apps.uninstall"));
    std::optional<Listing> refused = waitFor([](const Listing& listing) {
        const auto sheet = listing.widgets.find(QStringLiteral("live.uninstall.failed"));
        return sheet != listing.widgets.end() && sheet->second == QStringLiteral("Your exclusions could not be read");
    });
    ASSERT_TRUE(refused);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_uninstall_exclusions_unreadable.png"), *refused));
    command(QStringLiteral("click live.uninstall.failed.done"));
    std::optional<Listing> back = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.uninstall.failed")) &&
               listing.shows(QStringLiteral("live.apps.uninstall"));
    });
    ASSERT_TRUE(back);
    EXPECT_TRUE(QFileInfo::exists(bundle + QStringLiteral("/Contents/MacOS/editor"))) << "nothing moved";
    terminate(back->pid);
}

TEST_F(MorvaneBinaryTest, TheSettingsRouteShowsTheLoadedSettingsAndGoesBackToTheOverview) {
    launch(QStringLiteral("settings"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.settings"));
    std::optional<Listing> settings = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live-settings-ready")) &&
               listing.shows(QStringLiteral("live-settings-theme"));
    });
    ASSERT_TRUE(settings);
    for (const char* identifier : {"background.settings", "live-settings-usage-toggle", "live-settings-version",
                                   "live.settings.back"}) {
        EXPECT_TRUE(settings->shows(QString::fromLatin1(identifier))) << identifier;
    }
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_settings.png"), *settings));
    command(QStringLiteral("click live.settings.back"));
    std::optional<Listing> overview = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.overview")) && !listing.shows(QStringLiteral("live-settings-ready"));
    });
    ASSERT_TRUE(overview);
    terminate(overview->pid);
}

QtControls MorvaneBinaryTest::grabQtControls(const QString& name) {
    const QString prefix = QStringLiteral(MORVANE_GRAB_DIR "/morvane_") + name;
    QtControls controls;
    EXPECT_TRUE(carryOut(QStringLiteral("grab ") + prefix + QStringLiteral(".png")));
    EXPECT_TRUE(carryOut(QStringLiteral("grab-control menu-bar ") + prefix + QStringLiteral("_menu_bar.png")));
    EXPECT_TRUE(carryOut(QStringLiteral("grab-control scroll-bar ") + prefix + QStringLiteral("_scroll_bar.png")));
    EXPECT_TRUE(carryOut(QStringLiteral("menu Go")));
    // The menu opens and paints on the next turns of the program's loop.
    const QString menu = prefix + QStringLiteral("_menu.png");
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && QImage(menu).isNull()) {
        if (!carryOut(QStringLiteral("grab-control menu ") + menu)) break;
    }
    EXPECT_TRUE(carryOut(QStringLiteral("key Escape")));
    // Closed: no pop-up is left to grab.
    const QString closed = scratch_.filePath(QStringLiteral("closed-menu.png"));
    QFile::remove(closed);
    EXPECT_TRUE(carryOut(QStringLiteral("grab-control menu ") + closed));
    EXPECT_FALSE(QFileInfo::exists(closed)) << "the menu stayed open";
    controls.menuBar = QImage(prefix + QStringLiteral("_menu_bar.png"));
    controls.menu = QImage(menu);
    controls.scrollBar = QImage(prefix + QStringLiteral("_scroll_bar.png"));
    return controls;
}

void MorvaneBinaryTest::openSettings(const QString& name) {
    launch(name);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.settings"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live-settings-ready")) &&
               listing.shows(QStringLiteral("live-settings-theme"));
    }));
}

namespace {

// The share of an image's pixels darker than 0.3 in lightness, or lighter
// than 0.7.
double darkShare(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += QColor(image.pixel(x, y)).lightnessF() < 0.3 ? 1 : 0;
    }
    return image.isNull() ? 0 : double(count) / (double(image.width()) * image.height());
}
double lightShare(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += QColor(image.pixel(x, y)).lightnessF() > 0.7 ? 1 : 0;
    }
    return image.isNull() ? 0 : double(count) / (double(image.width()) * image.height());
}

bool closeTo(const QColor& shown, const QColor& expected) {
    return std::abs(shown.red() - expected.red()) <= 3 && std::abs(shown.green() - expected.green()) <= 3 &&
           std::abs(shown.blue() - expected.blue()) <= 3;
}

void expectControls(const QtControls& controls, mvdesign::MVTheme theme, const char* when) {
    const bool dark = theme == mvdesign::MVTheme::dark;
    for (const auto& [control, image] : {std::pair{"menu bar", controls.menuBar}, std::pair{"menu", controls.menu},
                                       std::pair{"scroll bar", controls.scrollBar}}) {
        ASSERT_FALSE(image.isNull()) << control << ", " << when;
        EXPECT_GT(dark ? darkShare(image) : lightShare(image), 0.7) << control << ", " << when;
    }
}

}  // namespace

bool MorvaneBinaryTest::menuBarTurns(mvdesign::MVTheme theme, bool contrast, const QString& name,
                                     int milliseconds) {
    const QColor expected =
        mvdesign::mvApplicationPalette(theme, {.increaseContrast = contrast}).color(QPalette::Window);
    const QString path = scratch_.filePath(name + QStringLiteral("-menu-bar.png"));
    const QDeadlineTimer deadline(milliseconds);
    QColor shown;
    do {
        QFile::remove(path);
        if (!carryOut(QStringLiteral("grab-control menu-bar ") + path)) return false;
        const QImage image(path);
        // The empty end of the bar, clear of the menus' titles.
        if (!image.isNull()) shown = image.pixelColor(image.width() - 8, image.height() / 2);
        if (closeTo(shown, expected)) return true;
    } while (!deadline.hasExpired());
    ADD_FAILURE() << name.toStdString() << ": the menu bar shows " << shown.name().toStdString() << ", not "
                  << expected.name().toStdString();
    return false;
}

// With the theme on "System", the whole window follows the desktop's
// appearance as its settings service announces it: Qt's own controls turn
// dark with the design's surfaces, light again when the desktop changes
// while the window is open, and take the increased-contrast colours.
TEST_F(MorvaneBinaryTest, QtsOwnControlsFollowTheDesktopWhenTheThemeIsSystem) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
    testing::FakePortalSettings portal;
    portal.colorScheme = 1;
    ASSERT_TRUE(portal.serveOn(bus.connect(QStringLiteral("portal"))));
    sessionBus_ = bus.address();
    openSettings(QStringLiteral("appearance-system"));
    if (HasFatalFailure()) return;
    // A fresh account's theme is Light, which wins over the dark desktop.
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::light, false, QStringLiteral("fresh")));

    ASSERT_TRUE(carryOut(QStringLiteral("press live-settings-theme System")));
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::dark, false, QStringLiteral("system-dark")));
    expectControls(grabQtControls(QStringLiteral("appearance_system_dark")), mvdesign::MVTheme::dark, "dark desktop");

    portal.change(QStringLiteral("color-scheme"), 2);
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::light, false, QStringLiteral("system-light")));
    expectControls(grabQtControls(QStringLiteral("appearance_system_light")), mvdesign::MVTheme::light, "light desktop");

    portal.change(QStringLiteral("color-scheme"), 1);
    portal.change(QStringLiteral("contrast"), 1);
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::dark, true, QStringLiteral("system-contrast")));
    expectControls(grabQtControls(QStringLiteral("appearance_system_dark_contrast")), mvdesign::MVTheme::dark,
                 "dark desktop, increased contrast");
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);

    // The next start follows the desktop from its first frame.
    portal.change(QStringLiteral("contrast"), 0);
    launch(QStringLiteral("appearance-system-again"));
    ASSERT_TRUE(waitFor(showsShell));
    EXPECT_TRUE(menuBarTurns(mvdesign::MVTheme::dark, false, QStringLiteral("system-again"), 0));
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);

    // A start whose remembered appearance is an older choice turns to the
    // desktop's once the saved theme is read.
    {
        QSettings defaults(home_ + QStringLiteral("/.config/Tessaryn/Morvane.ini"), QSettings::IniFormat);
        ASSERT_EQ(defaults.value(QStringLiteral("mv.appearance.launchHint")).toString(), QStringLiteral("system"));
        defaults.setValue(QStringLiteral("mv.appearance.launchHint"), QStringLiteral("light"));
    }
    launch(QStringLiteral("appearance-system-hint-light"));
    ASSERT_TRUE(waitFor(showsShell));
    EXPECT_TRUE(menuBarTurns(mvdesign::MVTheme::dark, false, QStringLiteral("system-hint-light")));
    command(QStringLiteral("click sidebar.settings"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live-settings-ready")); }));
    expectControls(grabQtControls(QStringLiteral("appearance_system_after_light_start")), mvdesign::MVTheme::dark,
                 "dark desktop after a light start");
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);
}

// A theme chosen in Settings wins over the desktop's appearance, in both
// directions, and Qt's own controls follow it.
TEST_F(MorvaneBinaryTest, QtsOwnControlsFollowAChosenThemeOverTheDesktops) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
    testing::FakePortalSettings portal;
    portal.colorScheme = 2;
    ASSERT_TRUE(portal.serveOn(bus.connect(QStringLiteral("portal"))));
    sessionBus_ = bus.address();
    openSettings(QStringLiteral("appearance-chosen"));
    if (HasFatalFailure()) return;

    ASSERT_TRUE(carryOut(QStringLiteral("press live-settings-theme Dark")));
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::dark, false, QStringLiteral("chosen-dark")));
    expectControls(grabQtControls(QStringLiteral("appearance_dark_over_light_desktop")), mvdesign::MVTheme::dark,
                 "Dark on a light desktop");

    portal.change(QStringLiteral("color-scheme"), 1);
    ASSERT_TRUE(carryOut(QStringLiteral("press live-settings-theme Light")));
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::light, false, QStringLiteral("chosen-light")));
    expectControls(grabQtControls(QStringLiteral("appearance_light_over_dark_desktop")), mvdesign::MVTheme::light,
                 "Light on a dark desktop");
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);
}

// The space that the objects at and below `top` take up, each object once,
// leaving out those with a name elsewhere (a hard link): what deleting `top`
// frees.
std::uint64_t freedByDeleting(const QString& top) {
    std::set<std::pair<dev_t, ino_t>> counted;
    std::uint64_t bytes = 0;
    const auto count = [&](const QString& path) {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return;
        if (!S_ISDIR(status.st_mode) && status.st_nlink > 1) return;
        if (counted.emplace(status.st_dev, status.st_ino).second) bytes += std::uint64_t(status.st_blocks) * 512;
    };
    count(top);
    QDirIterator below(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (below.hasNext()) count(below.next());
    return bytes;
}

// After a cleanup in the window, the result's Empty Trash deletes only what
// Morvane moved there: the user's own trashed file and its record stay. A
// file of the cleaned folder that keeps another name outside the Trash is
// said to free nothing, and the total promised and reported is what leaving
// it out frees.
TEST_F(MorvaneBinaryTest, EmptyTrashAfterACleanupDeletesOnlyWhatMorvaneMoved) {
    const QString cache = home_ + QStringLiteral("/.cache/pip");
    writePipCache(home_);
    if (HasFatalFailure()) return;
    {
        QFile linked(cache + QStringLiteral("/http/linked.bin"));
        ASSERT_TRUE(linked.open(QIODevice::WriteOnly));
        linked.write(QByteArray(300 * 1024, 'l'));
    }
    const QString outside = home_ + QStringLiteral("/Outside/linked-out");
    ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/Outside")));
    ASSERT_EQ(::link(QFile::encodeName(cache + QStringLiteral("/http/linked.bin")).constData(),
                     QFile::encodeName(outside).constData()),
              0);
    const QString freed = mvcore::ViewModelText::sizeText(freedByDeleting(cache));
    const QString trash = home_ + QStringLiteral("/.local/share/Trash");
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
    {
        QFile notes(trash + QStringLiteral("/files/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("the user's own\n");
        QFile record(trash + QStringLiteral("/info/notes.txt.trashinfo"));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("[Trash Info]\nPath=" + QFile::encodeName(home_) + "/notes.txt\nDeletionDate=2026-12-01T10:00:00\n");
    }
    saveOnboardedScope(home_, home_ + QStringLiteral("/.cache"));
    if (HasFatalFailure()) return;

    launch(QStringLiteral("emptytrash"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.cleanup"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.state")); }));
    command(QStringLiteral("press live.cleanup.state Scan Selected Folders"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return std::any_of(listing.rows.begin(), listing.rows.end(),
                           [](const auto& row) { return row.second.contains(QLatin1String("pip")); });
    }, 180));
    command(QStringLiteral("press live.cleanup.bottombar Review 1 Item…"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.cleanup.confirm")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup.done")) &&
               listing.shows(QStringLiteral("live.cleanup.emptytrash"));
    }));

    command(QStringLiteral("click live.cleanup.emptytrash"));
    std::optional<Listing> confirmation =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.trash.confirm")); });
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->widgets.at(QStringLiteral("live.trash.warning")),
              QStringLiteral("This can’t be undone. Morvane can’t restore permanently deleted items."));
    ASSERT_TRUE(confirmation->shows(QStringLiteral("live.trash.kept.issue")));
    const QString kept = confirmation->widgets.at(QStringLiteral("live.trash.kept.issue"));
    // Said before anything is deleted: what will happen, not an outcome.
    EXPECT_TRUE(kept.startsWith(QStringLiteral("Will be deleted:"))) << kept.toStdString();
    EXPECT_TRUE(kept.contains(QStringLiteral("Part of this folder is also stored under another name outside the "
                                             "Trash; deleting it frees less")))
        << kept.toStdString();
    EXPECT_TRUE(kept.contains(QStringLiteral("Frees ") + freed)) << kept.toStdString();
    command(QStringLiteral("click live.trash.confirm"));
    std::optional<Listing> emptied =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.trash.done")); });
    ASSERT_TRUE(emptied);
    const QString stat = emptied->widgets.at(QStringLiteral("live.trash.stat"));
    EXPECT_TRUE(stat.contains(QStringLiteral("Space freed")) && stat.contains(freed)) << stat.toStdString();
    command(QStringLiteral("click live.trash.done"));
    std::optional<Listing> closedTrash = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.trash.done")) && !listing.shows(QStringLiteral("live.cleanup.done"));
    });
    ASSERT_TRUE(closedTrash);
    EXPECT_EQ(QDir(trash + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(QDir(trash + QStringLiteral("/info")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("notes.txt.trashinfo")});
    EXPECT_EQ(QFileInfo(outside).size(), 300 * 1024);

    terminate(closedTrash->pid);
}

TEST_F(MorvaneBinaryTest, GetStartedShowsTheSetupQuestionsAndContinueLeavesThemForTheAccessStep) {
    launch(QStringLiteral("setup"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.getStarted")));
    std::optional<Listing> setup = waitFor([](const Listing& listing) {
        for (const char* goal : {"media", "downloads", "caches", "dups", "apps", "dev"}) {
            if (!listing.shows(QStringLiteral("setup.goal.") + QLatin1String(goal))) return false;
        }
        return listing.shows(QStringLiteral("setup.next"));
    });
    ASSERT_TRUE(setup);
    EXPECT_FALSE(setup->shows(QStringLiteral("welcome.getStarted")));
    EXPECT_TRUE(setup->shows(QStringLiteral("setup.back")));
    EXPECT_TRUE(setup->shows(QStringLiteral("setup.skip")));
    const QString grab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_setup.png");
    command(QStringLiteral("grab ") + grab);

    command(QStringLiteral("click setup.next"));
    std::optional<Listing> access = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("setup.next")) &&
               !listing.shows(QStringLiteral("welcome.getStarted")) && !listing.widgets.empty();
    });
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->shows(QStringLiteral("sidebar.overview")));
    terminate(access->pid);
}

// The folder table's rows as the probe lists them, by their position.
std::map<QString, QString> folderRows(const Listing& listing) {
    std::map<QString, QString> rows;
    for (const auto& [identifier, name] : listing.widgets) {
        if (identifier.startsWith(QLatin1String("access.folder."))) rows[identifier] = name;
    }
    return rows;
}

TEST_F(MorvaneBinaryTest, TheFirstRunWalksItsPagesIntoTheShellAndACancelledPickerChangesNothing) {
    launch(QStringLiteral("first-run"));
    std::optional<Listing> welcome =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("welcome.getStarted")); });
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_onboarding_welcome.png"), *welcome));

    command(QStringLiteral("click welcome.getStarted"));
    std::optional<Listing> setup =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("setup.next")); });
    ASSERT_TRUE(setup);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_onboarding_setup.png"), *setup));

    command(QStringLiteral("click setup.next"));
    std::optional<Listing> access = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("access.continue")) &&
               listing.shows(QStringLiteral("access.fdaStatus"));
    });
    ASSERT_TRUE(access);
    // Outside a sandbox there is nothing to grant: the badge reads granted.
    EXPECT_EQ(access->widgets.at(QStringLiteral("access.fdaStatus")), QStringLiteral("Full Disk Access: On"));
    EXPECT_FALSE(access->shows(QStringLiteral("access.openSystemSettings")));
    const std::map<QString, QString> rows = folderRows(*access);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows.at(QStringLiteral("access.folder.0")).startsWith(QLatin1String("Startup disk")));
    EXPECT_TRUE(rows.at(QStringLiteral("access.folder.1")).startsWith(QLatin1String("External drives")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_onboarding_access.png"), *access));

    ASSERT_TRUE(openPicker(QStringLiteral("access.chooseFolders")));
    command(QStringLiteral("click folderPicker.cancel"));
    std::optional<Listing> back = waitFor([](const Listing& listing) {
        return !listing.windows.contains(QStringLiteral("folderPicker")) &&
               listing.shows(QStringLiteral("access.continue"));
    });
    ASSERT_TRUE(back);
    EXPECT_EQ(folderRows(*back), rows) << "the table is as it was";

    command(QStringLiteral("click access.continue"));
    std::optional<Listing> consent =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("analytics.notNow")); });
    ASSERT_TRUE(consent);
    EXPECT_TRUE(consent->shows(QStringLiteral("analytics.allow")));
    EXPECT_FALSE(consent->shows(QStringLiteral("analytics.error")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_onboarding_consent.png"), *consent));

    command(QStringLiteral("click analytics.notNow"));
    std::optional<Listing> shell = waitFor(showsShell);
    ASSERT_TRUE(shell);
    terminate(shell->pid);

    launch(QStringLiteral("first-run-again"));
    std::optional<Listing> again = waitFor(showsShell);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->shows(QStringLiteral("welcome.getStarted")));
    terminate(again->pid);
}

// In the settings window after onboarding, Choose Scan Folders opens the
// window's folder picker with the scan-folder request; cancelling it closes
// the picker and remembers nothing.
TEST_F(MorvaneBinaryTest, ChoosingScanFoldersInSettingsOpensThePickerAndACancelKeepsNoFolder) {
    launch(QStringLiteral("settings-scope"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.settings"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live-settings-ready")) &&
               listing.shows(QStringLiteral("live-settings-choose-roots"));
    }));
    std::optional<Listing> picker = openPicker(QStringLiteral("live-settings-choose-roots"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->widgets.at(QStringLiteral("folderPicker.message")),
              QStringLiteral("Choose the folders Morvane may scan."));
    command(QStringLiteral("click folderPicker.cancel"));
    std::optional<Listing> closed = waitFor([](const Listing& listing) {
        return !listing.windows.contains(QStringLiteral("folderPicker")) &&
               listing.shows(QStringLiteral("live-settings-choose-roots")) &&
               listing.shows(QStringLiteral("live-settings-ready"));
    });
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->shows(QStringLiteral("live-settings-startup-disk"))) << "still the startup disk";
    // Nothing was remembered, so the section still reads "No folders remembered.".
    expectNoRootSaved();
    terminate(closed->pid);
}

// A folder whose name is not UTF-8 is listed by the picker with
// replacement characters, but the settings keep only UTF-8 paths. Chosen
// from Disk Analysis ("Choose Folders…") and from Settings ("Add
// Exclusion…"), it is refused alone: the shown scan, scanning and Settings
// stay as they were, each screen says why, and nothing is saved.
TEST_F(MorvaneBinaryTest, AFolderWhoseNameIsNotUtf8IsRefusedAloneFromEveryPicker) {
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    QFile archive(root + QStringLiteral("/archive.bin"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write(QByteArray(96 * 1024, 'x'));
    archive.close();
    const QByteArray bad = QFile::encodeName(home_) + QByteArrayLiteral("/\xff\xfe" "Bad");
    ASSERT_EQ(::mkdir(bad.constData(), 0700), 0);
    // The temporary folder's removal reads names as text and would leave it.
    const std::unique_ptr<const char, void (*)(const char*)> removed(bad.constData(),
                                                                     [](const char* path) { ::rmdir(path); });
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;
    const QString shown = QStringLiteral("\uFFFD\uFFFDBad");
    const QString why = QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion");

    launch(QStringLiteral("unkept-name"));
    ASSERT_TRUE(waitFor(showsShell));
    const auto scanShown = showsCompletedScan;
    std::optional<Listing> scanned = scanOnAnalysis();
    ASSERT_TRUE(scanned);
    const auto rows = scanned->rows;

    // Disk Analysis: the picker opens at the home, where the folder lies.
    ASSERT_TRUE(openPicker(QStringLiteral("live.choose")));
    command(QStringLiteral("pick folderPicker.tree ") + shown);
    command(QStringLiteral("click folderPicker.confirm"));
    std::optional<Listing> analysis = waitFor([&](const Listing& listing) {
        const auto error = listing.widgets.find(QStringLiteral("live.error"));
        return !listing.windows.contains(QStringLiteral("folderPicker")) && error != listing.widgets.end() &&
               error->second == why;
    });
    ASSERT_TRUE(analysis);
    EXPECT_TRUE(scanShown(*analysis)) << "the shown scan stays";
    EXPECT_EQ(analysis->rows, rows);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_unkept_name_analysis.png"), *analysis));

    // Settings: the page stays ready and says why under the locations.
    command(QStringLiteral("click sidebar.settings"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live-settings-ready")) &&
               listing.shows(QStringLiteral("live-settings-add-exclusion"));
    }));
    ASSERT_TRUE(openPicker(QStringLiteral("live-settings-add-exclusion")));
    command(QStringLiteral("pick folderPicker.tree ") + shown);
    command(QStringLiteral("click folderPicker.confirm"));
    std::optional<Listing> settings = waitFor([&](const Listing& listing) {
        const auto refusal = listing.widgets.find(QStringLiteral("live-settings-location-refusal"));
        return !listing.windows.contains(QStringLiteral("folderPicker")) && refusal != listing.widgets.end() &&
               refusal->second == why && listing.shows(QStringLiteral("live-settings-ready"));
    });
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->shows(QStringLiteral("live-settings-error"))) << "Settings need no attention";
    EXPECT_TRUE(settings->shows(QStringLiteral("live-settings-choose-roots")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_unkept_name_settings.png"), *settings));

    command(QStringLiteral("click sidebar.analysis"));
    std::optional<Listing> again = waitFor(scanShown);
    ASSERT_TRUE(again) << "the shown scan stays";
    EXPECT_EQ(again->rows, rows);
    terminate(again->pid);

    // Nothing of it was saved.
    expectOnlyRootSaved(root);
}

void MorvaneBinaryTest::refusedAloneFromTheirPickers(const QString& run, const std::function<void()>& prepare,
                                                     const std::vector<RefusedChoice>& choices) {
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    writeFile(root + QStringLiteral("/archive.bin"), 96 * 1024);
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;
    enableDailyBackgroundScans();
    if (HasFatalFailure()) return;
    prepare();
    if (HasFatalFailure() || IsSkipped()) return;

    launch(run);
    ASSERT_TRUE(waitFor(showsShell));
    const auto scanShown = [](const Listing& listing) {
        return showsCompletedScan(listing) && backgroundScanScheduled(listing);
    };
    std::optional<Listing> scanned = scanOnAnalysis();
    ASSERT_TRUE(scanned);
    scanned = waitFor(scanShown);
    ASSERT_TRUE(scanned);
    // The scan's end writes its time into the settings. A picker opened
    // before that write lands holds an older revision, and its choice is
    // dropped as stale; one confirmed while it is under way finds the store
    // busy, and the settings report the failure: the settings' own answers
    // to a write beside them, not the refusals asked about here.
    ASSERT_TRUE(lastScanSaved()) << "the scan's time is saved";
    const auto rows = scanned->rows;
    const QString scheduled = scanned->widgets.at(QStringLiteral("background.status.text"));

    // Opens the picker, picks the entry among the home's, changes it if the
    // choice says so, then confirms. The picker hands its answer on in a
    // later turn, so the listing written with the confirmation still shows
    // the last choice's refusal: one more command, carried out in a turn
    // after that, makes every later listing one of this choice.
    const auto choose = [&](const RefusedChoice& choice) {
        ASSERT_TRUE(openPicker(choice.opener));
        ASSERT_TRUE(carryOut(QStringLiteral("pick folderPicker.tree ") + choice.entry));
        if (choice.whileOpen) choice.whileOpen(home_ + QLatin1Char('/') + choice.entry);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(carryOut(QStringLiteral("click folderPicker.confirm")));
        ASSERT_TRUE(carryOut(QStringLiteral("grab ") + probe_ + QLatin1Char('/') + choice.entry +
                             QStringLiteral("-confirmed.png")));
    };
    const auto onAnalysis = [](const RefusedChoice& choice) {
        return choice.opener == QLatin1String("live.choose");
    };

    for (const RefusedChoice& choice : choices) {
        if (!onAnalysis(choice)) continue;
        SCOPED_TRACE(choice.entry.toStdString());
        choose(choice);
        if (HasFatalFailure()) return;
        std::optional<Listing> analysis = waitFor([&](const Listing& listing) {
            const auto error = listing.widgets.find(QStringLiteral("live.error"));
            return !listing.windows.contains(QStringLiteral("folderPicker")) &&
                   error != listing.widgets.end() && error->second == choice.reason && scanShown(listing);
        });
        ASSERT_TRUE(analysis) << "the shown scan stays, background scans scheduled";
        EXPECT_EQ(analysis->rows, rows);
        EXPECT_EQ(analysis->widgets.at(QStringLiteral("background.status.text")), scheduled);
        ASSERT_TRUE(grabbed(QStringLiteral("morvane_%1_analysis.png").arg(run), *analysis));
    }

    command(QStringLiteral("click sidebar.settings"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live-settings-ready")) &&
               listing.shows(QStringLiteral("live-settings-add-exclusion"));
    }));
    for (const RefusedChoice& choice : choices) {
        if (onAnalysis(choice)) continue;
        SCOPED_TRACE((choice.opener + QLatin1Char(' ') + choice.entry).toStdString());
        choose(choice);
        if (HasFatalFailure()) return;
        std::optional<Listing> settings = waitFor([&](const Listing& listing) {
            const auto refusal = listing.widgets.find(QStringLiteral("live-settings-location-refusal"));
            // Settings show "Checking" while the choice is checked; the page
            // is judged once that is over.
            return !listing.windows.contains(QStringLiteral("folderPicker")) &&
                   refusal != listing.widgets.end() && refusal->second == choice.reason &&
                   listing.shows(QStringLiteral("live-settings-ready")) &&
                   !listing.shows(QStringLiteral("live-settings-validating")) &&
                   backgroundScanScheduled(listing);
        });
        ASSERT_TRUE(settings) << "Settings stay ready, background scans scheduled";
        EXPECT_FALSE(settings->shows(QStringLiteral("live-settings-error"))) << "Settings need no attention";
        EXPECT_EQ(settings->widgets.at(QStringLiteral("background.status.text")), scheduled);
        EXPECT_TRUE(settings->shows(QStringLiteral("live-settings-choose-roots")));
        EXPECT_TRUE(settings->shows(QStringLiteral("live-settings-add-exclusion")));
        ASSERT_TRUE(grabbed(QStringLiteral("morvane_%1_settings_%2.png").arg(run, choice.entry.toLower()),
                            *settings));
    }

    command(QStringLiteral("click sidebar.analysis"));
    std::optional<Listing> again = waitFor(scanShown);
    ASSERT_TRUE(again) << "the shown scan stays";
    EXPECT_EQ(again->rows, rows);
    EXPECT_EQ(again->widgets.at(QStringLiteral("background.status.text")), scheduled);
    // Scanning goes on: a new scan sees a file added since.
    writeFile(root + QStringLiteral("/added.bin"), 64 * 1024);
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    std::optional<Listing> rescanned = waitFor(
        [&](const Listing& listing) {
            return scanShown(listing) && std::any_of(listing.rows.begin(), listing.rows.end(), [](const auto& row) {
                       return row.second.contains(QStringLiteral("added.bin"));
                   });
        },
        180);
    ASSERT_TRUE(rescanned);
    terminate(rescanned->pid);

    // Nothing of it was saved.
    takeHomeBack();
    expectOnlyRootSaved(root);
    auto storage = preferencesStore();
    ASSERT_TRUE(storage.has_value());
    const auto saved = storage->load();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->preferences.backgroundScanChoice, "enabled");
}

// A folder chosen in the picker and removed before the choice is confirmed
// (from a shell while the picker is open) is the choice's fault, not the
// settings': from Disk Analysis ("Choose Folders…") and from Settings ("Add
// Exclusion…", "Choose Scan Folders…") it is refused alone.
TEST_F(MorvaneBinaryTest, AFolderRemovedWhileThePickerIsOpenIsRefusedAloneFromEveryPicker) {
    const QString why = QStringLiteral("This folder is no longer there or can no longer be read. Choose it again.");
    const QStringList entries = {QStringLiteral("GoneFromAnalysis"), QStringLiteral("GoneExclusion"),
                                 QStringLiteral("GoneRoot")};
    const auto remove = [](const QString& path) { ASSERT_TRUE(QDir(path).removeRecursively()); };
    refusedAloneFromTheirPickers(QStringLiteral("gone_folder"),
                                 [&] {
                                     for (const QString& entry : entries)
                                         ASSERT_TRUE(QDir().mkpath(home_ + QLatin1Char('/') + entry));
                                 },
                                 {{QStringLiteral("live.choose"), entries[0], remove, why},
                                  {QStringLiteral("live-settings-add-exclusion"), entries[1], remove, why},
                                  {QStringLiteral("live-settings-choose-roots"), entries[2], remove, why}});
}

// A folder chosen as a scan folder that becomes a plain file before Choose
// is refused alone, from Disk Analysis and from Settings, with a reason that
// says it is no longer a folder (not that its name can't be kept).
TEST_F(MorvaneBinaryTest, AScanFolderThatBecameAFileWhileThePickerIsOpenIsRefusedAloneFromItsPickers) {
    const QString why = QStringLiteral("This is no longer a folder. Choose a folder to scan.");
    const QStringList entries = {QStringLiteral("FileFromAnalysis"), QStringLiteral("FileRoot")};
    const auto becomeAFile = [](const QString& path) {
        ASSERT_TRUE(QDir(path).removeRecursively());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("x\n"), 2);
    };
    refusedAloneFromTheirPickers(QStringLiteral("folder_became_file"),
                                 [&] {
                                     for (const QString& entry : entries)
                                         ASSERT_TRUE(QDir().mkpath(home_ + QLatin1Char('/') + entry));
                                 },
                                 {{QStringLiteral("live.choose"), entries[0], becomeAFile, why},
                                  {QStringLiteral("live-settings-choose-roots"), entries[1], becomeAFile, why}});
}

// As an ordinary user, whom a folder of mode 000 refuses: chosen as a scan
// folder from Disk Analysis ("Choose Folders…") and from Settings ("Choose
// Scan Folders…"), that folder is refused alone with a reason that says
// Morvane can't read it; links in a loop, chosen from "Add Exclusion…", are
// refused alone with a reason that says the path can't be followed.
TEST_F(MorvaneBinaryTest, AFolderTheUserCannotReadAndALinkLoopAreRefusedAloneFromTheirPickers) {
    const QString unreadable =
        QStringLiteral("Morvane can't read this folder. Choose another, or change its permissions.");
    const QString looping = QStringLiteral(
        "This path can't be followed: its links lead in a loop or it is too long. Choose another.");
    refusedAloneFromTheirPickers(
        QStringLiteral("unreadable_folder"),
        [&] {
            ASSERT_EQ(::mkdir(QFile::encodeName(home_ + QStringLiteral("/Closed")).constData(), 0), 0);
            ASSERT_TRUE(QFile::link(home_ + QStringLiteral("/Loop-other"), home_ + QStringLiteral("/Loop")));
            ASSERT_TRUE(QFile::link(home_ + QStringLiteral("/Loop"), home_ + QStringLiteral("/Loop-other")));
            runAsAnOrdinaryUser();
        },
        {{QStringLiteral("live.choose"), QStringLiteral("Closed"), nullptr, unreadable},
         {QStringLiteral("live-settings-choose-roots"), QStringLiteral("Closed"), nullptr, unreadable},
         {QStringLiteral("live-settings-add-exclusion"), QStringLiteral("Loop"), nullptr, looping}});
}

// The folders of the access page's table, by identifier with their names:
// what the page lists as allowed.
std::map<QString, QString> accessFolders(const Listing& listing) {
    std::map<QString, QString> folders;
    for (const auto& [identifier, name] : listing.widgets) {
        if (identifier.startsWith(QStringLiteral("access.folder."))) folders.emplace(identifier, name);
    }
    return folders;
}

void MorvaneBinaryTest::refusedOnTheAccessPage(const QString& run, const std::function<void()>& prepare,
                                               const RefusedChoice& choice) {
    prepare();
    if (HasFatalFailure() || IsSkipped()) return;
    launch(run);
    for (const char* next : {"welcome.getStarted", "setup.next"}) {
        const QString button = QString::fromLatin1(next);
        ASSERT_TRUE(waitFor([&button](const Listing& listing) { return listing.shows(button); })) << next;
        command(QStringLiteral("click ") + button);
    }
    std::optional<Listing> page =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("access.chooseFolders")); });
    ASSERT_TRUE(page);
    const std::map<QString, QString> allowed = accessFolders(*page);
    ASSERT_TRUE(openPicker(choice.opener));
    ASSERT_TRUE(carryOut(QStringLiteral("pick folderPicker.tree ") + choice.entry));
    if (choice.whileOpen) choice.whileOpen(home_ + QLatin1Char('/') + choice.entry);
    if (HasFatalFailure()) return;
    command(QStringLiteral("click folderPicker.confirm"));
    std::optional<Listing> access = waitFor([&](const Listing& listing) {
        const auto refusal = listing.widgets.find(QStringLiteral("access.refusal"));
        return !listing.windows.contains(QStringLiteral("folderPicker")) &&
               refusal != listing.widgets.end() && refusal->second == choice.reason;
    });
    ASSERT_TRUE(access);
    EXPECT_TRUE(access->shows(QStringLiteral("access.continue"))) << "onboarding stays at its step";
    EXPECT_FALSE(showsShell(*access));
    EXPECT_EQ(accessFolders(*access), allowed) << "the folder is not listed as allowed";
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_%1_access.png").arg(run), *access));

    command(QStringLiteral("click access.continue"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("analytics.notNow")));
    std::optional<Listing> shell = waitFor(showsShell);
    ASSERT_TRUE(shell);
    command(QStringLiteral("click sidebar.analysis"));
    std::optional<Listing> analysis = waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.scan")); });
    ASSERT_TRUE(analysis);
    EXPECT_FALSE(analysis->shows(QStringLiteral("live.error"))) << "scanning is available";
    terminate(analysis->pid);

    // Nothing of the choice was saved.
    takeHomeBack();
    expectNoRootSaved();
}

// The same on the onboarding access page.
TEST_F(MorvaneBinaryTest, AFolderRemovedWhileThePickerIsOpenIsExplainedOnTheAccessPage) {
    refusedOnTheAccessPage(
        QStringLiteral("gone_folder"),
        [&] { ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/GoneDuringSetup"))); },
        {QStringLiteral("access.chooseFolders"), QStringLiteral("GoneDuringSetup"),
         [](const QString& path) { ASSERT_TRUE(QDir(path).removeRecursively()); },
         QStringLiteral("This folder is no longer there or can no longer be read. Choose it again.")});
}

// The same folder of mode 000 on the onboarding access page, as an
// ordinary user.
TEST_F(MorvaneBinaryTest, AFolderTheUserCannotReadIsRefusedOnTheAccessPage) {
    refusedOnTheAccessPage(
        QStringLiteral("unreadable_folder"),
        [&] {
            ASSERT_EQ(::mkdir(QFile::encodeName(home_ + QStringLiteral("/Closed")).constData(), 0), 0);
            runAsAnOrdinaryUser();
        },
        {QStringLiteral("access.chooseFolders"), QStringLiteral("Closed"), nullptr,
         QStringLiteral("Morvane can't read this folder. Choose another, or change its permissions.")});
}

// A fresh home whose session bus (a private one) has a stand-in
// notification server, on a clock that starts on Wednesday 16 December 2026
// at 09:00 in universal time and moves only when the test moves it. The
// first run, skipped or walked through without touching the reminder,
// arms no reminder: past 10:00 nothing is shown, and Settings says the
// permission is not asked for yet. Once "Weekly" is chosen in Settings, the
// next 10:00, a week on, brings exactly one notification.
void MorvaneBinaryTest::remindersWaitForAChoice(const QString& name, bool skipSetup) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
    testing::FakeNotificationServer server;
    ASSERT_TRUE(server.serveOn(bus.connect(QStringLiteral("notifications"))));
    sessionBus_ = bus.address();
    clockStart_ = QDateTime(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc());
    launch(name);
    if (HasFatalFailure()) return;

    if (skipSetup) {
        ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    } else {
        // Each page's way on, nothing else touched.
        for (const char* next : {"welcome.getStarted", "setup.next", "access.continue", "analytics.notNow"}) {
            const QString button = QString::fromLatin1(next);
            ASSERT_TRUE(waitFor([&button](const Listing& listing) { return listing.shows(button); })) << next;
            command(QStringLiteral("click ") + button);
        }
    }
    ASSERT_TRUE(waitFor(showsShell));

    // 11:00: a reminder armed at start-up would have fired at ten.
    command(QStringLiteral("advance 7200"));
    command(QStringLiteral("click sidebar.settings"));
    const QString undecided = QStringLiteral("macOS asks for permission the first time a reminder is turned on.");
    std::optional<Listing> settings = waitFor([&undecided](const Listing& listing) {
        const auto status = listing.widgets.find(QStringLiteral("live-settings-reminder-status"));
        return status != listing.widgets.end() && status->second == undecided;
    });
    ASSERT_TRUE(settings);
    command(QStringLiteral("grab ") + QStringLiteral(MORVANE_GRAB_DIR) + QLatin1Char('/') + name +
            QStringLiteral("_settings.png"));
    EXPECT_TRUE(server.shown.isEmpty()) << "a reminder nobody chose";
    EXPECT_EQ(server.capabilityQuestions, 0) << "nothing asked for notifications";

    command(QStringLiteral("press mv-main-window Weekly"));
    std::optional<Listing> weekly = waitFor([](const Listing& listing) {
        const auto status = listing.widgets.find(QStringLiteral("live-settings-reminder-status"));
        return status != listing.widgets.end() &&
               status->second == QLatin1String("Morvane sends a weekly reminder notification. It never contains "
                                               "file names or paths.");
    });
    ASSERT_TRUE(weekly);
    EXPECT_TRUE(server.shown.isEmpty());

    // A week on, past Wednesday's 10:00.
    command(QStringLiteral("advance %1").arg(7 * 24 * 3600));
    ASSERT_TRUE(waitFor([&server](const Listing&) { return !server.shown.isEmpty(); }));
    // Anything else shown by then would have come with it.
    const int commands = weekly->done + 2;
    command(QStringLiteral("advance 1"));
    std::optional<Listing> after = waitFor([commands](const Listing& listing) { return listing.done >= commands; });
    ASSERT_TRUE(after);
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("Time for a scan"));
    terminate(after->pid);
}

TEST_F(MorvaneBinaryTest, AfterSkipSetupNoReminderComesUntilOneIsChosenInSettings) {
    remindersWaitForAChoice(QStringLiteral("reminder-skipped"), true);
}

TEST_F(MorvaneBinaryTest, AfterGetStartedWithTheReminderUntouchedNoneComesUntilOneIsChosen) {
    remindersWaitForAChoice(QStringLiteral("reminder-set-up"), false);
}

// Outside a sandbox the program reads Full Disk Access as granted; Run Setup
// Again in the settings brings the welcome page back.
TEST_F(MorvaneBinaryTest, SettingsShowFullDiskAccessOnAndRunSetupAgainReturnsToTheWelcomePage) {
    launch(QStringLiteral("runsetupagain"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.settings"));
    std::optional<Listing> settings = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live-settings-permission-fda-status")) &&
               listing.shows(QStringLiteral("live-settings-run-setup-again"));
    });
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->widgets.at(QStringLiteral("live-settings-permission-fda-status")), QStringLiteral("On"));
    EXPECT_FALSE(settings->shows(QStringLiteral("live-settings-permission-fda-open")));
    EXPECT_TRUE(settings->shows(QStringLiteral("live-settings-permissions-recheck")));
    command(QStringLiteral("click live-settings-run-setup-again"));
    std::optional<Listing> welcome =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("welcome.getStarted")); });
    ASSERT_TRUE(welcome);
    EXPECT_FALSE(welcome->shows(QStringLiteral("live-settings-run-setup-again")));
    terminate(welcome->pid);
}

// Twelve scans in a row with Disk Analysis shown, each started as soon as
// the one before has completed: after every one the treemap draws its map
// (a tile that can be chosen and opened), never a state text, and nobody
// presses "Try Again". Each round adds a file, so the counts tell the
// rounds' results apart.
TEST_F(MorvaneBinaryTest, AfterEachOfTwelveScansInARowTheTreemapDrawsItsMap) {
    const QString root = home_ + QStringLiteral("/Scanned");
    int files = 0;
    for (const QString& folder : {QStringLiteral("Photos"), QStringLiteral("Music"), QStringLiteral("Documents"),
                                  QStringLiteral("project/src")}) {
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + folder));
        for (int index = 0; index < 30; ++index, ++files) {
            QFile file(root + QStringLiteral("/%1/file-%2.bin").arg(folder).arg(index));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096 * (1 + index % 7), 'm'));
        }
    }
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("twelve-scans"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.scan")); }));

    std::optional<Listing> last;
    for (int round = 1; round <= 12; ++round) {
        SCOPED_TRACE(round);
        {
            QFile file(root + QStringLiteral("/round-%1.bin").arg(round));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'r'));
            ++files;
        }
        const QString counted = QStringLiteral("%1 unique files").arg(files);
        // A click on Scan while it is still disabled would do nothing.
        ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
        // This round's scan has completed and the panel is past its loading
        // row, whatever it shows.
        std::optional<Listing> scanned = waitFor([&counted](const Listing& listing) {
            const auto status = listing.widgets.find(QStringLiteral("live.status"));
            const auto coverage = listing.widgets.find(QStringLiteral("live.coverage"));
            return status != listing.widgets.end() && status->second == QLatin1String("Scan complete") &&
                   coverage != listing.widgets.end() && coverage->second.startsWith(counted) &&
                   !listing.shows(QStringLiteral("live.treemap.loading")) &&
                   (listing.shows(QStringLiteral("live.treemap.map")) ||
                    listing.shows(QStringLiteral("live.treemap.error")) ||
                    listing.shows(QStringLiteral("live.treemap.empty")));
        });
        ASSERT_TRUE(scanned);
        ASSERT_TRUE(scanned->shows(QStringLiteral("live.treemap.map")))
            << "the panel reads: "
            << scanned->widgets[QStringLiteral("live.treemap.error")].toStdString();
        EXPECT_FALSE(scanned->shows(QStringLiteral("live.treemap.error")));
        EXPECT_FALSE(scanned->shows(QStringLiteral("live.treemap.retry")));

        // The scanned folder is a tile of the map: chosen, the inspector
        // offers to open it.
        command(QStringLiteral("choose live.treemap.map ") + root);
        last = waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.open")); });
        ASSERT_TRUE(last);
        EXPECT_TRUE(last->shows(QStringLiteral("live.treemap.map")));
    }
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_twelfth_scan.png"), *last));
    terminate(last->pid);
}

// A keyboard user in the real window: every sheet takes focus when it opens,
// and when it closes focus is back on the control that opened it or, when
// that one can take it no more, on a control of the same screen, never
// nowhere: Done after a finished cleanup (the review button has nothing
// left to review), Escape on Empty Trash opened from a cleanup's result,
// Escape on the uninstall sheet, Escape or Close on the treemap's group
// sheet, and Escape in the folder picker opened from Disk Analysis.
TEST_F(MorvaneBinaryTest, FocusComesBackAfterEverySheetClosesWithTheKeyboardAlone) {
    const auto write = [](const QString& path, int bytes, char fill) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(bytes, fill)), bytes);
    };
    // A cache, a pair of duplicates, and at the home's top one large file
    // beside small ones that the map groups into one tile.
    write(home_ + QStringLiteral("/.cache/pip/http/wheel.bin"), 200 * 1024, 'x');
    write(home_ + QStringLiteral("/Dups/one/copy.bin"), 2'000'000, 'd');
    write(home_ + QStringLiteral("/Dups/two/copy.bin"), 2'000'000, 'd');
    write(home_ + QStringLiteral("/Large.bin"), 3'000'000, 'l');
    for (int index = 0; index < 8; ++index)
        write(home_ + QStringLiteral("/note%1.txt").arg(index), 4096, 'n');
    writeEditorBundle(home_);
    if (HasFatalFailure()) return;
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focusback"));
    ASSERT_TRUE(waitFor(showsShell));
    const auto run = [&](const QString& line) { return carriedOut(line); };
    // Presses `key` until the focused control satisfies `reached`.
    const auto keysUntil = [&](const QString& key,
                               const std::function<bool(const std::pair<QString, QString>&)>& reached,
                               int most = 80) {
        return pressUntil(
                   key, [&](const Listing& listing) { return listing.focus && reached(*listing.focus); },
                   most)
            .has_value();
    };
    const auto identified = [](const char* identifier) {
        return [identifier](const std::pair<QString, QString>& focus) {
            return focus.first == QLatin1String(identifier);
        };
    };
    const auto focusIs = [](const Listing& listing, const char* identifier) {
        return listing.focus && listing.focus->first == QLatin1String(identifier);
    };
    const auto isReview = [](const std::pair<QString, QString>& focus) {
        return focus.second.startsWith(QLatin1String("Review ")) &&
               focus.second.endsWith(QStringLiteral("\u2026"));
    };

    ASSERT_TRUE(run(QStringLiteral("activate")));
    ASSERT_TRUE(run(QStringLiteral("click sidebar.analysis")));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.enables(QStringLiteral("live.scan")); }));
    ASSERT_TRUE(run(QStringLiteral("click live.scan")));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) {
            return listing.widgets.contains(QStringLiteral("live.status")) &&
                   listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete") &&
                   listing.shows(QStringLiteral("live.treemap.map")) && sectionsSettled(listing) &&
                   listing.values.contains(QStringLiteral("sidebar.cleanup"));
        },
        180));

    // The cache: Review, Move to Trash, Done. Nothing is left to review,
    // and focus stays on the cleanup screen.
    ASSERT_TRUE(run(QStringLiteral("click sidebar.cleanup")));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return hasRowNamed(listing, QStringLiteral("pip")); }));
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), isReview)) << "Tab never reached the review button";
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) { return focusIs(listing, "live.cleanup.cancel"); }))
        << "the confirmation took no focus";
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), identified("live.cleanup.confirm"), 10));
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) { return focusIs(listing, "live.cleanup.done"); }));
    ASSERT_TRUE(run(QStringLiteral("key Return")));
    std::optional<Listing> afterDone = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.cleanup.done")) && listing.focus &&
               listing.focusWithin.contains(QStringLiteral("live.cleanup"));
    });
    ASSERT_TRUE(afterDone) << "nothing of the cleanup screen has focus after Done";
    ASSERT_TRUE(run(QStringLiteral("grab ") + QStringLiteral(MORVANE_GRAB_DIR) +
                    QStringLiteral("/morvane_focus_after_cleanup.png")));

    // The duplicate: its result's "Empty Trash…", then Escape on the
    // question. Focus is on the duplicates screen.
    ASSERT_TRUE(run(QStringLiteral("click sidebar.dups")));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) {
            return listing.shows(QStringLiteral("live.dups.selectall")) &&
                   listing.shows(QStringLiteral("live.dups.group"));
        },
        180));
    ASSERT_TRUE(run(QStringLiteral("click live.dups.selectall")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        const auto group = listing.widgets.find(QStringLiteral("live.dups.group"));
        return group != listing.widgets.end() &&
               group->second.endsWith(QStringLiteral(", 1 selected for removal"));
    }));
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), isReview)) << "Tab never reached the review button";
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) { return focusIs(listing, "live.cleanup.cancel"); }));
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), identified("live.cleanup.confirm"), 10));
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return focusIs(listing, "live.cleanup.done") &&
               listing.shows(QStringLiteral("live.cleanup.emptytrash"));
    }));
    ASSERT_TRUE(keysUntil(QStringLiteral("Shift+Tab"), identified("live.cleanup.emptytrash"), 10));
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return listing.shows(QStringLiteral("live.trash.confirm")) && focusIs(listing, "live.trash.cancel");
    })) << "the Empty Trash question took no focus";
    ASSERT_TRUE(run(QStringLiteral("key Escape")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.trash.cancel")) && listing.focus &&
               listing.focusWithin.contains(QStringLiteral("live.dups"));
    })) << "nothing of the duplicates screen has focus after Empty Trash";

    // The uninstall sheet takes focus, and Escape gives it back.
    const QString uninstall = QStringLiteral("Uninstall Editor\u2026");
    ASSERT_TRUE(run(QStringLiteral("click sidebar.apps")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        const auto button = listing.widgets.find(QStringLiteral("live.apps.uninstall"));
        return button != listing.widgets.end() && button->second == uninstall;
    }));
    ASSERT_TRUE(
        keysUntil(QStringLiteral("Tab"), [&](const auto& focus) { return focus.second == uninstall; }));
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return listing.shows(QStringLiteral("live.uninstall.blocked")) &&
               listing.focusWithin.contains(QStringLiteral("live.uninstall.blocked"));
    })) << "the uninstall sheet took no focus";
    ASSERT_TRUE(run(QStringLiteral("key Escape")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.uninstall.blocked")) && listing.focus &&
               listing.focus->second == uninstall;
    }));

    // Into the home in the treemap; its small files make the group tile.
    ASSERT_TRUE(run(QStringLiteral("click sidebar.analysis")));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.map")); }));
    ASSERT_TRUE(run(QStringLiteral("choose live.treemap.map ") + home_));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.open")); }));
    ASSERT_TRUE(run(QStringLiteral("click live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));
    QString group;
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), [&](const auto& focus) {
        if (!focus.second.startsWith(QLatin1String("Other ("))) return false;
        group = focus.second;
        return true;
    })) << "Tab never reached the group tile";
    // Escape, then Close (which has focus when the sheet opens).
    for (const QString& closing : {QStringLiteral("key Escape"), QStringLiteral("key Space")}) {
        SCOPED_TRACE(closing.toStdString());
        ASSERT_TRUE(run(QStringLiteral("key Space")));
        ASSERT_TRUE(waitFor([](const Listing& listing) {
            return listing.shows(QStringLiteral("live.treemap.group")) &&
                   listing.focusWithin.contains(QStringLiteral("live.treemap.group"));
        })) << "the group sheet took no focus";
        ASSERT_TRUE(run(closing));
        ASSERT_TRUE(waitFor([&](const Listing& listing) {
            return !listing.shows(QStringLiteral("live.treemap.group")) && listing.focus &&
                   listing.focus->second == group;
        })) << "focus did not come back to "
            << group.toStdString();
    }
    ASSERT_TRUE(run(QStringLiteral("grab ") + QStringLiteral(MORVANE_GRAB_DIR) +
                    QStringLiteral("/morvane_focus_after_group_sheet.png")));

    // The folder picker, a window of its own: the screen disables its
    // "Choose Folders…" while it is open, and Escape in it gives focus back
    // to that button.
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), identified("live.choose")))
        << "Tab never reached Choose Folders";
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.windows.contains(QStringLiteral("folderPicker")) && listing.focus &&
               listing.focus->first.startsWith(QLatin1String("folderPicker"));
    })) << "the picker took no focus";
    ASSERT_TRUE(run(QStringLiteral("key Escape")));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) { return !listing.windows.contains(QStringLiteral("folderPicker")); }));
    // Without a window manager nothing gives the main window the keyboard
    // back when the picker goes; a desktop's does.
    ASSERT_TRUE(run(QStringLiteral("activate")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return !listing.windows.contains(QStringLiteral("folderPicker")) && focusIs(listing, "live.choose");
    })) << "focus did not come back to Choose Folders: "
        <<
        [&] {
            const Listing now = Listing::read(probe_ + QStringLiteral("/listing.txt"));
            return ((now.windows.contains(QStringLiteral("folderPicker")) ? QStringLiteral("picker open / ")
                                                                          : QString()) +
                    (now.focus ? now.focus->first + QLatin1Char(' ') + now.focus->second
                               : QStringLiteral("none")))
                .toStdString();
        }();
    ASSERT_TRUE(run(QStringLiteral("grab ") + QStringLiteral(MORVANE_GRAB_DIR) +
                    QStringLiteral("/morvane_focus_after_picker.png")));
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);
}

// In the real window, a folder holding a cache, a copy of a duplicate pair
// and a large file is excluded from the treemap ("Exclude from Scans"): from
// that moment the cleanup, duplicates and large files sections, their badges
// too, leave out everything inside it; undo brings it all back. Excluded
// again, the reviews of the cleanup and of the duplicates move only what lies
// outside the folder, and everything inside it stays where it was.
TEST_F(MorvaneBinaryTest, AnExcludedFolderLeavesEverySectionAndNoReviewMovesWhatItHolds) {
    const auto write = [this](const QString& relative, char fill, int megabytes, int kilobytes = 0) {
        const QString path = home_ + relative;
        if (!QDir().mkpath(QFileInfo(path).path())) return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(1'000'000, fill);
        for (int count = 0; count < megabytes; ++count) {
            if (file.write(block) != block.size()) return false;
        }
        return file.write(QByteArray(kilobytes * 1024, fill)) == kilobytes * 1024;
    };
    // Inside the folder to exclude: a cache, one copy of a pair, a large file.
    ASSERT_TRUE(write(QStringLiteral("/.cache/pip/http/wheel.bin"), 'w', 0, 200));
    ASSERT_TRUE(write(QStringLiteral("/.cache/blobs/copy.bin"), 'c', 2));
    ASSERT_TRUE(write(QStringLiteral("/.cache/blobs/huge.bin"), 'h', 60));
    // Outside it: the pair's other copy, another pair, a cache, a large file
    // (not in "Documents", which the searches leave alone as user data).
    ASSERT_TRUE(write(QStringLiteral("/Stuff/one/copy.bin"), 'c', 2));
    ASSERT_TRUE(write(QStringLiteral("/Stuff/two/song.bin"), 's', 2));
    ASSERT_TRUE(write(QStringLiteral("/Stuff/three/song.bin"), 's', 2));
    ASSERT_TRUE(write(QStringLiteral("/Library/Caches/typescript/data.bin"), 'o', 0, 100));
    ASSERT_TRUE(write(QStringLiteral("/Stuff/film.bin"), 'f', 60));
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("exclude-sections"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    const auto badge = [](const Listing& listing, const char* section) {
        const auto value = listing.values.find(QString::fromLatin1(section));
        return value == listing.values.end() ? QString() : value->second;
    };
    std::optional<Listing> scanned = waitFor(
        [&](const Listing& listing) {
            return listing.widgets.contains(QStringLiteral("live.status")) &&
                   listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete") &&
                   listing.shows(QStringLiteral("live.treemap.map")) && sectionsSettled(listing) &&
                   badge(listing, "sidebar.dups") == QLatin1String("2") &&
                   badge(listing, "sidebar.large") == QLatin1String("2") &&
                   !badge(listing, "sidebar.cleanup").isEmpty();
        },
        180);
    ASSERT_TRUE(scanned);
    const std::map<std::string, std::string> before = sectionBadges(*scanned);
    // The cache in ".cache" and the one outside it.
    EXPECT_EQ(badge(*scanned, "sidebar.cleanup"), QStringLiteral("2"));

    // The badges once ".cache" is excluded: one of each is left.
    std::map<std::string, std::string> after = before;
    after["sidebar.cleanup"] = "1";
    after["sidebar.dups"] = "1";
    after["sidebar.large"] = "1";
    const auto excludeCache = [&] {
        command(QStringLiteral("click live.treemap.exclude"));
        return waitFor([&](const Listing& listing) {
            return listing.shows(QStringLiteral("live.treemap.excluded")) &&
                   listing.shows(QStringLiteral("live.exclusion.undo")) && sectionBadges(listing) == after;
        });
    };
    command(QStringLiteral("choose live.treemap.map ") + home_);
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));
    command(QStringLiteral("choose live.treemap.map .cache"));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.exclude")); }));
    std::optional<Listing> excluded = excludeCache();
    ASSERT_TRUE(excluded) << "every section's badge follows the exclusion at once";
    EXPECT_EQ(excluded->widgets.at(QStringLiteral("live.status")), QStringLiteral("Scan complete"));

    // Undo, while its notice shows, brings every section back.
    command(QStringLiteral("click live.exclusion.undo"));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.exclude")) && sectionBadges(listing) == before;
    }));

    // Excluded again, for good.
    ASSERT_TRUE(excludeCache());

    // The cleanup lists the cache outside only, and its review moves only it.
    command(QStringLiteral("click sidebar.cleanup"));
    std::optional<Listing> cleanup = waitFor([](const Listing& listing) {
        return hasRowNamed(listing, QStringLiteral("typescript")) &&
               listing.shows(QStringLiteral("live.cleanup.bottombar"));
    });
    ASSERT_TRUE(cleanup);
    EXPECT_FALSE(hasRowNamed(*cleanup, QStringLiteral("pip")));
    command(QStringLiteral("press live.cleanup.bottombar Review 1 Item…"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.cleanup.confirm")));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.cleanup.done")));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return !listing.shows(QStringLiteral("live.cleanup.done")); }));
    EXPECT_FALSE(QFileInfo::exists(home_ + QStringLiteral("/Library/Caches/typescript")));

    // The duplicates keep the pair outside only; selecting every extra copy
    // and reviewing moves one of its copies, nothing of the folder.
    command(QStringLiteral("click sidebar.dups"));
    std::optional<Listing> duplicates = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.dups.selectall")) && listing.shows(QStringLiteral("live.dups.group"));
    });
    ASSERT_TRUE(duplicates);
    EXPECT_TRUE(duplicates->widgets.at(QStringLiteral("live.dups.group")).startsWith(QStringLiteral("song.bin, 2 copies")));
    EXPECT_FALSE(hasRowNamed(*duplicates, QStringLiteral("copy.bin")));
    command(QStringLiteral("click live.dups.selectall"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        const auto group = listing.widgets.find(QStringLiteral("live.dups.group"));
        return group != listing.widgets.end() && group->second.endsWith(QStringLiteral(", 1 selected for removal"));
    }));
    command(QStringLiteral("press live.dups.bottombar Review 1 Item…"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.cleanup.confirm")));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.cleanup.done")));
    std::optional<Listing> done =
        waitFor([](const Listing& listing) { return !listing.shows(QStringLiteral("live.cleanup.done")); });
    ASSERT_TRUE(done);
    EXPECT_NE(QFileInfo::exists(home_ + QStringLiteral("/Stuff/two/song.bin")),
              QFileInfo::exists(home_ + QStringLiteral("/Stuff/three/song.bin")))
        << "one copy of the pair outside moved";

    for (const QString& inside : {QStringLiteral("/.cache/pip/http/wheel.bin"), QStringLiteral("/.cache/blobs/copy.bin"),
                                  QStringLiteral("/.cache/blobs/huge.bin"), QStringLiteral("/Stuff/one/copy.bin")}) {
        EXPECT_TRUE(QFileInfo::exists(home_ + inside)) << inside.toStdString();
    }
    const QStringList trashed = QDir(home_ + QStringLiteral("/.local/share/Trash/files"))
                                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(trashed.size(), 2) << trashed.join(QLatin1Char(' ')).toStdString();
    terminate(done->pid);
}

// In the real window, a folder holding two whole duplicate pairs is
// excluded from the treemap: the duplicates screen's header and the
// overview's duplicates row then read the total of the pair left outside
// it, never zero. Started again on the same home, the program shows the
// last scan restored, and its duplicates leave the excluded pairs out too.
TEST_F(MorvaneBinaryTest, ExcludingWholeDuplicateGroupsLeavesTheTotalOfTheRestAlsoAfterARestart) {
    const auto write = [this](const QString& relative, char fill, int bytes) {
        const QString path = home_ + relative;
        if (!QDir().mkpath(QFileInfo(path).path())) return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, fill)) == bytes;
    };
    // Two pairs of 1.5 MB inside "Pictures", one of 1.2 MB outside it.
    for (const QString& folder : {QStringLiteral("/Pictures/Trip"), QStringLiteral("/Pictures/Backup")}) {
        ASSERT_TRUE(write(folder + QStringLiteral("/beach.bin"), 'b', 1'500'000));
        ASSERT_TRUE(write(folder + QStringLiteral("/dunes.bin"), 'd', 1'500'000));
    }
    ASSERT_TRUE(write(QStringLiteral("/Stuff/one/notes.bin"), 'n', 1'200'000));
    ASSERT_TRUE(write(QStringLiteral("/Stuff/two/notes.bin"), 'n', 1'200'000));
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("dups-total"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    const auto badge = [](const Listing& listing, const char* section) {
        const auto value = listing.values.find(QString::fromLatin1(section));
        return value == listing.values.end() ? QString() : value->second;
    };
    ASSERT_TRUE(waitFor(
        [&](const Listing& listing) {
            return listing.widgets.contains(QStringLiteral("live.status")) &&
                   listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete") &&
                   listing.shows(QStringLiteral("live.treemap.map")) && sectionsSettled(listing) &&
                   badge(listing, "sidebar.dups") == QLatin1String("3");
        },
        180));

    // "Pictures" is chosen in the map and excluded.
    command(QStringLiteral("choose live.treemap.map ") + home_);
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));
    command(QStringLiteral("choose live.treemap.map Pictures"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.exclude")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.excluded")) && badge(listing, "sidebar.dups") == QLatin1String("1");
    }));

    const QString header = QStringLiteral("1 group \u00b7 up to 1.2 MB in extra copies");
    command(QStringLiteral("click sidebar.dups"));
    std::optional<Listing> duplicates = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.dups.subtitle")) && listing.shows(QStringLiteral("live.dups.group"));
    });
    ASSERT_TRUE(duplicates);
    EXPECT_EQ(duplicates->widgets.at(QStringLiteral("live.dups.subtitle")).toStdString(), header.toStdString());
    EXPECT_TRUE(duplicates->widgets.at(QStringLiteral("live.dups.group")).startsWith(QStringLiteral("notes.bin, 2 copies")));
    EXPECT_TRUE(duplicates->widgets.at(QStringLiteral("live.dups.group")).contains(QStringLiteral("Frees up to 1.2 MB")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_dups_excluded.png"), *duplicates));

    command(QStringLiteral("click sidebar.overview"));
    std::optional<Listing> overview = waitFor(
        [](const Listing& listing) { return listing.shows(QStringLiteral("live.overview.section.dups")); });
    ASSERT_TRUE(overview);
    EXPECT_TRUE(overview->widgets.at(QStringLiteral("live.overview.section.dups"))
                    .contains(QStringLiteral("Found: Up to 1.2 MB, 1 group")))
        << overview->widgets.at(QStringLiteral("live.overview.section.dups")).toStdString();
    terminate(overview->pid);

    // Started again: the last scan is restored, without the excluded pairs.
    launch(QStringLiteral("dups-total-restored"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.dups"));
    std::optional<Listing> restored = waitFor(
        [](const Listing& listing) { return listing.shows(QStringLiteral("live.dups.restored.headline")); });
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->widgets.at(QStringLiteral("live.dups.restored.headline")).toStdString(), "1 group, 1.2 MB");
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_dups_restored.png"), *restored));
    terminate(restored->pid);
}

// Enough entries under `root` (thirty thousand files in three hundred
// folders) that a scan runs for a while after the key that starts it, and
// a few folders with bytes, so that the map has tiles.
void writeLongScanFolder(const QString& root) {
    for (int folder = 0; folder < 300; ++folder) {
        const QString path = root + QStringLiteral("/Folder %1").arg(folder);
        ASSERT_TRUE(QDir().mkpath(path));
        for (int file = 0; file < 100; ++file) {
            QFile each(path + QStringLiteral("/file%1").arg(file));
            ASSERT_TRUE(each.open(QIODevice::WriteOnly));
            if (folder < 3 && file == 0) each.write(QByteArray((folder + 1) * 256 * 1024, 'x'));
        }
    }
}

// In the real window by keyboard alone, a control that goes while it has
// the focus hands it on within its area, ring and all. Space on Disk
// Analysis's "Scan" starts a scan that disables "Scan" and hides the map:
// the scan's "Cancel" has the focus while the scan runs, and Tab goes on
// from there to its neighbour in the screen, not to the page's top; once
// the scan has ended, "Scan" has it again, and Tab goes on to "Estimate
// Reclaimable". In the map, "Up one level" disabled at the top level leaves
// it on the map's tile, from where Tab goes on to the screen's next control.
TEST_F(MorvaneBinaryTest, AControlThatGoesWhileFocusedLeavesTheFocusWithItsAreaByKeyboard) {
    // Enough entries that the scan is likely to run for a while after the
    // key (the test holds whichever comes first), and a few folders with
    // bytes, so that the map has tiles.
    const QString root = home_ + QStringLiteral("/Scanned");
    writeLongScanFolder(root);
    if (HasFatalFailure()) return;
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focus-handed-on"));
    ASSERT_TRUE(waitFor(showsShell));
    const auto run = [&](const QString& line) { return carriedOut(line); };
    const auto focusIs = [](const Listing& listing, const char* identifier) {
        return listing.focus && listing.focus->first == QLatin1String(identifier) && listing.focusByKeyboard;
    };
    const auto describe = [](const Listing& listing) {
        return listing.focus
                   ? (listing.focus->first + QLatin1Char(' ') + listing.focus->second +
                      QStringLiteral(" in ") + listing.focusWithin.join(QLatin1Char('/')) +
                      (listing.focusByKeyboard ? QStringLiteral(", ring") : QStringLiteral(", no ring")))
                         .toStdString()
                   : std::string("nothing");
    };
    // A control of the scan's screen that the keyboard gave the focus.
    const auto onTheAnalysisScreen = [](const Listing& listing) {
        return listing.focus && listing.focusByKeyboard &&
               listing.focusWithin.contains(QStringLiteral("live.analysis.scroll"));
    };
    const auto text = [](const Listing& listing, const char* identifier) {
        const auto found = listing.widgets.find(QString::fromLatin1(identifier));
        return found != listing.widgets.end() ? found->second : QString();
    };
    const auto scanComplete = [&](const Listing& listing) {
        return text(listing, "live.status") == QLatin1String("Scan complete");
    };

    ASSERT_TRUE(run(QStringLiteral("activate")));
    ASSERT_TRUE(run(QStringLiteral("click sidebar.analysis")));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.enables(QStringLiteral("live.scan")); }));
    // A first scan, so that the next starts from a page with its map.
    ASSERT_TRUE(run(QStringLiteral("click live.scan")));
    std::optional<Listing> first = waitFor(
        [&](const Listing& listing) {
            return scanComplete(listing) && listing.shows(QStringLiteral("live.treemap.map"));
        },
        180);
    ASSERT_TRUE(first);
    // A scan's end is told from the one before by its count of files: one
    // file more before each scan.
    int added = 0;
    const auto addFile = [&] {
        QFile more(root + QStringLiteral("/added %1").arg(++added));
        return more.open(QIODevice::WriteOnly);
    };
    QString lastCoverage = text(*first, "live.coverage");
    ASSERT_FALSE(lastCoverage.isEmpty());
    const auto nextScanEnded = [&](const Listing& listing) {
        return scanComplete(listing) && listing.shows(QStringLiteral("live.treemap.map")) &&
               text(listing, "live.coverage") != lastCoverage;
    };
    const auto running = [&](const Listing& listing) {
        return !scanComplete(listing) && !listing.shows(QStringLiteral("live.treemap.map"));
    };
    std::optional<Listing> now = pressUntil(
        QStringLiteral("Tab"), [&](const Listing& listing) { return focusIs(listing, "live.scan"); });
    ASSERT_TRUE(now) << "Tab never reached Scan";

    ASSERT_TRUE(addFile());
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    // While the scan runs the focus is on its Cancel (unless the scan ends
    // before a listing shows it running); once it has ended, on Scan again.
    // Never on nothing.
    std::optional<Listing> started = waitFor([&](const Listing& listing) {
        return (running(listing) && focusIs(listing, "live.cancel")) ||
               (nextScanEnded(listing) && focusIs(listing, "live.scan"));
    });
    ASSERT_TRUE(started) << "after Space on Scan, the focus is on "
                         << describe(Listing::read(probe_ + QStringLiteral("/listing.txt")));
    if (!nextScanEnded(*started)) {
        ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_scan_running.png"), *started));
    }
    std::optional<Listing> ended = waitFor(
        [&](const Listing& listing) { return nextScanEnded(listing) && focusIs(listing, "live.scan"); }, 180);
    ASSERT_TRUE(ended) << "after the scan, the focus is on "
                       << describe(Listing::read(probe_ + QStringLiteral("/listing.txt")));
    lastCoverage = text(*ended, "live.coverage");
    now = run(QStringLiteral("key Tab"));
    ASSERT_TRUE(now);
    EXPECT_TRUE(focusIs(*now, "live.estimate")) << "Tab from Scan went to " << describe(*now);

    // Once more, Tab while the scan runs (or as it ends): from Cancel (or
    // Scan) to the next control of the screen, not to the page's top.
    now = run(QStringLiteral("key Shift+Tab"));
    ASSERT_TRUE(now && focusIs(*now, "live.scan")) << describe(*now);
    ASSERT_TRUE(addFile());
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    now = run(QStringLiteral("key Tab"));
    ASSERT_TRUE(now);
    EXPECT_TRUE(onTheAnalysisScreen(*now)) << "Tab after Space on Scan went to " << describe(*now);
    EXPECT_NE(now->focus.value_or(std::pair<QString, QString>()).first,
              QStringLiteral("background.status.settings"));
    ASSERT_TRUE(waitFor(nextScanEnded, 180));

    // Into the scanned folder, then up again with the keyboard.
    ASSERT_TRUE(run(QStringLiteral("choose live.treemap.map ") + root));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.open")); }));
    ASSERT_TRUE(run(QStringLiteral("click live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));
    now = pressUntil(QStringLiteral("Shift+Tab"),
                     [&](const Listing& listing) { return focusIs(listing, "live.treemap.up"); });
    ASSERT_TRUE(now) << "Shift+Tab never reached Up one level";
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    std::optional<Listing> top = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map")) && listing.focus &&
               listing.focusByKeyboard && listing.focusWithin.contains(QStringLiteral("live.treemap.map"));
    });
    ASSERT_TRUE(top) << "at the top level, the focus is on "
                     << describe(Listing::read(probe_ + QStringLiteral("/listing.txt")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_after_up.png"), *top));
    // Its neighbour on the screen, not the page's top.
    now = run(QStringLiteral("key Tab"));
    ASSERT_TRUE(now);
    EXPECT_TRUE(onTheAnalysisScreen(*now)) << "Tab from the tile went to " << describe(*now);
    terminate(now->pid);
}

// With two saved exclusions, Tab brings "Choose Scan Folders…" into view
// (the page scrolls just so far), and a folder whose name is not UTF-8,
// chosen from it, is refused: the reason stands under the opener, in sight
// in the window, Settings stay ready, and nothing is saved.
TEST_F(MorvaneBinaryTest, TheReasonOfARefusedScanFolderChoiceIsInSightUnderItsOpener) {
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    writeFile(root + QStringLiteral("/archive.bin"), 96 * 1024);
    const QByteArray bad = QFile::encodeName(home_) + QByteArrayLiteral(
                                                          "/\xff\xfe"
                                                          "Bad");
    ASSERT_EQ(::mkdir(bad.constData(), 0700), 0);
    const std::unique_ptr<const char, void (*)(const char*)> removed(bad.constData(),
                                                                     [](const char* path) { ::rmdir(path); });
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;
    const QStringList excluded = {home_ + QStringLiteral("/Drafts"), home_ + QStringLiteral("/Exports")};
    {
        auto storage = preferencesStore();
        ASSERT_TRUE(storage.has_value());
        mvcore::LivePreferencesController preferences(
            std::make_shared<mvcore::EnginePreferencesRepository>(*storage));
        mvcore::testing::finish(preferences.reload());
        for (const QString& folder : excluded) ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(mvcore::testing::finish(preferences.addExclusions(excluded)).has_value());
    }
    const QString why = QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion");

    launch(QStringLiteral("refusal-in-sight"));
    ASSERT_TRUE(waitFor(showsShell));
    ASSERT_TRUE(carryOut(QStringLiteral("activate")));
    ASSERT_TRUE(carryOut(QStringLiteral("click sidebar.settings")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live-settings-ready")) &&
               listing.enables(QStringLiteral("live-settings-choose-roots"));
    }));
    std::optional<Listing> now = pressUntil(QStringLiteral("Tab"), [](const Listing& listing) {
        return listing.focus && listing.focus->first == QLatin1String("live-settings-choose-roots");
    });
    ASSERT_TRUE(now && now->focus && now->focus->first == QLatin1String("live-settings-choose-roots"))
        << "Tab never reached Choose Scan Folders…";
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_refusal_in_sight_before.png"), *now));

    ASSERT_TRUE(openPicker(QStringLiteral("live-settings-choose-roots")));
    command(QStringLiteral("pick folderPicker.tree \uFFFD\uFFFDBad"));
    command(QStringLiteral("click folderPicker.confirm"));
    std::optional<Listing> refused = waitFor([&](const Listing& listing) {
        const auto refusal = listing.widgets.find(QStringLiteral("live-settings-location-refusal"));
        return !listing.windows.contains(QStringLiteral("folderPicker")) &&
               refusal != listing.widgets.end() && refusal->second == why &&
               listing.enables(QStringLiteral("live-settings-choose-roots"));
    });
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->shows(QStringLiteral("live-settings-error"))) << "Settings need no attention";

    // The picker's window took the activation (no window manager gives it
    // back here); once the window is active again, the focus is back on the
    // opener and the page has settled.
    ASSERT_TRUE(carryOut(QStringLiteral("activate")));
    std::optional<Listing> settled = waitFor([](const Listing& listing) {
        return listing.focus && listing.focus->first == QLatin1String("live-settings-choose-roots");
    });
    ASSERT_TRUE(settled);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_refusal_in_sight.png"), *settled));
    const QString file = scratch_.filePath(QStringLiteral("settings-texts.txt"));
    ASSERT_TRUE(carryOut(QStringLiteral("texts mv-main-window ") + file));
    const std::vector<ShownText> texts = readTexts(file);
    const auto reason =
        std::find_if(texts.begin(), texts.end(), [&](const ShownText& text) { return text.name == why; });
    ASSERT_NE(reason, texts.end());
    EXPECT_GT(reason->frame.height(), 0);
    EXPECT_GE(reason->frame.height(), reason->needed);
    EXPECT_EQ(reason->inSight, reason->frame.height()) << "the reason lies below the view";
    terminate(settled->pid);

    auto storage = preferencesStore();
    ASSERT_TRUE(storage.has_value());
    const auto saved = storage->load();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->preferences.roots.size(), 1u);
    EXPECT_EQ(saved->preferences.roots.front().path, QFileInfo(root).canonicalFilePath().toStdString());
    EXPECT_EQ(saved->preferences.exclusions.size(), 2u);
}

// At the window's smallest size, after a first scan has brought the question
// of background scans above the screens, the Old Files filter form is drawn
// whole: every text of its rows as tall as its lines need and left in sight
// by the rows that hold it (the bounds row's second line among them), and
// the text of the state below it too.
TEST_F(MorvaneBinaryTest, TheOldFilesFormIsWholeAtTheSmallestWindowUnderTheBackgroundScanQuestion) {
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    writeFile(root + QStringLiteral("/archive.bin"), 96 * 1024);
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;
    {
        ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/.config/Tessaryn")));
        QSettings defaults(home_ + QStringLiteral("/.config/Tessaryn/Morvane.ini"), QSettings::IniFormat);
        defaults.setValue(QStringLiteral("NSWindow Frame MorvaneMainWindow"),
                          QStringLiteral("100 200 1100 760"));
    }

    launch(QStringLiteral("old-files-small-window"));
    ASSERT_TRUE(waitFor(showsShell));
    ASSERT_TRUE(scanOnAnalysis());
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("background.prompt")); }));
    ASSERT_TRUE(carryOut(QStringLiteral("click sidebar.oldFiles")));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.oldfiles.filters.toggle")));
    std::optional<Listing> shown = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.oldfiles.filters")) &&
               listing.shows(QStringLiteral("live.oldfiles.state")) &&
               listing.shows(QStringLiteral("background.prompt"));
    });
    ASSERT_TRUE(shown);
    const auto window = shown->windows.find(QStringLiteral("mv-main-window"));
    ASSERT_NE(window, shown->windows.end());
    EXPECT_EQ(QSize(window->second.width, window->second.height), QSize(1100, 760));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_old_files_form_1100.png"), *shown));

    for (const QString& container :
         {QStringLiteral("live.oldfiles.filters"), QStringLiteral("live.oldfiles.state")}) {
        SCOPED_TRACE(container.toStdString());
        const QString file = scratch_.filePath(container + QStringLiteral(".txt"));
        ASSERT_TRUE(carryOut(QStringLiteral("texts ") + container + QLatin1Char(' ') + file));
        const std::vector<ShownText> texts = readTexts(file);
        EXPECT_GE(texts.size(), container.endsWith(QLatin1String("filters")) ? 10u : 1u);
        // The exclusions' chips scroll sideways in their row: those past the
        // right edge of the form's content (as wide as its note) are out of
        // sight by design.
        int right = std::numeric_limits<int>::max();
        for (const ShownText& text : texts) {
            if (text.name.startsWith(QLatin1String("Search uses the completed scan folders")))
                right = text.frame.right();
        }
        for (const ShownText& text : texts) {
            if (text.frame.left() > right) continue;
            SCOPED_TRACE(text.name.toStdString());
            EXPECT_GE(text.frame.height(), text.needed);
            EXPECT_EQ(text.inSight, text.frame.height()) << "a row cuts it";
        }
    }
    terminate(shown->pid);
}

// The window the probe lists as active; empty when none is.
QString activeWindowIn(const QString& listingPath) {
    QFile file(listingPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("active "))) return line.mid(7);
    }
    return {};
}

// The focused control as a failure message names it.
std::string describeFocus(const Listing& listing) {
    if (!listing.focus) return "nothing";
    return (listing.focus->first + QLatin1Char(' ') + listing.focus->second + QStringLiteral(" in ") +
            listing.focusWithin.join(QLatin1Char('/')) +
            (listing.focusByKeyboard ? QStringLiteral(", ring") : QStringLiteral(", no ring")))
        .toStdString();
}

// Whether the keyboard's focus, ring and all, is on `identifier`.
bool keyboardFocusOn(const Listing& listing, const char* identifier) {
    return listing.focus && listing.focus->first == QLatin1String(identifier) && listing.focusByKeyboard;
}

// Another window is brought to the front while a scan started by keyboard
// runs, and stays there until the scan has ended: Qt moves the focus of
// the scan's Cancel, which goes meanwhile, without a word. Back in the
// window, the focus is on Scan with its ring, as if the window had stayed
// in front, and Tab goes on from there.
TEST_F(MorvaneBinaryTest, AScanThatEndsWhileAnotherWindowIsActiveLeavesTheFocusOnScanOnReturn) {
    const QString root = home_ + QStringLiteral("/Scanned");
    writeLongScanFolder(root);
    if (HasFatalFailure()) return;
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focus-while-inactive"));
    ASSERT_TRUE(waitFor(showsShell));
    const QString listingPath = probe_ + QStringLiteral("/listing.txt");
    const auto text = [](const Listing& listing, const char* identifier) {
        const auto found = listing.widgets.find(QString::fromLatin1(identifier));
        return found != listing.widgets.end() ? found->second : QString();
    };
    ASSERT_TRUE(carriedOut(QStringLiteral("activate")));
    // A first scan, so that the screen has its results (whose sort headers
    // Qt would hand the focus to) when the next one ends.
    std::optional<Listing> first = scanOnAnalysis();
    ASSERT_TRUE(first);
    QString lastCoverage = text(*first, "live.coverage");
    int added = 0;

    // A scan that ends before the other window is in front tries again.
    bool endedInactive = false;
    for (int attempt = 0; attempt < 3 && !endedInactive; ++attempt) {
        SCOPED_TRACE(attempt);
        std::optional<Listing> now = pressUntil(
            QStringLiteral("Tab"), [](const Listing& listing) { return keyboardFocusOn(listing, "live.scan"); });
        ASSERT_TRUE(now && keyboardFocusOn(*now, "live.scan")) << "Tab never reached Scan";
        {
            // One file more tells this scan's end from the last one's.
            QFile more(root + QStringLiteral("/added %1").arg(++added));
            ASSERT_TRUE(more.open(QIODevice::WriteOnly));
        }
        // Carried out in one turn of the probe, long before a scan of
        // thirty thousand files ends.
        command(QStringLiteral("key Space"));
        ASSERT_TRUE(carriedOut(QStringLiteral("deactivate")));
        std::optional<Listing> away = waitFor([&](const Listing&) {
            return activeWindowIn(listingPath) == QLatin1String("morvane.probe.other");
        });
        ASSERT_TRUE(away) << "the other window never became active";
        const auto scanEnded = [&](const Listing& listing) {
            return text(listing, "live.status") == QLatin1String("Scan complete") &&
                   listing.shows(QStringLiteral("live.treemap.map")) &&
                   text(listing, "live.coverage") != lastCoverage;
        };
        endedInactive = !scanEnded(*away);
        std::optional<Listing> ended = waitFor(scanEnded, 180);
        ASSERT_TRUE(ended);
        lastCoverage = text(*ended, "live.coverage");
        if (endedInactive) {
            ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_inactive_scan_ended.png"), *ended));
        }

        ASSERT_TRUE(carriedOut(QStringLiteral("activate")));
        std::optional<Listing> back = waitFor([&](const Listing& listing) {
            return activeWindowIn(listingPath) == QLatin1String("mv-main-window") &&
                   keyboardFocusOn(listing, "live.scan");
        });
        ASSERT_TRUE(back) << "back in the window, the focus is on "
                          << describeFocus(Listing::read(listingPath));
        ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_inactive_returned.png"), *back));
        now = carriedOut(QStringLiteral("key Tab"));
        ASSERT_TRUE(now);
        EXPECT_TRUE(keyboardFocusOn(*now, "live.estimate"))
            << "Tab from Scan went to " << describeFocus(*now);
        ASSERT_TRUE(carriedOut(QStringLiteral("key Shift+Tab")));
    }
    EXPECT_TRUE(endedInactive) << "every scan ended before the other window was in front";
    terminate(Listing::read(listingPath).pid);
}

// Parts built anew while one of their controls has the keyboard's focus
// keep it there: the sidebar, rebuilt when the startup disk's free space
// changes, and the Applications tabs, rebuilt for the tab chosen. Space
// then works the control the user was on.
TEST_F(MorvaneBinaryTest, TheSidebarAndTheAppsTabsKeepTheFocusWhenBuiltAnew) {
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    writeFile(root + QStringLiteral("/archive.bin"), 64 * 1024);
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focus-rebuilt"));
    ASSERT_TRUE(waitFor(showsShell));
    const QString listingPath = probe_ + QStringLiteral("/listing.txt");
    ASSERT_TRUE(carriedOut(QStringLiteral("activate")));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.enables(QStringLiteral("live.scan")); }));
    std::optional<Listing> now = pressUntil(QStringLiteral("Shift+Tab"), [](const Listing& listing) {
        return keyboardFocusOn(listing, "sidebar.overview");
    });
    ASSERT_TRUE(now && keyboardFocusOn(*now, "sidebar.overview")) << "Shift+Tab never reached Overview";
    const QString diskBefore = now->widgets[QStringLiteral("sidebar.disk")];
    ASSERT_FALSE(diskBefore.isEmpty());

    // A gigabyte and a half less free on the startup disk, which the sidebar
    // reads again once a scan has ended; the click leaves the focus alone.
    const QString big = home_ + QStringLiteral("/big.bin");
    {
        const int descriptor = ::open(QFile::encodeName(big).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(descriptor, 0);
        const int allocated = ::posix_fallocate(descriptor, 0, off_t(1536) * 1024 * 1024);
        ::close(descriptor);
        ASSERT_EQ(allocated, 0);
    }
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    std::optional<Listing> changed = waitFor(
        [&](const Listing& listing) {
            return showsCompletedScan(listing) && listing.shows(QStringLiteral("sidebar.disk")) &&
                   listing.widgets.at(QStringLiteral("sidebar.disk")) != diskBefore;
        },
        180);
    QFile::remove(big);
    ASSERT_TRUE(changed) << "the free space shown never changed";
    std::optional<Listing> kept =
        waitFor([](const Listing& listing) { return listing.focus.has_value(); }, 10);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(keyboardFocusOn(*kept, "sidebar.overview"))
        << "after the free space changed, the focus is on " << describeFocus(*kept);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_sidebar_rebuilt.png"), *kept));
    now = carriedOut(QStringLiteral("key Space"));
    std::optional<Listing> overview = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.overview")) && keyboardFocusOn(listing, "sidebar.overview");
    });
    ASSERT_TRUE(overview) << "after Space on Overview, the focus is on "
                          << describeFocus(Listing::read(listingPath));

    // Applications, by keyboard: Tab to "Leftovers", Space.
    command(QStringLiteral("click sidebar.apps"));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("apps.tab.leftovers")); }));
    now = pressUntil(QStringLiteral("Tab"),
                     [](const Listing& listing) { return keyboardFocusOn(listing, "apps.tab.leftovers"); });
    ASSERT_TRUE(now && keyboardFocusOn(*now, "apps.tab.leftovers")) << "Tab never reached Leftovers";
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(carriedOut(QStringLiteral("key Space")));
        // The Leftovers view: on this home, its notice that they were not
        // checked.
        std::optional<Listing> chosen = waitFor([](const Listing& listing) {
            const auto title = listing.widgets.find(QStringLiteral("live.apps.state.title"));
            return listing.focus.has_value() && title != listing.widgets.end() &&
                   title->second.startsWith(QLatin1String("Leftovers"));
        });
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(keyboardFocusOn(*chosen, "apps.tab.leftovers"))
            << "after Space on Leftovers, the focus is on " << describeFocus(*chosen);
        if (press == 0) {
            ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_leftovers_tab.png"), *chosen));
        }
    }
    terminate(Listing::read(listingPath).pid);
}

}  // namespace
}  // namespace morvane
