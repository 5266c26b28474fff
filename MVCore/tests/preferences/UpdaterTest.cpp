/*
 * Checks how the updater flags are stored, how overlapping update checks share one request, which
 * texts the user sees, and when an install has to wait. The store tests keep a pointer to the
 * backing they hand to the store, so they can plant raw values and refuse writes underneath it.
 * The service test holds a coroutine suspended until it resumes the handle itself. The gate tests
 * set the work and the quit state by hand and then advance a manual clock, because a waiting
 * install is tried again only when that clock moves.
 */
#include "MVCore/preferences/Updater.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <optional>

#include "MVCore/consent/ConsentBacking.h"
#include "QtPrinting.h"
#include "consent/ConsentFakes.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::MemoryBacking;
using Store = UserDefaultsUpdaterPreferencesStore;

// Cases are planted straight into the backing, since save() can only produce the two valid
// spellings.
TEST(UpdaterPreferencesTest, StoredFlagsReadBackAndAnythingElseReadsFalse) {
    auto backing = std::make_shared<MemoryBacking>();
    Store store(backing);
    EXPECT_EQ(store.load(), UpdaterPreferences::defaultPreferences()) << "nothing stored";

    ASSERT_TRUE(store.save({.automaticallyChecks = true, .automaticallyDownloadsAndInstalls = false}));
    // The flag is stored as JSON bytes, not as a bool. A stored bool reads false, as the last case
    // below shows, so save() and load() have to change together.
    EXPECT_EQ(backing->values[Store::automaticChecksKey()], QVariant(QByteArray("true")));
    EXPECT_EQ(backing->values[Store::automaticInstallKey()], QVariant(QByteArray("false")));
    EXPECT_EQ(store.load(), (UpdaterPreferences{true, false}));

    struct Case {
        QVariant stored;
        bool reads;
    };
    // Only the JSON literal true in a byte array reads true. A number, a quoted string, trailing
    // content, another letter case and empty bytes are all turned down and read as false, without
    // an error.
    const Case cases[] = {
        {QVariant(QByteArray(" true\n")), true},  // JSON white space around the value
        {QVariant(u"true"_s), false},             // a text, not a byte value
        {QVariant(QByteArray("1")), false},
        {QVariant(QByteArray("\"true\"")), false},
        {QVariant(QByteArray("true false")), false},
        {QVariant(QByteArray("TRUE")), false},
        {QVariant(QByteArray()), false},
        {QVariant(true), false},
    };
    for (const Case& c : cases) {
        backing->values[Store::automaticChecksKey()] = c.stored;
        EXPECT_EQ(store.load().automaticallyChecks, c.reads) << c.stored.toString().toStdString();
    }
}

// A write is repeated only after it fails: the refused checks key counts 2 writes, the working
// install key 1.
TEST(UpdaterPreferencesTest, EachWriteIsTriedTwiceAndASaveHoldsOnlyWhenBothTook) {
    auto backing = std::make_shared<MemoryBacking>();
    Store store(backing);
    // The backing refuses this key until failing is cleared, so the checks flag never reaches the
    // values.
    backing->failing.insert(Store::automaticChecksKey());
    EXPECT_FALSE(store.save({true, true}));
    EXPECT_EQ(backing->writes[Store::automaticChecksKey()], 2);
    EXPECT_EQ(backing->writes[Store::automaticInstallKey()], 1) << "the second flag is written all the same";

    // A service over that store keeps its preferences when a save fails.
    MockUpdaterService service(std::make_shared<Store>(backing));
    // The service reads the same backing, where only the install flag was stored. It therefore
    // starts from {false, true}, and a failed save has to leave exactly that.
    EXPECT_FALSE(service.setAutomaticallyChecks(true));
    EXPECT_EQ(service.preferences(), (UpdaterPreferences{false, true}));
    backing->failing.clear();
    EXPECT_TRUE(service.setAutomaticallyChecks(true));
    EXPECT_EQ(service.preferences(), (UpdaterPreferences{true, true}));
    // Installing automatically needs both flags: {true, true} gives true, while {true, false} and
    // {false, true} give false.
    EXPECT_TRUE(service.preferences().installsAutomatically());
    EXPECT_TRUE(service.setAutomaticallyDownloadsAndInstalls(false));
    EXPECT_FALSE(service.preferences().installsAutomatically());
    EXPECT_FALSE((UpdaterPreferences{false, true}).installsAutomatically());
}

