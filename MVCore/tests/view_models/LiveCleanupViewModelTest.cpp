/*
 * Tests the cleanup page's view model: what phase, rows, badge, banner and bottom bar it shows for
 * a given store state. Each test drives the scan state and the listing phase of a real store by
 * hand, then builds a fresh view model and compares its values. A listing counts only when its
 * session id matches the current scan, so the helpers use one shared id unless a test wants a
 * stale listing. The clock is a plain field that the store reads through a callback, which lets a
 * test age the results without waiting.
 */
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveCleanupViewModel.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "QtPrinting.h"
#include "ScriptedEngine.h"
#include "store/StoreTestSupport.h"

namespace mvcore {
namespace {

using namespace Qt::Literals::StringLiterals;
using mvengine::CleanupCandidate;
using mvengine::CleanupCandidates;
using testing::ScriptedEngine;
using Flows = LiveCleanupModel::Flows;
using Phase = LiveSectionPhase;

// The id shared by the scan and, by default, the listing. Tests that need a mismatch pass another
// id, such as "older".
const QString session = u"s1"_s;

// Builds one listed item. The rule picks the category text and the path gives both the row's name
// and its location, so tests choose these values for the wording they expect.
CleanupCandidate candidate(const std::string& id, const std::string& rule, const std::string& path,
                           std::uint64_t bytes, bool review = false) {
    return CleanupCandidate{
        .itemId = id, .ruleId = rule, .displayPath = path, .allocatedBytes = bytes, .review = review};
}

// A snapshot with just an id and a coverage. It carries no issues, so a banner about unreadable
// folders cannot come from it.
mvengine::ScanSnapshot snapshotOf(const QString& id, mvengine::Coverage coverage = mvengine::Coverage::Complete) {
    mvengine::ScanSnapshot snapshot;
    snapshot.sessionId = id.toStdString();
    snapshot.coverage = coverage;
    return snapshot;
}

// A store over the scripted engine (with a Trash, so cleaning is allowed)
// whose account home is /home/u1 and whose clock the test sets.
class LiveCleanupViewModelTest : public ::testing::Test {
protected:
    LiveCleanupViewModelTest() {
        // Set before the store is built, so the store never meets the engine without this
        // capability.
        engine->capabilitiesAnswer.trash = true;
        LiveAppStore::Options options;
        options.scheduler = std::make_shared<ManualScheduler>();
        options.home = u"/home/u1"_s;
        // Reads the field on every call, so a later change to now moves the store's time without
        // rebuilding it. The lambda holds this, so the store must not outlive the fixture.
        options.clock = [this] { return now; };
        store = std::make_unique<LiveAppStore>(engine, std::move(options));
    }

    LiveCleanupModel& cleanup() { return store->cleanup(); }

    // The scan of `session` ran and ended as given.
    void scanEnded(const mvengine::ScanTerminal& terminal) {
        // The scan has to be begun under the id before its terminal arrives, because the terminal
        // ends the scan that is running.
        store->state().begin(session);
        store->state().receive(terminal);
    }
    void scanCompleted(mvengine::Coverage coverage = mvengine::Coverage::Complete) {
        scanEnded(mvengine::ScanTerminalCompleted{snapshotOf(session, coverage)});
    }
    void listed(std::vector<CleanupCandidate> items, std::uint32_t notOffered = 0,
                const QString& listedSession = session) {
        // Puts the finished listing straight into the model, without asking the engine. The same
        // id goes into the phase and into the candidates, so the two cannot disagree even when a
        // test passes an older session.
        cleanup().setListingPhase(Flows::Ready{
            listedSession, CleanupCandidates{.sessionId = listedSession.toStdString(),
                                             .items = std::move(items),
                                             .notOffered = notOffered}});
    }

    // The view model holds values computed from the store when it is built. After a change to the
    // store, call this again, as an earlier result does not update.
    LiveCleanupViewModel model() const { return LiveCleanupViewModel(*store); }

