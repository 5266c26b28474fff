// What the preset store reaches outside its state: time, a scan, the clock
// of an operation on items, the stored settings, Full Disk Access, the scan
// reminder, the running applications, file actions, screen-reader
// announcements and the updater. `MVServices` gathers the ten; in the preset
// mode every one is a mock that simulates the real thing with scheduler
// timers and the demo data, and nothing changes a file. Every callback a
// service calls runs on the main thread, and every handle it returns stops
// the timer behind it when cancelled.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>

#include "MVCore/foundation/AccessibilityAnnouncer.h"
#include "MVCore/foundation/FileActions.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/PresetRecords.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/preferences/PreferencesValues.h"
#include "MVCore/preferences/Updater.h"
#include "MVCore/preset/DemoData.h"
#include "MVCore/preset/PresetStateValues.h"
#include "MVCore/sections/RunningApplications.h"

namespace mvcore::preset {

// One step of a running scan: `tick` counts from 1, `stage` is the index of
// the current stage (0 to 5), `filesAdded` the files this step examined.
struct ScanProgressEvent {
    std::int64_t tick = 0;
    std::int64_t stage = 0;
    std::int64_t filesAdded = 0;

    bool operator==(const ScanProgressEvent&) const = default;
};

// The scan is complete after `tick` ticks, having examined `files` files.
struct ScanFinishedEvent {
    std::int64_t tick = 0;
    std::int64_t files = 0;

    bool operator==(const ScanFinishedEvent&) const = default;
};

using ScanEvent = std::variant<ScanProgressEvent, ScanFinishedEvent>;

class ScanService {
public:
    using EventHandler = std::function<void(const ScanEvent&)>;

    virtual ~ScanService() = default;
    // Starts a scan with `access`, reporting through `onEvent` until the
    // handle is cancelled or the scan has finished.
    virtual std::shared_ptr<MVCancellable> startScan(AccessLevel access, EventHandler onEvent) = 0;
};

class CleanupService {
public:
    virtual ~CleanupService() = default;
    // Starts the clock of an operation: `onTick` runs once per step until the
    // handle is cancelled. The caller advances through its own items.
    virtual std::shared_ptr<MVCancellable> runOperation(std::function<void()> onTick) = 0;
    // How the item at `path` fails when an operation reaches it; none when it
    // does not.
    virtual std::optional<ItemFailure> failure(const QString& path) const = 0;
    virtual void emptyTrash() = 0;
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual SettingsSnapshot snapshot() const = 0;
    virtual void setSnapshot(const SettingsSnapshot& snapshot) = 0;
};

class ReminderProvider {
public:
    virtual ~ReminderProvider() = default;
    virtual ReminderFrequency frequency() const = 0;
    virtual void schedule(ReminderFrequency frequency) = 0;
};

// A scan of six stages of 14 ticks, one tick every 0.1 seconds: ticks 1 to
// 83 each report 2,400 to 7,999 files drawn from `random`, tick 84 stops the
// timer and reports the fixed total for the access level.
class MockScanService final : public ScanService {
public:
    static constexpr double tickInterval = 0.1;
    static constexpr std::int64_t ticksPerStage = 14;
    static constexpr std::int64_t stageCount = 6;
    static constexpr std::int64_t limitedFiles = 1'197'604;
    static constexpr std::int64_t fullFiles = 1'284'392;

    MockScanService(std::shared_ptr<MVScheduler> scheduler, std::shared_ptr<MVRandom> random);

    std::shared_ptr<MVCancellable> startScan(AccessLevel access, EventHandler onEvent) override;

private:
    std::shared_ptr<MVScheduler> scheduler_;
    std::shared_ptr<MVRandom> random_;
};

// Ticks every 0.26 seconds until cancelled; fails the items the demo data's
// failure table names.
class MockCleanupService final : public CleanupService {
public:
    static constexpr double tickInterval = 0.26;

    // Keeps only the data's failures.
    MockCleanupService(std::shared_ptr<MVScheduler> scheduler, const DemoData& data);

