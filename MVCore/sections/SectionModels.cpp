/*
 * Starts the installed applications model in its idle phase, with shared ownership of the
 * scheduler and the process source it was given; a load moves it straight to the failed phase.
 */
#include "MVCore/sections/SectionModels.h"

#include <utility>

namespace mvcore {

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
