// Hard-link accounting of a scan: how many links of each multiply linked file
// the walk met, so that the exclusive-size pass can tell whether removing the
// scanned links would really free the file's blocks.
//
// Counting each file's bytes once is the scanner's business; the tracker only
// remembers links. It is filled during the walk and read afterwards, by one
// thread at a time under the session's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mvengine::accounting {

// The (device, inode) identity of a file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& identity) const noexcept;
};

// A hash table keyed by file identity, kept in one array (open addressing,
// linear probing, at most three quarters full): the walk looks up every
// directory and every multiply linked file, and a node per entry would cost
// an allocation and a cache miss each time. Entries are never removed one by
// one. A free slot holds an identity no system gives (every bit set); should
// a caller still use it, it is kept beside the array.
template <class Value>
class IdentityTable {
public:
    // The value stored for `key`, inserting `value` when there is none, and
    // whether it was inserted.
    std::pair<Value*, bool> try_emplace(const FileIdentity& key, const Value& value) {
        if (key == freeKey) {
            if (freeKeyValue_) return {&*freeKeyValue_, false};
            freeKeyValue_ = value;
            ++size_;
            return {&*freeKeyValue_, true};
        }
        if ((size_ + 1) * 4 > slots_.size() * 3) grow();
        Slot& slot = slots_[probe(slots_, key)];
        if (slot.key != freeKey) return {&slot.value, false};
        slot = Slot{key, value};
        ++size_;
        return {&slot.value, true};
    }

    const Value* find(const FileIdentity& key) const noexcept {
        if (key == freeKey) return freeKeyValue_ ? &*freeKeyValue_ : nullptr;
        if (slots_.empty()) return nullptr;
        const Slot& slot = slots_[probe(slots_, key)];
        return slot.key != freeKey ? &slot.value : nullptr;
    }

    std::size_t size() const noexcept { return size_; }

    // Empties the table and gives its memory back.
    void release() noexcept {
        std::vector<Slot>().swap(slots_);
        freeKeyValue_.reset();
        size_ = 0;
    }

private:
    static constexpr FileIdentity freeKey{~std::uint64_t{0}, ~std::uint64_t{0}};
    struct Slot {
        FileIdentity key = freeKey;
        [[no_unique_address]] Value value{};
    };

    static std::size_t probe(const std::vector<Slot>& slots, const FileIdentity& key) noexcept {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = FileIdentityHash{}(key) & mask;
        while (slots[at].key != freeKey && slots[at].key != key) at = (at + 1) & mask;
        return at;
    }

    void grow() {
        std::vector<Slot> larger(slots_.empty() ? 256 : slots_.size() * 2);
        for (const Slot& slot : slots_) {
            if (slot.key != freeKey) larger[probe(larger, slot.key)] = slot;
        }
        slots_.swap(larger);
    }

    std::vector<Slot> slots_;  // a power of two in size, or empty
    std::optional<Value> freeKeyValue_;
    std::size_t size_ = 0;
};

// A set of file identities: the walk's record of every directory and
// multiply linked file it met. A scan of a million folders holds a million
// of them, so the set keeps each as one 8-byte inode in a table of its own
// device, and splits every table into segments that grow one at a time
// (open addressing, linear probing, at most three quarters full): growing a
// segment holds its old and new arrays together, never the whole table
// twice. Entries are never removed one by one.
class IdentitySet {
public:
    // Segments of each device's table, picked by the top bits of the hash.
    static constexpr std::size_t segmentCount = 256;

    IdentitySet() = default;
    IdentitySet(IdentitySet&&) noexcept = default;
    IdentitySet& operator=(IdentitySet&&) noexcept = default;
    IdentitySet(const IdentitySet&) = delete;
    IdentitySet& operator=(const IdentitySet&) = delete;

    // True when `key` was not in the set yet.
    bool insert(const FileIdentity& key);
    std::size_t size() const noexcept { return size_; }
    // Empties the set and gives its memory back.
    void release() noexcept;

    // Bytes of slots held now, and the most held at any one time (while a
    // segment grows, its old and new arrays both count).
    std::size_t held_bytes() const noexcept { return heldBytes_; }
    std::size_t peak_bytes() const noexcept { return peakBytes_; }

private:
    struct Segment {
        std::unique_ptr<std::uint64_t[]> slots;  // a power of two in number, or none
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    struct DeviceTable {
        std::uint64_t device = 0;
        bool freeInodeSeen = false;  // the inode that marks a free slot was inserted
        std::unique_ptr<Segment[]> segments;
    };

    DeviceTable& table_of(std::uint64_t device);
    bool insert_inode(DeviceTable& table, std::uint64_t inode);
    void grow(Segment& segment);

    std::vector<DeviceTable> tables_;
    std::size_t lastTable_ = 0;  // the table of the latest insertion: most entries share a device
    std::size_t size_ = 0;
    std::size_t heldBytes_ = 0;
    std::size_t peakBytes_ = 0;
};

class LinkTracker {
public:
    // Called for every regular-file entry the walk meets (each link is one
    // entry). A link count below 2 is ignored; the link count stored is the
    // one seen first.
    void observe(std::uint64_t device, std::uint64_t inode, std::uint64_t linkCount);

    // True when the file has fewer than 2 links, or when the walk met it with
    // this very link count and met exactly that many links: every link lies
    // inside the scan and none was added or removed since. A file the walk
    // never met is not fully linked.
    bool fully_linked(std::uint64_t device, std::uint64_t inode, std::uint64_t linkCount) const;

    std::size_t tracked_files() const noexcept { return links_.size(); }

private:
    struct Links {
        std::uint64_t linkCount = 0;
        std::uint64_t seen = 0;
    };
    IdentityTable<Links> links_;
};

}  // namespace mvengine::accounting
