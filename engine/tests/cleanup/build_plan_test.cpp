// Plan building over fixture folders: resolution and the scan-root tests,
// both deny-list checks, exclusions, identity re-checks, sizes, hard links,
// ancestors, duplicate groups, byte totals and budgets, and names that differ
// only in case.
#include "cleanup/plan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/status.h"
#include "rules/rules_test_support.h"

namespace mvengine::plan {
namespace {

using platform::testing::OtherVolume;
using rules::testing::HomeFixture;
using PC = protect::ProtectedClass;

// Builds the scope a test plans against. The deny list is made from the fixture home whatever the
// roots are, so a test may put its root above or below the home and keep the same protected
// places. Without a budget, only the 64-bit range limits the byte total.
PlanScope scope_of(const HomeFixture& home, std::vector<std::string> roots,
                   std::vector<std::string> exclusions = {}, std::vector<DuplicateGroup> groups = {},
                   std::optional<std::uint64_t> budget = std::nullopt) {
    return PlanScope{.byteBudget = budget,
                     .roots = std::move(roots),
                     .exclusions = std::move(exclusions),
                     .denyList = protect::DenyList(home.home()),
                     .duplicateGroups = std::move(groups)};
}

// A proposal without a byte count works for a plain file, which the plan measures itself, but a
// folder then ends as SizeUnknown, so tests that want a folder planned pass a number. The identity
// starts empty, meaning nothing to compare with; tests of the re-check fill it in afterwards.
Candidate proposed(std::string path, std::optional<std::uint64_t> bytes = std::nullopt,
                   std::string rule = "caches.user") {
    return Candidate{.allocatedBytes = bytes,
                     .identity = std::nullopt,
                     .path = std::move(path),
                     .rule_id = std::move(rule)};
}

// Reads the identity the way a scan would have recorded it. lstat is needed because the symbolic
// link test compares the inode of the link itself; stat would follow the link and give the
// target's inode. A missing fixture throws, so no test goes on with a zeroed identity.
FileIdentity identity_of(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            status.st_mtim.tv_sec, status.st_mtim.tv_nsec, static_cast<std::uint64_t>(status.st_size)};
}

// Unwraps a plan that must succeed; an error becomes an exception and ends the test. A test that
// expects an error calls build_plan directly instead, as the overflow test does.
BuiltPlan built(const PlanScope& scope, std::vector<Candidate> candidates) {
    auto plan = build_plan(scope, std::move(candidates));
    if (!plan) throw std::runtime_error("build_plan failed");
    return *plan;
}

// Keeps the order of the plan, so comparing the result with a literal list checks the sorting as
// well as the content.
std::vector<std::string> entry_paths(const BuiltPlan& plan) {
    std::vector<std::string> paths;
    for (const PlanEntry& entry : plan.entries) paths.push_back(entry.path);
    return paths;
}

// The drop reason of a plan of one candidate; nothing when it was planned.
std::optional<DropReason> verdict(const PlanScope& scope, Candidate candidate) {
    const BuiltPlan plan = built(scope, {std::move(candidate)});
    // A lone candidate must end in exactly one of the two lists: planned with nothing dropped, or
    // dropped with nothing planned. The checks are EXPECT because the ASSERT macros return void
    // and cannot be used in a function with a result.
    if (plan.dropped.empty()) {
        EXPECT_EQ(plan.entries.size(), 1u);
        return std::nullopt;
    }
    EXPECT_TRUE(plan.entries.empty());
    return plan.dropped.front().reason;
}

// Each row gets a plan of its own, so no row can be folded into, linked to or counted with
// another, and the reason found belongs to that candidate alone.
TEST(BuildPlanTest, DecidesEachCandidateAlone) {
    HomeFixture home;
    home.file("work/file.txt", "data");
    home.folder("work/folder");
    home.file("keep/out/f", "x");
    home.file("keep/OUT/g", "x");
    home.file("Documents/letter.txt", "x");
    // The \"..\" puts this file next to the home folder, in top(), which the only root does not
    // cover.
    home.file("../outside.txt", "x");
    // One exclusion serves two opposite rows: keep/out/f lies inside it, while the folder keep
    // holds it and would take it along.
    const PlanScope scope = scope_of(home, {home.home()}, {home.at("keep/out")});

    // Each altered identity differs from the real file in one field by the smallest step, one
    // nanosecond or one byte, so each row fails if that field is left out of the comparison.
    FileIdentity changedTime = identity_of(home.at("work/file.txt"));
    changedTime.mtimeNanoseconds += 1;
    FileIdentity changedSize = identity_of(home.at("work/file.txt"));
    changedSize.size += 1;
    FileIdentity sameFolder = identity_of(home.at("work/folder"));
    sameFolder.size += 4096;  // a folder's size is not compared

    struct Case {
        const char* name;
        Candidate candidate;
        std::optional<DropReason> expected;
    };
    // Takes the candidate by value and returns the changed copy, so a table row can set the
    // identity in a single expression.
    auto with_identity = [](Candidate candidate, FileIdentity identity) {
        candidate.identity = identity;
        return candidate;
    };
    // The folder rows for the root and for keep carry a size of 1, so that a missing size cannot
    // be the reason they are dropped. The first \"..\" row names a file that is planned when
    // spelled plainly; the spelling alone refuses it. The row for keep/OUT shows that exclusions
    // match without regard to case, which protects more rather than less.
    const Case cases[] = {
        {"a plain file, measured now", proposed(home.at("work/file.txt")), std::nullopt},
        {"\"..\" in the path, though inside the root", proposed(home.at("work/../work/file.txt")),
         DropReason::Unresolvable},
        {"a relative path", proposed("work/file.txt"), DropReason::Unresolvable},
        {"no final name", proposed("/"), DropReason::Unresolvable},
        {"the scan root itself", proposed(home.home(), 1), DropReason::IsRoot},
        {"beside the root", proposed(home.top() + "/outside.txt"), DropReason::OutsideRoots},
        {"a protected location", proposed(home.at("Documents/letter.txt")), DropReason::Denied},
        {"inside an exclusion", proposed(home.at("keep/out/f")), DropReason::InsideExclusion},
        {"inside an exclusion spelled in another case", proposed(home.at("keep/OUT/g")),
         DropReason::InsideExclusion},
        {"holding an exclusion", proposed(home.at("keep"), 1), DropReason::ContainsExclusion},
        {"gone", proposed(home.at("work/missing")), DropReason::Vanished},
        {"a changed modification time", with_identity(proposed(home.at("work/file.txt")), changedTime),
         DropReason::Changed},
        {"a changed size", with_identity(proposed(home.at("work/file.txt")), changedSize),
         DropReason::Changed},
        {"an unchanged folder", with_identity(proposed(home.at("work/folder"), 10), sameFolder),
         std::nullopt},
        {"a folder without a size", proposed(home.at("work/folder")), DropReason::SizeUnknown},
    };
    for (const Case& c : cases) EXPECT_EQ(verdict(scope, c.candidate), c.expected) << c.name;

    const BuiltPlan file = built(scope, {proposed(home.at("work/file.txt"))});
    ASSERT_EQ(file.entries.size(), 1u);
    // No size was proposed, so this number was measured while planning. It is the space allocated
    // on disk, which need not equal the four bytes of content checked as size below.
    EXPECT_EQ(file.entries[0].allocatedBytes, platform::testing::allocated_of(home.at("work/file.txt")));
    EXPECT_EQ(file.entries[0].root, home.home());
    EXPECT_EQ(file.entries[0].size, 4u);
    EXPECT_FALSE(file.entries[0].folder);
    // A denied item also carries the class that refused it, not only the general reason.
    EXPECT_EQ(built(scope, {proposed(home.at("Documents/letter.txt"))}).dropped[0].deniedClass, PC::UserData);
}

TEST(BuildPlanTest, AFileInsideAPlannedFolderIsFoldedIntoIt) {
    HomeFixture home;
    home.file("cache/inner/blob", "x");
    // The file is proposed before its folder, so folding cannot depend on the parent having been
    // seen first.
    const BuiltPlan plan = built(scope_of(home, {home.home()}),
                                 {proposed(home.at("cache/inner/blob")), proposed(home.at("cache"), 8192)});
    EXPECT_EQ(entry_paths(plan), std::vector<std::string>{home.at("cache")});
    // The folder's 8192 bytes already stand for everything in it. Adding the blob's own allocation
    // would count the same space twice.
    EXPECT_EQ(plan.totalBytes, 8192u);
    // The dropped file names the planned folder that covers it, so it can still be traced to the
    // entry that removes it.
    EXPECT_EQ(plan.dropped, (std::vector<DroppedItem>{{home.at("cache/inner/blob"), DropReason::Ancestor,
                                                       std::nullopt, home.at("cache")}}));
}

TEST(BuildPlanTest, TwoNamesOfOneInodeAreOneEntry) {
    HomeFixture home;
    home.file("a/name", "shared");
    home.folder("b");
    home.hard_link("a/name", "b/name");
    // The later name b/name is proposed first, yet a/name becomes the entry: the choice follows
    // path order, not the order of proposals. The repeated a/name checks that a duplicate proposal
    // adds neither an entry nor a dropped item.
    const BuiltPlan plan =
        built(scope_of(home, {home.home()}), {proposed(home.at("b/name"), std::nullopt, "logs.user"),
                                              proposed(home.at("a/name"), std::nullopt, "caches.user"),
                                              proposed(home.at("a/name"), std::nullopt, "caches.user")});
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_EQ(plan.entries[0].path, home.at("a/name"));
    // The entry collects the rules of both names, sorted and each listed once, although
    // caches.user was proposed twice and logs.user came first.
    EXPECT_EQ(plan.entries[0].rule_ids, (std::vector<std::string>{"caches.user", "logs.user"}));
    // Both names share one set of blocks, so the total holds the allocation once.
    EXPECT_EQ(plan.totalBytes, plan.entries[0].allocatedBytes);
    // The same path proposed twice is not a second name.
    EXPECT_EQ(plan.dropped, (std::vector<DroppedItem>{
                                {home.at("b/name"), DropReason::HardLink, std::nullopt, home.at("a/name")}}));
}

TEST(BuildPlanTest, TheOtherNamesOfACandidateArePlannedWithItOrTheCandidateIsDropped) {
    HomeFixture home;
    home.file("a/copy", "shared");
    home.folder("b");
    home.folder("keep/out");
    home.folder("Documents");
    home.file("b/stranger", "other");
    // Gives the inode further names in places with different rules: one that may go, one excluded
    // and one protected. The name outside the root follows below.
    for (const char* name : {"b/copy", "keep/out/copy", "Documents/copy"}) home.hard_link("a/copy", name);
    // Written for its folder: link needs ../outside to exist before it can add a name there.
    home.file("../outside/x", "");
    ASSERT_EQ(::link(home.at("a/copy").c_str(), (home.top() + "/outside/copy").c_str()), 0);
    const PlanScope scope = scope_of(home, {home.home()}, {home.at("keep/out")});
    // The identity is read from the real a/copy, so every listed name can be checked against that
    // same object. The fixed 4096 bytes make the expected total independent of the file system.
    auto with_links = [&](std::vector<std::string> links) {
        Candidate candidate = proposed(home.at("a/copy"), 4096, "selected.duplicates");
        candidate.identity = identity_of(home.at("a/copy"));
        candidate.links = std::move(links);
        return candidate;
    };

    // Every name checked: the path given again and a repeated name count once.
    const BuiltPlan plan =
        built(scope, {with_links({home.at("b/copy"), home.at("a/copy"), home.at("b/copy")})});
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_EQ(plan.entries[0].path, home.at("a/copy"));
    // The extra name is kept with the root that holds it, and the candidate's own path is not
    // listed again among its links.
    EXPECT_EQ(plan.entries[0].links, (std::vector<PlanLink>{{home.at("b/copy"), home.home()}}));
    // Two names are planned but the space is counted once: 4096, not 8192.
    EXPECT_EQ(plan.totalBytes, 4096u);
    EXPECT_TRUE(plan.dropped.empty());

    // A name that cannot go drops the whole candidate with that name's reason.
    struct Case {
        const char* name;
        std::string link;
        DropReason expected;
    };
    // Each bad name is passed together with the good b/copy, so one refusal must outweigh a name
    // that could go. b/stranger exists inside the root but has another inode, hence Changed and
    // not Vanished.
    const Case cases[] = {
        {"a name outside the roots", home.top() + "/outside/copy", DropReason::OutsideRoots},
        {"a name inside an exclusion", home.at("keep/out/copy"), DropReason::InsideExclusion},
        {"a protected name", home.at("Documents/copy"), DropReason::Denied},
        {"a name that is gone", home.at("b/gone"), DropReason::Vanished},
        {"a name of another object", home.at("b/stranger"), DropReason::Changed},
        {"a name with \"..\"", home.at("b/../b/copy"), DropReason::Unresolvable},
    };
    for (const Case& c : cases) {
        const BuiltPlan refused = built(scope, {with_links({home.at("b/copy"), c.link})});
        EXPECT_TRUE(refused.entries.empty()) << c.name;
        // The dropped item shows the candidate's path, not the name that caused the refusal. The
        // class is filled in only for the denied row.
        EXPECT_EQ(refused.dropped,
                  (std::vector<DroppedItem>{
                      {home.at("a/copy"), c.expected,
                       c.expected == DropReason::Denied ? std::optional<PC>(PC::UserData) : std::nullopt,
                       std::nullopt}}))
            << c.name;
    }
}

TEST(BuildPlanTest, EntriesComeSortedByComponents) {
    HomeFixture home;
    for (const char* name : {"b", "a/x", "a-c"}) home.file(name, "x");
    const BuiltPlan plan =
        built(scope_of(home, {home.home()}),
              {proposed(home.at("b")), proposed(home.at("a-c")), proposed(home.at("a/x"))});
    // Compared as plain strings, a-c would come before a/x, because '-' sorts before '/'. Compared
    // part by part, \"a\" comes before \"a-c\", which keeps the content of a folder together.
    EXPECT_EQ(entry_paths(plan), (std::vector<std::string>{home.at("a/x"), home.at("a-c"), home.at("b")}));
}

// Two rules meet here: a link in the last position is the item itself, while links in the folders
// above it are followed before the root test.
TEST(BuildPlanTest, LinksArePlannedAsThemselvesAndResolvedInParents) {
    HomeFixture home;
    home.folder("root/target");
    home.file("root/target/file", "x");
    home.file("elsewhere/file", "x");
    home.link(home.at("root/target"), "root/final-link");
    home.link(home.at("root/target"), "root/inside-link");
    home.link(home.at("elsewhere"), "root/outside-link");
    const PlanScope scope = scope_of(home, {home.at("root")});

    const BuiltPlan link = built(scope, {proposed(home.at("root/final-link"))});
    ASSERT_EQ(link.entries.size(), 1u);
    // The target is a folder, but the link is not treated as one, which is also why it is planned
    // without a proposed size.
    EXPECT_FALSE(link.entries[0].folder);
    EXPECT_EQ(link.entries[0].inode, identity_of(home.at("root/final-link")).inode);

    const BuiltPlan inside = built(scope, {proposed(home.at("root/inside-link/file"))});
    ASSERT_EQ(inside.entries.size(), 1u);
    // The path runs through inside-link, yet the entry is the file in root/target, the object the
    // resolved parent leads to.
    EXPECT_EQ(inside.entries[0].inode, identity_of(home.at("root/target/file")).inode);
    // As text this path starts with the root. Only after resolving outside-link does it turn out
    // to lie in elsewhere, so a prefix test on the spelling would wrongly accept it.
    EXPECT_EQ(verdict(scope, proposed(home.at("root/outside-link/file"))), DropReason::OutsideRoots);
}

TEST(BuildPlanTest, EveryCopyOfADuplicateGroupPlannedIsRefusedAsGroupEmptied) {
    HomeFixture home;
    home.file("copies/one", "same");
    home.file("copies/two", "same");
    home.file("folder/three", "same");
    // The third copy is in a folder of its own, so it can be planned indirectly, by proposing the
    // folder and not the file.
    const std::vector<DuplicateGroup> groups = {
        {"g1", {home.at("copies/one"), home.at("copies/two"), home.at("folder/three")}}};

    // Every copy planned, one of them through its folder: all planned items go.
    const BuiltPlan emptied = built(scope_of(home, {home.home()}, {}, groups),
                                    {proposed(home.at("copies/one")), proposed(home.at("copies/two")),
                                     proposed(home.at("folder"), 4096)});
    // The plan does not pick a copy to keep. Once no member would survive, each item that removes
    // a member goes, including the folder, and the total returns to zero.
    EXPECT_TRUE(emptied.entries.empty());
    EXPECT_EQ(emptied.totalBytes, 0u);
    ASSERT_EQ(emptied.dropped.size(), 3u);
    for (const DroppedItem& item : emptied.dropped) {
        EXPECT_EQ(item.reason, DropReason::GroupEmptied) << item.path;
        // For this reason coveredBy holds the id of the group, not the path of a covering item.
        EXPECT_EQ(item.coveredBy, "g1");
    }

    // One copy left alone: nothing is dropped for the group.
    const BuiltPlan kept = built(scope_of(home, {home.home()}, {}, groups),
                                 {proposed(home.at("copies/one")), proposed(home.at("copies/two"))});
    // folder/three is not planned and remains on disk, which is enough for the other two to go.
    EXPECT_EQ(kept.entries.size(), 2u);
    EXPECT_TRUE(kept.dropped.empty());
}

TEST(BuildPlanTest, ByteOverflowIsAnErrorWithoutABudget) {
    HomeFixture home;
    home.folder("big");
    home.folder("more");
    // The sum is the largest 64-bit value plus 1, which would wrap to 0 in unsigned arithmetic and
    // make a huge plan look empty.
    const std::vector<Candidate> candidates = {
        proposed(home.at("big"), std::numeric_limits<std::uint64_t>::max()), proposed(home.at("more"), 1)};
    const auto overflow = build_plan(scope_of(home, {home.home()}), candidates);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error(), EngineError::ByteOverflow);

