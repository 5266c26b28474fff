/*
 * Works out which folders a startup scan walks and starts the session over them.
 * `begin_startup_session` reserves a scan, lets `discover` read the firmlinks list and the disk
 * layout, widens the caller's exclusions with `expand`, and installs the session. With a data
 * volume, the roots are the firmlinks, "/" and that volume; without one, they are "/" and the
 * local disk mounts. File-system identities and the mount table come through `Environment`, so the
 * discovery steps can run against substituted answers. Once the scan is reserved, a failure must
 * settle it as not completed before the error is returned.
 */
#include "engine_object/startup_discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>
#include <span>

#include "common/path_fold.h"
#include "common/utf8.h"
#include "engine_object/sessions.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/profile.h"

namespace mvengine::startup {

namespace {

// The bare `std::unexpected` converts to an `EngineResult` of whatever value type the caller
// returns, so one helper serves them all.
std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

// Callers treat a missing object as a normal layout and other errors as a failed lookup, so the
// two must not be merged.
bool absent(const platform::PlatformError& error) {
    return error.kind() == platform::PlatformErrorKind::NotFound;
}

// `path` is `base` or lies below it, by whole components.
bool at_or_below(std::string_view path, std::string_view base) {
    const auto pathParts = path_fold::split_components(path);
    const auto baseParts = path_fold::split_components(base);
    // The size check has to come first: `std::equal` takes the length from `baseParts` and would
    // read past a shorter `pathParts`. Whole components matter too: "/Users2" is not below
    // "/Users".
    return pathParts.size() >= baseParts.size() &&
           std::equal(baseParts.begin(), baseParts.end(), pathParts.begin());
}

bool same_path(std::string_view a, std::string_view b) {
    return path_fold::split_components(a) == path_fold::split_components(b);
}

// Moves `path` from under `from` to under `base`. Requires `path` to be at or below `from`, since
// the leading components are skipped by count and not compared. For example, base "/D/Users", path
// "/Users/a/b" and from "/Users" give "/D/Users/a/b"; an equal `path` and `from` give `base`
// itself.
std::string join_below(std::string_view base, std::string_view path, std::string_view from) {
    const auto rest = path_fold::split_components(path);
    const std::size_t skip = path_fold::split_components(from).size();
    std::string joined(base);
    for (std::size_t i = skip; i < rest.size(); ++i) {
        // A base of "/" already ends in a slash, so this avoids a doubled one.
        if (joined.empty() || joined.back() != '/') joined += '/';
        joined.append(rest[i]);
    }
    return joined;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < line.size()) {
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
        std::size_t end = start;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        // Trailing blanks leave `end` equal to `start`, so they add no empty field, and a line of
        // blanks yields no fields at all.
        if (end > start) parts.push_back(line.substr(start, end - start));
        start = end;
    }
    return parts;
}

// The local disk mounts below "/", in mount-table order, each once.
EngineResult<std::vector<scan_scope::RootGrant>> local_disk_roots(const Environment& environment) {
    std::vector<scan_scope::RootGrant> roots;
    // An environment without a mount reader means no extra roots, not an error.
    if (!environment.mounts) return roots;
    auto mounts = environment.mounts();
    if (!mounts) return fail(EngineError::RootUnavailable);
    // What is already walked, as (device, folder within that file system):
    // "/" itself, then every mount made a root. A mount that shows a folder
    // at or below one of these (a bind mount, or the same file system
    // mounted twice) is the same content under a second path: walking it
    // again would count it twice and could reach an excluded folder by a
    // path the exclusion does not name.
    std::vector<std::pair<std::uint64_t, std::string>> shown;
    for (auto it = mounts->rbegin(); it != mounts->rend(); ++it) {
        if (it->mount_point == "/") {  // the last listing of "/" is the one in force
            shown.emplace_back(it->device, it->root);
            break;
        }
    }
    // Compares folders inside one file system, not mount points. If "/" shows folder "/" of device
    // 1, a mount showing "/srv" of device 1 is a repeat, while one showing "/srv" of device 2 is
    // new.
    auto already_shown = [&](const platform::MountEntry& mount) {
        return std::any_of(shown.begin(), shown.end(), [&](const auto& entry) {
            return entry.first == mount.device && at_or_below(mount.root, entry.second);
        });
    };
    std::set<std::string> seen{"/"};
    for (const platform::MountEntry& mount : *mounts) {
        if (!is_local_disk_mount(mount) || !platform::strict_path(mount.mount_point)) continue;
        if (!seen.insert(mount.mount_point).second) continue;
        if (already_shown(mount)) continue;
        // A mount point that cannot be examined is left to the walk of "/",
        // which reports it as another volume instead of failing the scan.
        auto identity = environment.identity(mount.mount_point);
        // The skipped mount is not added to `shown`, so a later mount of the same file system
        // elsewhere can still become a root.
        if (!identity) continue;
        // Tested before the push, so exactly `maxFirmlinks` mounts fit and the next one fails the
        // discovery instead of being dropped silently.
        if (roots.size() == maxFirmlinks) return fail(EngineError::ResourceLimit);
        roots.push_back(sessions::grant(mount.mount_point, *identity));
        shown.emplace_back(mount.device, mount.root);
    }
    return roots;
}

}  // namespace

