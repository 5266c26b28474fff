// The store as the quit coordinator's source of work: what runs, in which
// order it is reported, the latched stop of a scan and its preparation, the
// quiescence the coordinator polls for and the health of the stops. The
// Empty Trash and uninstall flows are set by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StoreTestSupport.h"

namespace mvcore::testing {
namespace {

using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::ScanTerminal;

// A store without settings whose scans begin on the startup disk and then
// poll a busy engine on the manual clock.
struct QuitRig {
    FinishingEngineCalls calls;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    // What the engine answers when a session is cancelled.
    std::function<EngineResult<ScanTerminal>(const std::string&)> cancelAnswer =
        [](const std::string& id) -> EngineResult<ScanTerminal> {
        return ScanTerminal{mvengine::ScanTerminalCancelled{id}};
    };
    std::unique_ptr<LiveAppStore> app;

    QuitRig() {
        engine->beginStartupSessionAnswer = [](const std::string&, const std::vector<std::string>&) {
            return EngineResult<std::vector<mvengine::RootHandle>>{};
        };
        engine->pollScanAnswer = [](const std::string&) -> EngineResult<mvengine::ScanBatch> {
            return std::unexpected(EngineError::Busy);
        };
        engine->cancelSessionAnswer = [this](const std::string& id) { return cancelAnswer(id); };
        engine->releaseCancelledSessionAnswer = [](const std::string&) { return EngineResult<void>{}; };
        LiveAppStore::Options options = quietOptions(nullptr, std::make_shared<ScriptedActivity>());
        options.scheduler = clock;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
    }

    ~QuitRig() {
        app.reset();
        settle();
    }

    void start() {
        ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(app->startScan({}).value));
    }
    QuitWork work() { return app->currentQuitWork(); }
};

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
    rig.start();
    ASSERT_TRUE(rig.app->pendingPreparation().has_value());
    EXPECT_EQ(rig.work(), running(QuitWorkKind::scan, QuitWorkPhase::preparing));
    EXPECT_FALSE(rig.app->isQuitQuiescent());

    rig.app->latchQuitStop();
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
    EXPECT_EQ(rig.work(), QuitWork::none());
    EXPECT_TRUE(rig.app->isQuitQuiescent());

    rig.app->state().cancel();
    rig.start();
    settle();
    EXPECT_EQ(rig.work(), running(QuitWorkKind::scan, QuitWorkPhase::active));
    EXPECT_FALSE(rig.app->isQuitQuiescent());
}

