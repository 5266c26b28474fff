// The duplicate search through the engine object on a scanned fixture: the
// answer and its limits, the copies it offers to selected cleanup plans,
// one search per session, cancelling, refusals of sessions that cannot be
// searched, a fault inside a hashing worker, and the duplicates section of
// the last-scan record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "MVEngine/MVEngine.h"
#include "engine_object/lib.h"
#include "platform/platform_test_support.h"
#include "scan/scanner_test_support.h"
#include "search/duplicates_bridge.h"

namespace mvengine {
namespace {

using platform::testing::TempDir;
using scanner::testing::ManualClock;

// The bytes depend on nothing but size and seed, so equal arguments make duplicates, while two
// seeds of equal size differ at each position. With seed 'b', index 0 gives 'b', index 1 gives
// 'g', and index 11 gives 55 % 53 = 2, hence 'd'; the sequence repeats after 53 bytes.
std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>(seed + static_cast<char>((index * 5) % 53));
    }
    return bytes;
}

// Sets access and modification time alike, in whole seconds. A symbolic link would be stamped
// itself instead of its target, and a failure throws, because a wrong time would silently change
// which copy the tests expect to be kept.
void set_mtime(const std::string& path, std::int64_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat failed: " + path);
    }
}

// Device and inode together name a file independently of its path, so hard links to one file have
// equal keys.
struct FileKey {
    std::uint64_t device;
    std::uint64_t inode;
};

