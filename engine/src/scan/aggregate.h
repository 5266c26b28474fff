// The size tree of one scan: the bounded, in-memory picture of the walk that
// answers directory pages, the largest files and directories, treemap tiles
// and the directory lookups of cleanup planning, without touching the disk.
//
// The scanner feeds it one directory or file at a time while it walks and
// finalizes it when the walk completes; from then on it is read-only. Fixed
// budgets bound its memory: a directory that does not fit is folded into the
// nearest retained ancestor and a file that does not fit is counted as
// omitted, so totals stay exact while detail is sampled. The tree has no lock
// of its own: its owner (the session) serialises every use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "MVEngine/EngineError.h"
#include "MVEngine/ScanSessions.h"
#include "MVEngine/TreeBrowsing.h"
#include "scan/chunked_array.h"

namespace mvengine::aggregate {

// The budgets the scanner creates the tree with; `standard()` holds the
// figures every scan uses, tests may shrink them.
struct Budgets {
    // Directory nodes (virtual top and roots included) beyond which new
    // directories are folded.
    std::uint32_t nodeLimit = 200'000;
    // Further nodes per root, once the node limit is reached, for
    // directories fewer than `shallowLevels` below their root.
    std::uint32_t shallowReserve = 30'000;
    // File rows retained in all directories together.
    std::uint64_t rowLimit = 250'000;
    // File rows retained in one directory node.
    std::uint32_t rowsPerDirectory = 512;
    // Largest files and largest directories kept for the top lists.
    std::uint32_t topLimit = 1'000;
    // Bytes of names held by nodes and rows together; unreadable rows have
    // their own count against the same figure.
    std::uint64_t nameBytes = 32ull * 1024 * 1024;
    // Unreadable rows retained.
    std::uint32_t unreadableLimit = 20'000;

    static Budgets standard() noexcept { return {}; }

    bool operator==(const Budgets&) const = default;
};

// A directory lies "shallow" (may use the per-root reserve) when it is fewer
// than this many levels below its root.
inline constexpr std::uint32_t shallowLevels = 6;

// Paging and treemap limits of the browsing answers.
inline constexpr std::uint32_t defaultPageLimit = 512;
inline constexpr std::uint32_t maxPageLimit = 4'096;
inline constexpr std::uint32_t defaultTreemapTiles = 64;
inline constexpr std::uint32_t maxTreemapTiles = 256;
inline constexpr std::size_t maxUnreadableListed = 64;

// The index of the virtual top, whose children are the roots.
inline constexpr std::uint32_t virtualTop = 0;

// Nodes the tree makes room for at a time.
inline constexpr std::size_t nodeChunk = 4'096;

// One retained file. A file whose size could not be known keeps `bytes`
// absent: it is shown as unknown, never as 0 bytes, and orders as the
// smallest. Rows order by (bytes, device, inode); name and time play no part.
// The name is a view: the tree keeps the bytes of its rows' names in its
// name arena, so that a retained file costs no allocation of its own.
struct FileRow {
    std::string_view name;
    std::optional<std::uint64_t> bytes;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedSecs = 0;

    std::uint64_t order_bytes() const noexcept { return bytes.value_or(0); }
};

// A row of the largest-files list, with the directory node it was added to.
// It owns its name (`row.name` is left empty): the list outlives the rows
// that directories drop.
struct TopRow {
    std::string name;
    FileRow row;
    std::uint32_t node = 0;
};

// Bump storage in large blocks (huge-page blocks from the platform where it
// has them, else the heap): one allocation per block instead of one per
// object, and, for the size tree's hundreds of thousands of rows and names,
// a handful of page faults instead of one per 4 KiB. What it hands out stays
// valid as long as the arena (moved or not) lives: blocks never move.
class BlockArena {
public:
    BlockArena() = default;
    // `hugePages` false keeps to heap blocks, which only take memory as it
    // is written: for storage that may stay small, where a huge page would
    // hold its whole block from the first byte.
    explicit BlockArena(bool hugePages) noexcept : hugePages_(hugePages) {}
    BlockArena(BlockArena&& other) noexcept;
    BlockArena& operator=(BlockArena&& other) noexcept;
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;
    ~BlockArena();

