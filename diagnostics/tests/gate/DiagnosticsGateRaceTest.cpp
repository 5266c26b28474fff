// Loads of several client sessions running while gates come and go: every
// load ends once, with the gate's answer or as cancelled, and nothing races
// or deadlocks. A scripted session stands in for the network; the thread
// sanitizer build runs this test to check the locking.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GateTestSupport.h"
#include "diagnostics/gate/DiagnosticsClientSession.h"
#include "diagnostics/gate/DiagnosticsHTTPGate.h"
#include "diagnostics/gate/DiagnosticsURLProtocol.h"
#include "diagnostics/loading/DiagnosticsSerialQueue.h"

namespace tessaryn_diagnostics {
namespace {

using namespace tessaryn_diagnostics::testing;

// Answers 200 on its own queue, except every third request, which it holds
// until it is cancelled.
class ScriptedSession final : public DiagnosticsSession {
public:
    std::shared_ptr<DiagnosticsTask> dataTask(DiagnosticsRequest, DiagnosticsCompletion completion) override {
        // fetch_add returns the count before this request, so requests 0 and 1 are answered and
        // request 2 is held, then 5, 8 and so on.
        const bool hold = requests_.fetch_add(1) % 3 == 2;
        auto task = std::make_shared<Task>(queue_, std::move(completion), hold);
        bool invalidated = false;
        {
            // Reading the flag and storing the task under one lock leaves no gap: either
            // invalidateAndCancel() finds the task in tasks_, or this call sees the flag and
            // cancels it. Otherwise a held task added after the swap could wait forever.
            const std::lock_guard lock(mutex_);
            invalidated = invalidated_;
            tasks_.push_back(task);
        }
        if (invalidated) task->cancel();
        return task;
    }

    void invalidateAndCancel() override {
        std::vector<std::shared_ptr<Task>> tasks;
        {
            const std::lock_guard lock(mutex_);
            invalidated_ = true;
            // Swapped out so that the cancelling runs outside mutex_; the list also holds tasks
            // that have already ended, for which cancel() changes nothing.
            tasks.swap(tasks_);
        }
        for (const auto& task : tasks) task->cancel();
    }

private:
    class Task final : public DiagnosticsTask, public std::enable_shared_from_this<Task> {
    public:
        Task(std::shared_ptr<DiagnosticsSerialQueue> queue, DiagnosticsCompletion completion, bool hold)
            : queue_(std::move(queue)), completion_(std::move(completion)), hold_(hold) {}

        void resume() override {
            if (hold_) return;
            // The queued call shares ownership of the task, which therefore lives until the call
            // has run even if everyone else has let go of it.
            queue_->post([self = shared_from_this()] {
                self->answer(QByteArrayLiteral("accepted"), DiagnosticsResponse{.status = 200}, std::nullopt);
            });
        }
        void cancel() override {
            queue_->post([self = shared_from_this()] {
                self->answer(std::nullopt, std::nullopt, DiagnosticsLoadErrorCancelled{});
            });
        }

    private:
        void answer(std::optional<QByteArray> data, std::optional<DiagnosticsResponse> response,
                    std::optional<DiagnosticsLoadError> error) {
            DiagnosticsCompletion completion;
            {
                // Whichever queued call runs first takes the completion; a later one finds it null
                // and does nothing. The explicit null matters because a moved-from callable need
                // not be empty. The completion is called after the lock is released, so it may
                // reach back into the task.
                const std::lock_guard lock(mutex_);
                completion = std::move(completion_);
                completion_ = nullptr;
            }
            if (completion) completion(std::move(data), std::move(response), std::move(error));
        }

        const std::shared_ptr<DiagnosticsSerialQueue> queue_;
        std::mutex mutex_;
        DiagnosticsCompletion completion_;
        const bool hold_;
    };

