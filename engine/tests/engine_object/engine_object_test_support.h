// Helpers shared by the engine object's tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "search/large_old.h"

namespace mvengine::engine_object_testing {

// The wall-clock second at which the cleanup tests scan their fixture home.
inline constexpr std::int64_t scannedAt = 1'700'000'000;

// Where the operations' clock of a test stands: an hour before the steady
// clock's own start, so that code reading the real clock in its place would
// find every deadline long passed.
inline constexpr large_old::MonotonicInstant operationStart =
    large_old::MonotonicInstant{} - std::chrono::hours(1);

// An operations' clock that stands still at `operationStart`: no deadline or
// helper time-out passes, however long a run takes on a busy machine.
inline large_old::OperationClock standing_operation_clock() {
    return [] { return operationStart; };
}

// An operations' clock that reads `operationStart` once, then `later` after
// it: every reading after an operation's issue is `later` into it.
inline large_old::OperationClock clock_jumping_after_first_reading(std::chrono::nanoseconds later) {
    auto readings = std::make_shared<std::atomic<int>>(0);
    return [readings, later] {
        return readings->fetch_add(1) == 0 ? operationStart : operationStart + later;
    };
}

// An operations' clock that stands at `operationStart` until the test moves
// it on: a deadline passes exactly when, and only when, the test says.
class MovedOperationClock {
public:
    large_old::OperationClock reading() const {
        return [offset = offset_] { return operationStart + std::chrono::nanoseconds(offset->load()); };
    }
    // From now on every reading is `by` after `operationStart`.
    void standAt(std::chrono::nanoseconds by) { offset_->store(by.count()); }

private:
    std::shared_ptr<std::atomic<std::int64_t>> offset_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

// Whether something is at `path` itself (a link there is not followed); a
// path whose status cannot be read counts as present.
inline bool present_no_follow(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

}  // namespace mvengine::engine_object_testing
