// The startup-disk session: the engine itself decides which folders are
// walked when the user scans the whole startup disk.
//
// Where the system splits the startup disk into a read-only system volume at
// "/" and a data volume joined to it by firmlinks, the roots are the
// firmlinked folders, "/" and the data volume, and every exclusion is widened
// to both names of a firmlinked location. Without a data volume the root is
// "/"; on Linux the local disk file systems mounted below it are added as
// further roots (pseudo, network and removable-media mounts are not), so a
// separate "/home" partition is walked as part of the startup disk.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/ScanSessions.h"
#include "engine_object/lib.h"
#include "platform/errors.h"
#include "platform/status.h"
#include "platform/volume.h"
#include "scan/scanner.h"

namespace mvengine::startup {

inline constexpr std::string_view dataVolumePath = "/System/Volumes/Data";
inline constexpr std::string_view firmlinksDirectory = "/usr/share";
inline constexpr std::string_view firmlinksFileName = "firmlinks";
inline constexpr std::size_t maxFirmlinksBytes = 4096;
inline constexpr std::size_t maxFirmlinks = 30;

struct Firmlink {
    std::string path;            // the firmlinked folder, e.g. "/Users"
    std::string dataVolumePath;  // the same folder on the data volume

    bool operator==(const Firmlink&) const = default;
};

struct Discovery {
    std::vector<scan_scope::RootGrant> roots;
    std::vector<Firmlink> firmlinks;

    // Adds to each exclusion the other name of every firmlinked location it
    // covers or lies within.
    void expand(std::vector<scan_scope::Exclusion>& exclusions) const;
};

// What discovery reads of the machine, replaceable in tests.
struct Environment {
    // The identity of the folder at an absolute path, opened from "/" one
    // component at a time without following links.
    std::function<platform::PlatformResult<platform::ObjectIdentity>(std::string_view path)> identity;
    // The mount table.
    std::function<platform::PlatformResult<std::vector<platform::MountEntry>>()> mounts;
    std::string dataVolume{dataVolumePath};
    std::string firmlinksFolder{firmlinksDirectory};

    static Environment native();
};

// The roots from the firmlinks text (a line per firmlink: the path, white
// space, and the same path without its leading "/").
EngineResult<Discovery> discover_with(std::string_view firmlinksText, const Environment& environment);

// Reads and checks the firmlinks list where there is a data volume, then
// discovers the roots; adds the local disk mounts below "/" where there is
// none.
EngineResult<Discovery> discover(const Environment& environment);

// Whether a mount is a local disk file system that the startup disk's walk
// takes as a root of its own.
bool is_local_disk_mount(const platform::MountEntry& mount) noexcept;

EngineResult<std::vector<RootHandle>> begin_startup_session(
    Engine::Impl& engine, const std::string& sessionId, const std::vector<std::string>& exclusions,
    const Environment& environment = Environment::native());

}  // namespace mvengine::startup
