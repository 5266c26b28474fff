// The preferences store: the one document, owned by the engine, that holds
// everything the user sets (apart from a few presentation values kept in the
// platform's user defaults), including the saved scan roots and exclusions
// and the Old Files filters.
//
// The application loads a snapshot, edits the `Preferences` record and saves
// it back with the revision it loaded; a save with any other revision is a
// `Conflict`, so a change made meanwhile by another window or process is
// never overwritten. Every failure is one `PersistenceError`: no operation
// ever answers with substitute settings.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MVEngine/Lifecycle.h"
#include "MVEngine/RememberedLocations.h"

namespace mvengine {

// The language the user chose for the application; storage and transport
// only.
enum class SavedAppLanguage : std::uint8_t {
    En,
    De,
    Fr,
    Es,
};

// The stored two-letter code: "en", "de", "fr" or "es".
std::string_view storedCode(SavedAppLanguage language) noexcept;

// The saved preferences. A default-constructed value is the defaults a load
// answers when no document is stored. The allowed values are checked by
// every save (`Invalid`) and every load (`Corrupt`).
struct Preferences {
    // Absent: no choice was saved; never a fifth language.
    std::optional<SavedAppLanguage> appLanguage;
    // "startup_disk" or "custom_folders" (the saved `roots`); folder choices
    // stay saved while the startup disk is chosen.
    std::string scanMode = "startup_disk";
    std::string theme = "light";  // "light", "dark", "system"
    // At most 6, no two equal, each of "dev", "dups", "apps", "media",
    // "caches", "downloads".
    std::vector<std::string> setupGoals;
    std::string cleanupLevel = "balanced";  // "safe", "balanced", "all"
    std::string reminder = "monthly";       // "weekly", "monthly", "never"
    // The answer to the first-run offer of background scans, which stay off
    // until the user opts in: "not_asked", "enabled", "disabled".
    std::string backgroundScanChoice = "not_asked";
    std::uint32_t backgroundScanIntervalHours = 2;  // 1, 2, 4, 8 or 24
    bool skippedSetup = false;
    // The first-run gate: true once onboarding was finished or skipped.
    bool onboardingCompleted = false;
    // Age after which a scan counts as stale: 3, 7, 14 or 30.
    std::uint32_t staleDays = 7;
    // At most 256, each a directory, no two with the same path.
    std::vector<RememberedLocation> roots;
    // At most 4096, no two with the same path.
    std::vector<RememberedLocation> exclusions;
    // The scan areas: a saved root is scanned only while the switch of its
    // area (`scanScopeOf`) is on.
    bool scopeHome = true;
    bool scopeApps = true;
    bool scopeLibrary = true;
    bool scopeExternal = false;
    // Confirmations show their item list expanded.
    bool confirmExpanded = false;
    // When the last scan completed, seconds since the Unix epoch; staleness
    // is derived from it, never stored.
    std::optional<std::uint64_t> lastScanSecs;

    bool operator==(const Preferences&) const = default;
};

// Where a snapshot came from.
enum class PreferencesOrigin : std::uint8_t {
    Defaults,  // no document was stored
    Loaded,    // read as it is, or just written
    Migrated,  // a first-version document, converted on reading
};

struct PreferencesSnapshot {
    std::uint64_t revision = 0;  // 0 when no document exists
    Preferences preferences;
    PreferencesOrigin origin = PreferencesOrigin::Defaults;

