// The duplicate finder: regular files of a finished scan's roots whose whole
// contents have the same BLAKE3 hash, grouped, with one copy per group
// suggested for keeping and an upper bound of what removing the others could
// free. It only reads: nothing is modified, moved or locked.
//
// The search goes from cheap to expensive so that most files are never read
// in full: names are bucketed by logical size, the names of one inode are
// merged, then the head and tail of each file are fingerprinted, then (for
// large files) evenly spaced samples, and only then the whole content. Each
// stage drops every file left without a partner. A match rests on the
// digest alone; no byte-for-byte comparison follows.
//
// One core serves both searches: the live walk here (`find_excluding`), and
// the scoped search inside a pinned scope (duplicates_scoped.h), which
// shares `Config`, `finish_group`, `hex` and the hash runner.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/blake3_hash.h"
#include "search/parallel.h"

namespace mvengine::duplicates {

using parallel::Identity;
using parallel::NoObserver;
using parallel::Observer;

struct Config {
    std::uint64_t min_size = 1;       // smallest logical size of a candidate
    std::uint64_t prefix = 4096;      // head and tail length, and one sample window
    std::uint64_t chunk = 262'144;    // read size of the whole-content pass
    std::uint64_t samples = 16;       // most sample windows per file; 0 skips that pass
    std::uint64_t workers = parallel::default_workers();
    std::uint64_t cap = 1'000'000;    // most candidate names kept
};

// Where clone identifiers come from. Linux has none to give (a reflinked
// copy shares extents, not an identity), so the engine's source answers
// none; tests reach the clone handling through a fake.
class CloneIds {
public:
    virtual ~CloneIds() = default;
    // Of the object at `path`, not following a final link.
    virtual std::optional<std::uint64_t> clone_id(const std::string& path) const = 0;
    virtual std::optional<std::uint64_t> clone_id_for_file(int fd) const = 0;
};

class NoCloneIds final : public CloneIds {
public:
    std::optional<std::uint64_t> clone_id(const std::string&) const override { return std::nullopt; }
    std::optional<std::uint64_t> clone_id_for_file(int) const override { return std::nullopt; }
};

// One regular-file name the walk found.
struct Entry {
    std::string path;
    Identity identity;
    std::uint64_t allocated = 0;
    std::uint64_t link_count = 0;
};

// One inode of a size bucket: its names in ascending component order, and
// the facts of the first name merged into it.
struct Node {
    std::vector<std::string> names;
    Identity identity;
    std::uint64_t allocated = 0;
    std::uint64_t link_count = 0;
};

// One inode of a duplicate group.
struct FileCopy {
    std::optional<std::uint64_t> clone_id;
    std::vector<std::string> names;
    Identity identity;
    std::uint64_t allocated = 0;
    std::uint64_t link_count = 0;
    // More links than names found: removing these names frees nothing.
    bool has_links_outside_scan = false;
    bool shares_data_with_kept = false;
    bool kept = false;

    bool operator==(const FileCopy&) const = default;
};

struct Group {
    std::string id;                // 32 hexadecimal digits of the content hash
    std::vector<FileCopy> copies;  // keeper first, then oldest first
    std::uint64_t allocated_bytes = 0;
    std::uint64_t redundant_allocated_bytes = 0;

    bool operator==(const Group&) const = default;
};

struct Report {
    std::vector<Group> groups;
    std::uint64_t examined = 0;
    std::uint64_t skipped_protected = 0;
    std::uint64_t unreadable_roots = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t changed_during_scan = 0;
    std::uint64_t omitted_over_cap = 0;
    std::uint64_t bytes_read = 0;
    bool complete = false;
};

// The finder's only failure: the stop flag was raised.
struct DupError {
    static constexpr std::string_view text = "duplicate detection was cancelled";
};

// Whether the walk must leave out the entry at a path.
using Excluded = std::function<bool(std::string_view path)>;

// Searches `roots` (in order) for duplicates. `home` gives the deny list;
// `cancel` may be raised by another thread at any time.
std::expected<Report, DupError> find_excluding(std::span<const std::string> roots, std::string_view home,
                                               const Config& config, const Excluded& excluded,
                                               std::atomic<bool>& cancel, const CloneIds& cloneIds,
                                               Observer& observer);

// One copy per listed node (clone ids read by path), finished.
Group build_group(const blake3_hash::Digest& content, std::span<const std::size_t> positions,
                  std::span<const Node> nodes, const CloneIds& cloneIds);

// Orders the copies (oldest first by seconds, nanoseconds, then first name),
// marks the first as the keeper, works out sharing with it and the
// redundant bytes, and names the group by its content.
Group finish_group(const blake3_hash::Digest& content, std::vector<FileCopy> copies);

// Most reclaimable first, ties by id.
void sort_groups(std::vector<Group>& groups);

// Lower-case hexadecimal, two digits a byte.
inline std::string hex(std::span<const std::uint8_t> bytes) {
    return blake3_hash::to_hex(bytes);
}

// Paths compared component by component, a path that leads another first.
std::strong_ordering compare_paths(std::string_view a, std::string_view b) noexcept;

// `st_blocks` x 512, saturating past 2^55 - 1 blocks.
std::uint64_t allocated_of(std::int64_t blocks) noexcept;

}  // namespace mvengine::duplicates
