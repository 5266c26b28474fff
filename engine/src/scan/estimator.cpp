// The reclaimable estimate: the label of a figure, the refiner's arithmetic
// and the exclusive-size pass over resolved candidates.
#include "scan/estimator.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "MVEngine/EnumText.h"
#include "common/checked_arithmetic.h"

namespace mvengine {

namespace {

constexpr enum_text::Table<ReclaimConfidence, 3> confidenceLabels = {{
    {ReclaimConfidence::Unknown, "unknown"},
    {ReclaimConfidence::Preliminary, "(not yet estimated)"},
    {ReclaimConfidence::LowerBound, "(estimate)"},
}};
static_assert(enum_text::in_declaration_order(confidenceLabels));

}  // namespace

std::string_view reclaimableLabel(ReclaimConfidence confidence) noexcept {
    return enum_text::name_of(confidenceLabels, confidence);
}

namespace estimator {


void Refiner::add(std::uint64_t allocated, std::uint64_t exclusive) {
    const auto reclaimable = checked::add(reclaimable_, exclusive);
    const auto shared = checked::add(shared_, allocated - exclusive);
    if (!reclaimable || !shared) {
        failed_ = true;
        return;
    }
    reclaimable_ = *reclaimable;
    shared_ = *shared;
}

void Refiner::observe(const SizeObservation& observation) {
    if (failed_) return;
    if (!observation.allocatedValid || !observation.exclusiveSize) {
        failed_ = true;
        return;
    }
    // The private size can exceed the allocated figure; what is claimed never
    // does.
    const std::uint64_t exclusive = std::min(observation.allocatedBytes, *observation.exclusiveSize);
    if (observation.linkCount < 2) {
        add(observation.allocatedBytes, exclusive);
        return;
    }
    // Some link lies outside the scan, or the count changed since: removing
    // these candidates would not free the file.
    if (!observation.fullyLinked) return;
    const auto entry = linked_
                           .try_emplace(accounting::FileIdentity{observation.device, observation.inode},
                                        Linked{observation.linkCount, 0, observation.allocatedBytes, exclusive})
                           .first;
    entry->second.seen = checked::saturating_add(entry->second.seen, 1);
}

RefinerResult Refiner::finish() && {
    // Only a file all of whose links are candidates is freed, and only once.
    for (const auto& [identity, linked] : linked_) {
        if (failed_) break;
        if (linked.seen >= linked.linkCount) add(linked.allocated, linked.exclusive);
    }
    if (failed_) return RefinerResult{std::nullopt, std::nullopt, ReclaimConfidence::Unknown};
    return RefinerResult{reclaimable_, shared_, ReclaimConfidence::LowerBound};
}

EngineResult<std::vector<std::string>> distinct_candidates(const std::vector<std::string>& itemIds) {
    if (itemIds.size() > maxRefineIds) return std::unexpected(EngineError::ResourceLimit);
    std::vector<std::string> distinct;
    std::unordered_set<std::string_view> seen;
    for (const std::string& id : itemIds) {
        if (seen.insert(id).second) distinct.push_back(id);
    }
    return distinct;
}

RefinementPass::RefinementPass(const accounting::LinkTracker& links, PrivateSizeQuery privateSize)
    : links_(links), privateSize_(std::move(privateSize)) {}

void RefinementPass::resolved(const ResolvedCandidate& candidate) {
    ++examined_;
    const auto allocated = allocated_bytes(candidate.blocks);
    SizeObservation observation;
    observation.allocatedValid = allocated.has_value();
    observation.allocatedBytes = allocated.value_or(0);
    observation.exclusiveSize = privateSize_ ? privateSize_(candidate.directoryFd, candidate.name) : std::nullopt;
    observation.device = candidate.device;
    observation.inode = candidate.inode;
    observation.linkCount = candidate.linkCount;
    observation.fullyLinked = links_.fully_linked(candidate.device, candidate.inode, candidate.linkCount);
    refiner_.observe(observation);
}

ReclaimRefinement RefinementPass::finish(const std::string& sessionId) && {
    ReclaimRefinement refinement;
    refinement.sessionId = sessionId;
    refinement.examinedItems = examined_ + unresolved_;
    refinement.unresolvedItems = unresolved_;
    const RefinerResult result = std::move(refiner_).finish();
    // An item that could not be found again (gone, replaced) adds nothing
    // that is known, but it does not make the resolved ones unknown: the
    // figures cover those, as the lower bound they always are, and
    // `unresolvedItems` says how many are left out. With nothing resolved
    // there is no figure at all.
    if (examined_ > 0) {
        refinement.reclaimableBytes = result.reclaimableBytes;
        refinement.sharedBytes = result.sharedBytes;
        refinement.confidence = result.confidence;
    }
    return refinement;
}

}  // namespace estimator
}  // namespace mvengine
