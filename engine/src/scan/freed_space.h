// Freed-space accounting of an executed cleanup: how much allocation moved,
// how much free space the run gained on the volumes it touched, and why a
// figure is only an estimate. Allocated bytes are never presented as freed
// space: clones share blocks, hard links hold blocks once, and other programs
// change free space while a run goes on, so the freed figure is the growth of
// free space between two samples, capped by what the run can have moved.
//
// Everything here is arithmetic over values handed in, except the sampler,
// which asks the file system. The cleanup execution samples before and after
// its run and calls `account` with both sample lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/CleanupPlans.h"

namespace mvengine::accounting {

// One free-space sample of one volume.
struct VolumeSample {
    std::uint64_t device = 0;           // the status device of the sampled path
    std::uint64_t available_bytes = 0;  // free to an unprivileged user
    // The volume's file system can share extents between files (clones,
    // reflinks), so a removal may free less than the allocation it moved.
    bool shares_extents = false;

    bool operator==(const VolumeSample&) const = default;
};

// How accounting samples a volume: the sample of the volume that holds
// `path`, or nothing when it cannot be taken.
class FreeSpaceSampler {
public:
    virtual ~FreeSpaceSampler() = default;
    virtual std::optional<VolumeSample> sample(std::string_view path) = 0;
};

// The production sampler: the platform layer's volume query; any failure is
// nothing (its cause is of no use to accounting).
class StatfsSampler final : public FreeSpaceSampler {
public:
    std::optional<VolumeSample> sample(std::string_view path) override;
};

// One sample per distinct device, in first-seen order, over the volumes of
// `paths`; absent as a whole when any path cannot be sampled, never partial.
std::optional<std::vector<VolumeSample>> sample_volumes(FreeSpaceSampler& sampler,
                                                        std::span<const std::string> paths);

// One item of the run as accounting reads it.
struct AccountItem {
    std::uint64_t planned_bytes = 0;
    const ItemOutcome* outcome = nullptr;
};

// The accounting of one run from its items, its moved allocation and the
// samples taken before and after it.
CleanupAccounting account(std::span<const AccountItem> items, const AllocationAmount& moved,
                          const std::optional<std::vector<VolumeSample>>& before,
                          const std::optional<std::vector<VolumeSample>>& after);

}  // namespace mvengine::accounting
