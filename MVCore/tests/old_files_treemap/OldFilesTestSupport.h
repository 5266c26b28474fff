// Fixtures of the Old Files and treemap tests: engine calls that run at
// once except those of one kind (searches, say) held on demand, so a test
// can look at the model while such a call runs, and a search control that
// reports a set examined count.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore::testing {

// Engine calls run on a thread of their own and come back through the event
// loop; calls of one kind wait while `holding` until released, so a test can
// act while one is under way, and calls of the other kinds overtake it.
class CallsOnHold : public EngineCallExecutor {
public:
    explicit CallsOnHold(EngineCallKind held) : heldKind_(held), installed_(*this) {}
    CallsOnHold(const CallsOnHold&) = delete;
    CallsOnHold& operator=(const CallsOnHold&) = delete;
    ~CallsOnHold() override { releaseCalls(); }

    bool holding = false;

    void submit(EngineCallKind kind, std::function<void()> job, ResumeOnce waiting) override {
        if (holding && kind == heldKind_) {
            held_.push_back({std::move(job), waiting});
            return;
        }
        runThenResumeFromTheLoop(std::move(job), waiting);
    }

    std::size_t heldCalls() const { return held_.size(); }

    // Lets the oldest held call run.
    void releaseOldestCall() {
        Held call = std::move(held_.front());
        held_.erase(held_.begin());
        runThenResumeFromTheLoop(std::move(call.job), call.waiting);
    }

    void releaseCalls() {
        holding = false;
        for (Held& call : std::exchange(held_, {}))
            runThenResumeFromTheLoop(std::move(call.job), call.waiting);
    }

private:
    struct Held {
        std::function<void()> job;
        ResumeOnce waiting;
    };
    EngineCallKind heldKind_;
    ScopedEngineCallExecutor installed_;
    std::vector<Held> held_;
};

// Searches held on demand.
class SearchesOnHold final : public CallsOnHold {
public:
    SearchesOnHold() : CallsOnHold(EngineCallKind::search) {}

    std::size_t heldSearches() const { return heldCalls(); }
    void releaseOldestSearch() { releaseOldestCall(); }
    void releaseSearches() { releaseCalls(); }
};

class ScriptedSearchControl final : public OldFilesSearchControlling {
public:
    std::atomic<std::uint64_t> examined = 0;
    mutable std::atomic<int> progressCalls = 0;
    mutable int cancels = 0;

    void cancelLargeOld() const override { ++cancels; }
    mvengine::LargeOldProgress largeOldProgress() const override {
        ++progressCalls;
        return {.running = true, .examined = examined};
    }
};

}  // namespace mvcore::testing
