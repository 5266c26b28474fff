// The duplicates step of the sections after a completed scan: what the
// store asks the duplicates finder.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "StoreTestSupport.h"

namespace mvcore::duplicates_step_test {
namespace {

using mvengine::DuplicatesQuery;
using mvengine::DuplicatesResult;
using mvengine::EngineResult;
using mvengine::ScanBatch;
using mvengine::ScanTerminal;
using testing::FinishingEngineCalls;
using testing::ScriptedActivity;
using testing::ScriptedEngine;
using testing::settle;
using testing::TemporaryStore;

// Records every search it is asked for; answers an empty result.
class RecordingDuplicateFinder final : public DuplicateFinding {
public:
    // Equality lets the test compare whole lists of searches, and GoogleTest finds the friend
    // PrintTo by argument lookup, so a mismatch prints readable limits.
    struct Search {
        std::string session;
        DuplicatesQuery query;
        bool operator==(const Search&) const = default;
        friend void PrintTo(const Search& search, std::ostream* out) {
            *out << search.session << ": minBytes " << search.query.minBytes << ", maxGroups "
                 << search.query.maxGroups;
        }
    };

    // The interface makes this const, hence the mutable members. The lock lets a search arrive on
    // one thread while the test reads the list on another.
    EngineResult<DuplicatesResult> findDuplicates(const std::string& sessionId,
                                                  const DuplicatesQuery& query) const override {
        const std::lock_guard lock(mutex_);
        searches_.push_back({sessionId, query});
        return DuplicatesResult{};
    }
    void cancelDuplicates(const std::string&) const override {}

    // Returns a copy made under the lock, so the caller can go through it while further searches
    // are recorded.
    std::vector<Search> searches() const {
        const std::lock_guard lock(mutex_);
        return searches_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<Search> searches_;
};

// A store over the scripted engine whose scans of the startup disk complete
// at the first poll, and whose duplicates finder records.
struct DuplicatesStepRoad {
    // Members are destroyed in reverse order: this one, declared first, outlives the engine, the
    // clock, the finder and the store.
    FinishingEngineCalls calls;
    TemporaryStore folders;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<RecordingDuplicateFinder> finder = std::make_shared<RecordingDuplicateFinder>();
    std::unique_ptr<LiveAppStore> app;

    // The engine's answers are scripted before the store is built on it, so no call from the store
    // can meet an unscripted one of these.
    DuplicatesStepRoad() {
        engine->domain = folders.domain();
        engine->beginStartupSessionAnswer = [](const std::string&, const std::vector<std::string>&) {
            return EngineResult<std::vector<mvengine::RootHandle>>{};
        };
        // Echoes the polled id into both the progress and the snapshot, so the completed scan
        // belongs to the session the store started. The terminal is in the first batch, so one
        // poll ends the scan.
        engine->pollScanAnswer = [](const std::string& id) -> EngineResult<ScanBatch> {
            ScanBatch batch;
            batch.progress.sessionId = id;
            mvengine::ScanSnapshot snapshot;
            snapshot.sessionId = id;
            snapshot.allocatedBytes = 4096;
            batch.terminal = ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}};
            return batch;
        };
        LiveAppStore::Options options = testing::quietOptions(nullptr, std::make_shared<ScriptedActivity>());
        // The fixture keeps its own shared pointers to the clock and the finder, so a test can
        // move time and read the searches after the options are moved into the store.
        options.scheduler = clock;
        options.duplicateFinder = finder;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
    }

    // A task still under way ends while the scripted answers it calls live.
    ~DuplicatesStepRoad() {
        app.reset();
        settle();
    }
};

// Drives a scan and all its sections on manual time, then checks the one search the finder
// received and the phase that its empty answer leads to.
TEST(LiveAppStoreDuplicatesStepTest, TheStoreAsksForGroupsOfAMillionBytesAtMostAThousandOfThem) {
    DuplicatesStepRoad road;
    const ScanStartOutcome outcome = road.app->startScan({});
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(outcome.value));
    settle();
    // The sections go one after another, each waited for in steps of 50 ms.
    for (int step = 0; step < 100 && road.app->sectionsSession().has_value(); ++step) {
        // At most 100 steps of 0.05 s pass, 5 s of manual time, so a section that never ends fails
        // the assertion below instead of hanging the test.
        road.clock->advance(0.05);
        settle();
    }
    ASSERT_FALSE(road.app->sectionsSession().has_value()) << "the sections ran to their end";

    const std::string session = road.app->state().sessionID().value().toStdString();
    const DuplicatesQuery section{.minBytes = 1'000'000, .maxGroups = 1000};
    // Comparing the whole list also fails on a second search or on one made for another session.
    const std::vector<RecordingDuplicateFinder::Search> expected = {{session, section}};
    EXPECT_EQ(road.finder->searches(), expected);
    // The shared query function is held to the same limits, so it cannot drift from what the store
    // really asks.
    EXPECT_EQ(duplicatesSectionQuery().minBytes, section.minBytes);
    EXPECT_EQ(duplicatesSectionQuery().maxGroups, section.maxGroups);
    // The finder answered with no groups, and an empty result still counts as ready, not as a
    // failure.
    EXPECT_TRUE(road.app->duplicates().is<LiveDuplicatesModel::Phases::Ready>());
}

}  // namespace
}  // namespace mvcore::duplicates_step_test