FileKey key_of(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Runs an action on the first read of a search, on a hashing worker.
class OnFirstRead final : public parallel::Observer {
public:
    // May be left empty: the read is then ignored and done stays false.
    std::function<void()> action;
    std::atomic<bool> done{false};
    void chunk_read(std::uint64_t) override {
        // The flag is exchanged before the action runs. An action that starts another search with
        // this observer installed therefore doesn't trigger itself again, and of several workers
        // reading at once just one gets to run it.
        if (action && !done.exchange(true)) action();
    }
    void dir_visited() override {}
};

class DuplicatesEngineTest : public ::testing::Test {
protected:
    TempDir home;
    TempDir data;
    // The canonical path of data. Expected display paths are built from it, so it must have no
    // symbolic links left in it.
    std::string root;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Engine engine = Engine::withLastScanRecording();

    DuplicatesEngineTest() {
        char* canonical = ::realpath(data.path().c_str(), nullptr);
        root = canonical;
        // With a null buffer realpath allocates the result with malloc, so it is released with
        // free once root holds its own copy.
        std::free(canonical);
        clock->wall = 1'700'000'000;
        engine.impl()->scan_clock = clock;
        engine.impl()->cleanup->home = home.path();
        // Waiting is replaced by a call that returns at once, and the random generation below by a
        // fixed number, so the last-scan record behaves the same in each run and costs no delay.
        engine.impl()->last_scan->pause = [](std::chrono::milliseconds) {};
        engine.impl()->last_scan->random_generation = [] { return std::optional<std::uint64_t>(7); };
    }

    // The time must be set after the contents, since writing them updates the modification time.
    // Called again for an existing name, it changes the contents while the size and time can stay
    // as they were.
    std::string write(const std::string& name, const std::string& contents, std::int64_t mtime) {
        data.file(name, contents);
        set_mtime(root + "/" + name, mtime);
        return root + "/" + name;
    }

    // Three groups: 300,000 bytes in two copies, 20,000 bytes in three
    // copies (one hard-linked under a second name), 5,000 bytes in two.
    void three_groups() {
        // The older file has the name that sorts second, so an order by name can't pass for an
        // order by age. The mid files do the same: mid-2 is the oldest, at 400, but not the first
        // by name.
        write("big-new", pattern(300'000, 'b'), 300);
        write("big-old", pattern(300'000, 'b'), 100);
        write("mid-1", pattern(20'000, 'm'), 500);
        write("mid-2", pattern(20'000, 'm'), 400);
        write("mid-3", pattern(20'000, 'm'), 600);
        ASSERT_EQ(::link((root + "/mid-2").c_str(), (root + "/mid-2-link").c_str()), 0);
        write("small-1", pattern(5000, 's'), 10);
        write("small-2", pattern(5000, 's'), 20);
        // Has the size of the small pair but other contents, so a search that trusted sizes would
        // put three files in that group.
        write("single", pattern(5000, 'x'), 10);
    }

    // Starts the session without polling it, which leaves it unfinished. Tests that need a
    // finished scan go through scan().
    void begin(const std::string& sessionId) {
        const auto granted = engine.authorizeRoot(root);
        ASSERT_TRUE(granted.has_value());
        ASSERT_TRUE(engine.beginSession(ScanRequest{.sessionId = sessionId, .rootIds = {granted->id}, .exclusions = {}})
                        .has_value());
    }
    void scan(const std::string& sessionId = "s1") {
        begin(sessionId);
        // The bound turns a session that never reaches its terminal batch into a test failure
        // instead of an endless loop.
        for (int polls = 0; polls < 10'000; ++polls) {
            auto batch = engine.pollScan(sessionId);
            ASSERT_TRUE(batch.has_value());
            if (batch->terminal) return;
        }
        FAIL() << "the session did not end";
    }

    // Takes effect for the searches started afterwards, in whichever session; nullptr removes the
    // observer again.
    void observe(const std::shared_ptr<OnFirstRead>& observer) { engine.impl()->duplicates_observer = observer; }
};

TEST_F(DuplicatesEngineTest, AScannedTreeIsAnsweredOfferedAndPlannedEndToEnd) {
    three_groups();
    scan();

    const DuplicatesResult one = engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 0}).value();
    ASSERT_EQ(one.groups.size(), 1u) << "a limit of 0 is taken as 1";
    EXPECT_EQ(one.matchedGroups, 3u);
    EXPECT_EQ(one.omittedGroups, 2u);
    EXPECT_EQ(one.proof, "blake3-full-file");
    EXPECT_FALSE(one.preselected);
    EXPECT_TRUE(one.complete);

    const DuplicatesResult all = engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 5000}).value();
    ASSERT_EQ(all.groups.size(), 3u);
    EXPECT_EQ(all.matchedGroups, 3u);
    EXPECT_EQ(all.omittedGroups, 0u);
    // Added up from the full answer, the sum serves as the reference for the limited answer too:
    // one lists a single group, yet its total must cover all three.
    std::uint64_t sum = 0;
    for (const DuplicateSet& set : all.groups) sum += set.redundantAllocatedBytes;
    EXPECT_EQ(all.redundantAllocatedBytes, sum);
    EXPECT_EQ(one.redundantAllocatedBytes, sum) << "the total covers the omitted groups too";
    EXPECT_EQ(one.groups[0], all.groups[0]);

    // Most reclaimable first: the second copy of 300,000 bytes, then the two
    // further copies of 20,000 bytes.
    EXPECT_EQ(all.groups[0].copies[0].displayPaths, std::vector<std::string>{root + "/big-old"});
    // Its order comes from the times 400, 500 and 600, which puts mid-2 before mid-1 and mid-3.
    // The hard link adds a second name to the first copy rather than a fourth copy.
    const DuplicateSet& mid = all.groups[1];
    ASSERT_EQ(mid.copies.size(), 3u);
    EXPECT_TRUE(mid.copies[0].isKept);
    EXPECT_FALSE(mid.copies[1].isKept);
    EXPECT_FALSE(mid.copies[2].isKept);
    EXPECT_EQ(mid.copies[0].displayPaths, (std::vector<std::string>{root + "/mid-2", root + "/mid-2-link"}));
    EXPECT_EQ(mid.copies[0].linkCount, 2u);
    EXPECT_EQ(mid.copies[0].mtimeSecs, 400);
    EXPECT_EQ(mid.copies[1].displayPaths, std::vector<std::string>{root + "/mid-1"});
    EXPECT_EQ(mid.copies[2].displayPaths, std::vector<std::string>{root + "/mid-3"});
    // Recomputes the expected id from the group id and the file's device and inode, so the id is
    // tied to the file itself and not to one of its two names.
    const FileKey keeper = key_of(root + "/mid-2");
    EXPECT_EQ(mid.copies[0].id, duplicates_bridge::copy_id(mid.id, keeper.device, keeper.inode));
    EXPECT_EQ(mid.copies[0].id.size(), 32u);
    EXPECT_EQ(mid.id.size(), 32u);

    // The copies are planned with one keeper for their group.
    const CleanupPlan plan = engine
                                 .prepareSelectedCleanup("s1", {mid.copies[1].id, mid.copies[2].id},
                                                         SelectionSource::Duplicates, {mid.copies[0].id})
                                 .value();
    // The plan holds the two selected copies in the order they were passed; the keeper is not an
    // item of it.
    EXPECT_EQ(plan.itemIds, (std::vector<std::string>{mid.copies[1].id, mid.copies[2].id}));
    EXPECT_TRUE(plan.rejected.empty());

    // New content gives new ids; those of the earlier search are unknown.
    const std::string oldSelection = all.groups[2].copies[1].id;
    const std::string oldKeeper = all.groups[2].copies[0].id;
    // Size and modification times stay 5,000 bytes, 10 and 20, so the search has to read the
    // contents again to arrive at a new group id.
    write("small-1", pattern(5000, 't'), 10);
    write("small-2", pattern(5000, 't'), 20);
    const DuplicatesResult again = engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10}).value();
    ASSERT_EQ(again.groups.size(), 3u);
    EXPECT_NE(again.groups[2].id, all.groups[2].id);
    EXPECT_EQ(again.groups[1], all.groups[1]) << "ids of unchanged files stay the same";
    // An unknown selected id does not fail the call: it returns a plan that lists the id as
    // rejected. An unknown keeper, tried further down, fails the whole call with InvalidPlan.
    const auto refused = engine.prepareSelectedCleanup("s1", {oldSelection}, SelectionSource::Duplicates,
                                                       {again.groups[2].copies[0].id});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->rejected, (std::vector<RejectedItem>{{oldSelection, PlanRejection::UnknownItem}}));
    EXPECT_EQ(engine.prepareSelectedCleanup("s1", {again.groups[2].copies[1].id}, SelectionSource::Duplicates,
                                            {oldKeeper})
                  .error(),
              EngineError::InvalidPlan)
        << "a keeper id of the earlier search is unknown as well";
}

TEST_F(DuplicatesEngineTest, TheMinimumSizeLeavesSmallerFilesOut) {
    three_groups();
    scan();
    const DuplicatesResult result = engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 20'000, .maxGroups = 10}).value();
    // The minimum is inclusive: the 20,000 byte files still form a group, and just the 5,000 byte
    // pair drops out.
    ASSERT_EQ(result.groups.size(), 2u);
    // Counts names and is not reduced by the minimum: two big, three mid, the hard link, two small
    // and the single file make nine.
    EXPECT_EQ(result.examined, 9u);
}

TEST_F(DuplicatesEngineTest, OneSearchPerSessionAndSessionsThatCannotBeSearched) {
    three_groups();
    scan("s1");
    scan("s2");
    EXPECT_EQ(engine.findDuplicates("nope", DuplicatesQuery{.minBytes = 1, .maxGroups = 10}).error(),
              EngineError::InvalidSession);
    // Not polled to its end, so this session exists but has no finished scan to search.
    begin("walking");
    EXPECT_EQ(engine.findDuplicates("walking", DuplicatesQuery{.minBytes = 1, .maxGroups = 10}).error(),
              EngineError::NotReady);

    auto observer = std::make_shared<OnFirstRead>();
    // The outer optional tells whether the action ran at all; the result inside is the answer of
    // the nested call.
    std::optional<EngineResult<DuplicatesResult>> sameSession;
    std::optional<EngineResult<DuplicatesResult>> otherSession;
    // Runs on a worker while the outer search of s1 is still registered. The call for s1 is
    // therefore refused, whereas the one for s2 runs to its end inside the action, before the
    // outer search goes on.
    observer->action = [&] {
        sameSession = engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10});
        otherSession = engine.findDuplicates("s2", DuplicatesQuery{.minBytes = 1, .maxGroups = 10});
    };
    observe(observer);
    ASSERT_TRUE(engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10}).has_value());
    ASSERT_TRUE(sameSession.has_value());
    EXPECT_EQ(sameSession->error(), EngineError::Busy);
    ASSERT_TRUE(otherSession.has_value());
    ASSERT_TRUE(otherSession->has_value());
    EXPECT_EQ((*otherSession)->matchedGroups, 3u);
    // The registration is gone with the search.
    EXPECT_TRUE(engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10}).has_value());
}

