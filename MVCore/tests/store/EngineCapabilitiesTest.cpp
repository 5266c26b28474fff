/*
 * Wraps one scripted engine in the adapter and calls it through four capability interfaces in
 * turn. One call must bring back a prepared report, two an engine error, and the last a plain
 * false.
 */
#include <gtest/gtest.h>

#include <memory>

#include "MVCore/store/EngineCapabilities.h"
#include "ScriptedEngine.h"

namespace mvcore {
namespace {

// The adapter passes the engine's answers and errors through unchanged, to
// whichever capability the store handed it as.
TEST(EngineCapabilitiesTest, ForwardsAnswersAndErrorsUnchanged) {
    const auto engine = std::make_shared<testing::ScriptedEngine>();
    mvengine::JournalOpenReport report;
    // A count of 3 marks the report, so an adapter that made up a blank one would fail the
    // comparison.
    report.corruptRecords = 3;
    engine->journalAnswer = report;
    const auto adapter = std::make_shared<EngineCapabilities>(engine);

    const std::shared_ptr<JournalOpening> journal = adapter;
    EXPECT_EQ(journal->openJournal(), mvengine::EngineResult<mvengine::JournalOpenReport>(report));
    const std::shared_ptr<LargeFileFinding> large = adapter;
    // The test scripts no answer here, so the error comes from the engine double through the
    // adapter.
    EXPECT_EQ(large->findLargeOld("s", {}).error(), mvengine::EngineError::Unsupported);
    const std::shared_ptr<CleanupRunning> cleanup = adapter;
    EXPECT_EQ(cleanup->pollMutation("op").error(), mvengine::EngineError::Unsupported);
    const std::shared_ptr<LastScanStoring> lastScan = adapter;
    EXPECT_FALSE(lastScan->recordsLastScan());
}

}  // namespace
}  // namespace mvcore
