// The last-scan record through the engine object: only the recording engine
// reads or writes it; each session is admitted under a new generation, its
// content breakdown is recorded with the scan's facts, a session that a
// newer one or a clear has superseded writes nothing, and the next launch
// restores the last scan that completed, however later scans ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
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

// Each engine in these tests draws this number instead of a random one, so the generation file has
// a predictable text: 500 after the first admission in a fresh home, 501 after the next admission
// or clear.
constexpr std::uint64_t drawnGeneration = 500;

// Holds one recording and one plain engine over the same temporary home, scanned folder and manual
// clock. The engines are declared last, so they are destroyed first, while the two folders still
// exist.
class LastScanEngineTest : public ::testing::Test {
protected:
    LastScanEngineTest() {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a scan can read it. It is the single file behind the expected file
        // count of 1.
        std::ofstream(data.path() + "/photo.jpg") << std::string(10'000, 'p');
        for (Engine* each : {&recording, &plain}) {
            each->impl()->scan_clock = clock;
            each->impl()->cleanup->home = home.path();
            // Waits that go through this hook return at once, so the test with a held lock spends
            // no real time in them.
            each->impl()->last_scan->pause = [](std::chrono::milliseconds) {};
            each->impl()->last_scan->random_generation = [] {
                return std::optional<std::uint64_t>(drawnGeneration);
            };
        }
    }

    std::string file(std::string_view name) const {
        return home.path() + "/.local/share/Morvane/" + std::string(name);
    }
    // Uses lstat, so a symbolic link counts as existing even when its target is gone. A failure of
    // the call for another reason also reads as absent.
    bool exists(const std::string& path) const {
        struct ::stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    }
    std::string generation_text() const { return text_of(last_scan::generationName); }
    std::string record_text() const { return text_of(last_scan::recordName); }
    // A file that is missing or cannot be opened yields an empty string, not a test failure.
    std::string text_of(std::string_view name) const {
        std::ifstream in(file(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A recording engine over the same home, as the next launch builds it.
    Engine relaunched() const {
        // The new engine shares just the home folder and the clock with the first one, so a record
        // it answers has to come from disk and not from memory.
        Engine next = Engine::withLastScanRecording();
        next.impl()->scan_clock = clock;
        next.impl()->cleanup->home = home.path();
        next.impl()->last_scan->pause = [](std::chrono::milliseconds) {};
        next.impl()->last_scan->random_generation = [] {
            return std::optional<std::uint64_t>(drawnGeneration);
        };
        return next;
    }
    // A scan run to its end with its content breakdown, as the application
    // runs the sections after a scan; answers the completion time.
    std::uint64_t complete_scan(const std::string& sessionId, std::int64_t completedAt) {
        // The time is set before the session begins and does not move until it has finished, so
        // the recorded completion time equals the argument.
        clock->wall = completedAt;
        begin(recording, sessionId);
        finish(recording, sessionId);
        // This call is what writes the record; without it the scan would end but leave nothing to
        // restore.
        EXPECT_TRUE(recording.contentBreakdown(sessionId).has_value());
        return static_cast<std::uint64_t>(completedAt);
    }

    // An ASSERT here returns from this helper alone, so a caller goes on to its next step after a
    // failure, with the test already marked as failed.
    void begin(const Engine& engine, const std::string& sessionId) {
        const auto root = engine.authorizeRoot(data.path());
        ASSERT_TRUE(root.has_value());
        ASSERT_TRUE(
            engine.beginSession(ScanRequest{.sessionId = sessionId, .rootIds = {root->id}, .exclusions = {}})
                .has_value());
    }
    void finish(const Engine& engine, const std::string& sessionId) {
        // The bound turns a scan that never reaches its terminal batch into a failure instead of a
        // test that hangs.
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
    // Looks at the topmost folder of the storage path, so even an empty directory left by the load
    // or the clear would fail the test.
    EXPECT_FALSE(exists(home.path() + "/.local"));
}

TEST_F(LastScanEngineTest, EachSessionIsAdmittedAndItsBreakdownRecordedWithTheScan) {
    EXPECT_TRUE(recording.recordsLastScan());
    begin(recording, "s1");
    // The generation is on disk as soon as the session is admitted, before the first poll, yet the
    // load below still answers no record.
    EXPECT_EQ(generation_text(), R"({"schema_version":1,"generation":500})");
    EXPECT_EQ(recording.lastScanLoad().value(), std::nullopt);

    // Nothing is recorded before the scan has finished.
    EXPECT_FALSE(recording.contentBreakdown("s1").has_value());
    EXPECT_FALSE(exists(file(last_scan::recordName)));
    finish(recording, "s1");
    const ContentBreakdown breakdown = recording.contentBreakdown("s1").value();

    const auto record = recording.lastScanLoad().value();
    ASSERT_TRUE(record.has_value());
    // The recorded root is the resolved path, which differs from the fixture's path when the
    // temporary folder is reached through a link. With a null buffer realpath allocates the
    // result, hence the free below.
    char* canonical = ::realpath(data.path().c_str(), nullptr);
    EXPECT_EQ(record->scope,
              (LastScanScope{.mode = LastScanMode::Custom, .roots = {canonical}, .exclusions = {}}));
    std::free(canonical);
    EXPECT_EQ(record->completedAtSecs, 1'700'000'000u);
    EXPECT_EQ(record->totals.fileCount, 1u);
    EXPECT_EQ(record->coverage.coverage, Coverage::Complete);
    // Outside an application sandbox nothing guards the protected folders.
    EXPECT_EQ(record->coverage.fullDiskAccess, FullDiskAccessStatus::Granted);
    ASSERT_TRUE(record->content.has_value());
    EXPECT_EQ(record->content->categories, breakdown.categories);
    EXPECT_EQ(record->content->scannedBytes, breakdown.scannedBytes);
    EXPECT_EQ(record->content->volume, breakdown.volume);
    EXPECT_FALSE(record->cleanup.has_value());

    // The next session's admission advances the generation; the first
    // session can no longer write, and its record stays until the second
    // one writes its own.
    begin(recording, "s2");
    EXPECT_EQ(generation_text(), R"({"schema_version":1,"generation":501})");
    const std::string firstRecord = record_text();
    // The breakdown itself still succeeds for the superseded session; it is the write that is
    // skipped, as session s1 holds 500 while the file says 501.
    ASSERT_TRUE(recording.contentBreakdown("s1").has_value());
    EXPECT_EQ(record_text(), firstRecord);

    // The clock moves between the begin and the finish of s2, which shows that the recorded time
    // belongs to the end of the scan and not to its admission.
    clock->wall = 1'700'000'500;
    finish(recording, "s2");
    ASSERT_TRUE(recording.contentBreakdown("s2").has_value());
    EXPECT_EQ(recording.lastScanLoad().value()->completedAtSecs, 1'700'000'500u);

    // After a clear, the scan shown before it writes nothing.
    ASSERT_TRUE(recording.lastScanClear().has_value());
    EXPECT_EQ(recording.lastScanLoad().value(), std::nullopt);
    ASSERT_TRUE(recording.contentBreakdown("s2").has_value());
    EXPECT_FALSE(exists(file(last_scan::recordName)));
}

// However the next scan ends without completing, the next launch restores
// the last one that did complete.
TEST_F(LastScanEngineTest, AScanThatNeverCompletesLeavesTheLastCompletedOneForTheNextLaunch) {
    struct Ending {
        const char* name;
        std::function<void(const Engine&, const std::string&)> end;
    };
    // The ending that leaves its session running is the last entry, so no later round begins a
    // scan beside it.
    const Ending endings[] = {
        {"cancelled",
         [](const Engine& engine, const std::string& sessionId) {
             auto ended = engine.cancelSession(sessionId);
             ASSERT_TRUE(ended.has_value());
             EXPECT_TRUE(std::holds_alternative<ScanTerminalCancelled>(*ended));
         }},
        {"given up and released, as a background scan that is not shown",
         [](const Engine& engine, const std::string& sessionId) {
             ASSERT_TRUE(engine.cancelSession(sessionId).has_value());
             ASSERT_TRUE(engine.releaseCancelledSession(sessionId).has_value());
         }},
        {"failed",
         [](const Engine& engine, const std::string& sessionId) {
             auto ended = engine.finishUnavailable(sessionId);
             ASSERT_TRUE(ended.has_value());
             EXPECT_TRUE(std::holds_alternative<ScanTerminalFailed>(*ended));
         }},
        {"left running when the application quits", [](const Engine&, const std::string&) {}},
    };
    int round = 0;
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const std::string completed = "done-" + std::to_string(round);
        const std::string unfinished = "unfinished-" + std::to_string(round);
        // In round 0 the completed scan ends at 1'700'000'000 and the unfinished one begins at
        // 1'700'000'100. The 100 seconds between them let the restored time tell which of the two
        // was recorded.
        const std::uint64_t completedAt = complete_scan(completed, 1'700'000'000 + 100 * round);
        ++round;

        clock->wall = 1'700'000'000 + 100 * round;
        begin(recording, unfinished);
        ending.end(recording, unfinished);

        const auto restored = relaunched().lastScanLoad().value();
        ASSERT_TRUE(restored.has_value());
        EXPECT_EQ(restored->completedAtSecs, completedAt);
        EXPECT_TRUE(restored->content.has_value());
    }
}

TEST_F(LastScanEngineTest, TheNextLaunchRestoresTheLatestOfTwoCompletedScans) {
    complete_scan("s1", 1'700'000'000);
    const std::uint64_t second = complete_scan("s2", 1'700'000'900);
    const auto restored = relaunched().lastScanLoad().value();
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->completedAtSecs, second);
    EXPECT_TRUE(restored->content.has_value());
}

TEST_F(LastScanEngineTest, ClearingTheHistoryClearsTheRecordToo) {
    begin(recording, "s1");
    finish(recording, "s1");
    ASSERT_TRUE(recording.contentBreakdown("s1").has_value());
    ASSERT_TRUE(exists(file(last_scan::recordName)));
    ASSERT_TRUE(recording.clearHistory().has_value());
    EXPECT_FALSE(exists(file(last_scan::recordName)));
    // The clear advances the generation as an admission would, from 500 to 501. That is why the
    // repeated breakdown of s1 below cannot bring the record back.
    EXPECT_EQ(generation_text(), R"({"schema_version":1,"generation":501})");
    ASSERT_TRUE(recording.contentBreakdown("s1").has_value());
    EXPECT_FALSE(exists(file(last_scan::recordName)));
}

TEST_F(LastScanEngineTest, ALockHeldElsewhereReadsAsNoRecordAndRefusesAClear) {
    begin(recording, "s1");
    finish(recording, "s1");
    ASSERT_TRUE(recording.contentBreakdown("s1").has_value());

    // Opened without O_CREAT, so the lock file must already exist from the recording above. A
    // flock lock belongs to the open file description, so this one conflicts with the engine's own
    // even inside one process.
    const int held = ::open(file(last_scan::lockName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // The two calls treat the held lock differently: the load succeeds with no record, while the
    // clear reports Busy, so its caller knows that nothing was cleared.
    EXPECT_EQ(recording.lastScanLoad().value(), std::nullopt);
    EXPECT_EQ(recording.lastScanClear().error(), EngineError::Busy);
    ::flock(held, LOCK_UN);
    ::close(held);
    EXPECT_TRUE(recording.lastScanClear().has_value());
}

TEST_F(LastScanEngineTest, NoHomeIsUnsupportedAndLeavesTheSessionUnstamped) {
    recording.impl()->cleanup->home.reset();
    platform::FaultRules faults;
    // With the configured home reset, the account lookup is made to fail as well, so the engine
    // has nowhere left to learn a home folder from.
    faults.fail(platform::SystemCall::AccountLookup, ENOENT);
    platform::ScopedFaultInjector installed(faults);
    EXPECT_EQ(recording.lastScanLoad().error(), EngineError::Unsupported);
    EXPECT_EQ(recording.lastScanClear().error(), EngineError::Unsupported);

    // The scan itself must still be admitted without a home; the session just carries no stamp.
    begin(recording, "s1");
    EXPECT_FALSE(recording.impl()->session("s1").value()->stamp.get().has_value());
}

}  // namespace
}  // namespace mvengine
