// The scan road of the application store: admission, publication, the scan
// task that begins, polls and delivers an engine session, and the
// operations that change the scope or stop a scan.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QUuid>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVEngine/Engine.h"

namespace mvcore {

namespace {

// Progress-only batches reach the screens at most this often.
constexpr double deliveryInterval = 0.1;
// The wait before polling again a session the engine is busy with.
constexpr double busyPollWait = 0.025;
// Polls one engine call may make while no delivery is due: it polls on
// until the next delivery is due (each poll is one slice of the walk, at
// most 5 ms, and on a warm cache often a few dozen microseconds), so the
// walk does not wait for the main thread between slices that would only be
// dropped; this many at most, whatever the clock says.
constexpr int pollsPerEngineCall = 4096;
// The wait before the next saved-selection attempt, times the attempt.
constexpr double savedStartWait = 0.3;

QString newPreparationID() {
    // Upper-case hexadecimal with hyphens, without braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::vector<std::string> stdStrings(const QStringList& list) {
    std::vector<std::string> strings;
    strings.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& text : list) strings.push_back(text.toStdString());
    return strings;
}

QString locationLimitMessage() {
    return QStringLiteral(
        "The location limit was reached. Select fewer folders, or reopen Morvane to start a new engine "
        "session.");
}

QString locationUnavailableMessage() {
    return QStringLiteral(
        "The selected location or an exclusion is unavailable or changed. Choose the folder again and check "
        "access permissions.");
}

// Every engine error that is not the saved selection's is, to the
// preferences, an unavailable store.
PreferencesError asPreferencesError(const std::variant<PreferencesError, mvengine::EngineError>& failure) {
    if (const auto* preferences = std::get_if<PreferencesError>(&failure)) return *preferences;
    return OtherPreferencesError{};
}

// What a snapshot does to a run of polls: ends it, so that it is delivered
// at once, or rides along, carried into the newer batches of the run.
enum class Snapshots { endTheRun, carry };

// Polls `id` once, then again (at most `polls` in all) while the answers are
// not terminal and `goOn` allows, and answers with the newest batch: the
// ones before it would be dropped. A busy engine ends the run with the batch
// in hand; any other error is answered as it is.
mvengine::EngineResult<mvengine::ScanBatch> pollSlices(const mvengine::EngineProtocol& engine, const std::string& id,
                                                       int polls, Snapshots snapshots,
                                                       const std::function<bool()>& goOn) {
    mvengine::EngineResult<mvengine::ScanBatch> newest = engine.pollScan(id);
    for (int count = 1; count < polls && newest && !newest->terminal &&
                        (snapshots == Snapshots::carry || !newest->snapshot) && goOn();
         ++count) {
        mvengine::EngineResult<mvengine::ScanBatch> next = engine.pollScan(id);
        if (!next && next.error() == mvengine::EngineError::Busy) break;
        if (next && !next->snapshot) next->snapshot = std::move(newest->snapshot);
        newest = std::move(next);
    }
    return newest;
}

// Tells a lane whether the main thread has got through the events that were
// waiting when the lane asked, repaints included, and through those they
// posted in turn: the lane posts an event behind them (Qt posts its repaint
// requests at low priority too); the main thread, once at it, posts it
// again behind whatever the events before it asked for (the second repaint
// that follows a screen change), and sets the flag when it gets to it a
// second time. Lives on the main thread, in the frame of the task that
// awaits the lane's call, so it outlives the call; an event still pending
// goes with it.
class MainThreadTurn final : public QObject {
public:
    // Called on the lane.
    void ask() { postBehindTheQueue(); }
    bool turned() const { return turned_.load(std::memory_order_acquire); }

protected:
    // The event itself is never read: it was made on the lane and reached
    // here through Qt's queue, whose locks the thread sanitizer cannot see.
    void customEvent(QEvent*) override {
        if (++rounds_ < rounds) {
            postBehindTheQueue();
        } else {
            turned_.store(true, std::memory_order_release);
        }
    }

private:
    static constexpr int rounds = 2;

