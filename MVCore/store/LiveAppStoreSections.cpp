// The sections of a completed scan, filled one after another, and the
// refinement of the reclaimable estimate.
#include <exception>
#include <utility>

#include "MVCore/store/LiveAppStore.h"

namespace mvcore {

namespace {

// How often a section's model is looked at while it works.
constexpr double sectionPollInterval = 0.05;
// The wait before asking again for a page the engine is busy with, and the
// most requests for one page.
constexpr double busyPageWait = 0.025;
// A wait follows each busy answer, the last one included, so a page is given up after 20 requests
// and 20 × 0.025 = 0.5 seconds of waiting, plus the time the calls take.
constexpr int pageAttempts = 20;
// Limits one request, not the result: loadBreakdown follows the cursor until no page is left.
constexpr std::uint32_t breakdownPageSize = 64;
// How long the large files search asks again while the engine is busy with
// another search of its kind.
constexpr double largeBusyWindow = 30;
constexpr int breakdownNamedRoots = 7;

}  // namespace

// Work that was suspended compares the session it began with against the current one here, so that
// a scan started in the meantime ends it or mutes its result.
bool LiveAppStore::holdsSession(const QString& session) const {
    return state_->sessionID() == session;
}

// Cancels the run before it and marks the models as waiting, all before the new task starts, so
// the sections show as pending while the breakdown is still loading.
void LiveAppStore::startSections(const mvengine::ScanSnapshot& snapshot) {
    const ObservationBatch::Scope operation = observation_.scope();
    const QString session = QString::fromStdString(snapshot.sessionId);
    sectionsTask_.cancel();
    // Without the trash capability listCleanup returns at once, so a listing phase set here would
    // have no listing to end it.
    if (state_->capabilities().trash) cleanup_->setListingPhase(LiveCleanupModel::Flows::Listing{session});
    large_->queue(session);
    developer_->queue(session);
    duplicates_->queue(session);
    // Names the session for the whole run. sectionWorkHolds reads it, which covers the moments
    // between two steps when no model is working.
    sectionsSession_.set(session);
    // The task gets a QPointer and its own copy of the snapshot: it neither keeps the store alive
    // nor depends on the caller's reference.
    sectionsTask_ = CancellableTask::start(&LiveAppStore::sectionsTaskBody, QPointer<LiveAppStore>(this), snapshot);
}

// Runs the steps in order by starting a model and polling it until it is idle. The store can be
// destroyed at each suspension, so self is tested again before each use that follows one.
QCoro::Task<> LiveAppStore::sectionsTaskBody(std::stop_token token, QPointer<LiveAppStore> self,
                                             mvengine::ScanSnapshot snapshot) {
    if (!self) co_return;
    const QString session = QString::fromStdString(snapshot.sessionId);
    const std::shared_ptr<MVScheduler> scheduler = self->scheduler_;
    // This call takes no stop token: a cancelled run still finishes its breakdown, and the loop
    // below then sees the stop.
    co_await loadBreakdown(self, self->engine_, scheduler, snapshot, self->home());

    // Each step runs once the previous model has left its working phase, so
    // no two section computations overlap.
    enum class Step : std::uint8_t { content, cleanup, large, developer, duplicates, claims };
    // The claims come last because findClaims waits on the large files and duplicates models,
    // which must have been started for this session by then.
    for (const Step step : {Step::content, Step::cleanup, Step::large, Step::developer, Step::duplicates,
                            Step::claims}) {
        if (token.stop_requested() || !self || self->tearingDown_ || !self->holdsSession(session)) {
            // Clears the marker only while it still names this session. If a scan B has replaced
            // A, the marker already says B, and the ending run for A must leave it alone.
            if (self && !self->tearingDown_ && self->sectionsSession() == session) {
                self->sectionsSession_.set(std::nullopt);
            }
            co_return;
        }
        // Stays empty for the claims step, so the loop below does not wait for that step and the
        // run ends once the claims search has been started.
        std::function<bool()> working;
        switch (step) {
        case Step::content:
            self->content_->find(session, self->contentFinder_);
            working = [content = self->content_.get()] { return content->isFinding(); };
            break;
        case Step::cleanup:
            self->listCleanup(snapshot);
            working = [cleanup = self->cleanup_.get()] { return cleanup->isListing(); };
            break;
        case Step::large:
            self->large_->find(session, self->largeFinder_, largeOldSectionQuery(), largeBusyWindow);
            working = [large = self->large_.get()] { return large->isFinding(); };
            break;
        case Step::developer:
            self->developer_->find(session, self->developerFinder_);
            working = [developer = self->developer_.get()] { return developer->isFinding(); };
            break;
        case Step::duplicates:
            self->duplicates_->find(session, self->duplicateFinder_, duplicatesSectionQuery());
            working = [duplicates = self->duplicates_.get()] { return duplicates->isFinding(); };
            break;
        case Step::claims:
            self->findClaims(snapshot);
            break;
        }
        // The order of the tests matters: working() reads a raw pointer to a model of the store,
        // so it may run only after self has proved to be alive.
        while (working && !token.stop_requested() && self && !self->tearingDown_ && self->holdsSession(session) &&
               working()) {
            const bool slept = co_await delay(scheduler, sectionPollInterval, token);
            (void)slept;  // the conditions decide, not the sleep
        }
    }
    if (self && !self->tearingDown_ && self->sectionsSession() == session) self->sectionsSession_.set(std::nullopt);
}

// Reads the scan's top level page by page, largest first, and publishes the breakdown only when
// all pages have arrived. An error or too many busy answers ends it with nothing published, so no
// partial breakdown appears.
QCoro::Task<> LiveAppStore::loadBreakdown(QPointer<LiveAppStore> self,
                                          std::shared_ptr<const mvengine::EngineProtocol> engine,
                                          std::shared_ptr<MVScheduler> scheduler, mvengine::ScanSnapshot snapshot,
                                          QString home) {
    const std::string session = snapshot.sessionId;
    std::vector<UsageBreakdown::Root> roots;
    std::optional<std::string> cursor;
    for (;;) {
        std::optional<mvengine::DirectoryPage> page;
        for (int attempt = 1; !page; ++attempt) {
            const mvengine::PageRequest request{.limit = breakdownPageSize, .cursor = cursor};
            // The closure owns copies of all it uses, the engine pointer included, because it runs
            // off the main thread and may outlast the store.
            auto call = [engine, session, request] {
                return engine->directoryPage(session, std::nullopt, mvengine::ChildSort::Size, request);
            };
            // A placeholder, as the result needs a value before the call; it is either overwritten
            // or left behind by the return below.
            mvengine::EngineResult<mvengine::DirectoryPage> answer = std::unexpected(mvengine::EngineError::Unsupported);
            try {
                answer = co_await runOffMainThread(EngineCallKind::listing, std::move(call));
            } catch (const std::exception&) {
                co_return;
            }
            if (answer) {
                page = std::move(*answer);
                break;
            }
            // Only a busy engine is worth asking again; other errors end the load.
            if (answer.error() != mvengine::EngineError::Busy) co_return;
            // A sleep cut short counts as a full one.
            const bool slept = co_await delay(scheduler, busyPageWait);
            (void)slept;
            if (attempt == pageAttempts) co_return;
        }
        for (const mvengine::TreeEntry& child : page->children) {
            roots.push_back({QString::fromStdString(child.displayPath), child.allocatedBytes});
        }
        if (!page->nextCursor) break;
        cursor = page->nextCursor;
    }
    // The total comes from the snapshot, not from adding up the roots.
    const std::optional<UsageBreakdown> breakdown = UsageBreakdown::make(
        QString::fromStdString(session), roots, snapshot.allocatedBytes, home, breakdownNamedRoots);
    // The store is needed only here, so its end during the paging is noticed at this point.
    if (breakdown && self) self->state_->receive(*breakdown);
}

void LiveAppStore::listCleanup(const mvengine::ScanSnapshot& snapshot) {
    if (!state_->capabilities().trash) return;
    QString level = QStringLiteral("safe");
    if (preferences_ && preferences_->snapshot()) {
        level = QString::fromStdString(preferences_->snapshot()->preferences.cleanupLevel);
    }
    // The level is "safe" until preferences are loaded; it is read at this step, so a change made
    // earlier in the run still counts.
    cleanup_->list(QString::fromStdString(snapshot.sessionId), level, cleanupRunner_);
}

void LiveAppStore::findClaims(const mvengine::ScanSnapshot& snapshot) {
    claims_->reset();
    // The claims wait until the sections whose shares they take have settled.
    std::function<bool()> siblingsSettled = [large = large_.get(), duplicates = duplicates_.get(),
                                             apps = apps_.get()] {
        return !large->isFinding() && !duplicates->isFinding() && !apps->isLoading();
    };
    // The leftovers the claims count are judged against the applications
    // running now, or against none known when they cannot be listed.
    claims_->find(QString::fromStdString(snapshot.sessionId), claimFinder_,
                  claimsSectionQuery(runningSnapshot_->snapshot()), std::move(siblingsSettled));
}

// Starts one refinement at a time, and only for a scan in a terminal state. The flag set here is
// released by refineBody, either directly or through refinementFailed.
void LiveAppStore::refineReclaimable() {
    if (refining()) return;
    const std::optional<mvengine::ScanSnapshot>& snapshot = state_->snapshot();
    if (!snapshot || !state_->terminal()) return;
    std::vector<std::string> items;
    items.reserve(snapshot->items.size());
    for (const mvengine::ScanItem& item : snapshot->items) items.push_back(item.id);
    refining_.set(true);
    // Runs to its end on its own; the handle is not kept.
    (void)refineBody(QPointer<LiveAppStore>(this), engine_, QString::fromStdString(snapshot->sessionId),
                     std::move(items));
}

QCoro::Task<> LiveAppStore::refineBody(QPointer<LiveAppStore> self,
                                       std::shared_ptr<const mvengine::EngineProtocol> engine, QString session,
                                       std::vector<std::string> items) {
    auto call = [engine, id = session.toStdString(), items = std::move(items)] {
        return engine->refineReclaimable(id, items);
    };
    mvengine::EngineResult<mvengine::ReclaimRefinement> refined = std::unexpected(mvengine::EngineError::Unsupported);
    try {
        refined = co_await runOffMainThread(std::move(call));
    } catch (const std::exception&) {
        // An exception becomes an ordinary error, so both kinds of failure pass through
        // refinementFailed and the flag is released. Without this, refineReclaimable would refuse
        // each later request.
        refined = std::unexpected(mvengine::EngineError::Unsupported);
    }
    if (!self) co_return;
    if (!refined) {
        self->refinementFailed(session);
        co_return;
    }
    const ObservationBatch::Scope operation = self->observation_.scope();
    // Released whichever session is current by now, since the flag belongs to the store and not to
    // one scan.
    self->refining_.set(false);
    self->state_->receive(*refined);
}

// The flag is cleared in any case, but the message is shown only if the failed session is still
// the current one; a newer scan has no use for it.
void LiveAppStore::refinementFailed(const QString& session) {
    const ObservationBatch::Scope operation = observation_.scope();
    refining_.set(false);
    if (holdsSession(session)) {
        errorMessage_.set(QStringLiteral(
            "The reclaimable estimate could not be computed. Try Estimate Reclaimable again, or scan again."));
    }
}

}  // namespace mvcore