TEST(LiveAppStoreQuitTest, DestructiveWorkIsReportedBeforeTheScanInItsOrder) {
    using Trash = LiveTrashModel::Flows;
    using Uninstall = LiveUninstallModel::Flows;
    struct Case {
        const char* name;
        std::optional<LiveCleanupModel::Flows::Flow> cleanup;
        std::optional<Trash::Flow> trash;
        bool trashReceipt;
        std::optional<Uninstall::Flow> uninstall;
        bool uninstallControl;
        QuitWork expected;
    };
    const Case cases[] = {
        {"a cleanup preparing its plan", LiveCleanupModel::Flows::Preparing{}, Trash::Running{}, true,
         Uninstall::Running{}, true, running(QuitWorkKind::trashMove, QuitWorkPhase::preparing)},
        {"Empty Trash before the uninstall", std::nullopt, Trash::Running{}, true, Uninstall::Running{}, true,
         running(QuitWorkKind::emptyTrash, QuitWorkPhase::active)},
        {"an Empty Trash the engine has not taken yet", std::nullopt, Trash::Running{}, false, std::nullopt, false,
         running(QuitWorkKind::emptyTrash, QuitWorkPhase::preparing)},
        {"an Empty Trash plan being prepared", std::nullopt, Trash::Preparing{}, false, std::nullopt, false,
         running(QuitWorkKind::emptyTrash, QuitWorkPhase::preparing)},
        {"an uninstall still holding its operation", std::nullopt, Trash::Confirm{}, false, Uninstall::Result{}, true,
         running(QuitWorkKind::uninstall, QuitWorkPhase::active)},
        {"an uninstall being planned is no work: the scan is", std::nullopt, std::nullopt, false,
         Uninstall::Planning{}, false, running(QuitWorkKind::scan, QuitWorkPhase::active)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuitRig rig;
        rig.start();
        settle();
        if (c.cleanup) rig.app->cleanup().setFlow(*c.cleanup);
        if (c.trash) rig.app->trash().setFlow(*c.trash);
        rig.app->trash().setReceiptHeld(c.trashReceipt);
        if (c.uninstall) rig.app->uninstall().setFlow(*c.uninstall);
        rig.app->uninstall().setMutationControlHeld(c.uninstallControl);
        EXPECT_EQ(rig.work(), c.expected);
        EXPECT_FALSE(rig.app->isQuitQuiescent());
    }
}

TEST(LiveAppStoreQuitTest, StopHealthIsTheWorstOfTheFlowsThatStillWork) {
    struct Case {
        const char* name;
        bool trashWorking;
        QuitStopHealth trash;
        bool uninstallWorking;
        QuitStopHealth uninstall;
        QuitStopHealth expected;
    };
    const Case cases[] = {
        {"uncertain and a failed stop", true, QuitStopHealth::uncertain, true, QuitStopHealth::stopFailed,
         QuitStopHealth::stopFailed},
        {"uncertain alone", true, QuitStopHealth::uncertain, true, QuitStopHealth::ok, QuitStopHealth::uncertain},
        {"a flow with nothing running is not asked", false, QuitStopHealth::stopFailed, true,
         QuitStopHealth::uncertain, QuitStopHealth::uncertain},
        {"nothing working", false, QuitStopHealth::stopFailed, false, QuitStopHealth::stopFailed,
         QuitStopHealth::ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuitRig rig;
        rig.app->trash().setMutationControlHeld(c.trashWorking);
        rig.app->trash().setQuitHealth(c.trash);
        rig.app->uninstall().setMutationControlHeld(c.uninstallWorking);
        rig.app->uninstall().setQuitHealth(c.uninstall);
        EXPECT_EQ(rig.app->quitStopHealth(), c.expected);
    }
}

TEST(LiveAppStoreQuitTest, LatchingStopsHeldOperationsAndGivesUpPreparations) {
    QuitRig rig;
    rig.app->trash().setFlow(LiveTrashModel::Flows::Preparing{});
    rig.app->uninstall().setFlow(LiveUninstallModel::Flows::Running{});
    rig.app->uninstall().setMutationControlHeld(true);
    rig.app->uninstall().setQuitHealth(QuitStopHealth::stopFailed);
    EXPECT_FALSE(rig.app->isQuitQuiescent());

    rig.app->latchQuitStop();
    EXPECT_EQ(rig.app->trash().flow(), LiveTrashModel::Flows::Flow(LiveTrashModel::Flows::None{}));
    EXPECT_TRUE(rig.app->uninstall().quitStopRequested());
    EXPECT_EQ(rig.app->quitStopHealth(), QuitStopHealth::ok) << "a new stop request replaces the failed one";
    EXPECT_FALSE(rig.app->isQuitQuiescent()) << "the uninstall still holds its operation";

    rig.app->uninstall().setMutationControlHeld(false);
    rig.app->uninstall().setFlow(LiveUninstallModel::Flows::Result{});
    EXPECT_TRUE(rig.app->isQuitQuiescent());
}

TEST(LiveAppStoreQuitTest, AnUninstallBeingPlannedKeepsTheQuitWaitingUntilTheLatchAbandonsIt) {
    QuitRig rig;
    rig.app->uninstall().setFlow(LiveUninstallModel::Flows::Planning{});
    EXPECT_FALSE(rig.app->isQuitQuiescent());
    rig.app->latchQuitStop();
    EXPECT_TRUE(rig.app->isQuitQuiescent());
}

TEST(LiveAppStoreQuitTest, AQuitPendingPausesTheBackgroundScansUntilWithdrawn) {
    QuitRig rig;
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
    std::optional<QuitWork> shown;
    std::function<void(QuitDecision)> decide;
    void confirmQuit(const QuitWork& work, std::function<void(QuitDecision)> decision) override {
        shown = work;
        decide = std::move(decision);
    }
};

class RecordedRefusals final : public QuitNoticePresenting, public TerminationReplying {
public:
    std::vector<QuitRefusal> refusals;
    std::vector<bool> replies;
    void presentQuitRefused(QuitRefusal refusal) override { refusals.push_back(refusal); }
    void reply(bool shouldTerminate) override { replies.push_back(shouldTerminate); }
};

struct CoordinatedQuit {
    QuitRig rig;
    std::shared_ptr<HeldConfirmation> confirmation = std::make_shared<HeldConfirmation>();
    std::shared_ptr<RecordedRefusals> answers = std::make_shared<RecordedRefusals>();
    // The store outlives the coordinator, which only borrows it.
    AppLifecycleCoordinator coordinator{std::shared_ptr<QuitWorkSource>(rig.app.get(), [](QuitWorkSource*) {}),
                                        confirmation, answers, answers, rig.clock, QuitPolicy{}};
};

TEST(LiveAppStoreQuitTest, QuittingDuringAScanStopsItAndTerminates) {
    CoordinatedQuit quit;
    quit.rig.start();
    settle();
    EXPECT_EQ(quit.coordinator.requestTermination(), TerminationAnswer::later);
    EXPECT_EQ(quit.confirmation->shown, running(QuitWorkKind::scan, QuitWorkPhase::active));
    EXPECT_TRUE(quit.rig.app->backgroundScans().isQuitPending());

    quit.confirmation->decide(QuitDecision::quit);
    EXPECT_FALSE(quit.rig.app->isScanning());
    EXPECT_TRUE(std::holds_alternative<AppLifecycleCoordinator::Terminated>(quit.coordinator.state()));
    EXPECT_EQ(quit.answers->replies, std::vector<bool>{true});
}

TEST(LiveAppStoreQuitTest, AnOperationThatDoesNotStopInTimeKeepsTheApplicationOpen) {
    CoordinatedQuit quit;
    quit.rig.app->uninstall().setFlow(LiveUninstallModel::Flows::Running{});
    quit.rig.app->uninstall().setReceiptHeld(true);
    quit.rig.app->uninstall().setMutationControlHeld(true);
    quit.rig.app->uninstall().setQuitHealth(QuitStopHealth::uncertain);
    EXPECT_EQ(quit.coordinator.requestTermination(), TerminationAnswer::later);
    EXPECT_EQ(quit.confirmation->shown, running(QuitWorkKind::uninstall, QuitWorkPhase::active));

    quit.confirmation->decide(QuitDecision::quit);
    EXPECT_TRUE(quit.rig.app->uninstall().quitStopRequested());
    quit.rig.clock->advance(QuitPolicy{}.stopBound);
    EXPECT_EQ(quit.answers->refusals, std::vector<QuitRefusal>{QuitRefusal::uncertain});
    EXPECT_EQ(quit.answers->replies, std::vector<bool>{false});
    EXPECT_FALSE(quit.rig.app->backgroundScans().isQuitPending());
}

}  // namespace
}  // namespace mvcore::testing