bool is_local_disk_mount(const platform::MountEntry& mount) noexcept {
    return mount.mount_point != "/" &&
           platform::is_local_disk_mount(mount.file_system_type, mount.source, mount.mount_point);
}

// Gives an exclusion the other spelling of its folder, since a firmlinked folder can be reached by
// two paths. Only the exclusion's own path is translated, not the aliases added here. With no
// firmlinks the exclusions stay unchanged.
void Discovery::expand(std::vector<scan_scope::Exclusion>& exclusions) const {
    for (scan_scope::Exclusion& exclusion : exclusions) {
        for (const Firmlink& link : firmlinks) {
            const std::array<std::pair<std::string_view, std::string_view>, 2> directions = {
                std::pair<std::string_view, std::string_view>{link.path, link.dataVolumePath},
                std::pair<std::string_view, std::string_view>{link.dataVolumePath, link.path}};
            for (const auto& [from, to] : directions) {
                std::string candidate;
                // Exclusion inside the link: with "/Users" linked to "/D/Users", excluding
                // "/Users/a" also excludes "/D/Users/a", and the reverse direction maps
                // "/D/Users/a" to "/Users/a".
                if (at_or_below(exclusion.path(), from)) {
                    candidate = join_below(to, exclusion.path(), from);
                } else if (at_or_below(from, exclusion.path())) {
                    // Exclusion above the link: excluding "/D" covers "/D/Users", so the whole of
                    // "/Users" has to be excluded as well.
                    candidate = std::string(to);
                } else {
                    continue;
                }
                const auto& aliases = exclusion.alias_paths();
                const bool known = same_path(candidate, exclusion.path()) ||
                                   std::any_of(aliases.begin(), aliases.end(), [&](const std::string& alias) {
                                       return same_path(alias, candidate);
                                   });
                if (!known) exclusion.add_alias(std::move(candidate));
            }
        }
    }
}

Environment Environment::native() {
    Environment environment;
    // The identity is read from the opened directory handle, not by a second lookup of the path,
    // so it belongs to the folder that was opened.
    environment.identity = [](std::string_view path) -> platform::PlatformResult<platform::ObjectIdentity> {
        auto directory = platform::open_directory(path);
        if (!directory) return std::unexpected(directory.error());
        auto status = platform::metadata(directory->get());
        if (!status) return std::unexpected(status.error());
        return status->identity();
    };
    environment.mounts = [] { return platform::read_mounts(); };
    return environment;
}