    bool operator==(const PreferencesSnapshot&) const = default;
};

// The single error of every store operation and of the location functions.
enum class PersistenceError : std::uint8_t {
    Unavailable,
    LifecycleBusy,
    UnsafeStorage,
    Corrupt,
    UnsupportedVersion,
    Conflict,
    Invalid,
    WriteUncertain,
    CleanupUncertain,
    // A location being remembered is not there, or cannot be read, at the
    // path given: the location alone is at fault, not the store or the
    // engine.
    LocationUnavailable,
    // A folder chosen as a scan folder is there but cannot be opened and
    // listed by this account: a scan could never enter it.
    LocationUnreadable,
    // The path given cannot be resolved for itself: its links loop, or a
    // name or the whole path is longer than the system takes.
    LocationUnresolvable,
    // What is at a path chosen as a scan folder is not a folder.
    LocationNotAFolder,
    // What is at a chosen path is neither a folder nor a regular file (a
    // pipe, a socket, a device): nothing there can be remembered.
    LocationNotAFolderOrFile,
};

// Every case in declaration order, for tables and exhaustive tests.
inline constexpr PersistenceError allPersistenceErrors[] = {
    PersistenceError::Unavailable,
    PersistenceError::LifecycleBusy,
    PersistenceError::UnsafeStorage,
    PersistenceError::Corrupt,
    PersistenceError::UnsupportedVersion,
    PersistenceError::Conflict,
    PersistenceError::Invalid,
    PersistenceError::WriteUncertain,
    PersistenceError::CleanupUncertain,
    PersistenceError::LocationUnavailable,
    PersistenceError::LocationUnreadable,
    PersistenceError::LocationUnresolvable,
    PersistenceError::LocationNotAFolder,
    PersistenceError::LocationNotAFolderOrFile,
};

// The fixed English text of the case.
std::string_view message(PersistenceError error) noexcept;

// The bare case name, e.g. "Conflict".
std::string_view caseName(PersistenceError error) noexcept;

// "MVEngine.PersistenceError.<case>".
std::string qualifiedName(PersistenceError error);

// Development-build hold of the folder-picker transaction. The application
// never has one: arming it fails with `Unavailable`.
enum class OriginalPickerTransactionTestHoldState : std::uint8_t {
    Armed,
    Held,
    Released,
    TimedOut,
};

struct OriginalPickerTransactionTestHoldSnapshot {
    OriginalPickerTransactionTestHoldState state = OriginalPickerTransactionTestHoldState::Armed;
    std::optional<std::uint64_t> device;
    std::optional<std::uint64_t> inode;

    bool operator==(const OriginalPickerTransactionTestHoldSnapshot&) const = default;
};

class OriginalPickerTransactionTestHold {
public:
    struct Impl;

    explicit OriginalPickerTransactionTestHold(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    const std::shared_ptr<Impl>& impl() const noexcept { return impl_; }

    bool operator==(const OriginalPickerTransactionTestHold& other) const noexcept {
        return impl_ == other.impl_;
    }

    // Moves an armed or held hold to released and wakes its waiters; a hold
    // already released or timed out stays as it is.
    std::expected<void, PersistenceError> release() const;

    std::expected<OriginalPickerTransactionTestHoldSnapshot, PersistenceError> snapshot() const;

private:
    std::shared_ptr<Impl> impl_;
};

// A shared handle to the store over one directory: its open directory and
// lock file, a process-wide mutex, and the lifecycle domain it admits its
// work in. Copies share the store; two handles are equal only when they
// share the instance. Tracked operations take a reservation of kind
// `Preferences` or `LastScanWrite` as `context`.
class LocalPreferencesStore {
public:
    struct Impl;

