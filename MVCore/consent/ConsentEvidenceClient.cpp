#include "MVCore/consent/ConsentEvidenceClient.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace mvcore {

ConsentEvidenceSendResult MockConsentEvidenceTransport::send(const QByteArray& body, std::stop_token) {
    const std::lock_guard lock(mutex_);
    ++attempts_;
    if (rejectNext_) {
        rejectNext_ = false;
        return std::unexpected(ConsentEvidenceTransportError::rejected);
    }
    if (failAlways_) return std::unexpected(ConsentEvidenceTransportError::unavailable);
    if (failNext_) {
        failNext_ = false;
        return std::unexpected(ConsentEvidenceTransportError::unavailable);
    }
    bodies_.push_back(body);
    return {};
}

std::vector<QByteArray> MockConsentEvidenceTransport::bodies() const {
    const std::lock_guard lock(mutex_);
    return bodies_;
}

int MockConsentEvidenceTransport::attempts() const {
    const std::lock_guard lock(mutex_);
    return attempts_;
}

void MockConsentEvidenceTransport::setFailAlways(bool value) {
    const std::lock_guard lock(mutex_);
    failAlways_ = value;
}

void MockConsentEvidenceTransport::setFailNext(bool value) {
    const std::lock_guard lock(mutex_);
    failNext_ = value;
}

void MockConsentEvidenceTransport::setRejectNext(bool value) {
    const std::lock_guard lock(mutex_);
    rejectNext_ = value;
}

std::shared_ptr<ConsentEvidenceClient> ConsentEvidenceClient::make(std::shared_ptr<ConsentEvidenceTransport> transport,
                                                                   std::shared_ptr<ConsentIDStore> ids,
                                                                   QString bannerVersion,
                                                                   ConsentLanguageSource language,
                                                                   ConsentUUIDSource makeUUID) {
    return std::make_shared<ConsentEvidenceClient>(Passkey{}, std::move(transport), std::move(ids),
                                                   std::move(bannerVersion), std::move(language),
                                                   std::move(makeUUID));
}

ConsentEvidenceClient::ConsentEvidenceClient(Passkey, std::shared_ptr<ConsentEvidenceTransport> transport,
                                             std::shared_ptr<ConsentIDStore> ids, QString bannerVersion,
                                             ConsentLanguageSource language, ConsentUUIDSource makeUUID)
    : transport_(std::move(transport)),
      ids_(std::move(ids)),
      bannerVersion_(std::move(bannerVersion)),
      language_(std::move(language)),
      makeUUID_(std::move(makeUUID)) {}

void ConsentEvidenceClient::record(ConsentEvidenceDecision decision) {
    if (!transport_) return;
    const std::lock_guard lock(mutex_);

    std::optional<QString> consentId = ids_->load();
    const bool isFirstEvent = !consentId;
    if (isFirstEvent) {
        consentId = makeUUID_();
        // Kept even when the record below is dropped: the installation has
        // made its first decision either way.
        ids_->save(*consentId);
    }
    const ConsentEvidenceEvent event = ConsentEvidenceEvent::make(decision, isFirstEvent, *consentId, makeUUID_(),
                                                                  bannerVersion_, language_());
    std::optional<QByteArray> body = event.body();
    if (!body) return;

    queue_.push_back(Entry{.eventId = event.eventId, .body = std::move(*body)});
    while (queue_.size() > maxQueued) queue_.pop_front();
    startDelivery();
}

void ConsentEvidenceClient::startDelivery() {
    auto ended = std::make_shared<std::promise<void>>();
    // The previous task keeps running; only the newest one is remembered.
    latest_ = ended->get_future().share();
    // A thread of its own per task, synchronised through the standard
    // library only: tasks are few (one per consent decision), and the thread
    // sanitizer sees every hand-over.
    auto task = [client = shared_from_this(), ended]() mutable {
        try {
            client->flush();
        } catch (...) {
            // Nothing reaches the caller of `record`; the entry stays queued.
            const std::lock_guard lock(client->mutex_);
            client->delivering_ = false;
            client->deliveryEnded_.notify_all();
        }
        // The task holds the client to its end, and lets go of it before
        // anyone waiting for the task goes on.
        client.reset();
        ended->set_value();
    };
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the entry waits for the next record, and
        // nobody waits for a task that never ran.
        ended->set_value();
    }
}

std::optional<ConsentEvidenceClient::Entry> ConsentEvidenceClient::nextEntry() {
    const std::lock_guard lock(mutex_);
    if (!queue_.empty()) return queue_.front();
    delivering_ = false;
    deliveryEnded_.notify_all();
    return std::nullopt;
}

void ConsentEvidenceClient::endDelivery() {
    const std::lock_guard lock(mutex_);
    delivering_ = false;
    deliveryEnded_.notify_all();
}

void ConsentEvidenceClient::flush(std::stop_token token) {
    if (!transport_) return;
    {
        const std::lock_guard lock(mutex_);
        // The running loop also delivers what was queued since it started.
        if (delivering_) return;
        delivering_ = true;
    }
    for (;;) {
        const std::optional<Entry> entry = nextEntry();
        if (!entry) return;
        // The lock is never held across a request.
        const ConsentEvidenceSendResult sent = transport_->send(entry->body, token);
        const bool rejected = !sent && sent.error() == ConsentEvidenceSendFailure{ConsentEvidenceTransportError::rejected};
        if (!sent && !rejected) {
            // Kept first in the queue until a later record starts another
            // delivery; there is no retry timer.
            endDelivery();
            return;
        }
        // Sending a refused body again cannot succeed, so it goes as a
        // delivered one does. It may already have been trimmed away.
        const std::lock_guard lock(mutex_);
        std::erase_if(queue_, [&entry](const Entry& queued) { return queued.eventId == entry->eventId; });
    }
}

void ConsentEvidenceClient::settle() {
    std::optional<std::shared_future<void>> latest;
    {
        const std::lock_guard lock(mutex_);
        latest = latest_;
    }
    if (latest) latest->wait();
    std::unique_lock lock(mutex_);
    deliveryEnded_.wait(lock, [this] { return !delivering_; });
}

std::size_t ConsentEvidenceClient::pendingCount() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

bool ConsentEvidenceClient::isDelivering() const {
    const std::lock_guard lock(mutex_);
    return delivering_;
}

std::vector<ConsentEvidenceClient::Entry> ConsentEvidenceClient::queued() const {
    const std::lock_guard lock(mutex_);
    return {queue_.begin(), queue_.end()};
}

}  // namespace mvcore