    void postBehindTheQueue() { QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority); }

    std::atomic<bool> turned_{false};
    int rounds_ = 0;  // main thread only
};

// The first slices of a session, polled by the call that began it. Its
// answer has to wait for the main thread anyway (busy, at the start of a
// scan, drawing the screen the scan has just shown), so the walk goes on in
// the meantime instead of waiting with it: the call polls until the main
// thread has got through its waiting events and is free to take the batch,
// or a delivery falls due, whichever comes first. Never before the begin has
// answered, never after a refusal, nor once the task is stopped.
struct FirstSlices {
    MainThreadTurn turn;
    // Written on the lane; read on the main thread once the call that began
    // the session has handed its answer over.
    std::optional<mvengine::EngineResult<mvengine::ScanBatch>> batch;
};

// An engine call that threw (the engine faulted, or the call was dropped at
// exit) is taken as a refusal of the engine.
template <class T>
QCoro::Task<mvengine::EngineResult<T>> engineCall(std::function<mvengine::EngineResult<T>()> call) {
    try {
        mvengine::EngineResult<T> answer = co_await runOffMainThread(std::move(call));
        co_return answer;
    } catch (const std::exception&) {
        co_return std::unexpected(mvengine::EngineError::Unsupported);
    }
}

}  // namespace

// --- admission ---

ScanStartOutcome LiveAppStore::startScan(QStringList exclusions) {
    return startScan(std::move(exclusions), ScanOrigin::manual);
}

bool LiveAppStore::startBackgroundScan() {
    return std::holds_alternative<ScanStartOutcome::Started>(startScan({}, ScanOrigin::background).value);
}

ScanStartOutcome LiveAppStore::startScan(QStringList exclusions, ScanOrigin origin) {
    const ObservationBatch::Scope operation = observation_.scope();
    if (!canStartScan()) {
        const std::optional<ScanScopeFeedback> block = scanBlock();
        requestedScanBlock_.set(block);
        return {ScanStartOutcome::Blocked{block.value_or(ScanScopeFeedback::of(ScanScopeFeedback::Kind::scanning))}};
    }
    if (preferences_ && !exclusions.isEmpty()) {
        const QString text = QStringLiteral("Save exclusions in Settings before scanning.");
        errorMessage_.set(text);
        const ScanScopeFeedback refusal{ScanScopeFeedback::Kind::admissionFailed, text,
                                        {ScanScopeFeedback::Action::openSettings}};
        requestedScanBlock_.set(refusal);
        return {ScanStartOutcome::Blocked{refusal}};
    }
    requestedScanBlock_.set(std::nullopt);

    const bool manual = origin == ScanOrigin::manual;
    if (manual) {
        cancel();
        if (!apps_->is<LiveAppsModel::Phases::Idle>()) {
            apps_->load(appsFinder_, runningSnapshot_, {}, QStringLiteral("safe"));
        }
    }

    record(FullDiskAccessEvent{access_->status() == FullDiskAccessStatus::Granted});
    record(ScanStartedEvent{});

    const QString session = newPreparationID();
    if (manual) {
        beginPublishedScan(session, origin, selectedPaths(), isStartupDisk());
    } else {
        pendingBackgroundScan_.set(PendingBackgroundScan{session, selectedPaths(), isStartupDisk()});
    }
    backgroundScans_->scanBegan(!manual);
    pendingPreparation_.set(session);
    scopePreparing_.set(true);
    errorMessage_.set(std::nullopt);
    if (manual) {
        scannedStartupDisk_.set(isStartupDisk());
        scannedPaths_.set(selectedPaths());
    }

    std::optional<std::uint64_t> revision;
    if (preferences_) {
        if (const auto& snapshot = preferences_->snapshot()) revision = snapshot->revision;
        // Taking the hold advances the controller's picker epoch when it was
        // not held yet.
        preferences_->setScanActive(true);
    }

    ScanTaskInputs inputs{
        .preferences = preferences_.get(),
        .revision = revision,
        .engine = engine_,
        .scheduler = scheduler_,
        .session = session,
        .startupDisk = isStartupDisk(),
        .exclusions = std::move(exclusions),
        .paths = selectedPaths(),
    };
    worker_ = CancellableTask::start(&LiveAppStore::scanTaskBody, QPointer<LiveAppStore>(this), std::move(inputs));
    return {ScanStartOutcome::Started{}};
}

