// The in-memory Old Files collaborators the store falls back on and tests
// use: the settings store with its revisions and failure switches, the
// result cache, and the scripted finder.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace old_files_doubles_test {

using mvengine::EngineError;
using mvengine::OldFilesLoadReportLoaded;
using mvengine::OldFilesLoadReportMissing;
using mvengine::OldFilesSettings;
using mvengine::PersistenceError;
using testing::finish;

// Only the age is set and the other fields keep their constructed values, so a test can tell two
// writes apart by their number of days.
OldFilesSettings settingsAged(std::uint32_t days) {
    OldFilesSettings settings;
    settings.ageDays = days;
    return settings;
}

TEST(OldFilesDoublesTest, AStoreWithoutSettingsLoadsTheDefaultsAsMissing) {
    // The second argument is the starting revision. It comes back from the load as 4 although
    // nothing is stored, so a first save has a revision to name.
    MockOldFilesSettingsStore store(std::nullopt, 4);
    const OldFilesSettingsResult loaded = finish(store.load());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, (mvengine::OldFilesSettingsLoad{.revision = 4,
                                                       .settings = mvengine::defaultOldFilesSettings(),
                                                       .report = OldFilesLoadReportMissing{}}));
    // Loading hands out the defaults without writing them back: the store is still empty
    // afterwards.
    EXPECT_EQ(store.stored(), std::nullopt);

    // With settings but no report given, the load reports Loaded. A report passed as the third
    // argument replaces that, whatever the settings are.
    MockOldFilesSettingsStore given(settingsAged(9));
    EXPECT_EQ(finish(given.load())->report, mvengine::OldFilesLoadReport(OldFilesLoadReportLoaded{}));
    MockOldFilesSettingsStore reported(settingsAged(9), 0, mvengine::OldFilesLoadReportRepaired{{"sort"}});
    EXPECT_EQ(finish(reported.load())->report,
              mvengine::OldFilesLoadReport(mvengine::OldFilesLoadReportRepaired{{"sort"}}));
}

TEST(OldFilesDoublesTest, ASaveNeedsTheCurrentRevision) {
    MockOldFilesSettingsStore store(std::nullopt, 3);
    // The save names revision 3, which is the current one, so it goes through and moves the
    // revision to 4. The answer has the same form as a load, so a caller can take the new revision
    // from it without reading again.
    const OldFilesSettingsResult saved = finish(store.save(3, settingsAged(30)));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved,
              (mvengine::OldFilesSettingsLoad{
                  .revision = 4, .settings = settingsAged(30), .report = OldFilesLoadReportLoaded{}}));
    EXPECT_EQ(store.writeCount(), 1);
    EXPECT_EQ(store.currentRevision(), 4u);
    EXPECT_EQ(store.stored(), settingsAged(30));

    // Revision 3 was used up by the save above. Naming it again is a conflict, even though the
    // same caller made both saves.
    EXPECT_EQ(finish(store.save(3, settingsAged(31))), std::unexpected(PersistenceError::Conflict));
    EXPECT_EQ(store.writeCount(), 1) << "a failed save changes nothing";
    EXPECT_EQ(store.currentRevision(), 4u);
    EXPECT_EQ(store.stored(), settingsAged(30));
}

TEST(OldFilesDoublesTest, AnExternalWriteMakesTheEarlierRevisionConflict) {
    MockOldFilesSettingsStore store(settingsAged(10), 1);
    // The write moves the revision from 1 to 2 as a save would, but leaves the write count alone.
    // Tests can therefore count the saves of the code under test by themselves.
    store.simulateExternalWrite(settingsAged(90));
    EXPECT_EQ(store.currentRevision(), 2u);
    EXPECT_EQ(store.writeCount(), 0);
    EXPECT_EQ(finish(store.load())->settings, settingsAged(90));
    // The holder of revision 1 has not seen the 90 days and is refused. The same settings pass on
    // the next line, where revision 2 is named.
    EXPECT_EQ(finish(store.save(1, settingsAged(20))), std::unexpected(PersistenceError::Conflict));
    EXPECT_TRUE(finish(store.save(2, settingsAged(20))).has_value());
}

