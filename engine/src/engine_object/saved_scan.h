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

}  // namespace mvengine::saved_scan
