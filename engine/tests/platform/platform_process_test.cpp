// The process side of the platform layer: the helper start that passes
// exactly the listed descriptors, the preparation of the metadata helper,
// the account database lookup, random bytes, thread names and locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "platform/errors.h"
#include "platform/descriptors.h"
#include "platform/status.h"
#include "platform/process.h"
#include "platform/services.h"

namespace mvengine::platform {
namespace {

using testing::descriptor_table_size;
using testing::open_descriptor_count;
using testing::TempDir;

// Reads a pipe to its end.
std::string drain(int fd) {
    // Bytes gather until read returns 0, which on a pipe means that each copy of the write end is
    // closed, the child's included. Any error but EINTR also ends the loop and returns what came
    // so far, so a caller cannot tell a failed read from the end.
    std::string text;
    char chunk[4096];
    while (true) {
        const ::ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return text;
        text.append(chunk, static_cast<std::size_t>(count));
    }
}

// The newline is dropped from each entry, and a closing newline adds no empty one: "a\nb\n" gives
// two entries, empty text none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

UniqueFd open_null(int flags) { return UniqueFd(::open("/dev/null", O_RDONLY | flags)); }

// The closing "exit 0" keeps the shell from replacing itself with ls as its last command;
// otherwise $$ would name ls, and the descriptor it reads the directory through would be listed
// too.
TEST(PlatformSpawnTest, ChildReceivesExactlyTheListedDescriptors) {
    UniqueFd passedLow = open_null(O_CLOEXEC);
    UniqueFd notPassed = open_null(0);  // inheritable, yet not listed
    // F_DUPFD_CLOEXEC takes the lowest free number from 60 up, so the list spans a gap of unused
    // numbers.
    UniqueFd passedHigh(::fcntl(passedLow.get(), F_DUPFD_CLOEXEC, 60));
    ASSERT_GE(passedHigh.get(), 60);
    // The higher number stands first, so the list is not in ascending order.
    const int passed[] = {passedHigh.get(), passedLow.get()};

    // The shell lists its own descriptors through a child "ls", so the
    // listing's own descriptor is not among them.
    auto child = spawn_with_descriptors("/bin/sh", {"-c", "/bin/ls /proc/$$/fd; exit 0"}, passed);
    ASSERT_TRUE(child) << describe(child.error());
    // The output is read before the wait: a child that filled the pipe would block in its write
    // and never exit.
    const std::string output = drain(child->standard_output());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << drain(child->standard_error());

    std::set<int> listed;
    for (const std::string& line : lines(output)) listed.insert(std::stoi(line));
    // Comparing whole sets catches a missing descriptor as well as an extra one, such as
    // notPassed. 0, 1 and 2 are expected although they were not listed, since the start sets up
    // the standard streams itself.
    EXPECT_EQ(listed, (std::set<int>{0, 1, 2, passedLow.get(), passedHigh.get()}));
    // The parent's descriptors keep their close-on-exec flag.
    EXPECT_TRUE((::fcntl(passedLow.get(), F_GETFD) & FD_CLOEXEC) != 0);
    EXPECT_TRUE((::fcntl(passedHigh.get(), F_GETFD) & FD_CLOEXEC) != 0);
}

// On the null device cat ends at once and prints nothing. With an input taken over from the parent
// it could block, or print text ahead of "done".
TEST(PlatformSpawnTest, StandardInputIsTheNullDevice) {
    // An empty list is refused with EINVAL, so a test that needs no descriptor of its own still
    // passes one.
    UniqueFd any = open_null(O_CLOEXEC);
    const int passed[] = {any.get()};
    auto child = spawn_with_descriptors("/bin/sh", {"-c", "/bin/cat; echo done"}, passed);
    ASSERT_TRUE(child);
    EXPECT_EQ(drain(child->standard_output()), "done\n");
    EXPECT_TRUE(child->wait());
}

TEST(PlatformSpawnTest, AParentStartedWithoutStandardInputStillGivesTheNullDevice) {
    // In a child of the test, with descriptor 0 closed: the null device the
    // start opens takes that number.
    const ::pid_t tester = ::fork();
    ASSERT_GE(tester, 0);
    // A failed assertion in the forked process would not reach the parent's test result, so the
    // outcome travels as an exit code: 3 when the start fails, 1 for a wrong result, 0 for
    // success. _exit also keeps the copy from running the parent's exit handlers.
    if (tester == 0) {
        // This is opened while 0 is still taken. After the close, open would return 0, the lowest
        // free number, and the null device opened by the start would land elsewhere.
        UniqueFd any = open_null(O_CLOEXEC);
        ::close(STDIN_FILENO);
        const int passed[] = {any.get()};
        auto child = spawn_with_descriptors("/bin/sh", {"-c", "exec /bin/cat"}, passed);
        if (!child) ::_exit(3);
        (void)drain(child->standard_output());
        // A dup2 from 0 onto 0 changes nothing and would leave a close-on-exec flag set. cat would
        // then start without an input, complain on standard error and exit non-zero, which the
        // check below looks for.
        const std::string errors = drain(child->standard_error());
        auto status = child->wait();
        ::_exit(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 && errors.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(tester, &status, 0), tester);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PlatformSpawnTest, FailureBeforeTheProgramRunsFailsTheStart) {
    UniqueFd any = open_null(O_CLOEXEC);
    const int passed[] = {any.get()};
    const std::size_t before = open_descriptor_count();
    // The missing program is reported by the start's own result with the errno of the failure, not
    // later as a child's exit status.
    auto missing = spawn_with_descriptors("/nonexistent/helper", {}, passed);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_number(), ENOENT);
    // An equal count shows that the failed start left no pipe end open in the parent.
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(PlatformSpawnTest, DescriptorListsOutOfRangeAreInvalid) {
    UniqueFd any = open_null(O_CLOEXEC);
    // The entries repeat one open descriptor, so none of them is out of range by itself.
    std::vector<int> tooMany(129, any.get());
    UniqueFd closedNumber = open_null(O_CLOEXEC);
    // The number outlives its descriptor. It is a plausible value that names nothing open, hence
    // EBADF where the other cases give EINVAL.
    const int closed = closedNumber.get();
    closedNumber.reset();
    struct Case {
        const char* label;
        std::vector<int> descriptors;
        int errorNumber;
    };
    const Case cases[] = {
        {"none", {}, EINVAL},
        {"129", tooMany, EINVAL},
        {"negative", {-1}, EINVAL},
        {"standard error", {2}, EINVAL},
        {"closed", {closed}, EBADF},
    };
    for (const Case& c : cases) {
        auto child = spawn_with_descriptors("/bin/true", {}, c.descriptors);
        ASSERT_FALSE(child) << c.label;
        EXPECT_EQ(child.error().error_number(), c.errorNumber) << c.label;
    }
}

TEST(PlatformSpawnTest, TerminatedChildEndsBySignal) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);  // held open, so the child blocks
    const int passed[] = {readEnd.get()};
    // With exec, cat takes over the shell's process, so the signal sent below reaches the process
    // that is blocked on the pipe.
    auto child = spawn_with_descriptors("/bin/sh", {"-c", "exec /bin/cat <&" + std::to_string(readEnd.get())}, passed);
    ASSERT_TRUE(child);
    // The result has two layers: the outer one tells whether the query worked, the inner one stays
    // empty while the child is still running.
    auto running = child->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());

