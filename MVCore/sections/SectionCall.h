// One engine call of a section's search, made off the main thread: its
// answer, whether the engine was busy with other work (the search then asks
// again), or whether the call never ran because the search was cancelled. A
// finder that throws has failed like any error but busy; no detail is kept.
#pragma once

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>
#include <utility>

#include "MVCore/foundation/Async.h"
#include "MVEngine/EngineError.h"

namespace mvcore {

template <class T>
struct SectionCallOutcome {
    std::optional<T> answer{};
    bool busy = false;
    bool dropped = false;  // cancelled before the call ran
};

// `call` answers an `EngineResult`; it is named before it is passed here.
template <class Call>
auto sectionCall(EngineCallKind kind, Call call, std::stop_token token)
    -> QCoro::Task<SectionCallOutcome<typename decltype(call())::value_type>> {
    using Value = typename decltype(call())::value_type;
    SectionCallOutcome<Value> outcome;
    try {
        mvengine::EngineResult<Value> answer =
            co_await runOffMainThread(kind, std::move(call), std::move(token));
        if (answer) {
            outcome.answer.emplace(std::move(*answer));
        } else {
            outcome.busy = answer.error() == mvengine::EngineError::Busy;
        }
    } catch (const EngineCallDropped&) {
        outcome.dropped = true;
    } catch (...) {
        // A failure like any error but busy.
    }
    co_return outcome;
}

}  // namespace mvcore