    std::shared_ptr<MVCancellable> runOperation(std::function<void()> onTick) override;
    std::optional<ItemFailure> failure(const QString& path) const override;
    // The preset state keeps the Trash figures itself.
    void emptyTrash() override {}

private:
    std::shared_ptr<MVScheduler> scheduler_;
    QHash<QString, ItemFailure> failures_;
};

// Holds what was written last.
class MockSettingsStore final : public SettingsStore {
public:
    explicit MockSettingsStore(SettingsSnapshot snapshot) : snapshot_(std::move(snapshot)) {}

    SettingsSnapshot snapshot() const override { return snapshot_; }
    void setSnapshot(const SettingsSnapshot& snapshot) override { snapshot_ = snapshot; }

private:
    SettingsSnapshot snapshot_;
};

// Access is granted 1.8 seconds after the settings are opened, unless the
// wait is cancelled first; once granted it stays.
class MockAccessProvider final : public AccessProvider {
public:
    static constexpr double grantDelay = 1.8;

    explicit MockAccessProvider(std::shared_ptr<MVScheduler> scheduler);

    bool hasFullDiskAccess() const override { return *granted_; }
    std::shared_ptr<MVCancellable> openFullDiskAccessSettings(std::function<void()> onGranted) override;

private:
    std::shared_ptr<MVScheduler> scheduler_;
    // Shared with the pending grant, which holds it weakly.
    std::shared_ptr<bool> granted_ = std::make_shared<bool>(false);
};

// Remembers the frequency and delivers nothing.
class MockReminderProvider final : public ReminderProvider {
public:
    ReminderFrequency frequency() const override { return frequency_; }
    void schedule(ReminderFrequency frequency) override { frequency_ = frequency; }

private:
    ReminderFrequency frequency_ = ReminderFrequency::monthly;
};

// A set of running application ids; quitting takes effect at once, and a
// reset brings back the set it was created with.
class MockRunningAppsProvider final : public RunningAppsProvider {
public:
    explicit MockRunningAppsProvider(std::set<QString> running)
        : running_(running), initial_(std::move(running)) {}

    bool isRunning(const QString& appId) const override { return running_.contains(appId); }
    void quit(const QString& appId) const override { running_.erase(appId); }
    void resetToInitialState() override { running_ = initial_; }

private:
    // Quitting is a request to the outside world, so it does not change the
    // provider as the callers see it.
    mutable std::set<QString> running_;
    std::set<QString> initial_;
};

// The ten services of the preset store. Absent file actions, announcer or
// updater become fresh mocks.
struct MVServices {
    std::shared_ptr<MVScheduler> scheduler;
    std::shared_ptr<ScanService> scan;
    std::shared_ptr<CleanupService> cleanup;
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<AccessProvider> access;
    std::shared_ptr<ReminderProvider> reminders;
    std::shared_ptr<RunningAppsProvider> runningApps;
    std::shared_ptr<FileActionsService> fileActions;
    std::shared_ptr<AccessibilityAnnouncer> announcer;
    std::shared_ptr<UpdaterService> updater;

    MVServices(std::shared_ptr<MVScheduler> scheduler, std::shared_ptr<ScanService> scan,
               std::shared_ptr<CleanupService> cleanup, std::shared_ptr<SettingsStore> settings,
               std::shared_ptr<AccessProvider> access, std::shared_ptr<ReminderProvider> reminders,
               std::shared_ptr<RunningAppsProvider> runningApps,
               std::shared_ptr<FileActionsService> fileActions = nullptr,
               std::shared_ptr<AccessibilityAnnouncer> announcer = nullptr,
               std::shared_ptr<UpdaterService> updater = nullptr);

    // Every service a mock over one scheduler (no scheduler: Qt timers) and
    // the demo data; "slack" is the one running application, the settings
    // are the first-run defaults with a light theme and stale after 7 days.
    static MVServices mock(std::shared_ptr<MVScheduler> scheduler, std::shared_ptr<MVRandom> random,
                           const DemoData& data);
};

// The live provider over the demo applications: each application id maps to
// its bundle identifier, the first one where an id repeats. No source means
// the system's running processes.
std::shared_ptr<LiveRunningAppsProvider> demoRunningAppsProvider(
    const DemoData& data, std::shared_ptr<RunningProcessSource> source = nullptr);

}  // namespace mvcore::preset
