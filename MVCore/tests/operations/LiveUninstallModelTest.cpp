// The uninstall flow on the scripted engine and a manual clock: planning and
// its busy retries, the confirmation sheet's selection, the run from the
// echo to the release, the identity of what the engine answers, and what a
// reset or a quit does at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MVCore/operations/LiveUninstallModel.h"
#include "MVCore/store/EngineCapabilities.h"
#include "QtPrinting.h"
#include "ScriptedEngine.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace uninstall_model_testing {

using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::MutationPoll;
using mvengine::MutationReceipt;
using mvengine::RunningAppInput;
using mvengine::UninstallPlanResult;
using testing::FinishingEngineCalls;
using testing::ScriptedEngine;
using testing::settle;
using Flows = LiveUninstallModel::Flows;
using Ids = std::set<std::string>;
using RunningApps = std::optional<std::vector<RunningAppInput>>;

// Confidence follows preselection: a preselected row is built as Confirmed and any other as
// Possible, so the two cannot disagree in these tests. Basis, location and the folder flag are
// fixed, even for the preference file in the plan below.
mvengine::UninstallRelatedRow relatedRow(const std::string& id, const std::string& path, std::uint64_t bytes,
                                         bool preselected) {
    return mvengine::UninstallRelatedRow{
        .itemId = id,
        .displayPath = path,
        .location = "~/Library",
        .basis = mvengine::AppsLeftoverBasis::BundleId,
        .confidence = preselected ? mvengine::AppsLeftoverConfidence::Confirmed
                                  : mvengine::AppsLeftoverConfidence::Possible,
        .allocatedBytes = bytes,
        .isFolder = true,
        .preselected = preselected,
    };
}

// "Editor" with three related rows; r0 and r2 preselected.
mvengine::UninstallPlanInfo editorPlan() {
    // The totals include the bundle and must be kept in step with the rows by hand: 1000 + 200 +
    // 30 + 400 = 1630 in total, and 1000 + 200 + 400 = 1600 for the bundle with r0 and r2.
    return mvengine::UninstallPlanInfo{
        .planId = "plan-u",
        .appName = "Editor",
        .bundleId = "com.example.Editor",
        .bundleDisplayPath = "/Applications/Editor.app",
        .bundleBytes = 1000,
        .related = {relatedRow("r0", "~/Library/Caches/com.example.Editor", 200, true),
                    relatedRow("r1", "~/Library/Preferences/com.example.Editor.plist", 30, false),
                    relatedRow("r2", "~/Library/Application Support/Editor/", 400, true)},
        .totalBytes = 1630,
        .preselectedBytes = 1600,
        .relatedWithheldForOtherInstall = false,
    };
}

// Each snapshot answers the next of `answers`, the last one again at the end.
class SnapshotSequence final : public RunningAppsSnapshotting {
public:
    // The list must hold at least one answer, because snapshot() subtracts one from its size to
    // find the last index.
    explicit SnapshotSequence(std::vector<RunningApps> answers) : answers_(std::move(answers)) {}
    RunningApps snapshot() override {
        // With two answers the indexes run 0, 1, 1, 1 and so on, while the counter keeps rising,
        // so it still tells how many snapshots were asked for.
        const std::size_t index = std::min(taken, answers_.size() - 1);
        ++taken;
        return answers_[index];
    }
    // Public so that a test can check how often a snapshot was taken, or set it back to zero to
    // make a new model begin with the first answer again.
    std::size_t taken = 0;

private:
    std::vector<RunningApps> answers_;
};

// The two lists differ so that a test can tell from the value alone which snapshot reached the
// planning call and which reached the start call.
const RunningApps atPlanning = std::vector<RunningAppInput>{{"com.example.Mail", "Mail"}};
const RunningApps atConfirm = std::vector<RunningAppInput>{{"com.example.Notes", "Notes"}};

