/*
 * Runs the large-file search for one scan session and keeps the user's selection consistent with
 * the rows it finds. `find` clears the selection, enters Finding and starts `search`, which calls
 * the engine off the main thread and hands the outcome to `finished`, where the phase becomes
 * Ready or Failed. The selection methods read their rows from the Ready phase, so outside it there
 * is nothing to select and no candidate to make. Phase, filters and selection share the base
 * class's `observation_`.
 */
#include "MVCore/sections/LiveLargeModel.h"

#include <algorithm>
#include <utility>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/sections/SectionCall.h"

namespace mvcore {

namespace {

// How long a search waits before asking a busy engine again.
constexpr double largeBusyRetryWait = 0.025;

}  // namespace

mvengine::LargeOldQuery largeOldSectionQuery() {
    // Built once, on the first call; callers get a copy, so changing it does not affect later
    // searches.
    static const mvengine::LargeOldQuery section = [] {
        mvengine::LargeOldQuery query;
        query.minBytes = 50'000'000;
        query.maxResults = 1000;
        return query;
    }();
    return section;
}

// The base class is constructed first, so `observation_` already exists when the filters and the
// selection attach to it.
LiveLargeModel::LiveLargeModel(std::shared_ptr<MVScheduler> scheduler)
    : FilteredSectionModel(Phases::Idle{}),
      scheduler_(std::move(scheduler)),
      filters_(LiveLargeFilters{}, observation_),
      selection_({}, observation_) {}

std::optional<QString> LiveLargeModel::session() const {
    return phaseSession(phase());
}

// Returns a copy, which stays valid after the phase is replaced.
std::vector<mvengine::LargeOldRow> LiveLargeModel::items() const {
    const auto* ready = std::get_if<Phases::Ready>(&phase());
    return ready ? ready->result.items : std::vector<mvengine::LargeOldRow>{};
}

// Leaves a running search alone: if "A" is being searched and "B" is queued, the answer for "A" no
// longer matches the phase and `finished` discards it.
void LiveLargeModel::queue(const QString& session) {
    setPhase(Phases::Finding{session});
}

void LiveLargeModel::find(const QString& session, std::shared_ptr<LargeFileFinding> finder,
                          mvengine::LargeOldQuery query, double busyWindowSeconds) {
    // Cancelling comes first because `finished` compares sessions alone and could not tell an
    // older search of the same session from the new one.
    job_.cancel();
    {
        const ObservationBatch::Scope operation = observation_.scope();
        // Selected ids refer to rows of the result being replaced. The filters are kept here,
        // unlike in `reset`.
        selection_.set({});
        setPhase(Phases::Finding{session});
    }
    // The coroutine may outlive the model, so it gets a QPointer, which turns null when the model
    // is destroyed, and shares ownership of the finder and scheduler.
    job_ = CancellableTask::start(&LiveLargeModel::search, QPointer<LiveLargeModel>(this), std::move(finder),
                                  session, std::move(query), busyWindowSeconds, scheduler_);
}

QCoro::Task<> LiveLargeModel::search(std::stop_token token, QPointer<LiveLargeModel> model,
                                     std::shared_ptr<LargeFileFinding> finder, QString session,
                                     mvengine::LargeOldQuery query, double busyWindowSeconds,
                                     std::shared_ptr<MVScheduler> scheduler) {
    // Fixed once, before the first call, so time spent inside calls also uses up the window. It is
    // tested after an answer, so even a window of 0 gets one attempt. With a window of 0.1 and
    // immediate busy answers, calls start at about 0, 0.025, 0.05, 0.075 and 0.1 seconds, and the
    // last one ends the loop.
    const double deadline = scheduler->now() + busyWindowSeconds;
    const std::string sessionId = session.toStdString();
    std::optional<mvengine::LargeOldResult> result;
    for (;;) {
        if (token.stop_requested()) co_return;
        // Captures copies, not moved values, because a later turn may need the same finder, id and
        // query again.
        auto call = [finder, sessionId, query] { return finder->findLargeOld(sessionId, query); };
        SectionCallOutcome<mvengine::LargeOldResult> outcome =
            co_await sectionCall(EngineCallKind::search, std::move(call), token);
        if (outcome.dropped) co_return;  // the call never ran: the search was cancelled
        // A busy or failed outcome has no answer, so running out of time while busy ends in
        // Failed, just like any other error.
        result = std::move(outcome.answer);
        if (!outcome.busy || scheduler->now() >= deadline) break;
        const bool slept = co_await delay(scheduler, largeBusyRetryWait, token);
        (void)slept;  // a wait cut short is no error: the next turn looks at the token
    }
    // Cancellation or the model's destruction can happen while the call is running, so both are
    // tested again before the model is touched.
    if (token.stop_requested() || !model) co_return;
    model->finished(session, std::move(result));
}

void LiveLargeModel::finished(const QString& session, std::optional<mvengine::LargeOldResult> result) {
    const auto* finding = std::get_if<Phases::Finding>(&phase());
    if (finding == nullptr || finding->session != session) return;
    if (result) {
        // `finding` points into the phase being replaced and must not be used after this.
        setPhase(Phases::Ready{session, std::move(*result)});
    } else {
        setPhase(Phases::Failed{session});
    }
}

void LiveLargeModel::reset() {
    // Dropping the task cancels it; a call already with the engine runs to
    // its end there, and its answer is not delivered.
    job_ = CancellableTask{};
    const ObservationBatch::Scope operation = observation_.scope();
    setPhase(Phases::Idle{});
    selection_.set({});
    filters_.set(LiveLargeFilters{});
}

void LiveLargeModel::toggle(const std::string& selectionId) {
    const auto* ready = std::get_if<Phases::Ready>(&phase());
    if (ready == nullptr) return;
    const auto& rows = ready->result.items;
    const bool isRow = std::any_of(rows.begin(), rows.end(), [&](const mvengine::LargeOldRow& row) {
        return row.selectionId == selectionId;
    });
    // Returning before `edit` avoids a notification when nothing changes.
    if (!isRow) return;
    selection_.edit([&](Selection& selection) {
        // `erase` returns 0 for an id that was not selected: toggling b turns {a, b} into {a}, and
        // toggling it again restores {a, b}.
        if (selection.erase(selectionId) == 0) selection.insert(selectionId);
    });
}

void LiveLargeModel::setSelected(const std::vector<std::string>& selectionIds, bool selected) {
    // Stays empty unless the phase is Ready, and then each given id is skipped.
    std::set<std::string> rowIds;
    if (const auto* ready = std::get_if<Phases::Ready>(&phase())) {
        for (const mvengine::LargeOldRow& row : ready->result.items) rowIds.insert(row.selectionId);
    }
    selection_.edit([&](Selection& selection) {
        for (const std::string& id : selectionIds) {
            if (!rowIds.contains(id)) continue;
            if (selected) {
                selection.insert(id);
            } else {
                selection.erase(id);
            }
        }
    });
}

void LiveLargeModel::keepSelected(const Selection& visible) {
    selection_.edit([&](Selection& selection) {
        std::erase_if(selection, [&](const std::string& id) { return !visible.contains(id); });
    });
}

void LiveLargeModel::removeMoved(const Selection& moved) {
    const auto* ready = std::get_if<Phases::Ready>(&phase());
    if (moved.empty() || ready == nullptr || !foundResult()) return;
    const ObservationBatch::Scope operation = observation_.scope();
    // The new phase is fully built from `ready` and the old result before it replaces them;
    // `ready` dangles afterwards.
    setPhase(Phases::Ready{ready->session, withoutRows(*foundResult(), moved)});
    selection_.edit([&](Selection& selection) {
        for (const std::string& id : moved) selection.erase(id);
    });
}

void LiveLargeModel::dropHidden(const std::set<std::string>& hidden) {
    // `edit` notifies even when it removes nothing, so it is skipped unless a hidden id is
    // selected.
    if (std::none_of(hidden.begin(), hidden.end(), [&](const std::string& id) { return selection().contains(id); }))
        return;
    selection_.edit([&](Selection& selection) {
        for (const std::string& id : hidden) selection.erase(id);
    });
}

std::vector<mvengine::CleanupCandidate> LiveLargeModel::selectedCandidates(const Selection& excluded) const {
    std::vector<mvengine::CleanupCandidate> candidates;
    const auto* ready = std::get_if<Phases::Ready>(&phase());
    if (ready == nullptr) return candidates;
    // Walks the rows rather than the sorted selection to keep the result's order: rows c, a, b,
    // all selected, with a excluded, give c, b.
    for (const mvengine::LargeOldRow& row : ready->result.items) {
        if (!selection().contains(row.selectionId) || excluded.contains(row.selectionId)) continue;
        candidates.push_back(mvengine::CleanupCandidate{.itemId = row.selectionId,
                                                        .ruleId = selectionRuleId,
                                                        .displayPath = row.displayPath,
                                                        .allocatedBytes = row.allocatedBytes,
                                                        .review = false,
                                                        .preselected = false});
    }
    return candidates;
}

}  // namespace mvcore