namespace {

// `discover_with` once the data volume has been looked up: `discover` looks
// it up before reading the firmlinks list and hands the answer on.
EngineResult<Discovery> discover_with(
    std::string_view firmlinksText, const Environment& environment,
    const platform::PlatformResult<platform::ObjectIdentity>& dataIdentity) {
    auto rootIdentity = environment.identity("/");
    if (!rootIdentity) return fail(EngineError::RootUnavailable);
    // No data volume: `firmlinksText` is ignored and `firmlinks` stays empty. A lookup that failed
    // for another reason ends the discovery, because treating it as absence would pick the wrong
    // layout.
    if (!dataIdentity) {
        if (!absent(dataIdentity.error())) return fail(EngineError::RootUnavailable);
        Discovery discovery;
        discovery.roots.push_back(sessions::grant("/", *rootIdentity));
        auto mounted = local_disk_roots(environment);
        if (!mounted) return fail(mounted.error());
        for (auto& root : *mounted) discovery.roots.push_back(std::move(root));
        return discovery;
    }

    Discovery discovery;
    std::set<std::string, std::less<>> seen;
    std::size_t start = 0;
    while (start < firmlinksText.size()) {
        std::size_t end = firmlinksText.find('\n', start);
        if (end == std::string_view::npos) end = firmlinksText.size();
        std::string_view line = firmlinksText.substr(start, end - start);
        // Steps over the newline. For a last line without one, `start` ends up past the text and
        // the loop stops.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;

        const auto parts = fields(line);
        // One malformed line rejects the whole list, so no scan starts from a partly understood
        // one.
        if (parts.size() != 2) return fail(EngineError::InvalidRoot);
        const std::string_view path = parts[0];
        if (!platform::strict_path(path) || path == "/") return fail(EngineError::InvalidRoot);
        std::string_view relative = path;
        while (relative.starts_with('/')) relative.remove_prefix(1);
        // The second field must repeat the first without its leading slash, as in "/Users" and
        // "Users".
        if (parts[1] != relative) return fail(EngineError::InvalidRoot);
        if (!seen.emplace(path).second) return fail(EngineError::InvalidRoot);
        // Counted after the insert, so `maxFirmlinks` entries pass. Entries skipped below as
        // absent count too.
        if (seen.size() > maxFirmlinks) return fail(EngineError::ResourceLimit);

        const std::string dataPath = environment.dataVolume + "/" + std::string(parts[1]);
        auto linked = environment.identity(path);
        auto onData = environment.identity(dataPath);
        // A link missing on both sides is simply not present on this machine. The value tests come
        // first because `error()` may be called only on a failed result.
        if (!linked && !onData && absent(linked.error()) && absent(onData.error())) continue;
        // Both paths must lead to the same object on the data volume. A link found on one side
        // only fails here, and the order of the tests keeps the dereferences valid.
        if (!linked || !onData || *linked != *onData || linked->device != dataIdentity->device) {
            return fail(EngineError::RootUnavailable);
        }
        discovery.roots.push_back(sessions::grant(std::string(path), *linked));
        discovery.firmlinks.push_back(Firmlink{std::string(path), dataPath});
    }
    // Must run before "/" and the data volume are appended, which would make the list non-empty.
    // An empty list, or one whose links are all absent, therefore fails.
    if (discovery.roots.empty()) return fail(EngineError::RootUnavailable);
    discovery.roots.push_back(sessions::grant("/", *rootIdentity));
    discovery.roots.push_back(sessions::grant(environment.dataVolume, *dataIdentity));
    return discovery;
}

}  // namespace

EngineResult<Discovery> discover_with(std::string_view firmlinksText, const Environment& environment) {
    return discover_with(firmlinksText, environment, environment.identity(environment.dataVolume));
}

