// The walk with folders read ahead by the process's workers: the same
// answers as the walk alone, listings used only when they are of the folder
// entered, and a cancelled walk leaves nothing behind.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fresh_process_test_support.h"
#include "platform/directory.h"
#include "platform/fault_injection.h"
#include "platform/folder_read_ahead.h"
#include "platform/opens.h"
#include "scan/scanner_test_support.h"

namespace mvengine::scanner {
namespace {

using platform::Directory;
using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::Stat;
using platform::SystemCall;
using platform::UniqueFd;
using testing::TempDir;
using testing::walked_stream;

// The workers are asked however busy the machine running the tests is (at
// most `workers` of them reading at once).
class ReadAheadRegardlessOfLoad {
public:
    explicit ReadAheadRegardlessOfLoad(std::size_t workers = SIZE_MAX) {
        platform::internal::read_ahead_regardless_of_load(true, workers);
    }
    ~ReadAheadRegardlessOfLoad() { platform::internal::read_ahead_regardless_of_load(false); }
    ReadAheadRegardlessOfLoad(const ReadAheadRegardlessOfLoad&) = delete;
    ReadAheadRegardlessOfLoad& operator=(const ReadAheadRegardlessOfLoad&) = delete;
};

std::size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<std::size_t>(CPU_COUNT(&set));
}

// Folders three levels deep with files of several sizes, hard links across
// folders, links, pipes, an empty folder and one folder too large to be read
// ahead in one buffer.
void build_tree(const TempDir& temp) {
    int made = 0;
    for (int a = 0; a < 4; ++a) {
        const std::string top = "t" + std::to_string(a);
        temp.folder(top);
        for (int b = 0; b < 4; ++b) {
            const std::string middle = top + "/m" + std::to_string(b);
            temp.folder(middle);
            for (int c = 0; c < 2; ++c) {
                const std::string leaf = middle + "/l" + std::to_string(c);
                temp.folder(leaf);
                for (int i = 0; i < 40; ++i, ++made) {
                    temp.file(leaf + "/f" + std::to_string(i),
                              std::string(static_cast<std::size_t>(made % 9000), 'x'));
                }
            }
            for (int i = 0; i < 5; ++i) temp.file(middle + "/g" + std::to_string(i), "middle");
        }
        temp.link("../t0", top + "/up");
        ASSERT_EQ(::mkfifo((temp / (top + "/pipe")).c_str(), 0600), 0);
    }
    temp.folder("t1/empty");
    for (int i = 0; i < 12; ++i) {
        testing::hard_link(temp / ("t0/m0/l0/f" + std::to_string(i)),
                           temp / ("t2/m1/l1/linked" + std::to_string(i)));
    }
    temp.folder("t3/large");
    for (int i = 0; i < 700; ++i) {
        temp.file("t3/large/a-rather-long-name-so-that-the-folder-outgrows-one-buffer-" + std::to_string(i),
                  "y");
    }
}

// What the walk must find: the distinct regular files' blocks × 512.
std::uint64_t distinct_blocks(const std::string& root) {
    std::map<std::pair<dev_t, ino_t>, std::uint64_t> distinct;
    std::vector<std::string> folders{root};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        auto fd = platform::open_directory(folder);
        if (!fd) throw std::runtime_error("cannot open " + folder);
        auto stream = Directory::create(std::move(*fd));
        while (true) {
            auto entry = stream->next_entry();
            if (!entry || !entry->has_value()) break;
            const std::string path = folder + "/" + (*entry)->name;
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
            if (S_ISDIR(status.st_mode)) folders.push_back(path);
            if (S_ISREG(status.st_mode)) {
                distinct[{status.st_dev, status.st_ino}] = static_cast<std::uint64_t>(status.st_blocks) * 512;
            }
        }
    }
    std::uint64_t total = 0;
    for (const auto& [identity, bytes] : distinct) total += bytes;
    return total;
}

