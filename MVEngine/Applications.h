// The installed-application listing and the leftovers search of the Apps
// section, the observation through which the application issues and follows
// one such listing, the running-application inputs, and the icon hint for
// application bundles.
//
// Every id here is 32 lower-case hexadecimal characters of a digest; none
// carries a path or a name. Display paths are for showing inside the process
// only and never authorize cleanup.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MVEngine/EngineError.h"

namespace mvengine {

// Where an installed application lives.
enum class AppsInstallLocation : std::uint8_t {
    System,            // "/System/Applications" and "/System/Library/CoreServices"
    Applications,      // "/Applications"
    UserApplications,  // the "Applications" folder in the account's home folder
};

struct InstalledAppRow {
    // The only application reference that uninstall planning accepts.
    std::string id;
    std::string bundleId;
    // The bundle folder name without ".app".
    std::string name;
    AppsInstallLocation location = AppsInstallLocation::System;
    std::string displayPath;
    // Absent when the bundle could not be measured fully.
    std::optional<std::uint64_t> allocatedBytes;
    // The metadata index's last-used date. Absent when the index has no
    // value or the lookup did not finish; never a sign that the application
    // is unused.
    std::optional<std::int64_t> lastOpenedUnix;
    // When the metadata index first saw the bundle, absent as above.
    std::optional<std::int64_t> installedUnix;

    bool operator==(const InstalledAppRow&) const = default;
};

struct InstalledAppsResult {
    // Largest first, measured before unmeasured; ties in ascending byte order
    // of `bundleId`; at most 1000 rows.
    std::vector<InstalledAppRow> apps;
    // Every installed application found: `apps` count plus `omitted`.
    std::uint64_t matched = 0;
    std::uint64_t omitted = 0;
    // False when a root, a folder or a bundle identifier could not be read:
    // the list may be missing applications. Not claimed until the listing
    // says so.
    bool complete = false;

    bool operator==(const InstalledAppsResult&) const = default;
};

// One application the host reports as running.
struct RunningAppInput {
    std::string bundleId;
    std::string name;

    bool operator==(const RunningAppInput&) const = default;
};

// An application the host saw installed earlier that is gone now.
struct RemovedAppRecord {
    std::string bundleId;
    std::string name;

    bool operator==(const RemovedAppRecord&) const = default;
};

// What matched a leftover to an application.
enum class AppsLeftoverBasis : std::uint8_t {
    BundleId,
    Name,
};

enum class AppsLeftoverConfidence : std::uint8_t {
    // Matched by bundle identifier to an application known to have been
    // installed.
    Confirmed,
    // Everything else; never preselected at any cleanup level.
    Possible,
};

// The overall state of a leftovers search. Every state other than `Complete`
// comes with an empty list: the search reports nothing it cannot stand behind.
enum class AppsLeftoverStatus : std::uint8_t {
    Complete,             // the search ran over every leftover location
    InventoryIncomplete,  // the inventory could not be read fully, so no application can be called removed
    EmptyInventory,       // no installed application was found at all
    RunningAppsUnknown,   // the query carried no running-application snapshot
    LibraryUnavailable,   // the account's Library folder could not be listed
};

struct LeftoversQuery {
    // Absent when the host could not tell; then nothing is reported.
    std::optional<std::vector<RunningAppInput>> running;
    // Together with the engine's own store of known applications, the only
    // evidence for confirmed rows and for name matches.
    std::vector<RemovedAppRecord> removed;
    // "safe", "balanced" or "all"; any other text means "safe".
    std::string cleanupLevel;
    // Rows to return, clamped to 1..=1000 (0 gives 1).
    std::uint32_t maxResults = 0;

    bool operator==(const LeftoversQuery&) const = default;
};

struct LeftoverRow {
    std::string id;
    std::string displayPath;
    // The Library folder it sits in: "Application Support", "Caches",
    // "Containers", "Preferences", "Saved Application State", "HTTPStorages",
    // "WebKit", "Application Scripts" or "Cookies".
    std::string location;
    AppsLeftoverBasis basis = AppsLeftoverBasis::Name;
    AppsLeftoverConfidence confidence = AppsLeftoverConfidence::Possible;
    std::optional<std::string> matchedBundleId;
    // The removed application's name when the records know it.
    std::optional<std::string> appName;
    std::uint64_t allocatedBytes = 0;
    // Only confirmed rows at the "balanced" and "all" levels.
    bool preselected = false;

