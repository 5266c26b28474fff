// The store's scan road over the scripted engine and a manual clock: the
// start, the poll loop and its throttle, the failures of a start, the stop
// and the scope changes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../consent/ConsentFakes.h"
#include "StoreTestSupport.h"
#include "ThreadedEngineCalls.h"

namespace mvcore::testing {
namespace {

using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::SavedScanError;
using mvengine::ScanBatch;
using mvengine::ScanTerminal;

using PollAnswer = std::function<EngineResult<ScanBatch>(const std::string&)>;

// Full Disk Access is never granted.
class DeniedAccess final : public AccessProvider {
public:
    bool hasFullDiskAccess() const override { return false; }
    std::shared_ptr<MVCancellable> openFullDiskAccessSettings(std::function<void()>) override { return nullptr; }
};

// Forwards to the store in the temporary folder; saved-scope starts answer
// the scripted refusals in order, then succeed.
class SavedStartRepository final : public LivePreferencesRepository {
public:
    explicit SavedStartRepository(std::shared_ptr<LivePreferencesRepository> inner) : inner_(std::move(inner)) {}

    std::deque<PreferencesError> refusals;
    std::vector<double> attemptTimes;
    std::shared_ptr<ManualScheduler> clock;

    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> load() override { return inner_->load(); }
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> save(std::uint64_t revision,
                                                                       mvengine::Preferences preferences) override {
        return inner_->save(revision, std::move(preferences));
    }
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> setAppLanguage(
        std::uint64_t revision, std::optional<AppTextLanguage> language) override {
        return inner_->setAppLanguage(revision, language);
    }
    QCoro::Task<PreferencesResult<mvengine::RememberedLocation>> remember(QString path,
                                                                          ChosenLocation chosen) override {
        return inner_->remember(std::move(path), chosen);
    }
    QCoro::Task<mvengine::LocationValidity> revalidate(mvengine::RememberedLocation location,
                                                       ChosenLocation kept) override {
        return inner_->revalidate(std::move(location), kept);
    }
    QCoro::Task<PreferencesResult<void>> beginScan(mvengine::Engine, std::uint64_t, QString,
                                                   std::function<void()> afterBegun) override {
        attemptTimes.push_back(clock ? clock->now() : 0.0);
        PreferencesResult<void> answer;
        if (!refusals.empty()) {
            answer = std::unexpected(refusals.front());
            refusals.pop_front();
        }
        return answered(answer, clock, answerAfter, std::move(afterBegun));
    }

    // How long a start takes on the clock.
    double answerAfter = 0;

private:
    // A start that succeeds runs `afterBegun` before it answers, as the
    // engine's call does on its lane.
    static QCoro::Task<PreferencesResult<void>> answered(PreferencesResult<void> answer,
                                                         std::shared_ptr<ManualScheduler> clock, double after,
                                                         std::function<void()> afterBegun) {
        if (after > 0) {
            const bool slept = co_await delay(clock, after);
            (void)slept;
        }
        if (answer && afterBegun) afterBegun();
        co_return answer;
    }
    std::shared_ptr<LivePreferencesRepository> inner_;
};

PollAnswer progress(std::uint64_t examined) {
    return [examined](const std::string& id) -> EngineResult<ScanBatch> {
        ScanBatch batch;
        batch.progress.sessionId = id;
        batch.progress.examinedItems = examined;
        return batch;
    };
}

PollAnswer engineBusy() {
    return [](const std::string&) -> EngineResult<ScanBatch> { return std::unexpected(EngineError::Busy); };
}

mvengine::ScanSnapshot snapshotOf(const std::string& id, std::optional<std::uint64_t> reclaimable = std::nullopt) {
    mvengine::ScanSnapshot snapshot;
    snapshot.sessionId = id;
    snapshot.allocatedBytes = 4096;
    snapshot.reclaimableBytes = reclaimable;
    return snapshot;
}

PollAnswer withSnapshot(std::uint64_t examined) {
    return [examined](const std::string& id) -> EngineResult<ScanBatch> {
        ScanBatch batch;
        batch.progress.sessionId = id;
        batch.progress.examinedItems = examined;
        batch.snapshot = snapshotOf(id);
        return batch;
    };
}

PollAnswer completed(std::optional<std::uint64_t> reclaimable, std::string session = {}) {
    return [reclaimable, session](const std::string& id) -> EngineResult<ScanBatch> {
        const std::string of = session.empty() ? id : session;
        ScanBatch batch;
        batch.progress.sessionId = of;
        batch.progress.examinedItems = 99;
        batch.terminal = ScanTerminal{mvengine::ScanTerminalCompleted{snapshotOf(of, reclaimable)}};
        return batch;
    };
}

// Holds an engine call on its thread until the test opens it.
struct Gate {
    std::promise<void> opener;
    std::shared_future<void> opened = opener.get_future().share();
    std::atomic<bool> reached{false};
    void pass() {
        reached = true;
        opened.wait();
    }
    void open() { opener.set_value(); }
    // Spins (never sleeps) until a call on another thread waits here.
    void awaitReached() const {
        while (!reached) std::this_thread::yield();
    }
};

std::vector<QString> names(const std::vector<UsageEvent>& events) {
    std::vector<QString> result;
    for (const UsageEvent& event : events) result.push_back(event.name);
    return result;
}

// A store over the scripted engine, its scans begun on the startup disk;
// polls answer the queued batches, then `Busy`.
struct ScanRoad {
    FinishingEngineCalls calls;
    TemporaryStore folders;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<UsageDataGate> gate = std::make_shared<UsageDataGate>(sink);
    std::shared_ptr<ScriptedActivity> activity = std::make_shared<ScriptedActivity>();
    std::shared_ptr<SavedStartRepository> repository;
    std::deque<PollAnswer> polls;
    std::function<EngineResult<ScanTerminal>(const std::string&)> cancelAnswer =
        [](const std::string& id) -> EngineResult<ScanTerminal> {
        return ScanTerminal{mvengine::ScanTerminalCancelled{id}};
    };
    std::function<EngineResult<mvengine::RootHandle>(const std::string&)> authorizeAnswer =
        [](const std::string& path) -> EngineResult<mvengine::RootHandle> {
        return mvengine::RootHandle{"root:" + path, path};
    };
    int pollCount = 0;
    std::vector<double> pollTimes;
    std::vector<std::string> begun;
    std::vector<std::string> cancelled;
    std::vector<std::string> released;
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
    std::unique_ptr<LiveAppStore> app;