// The fixture answers each engine call from its own fields and logs the call as a string before
// deciding the answer, so refused calls are counted too. Nothing moves by itself: a test advances
// the manual clock and settles the pending work. The fields are shared by all models a test
// creates, so a loop over cases has to set or clear what the previous case left behind.
class LiveUninstallModelTest : public ::testing::Test {
protected:
    LiveUninstallModelTest() {
        // A busy answer uses up one of busyPlans; once that reaches zero, planAnswer is returned
        // on every call. With busyPlans at 1, the first call is refused and the second gets the
        // plan.
        engine->onPlanUninstall = [this](const std::string& appId,
                                         const RunningApps& running) -> EngineResult<UninstallPlanResult> {
            calls.push_back("plan:" + appId);
            plannedWith = running;
            if (busyPlans > 0) {
                --busyPlans;
                return std::unexpected(EngineError::Busy);
            }
            return planAnswer;
        };
        // The acknowledgement is stored before the scripted error is looked at, so it can be
        // inspected even when the confirmation fails. The token given out here is the one the
        // start handler expects back.
        engine->onConfirmUninstall =
            [this](const mvengine::UninstallAck& ack) -> EngineResult<mvengine::UninstallConfirmation> {
            calls.push_back("confirm");
            echoed = ack;
            if (confirmError) return std::unexpected(*confirmError);
            return mvengine::UninstallConfirmation{.planId = ack.planId, .token = "token"};
        };
        // The expectations check that the plan id and the token of the confirmation are carried
        // into the start. They run on each start, whatever error is scripted after them.
        engine->onStartUninstall = [this](const std::string& planId, const std::string& token,
                                          const RunningApps& running) -> EngineResult<MutationReceipt> {
            EXPECT_EQ(planId, "plan-u");
            EXPECT_EQ(token, "token");
            calls.push_back("start");
            startedWith = running;
            if (startError) return std::unexpected(*startError);
            return receipt;
        };
        // Giving a plan back is logged as "releasePlan:", apart from the "release:" used for an
        // operation's result, so the two kinds of release are counted separately.
        engine->onReleaseUninstall = [this](const std::string& planId) -> EngineResult<void> {
            calls.push_back("releasePlan:" + planId);
            if (planReleaseRefused) return std::unexpected(EngineError::Busy);
            return {};
        };
        // The ending flag comes before the queue, so queued answers cannot prolong a run during
        // teardown. Otherwise the queue is used up front to back, and an empty queue means the
        // operation is still pending, which keeps a run going until a test supplies its end.
        engine->onPollMutation = [this](const std::string&) -> EngineResult<MutationPoll> {
            calls.push_back("poll");
            if (ending)
                return mvengine::MutationPollRejected{mvengine::MutationStartFailure::WorkerUnavailable};
            if (polls.empty())
                return mvengine::MutationPollPending{mvengine::MutationStatus{.receipt = receipt}};
            // The answer is copied out before pop_front() destroys the element it came from.
            auto answer = polls.front();
            polls.pop_front();
            return answer;
        };
        engine->onRequestMutationStop = [this](const std::string&) -> EngineResult<mvengine::MutationStatus> {
            calls.push_back("stop");
            if (stopRefused) return std::unexpected(EngineError::Busy);
            return mvengine::MutationStatus{.receipt = receipt, .stopRequested = true};
        };
        engine->onReleaseMutationResult = [this](const std::string& id) -> EngineResult<void> {
            calls.push_back("release:" + id);
            return {};
        };
    }

    // Every run still followed ends and every give-back succeeds, so no run
    // outlives the test.
    void TearDown() override {
        // Both switches must be set before the clock moves: a followed run then gets a rejection
        // at its next poll, and a plan release that was being refused goes through. The handlers
        // capture the fixture and use fields that are destroyed before the engine and the model,
        // so runs have to end here and not in the destructors.
        ending = true;
        planReleaseRefused = false;
        cycle(3);
    }

    // Settling delivers the first planning answer, so on return the flow is Confirm with the
    // default script, still Planning if the engine was busy, or Blocked or Failed if planAnswer
    // says so.
    void start(LiveUninstallModel& on) {
        on.start(QStringLiteral("app-1"), QStringLiteral("Editor"),
                 QStringLiteral("/Applications/Editor.app"), runner, snapshots);
        settle();
    }

    // A failed ASSERT returns from this helper only, and the calling test goes on, so a failure
    // here can be followed by further ones in the test itself.
    void reachConfirm() {
        start(model);
        ASSERT_TRUE(std::holds_alternative<Flows::Confirm>(model.flow()));
    }