void LiveAppStore::record(const AnalyticsEvent& event) {
    consent_->gate()->submit(usageEvent(event));
}

// --- publication ---

void LiveAppStore::beginPublishedScan(const QString& session, ScanOrigin origin, const QStringList& paths,
                                      bool startupDisk) {
    const ObservationBatch::Scope operation = observation_.scope();
    restored_->supersede();
    sectionsTask_.cancel();
    sectionsSession_.set(std::nullopt);
    scanOrigin_.set(origin);
    state_->begin(session);
    resetSectionModels();
    access_->beginScan(session);
    scannedStartupDisk_.set(startupDisk);
    scannedPaths_.set(paths);
}

void LiveAppStore::resetSectionModels() {
    large_->reset();
    resetOldFilesSearch();
    developer_->reset();
    treemap_->reset();
    duplicates_->reset();
    claims_->reset();
    content_->reset();
    cleanup_->reset();
}

// --- what the scan task reports ---

bool LiveAppStore::started(const QString& session) {
    const ObservationBatch::Scope operation = observation_.scope();
    if (pendingPreparation_.get() != session) return false;
    // Whether the task is still the store's worker is its token's to say:
    // replacing or cancelling the worker stops the token, and the task looks
    // at it right before asking. (A session begun at once is asked about
    // before the worker handle is even stored.)
    if (const auto& pending = pendingBackgroundScan(); pending && pending->session == session) {
        // Nothing is published once the schedule no longer admits it
        // (switched off, quitting, a sheet open), while the user works in
        // the application, or when anything else would clash with new
        // results.
        if (!backgroundScans_->canPublishBackgroundAdmission() || backgroundActivity_->waitingReason() ||
            !preferences_ || preferences_->onboardingGate() != LiveOnboardingGate::shell || isSheetBusy() ||
            history_->isClearing()) {
            return false;
        }
        const PendingBackgroundScan scan = *pending;
        pendingBackgroundScan_.set(std::nullopt);
        beginPublishedScan(session, ScanOrigin::background, scan.paths, scan.startupDisk);
    }
    preparationReturned(session, std::nullopt);
    if (state_->sessionID() != session || state_->terminal()) return false;
    scopePreparing_.set(false);
    return true;
}

void LiveAppStore::preparationReturned(const QString& session, const std::optional<QString>& backgroundFailure) {
    if (pendingPreparation_.get() != session) return;
    const ObservationBatch::Scope operation = observation_.scope();
    pendingPreparation_.set(std::nullopt);
    scopePreparing_.set(false);
    if (const auto& pending = pendingBackgroundScan(); pending && pending->session == session) {
        pendingBackgroundScan_.set(std::nullopt);
        if (preferences_) preferences_->setScanActive(false);
        backgroundScans_->scanFinished(false, backgroundFailure);
        return;
    }
    if (state_->terminal() && preferences_) preferences_->setScanActive(false);
}