    // Room for `bytes` bytes aligned to `alignment` (a power of two, at most
    // 16); `bytes` must not be 0.
    void* allocate(std::size_t bytes, std::size_t alignment) {
        // Inline for the common case, room left in the last block: the walk
        // allocates a name and a row for nearly every file.
        if (!blocks_.empty()) {
            const Block& last = blocks_.back();
            const std::size_t at = (used_ + alignment - 1) & ~(alignment - 1);
            if (at <= last.size && last.size - at >= bytes) {
                used_ = at + bytes;
                return last.data + at;
            }
        }
        return allocate_in_new_block(bytes);
    }
    // Gives back the bytes of the latest allocation when `at` is it (true);
    // otherwise does nothing (false).
    bool give_back_latest(const void* at, std::size_t bytes) noexcept;

private:
    struct Block {
        char* data = nullptr;
        std::size_t size = 0;
        bool mapped = false;  // from the platform; else from the heap
    };
    void release() noexcept;
    void* allocate_in_new_block(std::size_t bytes);

    std::vector<Block> blocks_;
    std::size_t used_ = 0;  // bytes used in the last block
    bool hugePages_ = true;
};

// Storage for many short names in large chunks: one allocation per chunk
// instead of one per name. Views it hands out stay valid as long as the
// arena (moved or not) lives: chunks never move.
class NameArena {
public:
    // A stable copy of `text`.
    std::string_view store(std::string_view text);
    // Gives back the bytes of `text` when it is the latest name stored and
    // nothing refers to it any more; otherwise does nothing.
    void discard_latest(std::string_view text) noexcept;
    // Bytes of the names held, given-back ones excluded.
    std::uint64_t stored() const noexcept { return stored_; }

private:
    BlockArena blocks_;
    std::uint64_t stored_ = 0;
};

// What a directory lookup of cleanup planning answers.
struct DirRef {
    std::optional<std::int64_t> modifiedSecs;
    std::optional<std::uint64_t> allocatedBytes;  // absent when the subtree holds an unknown size
    std::string displayPath;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const DirRef&) const = default;
};

// Whether a path lies below a root, and how many of its components below
// the best such root the tree holds.
struct MissingDepth {
    bool belowRoot = false;
    std::uint64_t heldComponents = 0;

    bool operator==(const MissingDepth&) const = default;
};

// What the tree holds, to compare against its budgets.
struct Usage {
    std::uint64_t nodes = 0;
    std::uint64_t rows = 0;
    std::uint64_t nameBytes = 0;
    std::uint64_t unreadableRows = 0;
    std::uint64_t unreadableNameBytes = 0;
    std::uint64_t topFiles = 0;
    std::uint64_t topDirectories = 0;
    // Nodes the tree has made room for: never more than one chunk of
    // `nodeChunk` beyond `nodes`.
    std::uint64_t nodeCapacity = 0;

    bool operator==(const Usage&) const = default;
};

// The tree's token from a random version-4 UUID: its last 8 bytes read as a
// big-endian number. The scanner draws the UUID from the platform's random
// source; the tree itself never calls the system.
std::uint64_t token_from_uuid(const std::uint8_t (&uuid)[16]) noexcept;

// The page size a request asks for: 0 means 512, above 4,096 means 4,096.
std::uint32_t page_limit(std::uint32_t requested) noexcept;

// The lower-cased text after the last "." of a file name, when that "." is
// not the first character and the text after it is 1 to 16 bytes long.
std::optional<std::string> extension_of(std::string_view name);

// The entry ids the tree hands out: a file's is the session id, its device
// and its inode joined by ":", a directory node's the session id, ":dir:" and
// the node's index (`TreeBuilder::parse_node` reads it back).
std::string file_id(std::string_view sessionId, std::uint64_t device, std::uint64_t inode);
std::string dir_id(std::string_view sessionId, std::uint32_t node);

class TreeBuilder {
public:
    // An empty tree holding only the virtual top. `token` binds the tree's
    // cursors to it (see `token_from_uuid`).
    TreeBuilder(Budgets budgets, std::uint64_t token);

    // --- Building (the scanner, while the walk runs) -----------------------
    // A failed building call is a fault of the caller: a node index the tree
    // never issued, or a call after `finalize`, throws std::logic_error.

    // Adds a root below the virtual top (its name is the root's whole path)
    // and resets the per-root shallow reserve. Never refused.
    std::uint32_t add_root(std::string_view name, std::int64_t modifiedSecs, std::uint64_t device,
                           std::uint64_t inode);

    // The node that receives the directory's entries: a new node, or
    // `parent` itself when the budgets fold the directory into it.
    std::uint32_t add_dir_at(std::uint32_t parent, std::string_view name, std::int64_t modifiedSecs,
                             std::uint64_t device, std::uint64_t inode, bool shallow);

