// What the saved exclusions leave out of the sections' results. Excluding a
// folder from the results keeps the scan: nothing is searched again, but from
// the moment the exclusion is saved no section shows, counts or offers for
// removal what lies in it, and undoing the exclusion shows it again.
//
// The store builds one `ExclusionFilter` from the saved exclusions and hands
// it to every section model; each model keeps its result as found and shows
// it through the filter, so that its readers (view models, badges, reviews)
// never see what the filter hides. The functions below say, once per kind of
// result, what an exclusion removes and how the counts follow.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/old_files_treemap/OldFilesValues.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVEngine/Applications.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/Claims.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/RememberedLocations.h"

namespace mvcore {

class ExclusionFilter {
public:
    // Covers nothing.
    ExclusionFilter() = default;
    explicit ExclusionFilter(std::vector<mvengine::RememberedLocation> exclusions);

    // What a path the exclusion test cannot take (one that is not absolute
    // or not UTF-8) counts as.
    enum class Unjudged : std::uint8_t {
        covered,  // left out rather than shown as if it were not excluded
        byBytes,  // compared with the exclusions byte for byte, component by component
    };

    bool coversNothing() const { return exclusions_.empty(); }

    // One flag per path, in order: the path is a saved exclusion or lies
    // inside one (`mvengine::excludedFlags`). Asked in one call; when that
    // call fails (one malformed path fails it all) or answers another number
    // of flags, each path is asked alone, and one that cannot be judged
    // counts as `unjudged` says.
    std::vector<bool> covered(const std::vector<std::string>& paths, Unjudged unjudged = Unjudged::byBytes) const;
    // As `covered`, and also true for a path that holds a saved exclusion:
    // removing it would take the excluded item along.
    std::vector<bool> reached(const std::vector<std::string>& paths) const;

    bool operator==(const ExclusionFilter&) const = default;

private:
    std::vector<mvengine::RememberedLocation> exclusions_;
};

// A result as a filter leaves it, with the identifiers of what it hid (rows,
// copies, candidates or leftovers, by the identifier the section selects
// them with).
template <class Result>
struct Filtered {
    Result result{};
    std::set<std::string> hidden{};
};

// Items that hold an exclusion go too: the engine would refuse to plan them.
Filtered<mvengine::CleanupCandidates> withoutExcluded(mvengine::CleanupCandidates candidates,
                                                      const ExclusionFilter& filter);
// The hidden rows count as matches that lay in excluded places, so a list
// left empty by exclusions reads as such.
Filtered<mvengine::LargeOldResult> withoutExcluded(mvengine::LargeOldResult result, const ExclusionFilter& filter);
// A copy goes when any of its names is excluded: its content cannot leave
// without that name. A group left with fewer than two copies goes.
Filtered<mvengine::DuplicatesResult> withoutExcluded(mvengine::DuplicatesResult result,
                                                     const ExclusionFilter& filter);
Filtered<mvengine::DeveloperFilesResult> withoutExcluded(mvengine::DeveloperFilesResult result,
                                                         const ExclusionFilter& filter);
Filtered<mvengine::LeftoversResult> withoutExcluded(mvengine::LeftoversResult result, const ExclusionFilter& filter);
Filtered<mvengine::InstalledAppsResult> withoutExcluded(mvengine::InstalledAppsResult result,
                                                        const ExclusionFilter& filter);

// Rows restored from the last scan carry no selection identifier: their
// display path stands for it.
Filtered<OldFilesResult> withoutExcluded(OldFilesResult result, const ExclusionFilter& filter);

// `result` without the rows of these selection identifiers, `matched` lowered
// by as many.
mvengine::LargeOldResult withoutRows(mvengine::LargeOldResult result, const std::set<std::string>& selectionIds);
// `result` without these copies. A group that loses some is counted again
// as the engine counts a group (which copy is kept, which copies free
// nothing beside it); one left with fewer than two copies leaves the result
// and its count. The total is the sum over the groups listed, plus the part
// of the groups found beyond them, which stays as it was.
mvengine::DuplicatesResult withoutCopies(mvengine::DuplicatesResult result, const std::set<std::string>& copyIds);

// The shape of a section model whose ready result the saved exclusions
// filter: every ready phase it is given (found by a search, or set as it is)
// is kept as found and shown through the filter, and a new filter shows the
// kept result again through it. Main thread only, as every model.
template <class Result>
class FilteredSectionModel : public PhasedModel<typename SectionPhases<Result>::Phase> {
public:
    using Phases = SectionPhases<Result>;
    using Phase = typename Phases::Phase;

    explicit FilteredSectionModel(Phase initial) : PhasedModel<Phase>(std::move(initial)) {}

    // Shadows the plain setter: a ready phase is shown through the filter.
    void setPhase(Phase phase) {
        found_.reset();
        std::set<std::string> hidden;
        if (auto* ready = std::get_if<typename Phases::Ready>(&phase)) {
            found_ = ready->result;
            Filtered<Result> shown = withoutExcluded(std::move(ready->result), exclusions_);
            ready->result = std::move(shown.result);
            hidden = std::move(shown.hidden);
        }
        hidesExcluded_ = !hidden.empty();
        const ObservationBatch::Scope operation = this->observation_.scope();
        PhasedModel<Phase>::setPhase(std::move(phase));
        if (!hidden.empty()) dropHidden(hidden);
    }

    const ExclusionFilter& exclusions() const { return exclusions_; }
    // The ready result shown leaves out something the filter covers.
    bool hidesExcluded() const { return hidesExcluded_; }
    // Shows the result as found through `filter`; the selection loses what
    // it hides and does not get it back when the filter changes again.
    void setExclusions(ExclusionFilter filter) {
        if (filter == exclusions_) return;
        exclusions_ = std::move(filter);
        const auto* ready = std::get_if<typename Phases::Ready>(&this->phase());
        if (ready != nullptr && found_) setPhase(typename Phases::Ready{ready->session, *found_});
    }

protected:
    // The ready result as found, before the filter; none in other phases.
    const std::optional<Result>& foundResult() const { return found_; }
    // Forgets whatever the model keeps of these identifiers besides the
    // result (its selection).
    virtual void dropHidden(const std::set<std::string>& hidden) { (void)hidden; }

private:
    std::optional<Result> found_;
    ExclusionFilter exclusions_;
    bool hidesExcluded_ = false;
};

}  // namespace mvcore
