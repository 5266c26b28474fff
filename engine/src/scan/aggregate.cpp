// The size tree: building under budgets while the scanner walks, finalizing
// (bottom-up totals and rankings), and the bounded browsing answers.
#include "scan/aggregate.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>
#include <stdexcept>

#include "common/checked_arithmetic.h"
#include "common/path_fold.h"
#include "common/utf8.h"
#include "platform/large_blocks.h"

namespace mvengine::aggregate {

namespace {

// Builds a tree of directory sizes while a walk reports entries, then answers bounded questions
// about it. Directories become nodes linked by index; each file adds to its directory's totals and
// may also be kept as a row, as one of the largest files, or only as an omitted count, depending
// on the budgets. A directory that gets no node is folded into its parent, and the walk continues
// with the parent's index. Finalizing must come after the last addition and before browsing,
// because pages, rankings and treemaps rely on the summed totals and sorted lists it leaves.
constexpr std::size_t maxExtensionBytes = 16;
// The rows a directory's first file makes room for: most directories need no
// more, and `directory_done` gives back what a directory did not use.
constexpr std::size_t firstRowsCapacity = 64;
// Dropped name bytes below this never start a compaction of the names.
constexpr std::uint64_t compactionMinimum = 256 * 1024;
constexpr std::string_view dirMarker = ":dir:";

std::string decimal(std::uint64_t value) {
    // A 64-bit value needs at most 20 decimal digits, so the conversion always fits and its error
    // code needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string hexadecimal(std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    return std::string(buffer, result.ptr);
}

// A decimal number with an optional leading "+" that fits `Number`; a lone
// sign, any other character or an overflow is refused.
template <class Number>
std::optional<Number> parse_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    Number value = 0;
    // The digit check above has ruled out a second sign, so only the range can fail here: read as
    // a 32-bit unsigned number, "4294967295" is accepted and "4294967296" refused.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Device and inode break ties between equal sizes, so which rows survive a full list does not
// depend on the order in which the walk met them. Two links of one file with equal sizes compare
// as equal.
bool row_less(const FileRow& a, const FileRow& b) noexcept {
    if (a.order_bytes() != b.order_bytes()) return a.order_bytes() < b.order_bytes();
    if (a.device != b.device) return a.device < b.device;
    return a.inode < b.inode;
}

// Heap comparators: the smallest row sits at the front.
bool row_greater(const FileRow& a, const FileRow& b) noexcept {
    return row_less(b, a);
}
// Serves twice: as a heap comparator it keeps the smallest row in front while building, and as the
// sort order in `finalize` it puts the largest first.
bool top_greater(const TopRow& a, const TopRow& b) noexcept {
    return row_less(b.row, a.row);
}

// Whether every byte is ASCII, eight at a time: names read from the disk
// nearly always are, and such a name is valid UTF-8 as it stands.
bool ascii_only(std::string_view text) noexcept {
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t seen = 0;
    for (; left >= 8; left -= 8, at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        seen |= word;
    }
    // Leftover bytes are merged into the lowest byte of the word, whose top bit the mask also
    // covers, so one test at the end decides for the whole name.
    for (; left > 0; --left, ++at) seen |= static_cast<unsigned char>(*at);
    return (seen & highBits) == 0;
}

// The text of a name read from the disk: the name itself when it is valid
// UTF-8 (nearly always), else a decoded copy kept in `decoded`.
std::string_view text_of(std::string_view name, std::string& decoded) {
    // The result points into either `name` or `decoded`, so both must outlive it; callers declare
    // the buffer beside the view.
    if (ascii_only(name) || utf8::valid(name)) return name;
    decoded = utf8::decode_lossy(name);
    return decoded;
}

void append_component(std::string& path, std::string_view name) {
    // The check keeps a root of "/" from giving a double slash: "/" and "usr" make "/usr", while
    // "/home" and "ann" make "/home/ann".
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(name);
}

}  // namespace

std::uint64_t token_from_uuid(const std::uint8_t (&uuid)[16]) noexcept {
    std::uint64_t token = 0;
    // Reads the last eight bytes with the most significant first: if they are six zeros, then 1
    // and 2, the token is 1 * 256 + 2 = 258.
    for (std::size_t i = 8; i < 16; ++i) token = (token << 8) | uuid[i];
    return token;
}

std::uint32_t page_limit(std::uint32_t requested) noexcept {
    if (requested == 0) return defaultPageLimit;
    return std::min(requested, maxPageLimit);
}

std::optional<std::string> extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // Only the last dot counts, and a leading one does not: "a.tar.gz" gives "gz", while
    // ".profile" and "name." give none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view after = name.substr(dot + 1);
    // The limit applies to the raw bytes, before decoding or lower-casing can change their number.
    if (after.empty() || after.size() > maxExtensionBytes) return std::nullopt;
    const std::string text = utf8::decode_lossy(after);
    return path_fold::lower_case(text).value_or(text);
}

// Session "s", device 5 and inode 77 give "s:5:77". Links of one file share device and inode, so
// they share this id too.
std::string file_id(std::string_view sessionId, std::uint64_t device, std::uint64_t inode) {
    std::string id(sessionId);
    id.push_back(':');
    id.append(decimal(device));
    id.push_back(':');
    id.append(decimal(inode));
    return id;
}

// Node 3 of session "s" becomes "s:dir:3", the form `parse_node` takes apart again. The marker
// keeps it distinct from a file id, where a number follows the session.
std::string dir_id(std::string_view sessionId, std::uint32_t node) {
    std::string id(sessionId);
    id.append(dirMarker);
    id.append(decimal(node));
    return id;
}

// --- Arenas -----------------------------------------------------------------