TEST_F(DuplicatesEngineTest, ACancelledSearchOffersAndRecordsNothing) {
    three_groups();
    scan();
    const DuplicatesResult first = engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10}).value();
    const auto recorded = engine.lastScanLoad().value();
    ASSERT_TRUE(recorded.has_value());
    ASSERT_TRUE(recorded->duplicates.has_value());

    // The new contents make sure that a search which ran through would produce other ids and
    // another record. Without this change, the comparisons below would hold even if the cancelled
    // search had published its result.
    write("small-1", pattern(5000, 'u'), 10);
    write("small-2", pattern(5000, 'u'), 20);
    auto observer = std::make_shared<OnFirstRead>();
    // Cancelling from within a read guarantees that the search is registered and under way at that
    // moment.
    observer->action = [&] { engine.cancelDuplicates("s1"); };
    observe(observer);
    const auto cancelled = engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10});
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), EngineError::Cancelled);
    EXPECT_EQ(message(EngineError::Cancelled), "The operation was cancelled");
    EXPECT_EQ(engine.lastScanLoad().value(), recorded);

    // The earlier offer still stands.
    const DuplicateSet& small = first.groups[2];
    // These ids come from the first search. The files have changed on disk since, yet the plan
    // takes them, because the offer is what decides here.
    const CleanupPlan plan = engine
                                 .prepareSelectedCleanup("s1", {small.copies[1].id}, SelectionSource::Duplicates,
                                                         {small.copies[0].id})
                                 .value();
    EXPECT_TRUE(plan.rejected.empty());
    // Cancelling with no search running does nothing.
    engine.cancelDuplicates("s1");
    engine.cancelDuplicates("nope");
}