    terminate_owned_metadata_child(*child);
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGKILL);
    // Reaping frees the process id, which the system may then give to an unrelated process; the
    // repeated call below must therefore send nothing.
    EXPECT_TRUE(child->reaped());
    terminate_owned_metadata_child(*child);  // a reaped child is never signalled again
}

TEST(PlatformSpawnTest, PipesCanBeMadeNonBlocking) {
    UniqueFd any = open_null(O_CLOEXEC);
    const int passed[] = {any.get()};
    auto child = spawn_with_descriptors("/bin/true", {}, passed);
    ASSERT_TRUE(child);
    ASSERT_TRUE(set_nonblocking(child->standard_output()));
    // O_NONBLOCK is a file status flag, read with F_GETFL, unlike close-on-exec, which F_GETFD
    // returns.
    EXPECT_TRUE((::fcntl(child->standard_output(), F_GETFL) & O_NONBLOCK) != 0);
    EXPECT_TRUE(child->wait());
}

TEST(PlatformMetadataHelperTest, PreparationRefusesDescriptorsThatMayNotBePassed) {
    UniqueFd inheritable = open_null(0);
    UniqueFd fine = open_null(O_CLOEXEC);
    std::vector<int> tooMany(129, fine.get());
    struct Case {
        const char* label;
        std::vector<int> descriptors;
    };
    // In the close-on-exec case the faulty descriptor comes second, so checking just the first
    // entry would not be enough.
    const Case cases[] = {
        {"standard error", {2}},
        {"without close-on-exec", {fine.get(), inheritable.get()}},
        {"none", {}},
        {"129", tooMany},
    };
    for (const Case& c : cases) {
        auto prepared = MetadataHelper::prepare(c.descriptors);
        ASSERT_FALSE(prepared) << c.label;
        EXPECT_EQ(prepared.error().kind(), PlatformErrorKind::InvalidInput) << c.label;
    }
    // 128 is the largest count accepted. The same descriptor repeated 128 times passes, so the 129
    // copies above are refused for their number and not for being duplicates.
    auto prepared = MetadataHelper::prepare(std::vector<int>(128, fine.get()));
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->descriptor_arguments().front(), "/dev/fd/" + std::to_string(fine.get()));
}

