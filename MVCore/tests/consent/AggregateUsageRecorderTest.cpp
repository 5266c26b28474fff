/*
 * Checks how usage events become counters and how the counters become a report tied to an install
 * identifier. Events reach the recorder directly or through the gate; the recorder applies a
 * one-second window, counts what it accepts and builds a report only while the gate is open. A
 * discard or an identifier reset starts a new generation, which keeps work on an older report from
 * touching newer counts. Most tests move a manual clock, so window limits are exact; the last one
 * runs real threads against the closing gate.
 */
#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AnalyticsFakes.h"
#include "MVCore/consent/AggregateUsageRecorder.h"
#include "MVCore/consent/UsageDataGate.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using testing::ManualClock;
using testing::MemoryInstallIDStore;
using Counters = AggregateUsageRecorder::Counters;

// Checks nothing, so a test can also build malformed events and leave the refusal to the recorder.
UsageEvent event(const char* text) {
    return UsageEvent{QString::fromLatin1(text)};
}

// The policy number matches the one the tests open the gate with. The report test writes the same
// values out again in its expected report, so a change here has to be made there too.
const AnalyticsEnvironment environment{.consentPolicy = 2,
                                       .appVersion = QStringLiteral("1.4.10"),
                                       .macosMajor = 12,
                                       .arch = AnalyticsArch::x86_64,
                                       .uiLanguage = AnalyticsLanguage::en};

// A recorder behind its gate, on a clock the test moves.
class AggregateUsageRecorderTest : public ::testing::Test {
protected:
    // The recorder is built first because the gate takes it as an argument; the link back can only
    // be set once both exist. The gate starts closed, so a test that needs a report opens it
    // first.
    explicit AggregateUsageRecorderTest(
        std::int64_t maxEventsPerWindow = AggregateUsageRecorder::defaultMaxEventsPerWindow)
        : recorder(std::make_shared<AggregateUsageRecorder>(store, clock.function(), maxEventsPerWindow)),
          gate(std::make_shared<UsageDataGate>(recorder)) {
        recorder->setGate(gate);
    }

    // Goes straight to the recorder and past the gate, so events count here even while the gate is
    // closed. The clock does not move between the deliveries, so they share one window unless the
    // test moves it.
    void deliver(const char* text, int times = 1) {
        for (int i = 0; i < times; ++i) recorder->deliver(event(text));
    }

    // Declared before the recorder, which reads the time through a function taken from it: members
    // are built in this order and destroyed in reverse, so the clock outlives its reader.
    ManualClock clock;
    std::shared_ptr<MemoryInstallIDStore> store = std::make_shared<MemoryInstallIDStore>();
    std::shared_ptr<AggregateUsageRecorder> recorder;
    std::shared_ptr<UsageDataGate> gate;
};

// The window runs from its first event at 100.0 and is not a sliding one. At 100.999 an event is
// still refused; at 101.0 a new window opens and the count goes from 50 to 51.
TEST_F(AggregateUsageRecorderTest, FiftyEventsASecondAreCountedAndTheRestDropped) {
    deliver("screen_used:apps", 50);
    EXPECT_EQ(recorder->acceptedEvents(), 50);
    deliver("scan_started");
    EXPECT_EQ(recorder->droppedEvents(), 1) << "the 51st within the second";
    EXPECT_EQ(recorder->counters().scansStarted, 0);

    clock.now += 0.999;
    deliver("scan_started");
    EXPECT_EQ(recorder->droppedEvents(), 2) << "still the same window";

    clock.now = 101.0;  // exactly 1.0 s after the window start
    deliver("scan_started");
    EXPECT_EQ(recorder->acceptedEvents(), 51);
    EXPECT_EQ(recorder->counters().scansStarted, 1);
}

// The clock steps from 100.0 to 99.75. If the negative difference counted as less than a second,
// events would be dropped until the clock had caught up with the old window.
TEST_F(AggregateUsageRecorderTest, AClockGoingBackwardsOpensAWindow) {
    deliver("screen_used:apps", 50);
    clock.now -= 0.25;
    deliver("scan_started");
    EXPECT_EQ(recorder->acceptedEvents(), 51);
    EXPECT_EQ(recorder->droppedEvents(), 0);
}