TEST_F(DuplicatesEngineTest, AFaultInAHashingWorkerEndsTheCallAndTheNextSearchRuns) {
    three_groups();
    scan();
    auto observer = std::make_shared<OnFirstRead>();
    observer->action = [] { throw std::runtime_error("worker fault"); };
    observe(observer);
    // The exception thrown on the worker has to reach the calling thread, where it arrives as
    // EngineInternalError and not as an error value.
    EXPECT_THROW((void)engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10}),
                 EngineInternalError);
    const auto record = engine.lastScanLoad().value();
    // Either form will do: no record at all, or a record without a duplicates section.
    EXPECT_TRUE(!record.has_value() || !record->duplicates.has_value()) << "nothing is recorded";
    observe(nullptr);
    // Would be refused as Busy if the failed search had left its registration behind.
    const DuplicatesResult result = engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10}).value();
    EXPECT_EQ(result.matchedGroups, 3u);
}

TEST_F(DuplicatesEngineTest, TheLastScanKeepsFourSortedNamesPerCopyOldestFirstAndNoKeeper) {
    // The newest file gets the extra names, so it must come last although its name sorts first.
    const std::string a = write("a", pattern(6000, 'n'), 900);
    // Linked out of order, so the sorted names in the record can't stem from the order of
    // creation.
    for (const char* name : {"a-5", "a-2", "a-4", "a-3", "a-1"}) {
        ASSERT_EQ(::link(a.c_str(), (root + "/" + name).c_str()), 0);
    }
    write("b", pattern(6000, 'n'), 300);
    write("c", pattern(6000, 'n'), 300);
    scan();
    const DuplicatesResult result = engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10}).value();
    const auto record = engine.lastScanLoad().value();
    ASSERT_TRUE(record.has_value());
    ASSERT_TRUE(record->duplicates.has_value());
    const LastScanDuplicates& section = *record->duplicates;
    EXPECT_EQ(section.totalCount, 1u);
    EXPECT_EQ(section.totalBytes, result.redundantAllocatedBytes);
    ASSERT_EQ(section.groups.size(), 1u);
    const LastScanDuplicateGroup& group = section.groups[0];
    ASSERT_EQ(group.copies.size(), 3u);
    EXPECT_EQ(group.copies[0].displayPaths, std::vector<std::string>{root + "/b"});
    EXPECT_EQ(group.copies[1].displayPaths, std::vector<std::string>{root + "/c"});
    EXPECT_EQ(group.copies[2].displayPaths,
              (std::vector<std::string>{root + "/a", root + "/a-1", root + "/a-2", root + "/a-3"}));
    // The file has six names, a and a-1 to a-5. The first four are listed, which leaves a-4 and
    // a-5 as the two omitted.
    EXPECT_EQ(group.copies[2].omittedPaths, 2u);
    EXPECT_EQ(group.copies[2].mtimeSecs, 900);
    EXPECT_EQ(group.redundantAllocatedBytes, result.groups[0].redundantAllocatedBytes);
}

}  // namespace
}  // namespace mvengine
