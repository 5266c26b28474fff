// Hard-link accounting of a scan: the link tracker.
#include "scan/accounting.h"

#include <functional>

#include "common/checked_arithmetic.h"

namespace mvengine::accounting {

std::size_t FileIdentityHash::operator()(const FileIdentity& identity) const noexcept {
    const std::size_t device = std::hash<std::uint64_t>{}(identity.device);
    const std::size_t inode = std::hash<std::uint64_t>{}(identity.inode);
    return inode ^ (device + 0x9e3779b97f4a7c15ull + (inode << 6) + (inode >> 2));
}

void LinkTracker::observe(std::uint64_t device, std::uint64_t inode, std::uint64_t linkCount) {
    if (linkCount < 2) return;
    const auto entry = links_.try_emplace(FileIdentity{device, inode}, Links{linkCount, 0}).first;
    entry->second.seen = checked::saturating_add(entry->second.seen, 1);
}

bool LinkTracker::fully_linked(std::uint64_t device, std::uint64_t inode, std::uint64_t linkCount) const {
    if (linkCount < 2) return true;
    const auto found = links_.find(FileIdentity{device, inode});
    if (found == links_.end()) return false;
    return found->second.linkCount == linkCount && found->second.seen == linkCount;
}

}  // namespace mvengine::accounting
