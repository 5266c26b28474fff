// The store's side of the Old Files screen over the scripted engine and a
// manual clock: the context it reads, the settings loaded once, and a search
// that waits while the sections of the completed scan are being started,
// then runs over the completed scan's session and scope.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "StoreTestSupport.h"

namespace mvcore::testing {
namespace {

using mvengine::EngineError;
using mvengine::EngineResult;

// Counts the loads; each answers the default filters.
class CountingOldFilesSettings final : public OldFilesSettingsStoring {
public:
    int loads = 0;
    QCoro::Task<OldFilesSettingsResult> load() override {
        ++loads;
        co_return mvengine::OldFilesSettingsLoad{};
    }
    QCoro::Task<OldFilesSettingsResult> save(std::uint64_t, mvengine::OldFilesSettings) override {
        co_return std::unexpected(mvengine::PersistenceError::Unavailable);
    }
};

mvengine::LargeOldResult completeResult() {
    mvengine::LargeOldResult result;
    result.scanState = mvengine::OldScanState::Complete;
    return result;
}

mvengine::ScanSnapshot snapshotOf(const std::string& session) {
    mvengine::ScanSnapshot snapshot;
    snapshot.sessionId = session;
    snapshot.roots = {{"r1", "/home/a/Movies"}, {"r2", "/srv/media"}};
    snapshot.allocatedBytes = 4'096;
    return snapshot;
}

// A store whose startup-disk scans complete at the first poll; the sections
// of the completed scan stay on their first step, the engine answering
// `Busy` for the scan's top level, until the test lets them go.
struct OldFilesRoad {
    FinishingEngineCalls calls;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<CountingOldFilesSettings> settings = std::make_shared<CountingOldFilesSettings>();
    // Also the large section's finder: the Old Files searches are told apart
    // by their date rule.
    std::shared_ptr<MockOldFilesFinder> finder;
    std::shared_ptr<std::atomic<bool>> holdSections = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<LiveAppStore> app;

    explicit OldFilesRoad(std::vector<MockOldFilesFinder::Outcome> outcomes = {completeResult()})
        : finder(std::make_shared<MockOldFilesFinder>(std::move(outcomes))) {
        engine->beginStartupSessionAnswer = [](const std::string&, const std::vector<std::string>&) {
            return EngineResult<std::vector<mvengine::RootHandle>>{};
        };
        engine->pollScanAnswer = [](const std::string& id) -> EngineResult<mvengine::ScanBatch> {
            mvengine::ScanBatch batch;
            batch.progress.sessionId = id;
            batch.terminal = mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshotOf(id)}};
            return batch;
        };
        engine->directoryPageAnswer =
            [hold = holdSections](const std::string&,
                                  const mvengine::PageRequest&) -> EngineResult<mvengine::DirectoryPage> {
            if (*hold) return std::unexpected(EngineError::Busy);
            return mvengine::DirectoryPage{};
        };
        LiveAppStore::Options options = quietOptions(nullptr, std::make_shared<ScriptedActivity>());
        options.scheduler = clock;
        options.oldFilesStore = settings;
        options.largeFinder = finder;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
    }
    ~OldFilesRoad() {
        app.reset();
        settle();
    }

    void completeScan() {
        ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(app->startScan({}).value));
        settle();
        ASSERT_TRUE(app->oldFilesContext().scanCompleted);
        ASSERT_TRUE(app->sectionsSession().has_value());
    }
    // The clock moves in steps of the engine's busy wait.
    void tick(double seconds) {
        for (double passed = 0; passed < seconds - 1e-9; passed += 0.025) {
            clock->advance(0.025);
            settle();
        }
    }
    // The sessions the Old Files model searched, in order.
    std::vector<std::string> searched() const {
        std::vector<std::string> sessions;
        for (const MockOldFilesFinder::Call& call : finder->queries()) {
            if (call.query.dateRule) sessions.push_back(call.sessionId);
        }
        return sessions;
    }
};

TEST(LiveAppStoreOldFilesTest, ASearchAskedForWhileTheSectionsStartWaitsForThemAndThenRuns) {
    OldFilesRoad road;
    road.completeScan();
    const QString session = *road.app->state().sessionID();
    road.app->searchOldFiles();
    EXPECT_TRUE(road.app->oldFilesContext().searchQueued);
    road.app->searchOldFiles();  // already queued: nothing more
    road.tick(0.3);
    EXPECT_TRUE(road.app->oldFilesContext().searchQueued);
    EXPECT_TRUE(road.searched().empty());

    *road.holdSections = false;
    for (int step = 0; step < 40 && road.app->sectionsSession().has_value(); ++step) road.tick(0.05);
    ASSERT_FALSE(road.app->sectionsSession().has_value());
    road.tick(0.1);
    EXPECT_FALSE(road.app->oldFilesContext().searchQueued);
    const OldFilesScanScope startupDisk{OldFilesScanScope::StartupDisk{}};
    EXPECT_EQ(road.app->oldFilesContext().scope, startupDisk);
    EXPECT_EQ(road.searched(), std::vector<std::string>{session.toStdString()});
    const std::optional<OldFilesCachedResult>& cached = road.app->oldFiles().cached();
    ASSERT_TRUE(cached.has_value()) << "the search ended";
    EXPECT_EQ(cached->sessionID, session.toStdString());
    EXPECT_EQ(cached->scope, startupDisk);
}

TEST(LiveAppStoreOldFilesTest, ACancelledQueuedSearchEndsWithoutSearching) {
    OldFilesRoad road;
    road.completeScan();
    road.app->searchOldFiles();
    road.tick(0.1);
    road.app->cancelOldFilesSearch();
    EXPECT_FALSE(road.app->oldFilesContext().searchQueued) << "at once";
    *road.holdSections = false;
    road.tick(1.0);
    EXPECT_FALSE(road.app->sectionsSession().has_value());
    EXPECT_TRUE(road.searched().empty());
}

