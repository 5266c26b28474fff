// The duplicates section of a completed scan: groups of files with the same
// contents, the copy kept in each group, the copies selected for removal and
// the batches of a review. Main thread only; the search runs off it.
//
// What is a duplicate, the suggested keeper and the byte totals are the
// engine's: the model adds only the user's keeper choices, the selection,
// the review batches and the bookkeeping after copies were moved.
//
// `phase`, `keepers`, `selection` and the reviewed copies are observed
// through the model's one `changed()` signal (the phase also through
// `phaseChanged()`); an operation that leaves a field as it was is silent.
// Group and copy identifiers are the engine's opaque texts; an identifier
// the current result does not hold changes nothing and reads as none.
#pragma once

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "MVCore/sections/SectionExclusions.h"
#include "MVEngine/CleanupPlans.h"

namespace mvcore {

// The query of the section (shared with the claims): groups of files of at
// least 1,000,000 bytes, at most 1000 groups.
mvengine::DuplicatesQuery duplicatesSectionQuery();

class LiveDuplicatesModel final : public FilteredSectionModel<mvengine::DuplicatesResult> {
public:
    using Phases = SectionPhases<mvengine::DuplicatesResult>;
    // The user's keeper per group: group identifier to copy identifier.
    using Keepers = std::map<std::string, std::string>;
    // Copy identifiers.
    using CopyIDs = std::set<std::string>;
    // The rule of every candidate the selection makes.
    static constexpr const char* selectionRuleId = "selected.duplicates";

    // Waits between busy answers go through `scheduler`.
    explicit LiveDuplicatesModel(std::shared_ptr<MVScheduler> scheduler);

    const Keepers& keepers() const { return keepers_.get(); }
    const CopyIDs& selection() const { return selection_.get(); }

    bool isFinding() const { return is<Phases::Finding>(); }
    // The session of any phase but idle.
    std::optional<QString> session() const;

    // Marks a search of `session` as coming; nothing else changes.
    void queue(const QString& session);
    // Resets, then searches `session` off the main thread.
    void find(const QString& session, std::shared_ptr<DuplicateFinding> finder,
              mvengine::DuplicatesQuery query);
    // Stops the search (the engine is asked to stop a search still awaited),
    // forgets the user's choices; idle.
    void reset();

    // The copy kept in `group`: the user's choice while it is still one of
    // the group's copies, else the engine's suggestion, else the first copy.
    std::optional<std::string> keeperID(const std::string& group) const;
    // The same for a group of the current result in hand, without looking
    // it up: a build over every group stays linear.
    std::optional<std::string> keeperOf(const mvengine::DuplicateSet& group) const;
    // Makes `copy` the keeper of `group` and deselects it; the whole group
    // comes back in the next review batch.
    void keep(const std::string& copy, const std::string& group);
    // False for an unknown copy and for a keeper.
    bool isRemovable(const std::string& copy) const;
    // Selects or deselects one copy; never a keeper.
    void toggle(const std::string& copy);
    // Adds every copy but the keepers, their clones and `excluding`.
    void selectExtraCopies(const CopyIDs& excluding);
    void deselectAll();
    // The keeper of every group holding one of `copies`, in group order.
    std::vector<std::string> keeperIDs(const CopyIDs& copies) const;
    // The selected copies outside `excluding` and not kept, in result order.
    std::vector<mvengine::CleanupCandidate> selectedCandidates(const CopyIDs& excluding) const;
    // The next at most `cleanupPlanItemLimit()` candidates not yet reviewed
    // in this pass; once all were, a new pass starts from the first.
    std::vector<mvengine::CleanupCandidate> nextReviewCandidates(const CopyIDs& excluding) const;
    // Records `batch` as reviewed, opening a new pass when the last one was
    // over (or nothing is selected).
    void markReviewed(const std::vector<mvengine::CleanupCandidate>& batch, const CopyIDs& excluding);
    // Drops copies moved to the Trash from a ready result, its totals and the
    // selection.
    void removeMoved(const CopyIDs& moved);

private:
    // Hidden copies leave the selection and the review; a copy that became
    // its group's keeper because the kept one was hidden is deselected.
    void dropHidden(const std::set<std::string>& hidden) override;
    // The search of one `find`: asks the finder, again every 25 ms while it
    // answers `Busy` (40 calls at most), and hands the outcome back unless
    // cancelled or the model is gone.
    static QCoro::Task<> search(std::stop_token token, QPointer<LiveDuplicatesModel> model,
                                std::shared_ptr<DuplicateFinding> finder, QString session,
                                mvengine::DuplicatesQuery query, std::shared_ptr<MVScheduler> scheduler);
    // The outcome of a search of `session` (none for a failure), applied
    // only while that session is being found.
    void found(const QString& session, std::optional<mvengine::DuplicatesResult> result);

    const mvengine::DuplicatesResult* readyResult() const;
    // The first group holding `copy`, none when no group does.
    const mvengine::DuplicateSet* groupOfCopy(const std::string& copy) const;
    void eraseReviewed(const CopyIDs& copies);

    std::shared_ptr<MVScheduler> scheduler_;
    ObservedProperty<Keepers> keepers_;
    ObservedProperty<CopyIDs> selection_;
    // Selected copies already sent to a review in the current pass.
    ObservedProperty<CopyIDs> reviewedCopies_;
    CancellableTask job_;
    // The finder of the last search, asked to stop it by the next reset.
    std::shared_ptr<DuplicateFinding> finder_;
};

}  // namespace mvcore
