/*
 * Searches one session for duplicates and keeps the user's decisions on top of the result: a
 * keeper per group, the selection, and the copies already reviewed in this pass. Calling find
 * resets the model and starts the search coroutine, whose outcome found turns into Ready or Failed
 * if that session is still awaited. Lookups read the result out of the Ready phase and come back
 * empty in other phases, and keeperOf is the one rule for which copy stays. Operations that change
 * several observed fields open a scope on observation_ so that the changes are reported together.
 * A review alternates nextReviewCandidates, which only proposes a batch, with markReviewed, which
 * records it.
 */
#include "MVCore/sections/LiveDuplicatesModel.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/sections/SectionCall.h"

namespace mvcore {

namespace {

using mvengine::DuplicateCopyRow;
using mvengine::DuplicateSet;
using mvengine::DuplicatesResult;
using mvengine::EngineError;
using mvengine::EngineResult;

// Another search of the same session holds the engine: asked again every
// 25 milliseconds, 40 times in all (about a second).
constexpr int duplicatesBusyAttempts = 40;
constexpr double duplicatesBusyWait = 0.025;

// Decimal: the section counts a megabyte as a million bytes.
constexpr std::uint64_t duplicatesSectionMinBytes = 1'000'000;
constexpr std::uint32_t duplicatesSectionMaxGroups = 1000;

}  // namespace

mvengine::DuplicatesQuery duplicatesSectionQuery() {
    return mvengine::DuplicatesQuery{.minBytes = duplicatesSectionMinBytes,
                                     .maxGroups = duplicatesSectionMaxGroups};
}

// The three properties share the inherited observation_, which exists before them because base
// classes are constructed first. Sharing it is what lets one scope cover them together.
LiveDuplicatesModel::LiveDuplicatesModel(std::shared_ptr<MVScheduler> scheduler)
    : FilteredSectionModel(Phases::Idle{}),
      scheduler_(std::move(scheduler)),
      keepers_({}, observation_),
      selection_({}, observation_),
      reviewedCopies_({}, observation_) {}

std::optional<QString> LiveDuplicatesModel::session() const {
    return phaseSession(phase());
}

void LiveDuplicatesModel::queue(const QString& session) {
    setPhase(Phases::Finding{session});
}

void LiveDuplicatesModel::find(const QString& session, std::shared_ptr<DuplicateFinding> finder,
                               mvengine::DuplicatesQuery query) {
    // Observers see the new search only, never the idle phase in between.
    const ObservationBatch::Scope operation = observation_.scope();
    // Has to run before finder_ is replaced: reset cancels through the old finder and then clears
    // the field. The new finder is copied into finder_ first because the task below takes the
    // parameter by move.
    reset();
    finder_ = finder;
    setPhase(Phases::Finding{session});
    job_ = CancellableTask::start(&LiveDuplicatesModel::search, QPointer<LiveDuplicatesModel>(this),
                                  std::move(finder), session, query, scheduler_);
}

void LiveDuplicatesModel::reset() {
    const auto* finding = std::get_if<Phases::Finding>(&phase());
    // The awaited session is read from the phase, so this must happen before the phase turns idle.
    // The finder is tested as well, because queue enters Finding without supplying one.
    if (finding != nullptr && finder_) finder_->cancelDuplicates(finding->session.toStdString());
    job_ = {};
    finder_.reset();
    const ObservationBatch::Scope operation = observation_.scope();
    keepers_.set({});
    selection_.set({});
    reviewedCopies_.set({});
    setPhase(Phases::Idle{});
}

QCoro::Task<> LiveDuplicatesModel::search(std::stop_token token, QPointer<LiveDuplicatesModel> model,
                                          std::shared_ptr<DuplicateFinding> finder, QString session,
                                          mvengine::DuplicatesQuery query,
                                          std::shared_ptr<MVScheduler> scheduler) {
    // The coroutine works only on its own copies of the session, query and finder, so it touches
    // the model nowhere before the final check.
    const std::string sessionId = session.toStdString();
    // None is a failure; the search fails as busy unless an attempt answers.
    std::optional<DuplicatesResult> result;
    for (int attempt = 1; attempt <= duplicatesBusyAttempts; ++attempt) {
        if (token.stop_requested()) co_return;
        auto call = [finder, sessionId, query] { return finder->findDuplicates(sessionId, query); };
        SectionCallOutcome<DuplicatesResult> outcome =
            co_await sectionCall(EngineCallKind::search, std::move(call), token);
        if (outcome.dropped) co_return;
        result = std::move(outcome.answer);
        // Anything but busy ends the loop, a failure included. Whether the wait below ran its full
        // length does not matter, because the token is read again at the top of the loop and after
        // it.
        if (!outcome.busy) break;
        // The last busy answer is waited for too: 40 calls, 40 waits.
        const bool slept = co_await delay(scheduler, duplicatesBusyWait, token);
        (void)slept;
    }
    // Both tests are needed: a cancelled search may still have a live model that already awaits
    // something else, and a destroyed model must not be dereferenced.
    if (token.stop_requested() || !model) co_return;
    model->found(session, std::move(result));
}

void LiveDuplicatesModel::found(const QString& session, std::optional<DuplicatesResult> result) {
    const auto* finding = std::get_if<Phases::Finding>(&phase());
    // Drops an outcome that arrives after a reset or after another session was queued. Two
    // searches of the same session look alike here; the older one is held back by its stopped
    // token.
    if (finding == nullptr || finding->session != session) return;
    if (result) {
        // A result without groups is still Ready; Failed is only for no result at all.
        setPhase(Phases::Ready{session, std::move(*result)});
    } else {
        setPhase(Phases::Failed{session});
    }
}

// The pointer leads into the current phase, so it must not be used after the next setPhase.
const DuplicatesResult* LiveDuplicatesModel::readyResult() const {
    const auto* ready = std::get_if<Phases::Ready>(&phase());
    return ready == nullptr ? nullptr : &ready->result;
}

// For copies A, B and C with B suggested by the engine, a user choice of C gives C. Once C leaves
// the group the answer is B, and if B leaves too it is A. Only a group without copies has no
// keeper.
std::optional<std::string> LiveDuplicatesModel::keeperOf(const DuplicateSet& group) const {
    const auto hasCopy = [&](const std::string& copy) {
        return std::any_of(group.copies.begin(), group.copies.end(),
                           [&](const DuplicateCopyRow& row) { return row.id == copy; });
    };
    // An explicit choice whose copy has left the group falls back to the
    // engine's suggestion; the entry itself stays.
    const auto chosen = keepers().find(group.id);
    if (chosen != keepers().end() && hasCopy(chosen->second)) return chosen->second;
    const auto suggested = std::find_if(group.copies.begin(), group.copies.end(),
                                        [](const DuplicateCopyRow& row) { return row.isKept; });
    if (suggested != group.copies.end()) return suggested->id;
    if (!group.copies.empty()) return group.copies.front().id;
    return std::nullopt;
}

// Scans the groups copy by copy, so a call can cost the whole result. Loops over the result should
// use keeperOf on the group in hand instead.
const DuplicateSet* LiveDuplicatesModel::groupOfCopy(const std::string& copy) const {
    const DuplicatesResult* result = readyResult();
    if (result == nullptr) return nullptr;
    for (const DuplicateSet& group : result->groups) {
        for (const DuplicateCopyRow& row : group.copies)
            if (row.id == copy) return &group;
    }
    return nullptr;
}

void LiveDuplicatesModel::eraseReviewed(const CopyIDs& copies) {
    // Looking first avoids opening an edit that would change nothing.
    const bool any = std::any_of(copies.begin(), copies.end(),
                                 [&](const std::string& copy) { return reviewedCopies_->contains(copy); });
    if (!any) return;
    reviewedCopies_.edit([&](CopyIDs& reviewed) {
        for (const std::string& copy : copies) reviewed.erase(copy);
    });
}

std::optional<std::string> LiveDuplicatesModel::keeperID(const std::string& group) const {
    const DuplicatesResult* result = readyResult();
    if (result == nullptr) return std::nullopt;
    const auto match = std::find_if(result->groups.begin(), result->groups.end(),
                                    [&](const DuplicateSet& candidate) { return candidate.id == group; });
    if (match == result->groups.end()) return std::nullopt;
    return keeperOf(*match);
}

void LiveDuplicatesModel::keep(const std::string& copy, const std::string& group) {
    const DuplicatesResult* result = readyResult();
    if (result == nullptr) return;
    const auto match = std::find_if(result->groups.begin(), result->groups.end(),
                                    [&](const DuplicateSet& candidate) { return candidate.id == group; });
    if (match == result->groups.end()) return;
    // Without this test a copy from another group could be stored as the choice. keeperOf would
    // then ignore it, but the group's review marks would already be lost.
    const bool member = std::any_of(match->copies.begin(), match->copies.end(),
                                    [&](const DuplicateCopyRow& row) { return row.id == copy; });
    if (!member) return;
    CopyIDs groupCopies;
    for (const DuplicateCopyRow& row : match->copies) groupCopies.insert(row.id);

    // With A kept and B and C selected and reviewed, keeping B leaves only C selected and clears
    // the marks of the whole group. The former keeper A becomes removable but is not selected by
    // itself.
    const ObservationBatch::Scope operation = observation_.scope();
    eraseReviewed(groupCopies);
    Keepers keepers = this->keepers();
    keepers[group] = copy;
    keepers_.set(std::move(keepers));
    if (selection().contains(copy)) selection_.edit([&](CopyIDs& selection) { selection.erase(copy); });
}

bool LiveDuplicatesModel::isRemovable(const std::string& copy) const {
    const DuplicateSet* group = groupOfCopy(copy);
    if (group == nullptr) return false;
    const std::optional<std::string> keeper = keeperOf(*group);
    return !keeper || *keeper != copy;
}

void LiveDuplicatesModel::toggle(const std::string& copy) {
    const DuplicateSet* group = groupOfCopy(copy);
    // Refusing the keeper here means a click on it can never select it for removal.
    if (group == nullptr || keeperOf(*group) == copy) return;
    const ObservationBatch::Scope operation = observation_.scope();
    // The mark goes in both directions of the toggle, so a copy deselected and selected again
    // counts as not yet reviewed.
    eraseReviewed({copy});
    selection_.edit([&](CopyIDs& selection) {
        // erase returns how many entries it removed; zero means the copy was not selected, so it
        // is inserted.
        if (!selection.erase(copy)) selection.insert(copy);
    });
}

void LiveDuplicatesModel::selectExtraCopies(const CopyIDs& excluding) {
    const DuplicatesResult* result = readyResult();
    if (result == nullptr) return;
    // In a group with keeper A, a clone B of it, a plain copy C and an excluded copy D, only C is
    // added. Copies already selected are left out, so an empty set means there is nothing to
    // change.
    CopyIDs added;
    for (const DuplicateSet& group : result->groups) {
        const std::optional<std::string> keeper = keeperOf(group);
        for (const DuplicateCopyRow& row : group.copies) {
            // A clone of the keeper frees nothing while the keeper stays.
            if (row.id == keeper || row.sharesDataWithKept || excluding.contains(row.id)) continue;
            if (!selection().contains(row.id)) added.insert(row.id);
        }
    }
    if (added.empty()) return;
    selection_.edit([&](CopyIDs& selection) { selection.merge(added); });
}

void LiveDuplicatesModel::deselectAll() {
    // The marks are cleared with the selection, so copies selected again later start a fresh
    // review.
    const ObservationBatch::Scope operation = observation_.scope();
    selection_.set({});
    reviewedCopies_.set({});
}

std::vector<std::string> LiveDuplicatesModel::keeperIDs(const CopyIDs& copies) const {
    std::vector<std::string> keepers;
    const DuplicatesResult* result = readyResult();
    if (result == nullptr) return keepers;
    for (const DuplicateSet& group : result->groups) {
        // One match is enough, so a group contributes its keeper once however many of its copies
        // are named.
        const bool named = std::any_of(group.copies.begin(), group.copies.end(),
                                       [&](const DuplicateCopyRow& row) { return copies.contains(row.id); });
        if (!named) continue;
        if (std::optional<std::string> keeper = keeperOf(group)) keepers.push_back(std::move(*keeper));
    }
    return keepers;
}

std::vector<mvengine::CleanupCandidate> LiveDuplicatesModel::selectedCandidates(
    const CopyIDs& excluding) const {
    std::vector<mvengine::CleanupCandidate> candidates;
    const DuplicatesResult* result = readyResult();
    if (result == nullptr) return candidates;
    for (const DuplicateSet& group : result->groups) {
        const std::optional<std::string> keeper = keeperOf(group);
        for (const DuplicateCopyRow& row : group.copies) {
            // The keeper is tested even though toggle refuses it: when removeMoved takes away the
            // kept copy, a selected one can become the keeper while still in the selection.
            if (!selection().contains(row.id) || excluding.contains(row.id) || row.id == keeper) continue;
            // A row without display paths still becomes a candidate, with an empty path.
            candidates.push_back(mvengine::CleanupCandidate{
                .itemId = row.id,
                .ruleId = selectionRuleId,
                .displayPath = row.displayPaths.empty() ? std::string() : row.displayPaths.front(),
                .allocatedBytes = row.allocatedBytes,
                .review = false,
                .preselected = false});
        }
    }
    return candidates;
}

std::vector<mvengine::CleanupCandidate> LiveDuplicatesModel::nextReviewCandidates(
    const CopyIDs& excluding) const {
    std::vector<mvengine::CleanupCandidate> candidates = selectedCandidates(excluding);
    std::vector<mvengine::CleanupCandidate> pending;
    for (mvengine::CleanupCandidate& candidate : candidates)
        if (!reviewedCopies_->contains(candidate.itemId)) pending.push_back(std::move(candidate));
    // Every candidate was reviewed: a new pass starts from the first.
    if (pending.empty()) pending = selectedCandidates(excluding);
    const std::size_t limit = mvengine::cleanupPlanItemLimit();
    // If the limit were 100, 250 selected copies would come as batches of 100, 100 and 50, then
    // the first 100 again. This holds only if each batch is passed to markReviewed; otherwise the
    // same batch is returned.
    if (pending.size() > limit) pending.resize(limit);
    return pending;
}

void LiveDuplicatesModel::markReviewed(const std::vector<mvengine::CleanupCandidate>& batch,
                                       const CopyIDs& excluding) {
    const std::vector<mvengine::CleanupCandidate> candidates = selectedCandidates(excluding);
    // Judged before the batch is added, so the batch that completes a pass still belongs to it.
    // With A, B and C selected and A and B reviewed, marking C gives all three; marking A next
    // finds the pass over and leaves only A. With no candidates all_of is true, which also starts
    // afresh.
    const bool passOver = std::all_of(candidates.begin(), candidates.end(), [&](const auto& candidate) {
        return reviewedCopies_->contains(candidate.itemId);
    });
    CopyIDs reviewed = passOver ? CopyIDs{} : reviewedCopies_.get();
    for (const mvengine::CleanupCandidate& candidate : batch) reviewed.insert(candidate.itemId);
    reviewedCopies_.set(std::move(reviewed));
}

void LiveDuplicatesModel::removeMoved(const CopyIDs& moved) {
    const auto* ready = std::get_if<Phases::Ready>(&phase());
    if (moved.empty() || ready == nullptr || !foundResult()) return;
    const ObservationBatch::Scope operation = observation_.scope();
    // The new phase is fully built from the old session and result before setPhase replaces them,
    // so ready must not be used afterwards. Keeper choices that name a moved copy stay in the map,
    // where keeperOf passes over them.
    setPhase(Phases::Ready{ready->session, withoutCopies(*foundResult(), moved)});
    const bool selected = std::any_of(moved.begin(), moved.end(),
                                      [&](const std::string& copy) { return selection().contains(copy); });
    if (selected) {
        selection_.edit([&](CopyIDs& selection) {
            for (const std::string& copy : moved) selection.erase(copy);
        });
    }
    eraseReviewed(moved);
}

void LiveDuplicatesModel::dropHidden(const CopyIDs& hidden) {
    CopyIDs dropped = hidden;
    // If A was kept and B selected, hiding A makes B the keeper, and B must leave the selection.
    // Keepers are worked out from the phase's current groups, so this depends on the hidden rows
    // having left them already.
    if (const DuplicatesResult* result = readyResult()) {
        for (const DuplicateSet& group : result->groups) {
            if (std::optional<std::string> keeper = keeperOf(group)) dropped.insert(std::move(*keeper));
        }
    }
    // Narrowed to copies that are really selected, so the selection is not edited when nothing in
    // it is affected.
    std::erase_if(dropped, [&](const std::string& copy) { return !selection().contains(copy); });
    if (!dropped.empty()) {
        selection_.edit([&](CopyIDs& selection) {
            for (const std::string& copy : dropped) selection.erase(copy);
        });
    }
    // Takes hidden rather than dropped, which by now lacks the copies that were not selected but
    // may still carry a review mark.
    eraseReviewed(hidden);
}

}  // namespace mvcore
