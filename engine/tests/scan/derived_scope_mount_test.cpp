// The derived walks and resolution across real mounts: a pinned root that is
// a file system of its own below another root, a folder bound into the
// scope from another folder of it, and a btrfs subvolume inside the pinned
// mount. Each case runs in a private mount namespace and is skipped where
// the machine refuses one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "mount_namespace_test_support.h"
#include "platform/opens.h"
#include "scan/derived_walk_test_support.h"

namespace mvengine::derived_scope {
namespace {

using namespace testing;
using mount_namespace::bind_mount;
using mount_namespace::ChildChecks;
using mount_namespace::mount_tmpfs;
using mount_namespace::NamespaceReport;
using mount_namespace::run_in_private_mount_namespace;

std::vector<std::string> names_in_order(const std::string& folder) {
    auto fd = platform::open_directory(folder);
    if (!fd) throw std::runtime_error("cannot open " + folder);
    auto listing = platform::Directory::create(std::move(*fd));
    if (!listing) throw std::runtime_error("cannot list " + folder);
    std::vector<std::string> names;
    while (true) {
        auto entry = listing->next_entry();
        if (!entry) throw std::runtime_error("listing failed: " + folder);
        if (!entry->has_value()) break;
        names.push_back((*entry)->name);
    }
    return names;
}

std::string described(const WalkLog& log) {
    std::string text = "visited:";
    for (const std::string& path : log.visited) text += " " + path;
    text += "; pruned:";
    for (const auto& [path, reason] : log.pruned) text += " " + path + "#" + std::to_string(int(reason));
    return text;
}

// Everything the scope may be asked after its walks: resolving `path` finds
// it and the found entry may be published.
void expect_resolvable(ChildChecks& checks, PinnedDerivedScope& scope, const std::string& path,
                       const std::string& context) {
    auto resolved = scope.resolve(path, nullptr);
    const auto* hit = resolved ? std::get_if<resolution::Found>(&*resolved) : nullptr;
    if (!checks.expect(hit != nullptr, context + "resolving " + path + " answered " + answer_of(resolved)))
        return;
    const std::vector<ScopedPath> published{hit->entry.path};
    auto valid = scope.validate_publication_with_partition(nullptr, published, nullptr);
    checks.expect(valid.has_value(), context + "publishing " + path + " failed: " + outcome(valid));
}

// The startup disk here is "/" and the local disks mounted below it: with a
// separate "/home", both roots must be walked, whichever comes first, by the
// first walk and by every later one, and by the sparse walk too; a walk of
// "/" alone refuses "/home" as another volume.
TEST(MountedRoots, AStartupDiskWithASeparateHomeIsWalkedWhole) {
    TempDir temp;
    temp.folder("disk");
    const std::string disk = temp / "disk";
    const NamespaceReport report = run_in_private_mount_namespace([&] {
        if (auto why = mount_tmpfs(disk); !why.empty()) return NamespaceReport::skipped(why);
        temp.folder("disk/etc");
        temp.file("disk/etc/file", "e");
        temp.folder("disk/home");
        if (auto why = mount_tmpfs(disk + "/home"); !why.empty()) return NamespaceReport::skipped(why);
        temp.folder("disk/home/u");
        temp.file("disk/home/u/file", "h");
        // The fresh file system becomes "/", so the scope is shaped exactly
        // as the startup disk's.
        if (::chroot(disk.c_str()) != 0 || ::chdir("/") != 0) {
            return NamespaceReport::skipped("cannot change the root folder");
        }

        ChildChecks checks;
        for (const auto& roots :
             {std::vector<std::string>{"/", "/home"}, std::vector<std::string>{"/home", "/"}}) {
            const std::string order = roots[0] + " then " + roots[1] + ": ";
            const BudgetRef budget = ScopeBudget::create();
            auto scope = pin_paths(roots, budget);
            if (!checks.expect(scope.has_value(), order + "pinning failed")) continue;
            const auto walk_whole = [&](const std::string& round) {
                WalkLog log;
                auto walked =
                    (*scope)->walk_with_pruned(nullptr, logging_visit(temp, log), logging_prune(temp, log));
                const std::string context = order + round + described(log);
                checks.expect(outcome(walked) == "false", context + " answered " + outcome(walked));
                checks.expect(log.times_visited("/home/u/file") == 1, context);
                checks.expect(log.times_visited("/etc/file") == 1, context);
                checks.expect(log.pruned.empty(), context);
            };
            walk_whole("first walk: ");
            walk_whole("second walk: ");

            // A walk of "/" alone does not reach "/home": there the mount
            // point is refused with a witness, and still not denied.
            auto top = (*scope)->resolve("/", nullptr);
            if (!checks.expect(answer_of(top) == "Found", order + "resolving / failed")) continue;
            WalkLog at;
            auto walkedAt = (*scope)->walk_at_with_pruned(std::get<resolution::Found>(*top).entry, nullptr,
                                                          logging_visit(temp, at), logging_prune(temp, at));
            const std::string atContext = order + "walk of / alone: " + described(at);
            checks.expect(outcome(walkedAt) == "true", atContext + " answered " + outcome(walkedAt));
            checks.expect(
                at.pruned ==
                    std::vector<std::pair<std::string, PruneReason>>{{"/home", PruneReason::OtherDevice}},
                atContext);
            walk_whole("walk after the walk of / alone: ");

            WalkLog sparse;
            auto walked = (*scope)->walk_sparse(nullptr, SizePrefilter{}, nullptr,
                                                logging_entry(temp, sparse), logging_prune(temp, sparse));
            const std::string context = order + "sparse walk: " + described(sparse);
            checks.expect(walked && *walked == SparseWalkResult{0, false},
                          context + " answered " + outcome(walked));
            checks.expect(sparse.times_visited("/home/u/file") == 1, context);
            checks.expect(sparse.pruned.empty(), context);
            expect_resolvable(checks, **scope, "/home/u/file", order);
        }
        return checks.report();
    });
    if (report.status == NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
    EXPECT_EQ(report.status, NamespaceReport::Status::Passed) << report.message;
}

// A folder bound into the scope from another folder of it is a second mount
// of the same objects: it is refused, but the folder it shows is walked,
// never denied, and resolvable, in every walk, whichever of the two the
// folder's listing names first.
TEST(MountedRoots, ABindMountNeverDeniesTheFolderItShows) {
    TempDir temp;
    temp.folder("r");
    const NamespaceReport report = run_in_private_mount_namespace([&] {
        // A memory file system lists a folder in an order fixed by creation,
        // so the two layouts below read the bind mount before and after its
        // source.
        if (auto why = mount_tmpfs(temp / "r"); !why.empty()) return NamespaceReport::skipped(why);
        ChildChecks checks;
        std::set<bool> bindListedFirst;
        for (const std::string layout : {"r/one", "r/two"}) {
            temp.folder(layout);
            for (const char* name :
                 layout == "r/one" ? std::vector{"bind", "src"} : std::vector{"src", "bind"}) {
                temp.folder(layout + "/" + name);
            }
            temp.file(layout + "/src/file", "s");
            if (auto why = bind_mount(temp / (layout + "/src"), temp / (layout + "/bind")); !why.empty()) {
                return NamespaceReport::skipped(why);
            }
            bindListedFirst.insert(names_in_order(temp / layout).front() == "bind");

            const BudgetRef budget = ScopeBudget::create();
            auto scope = pin_paths({temp / layout}, budget);
            if (!checks.expect(scope.has_value(), layout + ": pinning failed")) continue;
            const std::vector<std::pair<std::string, PruneReason>> refused{
                {layout + "/bind", PruneReason::OtherDevice}};
            for (const char* round : {": first walk: ", ": second walk: "}) {
                WalkLog log;
                auto walked =
                    (*scope)->walk_with_pruned(nullptr, logging_visit(temp, log), logging_prune(temp, log));
                const std::string context = layout + round + described(log);
                checks.expect(outcome(walked) == "true", context + " answered " + outcome(walked));
                checks.expect(log.times_visited(layout + "/src/file") == 1, context);
                checks.expect(!log.saw(layout + "/bind/file"), context);
                checks.expect(log.pruned == refused, context);
                for (const RetainedPruneWitness& kept : log.kept) {
                    checks.expect(scope.value()->validate_prune_witness(kept, nullptr).has_value(),
                                  context + " a witness did not hold");
                }
            }
            WalkLog sparse;
            auto walked = (*scope)->walk_sparse(nullptr, SizePrefilter{}, nullptr,
                                                logging_entry(temp, sparse), logging_prune(temp, sparse));
            const std::string context = layout + ": sparse walk: " + described(sparse);
            checks.expect(walked.has_value(), context + " answered " + outcome(walked));
            checks.expect(sparse.times_visited(layout + "/src/file") == 1, context);
            checks.expect(sparse.pruned == refused, context);

            expect_resolvable(checks, **scope, temp / (layout + "/src/file"), layout + ": ");
            const std::string throughBind =
                answer_of((*scope)->resolve(temp / (layout + "/bind/file"), nullptr));
            checks.expect(throughBind == "Unavailable", layout + ": through the bind mount: " + throughBind);
        }
        checks.expect(bindListedFirst.size() == 2, "the layouts did not list the folder in both orders");
        return checks.report();
    });
    if (report.status == NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
    EXPECT_EQ(report.status, NamespaceReport::Status::Passed) << report.message;
}

// Why a btrfs file system cannot be made and mounted here, or nothing when
// it can: it needs root, the kernel's btrfs, a loop device and the btrfs
// tools.
std::string why_no_btrfs() {
    if (::geteuid() != 0) return "mounting a btrfs image needs root";
    std::ifstream systems("/proc/filesystems");
    std::string line;
    bool known = false;
    while (std::getline(systems, line)) known = known || line.ends_with("\tbtrfs");
    if (!known) return "this kernel has no btrfs";
    if (::access("/dev/loop-control", F_OK) != 0) return "no loop devices here";
    if (std::system("command -v mkfs.btrfs >/dev/null 2>&1 && command -v btrfs >/dev/null 2>&1") != 0) {
        return "mkfs.btrfs or btrfs is missing (btrfs-progs)";
    }
    return {};
}

// Makes a sparse 200 MiB btrfs image at `image` and mounts it on `point`
// through a loop device, which goes away with the mount; answers why not.
std::string mount_btrfs_image(const std::string& image, const std::string& point) {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot create " + image;
    const bool sized = ::ftruncate(fd, 200LL << 20) == 0;
    ::close(fd);
    if (!sized) return "cannot size " + image;
    if (std::system(("mkfs.btrfs -q -f '" + image + "' >/dev/null 2>&1").c_str()) != 0) {
        return "mkfs.btrfs failed on " + image;
    }
    if (std::system(("mount -t btrfs -o loop '" + image + "' '" + point + "' >/dev/null 2>&1").c_str()) !=
        0) {
        return "cannot mount the btrfs image through a loop device";
    }
    return {};
}

// A btrfs subvolume has a device number of its own but lies inside the
// mount of its file system: it is the same volume, so every walk enters it
// and its files resolve, and a witness claiming it is another volume does
// not hold. A file system mounted inside the subvolume is still another
// volume: refused with a witness that holds, and not resolvable through.
TEST(MountedRoots, ABtrfsSubvolumeIsWalkedAsPartOfItsMount) {
    if (auto why = why_no_btrfs(); !why.empty()) GTEST_SKIP() << why;
    TempDir temp;
    temp.folder("disk");
    const std::string disk = temp / "disk";
    const NamespaceReport report = run_in_private_mount_namespace([&] {
        if (auto why = mount_btrfs_image(temp / "image", disk); !why.empty())
            return NamespaceReport::skipped(why);
        if (std::system(("btrfs subvolume create '" + disk + "/vol' >/dev/null 2>&1").c_str()) != 0) {
            return NamespaceReport::failed("cannot create a subvolume");
        }
        temp.folder("disk/plain");
        temp.file("disk/plain/file", "p");
        temp.folder("disk/vol/deep");
        temp.file("disk/vol/file", "v");
        temp.file("disk/vol/deep/file", "d");
        temp.folder("disk/vol/other");
        if (auto why = mount_tmpfs(disk + "/vol/other"); !why.empty()) return NamespaceReport::skipped(why);
        temp.file("disk/vol/other/hidden", "h");

        ChildChecks checks;
        const auto top = platform::status_of_final_name(disk);
        const auto subvolume = platform::status_of_final_name(disk + "/vol");
        if (!checks.expect(top && subvolume, "cannot read the btrfs folders")) return checks.report();
        if (top->mount_id == 0) return NamespaceReport::skipped("this kernel reports no mount ids");
        checks.expect(subvolume->device != top->device && subvolume->mount_id == top->mount_id,
                      "the subvolume does not have a device of its own in the same mount");

        const BudgetRef budget = ScopeBudget::create();
        auto scope = pin_paths({disk}, budget);
        if (!checks.expect(scope.has_value(), "pinning failed")) return checks.report();
        const std::vector<std::pair<std::string, PruneReason>> refused{
            {"disk/vol/other", PruneReason::OtherDevice}};
        for (const char* round : {"first walk: ", "second walk: "}) {
            WalkLog log;
            auto walked =
                (*scope)->walk_with_pruned(nullptr, logging_visit(temp, log), logging_prune(temp, log));
            const std::string context = round + described(log);
            checks.expect(outcome(walked) == "true", context + " answered " + outcome(walked));
            for (const char* file : {"disk/plain/file", "disk/vol/file", "disk/vol/deep/file"}) {
                checks.expect(log.times_visited(file) == 1, context + " missed " + file);
            }
            checks.expect(!log.saw("disk/vol/other/hidden"), context);
            checks.expect(log.pruned == refused, context);
            for (const RetainedPruneWitness& kept : log.kept) {
                checks.expect((*scope)->validate_prune_witness(kept, nullptr).has_value(),
                              context + " a witness did not hold");
            }
        }

        WalkLog sparse;
        auto walked = (*scope)->walk_sparse(nullptr, SizePrefilter{}, nullptr, logging_entry(temp, sparse),
                                            logging_prune(temp, sparse));
        const std::string context = "sparse walk: " + described(sparse);
        checks.expect(walked.has_value(), context + " answered " + outcome(walked));
        for (const char* file : {"disk/plain/file", "disk/vol/file", "disk/vol/deep/file"}) {
            checks.expect(sparse.times_visited(file) == 1, context + " missed " + file);
        }
        checks.expect(sparse.pruned == refused, context);

        expect_resolvable(checks, **scope, disk + "/vol/deep/file", "");
        const std::string throughMount = answer_of((*scope)->resolve(disk + "/vol/other/hidden", nullptr));
        checks.expect(throughMount == "Unavailable", "through the inner mount: " + throughMount);

        auto folder = (*scope)->resolve(disk + "/vol", nullptr);
        const auto* hit = folder ? std::get_if<resolution::Found>(&*folder) : nullptr;
        if (checks.expect(hit != nullptr, "resolving the subvolume answered " + answer_of(folder))) {
            const ScopedPruneWitness claim{
                hit->entry.path.root,    hit->entry.path.lineage, budget, (*scope)->origin, nullptr,
                PruneReason::OtherDevice};
            auto retained = claim.retain();
            if (checks.expect(retained.has_value(), "retaining a witness failed")) {
                auto valid = (*scope)->validate_prune_witness(*retained, nullptr);
                checks.expect(outcome(valid) == "StaleScan",
                              "a witness of the subvolume as another volume answered " + outcome(valid));
            }
        }
        return checks.report();
    });
    if (report.status == NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
    EXPECT_EQ(report.status, NamespaceReport::Status::Passed) << report.message;
}

}  // namespace
}  // namespace mvengine::derived_scope
