// The engine calls the destructive flows make from their tasks, off the main
// thread: one call of a run, whose failure becomes the flow's own error
// type, and a planning call asked again while the engine is busy.
#pragma once

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVEngine/EngineError.h"

namespace mvcore {

// A planning call meets a busy engine at most this often, this many seconds
// apart: about a second in all.
inline constexpr int flowBusyAttempts = 40;
inline constexpr double flowBusyWait = 0.025;

// One engine call of a run: its answer, or the run's error made of the
// engine's error as it came, or `threw` when the call threw (the engine's
// internal fault, a call dropped at exit).
template <class T, class Error>
QCoro::Task<std::expected<T, Error>> callForRun(std::function<mvengine::EngineResult<T>()> call,
                                                Error threw) {
    std::optional<std::expected<T, Error>> answer;
    try {
        auto result = co_await runOffMainThread(std::move(call));
        if (result) {
            if constexpr (std::is_void_v<T>) {
                answer.emplace();
            } else {
                answer.emplace(std::move(*result));
            }
        } else {
            answer.emplace(std::unexpected(Error(result.error())));
        }
    } catch (...) {
        answer.emplace(std::unexpected(std::move(threw)));
    }
    co_return std::move(*answer);
}

// The last answer of a planning call asked while the engine was busy; none
// in `result` when the call threw (`faulted`).
template <class T>
struct BusyOutcome {
    std::optional<mvengine::EngineResult<T>> result;
    bool faulted = false;
};

// Up to `flowBusyAttempts` calls while the engine answers `Busy`, waiting
// `flowBusyWait` after each busy answer. Nothing when `token` was stopped:
// the outcome is then not to be delivered.
template <class T>
QCoro::Task<std::optional<BusyOutcome<T>>> withBusyRetry(std::function<mvengine::EngineResult<T>()> call,
                                                         std::stop_token token,
                                                         std::shared_ptr<MVScheduler> scheduler) {
    BusyOutcome<T> outcome;
    for (int attempt = 1; attempt <= flowBusyAttempts; ++attempt) {
        if (token.stop_requested()) co_return std::nullopt;
        auto attemptCall = call;
        try {
            auto result = co_await runOffMainThread(EngineCallKind::instant, std::move(attemptCall), token);
            outcome.result.emplace(std::move(result));
        } catch (...) {
            outcome.result.reset();
            outcome.faulted = true;
        }
        if (token.stop_requested()) co_return std::nullopt;
        const bool busy = outcome.result && !outcome.result->has_value() &&
                          outcome.result->error() == mvengine::EngineError::Busy;
        if (!busy) co_return outcome;
        co_await delay(scheduler, flowBusyWait, token);
    }
    if (token.stop_requested()) co_return std::nullopt;
    co_return outcome;
}

}  // namespace mvcore