    // With the same candidates, a budget at the 64-bit maximum is filled exactly by big. The item
    // that no longer fits is dropped as OverBudget, so the addition that would overflow does not
    // become an error.
    const BuiltPlan budgeted =
        built(scope_of(home, {home.home()}, {}, {}, std::numeric_limits<std::uint64_t>::max()), candidates);
    EXPECT_EQ(entry_paths(budgeted), std::vector<std::string>{home.at("big")});
    EXPECT_EQ(budgeted.dropped,
              (std::vector<DroppedItem>{{home.at("more"), DropReason::OverBudget, {}, {}}}));

    // 6 fits into 10, but 6 + 6 = 12 does not. big comes first in path order and stays; more is
    // left out whole.
    const BuiltPlan small = built(scope_of(home, {home.home()}, {}, {}, 10),
                                  {proposed(home.at("big"), 6), proposed(home.at("more"), 6)});
    EXPECT_EQ(entry_paths(small), std::vector<std::string>{home.at("big")});
    EXPECT_EQ(small.totalBytes, 6u);
}

// The fixture needs a file system that tells case apart, since work/Data is a folder and work/data
// a file beside it.
TEST(BuildPlanTest, NamesThatDifferOnlyInCaseAreDifferentItems) {
    HomeFixture home;
    home.file("work/Data/inside", "x");
    home.file("work/data", "copy");
    home.file("work/other-copy", "copy");
    const std::string folder = home.at("work/Data");
    const std::string file = home.at("work/data");

    // Both planned: two entries, neither taken for the other's ancestor.
    const BuiltPlan both = built(scope_of(home, {home.home()}), {proposed(folder, 4096), proposed(file)});
    EXPECT_EQ(both.entries.size(), 2u);
    EXPECT_TRUE(both.dropped.empty());

    // Planning the folder leaves the file a copy of its duplicate group:
    // the other copy stays planned.
    const std::vector<DuplicateGroup> groups = {{"g", {file, home.at("work/other-copy")}}};
    const BuiltPlan one = built(scope_of(home, {home.home()}, {}, groups),
                                {proposed(folder, 4096), proposed(home.at("work/other-copy"))});
    // If the folder were taken to cover work/data, both members of the group would count as
    // planned and everything would be dropped as GroupEmptied.
    EXPECT_EQ(entry_paths(one), (std::vector<std::string>{folder, home.at("work/other-copy")}));

    // A file inside the folder is still folded into it, whatever its spelling.
    const BuiltPlan nested = built(scope_of(home, {home.home()}), {proposed(folder, 4096), proposed(file),
                                                                   proposed(home.at("work/Data/inside"))});
    EXPECT_EQ(entry_paths(nested), (std::vector<std::string>{folder, file}));
    ASSERT_EQ(nested.dropped.size(), 1u);
    EXPECT_EQ(nested.dropped[0].coveredBy, folder);

    // A root spelled in another case does not hold the item.
    EXPECT_EQ(verdict(scope_of(home, {home.at("WORK")}), proposed(file)), DropReason::OutsideRoots);
}

