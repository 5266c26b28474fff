/*
 * Maps each DeveloperKind to its cleaning-rule id and its stored name, and back, with both
 * directions of both mappings reading one constant table so they cannot drift apart.
 */
#include "MVEngine/Claims.h"

#include "MVEngine/EnumText.h"

namespace mvengine {

namespace {

// Each row holds the kind, its stored name and its rule id. Changing a stored name leaves records
// written under the old one unreadable.
constexpr enum_text::Table<DeveloperKind, 8> developerKinds = {{
    {DeveloperKind::XcodeDerivedData, "XcodeDerivedData", "dev.xcode.derived"},
    {DeveloperKind::XcodeArchive, "XcodeArchive", "dev.xcode.archives"},
    {DeveloperKind::NpmCache, "NpmCache", "dev.npm.cache"},
    {DeveloperKind::PnpmStore, "PnpmStore", "dev.pnpm.store"},
    {DeveloperKind::GradleCaches, "GradleCaches", "dev.gradle.caches"},
    {DeveloperKind::CargoRegistry, "CargoRegistry", "dev.cargo.registry"},
    {DeveloperKind::CargoTarget, "CargoTarget", "dev.cargo.target"},
    {DeveloperKind::GradleBuild, "GradleBuild", "dev.gradle.build"},
}};
// Stops the build when rows and enum cases fall out of order, for example after a case is inserted
// in the middle.
static_assert(enum_text::in_declaration_order(developerKinds));

}  // namespace

std::string_view ruleId(DeveloperKind kind) noexcept {
    return enum_text::text_of(developerKinds, kind);
}

std::optional<DeveloperKind> developerKindForRuleId(std::string_view id) noexcept {
    return enum_text::from_text(developerKinds, id);
}

std::string_view storedName(DeveloperKind kind) noexcept {
    return enum_text::name_of(developerKinds, kind);
}

std::optional<DeveloperKind> developerKindFromStoredName(std::string_view name) noexcept {
    return enum_text::from_name(developerKinds, name);
}

}  // namespace mvengine
