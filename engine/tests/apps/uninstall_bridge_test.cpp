// The uninstall plan registry on its own: the admission's preparation, its
// claim of the very plan and token prepared, the rollback after a worker
// could not start, eviction, and what a run's end leaves behind.
#include "apps/uninstall_bridge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apps/app_fixtures.h"
#include "apps/apps_bridge.h"

namespace mvengine::uninstall_bridge {
namespace {

using apps::testing::bundle;
using apps::testing::folders;
using leftovers::AppLocation;
using platform::testing::TempDir;

// Each test starts with an empty registry and one installed application. A plan goes from planned
// to confirmed, then through prepare_admission and claim to execute or release, and its plan id
// ties these calls together.
class UninstallRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(temp.path().c_str(), 0755);
        folders(temp, "Applications");
        folders(temp, "home/Library");
        bundle(temp, "Applications/Plain.app", "com.example.plain");
    }

    std::string at(std::string_view relative) const { return top + "/" + std::string(relative); }

    // Each call puts a further plan for the same application into the registry. If no plan is
    // ready, the value or get call throws and the test fails there.
    UninstallPlanInfo planned() {
        const SurroundingsSource surroundings = [&]() -> EngineResult<Surroundings> {
            return Surroundings{at("home"), {{at("Applications"), true, AppLocation::Applications}}, {}};
        };
        auto result = plan(*plans, surroundings, apps_bridge::app_row_id("com.example.plain", AppLocation::Applications),
                           std::vector<RunningAppInput>{});
        return std::get<UninstallPlanResultReady>(result.value()).plan;
    }

    // The acknowledgement repeats the plan's byte count with no related items, which fits because
    // the home's Library is empty. Confirming again issues a new token and voids the earlier one.
    std::string confirmed(const UninstallPlanInfo& info) {
        return confirm(*plans, UninstallAck{info.planId, info.bundleBytes, 0, {}}).value().token;
    }

    // Locks the registry for the lookup, so it must not be called while a test holds the mutex. A
    // plan that is gone gives false, just like one in another state.
    template <class State>
    bool is(const std::string& planId) {
        auto guard = plans->mutex.lock();
        const auto found = plans->plans.find(planId);
        return found != plans->plans.end() && std::holds_alternative<State>(found->second.state);
    }

    TempDir temp;
    // Canonical, so that paths built from it contain no links. It reads temp, which therefore has
    // to be declared before it.
    std::string top = std::filesystem::canonical(temp.path());
    std::shared_ptr<UninstallPlans> plans = std::make_shared<UninstallPlans>();
};

TEST_F(UninstallRegistryTest, AClaimTakesOnlyTheVeryPlanAndTokenPreparedAndOnlyOnce) {
    const UninstallPlanInfo info = planned();
    const std::string token = confirmed(info);
    // A known plan with a wrong token is not confirmed, while an unknown plan is invalid even with
    // a token that fits another plan.
    EXPECT_EQ(prepare_admission(plans, info.planId, "other").error(), EngineError::NotConfirmed);
    EXPECT_EQ(prepare_admission(plans, "unknown", token).error(), EngineError::InvalidPlan);

    // Confirmed again since the preparation: the prepared token is void.
    auto stale = prepare_admission(plans, info.planId, token).value();
    const std::string again = confirmed(info);
    EXPECT_EQ(stale.claim().error(), EngineError::NotConfirmed);

    auto admission = prepare_admission(plans, info.planId, again).value();
    EXPECT_EQ(admission.operationId, info.planId);
    EXPECT_TRUE(is<UninstallPlans::Confirmed>(info.planId)) << "preparing changes nothing";
    // Only the claim moves the plan from Confirmed to Prepared. From then on a second claim, a new
    // preparation and a release are all refused.
    ASSERT_TRUE(admission.claim().has_value());
    EXPECT_TRUE(is<UninstallPlans::Prepared>(info.planId));
    EXPECT_EQ(admission.claim().error(), EngineError::NotConfirmed) << "claimed once";
    EXPECT_EQ(prepare_admission(plans, info.planId, again).error(), EngineError::NotConfirmed);
    EXPECT_EQ(release(*plans, info.planId).error(), EngineError::Busy);

    // The worker could not start: the plan is confirmed again with its token.
    admission.restore();
    EXPECT_TRUE(is<UninstallPlans::Confirmed>(info.planId));
    auto retried = prepare_admission(plans, info.planId, again).value();
    // The stop flag outlives the rollback: a new preparation hands out the same one as the
    // admission that was restored.
    EXPECT_EQ(retried.stopFlag, admission.stopFlag);
    EXPECT_TRUE(retried.claim().has_value());
}

