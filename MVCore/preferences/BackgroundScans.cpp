/*
 * Decides when a background scan runs and keeps the status that describes it. Preference changes
 * enter through reconcile, which works out whether scans are enabled and when the next is due;
 * rearm waits for that time, and fire asks the admission and start callbacks. A refusal keeps the
 * due time and schedules a retry, while a started scan holds everything back until scanFinished is
 * called. Schedule edits go out to the preferences controller and come back through reconcile.
 * Both kinds of wait begin with cancelTimer, so at most one is pending.
 */
#include "MVCore/preferences/BackgroundScans.h"

#include <QDateTime>

#include <chrono>
#include <utility>

#include "MVCore/preferences/LivePreferencesController.h"

namespace mvcore {

// No value means nothing stands in the way. Missing facts count as a reason to wait, so a scan is
// not let through on unknown activity.
std::optional<QString> activityWaitingReason(const std::optional<ApplicationActivityFacts>& facts) {
    if (!facts) return QStringLiteral("Waiting for Morvane to be in the background.");
    if (facts->active) return QStringLiteral("Waiting while you use Morvane.");
    if (facts->hasModalWindow || facts->hasSheetOrOpenPanel) {
        return QStringLiteral("Waiting for the open dialog to close.");
    }
    return std::nullopt;
}

std::optional<QString> ApplicationBackgroundScanActivity::waitingReason() const {
    // An unset facts callback is treated like one that has no facts, which gives the waiting text
    // for the background.
    return activityWaitingReason(facts_ ? facts_() : std::nullopt);
}

QString label(BackgroundScanInterval interval) {
    switch (interval) {
        case BackgroundScanInterval::hourly:
            return QStringLiteral("Every hour");
        case BackgroundScanInterval::everyTwoHours:
            return QStringLiteral("Every 2 hours");
        case BackgroundScanInterval::everyFourHours:
            return QStringLiteral("Every 4 hours");
        case BackgroundScanInterval::everyEightHours:
            return QStringLiteral("Every 8 hours");
        case BackgroundScanInterval::daily:
            return QStringLiteral("Daily");
    }
    return {};
}

// An enumerator's number is its length in hours, so a value of 2 gives 7200 seconds.
double seconds(BackgroundScanInterval interval) { return double(std::uint32_t(interval)) * 3600.0; }

// Only the listed intervals are accepted; any other number of hours gives no value instead of a
// cast to an enumerator that does not exist.
std::optional<BackgroundScanInterval> backgroundScanInterval(std::uint32_t hours) {
    for (const BackgroundScanInterval each : allBackgroundScanIntervals) {
        if (std::uint32_t(each) == hours) return each;
    }
    return std::nullopt;
}

// A stored number that matches no interval falls back to every two hours, the same value the
// coordinator starts with.
BackgroundScanInterval storedBackgroundScanInterval(std::uint32_t hours) {
    return backgroundScanInterval(hours).value_or(BackgroundScanInterval::everyTwoHours);
}

namespace {

// The stored choice is compared as text. Anything other than these two strings means scans are off
// and the prompt stays hidden.
const QString notAsked = QStringLiteral("not_asked");
const QString enabledChoice = QStringLiteral("enabled");

// The clock counts in whole ticks, so the fractional seconds must be cast to its duration before
// they can be added.
Date after(Date from, double span) {
    return from + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(span));
}

}  // namespace

