// Empty Trash through the store: when it may be asked for, the cleanup
// result it closes first, Escape and Finish on its sheet, and what a finished
// run counts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReviewsTestSupport.h"

namespace mvcore::testing::reviews {
namespace {

using CleanupFlows = LiveCleanupModel::Flows;
using TrashFlows = LiveTrashModel::Flows;

// Each case arranges a fresh rig and then checks three things against one flag: what the store
// says is allowed, whether the engine is asked for a plan, and whether the confirmation opens.
TEST(LiveAppStoreEmptyTrashTest, EmptyTrashNeedsPermanentDeletionTheJournalAndNoScan) {
    struct Case {
        const char* name;
        ReviewsRig::Setup setup;
        std::function<void(ReviewsRig&)> arrange;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"after a completed scan", {}, [](ReviewsRig&) {}, true},
        {"with no scan at all", {}, [](ReviewsRig& rig) { rig.app->state().reset(); }, true},
        {"while a scan runs",
         {},
         [](ReviewsRig& rig) { rig.app->state().begin(QStringLiteral("s2")); },
         false},
        {"without permanent deletion", {.trash = true, .permanentDelete = false}, [](ReviewsRig&) {}, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ReviewsRig rig(each.setup);
        each.arrange(rig);
        EXPECT_EQ(rig.app->canEmptyTrash(), each.allowed);
        // Asked even where it is not allowed, so the refusal is proved by the engine receiving no
        // plan request and not just by canEmptyTrash().
        rig.app->askEmptyTrash();
        settle();
        EXPECT_EQ(rig.count("planEmptyTrash"), each.allowed ? 1 : 0);
        EXPECT_EQ(rig.trashIs<TrashFlows::Confirm>(), each.allowed);
    }
}

// The block lasts exactly as long as the clearing: asking during it opens nothing, and permission
// returns once it finishes, with no new scan or rig.
TEST(LiveAppStoreEmptyTrashTest, EmptyTrashWaitsWhileTheHistoryIsCleared) {
    ReviewsRig rig;
    HistoryClearInFlight clearing(rig.app->history());
    EXPECT_FALSE(rig.app->canEmptyTrash());
    rig.app->askEmptyTrash();
    EXPECT_TRUE(rig.trashIs<TrashFlows::None>());
    clearing.finish();
    EXPECT_TRUE(rig.app->canEmptyTrash());
}

// Of two large files and three copies, the finished cleanup moved large-1 and d2. Asking for Empty
// Trash must close that result and take the moved rows out of their sections, leaving large-2 and
// a group of 3 - 1 = 2 copies.
TEST(LiveAppStoreEmptyTrashTest, AskingOverAFinishedCleanupClosesItsResultFirst) {
    ReviewsRig rig;
    rig.showLarge({largeRow("large-1", "/home/someone/a.iso"), largeRow("large-2", "/home/someone/b.iso")});
    rig.showDuplicates({duplicateGroup(
        "g1", {copyRow("d1", {"/d/d1"}), copyRow("d2", {"/d/d2"}), copyRow("d3", {"/d/d3"})})});
    CleanupFlows::Result result;
    result.outcome.result = rig.cleanupMoved({"large-1", "d2"});
    // The result is placed in the model directly, so no cleanup has to run first.
    rig.app->cleanup().setFlow(result);

    rig.app->askEmptyTrash();
    // Checked before settle(): the old result closes within the call itself, while the plan is
    // still awaited and the trash flow is therefore Preparing.
    EXPECT_TRUE(rig.cleanupIs<CleanupFlows::None>());
    EXPECT_TRUE(rig.trashIs<TrashFlows::Preparing>());
    ASSERT_EQ(rig.app->large().items().size(), 1u);
    EXPECT_EQ(rig.app->large().items().front().selectionId, "large-2");
    const auto& groups =
        std::get<LiveDuplicatesModel::Phases::Ready>(rig.app->duplicates().phase()).result.groups;
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.front().copies.size(), 2u) << "the moved copy left its group";
    settle();
    EXPECT_TRUE(rig.trashIs<TrashFlows::Confirm>());
}

// Covers cleanup flows that must not be replaced, and an Empty Trash result that has not been
// closed yet. Unlike a finished cleanup's result, none of these is closed by asking.
TEST(LiveAppStoreEmptyTrashTest, AskingWhileACleanupIsOpenOrHeldDoesNothing) {
    struct Case {
        const char* name;
        std::function<void(ReviewsRig&)> arrange;
    };
    const std::vector<Case> cases = {
        {"a cleanup awaiting confirmation", [](ReviewsRig& rig) { rig.reachCleanupConfirm(); }},
        {"a cleanup running",
         [](ReviewsRig& rig) {
             rig.reachCleanupConfirm();
             rig.app->confirmCleanup();
             settle();
         }},
        {"a cleanup failure still open",
         [](ReviewsRig& rig) { rig.app->cleanup().setFlow(CleanupFlows::Failed{}); }},
        {"an Empty Trash result still open",
         [](ReviewsRig& rig) { rig.app->trash().setFlow(TrashFlows::Result{}); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ReviewsRig rig;
        each.arrange(rig);
        // Both flows are copied before the call, so the comparison afterwards catches a change of
        // contents as well as a change of state.
        const CleanupFlows::Flow cleanup = rig.app->cleanup().flow();
        const TrashFlows::Flow trash = rig.app->trash().flow();
        rig.app->askEmptyTrash();
        settle();
        EXPECT_EQ(rig.count("planEmptyTrash"), 0);
        EXPECT_EQ(rig.app->cleanup().flow(), cleanup);
        EXPECT_EQ(rig.app->trash().flow(), trash);
    }
}

// How far an Empty Trash has gone through the engine.
enum class Stage : std::uint8_t { none, preparing, confirm, nothingToDelete, failed, running, result };

// Brings a fresh rig to the given stage. The rig's own steps may fail fatally, which ends only the
// function they are in, so callers check HasFatalFailure() afterwards.
void reach(ReviewsRig& rig, Stage stage) {
    switch (stage) {
        case Stage::none: return;
        case Stage::preparing:
            // The engine has not answered yet.
            rig.app->askEmptyTrash();
            return;
        case Stage::confirm: rig.reachTrashConfirm(); return;
        case Stage::nothingToDelete:
            // Set before asking, since the plan is made from the trash contents at that time.
            rig.trashItems = 0;
            rig.app->askEmptyTrash();
            settle();
            return;
        case Stage::failed:
            // The engine's confirmation refuses the plan.
            rig.engine->onConfirmEmptyTrash = [](const mvengine::EmptyTrashAck&)
                -> mvengine::EngineResult<mvengine::EmptyTrashConfirmation> {
                return std::unexpected(mvengine::EngineError::NotConfirmed);
            };
            rig.reachTrashConfirm();
            rig.app->confirmEmptyTrash();
            settle();
            return;
        case Stage::running: rig.reachTrashRunning(); return;
        case Stage::result:
            rig.reachTrashRunning();
            // The final answer is supplied only once the run is under way; the cycle after it lets
            // the store pick it up and show the result.
            rig.trashFinal =
                rig.trashEnded({mvengine::EmptyTrashOutcomeDeleted{}, mvengine::EmptyTrashOutcomeDeleted{}});
            rig.cycle();
            return;
    }
}

// Escape has two separate effects, and the table keeps them apart: whether the key was used, and
// whether the flow is closed. A run, for example, uses the key yet stays as it was.
TEST(LiveAppStoreEmptyTrashTest, EscapeGivesAPlanBackClosesWhatEndedAndKeepsRunsAndResults) {
    struct Case {
        const char* name;
        Stage stage;
        // What the escape call returns; false only where nothing is open.
        bool used;
        // Whether the flow is None afterwards, which also holds when nothing was open to begin
        // with.
        bool closed;
    };
    const std::vector<Case> cases = {
        {"nothing open", Stage::none, false, true},
        {"a plan awaiting confirmation", Stage::confirm, true, true},
        {"nothing to delete", Stage::nothingToDelete, true, true},
        {"a failure", Stage::failed, true, true},
        {"a plan being prepared", Stage::preparing, true, false},
        {"a run", Stage::running, true, false},
        {"a result", Stage::result, true, false},
    };
    // Every stage is tried through both entry points, because the cleanup's Escape must act on an
    // open Empty Trash just as its own does.
    for (const bool fromCleanupSheet : {false, true}) {
        for (const Case& each : cases) {
            SCOPED_TRACE(std::string(each.name) + (fromCleanupSheet ? ", through the cleanup's Escape" : ""));
            ReviewsRig rig;
            reach(rig, each.stage);
            if (HasFatalFailure()) return;
            const TrashFlows::Flow before = rig.app->trash().flow();
            // Counting from here leaves out any release made while the stage was being reached.
            const int givenBack = rig.count("releaseEmptyTrash:trash-plan");
            EXPECT_EQ(fromCleanupSheet ? rig.app->escapeCleanup() : rig.app->escapeTrash(), each.used);
            if (each.closed) {
                EXPECT_TRUE(rig.trashIs<TrashFlows::None>());
            } else {
                // Compared before settle(), because a plan still being prepared would otherwise
                // arrive and move the flow on by itself.
                EXPECT_EQ(rig.app->trash().flow(), before);
            }
            settle();
            EXPECT_EQ(rig.count("releaseEmptyTrash:trash-plan") - givenBack,
                      each.stage == Stage::confirm ? 1 : 0)
                << "only a plan awaiting confirmation goes back to the engine";
        }
    }
}

// Finish differs from Escape in two stages: it closes a result, which Escape keeps, and it leaves
// a plan awaiting confirmation open, which Escape gives back.
TEST(LiveAppStoreEmptyTrashTest, FinishClosesOnlyAnEndedEmptyTrash) {
    struct Case {
        const char* name;
        Stage stage;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"a plan being prepared", Stage::preparing, false},
        {"a plan awaiting confirmation", Stage::confirm, false},
        {"a run", Stage::running, false},
        {"nothing to delete", Stage::nothingToDelete, true},
        {"a failure", Stage::failed, true},
        {"a result", Stage::result, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ReviewsRig rig;
        reach(rig, each.stage);
        if (HasFatalFailure()) return;
        const TrashFlows::Flow before = rig.app->trash().flow();
        // No settle() follows, so the preparing case is still waiting for its plan when the flow
        // is compared.
        rig.app->finishEmptyTrash();
        if (each.closes) {
            EXPECT_TRUE(rig.trashIs<TrashFlows::None>());
        } else {
            EXPECT_EQ(rig.app->trash().flow(), before);
        }
    }
}

// Uses one rig for two rounds: the first plan is cancelled and given back, then a second is
// confirmed and stopped while it runs.
TEST(LiveAppStoreEmptyTrashTest, TheSheetsCallsReachTheModel) {
    ReviewsRig rig;
    rig.reachTrashConfirm();
    rig.app->cancelEmptyTrashReview();
    settle();
    EXPECT_TRUE(rig.trashIs<TrashFlows::None>());
    // Counted before the second round, which uses the same plan id.
    EXPECT_EQ(rig.count("releaseEmptyTrash:trash-plan"), 1);

    rig.reachTrashRunning();
    rig.app->stopEmptyTrash();
    rig.cycle();
    EXPECT_EQ(rig.count("stop:trash-plan"), 1);
    const auto* running = std::get_if<TrashFlows::Running>(&rig.app->trash().flow());
    ASSERT_NE(running, nullptr);
    // No final answer has been supplied, so the run stays open and only shows that it is stopping
    // until the engine reports its end.
    EXPECT_TRUE(running->stopping);
}

// One deleted item is enough for a single event, even beside a failure; a run whose items were
// gone or locked records none.
TEST(LiveAppStoreEmptyTrashTest, AFinishedEmptyTrashCountsOnlyWhenItDeletedSomething) {
    struct Case {
        const char* name;
        std::vector<mvengine::EmptyTrashOutcome> outcomes;
        std::vector<QString> events;
    };
    const std::vector<Case> cases = {
        {"one item deleted, one failed",
         {mvengine::EmptyTrashOutcomeDeleted{}, mvengine::EmptyTrashOutcomeFailed{}},
         {QStringLiteral("cleanup_completed:permanent")}},
        {"one already gone, one locked",
         {mvengine::EmptyTrashOutcomeGone{}, mvengine::EmptyTrashOutcomeLocked{}},
         {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ReviewsRig rig;
        rig.reachTrashRunning();
        rig.trashFinal = rig.trashEnded(each.outcomes);
        rig.cycle();
        ASSERT_TRUE(rig.trashIs<TrashFlows::Result>());
        EXPECT_EQ(rig.usage->names(), each.events);
        // Holds for both cases, so the capacity is read once even when nothing was deleted.
        EXPECT_EQ(rig.volume->reads, 1) << "the capacity is read again after the run";
    }
}

// Ends the run after either the gate is closed or the store is destroyed. Neither may record
// usage, yet both must release the operation in the engine.
TEST(LiveAppStoreEmptyTrashTest, NothingIsCountedForARunThatEndsAfterTheStoreIsGone) {
    for (const bool closedGate : {false, true}) {
        SCOPED_TRACE(closedGate ? "the gate closed" : "the store gone");
        ReviewsRig rig;
        rig.reachTrashRunning();
        if (closedGate) {
            rig.gate->closeAndDiscard();
        } else {
            rig.app.reset();
        }
        // Supplied only after the gate or the store is gone, so the end of the run cannot have
        // been handled earlier.
        rig.trashFinal = rig.trashEnded({mvengine::EmptyTrashOutcomeDeleted{}});
        rig.cycle();
        rig.cycle();
        EXPECT_TRUE(rig.usage->names().empty());
        // With the gate closed the store is still alive and reads the capacity once; a destroyed
        // store reads nothing.
        EXPECT_EQ(rig.volume->reads, closedGate ? 1 : 0);
        EXPECT_EQ(rig.count("release:trash-plan"), 1) << "the operation is given back all the same";
    }
}

}  // namespace
}  // namespace mvcore::testing::reviews