TEST_F(UninstallRegistryTest, PlansThatRunsOwnAreNeverEvicted) {
    std::vector<std::string> owned;
    // Four claimed plans fill the registry. None of them may be evicted, so the fifth plan below
    // has no place to go.
    for (int index = 0; index < 4; ++index) {
        const UninstallPlanInfo info = planned();
        auto admission = prepare_admission(plans, info.planId, confirmed(info)).value();
        ASSERT_TRUE(admission.claim().has_value());
        owned.push_back(info.planId);
    }
    const SurroundingsSource surroundings = [&]() -> EngineResult<Surroundings> {
        return Surroundings{at("home"), {{at("Applications"), true, AppLocation::Applications}}, {}};
    };
    // The inputs are those that planned four times above, so the error comes from the full
    // registry and not from the application.
    EXPECT_EQ(plan(*plans, surroundings, apps_bridge::app_row_id("com.example.plain", AppLocation::Applications),
                   std::vector<RunningAppInput>{})
                  .error(),
              EngineError::ResourceLimit);
    for (const std::string& planId : owned) EXPECT_TRUE(is<UninstallPlans::Prepared>(planId));
}

TEST_F(UninstallRegistryTest, ARefusedRunLeavesAPreparedPlanConfirmedAndAnEndedRunLeavesNothing) {
    const UninstallPlanInfo info = planned();
    const std::string token = confirmed(info);
    auto admission = prepare_admission(plans, info.planId, token).value();
    ASSERT_TRUE(admission.claim().has_value());
    cleanup::JournalSlot slot;
    const cleanup::CleanupConfig config = cleanup::CleanupConfig::with_home(at("home"));
    // Fails as soon as the run asks for its surroundings, which ends the run after the plan is
    // taken and before the bundle is touched.
    const SurroundingsSource unsupported = []() -> EngineResult<Surroundings> {
        return std::unexpected(EngineError::Unsupported);
    };

    // A wrong token unwraps the claim and refuses; the plan stays confirmed.
    EXPECT_EQ(execute(*plans, slot, config, unsupported, info.planId, "other", {}, nullptr).error(),
              EngineError::NotConfirmed);
    EXPECT_TRUE(is<UninstallPlans::Confirmed>(info.planId));

    // Once taken, any error spends the plan.
    EXPECT_EQ(execute(*plans, slot, config, unsupported, info.planId, token, {}, nullptr).error(),
              EngineError::Unsupported);
    // The right token no longer helps: the plan is now invalid rather than unconfirmed. Releasing
    // it still succeeds, so a caller may release after any end of a run.
    EXPECT_EQ(prepare_admission(plans, info.planId, token).error(), EngineError::InvalidPlan);
    EXPECT_EQ(cancel(*plans, info.planId).error(), EngineError::InvalidPlan);
    EXPECT_TRUE(release(*plans, info.planId).has_value());
    EXPECT_TRUE(std::filesystem::exists(at("Applications/Plain.app")));
}

TEST_F(UninstallRegistryTest, EveryCallIsBusyWhileTheRegistryIsHeld) {
    const UninstallPlanInfo info = planned();
    const std::string token = confirmed(info);
    // The plan and token are made before this line because those calls need the mutex. The guard
    // keeps it until the test ends.
    auto [locked, guard] = plans->mutex.try_lock();
    ASSERT_EQ(locked, PoisonableMutex::TryResult::Acquired);
    // The arguments of these calls would be good ones, so Busy comes from the lock alone. Waiting
    // for it instead would hang the test, as this same thread holds it.
    EXPECT_EQ(confirm(*plans, UninstallAck{info.planId, info.bundleBytes, 0, {}}).error(), EngineError::Busy);
    EXPECT_EQ(prepare_admission(plans, info.planId, token).error(), EngineError::Busy);
    EXPECT_EQ(cancel(*plans, info.planId).error(), EngineError::Busy);
    EXPECT_EQ(release(*plans, info.planId).error(), EngineError::Busy);
}

}  // namespace
}  // namespace mvengine::uninstall_bridge
