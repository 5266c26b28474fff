// Running applications from the process table, over real child processes
// that run a copy of "sleep" from inside fixture bundles.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MVEngine/Applications.h"
#include "apps/app_fixtures.h"
#include "apps/running_processes.h"
#include "platform/fault_injection.h"

namespace mvengine::apps::running_processes_test {

using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::SystemCall;
using platform::testing::run_as_unprivileged;
using platform::testing::TempDir;

// Makes `relative` inside `temp` an application bundle: its Info.plist holds
// `plist` (none when empty) and "Contents/MacOS/<executable>" is a copy of
// "sleep". Answers the executable's path.
std::string sleeping_bundle(const TempDir& temp, const std::string& relative, const std::string& plist,
                            const std::string& executable = "Contents/MacOS/editor") {
    // Creates the folder part of the executable's path: "Contents/MacOS/editor" gives
    // "Contents/MacOS". This also creates Contents, where the property list goes.
    testing::folders(temp, relative + "/" + executable.substr(0, executable.rfind('/')));
    if (!plist.empty()) temp.file(relative + "/Contents/Info.plist", plist);
    // The program is copied and not linked: a process started through a symbolic link would show
    // /bin/sleep as its executable, outside the bundle.
    std::ifstream source("/bin/sleep", std::ios::binary);
    std::ostringstream bytes;
    bytes << source.rdbuf();
    const std::string path = temp / (relative + "/" + executable);
    temp.file(relative + "/" + executable, bytes.str());
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string editor_plist() {
    return testing::library_xml(testing::identifier_dict("com.example.Editor"));
}

// A child of the test running `executable`; once constructed, the child has
// replaced the test's image with the program. Killed and reaped at the end
// unless the test reaped it.
class Child {
public:
    // The constructor returns only after the exec has happened, so a test can look at the process
    // table at once without seeing the child still running the test's own image.
    explicit Child(const std::string& executable, const char* seconds = "600") {
        int ready[2];
        // Close-on-exec on the write end is what signals success: a successful exec closes it.
        // Without the flag the sleeping program would keep it open and the read below would block
        // until the program ended.
        if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            // Passed as the arguments of "sleep": the first is the program's name, the second how
            // long it runs. The lines after the exec are reached only when it fails.
            const char* arguments[] = {"editor", seconds, nullptr};
            ::execv(executable.c_str(), const_cast<char* const*>(arguments));
            // Saved at once, before another call can change errno; the parent receives it through
            // the pipe.
            const int failure = errno;
            (void)!::write(ready[1], &failure, sizeof failure);
            ::_exit(127);
        }
        ::close(ready[1]);
        // The pipe closes on exec: nothing to read means the program runs.
        int failure = 0;
        ::ssize_t got;
        // End of file gives 0, a failed exec gives the bytes of its errno. The parent must have
        // closed its own write end first, or end of file would never arrive.
        while ((got = ::read(ready[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        // The child has to be reaped here, because the destructor does not run for an object whose
        // constructor throws.
        if (got != 0) {
            wait();
            throw std::runtime_error("exec failed: " + std::to_string(failure));
        }
    }
    // Two copies would both kill and reap the same process id.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // SIGKILL also ends a child that a test left stopped, so the wait cannot hang. A reaped child
    // is left alone because its id may already belong to another process.
    ~Child() {
        if (reaped_) return;
        ::kill(pid_, SIGKILL);
        wait();
    }

    std::int32_t pid() const { return pid_; }

    // Waits for the child to end and reaps it: its wait status.
    int wait() {
        int status = 0;
        // Repeats only when a signal interrupts the wait.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }
    // Waits for the child to end without reaping it: it stays a zombie.
    void wait_until_ended() const {
        siginfo_t info{};
        // WNOWAIT leaves the child in a waitable state, so it stays in the process table and a
        // later wait() can still collect it.
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }
    // Stops the child and waits until it is stopped.
    void stop() const {
        ::kill(pid_, SIGSTOP);
        int status = 0;
        // WUNTRACED makes the wait return for a stopped child too. Stopping does not reap it, so
        // reaped_ stays false and the destructor still cleans up.
        while (::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
    }

    // The signals pending for the whole process, from its status file.
    std::uint64_t shared_pending() const {
        // A signal sent to a process, and not to one of its threads, is listed under ShdPnd as a
        // hexadecimal mask. The label "ShdPnd:" is 7 characters long, and stoull skips the blank
        // after it.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("ShdPnd:")) return std::stoull(line.substr(7), nullptr, 16);
        }
        throw std::runtime_error("no ShdPnd line");
    }
    // The state letter from the process's stat line.
    char state() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may itself contain spaces or parentheses, so
        // the search starts from the end. In "42 (editor) S" the last ")" is at 10 and the state
        // at 12.
        const std::size_t close = line.rfind(')');
        return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
    }

private:
    ::pid_t pid_ = -1;
    bool reaped_ = false;
};

// Signal n occupies bit n - 1 of the mask: SIGTERM is 15 on Linux, so this is bit 14, 0x4000.
constexpr std::uint64_t termPending = std::uint64_t{1} << (SIGTERM - 1);

bool ended_by_term(int status) {
    // The signal number has a meaning only when a signal ended the process, hence the order of the
    // two checks. An ordinary exit or a SIGKILL answers false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

// The listed processes of `pid`, empty when it is not listed.
std::vector<RunningBundleProcess> listed(const std::vector<RunningBundleProcess>& processes,
                                         std::int32_t pid) {
    // Collects all matches and not just the first, so comparing with a list of one also proves
    // that a process is not listed twice.
    std::vector<RunningBundleProcess> found;
    std::copy_if(processes.begin(), processes.end(), std::back_inserter(found),
                 [pid](const RunningBundleProcess& process) { return process.pid == pid; });
    return found;
}

TEST(BundleOfExecutable, TheNearestEnclosingBundleHoldsTheExecutableInItsMacOSFolder) {
    struct Case {
        const char* executable;
        std::optional<std::string> bundle;
    };
    // The bundle's suffix may be in any case, while "Contents/MacOS" must match exactly and have
    // something below it, at any depth. A bundle without a name, a relative path, an empty
    // component and ".." are refused.
    const Case cases[] = {
        {"/Applications/Editor.app/Contents/MacOS/editor", "/Applications/Editor.app"},
        {"/x/Editor.APP/Contents/MacOS/editor", "/x/Editor.APP"},
        {"/x/Editor.app/Contents/MacOS/bin/tool", "/x/Editor.app"},
        {"/x/Outer.app/Contents/Frameworks/Helper.app/Contents/MacOS/helper",
         "/x/Outer.app/Contents/Frameworks/Helper.app"},
        // The nearest bundle decides, even inside another bundle's MacOS.
        {"/x/Outer.app/Contents/MacOS/Inner.app/Contents/Resources/tool", std::nullopt},
        {"/x/Editor.app/Contents/Resources/tool", std::nullopt},
        {"/x/Editor.app/Contents/MacOS", std::nullopt},
        {"/x/Editor.app/contents/macos/editor", std::nullopt},
        {"/x/Editor.app/MacOS/editor", std::nullopt},
        {"/x/.app/Contents/MacOS/editor", std::nullopt},
        {"/x/Contents/MacOS/editor.app", std::nullopt},
        {"/usr/bin/sleep", std::nullopt},
        {"relative/Editor.app/Contents/MacOS/editor", std::nullopt},
        {"/x/Editor.app/Contents/MacOS//editor", std::nullopt},
        {"/x/../Editor.app/Contents/MacOS/editor", std::nullopt},
        {"/", std::nullopt},
    };
    for (const Case& item : cases) {
        const std::optional<std::string_view> bundle = bundle_of_executable(item.executable);
        // The view is copied into an owned string so that both sides are optional strings, and a
        // missing bundle compares equal only to nullopt.
        EXPECT_EQ(bundle ? std::optional<std::string>(*bundle) : std::nullopt, item.bundle)
            << item.executable;
    }
    EXPECT_EQ(bundle_name("/x/Editor.APP"), "Editor");
}

TEST(RunningBundleProcesses, EveryInstanceIsListedWithItsBundleAndTheTestItselfIsNot) {
    TempDir temp;
    const std::string executable = sleeping_bundle(temp, "Editor.app", editor_plist());
    // Two children of one executable differ only in their process ids, so each must get its own
    // entry.
    Child first(executable);
    Child second(executable);

    const auto processes = runningBundleProcesses();
    ASSERT_TRUE(processes.has_value());
    for (const Child* child : {&first, &second}) {
        // The property list names the application "Example", yet "Editor" is expected: the name
        // comes from the bundle's folder.
        EXPECT_EQ(listed(*processes, child->pid()),
                  (std::vector<RunningBundleProcess>{{.pid = child->pid(),
                                                      .bundlePath = temp / "Editor.app",
                                                      .bundleId = "com.example.Editor",
                                                      .name = "Editor"}}));
    }
    EXPECT_TRUE(listed(*processes, static_cast<std::int32_t>(::getpid())).empty());
    EXPECT_EQ(bundleIdentifierAt(temp / "Editor.app"), "com.example.Editor");
}

TEST(RunningBundleProcesses, TerminationIsTheOrdinaryRequestToEachInstance) {
    TempDir temp;
    const std::string executable = sleeping_bundle(temp, "Editor.app", editor_plist());
    Child first(executable);
    Child second(executable);

    EXPECT_TRUE(requestBundleProcessTermination(first.pid(), temp / "Editor.app"));
    EXPECT_TRUE(requestBundleProcessTermination(second.pid(), temp / "Editor.app"));
    // The children would otherwise sleep for 600 seconds and exit normally, so an end by SIGTERM
    // shows that the request arrived, and that it was not the forced kind.
    EXPECT_TRUE(ended_by_term(first.wait()));
    EXPECT_TRUE(ended_by_term(second.wait()));
}

TEST(RunningBundleProcesses, ARequestIsSentOnlyThroughAHandleOnAProcessStillRunningFromTheBundle) {
    TempDir temp;
    const std::string executable = sleeping_bundle(temp, "Editor.app", editor_plist());
    // A valid bundle that the child does not run from, used to ask with the right process id and
    // the wrong bundle.
    sleeping_bundle(temp, "Other.app", testing::library_xml(testing::identifier_dict("com.example.Other")));
    Child child(executable);
    // Stopped, the process keeps a termination request pending instead of
    // acting on it, so what was sent can be read; the forced kind would
    // end it even now.
    child.stop();

    EXPECT_FALSE(requestBundleProcessTermination(child.pid(), temp / "Other.app"));
    // The path must be spelled as in the listing: a trailing slash is enough for a refusal.
    EXPECT_FALSE(requestBundleProcessTermination(child.pid(), temp / "Editor.app/"));
    {
        // No process handle: nothing is sent, by no other way either.
        FaultRules rules;
        // Makes the call that opens the handle fail as on a kernel that does not have it.
        rules.fail(SystemCall::Signal, ENOSYS);
        // Active only until the end of this block; the request further down uses the real calls
        // again.
        ScopedFaultInjector installed(rules);
        EXPECT_FALSE(requestBundleProcessTermination(child.pid(), temp / "Editor.app"));
        EXPECT_EQ(rules.calls(SystemCall::Signal), 1U) << "the handle is opened first, and nothing follows";
    }
    // Checked after all three refusals: answering false must also mean that no request was left
    // pending.
    EXPECT_EQ(child.shared_pending() & termPending, 0U);

    // True says that the request was sent, not that the process ended; the child is still stopped
    // and has not acted on it.
    EXPECT_TRUE(requestBundleProcessTermination(child.pid(), temp / "Editor.app"));
    EXPECT_NE(child.shared_pending() & termPending, 0U);
    EXPECT_EQ(child.state(), 'T') << "not forced";
    ::kill(child.pid(), SIGCONT);
    // Once continued, the child acts on the pending request and ends by it.
    EXPECT_TRUE(ended_by_term(child.wait()));
}

TEST(RunningBundleProcesses, AProcessThatEndedIsNeitherListedNorAskedToQuit) {
    TempDir temp;
    const std::string executable = sleeping_bundle(temp, "Editor.app", editor_plist());
    // Sleeping for 0 seconds ends the program at once, and since nobody has reaped it yet it stays
    // in the process table as a zombie.
    Child zombie(executable, "0");
    zombie.wait_until_ended();
    ASSERT_EQ(zombie.state(), 'Z');

    const auto processes = runningBundleProcesses();
    ASSERT_TRUE(processes.has_value());
    // The zombie still has its folder in /proc, but its executable can no longer be read from
    // there, so no bundle is found for it.
    EXPECT_TRUE(listed(*processes, zombie.pid()).empty());
    EXPECT_FALSE(requestBundleProcessTermination(zombie.pid(), temp / "Editor.app"));

    const std::int32_t reaped = zombie.pid();
    zombie.wait();
    // After the reaping the id names no process at all, a different case from the zombie above.
    EXPECT_FALSE(requestBundleProcessTermination(reaped, temp / "Editor.app"));
    // To kill(), 0 and -1 would mean a whole process group or every process that may be signalled,
    // so such ids must be refused and never passed on.
    EXPECT_FALSE(requestBundleProcessTermination(0, temp / "Editor.app"));
    EXPECT_FALSE(requestBundleProcessTermination(-1, temp / "Editor.app"));
}

TEST(RunningBundleProcesses, AProcessWithoutABundleIdentifierOrOutsideMacOSIsLeftOut) {
    TempDir temp;
    const std::string noList = sleeping_bundle(temp, "NoList.app", "this is no property list");
    const std::string noIdentifier =
        sleeping_bundle(temp, "NoIdentifier.app",
                        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
                        "<string>Editor</string></dict></plist>");
    // The identifier is present but holds only blanks, so nothing is left of it after trimming.
    const std::string emptyIdentifier =
        sleeping_bundle(temp, "EmptyIdentifier.app", testing::library_xml(testing::identifier_dict("  ")));
    const std::string noPlist = sleeping_bundle(temp, "NoPlist.app", "");
    // The property list is valid here; only the place of the executable, outside Contents/MacOS,
    // keeps the process out.
    const std::string resources =
        sleeping_bundle(temp, "Resources.app", editor_plist(), "Contents/Resources/editor");
    // Child can be neither copied nor moved, so the vector holds pointers. They keep every child
    // running until the end of the test.
    std::vector<std::unique_ptr<Child>> children;
    for (const std::string& executable : {noList, noIdentifier, emptyIdentifier, noPlist, resources}) {
        children.push_back(std::make_unique<Child>(executable));
    }

    const auto processes = runningBundleProcesses();
    ASSERT_TRUE(processes.has_value());
    for (const auto& child : children) EXPECT_TRUE(listed(*processes, child->pid()).empty()) << child->pid();
    // Reading the bundles directly gives the same answer, which shows that these processes are
    // missing for want of an identifier.
    EXPECT_EQ(bundleIdentifierAt(temp / "NoList.app"), std::nullopt);
    EXPECT_EQ(bundleIdentifierAt(temp / "NoIdentifier.app"), std::nullopt);
    EXPECT_EQ(bundleIdentifierAt(temp / "NoPlist.app"), std::nullopt);
    EXPECT_EQ(bundleIdentifierAt("NoList.app"), std::nullopt) << "a relative path is refused";
}

TEST(RunningBundleProcesses, AnExecutableRemovedSinceItStartedStillCountsByItsBundle) {
    TempDir temp;
    const std::string executable = sleeping_bundle(temp, "Editor.app", editor_plist());
    Child child(executable);
    // Removing the file does not disturb the running program, but Linux then appends " (deleted)"
    // to the executable path it reports. The bundle has to be found all the same.
    ASSERT_EQ(::unlink(executable.c_str()), 0);

    const auto processes = runningBundleProcesses();
    ASSERT_TRUE(processes.has_value());
    EXPECT_EQ(listed(*processes, child.pid()),
              (std::vector<RunningBundleProcess>{{.pid = child.pid(),
                                                  .bundlePath = temp / "Editor.app",
                                                  .bundleId = "com.example.Editor",
                                                  .name = "Editor"}}));
    // The check made before sending must accept the removed executable as the listing does, or a
    // listed process could not be asked to quit.
    EXPECT_TRUE(requestBundleProcessTermination(child.pid(), temp / "Editor.app"));
    EXPECT_TRUE(ended_by_term(child.wait()));
}

TEST(RunningBundleProcesses, AProcessTableThatCannotBeListedIsNotKnownRatherThanEmpty) {
    TempDir temp;
    Child child(sleeping_bundle(temp, "Editor.app", editor_plist()));
    // Covers both ways the listing can fail: opening the process folder and reading its entries.
    for (const SystemCall call : {SystemCall::Open, SystemCall::ReadDirectory}) {
        FaultRules rules;
        // The failing open is narrowed to "proc", while the directory read fails without regard to
        // a name.
        rules.fail(call, EACCES,
                   call == SystemCall::Open ? std::optional<std::string>("proc") : std::nullopt);
        ScopedFaultInjector installed(rules);
        // An empty list would claim that nothing is running, so a failed listing has to be
        // nullopt.
        EXPECT_EQ(runningBundleProcesses(), std::nullopt) << static_cast<int>(call);
    }
    // One process that cannot be examined is only left out.
    FaultRules rules;
    // Now the table itself can be listed and only the links to the executables fail, so the result
    // has a value but lacks the child.
    rules.fail(SystemCall::ReadLink, EACCES, "exe");
    ScopedFaultInjector installed(rules);
    const auto processes = runningBundleProcesses();
    ASSERT_TRUE(processes.has_value());
    EXPECT_TRUE(listed(*processes, child.pid()).empty());
}

TEST(RunningBundleProcesses, AnotherAccountsProcessesAreLeftOut) {
    TempDir temp;
    Child child(sleeping_bundle(temp, "Editor.app", editor_plist()));
    // The id and the path are taken before the account changes, and the function below works on
    // these values alone.
    const std::int32_t pid = child.pid();
    const std::string bundle = temp / "Editor.app";
    // Each number names the step that failed: 1 for no listing, 2 for a listed process, 3 for an
    // accepted request.
    const int code = run_as_unprivileged([pid, &bundle] {
        const auto processes = runningBundleProcesses();
        if (!processes) return 1;
        if (!listed(*processes, pid).empty()) return 2;
        return requestBundleProcessTermination(pid, bundle) ? 3 : 0;
    });
    EXPECT_EQ(code, 0);
    // A sleeping program shows "S"; had the request reached it, it would have ended and shown "Z"
    // until reaped.
    EXPECT_EQ(child.state(), 'S') << "still running, not signalled";
}

}  // namespace mvengine::apps::running_processes_test
