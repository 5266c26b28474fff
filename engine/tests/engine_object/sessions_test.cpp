// Scan sessions through the engine object: authorizing roots, beginning,
// polling to the end, browsing the result, cancelling and releasing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "MVEngine/MVEngine.h"
#include "engine_object/sessions.h"
#include "lifecycle/lifecycle.h"
#include "scan/scanner_test_support.h"

namespace mvengine {
namespace {

using platform::testing::TempDir;
using scanner::testing::ManualClock;

// Binary mode keeps the byte count exact, and the stream closes on return, so the file has its
// full size before a scan looks at it.
void writeFile(const std::string& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
}

// st_blocks counts units of 512 bytes whatever the file system's own block size, so 8 blocks give
// 4096 bytes even for a 100-byte file. Scans report this allocated size, not the length.
std::uint64_t allocatedBytes(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

// Answers the path so that creating and authorizing a folder can be nested in one expression.
std::string makeDirectory(const std::string& path) {
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    return path;
}

// Polls until the session ends; every poll must advance (one thread, so the
// walker is never busy).
ScanBatch pollToEnd(const Engine& engine, const std::string& sessionId) {
    // The manual clock stands still during this loop. An error or an exhausted bound is recorded
    // as a failure and answered with an empty batch, which has no terminal.
    for (int polls = 0; polls < 100'000; ++polls) {
        auto batch = engine.pollScan(sessionId);
        if (!batch) {
            ADD_FAILURE() << "poll failed: " << qualifiedName(batch.error());
            return {};
        }
        if (batch->terminal) return *batch;
    }
    ADD_FAILURE() << "the session did not end";
    return {};
}

// Takes its arguments by value and moves them on. Root ids must come from authorizeRoot, while
// exclusions are plain paths.
ScanRequest requestFor(std::string sessionId, std::vector<std::string> rootIds,
                       std::vector<std::string> exclusions = {}) {
    return ScanRequest{.sessionId = std::move(sessionId),
                       .rootIds = std::move(rootIds),
                       .exclusions = std::move(exclusions)};
}

// Counts what the lifecycle registry still holds; tests expect 0 once their sessions have ended or
// been released.
std::size_t registeredOperations(const Engine& engine) {
    return engine.lifecycleDomain().snapshot().value().operations.size();
}

// Each test gets its own engine, whose scan clock is replaced by one that moves only when the test
// moves it. Snapshot timing therefore does not depend on the speed of the machine.
class SessionsTest : public ::testing::Test {
protected:
    // Runs after all members are built, so the clock exists here even though it is declared after
    // the engine.
    SessionsTest() { engine.impl()->scan_clock = clock; }

    // A refusal is recorded and answered with an empty id, so the error result is never
    // dereferenced.
    std::string authorized(const std::string& path) {
        auto root = engine.authorizeRoot(path);
        EXPECT_TRUE(root.has_value()) << path;
        return root ? root->id : std::string();
    }

    TempDir temp;
    Engine engine;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(SessionsTest, FixtureTreeScannedAndBrowsedThroughTheEngine) {
    const std::string root = makeDirectory(temp.path() + "/root");
    makeDirectory(root + "/docs");
    makeDirectory(root + "/media");
    makeDirectory(root + "/media/clips");
    writeFile(root + "/docs/a.txt", 5000);
    writeFile(root + "/docs/b.txt", 9000);
    writeFile(root + "/media/clips/big.mov", 300'000);
    writeFile(root + "/notes.md", 100);
    // Added up from the disk, because the space a file occupies depends on the file system the
    // test runs on.
    const std::uint64_t expectedTotal =
        allocatedBytes(root + "/docs/a.txt") + allocatedBytes(root + "/docs/b.txt") +
        allocatedBytes(root + "/media/clips/big.mov") + allocatedBytes(root + "/notes.md");

    const auto handles = engine.beginSession(requestFor("s1", {authorized(root)})).value();
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0].displayPath, root);

    const ScanBatch last = pollToEnd(engine, "s1");
    ASSERT_TRUE(last.snapshot.has_value());
    ASSERT_TRUE(std::holds_alternative<ScanTerminalCompleted>(*last.terminal));
    const ScanSnapshot& snapshot = std::get<ScanTerminalCompleted>(*last.terminal).snapshot;
    // The last batch carries the final figures twice, in its own snapshot and inside the terminal,
    // and the two must agree.
    EXPECT_EQ(snapshot, *last.snapshot);
    EXPECT_EQ(snapshot.fileCount, 4u);
    EXPECT_EQ(snapshot.allocatedBytes, expectedTotal);
    EXPECT_EQ(snapshot.coverage, Coverage::Complete);
    EXPECT_EQ(engine.sessionSnapshot("s1").value(), snapshot);

    // The virtual top lists the root; the root lists its children by size.
    const auto top = engine.directoryPage("s1", std::nullopt, ChildSort::Size, PageRequest{}).value();
    // No directory id means the virtual level above the roots, so one root gives one child whose
    // size is the whole total.
    ASSERT_EQ(top.children.size(), 1u);
    EXPECT_EQ(top.children[0].allocatedBytes, expectedTotal);
    const std::string rootId = top.children[0].id;
    // Sorted by name here, so the expected order does not depend on sizes. All three children fit
    // on one page, hence no cursor.
    const auto page = engine.directoryPage("s1", rootId, ChildSort::Name, PageRequest{}).value();
    std::vector<std::string> names;
    for (const auto& child : page.children) names.push_back(child.name);
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "media", "notes.md"}));
    EXPECT_EQ(page.totalChildren, 3u);
    EXPECT_FALSE(page.nextCursor.has_value());