TEST(PlatformMetadataHelperTest, HelperGetsItsArgumentsAndTheFilesBehindThem) {
    TempDir temp;
    temp.file("report.pdf", "pdf");
    temp.file("notes.txt", "txt");
    // A stand-in helper: prints each argument, and whether a descriptor path
    // leads to a file.
    temp.file("helper", "#!/bin/sh\nfor a; do if [ -f \"$a\" ]; then echo \"$a file\"; else echo \"$a\"; fi; done\n");
    // Without the execute bit the script could not be started as a program.
    ASSERT_EQ(::chmod((temp / "helper").c_str(), 0755), 0);

    auto pdf = open_metadata_at(temp.fd(), "report.pdf", metadata_at(temp.fd(), "report.pdf")->identity());
    auto txt = open_metadata_at(temp.fd(), "notes.txt", metadata_at(temp.fd(), "notes.txt")->identity());
    ASSERT_TRUE(pdf && txt);
    // The order matters: the paths are expected in the helper's arguments in the order given here.
    const int descriptors[] = {pdf->fd(), txt->fd()};
    auto prepared = MetadataHelper::prepare(descriptors);
    ASSERT_TRUE(prepared);
    // The prepared helper is moved from by the start and is not used again.
    auto child = std::move(*prepared).spawn(temp / "helper");
    ASSERT_TRUE(child) << describe(child.error());
    const std::vector<std::string> output = lines(drain(child->standard_output()));
    EXPECT_TRUE(child->wait());

    // The fixed arguments come first, then one path for each descriptor. With descriptor 7, the
    // script prints "/dev/fd/7 file" only if 7 is open in the helper and leads to a regular file.
    std::vector<std::string> expected = MetadataHelper::fixed_arguments();
    expected.push_back("/dev/fd/" + std::to_string(pdf->fd()) + " file");
    expected.push_back("/dev/fd/" + std::to_string(txt->fd()) + " file");
    EXPECT_EQ(output, expected);
    // The comparison above takes the fixed arguments from the same function on both sides and
    // would pass whatever they were, so their text is pinned here.
    EXPECT_EQ(MetadataHelper::fixed_arguments(),
              (std::vector<std::string>{"-raw", "-name", "kMDItemLastUsedDate", "-name", "kMDItemContentType"}));
}

TEST(PlatformAccountTest, HomeComesFromTheAccountDatabaseNotTheEnvironment) {
    const char* saved = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedHome = saved != nullptr ? saved : "";
    ASSERT_EQ(::setenv("HOME", "/somewhere/else", 1), 0);
    auto home = account_home();
    // HOME is put back before the next assertion, which could leave the test early and let the
    // changed value reach later tests.
    if (saved != nullptr) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    ASSERT_TRUE(home) << describe(home.error());
    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(*home, entry->pw_dir);
    EXPECT_NE(*home, "/somewhere/else");
}

TEST(PlatformRandomTest, BuffersUpTo256BytesAreFilled) {
    std::vector<std::byte> first(256), second(256);
    ASSERT_TRUE(random_bytes(first));
    ASSERT_TRUE(random_bytes(second));
    // Both buffers start as zeros, so they would compare equal if neither were filled. Two random
    // fills of 256 bytes match with negligible chance.
    EXPECT_NE(first, second);
    EXPECT_TRUE(random_bytes(std::span<std::byte>()));
    std::vector<std::byte> tooLarge(257);
    auto refused = random_bytes(tooLarge);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), PlatformErrorKind::InvalidInput);
}