    // `consent` is the choice the consent model loads.
    explicit ScanRoad(bool withSettings = false, std::optional<UsageDataConsentRecord> consent = std::nullopt) {
        engine->domain = folders.domain();
        engine->beginStartupSessionAnswer = [this](const std::string& id, const std::vector<std::string>&) {
            begun.push_back(id);
            return EngineResult<std::vector<mvengine::RootHandle>>{};
        };
        engine->authorizeRootAnswer = [this](const std::string& path) { return authorizeAnswer(path); };
        engine->beginSessionAnswer = [this](const mvengine::ScanRequest& request) {
            begun.push_back(request.sessionId);
            return EngineResult<std::vector<mvengine::RootHandle>>{};
        };
        engine->pollScanAnswer = [this](const std::string& id) -> EngineResult<ScanBatch> {
            ++pollCount;
            pollTimes.push_back(clock->now());
            if (polls.empty()) return std::unexpected(EngineError::Busy);
            const PollAnswer next = polls.front();
            polls.pop_front();
            return next(id);
        };
        engine->cancelSessionAnswer = [this](const std::string& id) {
            cancelled.push_back(id);
            return cancelAnswer(id);
        };
        engine->releaseCancelledSessionAnswer = [this](const std::string& id) -> EngineResult<void> {
            released.push_back(id);
            return {};
        };

        if (withSettings) {
            repository = std::make_shared<SavedStartRepository>(folders.repository());
            repository->clock = clock;
        }
        LiveAppStore::Options options = quietOptions(repository, activity);
        options.scheduler = clock;
        options.access = std::make_shared<LiveAccessModel>(std::make_shared<DeniedAccess>(), nullptr, nullptr,
                                                           nullptr, 2.0, clock);
        options.consent = std::make_shared<UsageDataConsentModel>(
            std::make_shared<InMemoryUsageDataConsentStore>(consent), gate, nullptr, nullptr, diagnostics,
            [] { return std::chrono::system_clock::now(); });
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
        gate->openForPolicy(1);
        if (withSettings) {
            finish(app->preferences()->reload());
            finish(app->preferences()->completeOnboarding(false));
            app->refreshPreferencesSelection();
        }
    }

    // A task still under way ends while the scripted answers it calls live.
    ~ScanRoad() {
        app.reset();
        settle();
    }

    std::string session() const { return app->state().sessionID().value().toStdString(); }
    std::uint64_t examined() const { return app->state().progress().value().examinedItems; }
    // The clock moves in steps of a busy wait, the loop delivering in between.
    void tick(int steps = 1) {
        for (int step = 0; step < steps; ++step) {
            clock->advance(0.025);
            settle();
        }
    }
    void startAndSettle() {
        const ScanStartOutcome outcome = app->startScan({});
        ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(outcome.value));
        settle();
    }
    // Moves the clock until `done` holds, at most `steps` ticks: each section
    // step waits for the previous one in 50 ms polls.
    template <class Done>
    void tickUntil(Done done, int steps = 80) {
        for (int step = 0; step < steps && !done(); ++step) tick();
    }
    void settleSections() {
        tickUntil([this] { return !app->sectionsSession().has_value(); });
    }
};

TEST(LiveAppStoreScanTest, ProgressOnlyBatchesReachTheStateAtMostEveryTenthOfASecond) {
    ScanRoad road;
    road.polls = {progress(1), progress(2), withSnapshot(3)};
    road.startAndSettle();
    // The first batch at once: the call that began the session polled on to
    // the snapshot (the main thread never turned during it).
    EXPECT_EQ(road.examined(), 3u);
    EXPECT_TRUE(road.app->state().snapshot().has_value());

    road.tick();  // 25 ms: nothing to poll
    road.polls = {progress(4)};
    road.tick();  // 50 ms after the last delivery
    EXPECT_EQ(road.examined(), 3u);
    road.tick();  // 75 ms
    road.polls = {progress(5)};
    road.tick();  // 100 ms
    EXPECT_EQ(road.examined(), 5u);
}

// Between deliveries one engine call polls on, so the walk does not wait for
// the main thread between slices whose batches would be dropped; a call
// stops at a snapshot, and a delivery that is due takes the batch of a
// single poll.
TEST(LiveAppStoreScanTest, BetweenDeliveriesOneEngineCallPollsSeveralSlices) {
    ScanRoad road;
    std::vector<int> pollsPerCall;
    int counted = 0;
    road.calls.afterCall = [&] {
        if (road.pollCount > counted) pollsPerCall.push_back(road.pollCount - counted);
        counted = road.pollCount;
    };
    road.polls = {progress(1), engineBusy()};
    for (std::uint64_t examined = 2; examined <= 10; ++examined) road.polls.push_back(progress(examined));
    road.polls.push_back(withSnapshot(11));
    for (std::uint64_t examined = 12; examined <= 50; ++examined) road.polls.push_back(progress(examined));
    road.startAndSettle();
    // 1 in the call that began the session, ended by a busy answer and
    // delivered at once; 2 to 11 in one call, ended by the snapshot and
    // delivered; 12 to 50 in one call ended by a busy answer, dropped (no
    // time passed); then a busy answer alone.
    EXPECT_EQ(pollsPerCall, (std::vector<int>{2, 10, 40, 1}));
    EXPECT_EQ(road.examined(), 11u);
    EXPECT_TRUE(road.app->state().snapshot().has_value());

    road.tick(3);  // 75 ms after the snapshot's delivery
    road.polls = {progress(51), progress(52)};
    road.tick();  // 100 ms: a delivery is due, so it takes the batch of one poll
    EXPECT_EQ(road.examined(), 51u) << "52 was polled later and dropped";
}

// The next engine call leaves for the lane before a batch is handed to the
// screens, so the walk goes on while the main thread takes the batch in and
// draws it.
TEST(LiveAppStoreScanTest, TheNextCallLeavesBeforeTheBatchIsDelivered) {
    ScanRoad road;
    road.polls = {progress(1), engineBusy(), progress(2), progress(3)};
    std::vector<int> pollsAtDelivery;
    QObject::connect(&road.app->state(), &LiveScanState::progressChanged, road.app.get(),
                     [&] { pollsAtDelivery.push_back(road.pollCount); });
    road.startAndSettle();
    ASSERT_FALSE(pollsAtDelivery.empty());
    // 1 (and a busy answer) in the call that began the session; when 1 is
    // delivered, the next call has polled 2, 3 and a busy answer already.
    EXPECT_EQ(pollsAtDelivery.front(), 5);
    EXPECT_EQ(road.examined(), 1u) << "2 and 3 are dropped: no delivery was due";
}

// A call polls on only until the next delivery falls due, so the screens
// still get a batch every 100 ms however fast the slices come: here each
// slice takes 30 ms.
TEST(LiveAppStoreScanTest, ACallPollsOnOnlyUntilADeliveryIsDue) {
    ScanRoad road;
    std::vector<int> pollsPerCall;
    std::vector<std::uint64_t> deliveredAfterCall;
    int counted = 0;
    road.calls.afterCall = [&] {
        if (road.pollCount > counted) pollsPerCall.push_back(road.pollCount - counted);
        counted = road.pollCount;
    };
    road.polls.push_back(progress(1));
    for (std::uint64_t examined = 2; examined <= 9; ++examined) {
        road.polls.push_back([&road, examined](const std::string& id) {
            road.clock->advance(0.03);
            return progress(examined)(id);
        });
    }
    road.startAndSettle();
    // 1 to 5 in the call that began the session (the fifth slice ends 120 ms
    // after the begin, and 5 is delivered at once), 6 to 9 (the last one
    // ends 120 ms after 5's delivery, and 9 is delivered); a busy answer.
    EXPECT_EQ(pollsPerCall, (std::vector<int>{5, 4, 1}));
    EXPECT_EQ(road.examined(), 9u);
}

// The answer of the call that begins a session waits for the main thread,
// which at the start of a scan is drawing the screen just shown; so that
// call polls the first slices itself, with no turn of the main thread
// between the begin and the first poll. Here the main thread is held during
// every engine call, so it polls on past the snapshot (carried into the
// batch it answers) until the engine is busy.
TEST(LiveAppStoreScanTest, TheCallThatBeginsTheSessionPollsItsFirstSlicesWithoutAMainThreadTurn) {
    for (const bool folders : {false, true}) {
        SCOPED_TRACE(folders ? "chosen folders" : "startup disk");
        // Sessions begun and slices polled when each engine call ended.
        std::vector<std::pair<std::size_t, int>> afterCalls;
        ScanRoad road;
        if (folders) road.app->selectFolders({QStringLiteral("/data/a")});
        road.calls.afterCall = [&] { afterCalls.emplace_back(road.begun.size(), road.pollCount); };
        road.polls = {progress(1), progress(2), withSnapshot(3), progress(4)};
        ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(road.app->startScan({}).value));
        if (!folders) {
            // The event loop has not turned since the press.
            EXPECT_TRUE(road.app->scopePreparing());
            EXPECT_EQ(road.begun.size(), 1u);
            EXPECT_EQ(road.pollCount, 5);
        }
        settle();
        // The folder is authorized first, in a call of its own; the call
        // that begins the session polls 1 to 4 and a busy answer; then the
        // next call gets a busy answer alone.
        const std::vector<std::pair<std::size_t, int>> expected =
            folders ? std::vector<std::pair<std::size_t, int>>{{0, 0}, {1, 5}, {1, 6}}
                    : std::vector<std::pair<std::size_t, int>>{{1, 5}, {1, 6}};
        EXPECT_EQ(afterCalls, expected);
        EXPECT_FALSE(road.app->scopePreparing());
        EXPECT_EQ(road.examined(), 4u);
        EXPECT_TRUE(road.app->state().snapshot().has_value());
    }
}