    // Shared with every task, so the queue outlives the session for as long as a task needs it.
    const std::shared_ptr<DiagnosticsSerialQueue> queue_ = std::make_shared<DiagnosticsSerialQueue>();
    std::atomic<std::size_t> requests_ = 0;
    std::mutex mutex_;
    bool invalidated_ = false;
    std::vector<std::shared_ptr<Task>> tasks_;
};

TEST(DiagnosticsGateRaceTest, LoadsEndOnceWhileGatesAreRegisteredUnregisteredAndRetired) {
    const std::vector<std::string> epochs = {"6F9619FF-8B86-4011-B42D-00C04FC964FF",
                                             "0E7B2A55-1C3D-4F6E-8A9B-0C1D2E3F4A5B",
                                             "1B4E28BA-2FA1-41D2-883F-0016D3CCA427"};
    const QUrl endpoint(QStringLiteral("https://o1.ingest.invalid/api/42/envelope/"));
    constexpr int loaders = 4;
    constexpr int loadsEach = 150;
    constexpr int generations = 120;

    std::atomic<int> answered = 0;
    std::atomic<int> cancelled = 0;
    std::atomic<int> unexpected = 0;
    std::atomic<int> running = loaders;
    std::vector<std::thread> threads;
    for (int loader = 0; loader < loaders; ++loader) {
        // The counters and epochs are captured by reference, which holds because the threads are
        // joined before the test returns; `loader` is copied because the loop changes it.
        threads.emplace_back([&, loader] {
            std::vector<std::unique_ptr<DiagnosticsClientSession>> sessions;
            for (const std::string& id : epochs)
                sessions.push_back(std::make_unique<DiagnosticsClientSession>(id));
            for (int load = 0; load < loadsEach; ++load) {
                const OutcomeProbe probe;
                // Loader 1 goes through epochs 1, 2, 0, 1 and so on. The shift spreads the loaders
                // over the epochs, with loaders 0 and 3 always on the same one.
                DiagnosticsClientSession& session =
                    *sessions[static_cast<std::size_t>(loader + load) % epochs.size()];
                const auto task = session.dataTask(
                    envelopeRequest(endpoint, QByteArrayLiteral("envelope"), false), probe.completion());
                task->resume();
                // Loads 0, 7 and so on up to 147 are cancelled at once, 22 for each loader. The
                // cancel races with the answer, so either outcome counts as correct.
                if (load % 7 == 0) task->cancel();
                const Outcome outcome = probe.wait();
                if (outcome.cancelled()) {
                    ++cancelled;
                } else if (outcome.response && outcome.response->status == 200) {
                    ++answered;
                } else {
                    ++unexpected;
                }
                // The probe keeps the first outcome only, so a second completion shows up just in
                // its call count.
                if (probe.calls() != 1) ++unexpected;
            }
            --running;
        });
    }

    const auto identity = [](const QByteArray& body, bool) { return std::optional<QByteArray>(body); };
    // At least 120 passes, 40 for each epoch, and more while a loader still runs. Each pass
    // retires its own gate, which is what ends a held request that its loader did not cancel.
    for (int generation = 0; generation < generations || running > 0; ++generation) {
        const std::string& id = epochs[static_cast<std::size_t>(generation) % epochs.size()];
        const auto gate =
            DiagnosticsHTTPGate::make(id, endpoint, identity, std::make_shared<ScriptedSession>());
        // One gate at most is registered at a time, so loads for the other two epochs meet none
        // and end as cancelled.
        DiagnosticsURLProtocol::registerGate(id, gate);
        std::this_thread::yield();
        // Withdrawal's order: retire, then unregister.
        gate->retire();
        DiagnosticsURLProtocol::unregisterGate(id);
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(unexpected, 0);
    // 4 * 150 = 600 loads, each counted under one outcome.
    EXPECT_EQ(answered + cancelled, loaders * loadsEach);
}

}  // namespace
}  // namespace tessaryn_diagnostics
