// The folder picker in the real window, opened from Disk Analysis, from
// Settings and from the onboarding access page: a cancel keeps nothing,
// and a choice the settings cannot keep (a name that is not UTF-8, a
// folder gone or turned into a file while the picker is open, one the
// user cannot read, links in a loop, a pipe or a socket as an exclusion)
// is refused alone, its reason in sight, and nothing of it is saved.
#include "app/MorvaneBinaryTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/preferences/LivePreferencesController.h"
#include "MVCore/preferences/PreferencesRepository.h"
#include "preferences/PreferencesTestSupport.h"

namespace morvane::binary_test {

namespace {

// Background scans are scheduled. They pause for a moment whenever the
// settings are busy (the end of a scan writes its time, a choice is checked
// before it is kept): a look that judges them waits for them to be
// scheduled again.
bool backgroundScanScheduled(const Listing& listing) {
    const auto status = listing.widgets.find(QStringLiteral("background.status.text"));
    return status != listing.widgets.end() &&
           status->second.startsWith(QStringLiteral("Next background scan at "));
}

}  // namespace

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

// As an ordinary user, a named pipe and a socket chosen from "Add
// Exclusion…", and a folder replaced by a pipe while the picker is open,
// are each refused alone with a reason that says only folders and files can
// be excluded, not that the name can't be kept.
TEST_F(MorvaneBinaryTest, APipeOrASocketChosenAsAnExclusionIsRefusedAloneForWhatItIs) {
    const QString why =
        QStringLiteral("This is neither a folder nor a file. Only folders and files can be excluded.");
    const auto replaceByAPipe = [](const QString& path) {
        ASSERT_TRUE(QDir(path).removeRecursively());
        ASSERT_TRUE(mvcore::testing::makePipe(path));
    };
    refusedAloneFromTheirPickers(
        QStringLiteral("special_exclusion"),
        [&] {
            ASSERT_TRUE(mvcore::testing::makePipe(home_ + QStringLiteral("/Pipe")));
            ASSERT_TRUE(mvcore::testing::makeSocket(home_ + QStringLiteral("/Socket")));
            ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/PipeLater")));
            runAsAnOrdinaryUser();
        },
        {{QStringLiteral("live-settings-add-exclusion"), QStringLiteral("Pipe"), nullptr, why},
         {QStringLiteral("live-settings-add-exclusion"), QStringLiteral("Socket"), nullptr, why},
         {QStringLiteral("live-settings-add-exclusion"), QStringLiteral("PipeLater"), replaceByAPipe, why}});
}

namespace {

// The folders of the access page's table, by identifier with their names:
// what the page lists as allowed.
std::map<QString, QString> accessFolders(const Listing& listing) {
    std::map<QString, QString> folders;
    for (const auto& [identifier, name] : listing.widgets) {
        if (identifier.startsWith(QStringLiteral("access.folder."))) folders.emplace(identifier, name);
    }
    return folders;
}

}  // namespace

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

}  // namespace morvane::binary_test