EngineResult<Discovery> discover(const Environment& environment) {
    auto dataIdentity = environment.identity(environment.dataVolume);
    if (!dataIdentity) {
        // The empty text is not parsed, as an absent data volume takes the branch that returns
        // before the list is read.
        if (absent(dataIdentity.error())) return discover_with("", environment, dataIdentity);
        return fail(EngineError::RootUnavailable);
    }

    // The firmlinks list must be a regular file of the superuser that nobody
    // else may write, and the file read must be the file checked.
    auto folder = platform::open_directory(environment.firmlinksFolder);
    if (!folder) return fail(EngineError::RootUnavailable);
    auto trusted = [](const platform::Stat& status) {
        // For example, mode 0644 passes, while 0664 fails on the group write bit.
        return status.is_regular() && status.uid == 0 && (status.mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    auto checked = platform::metadata_at(folder->get(), firmlinksFileName);
    if (!checked || !trusted(*checked)) return fail(EngineError::RootUnavailable);
    auto file = platform::open_readonly_nofollow_at(folder->get(), firmlinksFileName);
    if (!file) return fail(EngineError::RootUnavailable);
    // Metadata is read again from the open file, because the name could have come to mean another
    // file since the first check; a different identity then fails.
    auto opened = platform::metadata(file->get());
    if (!opened || !trusted(*opened) || opened->identity() != checked->identity()) {
        return fail(EngineError::RootUnavailable);
    }
    // One byte more than allowed, so an oversized file can be told from one that just fits. With a
    // limit of 10, a 10-byte file leaves `filled` at 10 and passes, while a longer one reaches 11
    // and is refused.
    std::string text(maxFirmlinksBytes + 1, '\0');
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so reading goes on from `filled` until end of
    // file or a full buffer.
    while (filled < text.size()) {
        auto read =
            platform::read_at(file->get(), std::as_writable_bytes(std::span(text)).subspan(filled), filled);
        if (!read) return fail(EngineError::RootUnavailable);
        if (*read == 0) break;
        filled += *read;
    }
    if (filled > maxFirmlinksBytes) return fail(EngineError::RootUnavailable);
    text.resize(filled);
    if (!utf8::valid(text)) return fail(EngineError::RootUnavailable);
    return discover_with(text, environment, dataIdentity);
}

EngineResult<std::vector<RootHandle>> begin_startup_session(Engine::Impl& engine,
                                                            const std::string& sessionId,
                                                            const std::vector<std::string>& exclusions,
                                                            const Environment& environment) {
    // Checked before the scan is reserved, so a refusal here leaves nothing to settle. 128
    // exclusions are accepted, 129 are not.
    if (!sessions::valid_session_id(sessionId) || exclusions.size() > sessions::maxExclusionsPerRequest) {
        return fail(EngineError::InvalidSession);
    }
    auto scan = sessions::start_private_scan(engine);
    if (!scan) return fail(scan.error());

    auto failed = [&](EngineError error) {
        // No completed scan: the last-scan settlement of this scan can be
        // claimed as a no-op.
        lifecycle::no_completed_scan(scan->reservation);
        return fail(error);
    };
    auto discovery = discover(environment);
    if (!discovery) return failed(discovery.error());
    std::vector<scan_scope::Exclusion> captured;
    captured.reserve(exclusions.size());
    for (const std::string& path : exclusions) {
        auto exclusion = scan_scope::Exclusion::create(path);
        if (!exclusion) return failed(exclusion.error());
        captured.push_back(std::move(*exclusion));
    }
    // Needs the firmlinks from `discover` and must precede the install, which takes the exclusions
    // away by move.
    discovery->expand(captured);
    auto roots = sessions::install_owned_session_mode(engine, sessionId, std::move(discovery->roots),
                                                      std::move(captured), scan->reservation,
                                                      std::move(scan->lease), true);
    // The lease has been moved out, but the reservation was passed by reference and can still be
    // settled here. The install's own error is returned unchanged.
    if (!roots) lifecycle::no_completed_scan(scan->reservation);
    return roots;
}

}  // namespace mvengine::startup

namespace mvengine {

EngineResult<std::vector<RootHandle>> Engine::beginStartupSession(
    const std::string& sessionId, const std::vector<std::string>& exclusions) const {
    return at_boundary([&] { return startup::begin_startup_session(*impl_, sessionId, exclusions); });
}

}  // namespace mvengine
