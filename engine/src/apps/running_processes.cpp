// Running applications from the process table; see running_processes.h.
#include "apps/running_processes.h"

#include <algorithm>
#include <exception>
#include <map>

#include "apps/app_fs.h"
#include "common/utf8.h"
#include "platform/processes.h"
#include "platform/status.h"

namespace mvengine::apps {
namespace {

constexpr std::string_view bundleFolderSuffix = ".app";

bool bundle_folder_named_like_app(std::string_view name) {
    if (name.size() <= bundleFolderSuffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - bundleFolderSuffix.size());
    return std::equal(tail.begin(), tail.end(), bundleFolderSuffix.begin(), [](char byte, char expected) {
        return (byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte) == expected;
    });
}

}  // namespace

std::optional<std::string_view> bundle_of_executable(std::string_view executable) {
    if (!platform::strict_path(executable) || executable == "/") return std::nullopt;
    // The components with the offset where each ends; the last one is the
    // executable itself, never a bundle.
    struct Component {
        std::string_view name;
        std::size_t end;
    };
    std::vector<Component> components;
    std::size_t start = 1;
    while (start <= executable.size()) {
        const std::size_t slash = std::min(executable.find('/', start), executable.size());
        components.push_back({executable.substr(start, slash - start), slash});
        start = slash + 1;
    }
    for (std::size_t index = components.size() - 1; index-- > 0;) {
        if (!bundle_folder_named_like_app(components[index].name)) continue;
        const bool inMacOS = index + 3 < components.size() && components[index + 1].name == "Contents" &&
                             components[index + 2].name == "MacOS";
        if (!inMacOS) return std::nullopt;
        return executable.substr(0, components[index].end);
    }
    return std::nullopt;
}

std::string_view bundle_name(std::string_view bundlePath) {
    const std::string_view folder = bundlePath.substr(bundlePath.rfind('/') + 1);
    return folder.substr(0, folder.size() - std::min(folder.size(), bundleFolderSuffix.size()));
}

std::optional<std::vector<RunningBundleProcess>> running_bundle_processes() {
    auto table = platform::ProcessTable::open();
    if (!table) return std::nullopt;
    auto ids = table->process_ids();
    if (!ids) return std::nullopt;
    SystemFs fs;
    // One read of each bundle's Info.plist per listing, however many of its
    // processes run.
    std::map<std::string, std::optional<std::string>, std::less<>> identifiers;
    std::vector<RunningBundleProcess> processes;
    for (const std::int32_t pid : *ids) {
        // Ended, another account's, a kernel thread: none of these counts.
        auto executable = table->executable(pid);
        if (!executable) continue;
        const std::optional<std::string_view> bundle = bundle_of_executable(*executable);
        if (!bundle || !utf8::valid(*bundle)) continue;
        auto known = identifiers.find(*bundle);
        if (known == identifiers.end()) {
            const std::string path(*bundle);
            known = identifiers.emplace(path, fs.bundle_id(path)).first;
        }
        if (!known->second || known->second->empty()) continue;
        processes.push_back(RunningBundleProcess{.pid = pid,
                                                 .bundlePath = known->first,
                                                 .bundleId = *known->second,
                                                 .name = std::string(bundle_name(*bundle))});
    }
    return processes;
}

bool request_bundle_process_termination(std::int32_t pid, std::string_view bundlePath) {
    // The handle first: whatever the checks below then find, the request can
    // only reach the process the handle names. Had that process ended and
    // its number gone to another by now, the checks see the newcomer, but
    // the request reaches nobody.
    auto handle = platform::ProcessHandle::open(pid);
    if (!handle) return false;
    auto table = platform::ProcessTable::open();
    if (!table) return false;
    auto executable = table->executable(pid);
    if (!executable) return false;
    const std::optional<std::string_view> bundle = bundle_of_executable(*executable);
    if (!bundle || *bundle != bundlePath) return false;
    return handle->request_termination().has_value();
}

}  // namespace mvengine::apps

namespace mvengine {

std::optional<std::string> bundleIdentifierAt(const std::string& bundlePath) {
    try {
        std::optional<std::string> identifier = apps::SystemFs{}.bundle_id(bundlePath);
        if (identifier && identifier->empty()) return std::nullopt;
        return identifier;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<RunningBundleProcess>> runningBundleProcesses() {
    try {
        return apps::running_bundle_processes();
    } catch (const std::exception&) {
        return std::nullopt;  // not known
    }
}

bool requestBundleProcessTermination(std::int32_t pid, const std::string& bundlePath) {
    try {
        return apps::request_bundle_process_termination(pid, bundlePath);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace mvengine