// With the helpers refused (an installed injector keeps every call on the
// walking thread, so neither the read-ahead nor the status sharing runs),
// the walk answers exactly what it answers with them.
TEST(ScannerReadAheadTest, SameTotalsAndIssuesWithTheHelpersRefused) {
    const ReadAheadRegardlessOfLoad regardless;
    TempDir temp;
    build_tree(temp);
    const std::uint64_t expected = distinct_blocks(temp.path());

    ScanSnapshot alone;
    {
        FaultRules refusing;
        ScopedFaultInjector installed(refusing);
        Scanner scanner = testing::make_scanner({temp.path()});
        testing::run_to_end(scanner);
        ASSERT_TRUE(scanner.completed());
        alone = scanner.snapshot();
    }
    EXPECT_EQ(alone.allocatedBytes, expected);
    EXPECT_EQ(testing::issue_count(alone, IssueKind::Symlink), 4u);
    EXPECT_EQ(testing::issue_count(alone, IssueKind::Unsupported), 4u);

    // Several times: the workers are ahead of the walk in some folders and
    // behind it in others.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Scanner scanner = testing::make_scanner({temp.path()});
        testing::run_to_end(scanner);
        ASSERT_TRUE(scanner.completed());
        const ScanSnapshot& shared = scanner.snapshot();
        EXPECT_EQ(shared.allocatedBytes, alone.allocatedBytes);
        EXPECT_EQ(shared.fileCount, alone.fileCount);
        EXPECT_EQ(shared.examinedItems, alone.examinedItems);
        EXPECT_EQ(shared.skippedCount, alone.skippedCount);
        EXPECT_EQ(shared.issues, alone.issues);
        EXPECT_EQ(shared.skippedLocations, alone.skippedLocations);
        EXPECT_EQ(shared.coverage, alone.coverage);
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
}

// A scan may still be running on another thread when the program exits. The
// read-ahead workers stand until the process ends, so the exit never tears
// them down under the walk. A fresh copy of the test program scans on
// other threads and exits meanwhile.
TEST(ScannerReadAheadTest, TheWorkersStandWhileTheProcessExitsUnderAScan) {
    const std::string exiting = "exits-while-a-scan-reads-ahead:";
    const std::optional<std::string> role = fresh_process::role();
    if (role && role->starts_with(exiting)) {
        platform::internal::read_ahead_regardless_of_load(true);
        const std::string folder = role->substr(exiting.size());
        std::atomic<int> scans{0};
        // Several walkers, so that one is in the middle of its scan whenever
        // the exit comes.
        for (int walkers = 0; walkers < 3; ++walkers) {
            std::thread([&folder, &scans] {
                while (true) {
                    Scanner scanner = testing::make_scanner({folder});
                    testing::run_to_end(scanner);
                    scans.fetch_add(1, std::memory_order_release);
                }
            }).detach();
        }
        while (scans.load(std::memory_order_acquire) < 4) std::this_thread::yield();
        std::exit(2);
    }
    TempDir temp;
    build_tree(temp);
    EXPECT_EQ(fresh_process::run(exiting + temp.path()), 2);
}

// A child forked after the workers started has none of them: their threads
// stayed in the parent, and their locks and wake-ups hold the parent's state
// (a wake-up whose sleepers are gone never returns). The child's walk asks
// nothing of them and finds what the parent's walk finds.
TEST(ScannerReadAheadTest, AForkedChildWalksWithoutTheParentsWorkers) {
    if (usable_cores() < 2) GTEST_SKIP() << "one processor: no read-ahead workers";
    const ReadAheadRegardlessOfLoad regardless;
    TempDir temp;
    build_tree(temp);
    std::uint64_t expected = 0;
    {
        Scanner scanner = testing::make_scanner({temp.path()});
        testing::run_to_end(scanner);
        ASSERT_TRUE(scanner.completed());
        ASSERT_TRUE(scanner.snapshot().allocatedBytes);
        expected = *scanner.snapshot().allocatedBytes;
    }
    ASSERT_TRUE(platform::internal::ReadAheadRequests::wanted());
    // Settled first: the child may only take what no other thread held at
    // the fork, and a worker still letting go of the walk's leftovers may
    // hold the allocator's lock (the sanitizers' allocator takes no locks
    // around a fork, as the C library's does).
    ASSERT_EQ(platform::internal::read_ahead_settle(), 0u);

    const ::pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A child that hangs after all is ended by the alarm, not by the
        // test run's time limit.
        ::alarm(60);
        if (platform::internal::ReadAheadRequests::wanted()) ::_exit(1);
        Scanner scanner = testing::make_scanner({temp.path()});
        testing::run_to_end(scanner);
        if (!scanner.completed()) ::_exit(2);
        ::_exit(scanner.snapshot().allocatedBytes == expected ? 0 : 3);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read-ahead wanted, 2: not completed, 3: other totals";
    EXPECT_TRUE(platform::internal::ReadAheadRequests::wanted()) << "the parent keeps its workers";
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
}

