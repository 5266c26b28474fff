// What the shell asks of the store: the Escape key on the sheet flows,
// loading the installed applications and clearing the history.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "MVCore/store/LiveAppStore.h"
#include "StoreTestSupport.h"

namespace mvcore::testing {
namespace {

using CleanupFlows = LiveCleanupModel::Flows;
using TrashFlows = LiveTrashModel::Flows;
using UninstallFlows = LiveUninstallModel::Flows;

// Each row sets both flows, presses Escape once and checks three things: the returned answer,
// which flows ended as None, and which plan was given back. Confirmations, failures and "nothing
// to delete" close. Runs, results and a cleanup in preparation stay open, yet Escape still answers
// true for them, so the key is consumed without losing anything.
TEST(LiveAppStoreShellCalls, EscapeClosesWhatWaitsForTheUserAndKeepsRunsAndResults) {
    struct Case {
        const char* name;
        TrashFlows::Flow trash;
        CleanupFlows::Flow cleanup;
        // The expected return value of escapeCleanup(). It is false just for the row with both
        // flows at None.
        bool used;
        // True means the flow holds None afterwards, not that Escape closed it. A flow that was
        // None from the start therefore expects true as well.
        bool trashClosed;
        bool cleanupClosed;
    };
    CleanupFlows::Confirm confirm;
    // The id lets the release recorded below be matched to this very confirmation.
    confirm.plan.plan.id = "plan-1";
    const std::vector<Case> cases = {
        {"nothing open", TrashFlows::None{}, CleanupFlows::None{}, false, true, true},
        {"a cleanup waiting for confirmation", TrashFlows::None{}, confirm, true, true, true},
        {"a cleanup failure", TrashFlows::None{}, CleanupFlows::Failed{}, true, true, true},
        {"a cleanup run", TrashFlows::None{}, CleanupFlows::Running{}, true, true, false},
        {"a cleanup result", TrashFlows::None{}, CleanupFlows::Result{}, true, true, false},
        {"a cleanup being prepared", TrashFlows::None{}, CleanupFlows::Preparing{}, true, true, false},
        {"an Empty Trash waiting for confirmation", TrashFlows::Confirm{}, CleanupFlows::None{}, true, true, true},
        {"nothing to delete", TrashFlows::NothingToDelete{}, CleanupFlows::None{}, true, true, true},
        {"an Empty Trash failure", TrashFlows::Failed{}, CleanupFlows::None{}, true, true, true},
        {"an Empty Trash run", TrashFlows::Running{}, CleanupFlows::None{}, true, false, true},
        {"an Empty Trash result", TrashFlows::Result{}, CleanupFlows::None{}, true, false, true},
        // Empty Trash is asked first; the cleanup flow is left alone.
        {"Empty Trash before the cleanup", TrashFlows::Result{}, confirm, true, false, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // A fresh store for each row keeps flows and releases of one case out of the next.
        StoreWithSettings fixture(false);
        std::vector<std::string> released;
        // Stands in for the engine's release of a prepared cleanup and records which plan ids were
        // handed back.
        fixture.engine->onReleaseCleanup = [&](const std::string& id) -> mvengine::EngineResult<void> {
            released.push_back(id);
            return {};
        };
        LiveAppStore& app = *fixture.app;
        // The flows are set directly on the models, so no scan, plan or deletion has to run to
        // reach the state under test.
        app.trash().setFlow(each.trash);
        app.cleanup().setFlow(each.cleanup);
        EXPECT_EQ(app.escapeCleanup(), each.used);
        EXPECT_EQ(std::holds_alternative<TrashFlows::None>(app.trash().flow()), each.trashClosed);
        EXPECT_EQ(std::holds_alternative<CleanupFlows::None>(app.cleanup().flow()), each.cleanupClosed);
        // The answer and the flows are checked before this point, so they must change within the
        // call itself. The releases are read after settling, so that a call still under way is
        // counted.
        settle();
        // A plan is given back when its confirmation was really closed. In the last row the
        // cleanup waits on "plan-1", but the Empty Trash result takes the key, so the confirmation
        // stays and the expected list is empty. A closed failure had no plan to release.
        const bool gaveBack = std::holds_alternative<CleanupFlows::Confirm>(each.cleanup) && each.cleanupClosed;
        EXPECT_EQ(released, gaveBack ? std::vector<std::string>{"plan-1"} : std::vector<std::string>{});
    }
}

// Answering true while the flow stays open is the middle case here: planning, running and a result
// use up the key but do not close. Confirm, Blocked and Failed go back to None. With no flow open
// the answer is false, which leaves the key to another handler.
TEST(LiveAppStoreShellCalls, EscapeOnTheUninstallFlowIsLeftToOthersOnlyWhenIdle) {
    struct Case {
        const char* name;
        UninstallFlows::Flow flow;
        bool used;
        // Like the flags above, this compares the final flow with None, so the idle row expects
        // true although nothing was closed.
        bool closed;
    };
    const std::vector<Case> cases = {
        {"idle", UninstallFlows::None{}, false, true},
        {"planning", UninstallFlows::Planning{}, true, false},
        {"running", UninstallFlows::Running{}, true, false},
        {"a result", UninstallFlows::Result{}, true, false},
        {"waiting for confirmation", UninstallFlows::Confirm{}, true, true},
        {"blocked", UninstallFlows::Blocked{}, true, true},
        {"failed", UninstallFlows::Failed{}, true, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        StoreWithSettings fixture(false);
        fixture.app->uninstall().setFlow(each.flow);
        EXPECT_EQ(fixture.app->escapeUninstall(), each.used);
        EXPECT_EQ(std::holds_alternative<UninstallFlows::None>(fixture.app->uninstall().flow()), each.closed);
    }
}

TEST(LiveAppStoreShellCalls, LoadingAppsStartsTheAppsModel) {
    StoreWithSettings fixture(false);
    ASSERT_TRUE(std::holds_alternative<AppsPhases::Idle>(fixture.app->apps().phase()));
    fixture.app->loadApps();
    // Nothing is settled in between, so the phase has to leave Idle inside loadApps() itself. The
    // test does not depend on whether the load later succeeds.
    EXPECT_FALSE(std::holds_alternative<AppsPhases::Idle>(fixture.app->apps().phase()));
}

// Two separate reasons for a refusal share one body: an open sheet, and a new store that holds no
// history to clear.
TEST(LiveAppStoreShellCalls, ClearingHistoryWhileASheetIsBusyOrNothingCanBeClearedChangesNothing) {
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "a sheet is busy" : "nothing to clear");
        StoreWithSettings fixture(false);
        LiveAppStore& app = *fixture.app;
        if (busy) app.trash().setFlow(TrashFlows::Confirm{});
        // Both values are copied before the call. The generation is compared too, because a clear
        // that ran and came back to an equal phase would not show in the phase alone.
        const auto phase = app.restored().phase();
        const auto generation = app.restored().generation();
        finish(app.clearHistory());
        EXPECT_EQ(app.restored().phase(), phase);
        EXPECT_EQ(app.restored().generation(), generation);
    }
}

}  // namespace
}  // namespace mvcore::testing