BlockArena::BlockArena(BlockArena&& other) noexcept
    : blocks_(std::exchange(other.blocks_, {})), used_(std::exchange(other.used_, 0)), hugePages_(other.hugePages_) {}

// Frees its own blocks before taking over the other's, and leaves the other empty with nothing
// used, so no block is ever released by both.
BlockArena& BlockArena::operator=(BlockArena&& other) noexcept {
    if (this != &other) {
        release();
        blocks_ = std::exchange(other.blocks_, {});
        used_ = std::exchange(other.used_, 0);
        hugePages_ = other.hugePages_;
    }
    return *this;
}

BlockArena::~BlockArena() { release(); }

void BlockArena::release() noexcept {
    for (const Block& block : blocks_) {
        // A block must go back the way it came: mapped ones to the platform, the others to the
        // heap.
        if (block.mapped) {
            platform::unmap_large_block(block.data);
        } else {
            delete[] block.data;
        }
    }
    blocks_.clear();
    used_ = 0;
}

void* BlockArena::allocate_in_new_block(std::size_t bytes) {
    blocks_.reserve(blocks_.size() + 1);  // so that the push below cannot fail
    Block block;
    // A request above the size of a large block goes straight to the heap. A failed mapping also
    // ends there, because `mapped` stays false and the branch below replaces the size.
    if (hugePages_ && bytes <= platform::largeBlockBytes) {
        block.data = static_cast<char*>(platform::map_large_block());
        block.size = platform::largeBlockBytes;
        block.mapped = block.data != nullptr;
    }
    if (!block.mapped) {
        // Heap blocks are smaller: without huge pages a large block only
        // holds memory that may never be used.
        block.size = std::max<std::size_t>(bytes, std::size_t{256} * 1024);
        block.data = new char[block.size];  // aligned for any fundamental type
    }
    blocks_.push_back(block);
    // The usage figure covers the newest block alone. Whatever was free in the block before it is
    // no longer handed out.
    used_ = bytes;
    return block.data;
}

// Undoes the most recent allocation and no other: with 100 bytes used, 10 bytes can be returned
// only if they start at offset 90 of the newest block. Anything else leaves the arena unchanged
// and reports false.
bool BlockArena::give_back_latest(const void* at, std::size_t bytes) noexcept {
    if (blocks_.empty() || bytes > used_) return false;
    if (at != blocks_.back().data + (used_ - bytes)) return false;
    used_ -= bytes;
    return true;
}

// Empty text takes no room and comes back as an empty view. For other text the view stays usable
// only while this arena holds its blocks, which is why `compact_names` must repoint the rows.
std::string_view NameArena::store(std::string_view text) {
    if (text.empty()) return {};
    char* at = static_cast<char*>(blocks_.allocate(text.size(), 1));
    std::memcpy(at, text.data(), text.size());
    stored_ += text.size();
    return {at, text.size()};
}

void NameArena::discard_latest(std::string_view text) noexcept {
    // The byte count drops only when the arena really took the room back; otherwise it would
    // disagree with what the blocks hold.
    if (!text.empty() && blocks_.give_back_latest(text.data(), text.size())) stored_ -= text.size();
}

// --- Building ---------------------------------------------------------------

void TreeBuilder::Node::merge_latest(std::optional<std::int64_t> secs) noexcept {
    if (!secs) return;
    // The flag tells "no time yet" from a real time of 0, and lets a time before 1970, which is
    // negative, be taken as the first one.
    latestModifiedSecs = hasLatest ? std::max(latestModifiedSecs, *secs) : *secs;
    hasLatest = true;
}

TreeBuilder::TreeBuilder(Budgets budgets, std::uint64_t token) : budgets_(budgets), token_(token) {
    // Node 0 is the virtual top that all roots hang from. It exists before the first root is
    // added, has no name and stands for no directory on disk.
    nodes_.push_back(Node{});
}

TreeBuilder::Detail& TreeBuilder::new_detail(Node& node) {
    // Details are made only for nodes that need one, and the node keeps an index to its own. The
    // value `none` marks a node without details, so it can never be given out as an index.
    if (details_.size() >= none) throw std::logic_error("size tree details exhausted");
    details_.push_back(Detail{});
    node.detail = static_cast<std::uint32_t>(details_.size() - 1);
    return details_[node.detail];
}

// Nodes without details share one empty record, so readers see zero omitted files and no rows
// without testing for it. It is constant because every such node refers to the same object.
const TreeBuilder::Detail& TreeBuilder::detail_of(const Node& node) const noexcept {
    static const Detail nothing;
    return node.detail == none ? nothing : details_[node.detail];
}

// Throws in either case. The finalized state is tested first, so a late change is reported as such
// even when its index is also out of range.
void TreeBuilder::refuse_building() const {
    if (finalized_) throw std::logic_error("size tree changed after it was finalized");
    throw std::logic_error("size tree node index out of range");
}

bool TreeBuilder::name_fits(std::uint64_t heldBytes, std::size_t length) const noexcept {
    // Subtracting instead of adding avoids overflow: with 90 of 100 bytes held, a length of 10
    // fits and 11 does not. The first comparison keeps the subtraction from wrapping when the
    // budget is already exceeded, as root names can cause.
    return heldBytes <= budgets_.nameBytes && length <= budgets_.nameBytes - heldBytes;
}

std::uint32_t TreeBuilder::add_root(std::string_view name, std::int64_t modifiedSecs, std::uint64_t device,
                                    std::uint64_t inode) {
    // Each root starts with the full shallow reserve, so one root that used up the node limit does
    // not leave the next without its upper directories. The root itself is added whatever the
    // budgets say.
    shallowLeft_ = budgets_.shallowReserve;
    std::string decoded;
    const std::string_view text = text_of(name, decoded);
    // A root path is bounded by the system's path limit, far below this.
    if (text.size() > UINT32_MAX) throw std::length_error("root path too long for the size tree");
    return push_node(virtualTop, text, modifiedSecs, device, inode);
}