BackgroundScanCoordinator::BackgroundScanCoordinator(LivePreferencesController* preferences,
                                                     std::shared_ptr<MVScheduler> scheduler, Clock now,
                                                     QObject* parent)
    : QObject(parent),
      admission([] {
          // Until the owner replaces these two callbacks, admission blocks and start refuses, so a
          // due scan only goes on retrying.
          return BackgroundScanAdmission{
              BackgroundScanAdmission::Blocked{QStringLiteral("Scanning is unavailable.")}};
      }),
      start([] { return false; }),
      preferences_(preferences),
      scheduler_(std::move(scheduler)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      observation_([this] {
          // The prompt depends on several properties, so its visibility is worked out again here
          // and its own signal is sent only when the answer flips; the general signal goes out
          // every time.
          const bool visible = promptVisible();
          if (visible != lastPromptVisible_) {
              lastPromptVisible_ = visible;
              emit promptVisibleChanged();
          }
          emit changed();
      }),
      interval_(BackgroundScanInterval::everyTwoHours, observation_, [this] { emit intervalChanged(); }),
      isEnabled_(false, observation_),
      isRunning_(false, observation_),
      canChangeSchedule_(false, observation_),
      saveErrorText_(std::nullopt, observation_),
      nextScanAt_(std::nullopt, observation_),
      choice_(notAsked, observation_),
      newCompletion_(false, observation_),
      scanInProgress_(false, observation_),
      preferencesReady_(false, observation_),
      configurationLoaded_(false, observation_),
      quitPending_(false, observation_),
      interfaceBusy_(false, observation_),
      waitingText_(std::nullopt, observation_),
      lastFailure_(std::nullopt, observation_),
      dueTimer_(scheduler_, [this] { return now_(); }) {
    // Without a controller there is no configuration to read, so the coordinator stays disabled
    // with its initial values.
    if (preferences_ == nullptr) return;
    // Each change of the phase or the snapshot is one pair to apply; the
    // first pair is the controller as it stands now.
    connect(preferences_, &LivePreferencesController::phaseChanged, this, &BackgroundScanCoordinator::reconcile);
    connect(preferences_, &LivePreferencesController::snapshotChanged, this,
            &BackgroundScanCoordinator::reconcile);
    reconcile();
}

// A pending retry is left alone: a timer that fires after the coordinator is
// gone finds nothing to do. The wait for the due time ends with it.
BackgroundScanCoordinator::~BackgroundScanCoordinator() = default;

// A scan already in progress does not matter here, unlike in fire and rearm.
bool BackgroundScanCoordinator::canPublishBackgroundAdmission() const {
    return isEnabled() && preferencesReady() && !isQuitPending() && !interfaceBusy();
}

// The question waits for a successful scan and for loaded settings, so it is not put to a user
// whose earlier answer has not been read yet.
bool BackgroundScanCoordinator::promptVisible() const {
    return newCompletion() && configurationLoaded() && choice() == notAsked && !scanInProgress() &&
           !isQuitPending() && !interfaceBusy();
}

QString BackgroundScanCoordinator::statusText() const {
    return statusText(QTimeZone::systemTimeZone(), QLocale::system());
}

QString BackgroundScanCoordinator::statusText(const QTimeZone& zone, const QLocale& locale) const {
    // The first matching line wins, so the order is the priority. A running scan comes first
    // because it goes on even when the schedule is paused or switched off.
    if (isRunning()) {
        if (isQuitPending())
            return QStringLiteral("Background scan in progress. Scheduling is paused while Morvane quits.");
        if (saveErrorText())
            return QStringLiteral("Background scan in progress. Future scans are paused until Settings are reloaded.");
        if (isEnabled()) return QStringLiteral("Background scan in progress.");
        return QStringLiteral("Background scan in progress. Future scans are off.");
    }
    if (isQuitPending()) return QStringLiteral("Background scans paused while Morvane quits.");
    if (saveErrorText()) return QStringLiteral("Background scans paused. ") + *saveErrorText();
    if (!isEnabled()) return QStringLiteral("Background scans off.");
    if (!preferencesReady()) return QStringLiteral("Background scans paused while Settings are unavailable.");
    // A failure hides both the waiting reason and the next time until another scan begins or the
    // choice or interval changes.
    if (lastFailure()) return *lastFailure();
    if (waitingText()) return *waitingText();
    if (!nextScanAt()) return QStringLiteral("Background scans enabled - waiting for current work to finish.");
    const qint64 millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextScanAt()->time_since_epoch()).count();
    // The instant is read as UTC and then moved to the requested zone: 13:00 UTC shows as 15:00 in
    // a zone two hours ahead. Only the time of day is printed, without a date.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc()).toTimeZone(zone);
    return QStringLiteral("Next background scan at ") + locale.toString(at.time(), QLocale::ShortFormat) +
           QLatin1Char('.');
}