void LiveAppStore::deliver(const mvengine::ScanBatch& batch, const QString& session) {
    if (state_->sessionID() != session) return;
    const ObservationBatch::Scope operation = observation_.scope();
    if (batch.snapshot) {
        state_->receive(*batch.snapshot);
        access_->observe(state_->snapshot() ? &*state_->snapshot() : nullptr);
    }
    state_->receive(batch.progress);
    if (!batch.terminal) return;

    state_->receive(*batch.terminal);
    // A terminal state of another session is not this scan's end.
    if (state_->terminal() != batch.terminal) return;
    access_->observe(state_->snapshot() ? &*state_->snapshot() : nullptr);
    access_->finishScan(session);
    if (preferences_) preferences_->setScanActive(false);
    volume_->refresh();
    const auto* completed = std::get_if<mvengine::ScanTerminalCompleted>(&*batch.terminal);
    if (completed == nullptr) {
        backgroundScans_->scanFinished(false, std::nullopt);
        return;
    }
    if (const std::optional<std::uint64_t> secs = state_->completedAtSecs(); secs && preferences_) {
        // The write runs to its end on its own; nobody waits for it.
        (void)preferences_->enqueueLastScan(*secs);
    }
    record(ScanCompletedEvent{});
    if (completed->snapshot.reclaimableBytes) record(ReclaimableFoundEvent{*completed->snapshot.reclaimableBytes});
    startSections(completed->snapshot);
    backgroundScans_->scanFinished(true, std::nullopt);
}

// The settings name the saved location a refused start was found stopped
// by, until the next scan begins.
QString LiveAppStore::refusedStartText(const ScanFailure& failure) const {
    return message(PreferencesFailed{preferencesFailure(asPreferencesError(failure)),
                                     preferences_ ? preferences_->scanStartFault() : std::nullopt});
}

bool LiveAppStore::isTransientStart(const ScanFailure& failure) {
    const auto* preferences = std::get_if<PreferencesError>(&failure);
    if (preferences == nullptr) return false;
    const auto* saved = std::get_if<mvengine::SavedScanError>(preferences);
    return saved != nullptr &&
           (*saved == mvengine::SavedScanError::LifecycleBusy || *saved == mvengine::SavedScanError::SessionRejected);
}

void LiveAppStore::failed(const QString& session, const ScanFailure& failure) {
    const ObservationBatch::Scope operation = observation_.scope();
    if (const auto& pending = pendingBackgroundScan(); pending && pending->session == session) {
        preparationReturned(session, QStringLiteral("Background scan could not start. ") + refusedStartText(failure));
        return;
    }
    preparationReturned(session, std::nullopt);
    if (state_->sessionID() != session || state_->terminal()) return;

    scopePreparing_.set(false);
    QString text;
    if (preferences_) {
        const PreferencesError error = asPreferencesError(failure);
        text = refusedStartText(failure);
        if (isTransientStart(failure)) {
            preferences_->setScanActive(false);
        } else {
            // Also releases the scan's hold on the preferences.
            preferences_->rejectScan(error);
        }
    } else {
        const auto* engine = std::get_if<mvengine::EngineError>(&failure);
        text = engine != nullptr && *engine == mvengine::EngineError::ResourceLimit ? locationLimitMessage()
                                                                                      : locationUnavailableMessage();
    }
    volume_->refresh();
    errorMessage_.set(text);
    // One handled error, without addresses, and only with consent.
    consent_->reportDiagnosticFailure();
    state_->receive(mvengine::ScanTerminal{mvengine::ScanTerminalFailed{session.toStdString(),
                                                                        mvengine::IssueKind::Unavailable}});
    backgroundScans_->scanFinished(false, std::nullopt);
    access_->observe(state_->snapshot() ? &*state_->snapshot() : nullptr);
    access_->finishScan(session);
}

// --- the scan task ---

QCoro::Task<> LiveAppStore::abandonSession(std::shared_ptr<const mvengine::EngineProtocol> engine, QString session) {
    const std::string id = session.toStdString();
    std::function<mvengine::EngineResult<mvengine::ScanTerminal>()> cancelCall = [engine, id] {
        return engine->cancelSession(id);
    };
    (void)co_await engineCall(std::move(cancelCall));
    std::function<mvengine::EngineResult<void>()> releaseCall = [engine, id] {
        return engine->releaseCancelledSession(id);
    };
    (void)co_await engineCall(std::move(releaseCall));
}

