// The preferences store: the engine's handle over "preferences.json" in one
// private directory, used by the application core (through its one
// serialising actor) and by short-lived stores the engine opens where one of
// its features needs a saved setting.
//
// A store opens its directory and the lock file "preferences.lock" once and
// keeps both open for its whole life. Every operation is admitted in the
// store's lifecycle domain, serialised within the process by the store's
// mutex and across processes (and across store objects) by an exclusive
// advisory lock on the lock file, re-checks that the directory and the lock
// file are still the objects it opened, and reads the whole document: nothing
// is cached between calls. Lock order: lifecycle admission, store mutex, file
// lock (the picker save takes the registry briefly for its claims while both
// store locks are held, never the reverse).
//
// Every write names the revision it expects; a stale one is `Conflict`, so a
// change made by another window or process is never overwritten. A stored
// document that cannot be read safely is never overwritten. A write whose
// durability cannot be confirmed is `WriteUncertain` and leaves a witness in
// the directory's storage lane, after which every write through that lane in
// the same domain is refused while loads keep working.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "MVEngine/Preferences.h"
#include "common/poisonable_mutex.h"
#include "lifecycle/lifecycle.h"
#include "platform/descriptors.h"
#include "storage/preferences_document.h"

namespace mvengine {

struct LocalPreferencesStore::Impl {
    Impl(std::string directory, LifecycleDomain lifecycle,
         std::shared_ptr<lifecycle::StorageLane> directory_lane, platform::UniqueFd directory_descriptor,
         platform::UniqueFd lock_descriptor)
        : directory(std::move(directory)),
          lifecycle(std::move(lifecycle)),
          directory_lane(std::move(directory_lane)),
          directory_descriptor(std::move(directory_descriptor)),
          lock_descriptor(std::move(lock_descriptor)) {}