// Saving and loading use two separate stores on one path, so the flags can only come back through
// the file. They differ from each other so that swapped keys would show.
TEST(UpdaterPreferencesTest, TheSettingsFileKeepsTheFlags) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(u"settings.ini"_s);
    ASSERT_TRUE(Store(file).save({false, true}));
    EXPECT_EQ(Store(file).load(), (UpdaterPreferences{false, true}));
}

// An outcome that waits until the test lets it answer.
struct HeldOutcome {
    // Null until a run has suspended. Each new run overwrites it, and a handle whose coroutine has
    // finished must not be resumed again.
    std::coroutine_handle<> waiting;
    UpdateCheckOutcome answer = UpdateCheckOutcomes::UpdateAvailable{{u"2.1"_s}};

    struct Awaiter {
        HeldOutcome* held;
        // Answering false forces the suspension, without which no handle would be stored for the
        // test to resume.
        bool await_ready() const noexcept { return false; }
        // A void return leaves the coroutine suspended and gives control back to whoever started
        // it.
        void await_suspend(std::coroutine_handle<> handle) { held->waiting = handle; }
        void await_resume() const noexcept {}
    };

    // The pointer is copied into the coroutine frame, so the HeldOutcome has to outlive the task.
    // The answer is read after the resume, which lets a test change it up to that moment.
    static QCoro::Task<UpdateCheckOutcome> run(HeldOutcome* held) {
        co_await Awaiter{held};
        // A copy: the task would move from a member given to it.
        UpdateCheckOutcome answer = held->answer;
        co_return answer;
    }
};

TEST(UpdaterServiceTest, OverlappingChecksShareOneRequestAndOneOutcome) {
    HeldOutcome held;
    // The lambda is no coroutine itself. It only forwards to run(), so no coroutine frame depends
    // on the lambda's captures.
    MockUpdaterService service(std::make_shared<InMemoryUpdaterPreferencesStore>(),
                               [&held] { return HeldOutcome::run(&held); });
    EXPECT_EQ(service.checkState(), UpdateCheckState(UpdateCheckStates::Idle{}));

    std::optional<UpdateCheckOutcome> first;
    std::optional<UpdateCheckOutcome> second;
    // QCoro tasks start running when they are called, so both checks are already under way before
    // either is finished below.
    QCoro::Task<> one = testing::collect(service.checkForUpdates(), &first);
    QCoro::Task<> two = testing::collect(service.checkForUpdates(), &second);
    EXPECT_EQ(service.checkRequestCount(), 1);
    EXPECT_EQ(service.checkState(), UpdateCheckState(UpdateCheckStates::Checking{}));
    // Resuming a null handle is undefined behaviour, so the test stops here if no run has
    // suspended.
    ASSERT_TRUE(held.waiting);
    // One resume answers both callers, because the second check joined the run that the first one
    // started.
    held.waiting.resume();
    testing::finish(std::move(one));
    testing::finish(std::move(two));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, held.answer);
    EXPECT_EQ(*second, held.answer);
    EXPECT_EQ(service.checkState(), UpdateCheckState(UpdateCheckStates::Finished{held.answer}));

    // A later check is a new request.
    held.answer = UpdateCheckOutcomes::Offline{};
    std::optional<UpdateCheckOutcome> third;
    QCoro::Task<> three = testing::collect(service.checkForUpdates(), &third);
    EXPECT_EQ(service.checkRequestCount(), 2);
    // This is the handle of the third check's own run, which replaced the finished one.
    held.waiting.resume();
    testing::finish(std::move(three));
    EXPECT_EQ(third, UpdateCheckOutcome(UpdateCheckOutcomes::Offline{}));
}

// With no outcome function given, the mock answers by itself, so nothing has to be resumed.
TEST(UpdaterServiceTest, TheDefaultOutcomeIsUpToDate) {
    MockUpdaterService service(
        std::make_shared<InMemoryUpdaterPreferencesStore>(UpdaterPreferences{true, false}));
    EXPECT_EQ(service.preferences(), (UpdaterPreferences{true, false}));
    EXPECT_EQ(testing::finish(service.checkForUpdates()),
              UpdateCheckOutcome(UpdateCheckOutcomes::UpToDate{u"0.0.0"_s}));
}

