// The store as the quit coordinator's source of work: what runs, in which
// order it is reported, the latched stop of a scan and its preparation, the
// quiescence the coordinator polls for and the health of the stops. The
// Empty Trash and uninstall flows run on the scripted engine.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "MVCore/store/EngineCapabilities.h"
#include "StoreTestSupport.h"

namespace mvcore::testing {
namespace {

using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::ScanTerminal;

// How far the Empty Trash flow of a test has gone.
enum class TrashStage : std::uint8_t {
    // driveTrash() returns at once for this stage and never asks for a plan.
    none,
    // Planning, the engine answering busy.
    preparing,
    // A plan of two items awaits confirmation.
    confirm,
    // Confirmed; the engine has not answered the confirmation yet.
    starting,
    // Started and followed: every poll answers pending.
    running,
};

// A store without settings whose scans begin on the startup disk and then
// poll a busy engine on the manual clock. Its Empty Trash runs on the same
// engine: the plan "trash-plan", started as an Empty Trash of that id, whose
// polls answer pending until the rig ends. So does its uninstall of
// "Editor", the plan "plan-u", whose polls answer from `uninstallPolls`, then
// pending.
struct QuitRig {
    // Members are initialised in this order, so `engine` exists when `trashRunner` is built from
    // it. The engine's scripted answers capture `this` and read the flags below at the time of the
    // call: a test can change an answer midway, and the rig must stay at its address.
    FinishingEngineCalls calls;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    // What the engine answers when a session is cancelled.
    std::function<EngineResult<ScanTerminal>(const std::string&)> cancelAnswer =
        [](const std::string& id) -> EngineResult<ScanTerminal> {
        // Names the session that was cancelled, which lets the store's state end. A test that
        // wants the state to go on running answers another id.
        return ScanTerminal{mvengine::ScanTerminalCancelled{id}};
    };
    std::unique_ptr<LiveAppStore> app;
    // The flows are driven from here while a scan runs, which the store's
    // own Empty Trash gate refuses.
    std::shared_ptr<TrashEmptying> trashRunner = std::make_shared<EngineCapabilities>(engine);
    const mvengine::MutationReceipt trashReceipt{"trash-plan", mvengine::MutationKind::EmptyTrash};
    const mvengine::MutationReceipt uninstallReceipt{"plan-u", mvengine::MutationKind::Uninstall};
    // While set, planning an Empty Trash answers busy, which holds the flow in its preparing
    // stage.
    bool trashPlanBusy = false;
    // How many of the next Empty Trash polls answer busy. With 1, the next one fails and the one
    // after it is pending again. Uninstall polls are answered earlier in the script and do not use
    // it up.
    int failingPolls = 0;
    bool stopFails = false;
    // Taken from the front, one for each uninstall poll. A single uncertain answer is therefore
    // heard once, and the polls after it are pending.
    std::deque<mvengine::MutationPoll> uninstallPolls;
    bool uninstallStopFails = false;
    // Every operation still followed ends: its polls are rejected.
    bool ending = false;

    QuitRig() {
        engine->beginStartupSessionAnswer = [](const std::string&, const std::vector<std::string>&) {
            return EngineResult<std::vector<mvengine::RootHandle>>{};
        };
        engine->pollScanAnswer = [](const std::string&) -> EngineResult<mvengine::ScanBatch> {
            return std::unexpected(EngineError::Busy);
        };
        // Goes through the member instead of copying it, so a test can replace `cancelAnswer`
        // after the store is built.
        engine->cancelSessionAnswer = [this](const std::string& id) { return cancelAnswer(id); };
        engine->releaseCancelledSessionAnswer = [](const std::string&) { return EngineResult<void>{}; };
        scriptTrash();
        scriptUninstall();
        LiveAppStore::Options options = quietOptions(nullptr, std::make_shared<ScriptedActivity>());
        options.scheduler = clock;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
    }