// The texts fail in different ways: wrong letter case, a separator with nothing after it, an
// unknown screen and one part too many. The clock stands still, so the 50 valid events fit only if
// none of the five took a slot.
TEST_F(AggregateUsageRecorderTest, TextsThatAreNotEventsAreDroppedWithoutUsingTheWindow) {
    for (const char* text : {"cleanup_completed:Trash", "scan_started:", "full_disk_access:",
                             "screen_used:oldFiles", "cleanup_completed:trash:x"}) {
        deliver(text);
    }
    EXPECT_EQ(recorder->droppedEvents(), 5);
    EXPECT_EQ(recorder->counters(), Counters{});
    deliver("scan_started", 50);
    EXPECT_EQ(recorder->acceptedEvents(), 50) << "refused texts took no slot";
}

TEST_F(AggregateUsageRecorderTest, ACompletionNeedsAnOutstandingStart) {
    deliver("scan_completed");
    EXPECT_EQ(recorder->droppedEvents(), 1);
    EXPECT_EQ(recorder->acceptedEvents(), 0);

    deliver("scan_started");
    deliver("scan_completed", 2);
    EXPECT_EQ(recorder->counters().scansStarted, 1);
    EXPECT_EQ(recorder->counters().scansCompleted, 1);
    EXPECT_EQ(recorder->droppedEvents(), 2);

    // Four events came before: two starts or completions that counted and two refused completions.
    // With 46 more the window holds 50, so the next event is dropped. Had the refusals given their
    // slots back, only 48 would be taken and the screen would be counted.
    deliver("screen_used:apps", 46);
    deliver("screen_used:dev");
    EXPECT_FALSE(recorder->counters().screens.contains(AnalyticsScreen::dev))
        << "the refused completions kept their window slots";
}

// The two values follow different rules: a smaller bucket arriving later does not replace a larger
// one, while the access state simply takes the last value, here false after true.
TEST_F(AggregateUsageRecorderTest, TheLargestReclaimableBucketAndTheLatestAccessStateAreKept) {
    deliver("reclaimable_found:10-50gb");
    deliver("reclaimable_found:lt1gb");
    deliver("full_disk_access:true");
    deliver("full_disk_access:false");
    EXPECT_EQ(recorder->counters().reclaimable, AnalyticsReclaimableBucket::from10to50gb);
    EXPECT_FALSE(recorder->counters().fullDiskAccess);
    deliver("reclaimable_found:gt100gb");
    EXPECT_EQ(recorder->counters().reclaimable, AnalyticsReclaimableBucket::gt100gb);
}

// Raises the limit to two million per window, because the test delivers 1,000,002 events while the
// clock stands still.
class SaturationTest : public AggregateUsageRecorderTest {
protected:
    SaturationTest() : AggregateUsageRecorderTest(2'000'000) {}
};

TEST_F(SaturationTest, CountersStopAtAMillionWhileAcceptedEventsGrow) {
    deliver("scan_started", 1'000'000);
    EXPECT_EQ(recorder->counters().scansStarted, 1'000'000);
    deliver("scan_started");
    deliver("cleanup_completed:trash");
    EXPECT_EQ(recorder->counters().scansStarted, 1'000'000);
    EXPECT_EQ(recorder->counters().cleanupsTrash, 1);
    // The start that no longer raises its counter is still accepted: 1,000,000 starts, one more at
    // the ceiling and one cleanup.
    EXPECT_EQ(recorder->acceptedEvents(), 1'000'002);
}