    // Counts a regular file in `parent`; `bytes` absent means its size could
    // not be known, which makes the directory's total unknown.
    void add_file(std::uint32_t parent, std::string_view name, std::optional<std::uint64_t> bytes,
                  std::int64_t modifiedSecs, std::uint64_t device, std::uint64_t inode);

    // Tells that the walk has read every entry of the directory that
    // `node` receives (and of every directory folded into it): its rows take
    // no more room than they need from then on. Optional; a node may still
    // receive entries later.
    void directory_done(std::uint32_t node);

    // Records a direct child of `parent` that the scan could not read.
    void add_unreadable(std::uint32_t parent, std::string_view name, IssueKind kind);

    // Aggregates totals bottom up and ranks the largest entries; later calls
    // do nothing.
    void finalize();
    bool finalized() const noexcept { return finalized_; }

    // --- Reading (the facade, once the walk completed) ---------------------

    EngineResult<DirectoryPage> directory_page(const std::string& sessionId,
                                               const std::optional<std::string>& directoryId, ChildSort sort,
                                               const PageRequest& page) const;
    EngineResult<TopPage> top_entries(const std::string& sessionId, TopKind kind, const PageRequest& page) const;
    EngineResult<Treemap> treemap(const std::string& sessionId, const std::optional<std::string>& directoryId,
                                  std::uint32_t maxTiles) const;

    // The node named by a directory id: the session id, ":dir:" and a decimal
    // number (a leading "+" accepted) that fits 32 bits and is below
    // `nodeCount`; anything else is UnknownEntry.
    static EngineResult<std::uint32_t> parse_node(std::uint64_t nodeCount, std::string_view sessionId,
                                                  std::string_view directoryId);

    // The offset a page starts at: 0 without a cursor, else the offset of a
    // cursor issued by this tree for exactly `key`; anything else is
    // InvalidCursor.
    EngineResult<std::uint64_t> offset(std::string_view key, const PageRequest& page) const;

    // The cursor of `key` at `offset`: token in lower-case hexadecimal, ".",
    // key, ".", decimal offset.
    std::string cursor(std::string_view key, std::uint64_t offset) const;

    TreeEntry dir_entry(const std::string& sessionId, std::uint32_t node) const;
    TreeEntry file_entry(const std::string& sessionId, std::uint32_t node, const FileRow& row) const;

    // The display path of a node, with `name` appended when given; empty for
    // the virtual top.
    std::string path_of(std::uint32_t node, std::optional<std::string_view> name = std::nullopt) const;

    // Lookups of cleanup planning.
    EngineResult<DirRef> resolve_dir(const std::string& sessionId, std::string_view directoryId) const;
    std::optional<std::pair<std::string, DirRef>> find_dir(const std::string& sessionId,
                                                           std::string_view path) const;
    MissingDepth missing_depth(std::string_view path) const;

    std::uint64_t token() const noexcept { return token_; }
    std::uint64_t node_count() const noexcept { return nodes_.size(); }
    Usage usage() const noexcept;

private:
    static constexpr std::uint32_t none = UINT32_MAX;
    static constexpr std::size_t detailChunk = 1'024;

    // A directory node, 88 bytes: the tree holds up to the node budget of
    // them for the whole scan, so each is kept as small as its answers allow.
    // Times are plain numbers with a flag each, the name lives in the tree's
    // node-name blocks, and what only some directories need (file rows,
    // omitted files, folded directories) lives in a detail of its own.
    struct Node {
        const char* name = nullptr;  // `nameLength` bytes in `nodeNames_`
        std::int64_t modifiedSecs = 0;        // meaningful with `hasModified`
        std::int64_t latestModifiedSecs = 0;  // meaningful with `hasLatest`
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t total = 0;
        std::uint64_t files = 0;
        std::uint64_t directories = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t parent = none;
        std::uint32_t firstChild = none;
        std::uint32_t nextSibling = none;
        std::uint32_t detail = none;  // index in `details_`; none until the node needs one
        bool hasModified = false;
        bool hasLatest = false;
        bool unknown = false;

        std::string_view name_text() const noexcept { return {name, nameLength}; }
        std::optional<std::int64_t> modified() const noexcept {
            return hasModified ? std::optional<std::int64_t>(modifiedSecs) : std::nullopt;
        }
        std::optional<std::int64_t> latest() const noexcept {
            return hasLatest ? std::optional<std::int64_t>(latestModifiedSecs) : std::nullopt;
        }
        // Makes the latest time the newer of itself and `secs`.
        void merge_latest(std::optional<std::int64_t> secs) noexcept;
    };

