// Storage lanes of a lifecycle domain: one shared memory of doubt per store
// directory.
#include "lifecycle/lifecycle.h"

#include <unordered_set>

#include "common/blake3_hash.h"
#include "lifecycle/registry_helpers.h"

namespace mvengine::lifecycle {

// Storage lanes

NamespaceCreationLease::~NamespaceCreationLease() {
    // Lowers the flag that begin_namespace_creation raised. The lease got its lane from
    // shared_from_this(), so the lane outlives the lease even if no key maps to it any longer; a
    // lease without a lane has nothing to lower.
    if (lane_) lane_->creationInProgress_.store(false, std::memory_order_seq_cst);
}

// Doubt is only ever added here: neither the flag nor the witness is cleared, and the first
// witness stays.
void StorageLane::retain_uncertainty(std::shared_ptr<const StorageWriteWitness> witness) {
    // Readers of the flag see the doubt before the witness is stored.
    uncertain_.store(true, std::memory_order_seq_cst);
    // A blocking lock, unlike the try_lock used elsewhere on lanes, because giving up here would
    // leave the flag raised with no witness to explain it.
    auto guard = mutex_.lock();
    if (!witness_) witness_ = std::move(witness);
}

// Answers true while a creation lease is out or when the retained witness is of a directory
// creation. Doubt from another step, such as a document write, answers false.
std::expected<bool, LifecycleError> StorageLane::namespace_uncertain() {
    if (creationInProgress_.load(std::memory_order_acquire)) return true;
    if (!uncertain()) return false;
    auto [result, guard] = mutex_.try_lock();
    // The flag can be up before its witness is stored. That moment gives Busy instead of a guess,
    // and the caller may ask again.
    if (!acquired(result) || !witness_) return fail(LifecycleError::Busy);
    return witness_->step == WitnessStep::DirectoryCreation;
}

// The exchange from false to true lets one lease exist per lane at a time; a second caller gets
// Busy until the first lease is destroyed.
std::expected<NamespaceCreationLease, LifecycleError> StorageLane::begin_namespace_creation() {
    bool expected = false;
    if (!creationInProgress_.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) {
        return fail(LifecycleError::Busy);
    }
    return NamespaceCreationLease(shared_from_this());
}

// The lane internals that the domain's map operations need.
struct LaneAccess {
    static PoisonableMutex& mutex(StorageLane& lane) { return lane.mutex_; }
    static std::shared_ptr<const StorageWriteWitness>& witness(StorageLane& lane) { return lane.witness_; }
    static void mark_uncertain(StorageLane& lane) { lane.uncertain_.store(true, std::memory_order_seq_cst); }
};

// A known key returns its lane even when the map is full, because the capacity check comes after
// the lookup. The limit counts keys, not lanes: two keys bound to one lane use two places.
std::expected<std::shared_ptr<StorageLane>, LifecycleError> storage_lane(LifecycleDomain::Impl& domain,
                                                                        const std::string& key) {
    auto [result, guard] = domain.lanesMutex.try_lock();
    if (!acquired(result)) return fail(LifecycleError::Busy);
    if (auto it = domain.lanes.find(key); it != domain.lanes.end()) return it->second;
    if (domain.lanes.size() >= maxStorageLaneKeys) return fail(LifecycleError::CapacityExceeded);
    auto lane = std::make_shared<StorageLane>();
    domain.lanes.emplace(key, lane);
    return lane;
}

// Ties `key` to the directory entry it resolves to, so that different keys reaching the same entry
// share one lane. The key must already have a lane from storage_lane or an earlier binding.
std::expected<std::shared_ptr<StorageLane>, LifecycleError> bind_storage_anchor(LifecycleDomain::Impl& domain,
                                                                              const std::string& key,
                                                                              std::uint64_t directoryDevice,
                                                                              std::uint64_t directoryInode,
                                                                              const std::string& entryName) {
    auto [result, guard] = domain.lanesMutex.try_lock();
    if (!acquired(result)) return fail(LifecycleError::Busy);
    auto keyIt = domain.lanes.find(key);
    if (keyIt == domain.lanes.end()) return fail(LifecycleError::InvalidContext);
    std::shared_ptr<StorageLane> lane = keyIt->second;
    // The name comes last, so a colon inside it cannot be confused with the numeric fields: device
    // 1, inode 20 and name "a" give "entry:1:20:a".
    const std::string anchorKey =
        "entry:" + std::to_string(directoryDevice) + ":" + std::to_string(directoryInode) + ":" + entryName;

    if (auto anchorIt = domain.lanes.find(anchorKey); anchorIt != domain.lanes.end()) {
        std::shared_ptr<StorageLane> anchor = anchorIt->second;
        if (anchor != lane && lane->uncertain()) {
            // Doubt moves to the anchor before the key is redirected, since the key's old lane may
            // become unreachable. The flag goes up first, as in retain_uncertainty. If a lock
            // below is busy, the key still points to its old lane and the next call repeats the
            // transfer.
            LaneAccess::mark_uncertain(*anchor);
            auto [laneResult, laneGuard] = LaneAccess::mutex(*lane).try_lock();
            if (!acquired(laneResult)) return fail(LifecycleError::Busy);
            auto [anchorResult, anchorGuard] = LaneAccess::mutex(*anchor).try_lock();
            if (!acquired(anchorResult)) return fail(LifecycleError::Busy);
            // An anchor that already has a witness keeps it; the lane's witness only fills a gap.
            if (!LaneAccess::witness(*anchor)) LaneAccess::witness(*anchor) = LaneAccess::witness(*lane);
        }
        keyIt->second = anchor;
        return anchor;
    }
    if (domain.lanes.size() >= maxStorageLaneKeys) return fail(LifecycleError::CapacityExceeded);
    domain.lanes.emplace(anchorKey, lane);
    return lane;
}

// Chooses a lane for the directory in this order: an uncertain lane whose witness names it, the
// lane already bound to it, then the key's own lane. Both keys end up on the chosen lane.
std::expected<std::shared_ptr<StorageLane>, LifecycleError> bind_storage_directory(
    LifecycleDomain::Impl& domain, const std::string& key, std::uint64_t directoryDevice,
    std::uint64_t directoryInode) {
    auto [result, guard] = domain.lanesMutex.try_lock();
    if (!acquired(result)) return fail(LifecycleError::Busy);
    const std::string directoryKey =
        "directory:" + std::to_string(directoryDevice) + ":" + std::to_string(directoryInode);
    const DeviceInode wanted{directoryDevice, directoryInode};

    std::shared_ptr<StorageLane> candidate;
    if (auto it = domain.lanes.find(directoryKey); it != domain.lanes.end()) candidate = it->second;

    for (const auto& [laneKey, lane] : domain.lanes) {
        if (!lane->uncertain()) continue;
        auto [laneResult, laneGuard] = LaneAccess::mutex(*lane).try_lock();
        if (!acquired(laneResult)) return fail(LifecycleError::Busy);
        const auto& witness = LaneAccess::witness(*lane);
        // An uncertain lane without its witness might concern this very directory, so the binding
        // stops instead of skipping it.
        if (!witness) return fail(LifecycleError::Busy);
        // For a directory creation the directory in doubt is the entry itself; for other steps it
        // is the directory the witness records.
        const std::optional<DeviceInode>& named =
            witness->step == WitnessStep::DirectoryCreation ? witness->entry : witness->directory;
        if (named && *named == wanted) {
            candidate = lane;
            break;
        }
    }

    const bool keyKnown = domain.lanes.contains(key);
    if (!candidate) {
        // An unknown key is accepted only when the directory supplied a lane; otherwise there is
        // nothing to bind.
        if (!keyKnown) return fail(LifecycleError::InvalidContext);
        candidate = domain.lanes.at(key);
    }
    // Counts only keys that the two assignments below would add, so a full map can still be
    // rebound. With both keys new, a map one short of the limit is refused before either is
    // inserted.
    const std::size_t newKeys = (domain.lanes.contains(directoryKey) ? 0 : 1) + (keyKnown ? 0 : 1);
    if (domain.lanes.size() + newKeys > maxStorageLaneKeys) return fail(LifecycleError::CapacityExceeded);
    domain.lanes[directoryKey] = candidate;
    domain.lanes[key] = candidate;
    return candidate;
}

std::expected<std::vector<LifecycleDurabilityWitness>, LifecycleError> durability_witnesses(
    LifecycleDomain::Impl& domain) {
    auto [result, guard] = domain.lanesMutex.try_lock();
    if (!acquired(result)) return fail(LifecycleError::Busy);
    std::vector<LifecycleDurabilityWitness> listed;
    std::unordered_set<const StorageLane*> visited;
    for (const auto& [key, lane] : domain.lanes) {
        // Bindings let several keys share a lane, so lanes are told apart by address and each
        // witness is listed once.
        if (!visited.insert(lane.get()).second) continue;
        auto [laneResult, laneGuard] = LaneAccess::mutex(*lane).try_lock();
        // One busy lane fails the whole listing, so a caller never takes a partial list for a
        // complete one.
        if (!acquired(laneResult)) return fail(LifecycleError::Busy);
        const auto& witness = LaneAccess::witness(*lane);
        if (!witness) continue;
        LifecycleDurabilityWitness entry{
            .anchorPath = witness->anchorPath,
            .directoryDevice = std::nullopt,
            .directoryInode = std::nullopt,
            .entryName = witness->entryName,
            .entryDevice = std::nullopt,
            .entryInode = std::nullopt,
            .targetRevision = witness->targetRevision,
            .targetDigest =
                witness->targetDigest ? blake3_hash::to_hex(*witness->targetDigest) : std::string(),
            .cleanupUncertain = witness->step != WitnessStep::DocumentWrite,
        };
        if (witness->directory) {
            entry.directoryDevice = witness->directory->device;
            entry.directoryInode = witness->directory->inode;
        }
        if (witness->entry) {
            entry.entryDevice = witness->entry->device;
            entry.entryInode = witness->entry->inode;
        }
        listed.push_back(std::move(entry));
    }
    return listed;
}

}  // namespace mvengine::lifecycle