// Once the main thread has turned its event loop it is free to take the
// batch: the call that began the session answers after the slice under way.
TEST(LiveAppStoreScanTest, TheCallThatBeginsTheSessionAnswersOnceTheMainThreadHasTurned) {
    ScanRoad road;
    ThreadedEngineCalls threaded;
    Gate gate;
    road.polls = {[&gate](const std::string& id) {
                      gate.pass();
                      return progress(1)(id);
                  },
                  progress(2), progress(3)};
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(road.app->startScan({}).value));
    gate.awaitReached();
    settle();  // the main thread turns while the first slice is walked
    EXPECT_TRUE(road.app->scopePreparing()) << "the begin has not answered yet";
    gate.open();
    threaded.finishAll();
    // 1 was delivered alone, at once; 2 and 3 came in the next call with a
    // busy answer, and were dropped, no delivery being due (no time passed);
    // then a busy answer alone.
    EXPECT_EQ(road.examined(), 1u);
    EXPECT_EQ(road.pollCount, 5);
    EXPECT_TRUE(road.app->isScanning());
}

TEST(LiveAppStoreScanTest, ABusyEngineIsPolledAgainEveryTwentyFiveMilliseconds) {
    ScanRoad road;
    road.startAndSettle();
    EXPECT_EQ(road.pollCount, 1);
    road.tick(40);
    EXPECT_EQ(road.pollCount, 41);
    EXPECT_NEAR(road.pollTimes.back(), 1.0, 1e-9);
    EXPECT_TRUE(road.app->isScanning());
}

TEST(LiveAppStoreScanTest, ABatchOfAnotherSessionIsIgnoredTerminalIncluded) {
    ScanRoad road;
    // The busy answer ends the call that began the session with 1 in hand.
    road.polls = {progress(1), engineBusy(), completed(1, "another")};
    road.startAndSettle();
    road.tick(5);
    EXPECT_TRUE(road.app->isScanning());
    EXPECT_EQ(road.examined(), 1u);
    EXPECT_EQ(names(road.sink->delivered()),
              (std::vector<QString>{QStringLiteral("full_disk_access:false"), QStringLiteral("scan_started")}));
}

