// The session on which a gate forwards the requests it approved: one
// `QNetworkAccessManager` on a thread of its own, where every completion
// runs, one after another. Nothing is stored between requests: no cookie is
// kept or sent, nothing is cached, and a redirect is never followed (it
// reaches the caller as the response). Every HTTP answer is a response with
// its status and body; only failures below HTTP are errors. Servers are
// verified against the system's trust store.
#pragma once

#include <QSslConfiguration>

#include <memory>
#include <thread>

#include "diagnostics/loading/DiagnosticsLoading.h"

namespace tessaryn_diagnostics {

class DiagnosticsForwardingSession final : public DiagnosticsSession {
public:
    // `tls` is the system's configuration; only tests pass another (to trust
    // a server of their own).
    explicit DiagnosticsForwardingSession(QSslConfiguration tls = QSslConfiguration::defaultConfiguration());
    DiagnosticsForwardingSession(const DiagnosticsForwardingSession&) = delete;
    DiagnosticsForwardingSession& operator=(const DiagnosticsForwardingSession&) = delete;
    // Cancels what is still under way, answers it, and ends the thread.
    ~DiagnosticsForwardingSession() override;

    // A request with a body stream but no body bytes is not sent: the gate
    // hands on bytes only. It ends cancelled.
    std::shared_ptr<DiagnosticsTask> dataTask(DiagnosticsRequest request,
                                              DiagnosticsCompletion completion) override;
    void invalidateAndCancel() override;

    struct Worker;

private:
    std::shared_ptr<Worker> worker_;
    std::thread thread_;
};

}  // namespace tessaryn_diagnostics
