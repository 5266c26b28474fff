// The history of destructive operations as the history screen shows it: the
// journal's operations mapped to dated entries, loaded and cleared through
// the engine off the main thread. Main thread only.
//
// A refresh's answer is applied only while its generation is current: a
// newer refresh, a clear or `suspendRefresh` make it stale. No refresh
// starts while a clear runs. Every observed field notifies only when its
// value changes.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/HistoryValues.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/operations/HistoryDateFormatter.h"
#include "MVCore/operations/OperationCapabilities.h"
#include "MVCore/sections/PhasedModel.h"

namespace mvcore {

enum class HistoryPhase : std::uint8_t { idle, loading, loaded, failed };

class LiveHistoryModel final : public PhasedModel<HistoryPhase> {
public:
    // The failure to show; no error detail is kept.
    enum class Failure : std::uint8_t { load, clear, reloadAfterClear };
    static QString message(Failure failure);

    // Asks the provider once for how many operations the history keeps.
    LiveHistoryModel(std::shared_ptr<HistoryProviding> provider, HistoryDateFormatter dates);

    const std::shared_ptr<HistoryProviding>& provider() const { return provider_; }
    const HistoryDateFormatter& dates() const { return dates_; }

    // Newest first.
    const std::vector<HistoryEntry>& entries() const { return entries_.get(); }
    // How many operations the last successful clear removed.
    const std::optional<std::int64_t>& lastCleared() const { return lastCleared_.get(); }
    const std::optional<Failure>& failure() const { return failure_.get(); }
    // The history is being cleared.
    bool isClearing() const { return isClearing_.get(); }
    GenerationCounter::Generation generation() const { return generation_.current(); }
    // How many completed operations the history keeps, as a sentence; none
    // when it keeps none.
    const std::optional<QString>& retentionNote() const { return retentionNote_; }

    // Loaded, and nothing in it.
    bool isEmpty() const;
    // Loaded, no clear running, and some entry a clear would remove (clearing
    // keeps interrupted operations).
    bool canClear() const;

    // Loads the history as of `now`; does nothing while a clear runs.
    QCoro::Task<> refresh(Date now);
    // Clears the history, then loads what is left as of `now`; does nothing
    // while a clear runs.
    QCoro::Task<> clear(Date now);
    // Makes a refresh in flight drop its answer; a pending load ends as
    // loaded, or idle with nothing loaded. Nothing changes while a clear runs.
    void suspendRefresh();

private:
    void applyRefresh(std::optional<std::vector<mvengine::HistoryOperation>> operations,
                      std::optional<Failure> previous, Date now);

    std::shared_ptr<HistoryProviding> provider_;
    HistoryDateFormatter dates_;
    ObservedProperty<std::vector<HistoryEntry>> entries_;
    ObservedProperty<std::optional<std::int64_t>> lastCleared_;
    ObservedProperty<std::optional<Failure>> failure_;
    ObservedProperty<bool> isClearing_;
    GenerationCounter generation_;
    std::optional<QString> retentionNote_;
};

}  // namespace mvcore
