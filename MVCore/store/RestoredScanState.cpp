/*
 * Moves the restored scan through its phases: beginLoad leads from Empty to Loading, and
 * finishLoad from there to Restored, or back to Empty so that a later load can be tried. supersede
 * ends in Superseded from every phase, and no method leads out of it.
 */
#include "MVCore/store/RestoredScanState.h"

namespace mvcore {

RestoredScanState::RestoredScanState(QObject* parent)
    : QObject(parent),
      observation_([this] { emit changed(); }),
      phase_(Empty{}, observation_, [this] { emit phaseChanged(); }) {}

const mvengine::LastScanRecord* RestoredScanState::record() const {
    const auto* restored = std::get_if<Restored>(&phase());
    // Points into the current phase, so don't keep it across a phase change.
    return restored != nullptr ? &restored->record : nullptr;
}

bool RestoredScanState::scopeChanged() const {
    const auto* restored = std::get_if<Restored>(&phase());
    return restored != nullptr && restored->scopeChanged;
}

std::optional<std::uint64_t> RestoredScanState::beginLoad() {
    if (!std::holds_alternative<Empty>(phase())) return std::nullopt;
    const std::uint64_t generation = generation_.advance();
    phase_.set(Loading{});
    return generation;
}

void RestoredScanState::finishLoad(std::uint64_t generation, std::optional<mvengine::LastScanRecord> record) {
    if (!generation_.isCurrent(generation)) return;
    // The generation stays current after a load ends; this test turns away a second finish with
    // the same number.
    if (!std::holds_alternative<Loading>(phase())) return;
    if (!record) {
        phase_.set(Empty{});
        return;
    }
    phase_.set(Restored{.record = std::move(*record), .scopeChanged = false});
}

void RestoredScanState::supersede() {
    generation_.advance();
    // Set even from Empty, so that later beginLoad calls return none.
    phase_.set(Superseded{});
}

void RestoredScanState::markScopeChanged() {
    const auto* restored = std::get_if<Restored>(&phase());
    if (restored == nullptr || restored->scopeChanged) return;
    phase_.set(Restored{.record = restored->record, .scopeChanged = true});
}

}  // namespace mvcore
