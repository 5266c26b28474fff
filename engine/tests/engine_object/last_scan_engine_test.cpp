// The last-scan record through the engine object: only the recording engine
// reads or writes it; each session is admitted under a new generation, its
// content breakdown is recorded with the scan's facts, and a session that a
// newer one or a clear has superseded writes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "MVEngine/MVEngine.h"
#include "engine_object/sessions.h"
#include "platform/fault_injection.h"
#include "scan/scanner_test_support.h"
#include "storage/last_scan.h"

namespace mvengine {
namespace {

using platform::testing::TempDir;
using scanner::testing::ManualClock;

constexpr std::uint64_t drawnGeneration = 500;

class LastScanEngineTest : public ::testing::Test {
protected:
    LastScanEngineTest() {
        std::ofstream(data.path() + "/photo.jpg") << std::string(10'000, 'p');
        for (Engine* each : {&recording, &plain}) {
            each->impl()->scan_clock = clock;
            each->impl()->cleanup->home = home.path();
            each->impl()->last_scan->pause = [](std::chrono::milliseconds) {};
            each->impl()->last_scan->random_generation = [] {
                return std::optional<std::uint64_t>(drawnGeneration);
            };
        }
    }

    std::string file(std::string_view name) const {
        return home.path() + "/.local/share/Morvane/" + std::string(name);
    }
    bool exists(const std::string& path) const {
        struct ::stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    }
    std::string generation_text() const {
        std::ifstream in(file(last_scan::generationName));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void begin(const Engine& engine, const std::string& sessionId) {
        const auto root = engine.authorizeRoot(data.path());
        ASSERT_TRUE(root.has_value());
        ASSERT_TRUE(
            engine.beginSession(ScanRequest{.sessionId = sessionId, .rootIds = {root->id}, .exclusions = {}})
                .has_value());
    }
    void finish(const Engine& engine, const std::string& sessionId) {
        for (int polls = 0; polls < 10'000; ++polls) {
            auto batch = engine.pollScan(sessionId);
            ASSERT_TRUE(batch.has_value());
            if (batch->terminal) return;
        }
        FAIL() << "the session did not end";
    }

    TempDir home;
    TempDir data;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Engine recording = Engine::withLastScanRecording();
    Engine plain;
};

TEST_F(LastScanEngineTest, AnEngineBuiltPlainlyNeverReadsOrWrites) {
    EXPECT_FALSE(plain.recordsLastScan());
    begin(plain, "s1");
    finish(plain, "s1");
    ASSERT_TRUE(plain.contentBreakdown("s1").has_value());
    EXPECT_EQ(plain.lastScanLoad().value(), std::nullopt);
    EXPECT_TRUE(plain.lastScanClear().has_value());
    EXPECT_FALSE(exists(home.path() + "/.local"));
}

TEST_F(LastScanEngineTest, EachSessionIsAdmittedAndItsBreakdownRecordedWithTheScan) {
    EXPECT_TRUE(recording.recordsLastScan());
    begin(recording, "s1");
    EXPECT_EQ(generation_text(), R"({"schema_version":1,"generation":500})");
    EXPECT_EQ(recording.lastScanLoad().value(), std::nullopt);

    // Nothing is recorded before the scan has finished.
    EXPECT_FALSE(recording.contentBreakdown("s1").has_value());
    EXPECT_FALSE(exists(file(last_scan::recordName)));
    finish(recording, "s1");
    const ContentBreakdown breakdown = recording.contentBreakdown("s1").value();

    const auto record = recording.lastScanLoad().value();
    ASSERT_TRUE(record.has_value());
    char* canonical = ::realpath(data.path().c_str(), nullptr);
    EXPECT_EQ(record->scope,
              (LastScanScope{.mode = LastScanMode::Custom, .roots = {canonical}, .exclusions = {}}));
    std::free(canonical);
    EXPECT_EQ(record->completedAtSecs, 1'700'000'000u);
    EXPECT_EQ(record->totals.fileCount, 1u);
    EXPECT_EQ(record->coverage.coverage, Coverage::Complete);
    EXPECT_EQ(record->coverage.fullDiskAccess, FullDiskAccessStatus::Unknown);
    ASSERT_TRUE(record->content.has_value());
    EXPECT_EQ(record->content->categories, breakdown.categories);
    EXPECT_EQ(record->content->scannedBytes, breakdown.scannedBytes);
    EXPECT_EQ(record->content->volume, breakdown.volume);
    EXPECT_FALSE(record->cleanup.has_value());

    // The next session's admission advances the generation and removes the
    // record; the first session can no longer write.
    begin(recording, "s2");
    EXPECT_EQ(generation_text(), R"({"schema_version":1,"generation":501})");
    EXPECT_FALSE(exists(file(last_scan::recordName)));
    ASSERT_TRUE(recording.contentBreakdown("s1").has_value());
    EXPECT_FALSE(exists(file(last_scan::recordName)));

    finish(recording, "s2");
    ASSERT_TRUE(recording.contentBreakdown("s2").has_value());
    EXPECT_TRUE(recording.lastScanLoad().value().has_value());

    // After a clear, the scan shown before it writes nothing.
    ASSERT_TRUE(recording.lastScanClear().has_value());
    EXPECT_EQ(recording.lastScanLoad().value(), std::nullopt);
    ASSERT_TRUE(recording.contentBreakdown("s2").has_value());
    EXPECT_FALSE(exists(file(last_scan::recordName)));
}

TEST_F(LastScanEngineTest, ClearingTheHistoryClearsTheRecordToo) {
    begin(recording, "s1");
    finish(recording, "s1");
    ASSERT_TRUE(recording.contentBreakdown("s1").has_value());
    ASSERT_TRUE(exists(file(last_scan::recordName)));
    ASSERT_TRUE(recording.clearHistory().has_value());
    EXPECT_FALSE(exists(file(last_scan::recordName)));
    EXPECT_EQ(generation_text(), R"({"schema_version":1,"generation":501})");
    ASSERT_TRUE(recording.contentBreakdown("s1").has_value());
    EXPECT_FALSE(exists(file(last_scan::recordName)));
}

TEST_F(LastScanEngineTest, ALockHeldElsewhereReadsAsNoRecordAndRefusesAClear) {
    begin(recording, "s1");
    finish(recording, "s1");
    ASSERT_TRUE(recording.contentBreakdown("s1").has_value());

    const int held = ::open(file(last_scan::lockName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(recording.lastScanLoad().value(), std::nullopt);
    EXPECT_EQ(recording.lastScanClear().error(), EngineError::Busy);
    ::flock(held, LOCK_UN);
    ::close(held);
    EXPECT_TRUE(recording.lastScanClear().has_value());
}

TEST_F(LastScanEngineTest, NoHomeIsUnsupportedAndLeavesTheSessionUnstamped) {
    recording.impl()->cleanup->home.reset();
    platform::FaultRules faults;
    faults.fail(platform::SystemCall::AccountLookup, ENOENT);
    platform::ScopedFaultInjector installed(faults);
    EXPECT_EQ(recording.lastScanLoad().error(), EngineError::Unsupported);
    EXPECT_EQ(recording.lastScanClear().error(), EngineError::Unsupported);

    begin(recording, "s1");
    EXPECT_FALSE(recording.impl()->session("s1").value()->stamp.get().has_value());
}

}  // namespace
}  // namespace mvengine
