/*
 * Runs flushes of the aggregate usage sender and checks each outcome together with its effects on
 * the schedule, the counters and the transport. Events enter through the gate, which hands them to
 * the recorder; the sender turns the recorder's counts into a request and keeps its due time,
 * pending date and attempt number in the schedule. The fixture supplies the wall clock, the random
 * offset and the pauses, so a test moves time by assigning now and waits for no retry. A flush
 * runs on its own thread, which is why the environment call count and the recorded pauses sit
 * behind a mutex.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "AnalyticsFakes.h"
#include "MVCore/consent/AggregateUsageRecorder.h"
#include "MVCore/consent/AggregateUsageSender.h"
#include "MVCore/consent/AnalyticsReport.h"
#include "MVCore/consent/AnalyticsSchedule.h"
#include "MVCore/consent/UsageDataGate.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::MemoryInstallIDStore;
using Outcome = AnalyticsFlushOutcome;
using Counters = AggregateUsageRecorder::Counters;

// A fixed origin at 09:00 plus an offset, so expected times read as distances from the first now:
// at(86'400s) is 09:00 on the next day, and at(10min) converts to 600 seconds by itself.
Date at(std::chrono::seconds offset = 0s) {
    return Date(std::chrono::sys_days{std::chrono::year{2026} / 3 / 14}) + 9h + offset;
}

// The schedule in a settings file, counting what the sender reads and
// writes.
class CountingScheduleStore final : public AnalyticsScheduleStore {
public:
    // The parameter is copied into the member before it is moved into stored_, because members are
    // initialised in declaration order and file is declared first. Declaring file after stored_
    // would copy a moved-from string.
    explicit CountingScheduleStore(QString file) : file(file), stored_(std::move(file)) {}

    AnalyticsScheduleState state() override {
        {
            // The lock covers the counter alone and is released before the wrapped store is
            // called, so no lock is held during settings access.
            const std::lock_guard guard(lock_);
            ++reads_;
        }
        return stored_.state();
    }
    void setState(const AnalyticsScheduleState& state) override {
        {
            const std::lock_guard guard(lock_);
            ++writes_;
        }
        stored_.setState(state);
    }
    int reads() const {
        const std::lock_guard guard(lock_);
        return reads_;
    }
    int writes() const {
        const std::lock_guard guard(lock_);
        return writes_;
    }
    // What the settings file holds under the schedule's key.
    QVariant raw() const { return QSettings(file, QSettings::IniFormat).value(UserDefaultsAnalyticsScheduleStore::key()); }

    // Lets raw() open the settings directly, which leaves the read count untouched by the test's
    // own inspection.
    const QString file;

private:
    mutable std::mutex lock_;
    UserDefaultsAnalyticsScheduleStore stored_;
    int reads_ = 0;
    int writes_ = 0;
};

// A sender over a recorder behind an open gate, with a recording transport,
// a schedule in a temporary settings file, and a clock, an offset and
// pauses the test controls.
class AggregateUsageSenderTest : public ::testing::Test {
protected:
    // The gate takes the recorder in its constructor, so the link back has to be set afterwards.
    // Without an open gate a flush ends as skippedGateClosed; policy 2 matches the consentPolicy
    // in the environment below.
    AggregateUsageSenderTest() {
        recorder->setGate(gate);
        gate->openForPolicy(2);
        build();
    }

    // Replaces the sender while keeping the gate, recorder and schedule, so a test can swap the
    // transport alone. The callbacks read environment, now and offset when called, so assignments
    // made between two flushes take effect without building again.
    void build(std::shared_ptr<AnalyticsTransport> used = nullptr) {
        sender = std::make_unique<AggregateUsageSender>(
            gate, recorder, used ? used : transport, schedule,
            [this] {
                const std::lock_guard guard(lock);
                ++environmentCalls;
                return std::optional<AnalyticsEnvironment>(environment);
            },
            [this] { return now; }, [this] { return offset; },
            [this](double seconds, std::stop_token) {
                // Records the requested pause and returns at once, so the retries of a failing
                // flush follow each other without delay.
                const std::lock_guard guard(lock);
                pauses.push_back(seconds);
            });
    }

    // Keeps the task in a local so that it outlives the wait; waitFor runs an event loop until the
    // coroutine has finished.
    Outcome flush() {
        QCoro::Task<Outcome> task = sender->flushIfDue();
        return QCoro::waitFor(task);
    }

    // Adds one scan and one screen use through the gate, so a single call on an empty recorder
    // leaves scansStarted at 1.
    void countSomething() {
        gate->submit(UsageEvent{QStringLiteral("scan_started")});
        gate->submit(UsageEvent{QStringLiteral("screen_used:apps")});
    }

    std::vector<double> pausesSoFar() {
        const std::lock_guard guard(lock);
        return pauses;
    }

    // Declared before schedule, whose initialiser asks it for a path, and therefore destroyed
    // after it. In the same way recorder must precede gate, which is constructed from it.
    QTemporaryDir folder;
    ManualClock monotonic;
    std::shared_ptr<MemoryInstallIDStore> installIDs = std::make_shared<MemoryInstallIDStore>();
    std::shared_ptr<AggregateUsageRecorder> recorder =
        std::make_shared<AggregateUsageRecorder>(installIDs, monotonic.function());
    std::shared_ptr<UsageDataGate> gate = std::make_shared<UsageDataGate>(recorder);
    std::shared_ptr<RecordingAnalyticsTransport> transport = std::make_shared<RecordingAnalyticsTransport>();
    std::shared_ptr<CountingScheduleStore> schedule =
        std::make_shared<CountingScheduleStore>(folder.filePath(QStringLiteral("Morvane.ini")));
    std::unique_ptr<AggregateUsageSender> sender;

    std::mutex lock;
    AnalyticsEnvironment environment{.consentPolicy = 2,
                                     .appVersion = QStringLiteral("1.4.10"),
                                     .macosMajor = 14,
                                     .arch = AnalyticsArch::x86_64,
                                     .uiLanguage = AnalyticsLanguage::en};
    int environmentCalls = 0;
    Date now = at();
    double offset = 0;
    std::vector<double> pauses;
};

// The missing endpoint has to be noticed before anything else happens: the schedule is not even
// read, no environment is gathered, no install identifier is created and the counts stay as they
// were.
TEST_F(AggregateUsageSenderTest, WithoutAnEndpointNothingIsReadOrWritten) {
    build(std::make_shared<NoEndpointAnalyticsTransport>());
    countSomething();
    const Counters before = recorder->counters();

    EXPECT_EQ(flush(), Outcome::skippedNoEndpoint);
    EXPECT_EQ(schedule->reads(), 0);
    EXPECT_EQ(schedule->writes(), 0);
    EXPECT_EQ(environmentCalls, 0);
    EXPECT_EQ(installIDs->created(), 0);
    EXPECT_EQ(recorder->counters(), before);
    EXPECT_EQ(recorder->currentGeneration(), 0);
}

TEST_F(AggregateUsageSenderTest, NoReportWithoutConsentOrEnvironment) {
    // A closed gate ends the flush before the schedule is consulted, hence the zero reads.
    gate->closeAndDiscard();
    EXPECT_EQ(flush(), Outcome::skippedGateClosed);
    EXPECT_EQ(schedule->reads(), 0);

    gate->openForPolicy(2);
    countSomething();
    // A second sender over the same collaborators that differs in having no environment. The
    // schedule is empty and the offset 0, so the flush is due and gets as far as asking for one;
    // the counted scan must survive the skip.
    AggregateUsageSender withoutEnvironment(gate, recorder, transport, schedule, [] { return std::nullopt; },
                                            [this] { return now; }, [] { return 0.0; },
                                            [](double, std::stop_token) {});
    QCoro::Task<Outcome> task = withoutEnvironment.flushIfDue();
    EXPECT_EQ(QCoro::waitFor(task), Outcome::skippedNoEnvironment);
    EXPECT_EQ(transport->started(), 0);
    EXPECT_EQ(recorder->counters().scansStarted, 1);
}

TEST_F(AggregateUsageSenderTest, AFirstFlushIsDueAfterTheRandomOffset) {
    struct Case {
        double offset;
        Outcome outcome;
    };
    for (const Case& test : {Case{3600, Outcome::notDue}, Case{0, Outcome::sent}, Case{-5, Outcome::sent}}) {
        // Clearing the state makes each case a first flush again, since the case before it has
        // stored a due time.
        schedule->setState({});
        countSomething();
        offset = test.offset;
        const std::size_t sentBefore = transport->requests().size();

        EXPECT_EQ(flush(), test.outcome) << test.offset;
        if (test.outcome == Outcome::notDue) {
            // A first flush with an offset of 3600 stores now plus 3600 s and keeps the counts.
            // They stay in the recorder and leave with the next case, which is why this check has
            // to come before another countSomething().
            EXPECT_EQ(schedule->state(), (AnalyticsScheduleState{.nextEligible = at(3600s)})) << test.offset;
            EXPECT_EQ(transport->requests().size(), sentBefore) << test.offset;
            EXPECT_EQ(recorder->counters().scansStarted, 1) << test.offset;
            continue;
        }
        ASSERT_EQ(transport->requests().size(), sentBefore + 1) << test.offset;
        const AnalyticsRequest request = transport->requests().back();
        EXPECT_TRUE(AnalyticsReportValidator::validate(request.body).has_value()) << test.offset;
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(transport->rejected(), 0);
        EXPECT_EQ(recorder->counters(), Counters{}) << test.offset;
        // After a successful send the next one is due exactly 86,400 s after now. The random
        // offset is not applied again: the case with -5 is due at once, like 0, and ends with the
        // same date.
        EXPECT_EQ(schedule->state(), (AnalyticsScheduleState{.nextEligible = at(86'400s)})) << test.offset;
        // Kept as JSON in a byte value, without the absent date.
        const QVariant raw = schedule->raw();
        ASSERT_EQ(raw.typeId(), QMetaType::QByteArray);
        const QByteArray bytes = raw.toByteArray();
        const nlohmann::json stored = nlohmann::json::parse(bytes.begin(), bytes.end());
        // The date is stored as seconds since the epoch. Comparing whole objects means that an
        // additional key, such as a null pending date, would fail as well.
        EXPECT_EQ(stored, (nlohmann::json{
                              {"nextEligible", std::chrono::duration<double>(at(86'400s).time_since_epoch()).count()},
                              {"attempts", 0}}))
            << test.offset;
    }
}

// The stored time is three days ahead, beyond the two-day limit, as it could be after the clock
// was set back. It is replaced as if this were a first flush: now plus the offset of 3600 s, not
// an immediate send.
TEST_F(AggregateUsageSenderTest, ADueTimeMoreThanTwoDaysAheadIsNotBelieved) {
    schedule->setState({.nextEligible = at(3 * 86'400s)});
    offset = 3600;
    EXPECT_EQ(flush(), Outcome::notDue);
    EXPECT_EQ(schedule->state(), (AnalyticsScheduleState{.nextEligible = at(3600s)}));
}

TEST_F(AggregateUsageSenderTest, FailedSendsPauseAndAddUpUntilTheReportIsDropped) {
    countSomething();
    transport->fail = true;

    EXPECT_EQ(flush(), Outcome::failedWillRetry);
    // Three attempts have two pauses between them, 30 s and 60 s; the last failure is not followed
    // by a pause.
    EXPECT_EQ(pausesSoFar(), (std::vector<double>{30, 60}));
    // The due time stays at the present, so the next flush may try again immediately. The pending
    // date marks the first failure, and attempts carries over to later flushes.
    EXPECT_EQ(schedule->state(), (AnalyticsScheduleState{.nextEligible = at(), .pendingSince = at(), .attempts = 3}));

    now = at(10min);
    EXPECT_EQ(flush(), Outcome::failedWillRetry);
    // Attempts add up across flushes, 3 + 3 = 6, while the pending date keeps its first value and
    // the counts stay in the recorder for the next try.
    EXPECT_EQ(schedule->state().attempts, 6);
    EXPECT_EQ(schedule->state().pendingSince, at());
    EXPECT_EQ(recorder->counters().scansStarted, 1);

    now = at(20min);
    EXPECT_EQ(flush(), Outcome::dropped);
    // Still 6: with six attempts used up, the third flush drops the report without contacting the
    // transport. It clears the counts and sets the next due time a day after the drop, not a day
    // after the first failure.
    EXPECT_EQ(transport->started(), 6);
    EXPECT_EQ(recorder->counters(), Counters{});
    EXPECT_EQ(schedule->state(), (AnalyticsScheduleState{.nextEligible = at(20min + 86'400s)}));
}

TEST_F(AggregateUsageSenderTest, AReportPendingForMoreThanADayIsDropped) {
    countSomething();
    transport->fail = true;
    EXPECT_EQ(flush(), Outcome::failedWillRetry);

    transport->fail = false;
    // One second past a day since the first failure. Only 3 of the 6 attempts are used and the
    // transport would now succeed, so age alone causes the drop.
    now = at(86'401s);
    EXPECT_EQ(flush(), Outcome::dropped);
    EXPECT_EQ(transport->started(), 3);
    EXPECT_EQ(recorder->counters(), Counters{});
    EXPECT_EQ(schedule->state(), (AnalyticsScheduleState{.nextEligible = at(86'401s + 86'400s)}));
}

// Shares the dropped outcome with an expired report but not its effects: the due time does not
// move and the counts are not cleared, so a later flush with a valid environment can still send
// them.
TEST_F(AggregateUsageSenderTest, AReportThatFailsItsChecksIsDroppedWithoutTouchingAnything) {
    const AnalyticsScheduleState due{.nextEligible = at(-1s)};
    schedule->setState(due);
    countSomething();
    const Counters before = recorder->counters();
    // A system major that the report's validation refuses; the other environment values stay
    // valid.
    environment.macosMajor = 31;

    EXPECT_EQ(flush(), Outcome::dropped);
    EXPECT_EQ(schedule->state(), due);
    EXPECT_EQ(recorder->counters(), before);
    EXPECT_EQ(transport->started(), 0);
}

TEST_F(AggregateUsageSenderTest, AWithdrawalDuringASendCancelsTheFlush) {
    countSomething();
    transport->hold = true;
    // The coroutine starts running when it is called, before anyone waits for it. With hold set,
    // the transport keeps it in the middle of a send.
    QCoro::Task<Outcome> held = sender->flushIfDue();
    // The flush runs on its own thread; wait (without a pause) until it is
    // inside the transport.
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (transport->started() == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_EQ(transport->started(), 1);

    QCoro::Task<Outcome> second = sender->flushIfDue();
    // The refusal is ready without waiting, so a second caller is not queued behind the running
    // flush.
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(QCoro::waitFor(second), Outcome::busy);

    gate->closeAndDiscard();
    // Closing the gate clears the stored schedule at once, while the old flush is still inside the
    // transport.
    EXPECT_FALSE(schedule->raw().isValid());
    // A new collection period starts before the old flush has ended.
    gate->openForPolicy(2);
    gate->submit(UsageEvent{QStringLiteral("scan_started")});

    EXPECT_EQ(QCoro::waitFor(held), Outcome::cancelled);
    EXPECT_EQ(transport->cancelled(), 1);
    // The cancelled flush must not write its pending state back after the withdrawal, nor clear
    // the scan counted in the new period.
    EXPECT_FALSE(schedule->raw().isValid());
    EXPECT_EQ(recorder->counters().scansStarted, 1);

    // The sender is free again.
    transport->hold = false;
    EXPECT_EQ(flush(), Outcome::sent);
}

TEST_F(AggregateUsageSenderTest, AnIdentifierResetClearsTheScheduleWhileTheSenderLives) {
    countSomething();
    EXPECT_EQ(flush(), Outcome::sent);
    ASSERT_TRUE(schedule->raw().isValid());
    // The reset removes the stored schedule, so the next flush counts as a first one. Without that
    // it would be notDue, because now has not moved and the last send put the due time a day
    // ahead.
    EXPECT_TRUE(recorder->resetInstallID());
    EXPECT_FALSE(schedule->raw().isValid());

    // Nothing was counted since the previous send, yet a report goes out: being due decides, not
    // having counts.
    EXPECT_EQ(flush(), Outcome::sent);
    // The recorder outlives the sender here, so the sender's hook on it must tolerate that its
    // owner is gone.
    sender.reset();
    recorder->discardPending();
    EXPECT_TRUE(schedule->raw().isValid()) << "the hook of a sender that is gone does nothing";
}

// The stop is requested before the pause begins, so the sleep has to look at the token's state and
// not just wait for a change. The 60 s bound is generous for a slow machine yet far below the 3600
// s asked for.
TEST(AggregateUsageSenderSleep, AStopRequestEndsThePause) {
    std::stop_source stop;
    stop.request_stop();
    const auto started = std::chrono::steady_clock::now();
    AggregateUsageSender::stoppableSleep(3600, stop.get_token());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

// The range is half open, 0 up to but excluding 4 × 3600 = 14,400 s. A hundred draws can expose a
// wrong range but do not prove a right one.
TEST(AggregateUsageSenderOffset, TheProductionOffsetIsWithinFourHours) {
    for (int i = 0; i < 100; ++i) {
        const double offset = AggregateUsageSender::uniformRandomOffset();
        EXPECT_GE(offset, 0.0);
        EXPECT_LT(offset, 14'400.0);
    }
}

}  // namespace
}  // namespace mvcore