TEST(LiveAppStoreScanTest, AManualStartPublishesAtOnceAndASecondIsBlocked) {
    ScanRoad road;
    const ScanStartOutcome outcome = road.app->startScan({});
    EXPECT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(outcome.value));
    EXPECT_TRUE(road.app->isScanning());
    EXPECT_TRUE(road.app->scopePreparing());
    road.tick();
    EXPECT_FALSE(road.app->scopePreparing());
    EXPECT_EQ(road.app->scanOrigin(), LiveAppStore::ScanOrigin::manual);
    EXPECT_EQ(road.app->scannedStartupDisk(), true);
    // The preparation identifier is an upper-case UUID.
    const QString id = QString::fromStdString(road.session());
    EXPECT_EQ(id, id.toUpper());
    EXPECT_FALSE(QUuid::fromString(id).isNull());

    const ScanStartOutcome again = road.app->startScan({});
    const auto* blocked = std::get_if<ScanStartOutcome::Blocked>(&again.value);
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->feedback.kind, ScanScopeFeedback::Kind::scanning);
    EXPECT_EQ(blocked->feedback.message,
              QStringLiteral("A scan is already running. Cancel it to change what is scanned."));
    EXPECT_EQ(road.app->requestedScanBlock(), blocked->feedback);
    EXPECT_EQ(road.begun.size(), 1u);
}

TEST(LiveAppStoreScanTest, ACompletedScanRecordsItsUsageAndEndsTheTask) {
    ScanRoad road;
    road.polls = {progress(1), completed(500'000'000)};
    road.startAndSettle();
    ASSERT_TRUE(road.app->state().terminal().has_value());
    EXPECT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*road.app->state().terminal()));
    EXPECT_FALSE(road.app->isScanning());
    EXPECT_EQ(names(road.sink->delivered()),
              (std::vector<QString>{QStringLiteral("full_disk_access:false"), QStringLiteral("scan_started"),
                                    QStringLiteral("scan_completed"), QStringLiteral("reclaimable_found:lt1gb")}));
    const int polls = road.pollCount;
    road.tick(4);
    EXPECT_EQ(road.pollCount, polls);  // a finished session is not polled
    EXPECT_TRUE(road.released.empty());
}

TEST(LiveAppStoreScanTest, AClosedGateLetsNoUsageEventOut) {
    ScanRoad road;
    road.gate->closeAndDiscard();
    road.polls = {completed(std::nullopt)};
    road.startAndSettle();
    EXPECT_TRUE(road.sink->delivered().empty());
}

TEST(LiveAppStoreScanTest, ACancelTheEngineRefusesWhilePollingStillEndsTheScan) {
    ScanRoad road;
    road.cancelAnswer = [](const std::string&) -> EngineResult<ScanTerminal> {
        return std::unexpected(EngineError::InvalidSession);
    };
    road.startAndSettle();
    ASSERT_TRUE(road.app->isScanning());
    ASSERT_FALSE(road.app->scopePreparing());
    const std::string session = road.session();

    road.app->cancel();
    EXPECT_FALSE(road.app->isScanning());
    ASSERT_TRUE(road.app->state().terminal().has_value());
    EXPECT_TRUE(std::holds_alternative<mvengine::ScanTerminalCancelled>(*road.app->state().terminal()));
    road.tick();
    // The task still gives the session up.
    EXPECT_EQ(road.released, std::vector<std::string>{session});
    // And the next start is not met by the scanning block.
    road.polls = {completed(std::nullopt)};
    road.startAndSettle();
    EXPECT_NE(road.session(), session);
}

TEST(LiveAppStoreScanTest, AStoreThatGoesAwayWhilePollingGivesTheSessionUp) {
    ScanRoad road;
    road.startAndSettle();
    const std::string session = road.session();
    road.app.reset();
    settle();
    EXPECT_EQ(road.cancelled, std::vector<std::string>{session});
    EXPECT_EQ(road.released, std::vector<std::string>{session});
    const int polls = road.pollCount;
    road.tick(4);
    EXPECT_EQ(road.pollCount, polls);
}

// Cancelled while the engine begins the session, the scan ends at once and
// the session is never polled; cancelled once the engine has begun it but
// before its answer reached the main thread, the slices the call polled
// after the begin are dropped. Either way the session is given up and the
// preparation ends when the task reports.
TEST(LiveAppStoreScanTest, ACancelWhileTheSessionBeginsEndsItAtOnceAndThePreparationWhenTheTaskReports) {
    for (const bool duringTheBegin : {true, false}) {
        SCOPED_TRACE(duringTheBegin ? "during the begin" : "before its answer reached the main thread");
        ScanRoad road;
        std::optional<ThreadedEngineCalls> threaded;
        Gate gate;
        if (duringTheBegin) {
            threaded.emplace();
            road.engine->beginStartupSessionAnswer = [&](const std::string& id, const std::vector<std::string>&) {
                gate.pass();
                road.begun.push_back(id);
                return EngineResult<std::vector<mvengine::RootHandle>>{};
            };
        }
        road.cancelAnswer = [](const std::string&) -> EngineResult<ScanTerminal> {
            return std::unexpected(EngineError::InvalidSession);
        };
        road.polls = {progress(1)};
        ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(road.app->startScan({}).value));
        if (duringTheBegin) gate.awaitReached();
        road.app->cancel();  // the engine call that begins the session has not reported yet
        ASSERT_TRUE(road.app->state().terminal().has_value());
        EXPECT_TRUE(std::holds_alternative<mvengine::ScanTerminalCancelled>(*road.app->state().terminal()));
        EXPECT_TRUE(road.app->scopePreparing());
        if (duringTheBegin) {
            gate.open();
            threaded->finishAll();
        }
        settle();
        EXPECT_FALSE(road.app->scopePreparing());
        EXPECT_FALSE(road.app->pendingPreparation().has_value());
        EXPECT_EQ(road.pollCount, duringTheBegin ? 0 : 2) << "the begin's call polls only a session not cancelled";
        EXPECT_FALSE(road.app->state().progress().has_value());
        EXPECT_EQ(road.released.size(), 1u);
    }
}

TEST(LiveAppStoreScanTest, WithoutSettingsALocationLimitGetsItsOwnMessage) {
    ScanRoad road;
    road.app->selectFolders({QStringLiteral("/data/a"), QStringLiteral("/data/b")});
    road.authorizeAnswer = [](const std::string& path) -> EngineResult<mvengine::RootHandle> {
        if (path == "/data/b") return std::unexpected(EngineError::ResourceLimit);
        return mvengine::RootHandle{"root:" + path, path};
    };
    road.startAndSettle();
    EXPECT_EQ(road.app->errorMessage(),
              QStringLiteral("The location limit was reached. Select fewer folders, or reopen Morvane to start a "
                             "new engine session."));
    ASSERT_TRUE(road.app->state().terminal().has_value());
    EXPECT_TRUE(std::holds_alternative<mvengine::ScanTerminalFailed>(*road.app->state().terminal()));
    EXPECT_FALSE(road.app->scopePreparing());
    EXPECT_TRUE(road.begun.empty());
}