    // Settling after each step lets the work woken by one timer arm the next before the clock
    // moves again. A single large advance would not give the same sequence. The planning tests
    // pass 0.025 seconds, the length of one busy wait; the default is enough for one more poll.
    void cycle(int count = 1, double seconds = 0.1) {
        for (int index = 0; index < count; ++index) {
            scheduler->advance(seconds);
            settle();
        }
    }

    // The whole string must match, so counting "release:plan-u" does not pick up
    // "releasePlan:plan-u", and a plan call is counted for one app id.
    int count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    // Passing another planId changes the operation id along with it, which makes a final result
    // that does not belong to the run under test.
    MutationPoll finalWith(std::vector<mvengine::ItemResult> items, std::string planId = "plan-u") const {
        mvengine::UninstallResult result;
        result.planId = planId;
        result.operationId = planId;
        result.items = std::move(items);
        return mvengine::MutationPollFinal{mvengine::MutationFinalResultUninstall{result}};
    }

    // Being the first member it is constructed before, and destroyed after, the scheduler, the
    // engine and the model below.
    FinishingEngineCalls engineCalls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    // Members are initialized in declaration order, so the engine has to stay above this line and
    // the scheduler above the model, which are built from them.
    std::shared_ptr<AppUninstalling> runner = std::make_shared<EngineCapabilities>(engine);
    std::shared_ptr<SnapshotSequence> snapshots =
        std::make_shared<SnapshotSequence>(std::vector<RunningApps>{atPlanning, atConfirm});
    LiveUninstallModel model{LiveMutationTiming::manual(scheduler)};

    EngineResult<UninstallPlanResult> planAnswer = mvengine::UninstallPlanResultReady{editorPlan()};
    int busyPlans = 0;
    std::optional<EngineError> confirmError;
    std::optional<EngineError> startError;
    bool planReleaseRefused = false;
    bool stopRefused = false;
    // The start, the pending poll and the stop answers all read this field, so changing it in a
    // test changes the identity in each of them together.
    MutationReceipt receipt{"plan-u", mvengine::MutationKind::Uninstall};
    std::deque<EngineResult<MutationPoll>> polls;
    std::vector<std::string> calls;
    std::optional<mvengine::UninstallAck> echoed;
    RunningApps plannedWith;
    RunningApps startedWith;
    bool ending = false;
};

// The limit is on calls, not on time. The start makes the first call and each of the 39 waits
// makes one more, which gives 40. The flow fails after the wait that follows the fortieth answer,
// and the five extra cycles show that no call comes after that.
TEST_F(LiveUninstallModelTest, ABusyEngineIsAskedExactlyFortyTimesAndTheFlowFails) {
    busyPlans = 1000;
    start(model);
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Planning{QStringLiteral("Editor")}));
    // Planning already counts as work for a quit, although no operation exists yet.
    EXPECT_EQ(model.quitPhase(), QuitWorkPhase::preparing);
    cycle(39, 0.025);
    EXPECT_EQ(count("plan:app-1"), 40);
    EXPECT_TRUE(std::holds_alternative<Flows::Planning>(model.flow()))
        << "one more wait after the last answer";
    cycle(1, 0.025);
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Failed{QStringLiteral("Editor"), false}));
    cycle(5, 0.025);
    EXPECT_EQ(count("plan:app-1"), 40);

    LiveUninstallModel patient{LiveMutationTiming::manual(scheduler)};
    // The start uses up the first refusal and 38 cycles the other 38. The 39th cycle then makes
    // the fortieth call, which finds busyPlans at zero and gets the plan.
    busyPlans = 39;
    start(patient);
    cycle(39, 0.025);
    EXPECT_TRUE(std::holds_alternative<Flows::Confirm>(patient.flow()))
        << "the fortieth call may still answer";
}

