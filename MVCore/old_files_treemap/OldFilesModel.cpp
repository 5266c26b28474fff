/*
 * Keeps the filters of the old-files search in step with the stored settings, runs the search off
 * the main thread and works out what the screens show from both. Work that waits lives in
 * coroutines that take the model as a `QPointer` and the services as shared pointers, so they look
 * at the pointer again after a wait before touching any state. A generation number, advanced by a
 * new search, a cancel or a reset, decides whether a late answer may still be written. Results
 * come from two places: a cached one, from a search or the cache, goes before one restored from a
 * scan record.
 */
#include "MVCore/old_files_treemap/OldFilesModel.h"

#include <QDateTime>

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "MVCore/foundation/DebugDiagnostics.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/Overloaded.h"
#include "MVEngine/ScanSessions.h"

namespace mvcore {

namespace {

using mvengine::PersistenceError;

// What the search of one refresh came to: the engine's result or the reason
// it failed, unless the model went away meanwhile.
struct OldFilesSearchAnswer {
    // Starts as a failure because a default-made `std::expected` holds a value: an answer nobody
    // filled would otherwise read as a successful, empty result.
    std::expected<mvengine::LargeOldResult, QString> outcome = std::unexpected(QString());
    // Set when the model's lifetime token was stopped. `outcome` then means nothing, and `search`
    // leaves without touching the model.
    bool abandoned = false;
};

// A task that is already finished, for the early returns of `refresh`, which is a plain function
// handing out a task and so cannot `co_return` itself.
QCoro::Task<> nothingMore() {
    co_return;
}

// The same for `apply`: wraps an outcome known without asking the store in a task the caller can
// await.
QCoro::Task<OldFilesModel::ApplyOutcome> answeredAtOnce(OldFilesModel::ApplyOutcome outcome) {
    co_return outcome;
}

// Asks the finder off the main thread, again every 25 ms while it answers
// `Busy` until the busy window has passed on the scheduler's clock.
QCoro::Task<OldFilesSearchAnswer> findUntilNotBusy(std::shared_ptr<LargeFileFinding> finder,
                                                   std::shared_ptr<MVScheduler> scheduler,
                                                   std::stop_token lifetime, std::string sessionId,
                                                   mvengine::LargeOldQuery query, double busyWindow) {
    // Fixed once, so retries do not extend the window. It is compared only after an answer, so
    // even a window of 0 asks the finder once and then gives up on the first `Busy`.
    const double deadline = scheduler->now() + busyWindow;
    OldFilesSearchAnswer answer;
    for (;;) {
        // Built anew on each turn because the call below moves it away. It captures copies, so the
        // worker thread shares no variable with this coroutine's frame.
        auto call = [finder, sessionId, query] { return finder->findLargeOld(sessionId, query); };
        mvengine::EngineResult<mvengine::LargeOldResult> found =
            std::unexpected(mvengine::EngineError::Unsupported);
        // The exception is only kept here and judged after the stop check, so that a call dropped
        // because the model is ending counts as abandoned and not as a failed search.
        std::exception_ptr failure;
        try {
            found = co_await runOffMainThread(EngineCallKind::search, std::move(call), lifetime);
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before any look at the result: once the model is ending, even a good answer has
        // nowhere to go.
        if (lifetime.stop_requested()) {
            answer.abandoned = true;
            co_return answer;
        }
        if (failure) {
            answer.outcome = std::unexpected(DebugDiagnostics::reason(failure));
            co_return answer;
        }
        if (found) {
            answer.outcome = std::move(*found);
            co_return answer;
        }
        // Only `Busy` is worth another try; any other error ends the search at once. With a start
        // at 10.0 and a window of 0.5, a `Busy` that arrives at 10.4 is retried and one that
        // arrives at 10.5 is reported.
        if (found.error() != mvengine::EngineError::Busy || scheduler->now() >= deadline) {
            answer.outcome = std::unexpected(DebugDiagnostics::reason(found.error()));
            co_return answer;
        }
        // A false answer means the wait was cut short. Without a stop request that is harmless:
        // the loop just asks again earlier.
        const bool slept = co_await delay(scheduler, OldFilesModel::busyRetryWait, lifetime);
        if (!slept && lifetime.stop_requested()) {
            // Woken by the model's end, inside its destructor.
            answer.abandoned = true;
            co_return answer;
        }
    }
}

// Formats in the zone and locale passed in, so the text does not depend on the machine's own
// settings. Parts below a millisecond are cut off.
QString shortDateTime(Date date, const QTimeZone& zone, const QLocale& locale) {
    const auto msecs = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return locale.toString(QDateTime::fromMSecsSinceEpoch(msecs, zone), QLocale::ShortFormat);
}

}  // namespace

// Reads nothing from the store or the cache. Until `load` has finished, the model shows the
// default filters at revision 0 and no result.
OldFilesModel::OldFilesModel(std::shared_ptr<OldFilesSettingsStoring> store,
                             std::shared_ptr<OldFilesResultCaching> cache,
                             std::shared_ptr<LargeFileFinding> finder,
                             std::shared_ptr<OldFilesSearchControlling> control, double progressInterval,
                             Clock clock, std::shared_ptr<MVScheduler> scheduler)
    : PhasedModel(Phases::Idle{}),
      store_(std::move(store)),
      cache_(std::move(cache)),
      finder_(std::move(finder)),
      control_(std::move(control)),
      progressInterval_(progressInterval),
      clock_(std::move(clock)),
      scheduler_(std::move(scheduler)),
      filters_(OldFilesFilters::defaults(), observation_),
      revision_(0, observation_),
      loadReport_(mvengine::OldFilesLoadReportMissing{}, observation_),
      loadFailure_(std::nullopt, observation_),
      cached_(std::nullopt, observation_),
      restoredStamp_(std::nullopt, observation_),
      examined_(0, observation_),
      lastRejection_(std::nullopt, observation_),
      saveError_(std::nullopt, observation_),
      reloadFailed_(false, observation_),
      exclusions_(ExclusionFilter{}, observation_) {}

// The stop request must come before the waits are ended: a search woken from its delay asks the
// token whether the model is going away, and would otherwise start another try. While this body
// runs a `QPointer` to the model is not null yet, so the pointer alone cannot tell a woken
// coroutine that the model is ending.
OldFilesModel::~OldFilesModel() {
    lifetime_.request_stop();
    endWaits(lifetime_.get_token());
}

// --- loading and restoring ---

QCoro::Task<> OldFilesModel::load() {
    // Hands over copies of the shared pointers, so the coroutine does not need `this` to reach the
    // store or the cache after its first wait.
    return loadFrom(QPointer<OldFilesModel>(this), store_, cache_);
}

QCoro::Task<> OldFilesModel::loadFrom(QPointer<OldFilesModel> model,
                                      std::shared_ptr<OldFilesSettingsStoring> store,
                                      std::shared_ptr<OldFilesResultCaching> cache) {
    QCoro::Task<OldFilesSettingsResult> loading = store->load();
    const StoreAnswer loaded = co_await settled(std::move(loading));
    // The model may have been destroyed while the store was read; nothing below may run then.
    if (!model) co_return;
    const ObservationBatch::Scope operation = model->observation_.scope();
    if (loaded) {
        model->takeDocument(*loaded);
        model->loadFailure_.set(std::nullopt);
    } else {
        // Without loaded settings `save` has nothing to compare a conflicting document with, so it
        // skips its retries and treats a conflict as another writer's change.
        model->loadedSettings_.reset();
        model->filters_.set(OldFilesFilters::defaults());
        model->revision_.set(0);
        model->loadReport_.set(mvengine::OldFilesLoadReportMissing{});
        // The inner error is empty when the store threw something instead of answering; that is
        // shown as `Unavailable`.
        model->loadFailure_.set(loaded.error().value_or(PersistenceError::Unavailable));
    }
    // Done whether or not the settings could be read: the cached result carries its own query and
    // does not depend on them.
    model->cached_.set(cache->load());
}

// Brings the three endings of a store call into one value, so callers need no `try`: a document,
// an error the store named, or an empty error when the call threw. `save` relies on the last
// difference, since an empty error is never a refusal.
QCoro::Task<OldFilesModel::StoreAnswer> OldFilesModel::settled(QCoro::Task<OldFilesSettingsResult> call) {
    std::optional<OldFilesSettingsResult> answer;
    try {
        OldFilesSettingsResult result = co_await std::move(call);
        answer.emplace(std::move(result));
    } catch (...) {
        // A failure of another kind: `answer` stays empty.
    }
    if (!answer) co_return StoreAnswer(std::unexpected(std::nullopt));
    if (!*answer) co_return StoreAnswer(std::unexpected(std::optional(answer->error())));
    co_return StoreAnswer(std::move(**answer));
}

// The four values belong to one document and must change together: the next `apply` sends this
// revision and compares a conflicting document with these settings. The load failure is left to
// the callers, which clear it themselves.
void OldFilesModel::takeDocument(const mvengine::OldFilesSettingsLoad& document) {
    loadedSettings_ = document.settings;
    filters_.set(OldFilesFilters::fromEngine(document.settings));
    revision_.set(document.revision);
    loadReport_.set(document.report);
}

// Takes over the result of an earlier scan record. Without a record both the stamp and the rows
// are cleared.
void OldFilesModel::restore(std::optional<mvengine::LastScanLargeOld> record) {
    std::optional<OldFilesSearchStamp> stamp;
    if (record) stamp = OldFilesSearchStamp::fromRecord(*record);
    // Rows whose filters or time are unknown are never shown.
    if (stamp && stamp->isKnown()) {
        restoredResult_ = OldFilesResult::fromRestored(*record);
    } else {
        restoredResult_.reset();
    }
    // Set even when the rows were dropped: a stamp with unknown parts lets `freshness` answer
    // `Unknown`, while no stamp at all would read as never scanned.
    restoredStamp_.set(std::move(stamp));
}

// --- searching ---

QCoro::Task<> OldFilesModel::refresh(QString sessionID, OldFilesScanScope scope, double busyWindow) {
    // The query is made before any state changes, so filters that cannot make one leave a running
    // search, its phase and its count as they were.
    mvengine::LargeOldQuery query;
    try {
        query = filters().query(searchResultLimit);
    } catch (const OldFilesRejection& rejection) {
        lastRejection_.set(rejection);
        return nothingMore();
    } catch (...) {
        lastRejection_.set(std::nullopt);
        return nothingMore();
    }
    // From here on an earlier search that is still running can no longer deliver: `searchFinished`
    // and the poller both compare their generation with the current one.
    const Generation generation = generation_.advance();
    {
        const ObservationBatch::Scope operation = observation_.scope();
        setPhase(Phases::Refreshing{});
        examined_.set(0);
    }
    // Handed on to `search`, which owns the poller and cancels it when the finder has answered.
    CancellableTask poller = startProgressPolling(generation);
    return search(QPointer<OldFilesModel>(this), finder_, scheduler_, lifetime_.get_token(), generation,
                  std::move(sessionID), std::move(query), std::move(scope), busyWindow, std::move(poller));
}

QCoro::Task<> OldFilesModel::search(QPointer<OldFilesModel> model, std::shared_ptr<LargeFileFinding> finder,
                                    std::shared_ptr<MVScheduler> scheduler, std::stop_token lifetime,
                                    Generation generation, QString sessionID, mvengine::LargeOldQuery query,
                                    OldFilesScanScope scope, double busyWindow, CancellableTask poller) {
    // The query is copied and not moved, because it is needed again below to record which filters
    // the result answers.
    QCoro::Task<OldFilesSearchAnswer> finding = findUntilNotBusy(
        std::move(finder), std::move(scheduler), lifetime, sessionID.toStdString(), query, busyWindow);
    // After this wait only the parameters held in the coroutine's own frame may be used until the
    // model has been checked.
    OldFilesSearchAnswer answer = co_await std::move(finding);
    // Whatever came of it, the progress of this search is no longer asked.
    poller.cancel();
    // A model that went away may be inside its destructor still.
    if (answer.abandoned || !model) co_return;
    model->searchFinished(generation, sessionID, query, scope, std::move(answer.outcome));
}

void OldFilesModel::searchFinished(Generation generation, const QString& sessionID,
                                   const mvengine::LargeOldQuery& query, const OldFilesScanScope& scope,
                                   std::expected<mvengine::LargeOldResult, QString> outcome) {
    // A newer refresh, a cancel or a reset has already set the phase and the count, so this answer
    // is dropped whole.
    if (!generation_.isCurrent(generation)) return;
    const ObservationBatch::Scope operation = observation_.scope();
    examined_.set(0);
    if (!outcome) {
        // The cached result stays, so the rows of the last good search remain on show beside the
        // failure.
        setPhase(Phases::Failed{std::move(outcome.error())});
        return;
    }
    OldFilesResult result = OldFilesResult::fromEngine(*outcome);
    // The engine can also answer with a result it marks as cancelled. It is not cached, so it does
    // not replace a finished one.
    if (result.health == OldFilesScanHealth::cancelled()) {
        setPhase(Phases::Cancelled{});
        return;
    }
    // The time recorded is that of the answer, not of the start, and `freshness` counts the age
    // from it. The query and scope are those the search was started with, even if the filters
    // changed meanwhile.
    const OldFilesCachedResult entry = OldFilesCachedResult::make(
        oldFilesEpochSeconds(clock_()), sessionID.toStdString(), query, {}, std::move(result), scope);
    cached_.set(entry);
    // The new result takes the place of the restored one, so its stamp and rows go together.
    restoredStamp_.set(std::nullopt);
    restoredResult_.reset();
    cache_->store(entry);
    setPhase(Phases::Idle{});
}

CancellableTask OldFilesModel::startProgressPolling(Generation generation) {
    // Without a control the search still runs; the count of examined files just stays at 0.
    if (!control_) return {};
    return CancellableTask::start(&OldFilesModel::pollProgress, QPointer<OldFilesModel>(this), control_,
                                  scheduler_, progressInterval_, generation);
}

// Asks for the count at once and then again after each wait. The interval runs from one answer to
// the next question: with an interval of 0.2 and answers taking 0.05, the count is renewed about
// every 0.25.
QCoro::Task<> OldFilesModel::pollProgress(std::stop_token token, QPointer<OldFilesModel> model,
                                          std::shared_ptr<OldFilesSearchControlling> control,
                                          std::shared_ptr<MVScheduler> scheduler, double interval,
                                          Generation generation) {
    for (;;) {
        if (token.stop_requested()) co_return;
        auto ask = [control] { return control->largeOldProgress().examined; };
        std::optional<std::uint64_t> examined;
        try {
            examined = co_await runOffMainThread(EngineCallKind::instant, std::move(ask), token);
        } catch (...) {
            // Dropped unrun: the poller was cancelled meanwhile.
        }
        // The token and the pointer are tested before the generation is read through the model. A
        // count that arrives after a cancel or a newer refresh would otherwise overwrite the 0 set
        // there.
        if (!examined || token.stop_requested() || !model || !model->generation_.isCurrent(generation))
            co_return;
        model->examined_.set(*examined);
        const bool slept = co_await delay(scheduler, interval, token);
        (void)slept;  // a cut-short sleep is seen at the next turn's check
    }
}

void OldFilesModel::cancel() {
    // Outside a search this does nothing, so the phase of one that has finished or failed is not
    // turned into `Cancelled`.
    if (!isRefreshing()) return;
    // Advanced before the engine is told, so the screen shows `Cancelled` at once and whatever the
    // engine still answers is ignored.
    generation_.advance();
    {
        const ObservationBatch::Scope operation = observation_.scope();
        setPhase(Phases::Cancelled{});
        examined_.set(0);
    }
    if (control_) control_->cancelLargeOld();
}

// Forgets the results, in memory and in the cache, but keeps the filters and the settings.
void OldFilesModel::reset() {
    // Keeps a search that is still running from filling the cache again after it was cleared.
    generation_.advance();
    const ObservationBatch::Scope operation = observation_.scope();
    setPhase(Phases::Idle{});
    examined_.set(0);
    cached_.set(std::nullopt);
    restoredStamp_.set(std::nullopt);
    restoredResult_.reset();
    cache_->clear();
}

// --- applying filters ---

QCoro::Task<OldFilesModel::ApplyOutcome> OldFilesModel::apply(OldFilesFilters filters) {
    // Invalid filters reach neither the store nor `filters_`; the errors go both to the caller and
    // to `lastRejection_`.
    std::vector<OldFilesValidationError> errors = filters.validate();
    if (!errors.empty()) {
        OldFilesRejection rejection{std::move(errors)};
        lastRejection_.set(rejection);
        return answeredAtOnce(ApplyOutcome{ApplyOutcome::Rejected{std::move(rejection)}});
    }
    lastRejection_.set(std::nullopt);
    // The revision and the loaded settings are taken now, as a pair. A document loaded during the
    // save does not change what this edit is compared with.
    return save(QPointer<OldFilesModel>(this), store_, revision(), std::move(filters), loadedSettings_);
}

// Holds the store and the edit itself, so the save runs to its end even if the model goes away;
// only the updates of the model are skipped then.
QCoro::Task<OldFilesModel::ApplyOutcome> OldFilesModel::save(
    QPointer<OldFilesModel> model, std::shared_ptr<OldFilesSettingsStoring> store,
    std::uint64_t expectedRevision, OldFilesFilters filters,
    std::optional<mvengine::OldFilesSettings> loaded) {
    using Outcome = ApplyOutcome;
    // Valid filters always make settings: both sizes fit and the age is a
    // 32-bit count.
    const mvengine::OldFilesSettings settings =
        filters.engineSettings().value_or(mvengine::defaultOldFilesSettings());
    QCoro::Task<OldFilesSettingsResult> saving = store->save(expectedRevision, settings);
    StoreAnswer saved = co_await settled(std::move(saving));

    // The filters share the revision of the whole preferences document, which
    // moves with every other setting too (a completed scan writes its time):
    // a conflict is another writer's only when it changed these filters. With
    // the stored filters still those loaded, the edit is saved again at the
    // revision found. Other settings can move the revision again between that
    // read and the save (a scan writes when it starts and when it ends), so
    // this repeats while the filters stay as loaded, a few times at most.
    std::optional<StoreAnswer> foundAfterConflict;
    // At most five saves and four reads in all, counting the first save.
    constexpr int conflictRetries = 4;
    // Example: the filters were loaded at revision 7 and a scan moved the document to 8. The save
    // at 7 conflicts, the read finds 8 with the same filters, and the save at 8 goes through. An
    // error other than `Conflict` ends the loop at once.
    for (int retry = 0;
         retry < conflictRetries && !saved && saved.error() == PersistenceError::Conflict && loaded;
         ++retry) {
        QCoro::Task<OldFilesSettingsResult> reading = store->load();
        StoreAnswer found = co_await settled(std::move(reading));
        // A failed read or changed filters end the retries. The answer is kept, so that the code
        // after the loop can use it without reading the store again; `saved` still holds the
        // conflict.
        if (!found || found->settings != *loaded) {
            foundAfterConflict = std::move(found);
            break;
        }
        QCoro::Task<OldFilesSettingsResult> again = store->save(found->revision, settings);
        saved = co_await settled(std::move(again));
    }

    if (saved) {
        if (model) {
            const ObservationBatch::Scope operation = model->observation_.scope();
            // Takes what the store returned rather than what was sent, because the next save needs
            // the revision it carries.
            model->takeDocument(*saved);
            model->loadFailure_.set(std::nullopt);
            model->saveError_.set(std::nullopt);
            model->reloadFailed_.set(false);
        }
        co_return Outcome{Outcome::Saved{}};
    }
    const PersistenceError error = saved.error().value_or(PersistenceError::Unavailable);
    // Tests for a named error first: a call that threw becomes `Unavailable` above and must count
    // as not written, not as refused.
    const bool refused = saved.error().has_value() &&
                         (error == PersistenceError::Conflict || error == PersistenceError::Invalid);
    if (!model) co_return Outcome{Outcome::NotSaved{error}};
    {
        const ObservationBatch::Scope operation = model->observation_.scope();
        model->saveError_.set(error);
        model->reloadFailed_.set(false);
        // Not refused, only not written: the edit holds for this run.
        if (!refused) model->filters_.set(std::move(filters));
    }
    // For the other errors the stored document is not read again, which would replace an edit just
    // kept for this run.
    if (!saved.error().has_value() || error != PersistenceError::Conflict)
        co_return Outcome{Outcome::NotSaved{error}};

    // Another writer came first: show what it saved.
    StoreAnswer reloaded = std::unexpected(std::nullopt);
    // Empty when the retries were used up or when no settings had been loaded; the store is then
    // read here.
    if (foundAfterConflict) {
        reloaded = std::move(*foundAfterConflict);
    } else {
        QCoro::Task<OldFilesSettingsResult> reloading = store->load();
        reloaded = co_await settled(std::move(reloading));
    }
    if (model) {
        const ObservationBatch::Scope operation = model->observation_.scope();
        if (reloaded) {
            model->takeDocument(*reloaded);
            model->loadFailure_.set(std::nullopt);
        } else {
            // Makes `saveNotice` say that the saved values could not be read, instead of claiming
            // to show them.
            model->reloadFailed_.set(true);
            model->loadFailure_.set(reloaded.error().value_or(PersistenceError::Unavailable));
        }
    }
    // Stays `Conflict` even if the reload failed for another reason: it tells why the edit was not
    // saved, and the reload has its own fields.
    co_return Outcome{Outcome::NotSaved{PersistenceError::Conflict}};
}

// --- what the screens read ---

std::optional<OldFilesResult> OldFilesModel::displayedResult() const {
    // The cached result goes first, as in `stamp`, so that the rows and their date come from the
    // same search.
    std::optional<OldFilesResult> shown = cached() ? std::optional(cached()->result) : restoredResult_;
    // Filters a copy on each read. The cached and restored results keep all their rows, so rows
    // come back when an exclusion is lifted.
    if (shown && !exclusions().coversNothing()) *shown = withoutExcluded(std::move(*shown), exclusions()).result;
    return shown;
}

std::optional<QString> OldFilesModel::loadNotice() const {
    // A failed read goes before the report, which `loadFrom` has then set to `Missing` and which
    // would not tell of the failure.
    if (loadFailure()) {
        return QStringLiteral(
            "Your saved Old Files settings could not be opened, so the defaults are shown.");
    }
    return notice(loadReport());
}

std::optional<QString> OldFilesModel::saveNotice() const {
    if (!saveError()) return std::nullopt;
    switch (*saveError()) {
        case PersistenceError::Conflict:
            return reloadFailed_.get() ? QStringLiteral(
                                             "Settings changed elsewhere and the saved values could not be "
                                             "read - your edit was not "
                                             "saved.")
                                       : QStringLiteral(
                                             "Settings changed elsewhere - your edit was not saved, showing "
                                             "the saved values.");
        case PersistenceError::Invalid:
            return QStringLiteral("Your Old Files settings were not saved because a value is not valid.");
        // Matches `save`: for errors other than `Conflict` and `Invalid` it keeps the edit in
        // `filters_`, though nothing was written.
        default:
            return QStringLiteral(
                "Your Old Files settings could not be saved - the change applies only until Morvane quits.");
    }
}

bool OldFilesModel::isFallback() const {
    return loadFailure().has_value() || mvcore::isFallback(loadReport());
}

// Tells whether the cached result was searched in other folders than the filters name now. A
// restored result alone gives false, as it has no scope to compare.
bool OldFilesModel::savedFoldersNotApplied() const {
    if (!cached()) return false;
    return std::visit(Overloaded{
                          [&](const OldFilesScanScope::Folders& folders) {
                              std::vector<QString> saved;
                              saved.reserve(filters().roots.size());
                              for (const std::string& root : filters().roots)
                                  saved.push_back(QString::fromStdString(root));
                              // Compares in order: a search of "/a", "/b" differs from saved
                              // folders "/b", "/a".
                              return folders.paths != saved;
                          },
                          [](const OldFilesScanScope::Unknown&) { return false; },
                          [](const OldFilesScanScope::StartupDisk&) { return true; },
                      },
                      cached()->scope.value);
}

std::optional<OldFilesSearchStamp> OldFilesModel::stamp() const {
    if (cached())
        return OldFilesSearchStamp{.query = cached()->query, .searchedAtSecs = cached()->scannedAtSecs};
    return restoredStamp();
}

// The checks run from the gravest to the mildest and the first that applies wins: changed filters
// hide unknown folders, and unknown folders hide the age.
OldFilesFreshness OldFilesModel::freshness(std::uint32_t staleDays, std::optional<Date> now) const {
    using Freshness = OldFilesFreshness;
    const std::optional<OldFilesSearchStamp> judged = stamp();
    if (!judged) return {Freshness::NeverScanned{}};
    if (!judged->query || !judged->searchedAtSecs) return {Freshness::Unknown{}};
    const Date scannedAt = oldFilesDate(*judged->searchedAtSecs);
    mvengine::LargeOldQuery current;
    try {
        // Filters that cannot make a query cannot match the one the result was searched with, so
        // they count as changed.
        current = filters().query(searchResultLimit);
    } catch (const OldFilesRejection&) {
        return {Freshness::OutOfDate{scannedAt}};
    }
    // The saved folders are not part of the key: they show in
    // `savedFoldersNotApplied`.
    if (OldFilesResultKey::fromQuery(*judged->query) != OldFilesResultKey::fromQuery(current)) {
        return {Freshness::OutOfDate{scannedAt}};
    }
    // A result that was only restored has no scope, so it gets no further than this and is never
    // called current.
    if (!cached() || std::holds_alternative<OldFilesScanScope::Unknown>(cached()->scope.value)) {
        return {Freshness::FoldersUnknown{scannedAt}};
    }
    // A caller can pass its own time and get the same answer whatever the model's clock says.
    const std::uint64_t nowSecs = oldFilesEpochSeconds(now ? *now : clock_());
    const mvengine::ScanStaleness staleness =
        mvengine::scanStaleness(*judged->searchedAtSecs, nowSecs, staleDays);
    return std::visit(
        Overloaded{
            [&](const mvengine::ScanStalenessFresh&) { return Freshness{Freshness::Current{scannedAt}}; },
            [&](const mvengine::ScanStalenessStale& stale) {
                return Freshness{Freshness::Aged{scannedAt, stale.ageDays}};
            },
            [&](const mvengine::ScanStalenessClockBehind&) {
                return Freshness{Freshness::ClockBehind{scannedAt}};
            },
            [](const mvengine::ScanStalenessNoScan&) { return Freshness{Freshness::NeverScanned{}}; },
        },
        staleness);
}

// Puts the answer of `freshness` into words, so the text and the state cannot disagree for the
// same time and number of days.
QString OldFilesModel::statusText(std::uint32_t staleDays, std::optional<Date> now, const QTimeZone& zone,
                                  const QLocale& locale) const {
    using Freshness = OldFilesFreshness;
    const auto scanned = [&](Date at) {
        return QStringLiteral("Scanned ") + shortDateTime(at, zone, locale);
    };
    return std::visit(
        Overloaded{
            [](const Freshness::NeverScanned&) { return QStringLiteral("Not scanned yet"); },
            [](const Freshness::Unknown&) {
                return QStringLiteral(
                    "Last search used unknown filters - refresh to see results for the current filters");
            },
            [&](const Freshness::OutOfDate& outOfDate) {
                return QStringLiteral("Out of date - filters changed since the scan on ") +
                       shortDateTime(outOfDate.scannedAt, zone, locale);
            },
            [](const Freshness::FoldersUnknown&) {
                return QStringLiteral("Folders may have changed - refresh");
            },
            [&](const Freshness::Current& current) { return scanned(current.scannedAt); },
            [&](const Freshness::Aged& aged) {
                // An age of 1 ends in "Results are 1 day old", an age of 3 in "Results are 3 days
                // old".
                return scanned(aged.scannedAt) + QStringLiteral(" - Results are ") +
                       MVFormat::number(aged.ageDays) +
                       (aged.ageDays == 1 ? QStringLiteral(" day old") : QStringLiteral(" days old"));
            },
            [&](const Freshness::ClockBehind& behind) {
                return scanned(behind.scannedAt) + QStringLiteral(" - Results are dated in the future");
            },
        },
        freshness(staleDays, now).value);
}

}  // namespace mvcore
