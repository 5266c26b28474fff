// Hard-link accounting of a scan: the link tracker.
#include "scan/accounting.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "common/checked_arithmetic.h"

namespace mvengine::accounting {

// Remembers which files a walk has met, and how many links of each, in open-addressed hash tables
// that need no allocation per entry. An insertion finds the table of its device, hashes the inode
// to one of that table's segments and probes for a slot, growing just that segment first when it
// would pass three quarters full. Link counts sit in a separate table keyed by device and inode:
// the walk's observations fill it, and the later question whether a file is fully linked compares
// the links seen with the count the caller passes.
std::size_t FileIdentityHash::operator()(const FileIdentity& identity) const noexcept {
    // Inode numbers are often consecutive: mix every bit into the low ones,
    // which pick the slot of a table whose size is a power of two.
    std::uint64_t mixed = identity.inode ^ (identity.device * 0x9e3779b97f4a7c15ull);
    mixed ^= mixed >> 33;
    mixed *= 0xff51afd7ed558ccdull;
    mixed ^= mixed >> 33;
    mixed *= 0xc4ceb9fe1a85ec53ull;
    mixed ^= mixed >> 33;
    return static_cast<std::size_t>(mixed);
}

namespace {

// An inode no system gives marks a free slot; should one still come, the
// table keeps it beside its slots.
constexpr std::uint64_t freeInode = ~std::uint64_t{0};
constexpr std::size_t firstSegmentSlots = 16;

std::uint64_t mix(std::uint64_t inode) noexcept {
    // Inode numbers are often consecutive: spread every bit over the whole
    // word, whose top bits pick the segment and low bits the slot.
    std::uint64_t mixed = inode;
    mixed ^= mixed >> 33;
    mixed *= 0xff51afd7ed558ccdull;
    mixed ^= mixed >> 33;
    mixed *= 0xc4ceb9fe1a85ec53ull;
    mixed ^= mixed >> 33;
    return mixed;
}

// Ends only because callers keep at least one slot free, and needs a power-of-two capacity for the
// mask. With 16 slots the mask is 15, so a search that starts at slot 15 wraps to slot 0.
std::size_t probe(const std::uint64_t* slots, std::size_t capacity, std::uint64_t mixed,
                  std::uint64_t inode) noexcept {
    const std::size_t mask = capacity - 1;
    std::size_t at = static_cast<std::size_t>(mixed) & mask;
    while (slots[at] != freeInode && slots[at] != inode) at = (at + 1) & mask;
    return at;
}

}  // namespace

bool IdentitySet::insert(const FileIdentity& key) {
    DeviceTable& table = table_of(key.device);
    const bool inserted = insert_inode(table, key.inode);
    if (inserted) ++size_;
    return inserted;
}

IdentitySet::DeviceTable& IdentitySet::table_of(std::uint64_t device) {
    if (lastTable_ < tables_.size() && tables_[lastTable_].device == device) return tables_[lastTable_];
    for (std::size_t i = 0; i < tables_.size(); ++i) {
        if (tables_[i].device == device) {
            lastTable_ = i;
            return tables_[i];
        }
    }
    DeviceTable table;
    table.device = device;
    table.segments = std::make_unique<Segment[]>(segmentCount);
    // The push may move the tables, so a reference returned earlier must not be kept across a call
    // with a new device.
    tables_.push_back(std::move(table));
    lastTable_ = tables_.size() - 1;
    return tables_.back();
}

bool IdentitySet::insert_inode(DeviceTable& table, std::uint64_t inode) {
    if (inode == freeInode) return !std::exchange(table.freeInodeSeen, true);
    const std::uint64_t mixed = mix(inode);
    Segment& segment = table.segments[static_cast<std::size_t>(mixed >> 56) % segmentCount];
    // Grows before probing: once 12 of 16 slots are used, the next insertion doubles them to 32. A
    // new segment has capacity 0, so it gets its first slots here, before the probe reads any.
    if ((segment.used + 1) * 4 > segment.capacity * 3) grow(segment);
    std::uint64_t& slot = segment.slots[probe(segment.slots.get(), segment.capacity, mixed, inode)];
    if (slot == inode) return false;
    slot = inode;
    ++segment.used;
    return true;
}

void IdentitySet::grow(Segment& segment) {
    const std::size_t capacity = segment.capacity == 0 ? firstSegmentSlots : segment.capacity * 2;
    auto larger = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
    std::fill_n(larger.get(), capacity, freeInode);
    const std::size_t addedBytes = capacity * sizeof(std::uint64_t);
    // Both arrays exist until the move below: going from 16 to 32 slots with nothing else held
    // peaks at 128 + 256 = 384 bytes and leaves 256 held.
    peakBytes_ = std::max(peakBytes_, heldBytes_ + addedBytes);
    for (std::size_t i = 0; i < segment.capacity; ++i) {
        const std::uint64_t inode = segment.slots[i];
        if (inode != freeInode) larger[probe(larger.get(), capacity, mix(inode), inode)] = inode;
    }
    heldBytes_ = heldBytes_ + addedBytes - segment.capacity * sizeof(std::uint64_t);
    segment.slots = std::move(larger);
    segment.capacity = capacity;
}

// Leaves the peak figure alone, so it can still be read after the memory is gone.
void IdentitySet::release() noexcept {
    std::vector<DeviceTable>().swap(tables_);
    lastTable_ = 0;
    size_ = 0;
    heldBytes_ = 0;
}

void LinkTracker::observe(std::uint64_t device, std::uint64_t inode, std::uint64_t linkCount) {
    if (linkCount < 2) return;
    Links* entry = links_.try_emplace(FileIdentity{device, inode}, Links{linkCount, 0}).first;
    entry->seen = checked::saturating_add(entry->seen, 1);
}

bool LinkTracker::fully_linked(std::uint64_t device, std::uint64_t inode, std::uint64_t linkCount) const {
    if (linkCount < 2) return true;
    const Links* found = links_.find(FileIdentity{device, inode});
    if (found == nullptr) return false;
    return found->linkCount == linkCount && found->seen == linkCount;
}

}  // namespace mvengine::accounting
