// The records of a scan session: the roots it walks, what each poll reports,
// the snapshot of its result and how it ended; the error of the sessions begun
// from saved settings; and the verdicts on a scan's age and on the process's
// access to the account's protected folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "MVEngine/EngineError.h"

namespace mvengine {

// A scan root that the engine authorized. The id stays the same for as long as
// the same directory (device, inode, creation time) sits at the same canonical
// path; the display path authorizes nothing.
struct RootHandle {
    std::string id;
    std::string displayPath;

    bool operator==(const RootHandle&) const = default;
};

// What an explicit session is begun with: a caller-chosen id (1 to 128 bytes),
// 1 to 32 ids of authorized roots, at most 128 absolute paths to leave out.
struct ScanRequest {
    std::string sessionId;
    std::vector<std::string> rootIds;
    std::vector<std::string> exclusions;

    bool operator==(const ScanRequest&) const = default;
};

// Why a location was not (fully) covered. Excluded, Symlink, CloudOnly and
// OtherVolume are boundary rules; the others mean something could not be read.
enum class IssueKind : std::uint8_t {
    PermissionDenied,
    Unavailable,
    Unsupported,
    Io,
    Excluded,
    Symlink,
    CloudOnly,
    OtherVolume,
    Changed,
    ResourceLimit,
    AccountingOverflow,
};

// How a byte figure was measured.
enum class Accounting : std::uint8_t {
    Unknown,
    AllocatedUpperBound,
    Exact,
};

// How completely the roots were covered.
enum class Coverage : std::uint8_t {
    Unavailable,
    Partial,
    Complete,
};

// How far a reclaimable figure can be trusted. It is the confidence of the
// snapshot as well as of the browsing refinement, so it lives with the
// snapshot; the presentation label is `reclaimableLabel` (TreeBrowsing.h).
enum class ReclaimConfidence : std::uint8_t {
    Unknown,
    Preliminary,
    LowerBound,
};

// The stored text of a case, as the last-scan record keeps it ("Unknown",
// "AllocatedUpperBound", "Exact"; "Unavailable", "Partial", "Complete").
std::string_view storedName(Accounting accounting) noexcept;
std::string_view storedName(Coverage coverage) noexcept;

// Live counters after one step: measured facts only. `currentTopLevel` is one
// path component, for display inside the process only.
struct ScanProgress {
    std::string sessionId;
    std::uint64_t examinedItems = 0;
    std::uint64_t filesCounted = 0;
    std::optional<std::uint64_t> allocatedBytes;
    std::uint64_t skippedCount = 0;
    std::uint64_t elapsedMs = 0;
    std::optional<std::string> currentTopLevel;

    bool operator==(const ScanProgress&) const = default;
};

// One retained row of a snapshot's sample of scanned files. A placeholder is a
// cloud-only file: unknown size, never opened, never selectable.
struct ScanItem {
    std::string id;
    std::string rootId;
    std::string displayPath;
    std::optional<std::uint64_t> allocatedBytes;
    Accounting accounting = Accounting::Unknown;
    bool placeholder = false;

    bool operator==(const ScanItem&) const = default;
};

// The exact count of one kind of issue under one root.
struct ScanIssue {
    std::string rootId;
    IssueKind kind = IssueKind::PermissionDenied;
    std::uint64_t count = 0;

    bool operator==(const ScanIssue&) const = default;
};

// A location the scan did not (fully) cover. The path is for display inside
// the process only and authorizes nothing.
struct SkippedLocation {
    std::string rootId;
    std::string path;
    IssueKind kind = IssueKind::PermissionDenied;

    bool operator==(const SkippedLocation&) const = default;
};

// The state of a session's result. Default-built it is the empty snapshot of a
// session that has not been polled yet: no bytes, nothing known, nothing
// covered. `skippedLocations` size + `skippedLocationsOmitted` = `skippedCount`.
struct ScanSnapshot {
    std::string sessionId;
    std::vector<RootHandle> roots;
    std::vector<ScanItem> items;
    std::optional<std::uint64_t> allocatedBytes;
    std::optional<std::uint64_t> reclaimableBytes;
    ReclaimConfidence reclaimableConfidence = ReclaimConfidence::Unknown;
    std::optional<std::uint64_t> sharedBytes;
    Accounting accounting = Accounting::Unknown;
    Coverage coverage = Coverage::Unavailable;
    std::vector<ScanIssue> issues;
    std::uint64_t fileCount = 0;
    std::uint64_t examinedItems = 0;
    std::uint64_t skippedCount = 0;
    std::vector<SkippedLocation> skippedLocations;
    std::uint64_t skippedLocationsOmitted = 0;
    std::uint64_t placeholderCount = 0;
    std::uint64_t omittedItems = 0;