TEST_F(AggregateUsageRecorderTest, AReportCarriesBucketsSortedScreensAndTheEnvironment) {
    gate->openForPolicy(2);
    for (const char* text :
         {"screen_used:settings", "screen_used:apps", "screen_used:overview", "screen_used:apps",
          "scan_started", "scan_started", "scan_completed", "cleanup_completed:trash",
          "cleanup_completed:permanent", "cleanup_completed:trash", "full_disk_access:true",
          "reclaimable_found:1-10gb"}) {
        EXPECT_TRUE(gate->submit(event(text)));
    }
    const auto built = recorder->buildReport(environment);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->generation, 0);
    // Built after the report, because building creates the identifier that is read here; the
    // assertion above guards the dereference. Two starts fall in the bucket two to five, one
    // completion in one, and the three cleanups split into two to the trash and one permanent. The
    // screen used twice is listed once.
    const AnalyticsReport expected{
        .installID = *store->current(),
        .consentPolicy = 2,
        .appVersion = QStringLiteral("1.4.10"),
        .macosMajor = 12,
        .arch = AnalyticsArch::x86_64,
        .uiLanguage = AnalyticsLanguage::en,
        .fullDiskAccess = true,
        .scansStarted = AnalyticsCountBucket::twoToFive,
        .scansCompleted = AnalyticsCountBucket::one,
        .reclaimableFound = AnalyticsReclaimableBucket::from1to10gb,
        .cleanupsCompleted = AnalyticsCountBucket::twoToFive,
        .cleanupModeTrash = AnalyticsCountBucket::twoToFive,
        .cleanupModePermanent = AnalyticsCountBucket::one,
        .screensUsed = {AnalyticsScreen::apps, AnalyticsScreen::overview, AnalyticsScreen::settings},
    };
    EXPECT_EQ(built->report, expected);
    EXPECT_TRUE(AnalyticsReportValidator::encode(built->report).has_value());
    EXPECT_EQ(store->created(), 1) << "building created the identifier";
    EXPECT_EQ(recorder->counters().scansStarted, 2) << "building leaves the counters alone";
}

TEST_F(AggregateUsageRecorderTest, NoReportWithoutAnOpenGateOrAnIdentifier) {
    EXPECT_EQ(recorder->buildReport(environment).has_value(), false) << "closed gate";
    // The gate is checked before the identifier is requested, so a refused report leaves no
    // identifier behind.
    EXPECT_EQ(store->created(), 0);

    gate->openForPolicy(2);
    store->failCreation = true;
    EXPECT_EQ(recorder->buildReport(environment).has_value(), false) << "no identifier";

    AggregateUsageRecorder unwired(store, clock.function());
    // Creation works again, so the missing gate is the only reason left for the refusal.
    store->failCreation = false;
    EXPECT_EQ(unwired.buildReport(environment).has_value(), false) << "no gate";
}

TEST_F(AggregateUsageRecorderTest, ResettingTheIdentifierWithTheGateClosedChangesNothing) {
    const auto identifier = store->currentOrCreate();
    deliver("scan_started");
    int observed = 0;
    recorder->addObserver([&] { ++observed; });

    EXPECT_FALSE(recorder->resetInstallID());
    EXPECT_EQ(store->current(), identifier);
    EXPECT_EQ(recorder->counters().scansStarted, 1);
    EXPECT_EQ(observed, 0);
    gate->openForPolicy(2);
    EXPECT_EQ(recorder->buildReport(environment)->generation, 0);
}

TEST_F(AggregateUsageRecorderTest, ResettingTheIdentifierStartsAPeriodUnderANewOne) {
    gate->openForPolicy(2);
    const auto identifier = store->currentOrCreate();
    gate->submit(event("scan_started"));
    int observed = 0;
    recorder->addObserver([&] { ++observed; });

    EXPECT_TRUE(recorder->resetInstallID());
    EXPECT_NE(store->current(), identifier);
    EXPECT_TRUE(store->current().has_value()) << "created at once";
    EXPECT_EQ(recorder->counters(), Counters{});
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(recorder->buildReport(environment)->generation, 1);

    store->failCreation = true;
    // False does not mean that nothing changed, as it does with a closed gate: the old identifier
    // is removed and the observers are told before the failed creation is reported.
    EXPECT_FALSE(recorder->resetInstallID());
    EXPECT_EQ(store->current(), std::nullopt) << "the old one is gone all the same";
    EXPECT_EQ(observed, 2);
}