std::uint32_t TreeBuilder::push_node(std::uint32_t parent, std::string_view name, std::int64_t modifiedSecs,
                                     std::uint64_t device, std::uint64_t inode) {
    building_node(parent);
    if (nodes_.size() >= none) throw std::logic_error("size tree node indices exhausted");
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    Node node;
    if (!name.empty()) {
        // The name is copied because the caller's view may point into a decoding buffer that ends
        // with the call.
        char* at = static_cast<char*>(nodeNames_.allocate(name.size(), 1));
        std::memcpy(at, name.data(), name.size());
        node.name = at;
        node.nameLength = static_cast<std::uint32_t>(name.size());
    }
    node.modifiedSecs = modifiedSecs;
    node.hasModified = true;
    node.latestModifiedSecs = modifiedSecs;
    node.hasLatest = true;
    node.device = device;
    node.inode = inode;
    node.parent = parent;
    // New children go to the front of the parent's list, so siblings are linked newest first.
    // Pages sort them before showing any.
    node.nextSibling = nodes_[parent].firstChild;
    nameBytes_ = checked::saturating_add(nameBytes_, name.size());
    nodes_.push_back(node);
    // The parent is linked only after the node is stored, so a failed push leaves no link to a
    // missing node. It is looked up again by index instead of through a reference kept across the
    // push.
    nodes_[parent].firstChild = index;
    return index;
}

std::uint32_t TreeBuilder::add_dir_at(std::uint32_t parent, std::string_view name, std::int64_t modifiedSecs,
                                      std::uint64_t device, std::uint64_t inode, bool shallow) {
    Node& parentNode = building_node(parent);
    // Counted before the budgets are asked, so the parent's number of directories includes those
    // that are folded.
    parentNode.directories = checked::saturating_add(parentNode.directories, 1);
    std::string decoded;
    const std::string_view text = text_of(name, decoded);
    // A name longer than a node can note is folded like one past the name
    // budget; a name read from the disk is never near that long.
    const bool fits = name_fits(nameBytes_, text.size()) && text.size() <= UINT32_MAX;
    // Below the node limit the name budget alone can cause folding. At the limit, a directory
    // passed as shallow may still take one place of the reserve, so the tree can exceed the limit
    // by up to the reserve for each root.
    if (nodes_.size() < budgets_.nodeLimit) {
        if (fits) return push_node(parent, text, modifiedSecs, device, inode);
    } else if (shallowLeft_ > 0 && shallow && fits) {
        --shallowLeft_;
        return push_node(parent, text, modifiedSecs, device, inode);
    }
    // Folded: the walk goes on with the parent's node, so everything below
    // this directory is counted in the parent as if it were its own.
    Detail& folded = detail_for(parentNode);
    folded.foldedDirectories = checked::saturating_add(folded.foldedDirectories, 1);
    // A folded directory has no node to carry its time up during finalizing, so the parent takes
    // it now.
    parentNode.merge_latest(modifiedSecs);
    return parent;
}

void TreeBuilder::add_file(std::uint32_t parent, std::string_view name, std::optional<std::uint64_t> bytes,
                           std::int64_t modifiedSecs, std::uint64_t device, std::uint64_t inode) {
    Node& node = building_node(parent);
    node.merge_latest(modifiedSecs);
    node.files = checked::saturating_add(node.files, 1);
    // An unreadable size and an overflowing sum end alike: the total keeps what was added so far
    // and the directory is marked unknown, which later hides the figure from its entry.
    const auto sum = bytes ? checked::add(node.total, *bytes) : std::nullopt;
    if (sum) {
        node.total = *sum;
    } else {
        node.unknown = true;
    }
    // The row keeps the file's own size even when the directory's total
    // overflowed: only a size that could not be read is shown as unknown.
    std::string decoded;
    const std::string_view text = text_of(name, decoded);
    FileRow row{text, bytes, device, inode, modifiedSecs};
    // Once the list is full, most files are no larger than its smallest:
    // that is told here, without a call.
    if (budgets_.topLimit > 0 &&
        (topFiles_.size() < budgets_.topLimit || row_less(topFiles_.front().row, row))) {
        offer_top_file(row, parent);
    }
    // The name must be in the arena before the row is offered, since a kept row holds just a view
    // of it. Until here the row pointed at the caller's text or the local buffer.
    row.name = rowNames_.store(text);
    if (!retain_row(detail_for(node), row)) {
        // Nothing refers to the copy: give it back at once.
        rowNames_.discard_latest(row.name);
    }
    // Runs last, when this file's name is either held by a row or given back, so compaction sees
    // no row in between.
    compact_names();
}

void TreeBuilder::offer_top_file(const FileRow& row, std::uint32_t node) {
    const bool full = topFiles_.size() >= budgets_.topLimit;
    FileRow kept = row;
    // The entry owns its name as a string and clears the view in the row, because the arena may
    // drop or move that text later. `top_entries` puts the two together again.
    kept.name = {};
    if (!full) {
        topFiles_.push_back(TopRow{std::string(row.name), kept, node});
        std::push_heap(topFiles_.begin(), topFiles_.end(), top_greater);
        return;
    }
    // Moves the smallest entry to the back, where it is overwritten in place. With a limit of 3
    // holding 10, 20 and 30, a file of 15 replaces 10, and 15 becomes the new front.
    std::pop_heap(topFiles_.begin(), topFiles_.end(), top_greater);
    TopRow& slot = topFiles_.back();
    slot.name.assign(row.name);
    slot.row = kept;
    slot.node = node;
    std::push_heap(topFiles_.begin(), topFiles_.end(), top_greater);
}