std::map<std::string, std::optional<Stat>> read_all(Directory& stream) {
    std::map<std::string, std::optional<Stat>> entries;
    while (true) {
        auto entry = stream.next_entry();
        if (!entry) throw std::runtime_error("read failed");
        if (!entry->has_value()) return entries;
        entries.emplace((*entry)->name, (*entry)->status);
    }
}

// A listing read ahead is delivered in place of reading the folder (no
// open, no listing and no status query on the walking thread: the folder
// comes open from its worker), with the statuses the folder's files,
// subfolders and links have; a folder replaced since it was read ahead, and
// one too large for a listing, are opened and read by the walk itself.
TEST(ScannerReadAheadTest, ListingsReadAheadAreUsedOnlyForTheFolderEntered) {
    if (usable_cores() < 2) GTEST_SKIP() << "one processor: no read-ahead workers";
    const ReadAheadRegardlessOfLoad regardless;
    TempDir temp;
    temp.folder("parent");
    for (const char* sub : {"s0", "s1", "s2", "s3"}) {
        temp.folder(std::string("parent/") + sub);
        for (int i = 0; i < 40; ++i) {
            temp.file(std::string("parent/") + sub + "/f" + std::to_string(i),
                      std::string(static_cast<std::size_t>(i * 100), 'q'));
        }
        temp.folder(std::string("parent/") + sub + "/inner");
        temp.link("f0", std::string("parent/") + sub + "/link");
    }
    temp.folder("parent/large");
    for (int i = 0; i < 700; ++i) {
        temp.file("parent/large/a-rather-long-name-so-that-the-folder-outgrows-one-buffer-" +
                  std::to_string(i));
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);

    auto parentFd = platform::open_directory_at(temp.fd(), "parent", std::nullopt);
    ASSERT_TRUE(parentFd);
    const int parentDescriptor = parentFd->get();
    auto parentStatus = platform::metadata(parentDescriptor);
    ASSERT_TRUE(parentStatus);
    auto parentStream = Directory::create_walked(std::move(*parentFd), nullptr, {}, parentStatus->identity());
    ASSERT_TRUE(parentStream);
    // The first entry lists the whole folder and asks for its subfolders;
    // the stream stays open (its end would drop the requests).
    ASSERT_TRUE(parentStream->next_entry());
    platform::internal::read_ahead_settle();

    // Replaced after it was read ahead: the listing is of another folder.
    ASSERT_EQ(::renameat(parentDescriptor, "s3", parentDescriptor, "s3-old"), 0);
    temp.folder("parent/s3");
    temp.file("parent/s3/new", "new");

    FaultRules counter;
    ScopedFaultInjector installed(counter);
    for (const char* sub : {"s0", "s1", "s2", "s3", "large"}) {
        SCOPED_TRACE(sub);
        const std::string name = sub;
        // As the walk enters a folder: with the status it holds for the name.
        auto examined = platform::metadata_at(parentDescriptor, name);
        ASSERT_TRUE(examined);
        const unsigned opens = counter.calls(SystemCall::Open);
        auto opened = Directory::open_walked(*parentStream, name, *examined);
        ASSERT_TRUE(opened);
        Directory stream = std::move(*opened);
        const unsigned reads = counter.calls(SystemCall::ReadDirectory);
        const unsigned queries = counter.calls(SystemCall::Status);
        const auto entries = read_all(stream);
        const bool readAhead = name != "s3" && name != "large";
        if (readAhead) {
            EXPECT_EQ(counter.calls(SystemCall::Open), opens);
            EXPECT_EQ(counter.calls(SystemCall::ReadDirectory), reads);
            EXPECT_EQ(counter.calls(SystemCall::Status), queries);
            EXPECT_EQ(entries.size(), 42u);
        } else {
            EXPECT_GT(counter.calls(SystemCall::Open), opens);
            EXPECT_GT(counter.calls(SystemCall::ReadDirectory), reads);
        }
        if (name == "s3") {
            ASSERT_EQ(entries.size(), 1u);
            ASSERT_TRUE(entries.contains("new"));
        }
        auto folder = platform::open_directory_at(parentDescriptor, name, std::nullopt);
        ASSERT_TRUE(folder);
        for (const auto& [entryName, status] : entries) {
            auto expected = platform::metadata_at(folder->get(), entryName);
            ASSERT_TRUE(expected) << entryName;
            if (expected->is_regular() ||
                (readAhead && (expected->is_directory() || expected->is_symlink()))) {
                ASSERT_TRUE(status.has_value()) << entryName;
                // A subfolder is itself read ahead after its status was
                // taken, which may move its access time on by a second.
                if (expected->is_directory()) expected->access_seconds = status->access_seconds;
                EXPECT_EQ(*status, *expected) << entryName;
            } else {
                EXPECT_FALSE(status.has_value()) << entryName;
            }
        }
    }
}