// Each answer other than a plan ends planning at once without a retry, unlike Busy. An unreadable
// exclusion list gives the same Failed flow with its third field set, so it can be told apart from
// other errors.
TEST_F(LiveUninstallModelTest, PlanningAnswersBecomeTheFlowAndKeepTheTarget) {
    struct Case {
        const char* name;
        EngineResult<UninstallPlanResult> answer;
        Flows::Flow expected;
    };
    const std::vector<Case> cases{
        {"blocked", mvengine::UninstallPlanResultBlocked{mvengine::UninstallBlock::AppStore},
         Flows::Blocked{QStringLiteral("Editor"), mvengine::UninstallBlock::AppStore}},
        {"an error", std::unexpected(EngineError::InvalidPlan),
         Flows::Failed{QStringLiteral("Editor"), false}},
        {"exclusions that cannot be read", std::unexpected(EngineError::ExclusionsUnreadable),
         Flows::Failed{QStringLiteral("Editor"), false, true}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        LiveUninstallModel planning{LiveMutationTiming::manual(scheduler)};
        planAnswer = each.answer;
        // The sequence is shared between the cases. Without the rewind the second case would plan
        // with atConfirm and the comparison with atPlanning would fail.
        snapshots->taken = 0;
        start(planning);
        EXPECT_EQ(planning.flow(), each.expected);
        EXPECT_EQ(plannedWith, atPlanning) << "planned with the snapshot taken at the start";
        EXPECT_EQ(planning.target(), (UninstallTarget{QStringLiteral("app-1"), QStringLiteral("Editor"),
                                                      QStringLiteral("/Applications/Editor.app")}));
        planning.finish();
        EXPECT_EQ(planning.flow(), Flows::Flow(Flows::None{}));
        EXPECT_TRUE(planning.target().has_value()) << "the target outlives the flow";
    }
}

// Two separate guards are checked: first the open confirmation sheet, then the held operation with
// no sheet showing. In both cases the target must stay that of the first application.
TEST_F(LiveUninstallModelTest, AStartWhileAFlowShowsOrAnOperationIsHeldChangesNothing) {
    reachConfirm();
    const Flows::Flow shown = model.flow();
    model.start(QStringLiteral("app-2"), QStringLiteral("Other"), std::nullopt, runner, snapshots);
    settle();
    EXPECT_EQ(model.flow(), shown);
    EXPECT_EQ(model.target()->appID, QStringLiteral("app-1"));
    EXPECT_EQ(count("plan:app-2"), 0);

    model.confirm(snapshots, {});
    settle();
    ASSERT_TRUE(model.hasMutationInFlight());
    // Clearing the flow takes away the first guard, so the refusal that follows can come only from
    // the operation in flight.
    model.setFlow(Flows::None{});
    model.start(QStringLiteral("app-2"), QStringLiteral("Other"), std::nullopt, runner, snapshots);
    settle();
    EXPECT_EQ(count("plan:app-2"), 0) << "a held operation keeps new plans out";
}

TEST_F(LiveUninstallModelTest, AnAnswerAfterAResetOrAQuitLatchIsDropped) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit latch" : "reset");
        LiveUninstallModel planning{LiveMutationTiming::manual(scheduler)};
        // One refusal leaves the model waiting to ask again, and that wait is what the reset or
        // the latch has to cut short. Had it survived, the next call would find busyPlans at zero
        // and open the confirmation sheet.
        busyPlans = 1;
        start(planning);
        ASSERT_TRUE(std::holds_alternative<Flows::Planning>(planning.flow()));
        if (quit) {
            planning.latchQuitStop();
        } else {
            planning.reset();
        }
        EXPECT_EQ(planning.flow(), Flows::Flow(Flows::None{}));
        EXPECT_TRUE(planning.quitQuiescent());
        cycle(3, 0.025);
        EXPECT_EQ(planning.flow(), Flows::Flow(Flows::None{}));
    }
    // The log is not cleared between the two rounds, so the expected two calls are the first call
    // of each. A retry in either round would raise the count.
    EXPECT_EQ(count("plan:app-1"), 2) << "no call after the wait was cut short";
}

