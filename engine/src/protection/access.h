// The Full Disk Access probe: whether the system's privacy protection lets
// this process list the account's protected folders, told from the engine's
// own privileges. It never fails. Linux has no such protection: a program
// that runs outside an application sandbox reads whatever its account may
// read, so the answer there is Granted. Inside a Flatpak or Snap sandbox the
// probe folders are tried, and Granted needs a successful open; they are
// those the privacy protection guards on the desktop system the probe was
// made for, normally absent on Linux, so the answer there is usually
// Unknown.
//
// Also the stored JSON form of the answer, as the last-scan record keeps it.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "MVEngine/ScanSessions.h"

namespace mvengine::access {

// Joined below the account's home folder and tried in this order.
inline constexpr std::array<std::string_view, 3> probeLocations = {
    "Library/Safari",
    "Library/Mail",
    "Library/Messages",
};

// Probes the home folder of the account database's entry for the effective
// user (never the environment); Unknown when there is none.
FullDiskAccessStatus probe_full_disk_access();

// Granted outside an application sandbox; inside one, `classify` of the
// three locations below `home`.
FullDiskAccessStatus probe_home(std::string_view home);

// Tries to open each path as a folder for listing, in order: the first
// success is Granted; otherwise Denied when any attempt was refused for lack
// of permission, else Unknown (also for an empty list).
FullDiskAccessStatus classify(std::span<const std::string> paths);

// The stored form: the JSON string "Granted", "Denied" or "Unknown".
nlohmann::json stored_json(FullDiskAccessStatus status);

// Reads the stored form: one of the three strings, or an object with a single
// member named by one of them whose value is null. Nothing for anything else,
// which makes the enclosing document unreadable.
std::optional<FullDiskAccessStatus> from_stored_json(const nlohmann::json& stored);

}  // namespace mvengine::access
