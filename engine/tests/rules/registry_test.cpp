// The registry of cleaning rules: its fixed order and the values that
// distinguish the rules.
#include "rules/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mvengine::rules {
namespace {

TEST(RegistryTest, HoldsTheTenRulesInOrderWithTheirValues) {
    // An empty staleAfterSeconds means that the rule has no stale window at all, which differs
    // from a window of zero seconds.
    struct Row {
        std::string_view id;
        std::vector<std::string_view> roots;
        RuleLevel level;
        std::optional<std::int64_t> staleAfterSeconds;
        bool holdsBuildProducts;
    };
    // Shared by the two project output rows. The roots are compared as ordered lists, so
    // reordering them in a rule fails the test even when the set of names is the same.
    const std::vector<std::string_view> projectRoots = {"Developer", "Projects", "Code",
                                                        "src",       "dev",      "workspace"};
    // A row's position is the expected position in the registry, so a new rule needs its row at
    // the matching place. The windows are whole days in seconds: 2'592'000 is 30 * 86'400 and
    // 7'776'000 is 90 * 86'400.
    const Row expected[] = {
        {"caches.user", {"Library/Caches", ".cache"}, RuleLevel::Standard, std::nullopt, false},
        {"logs.user", {"Library/Logs"}, RuleLevel::Review, std::nullopt, false},
        {"dev.xcode.derived", {"Library/Developer/Xcode/DerivedData"}, RuleLevel::Standard, 2'592'000, true},
        {"dev.xcode.archives", {"Library/Developer/Xcode/Archives"}, RuleLevel::Review, 7'776'000, true},
        {"dev.npm.cache", {".npm/_cacache"}, RuleLevel::Standard, std::nullopt, false},
        {"dev.pnpm.store", {"Library/pnpm/store", ".pnpm-store"}, RuleLevel::Review, std::nullopt, false},
        {"dev.gradle.caches", {".gradle/caches"}, RuleLevel::Review, std::nullopt, false},
        {"dev.cargo.registry",
         {".cargo/registry/cache", ".cargo/registry/src"},
         RuleLevel::Review,
         std::nullopt,
         false},
        {"dev.cargo.target", projectRoots, RuleLevel::Review, 2'592'000, true},
        {"dev.gradle.build", projectRoots, RuleLevel::Review, 2'592'000, true},
    };
    const std::vector<const CleaningRule*> rules = registry();
    // This has to stop the test on a mismatch, because the loop runs over the registry's size and
    // would otherwise read past the end of `expected`.
    ASSERT_EQ(rules.size(), std::size(expected));
    for (std::size_t index = 0; index < rules.size(); ++index) {
        const CleaningRule& rule = *rules[index];
        const Row& row = expected[index];
        EXPECT_EQ(rule.id(), row.id);
        const RuleMeta meta = rule.meta();
        EXPECT_EQ(meta.id, row.id);
        EXPECT_EQ(std::vector<std::string_view>(meta.roots.begin(), meta.roots.end()), row.roots) << row.id;
        EXPECT_EQ(meta.level, row.level) << row.id;
        const std::optional<Duration> staleAfter = rule.stale_after();
        // Presence is compared first, so a window on one side only is reported here; the values
        // are read below only when both exist.
        EXPECT_EQ(staleAfter.has_value(), row.staleAfterSeconds.has_value()) << row.id;
        if (staleAfter && row.staleAfterSeconds) {
            EXPECT_EQ(*staleAfter, (Duration{*row.staleAfterSeconds, 0})) << row.id;
        }
        EXPECT_EQ(rule.holds_build_products(), row.holdsBuildProducts) << row.id;
        // These two answers are the same for all ten rules, so they have no column in Row.
        EXPECT_TRUE(rule.contents_must_be_unprotected()) << row.id;
        EXPECT_TRUE(rule.refuses_growth_since_confirmation()) << row.id;
    }
}

// The lookup neither folds case nor trims: a capital "D" or a trailing space finds nothing. The
// last check uses a path that is spelled like a listed cache entry, but under a home that is not
// expected to exist, and no rule claims it.
TEST(RegistryTest, LooksRulesUpByExactId) {
    ASSERT_NE(rule_by_id("dev.npm.cache"), nullptr);
    EXPECT_EQ(rule_by_id("dev.npm.cache")->id(), "dev.npm.cache");
    EXPECT_EQ(rule_by_id("Dev.npm.cache"), nullptr);
    EXPECT_EQ(rule_by_id("dev.npm.cache "), nullptr);
    EXPECT_EQ(rule_matching("/nonexistent-home", "/nonexistent-home/Library/Caches/pip"), nullptr);
}

}  // namespace
}  // namespace mvengine::rules
