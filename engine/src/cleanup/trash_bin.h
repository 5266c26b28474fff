// The Trash listing: what lies in the account's freedesktop.org Trash
// folders (the "files" folder of the home trash and of each volume's trash),
// split into the engine's own items and everything else.
//
// An item is the engine's own only when the journal proves that a journalled
// move put this very object there and that it has not changed since: its
// full identity (device, inode and birth time, so that a later object given
// a reused inode number is never mistaken for it) and its path equal what the
// journal recorded at the destination, its kind is the recorded one, a file
// or link still has its planned modification time and size, and a folder
// still has its planned modification time and nothing below it changed after
// the move (a folder the user put more into is the user's). Whatever cannot
// be proven so is the user's, and only own items may ever be deleted by Empty
// Trash. The listing only reads; Empty Trash (trash_bin_removal.h) builds on
// it.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cleanup/journal.h"
#include "platform/status.h"

namespace mvengine::trash_bin {

// The most nodes one entry's subtree walk visits.
inline constexpr std::uint64_t subtreeNodeLimit = 500'000;

// A moment as a status gives it.
struct Instant {
    std::int64_t secs = 0;
    std::int64_t nsec = 0;

    auto operator<=>(const Instant&) const = default;
};

// The Trash roots (the "files" folders searched), in order: the home trash's
// ("<home>/.local/share/Trash/files", the home's links resolved), then, for
// each folder of `volumeTops` in ascending order (compared component by
// component), the administrator's "$top/.Trash/$uid/files" when "$top/.Trash"
// is a sticky folder that is not a link, and "$top/.Trash-$uid/files"; a
// volume's Trash folder must be a directory owned by `uid`. A root is kept
// when its status can be read without following a link at any level; the
// same folder reached twice is kept once.
std::vector<std::string> resolve_trash_roots(std::string_view home, ::uid_t uid,
                                             const std::vector<std::string>& volumeTops);

// The mount points of the mount table whose file systems may hold Trash
// folders: not the kernel's pseudo file systems and memory-backed ones, nor
// user-space or network file systems, whose status queries may hang. Empty
// when the table cannot be read.
std::vector<std::string> volume_tops();

// One journalled move: the attribution of an own item.
struct Moved {
    std::string operation_id;
    // The destination the outcome recorded, when it recorded one: its exact
    // bytes where the journal kept them, else its display text.
    std::optional<std::string> destination;
    // `destination` holds the exact bytes.
    bool exact_destination = false;
    journal::IdentRec planned;
    journal::DestinationKind kind = journal::DestinationKind::RegularFile;
    // When the moving operation ended (whole seconds), when it did.
    std::optional<std::uint64_t> ended_secs;
};

// Moves by the full identity of the object at the destination. An object
// that left under several names (hard links) was moved once per name, each
// to a destination of its own, and every one of them is kept.
using Attribution = std::unordered_map<platform::ObjectIdentity, std::vector<Moved>>;

// Every item of `operations` that was trashed and whose destination identity,
// with a birth time, and kind were recorded; a later item with the same key
// and the same destination replaces an earlier one. A destination recorded
// without a birth time (or with the 0 and 0 of a file system that keeps none)
// proves nothing and is left out.
Attribution attribution(const std::vector<journal::OperationRecord>& operations);

// A file (or link) of an entry that has more names than the entry holds:
// a hard link elsewhere, in or out of the Trash. Its space comes free only
// with the last of its names.
struct LinkedNode {
    platform::ObjectIdentity identity;
    std::uint64_t link_count = 0;
    // Its names inside the entry.
    std::uint64_t names = 0;
    std::uint64_t allocated_bytes = 0;

    bool operator==(const LinkedNode&) const = default;
};

// One object directly inside a root.
struct TrashEntry {
    // Measured for own entries only (nothing reads the size of a user's);
    // absent when the subtree could not be measured. An object listed under
    // several own names counts under the first of them only, and its other
    // names hold 0.
    std::optional<std::uint64_t> allocated_bytes;
    // Of the measured subtree, the bytes of its nodes all of whose names lie
    // inside it (folders included): what deleting the entry frees by itself.
    // Absent with `allocated_bytes`.
    std::optional<std::uint64_t> contained_bytes = std::nullopt;
    // The subtree's other nodes, each once, in walk order: those with a name
    // outside the entry. A file entry with several names is its own one node.
    std::vector<LinkedNode> linked = {};
    std::string name;  // raw bytes
    std::string path;
    // The operation that moved it there; absent for a user item.
    std::optional<std::string> own;
    std::size_t root_index = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_secs = 0;
    std::int64_t mtime_nsec = 0;
    std::uint64_t size = 0;
    journal::BirthTime birth;
    // The object's link count: how many names it has, here and elsewhere.
    std::uint64_t link_count = 0;
    bool folder = false;
    // An own folder: nothing below it may have changed status at or after
    // this moment, the time of its move.
    std::optional<Instant> contents_bound;
};

struct TrashListing {
    std::vector<std::string> roots;
    std::vector<TrashEntry> entries;  // by root index, then by name bytes
    // A root each time its folder or one of its entries could not be read.
    std::vector<std::string> unreadable;

    std::uint64_t ours_count() const noexcept;
    std::uint64_t user_count() const noexcept;
    // What deleting every own entry would free (`freeing`), saturating: a
    // file that keeps a name elsewhere adds nothing, as its data stays.
    std::uint64_t ours_bytes() const noexcept;
};

// What deleting one entry of a set of entries frees.
struct Freeing {
    // Absent when the entry's size is not known.
    std::optional<std::uint64_t> bytes;
    // Of `bytes`, the space of nodes that also have names in other entries
    // of the set: it comes free only once those are deleted too.
    std::uint64_t shared_bytes = 0;
    // The space of the entry's nodes that keep a name outside the set: the
    // other name keeps their data, so deleting frees none of it.
    std::uint64_t kept_bytes = 0;
};

// What deleting all of `entries` together frees, entry by entry in the same
// order. A node with several names frees its space only when every one of
// its names lies in the set; that space counts once, at the first entry that
// holds one of them.
std::vector<Freeing> freeing(const std::vector<const TrashEntry*>& entries);

// Lists every root. Own items whose journalled destination lies directly in
// a root are also looked up by that path, so that they stay visible where
// the root itself cannot be listed. Every name of an object that the journal
// recorded as a destination of its move is own.
TrashListing list_trash(const std::vector<std::string>& roots,
                        const std::vector<journal::OperationRecord>& operations);

// The entry for the object `name` (at `path`) in the folder `parentFd` (-1:
// the folder is opened from the path), whose status is `status`.
TrashEntry make_entry(int parentFd, const std::string& path, const std::string& name, std::size_t rootIndex,
                      const platform::Stat& status, const Attribution& attribution);

// Whether nothing below the folder `name` in `parentFd` (whose status is
// `status`) changed status at or after `bound`: the whole subtree could be
// read, on the folder's own volume, within the node limit, and every node
// below the folder has an earlier status-change time.
bool contents_unchanged_since(int parentFd, std::string_view name, const platform::Stat& status, Instant bound);

}  // namespace mvengine::trash_bin
