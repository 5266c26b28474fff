// A thread of its own that runs posted work one piece at a time, in the
// order posted: the serial queue on which a session runs its loads and
// delivers its completions.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace tessaryn_diagnostics {

class DiagnosticsSerialQueue {
public:
    DiagnosticsSerialQueue();
    DiagnosticsSerialQueue(const DiagnosticsSerialQueue&) = delete;
    DiagnosticsSerialQueue& operator=(const DiagnosticsSerialQueue&) = delete;
    // Runs what is still queued (and what that posts) before the thread ends.
    // Destroyed on its own thread, by work that held the last reference, it
    // lets the thread finish by itself instead of waiting for itself.
    ~DiagnosticsSerialQueue();

    void post(std::function<void()> work);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tessaryn_diagnostics
