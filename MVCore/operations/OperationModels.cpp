/*
 * Cancelling an uninstall returns its flow to none and forgets the target, and the history model
 * starts idle with the provider it is given.
 */
#include "MVCore/operations/OperationModels.h"

#include <utility>

namespace mvcore {

void LiveUninstallModel::start(const QString&, const QString&, const std::optional<QString>&,
                               std::shared_ptr<AppUninstalling>, std::shared_ptr<RunningAppsSnapshotting>) {}

void LiveUninstallModel::cancel() {
    // The base class's held, receipt and quit flags keep their values here.
    setFlow(Flows::None{});
    target_.reset();
}

LiveHistoryModel::LiveHistoryModel(std::shared_ptr<HistoryProviding> provider)
    : PhasedModel(Phases::Idle{}), provider_(std::move(provider)), isClearing_(false, observation_) {}

QCoro::Task<> LiveHistoryModel::refresh() {
    setPhase(Phases::Failed{});
    co_return;
}

QCoro::Task<> LiveHistoryModel::clear(std::chrono::system_clock::time_point) { co_return; }

}  // namespace mvcore
