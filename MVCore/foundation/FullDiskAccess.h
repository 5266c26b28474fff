// Full Disk Access. Without it a scan cannot read the folders the system
// protects, so its totals are incomplete. `LiveAccessModel` is the one
// main-thread model that knows the current status, notices a grant or a
// revocation (polling while access is missing, and on every activation of the
// application), remembers across launches that access was once granted, shows
// the guide while the user is asked to grant it, and records for the running
// scan whether it started without access and how many locations it skipped
// for lack of permission, so the shell can offer a rescan once access is
// granted. `LiveAccessProvider` wraps the engine's probe and the opening of
// the settings pane; `FullDiskAccessGuide` holds the guide's texts.
//
// On Linux the probe's folders do not exist, so it answers unknown; unknown
// counts as missing access for polling and the guide, never as a revocation.
// There is no settings pane to open either: the workspace opener answers that
// it could not open one.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVEngine/ScanSessions.h"

namespace mvcore {

using mvengine::FullDiskAccessStatus;

class FullDiskAccessProbe {
public:
    virtual ~FullDiskAccessProbe() = default;
    virtual FullDiskAccessStatus currentStatus() = 0;
};

// The engine's probe: a short synchronous call.
class EngineFullDiskAccessProbe final : public FullDiskAccessProbe {
public:
    FullDiskAccessStatus currentStatus() override;
};

class SystemSettingsOpener {
public:
    virtual ~SystemSettingsOpener() = default;
    // True when the pane was opened.
    virtual bool open(const QUrl& pane) = 0;
};

// The system's opener of settings panes. Linux has no Full Disk Access pane,
// so nothing is opened and the answer is false.
class WorkspaceSystemSettingsOpener final : public SystemSettingsOpener {
public:
    bool open(const QUrl& pane) override;
};

class UnavailableSystemSettingsOpener final : public SystemSettingsOpener {
public:
    bool open(const QUrl& pane) override;
};

class AccessProvider {
public:
    virtual ~AccessProvider() = default;
    virtual bool hasFullDiskAccess() const = 0;
    virtual FullDiskAccessStatus fullDiskAccessStatus() const;
    // Opens the settings pane; `onGranted` runs on the main thread once the
    // grant is seen. The handle withdraws the callback.
    virtual std::shared_ptr<MVCancellable> openFullDiskAccessSettings(std::function<void()> onGranted) = 0;
    virtual bool isAwaitingGrant() const;
    virtual void refresh();
};

class LiveAccessProvider final : public AccessProvider {
public:
    // Probes once. No opener means the workspace opener.
    LiveAccessProvider(std::shared_ptr<FullDiskAccessProbe> probe, std::shared_ptr<SystemSettingsOpener> opener = nullptr);

    static QUrl settingsURL();

    bool hasFullDiskAccess() const override;
    FullDiskAccessStatus fullDiskAccessStatus() const override;
    std::shared_ptr<MVCancellable> openFullDiskAccessSettings(std::function<void()> onGranted) override;
    bool isAwaitingGrant() const override;
    // Probes again; a grant runs the pending callback once.
    void refresh() override;

private:
    using PendingGrant = std::optional<std::function<void()>>;
    class Cancel;

    std::shared_ptr<FullDiskAccessProbe> probe_;
    std::shared_ptr<SystemSettingsOpener> opener_;
    // Shared with the cancel handles, which hold it weakly.
    std::shared_ptr<PendingGrant> pendingGrant_ = std::make_shared<PendingGrant>();
    FullDiskAccessStatus status_;
};

// Whether access was ever granted, to tell a revocation from a first run.
class FullDiskAccessMemory {
public:
    virtual ~FullDiskAccessMemory() = default;
    virtual bool wasGranted() const = 0;
    virtual void setWasGranted(bool granted) = 0;
};

class InMemoryFullDiskAccessMemory final : public FullDiskAccessMemory {
public:
    explicit InMemoryFullDiskAccessMemory(bool wasGranted) : wasGranted_(wasGranted) {}
    bool wasGranted() const override { return wasGranted_; }
    void setWasGranted(bool granted) override { wasGranted_ = granted; }

private:
    bool wasGranted_;
};

// The memory in the user's settings, under `key()`; absent reads as false.
class UserDefaultsFullDiskAccessMemory final : public FullDiskAccessMemory {
public:
    explicit UserDefaultsFullDiskAccessMemory(std::shared_ptr<QSettings> defaults) : defaults_(std::move(defaults)) {}