bool TreeBuilder::retain_row(Detail& detail, const FileRow& row) {
    // A directory that is already done can still receive files when a subdirectory was folded into
    // it, so its rows go back into a vector that can change.
    if (detail.frozen != nullptr) thaw(detail);
    const std::size_t length = row.name.size();
    if (detail.rows.size() < budgets_.rowsPerDirectory) {
        // When the shared row or name budget is spent, a directory with room of its own still
        // counts the file as omitted; it does not push out a smaller row.
        if (rowCount_ < budgets_.rowLimit && name_fits(nameBytes_, length)) {
            nameBytes_ += length;
            ++rowCount_;
            // Most directories never fill their rows: they are ordered into
            // a heap only when they do, which is when one must be dropped.
            if (detail.rows.empty()) detail.rows.reserve(firstRowsCapacity);
            detail.rows.push_back(row);
            // The heap is built once, on reaching the limit, and every later replacement relies on
            // it to find the smallest row in front.
            if (detail.rows.size() == budgets_.rowsPerDirectory) {
                std::make_heap(detail.rows.begin(), detail.rows.end(), row_greater);
            }
            return true;
        }
    } else if (!detail.rows.empty() && row_less(detail.rows.front(), row)) {
        const FileRow& smallest = detail.rows.front();
        // The leaving name's bytes are subtracted before the new name is tested: with 100 bytes
        // held, replacing an 8-byte name by a 12-byte one needs room for 104 in total, not 112.
        const std::uint64_t without = nameBytes_ - smallest.name.size();
        if (name_fits(without, length)) {
            // `smallest` refers to the front of the heap, so the row has to be counted and
            // measured before `pop_heap` puts another one there.
            count_omitted(detail, smallest);
            nameBytes_ = without + length;
            // The arena cannot free a name in its middle; the bytes are noted as dropped so that
            // `compact_names` knows when copying pays off.
            droppedNameBytes_ += smallest.name.size();
            std::pop_heap(detail.rows.begin(), detail.rows.end(), row_greater);
            detail.rows.back() = row;
            std::push_heap(detail.rows.begin(), detail.rows.end(), row_greater);
            return true;
        }
    }
    count_omitted(detail, row);
    return false;
}

void TreeBuilder::directory_done(std::uint32_t index) {
    // A directory's rows grow by doubling while it is read; once it is done
    // they move into the row arena at their exact size, and the vector's
    // room serves the next directory.
    const Node& node = building_node(index);
    if (node.detail == none) return;
    Detail& detail = details_[node.detail];
    // Also true for rows that are already frozen, since their vector was emptied, so a second call
    // changes nothing.
    if (detail.rows.empty()) return;
    auto* frozen =
        static_cast<FileRow*>(rowBlocks_.allocate(detail.rows.size() * sizeof(FileRow), alignof(FileRow)));
    // The rows keep their order, so a full directory's heap is still a heap if `thaw` copies them
    // back.
    std::uninitialized_copy(detail.rows.begin(), detail.rows.end(), frozen);
    detail.frozen = frozen;
    detail.frozenCount = static_cast<std::uint32_t>(detail.rows.size());
    std::vector<FileRow>().swap(detail.rows);
}

std::span<const FileRow> TreeBuilder::rows_of(const Node& node) const noexcept {
    const Detail& detail = detail_of(node);
    // The rows are in one place at a time: the arena when `frozen` is set, the vector otherwise.
    // The span ends with the next change to the directory's rows.
    if (detail.frozen != nullptr) return {detail.frozen, detail.frozenCount};
    return detail.rows;
}

void TreeBuilder::thaw(Detail& detail) {
    detail.rows.assign(detail.frozen, detail.frozen + detail.frozenCount);
    detail.frozen = nullptr;
    detail.frozenCount = 0;
}

// A file that is left out still counts in its directory's totals, which `add_file` has already
// updated. These figures only explain the gap between the totals and the rows shown.
void TreeBuilder::count_omitted(Detail& detail, const FileRow& row) noexcept {
    detail.omittedFiles = checked::saturating_add(detail.omittedFiles, 1);
    // One file of unknown size makes the sum unknown: a smaller figure would
    // pass for a measured one.
    if (row.bytes) {
        detail.omittedBytes = checked::saturating_add(detail.omittedBytes, *row.bytes);
    } else {
        detail.omittedBytesUnknown = true;
    }
}

void TreeBuilder::compact_names() {
    // Rows replaced by larger files leave their names behind in the arena.
    // Copying the live ones out once the dropped bytes outweigh them (and a
    // whole chunk) keeps the arena within about twice what the rows hold, at
    // a copying cost paid for by the drops.
    const std::uint64_t held = rowNames_.stored() - droppedNameBytes_;
    // With 100 KiB of live names, compaction waits until more than 256 KiB are dropped; with 1 MiB
    // live, until more than 1 MiB are.
    if (droppedNameBytes_ <= std::max<std::uint64_t>(held, compactionMinimum)) return;
    NameArena fresh;
    details_.for_each([&fresh](Detail& detail) {
        for (FileRow& row : detail.rows) row.name = fresh.store(row.name);
        // Frozen rows hold views into the same arena and need the same repointing. Where nothing
        // is frozen, pointer and count are both zero and the loop does not run.
        for (FileRow* row = detail.frozen; row != detail.frozen + detail.frozenCount; ++row) {
            row->name = fresh.store(row->name);
        }
    });
    // The old arena may go only now that the rows of every directory point into the new one.
    rowNames_ = std::move(fresh);
    droppedNameBytes_ = 0;
}