TEST(LiveAppStoreOldFilesTest, ANewScanDropsAQueuedSearch) {
    OldFilesRoad road;
    road.completeScan();
    road.app->searchOldFiles();
    road.app->resetOldFilesSearch();
    EXPECT_FALSE(road.app->oldFilesContext().searchQueued);
    road.app->searchOldFiles();
    ASSERT_TRUE(road.app->oldFilesContext().searchQueued);
    road.completeScan();
    EXPECT_FALSE(road.app->oldFilesContext().searchQueued);
    *road.holdSections = false;
    road.tick(1.0);
    EXPECT_TRUE(road.searched().empty());
}

TEST(LiveAppStoreOldFilesTest, AStoreThatGoesAwayEndsItsQueuedSearch) {
    auto road = std::make_unique<OldFilesRoad>();
    road->completeScan();
    road->app->searchOldFiles();
    road->tick(0.1);
    // The sections' first step gets its answer; the search sleeps on until
    // its next look.
    *road->holdSections = false;
    road->tick(0.025);
    ASSERT_TRUE(road->app->oldFilesContext().searchQueued);
    // The search's frame is freed with the store; the sanitizer tells a
    // leak or a touch of the store after its end.
    road.reset();
    EXPECT_EQ(road, nullptr);
}

TEST(LiveAppStoreOldFilesTest, OnlyACompletedScanWithNoSearchRunningIsSearched) {
    OldFilesRoad road;
    road.app->searchOldFiles();
    EXPECT_FALSE(road.app->oldFilesContext().searchQueued) << "no session";
    road.app->state().begin(QStringLiteral("s"));
    road.app->searchOldFiles();
    EXPECT_FALSE(road.app->oldFilesContext().searchQueued) << "still running";
    road.app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshotOf("s")}});
    road.app->oldFiles().setPhase(OldFilesModel::Phases::Refreshing{});
    road.app->searchOldFiles();
    EXPECT_FALSE(road.app->oldFilesContext().searchQueued) << "the model searches already";
    road.app->oldFiles().setPhase(OldFilesModel::Phases::Idle{});
    road.app->searchOldFiles();
    EXPECT_FALSE(road.app->oldFilesContext().searchQueued) << "no sections starting: it runs at once";
    settle();
    EXPECT_EQ(road.searched(), std::vector<std::string>{"s"});
}

TEST(LiveAppStoreOldFilesTest, TheSearchAsksABusyEngineAgainForThirtySeconds) {
    OldFilesRoad road({std::unexpected(EngineError::Busy)});
    road.app->state().begin(QStringLiteral("s"));
    road.app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshotOf("s")}});
    road.app->searchOldFiles();
    settle();
    ASSERT_TRUE(road.app->oldFiles().isRefreshing());
    // Each busy answer is followed by a 25 ms wait; the clock jumps to just
    // before the window's end, where the engine is asked once more.
    road.clock->advance(29.99);
    settle();
    EXPECT_TRUE(road.app->oldFiles().isRefreshing());
    road.clock->advance(0.03);
    settle();
    EXPECT_EQ(road.app->oldFiles().phase(),
              OldFilesModel::Phase(OldFilesModel::Phases::Failed{QStringLiteral("Busy")}));
}

TEST(LiveAppStoreOldFilesTest, TheScopeIsWhatTheCompletedScanCovered) {
    OldFilesRoad road;
    const OldFilesScanScope unknown{};
    EXPECT_EQ(road.app->oldFilesContext().scope, unknown);
    EXPECT_EQ(road.app->oldFilesContext().staleDays, 7u) << "no preferences yet";
    EXPECT_EQ(road.app->oldFilesContext().scanLabel, QStringLiteral("Scan Disk"));

    // Chosen folders: the scope is not recorded as the startup disk.
    road.app->selectFolders({QStringLiteral("/home/a/Movies"), QStringLiteral("/srv/media")});
    EXPECT_EQ(road.app->scanActionLabel(), QStringLiteral("Scan Selected Folders"));
    road.app->state().begin(QStringLiteral("s"));
    road.app->state().receive(snapshotOf("s"));
    OldFilesContext context = road.app->oldFilesContext();
    EXPECT_TRUE(context.scanRunning);
    EXPECT_FALSE(context.scanCompleted);
    EXPECT_EQ(context.scope, unknown) << "not completed yet";

    road.app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshotOf("s")}});
    context = road.app->oldFilesContext();
    EXPECT_EQ(context.sessionID, QStringLiteral("s"));
    EXPECT_FALSE(context.scanRunning);
    EXPECT_TRUE(context.scanCompleted);
    EXPECT_EQ(context.scope,
              (OldFilesScanScope{OldFilesScanScope::Folders{{"/home/a/Movies", "/srv/media"}}}));

    road.app->state().begin(QStringLiteral("t"));
    mvengine::ScanSnapshot rootless = snapshotOf("t");
    rootless.roots.clear();
    road.app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{rootless}});
    EXPECT_EQ(road.app->oldFilesContext().scope, unknown) << "no roots";
}

TEST(LiveAppStoreOldFilesTest, TheSettingsAreLoadedOnce) {
    OldFilesRoad road;
    finish(road.app->loadOldFilesIfNeeded());
    finish(road.app->loadOldFilesIfNeeded());
    EXPECT_EQ(road.settings->loads, 1);
}

}  // namespace
}  // namespace mvcore::testing