void BackgroundScanCoordinator::reconcile() {
    if (!preferences_) return;
    const auto batch = observation_.scope();
    const PreferencesPhase& phase = preferences_->phase();
    const std::optional<mvengine::PreferencesSnapshot>& snapshot = preferences_->snapshot();
    // The old values are taken before the snapshot is applied, since they decide below whether the
    // due time starts over.
    const QString oldChoice = choice();
    const BackgroundScanInterval oldInterval = interval();
    // Without a snapshot the last known choice and interval stay, so a passing loss of settings
    // does not count as switching scans off.
    if (snapshot) {
        configurationLoaded_.set(true);
        choice_.set(QString::fromStdString(snapshot->preferences.backgroundScanChoice));
        interval_.set(storedBackgroundScanInterval(snapshot->preferences.backgroundScanIntervalHours));
    }
    preferencesReady_.set(std::holds_alternative<PreferencesReady>(phase) && snapshot.has_value());
    canChangeSchedule_.set(preferencesReady() && !isQuitPending());
    const auto* failed = std::get_if<PreferencesFailed>(&phase);
    saveErrorText_.set(failed != nullptr ? std::optional(message(*failed)) : std::nullopt);
    isEnabled_.set(choice() == enabledChoice);
    // Only a real change restarts the interval. An unrelated preference change at 11:00 leaves a
    // scan due at 12:00 where it is, while switching to hourly moves it to one hour from now.
    if (choice() != oldChoice || interval() != oldInterval) {
        waitingText_.set(std::nullopt);
        lastFailure_.set(std::nullopt);
        nextScanAt_.set(isEnabled() ? std::optional(after(now_(), seconds(interval()))) : std::nullopt);
    }
    if (isEnabled()) {
        // The choice may be unchanged while no due time is set, for example after fire cleared it
        // for a scan now running.
        if (!nextScanAt()) nextScanAt_.set(after(now_(), seconds(interval())));
        rearm();
    } else {
        nextScanAt_.set(std::nullopt);
        cancelTimer();
    }
}

// The due time is a time of the wall clock, which may move on its own: the
// wait reads it again at every step, so a scan runs within a step of its due
// time however the clock moved, and a due time already passed fires at once.
void BackgroundScanCoordinator::rearm() {
    cancelTimer();
    // The old wait is already cancelled, so returning here leaves nothing armed. Whatever lifts
    // one of these conditions has to call rearm again, as setQuitPending, scanFinished and
    // reconcile do.
    if (!isEnabled() || !preferencesReady() || isQuitPending() || scanInProgress() || !nextScanAt()) return;
    dueTimer_.start([this](Date now) { return dueAt(now); }, [this](Date) { fire(); });
}

// A clock set back would leave the next scan further away than the interval
// the user chose, and the status line naming a time that comes round only
// after that: the next scan is never more than one interval away.
std::optional<Date> BackgroundScanCoordinator::dueAt(Date now) {
    // With a two-hour interval and a scan due at 14:00, a clock set back to 10:00 gives a latest
    // time of 12:00, and the due time moves there.
    const Date latest = after(now, seconds(interval()));
    if (nextScanAt() && *nextScanAt() > latest) {
        const auto batch = observation_.scope();
        nextScanAt_.set(latest);
    }
    return nextScanAt();
}

void BackgroundScanCoordinator::cancelTimer() {
    // Raised before the job is cancelled, so a retry already queued no longer matches the
    // generation it captured.
    ++generation_;
    dueTimer_.stop();
    if (job_) job_->cancel();
    job_.reset();
}

void BackgroundScanCoordinator::schedule(double delay) {
    if (!scheduler_) return;
    const std::uint64_t generation = generation_;
    // The job can outlive the coordinator, so it holds a guarded pointer that becomes null when
    // the object is destroyed.
    const QPointer<BackgroundScanCoordinator> self(this);
    job_ = scheduler_->scheduleAfter(delay, [self, generation] {
        // A job cancelled after it was already queued runs into a newer
        // generation and does nothing.
        if (!self || self->generation_ != generation) return;
        self->job_.reset();
        self->fire();
    });
}

