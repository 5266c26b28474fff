// Sessions begun from the saved settings: the engine reads the preferences
// itself, at the revision the caller last saw, proves that every saved folder
// is still the one the user picked (device, inode and birth time), and begins
// the scan over roots it issues.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/Preferences.h"
#include "MVEngine/ScanSessions.h"
#include "engine_object/lib.h"
#include "engine_object/startup_discovery.h"
#include "platform/errors.h"
#include "scan/scanner.h"

namespace mvengine::saved_scan {

inline constexpr std::size_t maxSavedRoots = 32;
inline constexpr std::size_t maxSavedExclusions = 128;

template <class T>
using SavedResult = std::expected<T, SavedScanError>;

// A saved root proven to be the folder that was saved, as a fresh grant.
SavedResult<scan_scope::RootGrant> checked_root(const RememberedLocation& location);

SavedResult<std::vector<RootHandle>> begin_saved_session(
    Engine::Impl& engine, LocalPreferencesStore::Impl& store, std::uint64_t expectedRevision,
    const std::string& sessionId, const startup::Environment& environment = startup::Environment::native());

SavedResult<std::vector<RootHandle>> begin_saved_session_tracked(
    Engine::Impl& engine, LocalPreferencesStore::Impl& store, std::uint64_t expectedRevision,
    const std::string& sessionId, const LifecycleReservation& context,
    const startup::Environment& environment = startup::Environment::native());

// The saved exclusions of the account whose home is `home`, each path
// followed by its aliases: the preferences store of that home is opened with a
// domain of its own and loaded (its failure is returned; no document gives no
// exclusions); every exclusion is checked again to be the item that was
// remembered (else `Invalid`); in startup-disk mode they are widened with the
// aliases the startup disk's discovery finds (its failure: `Unavailable`).
std::expected<std::vector<std::string>, PersistenceError> excluded_paths(
    const std::string& home, const startup::Environment& environment = startup::Environment::native());

}  // namespace mvengine::saved_scan