TEST(UpdaterTextsTest, FeedbackAndExplanations) {
    using O = UpdateCheckOutcomes;
    // Each row pairs an outcome with its title and body. The three failures share a title and
    // differ only in the body.
    const std::pair<UpdateCheckOutcome, std::pair<QString, QString>> feedback[] = {
        {O::UpToDate{u"1.4"_s}, {u"Morvane is up to date"_s, u"You have the latest version (1.4)."_s}},
        {O::UpdateAvailable{{u"2.1"_s}},
         {u"An update is available"_s,
          u"Version 2.1 is available. Nothing is installed until you choose to."_s}},
        {O::Failed{UpdateCheckFailure::verification},
         {u"Could not check for updates"_s,
          u"The update could not be verified, so it was not installed. Your current version is unchanged."_s}},
        {O::Failed{UpdateCheckFailure::feedUnavailable},
         {u"Could not check for updates"_s,
          u"The update server did not give a usable answer. Try again later."_s}},
        {O::Failed{UpdateCheckFailure::unsupportedSystem},
         {u"Could not check for updates"_s,
          u"The newest version needs a newer macOS than this Mac runs. Your current version is unchanged."_s}},
        {O::Offline{},
         {u"You appear to be offline"_s,
          u"Morvane could not reach the update server. Check your internet connection and try again."_s}},
    };
    for (const auto& [outcome, texts] : feedback) {
        const UpdateCheckFeedback shown(outcome);
        EXPECT_EQ(shown.title, texts.first);
        EXPECT_EQ(shown.body, texts.second);
    }
    using R = UpdatePostponeReasons;
    // The reason carries the kind of work but not its phase, so a scan has one sentence whether it
    // is preparing or active.
    EXPECT_EQ(explanation(R::Work{QuitWorkKind::scan}), u"The update waits until the scan has finished."_s);
    EXPECT_EQ(explanation(R::Work{QuitWorkKind::trashMove}),
              u"The update waits until Morvane has finished moving items to the Trash."_s);
    EXPECT_EQ(explanation(R::Work{QuitWorkKind::emptyTrash}),
              u"The update waits until Morvane has finished emptying the Trash."_s);
    EXPECT_EQ(explanation(R::Work{QuitWorkKind::uninstall}),
              u"The update waits until Morvane has finished uninstalling an app."_s);
    EXPECT_EQ(explanation(R::QuitInProgress{}), u"The update waits because Morvane is already quitting."_s);
}

// Work that a test sets directly. The stop and quiescence methods are inert, which leaves
// currentQuitWork() as the only thing that can hold an install back.
class Work final : public QuitWorkSource {
public:
    QuitWork currentQuitWork() override {
        ++reads;
        return work;
    }
    void latchQuitStop() override {}
    bool isQuitQuiescent() const override { return true; }
    QuitStopHealth quitStopHealth() const override { return QuitStopHealth::ok; }

    QuitWork work = QuitWork::none();
    int reads = 0;
};

// Two lambdas in here capture this, so a fixture must stay where it was built and not be copied or
// moved.
struct GateFixture {
    std::shared_ptr<Work> work = std::make_shared<Work>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    AppLifecycleCoordinator::State lifecycle = AppLifecycleCoordinator::Idle{};
    // Members are initialised in declaration order, so the gate has to stay below work, clock and
    // lifecycle. The lambda reads lifecycle at each call, so a test changes the field and the next
    // poll sees it.
    UpdateInstallGate gate{work, [this] { return lifecycle; }, clock};
    int installs = 0;
    std::function<void()> install = [this] { ++installs; };
};

TEST(UpdateInstallGateTest, TheRuleWaitsForWorkAndForAQuitUnderWay) {
    using D = UpdateInstallDecisions;
    using L = AppLifecycleCoordinator;
    const QuitWork scanning = QuitWork::running(QuitWorkKind::scan, QuitWorkPhase::preparing);
    const QuitWork emptying = QuitWork::running(QuitWorkKind::emptyTrash, QuitWorkPhase::active);
    EXPECT_EQ(UpdateDeferralRule::decide(scanning, L::Idle{}),
              UpdateInstallDecision(D::Postpone{UpdatePostponeReasons::Work{QuitWorkKind::scan}}));
    // Work is looked at before the quit state: with both present, the reason names the work.
    EXPECT_EQ(UpdateDeferralRule::decide(emptying, L::Terminated{}),
              UpdateInstallDecision(D::Postpone{UpdatePostponeReasons::Work{QuitWorkKind::emptyTrash}}));
    EXPECT_EQ(UpdateDeferralRule::decide(QuitWork::none(), L::Idle{}),
              UpdateInstallDecision(D::InstallNow{}));
    // With no work left, these three states still postpone; only Idle let the install through
    // above.
    for (const L::State& quitting :
         {L::State(L::Confirming{1}), L::State(L::Stopping{1}), L::State(L::Terminated{})}) {
        EXPECT_EQ(UpdateDeferralRule::decide(QuitWork::none(), quitting),
                  UpdateInstallDecision(D::Postpone{UpdatePostponeReasons::QuitInProgress{}}));
    }
}

