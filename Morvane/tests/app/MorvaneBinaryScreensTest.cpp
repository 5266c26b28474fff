// The section screens in the real window: each route shows its screen
// before any scan, and after a scan of the saved scope, what that scan
// found; the Applications screen's uninstall says why the engine refuses
// it; the treemap draws its map after every scan of a row; the Old Files
// form is whole at the window's smallest size.
#include "app/MorvaneBinaryTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace morvane::binary_test {

// Walks a first launch: with no scope saved beforehand, the welcome screen comes up and its setup
// has to be skipped before the shell shows. The tests that call saveOnboardedScope leave that step
// out. From there the sidebar opens Cleanup, and every check reads the one listing that satisfied
// the wait.
TEST_F(MorvaneBinaryTest, TheCleanupRouteShowsTheCleanupScreenBeforeAnyScan) {
    launch(QStringLiteral("cleanup"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.cleanup"));
    // Both widgets must appear in the same listing. The listing is kept, so the checks below judge
    // that one moment and not a later state of the window.
    std::optional<Listing> screen = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup")) && listing.shows(QStringLiteral("live.cleanup.state"));
    });
    // Stops the test when the wait ran out: the lines below dereference the optional, which would
    // be undefined behaviour if it were empty.
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->shows(QStringLiteral("live.cleanup.scope")));
    // No scan has been started in this run, so the results panel has to be absent while the scope
    // and the state are shown.
    EXPECT_FALSE(screen->shows(QStringLiteral("live.cleanup.results")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_cleanup.png"), *screen));
    terminate(screen->pid);
}

// Same first launch as the Cleanup test, but here the wait itself looks for the final wording, so
// the test passes only once the search for apps has ended with none found.
TEST_F(MorvaneBinaryTest, TheApplicationsRouteSaysNoAppsAreFoundOnAFreshHome) {
    launch(QStringLiteral("apps"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.apps"));
    std::optional<Listing> screen = waitFor([](const Listing& listing) {
        // Looked up with find because the title may not be in an early listing. Comparing its text
        // inside the wait lets a state panel with another title pass by instead of failing the
        // test.
        const auto title = listing.widgets.find(QStringLiteral("live.apps.state.title"));
        return listing.shows(QStringLiteral("live.apps")) && listing.shows(QStringLiteral("live.apps.state")) &&
               title != listing.widgets.end() && title->second == QLatin1String("No apps found");
    });
    ASSERT_TRUE(screen);
    // An ASSERT, not an EXPECT: at() on the next line throws when the button is missing, so the
    // test must stop here first.
    ASSERT_TRUE(screen->shows(QStringLiteral("live.apps.state.button")));
    EXPECT_EQ(screen->widgets.at(QStringLiteral("live.apps.state.button")), QStringLiteral("Refresh"));
    EXPECT_FALSE(screen->shows(QStringLiteral("live.apps.row")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_apps.png"), *screen));
    terminate(screen->pid);
}

// Saves a scope ahead of the launch, so the shell opens without the welcome screen, then follows
// Disk Analysis from an empty list through a scan to result rows and a drawn treemap.
TEST_F(MorvaneBinaryTest, TheAnalysisScreenScansTheSavedScope) {
    const QString root = home_ + QStringLiteral("/Scanned");
    // The nested folder has to exist before the loop, because opening a QFile for writing does not
    // create missing parent folders.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Photos")));
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("/archive.bin"), 96 * 1024},
                                      std::pair{QStringLiteral("/Photos/beach.jpg"), 40 * 1024}}) {
        // The QFile is local to the loop body, so its destructor closes and flushes each file
        // before the app is launched to scan it.
        QFile file(root + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    }
    saveOnboardedScope(home_, root);
    // A fatal assertion inside a helper returns only from that helper. Without this check the test
    // would go on and launch the app with a scope that was never saved.
    if (HasFatalFailure()) return;

    launch(QStringLiteral("analysis"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.analysis"));
    std::optional<Listing> screen = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.analysis.scroll")) &&
               listing.shows(QStringLiteral("live.scan"));
    });
    ASSERT_TRUE(screen);
    // Taken from the listing before the click on Scan, so rows seen later can only be put down to
    // the scan.
    EXPECT_TRUE(screen->rows.empty());

    command(QStringLiteral("click live.scan"));
    // Waits for the status and the rows together, since a listing could carry the finished status
    // before its first row. The contains test comes first because at() throws on a missing key.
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
    // Only expected, not asserted: nothing below dereferences this listing, so the row checks
    // still run and report when the map never appears.
    EXPECT_TRUE(mapped);
    // On this screen each row carries the same identifier, and the name is what tells rows apart,
    // so an empty name would leave a row nobody could recognise.
    for (const auto& [identifier, name] : scanned->rows) {
        EXPECT_EQ(identifier, QStringLiteral("live.result.row"));
        EXPECT_FALSE(name.isEmpty());
    }
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_analysis.png"), *scanned));
    terminate(scanned->pid);
}

// Visits both screens before the scan for their state panels, then scans and returns to Large
// Files. The files are sized so that the search has something to look at while the default filter
// lets none through, which leads to the "no files match" panel and not to the state shown before a
// scan.
TEST_F(MorvaneBinaryTest, TheLargeAndDeveloperFilesScreensShowTheirStateThenTheirResults) {
    // Two files of 60 MB: large enough for the section's search, below the
    // screen's default size of 500 MB.
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    for (const QString& name : {QStringLiteral("/first.bin"), QStringLiteral("/second.bin")}) {
        QFile file(root + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sixty blocks of 1,000,000 bytes make 60,000,000 bytes a file. Checking each write stops
        // the test on a short one, such as on a full disk, which would otherwise change what the
        // size filter is tested with.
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
    // Also requires the Large Files screen to be gone, so the wait proves that the new screen
    // replaced the old one.
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.dev")) && listing.shows(QStringLiteral("live.dev.scope")) &&
               listing.shows(QStringLiteral("live.dev.state")) &&
               !listing.shows(QStringLiteral("live.large"));
    }));

    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    // This run starts a single scan, so the status text is enough to mark its end. Where scans
    // repeat, as in the twelve-scan test, the same text could be left from the round before and a
    // file count is needed too.
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.widgets.contains(QStringLiteral("live.status")) &&
               listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete");
    }));
    command(QStringLiteral("click sidebar.large"));
    // 60 MB lies under the default 500 MB, so both files are filtered out. The exact title is part
    // of the wait, which keeps an interim panel from ending it early.
    std::optional<Listing> large = waitFor([](const Listing& listing) {
        const auto title = listing.widgets.find(QStringLiteral("live.large.noresults.title"));
        return listing.shows(QStringLiteral("live.large.noresults")) && title != listing.widgets.end() &&
               title->second == QLatin1String("No files match these filters");
    }, 180);  // the section's search asks the metadata helper about each file
    ASSERT_TRUE(large);
    // The filters and the bottom bar must stay on screen even though no file matches.
    EXPECT_TRUE(large->shows(QStringLiteral("live.large.filters")));
    EXPECT_TRUE(large->shows(QStringLiteral("live.large.bottombar")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_large.png"), *large));
    terminate(large->pid);
}

// Checks the state before a scan, then the group found after it, and last the effect of the
// select-all button on the group's text. The test ends at the selection and removes nothing.
TEST_F(MorvaneBinaryTest, TheDuplicatesScreenListsTheGroupOfAScanAndSelectsItsExtraCopies) {
    // Three identical files of 2 MB: one group, two extra copies.
    const QString root = home_ + QStringLiteral("/Scanned");
    // Same name, size and bytes in three folders, so the copies differ only in their path. Each
    // file is two blocks of 1,000,000 bytes.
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
    // Only the start of the text is compared, because the same widget's text also ends with the
    // selection count once copies are selected.
    EXPECT_TRUE(results->widgets.at(QStringLiteral("live.dups.group"))
                    .startsWith(QStringLiteral("copy.bin, 3 copies")));
    EXPECT_TRUE(results->shows(QStringLiteral("live.dups.bottombar")));

    command(QStringLiteral("click live.dups.selectall"));
    // Selecting all must leave one copy of the group: 3 copies less the 1 kept gives the 2 in the
    // text. The count is read from the group's own widget, so no separate selection widget has to
    // be found.
    std::optional<Listing> selected = waitFor([](const Listing& listing) {
        const auto group = listing.widgets.find(QStringLiteral("live.dups.group"));
        return group != listing.widgets.end() &&
               group->second.endsWith(QStringLiteral(", 2 selected for removal"));
    });
    ASSERT_TRUE(selected);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_dups.png"), *selected));
    terminate(selected->pid);
}

// Prepares one file that the default filters accept, scans, asks the screen to search again, and
// then opens the filter form. The screen is visited before the scan as well, to see its state
// panel.
TEST_F(MorvaneBinaryTest, TheOldFilesScreenFindsAFileUnusedForMoreThanAYear) {
    // 30 MB, last opened and modified 400 days ago: within the default
    // filters (20 MB to 2 GB, older than 180 days).
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    const QString path = root + QStringLiteral("/old-archive.bin");
    {
        // The enclosing block ends the file's life before the launch, so the app never meets it
        // half written or still held open by the test.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1'000'000, 'x');
        for (int count = 0; count < 30; ++count) ASSERT_EQ(file.write(block), block.size());
        // Set after the last write, since writing would move the modification time back to now.
        // QFile can change these times only while the file is open, so this has to happen inside
        // the block. With 400 days against a limit of 180, the result does not hang on the hour
        // the test runs.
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
    // The screen was already opened before the scan, so the test asks for a fresh search
    // explicitly and waits until the button can be pressed.
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.oldfiles.refresh")));
    // The identifier is compared as well as the name: Disk Analysis lists its rows under
    // live.result.row, and a row there for the same file must not count as a find. The name is
    // matched by contains, so other text in the row does no harm.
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
    // The form appears only after the toggle is clicked, and the toggle's own label must then have
    // turned to "Hide Filters".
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
    // A single 64 KiB file is enough: this test needs a completed scan, not a file that passes the
    // Old Files filters.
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
    // The order matters. The screen has already read its filters, and this scan then moves the
    // document's revision. Were the screen opened only after the scan, it would start from the
    // newer revision and the case under test would not arise.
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
    // Ends on either outcome, the error or the new summary. A conflict therefore ends the wait at
    // once, and the check below can print its message instead of reporting only that time ran out.
    std::optional<Listing> applied = waitFor([](const Listing& listing) {
        const auto summary = listing.widgets.find(QStringLiteral("live.oldfiles.filtersummary"));
        return listing.shows(QStringLiteral("live.oldfiles.formerror")) ||
               (summary != listing.widgets.end() && summary->second.contains(QLatin1String("older than 365 days")));
    });
    ASSERT_TRUE(applied);
    // The message is built only when the check fails. It uses operator[], which yields an empty
    // string for a missing key where at() would throw.
    EXPECT_FALSE(applied->shows(QStringLiteral("live.oldfiles.formerror")))
        << applied->widgets[QStringLiteral("live.oldfiles.formerror")].toStdString();
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_oldfiles_applied.png"), *applied));
    terminate(applied->pid);

    // The window's summary shows only what the app displays, so the stored document is read
    // separately once the app has been told to end.
    auto storage = preferencesStore();
    ASSERT_TRUE(storage.has_value());
    const auto saved = storage->loadOldFilesSettings();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->settings.ageDays, 365u);
    ASSERT_TRUE(storage->load().has_value());
    // Confirms the premise of the test: if the scan's time had not been stored, the revision would
    // not have moved between reading the filters and applying them.
    EXPECT_TRUE(storage->load()->preferences.lastScanSecs.has_value()) << "the scan's time was written first";
}

// Editor in the home's "Applications" folder; the system's required
// application folders are absent, so the engine refuses its uninstall and
// the blocked notice says why.
TEST_F(MorvaneBinaryTest, TheAppsScreensUninstallShowsTheEnginesRefusalAndCloseReturns) {
    // The returned path is kept so that the end of the test can look on disk for the bundle's
    // executable.
    const QString bundle = writeEditorBundle(home_);
    if (HasFatalFailure()) return;
    // The scope is the whole home here, which takes in the folder holding the app. No scan is
    // started in this test; the list of apps fills without one.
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
    // Compares the full wording: the notice has to name the reason, an incomplete list, and what
    // to do next, not merely that the uninstall is blocked.
    EXPECT_EQ(blocked->widgets.at(QStringLiteral("live.uninstall.blocked.text")),
              QStringLiteral("The installed-app list is incomplete, so Morvane cannot safely remove Editor. "
                             "Refresh and try again."));
    EXPECT_TRUE(blocked->shows(QStringLiteral("live.uninstall.blocked.try-again")));
    // QStringLiteral accepts only a string literal, so the build has to define MORVANE_GRAB_DIR as
    // a quoted string.
    const QString grab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_uninstall_blocked.png");
    command(QStringLiteral("grab ") + grab);

    command(QStringLiteral("press live.uninstall.blocked Close"));
    // Closing must do two things: take the notice away and leave the app list with its uninstall
    // button. Checking only that the notice is gone would also accept an empty window.
    std::optional<Listing> back = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.uninstall.blocked")) && listing.shows(QStringLiteral("live.apps")) &&
               listing.shows(QStringLiteral("live.apps.uninstall"));
    });
    ASSERT_TRUE(back);
    // Looks on disk, not in the window: the refused uninstall must have left the app's executable
    // in its place.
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
    // The button must be ready before the file is damaged. Damaging it earlier would test how the
    // app starts or lists apps with unreadable preferences, not how it plans an uninstall.
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        const auto button = listing.widgets.find(QStringLiteral("live.apps.uninstall"));
        return button != listing.widgets.end() &&
               button->second == QStringLiteral("Uninstall Editor\u2026") &&
               listing.enables(QStringLiteral("live.apps.uninstall"));
    }));
    // An opening brace followed by a bare word is not valid JSON, so the document cannot be parsed
    // at all. The write is asserted because with intact preferences the rest would test another
    // case.
    ASSERT_TRUE(writePreferences("{ not json"));
    command(QStringLiteral("click live.apps.uninstall"));
    // The title is part of the condition, so a failure sheet with a general message does not
    // satisfy the wait and the test fails below.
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

