// The loader of every request of the client session. It finds the gate of
// the request's consent epoch in the registry and hands the request to it;
// a request without the epoch header, of an epoch without a gate, or that
// the gate refuses fails with `DiagnosticsLoadErrorCancelled`, and nothing
// leaves the machine.
//
// The registry lock and a gate's lock are never held together, and no lock
// of the module is held while a caller's completion runs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "diagnostics/gate/DiagnosticsHTTPGate.h"
#include "diagnostics/loading/DiagnosticsLoading.h"

namespace tessaryn_diagnostics {

// Where a load reports what it receives. Called from the forwarding
// session's thread, or from the thread of `startLoading` for a refusal.
class DiagnosticsURLProtocolClient {
public:
    virtual ~DiagnosticsURLProtocolClient() = default;
    // Nothing is cached anywhere: a response is never stored.
    virtual void didReceiveResponse(const DiagnosticsResponse& response) = 0;
    virtual void didLoadData(const QByteArray& data) = 0;
    virtual void didFinishLoading() = 0;
    virtual void didFailWithError(const DiagnosticsLoadError& error) = 0;
};

class DiagnosticsURLProtocol final : public std::enable_shared_from_this<DiagnosticsURLProtocol> {
public:
    // One protocol object serves one load.
    static std::shared_ptr<DiagnosticsURLProtocol> make(DiagnosticsRequest request,
                                                        std::shared_ptr<DiagnosticsURLProtocolClient> client);

    DiagnosticsURLProtocol(const DiagnosticsURLProtocol&) = delete;
    DiagnosticsURLProtocol& operator=(const DiagnosticsURLProtocol&) = delete;

    // `startLoading` and `stopLoading` of one object run on one thread at a
    // time (the client session's queue).
    void startLoading();
    void stopLoading();

    // The module object registers the gate of a consent epoch when it enables
    // diagnostics and unregisters it when it withdraws, after retiring it.
    static void registerGate(const std::string& epoch, std::shared_ptr<DiagnosticsHTTPGate> gate);
    static void unregisterGate(const std::string& epoch);

private:
    DiagnosticsURLProtocol(DiagnosticsRequest request, std::shared_ptr<DiagnosticsURLProtocolClient> client);

    static std::shared_ptr<DiagnosticsHTTPGate> registeredGate(const std::string& epoch);
    // A plain lock, shared by every load; it guards `generations` only.
    static std::mutex& registryLock();
    // The gate of each registered epoch, by the epoch's identifier.
    static std::map<std::string, std::shared_ptr<DiagnosticsHTTPGate>>& generations();

    const DiagnosticsRequest request_;
    const std::shared_ptr<DiagnosticsURLProtocolClient> client_;
    std::shared_ptr<DiagnosticsTask> forwardingTask_;
};

}  // namespace tessaryn_diagnostics
