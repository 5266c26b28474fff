// The Full Disk Access probe: granted outside an application sandbox without
// looking at any folder; inside one (the Snap launcher's variable, or a root
// holding the Flatpak info file) its answers for missing, refused and
// listable probe folders (refusals injected through the platform layer, and
// one real refusal met by an unprivileged child process); and the stored
// form of the answer.
#include "protection/access.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/confinement_test_support.h"
#include "platform/fault_injection.h"

namespace mvengine::access {
namespace {

namespace fs = std::filesystem;
using mount_namespace::NamespaceReport;
using platform::testing::OutsideSnap;
using platform::testing::ScopedEnvironment;
using Status = FullDiskAccessStatus;

// What the Snap launcher sets for the program it starts: the probe then runs
// as inside any sandbox.
class InsideSnap {
public:
    // The variable is set for the life of this object. A test must create it before it calls the
    // probe and keep it alive until the last call.
    InsideSnap() : name_("SNAP_NAME", "morvane") {}

private:
    // Its destructor puts back the earlier value, or removes the variable if there was none, so
    // this class needs no destructor of its own.
    ScopedEnvironment name_;
};

// A fresh home folder that any user may traverse, removed at the end.
class TempHome {
public:
    TempHome() {
        char pattern[] = "/tmp/morvane-access-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
        // mkdtemp makes the folder with mode 0700. Mode 0711 lets a child process running as
        // another user pass through to a known path below it, without being able to list the home
        // itself.
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    // The overload taking an error code reports a failed removal instead of throwing, since an
    // exception leaving a destructor would end the test program.
    ~TempHome() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the first object is still
    // in use.
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// An injected failure. The name is a single path component, such as "Safari" for Library/Safari,
// and the error number is what opening it reports.
struct Refusal {
    std::string name;
    int errorNumber;
};

struct ProbeCase {
    const char* what;
    std::vector<std::string> existing;  // probe folders made below the home
    // Written relative to the home, as in "Library/Mail"; parent folders are made along with them.
    std::vector<Refusal> faults;        // opens of these names fail
    Status expected;
};

class FullDiskAccessProbeHome : public testing::TestWithParam<ProbeCase> {};

// Runs a case twice under the same rules, with and without a slash at the end of the home. The
// rules are declared before the injector that uses them, so they are destroyed after it.
TEST_P(FullDiskAccessProbeHome, AnswersFromTheFirstListableFolderOrTheRefusals) {
    const ProbeCase& c = GetParam();
    const InsideSnap confined;
    TempHome home;
    for (const std::string& folder : c.existing) fs::create_directories(home.path() + "/" + folder);
    platform::FaultRules faults;
    for (const Refusal& refusal : c.faults)
        faults.fail(platform::SystemCall::Open, refusal.errorNumber, refusal.name);
    platform::ScopedFaultInjector installed(faults);
    EXPECT_EQ(probe_home(home.path()), c.expected) << c.what;
    EXPECT_EQ(probe_home(home.path() + "/"), c.expected) << c.what << " (home with a trailing slash)";
}

// The rows fix the order of precedence. One folder that opens gives Granted even after a refusal;
// otherwise one EACCES or EPERM gives Denied; missing folders and other errors such as EIO leave
// Unknown. In the last row the fault is on the parent "Library", and that counts as a refusal as
// well.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullDiskAccessProbeHome,
    testing::Values(
        ProbeCase{"no probe folder exists", {}, {}, Status::Unknown},
        ProbeCase{"first refused, others missing", {"Library/Safari"}, {{"Safari", EACCES}}, Status::Denied},
        ProbeCase{"first refused by EPERM", {"Library/Safari"}, {{"Safari", EPERM}}, Status::Denied},
        ProbeCase{
            "last refused, others missing", {"Library/Messages"}, {{"Messages", EACCES}}, Status::Denied},
        ProbeCase{"first missing, second opens", {"Library/Mail"}, {}, Status::Granted},
        ProbeCase{"first refused, second opens",
                  {"Library/Safari", "Library/Mail"},
                  {{"Safari", EACCES}},
                  Status::Granted},
        ProbeCase{"all refused",
                  {"Library/Safari", "Library/Mail", "Library/Messages"},
                  {{"Safari", EACCES}, {"Mail", EPERM}, {"Messages", EACCES}},
                  Status::Denied},
        ProbeCase{
            "an input/output error is no refusal", {"Library/Safari"}, {{"Safari", EIO}}, Status::Unknown},
        ProbeCase{"a refused library folder refuses them all",
                  {"Library/Safari"},
                  {{"Library", EACCES}},
                  Status::Denied}));

TEST(FullDiskAccessProbeHomeTest, AFileInPlaceOfAProbeFolderIsNotAGrant) {
    const InsideSnap confined;
    TempHome home;
    fs::create_directories(home.path() + "/Library");
    std::ofstream(home.path() + "/Library/Safari") << "not a folder";
    fs::create_symlink("/tmp", home.path() + "/Library/Mail");
    EXPECT_EQ(probe_home(home.path()), Status::Unknown);
}

TEST(FullDiskAccessProbeHomeTest, RealRefusalInAnUnprivilegedProcessIsDenied) {
    TempHome home;
    const std::string safari = home.path() + "/Library/Safari";
    fs::create_directories(safari);
    // The parent stays passable with mode 0711, so the refusal the child meets comes from the
    // probe folder itself, which has no permissions at all.
    fs::permissions(home.path() + "/Library",
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(safari, fs::perms::none);

    const InsideSnap confined;
    // The child leaves through _exit on every path. A normal return would run the destructor of
    // the home in the child too and remove the folder the parent still owns, and would go on
    // running the remaining tests twice.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root could list anything: drop to an ordinary account first.
        if (::geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            // The order matters: the groups go first and the user last, because a process that has
            // given up the root user may no longer change its groups.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                ::setresuid(nobody, nobody, nobody) != 0) {
                ::_exit(2);
            }
        }
        ::_exit(probe_home(home.path()) == Status::Denied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked before the exit code is read, since a child killed by a signal has no exit code to
    // decode.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not drop privileges; 1: not denied";
}

TEST(FullDiskAccessProbeTest, OutsideASandboxIsGrantedWithoutLookingAtAFolder) {
    // The file's presence would make the probe treat this process as confined, and the test cannot
    // take it away, so it is skipped there. symlink_status looks at the name itself, so a dangling
    // link counts as present too.
    if (fs::exists(fs::symlink_status(std::string(platform::flatpakInfoPath)))) {
        GTEST_SKIP() << "these tests run inside a Flatpak sandbox";
    }
    const OutsideSnap outside;
    TempHome home;
    fs::create_directories(home.path() + "/Library/Safari");
    platform::FaultRules faults;
    // A tripwire: if the probe did open this folder, the refusal would turn the answer of
    // probe_home into Denied.
    faults.fail(platform::SystemCall::Open, EACCES, "Safari");
    platform::ScopedFaultInjector installed(faults);
    EXPECT_EQ(probeFullDiskAccess(), Status::Granted);
    EXPECT_EQ(probe_full_disk_access(), Status::Granted);
    EXPECT_EQ(probe_home(home.path()), Status::Granted) << "a refused probe folder is not asked about";
    // The answers alone could be right by luck; a count of zero opens shows that no folder was
    // looked at through the platform layer.
    EXPECT_EQ(faults.calls(platform::SystemCall::Open), 0u);
}

TEST(FullDiskAccessProbeTest, InsideASnapItIsUnknownOnThisSystem) {
    const InsideSnap confined;
    // The probe folders belong to another desktop system; no Linux home has them.
    EXPECT_EQ(probe_full_disk_access(), Status::Unknown);
    EXPECT_EQ(probeFullDiskAccess(), Status::Unknown);
}

TEST(FullDiskAccessProbeTest, UnderARootHoldingTheFlatpakInfoFileTheFoldersDecide) {
    const OutsideSnap outside;
    // The lambda gathers its results in a ChildChecks object and hands back a report instead of
    // using gtest's macros; the test turns that report into a skip or a failure below.
    const NamespaceReport report = platform::testing::run_in_flatpak_root([] {
        mount_namespace::ChildChecks checks;
        checks.expect(probe_home("/home") == Status::Unknown, "no probe folder, yet not unknown");
        std::error_code failed;
        fs::create_directories("/home/Library/Safari", failed);
        // Without the folder both later checks would fail for the wrong reason, so the report ends
        // here with the cause.
        if (!checks.expect(!failed, "cannot make the probe folder")) return checks.report();
        {
            // The inner block limits the refusal to one check. Once it ends, the same folder opens
            // normally, and the answer moves from Denied to Granted with nothing changed on disk.
            platform::FaultRules faults;
            faults.fail(platform::SystemCall::Open, EACCES, "Safari");
            platform::ScopedFaultInjector installed(faults);
            checks.expect(probe_home("/home") == Status::Denied, "a refused probe folder, yet not denied");
        }
        checks.expect(probe_home("/home") == Status::Granted, "a listable probe folder, yet not granted");
        return checks.report();
    });
    // Skipped is kept apart from failure, and the report's message says why the checks did not
    // run.
    if (report.status == NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
    EXPECT_EQ(report.status, NamespaceReport::Status::Passed) << report.message;
}

TEST(FullDiskAccessProbeTest, NoAccountEntryIsUnknown) {
    const OutsideSnap outside;
    platform::FaultRules faults;
    // Outside a sandbox the answer would otherwise be Granted, as an earlier test shows, so a
    // failed account lookup takes precedence over that shortcut.
    faults.fail(platform::SystemCall::AccountLookup, ENOENT);
    platform::ScopedFaultInjector installed(faults);
    EXPECT_EQ(probe_full_disk_access(), Status::Unknown);
}

TEST(FullDiskAccessClassify, NoPathsIsUnknown) {
    // With no probe results there is neither a grant nor a refusal to go by; an empty list must
    // not be read as a denial.
    EXPECT_EQ(classify({}), Status::Unknown);
}

TEST(FullDiskAccessStoredForm, WritesTheCaseNameAndReadsBothForms) {
    EXPECT_EQ(stored_json(Status::Granted), "Granted");
    EXPECT_EQ(stored_json(Status::Denied), "Denied");
    EXPECT_EQ(stored_json(Status::Unknown), "Unknown");

    struct Case {
        const char* text;
        std::optional<Status> expected;
    };
    // The reader takes the bare name, or an object with exactly one key whose value is null. Other
    // capitals, an unknown name, a value other than null, two keys, an empty object and other JSON
    // types give no status at all, not Unknown.
    const Case cases[] = {
        {R"("Granted")", Status::Granted},
        {R"("Denied")", Status::Denied},
        {R"("Unknown")", Status::Unknown},
        {R"({"Denied": null})", Status::Denied},
        {R"({"Unknown": null})", Status::Unknown},
        {R"("granted")", std::nullopt},
        {R"("Maybe")", std::nullopt},
        {R"({"Denied": 1})", std::nullopt},
        {R"({"Denied": null, "Granted": null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"(null)", std::nullopt},
        {R"(2)", std::nullopt},
        {R"(["Granted"])", std::nullopt},
    };
    // Every text here is valid JSON, so a rejection comes from from_stored_json and not from the
    // parser.
    for (const Case& c : cases)
        EXPECT_EQ(from_stored_json(nlohmann::json::parse(c.text)), c.expected) << c.text;
}

}  // namespace
}  // namespace mvengine::access
