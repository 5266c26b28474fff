// Whether the process runs in an application sandbox: the Snap launcher's
// variables, the Flatpak info file at the root (met for real in a child whose
// root holds one), and a file whose presence cannot be told.
#include "platform/confinement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "platform/confinement_test_support.h"
#include "platform/fault_injection.h"

namespace mvengine::platform {
namespace {

using mount_namespace::NamespaceReport;
using testing::OutsideSnap;
using testing::ScopedEnvironment;

// True only when the info file can be examined; a failed lookup of any kind reads as absent here,
// unlike in `runs_confined()`, which the tests below expect to say yes on EACCES.
bool flatpak_info_here() {
    return path_metadata(flatpakInfoPath).has_value();
}

TEST(Confinement, FollowsTheSnapLaunchersVariables) {
    if (flatpak_info_here()) GTEST_SKIP() << "these tests run inside a Flatpak sandbox";
    const OutsideSnap outside;
    EXPECT_FALSE(runs_confined()) << "neither variable set";
    struct Case {
        const char* name;
        const char* value;
        bool confined;
    };
    // A variable has to be non-empty to count, and SNAP_USER_DATA alone does not.
    for (const Case& c : {Case{"SNAP_NAME", "morvane", true}, Case{"SNAP", "/snap/morvane/12", true},
                          Case{"SNAP_NAME", "", false}, Case{"SNAP_USER_DATA", "/root/snap/x/1", false}}) {
        // Lives for one pass: were SNAP from the second case still set, the empty SNAP_NAME of the
        // third would not give false.
        const ScopedEnvironment set(c.name, c.value);
        EXPECT_EQ(runs_confined(), c.confined) << c.name << "=\"" << c.value << "\"";
    }
}

TEST(Confinement, AFileThatCannotBeExaminedCountsAsASandbox) {
    if (flatpak_info_here()) GTEST_SKIP() << "these tests run inside a Flatpak sandbox";
    const OutsideSnap outside;
    for (int errorNumber : {EACCES, EIO, ENOMEM}) {
        FaultRules faults;
        faults.fail(SystemCall::Status, errorNumber, std::string(flatpakInfoPath));
        const ScopedFaultInjector installed(faults);
        EXPECT_TRUE(runs_confined()) << errorNumber;
    }
    // ENOENT is the one error here that proves absence, so the answer turns to false.
    FaultRules missing;
    missing.fail(SystemCall::Status, ENOENT, std::string(flatpakInfoPath));
    const ScopedFaultInjector installed(missing);
    EXPECT_FALSE(runs_confined());
}

TEST(Confinement, TheFlatpakInfoFileAtTheRootIsASandbox) {
    // The copy runs this test from its start, so this clears the variables there too; otherwise an
    // inherited one could make the check pass without the file.
    const OutsideSnap outside;
    const NamespaceReport report = testing::run_in_flatpak_root([] {
        mount_namespace::ChildChecks checks;
        checks.expect(runs_confined(), "the info file at the root was not seen");
        return checks.report();
    });
    // Reached only in the caller, since the copy exits once its report is written.
    if (report.status == NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
    EXPECT_EQ(report.status, NamespaceReport::Status::Passed) << report.message;
}

}  // namespace
}  // namespace mvengine::platform
