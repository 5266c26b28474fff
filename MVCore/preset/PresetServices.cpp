/*
 * Simulates the application's services on timers and demo data, and bundles them into one value
 * for the core. Starting a scan, an operation or an access request only hands a callback to the
 * scheduler and returns its handle, through which the caller can cancel. In a mock bundle these
 * three services share one scheduler.
 */
#include "MVCore/preset/PresetServices.h"

#include <utility>

namespace mvcore::preset {

MockScanService::MockScanService(std::shared_ptr<MVScheduler> scheduler, std::shared_ptr<MVRandom> random)
    : scheduler_(std::move(scheduler)), random_(std::move(random)) {}

// Unless cancelled, a scan sends ticksPerStage * stageCount events: progress on each tick but the
// last, then the finish. The access level changes only the reported file total, not the pace.
std::shared_ptr<MVCancellable> MockScanService::startScan(AccessLevel access, EventHandler onEvent) {
    // Each scan counts its own ticks and must stop its own timer at the end,
    // whether or not the caller still holds the handle.
    struct Run {
        std::int64_t tick = 0;
        std::shared_ptr<MVCancellable> job;
    };
    // Shared, because the callback is built before the timer's handle exists and has to find it
    // here later.
    auto run = std::make_shared<Run>();
    const std::int64_t files = access == AccessLevel::limited ? limitedFiles : fullFiles;
    auto fire = [run, files, random = random_, onEvent = std::move(onEvent)] {
        const std::int64_t tick = ++run->tick;
        // The strict comparison keeps the stage at stageCount - 1 or below; the tick that would
        // reach stageCount finishes the scan instead.
        if (tick < ticksPerStage * stageCount) {
            // Drawn independently of files, so the added counts need not sum to the total in the
            // finished event.
            const std::int64_t added = random->nextBelow(5600) + 2400;
            onEvent(ScanProgressEvent{.tick = tick, .stage = tick / ticksPerStage, .filesAdded = added});
            return;
        }
        // Stopped first, so that the finished event is the last one whatever
        // the handler does.
        if (const std::shared_ptr<MVCancellable> job = std::exchange(run->job, nullptr)) job->cancel();
        onEvent(ScanFinishedEvent{.tick = tick, .files = files});
    };
    run->job = scheduler_->scheduleEvery(tickInterval, std::move(fire));
    return run->job;
}

MockCleanupService::MockCleanupService(std::shared_ptr<MVScheduler> scheduler, const DemoData& data)
    : scheduler_(std::move(scheduler)), failures_(data.failures) {}

// Nothing here ends the ticks; the caller does so through the returned handle.
std::shared_ptr<MVCancellable> MockCleanupService::runOperation(std::function<void()> onTick) {
    return scheduler_->scheduleEvery(tickInterval, std::move(onTick));
}

// A path without an entry is a normal case and gives nullopt.
std::optional<ItemFailure> MockCleanupService::failure(const QString& path) const {
    const auto found = failures_.constFind(path);
    if (found == failures_.constEnd()) return std::nullopt;
    return *found;
}

MockAccessProvider::MockAccessProvider(std::shared_ptr<MVScheduler> scheduler)
    : scheduler_(std::move(scheduler)) {}

std::shared_ptr<MVCancellable> MockAccessProvider::openFullDiskAccessSettings(
    std::function<void()> onGranted) {
    // The callback holds the flag weakly. If the flag is gone when the timer fires, setting it is
    // skipped, yet onGranted is still called.
    return scheduler_->scheduleAfter(
        grantDelay, [granted = std::weak_ptr<bool>(granted_), onGranted = std::move(onGranted)] {
            // The grant is seen before the caller hears of it.
            if (const std::shared_ptr<bool> flag = granted.lock()) *flag = true;
            if (onGranted) onGranted();
        });
}

// The last three services may be null and then get a mock; the others are stored as given. Inside
// the initializers each name means the parameter, not the member of the same name.
MVServices::MVServices(std::shared_ptr<MVScheduler> scheduler, std::shared_ptr<ScanService> scan,
                       std::shared_ptr<CleanupService> cleanup, std::shared_ptr<SettingsStore> settings,
                       std::shared_ptr<AccessProvider> access, std::shared_ptr<ReminderProvider> reminders,
                       std::shared_ptr<RunningAppsProvider> runningApps,
                       std::shared_ptr<FileActionsService> fileActions,
                       std::shared_ptr<AccessibilityAnnouncer> announcer,
                       std::shared_ptr<UpdaterService> updater)
    : scheduler(std::move(scheduler)),
      scan(std::move(scan)),
      cleanup(std::move(cleanup)),
      settings(std::move(settings)),
      access(std::move(access)),
      reminders(std::move(reminders)),
      runningApps(std::move(runningApps)),
      fileActions(fileActions ? std::move(fileActions) : std::make_shared<MockFileActions>()),
      announcer(announcer ? std::move(announcer) : std::make_shared<MockAnnouncer>()),
      updater(updater ? std::move(updater)
                      : std::make_shared<MockUpdaterService>(
                            std::make_shared<InMemoryUpdaterPreferencesStore>())) {}

MVServices MVServices::mock(std::shared_ptr<MVScheduler> scheduler, std::shared_ptr<MVRandom> random,
                            const DemoData& data) {
    if (!scheduler) scheduler = std::make_shared<TimerScheduler>();
    // The scheduler is copied, not moved, because the arguments are evaluated in no fixed order
    // and a move could leave null for the others.
    return MVServices(scheduler, std::make_shared<MockScanService>(scheduler, std::move(random)),
                      std::make_shared<MockCleanupService>(scheduler, data),
                      std::make_shared<MockSettingsStore>(SettingsSnapshot{}),
                      std::make_shared<MockAccessProvider>(scheduler),
                      std::make_shared<MockReminderProvider>(),
                      std::make_shared<MockRunningAppsProvider>(std::set<QString>{QStringLiteral("slack")}));
}

std::shared_ptr<LiveRunningAppsProvider> demoRunningAppsProvider(
    const DemoData& data, std::shared_ptr<RunningProcessSource> source) {
    QHash<QString, QString> bundleIDs;
    for (const InstalledApp& app : data.apps) {
        // insert would replace an earlier value, so this check lets the first app win when an id
        // occurs twice.
        if (!bundleIDs.contains(app.id)) bundleIDs.insert(app.id, app.bundleID);
    }
    return std::make_shared<LiveRunningAppsProvider>(std::move(bundleIDs), std::move(source));
}

}  // namespace mvcore::preset
