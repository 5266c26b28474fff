#include "MVCore/operations/OperationModels.h"

#include <utility>

namespace mvcore {

LiveCleanupModel::LiveCleanupModel()
    : FlowModel(Flows::None{}), listingPhase_(Flows::Idle{}, observation_, [this] { emit phaseChanged(); }) {}

void LiveCleanupModel::list(const QString& session, const QString&, std::shared_ptr<CleanupRunning>) {
    setListingPhase(Flows::ListingFailed{session});
}

void LiveCleanupModel::reset() {
    const ObservationBatch::Scope operation = observation_.scope();
    setListingPhase(Flows::Idle{});
    setFlow(Flows::None{});
}

void LiveUninstallModel::start(const QString&, const QString&, const std::optional<QString>&,
                               std::shared_ptr<AppUninstalling>, std::shared_ptr<RunningAppsSnapshotting>) {}

void LiveUninstallModel::cancel() {
    setFlow(Flows::None{});
    target_.reset();
}

LiveHistoryModel::LiveHistoryModel(std::shared_ptr<HistoryProviding> provider)
    : PhasedModel(Phases::Idle{}), provider_(std::move(provider)), isClearing_(false, observation_) {}

QCoro::Task<> LiveHistoryModel::refresh() {
    setPhase(Phases::Failed{});
    co_return;
}

}  // namespace mvcore
