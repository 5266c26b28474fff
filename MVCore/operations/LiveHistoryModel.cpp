/*
 * Loads and clears the history through coroutines that leave the main thread for the engine call
 * and change the model only after it. refresh() takes a generation token and drops its answer when
 * the token is no longer current. clear() advances the generation and holds isClearing_ through
 * two calls, the clear and the reload, which keeps refresh(), suspendRefresh() and a second
 * clear() out. Both re-check that the model still exists after every wait, and both pass the
 * answers to LiveHistoryMapper.
 */
#include "MVCore/operations/LiveHistoryModel.h"

#include <QPointer>

#include <algorithm>
#include <utility>

#include "MVCore/operations/LiveHistoryMapper.h"

namespace mvcore {

namespace {

using mvengine::EngineResult;
using mvengine::HistoryOperation;

// One journal call off the main thread: its answer, or none when it failed,
// threw or never ran.
template <class Call>
auto journalCall(Call call) -> QCoro::Task<std::optional<typename decltype(call())::value_type>> {
    // An engine error and an exception both end as an empty optional, so callers have a single
    // failure case to handle and no exception leaves through the co_await.
    std::optional<typename decltype(call())::value_type> result;
    try {
        auto answer = co_await runOffMainThread(EngineCallKind::listing, std::move(call));
        if (answer) result.emplace(std::move(*answer));
    } catch (...) {
        // Failed like any engine error.
    }
    co_return result;
}

std::optional<QString> retentionSentence(std::uint32_t limit) {
    if (limit == 0) return std::nullopt;
    if (limit == 1) return QStringLiteral("Keeps your last completed cleanup");
    return QStringLiteral("Keeps your last ") + QString::number(limit) +
           QStringLiteral(" completed cleanups");
}

}  // namespace

QString LiveHistoryModel::message(Failure failure) {
    switch (failure) {
        case Failure::load: return QStringLiteral("History couldn\u2019t be loaded.");
        case Failure::clear: return QStringLiteral("History couldn\u2019t be cleared. Try again.");
        case Failure::reloadAfterClear:
            return QStringLiteral("History was cleared, but the updated list couldn\u2019t be loaded.");
    }
    return {};
}

// The retention note reads the member provider_, since the parameter has already been moved from.
// That relies on provider_ being declared before retentionNote_. Without a provider there is no
// note, and later calls answer Unsupported.
LiveHistoryModel::LiveHistoryModel(std::shared_ptr<HistoryProviding> provider, HistoryDateFormatter dates)
    : PhasedModel(HistoryPhase::idle),
      provider_(std::move(provider)),
      dates_(std::move(dates)),
      entries_({}, observation_),
      lastCleared_(std::nullopt, observation_),
      failure_(std::nullopt, observation_),
      isClearing_(false, observation_),
      retentionNote_(provider_ ? retentionSentence(provider_->historyRetentionLimit()) : std::nullopt) {}

bool LiveHistoryModel::isEmpty() const {
    return phase() == HistoryPhase::loaded && entries().empty();
}

bool LiveHistoryModel::canClear() const {
    return phase() == HistoryPhase::loaded && !isClearing() &&
           std::any_of(entries().begin(), entries().end(),
                       [](const HistoryEntry& entry) { return entry.status != HistoryStatus::interrupted; });
}

QCoro::Task<> LiveHistoryModel::refresh(Date now) {
    if (isClearing()) co_return;
    const GenerationCounter::Generation token = generation_.advance();
    // Read before the wait and handed to applyRefresh(), which needs it to choose the failure to
    // show.
    const std::optional<Failure> previous = failure();
    setPhase(HistoryPhase::loading);
    // The model can be destroyed while the call runs. The pointer then reads null, and the shared
    // provider below keeps the engine side alive without touching the model.
    const QPointer<LiveHistoryModel> self(this);
    const std::shared_ptr<HistoryProviding> provider = provider_;
    auto call = [provider]() -> EngineResult<std::vector<HistoryOperation>> {
        if (!provider) return std::unexpected(mvengine::EngineError::Unsupported);
        return provider->history();
    };
    std::optional<std::vector<HistoryOperation>> operations = co_await journalCall(std::move(call));
    // The null check has to come first, as the generation is a member of the model.
    if (!self || !self->generation_.isCurrent(token)) co_return;
    self->applyRefresh(std::move(operations), previous, now);
}

void LiveHistoryModel::applyRefresh(std::optional<std::vector<HistoryOperation>> operations,
                                    std::optional<Failure> previous, Date now) {
    const ObservationBatch::Scope operation = observation_.scope();
    if (!operations) {
        setPhase(HistoryPhase::failed);
        // When the failure shown was that of a reload after a clear, a further failed load keeps
        // it; plain `load` would hide that the history was in fact cleared. The old entries stay
        // in place.
        failure_.set(previous == Failure::reloadAfterClear ? Failure::reloadAfterClear : Failure::load);
        return;
    }
    entries_.set(LiveHistoryMapper::entries(*operations, dates_, now));
    setPhase(HistoryPhase::loaded);
    // A failed clear stays the news until the next clear.
    if (failure() != Failure::clear) failure_.set(std::nullopt);
}

QCoro::Task<> LiveHistoryModel::clear(Date now) {
    // Inner braces close the scope before the co_await, so it is not held open while the coroutine
    // is suspended.
    if (isClearing()) co_return;
    {
        const ObservationBatch::Scope operation = observation_.scope();
        generation_.advance();
        isClearing_.set(true);
        lastCleared_.set(std::nullopt);
        failure_.set(std::nullopt);
    }
    const QPointer<LiveHistoryModel> self(this);
    const std::shared_ptr<HistoryProviding> provider = provider_;
    auto clearCall = [provider]() -> EngineResult<std::uint32_t> {
        if (!provider) return std::unexpected(mvengine::EngineError::Unsupported);
        return provider->clearHistory();
    };
    const std::optional<std::uint32_t> removed = co_await journalCall(std::move(clearCall));
    if (!self) co_return;
    if (!removed) {
        const ObservationBatch::Scope operation = self->observation_.scope();
        self->failure_.set(Failure::clear);
        // The entries were not touched, so the list from before the clear is shown again, together
        // with the failure.
        self->setPhase(HistoryPhase::loaded);
        self->isClearing_.set(false);
        co_return;
    }
    {
        const ObservationBatch::Scope operation = self->observation_.scope();
        self->lastCleared_.set(static_cast<std::int64_t>(*removed));
        // Emptied before the reload, so that removed entries do not stay on screen if the reload
        // fails.
        self->entries_.set({});
        self->setPhase(HistoryPhase::loading);
    }
    auto reloadCall = [provider]() -> EngineResult<std::vector<HistoryOperation>> {
        // Needs no null check: without a provider the clear has already failed and returned above.
        return provider->history();
    };
    std::optional<std::vector<HistoryOperation>> operations = co_await journalCall(std::move(reloadCall));
    // No generation check is needed here: while isClearing_ is set, refresh(), clear() and
    // suspendRefresh() return before advancing it.
    if (!self) co_return;
    const ObservationBatch::Scope operation = self->observation_.scope();
    if (operations) {
        self->entries_.set(LiveHistoryMapper::entries(*operations, self->dates_, now));
        self->setPhase(HistoryPhase::loaded);
    } else {
        self->setPhase(HistoryPhase::failed);
        self->failure_.set(Failure::reloadAfterClear);
    }
    self->isClearing_.set(false);
}

void LiveHistoryModel::suspendRefresh() {
    if (isClearing()) return;
    // Makes the token of a pending refresh stale. That refresh returns without setting a phase, so
    // the loading phase has to be ended here.
    generation_.advance();
    if (phase() == HistoryPhase::loading)
        setPhase(entries().empty() ? HistoryPhase::idle : HistoryPhase::loaded);
}

}  // namespace mvcore
