/*
 * Runs each request as a load of its own and answers the caller through one queue. The session
 * stamps its epoch on the request and returns a task; resuming it posts a job that makes and
 * starts the protocol object, whose reports come back to the task. Whichever comes first, a
 * cancel, a finish or a failure, sets the task's finished_ under its mutex and takes the
 * completion, so a later end finds nothing to answer. The session itself keeps only weak
 * references, used to cancel tasks that are still alive.
 */
#include "diagnostics/gate/DiagnosticsClientSession.h"

#include <utility>

#include "diagnostics/gate/DiagnosticsHTTPGate.h"
#include "diagnostics/gate/DiagnosticsURLProtocol.h"

namespace tessaryn_diagnostics {

// One load: a protocol object started on the queue, whose reports are
// gathered here and handed to the caller's completion once. A cancel answers
// the caller at once and stops the protocol; anything the protocol reports
// after that is dropped.
class DiagnosticsClientSession::Task final : public DiagnosticsTask,
                                             public DiagnosticsURLProtocolClient,
                                             public std::enable_shared_from_this<Task> {
public:
    Task(DiagnosticsRequest request, DiagnosticsCompletion completion,
         std::shared_ptr<DiagnosticsSerialQueue> queue)
        : request_(std::move(request)), completion_(std::move(completion)), queue_(std::move(queue)) {}

    void resume() override {
        {
            const std::lock_guard lock(mutex_);
            // A cancel before the first resume has already taken the completion, so a load started
            // now would have nobody to answer.
            if (resumed_ || finished_) return;
            resumed_ = true;
        }
        // The job holds the task, so the caller may drop its own pointer right after resuming.
        queue_->post([self = shared_from_this()] {
            std::shared_ptr<DiagnosticsURLProtocol> protocol;
            {
                const std::lock_guard lock(self->mutex_);
                // A cancel may have come between resume and this job; then no protocol is made at
                // all.
                if (self->finished_) return;
                // The protocol reports to this task, which keeps it until the
                // load ends.
                protocol = DiagnosticsURLProtocol::make(self->request_, self);
                self->protocol_ = protocol;
            }
            // Started with the mutex released: a protocol that reports from inside this call comes
            // back into methods that lock it, and the mutex is not recursive.
            protocol->startLoading();
        });
    }

    void cancel() override {
        std::shared_ptr<DiagnosticsURLProtocol> protocol;
        DiagnosticsCompletion completion;
        {
            const std::lock_guard lock(mutex_);
            if (finished_) return;
            finished_ = true;
            protocol = std::move(protocol_);
            completion = std::move(completion_);
        }
        // The protocol is null when the start job has not made it yet, and then only the
        // completion runs. Otherwise the stop comes first, in the same job. Neither runs under the
        // task's mutex.
        queue_->post([protocol = std::move(protocol), completion = std::move(completion)] {
            if (protocol) protocol->stopLoading();
            if (completion) completion(std::nullopt, std::nullopt, DiagnosticsLoadErrorCancelled{});
        });
    }

    void didReceiveResponse(const DiagnosticsResponse& response) override {
        const std::lock_guard lock(mutex_);
        response_ = response;
    }

    void didLoadData(const QByteArray& data) override {
        const std::lock_guard lock(mutex_);
        // Pieces join in order of arrival: "ab" and then "cd" reach the caller as the one body
        // "abcd".
        data_.append(data);
    }

    void didFinishLoading() override {
        std::optional<DiagnosticsResponse> response;
        QByteArray data;
        if (!finish(response, data)) return;
        // A load that brought no data still passes an empty byte array, whereas a failure or a
        // cancel passes none.
        deliver(std::move(data), std::move(response), std::nullopt);
    }

    void didFailWithError(const DiagnosticsLoadError& error) override {
        std::optional<DiagnosticsResponse> response;
        QByteArray data;
        // A response or data gathered before the failure is taken out here and dropped; the caller
        // gets the error alone.
        if (!finish(response, data)) return;
        deliver(std::nullopt, std::nullopt, error);
    }

private:
    // Marks the load ended and lets go of the protocol; false when it had
    // already ended.
    bool finish(std::optional<DiagnosticsResponse>& response, QByteArray& data) {
        // Declared before the lock and so destroyed after it: if this is the last reference, the
        // protocol's destructor runs with the mutex free.
        std::shared_ptr<DiagnosticsURLProtocol> protocol;
        const std::lock_guard lock(mutex_);
        if (finished_) return false;
        finished_ = true;
        protocol = std::move(protocol_);
        response = std::move(response_);
        data = std::move(data_);
        // Parked for deliver, which the one caller that got true runs next, after this lock is
        // released.
        pending_ = std::move(completion_);
        return true;
    }

    void deliver(std::optional<QByteArray> data, std::optional<DiagnosticsResponse> response,
                 std::optional<DiagnosticsLoadError> error) {
        DiagnosticsCompletion completion;
        {
            const std::lock_guard lock(mutex_);
            completion = std::move(pending_);
        }
        if (!completion) return;
        queue_->post([completion = std::move(completion), data = std::move(data),
                      response = std::move(response), error = std::move(error)]() mutable {
            completion(std::move(data), std::move(response), std::move(error));
        });
    }

    const DiagnosticsRequest request_;
    DiagnosticsCompletion completion_;
    const std::shared_ptr<DiagnosticsSerialQueue> queue_;
    std::mutex mutex_;
    bool resumed_ = false;
    bool finished_ = false;
    std::shared_ptr<DiagnosticsURLProtocol> protocol_;
    std::optional<DiagnosticsResponse> response_;
    QByteArray data_;
    DiagnosticsCompletion pending_;
};

DiagnosticsClientSession::DiagnosticsClientSession(std::string epoch)
    : epoch_(std::move(epoch)), queue_(std::make_shared<DiagnosticsSerialQueue>()) {}

DiagnosticsClientSession::~DiagnosticsClientSession() {
    invalidateAndCancel();
}

std::shared_ptr<DiagnosticsTask> DiagnosticsClientSession::dataTask(DiagnosticsRequest request,
                                                                    DiagnosticsCompletion completion) {
    request.setValue(QByteArray(DiagnosticsHTTPGate::epochHeader), QByteArray::fromStdString(epoch_));
    auto task = std::make_shared<Task>(std::move(request), std::move(completion), queue_);
    bool invalidated = false;
    {
        const std::lock_guard lock(mutex_);
        invalidated = invalidated_;
        if (!invalidated) {
            // Entries of destroyed tasks go whenever a new one is added, so the list does not grow
            // with every load: of three entries with two expired, one stays beside the new one.
            std::erase_if(tasks_, [](const std::weak_ptr<Task>& entry) { return entry.expired(); });
            tasks_.push_back(task);
        }
    }
    // The caller still gets a task, whose completion is answered as cancelled even if it is never
    // resumed.
    if (invalidated) task->cancel();
    return task;
}

void DiagnosticsClientSession::invalidateAndCancel() {
    std::vector<std::weak_ptr<Task>> tasks;
    {
        const std::lock_guard lock(mutex_);
        invalidated_ = true;
        // Emptied under the lock and cancelled outside it. A task made at the same moment is
        // either in this list or sees invalidated_ in dataTask, so none slips through.
        tasks.swap(tasks_);
    }
    for (const std::weak_ptr<Task>& entry : tasks) {
        if (const std::shared_ptr<Task> task = entry.lock()) task->cancel();
    }
}

}  // namespace tessaryn_diagnostics
