#include "cleanup/plan.h"

#include <algorithm>
#include <variant>

#include "MVEngine/CleanupPlans.h"

namespace mvengine {

std::uint32_t cleanupPlanItemLimit() noexcept { return plan::planItemLimit; }

std::uint32_t outcomeContractVersion() noexcept { return plan::outcomeVocabularyVersion; }

ResultKind cleanupResultKind(const CleanupResult& result) noexcept {
    const auto& items = result.items;
    // A run that moved nothing because it never got to any item, or that a
    // stop (the caller's or a timed-out item's) cut short, is stopped even
    // where earlier items did move.
    if (items.empty()) return ResultKind::Stopped;
    const auto cancelled = [](const ItemResult& item) {
        return std::holds_alternative<ItemOutcomeCancelled>(item.outcome);
    };
    if (std::ranges::any_of(items, cancelled)) return ResultKind::Stopped;
    const auto trashed = [](const ItemResult& item) {
        return std::holds_alternative<ItemOutcomeTrashed>(item.outcome);
    };
    return std::ranges::all_of(items, trashed) ? ResultKind::Success : ResultKind::Partial;
}

}  // namespace mvengine
