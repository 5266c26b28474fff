// Hard-link accounting of a scan: the link tracker.
#include "scan/accounting.h"

#include <functional>

#include "common/checked_arithmetic.h"

namespace mvengine::accounting {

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