    // The directory path as the store was opened over it.
    const std::string directory;
    const LifecycleDomain lifecycle;
    // The durability memory of the directory within the domain.
    const std::shared_ptr<lifecycle::StorageLane> directory_lane;
    // Serialises the store's operations within the process; guards nothing
    // else.
    PoisonableMutex storeMutex;
    const platform::UniqueFd directory_descriptor;
    const platform::UniqueFd lock_descriptor;
};

// A hold on the folder-picker transaction for development builds. The
// application never arms one; the state exists so that `release` and
// `snapshot` answer as they should on whatever hold they are given.
struct OriginalPickerTransactionTestHold::Impl {
    PoisonableMutex mutex;
    OriginalPickerTransactionTestHoldState state = OriginalPickerTransactionTestHoldState::Armed;  // guarded
    std::optional<std::uint64_t> device;                                                           // guarded
    std::optional<std::uint64_t> inode;                                                            // guarded
};

namespace preferences_store {

template <class T>
using Result = std::expected<T, PersistenceError>;

inline constexpr std::string_view documentName = "preferences.json";
inline constexpr std::string_view lockName = "preferences.lock";
inline constexpr std::string_view temporaryPrefix = ".preferences-";
inline constexpr std::string_view temporarySuffix = ".tmp";
inline constexpr std::size_t maxPickerPaths = 256;

// What a write is for: the folder-picker commit claims its lease before every
// step of the write and before each piece of the file; every other write
// makes no claims.
enum class PreferencesWritePurpose : std::uint8_t { Ordinary, OriginalPicker };

// Construction. `init`, `open_default` and `in_account_home` create a domain
// of their own.
Result<LocalPreferencesStore> init(const std::string& directory);
Result<LocalPreferencesStore> with_lifecycle(const std::string& directory, const LifecycleDomain& lifecycle);
Result<LocalPreferencesStore> open_default();
Result<LocalPreferencesStore> open_default_with_lifecycle(const LifecycleDomain& lifecycle);
// The store in "<home>/.local/share/Morvane", creating the missing
// components owner-only; the home and the components above the engine
// directory must be owned by the effective user and writable by nobody else.
Result<LocalPreferencesStore> in_account_home(const std::string& home);
Result<LocalPreferencesStore> in_account_home_with_lifecycle(const std::string& home,
                                                             const LifecycleDomain& lifecycle);

LifecycleDomain lifecycle_domain(const LocalPreferencesStore::Impl& store);

// The exclusions saved in the preferences of the account whose home is
// `home`, as the document holds them now. Read without a store, a lock or a
// lifecycle domain, and without creating anything. Only a home, a component
// of the engine directory or a document that does not exist means no
// exclusions. Every other failure is its error, so that no exclusion is
// silently dropped: a component that cannot be opened, a link or a file in
// place of a folder, a folder the store would refuse (as `in_account_home`
// checks it), a document that cannot be read or decoded. For the guards
// that refuse to act on what the user excluded after a scan began; a write
// by the store replaces the document at once, so a read sees the old or the
// new list whole.
Result<std::vector<RememberedLocation>> saved_exclusions_now(const std::string& home);

Result<PreferencesSnapshot> load(LocalPreferencesStore::Impl& store);
Result<PreferencesSnapshot> load_tracked(LocalPreferencesStore::Impl& store,
                                         const LifecycleReservation& context);
Result<PreferencesSnapshot> save(LocalPreferencesStore::Impl& store, std::uint64_t expectedRevision,
                                 const Preferences& preferences);
Result<PreferencesSnapshot> save_tracked(LocalPreferencesStore::Impl& store, std::uint64_t expectedRevision,
                                         const Preferences& preferences, const LifecycleReservation& context);

Result<OldFilesSettingsLoad> load_old_files_settings(LocalPreferencesStore::Impl& store);
Result<OldFilesSettingsLoad> load_old_files_settings_tracked(LocalPreferencesStore::Impl& store,
                                                             const LifecycleReservation& context);
Result<OldFilesSettingsLoad> save_old_files_settings(LocalPreferencesStore::Impl& store,
                                                     std::uint64_t expectedRevision,
                                                     const OldFilesSettings& settings);
Result<OldFilesSettingsLoad> save_old_files_settings_tracked(LocalPreferencesStore::Impl& store,
                                                             std::uint64_t expectedRevision,
                                                             const OldFilesSettings& settings,
                                                             const LifecycleReservation& context);

// Merges only the language into the stored document.
Result<PreferencesSnapshot> set_app_language(LocalPreferencesStore::Impl& store,
                                             std::uint64_t expectedRevision,
                                             std::optional<SavedAppLanguage> language);

// The folder-picker transaction: the generation to capture before the panel
// opens, and the commit of the chosen folders, which waits for nothing and
// checks the domain, the generation and the revision before it touches any
// chosen path.
Result<std::uint64_t> picker_selection_generation(LocalPreferencesStore::Impl& store,
                                                  const LifecycleDomain& expectedDomain);
Result<PreferencesSnapshot> save_selected_roots_for_original_revision(LocalPreferencesStore::Impl& store,
                                                                      const LifecycleDomain& expectedDomain,
                                                                      std::uint64_t expectedGeneration,
                                                                      std::uint64_t expectedRevision,
                                                                      const std::vector<std::string>& paths);

// Reads the document; the caller holds the store mutex and the file lock.
Result<preferences_document::LoadedDocument> read_document_full(const LocalPreferencesStore::Impl& store);

// Whether the directory and the lock file at their paths are still the
// objects the store holds open.
Result<void> validate_anchor(const LocalPreferencesStore::Impl& store);

// Runs `check` on the stored preferences while the store mutex and the file
// lock are held, when the stored revision is `expectedRevision` (`Conflict`
// otherwise, and `check` does not run). `check` must not call back into the
// store.
Result<void> with_revision_locked(LocalPreferencesStore::Impl& store, std::uint64_t expectedRevision,
                                  const std::function<void(const Preferences&)>& check);

// `with_revision_locked` handing back the action's result, once the locks are
// released.
template <class Action>
auto with_revision(LocalPreferencesStore::Impl& store, std::uint64_t expectedRevision, Action&& action)
    -> Result<std::invoke_result_t<Action&, const Preferences&>> {
    using Answer = std::invoke_result_t<Action&, const Preferences&>;
    if constexpr (std::is_void_v<Answer>) {
        return with_revision_locked(store, expectedRevision, [&action](const Preferences& p) { action(p); });
    } else {
        std::optional<Answer> answer;
        auto ran = with_revision_locked(
            store, expectedRevision, [&action, &answer](const Preferences& p) { answer.emplace(action(p)); });
        if (!ran) return std::unexpected(ran.error());
        return std::move(*answer);
    }
}

}  // namespace preferences_store
}  // namespace mvengine
