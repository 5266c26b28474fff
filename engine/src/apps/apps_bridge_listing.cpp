// The installed-applications listing and the leftovers listing of the Apps
// section over the live disk, the cancel-aware view they share, and the
// stable identifiers of their rows.
#include <algorithm>
#include <array>
#include <limits>

#include "apps/apps_bridge.h"
#include "common/engine_failure.h"
#include "common/path_fold.h"
#include "common/utf8.h"

namespace mvengine::apps_bridge {

namespace {

using failure::fail;

AppsInstallLocation install_location(leftovers::AppLocation location) {
    switch (location) {
        case leftovers::AppLocation::System: return AppsInstallLocation::System;
        case leftovers::AppLocation::Applications: return AppsInstallLocation::Applications;
        case leftovers::AppLocation::UserApplications: return AppsInstallLocation::UserApplications;
    }
    // Reached just when the value is outside the enumeration, because the switch names its cases
    // and has no default; a compiler can then warn about an enumerator added later.
    return AppsInstallLocation::System;
}

// Shifts instead of copying memory, so the eight bytes come out the same on a host of either byte
// order. 258 becomes 02 01 followed by six zero bytes. The row identifiers depend on this staying
// fixed.
std::string little_endian(std::uint64_t value) {
    std::string bytes(8, '\0');
    for (std::size_t index = 0; index < 8; ++index)
        bytes[index] = static_cast<char>((value >> (8 * index)) & 0xFF);
    return bytes;
}

// A row on its way to the result, with the bundle path the dates lookup needs.
struct PendingRow {
    InstalledAppRow row;
    // Raw path bytes. The row's displayPath is decoded lossily and cannot be turned back into a
    // path to look up.
    std::string path;
};

// Measured before unmeasured, larger first, then bundle identifier bytes.
bool listed_before(const PendingRow& a, const PendingRow& b) {
    const auto& sizeA = a.row.allocatedBytes;
    const auto& sizeB = b.row.allocatedBytes;
    // Past this line both sizes are present or both are absent, which is why the next line may
    // read sizeB after testing sizeA alone.
    if (sizeA.has_value() != sizeB.has_value()) return sizeA.has_value();
    if (sizeA && *sizeA != *sizeB) return *sizeA > *sizeB;
    return a.row.bundleId < b.row.bundleId;
}

// row_of asks just whether the level is Safe, so Balanced and All preselect the same rows here.
enum class CleanupLevel : std::uint8_t { Safe, Balanced, All };

// Exact, case-sensitive match. Unknown or empty text falls back to Safe, the level at which row_of
// preselects nothing.
CleanupLevel level_of(std::string_view text) {
    if (text == "balanced") return CleanupLevel::Balanced;
    if (text == "all") return CleanupLevel::All;
    return CleanupLevel::Safe;
}

// Takes both a known app name and a match by bundle identifier; a name found on another basis
// stays Possible. The sort in leftovers and row_of share this test, so order and shown confidence
// agree.
bool confirmed(const leftovers::Leftover& item) {
    return item.app_name.has_value() && item.basis == AppsLeftoverBasis::BundleId;
}

LeftoverRow row_of(const leftovers::Leftover& item, CleanupLevel level) {
    const bool sure = confirmed(item);
    const std::string_view location = leftovers::folder_name(item.location);
    // The identifier is hashed from location, device and inode, not from the path, so renaming the
    // item within its location keeps the same row identifier. The leading word keeps these inputs
    // apart from those of app rows.
    return LeftoverRow{
        .id = digest({"leftover", std::string(location), little_endian(item.identity.device),
                      little_endian(item.identity.inode)}),
        .displayPath = utf8::decode_lossy(item.path),
        .location = std::string(location),
        .basis = item.basis,
        .confidence = sure ? AppsLeftoverConfidence::Confirmed : AppsLeftoverConfidence::Possible,
        .matchedBundleId = item.matched_bundle_id,
        .appName = item.app_name,
        .allocatedBytes = item.allocated_bytes,
        .preselected = sure && level != CleanupLevel::Safe,
    };
}

}  // namespace

// ---------------------------------------------------------------------------
// The cancel-aware view

apps::Listing CancelAware::list_dir(const std::string& folder) {
    // A stop looks like an unreadable folder here. Callers must read the flag themselves after a
    // pass, before they believe what it found, as list and leftovers do.
    if (cancelled()) return std::unexpected(apps::ListFailure::Unreadable);
    return live_.list_dir(folder);
}

std::optional<std::string> CancelAware::bundle_id(const std::string& bundle) {
    // Nothing returned after a cancel says nothing about the bundle itself.
    if (cancelled()) return std::nullopt;
    return live_.bundle_id(bundle);
}

std::optional<std::string> CancelAware::resolve_system_app(const std::string& path) {
    if (cancelled()) return std::nullopt;
    return live_.resolve_system_app(path);
}

bool CancelAware::trusted_system_root(const std::string& root) {
    // Answers no once cancelled, so a stopped run never accepts a root it did not look at.
    if (cancelled()) return false;
    return live_.trusted_system_root(root);
}

std::optional<std::uint64_t> CancelAware::allocated_bytes(const std::string& path) {
    // An empty size would sort as unmeasured, so list reads the flag again after measuring and
    // before it sorts.
    if (cancelled()) return std::nullopt;
    return live_.allocated_bytes(path);
}

// Identity is one status query of what is already found, and the leftovers
// scan needs it for every row it keeps; it does not stop.
std::optional<apps::FileIdentity> CancelAware::identity(const std::string& path) {
    return live_.identity(path);
}

// ---------------------------------------------------------------------------
// Identifiers and the observation state

std::string digest(const std::vector<std::string>& parts) {
    blake3_hash::Hasher hasher;
    for (const std::string& part : parts) {
        // The length goes in before the bytes so that part boundaries count: {"ab", "c"} and {"a",
        // "bc"} join to the same text but hash differently.
        hasher.update(little_endian(part.size()));
        hasher.update(part);
    }
    // Keeps 32 hex digits, which is 128 bits of the hash. Changing the cut or the parts changes
    // the row identifiers.
    return hasher.finalize_hex().substr(0, 32);
}

// Folding comes first, so spellings of an identifier that fold alike give one row identifier. The
// location is part of it too, so copies of an app in two locations get different ones.
std::string app_row_id(std::string_view bundleId, leftovers::AppLocation location) {
    return digest({path_fold::fold_lossy(bundleId), std::string(leftovers::location_name(location))});
}

AppObservationState AppObservationState::create() {
    return AppObservationState{std::make_shared<app_history::HistoryStatusRecord>(),
                               std::make_shared<lifecycle::ObservationReceipt>()};
}

// ---------------------------------------------------------------------------
// Listings

EngineResult<InstalledAppsResult> list(const std::string& home, const std::vector<leftovers::AppRoot>& roots,
                                       const std::atomic<bool>& cancel,
                                       const app_history::OwnedHistoryContext& history,
                                       const AppDatesLookup& dates) {
    if (!history.is_ordinary()) return fail(EngineError::InvalidQuery);
    const auto cancelled = [&] { return cancel.load(std::memory_order_acquire); };
    CancelAware fs(cancel);
    // Once cancelled, the view answers with failures and blanks, so the inventory may be partial.
    // The flag has to be read before the observation below, or a partial inventory would be
    // recorded as what is installed.
    const leftovers::AppInventory inventory = leftovers::build_inventory(fs, roots);
    if (cancelled()) return fail(EngineError::Cancelled);

    // The listing records what it saw; what became of the record is the
    // observation's status, never the listing's failure.
    (void)app_history::observe_owned_with_parent_sync(home, inventory, history);

    std::vector<PendingRow> rows;
    rows.reserve(inventory.apps.size());
    // Sizes are measured for the whole inventory, also for rows cut later, because the cut depends
    // on the order by size.
    for (const leftovers::InstalledApp& app : inventory.apps) {
        rows.push_back(PendingRow{
            .row =
                InstalledAppRow{
                    .id = app_row_id(app.bundle_id, app.location),
                    .bundleId = app.bundle_id,
                    .name = app.name,
                    .location = install_location(app.location),
                    .displayPath = utf8::decode_lossy(app.path),
                    .allocatedBytes = fs.allocated_bytes(app.path),
                    .lastOpenedUnix = std::nullopt,
                    .installedUnix = std::nullopt,
                },
            .path = app.path,
        });
    }
    if (cancelled()) return fail(EngineError::Cancelled);

    // Stable, so rows with equal size and equal identifier keep their inventory order. The cut
    // follows the sort and therefore drops unmeasured and smaller apps first.
    std::stable_sort(rows.begin(), rows.end(), listed_before);
    if (rows.size() > maxInstalledRows) rows.resize(maxInstalledRows);

    // The lookup is optional, and it runs after the cut so that it is asked about the kept rows
    // alone.
    if (dates) {
        std::vector<std::string> paths;
        paths.reserve(rows.size());
        for (const PendingRow& pending : rows) paths.push_back(pending.path);
        const std::vector<AppDates> found = dates(paths);
        // Dates are paired with rows by index. An answer of another length cannot be paired, so
        // the dates stay empty rather than land on the wrong app.
        if (found.size() == rows.size()) {
            for (std::size_t index = 0; index < rows.size(); ++index) {
                rows[index].row.lastOpenedUnix = found[index].last_used_secs;
                rows[index].row.installedUnix = found[index].date_added_secs;
            }
        }
    }
    if (cancelled()) return fail(EngineError::Cancelled);

    InstalledAppsResult result;
    result.apps.reserve(rows.size());
    for (PendingRow& pending : rows) result.apps.push_back(std::move(pending.row));
    // Counts the inventory before the cut. If 10 apps were found and 8 kept, matched is 10 and
    // omitted is 2. Cutting rows does not clear complete; unreadable places do.
    result.matched = inventory.apps.size();
    result.omitted = result.matched - result.apps.size();
    result.complete = inventory.unreadable == 0;
    return result;
}

EngineResult<LeftoversResult> leftovers(const std::string& home, const std::vector<leftovers::AppRoot>& roots,
                                        const LeftoversQuery& query, const std::atomic<bool>& cancel,
                                        const app_history::OwnedHistoryContext& history) {
    if (!history.is_ordinary()) return fail(EngineError::InvalidQuery);
    // A request for 0 rows becomes 1, and one above the cap becomes the cap.
    const std::uint32_t limit = std::clamp<std::uint32_t>(query.maxResults, 1, maxLeftoverRows);
    const CleanupLevel level = level_of(query.cleanupLevel);
    const auto cancelled = [&] { return cancel.load(std::memory_order_acquire); };

    CancelAware fs(cancel);
    const leftovers::AppInventory inventory = leftovers::build_inventory(fs, roots);
    if (cancelled()) return fail(EngineError::Cancelled);
    // Unlike list, this one needs the observation's content: its removed apps help to name
    // leftovers in the scan.
    const app_history::SharedObservation observed =
        app_history::observe_owned_with_parent_sync(home, inventory, history);
    if (cancelled()) return fail(EngineError::Cancelled);

    std::vector<leftovers::KnownApp> known;
    known.reserve(observed->removed.size() + query.removed.size());
    // Observed removals go first, then the caller's. Duplicates between the two are not dropped
    // here.
    for (const RemovedAppRecord& record : observed->removed) known.push_back({record.bundleId, record.name});
    for (const RemovedAppRecord& record : query.removed) known.push_back({record.bundleId, record.name});
    // Absent and empty differ: no value means the caller did not say what is running, an empty
    // list means it reported nothing running. The scan receives that difference.
    std::optional<std::vector<leftovers::RunningApp>> running;
    if (query.running) {
        running.emplace();
        for (const RunningAppInput& app : *query.running) running->push_back({app.bundleId, app.name});
    }

    leftovers::LeftoverScan scan = leftovers::scan_leftovers(fs, home, roots, running, known);
    if (cancelled()) return fail(EngineError::Cancelled);

    LeftoversResult result;
    result.status = scan.status;
    for (const leftovers::Leftover& item : scan.items) {
        // The sum saturates instead of wrapping. With room for 10 more bytes, an item of 25 adds
        // 10 and the total stays at the maximum. Items cut below are still included.
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - result.totalAllocatedBytes;
        result.totalAllocatedBytes += std::min(room, item.allocated_bytes);
    }
    std::stable_sort(scan.items.begin(), scan.items.end(),
                     [](const leftovers::Leftover& a, const leftovers::Leftover& b) {
                         // Confirmed items lead, so the cut at the limit drops Possible ones
                         // first, whatever their size.
                         if (confirmed(a) != confirmed(b)) return confirmed(a);
                         if (a.allocated_bytes != b.allocated_bytes)
                             return a.allocated_bytes > b.allocated_bytes;
                         // Compares by path component, so the byte value of the separator has no
                         // part in the order of equal-sized items.
                         return path_fold::split_components(a.path) < path_fold::split_components(b.path);
                     });
    const std::size_t kept = std::min<std::size_t>(scan.items.size(), limit);
    result.items.reserve(kept);
    for (std::size_t index = 0; index < kept; ++index)
        result.items.push_back(row_of(scan.items[index], level));
    result.matched = scan.items.size();
    result.omitted = result.matched - result.items.size();
    result.examined = scan.examined;
    result.skippedInstalled = scan.skipped_installed;
    result.skippedRunning = scan.skipped_running;
    result.skippedSymlinks = scan.skipped_symlinks;
    result.skippedProtected = scan.skipped_protected;
    result.unreadableLocations = scan.unreadable_locations;
    return result;
}

}  // namespace mvengine::apps_bridge
