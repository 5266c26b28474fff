// Capturing and re-checking remembered locations, the exclusion rule and the
// scan-area switches, with the interface's free location functions.
#include "storage/locations.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "common/utf8.h"
#include "platform/directory.h"
#include "platform/opens.h"
#include "platform/storage_calls.h"
#include "scan/scan_scope.h"
#include "storage/persistence.h"

namespace mvengine::locations {

namespace {

constexpr std::int64_t nanosPerSecond = 1'000'000'000;

std::unexpected<PersistenceError> fail(PersistenceError error) {
    return std::unexpected(error);
}

Result<void> claim_if(const lifecycle::WorkerLease* lease) {
    if (lease == nullptr) return {};
    return persistence::claim(*lease);
}

// A step that failed on the location itself: nothing is at the path any
// more, a folder on the way cannot be searched, or a component stopped being
// a folder; or the path cannot be resolved at all (its links loop, a name or
// the whole path is too long). Only these are the location's fault; any
// other failure (the engine's descriptors, memory, the disk) still says the
// engine could not answer.
PersistenceError location_failure(const platform::PlatformError& error) {
    switch (error.kind()) {
    case platform::PlatformErrorKind::NotFound:
    case platform::PlatformErrorKind::PermissionDenied:
    case platform::PlatformErrorKind::NotADirectory:
        return PersistenceError::LocationUnavailable;
    default:
        break;
    }
    const std::optional<int> number = error.error_number();
    if (number == ELOOP || number == ENAMETOOLONG) return PersistenceError::LocationUnresolvable;
    return PersistenceError::Unavailable;
}

// The same for the open and the listing of a chosen scan folder itself,
// where a refusal means that this account cannot read the folder.
PersistenceError folder_failure(const platform::PlatformError& error) {
    if (error.kind() == platform::PlatformErrorKind::PermissionDenied)
        return PersistenceError::LocationUnreadable;
    return location_failure(error);
}

// What the chosen location is to be: anything to remember, or a folder to
// scan, which must be one that this account can open and list.
enum class Chosen : bool { Location, ScanFolder };

// Opens the folder `name` in `parent`, which `status` examined, and reads
// the first of its entries, as a scan's walk would begin it.
Result<void> open_and_list(int parent, std::string_view name, const platform::Stat& status,
                           const lifecycle::WorkerLease* lease) {
    if (auto claimed = claim_if(lease); !claimed) return fail(claimed.error());
    auto folder = platform::open_examined_directory_at(parent, name, status);
    if (!folder) return fail(folder_failure(folder.error()));
    auto listing = platform::Directory::create(std::move(*folder));
    if (!listing) return fail(folder_failure(listing.error()));
    if (auto entry = listing->next_entry(); !entry) return fail(folder_failure(entry.error()));
    return {};
}

// The last component of a checked path, examined relative to its open
// parent; `name` lies in the path examined.
struct Examined {
    platform::UniqueFd parent;
    std::string_view name;
    platform::Stat status;
};

Result<Examined> examine(std::string_view path, const lifecycle::WorkerLease* lease) {
    if (!persistence::checked_path(path)) return fail(PersistenceError::Invalid);
    if (auto claimed = claim_if(lease); !claimed) return fail(claimed.error());
    // Not `platform::status_of_final_name`: the lease is claimed again between
    // the open of the parent and the status query. "/" is examined as "."
    // inside itself.
    const auto [parentPath, name] = platform::parent_and_name(path);
    auto parent = platform::open_directory(parentPath);
    if (!parent) return fail(location_failure(parent.error()));
    if (auto claimed = claim_if(lease); !claimed) return fail(claimed.error());
    auto status = platform::metadata_at(parent->get(), name);
    if (!status) return fail(location_failure(status.error()));
    return Examined{std::move(*parent), name, *status};
}

Result<RememberedLocation> capture(const std::string& path, const lifecycle::WorkerLease* lease,
                                   Chosen chosen = Chosen::Location) {
    auto examined = examine(path, lease);
    if (!examined) return fail(examined.error());
    const platform::Stat& status = examined->status;
    if (chosen == Chosen::Location) return remembered_location_from_metadata(path, status);

    // A link or a placeholder keeps the answer it has for any location.
    if (!status.is_symlink() && !status.is_dataless() && !status.is_directory())
        return fail(PersistenceError::LocationNotAFolder);
    auto location = remembered_location_from_metadata(path, status);
    if (!location) return location;
    if (auto listed = open_and_list(examined->parent.get(), examined->name, status, lease); !listed)
        return fail(listed.error());
    return location;
}

// How a location captured afresh compares with the stored one.
LocationValidity compared(const RememberedLocation& fresh, const RememberedLocation& stored) {
    if (fresh.device != stored.device || fresh.inode != stored.inode || fresh.directory != stored.directory) {
        return LocationValidity::Replaced;
    }
    // A file system without birth times (ext4's root folder among them)
    // answers none on both sides; the identity is then device and inode, as
    // for every such folder. A birth time on one side only cannot be matched.
    if ((fresh.createdSeconds == 0) != (stored.createdSeconds == 0)) return LocationValidity::RevalidationRequired;
    if (fresh.createdSeconds != stored.createdSeconds || fresh.createdNanos != stored.createdNanos ||
        fresh.path != stored.path) {
        return LocationValidity::Replaced;
    }
    return LocationValidity::UnchangedCandidate;
}

Result<RememberedLocation> capture_selected(const std::string& path, const lifecycle::WorkerLease* lease,
                                            Chosen chosen) {
    if (!persistence::checked_path(path)) return fail(PersistenceError::Invalid);
    if (auto claimed = claim_if(lease); !claimed) return fail(claimed.error());
    auto canonical = platform::canonical_path(path);
    if (!canonical) return fail(location_failure(canonical.error()));
    if (!utf8::valid(*canonical)) return fail(PersistenceError::Invalid);
    return capture(*canonical, lease, chosen);
}

}  // namespace

Result<RememberedLocation> remember_location(const std::string& path) {
    return capture(path, nullptr);
}

Result<RememberedLocation> remember_selected_location(const std::string& path) {
    return capture_selected(path, nullptr, Chosen::Location);
}

Result<RememberedLocation> remember_selected_folder(const std::string& path) {
    return capture_selected(path, nullptr, Chosen::ScanFolder);
}

Result<RememberedLocation> remember_selected_folder_entered(const std::string& path,
                                                            const lifecycle::WorkerLease& lease) {
    return capture_selected(path, &lease, Chosen::ScanFolder);
}

Result<RememberedLocation> remembered_location_from_metadata(const std::string& path,
                                                             const platform::Stat& status) {
    if (status.is_symlink()) return fail(PersistenceError::UnsafeStorage);
    // Examining a placeholder's contents would make the system fetch them.
    if (status.is_dataless()) return fail(PersistenceError::Unavailable);
    if (!status.is_directory() && !status.is_regular()) return fail(PersistenceError::LocationNotAFolderOrFile);

    const bool creationKnown = status.creation_seconds > 0 && status.creation_nanoseconds >= 0 &&
                               status.creation_nanoseconds < nanosPerSecond;
    return RememberedLocation{
        .path = path,
        .device = status.device,
        .inode = status.inode,
        .createdSeconds = creationKnown ? static_cast<std::uint64_t>(status.creation_seconds) : 0,
        .createdNanos = creationKnown ? static_cast<std::uint32_t>(status.creation_nanoseconds) : 0,
        .directory = status.is_directory(),
    };
}

LocationValidity revalidate_location(const RememberedLocation& location) {
    auto fresh = remember_location(location.path);
    if (!fresh) return LocationValidity::Unavailable;
    return compared(*fresh, location);
}

// The identity is judged first, through the parent, so a folder replaced by
// another that cannot be read either reads as replaced.
LocationValidity revalidate_scan_folder(const RememberedLocation& location) {
    auto examined = examine(location.path, nullptr);
    if (!examined) return LocationValidity::Unavailable;
    auto fresh = remembered_location_from_metadata(location.path, examined->status);
    if (!fresh) return LocationValidity::Unavailable;
    const LocationValidity validity = compared(*fresh, location);
    if (validity != LocationValidity::UnchangedCandidate || !fresh->directory) return validity;
    auto listed = open_and_list(examined->parent.get(), examined->name, examined->status, nullptr);
    if (listed) return validity;
    return listed.error() == PersistenceError::LocationUnreadable ? LocationValidity::Unreadable
                                                                 : LocationValidity::Unavailable;
}

Result<bool> path_is_excluded(std::string_view path, std::span<const RememberedLocation> exclusions) {
    auto flags = excluded_flags(std::span<const std::string>(), exclusions, path);
    if (!flags) return fail(flags.error());
    return flags->front();
}

Result<std::vector<bool>> excluded_flags(std::span<const std::string> paths,
                                         std::span<const RememberedLocation> exclusions,
                                         std::optional<std::string_view> onePath) {
    auto checked_path = [](std::string_view path) {
        return utf8::valid(path) && persistence::checked_path(path);
    };
    // Every path and every exclusion is checked before any answer, so a
    // malformed entry can never hide behind an earlier match.
    if (onePath && !checked_path(*onePath)) return fail(PersistenceError::Invalid);
    for (const std::string& path : paths) {
        if (!checked_path(path)) return fail(PersistenceError::Invalid);
    }
    std::vector<scan_scope::Exclusion> rules;
    rules.reserve(exclusions.size());
    for (const RememberedLocation& exclusion : exclusions) {
        if (!checked_path(exclusion.path)) return fail(PersistenceError::Invalid);
        // Only the path and the kind take part in the rule; identities are
        // the business of the walks that act on the locations.
        rules.emplace_back(exclusion.path, platform::ObjectIdentity{}, exclusion.directory);
    }
    auto excluded = [&](std::string_view path) {
        return std::any_of(rules.begin(), rules.end(),
                           [&](const scan_scope::Exclusion& rule) { return rule.matches(path); });
    };
    std::vector<bool> flags;
    flags.reserve(paths.size() + (onePath ? 1 : 0));
    if (onePath) flags.push_back(excluded(*onePath));
    for (const std::string& path : paths) flags.push_back(excluded(path));
    return flags;
}

bool scope_enabled(const Preferences& preferences, std::string_view path) {
    const std::string_view area = scan_area(path);
    if (area == "lib") return preferences.scopeLibrary;
    if (area == "ext") return preferences.scopeExternal;
    if (area == "apps") return preferences.scopeApps;
    return preferences.scopeHome;
}

}  // namespace mvengine::locations