    // Files from every depth are ranked together and folders are left out: four entries, led by
    // the 300,000-byte clip two levels down.
    const auto largestFiles = engine.topEntries("s1", TopKind::Files, PageRequest{}).value();
    ASSERT_EQ(largestFiles.entries.size(), 4u);
    EXPECT_EQ(largestFiles.entries[0].name, "big.mov");

    // With a limit of 2 the root's three children become two tiles and a remainder of one entry.
    // The media folder leads with 300,000 bytes against 14,000 in docs.
    const auto map = engine.treemap("s1", rootId, 2).value();
    ASSERT_EQ(map.tiles.size(), 2u);
    EXPECT_EQ(map.tiles[0].entry.name, "media");
    std::uint64_t tiled = 0;
    for (const auto& tile : map.tiles) tiled += tile.entry.allocatedBytes.value_or(0);
    ASSERT_TRUE(map.remainder.has_value());
    EXPECT_EQ(map.remainder->entries, 1u);
    // Tiles and remainder together must give the full total, so cutting the list loses no bytes.
    EXPECT_EQ(tiled + map.remainder->allocatedBytes.value_or(0), expectedTotal);

    const auto breakdown = engine.contentBreakdown("s1").value();
    EXPECT_EQ(breakdown.sessionId, "s1");

    // The session is known and only the directory id is not, which gives a different error from
    // the unknown session in the next check.
    EXPECT_EQ(engine.directoryPage("s1", "s1:dir:999999", ChildSort::Size, PageRequest{}).error(),
              EngineError::UnknownEntry);
    EXPECT_EQ(engine.directoryPage("nope", std::nullopt, ChildSort::Size, PageRequest{}).error(),
              EngineError::InvalidSession);

    // After the terminal, polling and cancelling are over; the snapshot stays.
    EXPECT_EQ(engine.pollScan("s1").error(), EngineError::InvalidSession);
    EXPECT_EQ(engine.cancelSession("s1").error(), EngineError::InvalidSession);
    EXPECT_EQ(engine.releaseCancelledSession("s1").error(), EngineError::InvalidSession);
    EXPECT_EQ(engine.sessionSnapshot("s1").value(), snapshot);

    // The session's own lifecycle records left the registry with its walk.
    EXPECT_EQ(registeredOperations(engine), 0u);
}

// An id stands for the folder itself, not the path text. Asking again or coming through a link
// gives the same id, while a new folder at the old path gets a new one.
TEST_F(SessionsTest, AuthorizingRoots) {
    const std::string folder = makeDirectory(temp.path() + "/folder");
    const std::string first = authorized(folder);
    EXPECT_EQ(authorized(folder), first);
    EXPECT_EQ(first.size(), 36u);

    ASSERT_EQ(::symlink(folder.c_str(), (temp.path() + "/link").c_str()), 0);
    const auto throughLink = engine.authorizeRoot(temp.path() + "/link").value();
    EXPECT_EQ(throughLink.id, first);
    // The handle shows the folder the link leads to, not the path that was passed in.
    EXPECT_EQ(throughLink.displayPath, folder);

    writeFile(temp.path() + "/file", 10);
    // A path that is not absolute is malformed, whereas a missing path or a plain file is well
    // formed but unusable, so the errors differ.
    EXPECT_EQ(engine.authorizeRoot("relative/path").error(), EngineError::InvalidRoot);
    EXPECT_EQ(engine.authorizeRoot(temp.path() + "/missing").error(), EngineError::RootUnavailable);
    EXPECT_EQ(engine.authorizeRoot(temp.path() + "/file").error(), EngineError::RootUnavailable);

    // Replaced at the same path: a new id, and the old one is unknown.
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    makeDirectory(folder);
    const std::string second = authorized(folder);
    EXPECT_NE(second, first);
    // Granting the replacement withdrew the first id, so a caller that kept it has to authorize
    // the folder again.
    EXPECT_EQ(engine.beginSession(requestFor("old", {first})).error(), EngineError::UnknownRoot);
}