TEST(LiveAppStoreScanTest, AFailedScanReportsOneDiagnosticErrorOnlyWithConsent) {
    const UsageDataConsentRecord grant{.granted = true, .policyVersion = 2};
    const UsageDataConsentRecord declined{.granted = false};
    struct Case {
        const char* name;
        bool poll;  // fails while polling rather than while beginning
        std::optional<UsageDataConsentRecord> consent;
        std::vector<QStringList> errors;
    };
    const std::vector<Case> cases = {
        {"beginning fails, consent on", false, grant, {QStringList{}}},
        {"polling fails, consent on", true, grant, {QStringList{}}},
        {"beginning fails, consent declined", false, declined, {}},
        {"polling fails, never asked", true, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRoad road(false, c.consent);
        ASSERT_EQ(road.app->consent().isOn(), c.consent == grant);
        if (c.poll) {
            road.polls = {[](const std::string&) -> EngineResult<ScanBatch> {
                return std::unexpected(EngineError::InvalidSession);
            }};
        } else {
            road.engine->beginStartupSessionAnswer = [](const std::string&, const std::vector<std::string>&) {
                return EngineResult<std::vector<mvengine::RootHandle>>(std::unexpected(EngineError::RootUnavailable));
            };
        }
        road.startAndSettle();
        ASSERT_TRUE(road.app->state().terminal().has_value());
        EXPECT_TRUE(std::holds_alternative<mvengine::ScanTerminalFailed>(*road.app->state().terminal()));
        EXPECT_EQ(road.diagnostics->errors, c.errors);
    }
}

TEST(LiveAppStoreScanTest, WithoutSettingsPassedExclusionsReachTheEngine) {
    ScanRoad road;
    std::vector<std::string> seen;
    road.engine->beginStartupSessionAnswer = [&seen](const std::string&, const std::vector<std::string>& exclusions) {
        seen = exclusions;
        return EngineResult<std::vector<mvengine::RootHandle>>{};
    };
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(road.app->startScan({QStringLiteral("/x")}).value));
    settle();
    EXPECT_EQ(seen, std::vector<std::string>{"/x"});
}

TEST(LiveAppStoreScanTest, WithSettingsPassedExclusionsAreRefused) {
    ScanRoad road(true);
    ASSERT_TRUE(road.app->canStartScan());
    const ScanStartOutcome outcome = road.app->startScan({QStringLiteral("/x")});
    const auto* blocked = std::get_if<ScanStartOutcome::Blocked>(&outcome.value);
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->feedback.kind, ScanScopeFeedback::Kind::admissionFailed);
    EXPECT_EQ(blocked->feedback.message, QStringLiteral("Save exclusions in Settings before scanning."));
    EXPECT_EQ(blocked->feedback.actions, std::vector<ScanScopeFeedback::Action>{ScanScopeFeedback::Action::openSettings});
    EXPECT_EQ(road.app->errorMessage(), QStringLiteral("Save exclusions in Settings before scanning."));
    EXPECT_FALSE(road.app->state().sessionID().has_value());
}

TEST(LiveAppStoreScanTest, ARejectedSavedStartIsTriedAgainAfterGrowingWaits) {
    ScanRoad road(true);
    road.repository->refusals = {SavedScanError::SessionRejected, SavedScanError::SessionRejected,
                                 SavedScanError::SessionRejected};
    road.startAndSettle();
    road.tick(72);  // 1.8 s
    EXPECT_EQ(road.repository->attemptTimes.size(), 4u);
    const std::vector<double> expected{0.0, 0.3, 0.9, 1.8};
    for (std::size_t index = 0; index < expected.size() && index < road.repository->attemptTimes.size(); ++index) {
        EXPECT_NEAR(road.repository->attemptTimes[index], expected[index], 0.026) << index;
    }
    EXPECT_TRUE(road.app->isScanning());
    EXPECT_FALSE(road.app->scopePreparing());
    EXPECT_GE(road.pollCount, 1);
}

TEST(LiveAppStoreScanTest, AFourthRejectionFailsTheScanButLeavesThePreferencesPhase) {
    ScanRoad road(true);
    road.repository->refusals = {SavedScanError::SessionRejected, SavedScanError::SessionRejected,
                                 SavedScanError::SessionRejected, SavedScanError::SessionRejected};
    const PreferencesPhase phase = road.app->preferences()->phase();
    road.startAndSettle();
    road.tick(80);
    EXPECT_EQ(road.repository->attemptTimes.size(), 4u);
    EXPECT_EQ(road.app->errorMessage(),
              QStringLiteral("The scan session could not start. Stop other scans or reopen Morvane, then reload "
                             "settings."));
    EXPECT_EQ(road.app->preferences()->phase(), phase);
    EXPECT_FALSE(road.app->preferences()->scanActive());
    EXPECT_FALSE(road.app->isScanning());
    EXPECT_FALSE(road.app->scopePreparing());
}

TEST(LiveAppStoreScanTest, ASwitchedOffScopeIsNotRetriedAndFailsTheController) {
    ScanRoad road(true);
    road.repository->refusals = {SavedScanError::ScopeOff};
    road.startAndSettle();
    road.tick(40);
    EXPECT_EQ(road.repository->attemptTimes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<PreferencesFailed>(road.app->preferences()->phase()));
    EXPECT_FALSE(road.app->isScanning());
}

