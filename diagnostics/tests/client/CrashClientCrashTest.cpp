// A child process starts the crash client and dies of a real fault; the
// parent reads what the handler left and what the next start makes of it.
#include "diagnostics/client/CrashClient.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <dirent.h>
#include <elf.h>
#include <libunwind.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "CrashClientTestSupport.h"
#include "FreshCopyTestSupport.h"
#include "diagnostics/client/CrashRecord.h"

// Outside any namespace and never inlined, so that the test can find where
// it lies. Neither sanitizer may catch the write first: the fault must reach
// the crash handler.
extern "C" __attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void
morvaneCrashTestWriteThroughNull() {
    int* volatile target = nullptr;
    *target = 42;
}

// Recurses until the stack runs out; the fault then lands on a thread whose
// stack is used up, and the handler runs on the alternate stack.
extern "C" __attribute__((noinline)) int morvaneCrashTestRecurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    volatile int keepGoing = 1;
    if (keepGoing != 0) return morvaneCrashTestRecurse(depth + 1) + frame[0];
    return frame[0];
}

namespace tessaryn_diagnostics {
namespace {

enum class Fault { nullWrite, stackOverflow, abort };

using namespace tessaryn_diagnostics::testing;

constexpr int previousActionExit = 77;

void previousAction(int) {
    ::_exit(previousActionExit);
}

// The child: installs the previous action the client must hand the signal
// to, starts the client on `cache` and dies of `signal`.
[[noreturn]] void crashingChild(const std::string& cache, Fault fault, int signal, bool previousExits) {
    // No core file: writing one of a sanitized process takes many seconds.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0);
    struct sigaction previous {};
    previous.sa_handler = previousExits ? previousAction : SIG_DFL;
    sigemptyset(&previous.sa_mask);
    ::sigaction(signal, &previous, nullptr);
    client::CrashClient client;
    if (!client.start(
            [&](client::CrashClientSettings& settings) { moduleSettings(settings, nullptr, cache); }))
        ::_exit(3);
    switch (fault) {
        case Fault::nullWrite: morvaneCrashTestWriteThroughNull(); break;
        case Fault::stackOverflow: {
            // A small stack runs out soon.
            const rlimit smallStack{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_STACK, &smallStack);
            ::_exit(morvaneCrashTestRecurse(0));
        }
        case Fault::abort: std::abort();
    }
    ::_exit(4);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(directory);
    }
    return names;
}

unsigned modeOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

std::string executablePath() {
    char buffer[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The test executable's GNU build id, read from its file's note sections.
std::vector<std::uint8_t> ownBuildId() {
    std::ifstream file(executablePath(), std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header) return {};
    std::memcpy(&header, bytes.data(), sizeof header);
    for (unsigned index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr section;
        const std::size_t at = header.e_shoff + std::size_t{index} * header.e_shentsize;
        if (at + sizeof section > bytes.size()) return {};
        std::memcpy(&section, bytes.data() + at, sizeof section);
        if (section.sh_type != SHT_NOTE) continue;
        std::size_t offset = section.sh_offset;
        const std::size_t end = section.sh_offset + section.sh_size;
        while (offset + sizeof(Elf64_Nhdr) <= end) {
            Elf64_Nhdr note;
            std::memcpy(&note, bytes.data() + offset, sizeof note);
            const std::size_t name = offset + sizeof note;
            const std::size_t description = name + ((note.n_namesz + 3) & ~3U);
            if (note.n_type == NT_GNU_BUILD_ID && std::string(bytes.data() + name) == "GNU") {
                return {bytes.begin() + static_cast<std::ptrdiff_t>(description),
                        bytes.begin() + static_cast<std::ptrdiff_t>(description + note.n_descsz)};
            }
            offset = description + ((note.n_descsz + 3) & ~3U);
        }
    }
    return {};
}

// The instruction addresses of the function that holds `address`.
std::pair<std::uint64_t, std::uint64_t> functionAround(const void* address) {
    unw_proc_info_t info{};
    unw_get_proc_info_by_ip(unw_local_addr_space, reinterpret_cast<unw_word_t>(address), &info, nullptr);
    return {info.start_ip, info.end_ip};
}

std::uint64_t addressOf(const std::optional<std::string>& text) {
    return text ? std::stoull(*text, nullptr, 16) : 0;
}

class CrashClientCrash : public ::testing::Test {
protected:
    // The events of records that a new start on the cache captures.
    std::vector<client::Event> eventsOfANewStart() {
        std::vector<client::Event> events;
        std::mutex mutex;
        auto session = std::make_shared<RecordingSession>();
        client::CrashClient client(std::make_shared<ManualCrashClientClock>());
        EXPECT_TRUE(client.start([&](client::CrashClientSettings& settings) {
            moduleSettings(settings, session, cache_,
                           [&](client::Event event) -> std::optional<client::Event> {
                               const std::lock_guard lock(mutex);
                               events.push_back(std::move(event));
                               return std::nullopt;
                           });
        }));
        client.close();
        return events;
    }

    QTemporaryDir home_;
    std::string cache_ =
        (home_.path() + QStringLiteral("/tessaryn-diagnostics/com.tessaryn.morvane")).toStdString();
};

// Each child starts a client, whose threads it starts after the fork: the
// test runs whole in a fresh copy of the test program, where no earlier
// test left a thread.
TEST_F(CrashClientCrash, AFaultLeavesOneRecordThatTheNextStartCapturesOnceAsAFatalEvent) {
    if (handedToAFreshCopy()) return;
    const struct {
        const char* name;
        Fault fault;
        int signal;
        bool previousExits;
    } cases[] = {
        {"a write through a null pointer, the previous action the default", Fault::nullWrite, SIGSEGV, false},
        {"a write through a null pointer, the previous action a handler", Fault::nullWrite, SIGSEGV, true},
        {"a stack overflow on the starting thread", Fault::stackOverflow, SIGSEGV, false},
        {"an abort, the previous action a handler", Fault::abort, SIGABRT, true},
    };
    const std::string executable = executablePath();
    const std::vector<std::uint8_t> buildId = ownBuildId();
    ASSERT_FALSE(buildId.empty());
    const std::string debugId = client::debugIdentifier(buildId);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) crashingChild(cache_, c.fault, c.signal, c.previousExits);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.previousExits) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), previousActionExit);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }

        EXPECT_EQ(modeOf(cache_), 0700U);
        const std::vector<std::string> records = namesIn(cache_);
        ASSERT_EQ(records.size(), 1U);
        EXPECT_TRUE(records.front().ends_with(".crashrecord")) << records.front();
        EXPECT_EQ(modeOf(cache_ + "/" + records.front()), 0600U);

        const std::vector<client::Event> events = eventsOfANewStart();
        ASSERT_EQ(events.size(), 1U);
        const client::Event& event = events.front();
        EXPECT_EQ(event.level, client::Level::fatal);
        EXPECT_EQ(event.tags->at("consent_epoch"), epoch);
        ASSERT_TRUE(event.exceptions && event.exceptions->size() == 1U);
        EXPECT_EQ(event.exceptions->front().type, client::signalName(c.signal));
        ASSERT_TRUE(event.exceptions->front().mechanism.has_value());
        EXPECT_EQ(event.exceptions->front().mechanism->handled, false);
        ASSERT_TRUE(event.threads && event.threads->size() == 1U);
        const client::Thread& thread = event.threads->front();
        EXPECT_EQ(thread.crashed, true);
        EXPECT_EQ(thread.current, true);
        ASSERT_TRUE(thread.stacktrace && !thread.stacktrace->frames.empty());
        if (c.fault == Fault::nullWrite) {
            // The child is a copy of this process: the function lies at the
            // same address in both.
            const auto [start, end] =
                functionAround(reinterpret_cast<const void*>(&morvaneCrashTestWriteThroughNull));
            const std::uint64_t first = addressOf(thread.stacktrace->frames.front().instructionAddress);
            EXPECT_GE(first, start);
            EXPECT_LT(first, end);
        }

        ASSERT_TRUE(event.debugImages.has_value());
        const auto own = std::ranges::find_if(*event.debugImages, [&](const client::DebugImage& image) {
            return image.codeFile == executable;
        });
        ASSERT_NE(own, event.debugImages->end());
        EXPECT_EQ(own->type, "elf");
        EXPECT_EQ(own->debugId, debugId);
        EXPECT_GT(own->imageSize.value_or(0), 0U);

        EXPECT_TRUE(namesIn(cache_).empty());
        EXPECT_TRUE(eventsOfANewStart().empty());
    }
}

}  // namespace
}  // namespace tessaryn_diagnostics