void TreeBuilder::add_unreadable(std::uint32_t parent, std::string_view name, IssueKind kind) {
    // Called for its check alone, so a bad index or a finalized tree is refused before anything is
    // recorded.
    building_node(parent);
    std::string text = utf8::decode_lossy(name);
    // These names have a byte budget of their own, so many unreadable entries cannot use up the
    // room for directories and files. Past either limit only a number per directory is kept, which
    // `treemap` adds to its omitted count.
    if (unreadable_.size() < budgets_.unreadableLimit && name_fits(unreadableNameBytes_, text.size())) {
        unreadableNameBytes_ += text.size();
        unreadable_.push_back(Unreadable{std::move(text), parent, kind});
        return;
    }
    ++unreadableOverflow_[parent];
}

void TreeBuilder::finalize() {
    if (finalized_) return;
    // Totals come first because the ranking of directories compares them. The early return above
    // matters too: a second pass would add every child to its parent again.
    aggregate_totals();
    // Sorting by parent puts each directory's unreadable entries side by side, as the binary
    // search in `treemap` requires.
    std::stable_sort(unreadable_.begin(), unreadable_.end(), [](const Unreadable& a, const Unreadable& b) {
        if (a.parent != b.parent) return a.parent < b.parent;
        return a.name < b.name;  // char_traits<char> compares as unsigned bytes
    });
    // The heap order is given up here for largest first, the order in which pages are cut.
    std::sort(topFiles_.begin(), topFiles_.end(), top_greater);
    rank_top_directories();
    finalized_ = true;
}

void TreeBuilder::aggregate_totals() {
    // Children always have larger indices than their parents, so one pass
    // from the end sees every subtree complete before its parent.
    for (std::size_t i = nodes_.size(); i-- > 1;) {
        const Node& child = nodes_[i];
        Node& parent = nodes_[child.parent];
        const auto sum = checked::add(parent.total, child.total);
        if (sum) {
            parent.total = *sum;
        } else {
            parent.unknown = true;
        }
        if (child.unknown) parent.unknown = true;
        parent.files = checked::saturating_add(parent.files, child.files);
        // Direct subdirectories were counted when they were added, so only the deeper ones are
        // added here. Roots were never counted, so the virtual top's number leaves them out.
        parent.directories = checked::saturating_add(parent.directories, child.directories);
        parent.merge_latest(child.latest());
    }
}

void TreeBuilder::rank_top_directories() {
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t i = 1; i < nodes_.size(); ++i) {
        // Roots are left out: each contains everything below it and would head the list without
        // telling anything.
        if (nodes_[i].parent != virtualTop) candidates.push_back(i);
    }
    const auto larger = [this](std::uint32_t a, std::uint32_t b) {
        if (nodes_[a].total != nodes_[b].total) return nodes_[a].total > nodes_[b].total;
        return a < b;
    };
    if (candidates.size() > budgets_.topLimit) {
        // Moves the largest candidates to the front without ordering the rest, so only those that
        // stay need a full sort. Ties go to the lower index, which makes the cut repeatable.
        std::nth_element(candidates.begin(), candidates.begin() + budgets_.topLimit, candidates.end(),
                         larger);
        candidates.resize(budgets_.topLimit);
    }
    std::sort(candidates.begin(), candidates.end(), larger);
    candidates.shrink_to_fit();
    topDirectories_ = std::move(candidates);
}

// --- Reading ----------------------------------------------------------------

EngineResult<std::uint32_t> TreeBuilder::parse_node(std::uint64_t nodeCount, std::string_view sessionId,
                                                    std::string_view directoryId) {
    // Each part must match in turn: the session, the marker, then an index within the tree. For
    // session "s", "s:dir:7" gives 7 if there are at least 8 nodes; a file id such as "s:5:77"
    // fails at the marker.
    if (!directoryId.starts_with(sessionId)) return std::unexpected(EngineError::UnknownEntry);
    directoryId.remove_prefix(sessionId.size());
    if (!directoryId.starts_with(dirMarker)) return std::unexpected(EngineError::UnknownEntry);
    directoryId.remove_prefix(dirMarker.size());
    const auto index = parse_decimal<std::uint32_t>(directoryId);
    if (!index || *index >= nodeCount) return std::unexpected(EngineError::UnknownEntry);
    return *index;
}

// A token of 31 with key "k" and offset 200 gives "1f.k.200". The token and key tie the cursor to
// this tree and to one listing.
std::string TreeBuilder::cursor(std::string_view key, std::uint64_t offset) const {
    std::string text = hexadecimal(token_);
    text.push_back('.');
    text.append(key);
    text.push_back('.');
    text.append(decimal(offset));
    return text;
}

EngineResult<std::uint64_t> TreeBuilder::offset(std::string_view key, const PageRequest& page) const {
    if (!page.cursor) return 0;
    std::string_view text = *page.cursor;
    std::string prefix = hexadecimal(token_);
    prefix.push_back('.');
    prefix.append(key);
    prefix.push_back('.');
    // The whole prefix with its closing dot must match, so a cursor from another tree, directory
    // or sort order is refused rather than read as a position in the wrong list. The offset itself
    // may lie past the end; callers limit it.
    if (!text.starts_with(prefix)) return std::unexpected(EngineError::InvalidCursor);
    text.remove_prefix(prefix.size());
    const auto value = parse_decimal<std::uint64_t>(text);
    if (!value) return std::unexpected(EngineError::InvalidCursor);
    return *value;
}

std::string TreeBuilder::path_of(std::uint32_t node, std::optional<std::string_view> name) const {
    std::vector<std::uint32_t> chain;
    // Climbs from the node to its root and then reads the chain backwards. For the virtual top the
    // chain is empty, and so is the path unless a name is given.
    for (std::uint32_t at = node; at != virtualTop && at != none; at = nodes_[at].parent) chain.push_back(at);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it == chain.rbegin()) {
            path = nodes_[*it].name_text();  // a root's name is its whole absolute path
        } else {
            append_component(path, nodes_[*it].name_text());
        }
    }
    if (name) append_component(path, utf8::decode_lossy(*name));
    return path;
}

