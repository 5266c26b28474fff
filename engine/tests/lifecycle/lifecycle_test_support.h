// Helpers for the tests of the lifecycle domain and of the code that runs
// under it: a mutex held by another thread, and the registry's records as a
// snapshot shows them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <future>
#include <thread>

#include "common/poisonable_mutex.h"
#include "lifecycle/lifecycle.h"

namespace mvengine::lifecycle_testing {

// Holds `mutex` on another thread for the life of the object, so that the
// code under test meets a mutex that someone else holds (trying a mutex the
// calling thread already holds is undefined).
class HeldElsewhere {
public:
    explicit HeldElsewhere(PoisonableMutex& mutex)
        : holder_([this, &mutex] {
              auto [result, guard] = mutex.try_lock();
              held_.set_value(result == PoisonableMutex::TryResult::Acquired);
              releaseSignal_.wait();
          }) {
        acquired_ = held_.get_future().get();
    }
    ~HeldElsewhere() {
        release_.set_value();
        holder_.join();
    }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;

    bool acquired() const { return acquired_; }

private:
    std::promise<bool> held_;
    std::promise<void> release_;
    std::shared_future<void> releaseSignal_ = release_.get_future().share();
    bool acquired_ = false;
    std::thread holder_;  // last: starts once the promises exist
};

// The number of records in the domain's registry.
inline std::size_t registered(const LifecycleDomain& domain) {
    return domain.snapshot().value().operations.size();
}

inline std::uint64_t id_of(const LifecycleReservation& reservation) {
    return reservation.impl()->slot->operationId;
}

// The registry's record of `reservation`; one that is missing fails the test.
inline LifecycleOperationStatus status_of(const LifecycleDomain& domain,
                                         const LifecycleReservation& reservation) {
    const auto snapshot = domain.snapshot().value();
    const std::uint64_t id = id_of(reservation);
    for (const auto& status : snapshot.operations) {
        if (status.operationId == id) return status;
    }
    ADD_FAILURE() << "operation " << id << " is not registered";
    return {};
}

}  // namespace mvengine::lifecycle_testing