    explicit LocalPreferencesStore(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    const std::shared_ptr<Impl>& impl() const noexcept { return impl_; }

    bool operator==(const LocalPreferencesStore& other) const noexcept { return impl_ == other.impl_; }

    // A store over `directory`, in a lifecycle domain of its own.
    static std::expected<LocalPreferencesStore, PersistenceError> init(const std::string& directory);

    // A store over `directory`, admitting its work in `lifecycle`.
    static std::expected<LocalPreferencesStore, PersistenceError> withLifecycle(const std::string& directory,
                                                                                const LifecycleDomain& lifecycle);

    // The store of the application's own directory under the account's home
    // folder, looked up in the account database (never the environment), in
    // a domain of its own.
    static std::expected<LocalPreferencesStore, PersistenceError> openDefault();

    // The same in `lifecycle`; the application passes the engine's domain so
    // that store and engine work are admitted, stopped and drained together.
    static std::expected<LocalPreferencesStore, PersistenceError> openDefaultWithLifecycle(
        const LifecycleDomain& lifecycle);

    // Development build only; fails with `Unavailable` in the application.
    std::expected<OriginalPickerTransactionTestHold, PersistenceError> armOriginalPickerTransactionTestHold() const;

    // The domain the store admits its work in. Never fails.
    LifecycleDomain lifecycleDomain() const;

    // Reads only: never rewrites, migrates on disk or creates a document.
    std::expected<PreferencesSnapshot, PersistenceError> load() const;

    // The Old Files filters kept in the same document; a damaged or partly
    // invalid section loads as defaults with a report instead of an error.
    std::expected<OldFilesSettingsLoad, PersistenceError> loadOldFilesSettings() const;

    std::expected<OldFilesSettingsLoad, PersistenceError> loadOldFilesSettingsTracked(
        const LifecycleReservation& context) const;

    std::expected<PreferencesSnapshot, PersistenceError> loadTracked(const LifecycleReservation& context) const;

    // The first half of the folder-picker transaction: the domain's current
    // generation. An owner and generation check only; reads no file, so it
    // is no readiness test.
    std::expected<std::uint64_t, PersistenceError> pickerSelectionGeneration(
        const LifecycleDomain& expectedDomain) const;

    // Writes `preferences` at the next revision when `expectedRevision` is the
    // stored one (`Conflict` otherwise).
    std::expected<PreferencesSnapshot, PersistenceError> save(std::uint64_t expectedRevision,
                                                              const Preferences& preferences) const;

    // Writes the Old Files section beside the stored preferences; answers what
    // was saved with the report `Loaded`.
    std::expected<OldFilesSettingsLoad, PersistenceError> saveOldFilesSettings(std::uint64_t expectedRevision,
                                                                               const OldFilesSettings& settings) const;

    std::expected<OldFilesSettingsLoad, PersistenceError> saveOldFilesSettingsTracked(
        std::uint64_t expectedRevision, const OldFilesSettings& settings, const LifecycleReservation& context) const;

    // The second half of the folder-picker transaction: replaces the saved
    // roots by the chosen folders and selects "custom_folders", only when the
    // domain, its generation and the stored revision are all unchanged. The
    // revision is checked under the lock before any chosen path is read. A
    // chosen path is remembered as `rememberSelectedFolder` does, so one
    // that is gone by now is `LocationUnavailable`, one that cannot be opened
    // and listed `LocationUnreadable`, one whose path cannot be resolved
    // `LocationUnresolvable`, one that is not a folder `LocationNotAFolder`,
    // and nothing is written.
    std::expected<PreferencesSnapshot, PersistenceError> saveSelectedRootsForOriginalRevision(
        const LifecycleDomain& expectedDomain, std::uint64_t expectedGeneration, std::uint64_t expectedRevision,
        const std::vector<std::string>& paths) const;

    std::expected<PreferencesSnapshot, PersistenceError> saveTracked(std::uint64_t expectedRevision,
                                                                     const Preferences& preferences,
                                                                     const LifecycleReservation& context) const;

    // Merges only the language into the stored document, keeping every other
    // field as stored.
    std::expected<PreferencesSnapshot, PersistenceError> setAppLanguage(
        std::uint64_t expectedRevision, std::optional<SavedAppLanguage> language) const;

private:
    std::shared_ptr<Impl> impl_;
};

// Development-build fixtures; in the application each fails with
// `Unavailable` before any path or descriptor is touched.
std::expected<LocalPreferencesStore, PersistenceError> openPreferencesTestFixture(const std::string& anchor);
std::expected<LocalPreferencesStore, PersistenceError> openPreferencesTestFixtureWithLifecycle(
    const std::string& anchor, const LifecycleDomain& lifecycle);
std::expected<LocalPreferencesStore, PersistenceError> openOriginalPickerTransactionTestFixture(
    const std::string& directory, const LifecycleDomain& lifecycle);

}  // namespace mvengine