// With 32 grants in place the 33rd folder is refused, yet folders[0] still succeeds, since a
// folder already granted needs no new place.
TEST_F(SessionsTest, AtMostThirtyTwoRootsAreGranted) {
    std::vector<std::string> folders;
    for (int i = 0; i < 33; ++i) folders.push_back(makeDirectory(temp.path() + "/d" + std::to_string(i)));
    for (int i = 0; i < 32; ++i) authorized(folders[i]);
    EXPECT_EQ(engine.authorizeRoot(folders[32]).error(), EngineError::ResourceLimit);
    EXPECT_TRUE(engine.authorizeRoot(folders[0]).has_value());
}

// Each case breaks one rule in an otherwise good request. The counts use existing folders and
// valid ids, so that only the number can be the cause.
TEST_F(SessionsTest, BeginValidatesTheRequest) {
    const std::string root = authorized(makeDirectory(temp.path() + "/r"));
    // 129 copies of a folder that exists, so none of them could be refused as missing.
    const std::vector<std::string> manyExclusions(129, temp.path() + "/r");
    struct Case {
        const char* name;
        ScanRequest request;
        EngineError expected;
    };
    const Case cases[] = {
        {"no root", requestFor("a", {}), EngineError::InvalidSession},
        {"33 roots", requestFor("a", std::vector<std::string>(33, root)), EngineError::InvalidSession},
        {"129 exclusions", requestFor("a", {root}, manyExclusions), EngineError::InvalidSession},
        {"empty id", requestFor("", {root}), EngineError::InvalidSession},
        {"129-byte id", requestFor(std::string(129, 'x'), {root}), EngineError::InvalidSession},
        {"relative exclusion", requestFor("a", {root}, {"r/x"}), EngineError::InvalidRoot},
        {"missing exclusion", requestFor("a", {root}, {temp.path() + "/r/none"}),
         EngineError::RootUnavailable},
        {"unknown root", requestFor("a", {"00000000-0000-4000-8000-000000000000"}), EngineError::UnknownRoot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.beginSession(c.request).error(), c.expected);
    }
    // The accepted side of the length limit: 128 bytes pass where 129 were refused above.
    EXPECT_TRUE(engine.beginSession(requestFor(std::string(128, 'x'), {root})).has_value());
    EXPECT_TRUE(engine.beginSession(requestFor("twice", {root})).has_value());
    // An id cannot be begun again while its session is present.
    EXPECT_EQ(engine.beginSession(requestFor("twice", {root})).error(), EngineError::InvalidSession);
    // Failed begins leave nothing in the lifecycle registry.
    EXPECT_EQ(registeredOperations(engine), 2u);
}

// Running sessions are limited, not ids: cancelling one frees its place at once, without a
// release, and the id "fifth" is usable after its earlier refusal.
TEST_F(SessionsTest, AtMostFourSessionsRunAtOnce) {
    const std::string root = authorized(makeDirectory(temp.path() + "/r"));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(engine.beginSession(requestFor("s" + std::to_string(i), {root})));
    EXPECT_EQ(engine.beginSession(requestFor("fifth", {root})).error(), EngineError::ResourceLimit);
    EXPECT_TRUE(std::holds_alternative<ScanTerminalCancelled>(engine.cancelSession("s0").value()));
    EXPECT_TRUE(engine.beginSession(requestFor("fifth", {root})).has_value());
}

