// The large files step of the sections after a completed scan: what the
// store asks the large files finder for.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "StoreTestSupport.h"

namespace mvcore::testing {
namespace live_app_store_large_step_test {

using mvengine::EngineError;
using mvengine::EngineResult;

// Records every search it is asked for and answers an empty result.
class RecordingLargeFinder final : public LargeFileFinding {
public:
    struct Request {
        std::string sessionId;
        mvengine::LargeOldQuery query;
    };

    // The interface makes a search const, so the record it keeps has to be mutable. The list and
    // its lock sit behind one mutex, and a search on another thread cannot push while the test
    // reads.
    EngineResult<mvengine::LargeOldResult> findLargeOld(const std::string& sessionId,
                                                        const mvengine::LargeOldQuery& query) const override {
        const std::lock_guard lock(mutex_);
        requests_.push_back({sessionId, query});
        return mvengine::LargeOldResult{};
    }

    // Returns a copy made under the lock, so a later search that grows the vector cannot disturb
    // what the caller holds.
    std::vector<Request> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<Request> requests_;
};

TEST(LiveAppStoreLargeStepTest, TheLargeFilesStepAsksForTheSectionsQueryOfTheCompletedSession) {
    FinishingEngineCalls calls;
    TemporaryStore folders;
    const auto engine = std::make_shared<ScriptedEngine>();
    engine->domain = folders.domain();
    engine->beginStartupSessionAnswer = [](const std::string&, const std::vector<std::string>&) {
        return EngineResult<std::vector<mvengine::RootHandle>>{};
    };
    // The first poll already carries the completed terminal, so one settle() takes the scan to its
    // end. The polled id is echoed in both the progress and the snapshot, which ties the
    // completion to the session that was started.
    engine->pollScanAnswer = [](const std::string& id) -> EngineResult<mvengine::ScanBatch> {
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = id;
        snapshot.allocatedBytes = 4096;
        mvengine::ScanBatch batch;
        batch.progress.sessionId = id;
        batch.terminal = mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}};
        return batch;
    };
    const auto clock = std::make_shared<ManualScheduler>();
    const auto finder = std::make_shared<RecordingLargeFinder>();
    LiveAppStore::Options options = quietOptions(nullptr, std::make_shared<ScriptedActivity>());
    options.scheduler = clock;
    options.largeFinder = finder;
    LiveAppStore app(engine, std::move(options));

    const ScanStartOutcome outcome = app.startScan({});
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(outcome.value));
    settle();
    ASSERT_TRUE(app.state().sessionID().has_value());
    const std::string session = app.state().sessionID()->toStdString();
    // The steps before it end at their first answer; each wait is a tick.
    for (int tick = 0; tick < 40 && finder->requests().empty(); ++tick) {
        // At most 40 ticks of 0.05 s, so 2 s on the manual clock. The loop ends as soon as a
        // search is recorded, and a step that never asks fails the size check below instead of
        // hanging.
        clock->advance(0.05);
        settle();
    }

    const std::vector<RecordingLargeFinder::Request> requests = finder->requests();
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().sessionId, session);
    // The whole query is compared, so a field not set here has to keep its default. The numbers
    // are written out because a comparison with largeOldSectionQuery() alone would still pass if
    // that function changed.
    mvengine::LargeOldQuery section;
    section.minBytes = 50'000'000;
    section.maxResults = 1000;
    EXPECT_EQ(requests.front().query, section)
        << "at least 50,000,000 bytes, at most 1000 rows, nothing else";
    EXPECT_EQ(requests.front().query, largeOldSectionQuery());
    // The finder answered a default result, hence the empty braces after the session.
    EXPECT_EQ(app.large().phase(),
              LiveLargeModel::Phase(LiveLargeModel::Phases::Ready{QString::fromStdString(session), {}}));
}

}  // namespace live_app_store_large_step_test
}  // namespace mvcore::testing
