#include "MVCore/operations/LiveUninstallModel.h"

#include <utility>

namespace mvcore {

void LiveUninstallModel::start(const QString&, const QString&, const std::optional<QString>&,
                               std::shared_ptr<AppUninstalling>, std::shared_ptr<RunningAppsSnapshotting>) {}

void LiveUninstallModel::cancel() {
    setFlow(Flows::None{});
    target_.reset();
}

}  // namespace mvcore
