// Shared pieces of the gate's tests: the rewrite bound to the test epoch, a
// crash report the rewrite accepts, requests as the crash client makes them,
// and probes that wait for one completion.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/envelope/DiagnosticEnvelope.h"
#include "diagnostics/gate/DiagnosticsHTTPGate.h"
#include "diagnostics/gate/DiagnosticsURLProtocol.h"
#include "diagnostics/loading/DiagnosticsLoading.h"

namespace tessaryn_diagnostics::testing {

// The envelope rewrite bound to the test epoch and configuration, as the
// module object binds it.
inline DiagnosticsHTTPGate::Project boundRewrite() {
    return [](const QByteArray& body, bool compressed) {
        const DiagnosticConfiguration c = configuration();
        return DiagnosticEnvelope::project(body, compressed, epoch, since, c.product, c.release,
                                           c.environment, c.binaries);
    };
}

inline nlohmann::json crashEvent() {
    return {{"event_id", "a1b2c3d4e5f60718293a4b5c6d7e8f90"},
            {"timestamp", afterSince},
            {"level", "fatal"},
            {"user", {{"name", "someone"}}},
            {"tags", {{"consent_epoch", epoch}}},
            {"exception",
             {{"values", nlohmann::json::array(
                             {{{"type", "SIGSEGV"},
                               {"value", "at /home/someone/secret.txt"},
                               {"stacktrace", {{"frames", {{{"instruction_addr", "0x1a2b"}}}}}}}})}}}};
}

// A crash report as the crash client sends it: one event and a private
// attachment that must never leave.
inline QByteArray crashEnvelope() {
    return envelope({eventItem(crashEvent()), attachmentItem("private log")});
}

// A POST of `body` to `url` with the client's own authentication and content
// type; gzip-compressed with "Content-Encoding: gzip" when `gzip`.
inline DiagnosticsRequest envelopeRequest(const QUrl& url, const QByteArray& body, bool gzip = true) {
    DiagnosticsRequest request{
        .method = QByteArrayLiteral("POST"),
        .url = url,
        .headers = {{"Content-Type", "application/x-envelope"}, {"Authorization", "Key public-key"}},
        .body = gzip ? compress(body, true) : body};
    if (gzip) request.setValue("Content-Encoding", "gzip");
    return request;
}

struct Outcome {
    std::optional<QByteArray> data;
    std::optional<DiagnosticsResponse> response;
    std::optional<DiagnosticsLoadError> error;

    bool cancelled() const {
        return !data && !response && error && std::holds_alternative<DiagnosticsLoadErrorCancelled>(*error);
    }
};

// Waits for the one completion of a load; a second call is counted, so a test
// can tell that none came.
class OutcomeProbe {
public:
    OutcomeProbe() : state_(std::make_shared<State>()) {
        state_->future = state_->promise.get_future().share();
    }

    DiagnosticsCompletion completion() const {
        return [state = state_](std::optional<QByteArray> data, std::optional<DiagnosticsResponse> response,
                                std::optional<DiagnosticsLoadError> error) {
            if (state->calls.fetch_add(1) == 0) {
                state->promise.set_value(Outcome{std::move(data), std::move(response), std::move(error)});
            }
        };
    }
    Outcome wait() const { return state_->future.get(); }
    int calls() const { return state_->calls.load(); }

private:
    struct State {
        std::promise<Outcome> promise;
        std::shared_future<Outcome> future;
        std::atomic<int> calls = 0;
    };
    std::shared_ptr<State> state_;
};

// A loader's side of one protocol object: what it reports, as one outcome.
class RecordingProtocolClient final : public DiagnosticsURLProtocolClient {
public:
    explicit RecordingProtocolClient(DiagnosticsCompletion completion) : completion_(std::move(completion)) {}

    void didReceiveResponse(const DiagnosticsResponse& response) override { response_ = response; }
    void didLoadData(const QByteArray& data) override { data_ = data; }
    void didFinishLoading() override { completion_(data_, response_, std::nullopt); }
    void didFailWithError(const DiagnosticsLoadError& error) override {
        completion_(std::nullopt, std::nullopt, error);
    }

private:
    DiagnosticsCompletion completion_;
    std::optional<DiagnosticsResponse> response_;
    std::optional<QByteArray> data_;
};

// A gate registered for the length of a test.
class Registration {
public:
    Registration(std::string epochId, std::shared_ptr<DiagnosticsHTTPGate> gate)
        : epoch_(std::move(epochId)) {
        DiagnosticsURLProtocol::registerGate(epoch_, std::move(gate));
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { DiagnosticsURLProtocol::unregisterGate(epoch_); }

private:
    std::string epoch_;
};

}  // namespace tessaryn_diagnostics::testing