    // A fixed time, 20,000 days after the epoch, so ages do not depend on the day the tests run.
    Date now = Date{} + std::chrono::hours(24 * 20'000);
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    // Declared after the clock and the engine, so it is destroyed before them and its clock
    // callback never reads a dead field.
    std::unique_ptr<LiveAppStore> store;
};

// One store is walked through the phases in order, so each step starts from the state the step
// before it left behind.
TEST_F(LiveCleanupViewModelTest, PhaseFollowsTheScanThenTheListing) {
    EXPECT_EQ(LiveCleanupViewModel::phase(*store), Phase::notScanned);
    store->state().begin(session);
    EXPECT_EQ(LiveCleanupViewModel::phase(*store), Phase::scanning);
    // Cancelling gives incomplete at once, with no terminal received.
    store->state().cancel();
    EXPECT_EQ(LiveCleanupViewModel::phase(*store), Phase::incomplete);

    scanEnded(mvengine::ScanTerminalFailed{session.toStdString()});
    EXPECT_EQ(LiveCleanupViewModel::phase(*store), Phase::incomplete);

    scanCompleted();
    EXPECT_EQ(LiveCleanupViewModel::phase(*store), Phase::finding) << "nothing listed yet";
    cleanup().setListingPhase(Flows::Listing{session});
    EXPECT_EQ(LiveCleanupViewModel::phase(*store), Phase::finding);
    // A failure that belongs to another session says nothing about this scan, so the page keeps
    // looking. The same failure with the current id, just below, does count.
    cleanup().setListingPhase(Flows::ListingFailed{u"older"_s});
    EXPECT_EQ(LiveCleanupViewModel::phase(*store), Phase::finding);
    cleanup().setListingPhase(Flows::ListingFailed{session});
    EXPECT_EQ(LiveCleanupViewModel::phase(*store), Phase::failed);
    // An empty listing is a result of its own. Only a ready listing for this session can tell
    // empty from finding.
    listed({});
    EXPECT_EQ(LiveCleanupViewModel::phase(*store), Phase::empty);
    listed({candidate("a", "caches.user", "/home/u1/.cache/a", 1)});
    EXPECT_EQ(LiveCleanupViewModel::phase(*store), Phase::results);
}

TEST_F(LiveCleanupViewModelTest, AListingOfAnOlderScanIsStillBeingLookedFor) {
    scanCompleted();
    listed({candidate("a", "caches.user", "/home/u1/.cache/a", 1)}, 0, u"older"_s);
    // The selected id does exist in the outdated listing. It must still not count, which the
    // selectedCount of 0 below checks.
    cleanup().setSelected({"a"}, true);
    const LiveCleanupViewModel value = model();
    EXPECT_EQ(value.sectionPhase, Phase::finding);
    // The busy block has neither button nor action, since the user can only wait here.
    const StateViewModel busy{
        .icon = u"draft"_s,
        .title = u"Looking for things to clean"_s,
        .text = u"The scan is done. Checking the scanned folders against the cleaning rules. This can take a moment."_s,
        .button = std::nullopt,
        .action = std::nullopt,
        .isBusy = true};
    EXPECT_EQ(value.stateView, busy);
    EXPECT_TRUE(value.rows.empty());
    EXPECT_EQ(value.badgeText, u"Finding\u2026"_s);
    // The static badge works from the store alone and has to agree with the badge of a fully built
    // model.
    EXPECT_EQ(LiveCleanupViewModel::badge(*store), u"Finding\u2026"_s);
    // The sidebar shows the same badge on the cleanup entry.
    const LiveShellViewModel shell(*store);
    EXPECT_EQ(shell.badge(Route::cleanup), u"Finding\u2026"_s);
    // The duplicates of the same older scan are being looked for as well.
    EXPECT_EQ(shell.badge(Route::dups), u"Finding\u2026"_s);
    EXPECT_EQ(value.banner, std::nullopt);
    EXPECT_EQ(value.selectedCount, 0);
    EXPECT_EQ(value.subtitle, QString());
}

TEST_F(LiveCleanupViewModelTest, WhileScanningNoRowsShow) {
    // Stored for the very session that begins next, so the ids match. A matching id is not enough:
    // rows appear only once the scan has completed.
    listed({candidate("a", "caches.user", "/home/u1/.cache/a", 1)});
    store->state().begin(session);
    const LiveCleanupViewModel value = model();
    EXPECT_EQ(value.sectionPhase, Phase::scanning);
    EXPECT_TRUE(value.rows.empty());
    EXPECT_EQ(value.badgeText, u"Scanning\u2026"_s);
    const StateViewModel scanning{.icon = u"radar"_s,
                                  .title = u"Scan in progress"_s,
                                  .text = u"Cleanup candidates appear here when the scan is finished."_s,
                                  .button = u"Show Scan Progress"_s,
                                  .action = ViewAction::showScanProgress,
                                  .isBusy = false};
    EXPECT_EQ(value.stateView, scanning);
}

// Runs the phases without rows through one table. They differ in title and text but share the
// icon, the scan button and an empty badge, which the loop checks for each.
TEST_F(LiveCleanupViewModelTest, StateBlocksOfTheOtherPhasesOfferAScan) {
    struct Case {
        // A function rather than a prepared state, because it has to run inside the loop after the
        // store has been put back.
        std::function<void()> arrange;
        QString title;
        QString text;
    };
    const Case cases[] = {
        {[] {}, u"Scan to find what can be cleaned"_s,
         u"Morvane lists caches and developer files it can safely move to the Trash, with their size."_s},
        {[this] { scanEnded(mvengine::ScanTerminalCancelled{session.toStdString()}); },
         u"The scan did not finish"_s, u"Cleanup is offered from a finished scan. Scan again to see it."_s},
        {[this] {
             scanCompleted();
             cleanup().setListingPhase(Flows::ListingFailed{session});
         },
         u"Cleanup could not be listed"_s,
         u"Morvane could not read the scan results. Nothing was changed. Scan again to retry."_s},
        {[this] {
             scanCompleted();
             // No items, but one match that was held back. This changes the title from "Nothing to
             // clean here" to "Nothing could be offered", so the user learns that something was
             // found.
             listed({}, 1);
         },
         u"Nothing could be offered"_s,
         u"1 folder matches a cleaning rule but changed since the scan or could not be read, so none are offered. "
         u"Nothing was changed. Scan again to refresh the list."_s},
        {[this] {
             scanCompleted();
             // Two held back items check the plural: "2 folders match" against "1 folder matches".
             listed({}, 2);
         },
         u"Nothing could be offered"_s,
         u"2 folders match a cleaning rule but changed since the scan or could not be read, so none are offered. "
         u"Nothing was changed. Scan again to refresh the list."_s},
        {[this] {
             scanCompleted();
             listed({}, 0);
         },
         u"Nothing to clean here"_s,
         u"None of the folders you scanned holds anything a cleaning rule claims. Nothing was changed."_s},
    };
    for (const Case& test : cases) {
        // The scan state and the listing phase are set separately, so both are put back before
        // each case. Otherwise a case could see what the one before it arranged.
        store->state().reset();
        cleanup().setListingPhase(Flows::Idle{});
        test.arrange();
        const LiveCleanupViewModel value = model();
        // Has to be an ASSERT: the lines below dereference the optional, and this stops the test
        // when it is empty.
        ASSERT_TRUE(value.stateView.has_value()) << test.title.toStdString();
        EXPECT_EQ(value.stateView->icon, u"draft"_s);
        EXPECT_EQ(value.stateView->title, test.title);
        EXPECT_EQ(value.stateView->text, test.text);
        EXPECT_EQ(value.stateView->button, u"Scan Disk"_s);
        EXPECT_EQ(value.stateView->action, ViewAction::scan);
        EXPECT_FALSE(value.stateView->isBusy);
        EXPECT_EQ(value.badgeText, QString()) << test.title.toStdString();
        EXPECT_TRUE(value.rows.empty());
    }
}

// A row splits its path into the last component as the name and the parent folder as the location.
// For example, /home/u1/.cache/x becomes "x" in "~/.cache", and an item directly in the home gets
// the location "~".
TEST_F(LiveCleanupViewModelTest, RowsLieHomeShortened) {
    scanCompleted();
    // The third path starts with the letters of /home/u1 but lies in /home/u10, so it must keep
    // its full location. Its rule matches no known category and falls back to "Other".
    listed({
        candidate("a", "caches.user", "/home/u1/.cache/x", 512),
        candidate("b", "dev.cargo.target", "/home/u1/target", 2'000'000, true),
        candidate("c", "somebody.else", "/home/u10/cache", 1'000),
    });
    const LiveCleanupViewModel value = model();
    EXPECT_EQ(value.sectionPhase, Phase::results);
    EXPECT_EQ(value.stateView, std::nullopt);
    // 512 bytes show as 1 KB, not as zero. Only b, the candidate marked for review, has the second
    // flag set and the extra words in its accessibility label.
    const std::vector<LiveCleanupRow> rows{
        {u"a"_s, u"x"_s, u"App caches"_s, u"1 KB"_s, u"~/.cache"_s, false, false, u"x, App caches, 1 KB"_s},
        {u"b"_s, u"target"_s, u"Rust build output"_s, u"2.0 MB"_s, u"~"_s, false, true,
         u"target, Rust build output, 2.0 MB, needs your review"_s},
        {u"c"_s, u"cache"_s, u"Other"_s, u"1 KB"_s, u"/home/u10"_s, false, false, u"cache, Other, 1 KB"_s},
    };
    EXPECT_EQ(value.rows, rows);
    EXPECT_EQ(value.badgeText, u"3"_s);
    EXPECT_EQ(LiveCleanupViewModel::badge(*store), u"3"_s);
    // The total is taken from the bytes, not from the rounded row texts: 512 + 2,000,000 + 1,000 =
    // 2,001,512, shown as 2.0 MB.
    EXPECT_EQ(value.subtitle, u"3 items \u00b7 2.0 MB can be moved to the Trash"_s);

    EXPECT_EQ(LiveCleanupViewModel::category("dev.cargo.target"), u"Rust build output"_s);
    EXPECT_EQ(LiveCleanupViewModel::tilde(u"/home/u1/.cache", store->home()), u"~/.cache"_s);
}

TEST_F(LiveCleanupViewModelTest, OneSmallItemAndWhatWasNotOffered) {
    scanCompleted();
    listed({candidate("a", "caches.user", "/home/u1/.cache/x", 512)});
    EXPECT_EQ(model().subtitle, u"1 item \u00b7 1 KB can be moved to the Trash"_s);
    // Items not offered are only mentioned at the end. They add nothing to the item count or the
    // size, which stay at 1 item and 1 KB.
    listed({candidate("a", "caches.user", "/home/u1/.cache/x", 512)}, 3);
    EXPECT_EQ(model().subtitle, u"1 item \u00b7 1 KB can be moved to the Trash \u00b7 3 more not offered "
                                u"(unreadable or changed since the scan)"_s);
}

TEST_F(LiveCleanupViewModelTest, RowsFollowTheCleanupTablesSort) {
    scanCompleted();
    listed({
        candidate("a", "caches.user", "/home/u1/.cache/pip", 100),
        candidate("b", "dev.npm.cache", "/home/u1/.npm", 300),
        candidate("c", "caches.user", "/home/u1/.cache/npm", 200),
    });
    // Joins the row ids of a fresh model into one string, so that an order can be compared as a
    // short word.
    const auto ids = [this] {
        std::string order;
        for (const LiveCleanupRow& row : model().rows) order += row.id.toStdString();
        return order;
    };
    EXPECT_EQ(ids(), "abc") << "the engine's order without a choice";
    // The first click on size puts the largest first: b with 300, c with 200, a with 100.
    store->tableSorts().activate(ResultTableColumn::size, ResultTable::cleanup);
    EXPECT_EQ(ids(), "bca");
    store->tableSorts().activate(ResultTableColumn::name, ResultTable::cleanup);
    EXPECT_EQ(ids(), "bca") << ".npm, npm, pip";
    // Activating another column replaces the earlier sort. Both a and c are App caches, so the tie
    // is settled by id and b, the npm cache, comes last.
    store->tableSorts().activate(ResultTableColumn::kind, ResultTable::cleanup);
    EXPECT_EQ(ids(), "acb") << "App caches, then npm cache; ties by identifier";
}

TEST_F(LiveCleanupViewModelTest, TheBottomBarSummarisesTheListedSelection) {
    scanCompleted();
    listed({candidate("a", "caches.user", "/home/u1/.cache/a", 1'000),
            candidate("b", "caches.user", "/home/u1/.cache/b", 2'000)});

    LiveCleanupViewModel value = model();
    EXPECT_EQ(value.selectedCount, 0);
    // Kept as a whole value because the test ends in the same state: a selection with nothing
    // listed behind it must look exactly like no selection.
    const BottomBarModel none{.selectedHere = u"Nothing selected here"_s,
                              .selectedAll =
                                  u"Estimate from the scan; the engine checks every item again before moving it."_s,
                              .noneHere = true,
                              .reviewDisabled = true,
                              .reviewLabel = u"Review 0 Items\u2026"_s};
    EXPECT_EQ(value.bottomBar, none);

    cleanup().setSelected({"a"}, true);
    value = model();
    EXPECT_EQ(value.selectedCount, 1);
    EXPECT_EQ(value.bottomBar.selectedHere, u"1 selected here \u00b7 1 KB"_s);
    EXPECT_FALSE(value.bottomBar.noneHere);
    EXPECT_FALSE(value.bottomBar.reviewDisabled);
    EXPECT_EQ(value.bottomBar.reviewLabel, u"Review 1 Item\u2026"_s);
    EXPECT_TRUE(value.rows[0].selected);
    EXPECT_FALSE(value.rows[1].selected);

    // Item a was already selected, and naming it again does not count it twice. The bar shows 2
    // items and 1,000 + 2,000 bytes, which is 3 KB.
    cleanup().setSelected({"a", "b"}, true);
    EXPECT_EQ(model().bottomBar.selectedHere, u"2 selected here \u00b7 3 KB"_s);
    EXPECT_EQ(model().bottomBar.reviewLabel, u"Review 2 Items\u2026"_s);

    // The listing changes under the selection: identifiers no longer listed
    // are ignored.
    listed({candidate("c", "caches.user", "/home/u1/.cache/c", 1'000)});
    value = model();
    EXPECT_EQ(value.selectedCount, 0);
    EXPECT_EQ(value.bottomBar, none);
}

TEST_F(LiveCleanupViewModelTest, TheReviewWaitsForAnOpenFlowAndForCleaning) {
    scanCompleted();
    listed({candidate("a", "caches.user", "/home/u1/.cache/a", 1'000)});
    cleanup().setSelected({"a"}, true);
    // The button must be enabled at the start, or the checks below would not show what disables
    // it.
    ASSERT_FALSE(model().bottomBar.reviewDisabled);

    // An open flow disables the button but leaves the selection alone, so noneHere stays false.
    cleanup().setFlow(Flows::Preparing{});
    EXPECT_TRUE(model().bottomBar.reviewDisabled);
    EXPECT_FALSE(model().bottomBar.noneHere);
    cleanup().setFlow(Flows::None{});
    // Keeps a clearing of the history under way until finish() is called. The button follows that
    // by itself: nothing in the cleanup model changes between these checks.
    testing::HistoryClearInFlight clearing(store->history());
    EXPECT_TRUE(model().bottomBar.reviewDisabled) << "cleaning is not allowed while the history is cleared";
    clearing.finish();
    EXPECT_FALSE(model().bottomBar.reviewDisabled);
}

TEST_F(LiveCleanupViewModelTest, APartialOrUnreadableScanIsSaidAboveTheList) {
    scanCompleted(mvengine::Coverage::Partial);
    listed({candidate("a", "caches.user", "/home/u1/.cache/a", 1'000)});
    const BannerModel partial{
        .tone = Tone::warn,
        .icon = u"warning"_s,
        .title = u"This scan was partial"_s,
        .text = u"Items in skipped or unreadable folders are not offered, so this list can be shorter than what could "
                u"be cleaned."_s,
        .button = u"Scan Disk"_s,
        .action = ViewAction::scan};
    EXPECT_EQ(model().banner, partial);

    // Complete coverage with a permission issue, handed only to the access model. The scan in the
    // store is still the partial one, so both banners apply and the unreadable folders win.
    mvengine::ScanSnapshot skipped = snapshotOf(session);
    skipped.issues = {{.rootId = "r", .kind = mvengine::IssueKind::PermissionDenied, .count = 2}};
    store->access().observe(&skipped);
    // Tone, icon and text are the same for both banners. Only the title and the button with its
    // action change, since granting access can help here where another scan alone would not.
    BannerModel unreadable = partial;
    unreadable.title = u"Some folders could not be read"_s;
    unreadable.button = u"Review Access"_s;
    unreadable.action = ViewAction::reviewAccess;
    EXPECT_EQ(model().banner, unreadable);

    listed({});
    EXPECT_EQ(model().banner, unreadable) << "also above an empty listing";
    // Both sources of the banner are cleared, the observed issues and the partial scan. Leaving
    // either in place would keep a banner above the complete scan.
    store->access().observe(nullptr);
    store->state().reset();
    scanCompleted();
    listed({candidate("a", "caches.user", "/home/u1/.cache/a", 1'000)});
    EXPECT_EQ(model().banner, std::nullopt) << "a complete scan that skipped nothing";
}

TEST_F(LiveCleanupViewModelTest, StaleResultsDisableTheReviewAndAskForAScan) {
    // Partial on purpose, so that two banners compete once the results are old.
    scanCompleted(mvengine::Coverage::Partial);
    listed({candidate("a", "caches.user", "/home/u1/.cache/a", 1'000)});
    cleanup().setSelected({"a"}, true);
    ASSERT_FALSE(model().bottomBar.reviewDisabled);

    // The age runs from the time of the scan on the store's clock, so moving the clock by 8 days
    // gives "8 days old". The test does not pin the exact age at which results become stale.
    now += std::chrono::hours(24 * 8);
    const LiveCleanupViewModel stale = model();
    EXPECT_TRUE(stale.bottomBar.reviewDisabled);
    EXPECT_FALSE(stale.bottomBar.noneHere);
    ASSERT_TRUE(stale.banner.has_value());
    EXPECT_EQ(stale.banner->tone, Tone::warn);
    EXPECT_EQ(stale.banner->icon, u"schedule"_s) << "instead of the partial-scan banner";
    EXPECT_EQ(stale.banner->title, u"Results are 8 days old"_s);
    EXPECT_EQ(stale.banner->button, u"Scan Again"_s);
    EXPECT_EQ(stale.banner->action, ViewAction::scan);
    EXPECT_EQ(stale.banner->button2, std::nullopt);

    // 8 days forward and 9 back leave the clock one day before the scan. A negative age is not
    // treated as fresh: the review stays disabled and the banner gets its own title.
    now -= std::chrono::hours(24 * 9);
    EXPECT_TRUE(model().bottomBar.reviewDisabled) << "a clock behind the scan";
    EXPECT_EQ(model().banner->title, u"Results are dated in the future"_s);
}

}  // namespace
}  // namespace mvcore