TreeEntry TreeBuilder::dir_entry(const std::string& sessionId, std::uint32_t index) const {
    const Node& node = node_at(index);
    TreeEntry entry;
    entry.id = dir_id(sessionId, index);
    entry.name = node.name_text();
    entry.displayPath = path_of(index);
    entry.kind = EntryKind::Directory;
    // With an unknown total the figure stays absent, because the sum held in the node is only the
    // part that could be measured.
    if (!node.unknown) entry.allocatedBytes = node.total;
    entry.accounting = node.unknown ? Accounting::Unknown : Accounting::AllocatedUpperBound;
    entry.fileCount = node.files;
    entry.directoryCount = node.directories;
    entry.modifiedSecs = node.modified();
    entry.latestModifiedSecs = node.latest();
    return entry;
}

TreeEntry TreeBuilder::file_entry(const std::string& sessionId, std::uint32_t index,
                                  const FileRow& row) const {
    TreeEntry entry;
    entry.id = file_id(sessionId, row.device, row.inode);
    entry.name = std::string(row.name);
    // `index` is the directory that holds the row. For a file from a folded directory that is the
    // nearest ancestor with a node, so the path leaves out the folded levels.
    entry.displayPath = path_of(index, row.name);
    entry.kind = EntryKind::File;
    entry.extension = extension_of(row.name);
    // "Not known" stays absent with unknown accounting; it is never 0 bytes.
    entry.allocatedBytes = row.bytes;
    entry.accounting = row.bytes ? Accounting::AllocatedUpperBound : Accounting::Unknown;
    entry.fileCount = 1;
    entry.directoryCount = 0;
    entry.modifiedSecs = row.modifiedSecs;
    entry.latestModifiedSecs = row.modifiedSecs;
    return entry;
}

EngineResult<DirectoryPage> TreeBuilder::directory_page(const std::string& sessionId,
                                                        const std::optional<std::string>& directoryId,
                                                        ChildSort sort, const PageRequest& page) const {
    std::uint32_t index = virtualTop;
    if (directoryId) {
        const auto parsed = parse_node(nodes_.size(), sessionId, *directoryId);
        if (!parsed) return std::unexpected(parsed.error());
        index = *parsed;
    }
    // Directory and sort order are both part of the cursor's key, since an offset means something
    // else as soon as either changes.
    std::string key = decimal(index);
    key.push_back('.');
    key.append(sortName(sort));
    const auto start = offset(key, page);
    if (!start) return std::unexpected(start.error());

    // A child is a directory node (row == nullptr) or a retained file row.
    struct Child {
        std::uint32_t node = 0;
        const FileRow* row = nullptr;
    };
    const Node& directory = node_at(index);
    std::vector<Child> children;
    for (std::uint32_t c = directory.firstChild; c != none; c = nodes_[c].nextSibling)
        children.push_back({c, nullptr});
    // The children point at the rows themselves instead of copying them, which holds because
    // nothing changes the tree while the page is built.
    for (const FileRow& row : rows_of(directory)) children.push_back({index, &row});

    const auto name = [this](const Child& c) -> std::string_view {
        return c.row ? c.row->name : nodes_[c.node].name_text();
    };
    const auto bytes = [this](const Child& c) { return c.row ? c.row->order_bytes() : nodes_[c.node].total; };
    const auto time = [this](const Child& c) -> std::optional<std::int64_t> {
        if (c.row) return c.row->modifiedSecs;
        return nodes_[c.node].latest();
    };
    // Equal names: directories first, then by node index or (device, inode).
    const auto tie = [](const Child& a, const Child& b) {
        // A null row marks a directory, so when just one side is a directory, that side comes
        // first.
        if (!a.row != !b.row) return !a.row;
        if (!a.row) return a.node < b.node;
        if (a.row->device != b.row->device) return a.row->device < b.row->device;
        return a.row->inode < b.row->inode;
    };
    const auto by_name = [&](const Child& a, const Child& b) {
        const int order = name(a).compare(name(b));
        if (order != 0) return order < 0;
        return tie(a, b);
    };
    switch (sort) {
        case ChildSort::Size:
            std::sort(children.begin(), children.end(), [&](const Child& a, const Child& b) {
                // Equal sizes fall back to name and then identity. Without a complete order, two
                // pages of one listing could repeat or skip a child.
                if (bytes(a) != bytes(b)) return bytes(a) > bytes(b);
                return by_name(a, b);
            });
            break;
        case ChildSort::Name: std::sort(children.begin(), children.end(), by_name); break;
        case ChildSort::Modified:
            std::sort(children.begin(), children.end(), [&](const Child& a, const Child& b) {
                const auto ta = time(a);
                const auto tb = time(b);
                if (ta != tb) return ta > tb;  // an absent time counts as the oldest
                return by_name(a, b);
            });
            break;
    }

    DirectoryPage result;
    result.sessionId = sessionId;
    result.directory = dir_entry(sessionId, index);
    // Counts the children that can be paged through. Omitted files and folded directories are
    // reported separately below.
    result.totalChildren = children.size();
    const Detail& detail = detail_of(directory);
    result.omittedFiles = detail.omittedFiles;
    result.omittedBytes =
        detail.omittedBytesUnknown ? std::nullopt : std::optional<std::uint64_t>(detail.omittedBytes);
    result.foldedDirectories = detail.foldedDirectories;
    const std::uint64_t total = children.size();
    // With 250 children and a limit of 100, offset 200 gives the entries 200 to 249 and no further
    // cursor. An offset of 300 is cut to 250 and gives an empty page, not an error.
    const std::uint64_t first = std::min(*start, total);
    const std::uint64_t last =
        std::min(checked::saturating_add(first, page_limit(page.limit)), total);
    for (std::uint64_t i = first; i < last; ++i) {
        const Child& child = children[i];
        result.children.push_back(child.row ? file_entry(sessionId, index, *child.row)
                                            : dir_entry(sessionId, child.node));
    }
    const std::uint64_t next = checked::saturating_add(*start, result.children.size());
    if (next < total) result.nextCursor = cursor(key, next);
    return result;
}