void BackgroundScanCoordinator::fire() {
    // Checked again on arrival because a wait or retry may have been set up under other
    // conditions.
    if (!isEnabled() || !preferencesReady() || isQuitPending() || scanInProgress()) return;
    const auto batch = observation_.scope();
    QString reason;
    // An open dialog is answered here without asking admission, and the scan is retried like any
    // other refusal.
    if (interfaceBusy()) {
        reason = QStringLiteral("Waiting for the open dialog to close.");
    } else {
        const BackgroundScanAdmission answer = admission();
        if (const auto* waiting = std::get_if<BackgroundScanAdmission::Waiting>(&answer.value)) {
            reason = waiting->text;
        } else if (const auto* blocked = std::get_if<BackgroundScanAdmission::Blocked>(&answer.value)) {
            reason = blocked->text;
        } else if (start()) {
            // Marked at once, so later calls to rearm and fire see a scan in progress. The due
            // time is cleared and is set again when the scan finishes.
            scanInProgress_.set(true);
            isRunning_.set(true);
            waitingText_.set(std::nullopt);
            lastFailure_.set(std::nullopt);
            nextScanAt_.set(std::nullopt);
            cancelTimer();
            return;
        } else {
            reason = QStringLiteral("Background scan could not start. Waiting to retry.");
        }
    }
    // The due time stays: the scan is retried until it starts.
    waitingText_.set(reason);
    // This must come before schedule: it raises the generation and drops the current job, so in
    // the reverse order it would cancel the new retry.
    cancelTimer();
    schedule(retrySeconds);
}

// A pending quit stops the waits but keeps the due time. If the quit is called off, rearm resumes
// from it, and a time that passed meanwhile fires straight away.
void BackgroundScanCoordinator::setQuitPending(bool pending) {
    const auto batch = observation_.scope();
    quitPending_.set(pending);
    canChangeSchedule_.set(preferencesReady() && !pending);
    if (pending) {
        cancelTimer();
    } else {
        rearm();
    }
}

// Scans the user starts are reported here too. They hold back the schedule like a background scan,
// but isRunning stays false for them.
void BackgroundScanCoordinator::scanBegan(bool background) {
    const auto batch = observation_.scope();
    scanInProgress_.set(true);
    isRunning_.set(background);
    waitingText_.set(std::nullopt);
    lastFailure_.set(std::nullopt);
    cancelTimer();
}

void BackgroundScanCoordinator::scanFinished(bool successful, const std::optional<QString>& failure) {
    const auto batch = observation_.scope();
    // Read before isRunning is cleared below, because only a background scan may leave a failure
    // in the status line.
    const bool wasBackground = isRunning();
    scanInProgress_.set(false);
    isRunning_.set(false);
    if (successful) {
        newCompletion_.set(true);
    } else if (wasBackground) {
        lastFailure_.set(failure.value_or(
            QStringLiteral("The last background scan did not finish. The next scan will retry.")));
    }
    // Every finished scan pushes the next background scan one interval away.
    if (isEnabled()) nextScanAt_.set(after(now_(), seconds(interval())));
    rearm();
}

QCoro::Task<> BackgroundScanCoordinator::save(std::optional<bool> enabled, BackgroundScanInterval interval) {
    // A request made while settings are unavailable or a quit is pending ends quietly without
    // saving.
    if (!canChangeSchedule() || !preferences_) co_return;
    // The coordinator's own state follows from the snapshot that comes back.
    co_await preferences_->setBackgroundScanSchedule(enabled, interval);
}

QCoro::Task<> BackgroundScanCoordinator::respond(bool enable, BackgroundScanInterval interval) {
    return save(enable, interval);
}

QCoro::Task<> BackgroundScanCoordinator::setEnabled(bool enabled) { return save(enabled, interval()); }

QCoro::Task<> BackgroundScanCoordinator::setInterval(BackgroundScanInterval interval) {
    // An absent enabled value stands for a change of interval alone, with no answer given on
    // whether scans are on.
    return save(std::nullopt, interval);
}

}  // namespace mvcore