// Enough files that the walk is still going after several polls. Snapshots follow the clock, while
// progress comes with every poll.
TEST_F(SessionsTest, SnapshotsAreGivenOutAtMostEveryHundredMilliseconds) {
    const std::string root = makeDirectory(temp.path() + "/r");
    for (int i = 0; i < 600; ++i) writeFile(root + "/f" + std::to_string(i), 1);
    ASSERT_TRUE(engine.beginSession(requestFor("s", {authorized(root)})));

    auto first = engine.pollScan("s").value();
    EXPECT_TRUE(first.snapshot.has_value());
    ASSERT_FALSE(first.terminal.has_value());
    // 10 ms after the first snapshot is too early. The next step brings the distance to 110 ms,
    // which is past the limit of 100.
    clock->now += std::chrono::milliseconds(10);
    auto soon = engine.pollScan("s").value();
    EXPECT_FALSE(soon.snapshot.has_value());
    ASSERT_FALSE(soon.terminal.has_value());
    clock->now += std::chrono::milliseconds(100);
    auto later = engine.pollScan("s").value();
    EXPECT_TRUE(later.snapshot.has_value());
    // The polls in between did real work even when they carried no snapshot.
    EXPECT_GT(later.progress.examinedItems, first.progress.examinedItems);

    // Browsing before the walk has completed.
    EXPECT_EQ(engine.topEntries("s", TopKind::Files, PageRequest{}).error(), EngineError::NotReady);

    // The clock is not moved again, so the snapshot in the last batch is there because of the
    // terminal, not because time has passed.
    const ScanBatch last = pollToEnd(engine, "s");
    EXPECT_TRUE(last.snapshot.has_value());  // the terminal poll always carries one
    EXPECT_EQ(std::get<ScanTerminalCompleted>(*last.terminal).snapshot.fileCount, 600u);
}

// Root and exclusion are the same folder. The request itself is accepted, and the failure shows up
// when the walk ends, with Excluded as the reason.
TEST_F(SessionsTest, AWalkThatCountedNothingFails) {
    const std::string root = makeDirectory(temp.path() + "/empty-but-excluded");
    ASSERT_TRUE(engine.beginSession(requestFor("s", {authorized(root)}, {root})));
    const ScanBatch last = pollToEnd(engine, "s");
    ASSERT_TRUE(std::holds_alternative<ScanTerminalFailed>(*last.terminal));
    EXPECT_EQ(std::get<ScanTerminalFailed>(*last.terminal).kind, IssueKind::Excluded);
}

// Cancelling ends the walk but keeps the session and its last snapshot; releasing removes what is
// left. Each step works once and in that order.
TEST_F(SessionsTest, CancelOnceThenReleaseOnce) {
    const std::string root = makeDirectory(temp.path() + "/r");
    // One poll must not finish this walk. After a terminal, cancelling would be refused.
    for (int i = 0; i < 300; ++i) writeFile(root + "/f" + std::to_string(i), 1);
    ASSERT_TRUE(engine.beginSession(requestFor("s", {authorized(root)})));
    ASSERT_TRUE(engine.pollScan("s").has_value());
    EXPECT_EQ(engine.releaseCancelledSession("s").error(), EngineError::InvalidSession);  // still running

    EXPECT_EQ(engine.cancelSession("s").value(), ScanTerminal(ScanTerminalCancelled{.sessionId = "s"}));
    EXPECT_EQ(engine.cancelSession("s").error(), EngineError::InvalidSession);
    EXPECT_EQ(engine.pollScan("s").error(), EngineError::InvalidSession);
    EXPECT_EQ(engine.directoryPage("s", std::nullopt, ChildSort::Size, PageRequest{}).error(),
              EngineError::InvalidSession);
    // Still readable between cancel and release, although polling and browsing are already
    // refused.
    EXPECT_TRUE(engine.sessionSnapshot("s").has_value());

    EXPECT_TRUE(engine.releaseCancelledSession("s").has_value());
    EXPECT_EQ(engine.releaseCancelledSession("s").error(), EngineError::InvalidSession);
    // After the release the id is as unknown as one that never existed.
    EXPECT_EQ(engine.sessionSnapshot("s").error(), EngineError::InvalidSession);
    EXPECT_EQ(registeredOperations(engine), 0u);
}

// Ends a session from outside without any walking. It counts as a failure of kind Unsupported, and
// a second call or an unknown id gets InvalidSession.
TEST_F(SessionsTest, FinishUnavailableEndsTheSessionOnce) {
    ASSERT_TRUE(engine.beginSession(requestFor("s", {authorized(makeDirectory(temp.path() + "/r"))})));
    EXPECT_EQ(engine.finishUnavailable("s").value(),
              ScanTerminal(ScanTerminalFailed{.sessionId = "s", .kind = IssueKind::Unsupported}));
    EXPECT_EQ(engine.finishUnavailable("s").error(), EngineError::InvalidSession);
    EXPECT_EQ(engine.pollScan("s").error(), EngineError::InvalidSession);
    EXPECT_EQ(engine.finishUnavailable("nope").error(), EngineError::InvalidSession);
}