TEST_F(AggregateUsageRecorderTest, ADiscardForgetsTheIdentifierAndTellsTheObserversInOrder) {
    gate->openForPolicy(2);
    const auto first = recorder->buildReport(environment);
    ASSERT_TRUE(first.has_value());
    gate->submit(event("scan_started"));
    std::vector<std::string> calls;
    recorder->addObserver([&] { calls.push_back("sender"); });
    recorder->addObserver([&] {
        // Reading the counters from inside an observer also shows that they were cleared before
        // the observers were called.
        calls.push_back("second");
        // Observers run after the recorder's lock was released.
        EXPECT_EQ(recorder->counters(), Counters{});
    });

    gate->closeAndDiscard();
    EXPECT_EQ(store->current(), std::nullopt);
    EXPECT_EQ(calls, (std::vector<std::string>{"sender", "second"}));
    EXPECT_EQ(recorder->counters(), Counters{});

    gate->openForPolicy(2);
    const auto next = recorder->buildReport(environment);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->generation, first->generation + 1);
    EXPECT_NE(next->report.installID, first->report.installID);
    // The discard itself creates no identifier; the second one comes with the next report.
    EXPECT_EQ(store->created(), 2);
}

TEST_F(AggregateUsageRecorderTest, ZeroingBelongsToTheGenerationOfTheReport) {
    gate->openForPolicy(2);
    const auto old = recorder->buildReport(environment);
    ASSERT_TRUE(old.has_value());
    // Called on the recorder and not through the gate, so the gate stays open and the events below
    // are still accepted, now in the next generation.
    recorder->discardPending();
    gate->submit(event("scan_started"));
    gate->submit(event("screen_used:dev"));
    const Counters before = recorder->counters();

    recorder->resetCounters(old->generation);
    EXPECT_EQ(recorder->counters(), before) << "an older generation changes nothing";

    const auto current = recorder->buildReport(environment);
    ASSERT_TRUE(current.has_value());
    gate->submit(event("scan_started"));  // counted after the report was built
    // Zeroing clears the whole generation and does not subtract what was reported, so the start
    // counted after the report goes too. The generation itself stays the same.
    recorder->resetCounters(current->generation);
    EXPECT_EQ(recorder->counters(), Counters{});
    EXPECT_EQ(recorder->buildReport(environment)->generation, current->generation);
}

// Threads submit while the main thread closes the gate and another builds
// reports: nothing deadlocks, and nothing is counted after the discard.
TEST(AggregateUsageRecorderThreadsTest, SubmittingWhileTheGateClosesCountsNothingAfterTheDiscard) {
    auto store = std::make_shared<MemoryInstallIDStore>();
    // No rate limit in the way: the window would hide late counts.
    auto recorder =
        std::make_shared<AggregateUsageRecorder>(store, AggregateUsageRecorder::steadyNow, 1'000'000'000);
    auto gate = std::make_shared<UsageDataGate>(recorder);
    recorder->setGate(gate);
    std::atomic<int> discards = 0;
    recorder->addObserver([&] { ++discards; });
    gate->openForPolicy(2);

    std::atomic<bool> stop = false;
    std::atomic<int> submitted = 0;
    std::vector<std::thread> submitters;
    for (int t = 0; t < 3; ++t) {
        submitters.emplace_back([&] {
            while (!stop) {
                gate->submit(UsageEvent{QStringLiteral("scan_started")});
                gate->submit(UsageEvent{QStringLiteral("screen_used:apps")});
                ++submitted;
            }
        });
    }
    std::atomic<int> reports = 0;
    std::thread builder([&] {
        while (!stop) {
            if (recorder->buildReport(environment)) ++reports;
        }
    });
    while (submitted < 200) std::this_thread::yield();

    gate->closeAndDiscard();
    // Read right after the close as the reference: a submission that slipped past the gate later
    // would raise this total even if the counters were cleared again.
    const std::int64_t acceptedAtClose = recorder->acceptedEvents();
    EXPECT_EQ(recorder->counters(), Counters{});
    const int submittedAtClose = submitted;
    while (submitted < submittedAtClose + 200) std::this_thread::yield();
    stop = true;
    // The threads are joined before the final checks, so a submission or a report still under way
    // at the close has finished by then and its effect would show.
    for (auto& thread : submitters) thread.join();
    builder.join();

    EXPECT_EQ(recorder->counters(), Counters{});
    EXPECT_EQ(recorder->acceptedEvents(), acceptedAtClose);
    EXPECT_EQ(store->current(), std::nullopt) << "no report after the close created an identifier";
    EXPECT_EQ(discards, 1);
    EXPECT_GT(acceptedAtClose, 0);
}

}  // namespace
}  // namespace mvcore