// A start the engine refuses for a saved location, without saying which,
// names the one the settings find at fault: in the store's message, in the
// failed settings and in a background scan's failure. A refusal for anything
// else, or one for which every location checks as sound, names none.
TEST(LiveAppStoreScanTest, AStartRefusedForASavedLocationNamesTheLocationAtFault) {
    const QString stop =
        QStringLiteral("A saved location is unavailable. Restore access, then reload settings. No exclusion was removed.");
    struct Case {
        const char* name;
        // Changes the saved scan folder and the saved exclusion, each made
        // as a folder; answers what the failure names after the message.
        std::function<QString(const QString& folder, const QString& exclusion)> change;
        PreferencesError refusal;
        QString stopped;
        bool background = false;
    };
    const QString replaced =
        QStringLiteral("A saved location was replaced. Reload settings and choose it again before scanning.");
    const auto closed = [](const QString& folder, const QString&) {
        EXPECT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions{}));
        return QStringLiteral(" Scan folder ") + folder +
               QStringLiteral(": This folder can't be read. Restore access to it or forget it.");
    };
    const Case cases[] = {
        {"a scan folder that cannot be read", closed, SavedScanError::LocationUnavailable, stop},
        {"the same in the background", closed, SavedScanError::LocationUnavailable, stop, true},
        {"a scan folder removed",
         [](const QString& folder, const QString&) {
             EXPECT_TRUE(QDir(folder).removeRecursively());
             return QStringLiteral(" Scan folder ") + folder +
                    QStringLiteral(": Unavailable. Restore access or review this saved location.");
         },
         SavedScanError::LocationUnavailable, stop},
        {"an exclusion replaced",
         [](const QString&, const QString& exclusion) {
             EXPECT_TRUE(QDir().rename(exclusion, exclusion + QStringLiteral("-old")));
             EXPECT_TRUE(QDir().mkdir(exclusion));
             return QStringLiteral(" Exclusion ") + exclusion +
                    QStringLiteral(": This location changed. Choose it again before scanning.");
         },
         SavedScanError::LocationChanged, replaced},
        {"nothing found at fault", [](const QString&, const QString&) { return QString(); },
         SavedScanError::LocationUnavailable, stop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRoad road(true);
        if (c.background) finish(road.app->backgroundScans().setEnabled(true));
        const QString folder = QFileInfo(road.folders.folder(QStringLiteral("photos"))).canonicalFilePath();
        const QString exclusion = QFileInfo(road.folders.folder(QStringLiteral("cache"))).canonicalFilePath();
        finish(road.app->preferences()->rememberRoots({folder}));
        finish(road.app->preferences()->addExclusions({exclusion}));
        road.app->refreshPreferencesSelection();
        ASSERT_TRUE(road.app->canStartScan());
        const QString named = c.change(folder, exclusion);
        road.repository->refusals = {c.refusal};
        {
            const WithoutPermissionOverride withoutOverride;
            ASSERT_TRUE(withoutOverride.holds());
            if (c.background) {
                ASSERT_TRUE(road.app->backgroundScans().start());
            } else {
                road.startAndSettle();
            }
            road.tick();
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(road.app->isScanning());
        if (c.background) {
            EXPECT_EQ(road.app->backgroundScans().lastFailure(),
                      QStringLiteral("Background scan could not start. ") + c.stopped + named);
            continue;
        }
        EXPECT_EQ(road.app->errorMessage(), c.stopped + named);
        const auto* failed = std::get_if<PreferencesFailed>(&road.app->preferences()->phase());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(message(*failed), c.stopped + named);
        EXPECT_EQ(failed->location.has_value(), !named.isEmpty());
    }

    // A refusal that is not a location's names none, whatever is at fault.
    ScanRoad road(true);
    const QString folder = QFileInfo(road.folders.folder(QStringLiteral("photos"))).canonicalFilePath();
    finish(road.app->preferences()->rememberRoots({folder}));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    road.repository->refusals = {SavedScanError::ScopeOff};
    road.startAndSettle();
    road.tick();
    const auto* failed = std::get_if<PreferencesFailed>(&road.app->preferences()->phase());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->location, std::nullopt);
    EXPECT_EQ(road.app->errorMessage(), message(PreferencesFailure::scopeOff));
}

TEST(LiveAppStoreScanTest, ABackgroundSessionBegunWhileTheUserWorksIsGivenUpAndTheOldResultsStay) {
    ScanRoad road(true);
    road.polls = {completed(std::nullopt)};
    road.startAndSettle();
    const std::string shown = road.session();
    road.settleSections();
    ASSERT_FALSE(road.app->sectionsSession().has_value());

    road.repository->answerAfter = 0.025;
    ASSERT_TRUE(road.app->backgroundScans().start());
    EXPECT_TRUE(road.app->pendingBackgroundScan().has_value());
    EXPECT_EQ(road.session(), shown);  // nothing published yet
    road.activity->reason = QStringLiteral("You are working in the application.");
    road.tick();
    EXPECT_EQ(road.session(), shown);
    EXPECT_FALSE(road.app->pendingBackgroundScan().has_value());
    EXPECT_FALSE(road.app->scopePreparing());
    EXPECT_FALSE(road.app->preferences()->scanActive());
    ASSERT_EQ(road.cancelled.size(), 1u);
    EXPECT_NE(road.cancelled.front(), shown);
    EXPECT_EQ(road.released, road.cancelled);
}

TEST(LiveAppStoreScanTest, ABackgroundSessionIsShownOnlyWhileTheScheduleStillAdmitsIt) {
    // A sheet opened while the session was prepared, then the schedule
    // switched off: each gives the session up, and the status says why.
    for (const bool switchOff : {false, true}) {
        ScanRoad road(true);
        finish(road.app->backgroundScans().setEnabled(true));
        ASSERT_TRUE(road.app->backgroundScans().isEnabled());
        road.polls = {completed(std::nullopt)};
        road.startAndSettle();
        const std::string shown = road.session();
        road.settleSections();

        road.repository->answerAfter = 0.025;
        ASSERT_TRUE(road.app->backgroundScans().start());
        ASSERT_TRUE(road.app->pendingBackgroundScan().has_value());
        if (switchOff) {
            finish(road.app->backgroundScans().setEnabled(false));
        } else {
            road.app->backgroundScans().setInterfaceBusy(true);
        }
        road.tick();
        EXPECT_EQ(road.session(), shown) << switchOff;
        EXPECT_FALSE(road.app->pendingBackgroundScan().has_value()) << switchOff;
        EXPECT_EQ(road.cancelled.size(), 1u) << switchOff;
        EXPECT_FALSE(road.app->backgroundScans().scanInProgress()) << switchOff;
        road.app->backgroundScans().setInterfaceBusy(false);
        EXPECT_EQ(road.app->backgroundScans().statusText(),
                  switchOff
                      ? QStringLiteral("Background scans off.")
                      : QStringLiteral("The last background scan did not finish. The next scan will retry."))
            << switchOff;
    }
}