TEST_F(LiveUninstallModelTest, OnlyPreselectedRowsStartSelectedAndOnlyRelatedRowsToggle) {
    reachConfirm();
    // The plan is read afresh on each use because a toggle changes the one held in the flow.
    // std::get throws if the flow is no longer Confirm, which fails the test.
    const auto plan = [this] { return std::get<Flows::Confirm>(model.flow()).plan; };
    EXPECT_EQ(plan().selected, (Ids{"r0", "r2"}));
    EXPECT_EQ(plan().selectedBytes(), 1600u) << "the bundle always counts";

    // Ids that name no related row are ignored. That covers the bundle, which therefore cannot be
    // deselected, and an id the plan does not contain.
    model.toggle(JournalIds::bundle);
    model.toggle("r9");
    EXPECT_EQ(plan().selected, (Ids{"r0", "r2"}));
    model.toggle("r0");
    model.toggle("r1");
    EXPECT_EQ(plan().selected, (Ids{"r1", "r2"}));
    // With r0 taken out and r1 added the sum is 1000 + 30 + 400 = 1430.
    EXPECT_EQ(plan().selectedBytes(), 1430u);
    model.toggle("r1");
    model.toggle("r2");
    EXPECT_EQ(plan().selectedBytes(), 1000u) << "with nothing related selected, the bundle alone";

    // Nothing related is selected at this point, yet there are four rows: the bundle first, then
    // the related ones in plan order. Rows describe the plan and not the selection. The bundle has
    // no confidence value, since it is not a guess about leftovers, and a related row is named
    // after the last component of its path.
    const std::vector<LiveUninstallRow> rows = plan().rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (LiveUninstallRow{.id = "bundle",
                                         .name = QStringLiteral("Editor"),
                                         .path = QStringLiteral("/Applications/Editor.app"),
                                         .bytes = 1000,
                                         .confidence = std::nullopt}));
    EXPECT_EQ(rows[1].name, QStringLiteral("com.example.Editor"));
    EXPECT_EQ(rows[2].confidence, mvengine::AppsLeftoverConfidence::Possible);
    EXPECT_EQ(rows[3].name, QStringLiteral("Editor")) << "a trailing separator does not count";
}

// The acknowledgement must repeat what the engine planned. All three rows end up selected with r0
// chosen last, and the echo still lists r0, r1, r2.
TEST_F(LiveUninstallModelTest, TheEchoKeepsTheEnginesOrderAndCountsEveryRelatedRow) {
    reachConfirm();
    model.toggle("r0");
    model.toggle("r1");
    model.toggle("r0");  // selected again, after r1
    model.confirm(snapshots, {});
    // The flow changes to Running inside confirm(), before any engine answer is delivered, so the
    // sheet cannot be confirmed a second time in between.
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Running{QStringLiteral("Editor")}));
    settle();
    ASSERT_TRUE(echoed.has_value());
    EXPECT_EQ(*echoed, (mvengine::UninstallAck{.planId = "plan-u",
                                               .bundleBytes = 1000,
                                               .relatedCount = 3,
                                               .selectedRelatedIds = {"r0", "r1", "r2"}}));
    EXPECT_EQ(startedWith, atConfirm) << "started with the snapshot taken at the confirmation";
    // One snapshot belongs to the planning and one to the confirmation. The start uses the later
    // one, so applications opened while the sheet was showing are taken into account.
    EXPECT_EQ(snapshots->taken, 2u);
    EXPECT_EQ(model.quitPhase(), QuitWorkPhase::active);
    EXPECT_EQ(model.mutation().receipt.get(), receipt);
}

TEST_F(LiveUninstallModelTest, AConfirmationWithoutAnEngineStaysOnTheSheet) {
    LiveUninstallModel shown{LiveMutationTiming::manual(scheduler)};
    // Setting the flow directly shows a plan without a start(), so the model was handed no runner.
    // The confirmation then has nothing to call and must leave the sheet as it is.
    shown.setFlow(Flows::Confirm{LiveUninstallPlan{.plan = editorPlan()}});
    shown.confirm(snapshots, {});
    settle();
    EXPECT_TRUE(std::holds_alternative<Flows::Confirm>(shown.flow()));
    EXPECT_TRUE(calls.empty());
}

