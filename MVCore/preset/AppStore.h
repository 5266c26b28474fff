// The store of the preset interface: one main-thread object that owns the
// preset state, the screen preset it was built for, the table sorts, the
// service container and the handles of its running jobs (the simulated scan,
// the ticking operation, the pending Full Disk Access grant, the dismissal
// of the exclusion notice, and the poll and timeout of each application
// being quit). Screens read `state()` and call the operations below; every
// operation changes the state through the state's own operations or plain
// field updates, then emits `changed()` once. After every change of a
// setting the settings store mirrors, the mirror is written again; nothing
// is read back.
//
// Every scheduled action, service callback and awaited task holds the store
// through a `QPointer` and does nothing once it is gone; destroying the store
// cancels every job, so no timer outlives it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/preset/PresetServices.h"
#include "MVCore/preset/ScreenPreset.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

class AppStore final : public QObject {
    Q_OBJECT

public:
    static constexpr double toastDuration = 7.0;
    static constexpr double quitPollInterval = 0.5;
    static constexpr double quitTimeout = 10.0;
    // The seed of the simulated scan's files when the store makes its own
    // services.
    static constexpr std::uint64_t defaultSeed = 0x5EEDD15C00000001ULL;

    // The routes the keyboard shortcuts lead to, in shortcut order.
    static const std::vector<Route>& shortcutRoutes();

    // No services means mocks over Qt timers and the default seed. A preset
    // is applied to the fresh state; the settings mirror is written once.
    AppStore(std::optional<MVServices> services, std::shared_ptr<const DemoData> data,
             std::optional<ScreenPreset> preset = std::nullopt, QObject* parent = nullptr);
    ~AppStore() override;

    TableSortSession& tableSorts() { return tableSorts_; }
    const AppState& state() const { return state_; }
    // Replaces the whole state.
    void setState(AppState state);
    std::optional<ScreenPreset> preset() const { return preset_; }
    const DemoData& data() const { return *state_.data; }
    const MVServices& services() const { return services_; }
    const std::shared_ptr<FileActionsService>& fileActions() const { return services_.fileActions; }
    // Off on the first-run pages and while a sheet is open.
    bool shortcutsEnabled() const;

    // Whether a job of each kind is pending; the quit jobs by application.
    bool hasScanJob() const { return bool(scanJob_); }
    bool hasOperationJob() const { return bool(operationJob_); }
    bool hasAccessJob() const { return bool(accessJob_); }
    bool hasToastJob() const { return bool(toastJob_); }
    std::size_t quitJobCount(const QString& appID) const;
    std::int64_t cancelledScans() const { return cancelledScans_; }

    // Settings and presets.
    // Stops every job, brings back the running applications, builds a fresh
    // state with the current theme and applies `preset` to it.
    void apply(ScreenPreset preset);
    void setTheme(ThemePreference theme);
    ScreenTheme resolvedTheme(bool systemIsDark) const;
    void setStaleDays(std::int64_t days);

    // Navigation. The overview stands for the scan while one runs.
    void go(Route route);
    void perform(ViewAction action);

    // First run.
    void getStarted();
    void toggleGoal(SetupGoal goal);
    void setLevel(CleanupLevel level);
    void setRemind(ReminderFrequency remind);
    void setupNext();
    void setupBack();
    void skipSetup();
    void runSetup();
    void skipAll();
    void chooseFolders();
    // Without a picker the folders count as chosen at once; a cancelled
    // picker changes nothing, any choice (even an empty one) marks them
    // chosen. The folders themselves are not kept.
    QCoro::Task<> chooseFolders(std::shared_ptr<FolderPicking> picker);
    void openSystemSettings();
    void continueFull();
    void continueLimited();
    void reviewAccess();

    // Exclusions and their notice.
    void exclude(const std::vector<QString>& paths, const QString& from,
                 const std::optional<QString>& label = std::nullopt);
    void unexclude(const QString& path);
    void undoExclude();
    void closeToast();
    void toastSettings();

    // The drawn open panel.
    void openPanel();
    void closePanel();
    void setPanel(const OpenPanelState& panel);
    void panelExclude(const std::vector<QString>& paths);

    // The scan reminder.
    void openReminder();
    void notificationLater();
    void notificationScan();
    void dismissReminder();

    // The simulated scan.
    void startScan();
    void cancelScan();

    // Selection.
    void toggle(const QString& path);
    void setPaths(const std::vector<QString>& paths, bool selected);
    void setKeep(const QString& group, const QString& path);

    // Review, operation and Trash.
    void openReview(const std::optional<std::vector<QString>>& scope, const QString& title,
                    const std::optional<QString>& appID = std::nullopt);
    void setExpand(bool expand);
    void setOutcome(CleanupOutcome outcome);
    void confirmStart();
    void stopOperation();
    void closeSheet();
    void emptyTrashAsk();
    void emptyTrashConfirm();
    // Opens the Trash; what the file actions answer is ignored.
    QCoro::Task<> openTrash();

    // Applications.
    void setAppsTab(AppsTab tab);
    void selectApp(const std::optional<QString>& appID);
    bool isRunning(const QString& appID) const;
    void refreshRunning();
    void quitApp(const QString& appID);

signals:
    // Once after every operation.
    void changed();
    // When `preset()` takes another value.
    void presetChanged();

private:
    // Emits `changed()` once when the outermost operation ends.
    class Change;
    friend class Change;

    void syncSettings();
    void stopAllJobs();
    void restoreSetupPrevious();
    void flashToast();
    void goTo(Route route);
    void beginScan();
    void onScanEvent(std::uint64_t generation, const ScanEvent& event);
    void operationTick(std::uint64_t generation);
    void settleQuit(const QString& appID);
    void cancelQuitJobs(const QString& appID);
    void refreshRunningApps();
    void setPreset(std::optional<ScreenPreset> preset);
    void emitChanged() { emit changed(); }

    static QCoro::Task<> chooseFoldersBody(QPointer<AppStore> self, std::shared_ptr<FolderPicking> picker);
    static QCoro::Task<> openTrashBody(std::shared_ptr<FileActionsService> fileActions);

    TableSortSession tableSorts_;
    AppState state_;
    std::optional<ScreenPreset> preset_;
    MVServices services_;
    // A job's handle and the number of times that job was stopped or
    // replaced: a callback carries the generation it was started in and does
    // nothing in another, even when a service calls back after cancelling.
    struct Job {
        std::shared_ptr<MVCancellable> handle;
        std::uint64_t generation = 0;

        explicit operator bool() const { return handle != nullptr; }
        // Cancels a present handle; later callbacks of it are stale.
        void stop();
    };

    Job scanJob_;
    Job operationJob_;
    Job accessJob_;
    Job toastJob_;
    std::map<QString, std::vector<std::shared_ptr<MVCancellable>>> quitJobs_;
    std::int64_t cancelledScans_ = 0;
    int changeDepth_ = 0;
};

}  // namespace mvcore::preset
