// The rule census over the pinned scope of a fixture home: which rules a
// claims run evaluates, overlapping roots, protected contents, undiscovered
// projects, a folder renamed while the census walks, and the budget and
// descriptors after every outcome.
#include "rules/registry_scoped.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "platform/fault_injection.h"
#include "rules/dev_rules.h"
#include "scan/derived_walk_test_support.h"

namespace mvengine::rules::scoped {
namespace {

using derived_scope::ScopeBudget;
using scoped_contract::ScopedMatch;
using scoped_contract::ScopedRuleFs;
using derived_scope::testing::Counters;
using derived_scope::testing::counters_of;
using derived_scope::testing::open_descriptor_count;
using derived_scope::testing::pinned_or_throw;
using derived_scope::testing::TempDir;

constexpr Timestamp now{1'900'000'000, 0};

class RuleCensusTest : public ::testing::Test {
protected:
    RuleCensusTest() {
        temp.folder("Library");
        temp.folder("Library/Caches");
        temp.folder("Library/Caches/pip");
        temp.file("Library/Caches/pip/wheel", std::string(5000, 'w'));
        temp.folder("Library/Logs");
        temp.file("Library/Logs/app.log", "log");
        temp.folder(".cache");
        temp.folder(".cache/pip");
        temp.file(".cache/pip/http", std::string(3000, 'h'));
        temp.folder(".npm");
        temp.folder(".npm/_cacache");
        temp.file(".npm/_cacache/index", "i");
        temp.folder("Projects");
        temp.folder("Projects/app");
        temp.file("Projects/app/build.gradle", "plugins {}");
        temp.folder("Projects/app/build");
        temp.file("Projects/app/build/out.jar", "jar");
    }

    // The census over `roots` (home-relative; "" is the home), with the
    // budget's counters and the open descriptors taken before anything was
    // pinned.
    EngineResult<CensusRef> capture(const std::vector<std::string>& roots = {""}) {
        std::vector<std::string> paths;
        for (const std::string& root : roots) paths.push_back(root.empty() ? temp.path() : temp / root);
        scope = pinned_or_throw(paths, budget);
        auto made = scoped_protection::ScopedProtection::create(scope, temp.path(), nullptr);
        if (!made) throw std::runtime_error("protection");
        protection = *made;
        afterPin = counters_of(*budget);
        return RuleCensus::capture(scope, protection, budget, nullptr);
    }

    static std::set<std::string> rule_ids(const RulePhaseReport& report) {
        std::set<std::string> ids;
        for (const RuleDetection& detection : report.detections) ids.insert(std::string(detection.rule->id()));
        return ids;
    }
    std::set<std::string> claimable(const RulePhaseReport& report) const {
        std::set<std::string> paths;
        for (const RuleDetection& detection : report.detections) {
            for (const auto& [position, result] : detection.outcomes) {
                if (const auto* unit = std::get_if<outcome::Claimable>(&result)) {
                    paths.insert(unit->unit->item.path.substr(temp.path().size() + 1));
                }
            }
        }
        return paths;
    }

    TempDir temp;
    derived_scope::BudgetRef budget = ScopeBudget::create();
    derived_scope::PinnedScopeRef scope;
    std::shared_ptr<const scoped_protection::ScopedProtection> protection;
    Counters afterPin{};
};

TEST_F(RuleCensusTest, EachFamilyEvaluatesItsOwnRules) {
    auto census = capture();
    ASSERT_TRUE(census) << caseName(census.error());

    auto cachesOnly = (*census)->detect_selected(true, false, now);
    ASSERT_TRUE(cachesOnly) << caseName(cachesOnly.error());
    EXPECT_EQ(rule_ids(*cachesOnly), (std::set<std::string>{"caches.user", "logs.user"}));
    EXPECT_EQ(claimable(*cachesOnly),
              (std::set<std::string>{"Library/Caches/pip", ".cache/pip", "Library/Logs/app.log"}));

    auto devOnly = (*census)->detect_selected(false, true, now);
    ASSERT_TRUE(devOnly) << caseName(devOnly.error());
    EXPECT_EQ(devOnly->detections.size(), 8u);
    for (const RuleDetection& detection : devOnly->detections) EXPECT_TRUE(detection.rule->id().starts_with("dev."));
    EXPECT_EQ(claimable(*devOnly), (std::set<std::string>{".npm/_cacache", "Projects/app/build"}));

    auto neither = (*census)->detect_selected(false, false, now);
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error(), EngineError::InvalidQuery);

    auto resolution = devOnly->resolve();
    ASSERT_TRUE(resolution) << caseName(resolution.error());
    EXPECT_TRUE(resolution->complete);
    EXPECT_EQ(resolution->accepted.size(), 2u);
    EXPECT_EQ(resolution->totalBytes, resolution->devFilesBytes);
}

// A home's census must fit the run's 32 MiB with room for everything else a
// claims run keeps: what it retains per entry is the walk's path node (its
// path and name), the listing's member, a record slot and an index slot. A
// census that kept each path twice, or a record of several hundred bytes,
// could not take a home of some tens of thousands of entries. The fixture
// scales this down: about a thousand entries with only the room a lean
// census needs.
TEST_F(RuleCensusTest, AHomesCensusFitsTheRoomItsPathsNamesAndLeanRecordsNeed) {
    constexpr int folders = 24;
    constexpr int filesPerFolder = 40;
    temp.folder("Projects/many");
    for (int folder = 0; folder < folders; ++folder) {
        const std::string name = "Projects/many/folder-" + std::to_string(100 + folder);
        temp.folder(name);
        for (int file = 0; file < filesPerFolder; ++file) {
            temp.file(name + "/file-" + std::to_string(10000 + file) + ".dat", "x");
        }
    }
    // Every entry's path and name bytes, and how many there are.
    std::uint64_t pathBytes = temp.path().size();
    std::uint64_t entries = 1;
    for (const auto& found : std::filesystem::recursive_directory_iterator(temp.path())) {
        const std::string path = found.path().string();
        pathBytes += path.size() + found.path().filename().string().size();
        ++entries;
    }
    // Per entry beyond those bytes: a listing member of 64 bytes in a slot
    // array that doubles, its share of its folder's listing, a record slot,
    // with a little room for the record array's growth; and its path node:
    // the node with its count block, its path's shared block (and the end
    // of its bytes), its slot in the index and, for a folder, its census
    // state.
    constexpr std::uint64_t perEntry = 200 + sizeof(derived_scope::Lineage) + sizeof(std::string) + 1 +
                                       sizeof(derived_scope::LineageRef) +
                                       sizeof(derived_scope::DirectoryCensus) + 8 * sizeof(void*);
    // A check of the home, which the census makes once its walk is done
    // (as the other producers of a run do), needs room of its own for its
    // duration; more than the open folders of the walk (the deepest one is
    // read with its three ancestors open).
    constexpr std::uint64_t homeCheck = scoped_protection::homeResolutionCharge;
    static_assert(homeCheck > 4 * 65'536);
    const std::uint64_t room = homeCheck + pathBytes + perEntry * entries;

    scope = pinned_or_throw({temp.path()}, budget);
    auto made = scoped_protection::ScopedProtection::create(scope, temp.path(), nullptr);
    ASSERT_TRUE(made);
    protection = *made;
    const std::uint64_t held = budget->value(derived_scope::Counter::RetainedBytes);
    ASSERT_LT(held + room, derived_scope::maxRetainedBytes);
    auto rest = budget->reserve_retained_bytes(derived_scope::maxRetainedBytes - held - room);
    ASSERT_TRUE(rest);

    auto census = RuleCensus::capture(scope, protection, budget, nullptr);
    ASSERT_TRUE(census) << caseName(census.error()) << " with " << room << " bytes for " << entries << " entries";
    EXPECT_EQ((*census)->records().size(), entries);
    // The lean records still find what the rules claim.
    rest->release();
    auto report = (*census)->detect_selected(true, true, now);
    ASSERT_TRUE(report) << caseName(report.error());
    EXPECT_EQ(claimable(*report), (std::set<std::string>{"Library/Caches/pip", ".cache/pip", "Library/Logs/app.log",
                                                         ".npm/_cacache", "Projects/app/build"}));
}

TEST_F(RuleCensusTest, OverlappingRootsRecordAFolderOnce) {
    auto census = capture({"", "Library", "Library/Caches"});
    ASSERT_TRUE(census) << caseName(census.error());
    std::size_t seen = 0;
    for (const CensusRecord& record : (*census)->records()) {
        if (record.path() == temp / "Library/Caches/pip") ++seen;
    }
    EXPECT_EQ(seen, 1u);
    auto report = (*census)->detect_selected(true, false, now);
    ASSERT_TRUE(report);
    auto resolution = report->resolve();
    ASSERT_TRUE(resolution);
    EXPECT_EQ(resolution->accepted.size(), 3u);
    EXPECT_TRUE(resolution->conflicts.empty());
}

TEST_F(RuleCensusTest, ACacheFolderHoldingAProtectedEntryIsNotClaimable) {
    temp.folder(".cache/pip/.Trash-" + std::to_string(::getuid()));
    auto census = capture();
    ASSERT_TRUE(census) << caseName(census.error());
    auto report = (*census)->detect_selected(true, false, now);
    ASSERT_TRUE(report) << caseName(report.error());
    EXPECT_FALSE(claimable(*report).contains(".cache/pip"));
    EXPECT_TRUE(claimable(*report).contains("Library/Caches/pip"));
    bool protectedOutcome = false;
    for (const auto& [position, result] : report->detections[0].outcomes) {
        if ((*census)->records()[position].path() == temp / ".cache/pip") {
            protectedOutcome = std::holds_alternative<outcome::Protected>(result);
        }
    }
    EXPECT_TRUE(protectedOutcome);
}

// The Gradle output rule with room for a single discovery parent.
class OneProjectOnly final : public ScopedCleaningRule {
public:
    const dev_rules::ProjectOutputRule& rule = dev_rules::project_output_rules()[1];
    std::string_view id() const override { return rule.id(); }
    RuleMeta meta() const override { return rule.meta(); }
    bool matches(std::string_view home, std::string_view path) const override { return rule.matches(home, path); }
    EngineResult<bool> shape_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const override {
        return rule.shape_scoped(fs, entry);
    }
    std::optional<std::uint64_t> discovery_limit() const override { return 1; }
    EngineResult<bool> discovery_parent_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const override {
        return rule.discovery_parent_scoped(fs, entry);
    }
    ScopedMatch matches_scoped(const ScopedRuleFs& fs, const ScopedEntry& entry) const override {
        return rule.matches_scoped(fs, entry);
    }
};

TEST_F(RuleCensusTest, ABuildOutputOutsideEveryDiscoveredProjectIsIneligibleAndTheResolutionIncomplete) {
    auto census = capture();
    ASSERT_TRUE(census) << caseName(census.error());
    const OneProjectOnly limited;
    const std::vector<const ScopedCleaningRule*> rules = {&limited};
    auto report = (*census)->detect_with_rules(rules, false, true, now);
    ASSERT_TRUE(report) << caseName(report.error());
    ASSERT_EQ(report->detections.size(), 1u);
    EXPECT_TRUE(report->detections[0].discoveryLimitReached);
    ASSERT_EQ(report->detections[0].outcomes.size(), 1u);
    const auto* ineligible = std::get_if<outcome::Ineligible>(&report->detections[0].outcomes[0].second);
    ASSERT_NE(ineligible, nullptr);
    EXPECT_EQ(ineligible->reason, ineligibleNoProject);
    auto resolution = report->resolve();
    ASSERT_TRUE(resolution);
    EXPECT_FALSE(resolution->complete);
    EXPECT_TRUE(resolution->accepted.empty());
}

// Renames a file inside "Projects/app" when the census opens that folder.
class RenameOnOpen final : public platform::FaultInjector {
public:
    explicit RenameOnOpen(std::string directory) : directory_(std::move(directory)) {}
    int before_call(const platform::CallSite& site) override {
        if (!done_ && site.call == platform::SystemCall::ReadDirectory) {
            done_ = true;
            std::rename((directory_ + "/build.gradle").c_str(), (directory_ + "/build.gradle.old").c_str());
        }
        return 0;
    }

private:
    std::string directory_;
    bool done_ = false;
};

TEST_F(RuleCensusTest, AFolderChangedDuringTheCaptureIsStaleAndEveryOutcomeLeavesTheBudgetAsItWas) {
    const int descriptorsBefore = open_descriptor_count();
    const Counters empty{};
    derived_scope::testing::age_folder(temp, "Projects/app");
    {
        scope = pinned_or_throw({temp / "Projects/app"}, budget);
        auto made = scoped_protection::ScopedProtection::create(scope, temp.path(), nullptr);
        ASSERT_TRUE(made);
        protection = *made;
        RenameOnOpen rename(temp / "Projects/app");
        platform::ScopedFaultInjector installed(rename);
        auto census = RuleCensus::capture(scope, protection, budget, nullptr);
        ASSERT_FALSE(census);
        EXPECT_EQ(census.error(), EngineError::StaleScan);
    }
    scope.reset();
    protection.reset();
    EXPECT_EQ(counters_of(*budget), empty) << "a failed capture keeps nothing";
    EXPECT_EQ(open_descriptor_count(), descriptorsBefore);
    {
        auto census = capture();
        ASSERT_TRUE(census);
        auto report = (*census)->detect_selected(true, true, now);
        ASSERT_TRUE(report);
        auto resolution = report->resolve();
        ASSERT_TRUE(resolution);
        EXPECT_GT(budget->value(derived_scope::Counter::RetainedBytes), afterPin[1]);
    }
    scope.reset();
    protection.reset();
    EXPECT_EQ(counters_of(*budget), empty) << "the census, detections and resolution return what they took";
    EXPECT_EQ(open_descriptor_count(), descriptorsBefore);
}

}  // namespace
}  // namespace mvengine::rules::scoped
