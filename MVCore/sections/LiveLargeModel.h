// The large files section of a completed scan: the large-and-old search's
// rows, the user's selection among them and the screen's filter choices.
// Main thread only; the search itself runs off it.
//
// `filters`, `phase` and `selection` are observed through the model's one
// `changed()` signal (the phase also through `phaseChanged()`). Storing an
// equal value is silent; the in-place changes of the selection (toggle,
// select, keep, remove) always notify.
#pragma once

#include <QPointer>
#include <QString>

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
#include "MVCore/sections/LargeFileFilters.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "MVCore/sections/SectionExclusions.h"
#include "MVEngine/CleanupPlans.h"

namespace mvcore {

// The query of the section: files of at least 50,000,000 allocated bytes, of
// any age and kind, at most 1000; the screen's filters work on these rows.
mvengine::LargeOldQuery largeOldSectionQuery();

class LiveLargeModel final : public FilteredSectionModel<mvengine::LargeOldResult> {
public:
    using Phases = SectionPhases<mvengine::LargeOldResult>;
    // The `selectionId`s of the selected rows.
    using Selection = std::set<std::string>;
    // The rule of every candidate the selection makes.
    static constexpr const char* selectionRuleId = "selected.large_old";

    // Waits between busy answers and the busy window go through `scheduler`.
    explicit LiveLargeModel(std::shared_ptr<MVScheduler> scheduler);

    const LiveLargeFilters& filters() const { return filters_.get(); }
    void setFilters(LiveLargeFilters filters) { filters_.set(filters); }
    const Selection& selection() const { return selection_.get(); }

    bool isFinding() const { return is<Phases::Finding>(); }
    // The session of any phase but idle.
    std::optional<QString> session() const;
    // The rows of a ready result, in the engine's order; otherwise none.
    std::vector<mvengine::LargeOldRow> items() const;

    // Marks a search of `session` as coming.
    void queue(const QString& session);
    // Drops the search under way and the selection, and searches `session`
    // off the main thread; busy answers are asked again for `busyWindowSeconds`.
    void find(const QString& session, std::shared_ptr<LargeFileFinding> finder, mvengine::LargeOldQuery query,
              double busyWindowSeconds);
    // Back to the initial state: idle, nothing selected, initial filters.
    // The engine is not called; a search under way is dropped.
    void reset();

    // Selects or deselects one row; an identifier of no row is ignored.
    void toggle(const std::string& selectionId);
    // Selects (or deselects) the rows among `selectionIds`; the others are
    // ignored.
    void setSelected(const std::vector<std::string>& selectionIds, bool selected);
    // Deselects every row outside `visible`.
    void keepSelected(const Selection& visible);
    // Drops moved files from a ready result and from the selection.
    void removeMoved(const Selection& moved);
    // The selected rows outside `excluded`, in the rows' order, as cleanup
    // candidates of `selectionRuleId`.
    std::vector<mvengine::CleanupCandidate> selectedCandidates(const Selection& excluded) const;

private:
    void dropHidden(const std::set<std::string>& hidden) override;
    // The search of one `find`: asks the finder, again every 25 ms while it
    // answers `Busy` within the window, and hands the outcome back unless
    // cancelled.
    static QCoro::Task<> search(std::stop_token token, QPointer<LiveLargeModel> model,
                                std::shared_ptr<LargeFileFinding> finder, QString session,
                                mvengine::LargeOldQuery query, double busyWindowSeconds,
                                std::shared_ptr<MVScheduler> scheduler);
    // The outcome of a search of `session`: its result, or none when it
    // failed. Applied only while that session is being found.
    void finished(const QString& session, std::optional<mvengine::LargeOldResult> result);

    std::shared_ptr<MVScheduler> scheduler_;
    ObservedProperty<LiveLargeFilters> filters_;
    ObservedProperty<Selection> selection_;
    CancellableTask job_;
};

}  // namespace mvcore