// A stop between the confirmation and the start must keep the start from being sent, and the plan
// must be given back because no operation will use it. A reset closes the flow, while a quit latch
// leaves a Failed one. Either way nothing is left for a quit to wait for.
TEST_F(LiveUninstallModelTest, AStopBeforeTheStartGivesThePlanBackAndStartsNothing) {
    struct Case {
        const char* name;
        bool quit;
        Flows::Flow expected;
    };
    const std::vector<Case> cases{
        {"a reset closes the flow", false, Flows::None{}},
        {"a quit latch fails it", true, Flows::Failed{QStringLiteral("Editor"), false}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        calls.clear();
        LiveUninstallModel confirming{LiveMutationTiming::manual(scheduler)};
        start(confirming);
        confirming.confirm(snapshots, {});
        // The engine has answered the confirmation; the start is next.
        if (each.quit) {
            confirming.latchQuitStop();
        } else {
            confirming.reset();
        }
        settle();
        EXPECT_EQ(count("start"), 0);
        EXPECT_EQ(count("releasePlan:plan-u"), 1);
        EXPECT_EQ(confirming.flow(), each.expected);
        EXPECT_FALSE(confirming.hasMutationInFlight());
        EXPECT_TRUE(confirming.quitQuiescent());
    }
}

// A plan that the engine refuses to take back holds the run only for a
// bounded number of attempts.
TEST_F(LiveUninstallModelTest, ALastingRefusalToTakeThePlanBackEndsAfterFortyAttempts) {
    planReleaseRefused = true;
    reachConfirm();
    model.confirm(snapshots, {});
    // Latching before anything settles keeps the start from being sent, so what remains of the run
    // is the give-back that the engine keeps refusing.
    model.latchQuitStop();
    settle();
    // More cycles than the attempt limit, so the count shows that the model stopped asking and not
    // that the clock stopped.
    cycle(45);
    EXPECT_EQ(count("releasePlan:plan-u"), liveMutationReleaseAttempts);
    EXPECT_FALSE(model.hasMutationInFlight());
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Failed{QStringLiteral("Editor"), false}));
    // Giving up ends the run but is not forgotten: the failure flag stays set and a quit sees an
    // uncertain state.
    EXPECT_TRUE(model.mutation().releaseFailed.get());
    EXPECT_EQ(model.quitHealth(), QuitStopHealth::uncertain);
}

