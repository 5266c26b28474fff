// The store's reviews and confirmations of a cleanup: the guard every review
// passes, the confirmation's own checks, the large files and duplicates
// selections turned into plans, and the history the reviews hold still.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ReviewsTestSupport.h"

namespace mvcore::testing::reviews {
namespace {

using CleanupFlows = LiveCleanupModel::Flows;
using TrashFlows = LiveTrashModel::Flows;
using mvengine::SelectionSource;

// A duration of 24 hours, so that cases can move the rig's clock with plain arithmetic such as 6 *
// day.
constexpr std::chrono::hours day{24};

// Shared by the rows and the claims, because claims are matched to large files by path and not by
// row identifier.
const std::string largeA = "/home/someone/a.iso";
const std::string largeB = "/home/someone/b.iso";

enum class Review : std::uint8_t { cleanup, large, duplicates };

const char* nameOf(Review review) {
    switch (review) {
        case Review::cleanup: return "reviewCleanup";
        case Review::large: return "reviewLarge";
        case Review::duplicates: return "reviewDuplicates";
    }
    // Reached by no enumerator. The switch has no default, so a compiler that warns about
    // unhandled enumerators can point out a review added without a name.
    return "";
}

// The cleanup candidate, two large files and a duplicate group with one
// extra copy, all selected.
void showEverything(ReviewsRig& rig) {
    rig.listCleanup();
    rig.showLarge({largeRow("large-1", largeA), largeRow("large-2", largeB)});
    rig.showDuplicates({duplicateGroup(
        "g1", {copyRow("d1", {"/home/someone/x.bin"}), copyRow("d2", {"/home/someone/y.bin"})})});
    // Has to follow showDuplicates(). The first copy of the group, d1, is the one kept, so d2 is
    // the extra copy that gets selected.
    rig.app->selectExtraDuplicateCopies();
    // A failed ASSERT leaves just this helper and not the test that called it, so the test would
    // go on to its own checks.
    ASSERT_EQ(rig.app->duplicates().selection(), LiveDuplicatesModel::CopyIDs{"d2"});
}

void review(ReviewsRig& rig, Review which) {
    switch (which) {
        case Review::cleanup: rig.app->reviewCleanup(); break;
        // Both rows are passed as visible, so a refusal cannot come from a row being hidden.
        case Review::large: rig.app->reviewLarge({"large-1", "large-2"}); break;
        case Review::duplicates: rig.app->reviewDuplicates(); break;
    }
    // Planning does not end within the call, so the work is settled here and callers can check the
    // plans and the flow right away.
    settle();
}

// The range is half open: ids("x", 0, 3) gives x0, x1 and x2, and ids("x", 3, 4) gives x3 alone.
std::vector<std::string> ids(const char* prefix, int from, int to) {
    std::vector<std::string> made;
    for (int index = from; index < to; ++index) made.push_back(prefix + std::to_string(index));
    return made;
}

TEST(LiveAppStoreReviewsTest, EveryReviewPassesTheSameGuard) {
    struct Case {
        const char* name;
        ReviewsRig::Setup setup;
        std::function<void(ReviewsRig&)> arrange;
        // Whether a plan is requested and the flow reaches Confirm. Both are expected together or
        // not at all.
        bool plans;
    };
    // The two ages bracket the limit: results of six days pass and results of eight do not. A
    // clock even one second behind the scan is refused too, since the age would then be negative.
    const std::vector<Case> cases = {
        {"fresh results", {}, [](ReviewsRig&) {}, true},
        {"results six days old", {}, [](ReviewsRig& rig) { rig.now += 6 * day; }, true},
        {"results eight days old", {}, [](ReviewsRig& rig) { rig.now += 8 * day; }, false},
        {"the clock a second behind the scan",
         {},
         [](ReviewsRig& rig) { rig.now -= std::chrono::seconds(1); },
         false},
        {"a new scan running",
         {},
         [](ReviewsRig& rig) { rig.app->state().begin(QStringLiteral("s2")); },
         false},
        {"a cancelled scan",
         {},
         [](ReviewsRig& rig) {
             // Begins the completed session again and ends it as cancelled. The rows still belong
             // to the current session, so the refusal comes from the way the scan ended.
             rig.app->state().begin(completedSession());
             rig.app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCancelled{"s1"}});
         },
         false},
        {"moving to the Trash not supported",
         {.trash = false, .permanentDelete = true},
         [](ReviewsRig&) {},
         false},
        {"an Empty Trash awaiting confirmation", {}, [](ReviewsRig& rig) { rig.reachTrashConfirm(); }, false},
        {"an Empty Trash failure still open",
         {},
         [](ReviewsRig& rig) { rig.app->trash().setFlow(TrashFlows::Failed{}); },
         false},
    };
    for (const Case& each : cases) {
        // Nine cases for each of three reviews make 27 runs, each with a rig of its own, because
        // an accepted review leaves a confirmation open that would affect the next.
        for (const Review which : {Review::cleanup, Review::large, Review::duplicates}) {
            SCOPED_TRACE(std::string(each.name) + ", " + nameOf(which));
            ReviewsRig rig(each.setup);
            showEverything(rig);
            // Arranged after the results are in place, so moving the clock or beginning a scan
            // acts on results that were fresh and selected.
            each.arrange(rig);
            review(rig, which);
            EXPECT_EQ(rig.plans.size(), each.plans ? 1u : 0u);
            EXPECT_EQ(rig.cleanupIs<CleanupFlows::Confirm>(), each.plans);
            if (!each.plans) {
                // None, and not Failed: a review stopped by the guard reports no error and opens
                // no sheet.
                EXPECT_TRUE(rig.cleanupIs<CleanupFlows::None>()) << "a refusal changes nothing";
            }
        }
    }
}