QCoro::Task<std::expected<void, LiveAppStore::ScanFailure>> LiveAppStore::beginSavedScan(
    std::stop_token token, QPointer<LivePreferencesController> preferences,
    std::shared_ptr<const mvengine::EngineProtocol> engine, std::shared_ptr<MVScheduler> scheduler,
    std::uint64_t revision, QString session, std::function<void()> afterBegun) {
    // A stand-in engine has no saved-scope start of its own: the repository
    // gets an engine handle of its own then.
    const auto* concrete = dynamic_cast<const mvengine::Engine*>(engine.get());
    const mvengine::Engine handle = concrete != nullptr ? *concrete : mvengine::Engine();
    for (int attempt = 1;; ++attempt) {
        if (!preferences) co_return std::unexpected(ScanFailure(PreferencesError(OtherPreferencesError{})));
        PreferencesResult<void> begun = co_await preferences->beginScan(handle, revision, session, afterBegun);
        if (begun) co_return {};
        const ScanFailure failure(begun.error());
        if (attempt == startAttempts || !isTransientStart(failure) || token.stop_requested()) {
            co_return std::unexpected(failure);
        }
        const bool waited = co_await delay(scheduler, savedStartWait * attempt, token);
        if (!waited) co_return std::unexpected(failure);
    }
}

QCoro::Task<std::expected<void, LiveAppStore::ScanFailure>> LiveAppStore::beginSession(
    std::stop_token token, const ScanTaskInputs& inputs, std::function<void()> afterBegun) {
    const std::shared_ptr<const mvengine::EngineProtocol> engine = inputs.engine;
    const std::string session = inputs.session.toStdString();
    if (inputs.preferences && inputs.revision) {
        auto begun = co_await beginSavedScan(token, inputs.preferences, engine, inputs.scheduler, *inputs.revision,
                                             inputs.session, std::move(afterBegun));
        co_return begun;
    }
    if (inputs.startupDisk) {
        std::function<mvengine::EngineResult<std::vector<mvengine::RootHandle>>()> call =
            [engine, session, exclusions = stdStrings(inputs.exclusions), afterBegun] {
                mvengine::EngineResult<std::vector<mvengine::RootHandle>> roots =
                    engine->beginStartupSession(session, exclusions);
                if (roots && afterBegun) afterBegun();
                return roots;
            };
        auto begun = co_await engineCall(std::move(call));
        if (!begun) co_return std::unexpected(ScanFailure(begun.error()));
        co_return {};
    }
    mvengine::ScanRequest request{.sessionId = session, .rootIds = {}, .exclusions = stdStrings(inputs.exclusions)};
    for (const QString& path : inputs.paths) {
        std::function<mvengine::EngineResult<mvengine::RootHandle>()> call = [engine, path = path.toStdString()] {
            return engine->authorizeRoot(path);
        };
        auto root = co_await engineCall(std::move(call));
        if (!root) co_return std::unexpected(ScanFailure(root.error()));
        request.rootIds.push_back(root->id);
    }
    std::function<mvengine::EngineResult<std::vector<mvengine::RootHandle>>()> call = [engine, request, afterBegun] {
        mvengine::EngineResult<std::vector<mvengine::RootHandle>> roots = engine->beginSession(request);
        if (roots && afterBegun) afterBegun();
        return roots;
    };
    auto begun = co_await engineCall(std::move(call));
    if (!begun) co_return std::unexpected(ScanFailure(begun.error()));
    co_return {};
}