TEST_F(LiveUninstallModelTest, AFailedConfirmationOrStartFailsTheFlowAndGivesThePlanBack) {
    struct Case {
        const char* name;
        std::optional<EngineError> confirm;
        std::optional<EngineError> start;
        bool refused;
        int releases;
        bool exclusionsUnreadable = false;
    };
    // The two failures differ in how hard the plan is given back. After a failed confirmation a
    // refused release is repeated up to the attempt limit; after a failed start it is tried once,
    // whether or not the engine takes it.
    const std::vector<Case> cases{
        {"the confirmation, with insistence", EngineError::PlanChanged, std::nullopt, true,
         liveMutationReleaseAttempts},
        {"the start, once whatever the answer", std::nullopt, EngineError::JournalUnavailable, true, 1},
        {"the start, taken back at once", std::nullopt, EngineError::NotConfirmed, false, 1},
        {"the start, over exclusions that cannot be read", std::nullopt, EngineError::ExclusionsUnreadable,
         false, 1, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        calls.clear();
        confirmError = each.confirm;
        startError = each.start;
        planReleaseRefused = each.refused;
        LiveUninstallModel confirming{LiveMutationTiming::manual(scheduler)};
        start(confirming);
        confirming.confirm(snapshots, {});
        settle();
        cycle(45);
        EXPECT_EQ(count("releasePlan:plan-u"), each.releases);
        EXPECT_EQ(confirming.flow(),
                  Flows::Flow(Flows::Failed{QStringLiteral("Editor"), false, each.exclusionsUnreadable}));
        EXPECT_FALSE(confirming.hasMutationInFlight());
        EXPECT_EQ(count("poll"), 0);
    }
}

// A receipt must match in both plan id and kind; the two cases each get one of them wrong. The
// model keeps such a receipt and stays busy in Running, since an operation may be under way that
// it cannot identify. It does not give the plan back either, and a quit sees the uncertainty.
TEST_F(LiveUninstallModelTest, AReceiptNamingAnotherPlanIsQuarantined) {
    for (const MutationReceipt& foreign : {MutationReceipt{"plan-other", mvengine::MutationKind::Uninstall},
                                           MutationReceipt{"plan-u", mvengine::MutationKind::Cleanup}}) {
        calls.clear();
        receipt = foreign;
        LiveUninstallModel running{LiveMutationTiming::manual(scheduler)};
        start(running);
        running.confirm(snapshots, {});
        settle();
        // Three cycles leave time for polls that would show up in the log if the operation were
        // followed.
        cycle(3);
        EXPECT_EQ(running.flow(), Flows::Flow(Flows::Running{QStringLiteral("Editor")}));
        EXPECT_EQ(running.mutation().receipt.get(), foreign);
        EXPECT_TRUE(running.mutation().observationFailed.get());
        EXPECT_TRUE(running.isBusy());
        EXPECT_FALSE(running.quitQuiescent());
        EXPECT_EQ(running.quitHealth(), QuitStopHealth::uncertain);
        EXPECT_EQ(count("poll"), 0) << "nothing of the unknown operation is polled, stopped or released";
        EXPECT_EQ(count("releasePlan:plan-u"), 0);
    }
}

TEST_F(LiveUninstallModelTest, TheOwnFinalResultIsShownThenCalledBackThenReleased) {
    reachConfirm();
    // The first result names another plan and must be passed over with observationFailed set; the
    // second is the run's own. The settle after the confirmation takes the first and the next
    // cycle takes the second.
    polls = {finalWith({{"bundle", mvengine::ItemOutcomeTrashed{"Trash"}}}, "plan-elsewhere"),
             finalWith({{"bundle", mvengine::ItemOutcomeTrashed{"Trash"}},
                        {"r0", mvengine::ItemOutcomeTrashed{"Trash"}}})};
    std::vector<std::string> seen;
    // The callback looks at the model from the inside, which pins the order: the result is already
    // the flow, and the operation is still held because its release comes afterwards.
    model.confirm(snapshots, [&] {
        seen.push_back(std::holds_alternative<Flows::Result>(model.flow()) ? "result shown" : "too early");
        EXPECT_TRUE(model.hasMutationInFlight()) << "before the release";
    });
    EXPECT_EQ(model.quitPhase(), QuitWorkPhase::preparing) << "no receipt yet";
    settle();
    EXPECT_TRUE(model.mutation().observationFailed.get())
        << "a final result of another plan is not the run's";
    EXPECT_TRUE(seen.empty());
    cycle();
    EXPECT_EQ(seen, std::vector<std::string>{"result shown"});
    EXPECT_EQ(count("release:plan-u"), 1);
    EXPECT_FALSE(model.hasMutationInFlight()) << "retired after the release";
    EXPECT_TRUE(model.mutation().observationFailed.get()) << "the flags stay until the next confirmation";
    const auto& result = std::get<Flows::Result>(model.flow());
    EXPECT_EQ(result.outcome.appName, QStringLiteral("Editor"));
    // The bundle and its three related rows are kept, including r1, which was not selected, and
    // r2, which the engine's result does not mention.
    EXPECT_EQ(result.outcome.rows.size(), 4u) << "every row of the plan as confirmed";
    EXPECT_TRUE(result.outcome.appRemoved());

    model.cancel();
    EXPECT_TRUE(std::holds_alternative<Flows::Result>(model.flow())) << "a result is closed by finish only";
    model.finish();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    EXPECT_EQ(count("releasePlan:plan-u"), 0) << "a started plan is never given back";
}

// Here the start call itself succeeds and the rejection arrives with the first poll. The engine
// therefore holds an operation that has to be released, whereas an error from the start call leads
// to the plan being given back. The completion callback is not run.
TEST_F(LiveUninstallModelTest, ARejectedStartFailsTheFlowAndStillReleasesTheOperation) {
    struct Case {
        mvengine::MutationStartFailure reason;
        bool exclusionsUnreadable;
    };
    for (const Case& each : {Case{mvengine::MutationStartFailure::StaleScan, false},
                             Case{mvengine::MutationStartFailure::ExclusionsUnreadable, true}}) {
        SCOPED_TRACE(static_cast<int>(each.reason));
        calls.clear();
        LiveUninstallModel rejected{LiveMutationTiming::manual(scheduler)};
        start(rejected);
        polls = {mvengine::MutationPollRejected{each.reason}};
        int finished = 0;
        rejected.confirm(snapshots, [&] { ++finished; });
        settle();
        EXPECT_EQ(rejected.flow(),
                  Flows::Flow(Flows::Failed{QStringLiteral("Editor"), false, each.exclusionsUnreadable}));
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(count("release:plan-u"), 1);
        EXPECT_FALSE(rejected.hasMutationInFlight());
    }
}

// Cancel and finish leave a run alone; reset asks it to stop and remembers to close the flow. The
// final result still has to arrive before the operation can be released, and it is then neither
// shown nor reported through the callback, even though the bundle was moved.
TEST_F(LiveUninstallModelTest, AResetRunStopsEndsInNoneAndCallsNothingBack) {
    reachConfirm();
    int finished = 0;
    model.confirm(snapshots, [&] { ++finished; });
    settle();
    model.cancel();
    model.finish();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Running{QStringLiteral("Editor")})) << "a run keeps its sheet";
    model.reset();
    EXPECT_TRUE(std::holds_alternative<Flows::Running>(model.flow())) << "the run ends first";
    // The end is queued only now, so up to this point the run was pending and the reset had
    // something to stop.
    polls = {finalWith({{"bundle", mvengine::ItemOutcomeTrashed{"Trash"}}})};
    cycle();
    EXPECT_EQ(count("stop"), 1) << "the reset latched a stop";
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    EXPECT_EQ(count("release:plan-u"), 1);
    EXPECT_FALSE(model.hasMutationInFlight());
}

