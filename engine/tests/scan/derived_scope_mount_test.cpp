// The derived walks and resolution across real mounts: a pinned root that is
// a file system of its own below another root, and a folder bound into the
// scope from another folder of it. Each case runs in a private mount
// namespace and is skipped where the machine refuses one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "mount_namespace_test_support.h"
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

}  // namespace
}  // namespace mvengine::derived_scope
