// Sessions begun from the saved settings: the engine reads the preferences
// itself, at the revision the caller last saw, proves that every saved folder
// is still the one the user picked (device, inode and birth time), and begins
// the scan over roots it issues. Also the scan area of a saved path, which
// decides the switch that governs it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/Preferences.h"
#include "MVEngine/ScanSessions.h"
#include "lib.h"
#include "platform/unix.h"
#include "scanner.h"
#include "startup_discovery.h"

namespace mvengine::saved_scan {

// The area of a saved path: "apps" for "/Applications", "lib" for
// "/Library/Caches", "ext" for "/Volumes" and the Linux mount points of
// external volumes ("/media", "/run/media", "/mnt"), each with everything
// below it; "home" for anything else. Decided on the text by whole
// components, so "/Applications2" is "home". Reads no file system.
std::string_view scanArea(std::string_view path) noexcept;

inline constexpr std::size_t maxSavedRoots = 32;
inline constexpr std::size_t maxSavedExclusions = 128;

template <class T>
using SavedResult = std::expected<T, SavedScanError>;

// A saved root proven to be the folder that was saved, as a fresh grant.
SavedResult<scanner::RootGrant> checked_root(const RememberedLocation& location);

SavedResult<std::vector<RootHandle>> begin_saved_session(
    Engine::Impl& engine, LocalPreferencesStore::Impl& store, std::uint64_t expectedRevision,
    const std::string& sessionId, const startup::Environment& environment = startup::Environment::native());

SavedResult<std::vector<RootHandle>> begin_saved_session_tracked(
    Engine::Impl& engine, LocalPreferencesStore::Impl& store, std::uint64_t expectedRevision,
    const std::string& sessionId, const LifecycleReservation& context,
    const startup::Environment& environment = startup::Environment::native());

}  // namespace mvengine::saved_scan
