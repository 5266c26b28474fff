// The last-scan store over a temporary home: generations advanced at each
// admission (and started afresh rather than wrapped), the last record kept
// until a newer scan writes and removed by a clear or a new chain, removals
// made before the generation moves, loads that remove only what is invalid and
// keep what may be newer, section writes that never wait and never overwrite
// a newer scan's record, and another instance's lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "storage/last_scan.h"
#include "storage/last_scan_record.h"

namespace mvengine::last_scan {
namespace {

using platform::testing::TempDir;

constexpr std::uint64_t firstRandom = 1000;

ScanFacts facts(std::uint64_t completedAt = 1'700'000'000) {
    ScanFacts scan;
    scan.completedAtSecs = completedAt;
    scan.scope = LastScanScope{.mode = LastScanMode::Custom, .roots = {"/data"}, .exclusions = {}};
    scan.totals.fileCount = 3;
    return scan;
}

class LastScanStoreTest : public ::testing::Test {
protected:
    LastScanStoreTest() {
        state.pause = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
        state.random_generation = [this] { return random; };
    }

    std::string path(std::string_view name) const {
        return home.path() + "/.local/share/Morvane/" + std::string(name);
    }
    bool exists(std::string_view name) const {
        struct ::stat status {};
        return ::lstat(path(name).c_str(), &status) == 0;
    }
    std::string read(std::string_view name) const {
        return home.read(".local/share/Morvane/" + std::string(name));
    }
    // Writes a file as the engine would have: mode 0600, one link.
    void put(std::string_view name, std::string_view contents, ::mode_t mode = 0600) const {
        const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, contents.data(), contents.size()), static_cast<::ssize_t>(contents.size()));
        ::fchmod(fd, mode);
        ::close(fd);
    }
    void put_generation(std::uint64_t generation) const {
        put(generationName, to_text(StoredGeneration{.schemaVersion = 1, .generation = generation}));
    }

    // Admits the next ticket and answers the new generation.
    std::uint64_t admitted() {
        auto stamp = admit(state, home.path(), ++ticket);
        EXPECT_TRUE(stamp.has_value());
        return stamp ? stamp->generation : 0;
    }

    void write_cleanup(std::uint64_t generation, const std::string& displayPath,
                       const ScanFacts& scan = facts()) {
        CleanupCandidate candidate;
        candidate.ruleId = "r";
        candidate.displayPath = displayPath;
        candidate.allocatedBytes = 4;
        const std::vector<CleanupCandidate> candidates = {candidate};
        write_section(state, home.path(), generation, scan, CleanupUpdate{candidates, 0});
    }

    TempDir home;
    LastScanState state{true};
    std::vector<std::chrono::milliseconds> pauses;
    std::optional<std::uint64_t> random = firstRandom;
    std::uint64_t ticket = 0;
};

TEST_F(LastScanStoreTest, AStateThatDoesNotRecordTouchesNothing) {
    LastScanState off(false);
    EXPECT_FALSE(admit(off, home.path(), 1).has_value());
    EXPECT_FALSE(load(off, home.path()).has_value());
    EXPECT_TRUE(clear(off, home.path()).has_value());
    CleanupCandidate candidate;
    candidate.displayPath = "/x";
    const std::vector<CleanupCandidate> candidates = {candidate};
    write_section(off, home.path(), 0, facts(), CleanupUpdate{candidates, 0});
    struct ::stat status {};
    EXPECT_NE(::lstat((home.path() + "/.local").c_str(), &status), 0);
}

