#include "MVEngine/Claims.h"

namespace mvengine {

std::string_view ruleId(DeveloperKind kind) noexcept {
    switch (kind) {
    case DeveloperKind::XcodeDerivedData: return "dev.xcode.derived";
    case DeveloperKind::XcodeArchive: return "dev.xcode.archives";
    case DeveloperKind::NpmCache: return "dev.npm.cache";
    case DeveloperKind::PnpmStore: return "dev.pnpm.store";
    case DeveloperKind::GradleCaches: return "dev.gradle.caches";
    case DeveloperKind::CargoRegistry: return "dev.cargo.registry";
    case DeveloperKind::CargoTarget: return "dev.cargo.target";
    case DeveloperKind::GradleBuild: return "dev.gradle.build";
    }
    return {};
}

std::optional<DeveloperKind> developerKindForRuleId(std::string_view id) noexcept {
    for (DeveloperKind kind : allDeveloperKinds) {
        if (ruleId(kind) == id) return kind;
    }
    return std::nullopt;
}

std::string_view storedName(DeveloperKind kind) noexcept {
    switch (kind) {
    case DeveloperKind::XcodeDerivedData: return "XcodeDerivedData";
    case DeveloperKind::XcodeArchive: return "XcodeArchive";
    case DeveloperKind::NpmCache: return "NpmCache";
    case DeveloperKind::PnpmStore: return "PnpmStore";
    case DeveloperKind::GradleCaches: return "GradleCaches";
    case DeveloperKind::CargoRegistry: return "CargoRegistry";
    case DeveloperKind::CargoTarget: return "CargoTarget";
    case DeveloperKind::GradleBuild: return "GradleBuild";
    }
    return {};
}

std::optional<DeveloperKind> developerKindFromStoredName(std::string_view name) noexcept {
    for (DeveloperKind kind : allDeveloperKinds) {
        if (storedName(kind) == name) return kind;
    }
    return std::nullopt;
}

}  // namespace mvengine