    // What a node holds beyond its counts, made the first time it needs it.
    struct Detail {
        // The retained file rows: `rows` while the directory is read (a
        // min-heap under row order once it holds `rowsPerDirectory` rows, in
        // the order met before that), then `frozen` once the walk is done with
        // it, moved into the tree's row arena at their exact size.
        std::vector<FileRow> rows;
        FileRow* frozen = nullptr;
        std::uint32_t frozenCount = 0;
        bool omittedBytesUnknown = false;  // an omitted file's size is not known
        std::uint64_t omittedFiles = 0;
        std::uint64_t omittedBytes = 0;
        std::uint64_t foldedDirectories = 0;
    };

    struct Unreadable {
        std::string name;
        std::uint32_t parent = 0;
        IssueKind kind = IssueKind::PermissionDenied;
    };

    // The node `index` while the tree is being built (inline: the walk asks
    // for one with every file).
    Node& building_node(std::uint32_t index) {
        if (finalized_ || index >= nodes_.size()) [[unlikely]]
            refuse_building();
        return nodes_[index];
    }
    // Throws why the tree cannot change there.
    [[noreturn]] void refuse_building() const;
    // Appends a node below `parent` with no budget check; `name` is already
    // decoded text.
    std::uint32_t push_node(std::uint32_t parent, std::string_view name, std::int64_t modifiedSecs,
                            std::uint64_t device, std::uint64_t inode);
    // The node's detail, made when it has none yet.
    Detail& detail_for(Node& node) {
        if (node.detail == none) [[unlikely]]
            return new_detail(node);
        return details_[node.detail];
    }
    Detail& new_detail(Node& node);
    // The node's detail, or an empty one when it has none.
    const Detail& detail_of(const Node& node) const noexcept;
    // The lookup answer for a node other than the virtual top.
    DirRef dir_ref(std::uint32_t index) const;
    const Node& node_at(std::uint32_t index) const { return nodes_[index]; }
    bool name_fits(std::uint64_t heldBytes, std::size_t length) const noexcept;
    std::span<const FileRow> rows_of(const Node& node) const noexcept;
    // Moves frozen rows back into the detail's vector, for a node that
    // receives files again.
    static void thaw(Detail& detail);
    // Takes `row` into the largest files: the list has room, or the row is
    // larger than its smallest (the caller has told which).
    void offer_top_file(const FileRow& row, std::uint32_t node);
    // Keeps `row` (its name already in the arena) among the detail's rows;
    // false when it was counted as omitted instead.
    bool retain_row(Detail& detail, const FileRow& row);
    static void count_omitted(Detail& detail, const FileRow& row) noexcept;
    // Copies the names of the retained rows into a fresh arena once the
    // names dropped from rows outweigh the ones still held.
    void compact_names();
    void aggregate_totals();
    void rank_top_directories();
    // The roots whose path is a component-wise prefix of `components`,
    // longest root path first.
    std::vector<std::uint32_t> roots_above(const std::vector<std::string_view>& components) const;
    // How many of `components[from..]` name a chain of child nodes below
    // `node`, and the node the chain reaches.
    std::pair<std::size_t, std::uint32_t> follow(std::uint32_t node, const std::vector<std::string_view>& components,
                                                 std::size_t from) const;
    std::uint32_t child_named(std::uint32_t node, std::string_view name) const;

    Budgets budgets_;
    std::uint64_t token_ = 0;
    ChunkedArray<Node, nodeChunk> nodes_;
    ChunkedArray<Detail, detailChunk> details_;
    // The names of the nodes; never compacted, as nodes are never dropped.
    // A tree of few directories holds little here, so no huge pages.
    BlockArena nodeNames_{false};
    std::vector<TopRow> topFiles_;
    std::vector<std::uint32_t> topDirectories_;
    std::vector<Unreadable> unreadable_;
    std::unordered_map<std::uint32_t, std::uint64_t> unreadableOverflow_;
    std::uint64_t nameBytes_ = 0;
    // The names of the retained rows, and the bytes in it that no row refers
    // to any longer.
    NameArena rowNames_;
    std::uint64_t droppedNameBytes_ = 0;
    // The frozen rows of every node.
    BlockArena rowBlocks_;
    std::uint64_t shallowLeft_ = 0;
    std::uint64_t rowCount_ = 0;
    std::uint64_t unreadableNameBytes_ = 0;
    bool finalized_ = false;
};

}  // namespace mvengine::aggregate
