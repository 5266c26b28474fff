// Freed-space accounting.
#include "scan/freed_space.h"

#include <algorithm>

#include "common/checked_arithmetic.h"
#include "platform/volume.h"

namespace mvengine::accounting {

namespace {

// The sum of the available bytes of `samples`; nothing when there are none
// or the sum does not fit.
std::optional<std::uint64_t> free_total(const std::optional<std::vector<VolumeSample>>& samples) {
    if (!samples) return std::nullopt;
    std::uint64_t total = 0;
    for (const VolumeSample& sample : *samples) {
        auto sum = checked::add(total, sample.available_bytes);
        if (!sum) return std::nullopt;
        total = *sum;
    }
    return total;
}

bool same_devices(const std::vector<VolumeSample>& before, const std::vector<VolumeSample>& after) {
    if (before.size() != after.size()) return false;
    return std::all_of(before.begin(), before.end(), [&](const VolumeSample& sample) {
        return std::any_of(after.begin(), after.end(),
                           [&](const VolumeSample& other) { return other.device == sample.device; });
    });
}

bool any_sharing(const std::optional<std::vector<VolumeSample>>& samples) {
    return samples && std::any_of(samples->begin(), samples->end(),
                                  [](const VolumeSample& sample) { return sample.shares_extents; });
}

std::optional<std::uint64_t> bytes_of(const AllocationAmount& amount) {
    if (const auto* measured = std::get_if<AllocationAmountMeasured>(&amount)) return measured->bytes;
    if (const auto* estimated = std::get_if<AllocationAmountEstimated>(&amount)) return estimated->bytes;
    return std::nullopt;
}

}  // namespace

std::optional<VolumeSample> StatfsSampler::sample(std::string_view path) {
    auto space = platform::volume_space(path);
    if (!space) return std::nullopt;
    return VolumeSample{
        .device = space->device, .available_bytes = space->available_bytes, .shares_extents = space->is_apfs};
}

std::optional<std::vector<VolumeSample>> sample_volumes(FreeSpaceSampler& sampler,
                                                        std::span<const std::string> paths) {
    std::vector<VolumeSample> samples;
    for (const std::string& path : paths) {
        std::optional<VolumeSample> sample = sampler.sample(path);
        if (!sample) return std::nullopt;
        const bool seen = std::any_of(samples.begin(), samples.end(),
                                      [&](const VolumeSample& kept) { return kept.device == sample->device; });
        if (!seen) samples.push_back(*sample);
    }
    return samples;
}

CleanupAccounting account(std::span<const AccountItem> items, const AllocationAmount& moved,
                          const std::optional<std::vector<VolumeSample>>& before,
                          const std::optional<std::vector<VolumeSample>>& after) {
    // Items whose move may or may not have happened.
    std::optional<std::uint64_t> uncertainSum = 0;
    bool uncertain = false;
    for (const AccountItem& item : items) {
        if (item.outcome == nullptr) continue;
        if (std::holds_alternative<ItemOutcomeTimedOut>(*item.outcome)) {
            uncertain = true;
            if (uncertainSum) uncertainSum = checked::add(*uncertainSum, item.planned_bytes);
        } else if (std::holds_alternative<ItemOutcomeChangedDuringClean>(*item.outcome)) {
            uncertain = true;
        }
    }

    // The most the run can have freed: what moved, and what may have moved.
    std::optional<std::uint64_t> upperBound;
    if (const std::optional<std::uint64_t> movedBytes = bytes_of(moved); movedBytes && uncertainSum) {
        upperBound = checked::add(*movedBytes, *uncertainSum);
    }

    CleanupAccounting accounting;
    accounting.freeBeforeBytes = free_total(before);
    accounting.freeAfterBytes = free_total(after);
    if (upperBound) {
        if (*upperBound == 0 && !uncertain) {
            accounting.freedBytes = 0;  // nothing moved, so nothing can have been freed
        } else if (accounting.freeBeforeBytes && accounting.freeAfterBytes && same_devices(*before, *after)) {
            const std::uint64_t grown = *accounting.freeAfterBytes > *accounting.freeBeforeBytes
                                            ? *accounting.freeAfterBytes - *accounting.freeBeforeBytes
                                            : 0;
            accounting.freedBytes = std::min(*upperBound, grown);
        }
    }

    // Shared extents are the only reason a volume gives here. Purgeable
    // space, which a system may release on its own between the samples, does
    // not exist on the file systems this engine runs on, so it is never a
    // reason, reflink file systems included.
    const bool sharing = any_sharing(before) || any_sharing(after);
    if (sharing) accounting.estimateReasons.push_back(EstimateReason::ApfsSharedExtents);
    if (!accounting.freedBytes) accounting.estimateReasons.push_back(EstimateReason::FreeSpaceUnavailable);
    if (std::holds_alternative<AllocationAmountEstimated>(moved) || uncertain) {
        accounting.estimateReasons.push_back(EstimateReason::MoveOutcomeUncertain);
    }

    accounting.movedAllocation = moved;
    if (sharing) {
        if (const auto* measured = std::get_if<AllocationAmountMeasured>(&moved); measured && measured->bytes != 0) {
            accounting.movedAllocation = AllocationAmountEstimated{measured->bytes};
        }
    }
    accounting.freedIsEstimate = !accounting.estimateReasons.empty();
    return accounting;
}

}  // namespace mvengine::accounting