TEST(BuildPlanTest, EveryItemPassesBothDenyListChecks) {
    HomeFixture home;
    home.folder(".ssh");
    home.file(".local/share/keyrings/login.keyring", "x");
    home.link("/etc", ".cache/pip");
    home.file("proj/out/Tool.app/Contents/Info.plist", "x");
    home.file("mounts/mounted/file", "x");
    home.file("stash/.Trash-1000/files/x", "x");
    // The root is the folder above the home, so the home itself can be proposed without being
    // refused as IsRoot first.
    const PlanScope scope = scope_of(home, {home.top()});

    struct Case {
        const char* name;
        std::string path;
        PC expected;
    };
    // The rows are refused for different causes: the first for where the link points, the others
    // for something protected further down, although the proposed folder's own name is harmless.
    const Case cases[] = {
        {"a cache-named link to /etc", home.at(".cache/pip"), PC::SystemLocation},
        {"a folder holding ~/.ssh", home.home(), PC::ContainsProtected},
        {"a folder holding the keyrings", home.at(".local"), PC::ContainsProtected},
        {"a folder holding an application bundle", home.at("proj"), PC::ApplicationBundle},
        {"a folder holding a Trash folder", home.at("stash"), PC::TrashFolder},
    };
    for (const Case& c : cases) {
        const BuiltPlan plan = built(scope, {proposed(c.path, 4096)});
        ASSERT_EQ(plan.dropped.size(), 1u) << c.name;
        EXPECT_EQ(plan.dropped[0].reason, DropReason::Denied) << c.name;
        EXPECT_EQ(plan.dropped[0].deniedClass, c.expected) << c.name;
    }

    // Build outputs may hold application bundles when their rule says so.
    Candidate buildOutput = proposed(home.at("proj"), 4096, "dev.cargo.target");
    buildOutput.contents = ContentsAllowance::ApplicationBundles;
    // The same folder was refused as ApplicationBundle in the table above; here the allowance on
    // the candidate lets it through.
    EXPECT_EQ(verdict(scope, buildOutput), std::nullopt);

    // Installed after the table, so the rows above run without the simulated volume. It stays in
    // force until the test ends.
    OtherVolume otherVolume("mounted");
    platform::ScopedFaultInjector installed(otherVolume);
    const BuiltPlan mounted = built(scope, {proposed(home.at("mounts"), 4096)});
    ASSERT_EQ(mounted.dropped.size(), 1u);
    EXPECT_EQ(mounted.dropped[0].reason, DropReason::Denied);
    // The proposed folder is on the expected volume, but part of its content is not. What cannot
    // be checked is refused, not assumed to be harmless.
    EXPECT_EQ(mounted.dropped[0].deniedClass, PC::Unverifiable);
}