TEST_F(LastScanStoreTest, AdmissionsAdvanceTheGeneration) {
    const std::uint64_t first = admitted();
    EXPECT_EQ(first, firstRandom);
    EXPECT_EQ(read(generationName), R"({"schema_version":1,"generation":1000})");
    EXPECT_TRUE(exists(lockName));
    EXPECT_FALSE(exists(recordName));
    EXPECT_FALSE(load(state, home.path()).has_value());

    write_cleanup(first, "/one");
    const auto record = load(state, home.path());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->cleanup->rows.at(0).displayPath, "/one");
    EXPECT_EQ(record->scope.roots, std::vector<std::string>{"/data"});
    EXPECT_FALSE(record->content.has_value());

    random = 5;  // not drawn again: the stored generation is advanced
    EXPECT_EQ(admitted(), first + 1);
    EXPECT_EQ(read(generationName), R"({"schema_version":1,"generation":1001})");
    EXPECT_FALSE(state.untrusted.load());
    EXPECT_TRUE(pauses.empty());
}

// A scan that never completes writes nothing, so the last completed scan's
// record must outlive its admission: it is shown until the first section
// write of a newer scan replaces it, and that write never builds on it.
TEST_F(LastScanStoreTest, TheLastRecordStaysUntilANewerScanWrites) {
    const std::uint64_t first = admitted();
    write_cleanup(first, "/one", facts(100));
    const std::string stored = read(recordName);

    // Two scans admitted and given up without a write.
    const std::uint64_t abandoned = admitted();
    const std::uint64_t second = admitted();
    EXPECT_EQ(read(recordName), stored);
    auto kept = load(state, home.path());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->completedAtSecs, 100u);
    EXPECT_EQ(kept->cleanup->rows.at(0).displayPath, "/one");

    // Neither the first scan nor the abandoned one can write any more.
    write_cleanup(first, "/one-later", facts(150));
    write_cleanup(abandoned, "/abandoned", facts(160));
    EXPECT_EQ(read(recordName), stored);

    ContentBreakdown breakdown;
    breakdown.categories = {CategoryBytes{ContentCategory::Media, 8}};
    write_section(state, home.path(), second, facts(200), ContentUpdate{breakdown});
    const auto replaced = load(state, home.path());
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->completedAtSecs, 200u);
    EXPECT_EQ(replaced->content->categories, breakdown.categories);
    EXPECT_FALSE(replaced->cleanup.has_value()) << "the older scan's section is not carried over";
    EXPECT_FALSE(exists(recordTempName));
}

// A load shows a record of an earlier generation, so a removal that fails
// must leave the generation where it was: a record left behind a newer one
// would come back after a clear, or across a new chain.
TEST_F(LastScanStoreTest, AFailedRemovalLeavesTheGenerationAsItWas) {
    const std::uint64_t generation = admitted();
    write_cleanup(generation, "/x");
    const std::string before = read(generationName);
    {
        platform::FaultRules faults;
        faults.fail(platform::SystemCall::Unlink, EIO, std::string(recordName));
        platform::ScopedFaultInjector installed(faults);
        EXPECT_EQ(clear(state, home.path()).error(), StoreFailure::Failed);
        EXPECT_EQ(read(generationName), before);

        put(generationName, "{");  // a new chain must begin
        EXPECT_FALSE(admit(state, home.path(), ++ticket).has_value());
        EXPECT_EQ(read(generationName), "{");
    }
    EXPECT_TRUE(exists(recordName));
    random = 2000;
    EXPECT_EQ(admitted(), 2000u);
    EXPECT_FALSE(exists(recordName)) << "a record of an earlier chain is removed before the new one begins";
    EXPECT_FALSE(load(state, home.path()).has_value());
}

TEST_F(LastScanStoreTest, TheLargestGenerationStartsANewChainInsteadOfWrapping) {
    admitted();
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    put_generation(largest);
    write_cleanup(largest, "/last-of-the-chain");
    ASSERT_TRUE(load(state, home.path()).has_value());
    random = 77;
    EXPECT_EQ(admitted(), 77u);
    EXPECT_EQ(read(generationName), R"({"schema_version":1,"generation":77})");
    EXPECT_FALSE(exists(recordName));

    // Without entropy nothing can be chosen: the admission fails and the
    // state is untrusted until an invalidation succeeds.
    put_generation(std::numeric_limits<std::uint64_t>::max());
    random.reset();
    EXPECT_FALSE(admit(state, home.path(), ++ticket).has_value());
    EXPECT_TRUE(state.untrusted.load());
    random = 78;
    EXPECT_TRUE(clear(state, home.path()).has_value());
    EXPECT_FALSE(state.untrusted.load());
}

