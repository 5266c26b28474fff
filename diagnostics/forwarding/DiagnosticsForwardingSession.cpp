#include "diagnostics/forwarding/DiagnosticsForwardingSession.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

namespace tessaryn_diagnostics {

namespace {

// Neither keeps nor hands out a cookie, whatever an answer sets.
class KeepNothingCookieJar final : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Failures below HTTP: the connection, TLS, a proxy, a time-out. QtNetwork
// also flags 4xx and 5xx answers as errors of their own (from 201 on); those
// are answers and reach the caller as responses.
bool failedBelowHTTP(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

int transferTimeout(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(timeout.count(), std::numeric_limits<int>::max()));
}

}  // namespace

class ForwardingTask;

struct DiagnosticsForwardingSession::Worker {
    explicit Worker(QSslConfiguration configuration) : tls(std::move(configuration)) {}

    const QSslConfiguration tls;
    std::mutex mutex;
    // Work for the worker thread. It is handed over under `mutex` and the
    // thread is woken through its event dispatcher, rather than posted as Qt
    // events, so that every hand-over is one the thread sanitizer sees.
    std::deque<std::function<void()>> work;
    // The worker thread's dispatcher while the thread takes work; absent
    // before it runs and after it has ended.
    QAbstractEventDispatcher* dispatcher = nullptr;
    bool stopping = false;
    bool invalidated = false;
    std::uint64_t nextTask = 0;
    // Tasks not yet answered.
    std::map<std::uint64_t, std::shared_ptr<ForwardingTask>> tasks;
    // Worker thread only.
    QNetworkAccessManager* manager = nullptr;

    // Runs `work` on the worker thread; nothing once the thread has ended
    // (and then every task has been answered).
    void post(std::function<void()> next) {
        const std::lock_guard lock(mutex);
        if (dispatcher == nullptr) return;
        work.push_back(std::move(next));
        dispatcher->wakeUp();
    }

    void run(std::promise<void>& ready);
};

class ForwardingTask final : public DiagnosticsTask, public std::enable_shared_from_this<ForwardingTask> {
public:
    using Worker = DiagnosticsForwardingSession::Worker;

    ForwardingTask(std::uint64_t id, const std::shared_ptr<Worker>& worker, DiagnosticsRequest request,
                   DiagnosticsCompletion completion)
        : id_(id), worker_(worker), request_(std::move(request)), completion_(std::move(completion)) {}

    void resume() override {
        if (resumed_.exchange(true)) return;
        if (const auto worker = worker_.lock()) {
            worker->post([self = shared_from_this(), worker = worker.get()] { self->start(*worker); });
        }
    }

    void cancel() override {
        cancelRequested_ = true;
        if (const auto worker = worker_.lock()) worker->post([self = shared_from_this()] { self->abort(); });
    }

    // Worker thread only, from here on.
    void abort() {
        cancelRequested_ = true;
        if (reply_) {
            reply_->abort();  // its answer is "cancelled"
        } else {
            answer(std::nullopt, std::nullopt, DiagnosticsLoadErrorCancelled{});
        }
    }

private:
    void start(Worker& worker) {
        if (cancelRequested_ || !request_.url || (!request_.body && request_.bodyStream)) {
            answer(std::nullopt, std::nullopt, DiagnosticsLoadErrorCancelled{});
            return;
        }
        QNetworkRequest request(*request_.url);
        for (const auto& [name, value] : request_.headers) request.setRawHeader(name, value);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(transferTimeout(request_.timeout));
        request.setSslConfiguration(worker.tls);

        QNetworkReply* reply =
            request_.body ? worker.manager->sendCustomRequest(request, request_.method, *request_.body)
                          : worker.manager->sendCustomRequest(request, request_.method,
                                                              static_cast<QIODevice*>(nullptr));
        reply_ = reply;
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [self = shared_from_this(), reply] { self->finished(*reply); });
    }

    void finished(QNetworkReply& reply) {
        reply.deleteLater();
        reply_ = nullptr;
        if (cancelRequested_) {
            answer(std::nullopt, std::nullopt, DiagnosticsLoadErrorCancelled{});
            return;
        }
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (failedBelowHTTP(reply.error()) || !status.isValid()) {
            answer(std::nullopt, std::nullopt, DiagnosticsLoadErrorNetworkFailure{reply.errorString()});
            return;
        }
        DiagnosticsResponse response{.status = status.toInt(), .headers = {}};
        for (const auto& [name, value] : reply.rawHeaderPairs()) response.headers.emplace_back(name, value);
        answer(reply.readAll(), std::move(response), std::nullopt);
    }

