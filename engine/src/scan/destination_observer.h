// The observer that measures, once, what an item moved to the Trash
// occupies at its destination, and freezes the measurement into the stored
// observation the journal keeps with the item's outcome.
//
// One observer serves one executed plan. It walks each moved subtree relative
// to open descriptors without following links, fingerprints every entry,
// checks every entry and folder again after reading it so that a subtree that
// changed while it looked is reported rather than measured wrongly, and
// remembers every identity of the operation, so that a file two moved items
// share (a hard link, an item inside another) is counted once in the
// operation's total. It never fails the run: every problem becomes an
// unavailable measurement, and a failed observation leaves the operation's
// memory unchanged. Used by the item executor on the mutation worker only;
// it takes no locks.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/status.h"
#include "scan/allocation.h"

namespace mvengine::allocation {

// What is remembered of one entry; equal only when every field is.
struct Fingerprint {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t birth_seconds = 0;
    std::int64_t birth_nanoseconds = 0;
    std::int64_t modification_seconds = 0;
    std::int64_t modification_nanoseconds = 0;
    std::int64_t change_seconds = 0;
    std::int64_t change_nanoseconds = 0;
    std::int64_t size = 0;
    std::uint64_t allocated_bytes = 0;  // 512-byte blocks × 512
    bool is_directory = false;

    bool operator==(const Fingerprint&) const = default;
};

// The bounds of one operation's observations.
struct ObserverLimits {
    std::uint64_t entry_limit = 500'000;     // entries of one item's subtree, its root included
    std::uint64_t depth_limit = 64;          // nesting below the item
    std::uint64_t identity_limit = 500'000;  // distinct identities over the operation
};

class DestinationObserver {
public:
    explicit DestinationObserver(ObserverLimits limits = {}) : limits_(limits) {}

    // Measures the object at the absolute `destination`, which must still be
    // the object of `device` and `inode`, counting entries by `convention`.
    FrozenObservation observe(std::string_view destination, std::uint64_t device, std::uint64_t inode,
                              CountingConvention convention);
    // The same for the object `name` in the open folder `parentFd`, for a
    // caller that has just opened the destination's folder itself.
    FrozenObservation observe_at(int parentFd, std::string_view name, std::uint64_t device, std::uint64_t inode,
                                 CountingConvention convention);

    // Distinct identities the operation's successful observations hold.
    std::size_t identities() const noexcept { return operation_.size(); }

private:
    struct IdentityKey {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const IdentityKey&) const = default;
    };
    struct IdentityHash {
        std::size_t operator()(const IdentityKey& key) const noexcept;
    };
    using IdentityMap = std::unordered_map<IdentityKey, Fingerprint, IdentityHash>;
    struct Walk;

    ObservationValue measure(int parentFd, std::string_view name, std::uint64_t device, std::uint64_t inode,
                             CountingConvention convention);
    // The estimate reasons of a destination whose folder `parentFd` lies on the
    // mount `mountId` of the moved item's own device.
    std::vector<ObservationEstimate> estimate_for(int parentFd, std::uint64_t mountId);

    ObserverLimits limits_;
    IdentityMap operation_;
    // Whether each mount met so far can share extents; the file-system type
    // of a mount does not change while a run lasts.
    std::unordered_map<std::uint64_t, bool> sharing_by_mount_;
};

}  // namespace mvengine::allocation
