// Folders held open across the walks of one run, so that a walk that passes
// through a folder it already holds costs one status query instead of a new
// open.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/opens.h"

namespace mvengine::platform {

// Directory descriptors a caller keeps for the length of one run, one thread
// at a time. A walk still examines every name on its way, from the folder
// above it, at the moment it passes; only the open that would follow is
// saved when a folder with the identity just examined is already held. While
// a descriptor is open its object cannot be freed, so its identity cannot be
// taken by a new object: the held folder is the examined one, wherever it
// has been moved since. What the names lead to is never remembered.
//
// Descriptors handed out are borrowed: they stay open until `trim` or the
// object's end. Call `trim` only when none of them is in use any more.
class HeldFolders {
public:
    // Holds at most `limit` folders after each `trim`.
    explicit HeldFolders(std::size_t limit = defaultLimit) : limit_(limit) {}
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;

    static constexpr std::size_t defaultLimit = 64;

    // "/", opened once.
    PlatformResult<int> root();

    // What `open_examined_directory_at` answers for the directory `name` in
    // `dirfd` whose status `examined` was just taken: a held folder of that
    // identity, else a new open (which is then held). A dataless or
    // non-directory `examined` is refused as there.
    PlatformResult<int> open_examined_at(int dirfd, std::string_view name, const Stat& examined);

    // `open_directory` through the held folders: from "/", each component
    // examined without following a link, then opened or found held.
    PlatformResult<int> open_directory(std::string_view path);

    // `status_of_final_name` with the parent opened as `open_directory` does.
    PlatformResult<Stat> status_of_final_name(std::string_view path);

    // Closes the least recently used folders beyond the limit.
    void trim();

    // The number of folders held now.
    std::size_t size() const noexcept { return held_.size(); }

private:
    struct Held {
        ObjectIdentity identity;
        UniqueFd fd;
        std::uint64_t used = 0;
    };

    std::size_t limit_;
    std::uint64_t clock_ = 0;
    UniqueFd root_;
    std::vector<Held> held_;
};

}  // namespace mvengine::platform
