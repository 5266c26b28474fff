// The large-and-old search through the engine object on a scanned fixture
// with our metadata program: row limits and counts, refused queries and
// sessions, the offer to selected cleanup plans and a result ready after the
// deadline, which keeps the earlier offer, the walk's stop ten seconds before
// the deadline, a cancel mid-walk, the last-scan record, and the issued
// handle: one run, a busy entry, a session gone before the run and one
// search per engine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "engine_object/engine_object_test_support.h"
#include "engine_object/large_old_operation.h"
#include "engine_object/lib.h"
#include "engine_object/sessions.h"
#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "scan/scanner_test_support.h"

namespace mvengine {
namespace {

using engine_object_testing::clock_jumping_after_first_reading;
using engine_object_testing::MovedOperationClock;
using engine_object_testing::standing_operation_clock;
using platform::testing::TempDir;
using scanner::testing::ManualClock;
using standalone_large_operation::StandaloneLargeOperationHandle;

LargeOldQuery query_of(std::optional<std::uint64_t> minBytes, std::uint32_t maxResults,
                       std::optional<OldDateRule> rule = OldDateRule::Mtime) {
    LargeOldQuery query;
    query.minBytes = minBytes;
    query.maxResults = maxResults;
    query.dateRule = rule;
    return query;
}

// Stops the engine's search when the walk first asks for the status of a
// name with the prefix.
class CancelAtName final : public platform::FaultInjector {
public:
    CancelAtName(const Engine& engine, std::string prefix) : engine_(engine), name_(std::move(prefix)) {}
    int before_call(const platform::CallSite& site) override {
        if (site.call == platform::SystemCall::Status && site.name.starts_with(name_) && !seen.exchange(true)) {
            engine_.cancelLargeOld();
        }
        return 0;
    }
    std::atomic<bool> seen{false};

private:
    const Engine& engine_;
    std::string name_;
};

class LargeOldEngineTest : public ::testing::Test {
protected:
    TempDir home;
    TempDir data;
    std::string root;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Engine engine = Engine::withLastScanRecording();

    LargeOldEngineTest() {
        char* canonical = ::realpath(data.path().c_str(), nullptr);
        root = canonical;
        std::free(canonical);
        clock->wall = 1'700'000'000;
        engine.impl()->scan_clock = clock;
        // The operations' clock stands still: no deadline or time-out of the
        // metadata helper passes, however slowly a run goes on a busy machine.
        engine.impl()->operation_clock = standing_operation_clock();
        engine.impl()->cleanup->home = home.path();
        engine.impl()->metadata_helper = MORVANE_METADATA_PROGRAM;
        engine.impl()->last_scan->pause = [](std::chrono::milliseconds) {};
        engine.impl()->last_scan->random_generation = [] { return std::optional<std::uint64_t>(7); };
    }

    void write(const std::string& name, std::size_t size) { data.file(name, std::string(size, 'x')); }

    void begin(const std::string& sessionId) {
        const auto granted = engine.authorizeRoot(root);
        ASSERT_TRUE(granted.has_value());
        ASSERT_TRUE(engine.beginSession(ScanRequest{.sessionId = sessionId, .rootIds = {granted->id}, .exclusions = {}})
                        .has_value());
    }
    void scan(const std::string& sessionId = "s1") {
        begin(sessionId);
        for (int polls = 0; polls < 10'000; ++polls) {
            auto batch = engine.pollScan(sessionId);
            ASSERT_TRUE(batch.has_value());
            if (batch->terminal) return;
        }
        FAIL() << "the session did not end";
    }

    standalone_large_operation::EngineParts parts() { return large_old_operation::engine_parts(engine.impl()); }

    std::shared_ptr<StandaloneLargeOperationHandle> issue(const std::string& sessionId, const LargeOldQuery& query) {
        auto handle = StandaloneLargeOperationHandle::issue(
            parts(), large_old_operation::session_access(engine.impl(), sessionId), sessionId, query, std::nullopt);
        if (!handle) throw std::runtime_error("issue failed: " + std::string(caseName(handle.error())));
        return *handle;
    }