TEST(UpdateInstallGateTest, AnInstallWaitingForAScanRunsOnTheFirstTickAfterTheWorkAndTheQuitEnd) {
    GateFixture fixture;
    fixture.work->work = QuitWork::running(QuitWorkKind::scan, QuitWorkPhase::preparing);
    const UpdateInstallDecision decision = fixture.gate.request(fixture.install);
    // std::get throws if the decision was not a postponement, so this line also checks which
    // alternative came back.
    EXPECT_EQ(explanation(std::get<UpdateInstallDecisions::Postpone>(decision).reason),
              u"The update waits until the scan has finished."_s);
    EXPECT_TRUE(fixture.gate.isWaiting());

    // A second request replaces the action and adds no second poll.
    int replaced = 0;
    fixture.gate.request([&replaced] { ++replaced; });
    EXPECT_EQ(fixture.clock->pendingCount(), 1u);

    // Polls while the scan still runs must neither install nor give up waiting.
    fixture.clock->advance(3.0);
    EXPECT_EQ(replaced, 0);
    fixture.work->work = QuitWork::none();
    // The work ends as a quit begins, which shows that a poll applies the whole rule again and not
    // just the reason first given.
    fixture.lifecycle = AppLifecycleCoordinator::Confirming{1};
    fixture.clock->advance(1.0);
    EXPECT_EQ(replaced, 0) << "a quit is being confirmed";
    fixture.lifecycle = AppLifecycleCoordinator::Idle{};
    fixture.clock->advance(1.0);
    // One tick after both have ended the action runs once, and the gate then leaves no job on the
    // clock.
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(fixture.installs, 0) << "the first action was replaced";
    EXPECT_FALSE(fixture.gate.isWaiting());
    EXPECT_EQ(fixture.clock->pendingCount(), 0u);
}

TEST(UpdateInstallGateTest, NothingRunningInstallsAtOnceAndCancelDropsAWaitingAction) {
    GateFixture fixture;
    EXPECT_EQ(fixture.gate.request(fixture.install),
              UpdateInstallDecision(UpdateInstallDecisions::InstallNow{}));
    // The action has run inside request() itself, since the clock has not been advanced.
    EXPECT_EQ(fixture.installs, 1);
    EXPECT_FALSE(fixture.gate.isWaiting());

    fixture.lifecycle = AppLifecycleCoordinator::Confirming{1};
    EXPECT_EQ(
        fixture.gate.request(fixture.install),
        UpdateInstallDecision(UpdateInstallDecisions::Postpone{UpdatePostponeReasons::QuitInProgress{}}));
    fixture.gate.cancel();
    EXPECT_FALSE(fixture.gate.isWaiting());
    fixture.lifecycle = AppLifecycleCoordinator::Idle{};
    // The quit is over by now, so an action that survived cancel() would raise the count to 2.
    fixture.clock->advance(5.0);
    EXPECT_EQ(fixture.installs, 1);
    EXPECT_EQ(fixture.clock->pendingCount(), 0u);

    // A gate that is gone leaves its job doing nothing.
    fixture.lifecycle = AppLifecycleCoordinator::Terminated{};
    // Held by pointer so that it can be destroyed while its poll is still pending on the fixture's
    // clock.
    auto gate = std::make_unique<UpdateInstallGate>(
        fixture.work, [&fixture] { return fixture.lifecycle; }, fixture.clock);
    gate->request(fixture.install);
    gate.reset();
    // With the state back at Idle a living gate would install on the next tick, so an unchanged
    // count shows that the job no longer acts.
    fixture.lifecycle = AppLifecycleCoordinator::Idle{};
    fixture.clock->advance(2.0);
    EXPECT_EQ(fixture.installs, 1);
}

}  // namespace
}  // namespace mvcore
