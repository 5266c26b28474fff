// Remembered locations and the questions asked of saved scan paths: how a
// path becomes a remembered location (a path with the identity of what was
// there), how one is checked again later, whether a path is excluded by the
// user's exclusions, and whether a saved root's scan area is switched on.
//
// A remembered location is an identity candidate only: remembering or
// revalidating one grants no scan and no removal. The capture and
// revalidation functions query the file system at each call and keep
// nothing; the exclusion and scope questions touch no file.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"
#include "lifecycle/lifecycle.h"
#include "platform/status.h"

namespace mvengine::locations {

template <class T>
using Result = std::expected<T, PersistenceError>;

// The identity of whatever is at the checked `path` now: the parent is opened
// from "/" without following any link, and the last component is examined
// without following it. When a step fails because nothing is there, a folder
// on the way cannot be searched or is no longer a folder, the answer is
// `LocationUnavailable`; because links loop or a name or the path is too
// long, `LocationUnresolvable`; any other failure of a step is `Unavailable`.
Result<RememberedLocation> remember_location(const std::string& path);

// For a path the user has just picked: the path is made canonical (links
// resolved; a failure is judged as a step of the capture is, `Invalid` when
// the result is not UTF-8) and the canonical path is remembered. A choice
// removed or made unreadable since it was made is thus told apart from an
// engine that cannot answer. Never for replaying stored settings.
Result<RememberedLocation> remember_selected_location(const std::string& path);

// The same for a folder picked to be scanned, with two more steps: what is
// at the canonical path must be a folder (`LocationNotAFolder`), and it is
// opened and its first entry read, relative to the parent already open, as
// a scan would enter it. A refusal of either is `LocationUnreadable`; the
// other failures of these steps are judged as those of the capture.
Result<RememberedLocation> remember_selected_folder(const std::string& path);

// The same under a worker lease, claimed before resolving, before opening the
// parent, before examining the item and before opening the folder, so that a
// stop, a drain or a new generation takes effect between the steps of a
// picker save.
Result<RememberedLocation> remember_selected_folder_entered(const std::string& path,
                                                            const lifecycle::WorkerLease& lease);

// A location from an item's status: a symbolic link is `UnsafeStorage`, a
// dataless item `Unavailable`, anything but a directory or a regular file
// (a pipe, a socket, a device) `LocationNotAFolderOrFile`. A birth time
// counts only when its seconds are above 0 and its nanoseconds below
// 1,000,000,000; otherwise both are kept as 0.
Result<RememberedLocation> remembered_location_from_metadata(const std::string& path,
                                                             const platform::Stat& status);

// Captures the stored path afresh and compares; never fails.
LocationValidity revalidate_location(const RememberedLocation& location);

// The same for a saved scan folder, which a scan must also be able to open
// and list: a folder still the same that this account cannot read is
// `Unreadable`; any other failure of the open or the listing `Unavailable`.
LocationValidity revalidate_scan_folder(const RememberedLocation& location);

// Whether `path` equals an exclusion's path or, for a directory exclusion,
// lies below it: the scanner's own exclusion rule (whole components, folded
// for comparison), so that a location is left out of a scan exactly when it
// reads as excluded here. The path and every exclusion's path must be UTF-8
// and checked, else the call is `Invalid` whatever would have matched.
Result<bool> path_is_excluded(std::string_view path, std::span<const RememberedLocation> exclusions);

// `path_is_excluded` for each path in order (and for `onePath` first, when
// given); any malformed path or exclusion fails the whole call, so a
// malformed entry never reads as not excluded.
Result<std::vector<bool>> excluded_flags(std::span<const std::string> paths,
                                         std::span<const RememberedLocation> exclusions,
                                         std::optional<std::string_view> onePath = std::nullopt);

// The area of a saved path: "apps" for "/Applications", "lib" for
// "/Library/Caches", "ext" for "/Volumes" and the Linux mount points of
// external volumes ("/media", "/run/media", "/mnt"), each with everything
// below it; "home" for anything else. Decided on the text by whole
// components, so "/Applications2" is "home". Reads no file system.
std::string_view scan_area(std::string_view path) noexcept;

// The switch of the scan area of `path` in `preferences`.
bool scope_enabled(const Preferences& preferences, std::string_view path);

}  // namespace mvengine::locations