    cleanup::OfferedSelections& offered(const std::string& sessionId) {
        return (*engine.impl()->session(sessionId))->offered;
    }
};

TEST_F(LargeOldEngineTest, RowsAreCappedWhileTheCountsCoverEveryMatch) {
    write("big", 65'536);
    for (int index = 0; index < 1001; ++index) write("m-" + std::to_string(index), 8192);
    write("small", 100);
    scan();

    // Sizes are allocated bytes: the small file takes one block, below the
    // minimum.
    const LargeOldResult one = engine.findLargeOld("s1", query_of(8192, 0)).value();
    ASSERT_EQ(one.items.size(), 1u) << "a limit of 0 gives one row";
    EXPECT_EQ(one.items[0].displayPath, root + "/big");
    EXPECT_EQ(one.items[0].selectionId.size(), 32u);
    EXPECT_EQ(one.items[0].dateSource, OldDateSource::Mtime);
    EXPECT_EQ(one.matched, 1002u);
    EXPECT_EQ(one.omitted, 1001u);
    EXPECT_TRUE(one.complete);
    EXPECT_EQ(one.scanState, OldScanState::Complete);
    EXPECT_FALSE(one.preselected);
    EXPECT_EQ(one.rootsTotal, 1u);
    EXPECT_EQ(one.rootsReadable, 1u);
    EXPECT_TRUE(one.metadataCoverage.complete);
    EXPECT_EQ(one.controlMarkerSeen, std::nullopt);

    const LargeOldQuery many = query_of(8192, 5000);
    const LargeOldResult capped = engine.findLargeOld("s1", many).value();
    EXPECT_EQ(capped.items.size(), 1000u) << "at most 1000 rows";
    EXPECT_EQ(capped.matched, 1002u);
    EXPECT_EQ(capped.omitted, 2u);
    EXPECT_EQ(capped.items[0].selectionId, one.items[0].selectionId) << "same session, same file";
    EXPECT_GE(capped.examined, 1003u) << "the small file counts as examined";

    const LargeOldProgress progress = engine.largeOldProgress();
    EXPECT_FALSE(progress.running);
    // The live count leaves out the files the walk's size filter passed over.
    EXPECT_GE(progress.examined, 1002u);
    EXPECT_LE(progress.examined, capped.examined);

    const auto recorded = engine.lastScanLoad().value();
    ASSERT_TRUE(recorded.has_value());
    ASSERT_TRUE(recorded->largeOld.has_value());
    EXPECT_EQ(recorded->largeOld->query, many);
    EXPECT_FALSE(recorded->largeOld->rows.empty());
    EXPECT_EQ(recorded->largeOld->rows[0].displayPath, root + "/big");
    EXPECT_TRUE(recorded->largeOld->searchedAtSecs.has_value());
}

TEST_F(LargeOldEngineTest, QueriesAndSessionsThatCannotBeSearchedAreRefused) {
    write("big", 65'536);
    scan();
    LargeOldQuery none;
    none.maxResults = 10;
    const auto refused = engine.findLargeOld("s1", none);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), EngineError::InvalidQuery);
    EXPECT_EQ(message(refused.error()), "The query needs at least one criterion");
    EXPECT_EQ(engine.findLargeOld("nope", query_of(1, 10)).error(), EngineError::InvalidSession);

    begin("walking");
    EXPECT_EQ(engine.findLargeOld("walking", query_of(1, 10)).error(), EngineError::NotReady);
}

// A result that is ready after the deadline is not published, and the
// offer of the run before it stands: the clock stands while the search walks
// and passes the deadline only once the rows are ready to be offered, after
// the earlier offer stepped aside for them.
TEST_F(LargeOldEngineTest, TheRowsAreOfferedAndAResultReadyAfterTheDeadlineKeepsTheOffer) {
    write("big", 65'536);
    write("mid", 16'384);
    scan();
    const LargeOldResult found = engine.findLargeOld("s1", query_of(4096, 10)).value();
    ASSERT_EQ(found.items.size(), 2u);
    const std::string id = found.items[1].selectionId;
    const CleanupPlan plan = engine.prepareSelectedCleanup("s1", {id}, SelectionSource::LargeOld, {}).value();
    EXPECT_EQ(plan.itemIds, std::vector<std::string>{id});
    EXPECT_TRUE(plan.rejected.empty());

    MovedOperationClock clock;
    engine.impl()->operation_clock = clock.reading();
    int ready = 0;
    engine.impl()->before_publication = [&] {
        ++ready;
        clock.standAt(std::chrono::seconds(30));
    };
    write("late", 32'768);
    const auto late = engine.findLargeOld("s1", query_of(4096, 10));
    EXPECT_EQ(ready, 1) << "the search reached its publication";
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), EngineError::DeadlineExceeded);
    EXPECT_EQ(message(late.error()), "Operation deadline exceeded");
    EXPECT_FALSE(engine.largeOldProgress().running);

    const CleanupPlan again = engine.prepareSelectedCleanup("s1", {id}, SelectionSource::LargeOld, {}).value();
    EXPECT_TRUE(again.rejected.empty()) << "the earlier offer still stands";

    // Ready a moment before the deadline, the rows are offered.
    engine.impl()->before_publication = [&] { clock.standAt(std::chrono::seconds(30) - std::chrono::nanoseconds(1)); };
    clock.standAt(std::chrono::nanoseconds(0));
    const LargeOldResult inTime = engine.findLargeOld("s1", query_of(4096, 10)).value();
    EXPECT_EQ(inTime.items.size(), 3u);
}

// The operation's clock, not the real one, judges its deadline, and the walk
// keeps ten seconds of it to publish in: a search whose clock reads 10
// seconds short of the deadline from its first look walks everything; a
// moment later it examines nothing and publishes what it has, incomplete;
// past the deadline it publishes nothing.
TEST_F(LargeOldEngineTest, TheWalkStopsTenSecondsBeforeTheDeadlineOfItsClock) {
    for (int index = 0; index < 8; ++index) write("f-" + std::to_string(index), 8192);
    scan();
    struct Case {
        const char* name;
        std::chrono::nanoseconds afterIssue;
        bool published;
        std::uint64_t examined;
    };
    const std::vector<Case> cases = {
        {"ten seconds left", std::chrono::seconds(20), true, 8},
        {"a moment less", std::chrono::milliseconds(20'500), true, 0},
        {"past the deadline", std::chrono::seconds(31), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.impl()->operation_clock = clock_jumping_after_first_reading(c.afterIssue);
        const auto found = engine.findLargeOld("s1", query_of(4096, 10));
        ASSERT_EQ(found.has_value(), c.published);
        EXPECT_EQ(engine.largeOldProgress().examined, c.examined);
        if (found) {
            EXPECT_EQ(found->complete, c.examined == 8);
            EXPECT_EQ(found->items.size(), c.examined == 8 ? 8u : 0u);
        } else {
            EXPECT_EQ(found.error(), EngineError::DeadlineExceeded);
        }
    }
}

TEST_F(LargeOldEngineTest, ACancelMidWalkReturnsWhatWasFoundAndTheNextRunStartsCleared) {
    for (int index = 0; index < 40; ++index) write("f-" + std::to_string(index), 8192);
    scan();
    engine.cancelLargeOld();  // with no search running: nothing happens
    {
        CancelAtName cancel(engine, "f-");
        platform::ScopedFaultInjector installed(cancel);
        const LargeOldResult stopped = engine.findLargeOld("s1", query_of(4096, 1000)).value();
        EXPECT_TRUE(cancel.seen.load());
        EXPECT_EQ(stopped.scanState, OldScanState::Cancelled);
        EXPECT_FALSE(stopped.complete);
        EXPECT_LT(stopped.matched, 40u);
        EXPECT_FALSE(engine.largeOldProgress().running);
    }
    const LargeOldResult next = engine.findLargeOld("s1", query_of(4096, 1000)).value();
    EXPECT_EQ(next.scanState, OldScanState::Complete) << "the next run starts with the stop cleared";
    EXPECT_EQ(next.matched, 40u);
    const LargeOldProgress progress = engine.largeOldProgress();
    EXPECT_FALSE(progress.running);
    EXPECT_GE(progress.examined, 40u);
    EXPECT_LE(progress.examined, next.examined);
}

TEST_F(LargeOldEngineTest, AHandleRunsOnce) {
    write("big", 65'536);
    scan();
    auto handle = issue("s1", query_of(4096, 10));
    ASSERT_TRUE(standalone_large_operation::run(parts(), *handle).has_value());
    EXPECT_EQ(standalone_large_operation::run(parts(), *handle).error(), EngineError::InvalidSession);

    Engine other;
    auto foreign = issue("s1", query_of(4096, 10));
    EXPECT_EQ(standalone_large_operation::run(large_old_operation::engine_parts(other.impl()), *foreign).error(),
              EngineError::InvalidQuery)
        << "a handle of another engine";
}

TEST_F(LargeOldEngineTest, ABusyRegistryAtEntryLeavesTheHandleToRunLater) {
    write("big", 65'536);
    scan();
    auto handle = issue("s1", query_of(4096, 10));
    {
        auto held = engine.impl()->lifecycle.impl()->registryMutex.lock();
        EXPECT_EQ(standalone_large_operation::run(parts(), *handle).error(), EngineError::Busy);
    }
    const auto result = standalone_large_operation::run(parts(), *handle);
    ASSERT_TRUE(result.has_value()) << caseName(result.error());
    EXPECT_EQ(result->items.size(), 1u);
}

TEST_F(LargeOldEngineTest, ASessionGoneBeforeTheRunCancelsItAndNothingIsPublished) {
    write("big", 65'536);
    scan();
    auto session = *engine.impl()->session("s1");
    auto handle = issue("s1", query_of(4096, 10));
    {
        auto guard = engine.impl()->sessions->mutex.lock();
        engine.impl()->sessions->sessions.erase("s1");
    }
    EXPECT_EQ(standalone_large_operation::run(parts(), *handle).error(), EngineError::Cancelled);
    auto guard = session->offered.mutex.lock();
    EXPECT_FALSE(session->offered.largeOld.has_value());
}

TEST_F(LargeOldEngineTest, OneStandaloneSearchRunsPerEngine) {
    write("big", 65'536);
    scan("s1");
    scan("s2");
    {
        auto issued = issue("s1", query_of(4096, 10));
        // The two searches would share the engine's one progress record and
        // stop flag: the second, of another session, is refused.
        const auto beside = engine.findLargeOld("s2", query_of(4096, 10));
        ASSERT_FALSE(beside.has_value()) << "a second search ran beside the first";
        EXPECT_EQ(beside.error(), EngineError::Busy);
        const auto same = engine.findLargeOld("s1", query_of(4096, 10));
        ASSERT_FALSE(same.has_value());
        EXPECT_EQ(same.error(), EngineError::Busy);
    }
    // A handle dropped unrun frees the engine's search.
    EXPECT_TRUE(engine.findLargeOld("s2", query_of(4096, 10)).has_value());
}

}  // namespace
}  // namespace mvengine