// Blocks the walker inside its step (at the first directory read) until the
// test lets it go, so another thread can call the engine meanwhile.
class WalkerGate final : public platform::FaultInjector {
public:
    // Runs on the walker's thread before a platform call. Every path returns 0, so the gate delays
    // the walk without reporting an error.
    int before_call(const platform::CallSite& site) override {
        if (site.call != platform::SystemCall::ReadDirectory) return 0;
        std::unique_lock lock(mutex_);
        if (!armed_) return 0;
        // Disarmed before waiting, so just the first directory read stops here and later ones pass
        // straight through.
        armed_ = false;
        inside_ = true;
        changed_.notify_all();
        // The wait gives up the mutex, which lets waitInside() and open() take it. The condition
        // covers stray wake-ups and a gate that was opened early.
        changed_.wait(lock, [this] { return open_; });
        return 0;
    }
    // Returns at once if the walker has already arrived, because inside_ is never reset.
    void waitInside() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return inside_; });
    }
    // The flag is set under the mutex, so the walker cannot check it and then miss the
    // notification.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    // Guards the three flags below. Each changes once and never back, so a gate serves for one
    // stop.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = true;
    bool inside_ = false;
    bool open_ = false;
};

// One thread is held in the middle of a poll while the main thread tries the other calls. Those
// needing the walker or the session's data answer Busy instead of blocking, and cancelling still
// gets through.
TEST_F(SessionsTest, OnlyOnePollWalksAndReleaseWaitsForIt) {
    const std::string root = makeDirectory(temp.path() + "/r");
    for (int i = 0; i < 10; ++i) writeFile(root + "/f" + std::to_string(i), 1);
    const std::string other = makeDirectory(temp.path() + "/o");
    const std::string rootId = authorized(root);
    ASSERT_TRUE(engine.beginSession(requestFor("s", {rootId})));
    ASSERT_TRUE(engine.beginSession(requestFor("t", {authorized(other)})));

    // Installed after both sessions have begun, so no directory read during authorizing or
    // beginning can use up the single stop. Declared before its guard, it also outlives the
    // installation.
    WalkerGate gate;
    platform::ScopedFaultInjector installed(gate);
    // Starts with an error that differs from the one expected at the end, so a poll that never
    // stored its result would be noticed.
    EngineResult<ScanBatch> walking = std::unexpected(EngineError::Unsupported);
    std::thread poller([&] { walking = engine.pollScan("s"); });
    // Without this wait the main thread's own poll could reach the gate first and block there,
    // with nobody left to open it.
    gate.waitInside();

    EXPECT_EQ(engine.pollScan("s").error(), EngineError::Busy);  // the same session
    EXPECT_EQ(engine.pollScan("t").error(), EngineError::Busy);  // one walker per engine
    EXPECT_EQ(engine.sessionSnapshot("s").error(), EngineError::Busy);
    // Cancelling does not wait for the poll in flight; that poll learns of it when its step ends.
    EXPECT_TRUE(engine.cancelSession("s").has_value());
    EXPECT_EQ(engine.releaseCancelledSession("s").error(), EngineError::Busy);  // a poll is in flight

    // The gate has to open before the join, or the join would wait forever. The result is read
    // after the join, when the other thread no longer writes it.
    gate.open();
    poller.join();
    EXPECT_EQ(walking.error(), EngineError::InvalidSession);  // cancelled during its step
    // Accepted now that the poll has returned.
    EXPECT_TRUE(engine.releaseCancelledSession("s").has_value());
}

