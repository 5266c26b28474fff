#include "MVCore/consent/ConsentEvidenceClient.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace mvcore {

namespace {

// The threads delivery tasks run on, shared by every client and started as
// tasks need them, up to `maxThreads`. They are synchronised through the
// standard library only, so the thread sanitizer sees every hand-over.
//
// They live until the process ends, which stops and joins them: a worker
// that ended on its own could still be tearing down its thread-local state
// (the TLS library keeps some per thread) while the process exits. Tasks not
// begun by then are dropped; a task under way is waited for.
class DeliveryWorkers {
public:
    static DeliveryWorkers& shared() {
        static DeliveryWorkers workers;
        return workers;
    }

    DeliveryWorkers() = default;
    DeliveryWorkers(const DeliveryWorkers&) = delete;
    DeliveryWorkers& operator=(const DeliveryWorkers&) = delete;

    ~DeliveryWorkers() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // False when no worker can take the job.
    bool submit(std::function<void()> job) {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (idle_ < jobs_.size() && threads_.size() < maxThreads) {
            try {
                threads_.emplace_back([this] { run(); });
            } catch (const std::system_error&) {
                if (threads_.empty()) {
                    jobs_.pop_back();
                    return false;
                }
            }
        }
        wake_.notify_one();
        return true;
    }

private:
    // A few, so that a task waiting for a slow service never keeps the next
    // one from seeing that a delivery already runs.
    static constexpr std::size_t maxThreads = 4;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (stopping_) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace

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
    ++tasksRunning_;
    auto task = [client = shared_from_this(), ended]() mutable {
        try {
            client->flush();
        } catch (...) {
            // Nothing reaches the caller of `record`; the entry stays queued.
            client->endDelivery();
        }
        {
            const std::lock_guard lock(client->mutex_);
            --client->tasksRunning_;
            client->deliveryEnded_.notify_all();
        }
        // The task holds the client to its end, and lets go of it before
        // anyone waiting for the task goes on.
        client.reset();
        ended->set_value();
    };
    if (!DeliveryWorkers::shared().submit(std::move(task))) {
        // No thread to be had: the entry waits for the next record, and
        // nobody waits for a task that never ran.
        --tasksRunning_;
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
    // An older task may start its loop only after the latest one has ended:
    // tasks start on the workers in no fixed order.
    std::unique_lock lock(mutex_);
    deliveryEnded_.wait(lock, [this] { return !delivering_ && tasksRunning_ == 0; });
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
