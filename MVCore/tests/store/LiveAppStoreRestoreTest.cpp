// What the store brings back at launch: the journal check with its notice and
// its failure, the settings, and the last completed scan with the race
// against a scan started while the record loads. The journal and the record
// are opened on real threads, gated where the test needs a call in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <semaphore>
#include <thread>

#include "MVCore/operations/JournalNotice.h"
#include "StoreTestSupport.h"
#include "ThreadedEngineCalls.h"

namespace mvcore::testing {
namespace {

using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::JournalOpenReport;

// The journal as a test sets it: every open is counted and, when gated,
// waits until released.
class GatedJournal final : public JournalOpening {
public:
    // A gated journal starts with no permit in its semaphore, so the open blocks on its own thread
    // until release() is called. An ungated one answers at once.
    explicit GatedJournal(EngineResult<JournalOpenReport> answer, bool gated = false)
        : answer_(std::move(answer)), gated_(gated) {}

    int opens() const { return opens_; }
    void release() { gate_.release(); }

    EngineResult<JournalOpenReport> openJournal() const override {
        // Counted before the wait, so a test can see through opens() that a call has begun while
        // it is still blocked at the gate.
        ++opens_;
        // Each release() lets one open through, so a gated test has to release once for every open
        // it expects.
        if (gated_) gate_.acquire();
        return answer_;
    }

private:
    EngineResult<JournalOpenReport> answer_;
    bool gated_;
    // Atomic because the test thread polls it while the open runs on another thread; mutable, like
    // the gate, because openJournal() is const.
    mutable std::atomic<int> opens_ = 0;
    mutable std::counting_semaphore<> gate_{0};
};

// One operation with one item found missing, enough news for a notice. It is built anew on each
// call, so a test can use it both as the answer and as the expected value.
JournalOpenReport interruptedCleanup() {
    JournalOpenReport report;
    report.reconciled = {mvengine::ReconciledOperation{
        .operationId = "op", .items = {{.itemId = "i", .state = mvengine::ReconciledState::Missing}}}};
    return report;
}

// One row with a total of 1 and a query and search time of its own, so the old files model has a
// result and a stamp to restore.
mvengine::LastScanRecord recordWithOldFiles() {
    mvengine::LastScanRecord record;
    record.completedAtSecs = 1'700'000'000;
    mvengine::LastScanLargeOld largeOld;
    mvengine::LastScanLargeOldRow row;
    row.displayPath = "/home/someone/old.iso";
    row.allocatedBytes = 7;
    largeOld.rows = {row};
    largeOld.totalCount = 1;
    largeOld.query = mvengine::LargeOldQuery{};
    largeOld.query->minBytes = 1;
    largeOld.searchedAtSecs = 1'700'000'000;
    record.largeOld = largeOld;
    return record;
}

// Spins (never sleeps) until a call on another thread has begun.
template <class Condition>
void awaitThread(Condition began) {
    while (!began()) std::this_thread::yield();
}

// A store without settings over the scripted engine: its scans begin on the
// startup disk and then poll a busy engine on the manual clock, so a started
// scan keeps running.
struct RestoreRig {
    ThreadedEngineCalls calls;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<GatedJournal> journal;
    std::shared_ptr<MockLastScanStore> lastScan;
    std::unique_ptr<LiveAppStore> app;

    // The rig keeps its own share of the journal and the record store, so tests can read their
    // counts and release them after the store has taken its options.
    RestoreRig(std::shared_ptr<GatedJournal> journalGiven, std::shared_ptr<MockLastScanStore> lastScanGiven)
        : journal(std::move(journalGiven)), lastScan(std::move(lastScanGiven)) {
        engine->capabilitiesAnswer.trash = true;
        // A default EngineResult holds a value, here an empty list of roots, so beginning a scan
        // succeeds.
        engine->beginStartupSessionAnswer = [](const std::string&, const std::vector<std::string>&) {
            return EngineResult<std::vector<mvengine::RootHandle>>{};
        };
        // Busy on every poll means that no batch and no end ever arrive, so isScanning() stays
        // true once a scan has started.
        engine->pollScanAnswer = [](const std::string&) -> EngineResult<mvengine::ScanBatch> {
            return std::unexpected(EngineError::Busy);
        };
        LiveAppStore::Options options = quietOptions(nullptr, std::make_shared<ScriptedActivity>());
        options.journal = journal;
        options.lastScanStore = lastScan;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
    }

