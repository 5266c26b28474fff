/*
 * Decides whether a request may leave, replaces its body by the rewrite and sends the result on
 * the forwarding session. Sending holds the lock from the checks in approvedRequest until the new
 * task is stored and started, so a retirement falls either before all of it or after. Each task's
 * completion removes its own entry and reads retired_ under the same lock before it answers the
 * caller.
 */
#include "diagnostics/gate/DiagnosticsHTTPGate.h"

#include <array>
#include <utility>
#include <vector>

namespace tessaryn_diagnostics {

namespace {

constexpr QByteArrayView contentEncoding = "Content-Encoding";

// Closes the stream on every way out once it has been opened.
class OpenedStream {
public:
    explicit OpenedStream(QIODevice& device) : device_(device) {}
    OpenedStream(const OpenedStream&) = delete;
    OpenedStream& operator=(const OpenedStream&) = delete;
    ~OpenedStream() { device_.close(); }

private:
    QIODevice& device_;
};

}  // namespace

std::shared_ptr<DiagnosticsHTTPGate> DiagnosticsHTTPGate::make(std::string epoch, QUrl endpoint,
                                                               Project project,
                                                               std::shared_ptr<DiagnosticsSession> session) {
    // Plain new, because make_shared cannot reach the private constructor. The gate must be owned
    // by a shared pointer: otherwise the weak reference taken in send would be empty and every
    // answer would turn into a cancellation.
    return std::shared_ptr<DiagnosticsHTTPGate>(new DiagnosticsHTTPGate(
        std::move(epoch), std::move(endpoint), std::move(project), std::move(session)));
}

DiagnosticsHTTPGate::DiagnosticsHTTPGate(std::string epoch, QUrl endpoint, Project project,
                                         std::shared_ptr<DiagnosticsSession> session)
    : epoch_(std::move(epoch)),
      endpoint_(std::move(endpoint)),
      session_(std::move(session)),
      project_(std::move(project)) {}

std::optional<DiagnosticsRequest> DiagnosticsHTTPGate::approvedRequest(const DiagnosticsRequest& request) {
    const std::lock_guard lock(lock_);
    if (retired_) return std::nullopt;
    // The whole URL has to be equal, so the same host with another path or query is refused.
    if (!request.url || *request.url != endpoint_) return std::nullopt;
    const std::optional<QByteArray> epoch = request.value(epochHeader);
    if (!epoch || *epoch != QByteArray::fromStdString(epoch_)) return std::nullopt;

    const std::optional<QByteArray> bytes = body(request);
    if (!bytes) return std::nullopt;
    const std::optional<QByteArray> encoding = request.value(contentEncoding);
    // Case does not matter, so "GZIP" counts too; a missing header or any other value passes the
    // body on as not compressed.
    const bool compressed = encoding && encoding->toLower() == "gzip";
    // Calling an empty std::function would throw, so a gate without a rewrite refuses instead.
    if (!project_) return std::nullopt;
    // Runs on the caller's thread with the lock held, so a retire from another thread waits until
    // the rewrite is done.
    std::optional<QByteArray> rewritten = project_(*bytes, compressed);
    if (!rewritten) return std::nullopt;

    DiagnosticsRequest approved = request;
    approved.bodyStream.reset();
    approved.removeValue(epochHeader);
    approved.removeValue(contentEncoding);
    // Describes the new body: if 5000 bytes were rewritten to 1200, this says 1200. It has to come
    // before the next line moves the bytes away.
    approved.setValue(QByteArrayLiteral("Content-Length"), QByteArray::number(rewritten->size()));
    approved.body = std::move(*rewritten);
    return approved;
}

// Bytes win over a stream when a request has both, and the stream is then left untouched.
std::optional<QByteArray> DiagnosticsHTTPGate::body(const DiagnosticsRequest& request) {
    if (request.body) return *request.body;
    if (!request.bodyStream) return std::nullopt;
    QIODevice& stream = *request.bodyStream;
    // A stream that is already open is read from its present position, and is closed afterwards
    // all the same.
    if (!stream.isOpen() && !stream.open(QIODevice::ReadOnly)) return std::nullopt;
    const OpenedStream opened(stream);
    if (!stream.isReadable()) return std::nullopt;

    QByteArray collected;
    std::array<char, bodyReadBytes> buffer{};
    for (;;) {
        const qint64 read = stream.read(buffer.data(), static_cast<qint64>(buffer.size()));
        // An error gives up everything collected so far, so a partly read body is never passed on.
        // A read of 0 counts as the end, and a stream that yields nothing gives an empty body, not
        // a refusal.
        if (read < 0) return std::nullopt;
        if (read == 0) return collected;
        // Checked before appending, so the limit itself is allowed: 256 full reads of 8192 bytes
        // make exactly 2097152 and pass, and one byte more refuses the body.
        if (static_cast<std::size_t>(collected.size()) + static_cast<std::size_t>(read) > maximumBodyBytes) {
            return std::nullopt;
        }
        collected.append(buffer.data(), static_cast<qsizetype>(read));
    }
}

std::shared_ptr<DiagnosticsTask> DiagnosticsHTTPGate::send(const DiagnosticsRequest& request,
                                                           DiagnosticsCompletion completion) {
    const std::lock_guard lock(lock_);
    std::optional<DiagnosticsRequest> approved = approvedRequest(request);
    if (!approved || !session_) return nullptr;

    const QUuid id = QUuid::createUuid();
    // Weak: an outstanding task keeps no gate alive. A gate that is gone was
    // withdrawn, so its callers are answered as a retired gate answers them.
    std::weak_ptr<DiagnosticsHTTPGate> weakGate = weak_from_this();
    std::shared_ptr<DiagnosticsTask> task = session_->dataTask(
        std::move(*approved), [weakGate = std::move(weakGate), id, completion = std::move(completion)](
                                  std::optional<QByteArray> data, std::optional<DiagnosticsResponse> response,
                                  std::optional<DiagnosticsLoadError> error) {
            bool retired = true;
            // Both the gate reference and the lock taken here are gone before the completion is
            // called. If the reference was the last one, the gate is destroyed at this point, on
            // the thread that runs the answer.
            if (const std::shared_ptr<DiagnosticsHTTPGate> gate = weakGate.lock()) {
                const std::lock_guard lock(gate->lock_);
                gate->tasks_.erase(id);
                retired = gate->retired_;
            }
            if (!completion) return;
            // An answer that did arrive is dropped too, if the gate was retired before this point.
            if (retired) {
                completion(std::nullopt, std::nullopt, DiagnosticsLoadErrorCancelled{});
            } else {
                completion(std::move(data), std::move(response), std::move(error));
            }
        });
    if (!task) return nullptr;
    // Stored before it starts, under the lock its completion takes: a
    // completion never misses its entry on a gate that is not retired.
    tasks_.emplace(id, task);
    task->resume();
    return task;
}

void DiagnosticsHTTPGate::retire() {
    {
        const std::lock_guard lock(lock_);
        // Set before any cancel, so that every completion caused below finds the gate retired.
        retired_ = true;
        std::map<QUuid, std::shared_ptr<DiagnosticsTask>> inFlight;
        // Cancelling walks a separate map: a completion that runs inside cancel erases from
        // tasks_, which would otherwise disturb this loop. A second retire finds the map empty and
        // only repeats the invalidation.
        inFlight.swap(tasks_);
        for (auto& [id, task] : inFlight) task->cancel();
    }
    // Outside the lock: invalidating may end tasks whose completions take it.
    if (session_) session_->invalidateAndCancel();
}

}  // namespace tessaryn_diagnostics