// A worker that lists a folder asks for its subfolders in turn, so a walk
// entering a folder read ahead finds the folders below it read ahead too,
// however deep. (A listing read ahead is the folder as the worker saw it: a
// file added after it shows that the walk used the listing.)
TEST(ScannerReadAheadTest, FoldersBelowAFolderReadAheadAreReadAheadInTurn) {
    if (usable_cores() < 2) GTEST_SKIP() << "one processor: no read-ahead workers";
    const ReadAheadRegardlessOfLoad regardless;
    TempDir temp;
    temp.folder("top");
    std::vector<std::string> chain{"top/c"};
    for (int level = 0; level < 5; ++level) chain.push_back(chain.back() + "/d" + std::to_string(level));
    for (std::size_t level = 0; level < chain.size(); ++level) {
        temp.folder(chain[level]);
        for (std::size_t i = 0; i < 10; ++i)
            temp.file(chain[level] + "/f" + std::to_string(i), std::string(level * 700 + i, 'c'));
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    const std::size_t descriptors = platform::testing::open_descriptor_count();
    {
        std::optional<Directory> top(walked_stream(temp.fd(), nullptr, "top"));
        ASSERT_TRUE(top->next_entry());  // lists "top" and asks for "c"
        platform::internal::read_ahead_settle();
        for (const std::string& folder : chain) temp.file(folder + "/added-later", "late");

        // As a walk goes: each folder entered while its parent's stream is
        // still open, and read to its end on the way back up.
        std::vector<Directory> walked;
        std::vector<std::map<std::string, std::optional<Stat>>> listed(chain.size());
        walked.reserve(chain.size());
        Directory* parent = &*top;
        for (std::size_t level = 0; level < chain.size(); ++level) {
            const std::string& folder = chain[level];
            walked.push_back(walked_stream(parent->fd(), parent, folder.substr(folder.rfind('/') + 1)));
            auto first = walked.back().next_entry();
            ASSERT_TRUE(first && first->has_value());
            listed[level].emplace((*first)->name, (*first)->status);
            parent = &walked.back();
        }
        for (std::size_t level = chain.size(); level-- > 0;) {
            const std::string& folder = chain[level];
            SCOPED_TRACE(folder);
            listed[level].merge(read_all(walked[level]));
            const auto& entries = listed[level];
            EXPECT_EQ(entries.size(), level + 1 == chain.size() ? 10u : 11u);
            EXPECT_FALSE(entries.contains("added-later"));
            auto examined = platform::open_directory(temp / folder);
            ASSERT_TRUE(examined);
            for (const auto& [entryName, status] : entries) {
                auto expected = platform::metadata_at(examined->get(), entryName);
                ASSERT_TRUE(expected) << entryName;
                if (expected->is_regular()) {
                    ASSERT_TRUE(status.has_value()) << entryName;
                    EXPECT_EQ(*status, *expected) << entryName;
                }
            }
        }
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    EXPECT_EQ(platform::testing::open_descriptor_count(), descriptors);
}

// While the one worker allowed stays in the folder it began, the folder the
// walk needs next, the walk does not stand idle: it reads the folders after
// that one itself, as a worker would, and finds each whole.
TEST(ScannerReadAheadTest, TheWalkReadsTheNextFoldersWhileItWaitsForItsWorker) {
    if (usable_cores() < 2) GTEST_SKIP() << "one processor: no read-ahead workers";
    const ReadAheadRegardlessOfLoad regardless(1);
    TempDir temp;
    temp.folder("parent");
    const std::vector<std::string> subs{"s0", "s1", "s2", "s3"};
    for (const std::string& sub : subs) {
        temp.folder("parent/" + sub);
        for (int i = 0; i < 20; ++i) temp.file("parent/" + sub + "/f" + std::to_string(i), sub);
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    const std::size_t descriptors = platform::testing::open_descriptor_count();
    {
        struct Held {
            Held() { platform::internal::read_ahead_hold_workers(true); }
            ~Held() { platform::internal::read_ahead_hold_workers(false); }
        } held;
        std::optional<Directory> parent(walked_stream(temp.fd(), nullptr, "parent"));
        ASSERT_TRUE(parent->next_entry());  // lists "parent" and asks for its subfolders
        platform::internal::read_ahead_await_a_held_worker();  // in "s0", the first
        const std::size_t before = platform::internal::read_ahead_folders_read_by_walk();
        for (const std::string& sub : subs) {
            SCOPED_TRACE(sub);
            Directory stream = walked_stream(parent->fd(), &*parent, sub);
            const auto entries = read_all(stream);
            EXPECT_EQ(entries.size(), 20u);
            for (const auto& [name, status] : entries) {
                ASSERT_TRUE(status.has_value()) << name;
                EXPECT_EQ(status->size, 2) << name;
            }
        }
        EXPECT_GT(platform::internal::read_ahead_folders_read_by_walk(), before);
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    EXPECT_EQ(platform::testing::open_descriptor_count(), descriptors);
}

// Starts the read-ahead workers, as a walk's first folder does, and waits
// until they are idle again.
void start_workers() {
    TempDir temp;
    temp.folder("top");
    temp.folder("top/sub");
    std::optional<Directory> top(walked_stream(temp.fd(), nullptr, "top"));
    ASSERT_TRUE(top->next_entry());  // starts the workers and asks for "sub"
    platform::internal::read_ahead_settle();
}

// The read-ahead workers run as batch work: a worker the walk wakes waits
// for a processor of its own rather than take the walk's.
TEST(ScannerReadAheadTest, TheWorkersAreBatchWorkForTheScheduler) {
    if (usable_cores() < 2) GTEST_SKIP() << "one processor: no read-ahead workers";
    const ReadAheadRegardlessOfLoad regardless;
    start_workers();
    if (HasFatalFailure()) return;
    int workers = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "morvane-readahd") continue;
        ++workers;
        const pid_t thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
        EXPECT_EQ(::sched_getscheduler(thread), SCHED_BATCH) << "thread " << thread;
    }
    EXPECT_GT(workers, 0);
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
}

// The descriptor table has room for the folders the workers may keep open
// from their start: grown a doubling at a time as they open folders, each
// growth would hold the thread that opened one (tens of milliseconds on a
// virtual machine, while the kernel waits for every processor).
TEST(ScannerReadAheadTest, TheDescriptorTableHasRoomForTheWorkersFromTheirStart) {
    if (usable_cores() < 2) GTEST_SKIP() << "one processor: no read-ahead workers";
    const ReadAheadRegardlessOfLoad regardless;
    start_workers();
    if (HasFatalFailure()) return;
    ::rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_GE(platform::testing::descriptor_table_size(), std::min<std::size_t>(limit.rlim_cur, 512));
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
}

// A worker asks for every subfolder of the folder it lists, not only the
// first few dozen: a folder of a hundred small folders (a package's
// documentation) has all of them read ahead before the walk comes.
TEST(ScannerReadAheadTest, EverySubfolderOfAWideFolderIsReadAhead) {
    if (usable_cores() < 2) GTEST_SKIP() << "one processor: no read-ahead workers";
    const ReadAheadRegardlessOfLoad regardless;
    TempDir temp;
    temp.folder("top");
    temp.folder("top/wide");
    constexpr int subfolders = 100;
    const auto subfolder = [](int i) { return "top/wide/s" + std::to_string(1000 + i); };
    for (int i = 0; i < subfolders; ++i) {
        temp.folder(subfolder(i));
        temp.file(subfolder(i) + "/f", std::string(std::size_t(i + 1), 'w'));
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    const std::size_t descriptors = platform::testing::open_descriptor_count();
    {
        std::optional<Directory> top(walked_stream(temp.fd(), nullptr, "top"));
        ASSERT_TRUE(top->next_entry());  // lists "top" and asks for "wide"
        platform::internal::read_ahead_settle();
        for (int i = 0; i < subfolders; ++i) temp.file(subfolder(i) + "/added-later", "late");

        Directory wide = walked_stream(top->fd(), &*top, "wide");
        int entered = 0;
        while (true) {
            auto entry = wide.next_entry();
            ASSERT_TRUE(entry);
            if (!entry->has_value()) break;
            SCOPED_TRACE((*entry)->name);
            Directory below = walked_stream(wide.fd(), &wide, (*entry)->name);
            const auto entries = read_all(below);
            EXPECT_EQ(entries.size(), 1u);
            EXPECT_FALSE(entries.contains("added-later"));
            ++entered;
        }
        EXPECT_EQ(entered, subfolders);
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    EXPECT_EQ(platform::testing::open_descriptor_count(), descriptors);
}

// The workers take first the folder the walk comes to first: a folder
// before the folders below it, and those before its next sibling.
TEST(ScannerReadAheadTest, PlacesFollowTheWalksOrder) {
    using platform::internal::ReadAheadPlace;
    const ReadAheadPlace root;
    const std::vector<ReadAheadPlace> inWalkOrder{
        root,
        root.child(0),
        root.child(0).child(0),
        root.child(0).child(0).child(7),
        root.child(0).child(1),
        root.child(1),
        root.child(1).child(0),
        root.child(2),
        root.child(65535).child(0),
    };
    for (std::size_t i = 0; i + 1 < inWalkOrder.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(inWalkOrder[i], inWalkOrder[i + 1]);
    }
    EXPECT_EQ(root.child(70000), root.child(65535));

    // Places of folders deeper than a place holds in itself compare the same
    // way, copied or moved, on either side of that depth.
    ReadAheadPlace deep = root;
    std::vector<ReadAheadPlace> chain;
    for (std::size_t level = 0; level < 60; ++level) {
        deep = deep.child(level % 3);
        chain.push_back(deep);
    }
    for (std::size_t level = 1; level < chain.size(); ++level) {
        SCOPED_TRACE(level);
        const ReadAheadPlace& above = chain[level - 1];
        ReadAheadPlace below = chain[level];
        EXPECT_LT(above, below);
        EXPECT_LT(below, above.child(7));
        ReadAheadPlace copied = below;
        EXPECT_EQ(copied, below);
        ReadAheadPlace moved = std::move(copied);
        EXPECT_EQ(moved, below);
        EXPECT_EQ(moved.steps().size(), level + 1);
        moved = above;
        EXPECT_EQ(moved, above);
    }
}

// The workers stop at a share of their bound on listings ahead of the walk,
// and folders listed far ahead (below the next siblings of the walk's
// folders, listed while the folders in front of the walk could only be listed
// one after another) must not keep them from the subfolders of the folders
// the walk is in. A fresh copy of the test program, allowed the descriptors of
// a desktop session (so that the bound is 192 listings), lists ahead a folder
// of many small folders to the bound, then walks down a chain of folders, one
// inside the other, that begins in a folder too large to be read ahead: each
// folder of the chain is read ahead when the walk comes to it (a file added
// after its listing was made is not seen).
TEST(ScannerReadAheadTest, FoldersTheWalkIsInAreReadAheadPastFoldersFarAhead) {
    if (usable_cores() < 2) GTEST_SKIP() << "one processor: no read-ahead workers";
    if (fresh_process::handed_to_a_fresh_copy()) return;
    ::rlimit descriptors{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    ASSERT_GE(descriptors.rlim_max, 1024u);
    descriptors.rlim_cur = 1024;  // the workers may hold 256 folders open: 192 listings
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &descriptors), 0);
    const ReadAheadRegardlessOfLoad regardless;

    TempDir temp;
    temp.folder("top");
    temp.folder("top/p");
    temp.folder("top/q");
    // The walk comes to the first of the two first: the chain goes there,
    // the many folders listed meanwhile into the other.
    std::vector<std::string> order;
    {
        auto fd = platform::open_directory_at(temp.fd(), "top", std::nullopt);
        ASSERT_TRUE(fd);
        auto stream = Directory::create(std::move(*fd));
        ASSERT_TRUE(stream);
        while (true) {
            auto entry = stream->next_entry();
            ASSERT_TRUE(entry);
            if (!entry->has_value()) break;
            order.push_back((*entry)->name);
        }
    }
    ASSERT_EQ(order.size(), 2u);
    const std::string chainTop = "top/" + order[0];
    const std::string wide = "top/" + order[1];
    for (int i = 0; i < 700; ++i) {
        temp.file(chainTop + "/a-rather-long-name-so-that-the-folder-outgrows-one-buffer-" +
                  std::to_string(i));
    }
    constexpr int levels = 30;
    std::vector<std::string> chain;
    for (int level = 0; level < levels; ++level) {
        chain.push_back((chain.empty() ? chainTop : chain.back()) + "/c" + std::to_string(level));
        temp.folder(chain.back());
        temp.file(chain.back() + "/f", std::string(static_cast<std::size_t>(level + 1), 'c'));
    }
    for (int i = 0; i < 80; ++i) {
        const std::string folder = wide + "/x" + std::to_string(i);
        temp.folder(folder);
        temp.folder(folder + "/y");
        temp.folder(folder + "/z");
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    {
        std::optional<Directory> top(walked_stream(temp.fd(), nullptr, "top"));
        ASSERT_TRUE(top->next_entry());  // lists "top" and asks for both
        // The workers list the other folder's 240 folders until the bound
        // holds them back; the chain's first folder is not asked for yet.
        platform::internal::read_ahead_settle();
        std::vector<Directory> walked;
        walked.reserve(levels + 1);
        walked.push_back(walked_stream(top->fd(), &*top, order[0]));
        // Read by the walk itself up to the chain's first folder, which it
        // asks for on the way.
        while (true) {
            auto entry = walked.back().next_entry();
            ASSERT_TRUE(entry && entry->has_value());
            if ((*entry)->name == "c0") break;
        }
        // Down the chain as a walk goes, each folder entered while its
        // parent's stream is still open (the workers have had their time
        // before each), and read to its end on the way back up.
        std::vector<std::map<std::string, std::optional<Stat>>> listed(levels);
        for (int level = 0; level < levels; ++level) {
            platform::internal::read_ahead_settle();
            temp.file(chain[static_cast<std::size_t>(level)] + "/late", "late");
            Directory& parent = walked.back();
            walked.push_back(walked_stream(parent.fd(), &parent, "c" + std::to_string(level)));
            auto first = walked.back().next_entry();
            ASSERT_TRUE(first && first->has_value());
            listed[static_cast<std::size_t>(level)].emplace((*first)->name, (*first)->status);
        }
        for (int level = levels; level-- > 0;) {
            SCOPED_TRACE(chain[static_cast<std::size_t>(level)]);
            auto& entries = listed[static_cast<std::size_t>(level)];
            entries.merge(read_all(walked[static_cast<std::size_t>(level) + 1]));
            EXPECT_FALSE(entries.contains("late")) << "read by the walk itself";
            if (level + 1 < levels) {
                EXPECT_TRUE(entries.contains("c" + std::to_string(level + 1)));
            }
        }
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
}

// A walk cancelled in the middle of a tree of many small folders, with the
// workers reading ahead of it, ends in the step that sees the cancel,
// without waiting for them; once they are done, nothing it asked for is left
// alive and every descriptor (the walk's and those the workers opened) is
// closed. A child forked afterwards walks the tree alone and finds it whole.
TEST(ScannerReadAheadTest, CancelInAFolderHeavyWalkEndsInOneStepAndLeavesNothing) {
    const ReadAheadRegardlessOfLoad regardless;
    TempDir temp;
    // 1,200 folders four levels deep, one file in ten.
    int made = 0;
    for (int a = 0; a < 6; ++a) {
        const std::string top = "f" + std::to_string(a);
        temp.folder(top);
        for (int b = 0; b < 8; ++b) {
            const std::string middle = top + "/m" + std::to_string(b);
            temp.folder(middle);
            for (int c = 0; c < 4; ++c) {
                const std::string lower = middle + "/l" + std::to_string(c);
                temp.folder(lower);
                for (int d = 0; d < 5; ++d, ++made) {
                    const std::string leaf = lower + "/e" + std::to_string(d);
                    temp.folder(leaf);
                    if (made % 10 == 0)
                        temp.file(leaf + "/x", std::string(static_cast<std::size_t>(made), 'z'));
                }
            }
        }
    }
    const std::uint64_t expected = distinct_blocks(temp.path());
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    const std::size_t descriptors = platform::testing::open_descriptor_count();
    {
        Scanner scanner = testing::make_scanner({temp.path()});
        std::atomic<bool> cancel{false};
        for (int step = 0; step < 6; ++step) scanner.advance(cancel);
        ASSERT_FALSE(scanner.finished());
        ASSERT_GT(scanner.open_directories(), 1u);
        cancel.store(true);
        scanner.advance(cancel);
        EXPECT_TRUE(scanner.finished());
        EXPECT_FALSE(scanner.completed());
        EXPECT_EQ(scanner.open_directories(), 0u);
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    EXPECT_EQ(platform::testing::open_descriptor_count(), descriptors);

    if (usable_cores() < 2) return;  // no workers to fork away from
    ASSERT_TRUE(platform::internal::ReadAheadRequests::wanted());
    const ::pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(60);  // a child that hangs after all is ended here
        if (platform::internal::ReadAheadRequests::wanted()) ::_exit(1);
        Scanner scanner = testing::make_scanner({temp.path()});
        testing::run_to_end(scanner);
        if (!scanner.completed()) ::_exit(2);
        ::_exit(scanner.snapshot().allocatedBytes == expected ? 0 : 3);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read-ahead wanted, 2: not completed, 3: other totals";
}

// The same walk run to its end with the workers finds the distinct files'
// blocks exactly, and leaves no descriptor open once they are done: with
// every worker, and with one, beside which the walk reads ahead itself
// while it waits for it.
class ScannerReadAheadWorkersTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ScannerReadAheadWorkersTest, AFolderHeavyWalkCountsExactlyAndClosesEverything) {
    const ReadAheadRegardlessOfLoad regardless(GetParam());
    TempDir temp;
    build_tree(temp);
    for (int a = 0; a < 4; ++a) temp.folder("deep" + std::to_string(a));
    for (int a = 0; a < 40; ++a) {
        std::string folder = "deep" + std::to_string(a % 4);
        for (int level = 0; level < a % 7 + 1; ++level) {
            folder += "/d" + std::to_string(a);
            temp.folder(folder);
        }
        if (a % 3 == 0) temp.file(folder + "/x", std::string(static_cast<std::size_t>(a * 300), 'd'));
    }
    const std::uint64_t expected = distinct_blocks(temp.path());
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    const std::size_t descriptors = platform::testing::open_descriptor_count();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Scanner scanner = testing::make_scanner({temp.path()});
        testing::run_to_end(scanner);
        ASSERT_TRUE(scanner.completed());
        EXPECT_EQ(scanner.snapshot().allocatedBytes, expected);
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    EXPECT_EQ(platform::testing::open_descriptor_count(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Workers, ScannerReadAheadWorkersTest, ::testing::Values(SIZE_MAX, 1),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return info.param == 1 ? std::string("OneWorker") : std::string("Every");
                         });

}  // namespace
}  // namespace mvengine::scanner