TEST(OldFilesDoublesTest, FailureSwitchesComeFirst) {
    // The fifth argument is the error that saves answer with. Revision 1 is also stale against 5,
    // so without the switch the answer would be Conflict; getting WriteUncertain shows which check
    // runs first.
    MockOldFilesSettingsStore store(std::nullopt, 5, std::nullopt, std::nullopt,
                                    PersistenceError::WriteUncertain);
    EXPECT_EQ(finish(store.save(1, settingsAged(20))), std::unexpected(PersistenceError::WriteUncertain))
        << "the save error wins over a stale revision";
    EXPECT_EQ(store.currentRevision(), 5u);

    // The switch stays on once set, so a test can make a later reload fail as well as the next
    // load.
    store.simulateLoadFailure(PersistenceError::Corrupt);
    EXPECT_EQ(finish(store.load()), std::unexpected(PersistenceError::Corrupt));
    EXPECT_EQ(finish(store.load()), std::unexpected(PersistenceError::Corrupt)) << "every later load";
}

TEST(OldFilesDoublesTest, TheCacheKeepsOneEntry) {
    MockOldFilesResultCache empty;
    EXPECT_EQ(empty.load(), std::nullopt);
    const OldFilesCachedResult entry = OldFilesCachedResult::make(7, "s", {}, {"/a"}, {});
    // Storing and loading give back an equal entry, and clearing returns the cache to the state it
    // was built in.
    empty.store(entry);
    EXPECT_EQ(empty.load(), entry);
    empty.clear();
    EXPECT_EQ(empty.load(), std::nullopt);

    MockOldFilesResultCache started(entry);
    EXPECT_EQ(started.load(), entry);
}

TEST(OldFilesDoublesTest, TheFinderAnswersInOrderRepeatsItsLastAndRecordsEveryCall) {
    mvengine::LargeOldResult a;
    a.matched = 1;
    mvengine::LargeOldResult b;
    b.matched = 2;
    // Two outcomes serve three calls: the first gets a, the second b, and the third b again
    // because the list has run out.
    MockOldFilesFinder finder({a, b});
    std::atomic<int> calls = 0;
    finder.setOnCall([&] {
        ++calls;
        (void)finder.queries();  // outside the lock: calling back does not deadlock
    });
    mvengine::LargeOldQuery first;
    first.minBytes = 1;
    mvengine::LargeOldQuery second;
    second.minBytes = 2;
    EXPECT_EQ(finder.findLargeOld("s1", first), a);
    EXPECT_EQ(finder.findLargeOld("s2", second), b);
    EXPECT_EQ(finder.findLargeOld("s3", first), b);
    // The hook ran for the repeated answer too, not just for the two scripted ones.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(finder.queries(),
              (std::vector<MockOldFilesFinder::Call>{{"s1", first}, {"s2", second}, {"s3", first}}));

    // An error can be scripted like a result and is handed out as it stands.
    MockOldFilesFinder failing({std::unexpected(EngineError::StaleScan)});
    EXPECT_EQ(failing.findLargeOld("s", first), std::unexpected(EngineError::StaleScan));

    // Without a script there is no last outcome to repeat, so the finder answers Unsupported on
    // each call. No hook is set either, and the calls work without one.
    MockOldFilesFinder silent;
    EXPECT_FALSE(silent.onCall());
    EXPECT_EQ(silent.findLargeOld("s", first), std::unexpected(EngineError::Unsupported));
    EXPECT_EQ(silent.findLargeOld("t", second), std::unexpected(EngineError::Unsupported));
    EXPECT_EQ(silent.queries().size(), 2u) << "failing calls are recorded too";
}

}  // namespace old_files_doubles_test
}  // namespace mvcore