    // The completion runs once, with no lock held.
    void answer(std::optional<QByteArray> data, std::optional<DiagnosticsResponse> response,
                std::optional<DiagnosticsLoadError> error) {
        DiagnosticsCompletion completion;
        {
            const std::lock_guard lock(mutex_);
            if (answered_) return;
            answered_ = true;
            completion = std::move(completion_);
        }
        if (const auto worker = worker_.lock()) {
            const std::lock_guard lock(worker->mutex);
            worker->tasks.erase(id_);
        }
        if (completion) completion(std::move(data), std::move(response), std::move(error));
    }

    friend struct DiagnosticsForwardingSession::Worker;

    const std::uint64_t id_;
    const std::weak_ptr<Worker> worker_;
    const DiagnosticsRequest request_;
    std::mutex mutex_;
    DiagnosticsCompletion completion_;
    bool answered_ = false;
    std::atomic<bool> resumed_ = false;
    std::atomic<bool> cancelRequested_ = false;
    // Worker thread only.
    QPointer<QNetworkReply> reply_;
};

void DiagnosticsForwardingSession::Worker::run(std::promise<void>& ready) {
    QEventLoop loop;
    QObject owner;
    manager = new QNetworkAccessManager(&owner);
    manager->setCookieJar(new KeepNothingCookieJar);  // the manager owns it
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    {
        const std::lock_guard lock(mutex);
        dispatcher = QAbstractEventDispatcher::instance();
    }
    ready.set_value();

    for (;;) {
        std::deque<std::function<void()>> next;
        {
            const std::lock_guard lock(mutex);
            if (stopping) break;
            next.swap(work);
        }
        for (std::function<void()>& job : next) job();
        next.clear();
        // A wake-up that came after the hand-over above ends this wait at once.
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Nothing is taken any more; every task still open is answered, as
    // cancelled, before the thread ends.
    std::map<std::uint64_t, std::shared_ptr<ForwardingTask>> open;
    {
        const std::lock_guard lock(mutex);
        dispatcher = nullptr;
        work.clear();
        open = tasks;
    }
    for (auto& [id, task] : open) task->abort();
    for (auto& [id, task] : open) task->answer(std::nullopt, std::nullopt, DiagnosticsLoadErrorCancelled{});
    manager = nullptr;
}

DiagnosticsForwardingSession::DiagnosticsForwardingSession(QSslConfiguration tls)
    : worker_(std::make_shared<Worker>(std::move(tls))) {
    std::promise<void> ready;
    std::future<void> running = ready.get_future();
    thread_ = std::thread([worker = worker_, &ready] { worker->run(ready); });
    running.wait();
}

DiagnosticsForwardingSession::~DiagnosticsForwardingSession() {
    invalidateAndCancel();
    {
        const std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
        if (worker_->dispatcher != nullptr) worker_->dispatcher->wakeUp();
    }
    // Destroyed on its own thread (a completion held the last reference to
    // its owner), it lets the thread finish by itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

std::shared_ptr<DiagnosticsTask> DiagnosticsForwardingSession::dataTask(DiagnosticsRequest request,
                                                                        DiagnosticsCompletion completion) {
    bool invalidated = false;
    std::shared_ptr<ForwardingTask> task;
    {
        const std::lock_guard lock(worker_->mutex);
        invalidated = worker_->invalidated;
        task = std::make_shared<ForwardingTask>(worker_->nextTask++, worker_, std::move(request),
                                                std::move(completion));
        worker_->tasks.emplace(worker_->nextTask - 1, task);
    }
    if (invalidated) task->cancel();
    return task;
}

void DiagnosticsForwardingSession::invalidateAndCancel() {
    std::map<std::uint64_t, std::shared_ptr<ForwardingTask>> open;
    {
        const std::lock_guard lock(worker_->mutex);
        worker_->invalidated = true;
        open = worker_->tasks;
    }
    for (auto& [id, task] : open) task->cancel();
}

}  // namespace tessaryn_diagnostics
