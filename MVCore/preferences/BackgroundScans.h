// Background scans as the store builds and answers them: the coordinator
// that schedules scans of the saved scope and asks the store, through two
// replaceable closures, whether one may start and to start it; and the
// source that says why the user's activity makes a scan wait. Main thread
// only.
#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/foundation/WallClockTimer.h"
#include "MVCore/preferences/PreferencesValues.h"

namespace mvcore {

class LivePreferencesController;

// The store's answer to a scheduled scan.
struct BackgroundScanAdmission {
    struct Waiting {  // not now; the text says why
        QString text{};
        bool operator==(const Waiting&) const = default;
    };
    struct Blocked {  // not until the user acts; the text says what to do
        QString text{};
        bool operator==(const Blocked&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };

    std::variant<Waiting, Blocked, Ready> value = Ready{};

    bool operator==(const BackgroundScanAdmission&) const = default;
};

class BackgroundScanActivityProviding {
public:
    virtual ~BackgroundScanActivityProviding() = default;
    // Why what the user does with the application makes a scan wait now;
    // none when a scan may start.
    virtual std::optional<QString> waitingReason() const = 0;
};

// What the running application tells of the user's activity.
struct ApplicationActivityFacts {
    bool active = false;          // frontmost
    bool hasModalWindow = false;  // a modal dialog is open
    // A window holds a sheet, or an open folder panel is shown.
    bool hasSheetOrOpenPanel = false;

    bool operator==(const ApplicationActivityFacts&) const = default;
};

// Why the user's activity makes a background scan wait, first rule first;
// no facts means no running application.
std::optional<QString> activityWaitingReason(const std::optional<ApplicationActivityFacts>& facts);

// The activity of the running application, read through `facts` on the main
// thread each time. Without a reader (the core's default, and outside a
// running application) a scan waits for the application.
class ApplicationBackgroundScanActivity final : public BackgroundScanActivityProviding {
public:
    using FactsReader = std::function<std::optional<ApplicationActivityFacts>()>;

    explicit ApplicationBackgroundScanActivity(FactsReader facts = nullptr) : facts_(std::move(facts)) {}

    std::optional<QString> waitingReason() const override;

private:
    FactsReader facts_;
};

// --- the schedule's intervals ---

// In the order pickers offer them.
inline constexpr std::array<BackgroundScanInterval, 5> allBackgroundScanIntervals = {
    BackgroundScanInterval::hourly, BackgroundScanInterval::everyTwoHours, BackgroundScanInterval::everyFourHours,
    BackgroundScanInterval::everyEightHours, BackgroundScanInterval::daily};
// "Every hour", "Every 2 hours" ... "Daily".
QString label(BackgroundScanInterval interval);
double seconds(BackgroundScanInterval interval);
// Exactly 1, 2, 4, 8 or 24.
std::optional<BackgroundScanInterval> backgroundScanInterval(std::uint32_t hours);
// A stored number of hours outside the offered ones reads as two hours.
BackgroundScanInterval storedBackgroundScanInterval(std::uint32_t hours);

// Runs scans of the saved scope at the saved interval while the application
// stays open, and says in one line what the schedule is doing. It never
// scans itself: when a scan is due it asks the store (`admission`, `start`)
// and learns from the store when any scan begins and ends. The switch and
// the interval live in the preferences document; the coordinator follows the
// controller's phase and snapshot and changes them only by saving there. It
// also decides when the one-time question whether to scan in the background
// may be shown.
class BackgroundScanCoordinator final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<Date()>;
    using Admission = std::function<BackgroundScanAdmission()>;
    // True when a scan started.
    using Start = std::function<bool()>;

    static constexpr double retrySeconds = 60;

    // Without replacement the closures answer that nothing can start.
    BackgroundScanCoordinator(LivePreferencesController* preferences, std::shared_ptr<MVScheduler> scheduler,
                              Clock now, QObject* parent = nullptr);
    ~BackgroundScanCoordinator() override;