TEST_F(LastScanStoreTest, ADamagedGenerationReadsAsNoneAndIsReplacedAtTheNextAdmission) {
    const std::string damaged[] = {
        "{",
        R"({"schema_version":0,"generation":5})",
        R"({"generation":5})",
        R"({"schema_version":1,"generation":-5})",
        std::string(5000, ' '),
    };
    for (const std::string& text : damaged) {
        const std::uint64_t generation = admitted();
        write_cleanup(generation, "/kept");
        ASSERT_TRUE(load(state, home.path()).has_value());

        put(generationName, text);
        EXPECT_FALSE(load(state, home.path()).has_value()) << text;
        random = *random + 10;
        EXPECT_EQ(admitted(), *random) << text;
        // The new chain cannot tell the record's generation from its own.
        EXPECT_FALSE(exists(recordName)) << text;
    }
}

TEST_F(LastScanStoreTest, TheLaterTicketWinsAndAClearRetiresEveryTicketIssued) {
    EXPECT_TRUE(admit(state, home.path(), 2).has_value());
    EXPECT_FALSE(admit(state, home.path(), 1).has_value());
    EXPECT_FALSE(admit(state, home.path(), 2).has_value());

    state.ticketCounter = 5;
    ASSERT_TRUE(clear(state, home.path()).has_value());
    EXPECT_FALSE(admit(state, home.path(), 5).has_value());
    EXPECT_TRUE(admit(state, home.path(), 6).has_value());
}

TEST_F(LastScanStoreTest, AStaleWriterIsDropped) {
    const std::uint64_t older = admitted();
    const std::uint64_t newer = admitted();
    write_cleanup(older, "/old");
    EXPECT_FALSE(exists(recordName));
    write_cleanup(newer, "/new");
    EXPECT_EQ(load(state, home.path())->cleanup->rows.at(0).displayPath, "/new");

    // A clear ends the writing of every scan admitted before it.
    ASSERT_TRUE(clear(state, home.path()).has_value());
    EXPECT_FALSE(exists(recordName));
    write_cleanup(newer, "/after-clear");
    EXPECT_FALSE(exists(recordName));
}

TEST_F(LastScanStoreTest, SectionsAccumulateAndTheFactsFollowTheLatestWrite) {
    const std::uint64_t generation = admitted();
    write_cleanup(generation, "/first", facts(100));
    ContentBreakdown breakdown;
    breakdown.categories = {CategoryBytes{ContentCategory::Media, 8}};
    write_section(state, home.path(), generation, facts(200), ContentUpdate{breakdown});
    write_cleanup(generation, "/second", facts(300));

    const auto record = load(state, home.path());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->completedAtSecs, 300u);
    EXPECT_EQ(record->content->categories, breakdown.categories);
    EXPECT_EQ(record->cleanup->rows.at(0).displayPath, "/second");

    // Only the record is kept out of backups.
    char value[16] = {};
    const ::ssize_t length =
        ::getxattr(path(recordName).c_str(), "user.xdg.robots.backup", value, sizeof value);
    if (length < 0 && errno == ENOTSUP) GTEST_SKIP() << "the fixture's file system has no user attributes";
    ASSERT_GE(length, 0);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(length)), "false");
    EXPECT_LT(::getxattr(path(generationName).c_str(), "user.xdg.robots.backup", value, sizeof value), 0);
}

