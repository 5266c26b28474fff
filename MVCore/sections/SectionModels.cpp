#include "MVCore/sections/SectionModels.h"

#include <utility>

namespace mvcore {

void LiveLargeModel::find(const QString& session, std::shared_ptr<LargeFileFinding>) {
    setPhase(Phases::Failed{session});
}

void LiveDeveloperModel::find(const QString& session, std::shared_ptr<DeveloperFileFinding>) {
    setPhase(Phases::Failed{session});
}

void LiveDuplicatesModel::find(const QString& session, std::shared_ptr<DuplicateFinding>) {
    setPhase(Phases::Failed{session});
}

void LiveClaimsModel::find(const QString& session, std::shared_ptr<ClaimFinding>) {
    setPhase(Phases::Failed{session});
}

void LiveContentModel::find(const QString& session, std::shared_ptr<ContentBreakdownFinding>) {
    setPhase(Phases::Unavailable{session});
}

LiveAppsModel::LiveAppsModel(std::shared_ptr<MVScheduler> scheduler,
                             std::shared_ptr<RunningProcessSource> processSource)
    : PhasedModel(Phases::Idle{}),
      scheduler_(std::move(scheduler)),
      processSource_(std::move(processSource)) {}

void LiveAppsModel::load(std::shared_ptr<InstalledAppsFinding>, std::shared_ptr<RunningAppsSnapshotting>,
                         std::vector<mvengine::RemovedAppRecord>, const QString&) {
    setPhase(Phases::Failed{});
}

}  // namespace mvcore
