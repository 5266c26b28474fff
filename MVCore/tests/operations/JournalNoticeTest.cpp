/*
 * Builds interrupted-operations notices from hand-made journal reports and compares their wording,
 * then exercises the mock last-scan store that can hold a load at a gate or fail it. The two small
 * builders turn lists of item states into a report, so a test case is little more than its states
 * and the expected text. The store tests run a load on a second thread, or switch failure on and
 * off, and read the load counter to see when a load was counted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MVCore/operations/JournalNotice.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using mvengine::JournalOpenReport;
using mvengine::ReconciledItem;
using mvengine::ReconciledOperation;
using mvengine::ReconciledState;

// All operations share the id "op" and all items the id "item", so the expected numbers only come
// out if the notice counts entries and not distinct ids.
ReconciledOperation operation(std::vector<ReconciledState> states) {
    ReconciledOperation made{.operationId = "op", .items = {}};
    for (ReconciledState state : states)
        made.items.push_back(ReconciledItem{.itemId = "item", .state = state});
    return made;
}

JournalOpenReport report(std::vector<ReconciledOperation> reconciled, std::uint32_t corruptRecords = 0,
                         std::uint64_t truncatedTailBytes = 0) {
    JournalOpenReport made;
    made.reconciled = std::move(reconciled);
    made.corruptRecords = corruptRecords;
    made.truncatedTailBytes = truncatedTailBytes;
    return made;
}

TEST(InterruptedOperationsNoticeTest, AReportWithNothingToTellGivesNoNotice) {
    JournalOpenReport retained;
    // A report whose only non-default field is the retention count is not worth a notice, however
    // large that count is.
    retained.droppedByRetention = 12;
    EXPECT_EQ(InterruptedOperationsNotice::make(retained), std::nullopt);
}

TEST(InterruptedOperationsNoticeTest, TitlesAndMessagesFollowTheCounts) {
    using enum ReconciledState;
    const QString unreadable = QStringLiteral(
        "Some of the cleanup history could not be read, so an interrupted cleanup may not be listed.");
    struct Case {
        const char* name;
        JournalOpenReport report;
        QString title;
        QString message;
    };
    // Item counts are summed over all operations: {InPlace, Missing} and {InPlace, InPlace} give 3
    // in place and 1 missing under the title for 2. The last case lists its states out of order,
    // so the message order cannot come from the input. Corrupt records or a torn tail alone are
    // enough for the unreadable sentence.
    const Case cases[] = {
        {"two operations, three in place and one missing",
         report({operation({InPlace, Missing}), operation({InPlace, InPlace})}),
         "2 cleanups were interrupted",
         "3 items are still in place; 1 item is no longer at its original location."},
        {"only corrupt records", report({}, 2), "Some cleanup history could not be read", unreadable},
        {"one operation without items", report({operation({})}), "A cleanup was interrupted",
         "No item was recorded for it."},
        {"one operation without items and a torn tail", report({operation({})}, 0, 17),
         "A cleanup was interrupted", "No item was recorded for it. " + unreadable},
        {"one unverifiable item", report({operation({Unverifiable})}), "A cleanup was interrupted",
         "1 item could not be checked."},
        {"four unverifiable items",
         report({operation({Unverifiable, Unverifiable, Unverifiable, Unverifiable})}),
         "A cleanup was interrupted", "4 items could not be checked."},
        {"every state, in the fixed order",
         report({operation({Unverifiable, Replaced, Missing, InPlace, Replaced})}),
         "A cleanup was interrupted",
         "1 item is still in place; 1 item is no longer at its original location; 2 items have a different "
         "file at "
         "their location now; 1 item could not be checked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notice = InterruptedOperationsNotice::make(c.report);
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->title(), c.title);
        EXPECT_EQ(notice->message(), c.message);
    }
}

TEST(InterruptedOperationsNoticeTest, ManyOperationsAreCountedWithoutGrouping) {
    // The title must hold the plain digits "1000", without a thousands separator.
    const auto notice =
        InterruptedOperationsNotice::make(report(std::vector<ReconciledOperation>(1000, operation({}))));
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->operationCount, 1000);
    EXPECT_EQ(notice->title(), "1000 cleanups were interrupted");
}

TEST(MockLastScanStoreTest, AGatedLoadWaitsForItsReleaseAndIsCountedWhileWaiting) {
    mvengine::LastScanRecord record;
    record.completedAtSecs = 42;
    MockLastScanStore store(record, true, true);
    // Atomic because the loader writes it while the test reads it; the plain answer is read only
    // after the join.
    std::atomic<bool> done = false;
    std::optional<mvengine::EngineResult<std::optional<mvengine::LastScanRecord>>> answer;
    std::thread loader([&] {
        answer = store.lastScanLoad();
        done = true;
    });
    while (store.loadCount() == 0) std::this_thread::yield();
    // The loop above ends once the load is counted, so the count rises before the gate opens.
    EXPECT_FALSE(done) << "the load waits at the gate";
    // Must come before the join, which would otherwise wait for a load still held at the gate.
    store.release();
    loader.join();
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_EQ(answer->value(), record);
    EXPECT_EQ(store.loadCount(), 1);
}

TEST(MockLastScanStoreTest, AFailingLoadIsCountedBeforeItFails) {
    MockLastScanStore store(std::nullopt, false, false);
    EXPECT_FALSE(store.recordsLastScan());
    store.fail(true);
    EXPECT_EQ(store.lastScanLoad().error(), mvengine::EngineError::Unsupported);
    EXPECT_EQ(store.loadCount(), 1);
    store.fail(false);
    // A successful load without a record is an empty optional inside the result, which is
    // different from the error above.
    EXPECT_EQ(store.lastScanLoad().value(), std::nullopt);
}

}  // namespace
}  // namespace mvcore
