// The module's own layer of URL loading: requests, responses, load errors
// and the session through which the crash client's requests travel. Every
// session of the module implements `DiagnosticsSession`: the client session
// (each request through the module's protocol and gate), the forwarding
// session over QtNetwork, and the scripted sessions of tests. QtCore only,
// so the crash client can use it without linking a network library.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tessaryn_diagnostics {

// Header fields in the order they were set. Names compare without regard to
// ASCII case, as HTTP names do, and a name is held at most once.
using DiagnosticsHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// The value of `name` in `headers`, or nothing when it is absent.
std::optional<QByteArray> headerValue(const DiagnosticsHeaders& headers, QByteArrayView name);

// Whether a loader may answer a request from a cache. The module keeps no
// cache anywhere, so every request is loaded from the network whatever it
// says; the policy is carried so that a rewritten request keeps it.
enum class DiagnosticsCachePolicy : std::uint8_t {
    useProtocolCachePolicy,
    reloadIgnoringLocalCacheData,
};

struct DiagnosticsRequest {
    QByteArray method = QByteArrayLiteral("GET");
    std::optional<QUrl> url{};
    DiagnosticsHeaders headers{};
    // The body as bytes; when present, `bodyStream` is not looked at.
    std::optional<QByteArray> body{};
    // The body as a stream, read once by whoever sends the request.
    std::shared_ptr<QIODevice> bodyStream{};
    // A load that receives nothing for this long fails.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    DiagnosticsCachePolicy cachePolicy = DiagnosticsCachePolicy::useProtocolCachePolicy;

    std::optional<QByteArray> value(QByteArrayView name) const { return headerValue(headers, name); }
    // Replaces the value of `name`, or adds the field at the end.
    void setValue(const QByteArray& name, const QByteArray& value);
    void removeValue(QByteArrayView name);

    bool operator==(const DiagnosticsRequest&) const = default;
};

// An HTTP answer, whatever its status: 3xx, 4xx and 5xx answers are
// responses, not errors.
struct DiagnosticsResponse {
    int status = 0;
    DiagnosticsHeaders headers{};

    std::optional<QByteArray> value(QByteArrayView name) const { return headerValue(headers, name); }

    bool operator==(const DiagnosticsResponse&) const = default;
};

// The load was cancelled, or refused before anything left the machine (the
// URL-loading system's code -999).
struct DiagnosticsLoadErrorCancelled {
    bool operator==(const DiagnosticsLoadErrorCancelled&) const = default;
};
// The load ended with neither a response nor an error (code -1011).
struct DiagnosticsLoadErrorBadServerResponse {
    bool operator==(const DiagnosticsLoadErrorBadServerResponse&) const = default;
};
// The network failed below HTTP (no connection, TLS, a time-out); `text` is
// the network layer's own description, passed on unchanged.
struct DiagnosticsLoadErrorNetworkFailure {
    QString text;

    bool operator==(const DiagnosticsLoadErrorNetworkFailure&) const = default;
};

using DiagnosticsLoadError =
    std::variant<DiagnosticsLoadErrorCancelled, DiagnosticsLoadErrorBadServerResponse,
                 DiagnosticsLoadErrorNetworkFailure>;

// Called once for every task that was resumed or cancelled: with the body
// and the response of an answer, or with an error alone.
using DiagnosticsCompletion =
    std::function<void(std::optional<QByteArray> data, std::optional<DiagnosticsResponse> response,
                       std::optional<DiagnosticsLoadError> error)>;

// One load of a session. Neither call runs the completion on the calling
// thread: callers may hold their own locks while they make them.
class DiagnosticsTask {
public:
    virtual ~DiagnosticsTask() = default;
    // Starts the load; a task is created suspended.
    virtual void resume() = 0;
    // Ends the load with `DiagnosticsLoadErrorCancelled`, unless it has
    // already ended; a task cancelled before it was resumed ends the same way.
    virtual void cancel() = 0;
};

class DiagnosticsSession {
public:
    virtual ~DiagnosticsSession() = default;
    // A suspended task that loads `request` and then calls `completion` on the
    // session's own thread. After `invalidateAndCancel` a task still comes
    // back, and ends cancelled.
    virtual std::shared_ptr<DiagnosticsTask> dataTask(DiagnosticsRequest request,
                                                      DiagnosticsCompletion completion) = 0;
    // Cancels every task and refuses every later one. Final.
    virtual void invalidateAndCancel() = 0;
};

}  // namespace tessaryn_diagnostics
