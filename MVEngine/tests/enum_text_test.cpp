/*
 * Checks the conversions between enumerators and their texts through the umbrella header:
 * developer kinds must survive a round trip by stored name and by rule id, and values outside an
 * enumeration must give empty text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MVEngine/MVEngine.h"

namespace mvengine {
namespace {

TEST(EnumTextTest, DeveloperKindsReadBackFromTheirNamesAndRuleIds) {
    // Both sets must end as large as the list of kinds, which shows that no two kinds share a
    // text.
    std::set<std::string> names;
    std::set<std::string> ids;
    for (DeveloperKind kind : allDeveloperKinds) {
        EXPECT_EQ(developerKindFromStoredName(storedName(kind)), kind);
        EXPECT_EQ(developerKindForRuleId(ruleId(kind)), kind);
        names.emplace(storedName(kind));
        ids.emplace(ruleId(kind));
    }
    EXPECT_EQ(names.size(), std::size(allDeveloperKinds));
    EXPECT_EQ(ids.size(), std::size(allDeveloperKinds));
    // Lookups compare whole texts byte for byte.
    EXPECT_FALSE(developerKindFromStoredName("npmcache").has_value());
    // A leading part of "dev.npm.cache" must not match.
    EXPECT_FALSE(developerKindForRuleId("dev.npm").has_value());
    EXPECT_FALSE(developerKindForRuleId("").has_value());
}

TEST(EnumTextTest, AValueOutsideTheEnumerationHasNoText) {
    // Well past the declared cases, whose values start at 0.
    const auto outside = static_cast<EngineError>(200);
    EXPECT_TRUE(message(outside).empty());
    EXPECT_TRUE(caseName(outside).empty());
    EXPECT_TRUE(storedName(static_cast<ContentCategory>(99)).empty());
    EXPECT_EQ(caseName(EngineError::StaleScan), "StaleScan");
    EXPECT_EQ(qualifiedName(LifecycleError::DrainClosed), "MVEngine.LifecycleError.DrainClosed");
}

}  // namespace
}  // namespace mvengine