// Every store call is made only after an engine call or a wait has
// resumed from the event loop, never inside the store's own destructor.
QCoro::Task<> LiveAppStore::scanTaskBody(std::stop_token token, QPointer<LiveAppStore> self, ScanTaskInputs inputs) {
    const std::shared_ptr<const mvengine::EngineProtocol> engine = inputs.engine;
    const QString session = inputs.session;
    const std::shared_ptr<MVScheduler> scheduler = inputs.scheduler;
    const std::string id = session.toStdString();
    const std::unique_ptr<FirstSlices> first = std::make_unique<FirstSlices>();
    // Runs on the lane, inside the call that began the session; the frame
    // (and so `first`) outlives that call.
    std::function<void()> afterBegun = [engine, id, token, scheduler, first = first.get()] {
        if (token.stop_requested()) return;
        first->turn.ask();
        const double begunAt = scheduler->now();
        try {
            // The engine's first batch always carries a snapshot, and
            // nothing is delivered before the run ends: the snapshot rides
            // along with the newest progress.
            first->batch = pollSlices(*engine, id, pollsPerEngineCall, Snapshots::carry, [&] {
                return !token.stop_requested() && !first->turn.turned() &&
                       scheduler->now() - begunAt < deliveryInterval;
            });
        } catch (const std::exception&) {
            first->batch = std::unexpected(mvengine::EngineError::Unsupported);
        }
    };
    const std::expected<void, ScanFailure> begun = co_await beginSession(token, inputs, std::move(afterBegun));
    if (!begun) {
        if (token.stop_requested()) {
            co_await abandonSession(engine, session);
            if (self) self->preparationReturned(session, std::nullopt);
        } else if (self) {
            self->failed(session, begun.error());
        }
        co_return;
    }
    if (token.stop_requested()) {
        co_await abandonSession(engine, session);
        if (self) self->preparationReturned(session, std::nullopt);
        co_return;
    }
    if (!self) {
        co_await abandonSession(engine, session);
        co_return;
    }
    if (!self->started(session)) {
        co_await abandonSession(engine, session);
        if (self) self->preparationReturned(session, std::nullopt);
        co_return;
    }

    // The first batch is the one the call that began the session polled,
    // when it could; it is delivered at once.
    std::optional<mvengine::EngineResult<mvengine::ScanBatch>> polledWithTheBegin = std::move(first->batch);
    double lastDelivery = scheduler->now() - 1.0;
    // When a delivery is due, the batch delivered is the one polled now.
    // Otherwise the call polls on while the batches it gets would be
    // dropped, and answers with the newest; it stops when a delivery falls
    // due, at a snapshot, a terminal state, a cancellation or an error.
    const auto startPoll = [&engine, &id, &token, &scheduler](double since) {
        const int polls = scheduler->now() - since >= deliveryInterval ? 1 : pollsPerEngineCall;
        std::function<mvengine::EngineResult<mvengine::ScanBatch>()> poll = [engine, id, polls, token,
                                                                             scheduler, since] {
            return pollSlices(*engine, id, polls, Snapshots::endTheRun, [&] {
                return !token.stop_requested() && scheduler->now() - since < deliveryInterval;
            });
        };
        return engineCall(std::move(poll));
    };
    // The poll already on its way to the lane: the next one leaves before a
    // batch is handed over, so the walk goes on while the main thread takes
    // the batch in and draws it.
    std::optional<QCoro::Task<mvengine::EngineResult<mvengine::ScanBatch>>> next;
    for (;;) {
        // A store that is gone has nobody to show the scan to: the session
        // is given up as a cancelled one would be (after the poll on its
        // way, which a stop ends at once).
        if (token.stop_requested() || !self) {
            if (next) (void)co_await std::move(*std::exchange(next, std::nullopt));
            co_await abandonSession(engine, session);
            co_return;
        }
        std::optional<mvengine::EngineResult<mvengine::ScanBatch>> answer = std::exchange(polledWithTheBegin, {});
        if (!answer) {
            if (!next) next.emplace(startPoll(lastDelivery));
            mvengine::EngineResult<mvengine::ScanBatch> polled =
                co_await std::move(*std::exchange(next, std::nullopt));
            answer.emplace(std::move(polled));
        }
        mvengine::EngineResult<mvengine::ScanBatch> batch = std::move(*answer);
        if (!batch && batch.error() == mvengine::EngineError::Busy) {
            const bool waited = co_await delay(scheduler, busyPollWait, token);
            if (waited) continue;
        }
        if (!batch) {
            if (token.stop_requested()) {
                co_await abandonSession(engine, session);
                if (self) self->preparationReturned(session, std::nullopt);
            } else if (self) {
                self->failed(session, ScanFailure(batch.error()));
            }
            co_return;
        }
        const double now = scheduler->now();
        const bool due = batch->snapshot || batch->terminal || now - lastDelivery >= deliveryInterval;
        if (due) lastDelivery = now;
        if (!batch->terminal && !token.stop_requested() && self) next.emplace(startPoll(lastDelivery));
        if (due && self) self->deliver(*batch, session);
        // A finished session stays with the engine for browsing.
        if (batch->terminal) co_return;
    }
}