// With settings the scope cannot be edited while a scan holds them; a store
// without settings can.
TEST(LiveAppStoreScanTest, ChoosingFoldersDuringAScanStopsItDiscardsItsResultsAndKeepsThem) {
    ScanRoad road;
    road.polls = {withSnapshot(1)};
    road.startAndSettle();
    ASSERT_TRUE(road.app->isScanning());
    const std::string session = road.session();

    road.app->selectFolders({QStringLiteral("/data/pictures")});
    EXPECT_FALSE(road.app->isScanning());
    EXPECT_FALSE(road.app->state().sessionID().has_value());
    EXPECT_FALSE(road.app->state().snapshot().has_value());
    ASSERT_FALSE(road.cancelled.empty());
    EXPECT_EQ(road.cancelled.front(), session);
    EXPECT_FALSE(road.app->isStartupDisk());
    EXPECT_EQ(road.app->selectedPaths(), QStringList{QStringLiteral("/data/pictures")});
    road.tick();
    EXPECT_EQ(road.released, std::vector<std::string>{session});
    EXPECT_FALSE(road.app->scopePreparing());
}

TEST(LiveAppStoreScanTest, UsingTheStartupDiskDuringAScanDoesNothing) {
    ScanRoad road;
    road.app->selectFolders({QStringLiteral("/data/a")});
    road.startAndSettle();
    ASSERT_TRUE(road.app->isScanning());
    finish(road.app->useStartupDisk());
    EXPECT_FALSE(road.app->isStartupDisk());
    road.app->cancel();
    finish(road.app->selectAll());
    EXPECT_TRUE(road.app->isStartupDisk());
    EXPECT_TRUE(road.app->selectedPaths().isEmpty());
    EXPECT_FALSE(road.app->state().sessionID().has_value());
}

// --- sections after a completed scan ---

TEST(LiveAppStoreScanTest, SectionsRunOneAfterAnotherEachAfterThePreviousSettled) {
    ScanRoad road;
    road.polls = {completed(std::nullopt)};
    bool held = false;
    // The session is known only once the scan is published; the content
    // model is held whatever session it reports.
    QObject::connect(&road.app->content(), &PhasedModelSignals::phaseChanged, &road.app->content(), [&] {
        if (held || !road.app->content().is<LiveContentModel::Phases::Unavailable>()) return;
        held = true;
        road.app->content().setPhase(LiveContentModel::Phases::Finding{QString::fromStdString(road.session())});
    });
    road.startAndSettle();
    const QString session = QString::fromStdString(road.session());
    ASSERT_TRUE(held);
    EXPECT_EQ(road.app->sectionsSession(), session);
    road.tick(3);
    // Nothing after the content step has run: the next models keep the
    // working phase set when the sections began.
    EXPECT_TRUE(road.app->large().isFinding());
    EXPECT_TRUE(road.app->developer().isFinding());
    EXPECT_TRUE(road.app->duplicates().isFinding());
    EXPECT_TRUE(road.app->claims().is<LiveClaimsModel::Phases::Idle>());
    // Without the Trash capability nothing is listed.
    EXPECT_TRUE(std::holds_alternative<LiveCleanupModel::Flows::Idle>(road.app->cleanup().listingPhase()));

    road.app->content().setPhase(LiveContentModel::Phases::Unavailable{session});
    road.settleSections();
    EXPECT_TRUE(road.app->large().is<LiveLargeModel::Phases::Failed>());
    EXPECT_TRUE(road.app->developer().is<LiveDeveloperModel::Phases::Failed>());
    EXPECT_TRUE(road.app->duplicates().is<LiveDuplicatesModel::Phases::Failed>());
    EXPECT_TRUE(road.app->claims().is<LiveClaimsModel::Phases::Failed>());
    EXPECT_TRUE(std::holds_alternative<LiveCleanupModel::Flows::Idle>(road.app->cleanup().listingPhase()));
    EXPECT_FALSE(road.app->sectionsSession().has_value());
}

TEST(LiveAppStoreScanTest, ASessionChangeWhileWaitingForDuplicatesSkipsTheClaims) {
    ScanRoad road;
    road.polls = {completed(std::nullopt)};
    bool held = false;
    QObject::connect(&road.app->duplicates(), &PhasedModelSignals::phaseChanged, &road.app->duplicates(), [&] {
        if (held || !road.app->duplicates().is<LiveDuplicatesModel::Phases::Failed>()) return;
        held = true;
        road.app->duplicates().setPhase(LiveDuplicatesModel::Phases::Finding{QString::fromStdString(road.session())});
    });
    road.startAndSettle();
    road.tickUntil([&] { return held; });
    ASSERT_TRUE(held);
    ASSERT_TRUE(road.app->sectionsSession().has_value());
    road.app->selectFolders({QStringLiteral("/data/a")});  // the results are discarded
    road.tick(3);
    EXPECT_TRUE(road.app->claims().is<LiveClaimsModel::Phases::Idle>());
    EXPECT_FALSE(road.app->sectionsSession().has_value());
}

// Busy answers to the first page of the top level, then the page.
void answerPagesAfterBusy(ScanRoad& road, int busyAnswers, std::shared_ptr<int> requests) {
    road.engine->directoryPageAnswer = [busyAnswers, requests](const std::string&, const mvengine::PageRequest& page)
        -> EngineResult<mvengine::DirectoryPage> {
        ++*requests;
        if (*requests <= busyAnswers) return std::unexpected(EngineError::Busy);
        EXPECT_EQ(page.limit, 64u);
        mvengine::DirectoryPage answer;
        mvengine::TreeEntry documents;
        documents.displayPath = "/home/someone/Documents";
        documents.allocatedBytes = 4096;
        answer.children = {documents};
        return answer;
    };
}

TEST(LiveAppStoreScanTest, ABreakdownPageIsAskedForAtMostTwentyTimes) {
    for (const int busy : {19, 20}) {
        SCOPED_TRACE(busy);
        ScanRoad road;
        const auto requests = std::make_shared<int>(0);
        answerPagesAfterBusy(road, busy, requests);
        road.polls = {completed(std::nullopt)};
        road.startAndSettle();
        road.tick(25);
        EXPECT_EQ(*requests, std::min(busy + 1, 20));
        EXPECT_EQ(road.app->state().breakdown().has_value(), busy == 19);
    }
}