TEST_F(LastScanStoreTest, ARecordOfANewerSchemaSurvivesEverythingButAClear) {
    const std::uint64_t generation = admitted();
    const std::string newer = R"({"schema_version":2,"generation":1000,"record":{"whatever":true}})";
    put(recordName, newer);
    EXPECT_FALSE(load(state, home.path()).has_value());
    write_cleanup(generation, "/x");
    EXPECT_EQ(read(recordName), newer);
    admitted();
    EXPECT_EQ(read(recordName), newer);
    ASSERT_TRUE(clear(state, home.path()).has_value());
    EXPECT_FALSE(exists(recordName));
}

// A newer schema is known by its version before the record is parsed, so
// what only a newer reader accepts (deeper nesting, a repeated key) does not
// make it invalid; the same shapes at this version are invalid and removed.
TEST_F(LastScanStoreTest, ANewerRecordThisVersionCannotParseIsKept) {
    const std::uint64_t generation = admitted();
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::string bodies[] = {
        R"("generation":1000,"record":{"later":)" + deep + "}}",
        R"("generation":1000,"record":{"later":1,"later":2}})",
        R"("generation":1000,"generation":1000,"record":{}})",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 60));
        const std::string newer = R"({"schema_version":2,)" + body;
        put(recordName, newer);
        EXPECT_FALSE(load(state, home.path()).has_value());
        EXPECT_EQ(read(recordName), newer);
        write_cleanup(generation, "/x");
        EXPECT_EQ(read(recordName), newer);

        put(recordName, R"({"schema_version":1,)" + body);
        EXPECT_FALSE(load(state, home.path()).has_value());
        EXPECT_FALSE(exists(recordName));
    }
    put(recordName, R"({"schema_version":2,)" + bodies[0]);
    admitted();
    EXPECT_EQ(read(recordName), R"({"schema_version":2,)" + bodies[0]) << "an admission keeps it";
}

TEST_F(LastScanStoreTest, AnOversizeRecordIsRemovedOnlyWhenItsVersionReadsAsOurs) {
    admitted();
    const std::string filler(maxDocumentBytes, ' ');
    put(recordName, R"({"schema_version":1,"generation":1000)" + filler + "}");
    EXPECT_FALSE(load(state, home.path()).has_value());
    EXPECT_FALSE(exists(recordName));

    put(recordName, R"({"generation":1000,"schema_version":1)" + filler + "}");
    EXPECT_FALSE(load(state, home.path()).has_value());
    EXPECT_TRUE(exists(recordName));
    // A new admission keeps it as well; a clear does not.
    admitted();
    EXPECT_TRUE(exists(recordName));
    ASSERT_TRUE(clear(state, home.path()).has_value());
    EXPECT_FALSE(exists(recordName));
}

TEST_F(LastScanStoreTest, AnInvalidRecordIsRemovedByTheLoadThatFindsIt) {
    const std::uint64_t generation = admitted();
    write_cleanup(generation, "/x");
    const std::string stored = read(recordName);
    LastScanRecord later;
    later.completedAtSecs = 1;
    const std::string cases[] = {
        stored + "trailing",
        R"({"schema_version":1,"generation":999,"record":{}})",
        to_text(StoredRecord{.schemaVersion = 1, .generation = generation + 1, .record = later}),
        R"({"schema_version":0})",
        "not json",
    };
    for (const std::string& text : cases) {
        put(recordName, text);
        EXPECT_FALSE(load(state, home.path()).has_value()) << text;
        EXPECT_FALSE(exists(recordName)) << text;
    }
}

