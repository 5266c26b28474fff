// Helpers for the tests of the mutation machinery: a fake executor over a
// small table of confirmed plans that journals into a fake sink, a gate that
// holds an item's physical step until the test opens it, and a worker
// spawner that can hold workers back, refuse, and tell when workers ended.
// Nothing here waits for time: every wait is on a condition the test itself
// brings about.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lifecycle/mutation_executor.h"
#include "lifecycle/mutation_lifecycle.h"

namespace mvengine::mutation_testing {

using mutation_lifecycle::ItemGuard;
using mutation_lifecycle::MutationExecutor;
using mutation_lifecycle::MutationRequest;
using mutation_lifecycle::Operation;
using mutation_lifecycle::PreparedAdmission;
using mutation_lifecycle::StopFlag;

// A one-shot gate: `wait` blocks until `open`.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Blocks until the run's stage is `wanted`.
inline void await_stage(const Operation& run, MutationStage wanted) {
    for (MutationStage seen = run.status().stage; seen != wanted; seen = run.status().stage) {
        run.await_stage_change(seen);
    }
}

// One planned item of the fake executor: what its physical step really does,
// and optionally a gate the step waits at.
struct FakeItem {
    std::string id;
    ItemOutcome truth = ItemOutcomeTrashed{.dest = "Trash"};
    std::shared_ptr<Gate> gate;
};

inline FakeItem fake_item(std::string id, ItemOutcome truth = ItemOutcomeTrashed{.dest = "Trash"},
                          std::shared_ptr<Gate> gate = nullptr) {
    return FakeItem{.id = std::move(id), .truth = std::move(truth), .gate = std::move(gate)};
}

// A plan of the fake table.
struct FakePlan {
    std::string token;
    std::string operationId;
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    bool spent = false;
    int restores = 0;
};

// An executor over a table of confirmed plans. Its run journals into a fake
// sink (`journal`) as the real executor journals: a begin before any item,
// one record per item with what really happened, then the end.
class FakeExecutor : public MutationExecutor {
public:
    // The script of the next runs.
    std::vector<FakeItem> items = {fake_item("a"), fake_item("b")};
    std::optional<EngineError> failBeforeBegin;
    std::optional<EngineError> failAfterBegin;
    bool throwAfterBegin = false;
    bool endDurable = true;
    // Answers of the next finalization retries, in order; success when empty.
    std::deque<EngineResult<void>> retryAnswers;
    // The kind of result a run returns; the request's kind when absent.
    std::optional<MutationKind> resultKind;

    void add_plan(const std::string& planId, const std::string& token, const std::string& operationId) {
        std::lock_guard lock(mutex_);
        plans_[planId] = FakePlan{.token = token, .operationId = operationId};
    }
    FakePlan plan(const std::string& planId) {
        std::lock_guard lock(mutex_);
        return plans_.at(planId);
    }
    // The plan's own cancel, as the plan table's cancel call raises it.
    void cancel_plan(const std::string& planId) { plan(planId).stop->store(true); }

    int runs() const { return runs_.load(); }
    std::vector<ItemResult> journal() {
        std::lock_guard lock(mutex_);
        return journal_;
    }
    std::string worker_name() {
        std::lock_guard lock(mutex_);
        return workerName_;
    }

    EngineResult<PreparedAdmission> prepare_admission(const MutationRequest& request) override {
        std::lock_guard lock(mutex_);
        auto found = plans_.find(request.planId);
        if (found == plans_.end()) return std::unexpected(EngineError::InvalidPlan);
        if (found->second.spent || found->second.token != request.token)
            return std::unexpected(EngineError::NotConfirmed);
        const std::string planId = request.planId;
        const std::string token = request.token;
        return PreparedAdmission{
            .operationId = found->second.operationId,
            .stopFlag = found->second.stop,
            .claim = [this, planId, token]() -> EngineResult<void> {
                std::lock_guard claimLock(mutex_);
                FakePlan& plan = plans_.at(planId);
                if (plan.spent || plan.token != token) return std::unexpected(EngineError::NotConfirmed);
                plan.spent = true;
                return {};
            },
            .restore =
                [this, planId] {
                    std::lock_guard restoreLock(mutex_);
                    FakePlan& plan = plans_.at(planId);
                    plan.spent = false;
                    ++plan.restores;
                },
        };
    }