    ~RestoreRig() {
        // The store goes before the remaining threaded calls are finished, so a call still in
        // flight at the end of a test completes with the store already gone.
        app.reset();
        calls.finishAll();
    }
};

RestoreRig journalRig(EngineResult<JournalOpenReport> answer, bool gated = false) {
    // Returned as a temporary and so built directly in the caller's variable. The declared
    // destructor leaves the rig without an implicit move, and its unique_ptr rules out a copy, so
    // returning a named local would not compile.
    return RestoreRig(std::make_shared<GatedJournal>(std::move(answer), gated),
                      std::make_shared<MockLastScanStore>());
}

// --- the journal ---

TEST(LiveAppStoreRestoreTest, TwoJournalChecksOpenTheJournalOnceEvenWhileTheFirstWaits) {
    RestoreRig rig = journalRig(interruptedCleanup(), true);
    QCoro::Task<> first = rig.app->checkJournal();
    // Without this wait the second check could run before the open has begun, and the test would
    // not cover a call in flight.
    awaitThread([&] { return rig.journal->opens() == 1; });

    QCoro::Task<> second = rig.app->checkJournal();
    EXPECT_TRUE(second.isReady()) << "the second check returns at once";
    EXPECT_FALSE(first.isReady());
    // The second check came back without a result of its own: the notice appears when the first
    // one ends.
    EXPECT_EQ(rig.app->interrupted(), std::nullopt);

    // The permit has to come before finishAll(), since a blocked open cannot end. It is a single
    // permit, enough for the one open expected.
    rig.journal->release();
    rig.calls.finishAll();
    EXPECT_TRUE(first.isReady());
    EXPECT_EQ(rig.app->interrupted(), InterruptedOperationsNotice::make(interruptedCleanup()));
    EXPECT_EQ(rig.journal->opens(), 1);
}

TEST(LiveAppStoreRestoreTest, AJournalThatCannotBeOpenedStopsCleaningForTheRestOfTheRun) {
    RestoreRig rig = journalRig(std::unexpected(EngineError::JournalUnavailable));
    ASSERT_TRUE(rig.app->canClean());
    int notifications = 0;
    // Connected after the first canClean() check and before the journal is opened, so the count
    // covers just the failed check.
    QObject::connect(rig.app.get(), &LiveAppStore::changed, [&] { ++notifications; });

    QCoro::Task<> check = rig.app->checkJournal();
    rig.calls.finishAll();
    EXPECT_TRUE(rig.app->journalUnavailable());
    EXPECT_FALSE(rig.app->canClean());
    EXPECT_EQ(rig.app->interrupted(), std::nullopt);
    // One signal covers both changes, the journal becoming unavailable and cleaning being switched
    // off.
    EXPECT_EQ(notifications, 1);

    // A failed open counts as the run's check just as a successful one does: the second call
    // neither opens the journal again nor clears the failure.
    QCoro::Task<> again = rig.app->checkJournal();
    rig.calls.finishAll();
    EXPECT_EQ(rig.journal->opens(), 1) << "nothing retries";
    EXPECT_TRUE(rig.app->journalUnavailable());
}

TEST(LiveAppStoreRestoreTest, OnlyAJournalWithNewsGivesANoticeAndDismissingItClearsIt) {
    JournalOpenReport retention;
    // Entries dropped by retention are not news for the user. With 40 dropped and nothing
    // reconciled there is no notice, and this is not a failure either.
    retention.droppedByRetention = 40;
    {
        RestoreRig rig = journalRig(retention);
        QCoro::Task<> check = rig.app->checkJournal();
        rig.calls.finishAll();
        EXPECT_EQ(rig.app->interrupted(), std::nullopt);
        EXPECT_FALSE(rig.app->journalUnavailable());
    }
    RestoreRig rig = journalRig(interruptedCleanup());
    QCoro::Task<> check = rig.app->checkJournal();
    rig.calls.finishAll();
    // Asserted first, because a notice that never appeared would make the check after the
    // dismissal pass for nothing.
    ASSERT_TRUE(rig.app->interrupted().has_value());
    rig.app->dismissInterrupted();
    EXPECT_EQ(rig.app->interrupted(), std::nullopt);
}

// --- the last scan ---

RestoreRig lastScanRig(std::shared_ptr<MockLastScanStore> store) {
    // These tests never check the journal, so an empty report is enough.
    return RestoreRig(std::make_shared<GatedJournal>(JournalOpenReport{}), std::move(store));
}

TEST(LiveAppStoreRestoreTest, AScanStartedWhileTheRecordLoadsSupersedesItAndTheOldFilesModelGetsNothing) {
    // The second argument makes the store one that records scans; the third holds the load until
    // release().
    auto store = std::make_shared<MockLastScanStore>(recordWithOldFiles(), true, true);
    RestoreRig rig = lastScanRig(store);
    QCoro::Task<> restore = rig.app->restoreLastScan();
    awaitThread([&] { return store->loadCount() == 1; });
    EXPECT_TRUE(std::holds_alternative<RestoredScanState::Loading>(rig.app->restored().phase()));

    // The scan has to start between the beginning of the load and its release. That is the race:
    // the phase turns from Loading to Superseded while the record is still on its way.
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(rig.app->startScan({}).value));
    EXPECT_TRUE(std::holds_alternative<RestoredScanState::Superseded>(rig.app->restored().phase()));

