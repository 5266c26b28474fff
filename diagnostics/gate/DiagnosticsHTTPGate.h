// The only way out of the machine for the crash client's requests. A gate
// serves one consent epoch: it forwards a request only when it goes to the
// one endpoint, carries the epoch's identifier and has a body that the
// envelope rewrite accepts, and then only the rewritten body leaves, on the
// gate's own forwarding session. The answer comes back unchanged. Anything
// else fails inside the machine, and nothing is reported or logged.
//
// Used by the module's URL protocol (loads of the client session) and built
// by the module object for each consent epoch.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "diagnostics/loading/DiagnosticsLoading.h"

namespace tessaryn_diagnostics {

class DiagnosticsHTTPGate final : public std::enable_shared_from_this<DiagnosticsHTTPGate> {
public:
    // The envelope rewrite bound to the epoch and the configuration: the
    // body and whether it is gzip or zlib data, to the new body or nothing.
    using Project = std::function<std::optional<QByteArray>(const QByteArray& body, bool compressed)>;

    // The internal header that names the epoch of a request; it finds and
    // checks the gate and never leaves the machine.
    static constexpr const char* epochHeader = "X-Tessaryn-Diagnostics-Epoch";
    // A body stream is read in pieces of this size, up to `maximumBodyBytes`
    // in all (the rewrite applies the same limit to bodies given as bytes).
    static constexpr std::size_t bodyReadBytes = 8'192;
    static constexpr std::size_t maximumBodyBytes = 2'097'152;

    // The forwarding session belongs to the gate from the start and is never
    // replaced; the gate sends nothing by any other way.
    static std::shared_ptr<DiagnosticsHTTPGate> make(std::string epoch, QUrl endpoint, Project project,
                                                     std::shared_ptr<DiagnosticsSession> session);

    DiagnosticsHTTPGate(const DiagnosticsHTTPGate&) = delete;
    DiagnosticsHTTPGate& operator=(const DiagnosticsHTTPGate&) = delete;

    const std::string& epoch() const { return epoch_; }
    const QUrl& endpoint() const { return endpoint_; }

    // The request as it may leave, or nothing: the body replaced by its
    // rewrite, the epoch and "Content-Encoding" headers removed and
    // "Content-Length" set; method, URL, other headers, time-out and cache
    // policy as they were.
    std::optional<DiagnosticsRequest> approvedRequest(const DiagnosticsRequest& request);

    // The started task of the approved request, or nothing when it is
    // refused (and then `completion` is never called). Once the gate is
    // retired, `completion` receives only `DiagnosticsLoadErrorCancelled`.
    std::shared_ptr<DiagnosticsTask> send(const DiagnosticsRequest& request,
                                          DiagnosticsCompletion completion);

    // Refuses every later request, cancels those in flight and invalidates
    // the forwarding session. Final.
    void retire();

private:
    DiagnosticsHTTPGate(std::string epoch, QUrl endpoint, Project project,
                        std::shared_ptr<DiagnosticsSession> session);

    // The body bytes, or the whole body stream when it reads without error
    // and within the limit.
    static std::optional<QByteArray> body(const DiagnosticsRequest& request);

    const std::string epoch_;
    const QUrl endpoint_;
    // Recursive: `send` holds it while `approvedRequest` takes it again.
    std::recursive_mutex lock_;
    bool retired_ = false;
    std::map<QUuid, std::shared_ptr<DiagnosticsTask>> tasks_;
    const std::shared_ptr<DiagnosticsSession> session_;
    const Project project_;
};

}  // namespace tessaryn_diagnostics