TEST(RealPathTest, ResolvesTheParentAndKeepsTheFinalName) {
    HomeFixture home;
    home.folder("target");
    home.link(home.at("target"), "link");
    // A link as the final name stays as it is, so the link and not its target would be acted on.
    EXPECT_EQ(real_path(home.at("link")), home.at("link"));
    EXPECT_EQ(real_path(home.at("link/child")), home.at("target/child"));
    EXPECT_EQ(real_path(home.at("./target/./x")), home.at("target/x"));
    // Refused although target/.. names an existing folder, while the \".\" parts in the line above
    // are simply removed.
    EXPECT_EQ(real_path(home.at("target/..")), std::nullopt);
    EXPECT_EQ(real_path("relative/x"), std::nullopt);
    EXPECT_EQ(real_path("/"), std::nullopt);
    // The explicit length keeps the zero byte in the string; a plain literal would end at \"/a\".
    // System calls stop at that byte too, so such a path would be taken for a different file.
    EXPECT_EQ(real_path(std::string("/a\0b", 4)), std::nullopt);
    // Parts are folded for comparison, letters outside ASCII included. The expected value goes
    // through the same fold, so the test does not fix the exact bytes it yields.
    EXPECT_EQ(comps_of("/A/É"), (std::vector<std::string>{"a", protect::fold("É")}));
}

}  // namespace
}  // namespace mvengine::plan