EngineResult<TopPage> TreeBuilder::top_entries(const std::string& sessionId, TopKind kind,
                                               const PageRequest& page) const {
    const std::string_view key = scopeKey(kind);
    const auto start = offset(key, page);
    if (!start) return std::unexpected(start.error());
    const std::uint64_t count = kind == TopKind::Files ? topFiles_.size() : topDirectories_.size();
    const std::uint64_t first = std::min(*start, count);
    const std::uint64_t last =
        std::min(checked::saturating_add(*start, page_limit(page.limit)), count);
    TopPage result;
    result.sessionId = sessionId;
    for (std::uint64_t i = first; i < last; ++i) {
        if (kind == TopKind::Files) {
            // The row is copied so that its empty name can be pointed at the string stored beside
            // it, which outlives the entry being built.
            FileRow row = topFiles_[i].row;
            row.name = topFiles_[i].name;
            result.entries.push_back(file_entry(sessionId, topFiles_[i].node, row));
        } else {
            result.entries.push_back(dir_entry(sessionId, topDirectories_[i]));
        }
    }
    if (last < count) result.nextCursor = cursor(key, last);
    return result;
}

EngineResult<Treemap> TreeBuilder::treemap(const std::string& sessionId,
                                           const std::optional<std::string>& directoryId,
                                           std::uint32_t maxTiles) const {
    std::uint32_t index = virtualTop;
    if (directoryId) {
        const auto parsed = parse_node(nodes_.size(), sessionId, *directoryId);
        if (!parsed) return std::unexpected(parsed.error());
        index = *parsed;
    }
    // A request of 0 means the default, and larger ones are cut to the maximum.
    const std::uint32_t limit = maxTiles == 0 ? defaultTreemapTiles : std::min(maxTiles, maxTreemapTiles);
    const Node& directory = node_at(index);

    struct Candidate {
        std::uint64_t bytes = 0;
        std::uint32_t node = 0;
        const FileRow* row = nullptr;  // nullptr for a directory
    };
    std::vector<Candidate> candidates;
    std::uint64_t entries = 0;
    for (std::uint32_t c = directory.firstChild; c != none; c = nodes_[c].nextSibling) {
        ++entries;
        const Node& child = nodes_[c];
        // A child of unknown or zero size gets no tile, as there is no area to draw, but it has
        // been counted in `entries` and so shows up in the remainder.
        if (!child.unknown && child.total != 0) candidates.push_back({child.total, c, nullptr});
    }
    for (const FileRow& row : rows_of(directory)) {
        ++entries;
        if (row.bytes && *row.bytes != 0) candidates.push_back({*row.bytes, index, &row});
    }
    const auto larger = [](const Candidate& a, const Candidate& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        if (!a.row != !b.row) return !a.row;
        if (!a.row) return a.node < b.node;
        if (a.row->device != b.row->device) return a.row->device < b.row->device;
        return a.row->inode < b.row->inode;
    };
    if (candidates.size() > limit) {
        // Picks the `limit` largest without sorting all candidates; the sort below then orders
        // only those.
        std::nth_element(candidates.begin(), candidates.begin() + limit, candidates.end(), larger);
        candidates.resize(limit);
    }
    std::sort(candidates.begin(), candidates.end(), larger);

    Treemap result;
    result.sessionId = sessionId;
    result.directory = dir_entry(sessionId, index);
    std::uint64_t tiled = 0;
    for (const Candidate& c : candidates) {
        tiled = checked::saturating_add(tiled, c.bytes);
        result.tiles.push_back(
            TreemapTile{c.row ? file_entry(sessionId, index, *c.row) : dir_entry(sessionId, c.node)});
    }
    const Detail& detail = detail_of(directory);
    // With 5 children, 3 omitted files and 2 folded directories there are 10 entries; 4 tiles
    // leave 6 for the remainder. Tiles come from counted children, so the subtraction cannot go
    // below zero unless a sum was capped.
    std::uint64_t untiled = checked::saturating_add(entries, detail.omittedFiles);
    untiled = checked::saturating_add(untiled, detail.foldedDirectories);
    untiled -= result.tiles.size();
    if (!directory.unknown) {
        // A total of 100 with 70 in tiles leaves 30 bytes. The remainder is also given when every
        // entry has a tile but bytes are still missing, and tiles that exceed the total give 0
        // instead of wrapping.
        if (untiled != 0 || tiled < directory.total) {
            result.remainder =
                TreemapRemainder{untiled, tiled > directory.total ? 0 : directory.total - tiled};
        }
    } else if (untiled != 0) {
        // Without a known total the number of untiled entries is still exact, but their bytes are
        // left absent.
        result.remainder = TreemapRemainder{untiled, std::nullopt};
    }

    // Finds the directory's entries by binary search, which works only after `finalize` has sorted
    // them by parent. The comparison looks at the parent alone, so the empty name in the search
    // key plays no part.
    const auto run =
        std::equal_range(unreadable_.begin(), unreadable_.end(), Unreadable{{}, index, {}},
                         [](const Unreadable& a, const Unreadable& b) { return a.parent < b.parent; });
    const auto runLength = static_cast<std::size_t>(run.second - run.first);
    const std::size_t listed = std::min(runLength, maxUnreadableListed);
    for (auto it = run.first; it != run.first + static_cast<std::ptrdiff_t>(listed); ++it) {
        result.unreadable.push_back(TreemapUnreadable{it->name, path_of(index, it->name), it->kind});
    }
    // If 12 entries were recorded, 10 may be listed and 5 more were only counted, this starts at 2
    // and ends at 7.
    result.unreadableOmitted = runLength - listed;
    if (const auto overflow = unreadableOverflow_.find(index); overflow != unreadableOverflow_.end()) {
        result.unreadableOmitted =
            checked::saturating_add(result.unreadableOmitted, overflow->second);
    }
    return result;
}

