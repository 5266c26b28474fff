// The inventory of installed applications and the scan for what removed
// applications left in the account's Library folder. Both are read-only and
// work through an `AppFs`, so they run unchanged over the live disk and over
// the pinned scope of a finished scan. Neither fails with an error: what
// cannot be read is counted, or ends the scan early with a status, because
// an application the inventory missed would otherwise look removed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/Applications.h"
#include "apps/app_fs.h"

namespace mvengine::leftovers {

using apps::AppFs;
using apps::EntryKind;
using apps::FileIdentity;
using apps::FolderEntry;

enum class AppLocation : std::uint8_t { System, Applications, UserApplications };
std::string_view location_name(AppLocation location);

struct AppRoot {
    std::string path;
    bool required = false;  // unlistable, even when missing (its parent present), makes the inventory incomplete
    AppLocation location = AppLocation::Applications;

    // The standard roots of the account whose home folder is `home`.
    static std::vector<AppRoot> standard(std::string_view home);
    bool operator==(const AppRoot&) const = default;
};

struct InstalledApp {
    std::string bundle_id;  // as read, not folded
    std::string name;       // the bundle folder's name without ".app"
    std::string path;       // for a linked system application, the link's path
    AppLocation location = AppLocation::Applications;
    bool operator==(const InstalledApp&) const = default;
};

struct AppInventory {
    std::vector<InstalledApp> apps;  // by bundle identifier bytes, stable
    std::uint32_t unreadable = 0;    // 0: complete
    bool operator==(const AppInventory&) const = default;
};

struct RunningApp {
    std::string bundle_id;
    std::string name;
};

struct KnownApp {
    std::string bundle_id;
    std::string name;
};

// This application's own identifier: its data is never a leftover.
inline constexpr std::string_view ownBundleId = "com.tessaryn.morvane";

struct FoldedKnown {
    std::string bundle_id;
    std::string name;
    KnownApp app;
};

// The folded inputs of one scan.
struct Folded {
    std::vector<std::string> installed_ids;
    std::vector<std::string> installed_names;
    std::vector<std::string> running_ids;
    std::vector<std::string> running_names;
    std::vector<FoldedKnown> known;
    std::string own;
};

// The ten Library folders searched, in scan order.
enum class LeftoverLocation : std::uint8_t {
    ApplicationSupport,
    Caches,
    Containers,
    Logs,
    Preferences,
    SavedApplicationState,
    HTTPStorages,
    WebKit,
    ApplicationScripts,
    Cookies,
};
inline constexpr LeftoverLocation allLeftoverLocations[] = {
    LeftoverLocation::ApplicationSupport, LeftoverLocation::Caches,       LeftoverLocation::Containers,
    LeftoverLocation::Logs,               LeftoverLocation::Preferences,  LeftoverLocation::SavedApplicationState,
    LeftoverLocation::HTTPStorages,       LeftoverLocation::WebKit,       LeftoverLocation::ApplicationScripts,
    LeftoverLocation::Cookies,
};
// The folder name, which is also the location's text in rows.
std::string_view folder_name(LeftoverLocation location);
// The identifier an entry of `kind` named `name` stands for in `location`.
std::optional<std::string> id_of(LeftoverLocation location, std::string_view name, EntryKind kind);

struct Leftover {
    std::string path;
    std::string matched_bundle_id;
    std::optional<std::string> app_name;
    std::uint64_t allocated_bytes = 0;
    FileIdentity identity;
    AppsLeftoverBasis basis = AppsLeftoverBasis::BundleId;
    LeftoverLocation location = LeftoverLocation::ApplicationSupport;
    bool operator==(const Leftover&) const = default;
};

struct LeftoverScan {
    std::vector<Leftover> items;
    std::uint64_t examined = 0;
    std::uint64_t skipped_installed = 0;
    std::uint64_t skipped_running = 0;
    std::uint64_t skipped_symlinks = 0;
    std::uint64_t skipped_protected = 0;
    std::uint64_t unreadable_locations = 0;
    AppsLeftoverStatus status = AppsLeftoverStatus::Complete;
    bool operator==(const LeftoverScan&) const = default;
};

struct LeftoverUnit {
    FolderEntry entry;
    std::string path;
    LeftoverLocation location = LeftoverLocation::ApplicationSupport;
};

// Whether a path may be offered: true when allowed.
using ProtectionCheck = std::function<bool(const std::string& path)>;

AppInventory build_inventory(AppFs& fs, const std::vector<AppRoot>& roots);
Folded folded_inputs(const std::vector<InstalledApp>& installed, const std::vector<RunningApp>& running,
                     const std::vector<KnownApp>& known);
bool is_bundle_id_shaped(std::string_view text);
// Equal, or the shorter leads the longer up to a ".".
bool related(std::string_view a, std::string_view b);
void match_unit(AppFs& fs, const ProtectionCheck& allowed, const Folded& folded, LeftoverScan& scan,
                LeftoverLocation location, const FolderEntry& entry, const std::string& path);
LeftoverScan scan_leftovers(AppFs& fs, const std::string& home, const std::vector<AppRoot>& roots,
                            const std::optional<std::vector<RunningApp>>& running, const std::vector<KnownApp>& known);
LeftoverScan scan_frozen_leftover_units(AppFs& fs, const AppInventory& inventory,
                                        const std::optional<std::vector<RunningApp>>& running,
                                        const std::vector<KnownApp>& known, const std::vector<LeftoverUnit>& units,
                                        const ProtectionCheck& allowed);

}  // namespace mvengine::leftovers