    bool operator==(const LeftoverRow&) const = default;
};

struct LeftoversResult {
    AppsLeftoverStatus status = AppsLeftoverStatus::Complete;
    // Confirmed rows first, then the rest; within each, largest first; ties
    // by path in ascending component order.
    std::vector<LeftoverRow> items;
    // Every leftover found: `items` count plus `omitted`; the section badge.
    std::uint64_t matched = 0;
    std::uint64_t omitted = 0;
    // Over all matches, not only the returned rows; saturating.
    std::uint64_t totalAllocatedBytes = 0;
    std::uint64_t examined = 0;
    std::uint64_t skippedInstalled = 0;
    std::uint64_t skippedRunning = 0;
    std::uint64_t skippedSymlinks = 0;
    std::uint64_t skippedProtected = 0;
    std::uint64_t unreadableLocations = 0;

    bool operator==(const LeftoversResult&) const = default;
};

// What an observation covers.
enum class AppObservationKind : std::uint8_t {
    InstalledApps,
    Leftovers,
    Claims,
};

// What became of the write to the store of known applications that an
// observed listing makes.
enum class AppHistoryPersistenceFact : std::uint8_t {
    Pending,  // no outcome yet
    ReadOnly,
    Unchanged,
    Durable,
    NotWritten,  // also: the observation was retired before it entered
    WriteUncertain,
    CleanupUncertain,
    NamespaceUncertain,
};

struct AppObservationStatus {
    // The lifecycle operation of the observation.
    std::uint64_t operationId = 0;
    AppObservationKind kind = AppObservationKind::InstalledApps;
    // The operation, or one of its children, still has file-system work in
    // progress.
    bool physicalPending = false;
    AppHistoryPersistenceFact history = AppHistoryPersistenceFact::Pending;
    // The error the observed call failed or was refused with, or `Cancelled`
    // when the observation was abandoned before it entered.
    std::optional<EngineError> parentError;
    // Whether the known-applications write reached disk is unknown.
    bool durableUnknown = false;

    bool operator==(const AppObservationStatus&) const = default;
};

// One issued observation: the engine's lifecycle domain, the listing's
// lifecycle record and that of its known-applications write, the shared
// state (recorded error, history outcome) and the kind. Only the engine
// issues one; it has no operations of its own and is passed back to the
// engine's observation and listing calls. Copies share the observation.
class AppObservationHandle {
public:
    struct Impl;

    explicit AppObservationHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    const std::shared_ptr<Impl>& impl() const noexcept { return impl_; }

    // The same observation, not equal contents.
    bool operator==(const AppObservationHandle& other) const noexcept { return impl_ == other.impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

// Whether the application may ask the platform for a native icon of the
// bundle at `path`: an absolute path of at most 4096 bytes without NUL bytes
// or ".." components, ending in ".app" (lower case), whose final component,
// not followed if it is a symbolic link, is a directory. One status query;
// nothing inside the bundle is read. False means only that no icon is
// offered, never that an application is missing or may be cleaned.
bool appIconBundleAvailable(const std::string& path);

// The bundle identifier of the application bundle at `bundlePath`, read from
// its "Contents/Info.plist" exactly as the installed-application listing
// reads it: the top-level `CFBundleIdentifier` string found by the engine's
// bounded property-list reader, no link followed on the way. Absent when the
// file is missing, larger than the listing accepts, no property list, or
// holds no identifier.
std::optional<std::string> bundleIdentifierAt(const std::string& bundlePath);

// One process running from an application bundle.
struct RunningBundleProcess {
    std::int32_t pid = 0;
    // The nearest enclosing "<name>.app" folder whose "Contents/MacOS/" holds
    // the process's executable, as the system names the executable's path
    // (also when the executable was replaced or removed since it started).
    std::string bundlePath;
    std::string bundleId;
    // The bundle folder's name without ".app", as in the installed listing.
    std::string name;

    bool operator==(const RunningBundleProcess&) const = default;
};

// The processes running from application bundles now, in the order the
// system lists them. A process that has terminated (also one not yet reaped),
// that lies in no bundle's "Contents/MacOS/", whose bundle has no
// identifier, or that this account may not examine is left out. Absent when
// the running processes cannot be listed at all: that means "not known",
// never "nothing runs".
std::optional<std::vector<RunningBundleProcess>> runningBundleProcesses();

// Asks process `pid` to quit with the ordinary termination request (SIGTERM,
// never the forced one), through a handle on that process opened before it
// is checked again that it still runs from `bundlePath`: a process that has
// since ended, or whose number now belongs to another program, is never
// signalled. True when the request was sent. When no such handle can be
// had, nothing is sent.
bool requestBundleProcessTermination(std::int32_t pid, const std::string& bundlePath);

}  // namespace mvengine
