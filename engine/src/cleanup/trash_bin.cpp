// The Trash listing.
#include "cleanup/trash_bin.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cleanup/trash_bin_support.h"
#include "cleanup/trash_location.h"
#include "common/checked_arithmetic.h"
#include "common/path_fold.h"
#include "common/utf8.h"
#include "platform/directory.h"
#include "platform/opens.h"
#include "platform/profile.h"
#include "platform/storage_calls.h"
#include "platform/volume.h"

namespace mvengine::trash_bin {

namespace {

constexpr std::uint16_t stickyBit = 01000;
constexpr std::uint64_t blockBytes = 512;

bool component_less(std::string_view first, std::string_view second) {
    const std::vector<std::string_view> a = path_fold::split_components(first);
    const std::vector<std::string_view> b = path_fold::split_components(second);
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

using checked::saturating_add;

std::uint64_t allocated_of(const platform::Stat& status) {
    const auto blocks = static_cast<std::uint64_t>(std::max<std::int64_t>(status.blocks, 0));
    if (blocks > std::numeric_limits<std::uint64_t>::max() / blockBytes) return std::numeric_limits<std::uint64_t>::max();
    return blocks * blockBytes;
}

Instant change_of(const platform::Stat& status) {
    return Instant{status.change_seconds, status.change_nanoseconds};
}

std::optional<journal::DestinationKind> kind_of(const platform::Stat& status) {
    if (status.is_regular()) return journal::DestinationKind::RegularFile;
    if (status.is_directory()) return journal::DestinationKind::Directory;
    if (status.is_symlink()) return journal::DestinationKind::Symlink;
    return std::nullopt;
}

// ---------------------------------------------------------------- roots

// The status of the strict `path`'s final name, reached without following a
// link at any level.
std::optional<platform::Stat> status_of(std::string_view path) {
    if (!platform::strict_path(path)) return std::nullopt;
    auto status = platform::status_of_final_name(path);
    if (!status) return std::nullopt;
    return *status;
}

bool owned_directory(std::string_view path, ::uid_t uid) {
    const std::optional<platform::Stat> status = status_of(path);
    return status && status->is_directory() && status->uid == uid;
}

// The volume Trash folders of `top` that may hold the user's items.
std::vector<std::string> volume_trashes(const std::string& top, ::uid_t uid) {
    std::vector<std::string> trashes;
    const std::string shared = platform::child_path(top, trash_location::sharedTrashName);
    if (const std::optional<platform::Stat> status = status_of(shared);
        status && status->is_directory() && (status->mode & stickyBit) != 0) {
        const std::string own = trash_location::shared_trash_path(top, uid);
        if (owned_directory(own, uid)) trashes.push_back(own);
    }
    const std::string own = trash_location::private_trash_path(top, uid);
    if (owned_directory(own, uid)) trashes.push_back(own);
    return trashes;
}

// ---------------------------------------------------------------- subtrees

// What one walk of an entry's subtree found.
struct Subtree {
    // Absent when the subtree could not be measured.
    std::optional<std::uint64_t> allocated_bytes;
    // Of those, the bytes of the nodes with every name inside the subtree.
    std::uint64_t contained_bytes = 0;
    // The nodes with a name outside the subtree.
    std::vector<LinkedNode> linked;
    // Every node below the top was read, and lies on the top's volume.
    bool fully_read = true;
    // The latest status change of a node below the top.
    Instant latest_change_below{std::numeric_limits<std::int64_t>::min(), 0};
};

// The nodes of one walk that have more than one name, in the order first
// met, with the names met of each.
class LinkedNodes {
public:
    void add(const platform::Stat& status) {
        const auto [found, added] = index_.emplace(status.identity(), nodes_.size());
        if (added) {
            nodes_.push_back(LinkedNode{.identity = status.identity(),
                                        .link_count = status.nlink,
                                        .names = 0,
                                        .allocated_bytes = allocated_of(status)});
        }
        ++nodes_[found->second].names;
    }

    // Moves the nodes whose every name was met into `contained`, and hands
    // over the others.
    std::vector<LinkedNode> split(std::uint64_t& contained) && {
        std::vector<LinkedNode> outside;
        for (LinkedNode& node : nodes_) {
            if (node.names >= node.link_count) {
                contained = saturating_add(contained, node.allocated_bytes);
            } else {
                outside.push_back(std::move(node));
            }
        }
        return outside;
    }

private:
    std::vector<LinkedNode> nodes_;
    std::unordered_map<platform::ObjectIdentity, std::size_t> index_;
};

// Walks the subtree of `name` in `parentFd` depth-first, counting the
// allocated bytes of every node on the top's volume once per inode, entering
// nothing on another volume and following no link. A file with several names
// is set apart until the walk knows whether all of them lie inside.
Subtree walk_subtree(int parentFd, std::string_view name, const platform::Stat& top) {
    Subtree walked;
    std::uint64_t contained = 0;
    bool measured = true;
    LinkedNodes linked;
    const auto count = [&](const platform::Stat& status) {
        // A folder's link count counts its subfolders, not other names.
        if (status.nlink > 1 && !status.is_directory()) return linked.add(status);
        contained = saturating_add(contained, allocated_of(status));
    };
    const auto unreadable = [&] {
        measured = false;
        walked.fully_read = false;
    };

    count(top);
    std::vector<platform::Directory> stack;
    const auto enter = [&](int fd, std::string_view child, const platform::Stat& status) {
        if (stack.size() >= depthLimit) return unreadable();
        auto opened = platform::open_examined_directory_at(fd, child, status);
        if (!opened) return unreadable();
        auto directory = platform::Directory::create(std::move(*opened));
        if (!directory) return unreadable();
        stack.push_back(std::move(*directory));
    };
    if (top.is_directory()) enter(parentFd, name, top);

    std::uint64_t visited = 1;
    platform::DirectoryEntry child;
    while (!stack.empty()) {
        auto next = stack.back().next_entry_into(child);
        if (!next || !*next) {
            if (!next) unreadable();
            stack.pop_back();
            continue;
        }
        const int fd = stack.back().fd();
        std::optional<platform::Stat> status = child.status;
        if (!status) {
            auto examined = platform::metadata_at(fd, child.name);
            if (!examined) {
                walked.fully_read = false;
                continue;
            }
            status = *examined;
        }
        if (++visited > subtreeNodeLimit) {
            unreadable();
            break;
        }
        walked.latest_change_below = std::max(walked.latest_change_below, change_of(*status));
        if (!platform::on_same_volume(top, *status)) {
            walked.fully_read = false;
            continue;
        }
        count(*status);
        if (status->is_directory()) enter(fd, child.name, *status);
    }
    if (measured) {
        walked.linked = std::move(linked).split(contained);
        std::uint64_t total = contained;
        for (const LinkedNode& node : walked.linked) total = saturating_add(total, node.allocated_bytes);
        walked.allocated_bytes = total;
        walked.contained_bytes = contained;
    }
    return walked;
}

// Runs `body` with the folder `parentFd`, or, when that is -1, with the
// folder of `path` opened from "/"; false when it cannot be opened.
template <class Body>
bool with_parent(int parentFd, std::string_view path, Body&& body) {
    if (parentFd >= 0) {
        body(parentFd);
        return true;
    }
    if (!platform::strict_path(path) || path == "/") return false;
    auto opened = platform::open_directory(platform::parent_and_name(path).first);
    if (!opened) return false;
    body(opened->get());
    return true;
}

// ---------------------------------------------------------------- ownership

// The moment from which on nothing below a moved folder may have changed: the
// folder's own status change, which its move into the Trash made, and at the
// latest the end of the second in which the moving operation ended (a later
// change of the folder itself does not widen it). Times come from a coarse
// clock, so a change within the tick of the move carries this very moment: a
// change at the bound is a change, and only a strictly earlier time proves a
// node untouched (a folder written to just before its move is the user's).
Instant contents_bound_of(const platform::Stat& status, const std::optional<std::uint64_t>& endedSecs) {
    Instant bound = change_of(status);
    constexpr auto latest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (endedSecs && *endedSecs < latest) {
        bound = std::min(bound, Instant{static_cast<std::int64_t>(*endedSecs) + 1, 0});
    }
    return bound;
}

// The record proves the object at `path` the very one it moved, as far as
// the object's own status tells: path, kind and planned identity.
bool matches_record(const Moved& moved, const std::string& path, const platform::Stat& status) {
    if (!moved.destination) return false;
    // A record without the exact bytes has only the display text, which is
    // compared as the executor made it.
    const bool samePath =
        moved.exact_destination ? path == *moved.destination : utf8::decode_lossy(path) == *moved.destination;
    if (!samePath) return false;
    const std::optional<journal::DestinationKind> kind = kind_of(status);
    if (!kind || *kind != moved.kind) return false;
    const journal::IdentRec& planned = moved.planned;
    if (planned.dev != status.device || planned.ino != status.inode) return false;
    if (planned.mtime_secs != status.mtime_seconds || planned.mtime_nsec != status.mtime_nanoseconds) return false;
    return status.is_directory() || (status.size >= 0 && planned.size == logical_size(status));
}

}  // namespace

// ---------------------------------------------------------------- roots

std::vector<std::string> resolve_trash_roots(std::string_view home, ::uid_t uid,
                                             const std::vector<std::string>& volumeTops) {
    std::vector<std::string> candidates;
    // The mover resolves the home's links before it walks to its Trash; the
    // roots are spelled the same way, so that a root is link-free.
    const platform::PlatformResult<std::string> canonical = platform::canonical_path(home);
    const std::string base = canonical ? *canonical : std::string(home);
    candidates.push_back(
        platform::child_path(trash_location::home_trash_path(base), trash_location::filesFolderName));

    std::vector<std::string> tops = volumeTops;
    std::sort(tops.begin(), tops.end(), [](const std::string& a, const std::string& b) { return component_less(a, b); });
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    for (const std::string& top : tops) {
        if (!platform::strict_path(top)) continue;
        for (const std::string& trash : volume_trashes(top, uid)) {
            candidates.push_back(platform::child_path(trash, trash_location::filesFolderName));
        }
    }

    std::vector<std::string> roots;
    std::unordered_set<platform::ObjectIdentity> seen;
    for (std::string& candidate : candidates) {
        const std::optional<platform::Stat> status = status_of(candidate);
        if (!status || !seen.insert(status->identity()).second) continue;
        roots.push_back(std::move(candidate));
    }
    return roots;
}

std::vector<std::string> volume_tops() {
    std::vector<std::string> tops;
    auto mounts = platform::read_mounts();
    if (!mounts) return tops;
    for (const platform::MountEntry& mount : *mounts) {
        // By type only: removable media hold Trash folders like any disk.
        if (platform::passes_over_mount(mount.file_system_type, "")) continue;
        if (platform::strict_path(mount.mount_point)) tops.push_back(mount.mount_point);
    }
    return tops;
}

// ---------------------------------------------------------------- attribution

Attribution attribution(const std::vector<journal::OperationRecord>& operations) {
    Attribution moves;
    for (const journal::OperationRecord& operation : operations) {
        for (const journal::ItemRecord& item : operation.items) {
            if (!item.outcome || !item.dest_identity || !item.destination_kind) continue;
            const auto* trashed = std::get_if<ItemOutcomeTrashed>(&*item.outcome);
            if (trashed == nullptr) continue;
            const journal::DestIdentity& at = *item.dest_identity;
            if (!at.birth || *at.birth == journal::BirthTime{}) continue;
            const platform::ObjectIdentity key{at.dev, at.ino, at.birth->secs, at.birth->nsec};
            Moved moved{.operation_id = operation.op,
                        .destination = item.dest_path ? *item.dest_path : trashed->dest,
                        .exact_destination = item.dest_path.has_value(),
                        .planned = item.planned,
                        .kind = *item.destination_kind,
                        .ended_secs = operation.ended};
            // Each name the object left under has its own destination; a
            // later move to the same destination is the one that counts.
            std::vector<Moved>& names = moves[key];
            const auto same = std::find_if(names.begin(), names.end(), [&](const Moved& known) {
                return known.destination == moved.destination && known.exact_destination == moved.exact_destination;
            });
            if (same != names.end()) {
                *same = std::move(moved);
            } else {
                names.push_back(std::move(moved));
            }
        }
    }
    return moves;
}

// ---------------------------------------------------------------- entries

TrashEntry make_entry(int parentFd, const std::string& path, const std::string& name, std::size_t rootIndex,
                      const platform::Stat& status, const Attribution& attribution) {
    TrashEntry entry{.allocated_bytes = std::nullopt,
                     .name = name,
                     .path = path,
                     .own = std::nullopt,
                     .root_index = rootIndex,
                     .device = status.device,
                     .inode = status.inode,
                     .mtime_secs = status.mtime_seconds,
                     .mtime_nsec = status.mtime_nanoseconds,
                     .size = logical_size(status),
                     .birth = journal::BirthTime{status.creation_seconds, status.creation_nanoseconds},
                     .link_count = status.nlink,
                     .folder = status.is_directory(),
                     .contents_bound = std::nullopt};

    const auto found = attribution.find(status.identity());
    if (found == attribution.end()) return entry;
    const auto record = std::find_if(found->second.begin(), found->second.end(),
                                     [&](const Moved& moved) { return matches_record(moved, path, status); });
    if (record == found->second.end()) return entry;
    const Moved& moved = *record;
    std::optional<Subtree> walked;
    with_parent(parentFd, path, [&](int fd) { walked = walk_subtree(fd, name, status); });
    if (!walked) return entry;
    entry.allocated_bytes = walked->allocated_bytes;
    if (walked->allocated_bytes) {
        entry.contained_bytes = walked->contained_bytes;
        entry.linked = std::move(walked->linked);
    }
    if (entry.folder) {
        // A folder the user changed below (put something into, most of all)
        // after the move is no longer what was moved.
        const Instant bound = contents_bound_of(status, moved.ended_secs);
        if (!walked->fully_read || walked->latest_change_below >= bound) return entry;
        entry.contents_bound = bound;
    }
    entry.own = moved.operation_id;
    return entry;
}

bool contents_unchanged_since(int parentFd, std::string_view name, const platform::Stat& status, Instant bound) {
    const Subtree walked = walk_subtree(parentFd, name, status);
    return walked.fully_read && walked.latest_change_below < bound;
}

// ---------------------------------------------------------------- listing

std::uint64_t TrashListing::ours_count() const noexcept {
    return static_cast<std::uint64_t>(
        std::count_if(entries.begin(), entries.end(), [](const TrashEntry& entry) { return entry.own.has_value(); }));
}

std::uint64_t TrashListing::user_count() const noexcept {
    return entries.size() - ours_count();
}

std::uint64_t TrashListing::ours_bytes() const noexcept {
    std::vector<const TrashEntry*> own;
    for (const TrashEntry& entry : entries) {
        if (entry.own) own.push_back(&entry);
    }
    std::uint64_t sum = 0;
    for (const Freeing& freed : freeing(own)) sum = saturating_add(sum, freed.bytes.value_or(0));
    return sum;
}

std::vector<Freeing> freeing(const std::vector<const TrashEntry*>& entries) {
    std::unordered_map<platform::ObjectIdentity, std::uint64_t> names;
    for (const TrashEntry* entry : entries) {
        for (const LinkedNode& node : entry->linked) {
            names[node.identity] = saturating_add(names[node.identity], node.names);
        }
    }
    std::unordered_set<platform::ObjectIdentity> counted;
    std::vector<Freeing> freed;
    freed.reserve(entries.size());
    for (const TrashEntry* entry : entries) {
        Freeing one;
        if (entry->allocated_bytes && entry->contained_bytes) {
            std::uint64_t bytes = *entry->contained_bytes;
            for (const LinkedNode& node : entry->linked) {
                if (names.at(node.identity) < node.link_count) {
                    one.kept_bytes = saturating_add(one.kept_bytes, node.allocated_bytes);
                } else if (counted.insert(node.identity).second) {
                    bytes = saturating_add(bytes, node.allocated_bytes);
                    one.shared_bytes = saturating_add(one.shared_bytes, node.allocated_bytes);
                }
            }
            one.bytes = bytes;
        }
        freed.push_back(one);
    }
    return freed;
}

namespace {

std::optional<platform::Directory> open_listing(const std::string& path) {
    auto fd = platform::open_directory(path);
    if (!fd) return std::nullopt;
    auto directory = platform::Directory::create(std::move(*fd));
    if (!directory) return std::nullopt;
    return std::move(*directory);
}

// Lists one root into `listing`: its folder's entries, then the own items
// whose journalled destination lies in it and that the folder did not show.
void list_root(const std::string& root, std::size_t rootIndex, const Attribution& moves, TrashListing& listing) {
    std::unordered_set<std::string> listed;
    std::optional<platform::Directory> directory = open_listing(root);
    if (!directory) {
        listing.unreadable.push_back(root);
    } else {
        platform::DirectoryEntry child;
        for (;;) {
            auto next = directory->next_entry_into(child);
            if (!next) {
                listing.unreadable.push_back(root);
                break;
            }
            if (!*next) break;
            std::optional<platform::Stat> status = child.status;
            if (!status) {
                auto examined = platform::metadata_at(directory->fd(), child.name);
                if (!examined) {
                    listing.unreadable.push_back(root);
                    continue;
                }
                status = *examined;
            }
            std::string path = platform::child_path(root, child.name);
            listed.insert(path);
            listing.entries.push_back(make_entry(directory->fd(), path, child.name, rootIndex, *status, moves));
        }
    }

    for (const auto& [identity, names] : moves) {
        for (const Moved& moved : names) {
            if (!moved.destination || listed.contains(*moved.destination)) continue;
            const std::string& destination = *moved.destination;
            if (!platform::strict_path(destination) || destination == "/") continue;
            const auto [parent, name] = platform::parent_and_name(destination);
            if (!same_components(parent, root)) continue;
            const std::optional<platform::Stat> status = status_of(destination);
            if (!status || status->identity() != identity) continue;
            TrashEntry entry = make_entry(-1, destination, std::string(name), rootIndex, *status, moves);
            if (!entry.own) continue;
            listed.insert(destination);
            listing.entries.push_back(std::move(entry));
        }
    }
}

// An object listed under several own names occupies its space once: the
// first of its names that was measured keeps the figure, and the others add
// nothing to it.
void count_each_object_once(std::vector<TrashEntry>& entries) {
    std::unordered_set<platform::ObjectIdentity> counted;
    for (TrashEntry& entry : entries) {
        if (!entry.own || entry.folder || !entry.allocated_bytes) continue;
        const platform::ObjectIdentity identity{entry.device, entry.inode, entry.birth.secs, entry.birth.nsec};
        if (!counted.insert(identity).second) entry.allocated_bytes = 0;
    }
}

}  // namespace

TrashListing list_trash(const std::vector<std::string>& roots,
                        const std::vector<journal::OperationRecord>& operations) {
    TrashListing listing;
    listing.roots = roots;
    const Attribution moves = attribution(operations);
    for (std::size_t index = 0; index < roots.size(); ++index) list_root(roots[index], index, moves, listing);
    std::stable_sort(listing.entries.begin(), listing.entries.end(), [](const TrashEntry& a, const TrashEntry& b) {
        if (a.root_index != b.root_index) return a.root_index < b.root_index;
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) {
                                                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                            });
    });
    count_each_object_once(listing.entries);
    return listing;
}

}  // namespace mvengine::trash_bin