    ~QuitRig() {
        // Set before the clock moves, so that planning and polls still being retried get a final
        // answer while the store is alive. The stop failures are cleared so that a last stop
        // request is accepted. Five cycles give the flows 0.5 s of manual time, and the store goes
        // before the members its engine answers read.
        ending = true;
        stopFails = false;
        uninstallStopFails = false;
        for (int step = 0; step < 5; ++step) cycle();
        app.reset();
        settle();
    }

    void scriptTrash() {
        engine->onPlanEmptyTrash = [this]() -> EngineResult<mvengine::EmptyTrashPlan> {
            // Tested before the busy flag: a plan held in preparation would otherwise be answered
            // busy again during teardown.
            if (ending) return std::unexpected(EngineError::Unsupported);
            if (trashPlanBusy) return std::unexpected(EngineError::Busy);
            mvengine::EmptyTrashPlan plan;
            plan.planId = "trash-plan";
            plan.itemCount = 2;
            plan.totalBytes = 4096;
            return plan;
        };
        engine->onConfirmEmptyTrash =
            [](const mvengine::EmptyTrashAck& ack) -> EngineResult<mvengine::EmptyTrashConfirmation> {
            return mvengine::EmptyTrashConfirmation{.planId = ack.planId, .token = "token"};
        };
        engine->onStartEmptyTrash = [this](const std::string&,
                                           const std::string&) -> EngineResult<mvengine::MutationReceipt> {
            return trashReceipt;
        };
        engine->onPollMutation = [this](const std::string& id) -> EngineResult<mvengine::MutationPoll> {
            // Comes before both scripts, so it overrides queued uninstall answers and failing
            // polls alike, whichever operation is polled.
            if (ending)
                return mvengine::MutationPollRejected{mvengine::MutationStartFailure::WorkerUnavailable};
            // Both flows poll through this one function, and only the operation id tells them
            // apart.
            if (id == uninstallReceipt.operationId) {
                if (uninstallPolls.empty())
                    return mvengine::MutationPollPending{
                        mvengine::MutationStatus{.receipt = uninstallReceipt}};
                mvengine::MutationPoll answer = uninstallPolls.front();
                uninstallPolls.pop_front();
                return answer;
            }
            if (failingPolls > 0) {
                --failingPolls;
                return std::unexpected(EngineError::Busy);
            }
            return mvengine::MutationPollPending{mvengine::MutationStatus{.receipt = trashReceipt}};
        };
        // Retrying does not settle the matter: the finalization is still uncertain, so an
        // uninstall that was told so once is not reported as finished by a retry.
        engine->onRetryMutationFinalization =
            [this](const std::string&) -> EngineResult<mvengine::MutationPoll> {
            return mvengine::MutationPollDurabilityUncertain{
                mvengine::MutationStatus{.receipt = uninstallReceipt}};
        };
        engine->onRequestMutationStop =
            [this](const std::string& id) -> EngineResult<mvengine::MutationStatus> {
            // Each flow has its own failure flag, so one stop can be refused while the other is
            // accepted. A refusal is a busy error, and an acceptance returns the receipt with
            // `stopRequested` set.
            if (id == uninstallReceipt.operationId) {
                if (uninstallStopFails) return std::unexpected(EngineError::Busy);
                return mvengine::MutationStatus{.receipt = uninstallReceipt, .stopRequested = true};
            }
            if (stopFails) return std::unexpected(EngineError::Busy);
            return mvengine::MutationStatus{.receipt = trashReceipt, .stopRequested = true};
        };
        engine->onReleaseMutationResult = [](const std::string&) { return EngineResult<void>{}; };
        engine->onReleaseEmptyTrash = [](const std::string&) { return EngineResult<void>{}; };
    }

    void scriptUninstall() {
        engine->onPlanUninstall = [](const std::string&,
                                     const std::optional<std::vector<mvengine::RunningAppInput>>&)
            -> EngineResult<mvengine::UninstallPlanResult> {
            mvengine::UninstallPlanInfo plan;
            plan.planId = "plan-u";
            plan.appName = "Editor";
            return mvengine::UninstallPlanResultReady{plan};
        };
        engine->onConfirmUninstall =
            [](const mvengine::UninstallAck& ack) -> EngineResult<mvengine::UninstallConfirmation> {
            return mvengine::UninstallConfirmation{.planId = ack.planId, .token = "token"};
        };
        engine->onStartUninstall = [this](const std::string&, const std::string&,
                                          const std::optional<std::vector<mvengine::RunningAppInput>>&)
            -> EngineResult<mvengine::MutationReceipt> { return uninstallReceipt; };
    }