    static QString key();  // "com.tessaryn.morvane.fullDiskAccessWasGranted"

    bool wasGranted() const override;
    void setWasGranted(bool granted) override;

private:
    std::shared_ptr<QSettings> defaults_;
};

class LiveAccessModel final : public QObject {
    Q_OBJECT

public:
    // `center` emits `activationName` (a signal signature, as SIGNAL() writes
    // it) whenever the application becomes active; each one refreshes the
    // model. No provider means the live provider over the engine's probe; no
    // memory means one in memory that holds false; no scheduler means timers.
    LiveAccessModel(std::shared_ptr<AccessProvider> provider, QObject* center, const char* activationName,
                    std::shared_ptr<FullDiskAccessMemory> memory, double pollInterval,
                    std::shared_ptr<MVScheduler> scheduler = nullptr);
    ~LiveAccessModel() override;

    bool hasFullDiskAccess() const { return hasFullDiskAccess_.get(); }
    FullDiskAccessStatus status() const { return status_.get(); }
    bool wasRevoked() const { return wasRevoked_.get(); }
    bool waitingForSystemSettings() const { return waitingForSystemSettings_.get(); }
    bool showsGuide() const { return showsGuide_.get(); }
    std::uint64_t skippedProtectedCount() const { return skippedProtectedCount_.get(); }
    std::optional<FullDiskAccessStatus> scanStartedWithAccess() const { return scanStartedWithAccess_.get(); }
    bool scanFinished() const { return scanFinished_.get(); }

    // The observed scan skipped protected locations.
    bool isLimited() const;
    // The observed scan ended without access, skipped protected locations,
    // and access is granted now.
    bool needsRescan() const;

    void openSystemSettings();
    void acknowledgeRevoked();
    void dismissGuide();
    void beginScan(const QString& sessionID);
    // A snapshot of the captured session (or of none when nothing is
    // captured) updates the skipped count; no snapshot ends the capture.
    void observe(const mvengine::ScanSnapshot* snapshot);
    void finishScan(const QString& sessionID);

public slots:
    void refresh();

signals:
    // Once after every operation that changed observed properties.
    void changed();

private:
    void updateMonitoring();
    void updateRevoked();
    static QCoro::Task<> pollWhileMissing(std::stop_token token, QPointer<LiveAccessModel> model,
                                          std::shared_ptr<MVScheduler> scheduler, double interval);

    ObservationBatch observation_;
    ObservedProperty<bool> hasFullDiskAccess_;
    ObservedProperty<FullDiskAccessStatus> status_;
    ObservedProperty<bool> wasRevoked_;
    ObservedProperty<bool> waitingForSystemSettings_;
    ObservedProperty<bool> showsGuide_;
    ObservedProperty<std::uint64_t> skippedProtectedCount_;
    ObservedProperty<std::optional<FullDiskAccessStatus>> scanStartedWithAccess_;
    ObservedProperty<bool> scanFinished_;
    ObservedProperty<std::optional<QString>> capturedSessionID_;

    std::shared_ptr<AccessProvider> provider_;
    std::shared_ptr<MVCancellable> job_;
    std::shared_ptr<FullDiskAccessMemory> memory_;
    std::shared_ptr<MVScheduler> scheduler_;
    double pollInterval_;
    std::optional<CancellableTask> monitor_;
};

// The texts of the guide shown while access is being granted.
namespace FullDiskAccessGuide {
QString title();
QStringList steps();
QString note();
QString closeLabel();
}  // namespace FullDiskAccessGuide

}  // namespace mvcore