namespace mvengine {

std::expected<RememberedLocation, PersistenceError> rememberLocation(const std::string& path) {
    return locations::remember_location(path);
}

std::expected<RememberedLocation, PersistenceError> rememberSelectedLocation(const std::string& path) {
    return locations::remember_selected_location(path);
}

std::expected<RememberedLocation, PersistenceError> rememberSelectedFolder(const std::string& path) {
    return locations::remember_selected_folder(path);
}

LocationValidity revalidateLocation(const RememberedLocation& location) {
    return locations::revalidate_location(location);
}

LocationValidity revalidateScanFolder(const RememberedLocation& location) {
    return locations::revalidate_scan_folder(location);
}

std::expected<std::vector<bool>, PersistenceError> excludedFlags(
    const std::vector<std::string>& paths, const std::vector<RememberedLocation>& exclusions) {
    return locations::excluded_flags(paths, exclusions);
}

}  // namespace mvengine

namespace mvengine::locations {
namespace {

struct AreaRoot {
    std::string_view root;
    std::string_view area;
};

// Checked in order; the first root that is the path or an ancestor of it
// decides.
constexpr AreaRoot areaRoots[] = {
    {"/Applications", "apps"},
    {"/Library/Caches", "lib"},
    {"/Volumes", "ext"},
    // Where Linux mounts external and removable volumes.
    {"/media", "ext"},
    {"/run/media", "ext"},
    {"/mnt", "ext"},
};

constexpr std::string_view homeArea = "home";

// `path` is `root` or lies below it: the next byte after the root must end a
// component, so "/mnt2" is not below "/mnt".
bool at_or_below(std::string_view path, std::string_view root) noexcept {
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::string_view scan_area(std::string_view path) noexcept {
    for (const AreaRoot& entry : areaRoots) {
        if (at_or_below(path, entry.root)) return entry.area;
    }
    return homeArea;
}

}  // namespace mvengine::locations

namespace mvengine {

std::string scanScopeOf(const std::string& path) {
    return std::string(locations::scan_area(path));
}

}  // namespace mvengine
