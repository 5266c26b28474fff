// The scope of a scan: the roots the engine authorized and the locations
// left out of the walk, each captured with its identity, and the one rule by
// which a path is judged excluded. The scanner, saved sessions and the
// remembered-locations checks all judge exclusions through this module, so a
// path is excluded in all of them or in none.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "MVEngine/EngineError.h"
#include "MVEngine/RememberedLocations.h"
#include "MVEngine/ScanSessions.h"
#include "platform/descriptors.h"
#include "platform/errors.h"
#include "platform/status.h"

namespace mvengine::scan_scope {

// A scan root as the engine authorized it.
struct RootGrant {
    std::string id;                     // the root handle's id
    std::string path;                   // canonical absolute path, strict form
    platform::ObjectIdentity identity;  // the directory's identity when authorized

    // The directory as `open_checked` found it.
    struct Opened {
        platform::UniqueFd directory;
        platform::Stat status;
    };

    // Opens the path from "/" without following links and checks that the
    // directory is still the authorized one (else `InvalidData`).
    platform::PlatformResult<platform::UniqueFd> validate() const;
    // `validate`, also answering the status the check read, for callers that
    // need it.
    platform::PlatformResult<Opened> open_checked() const;

    bool operator==(const RootGrant&) const = default;
};

// A location left out of the walk, captured with its identity. Paths are
// compared component by component after folding (folding only ever widens
// what is left out); the identity catches the location under any other name.
class Exclusion {
public:
    // Captures `path`: strict form, else `InvalidRoot`; its parent must open
    // and its final name must be examinable, else `RootUnavailable`; a
    // symbolic link is `InvalidRoot`.
    static EngineResult<Exclusion> create(std::string_view path);

    // Captures a location remembered in saved settings and checks that the
    // same object is still there.
    static std::expected<Exclusion, SavedScanError> from_saved(const RememberedLocation& location);

    // An exclusion from parts already checked by the caller.
    Exclusion(std::string path, platform::ObjectIdentity identity, bool directory);

    // Adds a further path under which the same location is reached (the
    // startup-disk session adds its firmlink aliases).
    void add_alias(std::string aliasPath);

    // Success when the path still names the same object and it is not a
    // symbolic link; `ResourceLimit` when descriptors ran out, `StaleScan`
    // otherwise.
    EngineResult<void> validate_typed() const;

    // Whether `path` is the location, or (for a directory) lies below it,
    // under its path or one of its aliases.
    bool matches(std::string_view path) const;

    // The path followed by the alias paths.
    std::vector<std::string> paths() const;

    const std::string& path() const noexcept { return path_; }
    const std::vector<std::string>& alias_paths() const noexcept { return aliases_; }
    const platform::ObjectIdentity& identity() const noexcept { return identity_; }
    bool directory() const noexcept { return directory_; }

    bool operator==(const Exclusion& other) const noexcept {
        return path_ == other.path_ && aliases_ == other.aliases_ && identity_ == other.identity_ &&
               directory_ == other.directory_;
    }

private:
    std::string path_;
    std::vector<std::string> aliases_;
    platform::ObjectIdentity identity_;
    bool directory_ = false;
    // The comparison keys of the path and of each alias, component by component.
    std::vector<std::vector<std::string>> keys_;
};

// The comparison key of one path component: its folded form, or (bytes that
// are not UTF-8 cannot be folded) the raw bytes behind a 0xFF marker that no
// folded text contains.
std::string component_key(std::string_view component);

// A saved location's failed open or status: a path that now leads through
// something else (a component that is no longer a directory, a link where a
// folder was, another object) is `LocationChanged`; anything else (missing,
// refused, failing) is `LocationUnavailable`.
SavedScanError saved_location_error(const platform::PlatformError& error) noexcept;

// Whether `status` is the very object a saved location names: with a birth
// time on one side only it cannot be told from another object that reused
// the inode (`IdentityUnavailable`); another device, inode, birth time or
// kind is `LocationChanged`. Without one on either side, device and inode
// are the identity.
std::expected<void, SavedScanError> same_saved_object(const platform::Stat& status,
                                                      const RememberedLocation& location) noexcept;

// The excluded paths as a trie of component keys, so that the walk carries
// each directory's position in it and tests an entry with one lookup (and
// none at all once a directory lies off every excluded path), and the
// excluded identities as a set.
class ExclusionIndex {
public:
    static constexpr std::uint32_t offTrie = std::numeric_limits<std::uint32_t>::max();

    struct Step {
        bool excluded = false;
        std::uint32_t state = offTrie;
    };

    explicit ExclusionIndex(const std::vector<Exclusion>& exclusions);

    // The position of a path: walked from "/".
    std::uint32_t state_for_path(std::string_view path) const;

    // One level down with a raw name; the entry is excluded when its path is
    // an excluded path. (What lies below an excluded directory is never
    // reached: the directory itself is not entered.)
    Step step(std::uint32_t state, std::string_view rawName) const;

    bool excluded_identity(const platform::ObjectIdentity& identity) const {
        return !identities_.empty() && identities_.contains(identity);
    }

private:
    struct Node {
        std::unordered_map<std::string, std::uint32_t> children;
        bool excluded = false;
    };
    std::vector<Node> nodes_;
    std::unordered_set<platform::ObjectIdentity> identities_;
};

}  // namespace mvengine::scan_scope
