// The reclaimable estimate: what removing candidates would free given clones
// and hard links, and how a reclaimable figure is labelled for presentation.
//
// The engine never presents allocated bytes as space a cleanup frees. The
// exclusive-size pass resolves each candidate id to an open directory and a
// file status (the scanner's part), then hands it to a `RefinementPass`,
// which asks the platform's private-size query (injected, so nothing here
// calls the system) and the scan's link tracker, and accumulates the figures
// in a `Refiner`. Everything else here is arithmetic over values handed in;
// any figure that cannot be known stays absent, never guessed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "MVEngine/EngineError.h"
#include "MVEngine/TreeBrowsing.h"
#include "scan/accounting.h"

namespace mvengine::estimator {

// Allocated bytes are 512-byte blocks times 512; a block count of 2^55 or
// more does not fit 64 bits and leaves the bytes unknown.
inline constexpr std::uint64_t blockBytes = 512;
inline constexpr std::uint64_t blockCountLimit = 1ull << 55;
inline std::optional<std::uint64_t> allocated_bytes(std::uint64_t blocks) noexcept {
    if (blocks >= blockCountLimit) return std::nullopt;
    return blocks * blockBytes;
}

// At most this many ids per exclusive-size pass.
inline constexpr std::size_t maxRefineIds = 512;

// What the pass hands to the refiner for one resolved candidate file.
struct SizeObservation {
    bool allocatedValid = false;                // the block count was below 2^55
    std::uint64_t allocatedBytes = 0;           // blocks times 512
    std::optional<std::uint64_t> exclusiveSize;  // private size; absent when it could not be read
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t linkCount = 0;
    bool fullyLinked = false;  // the scan's link tracker met every link

    bool operator==(const SizeObservation&) const = default;
};

// The refiner's answer: both figures present with `LowerBound`, or both
// absent with `Unknown`.
struct RefinerResult {
    std::optional<std::uint64_t> reclaimableBytes;
    std::optional<std::uint64_t> sharedBytes;
    ReclaimConfidence confidence = ReclaimConfidence::Unknown;

    bool operator==(const RefinerResult&) const = default;
};

// Turns per-file exclusive sizes into a conservative reclaimable figure and a
// shared figure. A file with several links counts once, and only when every
// one of its links is among the candidates; anything unreadable or
// overflowing fails the whole estimate.
class Refiner {
public:
    void observe(const SizeObservation& observation);
    RefinerResult finish() &&;

private:
    struct Linked {
        std::uint64_t linkCount = 0;
        std::uint64_t seen = 0;
        std::uint64_t allocated = 0;
        std::uint64_t exclusive = 0;
    };
    void add(std::uint64_t allocated, std::uint64_t exclusive);

    std::uint64_t reclaimable_ = 0;
    std::uint64_t shared_ = 0;
    bool failed_ = false;
    std::unordered_map<accounting::FileIdentity, Linked, accounting::FileIdentityHash> linked_;
};

// The candidate ids of one pass with repeats dropped (first occurrence kept,
// order kept); more than 512 ids, repeats included, is ResourceLimit.
EngineResult<std::vector<std::string>> distinct_candidates(const std::vector<std::string>& itemIds);

// The platform layer's private-size query: the allocated bytes of `name`
// (relative to the open directory `directoryFd`, link not followed) that no
// other file or clone shares; nothing when that cannot be known.
using PrivateSizeQuery = std::function<std::optional<std::uint64_t>(int directoryFd, std::string_view name)>;

// A candidate the pass resolved: the open directory that holds it, its name
// there, and its current status.
struct ResolvedCandidate {
    int directoryFd = -1;
    std::string_view name;
    std::uint64_t blocks = 0;  // 512-byte blocks
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t linkCount = 0;
};

// One exclusive-size pass over distinct candidates. Each candidate is either
// `resolved` or `unresolved` (changed, vanished or unknown to the scan); one
// unresolved candidate leaves the result without figures.
class RefinementPass {
public:
    RefinementPass(const accounting::LinkTracker& links, PrivateSizeQuery privateSize);

    void resolved(const ResolvedCandidate& candidate);
    void unresolved() noexcept { ++unresolved_; }

    // `examinedItems` counts every candidate handed in.
    ReclaimRefinement finish(const std::string& sessionId) &&;

private:
    const accounting::LinkTracker& links_;
    PrivateSizeQuery privateSize_;
    Refiner refiner_;
    std::uint64_t examined_ = 0;
    std::uint64_t unresolved_ = 0;
};

}  // namespace mvengine::estimator