TEST(LiveAppStoreScanTest, AFailedRefinementIsShownOnlyWhileItsSessionStays) {
    ScanRoad road;
    road.engine->refineReclaimableAnswer = [](const std::string&) -> EngineResult<mvengine::ReclaimRefinement> {
        return std::unexpected(EngineError::Unsupported);
    };
    road.app->refineReclaimable();  // before any snapshot: nothing
    EXPECT_FALSE(road.app->refining());
    road.polls = {completed(std::nullopt)};
    road.startAndSettle();
    road.tick(4);

    road.app->refineReclaimable();
    EXPECT_TRUE(road.app->refining());
    settle();
    EXPECT_FALSE(road.app->refining());
    EXPECT_EQ(road.app->errorMessage(),
              QStringLiteral(
                  "The reclaimable estimate could not be computed. Try Estimate Reclaimable again, or scan again."));

    road.polls = {completed(std::nullopt)};
    road.startAndSettle();
    road.tick(4);
    road.app->refineReclaimable();
    road.app->selectFolders({QStringLiteral("/data/a")});  // a new scope before the engine answers
    settle();
    EXPECT_FALSE(road.app->refining());
    EXPECT_FALSE(road.app->errorMessage().has_value());
}

}  // namespace
}  // namespace mvcore::testing

namespace mvcore::testing {
namespace {

// A store over a real engine, its settings in the temporary store, past
// onboarding.
struct RealEngineStore {
    FinishingEngineCalls calls;
    TemporaryStore folders;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::unique_ptr<LiveAppStore> app;

    RealEngineStore() {
        auto engine = std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(folders.domain()));
        LiveAppStore::Options options = quietOptions(folders.repository(), std::make_shared<ScriptedActivity>());
        options.scheduler = clock;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
        finish(app->preferences()->reload());
        finish(app->preferences()->completeOnboarding(false));
    }
    ~RealEngineStore() {
        app.reset();
        settle();
    }
    // Starts a scan and moves the clock until it has ended.
    void scan() {
        ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(app->startScan({}).value));
        for (int step = 0; step < 400 && app->isScanning(); ++step) {
            clock->advance(0.025);
            settle();
        }
    }
};

// A real engine scans a folder of the temporary store through the saved
// settings.
TEST(LiveAppStoreScanEndToEndTest, ARealEngineScansTheSavedFolder) {
    RealEngineStore store;
    LiveAppStore* app = store.app.get();
    const QString root = store.folders.folder(QStringLiteral("scanned"));
    {
        QFile file(root + QStringLiteral("/data.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'x'));
    }
    finish(app->preferences()->rememberRoots({root}));
    app->refreshPreferencesSelection();
    ASSERT_FALSE(app->isStartupDisk());
    ASSERT_EQ(app->selectedPaths().size(), 1);

    store.scan();
    ASSERT_TRUE(app->state().terminal().has_value()) << app->errorMessage().value_or(QString()).toStdString();
    const auto* done = std::get_if<mvengine::ScanTerminalCompleted>(&*app->state().terminal());
    ASSERT_NE(done, nullptr);
    EXPECT_GE(done->snapshot.allocatedBytes.value_or(0), 64u * 1024u);
    for (int step = 0; step < 40 && !app->state().breakdown(); ++step) {
        store.clock->advance(0.025);
        settle();
    }
    ASSERT_TRUE(app->state().breakdown().has_value());
    ASSERT_FALSE(app->state().breakdown()->parts.empty());
    EXPECT_EQ(app->state().breakdown()->parts.front().name, QStringLiteral("scanned"));
    EXPECT_FALSE(app->preferences()->scanActive());
    settle();
    EXPECT_TRUE(store.folders.stored().preferences.lastScanSecs.has_value());
}

// A saved scan folder this account can no longer read: the scan's start
// stops the settings and names the folder; the check of a reload shows it
// as unreadable on its row and keeps Scan unavailable, nothing forgotten;
// with access back, a reload offers Scan again and the scan runs. Root
// reads every folder, so all of it runs without that power.
TEST(LiveAppStoreScanEndToEndTest, ASavedScanFolderThatCannotBeReadIsNamedAndBlocksScanningUntilAccessIsBack) {
    RealEngineStore store;
    LiveAppStore* app = store.app.get();
    const QString root = QFileInfo(store.folders.folder(QStringLiteral("photos"))).canonicalFilePath();
    finish(app->preferences()->rememberRoots({root}));
    app->refreshPreferencesSelection();
    ASSERT_TRUE(QFile::setPermissions(root, QFileDevice::Permissions{}));
    const WithoutPermissionOverride withoutOverride;
    ASSERT_TRUE(withoutOverride.holds());
    ASSERT_TRUE(app->canStartScan()) << "nothing was checked since the folder was chosen";

    store.scan();
    const QString named = QStringLiteral(" Scan folder ") + root +
                          QStringLiteral(": This folder can't be read. Restore access to it or forget it.");
    EXPECT_EQ(app->errorMessage(),
              QStringLiteral("A saved location is unavailable. Restore access, then reload settings. No exclusion "
                             "was removed.") +
                  named);
    ASSERT_TRUE(std::holds_alternative<PreferencesFailed>(app->preferences()->phase()));

    finish(app->preferences()->reload());
    ASSERT_EQ(app->preferences()->scopeChecks().size(), 1u);
    EXPECT_EQ(app->preferences()->scopeChecks().front().validity, mvengine::LocationValidity::Unreadable);
    EXPECT_FALSE(app->canStartScan());
    ASSERT_TRUE(app->scanBlock().has_value());
    EXPECT_EQ(app->scanBlock()->kind, ScanScopeFeedback::Kind::needsReview);
    EXPECT_EQ(store.folders.stored().preferences.roots.size(), 1u);

    ASSERT_TRUE(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    finish(app->preferences()->reload());
    EXPECT_EQ(app->preferences()->scopeChecks().front().validity, mvengine::LocationValidity::UnchangedCandidate);
    ASSERT_TRUE(app->canStartScan());
    store.scan();
    ASSERT_TRUE(app->state().terminal().has_value());
    EXPECT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*app->state().terminal()))
        << app->errorMessage().value_or(QString()).toStdString();
}

}  // namespace
}  // namespace mvcore::testing
