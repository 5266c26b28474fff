/*
 * Checks that scan roots and left-out locations are still the objects once captured, and decides
 * which paths a walk leaves out. An exclusion starts from a typed path or a saved location, keeps
 * the identity found at that moment, and is compared with the disk again by `validate_typed`.
 * Names are compared through `component_key` both in `matches`, which takes a whole path, and in
 * the index, which goes one name at a time, so the two agree on names. The index copies paths and
 * identities when it is built, so aliases have to be added before that.
 */
#include "scan/scan_scope.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/path_fold.h"
#include "platform/opens.h"

namespace mvengine::scan_scope {

using platform::ObjectIdentity;
using platform::PlatformError;
using platform::PlatformErrorKind;
using platform::PlatformResult;
using platform::Stat;
using platform::UniqueFd;

namespace {

std::vector<std::string> keys_of(std::string_view path) {
    std::vector<std::string> keys;
    for (std::string_view component : path_fold::split_components(path)) {
        keys.push_back(component_key(component));
    }
    return keys;
}

}  // namespace

SavedScanError saved_location_error(const PlatformError& error) noexcept {
    const std::optional<int> number = error.error_number();
    // The error number is looked at before the kind, so these two count as a changed location
    // whatever kind the error carries; an error without a number equals neither and falls through
    // to the kind.
    if (number == ENOTDIR || number == ELOOP) return SavedScanError::LocationChanged;
    if (error.kind() == PlatformErrorKind::InvalidData || error.kind() == PlatformErrorKind::NotADirectory) {
        return SavedScanError::LocationChanged;
    }
    return SavedScanError::LocationUnavailable;
}

std::expected<void, SavedScanError> same_saved_object(const Stat& status,
                                                      const RememberedLocation& location) noexcept {
    // Without a birth time on either side (a file system that keeps none)
    // the identity is device and inode; a birth time on one side only cannot
    // be matched.
    const bool bornKnown = status.creation_seconds > 0;
    // Runs before device and inode are compared: with 0 seconds on disk and 1700000000 saved, the
    // answer is `IdentityUnavailable` even if the inode differs too.
    if (bornKnown != (location.createdSeconds > 0)) return std::unexpected(SavedScanError::IdentityUnavailable);
    // The cast is reached only when the seconds are above 0, so a negative time cannot wrap into a
    // match.
    const bool sameBirth = !bornKnown || (static_cast<std::uint64_t>(status.creation_seconds) == location.createdSeconds &&
                                          status.creation_nanoseconds == static_cast<std::int64_t>(location.createdNanos));
    if (status.device != location.device || status.inode != location.inode || !sameBirth) {
        return std::unexpected(SavedScanError::LocationChanged);
    }
    // An object that is neither a directory nor a regular file fails both halves, which is how
    // `from_saved` turns away a symbolic link without a test of its own.
    const bool kindAgrees =
        (status.is_directory() && location.directory) || (status.is_regular() && !location.directory);
    if (!kindAgrees) return std::unexpected(SavedScanError::LocationChanged);
    return {};
}

PlatformResult<UniqueFd> RootGrant::validate() const {
    auto opened = open_checked();
    if (!opened) return std::unexpected(opened.error());
    return std::move(opened->directory);
}

PlatformResult<RootGrant::Opened> RootGrant::open_checked() const {
    auto directory = platform::open_directory(path);
    if (!directory) return std::unexpected(directory.error());
    // Read from the open descriptor, not from the path again, so the identity checked belongs to
    // the very directory handed back.
    auto status = platform::metadata(directory->get());
    if (!status) return std::unexpected(status.error());
    if (status->identity() != identity) return std::unexpected(PlatformError::invalid_data());
    return Opened{std::move(*directory), *status};
}

std::string component_key(std::string_view component) {
    if (auto folded = path_fold::fold(component)) return std::move(*folded);
    std::string raw("\xFF");
    raw.append(component);
    return raw;
}

Exclusion::Exclusion(std::string path, ObjectIdentity identity, bool directory)
    : path_(std::move(path)), identity_(identity), directory_(directory) {
    // Reads the member, since the parameter has been moved from by now. The path's keys come
    // first, and each alias adds one more list.
    keys_.push_back(keys_of(path_));
}

void Exclusion::add_alias(std::string aliasPath) {
    // Has to come before the next line, which moves the text out of `aliasPath`.
    keys_.push_back(keys_of(aliasPath));
    aliases_.push_back(std::move(aliasPath));
}

EngineResult<Exclusion> Exclusion::create(std::string_view path) {
    if (!platform::strict_path(path)) return std::unexpected(EngineError::InvalidRoot);
    auto status = platform::status_of_final_name(path);
    if (!status) return std::unexpected(EngineError::RootUnavailable);
    if (status->is_symlink()) return std::unexpected(EngineError::InvalidRoot);
    return Exclusion(std::string(path), status->identity(), status->is_directory());
}

std::expected<Exclusion, SavedScanError> Exclusion::from_saved(const RememberedLocation& location) {
    if (!platform::strict_path(location.path)) return std::unexpected(SavedScanError::InvalidScope);
    auto status = platform::status_of_final_name(location.path);
    if (!status) return std::unexpected(saved_location_error(status.error()));
    if (auto same = same_saved_object(*status, location); !same) return std::unexpected(same.error());
    return Exclusion(location.path, status->identity(), location.directory);
}

EngineResult<void> Exclusion::validate_typed() const {
    auto status = platform::status_of_final_name(path_);
    if (!status) {
        // Running out of descriptors says nothing about the object, so it is kept apart from a
        // stale scan.
        return std::unexpected(status.error().is_descriptor_exhaustion() ? EngineError::ResourceLimit
                                                                         : EngineError::StaleScan);
    }
    if (status->identity() != identity_ || status->is_symlink())
        return std::unexpected(EngineError::StaleScan);
    return {};
}

bool Exclusion::matches(std::string_view path) const {
    const std::vector<std::string> candidate = keys_of(path);
    for (const std::vector<std::string>& excluded : keys_) {
        if (candidate.size() < excluded.size()) continue;
        // A longer path can only match below a directory. With directory "/a/b" excluded, "/a/b/c"
        // matches on its first two keys, while "/a/bc" does not, because whole components are
        // compared.
        if (candidate.size() > excluded.size() && !directory_) continue;
        if (std::equal(excluded.begin(), excluded.end(), candidate.begin())) return true;
    }
    return false;
}

std::vector<std::string> Exclusion::paths() const {
    std::vector<std::string> all{path_};
    all.insert(all.end(), aliases_.begin(), aliases_.end());
    return all;
}

ExclusionIndex::ExclusionIndex(const std::vector<Exclusion>& exclusions) : nodes_(1) {
    for (const Exclusion& exclusion : exclusions) {
        identities_.insert(exclusion.identity());
        for (const std::string& path : exclusion.paths()) {
            std::uint32_t node = 0;
            for (std::string_view component : path_fold::split_components(path)) {
                std::string key = component_key(component);
                auto found = nodes_[node].children.find(key);
                if (found == nodes_[node].children.end()) {
                    // Nodes refer to each other by index because growing `nodes_` may move them.
                    // "/a/b" then "/a/c" gives a=1, b=2, c=3, with node 1 shared.
                    const auto next = static_cast<std::uint32_t>(nodes_.size());
                    nodes_[node].children.emplace(std::move(key), next);
                    nodes_.emplace_back();
                    node = next;
                } else {
                    node = found->second;
                }
            }
            // An excluded node may still have children, as when both "/a" and "/a/b" are excluded.
            nodes_[node].excluded = true;
        }
    }
}

std::uint32_t ExclusionIndex::state_for_path(std::string_view path) const {
    std::uint32_t node = 0;
    for (std::string_view component : path_fold::split_components(path)) {
        // Only the position is kept and the excluded flag is dropped, so the scanner tests a root
        // with `root_excluded` before asking for its state.
        node = step(node, component).state;
        if (node == offTrie) break;
    }
    return node;
}

ExclusionIndex::Step ExclusionIndex::step(std::uint32_t state, std::string_view rawName) const {
    // `offTrie` must be tested first, as it is no valid index into `nodes_`. A node without
    // children answers before the name is folded.
    if (state == offTrie || nodes_[state].children.empty()) return {};
    const auto found = nodes_[state].children.find(component_key(rawName));
    if (found == nodes_[state].children.end()) return {};
    return {nodes_[found->second].excluded, found->second};
}

}  // namespace mvengine::scan_scope