    EngineResult<MutationFinalResult> run(const MutationRequest& request, Operation& operation) override {
        ++runs_;
        note_worker_name();
        if (failBeforeBegin) return std::unexpected(*failBeforeBegin);

        std::vector<ItemResult> results;
        // A journal that refuses to begin once a stop was requested: nothing
        // moves and every item is skipped.
        if (operation.stop_requested()) {
            for (const FakeItem& item : items) {
                results.push_back({item.id, ItemOutcomeSkipped{SkipReason::JournalUnavailable}});
            }
            return result_of(request, operation, std::move(results));
        }
        operation.mark_begun();
        if (throwAfterBegin) throw std::runtime_error("executor fault");
        if (failAfterBegin) return std::unexpected(*failAfterBegin);

        for (const FakeItem& item : items) {
            if (operation.stop_requested()) {
                record(item.id, ItemOutcomeCancelled{});
                results.push_back({item.id, ItemOutcomeCancelled{}});
                continue;
            }
            ItemGuard guard = operation.item_guard();
            if (item.gate) item.gate->wait();
            const auto verdict = mutation_lifecycle::item_verdict(item.truth, guard.finish_step());
            record(item.id, verdict.journalled);
            results.push_back({item.id, verdict.reported});
        }
        if (endDurable) {
            operation.mark_ended();
        } else {
            commitPending_ = true;
        }
        return result_of(request, operation, std::move(results));
    }

    bool commit_pending() override { return commitPending_.load(); }

    EngineResult<void> retry_pending_commit(const std::string&) override {
        std::lock_guard lock(mutex_);
        if (!retryAnswers.empty()) {
            EngineResult<void> answer = retryAnswers.front();
            retryAnswers.pop_front();
            if (!answer) return answer;
        }
        commitPending_ = false;
        return {};
    }

private:
    void record(const std::string& id, const ItemOutcome& outcome) {
        std::lock_guard lock(mutex_);
        journal_.push_back({id, outcome});
    }

    void note_worker_name() {
        char name[16] = {};
        (void)pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(mutex_);
        workerName_ = name;
    }

    MutationFinalResult result_of(const MutationRequest& request, const Operation& operation,
                                  std::vector<ItemResult> results) const {
        const std::string operationId = operation.identity().operationId;
        switch (resultKind.value_or(request.kind)) {
        case MutationKind::Cleanup: {
            CleanupResult result;
            result.planId = request.planId;
            result.operationId = operationId;
            result.items = std::move(results);
            return MutationFinalResultCleanup{std::move(result)};
        }
        case MutationKind::Uninstall: {
            UninstallResult result;
            result.planId = request.planId;
            result.operationId = operationId;
            result.items = std::move(results);
            return MutationFinalResultUninstall{std::move(result)};
        }
        case MutationKind::EmptyTrash: {
            EmptyTrashResult result;
            result.planId = request.planId;
            result.operationId = operationId;
            return MutationFinalResultEmptyTrash{std::move(result)};
        }
        }
        return MutationFinalResultCleanup{};
    }

    std::mutex mutex_;
    std::map<std::string, FakePlan> plans_;  // guarded by mutex_
    std::vector<ItemResult> journal_;        // guarded by mutex_
    std::string workerName_;                 // guarded by mutex_
    std::atomic<int> runs_{0};
    std::atomic<bool> commitPending_{false};
};

// Worker threads the test controls: held back until `open`, refused on
// request, and counted when their body has ended.
class TestSpawner {
public:
    using Spawner = std::function<std::optional<std::thread>(std::function<void()>)>;

    void hold() {
        std::lock_guard lock(state_->mutex);
        state_->held = true;
    }
    void open() {
        {
            std::lock_guard lock(state_->mutex);
            state_->held = false;
        }
        state_->changed.notify_all();
    }
    void refuse_next() {
        std::lock_guard lock(state_->mutex);
        state_->refuse = true;
    }
    // Blocks until `count` workers have ended.
    void await_ended(int count) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->ended >= count; });
    }

    Spawner spawner() const {
        return [state = state_](std::function<void()> body) -> std::optional<std::thread> {
            {
                std::lock_guard lock(state->mutex);
                if (std::exchange(state->refuse, false)) return std::nullopt;
            }
            return std::thread([state, body = std::move(body)] {
                {
                    std::unique_lock lock(state->mutex);
                    state->changed.wait(lock, [&] { return !state->held; });
                }
                body();
                {
                    std::lock_guard lock(state->mutex);
                    ++state->ended;
                }
                state->changed.notify_all();
            });
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool refuse = false;
        int ended = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace mvengine::mutation_testing
