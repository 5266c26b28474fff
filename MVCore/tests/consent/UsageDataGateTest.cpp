/*
 * Checks the gate that stands between usage events and their sink: submit() answers true only
 * while the gate is open, and a close tells the sink to discard. The recording sink keeps what
 * arrived, how many discards came and how many events were late, so the tests compare the gate's
 * answers with the sink's record. The last test races submitting threads against the close.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ConsentFakes.h"
#include "MVCore/consent/UsageDataGate.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using testing::RecordingSink;

const UsageEvent scanStarted{QStringLiteral("scanStarted")};

TEST(UsageDataGateTest, ANewGateDropsEveryEvent) {
    auto sink = std::make_shared<RecordingSink>();
    UsageDataGate gate(sink);
    EXPECT_FALSE(gate.isOpen());
    EXPECT_FALSE(gate.submit(scanStarted));
    EXPECT_TRUE(sink->delivered().empty());
    EXPECT_EQ(gate.agreedPolicyVersion(), std::nullopt);
}

TEST(UsageDataGateTest, AnOpenGateDeliversEachEventOnceUntilClosed) {
    auto sink = std::make_shared<RecordingSink>();
    UsageDataGate gate(sink);
    gate.openForPolicy(2);
    EXPECT_TRUE(gate.isOpen());
    EXPECT_EQ(gate.agreedPolicyVersion(), 2);
    EXPECT_TRUE(gate.submit(scanStarted));
    EXPECT_EQ(sink->delivered(), std::vector<UsageEvent>{scanStarted});

    gate.closeAndDiscard();
    EXPECT_EQ(sink->discards(), 1);
    EXPECT_EQ(gate.agreedPolicyVersion(), std::nullopt);
    EXPECT_FALSE(gate.submit(scanStarted));
    EXPECT_EQ(sink->delivered().size(), 1u);

    gate.closeAndDiscard();
    EXPECT_EQ(sink->discards(), 2) << "closing a closed gate still discards";

    gate.openForPolicy(2);
    EXPECT_TRUE(gate.submit(scanStarted)) << "reopened";
}

TEST(UsageDataGateTest, AGateOverTheDiscardingSinkAcceptsWhileOpen) {
    UsageDataGate gate(std::make_shared<DiscardingUsageEventSink>());
    EXPECT_FALSE(gate.submit(scanStarted));
    gate.openForPolicy(2);
    // The answer follows the gate's state alone: false when new, true when open, false again after
    // the close, whatever the sink does with the event.
    EXPECT_TRUE(gate.submit(scanStarted));
    gate.closeAndDiscard();
    EXPECT_FALSE(gate.submit(scanStarted));
}

// Threads submit while the main thread closes: an event is either delivered
// before the discard or dropped, never counted after it.
TEST(UsageDataGateTest, EventsSubmittedDuringACloseNeverArriveAfterTheDiscard) {
    constexpr int threadCount = 4;
    // Each round has a fresh gate and sink, since one run may miss the interleaving that matters.
    for (int round = 0; round < 20; ++round) {
        auto sink = std::make_shared<RecordingSink>();
        UsageDataGate gate(sink);
        gate.openForPolicy(2);
        std::atomic<int> submitted{0};
        std::atomic<int> accepted{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> submitters;
        for (int index = 0; index < threadCount; ++index) {
            submitters.emplace_back([&] {
                while (!stop.load()) {
                    if (gate.submit(scanStarted)) accepted.fetch_add(1);
                    submitted.fetch_add(1);
                }
            });
        }
        // The close lands among submissions under way.
        while (submitted.load() < threadCount * 10) std::this_thread::yield();
        gate.closeAndDiscard();
        // Each thread can have at most one uncounted call at this read, so of the 40 further calls
        // awaited below at least 36 began after the close returned.
        const int atClose = submitted.load();
        while (submitted.load() < atClose + threadCount * 10) std::this_thread::yield();
        stop.store(true);
        // Joined before the counts are compared: accepted is raised only after submit() returns,
        // so it can trail the sink until then. The threads also use this round's locals by
        // reference.
        for (std::thread& submitter : submitters) submitter.join();

        EXPECT_EQ(sink->late(), 0) << "round " << round;
        EXPECT_EQ(sink->discards(), 1);
        EXPECT_EQ(static_cast<int>(sink->delivered().size()), accepted.load())
            << "every accepted event was delivered, before the discard";
        EXPECT_FALSE(gate.isOpen());
    }
}

}  // namespace
}  // namespace mvcore
