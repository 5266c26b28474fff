// Fixtures of the Old Files tests: engine calls that run at once except
// searches held on demand, so a test can look at the model while a search
// runs, and a search control that reports a set examined count.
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
// loop; searches wait while `holding` until `releaseSearches`, so a test can
// act while one runs.
class SearchesOnHold final : public EngineCallExecutor {
public:
    SearchesOnHold() : installed_(*this) {}
    SearchesOnHold(const SearchesOnHold&) = delete;
    SearchesOnHold& operator=(const SearchesOnHold&) = delete;
    ~SearchesOnHold() override { releaseSearches(); }

    bool holding = false;

    void submit(EngineCallKind kind, std::function<void()> job, std::coroutine_handle<> waiting) override {
        if (holding && kind == EngineCallKind::search) {
            held_.push_back({std::move(job), waiting});
            return;
        }
        runThenResumeFromTheLoop(std::move(job), waiting);
    }

    std::size_t heldSearches() const { return held_.size(); }

    // Lets the oldest held search run.
    void releaseOldestSearch() {
        Held call = std::move(held_.front());
        held_.erase(held_.begin());
        runThenResumeFromTheLoop(std::move(call.job), call.waiting);
    }

    void releaseSearches() {
        holding = false;
        for (Held& call : std::exchange(held_, {}))
            runThenResumeFromTheLoop(std::move(call.job), call.waiting);
    }

private:
    struct Held {
        std::function<void()> job;
        std::coroutine_handle<> waiting;
    };
    ScopedEngineCallExecutor installed_;
    std::vector<Held> held_;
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