    // The uninstall of "Editor", planned, confirmed and started on the
    // engine.
    void holdUninstall() {
        // The first settle() brings the plan, the second the confirmation, the start and the first
        // poll. An answer put in `uninstallPolls` beforehand is thus already heard when this
        // returns, without moving the clock.
        app->uninstall().start(QStringLiteral("app-editor"), QStringLiteral("Editor"), std::nullopt,
                               std::make_shared<EngineCapabilities>(engine), nullptr);
        settle();
        app->uninstall().confirm(nullptr, {});
        settle();
        // A fatal assertion in a helper only leaves the helper. The calling test goes on, so its
        // later checks may fail as well.
        ASSERT_TRUE(app->uninstall().hasMutationInFlight());
    }
    // The held uninstall's stop request is refused, and the store no longer
    // holds its operation, as `retire` says.
    void failUninstallStop(bool retire) {
        // The flag has to be up before the latch, because the stop request goes out during the
        // cycle that follows it.
        uninstallStopFails = true;
        holdUninstall();
        app->uninstall().latchQuitStop();
        cycle();
        ASSERT_EQ(app->uninstall().quitHealth(), QuitStopHealth::stopFailed);
        // Without `retire` the operation is still held and its polls stay pending, so the failed
        // stop belongs to a flow that still works.
        if (!retire) return;
        // The next poll is rejected, which makes the store drop the operation. The failed stop
        // stays behind in a flow with nothing in flight.
        uninstallPolls = {mvengine::MutationPollRejected{mvengine::MutationStartFailure::WorkerUnavailable}};
        cycle();
        ASSERT_FALSE(app->uninstall().hasMutationInFlight());
    }

    // Does not settle, so the scan is still in its preparation on return. Tests that need a scan
    // being polled call settle() themselves.
    void start() { ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(app->startScan({}).value)); }
    QuitWork work() { return app->currentQuitWork(); }
    // One poll interval.
    void cycle() {
        // The clock moves first to wake what sleeps on it, then settle() runs the work that was
        // woken.
        clock->advance(0.1);
        settle();
    }

