/*
 * Drives the quit coordinator by hand from a request through the dialog and the stop to the reply,
 * with no real waiting. A fake work source supplies the work, its stop health and the time it
 * falls quiet, while a fake user keeps the dialogs, answers, refusals and replies for the tests to
 * read. Both go by the coordinator's manual clock, so the moment of a reply can be checked. The
 * kept answers let a test reply late or twice, which is how stale attempts are tried. Separate
 * tables check the dialog texts and the version footer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

// Work whose quiescence and stop health follow the manual clock.
class ScriptedWork final : public QuitWorkSource {
public:
    // The clock is kept by reference, so the scheduler has to outlive this object.
    explicit ScriptedWork(const ManualScheduler& clock) : clock_(clock) {}

    QuitWork currentQuitWork() override { return work; }
    void setQuitPending(bool pending) override { pendingCalls.push_back(pending); }
    void latchQuitStop() override { ++latches; }
    // The bound is inclusive: with `quiescentFrom` at 0 the work is quiescent on the untouched
    // clock.
    bool isQuitQuiescent() const override { return quiescentFrom && clock_.now() >= *quiescentFrom; }
    QuitStopHealth quitStopHealth() const override { return health; }

    QuitWork work = QuitWork::running(QuitWorkKind::trashMove, QuitWorkPhase::active);
    std::optional<double> quiescentFrom;  // never when absent
    QuitStopHealth health = QuitStopHealth::ok;
    std::vector<bool> pendingCalls;
    int latches = 0;

private:
    const ManualScheduler& clock_;
};

class RecordingUser final : public QuitConfirming, public QuitNoticePresenting, public TerminationReplying {
public:
    // Nothing is answered here. The callback is stored, and the test decides when to call it, how
    // often and in what order.
    void confirmQuit(const QuitWork& work, std::function<void(QuitDecision)> decide) override {
        dialogs.push_back(work);
        decisions.push_back(std::move(decide));
    }
    void presentQuitRefused(QuitRefusal refusal) override { refusals.push_back(refusal); }
    void reply(bool shouldTerminate) override { replies.push_back({shouldTerminate, clockAtReply()}); }

    struct Reply {
        bool terminate;
        double at;
        bool operator==(const Reply&) const = default;
    };

    std::function<double()> clockAtReply;
    std::vector<QuitWork> dialogs;
    std::vector<std::function<void(QuitDecision)>> decisions;
    std::vector<QuitRefusal> refusals;
    std::vector<Reply> replies;
};

class AppLifecycleCoordinatorTest : public ::testing::Test {
protected:
    AppLifecycleCoordinatorTest() {
        // The member initializers below have run by now, so `clock` and `user` exist. The lambda
        // holds its own share of the clock rather than `this`.
        user->clockAtReply = [clock = clock] { return clock->now(); };
    }

    // Members are built in the order of declaration: `work` dereferences `clock`, and
    // `coordinator` takes all three, so it has to stay last.
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedWork> work = std::make_shared<ScriptedWork>(*clock);
    std::shared_ptr<RecordingUser> user = std::make_shared<RecordingUser>();
    // One object plays the three user-facing roles. The policy allows 5 seconds for the stop and
    // polls every 0.1 seconds.
    AppLifecycleCoordinator coordinator{work, user, user, user, clock, QuitPolicy{5, 0.1}};

    // Asks to quit and answers the dialog with Quit.
    void quitWhileWorking() {
        // Expects exactly one stored answer, so it serves only a test's first attempt.
        ASSERT_EQ(coordinator.requestTermination(), TerminationAnswer::later);
        ASSERT_EQ(user->decisions.size(), 1u);
        user->decisions.back()(QuitDecision::quit);
    }
};

TEST_F(AppLifecycleCoordinatorTest, WithoutWorkTheApplicationTerminatesAtOnceAndStaysSo) {
    work->work = QuitWork::none();
    EXPECT_EQ(coordinator.requestTermination(), TerminationAnswer::now);
    EXPECT_EQ(coordinator.requestTermination(), TerminationAnswer::now);
    EXPECT_TRUE(user->dialogs.empty());
    EXPECT_EQ(coordinator.state(), AppLifecycleCoordinator::State(AppLifecycleCoordinator::Terminated{}));
    // One entry for two requests: a repeat after termination does not announce the quit again.
    EXPECT_EQ(work->pendingCalls, std::vector<bool>{true}) << "the quit stays pending";
}

TEST_F(AppLifecycleCoordinatorTest, CancelKeepsTheApplicationOpenAndClearsThePendingQuit) {
    EXPECT_EQ(coordinator.requestTermination(), TerminationAnswer::later);
    EXPECT_EQ(user->dialogs, std::vector<QuitWork>{work->work});
    EXPECT_EQ(coordinator.state(), AppLifecycleCoordinator::State(AppLifecycleCoordinator::Confirming{1}));
    EXPECT_EQ(coordinator.requestTermination(), TerminationAnswer::later) << "a second request while asking";
    EXPECT_EQ(user->dialogs.size(), 1u);

    user->decisions[0](QuitDecision::cancel);
    EXPECT_EQ(coordinator.state(), AppLifecycleCoordinator::State(AppLifecycleCoordinator::Idle{}));
    EXPECT_EQ(work->pendingCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(user->replies, (std::vector<RecordingUser::Reply>{{false, 0}}));
    EXPECT_EQ(work->latches, 0);
}

// The work is looked at again when the answer comes. Nothing is left to stop by then, so no stop
// is latched and no timer remains.
TEST_F(AppLifecycleCoordinatorTest, WorkThatEndedWhileAskingTerminatesWithoutAStop) {
    coordinator.requestTermination();
    work->work = QuitWork::none();
    user->decisions[0](QuitDecision::quit);
    EXPECT_EQ(work->latches, 0);
    EXPECT_EQ(user->replies, (std::vector<RecordingUser::Reply>{{true, 0}}));
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(AppLifecycleCoordinatorTest, WorkQuiescentAtTheFirstPollTerminatesBeforeAnyTimer) {
    // The clock stands at 0, so the poll made while the answer is handled already finds the work
    // quiescent. The reply comes without the clock being advanced.
    work->quiescentFrom = 0;
    quitWhileWorking();
    EXPECT_EQ(work->latches, 1);
    EXPECT_EQ(user->replies, (std::vector<RecordingUser::Reply>{{true, 0}}));
    EXPECT_EQ(clock->pendingCount(), 0u) << "both jobs are cancelled";
}

TEST_F(AppLifecycleCoordinatorTest, WorkQuiescentAfterAWhileTerminatesAtTheNextPoll) {
    // Falls between two polls: the one at 1.0 still finds the work busy, and the one at 1.1 is the
    // first past 1.05.
    work->quiescentFrom = 1.05;
    quitWhileWorking();
    EXPECT_EQ(coordinator.state(), AppLifecycleCoordinator::State(AppLifecycleCoordinator::Stopping{1}));
    EXPECT_EQ(coordinator.requestTermination(), TerminationAnswer::later) << "a request while stopping";
    EXPECT_EQ(user->dialogs.size(), 1u);
    clock->advance(1.0);
    EXPECT_TRUE(user->replies.empty());
    // This brings the clock to 5.0, the stop bound itself. A single reply shows that the bound's
    // job no longer acts once a poll has succeeded.
    clock->advance(4.0);
    ASSERT_EQ(user->replies.size(), 1u);
    EXPECT_TRUE(user->replies[0].terminate);
    // Compared with a tolerance because repeated steps of 0.1 do not add up exactly in binary
    // floating point.
    EXPECT_NEAR(user->replies[0].at, 1.1, 1e-9);
    EXPECT_EQ(coordinator.state(), AppLifecycleCoordinator::State(AppLifecycleCoordinator::Terminated{}));
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(AppLifecycleCoordinatorTest, WorkNeverQuiescentIsRefusedAtTheStopBoundByItsHealth) {
    struct Case {
        QuitStopHealth health;
        QuitRefusal refusal;
        const char* body;
    };
    const Case cases[] = {
        {QuitStopHealth::ok, QuitRefusal::stillStopping,
         "Morvane is still waiting for a file operation to finish. It cannot confirm that quitting is safe yet. "
         "You can try Quit again."},
        {QuitStopHealth::uncertain, QuitRefusal::uncertain,
         "Morvane cannot confirm what the last file operation did. Check History before quitting. Morvane stays "
         "open so nothing is reported falsely."},
    };
    for (const Case& c : cases) {
        // These hide the fixture's members of the same names, so each case starts at time 0 with a
        // coordinator that has no past attempt.
        auto clock = std::make_shared<ManualScheduler>();
        auto work = std::make_shared<ScriptedWork>(*clock);
        auto user = std::make_shared<RecordingUser>();
        user->clockAtReply = [clock] { return clock->now(); };
        work->health = c.health;
        AppLifecycleCoordinator coordinator(work, user, user, user, clock, QuitPolicy{5, 0.1});
        coordinator.requestTermination();
        user->decisions[0](QuitDecision::quit);
        // 4.9 stays short of the 5 second bound, and the further 0.2 passes it at 5.1. The reply
        // is still stamped 5, since the clock shows a job's due time while that job runs.
        clock->advance(4.9);
        EXPECT_TRUE(user->replies.empty());
        clock->advance(0.2);
        EXPECT_EQ(user->replies, (std::vector<RecordingUser::Reply>{{false, 5}}));
        EXPECT_EQ(user->refusals, std::vector<QuitRefusal>{c.refusal});
        EXPECT_EQ(coordinator.lastRefusal(), c.refusal);
        EXPECT_EQ(QuitRefusalContent(c.refusal).body, QString::fromUtf8(c.body));
        EXPECT_EQ(QuitRefusalContent(c.refusal).title, "Morvane is still working");
        // A refusal ends the attempt completely: back to idle, the pending mark cleared and no job
        // left, so the user can quit again.
        EXPECT_EQ(coordinator.state(), AppLifecycleCoordinator::State(AppLifecycleCoordinator::Idle{}));
        EXPECT_EQ(work->pendingCalls, (std::vector<bool>{true, false}));
        EXPECT_EQ(clock->pendingCount(), 0u);
    }
}

TEST_F(AppLifecycleCoordinatorTest, AFailedStopIsRefusedAtOnceEvenWhenQuiescent) {
    work->health = QuitStopHealth::stopFailed;
    // Quiescence and the failed stop both hold at the first poll, and the failed stop wins. The
    // refusal comes at time 0 instead of waiting for the 5 second bound.
    work->quiescentFrom = 0;
    quitWhileWorking();
    EXPECT_EQ(user->replies, (std::vector<RecordingUser::Reply>{{false, 0}}));
    EXPECT_EQ(user->refusals, std::vector<QuitRefusal>{QuitRefusal::stopFailed});
    EXPECT_EQ(QuitRefusalContent(QuitRefusal::stopFailed).body,
              "Morvane could not ask the file operation to stop, so it stays open. You can try Quit again.");
    EXPECT_EQ(clock->pendingCount(), 0u);

    // A new request starts a new attempt, and its dialog clears the refusal.
    work->health = QuitStopHealth::ok;
    EXPECT_EQ(coordinator.requestTermination(), TerminationAnswer::later);
    EXPECT_EQ(coordinator.state(), AppLifecycleCoordinator::State(AppLifecycleCoordinator::Confirming{2}));
    EXPECT_EQ(coordinator.lastRefusal(), std::nullopt);
}

TEST_F(AppLifecycleCoordinatorTest, AnAnswerOrATimerOfAnOlderAttemptIsIgnored) {
    coordinator.requestTermination();
    user->decisions[0](QuitDecision::cancel);
    coordinator.requestTermination();
    ASSERT_EQ(user->decisions.size(), 2u);

    // This callback belongs to attempt 1 while attempt 2 is asking. It must not stop the work or
    // send a reply, so the one reply counted here is that of the cancel.
    user->decisions[0](QuitDecision::quit);  // the first dialog, answered late
    EXPECT_EQ(coordinator.state(), AppLifecycleCoordinator::State(AppLifecycleCoordinator::Confirming{2}));
    EXPECT_EQ(work->latches, 0);
    EXPECT_EQ(user->replies.size(), 1u);

    // A stop of attempt 2 that is refused; a late answer of its dialog then
    // changes nothing either.
    work->health = QuitStopHealth::stopFailed;
    // The first call latches the stop, is refused at once and ends the attempt; the second finds
    // nothing to answer. That gives one latch and two replies, the cancel's and the refusal's.
    user->decisions[1](QuitDecision::quit);
    user->decisions[1](QuitDecision::quit);
    EXPECT_EQ(work->latches, 1);
    EXPECT_EQ(user->replies.size(), 2u);
    // Goes well past the 5 second bound, so a timer left from the stop would add a second refusal.
    clock->advance(10);
    EXPECT_EQ(user->refusals.size(), 1u);
}

TEST(QuitDialogContentTest, TitleAndBodyFollowTheKindNeverThePhase) {
    struct Case {
        QuitWork work;
        const char* title;
        const char* body;
    };
    // Uninstall is given in its preparing phase yet has the text of items being moved, since the
    // phase plays no part.
    const Case cases[] = {
        {QuitWork::none(), "Quit Morvane?", ""},
        {QuitWork::running(QuitWorkKind::scan, QuitWorkPhase::preparing), "Quit Morvane while scanning?",
         "The scan stops and its incomplete results are discarded. Nothing on your Mac has been changed."},
        {QuitWork::running(QuitWorkKind::trashMove, QuitWorkPhase::active),
         "Quit Morvane while moving items to the Trash?",
         "Morvane finishes the item it is moving, then stops. Items already moved stay in the Trash and are listed "
         "in History."},
        {QuitWork::running(QuitWorkKind::emptyTrash, QuitWorkPhase::active), "Quit Morvane while emptying the Trash?",
         "Morvane finishes the item it is deleting, then stops. Items already deleted cannot be restored. The "
         "operation is listed in History."},
        {QuitWork::running(QuitWorkKind::uninstall, QuitWorkPhase::preparing),
         "Quit Morvane while uninstalling an app?",
         "Morvane finishes the item it is moving, then stops. Items already moved stay in the Trash. Review History "
         "to see what was moved."},
    };
    for (const Case& c : cases) {
        const QuitDialogContent content(c.work);
        EXPECT_EQ(content.title, QString::fromUtf8(c.title));
        EXPECT_EQ(content.body, QString::fromUtf8(c.body));
        EXPECT_EQ(content.buttons, (std::vector<QuitDecision>{QuitDecision::cancel, QuitDecision::quit}));
    }
    const QuitWork scan = QuitWork::running(QuitWorkKind::scan, QuitWorkPhase::preparing);
    EXPECT_EQ(QuitDialogContent(scan), QuitDialogContent(QuitWork::running(QuitWorkKind::scan, QuitWorkPhase::active)));
    EXPECT_EQ(QuitDialogContent::label(QuitDecision::cancel), "Cancel");
    EXPECT_EQ(QuitDialogContent::label(QuitDecision::quit), "Quit");
    EXPECT_EQ(QuitRefusalContent::keepOpenLabel(), "Keep Open");
}

TEST(AppVersionTest, FooterUsesTheVersionTextsThatArePresent) {
    struct Case {
        std::optional<QVariantMap> info;
        const char* footer;
    };
    // An entry is used only when it holds text: the numbers 2.1 and 57 leave the bare name, as do
    // an unrelated key and absent information. A build number alone still goes in parentheses.
    const Case cases[] = {
        {QVariantMap{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "57"}}, "Morvane 2.1 (57)"},
        {QVariantMap{{"CFBundleShortVersionString", "2.1"}}, "Morvane 2.1"},
        {QVariantMap{{"CFBundleVersion", "57"}}, "Morvane (57)"},
        {QVariantMap{{"CFBundleShortVersionString", 2.1}, {"CFBundleVersion", 57}}, "Morvane"},
        {QVariantMap{{"CFBundleName", "Morvane"}}, "Morvane"},
        {std::nullopt, "Morvane"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppVersion::footer(c.info), QString::fromUtf8(c.footer));
    }
}

}  // namespace
}  // namespace mvcore
