// The consent-evidence client: it turns each consent decision into an
// evidence record, queues its body and delivers the queue one body at a time
// through a transport, on a worker thread. It never reports anything to the
// caller: a body the service refuses is dropped, and one that cannot be
// delivered now stays queued until the next decision starts a delivery.
#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

#include "MVCore/consent/ConsentCollaborators.h"
#include "MVCore/consent/ConsentEvidence.h"
#include "MVCore/consent/ConsentStrings.h"

namespace mvcore {

// The failures the client tells apart.
enum class ConsentEvidenceTransportError : std::uint8_t {
    rejected,     // the service refused this body: sending it again cannot succeed
    unavailable,  // the service could not be reached or answered otherwise: it may be sent again later
};

// The calling task was cancelled; nothing more was sent.
struct ConsentEvidenceCancelled {
    bool operator==(const ConsentEvidenceCancelled&) const = default;
};

using ConsentEvidenceSendFailure = std::variant<ConsentEvidenceTransportError, ConsentEvidenceCancelled>;
using ConsentEvidenceSendResult = std::expected<void, ConsentEvidenceSendFailure>;

// Carries one body to the consent service. `send` blocks the calling worker
// thread until the service has answered or the send has failed; it is never
// called on the main thread.
class ConsentEvidenceTransport {
public:
    virtual ~ConsentEvidenceTransport() = default;
    virtual ConsentEvidenceSendResult send(const QByteArray& body, std::stop_token token) = 0;
};

// A scripted transport for exercising the client. Every member is read and
// written under its lock.
class MockConsentEvidenceTransport final : public ConsentEvidenceTransport {
public:
    // Counts the call, then fails once with `rejected` when `rejectNext` is
    // set, else with `unavailable` when `failAlways` or (once) `failNext` is
    // set; otherwise accepts the body.
    ConsentEvidenceSendResult send(const QByteArray& body, std::stop_token token) override;

    std::vector<QByteArray> bodies() const;
    int attempts() const;

    void setFailAlways(bool value);
    void setFailNext(bool value);
    void setRejectNext(bool value);

private:
    mutable std::mutex mutex_;
    std::vector<QByteArray> bodies_;
    int attempts_ = 0;
    bool failAlways_ = false;
    bool failNext_ = false;
    bool rejectNext_ = false;
};

using ConsentLanguageSource = std::function<ConsentLanguage()>;
using ConsentUUIDSource = std::function<QString()>;

// Shared between threads: each delivery task holds its client until it ends,
// so a client lives in a shared pointer (`make`).
class ConsentEvidenceClient final : public ConsentEvidenceRecording,
                                    public std::enable_shared_from_this<ConsentEvidenceClient> {
    struct Passkey {};

public:
    // How many bodies may wait; the oldest give way first.
    static constexpr std::size_t maxQueued = 8;

    struct Entry {
        QString eventId;
        QByteArray body;

        bool operator==(const Entry&) const = default;
    };

    // A client without a transport does nothing at all. `language` is asked
    // at each record; `makeUUID` makes both identifiers.
    static std::shared_ptr<ConsentEvidenceClient> make(std::shared_ptr<ConsentEvidenceTransport> transport,
                                                       std::shared_ptr<ConsentIDStore> ids, QString bannerVersion,
                                                       ConsentLanguageSource language,
                                                       ConsentUUIDSource makeUUID = makeConsentUUID);

    ConsentEvidenceClient(Passkey, std::shared_ptr<ConsentEvidenceTransport> transport,
                          std::shared_ptr<ConsentIDStore> ids, QString bannerVersion, ConsentLanguageSource language,
                          ConsentUUIDSource makeUUID);
    ConsentEvidenceClient(const ConsentEvidenceClient&) = delete;
    ConsentEvidenceClient& operator=(const ConsentEvidenceClient&) = delete;

    // Builds the record, queues its body and starts a delivery task on one
    // of the core's delivery workers. Any thread; returns at once.
    void record(ConsentEvidenceDecision decision) override;

    // Delivers queued bodies on the calling thread until the queue is empty
    // or delivery has to stop; returns at once when another delivery runs,
    // which also delivers what was queued meanwhile. A stop request through
    // `token` ends it as a cancelled send would, the body kept.
    void flush(std::stop_token token = {});

    // Blocks until every delivery task started so far (the latest one among
    // them) has ended and no delivery runs. Never on a thread a transport
    // needs.
    void settle();

    std::size_t pendingCount() const;
    bool isDelivering() const;
    // The queue, oldest first.
    std::vector<Entry> queued() const;

private:
    // Under `mutex_`.
    void startDelivery();
    // Takes the first entry, or ends the delivery when there is none.
    std::optional<Entry> nextEntry();
    void endDelivery();

    const std::shared_ptr<ConsentEvidenceTransport> transport_;
    const std::shared_ptr<ConsentIDStore> ids_;
    const QString bannerVersion_;
    const ConsentLanguageSource language_;
    const ConsentUUIDSource makeUUID_;

    mutable std::mutex mutex_;
    std::condition_variable deliveryEnded_;
    std::deque<Entry> queue_;
    bool delivering_ = false;
    std::optional<std::shared_future<void>> latest_;
    std::size_t tasksRunning_ = 0;
};

}  // namespace mvcore