// --- Lookups of cleanup planning --------------------------------------------

EngineResult<DirRef> TreeBuilder::resolve_dir(const std::string& sessionId,
                                              std::string_view directoryId) const {
    const auto index = parse_node(nodes_.size(), sessionId, directoryId);
    if (!index) return std::unexpected(index.error());
    // The virtual top has a valid id for browsing, but it is no directory on disk with an identity
    // to check, so it is refused here.
    if (*index == virtualTop) return std::unexpected(EngineError::UnknownEntry);
    return dir_ref(*index);
}

DirRef TreeBuilder::dir_ref(std::uint32_t index) const {
    const Node& node = node_at(index);
    DirRef ref;
    ref.modifiedSecs = node.modified();
    // An absent size tells the caller that the total is not known; the other fields are filled in
    // either way.
    if (!node.unknown) ref.allocatedBytes = node.total;
    ref.displayPath = path_of(index);
    ref.device = node.device;
    ref.inode = node.inode;
    return ref;
}

std::uint32_t TreeBuilder::child_named(std::uint32_t node, std::string_view name) const {
    // Walks the whole sibling list and compares the exact text, so case and accents must match the
    // stored name.
    for (std::uint32_t c = nodes_[node].firstChild; c != none; c = nodes_[c].nextSibling) {
        if (nodes_[c].name_text() == name) return c;
    }
    return none;
}

std::pair<std::size_t, std::uint32_t> TreeBuilder::follow(std::uint32_t node,
                                                          const std::vector<std::string_view>& components,
                                                          std::size_t from) const {
    std::size_t found = 0;
    for (std::size_t i = from; i < components.size(); ++i) {
        // Stored names are always valid text, so an invalid component cannot match, even if its
        // decoded form would look like a stored name.
        if (!utf8::valid(components[i])) break;
        const std::uint32_t next = child_named(node, components[i]);
        if (next == none) break;
        node = next;
        ++found;
    }
    // Returns how many components matched and the deepest node reached. For "/a/b/c" from
    // component 1, with "b" in the tree but not "c", that is 1 and the node of "b".
    return {found, node};
}

std::vector<std::uint32_t> TreeBuilder::roots_above(const std::vector<std::string_view>& components) const {
    std::vector<std::uint32_t> roots;
    for (std::uint32_t r = nodes_[virtualTop].firstChild; r != none; r = nodes_[r].nextSibling) {
        const auto rootComponents = path_fold::split_components(nodes_[r].name_text());
        // Compares whole components, so a root "/data" lies above "/data/x" but not above
        // "/data2/x". A root equal to the path counts as above it.
        if (rootComponents.size() <= components.size() &&
            std::equal(rootComponents.begin(), rootComponents.end(), components.begin())) {
            roots.push_back(r);
        }
    }
    // Longer root names come first: for "/a/b/c" with roots "/a" and "/a/b", the nearer "/a/b" is
    // tried before "/a".
    std::stable_sort(roots.begin(), roots.end(), [this](std::uint32_t a, std::uint32_t b) {
        return nodes_[a].nameLength > nodes_[b].nameLength;
    });
    return roots;
}

std::optional<std::pair<std::string, DirRef>> TreeBuilder::find_dir(const std::string& sessionId,
                                                                    std::string_view path) const {
    const auto components = path_fold::split_components(path);
    const auto roots = roots_above(components);
    for (const std::uint32_t root : roots) {
        const std::size_t from = path_fold::split_components(nodes_[root].name_text()).size();
        const auto [found, node] = follow(root, components, from);
        // A path that ends at the root itself has nothing left to follow and matches at once. On a
        // partial match the next root is tried, since nested roots can hold different parts of the
        // tree.
        if (from + found < components.size()) {
            // Stored names are text; a component that is not cannot name
            // anything of the tree under any root.
            if (!utf8::valid(components[from + found])) return std::nullopt;
            continue;
        }
        return std::make_pair(dir_id(sessionId, node), dir_ref(node));
    }
    return std::nullopt;
}

MissingDepth TreeBuilder::missing_depth(std::string_view path) const {
    const auto components = path_fold::split_components(path);
    const auto roots = roots_above(components);
    MissingDepth depth;
    for (const std::uint32_t root : roots) {
        depth.belowRoot = true;
        const std::size_t from = path_fold::split_components(nodes_[root].name_text()).size();
        // Takes the best result over all matching roots, each counted from its own end. For
        // "/a/b/c", root "/a" holding "b" and "c" gives 2 and root "/a/b" holding "c" gives 1, so
        // the answer is 2.
        depth.heldComponents =
            std::max<std::uint64_t>(depth.heldComponents, follow(root, components, from).first);
    }
    return depth;
}

Usage TreeBuilder::usage() const noexcept {
    // The node count includes the virtual top, so it is 1 before any root is added. The number of
    // ranked directories stays 0 until the tree is finalized.
    return Usage{nodes_.size(),
                 rowCount_,
                 nameBytes_,
                 unreadable_.size(),
                 unreadableNameBytes_,
                 topFiles_.size(),
                 topDirectories_.size(),
                 nodes_.capacity()};
}

}  // namespace mvengine::aggregate
