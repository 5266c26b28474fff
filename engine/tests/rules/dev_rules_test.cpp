// The developer rules: fixed developer locations, project build outputs with
// their markers, discovery and its visit budget, and the activity helpers.
#include "rules/dev_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "rules/registry.h"
#include "rules/rules_test_support.h"

namespace mvengine::dev_rules {
namespace {

using rules::testing::cacheTag;
using rules::testing::HomeFixture;

// The lookup is dereferenced without a check, so each id used in these tests has to be registered.
const rules::CleaningRule& rule(std::string_view id) {
    return *rules::rule_by_id(id);
}

bool contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

TEST(SkippedComponentTest, SkipsHiddenAndDependencyFolders) {
    struct Case {
        std::string_view name;
        bool skipped;
    };
    const Case cases[] = {
        {".git", true},   {"node_modules", true}, {"Pods", true},   {"build", true}, {"target", true},
        {"vendor", true}, {"Library", true},      {"Build", false}, {"", false},     {"app", false},
    };
    // The comparison is case-sensitive: "build" is skipped and "Build" is not. An empty name does
    // not count as hidden.
    for (const Case& c : cases) EXPECT_EQ(skipped_component(c.name), c.skipped) << c.name;
    // Only a relative path of plain names is split. A parent step or a leading slash gives no
    // value at all, so a caller cannot be led out of its base folder by such a path.
    EXPECT_EQ(normal_names("a/b"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_FALSE(normal_names("a/../b").has_value());
    EXPECT_FALSE(normal_names("/a").has_value());
}

// --- Fixed developer locations ----------------------------------------------------------

TEST(DevPathRuleTest, ArchivesMatchOnlyXcarchivesInsideDatedFolders) {
    HomeFixture home;
    home.folder("Library/Developer/Xcode/Archives/2024-05-01/App 1.xcarchive");
    home.folder("Library/Developer/Xcode/Archives/2024-05-01/Notes");
    const rules::CleaningRule& archives = rule("dev.xcode.archives");
    EXPECT_TRUE(archives.matches(home.home(),
                                 home.at("Library/Developer/Xcode/Archives/2024-05-01/App 1.xcarchive")));
    // "Notes" lies at the right depth but lacks the extension, and the dated folder one level up
    // is no archive either.
    EXPECT_FALSE(archives.matches(home.home(), home.at("Library/Developer/Xcode/Archives/2024-05-01/Notes")));
    EXPECT_FALSE(archives.matches(home.home(), home.at("Library/Developer/Xcode/Archives/2024-05-01")));
    std::vector<std::string> candidates = archives.candidates(home.home());
    // Sorting makes the comparison independent of the order in which the folder is read. The
    // candidates include "Notes", so being offered is not enough: a caller still has to ask for a
    // match.
    rules::sort_by_path(candidates);
    EXPECT_EQ(candidates, (std::vector<std::string>{
                              home.at("Library/Developer/Xcode/Archives/2024-05-01/App 1.xcarchive"),
                              home.at("Library/Developer/Xcode/Archives/2024-05-01/Notes")}));
}

TEST(DevPathRuleTest, DerivedDataThroughALinkDoesNotMatch) {
    {
        HomeFixture home;
        home.folder("elsewhere/DerivedData/App-abc");
        // Here the link stands in for a parent folder, while the block below makes the project
        // entry itself the link. Both must fail, since a match would otherwise apply to a folder
        // that lies somewhere else.
        home.link(home.at("elsewhere/DerivedData"), "Library/Developer/Xcode/DerivedData");
        EXPECT_FALSE(rule("dev.xcode.derived")
                         .matches(home.home(), home.at("Library/Developer/Xcode/DerivedData/App-abc")));
    }
    {
        HomeFixture home;
        home.folder("elsewhere/App-abc");
        home.folder("Library/Developer/Xcode/DerivedData");
        home.link(home.at("elsewhere/App-abc"), "Library/Developer/Xcode/DerivedData/App-abc");
        EXPECT_FALSE(rule("dev.xcode.derived")
                         .matches(home.home(), home.at("Library/Developer/Xcode/DerivedData/App-abc")));
    }
}

TEST(DevPathRuleTest, FixedLocationsAreCandidatesEvenWhenAbsent) {
    HomeFixture home;
    const std::string npm = home.at(".npm/_cacache");
    // The fixed path is offered before it exists. The match looks at the disk and turns true only
    // once the folder is there, so absence is decided in one place.
    EXPECT_EQ(rule("dev.npm.cache").candidates(home.home()), std::vector<std::string>{npm});
    EXPECT_FALSE(rule("dev.npm.cache").matches(home.home(), npm));
    home.folder(".npm/_cacache");
    EXPECT_TRUE(rule("dev.npm.cache").matches(home.home(), npm));

    home.folder("Library/pnpm/store");
    home.folder(".pnpm-store");
    EXPECT_TRUE(rule("dev.pnpm.store").matches(home.home(), home.at("Library/pnpm/store")));
    EXPECT_TRUE(rule("dev.pnpm.store").matches(home.home(), home.at(".pnpm-store")));

    home.folder(".cargo/registry/cache/index.crates.io-6f17d22bba15001f");
    EXPECT_TRUE(rule("dev.cargo.registry")
                    .matches(home.home(), home.at(".cargo/registry/cache/index.crates.io-6f17d22bba15001f")));
    // Only a folder inside the registry cache matches. The cache folder that holds it does not.
    EXPECT_FALSE(rule("dev.cargo.registry").matches(home.home(), home.at(".cargo/registry/cache")));
}

TEST(DevPathRuleTest, AnEntryWithoutStatusLeavesNoLastUse) {
    HomeFixture home;
    const std::string project = home.folder("Library/Developer/Xcode/DerivedData/App-abc");
    home.file("Library/Developer/Xcode/DerivedData/App-abc/unreadable", "x");
    // The times are set once the file exists, because creating it updates the modification time of
    // its folder.
    home.set_mtime("Library/Developer/Xcode/DerivedData/App-abc/unreadable", 1'000);
    home.set_mtime("Library/Developer/Xcode/DerivedData/App-abc", 1'000);
    const rules::Timestamp later{1'000'000'000, 0};
    // Without faults the old folder is preselected even at the Safe level. This baseline shows
    // that the later refusal comes from the failed status call alone.
    EXPECT_TRUE(rules::preselected_at(rule("dev.xcode.derived"), project, rules::CleanupLevel::Safe, later));

    platform::FaultRules faults;
    faults.fail(platform::SystemCall::Status, EACCES, "unreadable");
    platform::ScopedFaultInjector installed(faults);
    // One entry without a status voids the whole answer. Skipping it could hide the most recent
    // use, and without a last use nothing is preselected.
    EXPECT_FALSE(newest_shallow(project).has_value());
    EXPECT_FALSE(rules::preselected_at(rule("dev.xcode.derived"), project, rules::CleanupLevel::Safe, later));
}

TEST(ActivityTest, NewestBoundedSpendsItsBudgetAcrossLevels) {
    HomeFixture home;
    home.folder("tree");
    for (const char* name : {"a", "b", "c"}) home.file(std::string("tree/") + name, "x");
    home.folder("tree/d");
    home.file("tree/d/deep", "x");
    // The folders get their times after all the files have been created, since each creation would
    // renew them. Setting the time of "deep" afterwards does not touch its folder.
    for (const char* name : {"tree/a", "tree/b", "tree/c", "tree/d", "tree"}) home.set_mtime(name, 100);
    home.set_mtime("tree/d/deep", 500);

    std::uint64_t budget = 2;
    // The budget is passed by reference and counts entries. Two do not cover the four on the first
    // level, so the search stops early but still returns the newest time it has seen.
    const std::optional<rules::Timestamp> bounded = newest_bounded(home.at("tree"), 2, budget);
    ASSERT_TRUE(bounded.has_value());
    EXPECT_EQ(budget, 0u);

    budget = 100;
    // Depth 2 visits a, b, c, d and d/deep: five entries, so 95 of 100 remain, and the newest time
    // is that of "deep". Depth 1 never reaches it and answers 100.
    EXPECT_EQ(newest_bounded(home.at("tree"), 2, budget), (rules::Timestamp{500, 0}));
    EXPECT_EQ(budget, 95u);
    budget = 100;
    EXPECT_EQ(newest_bounded(home.at("tree"), 1, budget), (rules::Timestamp{100, 0}));
    EXPECT_FALSE(newest_bounded(home.at("missing"), 1, budget).has_value());
}

// --- Project build outputs ------------------------------------------------------------------

void cargo_project(const HomeFixture& home, const std::string& project, std::string_view tag = cacheTag) {
    home.file(project + "/Cargo.toml", "[package]\n");
    // The tag is followed by more text, so a match must accept a file that merely begins with it.
    home.file(project + "/target/CACHEDIR.TAG", std::string(tag) + "\n# created by cargo\n");
}

TEST(ProjectOutputRuleTest, CargoTargetNeedsTheManifestAndTheCacheTag) {
    // Each project below lacks or spoils one requirement, so a failing case points at a single
    // check.
    HomeFixture home;
    cargo_project(home, "Developer/good");
    home.file("Developer/nomanifest/target/CACHEDIR.TAG", std::string(cacheTag));
    home.file("Developer/short/Cargo.toml", "");
    // The tag is longer than these 42 bytes, so a file holding only its beginning is refused. The
    // "exact" project ends right after the tag and must pass, with no further text needed.
    home.file("Developer/short/target/CACHEDIR.TAG", cacheTag.substr(0, 42));
    home.file("Developer/exact/Cargo.toml", "");
    home.file("Developer/exact/target/CACHEDIR.TAG", cacheTag);
    home.file("Developer/wrongtag/Cargo.toml", "");
    home.file("Developer/wrongtag/target/CACHEDIR.TAG", "Signature: 00000000000000000000000000000000");
    home.file("Developer/notag/Cargo.toml", "");
    home.folder("Developer/notag/target");
    home.file("Developer/tagfolder/Cargo.toml", "");
    // A folder with the name of the tag file must not count as the tag.
    home.folder("Developer/tagfolder/target/CACHEDIR.TAG");
    const rules::CleaningRule& cargo = rule("dev.cargo.target");

    struct Case {
        const char* project;
        bool matches;
    };
    for (const Case& c :
         {Case{"good", true}, Case{"exact", true}, Case{"nomanifest", false}, Case{"short", false},
          Case{"wrongtag", false}, Case{"notag", false}, Case{"tagfolder", false}}) {
        const std::string target = home.at(std::string("Developer/") + c.project + "/target");
        EXPECT_EQ(cargo.matches(home.home(), target), c.matches) << c.project;
        // Discovery offers every real output folder; the match decides.
        EXPECT_TRUE(contains(cargo.candidates(home.home()), target)) << c.project;
    }
}

TEST(ProjectOutputRuleTest, GradleBuildNeedsABuildScriptFile) {
    HomeFixture home;
    home.file("Projects/kts/build.gradle.kts", "");
    home.folder("Projects/kts/build");
    // The name is right but it belongs to a folder, so it is no build script. The other project
    // shows that the ".kts" spelling is accepted as well.
    home.folder("Projects/scriptfolder/build.gradle");
    home.folder("Projects/scriptfolder/build");
    const rules::CleaningRule& gradle = rule("dev.gradle.build");
    EXPECT_TRUE(gradle.matches(home.home(), home.at("Projects/kts/build")));
    EXPECT_FALSE(gradle.matches(home.home(), home.at("Projects/scriptfolder/build")));
}

TEST(ProjectOutputRuleTest, DiscoveryKeepsToProjectDepthsAndSkipsHiddenAndDependencyFolders) {
    HomeFixture home;
    home.file("Developer/Cargo.toml", "");
    // This output lies directly in the top folder, which is not treated as a project even though
    // it has both the manifest and the tag.
    home.file("Developer/target/CACHEDIR.TAG", std::string(cacheTag));
    cargo_project(home, "Developer/a/b/c/deepest");     // output of 6 components
    cargo_project(home, "Developer/a/b/c/d/too-deep");  // output of 7 components
    cargo_project(home, "Code/web/node_modules/dep");
    cargo_project(home, "Code/.hidden/proj");
    cargo_project(home, "workspace/tool");
    const rules::CleaningRule& cargo = rule("dev.cargo.target");

    // The result is compared without sorting, so discovery has to return the outputs in this
    // order, those of "Developer" before those of "workspace".
    EXPECT_EQ(cargo.candidates(home.home()),
              (std::vector<std::string>{home.at("Developer/a/b/c/deepest/target"),
                                        home.at("workspace/tool/target")}));
    struct Case {
        const char* output;
        bool matches;
    };
    // The match applies the depth and skip rules itself. It may be given a path that discovery
    // never offered, and leaving the rules to discovery would let such a path through.
    for (const Case& c :
         {Case{"Developer/target", false}, Case{"Developer/a/b/c/deepest/target", true},
          Case{"Developer/a/b/c/d/too-deep/target", false}, Case{"Code/web/node_modules/dep/target", false},
          Case{"Code/.hidden/proj/target", false}, Case{"workspace/tool/target", true},
          Case{"Elsewhere/tool/target", false}}) {
        EXPECT_EQ(cargo.matches(home.home(), home.at(c.output)), c.matches) << c.output;
    }
}

TEST(ProjectOutputRuleTest, DiscoveryStopsWhenItsVisitBudgetIsSpent) {
    HomeFixture home;
    for (const char* project : {"Developer/a", "Developer/b", "Developer/c", "Developer/d"}) {
        cargo_project(home, project);
    }
    const ProjectOutputRule& cargo = project_output_rules()[0];
    // "Developer", then "a", "b" in sorted order: three visits.
    std::uint64_t budget = 3;
    std::vector<std::string> outputs;
    // The budget goes from 3 to 2 at "Developer", to 1 at "a" and to 0 at "b", so "c" and "d" are
    // never looked at. The outputs found up to then are kept.
    cargo.discover(home.at("Developer"), 1, budget, outputs);
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(outputs,
              (std::vector<std::string>{home.at("Developer/a/target"), home.at("Developer/b/target")}));
    EXPECT_EQ(ProjectOutputRule::discoveryVisitLimit, 20'000u);

    budget = 100;
    // The list is cleared first because discovery appends to it.
    outputs.clear();
    cargo.discover(home.at("Developer"), 1, budget, outputs);
    EXPECT_EQ(outputs.size(), 4u);
    // Five visits, the top folder and its four projects. The "target" folders are reported without
    // costing a visit.
    EXPECT_EQ(budget, 95u);
}

TEST(ProjectOutputRuleTest, ARecentRepositoryHeadMakesAnOldOutputRecentlyUsed) {
    HomeFixture home;
    cargo_project(home, "src/app");
    for (const char* path :
         {"src/app/target/CACHEDIR.TAG", "src/app/target", "src/app/Cargo.toml", "src/app"}) {
        // Everything gets the same old time. The files were created just now, and a single one
        // left at the real clock would decide the last use.
        home.set_mtime(path, 1'000'000);
    }
    const std::string target = home.at("src/app/target");
    const rules::CleaningRule& cargo = rule("dev.cargo.target");
    // Ninety days of 86,400 seconds after the last use. That age is enough for the All level but
    // not for Balanced.
    const rules::Timestamp now{1'000'000 + 90 * 86'400, 0};
    EXPECT_EQ(cargo.last_use(target), (rules::Timestamp{1'000'000, 0}));
    EXPECT_TRUE(rules::preselected_at(cargo, target, rules::CleanupLevel::All, now));
    EXPECT_FALSE(rules::preselected_at(cargo, target, rules::CleanupLevel::Balanced, now));

    home.file("src/app/.git/HEAD", "ref: refs/heads/main\n");
    home.set_mtime("src/app/.git/HEAD", now.seconds - 86'400);
    // Writing HEAD created ".git" and so renewed the project folder too. Both are set back,
    // leaving HEAD as the only recent entry, one day before "now".
    home.set_mtime("src/app/.git", 1'000'000);
    home.set_mtime("src/app", 1'000'000);
    EXPECT_EQ(cargo.last_use(target), (rules::Timestamp{now.seconds - 86'400, 0}));
    EXPECT_FALSE(rules::preselected_at(cargo, target, rules::CleanupLevel::All, now));

    // Sources two levels down count too.
    home.remove("src/app/.git");
    // Removing ".git" changed the project folder again, so its time is reset before the next part.
    home.set_mtime("src/app", 1'000'000);
    home.file("src/app/src/bin/main.rs", "fn main() {}");
    home.set_mtime("src/app/src/bin/main.rs", now.seconds - 3'600);
    // The new file also created "src" and "bin". Their times would be those of the real clock, far
    // later than "now", which is 8,776,000 seconds. Resetting each folder leaves the source file,
    // one hour old, as the newest.
    home.set_mtime("src/app/src/bin", 1'000'000);
    home.set_mtime("src/app/src", 1'000'000);
    home.set_mtime("src/app", 1'000'000);
    EXPECT_EQ(cargo.last_use(target), (rules::Timestamp{now.seconds - 3'600, 0}));
}

}  // namespace
}  // namespace mvengine::dev_rules
