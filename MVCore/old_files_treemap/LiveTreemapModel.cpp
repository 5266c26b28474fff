#include "MVCore/old_files_treemap/LiveTreemapModel.h"

namespace mvcore {

void LiveTreemapModel::load(const QString&, const std::optional<QString>&, std::uint32_t,
                            std::shared_ptr<TreemapQuerying>) {
    setPhase(Phases::Failed{});
}

void LiveTreemapModel::reset() {
    trail_.clear();
    selectedKey_.reset();
    setPhase(Phases::Idle{});
}

}  // namespace mvcore