// Twelve scans in a row with Disk Analysis shown, each started as soon as
// the one before has completed: after every one the treemap draws its map
// (a tile that can be chosen and opened), never a state text, and nobody
// presses "Try Again". Each round adds a file, so the counts tell the
// rounds' results apart.
TEST_F(MorvaneBinaryTest, AfterEachOfTwelveScansInARowTheTreemapDrawsItsMap) {
    const QString root = home_ + QStringLiteral("/Scanned");
    // Counts every file the test creates and is never reset. The four folders give 4 x 30 = 120,
    // so round 1 expects 121 files and round 12 expects 132.
    int files = 0;
    for (const QString& folder : {QStringLiteral("Photos"), QStringLiteral("Music"), QStringLiteral("Documents"),
                                  QStringLiteral("project/src")}) {
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + folder));
        // Sizes cycle through seven steps: index 0 gives 4,096 bytes, index 6 gives 28,672, and
        // index 7 starts again at 4,096. Many files therefore share size and content, yet each
        // still counts towards the "unique files" total the test expects.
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

    // Declared outside the loop because the final picture and the terminate call need the last
    // round's listing. It is filled by then, since a round that fails to fill it ends the test.
    std::optional<Listing> last;
    for (int round = 1; round <= 12; ++round) {
        SCOPED_TRACE(round);
        {
            // Its own block closes the new file before the click on Scan, so this round's scan
            // finds it complete.
            QFile file(root + QStringLiteral("/round-%1.bin").arg(round));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'r'));
            ++files;
        }
        // The status reads "Scan complete" from the previous round as well. The count, "121 unique
        // files" in round 1 and "122 unique files" in round 2, is what ties a listing to the
        // present round.
        const QString counted = QStringLiteral("%1 unique files").arg(files);
        // A click on Scan while it is still disabled would do nothing.
        ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
        // This round's scan has completed and the panel is past its loading
        // row, whatever it shows.
        std::optional<Listing> scanned = waitFor([&counted](const Listing& listing) {
            // Accepts the error and empty panels as an end too, so that a round without a map
            // fails straight away in the check below, with the panel's text in the message, and
            // not by running out of time.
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
        // Seeing the map does not rule out an error or a retry button beside it, so both are
        // checked for separately.
        EXPECT_FALSE(scanned->shows(QStringLiteral("live.treemap.error")));
        EXPECT_FALSE(scanned->shows(QStringLiteral("live.treemap.retry")));

        // The scanned folder is a tile of the map: chosen, the inspector
        // offers to open it.
        command(QStringLiteral("choose live.treemap.map ") + root);
        last = waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.open")); });
        ASSERT_TRUE(last);
        // Choosing a tile must not make the map give way to another panel.
        EXPECT_TRUE(last->shows(QStringLiteral("live.treemap.map")));
    }
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_twelfth_scan.png"), *last));
    terminate(last->pid);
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
        // The folder is created first, and the settings object lives in this block so that its
        // destructor writes the file out before the app is launched and reads it.
        ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/.config/Tessaryn")));
        QSettings defaults(home_ + QStringLiteral("/.config/Tessaryn/Morvane.ini"), QSettings::IniFormat);
        // The last two numbers are the width and height that the size check further down expects,
        // 1100 by 760.
        defaults.setValue(QStringLiteral("NSWindow Frame MorvaneMainWindow"),
                          QStringLiteral("100 200 1100 760"));
    }

    launch(QStringLiteral("old-files-small-window"));
    ASSERT_TRUE(waitFor(showsShell));
    // The scan has to come first, because the question about background scans appears only after
    // one has completed.
    ASSERT_TRUE(scanOnAnalysis());
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("background.prompt")); }));
    ASSERT_TRUE(carryOut(QStringLiteral("click sidebar.oldFiles")));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.oldfiles.filters.toggle")));
    // The question must still be shown in the very listing that has the form and the state. It
    // takes height from the screen below it, and without it the form would be measured with more
    // room than the case calls for.
    std::optional<Listing> shown = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.oldfiles.filters")) &&
               listing.shows(QStringLiteral("live.oldfiles.state")) &&
               listing.shows(QStringLiteral("background.prompt"));
    });
    ASSERT_TRUE(shown);
    const auto window = shown->windows.find(QStringLiteral("mv-main-window"));
    ASSERT_NE(window, shown->windows.end());
    // Guards the premise: in a larger window the texts could all fit and the checks below would
    // pass without having tried the tight layout.
    EXPECT_EQ(QSize(window->second.width, window->second.height), QSize(1100, 760));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_old_files_form_1100.png"), *shown));

    for (const QString& container :
         {QStringLiteral("live.oldfiles.filters"), QStringLiteral("live.oldfiles.state")}) {
        SCOPED_TRACE(container.toStdString());
        const QString file = scratch_.filePath(container + QStringLiteral(".txt"));
        // The app writes the container's texts to the file and the test reads them back, so the
        // command has to be carried out before readTexts is called.
        ASSERT_TRUE(carryOut(QStringLiteral("texts ") + container + QLatin1Char(' ') + file));
        const std::vector<ShownText> texts = readTexts(file);
        // A lower bound keeps the loop below from passing on nothing: with an empty list no text
        // would be checked at all.
        EXPECT_GE(texts.size(), container.endsWith(QLatin1String("filters")) ? 10u : 1u);
        // The exclusions' chips scroll sideways in their row: those past the
        // right edge of the form's content (as wide as its note) are out of
        // sight by design.
        int right = std::numeric_limits<int>::max();
        // A first pass finds the note that gives the content's right edge. The state panel is not
        // expected to hold that note; without it the limit stays at the largest int and no text is
        // skipped.
        for (const ShownText& text : texts) {
            if (text.name.startsWith(QLatin1String("Search uses the completed scan folders")))
                right = text.frame.right();
        }
        for (const ShownText& text : texts) {
            // Skips only a text that starts beyond the edge. With an edge at 700, one starting at
            // 720 is left out, while one starting at 690 and running past the edge is still
            // checked.
            if (text.frame.left() > right) continue;
            SCOPED_TRACE(text.name.toStdString());
            // The two checks catch different cuts. This one finds a text whose own box is too low
            // for its lines; the next finds a box that is tall enough but partly hidden by its
            // row. A text needing 34, with height 34 and 20 in sight, passes here and fails there.
            EXPECT_GE(text.frame.height(), text.needed);
            EXPECT_EQ(text.inSight, text.frame.height()) << "a row cuts it";
        }
    }
    terminate(shown->pid);
}

}  // namespace morvane::binary_test