// Health is followed through one run: ok, then stopFailed once the engine refuses the stop, ok
// again as soon as a new latch is made, and uncertain when the engine cannot vouch for the
// outcome. Each latch sends one stop, which gives the two that are counted.
TEST_F(LiveUninstallModelTest, AQuitLatchSendsAFreshStopAndTheHealthFollowsTheRun) {
    reachConfirm();
    stopRefused = true;
    model.confirm(snapshots, {});
    settle();
    EXPECT_EQ(model.quitHealth(), QuitStopHealth::ok);
    model.latchQuitStop();
    cycle();
    EXPECT_EQ(model.quitHealth(), QuitStopHealth::stopFailed);
    stopRefused = false;
    model.latchQuitStop();
    EXPECT_EQ(model.quitHealth(), QuitStopHealth::ok) << "a new request replaces the failed one";
    polls = {mvengine::MutationPollDurabilityUncertain{mvengine::MutationStatus{.receipt = receipt}}};
    // A repeated finalization is answered with Pending, so no final result arrives and the run is
    // still held when the last checks are made.
    engine->onRetryMutationFinalization = [this](const std::string&) -> EngineResult<MutationPoll> {
        return mvengine::MutationPollPending{mvengine::MutationStatus{.receipt = receipt}};
    };
    cycle();
    EXPECT_EQ(count("stop"), 2);
    EXPECT_EQ(model.quitHealth(), QuitStopHealth::uncertain);
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Running{QStringLiteral("Editor")})) << "no stopping mark";
    EXPECT_FALSE(model.quitQuiescent());
}

TEST_F(LiveUninstallModelTest, CancellingAPlanGivesItBackOnceAndClosesOtherFlows) {
    planReleaseRefused = true;
    reachConfirm();
    model.cancel();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    settle();
    // The extra cycles would reveal a retry. Giving back a plan from the sheet is a single
    // attempt, unlike the repeated one after a confirmation has failed.
    cycle(3);
    EXPECT_EQ(count("releasePlan:plan-u"), 1) << "its refusal is ignored";

    for (const Flows::Flow& closed :
         {Flows::Flow(Flows::Blocked{QStringLiteral("Editor"), mvengine::UninstallBlock::Running}),
          Flows::Flow(Flows::Failed{QStringLiteral("Editor"), false})}) {
        model.setFlow(closed);
        model.cancel();
        EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    }
    // A flow that is still planning ignores both cancel and finish; of the calls tried in these
    // tests, reset and the quit latch close it.
    model.setFlow(Flows::Planning{QStringLiteral("Editor")});
    model.cancel();
    model.finish();
    EXPECT_TRUE(std::holds_alternative<Flows::Planning>(model.flow()));
}

// The limit is inclusive: 4294967295 related rows fit and one more does not. The last literal
// needs a std::size_t wider than 32 bits, since braces reject a constant that does not fit.
TEST(LiveUninstallRelatedCountTest, APlanMustFitTheEchosThirtyTwoBitCount) {
    EXPECT_TRUE(LiveUninstallModel::relatedCountFits(0));
    EXPECT_TRUE(LiveUninstallModel::relatedCountFits(std::size_t{0xFFFF'FFFF}));
    EXPECT_FALSE(LiveUninstallModel::relatedCountFits(std::size_t{0x1'0000'0000}));
}

}  // namespace uninstall_model_testing
}  // namespace mvcore
