#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "MVEngine/Claims.h"

namespace mvengine {
namespace {

struct DeveloperKindTexts {
    DeveloperKind kind;
    std::string_view ruleId;
    std::string_view storedName;
};

// In declaration order: the rule a row belongs to and the name the last-scan
// record stores for it.
constexpr DeveloperKindTexts developerKindTexts[] = {
    {DeveloperKind::XcodeDerivedData, "dev.xcode.derived", "XcodeDerivedData"},
    {DeveloperKind::XcodeArchive, "dev.xcode.archives", "XcodeArchive"},
    {DeveloperKind::NpmCache, "dev.npm.cache", "NpmCache"},
    {DeveloperKind::PnpmStore, "dev.pnpm.store", "PnpmStore"},
    {DeveloperKind::GradleCaches, "dev.gradle.caches", "GradleCaches"},
    {DeveloperKind::CargoRegistry, "dev.cargo.registry", "CargoRegistry"},
    {DeveloperKind::CargoTarget, "dev.cargo.target", "CargoTarget"},
    {DeveloperKind::GradleBuild, "dev.gradle.build", "GradleBuild"},
};

TEST(DeveloperKindTest, EachKindHasItsRuleIdAndStoredNameAndBothReadBack) {
    ASSERT_EQ(std::size(allDeveloperKinds), std::size(developerKindTexts));
    for (std::size_t i = 0; i < std::size(developerKindTexts); ++i) {
        const auto& expected = developerKindTexts[i];
        SCOPED_TRACE(std::string(expected.storedName));
        EXPECT_EQ(allDeveloperKinds[i], expected.kind);
        EXPECT_EQ(ruleId(expected.kind), expected.ruleId);
        EXPECT_EQ(storedName(expected.kind), expected.storedName);
        EXPECT_EQ(developerKindForRuleId(expected.ruleId), expected.kind);
        EXPECT_EQ(developerKindFromStoredName(expected.storedName), expected.kind);
    }
}

TEST(DeveloperKindTest, RuleIdsThatAreNotDeveloperRulesHaveNoKind) {
    // The non-developer cleaning rules are skipped by the developer listing;
    // near misses must not be mapped onto a developer rule either.
    for (std::string_view id : {"caches.user", "logs.user", "", "dev.", "dev.xcode", "DEV.XCODE.DERIVED",
                                "dev.xcode.derived ", "dev.cargo.targets", "XcodeDerivedData"}) {
        SCOPED_TRACE(std::string(id));
        EXPECT_EQ(developerKindForRuleId(id), std::nullopt);
    }
}

TEST(DeveloperKindTest, StoredNamesAreReadExactlyAndCaseSensitively) {
    // A stored record naming anything else must fail to read, not be guessed.
    for (std::string_view name : {"xcodeDerivedData", "XCODEDERIVEDDATA", "", "Unknown", " NpmCache",
                                  "NpmCache\n", "dev.npm.cache", "Npm"}) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(developerKindFromStoredName(name), std::nullopt);
    }
}

}  // namespace
}  // namespace mvengine
