// Saved scan locations and the Old Files filters, the two kinds of user
// choice in the preferences document that need more than a value check.
//
// A remembered location is a path together with the identity of what was
// there when the user chose it, so that a folder moved away and replaced by
// another of the same name is recognised instead of being scanned or
// excluded by name alone. It is only an identity candidate: it grants
// nothing, and a scan still needs fresh handles that the engine issues.
//
// Every path these functions take, and every path the preferences store
// accepts, is absolute, at most 16,384 bytes, free of NUL bytes, without an
// empty, "." or ".." component, and without a trailing slash except "/"
// itself; anything else is `PersistenceError::Invalid`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mvengine {

// The preferences store's error, declared with its cases and messages in
// MVEngine/Preferences.h (which includes this header for the records below).
enum class PersistenceError : std::uint8_t;

// A saved folder or file with its identity.
struct RememberedLocation {
    std::string path;  // as captured
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Birth time; 0 and 0 when the file system gave none. `createdNanos` is
    // at most 999,999,999.
    std::uint64_t createdSeconds = 0;
    std::uint32_t createdNanos = 0;
    bool directory = false;  // else a regular file

    bool operator==(const RememberedLocation&) const = default;
};

// The answer of re-checking a remembered location.
enum class LocationValidity : std::uint8_t {
    // The same item is still at the path: device, inode, kind, creation time
    // and path all agree.
    UnchangedCandidate,
    // Device, inode and kind agree but a creation time is unknown on one side,
    // so the identity cannot be confirmed.
    RevalidationRequired,
    // Nothing usable can be read at the path now.
    Unavailable,
    // Another item is at the path.
    Replaced,
    // The same folder is still at the path, but this account cannot open
    // and list it: a scan could not enter it. Only a saved scan folder is
    // checked so (`revalidateScanFolder`).
    Unreadable,
};

// Which timestamps decide that a file is unused. A large-and-old query
// without a rule keeps the legacy arithmetic: the last-use date when known,
// else the modification time.
enum class OldDateRule : std::uint8_t {
    // The later of access and modification time: old only when both are.
    BothAtimeMtime,
    Mtime,
    Atime,
    // The latest of access time, modification time and the metadata index's
    // last-used date.
    WithSpotlight,
};

enum class OldFilesSort : std::uint8_t {
    SizeDescending,
    SizeAscending,
    OldestFirst,
    NewestFirst,
    Name,
};

enum class OldFilesGroup : std::uint8_t {
    None,
    Folder,
    Kind,
};

// The twelve exclusion patterns a new profile starts with, in order.
std::vector<std::string> defaultOldFileExclusions();

// The Old Files filters; sizes are allocated bytes. A default-constructed
// value is the defaults of a new profile.
//
// A saved value must have `maxBytes` above 0 and at least `minBytes`,
// `ageDays` at least 1, `usedToSecs` not before `usedFromSecs` when both are
// present, 1 to 256 roots and at most 4096 exclusions, each root and
// exclusion 1 to 4096 bytes without a NUL byte.
struct OldFilesSettings {
    std::uint64_t minBytes = 20'971'520;     // 20 MiB, inclusive
    std::uint64_t maxBytes = 2'147'483'648;  // 2 GiB, inclusive
    std::uint32_t ageDays = 180;             // minimum age
    // An inclusive range of the effective date, seconds since the Unix epoch.
    std::optional<std::int64_t> usedFromSecs;
    std::optional<std::int64_t> usedToSecs;
    OldDateRule dateRule = OldDateRule::BothAtimeMtime;
    std::vector<std::string> roots{"~"};  // "~" stands for the home folder
    std::vector<std::string> exclusions = defaultOldFileExclusions();
    OldFilesSort sort = OldFilesSort::SizeDescending;
    OldFilesGroup group = OldFilesGroup::None;

    bool operator==(const OldFilesSettings&) const = default;
};

