// The one way the preferences code makes a blocking engine call: on the kit's
// lane of short calls, off the main thread, the awaiting coroutine resuming
// on the main thread with the call's `std::expected` result. A call that
// never ran (dropped at exit) or that faulted inside the engine answers
// `whenLost` instead of throwing through the controller.
#pragma once

#include <QCoro/QCoroTask>

#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

#include "MVCore/foundation/Async.h"

namespace mvcore::preferences_detail {

template <class Error, class Call>
auto expectedOffMainThread(Call call, Error whenLost)
    -> QCoro::Task<std::expected<typename std::invoke_result_t<Call&>::value_type, Error>> {
    using Answer = std::invoke_result_t<Call&>;
    using Value = typename Answer::value_type;
    std::optional<Answer> answer;
    try {
        answer.emplace(co_await runOffMainThread(std::move(call)));
    } catch (...) {
        answer.reset();
    }
    if (!answer) co_return std::unexpected(std::move(whenLost));
    if (!answer->has_value()) co_return std::unexpected(Error(answer->error()));
    if constexpr (std::is_void_v<Value>) {
        co_return std::expected<void, Error>();
    } else {
        co_return std::move(**answer);
    }
}

}  // namespace mvcore::preferences_detail