TEST_F(LastScanStoreTest, AnotherHolderOfTheLockMakesEveryOperationGiveUp) {
    const std::uint64_t generation = admitted();
    write_cleanup(generation, "/before");
    const std::string before = read(recordName);

    const int held = ::open(path(lockName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    // A section write tries once and never waits.
    write_cleanup(generation, "/during");
    EXPECT_EQ(read(recordName), before);
    EXPECT_TRUE(pauses.empty());

    // A load tries 20 times, pausing 5 ms between tries.
    EXPECT_FALSE(load(state, home.path()).has_value());
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(19, std::chrono::milliseconds(5)));

    pauses.clear();
    EXPECT_EQ(clear(state, home.path()).error(), StoreFailure::Busy);
    EXPECT_EQ(pauses.size(), 19u);
    EXPECT_TRUE(state.untrusted.load());
    EXPECT_FALSE(admit(state, home.path(), ++ticket).has_value());
    EXPECT_EQ(read(recordName), before);

    ::flock(held, LOCK_UN);
    ::close(held);
    EXPECT_FALSE(load(state, home.path()).has_value());  // untrusted until an invalidation succeeds
    ASSERT_TRUE(clear(state, home.path()).has_value());
    EXPECT_FALSE(state.untrusted.load());
    EXPECT_FALSE(exists(recordName));
}

TEST_F(LastScanStoreTest, WritersOnManyThreadsNeverLeaveAnUnreadableRecord) {
    const std::uint64_t generation = admitted();
    // Loads wait for each other; the recorder of pauses is for one thread.
    state.pause = [](std::chrono::milliseconds) { std::this_thread::yield(); };
    std::vector<std::thread> writers;
    for (int thread = 0; thread < 4; ++thread) {
        writers.emplace_back([&, thread] {
            for (int round = 0; round < 5; ++round) {
                write_cleanup(generation, "/t" + std::to_string(thread) + "-" + std::to_string(round));
                (void)load(state, home.path());
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    // Writes that met the lock held were dropped; the record stays whole.
    const auto record = load(state, home.path());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->cleanup->rows.size(), 1u);
    EXPECT_FALSE(exists(recordTempName));
}

// Rewrites the generation file when the section write reads it again just
// before its rename, as a newer scan's admission in another instance would.
class GenerationRewriter final : public platform::FaultInjector {
public:
    explicit GenerationRewriter(std::function<void()> rewrite) : rewrite_(std::move(rewrite)) {}
    int before_call(const platform::CallSite& site) override {
        if (site.call == platform::SystemCall::Open && site.name == generationName && ++opens_ == 2)
            rewrite_();
        return 0;
    }

private:
    std::function<void()> rewrite_;
    int opens_ = 0;
};

TEST_F(LastScanStoreTest, AGenerationChangedBeforeTheRenameKeepsThePreviousRecord) {
    const std::uint64_t generation = admitted();
    write_cleanup(generation, "/kept");
    const std::string before = read(recordName);

    GenerationRewriter rewriter([&] { put_generation(generation + 5); });
    {
        platform::ScopedFaultInjector installed(rewriter);
        write_cleanup(generation, "/dropped");
    }
    EXPECT_EQ(read(recordName), before);
    EXPECT_FALSE(exists(recordTempName));
}

TEST_F(LastScanStoreTest, LeftOverTemporaryFilesGoUnderTheLockWhenTheyAreOurs) {
    admitted();
    put(recordTempName, "partial");
    put(generationTempName, "partial");
    EXPECT_FALSE(load(state, home.path()).has_value());
    EXPECT_FALSE(exists(recordTempName));
    EXPECT_FALSE(exists(generationTempName));

    put(recordTempName, "not ours", 0644);
    EXPECT_FALSE(load(state, home.path()).has_value());
    EXPECT_TRUE(exists(recordTempName));
}

TEST_F(LastScanStoreTest, ALockFileThatIsNotPrivateIsRefused) {
    const std::uint64_t generation = admitted();
    write_cleanup(generation, "/x");
    ASSERT_EQ(::chmod(path(lockName).c_str(), 0644), 0);
    EXPECT_FALSE(load(state, home.path()).has_value());
    EXPECT_EQ(clear(state, home.path()).error(), StoreFailure::Failed);
    EXPECT_FALSE(admit(state, home.path(), ++ticket).has_value());
    EXPECT_TRUE(exists(recordName));
}

}  // namespace
}  // namespace mvengine::last_scan