// How a load of the Old Files settings ended. Anything but `Loaded` means the
// settings are at least partly defaults and the presentation says so. Key
// lists hold the stored key names ("min_bytes", ..., "group", "old_files" for
// the whole section, or an unknown key's own name), sorted by byte value
// without duplicates.
struct OldFilesLoadReportLoaded {
    bool operator==(const OldFilesLoadReportLoaded&) const = default;
};
// No Old Files section is stored: all defaults.
struct OldFilesLoadReportMissing {
    bool operator==(const OldFilesLoadReportMissing&) const = default;
};
// The preferences document is damaged: all defaults, document untouched.
struct OldFilesLoadReportCorrupted {
    bool operator==(const OldFilesLoadReportCorrupted&) const = default;
};
// The listed keys were absent and took their defaults.
struct OldFilesLoadReportDefaulted {
    std::vector<std::string> keys;
    bool operator==(const OldFilesLoadReportDefaulted&) const = default;
};
// The listed keys were invalid or unknown and were reset or dropped; the list
// also names any defaulted keys.
struct OldFilesLoadReportRepaired {
    std::vector<std::string> keys;
    bool operator==(const OldFilesLoadReportRepaired&) const = default;
};
using OldFilesLoadReport = std::variant<OldFilesLoadReportLoaded, OldFilesLoadReportMissing,
                                        OldFilesLoadReportCorrupted, OldFilesLoadReportDefaulted,
                                        OldFilesLoadReportRepaired>;

struct OldFilesSettingsLoad {
    // The preferences revision to pass to the next save; 0 when nothing was
    // stored.
    std::uint64_t revision = 0;
    OldFilesSettings settings;
    OldFilesLoadReport report;

    bool operator==(const OldFilesSettingsLoad&) const = default;
};

// The identity of whatever is at `path` now, without following a symbolic
// link at the last component. Nothing at the path, a folder on the way that
// cannot be searched or is not a folder: `LocationUnavailable`; links that
// loop, a name or path too long: `LocationUnresolvable`; neither a folder nor
// a regular file (a pipe, a socket, a device): `LocationNotAFolderOrFile`;
// any other failure to look: `Unavailable`.
std::expected<RememberedLocation, PersistenceError> rememberLocation(const std::string& path);

// The same for a path the user has just chosen in the folder picker: the path
// is made canonical first, and a failure to do so is judged the same way.
// Only for a new, explicit choice, never to replay stored state. An
// exclusion is remembered so: a folder it names need not be readable.
std::expected<RememberedLocation, PersistenceError> rememberSelectedLocation(const std::string& path);

// `rememberSelectedLocation` for a path chosen as a folder to scan: what is
// there must be a folder (else `LocationNotAFolder`), and this account must
// be able to open and list it (else `LocationUnreadable`), so that a folder
// no scan could enter is refused when it is chosen.
std::expected<RememberedLocation, PersistenceError> rememberSelectedFolder(const std::string& path);

// Captures the location's path afresh and compares. Never fails.
LocationValidity revalidateLocation(const RememberedLocation& location);

// `revalidateLocation` for a saved scan folder: a folder that is still the
// same is also opened and listed, as a scan would enter it, and one that this
// account cannot read is `Unreadable`, so that the check of saved locations
// answers what the scan's start would. Never fails.
LocationValidity revalidateScanFolder(const RememberedLocation& location);

// One flag per path, in order: whether the path equals an exclusion's path
// or lies below it, component by component (an exclusion of /a/b covers /a/b
// and /a/b/c, not /a/bc). Any malformed path fails the whole call, so a bad
// path never reads as not excluded.
std::expected<std::vector<bool>, PersistenceError> excludedFlags(const std::vector<std::string>& paths,
                                                                 const std::vector<RememberedLocation>& exclusions);

// The scan area of a saved path, "apps", "lib", "ext" or "home", which picks
// the scope switch of `Preferences` that governs it. Decided on the text by
// whole components; no file-system access; never fails.
std::string scanScopeOf(const std::string& path);

// The Old Files filters of a new profile.
OldFilesSettings defaultOldFilesSettings();

}  // namespace mvengine
