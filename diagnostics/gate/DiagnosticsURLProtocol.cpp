/*
 * Keeps one process-wide map from epoch to gate and runs a load through the gate it finds there. A
 * load copies the gate's shared pointer out under the registry lock and calls the gate after
 * releasing it, so a gate unregistered meanwhile lives on for that call. The answer returns
 * through a callback that turns optional data, response and error into client calls. An epoch must
 * be registered before a load naming it starts.
 */
#include "diagnostics/gate/DiagnosticsURLProtocol.h"

#include <utility>

namespace tessaryn_diagnostics {

std::shared_ptr<DiagnosticsURLProtocol> DiagnosticsURLProtocol::make(
    DiagnosticsRequest request, std::shared_ptr<DiagnosticsURLProtocolClient> client) {
    // The private constructor is out of reach of std::make_shared, and a shared owner is required
    // because startLoading calls weak_from_this.
    return std::shared_ptr<DiagnosticsURLProtocol>(
        new DiagnosticsURLProtocol(std::move(request), std::move(client)));
}

DiagnosticsURLProtocol::DiagnosticsURLProtocol(DiagnosticsRequest request,
                                               std::shared_ptr<DiagnosticsURLProtocolClient> client)
    : request_(std::move(request)), client_(std::move(client)) {}

std::mutex& DiagnosticsURLProtocol::registryLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, std::shared_ptr<DiagnosticsHTTPGate>>& DiagnosticsURLProtocol::generations() {
    static std::map<std::string, std::shared_ptr<DiagnosticsHTTPGate>> gates;
    return gates;
}

void DiagnosticsURLProtocol::registerGate(const std::string& epoch,
                                          std::shared_ptr<DiagnosticsHTTPGate> gate) {
    std::shared_ptr<DiagnosticsHTTPGate> replaced;
    {
        const std::lock_guard lock(registryLock());
        // A new epoch gets a null entry here, so `replaced` stays null; a registered one yields
        // its old gate.
        std::shared_ptr<DiagnosticsHTTPGate>& entry = generations()[epoch];
        replaced = std::exchange(entry, std::move(gate));
    }
    // As in `unregisterGate`: a gate that ends here ends outside the lock.
}

void DiagnosticsURLProtocol::unregisterGate(const std::string& epoch) {
    std::shared_ptr<DiagnosticsHTTPGate> removed;
    {
        const std::lock_guard lock(registryLock());
        const auto found = generations().find(epoch);
        if (found == generations().end()) return;
        // Moving the gate out first leaves the erase only an empty pointer to destroy under the
        // lock.
        removed = std::move(found->second);
        generations().erase(found);
    }
    // The gate may end here, and with it its forwarding session: never under
    // the registry lock.
}

std::shared_ptr<DiagnosticsHTTPGate> DiagnosticsURLProtocol::registeredGate(const std::string& epoch) {
    const std::lock_guard lock(registryLock());
    const auto found = generations().find(epoch);
    return found == generations().end() ? nullptr : found->second;
}

void DiagnosticsURLProtocol::startLoading() {
    std::shared_ptr<DiagnosticsHTTPGate> gate;
    // A missing header leaves `gate` null, the same refusal as an unknown epoch.
    if (const std::optional<QByteArray> epoch = request_.value(DiagnosticsHTTPGate::epochHeader)) {
        gate = registeredGate(epoch->toStdString());
    }
    if (!gate) {
        client_->didFailWithError(DiagnosticsLoadErrorCancelled{});
        return;
    }

    // Weak: an outstanding forwarded task keeps no load alive.
    std::weak_ptr<DiagnosticsURLProtocol> weakProtocol = weak_from_this();
    forwardingTask_ = gate->send(
        request_, [weakProtocol](std::optional<QByteArray> data, std::optional<DiagnosticsResponse> response,
                                 std::optional<DiagnosticsLoadError> error) {
            const std::shared_ptr<DiagnosticsURLProtocol> protocol = weakProtocol.lock();
            if (!protocol) return;
            DiagnosticsURLProtocolClient& client = *protocol->client_;
            // An error wins over a response that came with it. A response without data, say a 204,
            // still gives didReceiveResponse and then didFinishLoading.
            if (error) {
                client.didFailWithError(*error);
            } else if (response) {
                client.didReceiveResponse(*response);
                if (data) client.didLoadData(*data);
                client.didFinishLoading();
            } else {
                client.didFailWithError(DiagnosticsLoadErrorBadServerResponse{});
            }
        });
    if (!forwardingTask_) client_->didFailWithError(DiagnosticsLoadErrorCancelled{});
}

void DiagnosticsURLProtocol::stopLoading() {
    // The task is null before startLoading and after a refusal, so stopping then does nothing.
    if (forwardingTask_) forwardingTask_->cancel();
}

}  // namespace tessaryn_diagnostics
