// The session handed to the crash client: its only way to the network. Every
// request gets the "X-Tessaryn-Diagnostics-Epoch" header of the consent
// epoch the session was made for and is loaded only by a new
// `DiagnosticsURLProtocol`, so only what that epoch's gate approves leaves
// the machine. No cookie is kept or added and nothing is cached.
//
// Loads start, and completions run, on the session's own serial queue.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/loading/DiagnosticsLoading.h"
#include "diagnostics/loading/DiagnosticsSerialQueue.h"

namespace tessaryn_diagnostics {

class DiagnosticsClientSession final : public DiagnosticsSession {
public:
    explicit DiagnosticsClientSession(std::string epoch);
    DiagnosticsClientSession(const DiagnosticsClientSession&) = delete;
    DiagnosticsClientSession& operator=(const DiagnosticsClientSession&) = delete;
    // Cancels what is still under way.
    ~DiagnosticsClientSession() override;

    const std::string& epoch() const { return epoch_; }

    // The session's epoch replaces any the request names itself: a session
    // reaches its own epoch's gate or none.
    std::shared_ptr<DiagnosticsTask> dataTask(DiagnosticsRequest request,
                                              DiagnosticsCompletion completion) override;
    void invalidateAndCancel() override;

    class Task;

private:
    const std::string epoch_;
    const std::shared_ptr<DiagnosticsSerialQueue> queue_;
    std::mutex mutex_;
    bool invalidated_ = false;
    std::vector<std::weak_ptr<Task>> tasks_;
};

}  // namespace tessaryn_diagnostics