    // Walks the flow forward and returns at the stage asked for, checking each stage on the way. A
    // fresh flow is expected, since the walk begins with a new request for a plan.
    void driveTrash(TrashStage stage) {
        using Flows = LiveTrashModel::Flows;
        if (stage == TrashStage::none) return;
        // Set before the request, so that the very first planning answer is already the busy one.
        trashPlanBusy = stage == TrashStage::preparing;
        app->trash().ask(trashRunner);
        settle();
        if (stage == TrashStage::preparing) {
            ASSERT_TRUE(std::holds_alternative<Flows::Preparing>(app->trash().flow()));
            return;
        }
        ASSERT_TRUE(std::holds_alternative<Flows::Confirm>(app->trash().flow()));
        if (stage == TrashStage::confirm) return;
        app->trash().confirm(trashRunner, {}, {});
        // Checked without a settle() in between: the flow shows as running as soon as it is
        // confirmed, before the engine has given a receipt. Stopping here is what sets `starting`
        // apart from `running`.
        ASSERT_TRUE(std::holds_alternative<Flows::Running>(app->trash().flow()));
        if (stage == TrashStage::starting) return;
        settle();
        ASSERT_EQ(app->trash().mutation().receipt.get(), trashReceipt);
    }
};

// A durable finalization the engine cannot vouch for: the quit hears
// "uncertain".
mvengine::MutationPoll uncertainPoll() {
    // Repeats the rig's `uninstallReceipt`, as this function has no rig to read it from. Keep the
    // two equal.
    return mvengine::MutationPollDurabilityUncertain{
        mvengine::MutationStatus{.receipt = {"plan-u", mvengine::MutationKind::Uninstall}}};
}

QuitWork running(QuitWorkKind kind, QuitWorkPhase phase) {
    return QuitWork::running(kind, phase);
}

TEST(LiveAppStoreQuitTest, WithNothingRunningThereIsNoWorkAndNothingToWaitFor) {
    QuitRig rig;
    EXPECT_EQ(rig.work(), QuitWork::none());
    EXPECT_TRUE(rig.app->isQuitQuiescent());
    EXPECT_EQ(rig.app->quitStopHealth(), QuitStopHealth::ok);
}

TEST(LiveAppStoreQuitTest, APreparationCountsUntilItIsGoneEvenAfterTheStopWasLatched) {
    QuitRig rig;
    // Nothing is settled yet, so the preparation has begun and not returned.
    rig.start();
    ASSERT_TRUE(rig.app->pendingPreparation().has_value());
    EXPECT_EQ(rig.work(), running(QuitWorkKind::scan, QuitWorkPhase::preparing));
    EXPECT_FALSE(rig.app->isQuitQuiescent());

    rig.app->latchQuitStop();
    // The latch alone does not remove the preparation. Reporting no work here would let the quit
    // go ahead while a session is still being begun.
    EXPECT_EQ(rig.work(), running(QuitWorkKind::scan, QuitWorkPhase::preparing));
    EXPECT_FALSE(rig.app->isQuitQuiescent());

    // The begun session is given up and the preparation returns.
    settle();
    EXPECT_FALSE(rig.app->pendingPreparation().has_value());
    EXPECT_EQ(rig.work(), QuitWork::none());
    EXPECT_TRUE(rig.app->isQuitQuiescent());
}

TEST(LiveAppStoreQuitTest, ALatchedScanIsNoWorkBeforeItsStateEndsAndALaterScanCountsAgain) {
    QuitRig rig;
    rig.start();
    // Takes the scan past its preparation into polling the busy engine, which is why the phase is
    // now active.
    settle();
    ASSERT_FALSE(rig.app->pendingPreparation().has_value());
    EXPECT_EQ(rig.work(), running(QuitWorkKind::scan, QuitWorkPhase::active));
    EXPECT_FALSE(rig.app->isQuitQuiescent());

    // The engine's answer names another session, so the state keeps running.
    rig.cancelAnswer = [](const std::string&) -> EngineResult<ScanTerminal> {
        return ScanTerminal{mvengine::ScanTerminalCancelled{"elsewhere"}};
    };
    rig.app->latchQuitStop();
    settle();
    ASSERT_TRUE(rig.app->isScanning());
    // The state still says scanning, yet the latched scan no longer counts. An engine that never
    // confirms the cancellation can therefore not hold up the quit.
    EXPECT_EQ(rig.work(), QuitWork::none());
    EXPECT_TRUE(rig.app->isQuitQuiescent());

    // Ends the stuck state by hand so that another scan can start. The latch covered only the
    // earlier scan, so the new one is work again.
    rig.app->state().cancel();
    rig.start();
    settle();
    EXPECT_EQ(rig.work(), running(QuitWorkKind::scan, QuitWorkPhase::active));
    EXPECT_FALSE(rig.app->isQuitQuiescent());
}

TEST(LiveAppStoreQuitTest, DestructiveWorkIsReportedBeforeTheScanInItsOrder) {
    using Uninstall = LiveUninstallModel::Flows;
    struct Case {
        const char* name;
        std::optional<LiveCleanupModel::Flows::Flow> cleanup;
        TrashStage trash;
        std::optional<Uninstall::Flow> uninstall;
        // Whether a real uninstall is held on the engine, apart from the flow that is shown. The
        // case with a `Result` flow and a held operation still counts as active work, so it is the
        // operation that decides there.
        bool uninstallControl;
        QuitWork expected;
    };
    // A scan runs in all of these, so an expected kind other than the scan shows that it comes
    // first. The first case has everything at once and reports the cleanup; without the cleanup,
    // the second reports the Empty Trash. An Empty Trash that only awaits confirmation does not
    // count, and the uninstall behind it is reported.
    const Case cases[] = {
        {"a cleanup preparing its plan", LiveCleanupModel::Flows::Preparing{}, TrashStage::running,
         Uninstall::Running{}, true, running(QuitWorkKind::trashMove, QuitWorkPhase::preparing)},
        {"Empty Trash before the uninstall", std::nullopt, TrashStage::running, Uninstall::Running{}, true,
         running(QuitWorkKind::emptyTrash, QuitWorkPhase::active)},
        {"an Empty Trash the engine has not taken yet", std::nullopt, TrashStage::starting, std::nullopt,
         false, running(QuitWorkKind::emptyTrash, QuitWorkPhase::preparing)},
        {"an Empty Trash plan being prepared", std::nullopt, TrashStage::preparing, std::nullopt, false,
         running(QuitWorkKind::emptyTrash, QuitWorkPhase::preparing)},
        {"an uninstall still holding its operation", std::nullopt, TrashStage::confirm, Uninstall::Result{},
         true, running(QuitWorkKind::uninstall, QuitWorkPhase::active)},
        {"an uninstall being planned prepares work before the scan", std::nullopt, TrashStage::none,
         Uninstall::Planning{}, false, running(QuitWorkKind::uninstall, QuitWorkPhase::preparing)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuitRig rig;
        rig.start();
        settle();
        // The real uninstall comes first, because planning and starting it set the flow
        // themselves. The flow of the case is written last, after the settling in driveTrash(), so
        // that nothing replaces it before the check.
        if (c.uninstallControl) rig.holdUninstall();
        if (c.cleanup) rig.app->cleanup().setFlow(*c.cleanup);
        rig.driveTrash(c.trash);
        if (c.uninstall) rig.app->uninstall().setFlow(*c.uninstall);
        EXPECT_EQ(rig.work(), c.expected);
        EXPECT_FALSE(rig.app->isQuitQuiescent());
    }
}

TEST(LiveAppStoreQuitTest, StopHealthIsTheWorstOfTheFlowsThatStillWork) {
    // The Empty Trash either still runs after a poll failed (uncertain), or
    // has ended after its stop request failed (its stop health is kept).
    struct Case {
        const char* name;
        bool trashWorking;
        bool uninstallWorking;
        // The health the uninstall is brought to, also when it no longer works. `expected` is what
        // the store makes of both flows.
        QuitStopHealth uninstall;
        QuitStopHealth expected;
    };
    // A failed stop outranks uncertain, and uncertain outranks ok. The last two cases leave a
    // failed stop in a flow that has ended: it must not hide the uncertain uninstall in the one,
    // nor count at all in the other.
    const Case cases[] = {
        {"uncertain and a failed stop", true, true, QuitStopHealth::stopFailed, QuitStopHealth::stopFailed},
        {"uncertain alone", true, true, QuitStopHealth::ok, QuitStopHealth::uncertain},
        {"a flow with nothing running is not asked", false, true, QuitStopHealth::uncertain,
         QuitStopHealth::uncertain},
        {"nothing working", false, false, QuitStopHealth::stopFailed, QuitStopHealth::ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuitRig rig;
        rig.driveTrash(TrashStage::running);
        if (c.trashWorking) {
            // One busy poll is enough to make the health uncertain. In the case where the
            // uninstall is ok, holdUninstall() only settles, so the clock stands still and no
            // further poll comes due before the check.
            rig.failingPolls = 1;
            rig.cycle();
            ASSERT_EQ(rig.app->trash().quitHealth(), QuitStopHealth::uncertain);
        } else {
            // The stop is refused in the first cycle. Only then does `ending` reject the polls, so
            // the run ends with the failed stop already recorded.
            rig.stopFails = true;
            rig.app->stopEmptyTrash();
            rig.cycle();
            rig.ending = true;
            rig.cycle();
            rig.cycle();
            ASSERT_FALSE(rig.app->trash().quitPhase().has_value()) << "the run has ended";
            ASSERT_EQ(rig.app->trash().quitHealth(), QuitStopHealth::stopFailed);
            // Has to be lowered again, as it would reject the polls of the uninstall started next.
            rig.ending = false;
        }
        switch (c.uninstall) {
            // An uninstall that should not be working is retired after its failed stop, hence the
            // negation.
            case QuitStopHealth::stopFailed: rig.failUninstallStop(!c.uninstallWorking); break;
            case QuitStopHealth::uncertain:
                // Queued before the start, because the first poll takes it while holdUninstall()
                // settles.
                rig.uninstallPolls = {uncertainPoll()};
                rig.holdUninstall();
                break;
            case QuitStopHealth::ok: rig.holdUninstall(); break;
        }
        ASSERT_EQ(rig.app->uninstall().hasMutationInFlight(), c.uninstallWorking);
        EXPECT_EQ(rig.app->quitStopHealth(), c.expected);
    }
}

TEST(LiveAppStoreQuitTest, LatchingStopsHeldOperationsAndGivesUpPreparations) {
    QuitRig rig;
    // Leaves a held uninstall whose stop was refused, so the latch below has an old failure to
    // replace.
    rig.failUninstallStop(false);
    rig.driveTrash(TrashStage::preparing);
    EXPECT_FALSE(rig.app->isQuitQuiescent());

    rig.app->latchQuitStop();
    EXPECT_EQ(rig.app->trash().flow(), LiveTrashModel::Flows::Flow(LiveTrashModel::Flows::None{}));
    EXPECT_TRUE(rig.app->uninstall().mutation().control.get()->stopWanted());
    // Read before anything is settled: the new request has been made and not answered, although
    // the engine would still refuse it at this point.
    EXPECT_EQ(rig.app->quitStopHealth(), QuitStopHealth::ok) << "a new stop request replaces the failed one";
    // Lowered before the clock moves, so that the repeated stop request is accepted this time.
    rig.uninstallStopFails = false;
    // From here planning would answer a plan of two items. If the abandoned flow still listened,
    // it would move on to its confirmation.
    rig.trashPlanBusy = false;
    rig.cycle();
    EXPECT_EQ(rig.app->trash().flow(), LiveTrashModel::Flows::Flow(LiveTrashModel::Flows::None{}))
        << "the abandoned planning's answer changes nothing";
    EXPECT_FALSE(rig.app->isQuitQuiescent()) << "the uninstall still holds its operation";

    // An accepted stop does not end the operation by itself. The store lets go of it only when a
    // poll gives a final answer, here a rejection.
    rig.uninstallPolls = {mvengine::MutationPollRejected{mvengine::MutationStartFailure::WorkerUnavailable}};
    rig.cycle();
    EXPECT_FALSE(std::holds_alternative<LiveUninstallModel::Flows::Running>(rig.app->uninstall().flow()));
    EXPECT_TRUE(rig.app->isQuitQuiescent());
}

TEST(LiveAppStoreQuitTest, AnUninstallBeingPlannedKeepsTheQuitWaitingUntilTheLatchAbandonsIt) {
    QuitRig rig;
    // Only the flow is set and no operation exists on the engine, so the latch can abandon it at
    // once, with nothing to settle.
    rig.app->uninstall().setFlow(LiveUninstallModel::Flows::Planning{});
    EXPECT_FALSE(rig.app->isQuitQuiescent());
    rig.app->latchQuitStop();
    EXPECT_TRUE(rig.app->isQuitQuiescent());
}

TEST(LiveAppStoreQuitTest, AQuitPendingPausesTheBackgroundScansUntilWithdrawn) {
    QuitRig rig;
    // Called through the interface the coordinator uses, which shows that the store's override
    // reaches its background scans.
    QuitWorkSource& source = *rig.app;
    source.setQuitPending(true);
    EXPECT_TRUE(rig.app->backgroundScans().isQuitPending());
    source.setQuitPending(false);
    EXPECT_FALSE(rig.app->backgroundScans().isQuitPending());
}

// --- with the coordinator ---

// Confirms with the decision a test gives it, once it is shown.
class HeldConfirmation final : public QuitConfirming {
public:
    // Empty until the coordinator asks, so a comparison with a work value also proves that it
    // asked. `decide` is empty until then too, and calling it early throws std::bad_function_call.
    std::optional<QuitWork> shown;
    std::function<void(QuitDecision)> decide;
    void confirmQuit(const QuitWork& work, std::function<void(QuitDecision)> decision) override {
        shown = work;
        decide = std::move(decision);
    }
};

// One object takes both roles and is handed to the coordinator twice, so a test finds the notices
// and the replies in one place.
class RecordedRefusals final : public QuitNoticePresenting, public TerminationReplying {
public:
    std::vector<QuitRefusal> refusals;
    std::vector<bool> replies;
    void presentQuitRefused(QuitRefusal refusal) override { refusals.push_back(refusal); }
    void reply(bool shouldTerminate) override { replies.push_back(shouldTerminate); }
};

// The coordinator is the last member, so it is built when the others are ready and destroyed
// before them. Its pointer to the store has a deleter that does nothing, since the rig's
// unique_ptr owns the store and a second owner would delete it twice. It shares the rig's clock,
// so advancing that clock moves its timers as well.
struct CoordinatedQuit {
    QuitRig rig;
    std::shared_ptr<HeldConfirmation> confirmation = std::make_shared<HeldConfirmation>();
    std::shared_ptr<RecordedRefusals> answers = std::make_shared<RecordedRefusals>();
    // The store outlives the coordinator, which only borrows it.
    AppLifecycleCoordinator coordinator{
        std::shared_ptr<QuitWorkSource>(rig.app.get(), [](QuitWorkSource*) {}),
        confirmation,
        answers,
        answers,
        rig.clock,
        QuitPolicy{}};
};

TEST(LiveAppStoreQuitTest, QuittingDuringAScanStopsItAndTerminates) {
    CoordinatedQuit quit;
    quit.rig.start();
    settle();
    EXPECT_EQ(quit.coordinator.requestTermination(), TerminationAnswer::later);
    EXPECT_EQ(quit.confirmation->shown, running(QuitWorkKind::scan, QuitWorkPhase::active));
    EXPECT_TRUE(quit.rig.app->backgroundScans().isQuitPending());

    // Nothing is settled and the clock does not move after this. Latching the stop, finding the
    // store quiescent and replying all happen inside the call, because a latched scan is no longer
    // work.
    quit.confirmation->decide(QuitDecision::quit);
    EXPECT_FALSE(quit.rig.app->isScanning());
    EXPECT_TRUE(std::holds_alternative<AppLifecycleCoordinator::Terminated>(quit.coordinator.state()));
    EXPECT_EQ(quit.answers->replies, std::vector<bool>{true});
}

TEST(LiveAppStoreQuitTest, AnOperationThatDoesNotStopInTimeKeepsTheApplicationOpen) {
    CoordinatedQuit quit;
    // The uncertain answer is heard while the uninstall is started, before the quit is requested.
    quit.rig.uninstallPolls = {uncertainPoll()};
    quit.rig.holdUninstall();
    ASSERT_EQ(quit.rig.app->uninstall().quitHealth(), QuitStopHealth::uncertain);
    EXPECT_EQ(quit.coordinator.requestTermination(), TerminationAnswer::later);
    EXPECT_EQ(quit.confirmation->shown, running(QuitWorkKind::uninstall, QuitWorkPhase::active));

    quit.confirmation->decide(QuitDecision::quit);
    EXPECT_TRUE(quit.rig.app->uninstall().mutation().control.get()->stopWanted());
    // Moves the clock by the whole bound at once. The uninstall still holds its operation then, so
    // the coordinator gives up and takes the reason for its refusal from the store's stop health.
    quit.rig.clock->advance(QuitPolicy{}.stopBound);
    EXPECT_EQ(quit.answers->refusals, std::vector<QuitRefusal>{QuitRefusal::uncertain});
    EXPECT_EQ(quit.answers->replies, std::vector<bool>{false});
    // A refused quit withdraws the pending mark, or the background scans would stay paused in an
    // application that remains open.
    EXPECT_FALSE(quit.rig.app->backgroundScans().isQuitPending());
}

}  // namespace
}  // namespace mvcore::testing