    bool operator==(const ScanSnapshot&) const = default;
};

// The walk finished; the snapshot is the final one.
struct ScanTerminalCompleted {
    ScanSnapshot snapshot;

    bool operator==(const ScanTerminalCompleted&) const = default;
};

// The session was cancelled.
struct ScanTerminalCancelled {
    std::string sessionId;

    bool operator==(const ScanTerminalCancelled&) const = default;
};

// The walk counted no file and no trustworthy byte figure, or the session was
// ended as unavailable.
struct ScanTerminalFailed {
    std::string sessionId;
    IssueKind kind = IssueKind::PermissionDenied;

    bool operator==(const ScanTerminalFailed&) const = default;
};

// How a session ended.
using ScanTerminal = std::variant<ScanTerminalCompleted, ScanTerminalCancelled, ScanTerminalFailed>;

// The answer of one poll: the counters always, a snapshot at most every 100
// milliseconds (and on the first and the terminal batch), the terminal state
// only in the batch that ends the session.
struct ScanBatch {
    ScanProgress progress;
    std::optional<ScanSnapshot> snapshot;
    std::optional<ScanTerminal> terminal;

    bool operator==(const ScanBatch&) const = default;
};

// The error of the sessions begun from the saved settings of the preferences
// store.
enum class SavedScanError : std::uint8_t {
    LifecycleBusy,
    SettingsChanged,
    SettingsUnavailable,
    LocationUnavailable,
    LocationChanged,
    IdentityUnavailable,
    InvalidScope,
    ScopeOff,
    ResourceLimit,
    SessionRejected,
};

// Every case in declaration order, for tables and exhaustive tests.
inline constexpr SavedScanError allSavedScanErrors[] = {
    SavedScanError::LifecycleBusy,       SavedScanError::SettingsChanged,
    SavedScanError::SettingsUnavailable, SavedScanError::LocationUnavailable,
    SavedScanError::LocationChanged,     SavedScanError::IdentityUnavailable,
    SavedScanError::InvalidScope,        SavedScanError::ScopeOff,
    SavedScanError::ResourceLimit,       SavedScanError::SessionRejected,
};

// The fixed English text of the case.
std::string_view message(SavedScanError error) noexcept;

// The bare case name, e.g. "ScopeOff".
std::string_view caseName(SavedScanError error) noexcept;

// "MVEngine.SavedScanError.<case>": how the application describes the error.
std::string qualifiedName(SavedScanError error);

// No completed scan is recorded.
struct ScanStalenessNoScan {
    bool operator==(const ScanStalenessNoScan&) const = default;
};

// Younger than the threshold.
struct ScanStalenessFresh {
    std::uint32_t ageDays = 0;

    bool operator==(const ScanStalenessFresh&) const = default;
};

// At least the threshold old: cleanup must not be confirmed from these results.
struct ScanStalenessStale {
    std::uint32_t ageDays = 0;

    bool operator==(const ScanStalenessStale&) const = default;
};

// The last scan is dated in the future: the clock went back, no age is known.
struct ScanStalenessClockBehind {
    bool operator==(const ScanStalenessClockBehind&) const = default;
};

// The verdict on the age of the current results. NoScan and ClockBehind are
// neither fresh nor a proven stale age: they must not be shown as up to date.
using ScanStaleness =
    std::variant<ScanStalenessNoScan, ScanStalenessFresh, ScanStalenessStale, ScanStalenessClockBehind>;

// Judges the age of the last completed scan (seconds since the Unix epoch)
// at `nowSecs` against a threshold of `staleDays` whole days, where 0 counts
// as 1 so that no setting keeps old results fresh for ever. Touches nothing.
ScanStaleness scanStaleness(std::optional<std::uint64_t> lastScanSecs, std::uint64_t nowSecs,
                            std::uint32_t staleDays) noexcept;

// Whether the process may list the account's protected folders. Unknown when
// no probe location could be judged; never Granted without a successful open.
enum class FullDiskAccessStatus : std::uint8_t {
    Granted,
    Denied,
    Unknown,
};

// The stored text of a case, as the last-scan record keeps it: "Granted",
// "Denied", "Unknown".
std::string_view storedName(FullDiskAccessStatus status) noexcept;

// Probes the account's protected folders (home from the account database,
// never from the environment) with the engine's own privileges. Never fails.
FullDiskAccessStatus probeFullDiskAccess();

}  // namespace mvengine
