// The home screen's value over a store whose scan, settings and section
// models the tests set directly: the section rows and their order by setup
// goals, the scan button and why it is disabled, the progress line, the
// empty card, the notices and the claimed total.
#include <gtest/gtest.h>

#include <QDir>

#include <chrono>
#include <limits>
#include <memory>

#include "MVCore/view_models/LiveOverviewViewModel.h"
#include "MVCore/view_models/SetupFocus.h"
#include "OverviewTestSupport.h"

namespace mvcore {
namespace {

using testing::finish;
using testing::OverviewStore;

// Decimal, to match the texts: this many bytes reads as 1.00 GB.
constexpr std::uint64_t GB = 1'000'000'000;

// Keeps the order of the sections, which the tests compare along with their presence.
std::vector<Route> routes(const LiveOverviewViewModel& model) {
    std::vector<Route> result;
    for (const OverviewModuleRow& row : model.sections) result.push_back(row.route);
    return result;
}

// Returns a reference into the model's own rows. A model made inside the call lives until the end
// of that full expression, so `totals(row(store.model(), route))` is fine, but the reference must
// not be kept from such a temporary. A missing row throws and fails the test.
const OverviewModuleRow& row(const LiveOverviewViewModel& model, Route route) {
    for (const OverviewModuleRow& candidate : model.sections) {
        if (candidate.route == route) return candidate;
    }
    throw std::out_of_range("no such row");
}

// found, foundCount, selected and selectedCount of a row.
std::vector<QString> totals(const OverviewModuleRow& row) {
    // Copies the four texts, so the result stays usable after the model is gone.
    return {row.found, row.foundCount, row.selected, row.selectedCount};
}

// A store with loaded settings, its scope derived from them.
struct Overview : OverviewStore {
    // The base makes the store, and the refresh then derives the scan scope from the settings.
    // Without settings there is nothing to derive it from, so the step is left out.
    explicit Overview(bool withSettings = true) : OverviewStore(withSettings) {
        if (withSettings) app->refreshPreferencesSelection();
    }
    // Reads the store anew on each call. A model obtained earlier does not follow later changes.
    LiveOverviewViewModel model() const { return LiveOverviewViewModel(*app); }
};

// Describes the store with loaded settings before a scan has begun. It is the state that the other
// tests start from and change.
TEST(LiveOverviewViewModelTest, AtFirstLaunchEverySectionIsNotScannedAndTheDiskCanBeScanned) {
    Overview store;
    const LiveOverviewViewModel model = store.model();
    EXPECT_EQ(routes(model), (std::vector<Route>{Route::cleanup, Route::large, Route::dups, Route::dev,
                                                 Route::analysis, Route::history}))
        << "the overview has no Applications row";
    for (const Route route : {Route::cleanup, Route::large, Route::dups, Route::dev}) {
        EXPECT_EQ(totals(row(model, route)), (std::vector<QString>{"-", "Not scanned", "-", ""}));
    }
    // Analysis and history have no totals to wait for, so their texts are empty, where the four
    // searched sections show a dash and a status.
    for (const Route route : {Route::analysis, Route::history}) {
        EXPECT_EQ(totals(row(model, route)), (std::vector<QString>{"", "", "", ""}));
    }
    // Compares the complete row by position. The last value is the focus flag, false as no setup
    // goal has been chosen.
    EXPECT_EQ(row(model, Route::large),
              (OverviewModuleRow{Route::large, "Large & Old Files", "draft",
                                 "Files over 500 MB, for your review. Nothing is preselected.", "-",
                                 "Not scanned", "-", "", false}));
    EXPECT_TRUE(model.showsEmptyCard);
    EXPECT_EQ(model.emptyTitle, QStringLiteral("No scan yet"));
    EXPECT_EQ(
        model.emptyMessage,
        QStringLiteral("Scan the startup disk. External drives are not included. Unreadable and excluded "
                       "locations are reported. Nothing is changed or removed during a scan."));
    EXPECT_EQ(model.scanLabel, QStringLiteral("Scan Disk"));
    EXPECT_TRUE(model.canPerformPrimaryAction);
    // A reason goes with a button that is blocked. Here the scan can start, so it is absent.
    EXPECT_EQ(model.scanBlockedReason, std::nullopt);
    EXPECT_FALSE(model.scanning);
    EXPECT_FALSE(model.choosesFolders);
    EXPECT_EQ(model.progressLine, std::nullopt);
    EXPECT_EQ(model.claimedTotal, std::nullopt);
    EXPECT_EQ(model.restoredCard, std::nullopt);
    EXPECT_EQ(model.staleBanner, std::nullopt);
    EXPECT_EQ(model.focusNote, QString());
    // The disk part is compared with one built separately from the same store, so its own texts
    // need not be repeated here.
    EXPECT_EQ(model.disk, OverviewDiskModel(*store.app));
    EXPECT_EQ(model, store.model()) << "built twice from the same store, the values are equal";
}

// The chosen sections move to the front in their usual order, not in the order of the goals. In
// the first case dev is chosen before media, yet the large files row comes before the developer
// row. The other rows follow, also in their usual order.
TEST(LiveOverviewViewModelTest, SetupGoalsPutTheirSectionsFirst) {
    const QString note =
        QStringLiteral("Sections you chose during setup are shown first. Change them in Settings.");
    // The applications goal has no row on this screen, so that case expects the plain order, no
    // focus and no note that would promise one.
    const struct {
        const char* name;
        std::vector<SetupGoal> goals;
        std::vector<Route> order;
        std::vector<Route> focus;
        QString note;
    } cases[] = {
        {"dev and media",
         {SetupGoal::dev, SetupGoal::media},
         {Route::large, Route::dev, Route::cleanup, Route::dups, Route::analysis, Route::history},
         {Route::large, Route::dev},
         note},
        {"apps alone has no row here",
         {SetupGoal::apps},
         {Route::cleanup, Route::large, Route::dups, Route::dev, Route::analysis, Route::history},
         {},
         QString()},
        {"downloads and dups",
         {SetupGoal::downloads, SetupGoal::dups},
         {Route::large, Route::dups, Route::cleanup, Route::dev, Route::analysis, Route::history},
         {Route::large, Route::dups},
         note},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, as goals set in one case would otherwise add to the next.
        Overview store;
        for (const SetupGoal goal : c.goals) finish(store.app->preferences()->setGoal(goal, true));
        const LiveOverviewViewModel model = store.model();
        EXPECT_EQ(routes(model), c.order);
        // Collected in display order from the flags, so this checks both which rows are marked and
        // that they come first.
        std::vector<Route> focus;
        for (const OverviewModuleRow& section : model.sections) {
            if (section.isFocus) focus.push_back(section.route);
        }
        EXPECT_EQ(focus, c.focus);
        EXPECT_EQ(model.focusNote, c.note);
    }
}

// Two goals, media and downloads, share the large files route. Choosing both therefore puts one
// section first, not two.
TEST(LiveOverviewViewModelTest, SetupFocusMapsEveryGoalAndKeepsEachGroupInOrder) {
    EXPECT_EQ(SetupFocus::route(SetupGoal::media), Route::large);
    EXPECT_EQ(SetupFocus::route(SetupGoal::downloads), Route::large);
    EXPECT_EQ(SetupFocus::route(SetupGoal::caches), Route::cleanup);
    EXPECT_EQ(SetupFocus::route(SetupGoal::dups), Route::dups);
    EXPECT_EQ(SetupFocus::route(SetupGoal::apps), Route::apps);
    EXPECT_EQ(SetupFocus::route(SetupGoal::dev), Route::dev);
    // The row for dev appears twice, with cleanup between. Both must move to the front with
    // cleanup still between them, followed by history and large in their old order. The goals name
    // caches before dev, which must not matter.
    const std::vector<Route> rows = {Route::history, Route::dev, Route::cleanup, Route::dev, Route::large};
    // The last argument tells how to get the route of a row. Here the rows are routes already, so
    // it returns its argument.
    EXPECT_EQ(
        SetupFocus::ordered<Route>(rows, {SetupGoal::caches, SetupGoal::dev}, [](Route r) { return r; }),
        (std::vector<Route>{Route::dev, Route::cleanup, Route::dev, Route::history, Route::large}));
}

// The model must cope with a store that has no settings: the usual order starts with cleanup, and
// there is no note about chosen sections.
TEST(LiveOverviewViewModelTest, WithoutSettingsNothingIsAFocus) {
    Overview store(false);
    const LiveOverviewViewModel model = store.model();
    EXPECT_EQ(routes(model).front(), Route::cleanup);
    EXPECT_EQ(model.focusNote, QString());
}

// The progress is optional in two steps: before a report there is no line at all, and a report
// without bytes gives the file count alone.
TEST(LiveOverviewViewModelTest, WhileScanningTheButtonWaitsAndTheProgressIsCounted) {
    const struct {
        const char* name;
        bool progress;
        std::optional<std::uint64_t> allocated;
        std::optional<QString> line;
    } cases[] = {
        {"before any progress", false, std::nullopt, std::nullopt},
        {"files only", true, std::nullopt, QStringLiteral("12,345 files counted")},
        {"files and bytes", true, 1'234'567'890,
         QStringLiteral("12,345 files counted \u00b7 1.23 GB so far")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overview store;
        // The progress below names session "s1", the one this starts. It has to be running before
        // the report is received.
        store.scanRuns();
        if (c.progress) {
            mvengine::ScanProgress progress;
            progress.sessionId = "s1";
            // Set apart from the number of files, 12,345, so a line that showed the examined items
            // by mistake would read 20,000 and fail.
            progress.examinedItems = 20'000;
            progress.filesCounted = 12'345;
            // Without a value the part after the dot is left out. With 1,234,567,890 bytes it
            // reads 1.23 GB.
            progress.allocatedBytes = c.allocated;
            store.app->state().receive(progress);
        }
        const LiveOverviewViewModel model = store.model();
        EXPECT_TRUE(model.scanning);
        EXPECT_EQ(model.scanLabel, QStringLiteral("Scanning\u2026"));
        // The button is disabled but gives no reason, because its label already says that a scan
        // is running.
        EXPECT_FALSE(model.canPerformPrimaryAction);
        EXPECT_EQ(model.scanBlockedReason, std::nullopt);
        EXPECT_EQ(model.progressLine, c.line);
        // The empty card goes away as soon as the scan runs, even before there are results.
        EXPECT_FALSE(model.showsEmptyCard);
        EXPECT_EQ(model.staleBanner, std::nullopt);
        EXPECT_EQ(totals(row(model, Route::dups)), (std::vector<QString>{"-", "Scanning\u2026", "-", ""}));
    }
}

// Each case brings a store into one state that blocks the scan, then reads the label and reason
// together. The label depends on the scope, so two of the cases speak of selected folders and the
// others of the disk.
TEST(LiveOverviewViewModelTest, TheFirstReasonAScanCannotStartIsGiven) {
    const struct {
        const char* name;
        std::function<void(Overview&)> arrange;
        const char* label;
        const char* reason;
    } cases[] = {
        {"an open folder picker",
         [](Overview& f) {
             f.app->setPickerRootReachable(true, f.app->pickerOwner().get());
             // In a function that returns nothing, a failed assertion leaves just that function.
             // The test would go on to the checks below, where the missing reason would show up as
             // well.
             ASSERT_TRUE(finish(f.app->beginOriginalPicker()));
         },
         "Scan Disk", "Finish choosing folders in the open window."},
        {"an open sheet", [](Overview& f) { f.sheetBusy(true); }, "Scan Disk",
         "Finish the open dialog before scanning."},
        {"a saved root that is no longer there",
         [](Overview& f) {
             // The folder is saved while it exists and deleted after the selection has been
             // refreshed. The candidate worked out last then meets the missing folder; its result
             // is not needed here, only what it leaves in the settings.
             const QString folder = f.folders.folder(QStringLiteral("gone"));
             finish(f.app->preferences()->rememberRoots({folder}));
             f.app->refreshPreferencesSelection();
             QDir(folder).removeRecursively();
             (void)finish(f.app->preferences()->scopeCandidate());
         },
         "Scan Selected Folders", "Review the selected folders in Settings before scanning."},
        {"folders with none chosen",
         [](Overview& f) {
             // Remembers a folder and then switches the home scope off. The scope is now one of
             // folders, as the label shows, yet there is none that a scan could use.
             finish(f.app->preferences()->rememberRoots({f.folders.folder(QStringLiteral("a"))}));
             finish(f.app->preferences()->setScope(ScopeKey::home, false));
             f.app->refreshPreferencesSelection();
         },
         "Scan Selected Folders", "Scanning is unavailable until settings finish loading or are fixed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overview store;
        c.arrange(store);
        const LiveOverviewViewModel model = store.model();
        EXPECT_EQ(model.scanLabel, QString::fromUtf8(c.label));
        EXPECT_FALSE(model.canPerformPrimaryAction);
        // The reason must be there and match in full, so an absent reason fails as clearly as a
        // wrong one.
        EXPECT_EQ(model.scanBlockedReason, QString::fromUtf8(c.reason));
    }
}

TEST(LiveOverviewViewModelTest, AScopeBeingPreparedSaysSo) {
    Overview store;
    // Starts preparing the folder and returns before that is done. The two assertions below make
    // sure that the model is read in this state in between, not once a scan has begun.
    store.app->selectFolders({store.folders.folder(QStringLiteral("a"))});
    ASSERT_TRUE(store.app->preparing());
    ASSERT_FALSE(store.app->isScanning());
    EXPECT_EQ(store.model().scanBlockedReason, QStringLiteral("Preparing the selected folders\u2026"));
    // Comes after the check, since letting the pending work go on sooner could end the state under
    // test.
    testing::settle();
}

// Scans that end without results keep the card, but a cancelled one changes its title and a failed
// one does not.
TEST(LiveOverviewViewModelTest, TheEmptyCardStaysUntilAScanCompletes) {
    const struct {
        const char* name;
        std::function<void(Overview&)> arrange;
        bool shows;
        const char* title;
    } cases[] = {
        {"cancelled",
         [](Overview& f) {
             // Cancelling needs a scan that runs, so the two calls must keep this order.
             f.scanRuns();
             f.scanCancelled();
         },
         true, "No results yet"},
        {"failed",
         [](Overview& f) {
             f.scanRuns();
             // The failure carries the id of the running scan, "s1", so it ends that one.
             f.app->state().receive(mvengine::ScanTerminal(
                 mvengine::ScanTerminalFailed{"s1", mvengine::IssueKind::PermissionDenied}));
         },
         true, "No scan yet"},
        {"completed", [](Overview& f) { f.complete(); }, false, "No scan yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overview store;
        c.arrange(store);
        const LiveOverviewViewModel model = store.model();
        EXPECT_EQ(model.showsEmptyCard, c.shows);
        EXPECT_EQ(model.emptyTitle, QString::fromUtf8(c.title));
    }
}

// The message for chosen folders leaves out the startup disk and external drives, which would be
// wrong for such a scan.
TEST(LiveOverviewViewModelTest, AFolderScopeHasItsOwnEmptyMessageAndItsPaths) {
    Overview store;
    const QString folder = store.folders.folder(QStringLiteral("photos"));
    finish(store.app->preferences()->rememberRoots({folder}));
    // Saving the folder does not by itself update the paths to scan, so the selection is refreshed
    // before the model is built.
    store.app->refreshPreferencesSelection();
    const LiveOverviewViewModel model = store.model();
    EXPECT_EQ(model.scanPaths, store.app->selectedPaths());
    EXPECT_EQ(model.scanPaths.size(), 1);
    EXPECT_EQ(model.emptyMessage, QStringLiteral("A scan reads file sizes and dates in the selected folders. "
                                                 "Nothing is changed or removed during a scan."));
}

TEST(LiveOverviewViewModelTest, ARestoredScanReplacesTheEmptyCardWithItsCardAndNotice) {
    Overview store;
    mvengine::LastScanRecord record;
    record.completedAtSecs = 1'700'000'000;  // long before the store's clock: out of date
    // Loading has two steps joined by a number: `beginLoad` gives it out and `finishLoad` takes it
    // back with the record. Without a number no load has begun, and the test stops before using
    // it.
    const std::optional<std::uint64_t> generation = store.app->restored().beginLoad();
    ASSERT_TRUE(generation.has_value());
    store.app->restored().finishLoad(*generation, record);
    const std::optional<RestoredScanPresentation> restored = store.app->restoredPresentation();
    ASSERT_TRUE(restored.has_value());
    // Both optionals are checked before they are read further down, so a missing notice ends the
    // test with a plain message.
    ASSERT_TRUE(restored->banner.has_value());

    const LiveOverviewViewModel model = store.model();
    EXPECT_FALSE(model.showsEmptyCard);
    EXPECT_EQ(model.restoredCard, restored->overview);
    // The notice takes its words from the restored presentation and adds the warning tone and
    // icon, so the expected value follows changes in the wording.
    EXPECT_EQ(model.restoredBanner,
              (LiveScanBanner{Tone::warn, "schedule", restored->banner->title, restored->banner->text}));
    EXPECT_EQ(model.staleBanner, std::nullopt) << "no live scan has completed";
}

// Results older than the threshold get the out-of-date notice once the scan
// has completed, never while a newer one runs.
TEST(LiveOverviewViewModelTest, OutOfDateResultsOfACompletedScanGetTheStaleNotice) {
    // Declared first so that it is still there when the store is released and the remaining work
    // settles at the end.
    testing::FinishingEngineCalls calls;
    // Shared with the clock function, which holds its own pointer to it. The test moves time by
    // changing the value, and the store sees it at the next call.
    auto now = std::make_shared<Date>(std::chrono::sys_days{std::chrono::January / 10 / 2026});
    LiveAppStore::Options options =
        testing::quietOptions(nullptr, std::make_shared<testing::ScriptedActivity>());
    options.clock = [now] { return *now; };
    auto app =
        std::make_unique<LiveAppStore>(std::make_shared<testing::ScriptedEngine>(), std::move(options));
    app->state().begin(QStringLiteral("s1"));
    // The scan ends while the clock still shows the start date, so its results have no age yet
    // when the first check is made.
    app->state().receive(
        mvengine::ScanTerminal(mvengine::ScanTerminalCompleted{OverviewStore::snapshot("s1")}));
    EXPECT_EQ(LiveOverviewViewModel(*app).staleBanner, std::nullopt) << "fresh results";

    *now += std::chrono::days(10);
    // Ten days later the results are out of date. The expected words come from the function that
    // makes the notice, and the assertion makes sure there are some to compare.
    const std::optional<StaleBannerText> stale = LiveStaleBanner::make(*app);
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(LiveOverviewViewModel(*app).staleBanner,
              (LiveScanBanner{Tone::warn, "schedule", stale->title, stale->text}));

    // The clock stays where it is, so the notice goes away because of the new scan and not because
    // the results became fresh.
    app->state().begin(QStringLiteral("s2"));
    EXPECT_EQ(LiveOverviewViewModel(*app).staleBanner, std::nullopt) << "a newer scan runs";
    // Released by hand so that the store is gone before the remaining work settles.
    app.reset();
    testing::settle();
}

// The bytes are the same in all three cases, so the text depends on the session and the complete
// flag alone. Claims of "s0" give no total, and an incomplete count is shown as a lower limit.
TEST(LiveOverviewViewModelTest, OnlyClaimsOfTheShownScanGiveAClaimedTotal) {
    const struct {
        const char* name;
        const char* session;
        bool complete;
        std::optional<QString> total;
    } cases[] = {
        {"an older scan's claims", "s0", true, std::nullopt},
        {"complete claims", "s1", true, QStringLiteral("5.00 GB")},
        {"claims cut short", "s1", false, QStringLiteral("At least 5.00 GB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overview store;
        // Completes the scan with id "s1", which the claims are compared with.
        store.complete();
        mvengine::ClaimsResult result;
        result.overviewBytes = 5 * GB;
        result.complete = c.complete;
        store.app->claims().setPhase(
            LiveClaimsModel::Phases::Ready{.session = QString::fromUtf8(c.session), .result = result});
        EXPECT_EQ(store.model().claimedTotal, c.total);
    }
}

// The id is also the end of the path, so the candidates differ in both. It is what `toggle` takes
// to select one.
mvengine::CleanupCandidate candidate(const char* id, std::uint64_t bytes) {
    mvengine::CleanupCandidate item;
    item.itemId = id;
    item.displayPath = std::string("/home/someone/.cache/") + id;
    item.allocatedBytes = bytes;
    return item;
}

TEST(LiveOverviewViewModelTest, CleanupTotalsCountTheListAndTheSelection) {
    Overview store;
    store.complete();
    mvengine::CleanupCandidates candidates;
    candidates.sessionId = "s1";
    // 1 + 2 + 3 GB makes the 6.00 GB found. The sizes differ, so a selected total shows which
    // items were counted.
    candidates.items = {candidate("a", GB), candidate("b", 2 * GB), candidate("c", 3 * GB)};
    store.app->cleanup().setListingPhase(
        LiveCleanupModel::Flows::Ready{.session = "s1", .candidates = candidates});
    // Nothing is selected at first, so the row says None with an empty count, not zero bytes of
    // zero items.
    EXPECT_EQ(totals(row(store.model(), Route::cleanup)),
              (std::vector<QString>{"6.00 GB", "3 items", "None", ""}));

    store.app->cleanup().toggle("a");
    EXPECT_EQ(totals(row(store.model(), Route::cleanup)),
              (std::vector<QString>{"6.00 GB", "3 items", "1.00 GB", "1 item"}));
    // Adds to the item selected before: 1 + 3 GB gives 4.00 GB and two items. The found total
    // stays at 6.00 GB, as selecting does not take items out of the list.
    store.app->cleanup().toggle("c");
    EXPECT_EQ(totals(row(store.model(), Route::cleanup)),
              (std::vector<QString>{"6.00 GB", "3 items", "4.00 GB", "2 items"}));
}

// The three sections word their totals differently: a lower limit, a plain sum and an upper limit.
// Their results are set together and read from one model, so a value that ended up in another
// section's row would be noticed.
TEST(LiveOverviewViewModelTest, SectionResultsGiveTheirOwnTotals) {
    Overview store;
    store.complete();
    mvengine::DeveloperFilesResult developer;
    developer.items.resize(1);
    developer.matched = 1;
    // The size comes from this total, since the one item has none of its own. With one unmeasured
    // item the text says "At least".
    developer.totalAllocatedBytes = 2 * GB;
    developer.unmeasured = 1;
    store.app->developer().setPhase(LiveDeveloperModel::Phases::Ready{.session = "s1", .result = developer});
    mvengine::LargeOldResult large;
    large.items.resize(2);
    // The large files result has no total set here, so the row adds its items: 1 + 2 GB gives 3.00
    // GB. The count comes from `matched` instead, which is why it can be far above two.
    large.items[0].allocatedBytes = GB;
    large.items[1].allocatedBytes = 2 * GB;
    large.matched = std::numeric_limits<std::uint64_t>::max();
    store.app->large().setPhase(LiveLargeModel::Phases::Ready{.session = "s1", .result = large});
    mvengine::DuplicatesResult duplicates;
    // Counted in groups and not in files. The size is the space taken by redundant copies, worded
    // as "Up to".
    duplicates.groups.resize(1);
    duplicates.matchedGroups = 1;
    duplicates.redundantAllocatedBytes = 4 * GB;
    store.app->duplicates().setPhase(
        LiveDuplicatesModel::Phases::Ready{.session = "s1", .result = duplicates});

    const LiveOverviewViewModel model = store.model();
    EXPECT_EQ(totals(row(model, Route::dev)),
              (std::vector<QString>{"At least 2.00 GB", "1 item", "None", ""}));
    EXPECT_EQ(totals(row(model, Route::large)),
              (std::vector<QString>{"3.00 GB", "9,223,372,036,854,775,807 items", "None", ""}))
        << "counts are capped at the largest signed 64-bit value";
    EXPECT_EQ(totals(row(model, Route::dups)),
              (std::vector<QString>{"Up to 4.00 GB", "1 group", "None", ""}));
}

// The found and selected texts stay dashes in all these cases, even when the search has ended with
// nothing. Just the status text tells them apart.
TEST(LiveOverviewViewModelTest, ASectionShowsWhereItStandsUntilItHasResults) {
    using LargePhases = LiveLargeModel::Phases;
    // An idle section means two things: with a cancelled scan no search will follow, so the scan
    // is called incomplete, while after a completed scan the search counts as under way. A result
    // of the older session "s0" is treated the same as no result yet.
    const struct {
        const char* name;
        bool cancelled;
        LargePhases::Phase phase;
        const char* foundCount;
    } cases[] = {
        {"the scan was cancelled", true, LargePhases::Idle{}, "Scan incomplete"},
        {"nothing asked yet", false, LargePhases::Idle{}, "Finding\u2026"},
        {"an older scan's result", false, LargePhases::Ready{.session = "s0", .result = {}}, "Finding\u2026"},
        {"searching", false, LargePhases::Finding{.session = "s1"}, "Finding\u2026"},
        {"the search failed", false, LargePhases::Failed{.session = "s1"}, "Unavailable"},
        {"nothing found", false, LargePhases::Ready{.session = "s1", .result = {}}, "Nothing found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overview store;
        if (c.cancelled) {
            store.scanRuns();
            store.scanCancelled();
        } else {
            store.complete();
        }
        // Set after the scan has ended, so the phase given here is the one in place when the model
        // is built.
        store.app->large().setPhase(c.phase);
        EXPECT_EQ(totals(row(store.model(), Route::large)),
                  (std::vector<QString>{"-", QString::fromUtf8(c.foundCount), "-", ""}));
    }
}

// Equal rows must have equal hashes, or a hashed container could not find them again. The second
// row comes from a model built separately, so the hash cannot depend on where the row is stored.
TEST(LiveOverviewViewModelTest, EqualRowsHashEqually) {
    Overview store;
    const LiveOverviewViewModel model = store.model();
    const OverviewModuleRow first = model.sections.front();
    OverviewModuleRow focused = first;
    focused.isFocus = true;
    EXPECT_EQ(std::hash<OverviewModuleRow>{}(first),
              std::hash<OverviewModuleRow>{}(store.model().sections.front()));
    // Different rows may share a hash in general. This pair is expected to differ, which shows
    // that the focus flag is part of it.
    EXPECT_NE(std::hash<OverviewModuleRow>{}(first), std::hash<OverviewModuleRow>{}(focused));
}

}  // namespace
}  // namespace mvcore
