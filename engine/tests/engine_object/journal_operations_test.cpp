// The engine's journal operations: the idle permit, the configuration check
// and the journal behind them.
#include <gtest/gtest.h>

#include <string>

#include "MVEngine/MVEngine.h"
#include "cleanup/journal_test_support.h"
#include "engine_object/lib.h"
#include "lifecycle/mutation_lifecycle.h"

namespace mvengine {
namespace {

using journal_testing::TempDir;

// Points the default engine's cleanup configuration at the temporary home. The tests declare the
// folder before the engine, so it outlives the engine.
Engine engine_at(const TempDir& home) {
    Engine engine;
    engine.impl()->cleanup->home = home.path();
    return engine;
}

TEST(JournalOperationsTest, OpenHistoryAndClearThroughTheEngine) {
    TempDir home;
    const Engine engine = engine_at(home);
    auto report = engine.openJournal();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, JournalOpenReport{});
    // Opening again is allowed and gives the same report as the first time.
    EXPECT_EQ(engine.openJournal(), report);
    auto rows = engine.history();
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
    EXPECT_EQ(engine.clearHistory(), 0u);
    EXPECT_EQ(engine.historyRetentionLimit(), 100u);
    // The limit shown to callers must match the one the cleanup configuration holds.
    EXPECT_EQ(engine.impl()->cleanup->max_completed, engine.historyRetentionLimit());
}

TEST(JournalOperationsTest, BusyWhileAMutationHoldsTheDomain) {
    TempDir home;
    const Engine engine = engine_at(home);
    MutationDomain& domain = *engine.impl()->mutation;
    // An idle permit and a running operation must each be enough to refuse the calls, so they are
    // tried separately.
    for (bool idle : {false, true}) {
        {
            // This lock ends with its block, so the Busy answers below come from the recorded
            // state, not from a held mutex.
            auto guard = domain.mutex.lock();
            if (idle) {
                domain.idleHeld = true;
            } else {
                domain.activeOperation = "running";
            }
        }
        EXPECT_EQ(engine.openJournal().error(), EngineError::Busy);
        EXPECT_EQ(engine.history().error(), EngineError::Busy);
        EXPECT_EQ(engine.clearHistory().error(), EngineError::Busy);
        // Both marks are cleared so that the next round starts from a free domain.
        auto guard = domain.mutex.lock();
        domain.activeOperation.reset();
        domain.idleHeld = false;
    }
    EXPECT_TRUE(engine.openJournal());
    auto guard = domain.mutex.lock();
    EXPECT_FALSE(domain.idleHeld) << "the permit is given back";
}

TEST(JournalOperationsTest, UnsupportedWithoutACleanupConfiguration) {
    Engine engine;
    // A default engine has a configuration; without it, the three calls answer Unsupported rather
    // than Busy.
    engine.impl()->cleanup.reset();
    EXPECT_EQ(engine.openJournal().error(), EngineError::Unsupported);
    EXPECT_EQ(engine.history().error(), EngineError::Unsupported);
    EXPECT_EQ(engine.clearHistory().error(), EngineError::Unsupported);
}

}  // namespace
}  // namespace mvengine