TEST(LiveAppStoreReviewsTest, AReviewMakesTheHistoryDropARefreshInFlightARefusedOneDoesNot) {
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "fresh results" : "results out of date");
        ReviewsRig rig;
        rig.listCleanup();
        // Eight days put the results past the age limit, so the review below is refused.
        if (!fresh) rig.now += 8 * day;
        (void)rig.app->history().refresh(rig.now);
        // The refresh is still waiting for its answer here, which both halves of the test depend
        // on.
        ASSERT_EQ(rig.app->history().phase(), HistoryPhase::loading);
        rig.app->reviewCleanup();
        // Checked before settle(): an accepted review drops the refresh within the call itself,
        // not later when the plan arrives.
        EXPECT_EQ(rig.app->history().phase(), fresh ? HistoryPhase::idle : HistoryPhase::loading);
        settle();
        // After settling, the dropped refresh stays idle although its answer has had time to
        // arrive, while the one beside a refused review completes as usual.
        EXPECT_EQ(rig.app->history().phase(), fresh ? HistoryPhase::idle : HistoryPhase::loaded);
    }
}

TEST(LiveAppStoreReviewsTest, ConfirmingChecksTheScanAndTheResultsAgeButNotTheEmptyTrash) {
    struct Case {
        const char* name;
        std::function<void(ReviewsRig&)> arrange;
        bool runs;
    };
    // The second case is where confirming differs from reviewing: the same open Empty Trash
    // failure that refuses a review does not hold back a cleanup already at its confirmation.
    const std::vector<Case> cases = {
        {"nothing else open", [](ReviewsRig&) {}, true},
        {"an Empty Trash open beside it",
         [](ReviewsRig& rig) { rig.app->trash().setFlow(TrashFlows::Failed{}); }, true},
        {"results gone out of date", [](ReviewsRig& rig) { rig.now += 8 * day; }, false},
        {"the clock moved back", [](ReviewsRig& rig) { rig.now -= day; }, false},
        // A running scan has not ended: the scan state holds no completed
        // end for it.
        {"a new scan running", [](ReviewsRig& rig) { rig.app->state().begin(QStringLiteral("s2")); }, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ReviewsRig rig;
        rig.reachCleanupConfirm();
        // The change comes once the confirmation is open. Made earlier, it could have stopped the
        // review, and the confirmation's own checks would not be reached.
        each.arrange(rig);
        rig.app->confirmCleanup();
        settle();
        EXPECT_EQ(rig.count("confirmCleanup"), each.runs ? 1 : 0);
        EXPECT_EQ(rig.cleanupIs<CleanupFlows::Running>(), each.runs);
        if (!each.runs) {
            // A refused confirmation leaves the sheet as it was, with its plan still waiting, and
            // does not turn into a failure.
            EXPECT_TRUE(rig.cleanupIs<CleanupFlows::Confirm>());
        }
    }
}

TEST(LiveAppStoreReviewsTest, ConfirmingTellsTheRunningApplicationsAndCountsAMoveToTheTrash) {
    struct Case {
        const char* name;
        // An empty list and no list differ: an empty list is passed on to the engine as
        // "setRunningApps:", while nullopt means not known and nothing is passed on.
        std::optional<std::vector<mvengine::RunningAppInput>> running;
        bool trashed;
        std::vector<std::string> told;
        std::vector<QString> events;
    };
    const std::vector<Case> cases = {
        {"two applications running, the item moved",
         std::vector<mvengine::RunningAppInput>{{"com.example.a", "A"}, {"com.example.b", "B"}},
         true,
         {"setRunningApps:com.example.a,com.example.b"},
         {QStringLiteral("cleanup_completed:trash")}},
        {"none running, the item skipped",
         std::vector<mvengine::RunningAppInput>{},
         false,
         {"setRunningApps:"},
         {}},
        {"the running applications unknown",
         std::nullopt,
         true,
         {},
         {QStringLiteral("cleanup_completed:trash")}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ReviewsRig rig;
        rig.running->answer = each.running;
        rig.reachCleanupConfirm();
        rig.app->confirmCleanup();
        settle();
        std::vector<std::string> told;
        // The rig records every engine call in one list, so the calls of interest are picked out
        // by their prefix.
        for (const std::string& call : rig.asked)
            if (call.starts_with("setRunningApps")) told.push_back(call);
        EXPECT_EQ(told, each.told);

        mvengine::CleanupResult result = rig.cleanupMoved({"cache-1"});
        // The one item ends as in use, so the run finishes with nothing moved and no completion
        // event is expected.
        if (!each.trashed) result.items.front().outcome = mvengine::ItemOutcomeInUse{};
        // Set before cycle(), which lets the store pick up the end of the run.
        rig.cleanupFinal = result;
        // Checked before the run ends, so the single read expected below can be put down to its
        // finish.
        EXPECT_EQ(rig.volume->reads, 0);
        rig.cycle();
        ASSERT_TRUE(rig.cleanupIs<CleanupFlows::Result>());
        // The event depends on an item having been moved and not on the run having ended: in the
        // skipped case the flow reaches Result and no event is recorded.
        EXPECT_EQ(rig.usage->names(), each.events);
        EXPECT_EQ(rig.volume->reads, 1) << "the capacity is read again after the run";
    }
}

TEST(LiveAppStoreReviewsTest, TheCleanupSheetsCallsReachTheModel) {
    ReviewsRig rig;
    rig.reachCleanupConfirm();
    rig.app->cancelCleanupReview();
    settle();
    EXPECT_TRUE(rig.cleanupIs<CleanupFlows::None>());
    EXPECT_EQ(rig.count("releaseCleanup:cleanup-plan"), 1) << "the plan goes back";

    // A second review is possible because cancelling brought the flow back to None.
    rig.app->reviewCleanup();
    settle();
    rig.app->confirmCleanup();
    settle();
    rig.app->stopCleanup();
    rig.cycle();
    EXPECT_EQ(rig.count("stop:cleanup-op"), 1);
    const auto* running = std::get_if<CleanupFlows::Running>(&rig.app->cleanup().flow());
    ASSERT_NE(running, nullptr);
    // Stopping is a request: the flow stays Running, now marked as stopping, until the engine
    // reports the end of the run.
    EXPECT_TRUE(running->stopping);
}

TEST(LiveAppStoreReviewsTest, FinishingACleanupDropsWhatItMovedFromTheSections) {
    ReviewsRig rig;
    // The rows of both sections are in place before the result, so one finished cleanup can be
    // seen to reach both.
    rig.showLarge({largeRow("large-1", largeA), largeRow("large-2", largeB)});
    rig.showDuplicates(
        {duplicateGroup("g1", {copyRow("d1", {"/home/someone/x.bin"}), copyRow("d2", {"/home/someone/y.bin"}),
                               copyRow("d3", {"/home/someone/z.bin"})})});
    // The result is set directly on the model, since the test concerns what finishing does with it
    // and not the run that produced it.
    CleanupFlows::Result result;
    // One result names a large file and a duplicate copy, and each section drops the identifier it
    // knows. Of the three copies d1 and d3 remain, so the group itself stays.
    result.outcome.result = rig.cleanupMoved({"large-1", "d2"});
    rig.app->cleanup().setFlow(result);

    rig.app->finishCleanup();
    EXPECT_TRUE(rig.cleanupIs<CleanupFlows::None>());
    const std::vector<mvengine::LargeOldRow> rows = rig.app->large().items();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().selectionId, "large-2");
    const auto& groups =
        std::get<LiveDuplicatesModel::Phases::Ready>(rig.app->duplicates().phase()).result.groups;
    // Asserted before front() is used, which is undefined on an empty list.
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::string> copies;
    for (const mvengine::DuplicateCopyRow& copy : groups.front().copies) copies.push_back(copy.id);
    EXPECT_EQ(copies, (std::vector<std::string>{"d1", "d3"}));
}

// --- the large files ---

TEST(LiveAppStoreReviewsTest, ReviewingLargeFilesPlansOnlyTheSelectedRowsTheScreenShows) {
    struct Case {
        const char* name;
        // The identifiers the screen shows, passed to reviewLarge(). A selected row missing from
        // this set is not planned.
        std::set<std::string> visible;
        std::vector<std::string> planned;
    };
    // With nothing visible no plan is requested at all, not even an empty one. An identifier that
    // matches no row, such as "other", is passed over without failing the review.
    const std::vector<Case> cases = {
        {"nothing shown", {}, {}},
        {"the second row hidden by the filters", {"large-1"}, {"large-1"}},
        {"both shown, with an identifier of no row", {"large-2", "other", "large-1"}, {"large-1", "large-2"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ReviewsRig rig;
        rig.showLarge({largeRow("large-1", largeA), largeRow("large-2", largeB)});
        rig.app->reviewLarge(each.visible);
        settle();
        if (each.planned.empty()) {
            EXPECT_TRUE(rig.plans.empty());
            EXPECT_TRUE(rig.cleanupIs<CleanupFlows::None>());
            continue;
        }
        // The last field holds the keepers, which stay empty because a large file has no copy to
        // keep in its place.
        const std::vector<PlanRequest> expected = {{"s1", each.planned, SelectionSource::LargeOld, {}}};
        EXPECT_EQ(rig.plans, expected);
        EXPECT_TRUE(rig.cleanupIs<CleanupFlows::Confirm>());
    }
}

TEST(LiveAppStoreReviewsTest, ReviewingLargeFilesLeavesOutRowsOwnedElsewhereOnlyWhileTheClaimsAreReady) {
    struct Case {
        const char* name;
        std::function<void(ReviewsRig&)> claims;
        std::vector<std::string> planned;
    };
    // Just the first case withholds a row: the claims have to be ready, belong to the session and
    // offer the path in the large files section. In the other cases both rows are planned.
    const std::vector<Case> cases = {
        {"ready for the session",
         [](ReviewsRig& rig) { rig.claimForCaches({largeA}, mvengine::Section::LargeOld); },
         {"large-2"}},
        {"ready, the path offered by another section",
         [](ReviewsRig& rig) { rig.claimForCaches({largeA}, mvengine::Section::Duplicates); },
         {"large-1", "large-2"}},
        {"ready for an earlier session",
         [](ReviewsRig& rig) {
             // The path and section match as in the first case; only the session differs, which is
             // enough to make the claims count for nothing.
             rig.claimForCaches({largeA}, mvengine::Section::LargeOld, QStringLiteral("s0"));
         },
         {"large-1", "large-2"}},
        {"still being found",
         [](ReviewsRig& rig) {
             rig.app->claims().setPhase(LiveClaimsModel::Phases::Finding{completedSession()});
         },
         {"large-1", "large-2"}},
        {"not asked for", [](ReviewsRig&) {}, {"large-1", "large-2"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ReviewsRig rig;
        rig.showLarge({largeRow("large-1", largeA), largeRow("large-2", largeB)});
        each.claims(rig);
        // Both rows are passed as visible, so a row missing from the plan was left out by the
        // claims.
        rig.app->reviewLarge({"large-1", "large-2"});
        settle();
        ASSERT_EQ(rig.plans.size(), 1u);
        EXPECT_EQ(rig.plans.front().ids, each.planned);
    }
}

TEST(LiveAppStoreReviewsTest, ReviewingLargeFilesNeedsTheSessionsRowsAndAClosedCleanup) {
    struct Case {
        const char* name;
        std::function<void(ReviewsRig&)> arrange;
    };
    const std::vector<Case> cases = {
        {"rows of an earlier session",
         [](ReviewsRig& rig) { rig.showLarge({largeRow("large-1", largeA)}, QStringLiteral("s0")); }},
        {"no search made", [](ReviewsRig&) {}},
        {"a cleanup result still open",
         [](ReviewsRig& rig) {
             // The rows are valid for the session here, so the refusal comes from the open result
             // alone.
             rig.showLarge({largeRow("large-1", largeA)});
             rig.app->cleanup().setFlow(CleanupFlows::Result{});
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ReviewsRig rig;
        each.arrange(rig);
        rig.app->reviewLarge({"large-1"});
        settle();
        EXPECT_TRUE(rig.plans.empty());
        // Checked against Confirm and not for None, because in the last case the earlier result is
        // still open.
        EXPECT_FALSE(rig.cleanupIs<CleanupFlows::Confirm>());
    }
}

// --- duplicates ---

TEST(LiveAppStoreReviewsTest, DuplicatesAreReviewedInBatchesMarkedBeforeTheirPlanWithTheirKeepers) {
    ReviewsRig rig;
    // One more group than a plan takes: each has the suggested keeper k<n>
    // and one extra copy x<n>.
    const int limit = static_cast<int>(mvengine::cleanupPlanItemLimit());
    std::vector<mvengine::DuplicateSet> groups;
    // The bound is inclusive and makes limit + 1 groups. If the limit were 3, x0 to x2 would fill
    // the first batch and x3 would be left for the second.
    for (int index = 0; index <= limit; ++index) {
        const std::string n = std::to_string(index);
        groups.push_back(
            duplicateGroup("g" + n, {copyRow("k" + n, {"/d/k" + n}), copyRow("x" + n, {"/d/x" + n})}));
    }
    rig.showDuplicates(std::move(groups));
    rig.app->selectExtraDuplicateCopies();
    ASSERT_EQ(rig.app->duplicates().selection().size(), static_cast<std::size_t>(limit + 1));

    // The first plan fails: its batch counts as reviewed all the same.
    rig.planError = mvengine::EngineError::InvalidSession;
    rig.app->reviewDuplicates();
    settle();
    ASSERT_EQ(rig.plans.size(), 1u);
    EXPECT_EQ(rig.plans[0].ids, ids("x", 0, limit));
    // Each planned copy comes with the keeper of its own group, in the same order: x0 with k0, x1
    // with k1 and so on.
    EXPECT_EQ(rig.plans[0].keepers, ids("k", 0, limit));
    EXPECT_EQ(rig.plans[0].source, SelectionSource::Duplicates);
    ASSERT_TRUE(rig.cleanupIs<CleanupFlows::Failed>());
    // The failure has to be closed first, since a cleanup sheet that is still open holds back the
    // next review.
    rig.app->finishCleanup();

    rig.app->reviewDuplicates();
    settle();
    ASSERT_EQ(rig.plans.size(), 2u);
    // The second batch holds the one copy left over, which shows that the first was marked
    // although its plan failed.
    EXPECT_EQ(rig.plans[1].ids, ids("x", limit, limit + 1));
    EXPECT_EQ(rig.plans[1].keepers, ids("k", limit, limit + 1));
    rig.app->cancelCleanupReview();

    // Every copy has been reviewed: a new pass starts from the first batch.
    rig.app->reviewDuplicates();
    settle();
    ASSERT_EQ(rig.plans.size(), 3u);
    // The copies of the first batch are planned again, so being reviewed did not take them out of
    // the selection.
    EXPECT_EQ(rig.plans[2].ids, ids("x", 0, limit));
}

TEST(LiveAppStoreReviewsTest, WithEverySelectedCopyOwnedElsewhereNothingIsPlannedOrMarked) {
    ReviewsRig rig;
    rig.showDuplicates(
        {duplicateGroup("g1", {copyRow("k1", {"/d/k1"}), copyRow("x1", {"/d/x1"})}),
         duplicateGroup("g2", {copyRow("k2", {"/d/k2"}), copyRow("x2", {"/d/x2", "/d/x2-alias"})})});
    // Selected before any claim exists, because selecting the extra copies leaves out owned ones
    // and would give an empty selection.
    rig.app->selectExtraDuplicateCopies();
    ASSERT_EQ(rig.app->duplicates().selection(), (LiveDuplicatesModel::CopyIDs{"x1", "x2"}));
    // The claims arrive after the selection; one copy is owned through its
    // second name.
    rig.claimForCaches({"/d/x1", "/d/x2-alias"}, mvengine::Section::Duplicates);
    // x2 counts as owned although just one of its two paths is claimed.
    ASSERT_EQ(rig.app->ownedDuplicateCopyIDs(), (LiveDuplicatesModel::CopyIDs{"x1", "x2"}));

    int changes = 0;
    // Connected after the selection and the claims, so a change counted here can come only from
    // the review.
    QObject::connect(&rig.app->duplicates(), &LiveDuplicatesModel::changed, [&changes] { ++changes; });
    rig.app->reviewDuplicates();
    settle();
    EXPECT_TRUE(rig.plans.empty());
    EXPECT_TRUE(rig.cleanupIs<CleanupFlows::None>());
    EXPECT_EQ(changes, 0) << "no copy is marked reviewed";
}

TEST(LiveAppStoreReviewsTest, OwnedCopiesAreThoseTheClaimsOfTheSessionGiveAway) {
    struct Case {
        const char* name;
        std::function<void(ReviewsRig&)> claims;
        LiveDuplicatesModel::CopyIDs owned;
    };
    // Ownership is not limited to the extra copies: k1, a group's first copy, is reported as well.
    // The later cases each break one condition, the section, the session of the claims or the
    // session of the duplicates.
    const std::vector<Case> cases = {
        {"ready for the session",
         [](ReviewsRig& rig) {
             rig.claimForCaches({"/d/x2-alias", "/d/k1"}, mvengine::Section::Duplicates);
         },
         {"k1", "x2"}},
        {"offered by the large files",
         [](ReviewsRig& rig) { rig.claimForCaches({"/d/x1"}, mvengine::Section::LargeOld); },
         {}},
        {"ready for an earlier session",
         [](ReviewsRig& rig) {
             rig.claimForCaches({"/d/x1"}, mvengine::Section::Duplicates, QStringLiteral("s0"));
         },
         {}},
        {"the duplicates of an earlier session",
         [](ReviewsRig& rig) {
             rig.claimForCaches({"/d/x1"}, mvengine::Section::Duplicates);
             // Replaces the duplicates with those of another session while the claims stay
             // current, the reverse of the case before.
             rig.showDuplicates({duplicateGroup("g1", {copyRow("k1", {"/d/k1"}), copyRow("x1", {"/d/x1"})})},
                                QStringLiteral("s0"));
         },
         {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ReviewsRig rig;
        rig.showDuplicates(
            {duplicateGroup("g1", {copyRow("k1", {"/d/k1"}), copyRow("x1", {"/d/x1"})}),
             duplicateGroup("g2", {copyRow("k2", {"/d/k2"}), copyRow("x2", {"/d/x2", "/d/x2-alias"})})});
        each.claims(rig);
        EXPECT_EQ(rig.app->ownedDuplicateCopyIDs(), each.owned);
    }
}

TEST(LiveAppStoreReviewsTest, SelectingTheExtraCopiesLeavesOutTheOwnedOnesAndNeedsAScanOfTheSession) {
    ReviewsRig rig;
    rig.showDuplicates({duplicateGroup("g1", {copyRow("k1", {"/d/k1"}), copyRow("x1", {"/d/x1"})}),
                        duplicateGroup("g2", {copyRow("k2", {"/d/k2"}), copyRow("x2", {"/d/x2"})})});
    rig.claimForCaches({"/d/x1"}, mvengine::Section::Duplicates);
    rig.app->selectExtraDuplicateCopies();
    // x1 is claimed for the caches, so of the two extra copies just x2 is selected.
    EXPECT_EQ(rig.app->duplicates().selection(), LiveDuplicatesModel::CopyIDs{"x2"});

    // Cleared first, so an empty selection below shows that the call selected nothing and not that
    // it left the old selection alone.
    rig.app->duplicates().deselectAll();
    // A running scan has no completed end, and so there is no session for the duplicates to belong
    // to.
    rig.app->state().begin(QStringLiteral("s2"));
    rig.app->selectExtraDuplicateCopies();
    EXPECT_TRUE(rig.app->duplicates().selection().empty()) << "no completed scan of the session";
}

// --- the history ---

TEST(LiveAppStoreReviewsTest, TheHistoryRefreshesAndClearsOnlyWhileNoSheetIsBusy) {
    ReviewsRig rig;
    mvengine::HistoryOperation cleaned;
    cleaned.operationId = "op-1";
    cleaned.startedSecs = 1'600'000'000;
    cleaned.endedSecs = 1'600'000'010;
    cleaned.status = mvengine::HistoryOperationStatus::Completed;
    // Held by the rig as the engine's answer. The list changes when a refresh reads it, not when
    // it is set here.
    rig.history = {cleaned};

    rig.reachTrashConfirm();
    finish(rig.app->refreshHistory());
    EXPECT_EQ(rig.count("history"), 0) << "a busy sheet holds the history still";
    // Idle and not loaded: the refused refresh did not start, and nothing had been loaded before.
    EXPECT_EQ(rig.app->history().phase(), HistoryPhase::idle);

    // Closing the sheet is all that is needed; the same refresh then goes through.
    rig.app->cancelEmptyTrashReview();
    settle();
    finish(rig.app->refreshHistory());
    EXPECT_EQ(rig.count("history"), 1);
    ASSERT_EQ(rig.app->history().phase(), HistoryPhase::loaded);
    EXPECT_EQ(rig.app->history().entries().size(), 1u);
    EXPECT_TRUE(rig.app->canClearHistory());

    // A refresh in flight when a sheet opens drops its answer, which would
    // have emptied the list.
    rig.history.clear();
    (void)rig.app->history().refresh(rig.now);
    // Opens the sheet while the refresh is in flight. That refresh would have answered with the
    // list just emptied.
    rig.app->trash().setFlow(TrashFlows::Failed{});
    EXPECT_FALSE(rig.app->canClearHistory()) << "the history could be cleared, but a sheet is busy";
    finish(rig.app->refreshHistory());
    // One request from the first load and one from the refresh in flight; the refused refresh adds
    // none.
    EXPECT_EQ(rig.count("history"), 2);
    // The phase returns to loaded and not to idle, because the entries of the first load are still
    // there to show.
    EXPECT_EQ(rig.app->history().phase(), HistoryPhase::loaded);
    EXPECT_EQ(rig.app->history().entries().size(), 1u);
    rig.app->finishEmptyTrash();
    // The entry survived the dropped refresh, so with the sheet closed there is again something to
    // clear.
    EXPECT_TRUE(rig.app->canClearHistory());
}

}  // namespace
}  // namespace mvcore::testing::reviews
