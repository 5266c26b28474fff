// The Full Disk Access probe and the stored form of its answer; see access.h.
#include "protection/access.h"

#include <exception>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/confinement.h"
#include "platform/descriptors.h"
#include "platform/errors.h"
#include "platform/opens.h"
#include "platform/services.h"

namespace mvengine::access {

namespace {

constexpr std::array<FullDiskAccessStatus, 3> allStatuses = {
    FullDiskAccessStatus::Granted,
    FullDiskAccessStatus::Denied,
    FullDiskAccessStatus::Unknown,
};

bool is_denial(const platform::PlatformError& error) {
    // The kind covers both EPERM and EACCES.
    return error.kind() == platform::PlatformErrorKind::PermissionDenied;
}

std::optional<FullDiskAccessStatus> status_named(std::string_view name) {
    for (FullDiskAccessStatus status : allStatuses) {
        if (storedName(status) == name) return status;
    }
    return std::nullopt;
}

}  // namespace

FullDiskAccessStatus probe_full_disk_access() {
    try {
        const platform::PlatformResult<std::string> home = platform::account_home();
        if (!home) return FullDiskAccessStatus::Unknown;
        return probe_home(*home);
    } catch (const std::exception&) {
        // Out of memory while building the paths: nothing was judged.
        return FullDiskAccessStatus::Unknown;
    }
}

FullDiskAccessStatus probe_home(std::string_view home) {
    // Outside a sandbox no privacy setting guards any folder: what the
    // account may read, the program reads, and a folder that cannot be read
    // shows up as a skipped location of the scan.
    if (!platform::runs_confined()) return FullDiskAccessStatus::Granted;
    std::string base(home);
    while (base.size() > 1 && base.ends_with('/')) base.pop_back();
    if (base == "/") base.clear();
    std::vector<std::string> paths;
    for (std::string_view location : probeLocations) {
        paths.push_back(base + "/" + std::string(location));
    }
    return classify(paths);
}

FullDiskAccessStatus classify(std::span<const std::string> paths) {
    if (paths.empty()) return FullDiskAccessStatus::Unknown;
    bool denied = false;
    for (const std::string& path : paths) {
        // Opened read-only as a directory, which is what listing needs; no
        // entry is read.
        const platform::PlatformResult<platform::UniqueFd> opened = platform::open_directory(path);
        if (opened) return FullDiskAccessStatus::Granted;
        // Anything but a refusal (the folder is missing, an I/O error) tells
        // nothing about the permission.
        if (is_denial(opened.error())) denied = true;
    }
    return denied ? FullDiskAccessStatus::Denied : FullDiskAccessStatus::Unknown;
}

nlohmann::json stored_json(FullDiskAccessStatus status) {
    return std::string(storedName(status));
}

std::optional<FullDiskAccessStatus> from_stored_json(const nlohmann::json& stored) {
    if (stored.is_string()) return status_named(stored.get_ref<const std::string&>());
    if (stored.is_object() && stored.size() == 1 && stored.begin().value().is_null()) {
        return status_named(stored.begin().key());
    }
    return std::nullopt;
}

}  // namespace mvengine::access

namespace mvengine {

FullDiskAccessStatus probeFullDiskAccess() {
    return access::probe_full_disk_access();
}

}  // namespace mvengine