    store->release();
    rig.calls.finishAll();
    EXPECT_TRUE(restore.isReady());
    // The record that arrives late is dropped. The phase does not go on to Restored, and the old
    // files model has no stamp from it.
    EXPECT_TRUE(std::holds_alternative<RestoredScanState::Superseded>(rig.app->restored().phase()));
    EXPECT_EQ(rig.app->oldFiles().restoredStamp(), std::nullopt);
    EXPECT_TRUE(rig.app->isScanning());
}

TEST(LiveAppStoreRestoreTest, ARestoredRecordReachesTheOldFilesModelAndASecondRestoreDoesNothing) {
    auto store = std::make_shared<MockLastScanStore>(recordWithOldFiles());
    RestoreRig rig = lastScanRig(store);
    QCoro::Task<> restore = rig.app->restoreLastScan();
    rig.calls.finishAll();
    EXPECT_EQ(rig.app->restored().phase(), RestoredScanState::Phase(RestoredScanState::Restored{
                                               .record = recordWithOldFiles(), .scopeChanged = false}));
    EXPECT_EQ(rig.app->oldFiles().restoredStamp(),
              OldFilesSearchStamp::fromRecord(*recordWithOldFiles().largeOld));
    // The model shows the record's rows as a result, in addition to remembering when and with
    // which query they were searched.
    EXPECT_EQ(rig.app->oldFiles().displayedResult(),
              OldFilesResult::fromRestored(*recordWithOldFiles().largeOld));

    // The generation is compared as well as the phase, because a second restore that set an equal
    // phase again would otherwise go unnoticed.
    const std::uint64_t generation = rig.app->restored().generation();
    QCoro::Task<> again = rig.app->restoreLastScan();
    rig.calls.finishAll();
    EXPECT_EQ(store->loadCount(), 1);
    EXPECT_EQ(rig.app->restored().generation(), generation);
    EXPECT_TRUE(std::holds_alternative<RestoredScanState::Restored>(rig.app->restored().phase()));
}

TEST(LiveAppStoreRestoreTest, WithoutARecordToShowThePhaseStaysEmpty) {
    struct Case {
        const char* name;
        bool recording;
        bool failing;
        std::optional<mvengine::LastScanRecord> record;
        // How often the store is asked for its record: not at all when the engine records none,
        // otherwise once, even if the load fails.
        int loads;
    };
    // The first two cases do hold a record, so the empty phase comes from the recording being off
    // or the read failing, not from a missing record.
    const Case cases[] = {
        {"the engine records no last scan", false, false, recordWithOldFiles(), 0},
        {"the record cannot be read", true, true, recordWithOldFiles(), 1},
        {"there is no record yet", true, false, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<MockLastScanStore>(c.record, c.recording);
        store->fail(c.failing);
        RestoreRig rig = lastScanRig(store);
        QCoro::Task<> restore = rig.app->restoreLastScan();
        rig.calls.finishAll();
        EXPECT_TRUE(restore.isReady());
        EXPECT_EQ(store->loadCount(), c.loads);
        EXPECT_TRUE(std::holds_alternative<RestoredScanState::Empty>(rig.app->restored().phase()));
        EXPECT_EQ(rig.app->oldFiles().restoredStamp(), std::nullopt);
    }
}

TEST(LiveAppStoreRestoreTest, AnOldFilesSearchRunningWhenTheRecordArrivesKeepsItsOwnResult) {
    auto store = std::make_shared<MockLastScanStore>(recordWithOldFiles(), true, true);
    RestoreRig rig = lastScanRig(store);
    QCoro::Task<> restore = rig.app->restoreLastScan();
    awaitThread([&] { return store->loadCount() == 1; });
    // Set while the load is blocked, so the record finds a search already running in the old files
    // model.
    rig.app->oldFiles().setPhase(OldFilesModel::Phases::Refreshing{});

    store->release();
    rig.calls.finishAll();
    // The two outcomes are independent: the record counts as restored for the store, while the old
    // files model declines its part of it.
    EXPECT_TRUE(std::holds_alternative<RestoredScanState::Restored>(rig.app->restored().phase()));
    EXPECT_EQ(rig.app->oldFiles().restoredStamp(), std::nullopt);
}

TEST(LiveAppStoreRestoreTest, ARunThatHasHadAScanLoadsNoRecord) {
    auto store = std::make_shared<MockLastScanStore>(recordWithOldFiles());
    RestoreRig rig = lastScanRig(store);
    // The scan is begun directly on the scan state, without the engine, which is enough for the
    // run to count as having had one.
    rig.app->state().begin(QStringLiteral("earlier"));
    QCoro::Task<> whileScanning = rig.app->restoreLastScan();
    // Cancelling ends the scan but not its effect: the restore after it is refused too, so the
    // load count stays 0.
    rig.app->state().cancel();
    ASSERT_FALSE(rig.app->isScanning());
    QCoro::Task<> afterIt = rig.app->restoreLastScan();
    rig.calls.finishAll();
    EXPECT_EQ(store->loadCount(), 0);
    // Empty and not Superseded, because no load was under way for the scan to overtake.
    EXPECT_TRUE(std::holds_alternative<RestoredScanState::Empty>(rig.app->restored().phase()));
}

// --- the settings ---

TEST(LiveAppStoreRestoreTest, RestoringTheSettingsDerivesTheScopeFromWhatWasSaved) {
    StoreWithSettings store;
    const QString folder = store.folders.folder(QStringLiteral("Projects"));
    // Read before the folder is saved, so the store holds the old selection and has something to
    // catch up with.
    store.app->refreshPreferencesSelection();
    // Saved behind the store's back, as by the settings window of another
    // run.
    {
        LivePreferencesController other(store.folders.repository());
        finish(other.reload());
        finish(other.rememberRoots({folder}));
    }
    // The save went to the shared repository and not through the store, so its scope is unchanged
    // until the settings are restored.
    ASSERT_TRUE(store.app->isStartupDisk());

    finish(store.app->restorePreferences());
    // One saved folder replaces the startup disk as the scope and becomes the whole list of
    // selected paths.
    EXPECT_FALSE(store.app->isStartupDisk());
    EXPECT_EQ(store.app->selectedPaths(), QStringList{folder});
}

}  // namespace
}  // namespace mvcore::testing