TEST(PlatformThreadNameTest, NamesAreCutToWhatLinuxKeeps) {
    struct Case {
        std::string name;
        std::string kept;
    };
    // Linux keeps 16 bytes with the terminating null, so 15 characters remain: "morvane-mutation"
    // has 16 and loses its last letter, while a name of exactly 15 stays whole.
    const Case cases[] = {
        {"morvane-mutation", "morvane-mutatio"},
        {"hash-1", "hash-1"},
        {"exactly-15-byte", "exactly-15-byte"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(system_thread_name(c.name), c.kept) << c.name;

    std::string seen;
    // A thread of its own takes the name, so the test's thread keeps its own. A failed assertion
    // inside leaves only the lambda; seen then stays empty and the final comparison fails.
    std::thread([&] {
        ASSERT_TRUE(set_current_thread_name("morvane-mutation"));
        char name[16] = {};
        ASSERT_EQ(::pthread_getname_np(::pthread_self(), name, sizeof name), 0);
        seen = name;
    }).join();
    EXPECT_EQ(seen, "morvane-mutatio");
}

// Room in the descriptor table is made at once, for as many as asked within
// the process's limit, and leaves no descriptor open; asked for more than
// the limit allows, it makes room up to the limit.
TEST(PlatformDescriptorTableTest, RoomIsMadeAtOnceWithinTheLimit) {
    ::rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // With a soft limit of 1024 this asks for 700, with 256 for 256, so the request never exceeds
    // the limit.
    const std::size_t wanted = std::min<std::size_t>(limit.rlim_cur, 700);
    const std::size_t open = open_descriptor_count();
    ASSERT_TRUE(reserve_descriptor_slots(wanted));
    EXPECT_GE(descriptor_table_size(), wanted);
    EXPECT_EQ(open_descriptor_count(), open);

    // In a child held to 200 descriptors, a request for far more.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the soft limit is lowered, and only in the forked process, so later tests keep
        // theirs. The exit codes 10, 11 and 12 tell which step failed.
        const ::rlimit narrow{200, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &narrow) != 0) ::_exit(10);
        if (!reserve_descriptor_slots(1'000'000)) ::_exit(11);
        ::_exit(descriptor_table_size() >= 200 && descriptor_table_size() < 1'000'000 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A lock whose waiters spin is made in place, before any thread uses it, and
// still serves as a lock and a condition variable's lock between threads.
TEST(PlatformMutexTest, AMutexMadeForSpinningWaitersStillLocksAndWaits) {
    std::mutex mutex;
    ASSERT_TRUE(let_lock_waiters_spin(mutex));
    // This reads glibc's internal mutex layout, as there is no portable call to ask an existing
    // mutex for its type.
    EXPECT_EQ(mutex.native_handle()->__data.__kind, PTHREAD_MUTEX_ADAPTIVE_NP);

    std::condition_variable turn;
    int counted = 0;
    bool started = false;
    constexpr int threads = 4;
    constexpr int rounds = 20'000;
    std::vector<std::thread> counters;
    for (int t = 0; t < threads; ++t) {
        counters.emplace_back([&] {
            {
                // The threads are held here so that they start counting together and contend for
                // the lock. The predicate covers spurious wakeups and a thread that arrives after
                // the notification.
                std::unique_lock lock(mutex);
                turn.wait(lock, [&] { return started; });
            }
            for (int i = 0; i < rounds; ++i) {
                // counted is a plain int guarded by this lock alone; if two threads got in
                // together, increments could be lost and the total fall short of 4 * 20,000 =
                // 80,000.
                const std::lock_guard lock(mutex);
                ++counted;
            }
        });
    }
    {
        // Setting the flag under the lock closes the gap between a waiter's check and its sleep,
        // in which the notification would be missed and the join below would hang.
        const std::lock_guard lock(mutex);
        started = true;
    }
    turn.notify_all();
    for (std::thread& counter : counters) counter.join();
    EXPECT_EQ(counted, threads * rounds);
}

}  // namespace
}  // namespace mvengine::platform