    Admission admission;
    Start start;

    // --- observed ---
    BackgroundScanInterval interval() const { return interval_.get(); }
    bool isEnabled() const { return isEnabled_.get(); }
    // The scan in progress was started by the schedule.
    bool isRunning() const { return isRunning_.get(); }
    bool canChangeSchedule() const { return canChangeSchedule_.get(); }
    const std::optional<QString>& saveErrorText() const { return saveErrorText_.get(); }
    const std::optional<Date>& nextScanAt() const { return nextScanAt_.get(); }
    // "not_asked", "enabled" or "disabled".
    const QString& choice() const { return choice_.get(); }
    // A scan completed successfully since start-up.
    bool newCompletion() const { return newCompletion_.get(); }
    bool scanInProgress() const { return scanInProgress_.get(); }
    bool preferencesReady() const { return preferencesReady_.get(); }
    bool configurationLoaded() const { return configurationLoaded_.get(); }
    bool isQuitPending() const { return quitPending_.get(); }
    // A sheet or dialog of the main window is open; written by the shell.
    bool interfaceBusy() const { return interfaceBusy_.get(); }
    void setInterfaceBusy(bool busy) { interfaceBusy_.set(busy); }
    const std::optional<QString>& waitingText() const { return waitingText_.get(); }
    const std::optional<QString>& lastFailure() const { return lastFailure_.get(); }
    // A timer is pending.
    bool isArmed() const { return job_ != nullptr || dueTimer_.isWaiting(); }

    // --- derived ---
    bool canPublishBackgroundAdmission() const;
    // The first-run question may be shown now.
    bool promptVisible() const;
    // One line for the status bar; times in the system's zone and locale.
    QString statusText() const;
    QString statusText(const QTimeZone& zone, const QLocale& locale) const;

    // --- what the store reports ---
    void setQuitPending(bool pending);
    void scanBegan(bool background);
    void scanFinished(bool successful, const std::optional<QString>& failure);

    // --- the user's edits, saved through the controller; ignored while the
    // schedule cannot change ---
    // The answer to the first-run question.
    QCoro::Task<> respond(bool enable, BackgroundScanInterval interval);
    QCoro::Task<> setEnabled(bool enabled);
    QCoro::Task<> setInterval(BackgroundScanInterval interval);

signals:
    // After every change of an observed property.
    void changed();
    void intervalChanged();
    void promptVisibleChanged();

private:
    void reconcile();
    void rearm();
    std::optional<Date> dueAt(Date now);
    void fire();
    void schedule(double seconds);
    void cancelTimer();
    QCoro::Task<> save(std::optional<bool> enabled, BackgroundScanInterval interval);

    QPointer<LivePreferencesController> preferences_;
    std::shared_ptr<MVScheduler> scheduler_;
    Clock now_;
    ObservationBatch observation_;
    ObservedProperty<BackgroundScanInterval> interval_;
    ObservedProperty<bool> isEnabled_;
    ObservedProperty<bool> isRunning_;
    ObservedProperty<bool> canChangeSchedule_;
    ObservedProperty<std::optional<QString>> saveErrorText_;
    ObservedProperty<std::optional<Date>> nextScanAt_;
    ObservedProperty<QString> choice_;
    ObservedProperty<bool> newCompletion_;
    ObservedProperty<bool> scanInProgress_;
    ObservedProperty<bool> preferencesReady_;
    ObservedProperty<bool> configurationLoaded_;
    ObservedProperty<bool> quitPending_;
    ObservedProperty<bool> interfaceBusy_;
    ObservedProperty<std::optional<QString>> waitingText_;
    ObservedProperty<std::optional<QString>> lastFailure_;
    bool lastPromptVisible_ = false;
    // The wait for `nextScanAt`, a time of the wall clock.
    WallClockTimer dueTimer_;
    // The retry of a scan that was due but did not start.
    std::shared_ptr<MVCancellable> job_;
    std::uint64_t generation_ = 0;
};

}  // namespace mvcore