// --- stopping and scope changes ---

void LiveAppStore::cancel() {
    const ObservationBatch::Scope operation = observation_.scope();
    invalidateScope();
    worker_.cancel();
    worker_ = CancellableTask();
    if (!pendingPreparation_.get() && preferences_) preferences_->setScanActive(false);
    if (isScanning()) {
        const QString session = *state_->sessionID();
        const mvengine::EngineResult<mvengine::ScanTerminal> ended = engine_->cancelSession(session.toStdString());
        if (ended) {
            state_->receive(*ended);
        } else {
            // Whatever the engine says, the scan is over for the user: a
            // running state nobody ends would block every later start.
            state_->cancel();
        }
        if (state_->terminal()) finishEndedScan(session);
    }
    scopePreparing_.set(pendingPreparation_.get().has_value());
}

void LiveAppStore::finishEndedScan(const QString& session) {
    access_->observe(state_->snapshot() ? &*state_->snapshot() : nullptr);
    access_->finishScan(session);
    backgroundScans_->scanFinished(false, std::nullopt);
}

QCoro::Task<> LiveAppStore::selectAll() {
    return useStartupDisk();
}

QCoro::Task<> LiveAppStore::useStartupDisk() {
    return useStartupDiskBody(QPointer<LiveAppStore>(this), preferences_.get());
}

QCoro::Task<> LiveAppStore::useStartupDiskBody(QPointer<LiveAppStore> self,
                                               QPointer<LivePreferencesController> preferences) {
    if (!self || self->isScanning() || !self->canEditScope()) co_return;
    self->requestedScanBlock_.set(std::nullopt);
    if (!preferences) {
        const ObservationBatch::Scope operation = self->observation_.scope();
        self->isStartupDisk_.set(true);
        self->selectedPaths_.set({});
        self->discardScanResults();
        co_return;
    }
    self->scopePreparing_.set(true);
    co_await preferences->useStartupDisk();
    if (!self) co_return;
    self->scopePreparing_.set(false);
    self->refreshPreferencesSelection();
}

void LiveAppStore::selectFolders(QStringList paths) {
    if (!canEditScope()) return;
    const ObservationBatch::Scope operation = observation_.scope();
    requestedScanBlock_.set(std::nullopt);
    cancel();
    discardScanResults();
    if (!preferences_) {
        isStartupDisk_.set(false);
        selectedPaths_.set(paths);
        errorMessage_.set(std::nullopt);
        return;
    }
    scopePreparing_.set(true);
    worker_ = CancellableTask::start(&LiveAppStore::selectFoldersBody, QPointer<LiveAppStore>(this),
                                     QPointer<LivePreferencesController>(preferences_.get()), std::move(paths));
}

QCoro::Task<> LiveAppStore::selectFoldersBody(std::stop_token token, QPointer<LiveAppStore> self,
                                              QPointer<LivePreferencesController> preferences, QStringList paths) {
    if (!preferences) co_return;
    const std::optional<mvengine::PreferencesSnapshot> saved = co_await preferences->rememberRoots(std::move(paths));
    if (token.stop_requested() || !self) co_return;
    const ObservationBatch::Scope operation = self->observation_.scope();
    self->scopePreparing_.set(false);
    self->refreshPreferencesSelection();
    if (!saved && preferences) {
        if (const std::optional<QString>& refusal = preferences->locationRefusal()) self->errorMessage_.set(*refusal);
    }
}

}  // namespace mvcore