// The host reserves first and the session enters that reservation. Each refused context is wrong
// in one way, and the plain request is the same throughout.
TEST_F(SessionsTest, TrackedBeginEntersTheHostsReservation) {
    const std::string root = authorized(makeDirectory(temp.path() + "/r"));
    const LifecycleDomain domain = engine.lifecycleDomain();

    const auto wrongKind = domain.reserve(LifecycleOperationKind::Preferences).value();
    EXPECT_EQ(engine.beginSessionTracked(requestFor("a", {root}), wrongKind).error(),
              EngineError::InvalidSession);
    // Right kind but reserved in a separate domain, so this engine must not enter it.
    const auto foreign = LifecycleDomain().reserve(LifecycleOperationKind::Scan).value();
    EXPECT_EQ(engine.beginSessionTracked(requestFor("a", {root}), foreign).error(),
              EngineError::InvalidSession);

    // Reserved before a drain that has since begun and been lifted. Admission is open again, but
    // the older reservation stays unusable.
    const auto stale = domain.reserve(LifecycleOperationKind::Scan).value();
    (void)domain.resumeAdmission(domain.beginDrain().value());
    EXPECT_EQ(engine.beginSessionTracked(requestFor("a", {root}), stale).error(),
              EngineError::InvalidSession);

    // During a drain the answer is Busy and not InvalidSession. Resuming with the receipt reopens
    // admission for the reservation below.
    const auto whileDraining = domain.reserve(LifecycleOperationKind::Scan).value();
    const auto receipt = domain.beginDrain().value();
    EXPECT_EQ(engine.beginSessionTracked(requestFor("a", {root}), whileDraining).error(), EngineError::Busy);
    ASSERT_TRUE(domain.resumeAdmission(receipt).has_value());

    const auto context = domain.reserve(LifecycleOperationKind::Scan).value();
    ASSERT_TRUE(engine.beginSessionTracked(requestFor("tracked", {root}), context).has_value());
    const ScanBatch last = pollToEnd(engine, "tracked");
    EXPECT_TRUE(last.terminal.has_value());
    // Reaching the terminal settles the scan, which is what allows the host to give its
    // reservation back.
    EXPECT_TRUE(domain.releaseSettled(context).has_value());
}

// A cancelled session may leave through eviction instead of a release; it
// must then settle its scan as not completed, so that the host's pending
// last-scan edge ends and the host can release its reservation.
TEST_F(SessionsTest, ACancelledTrackedSessionThatIsEvictedLeavesNothingBehind) {
    const std::string root = makeDirectory(temp.path() + "/r");
    writeFile(root + "/f", 1);
    const std::string rootId = authorized(root);
    const LifecycleDomain domain = engine.lifecycleDomain();

    const auto context = domain.reserve(LifecycleOperationKind::Scan).value();
    // Registered before the begin, so the edge is pending while the session runs and must be ended
    // by the way the session leaves.
    ASSERT_TRUE(domain.registerLastScanEdge(context).has_value());
    ASSERT_TRUE(engine.beginSessionTracked(requestFor("tracked", {rootId}), context).has_value());
    ASSERT_TRUE(engine.cancelSession("tracked").has_value());

    // A readable snapshot shows that the cancelled session is still kept. Each round finishes
    // another session to push it out, and since each one ends before the next begins, the limit on
    // running sessions is not met. The bound of 200 stops the loop if eviction never comes.
    for (int session = 0; engine.sessionSnapshot("tracked").has_value(); ++session) {
        ASSERT_LT(session, 200) << "the cancelled session was never evicted";
        const std::string id = "s" + std::to_string(session);
        ASSERT_TRUE(engine.beginSession(requestFor(id, {rootId})).has_value()) << session;
        pollToEnd(engine, id);
    }
    // Works without releaseCancelledSession having been called, so eviction alone settled the
    // scan.
    EXPECT_TRUE(domain.releaseSettled(context).has_value());
    EXPECT_EQ(registeredOperations(engine), 0u);
}

// Many sessions, each with many polls, must not fill the lifecycle registry:
// every poll is a child operation that leaves once it ends.
TEST_F(SessionsTest, PollsAndSessionsNeverExhaustTheLifecycleRegistry) {
    const std::string root = makeDirectory(temp.path() + "/r");
    // A walk over 300 files outlasts one poll in the cancel test above, so with 400 each session
    // takes more than one. Over 40 sessions that makes at least 80 polls through the registry.
    for (int i = 0; i < 400; ++i) writeFile(root + "/f" + std::to_string(i), 1);
    const std::string rootId = authorized(root);
    for (int session = 0; session < 40; ++session) {
        const std::string id = "s" + std::to_string(session);
        ASSERT_TRUE(engine.beginSession(requestFor(id, {rootId})).has_value()) << session;
        const ScanBatch last = pollToEnd(engine, id);
        ASSERT_TRUE(std::holds_alternative<ScanTerminalCompleted>(*last.terminal));
    }
    // None of the sessions was released explicitly; reaching the terminal is enough for their
    // records to leave.
    EXPECT_EQ(registeredOperations(engine), 0u);
}

}  // namespace
}  // namespace mvengine
