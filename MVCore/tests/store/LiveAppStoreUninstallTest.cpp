// The store's uninstall: when one may start and why not, trying again, the
// completion of a confirmed uninstall, and the recovery actions of the
// uninstall sheet and of the history. The Empty Trash flow is set by hand.
#include <gtest/gtest.h>

#include <QUrl>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StoreTestSupport.h"

namespace mvcore::testing {
namespace store_uninstall_testing {

using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::MutationPoll;
using mvengine::MutationReceipt;
using mvengine::RunningAppInput;
using mvengine::UninstallPlanResult;
using Flows = LiveUninstallModel::Flows;
using RunningApps = std::optional<std::vector<RunningAppInput>>;

// What the store was seen doing, in order, from every fake below.
using Events = std::vector<std::string>;

// Answers with a present but empty list rather than nullopt, so the store gets a reading in which
// no app is running. The log is shared with the other fakes, which is what lets a test compare the
// order of calls across them.
class RecordingSnapshot final : public RunningAppsSnapshotting {
public:
    explicit RecordingSnapshot(std::shared_ptr<Events> events) : events_(std::move(events)) {}
    RunningApps snapshot() override {
        events_->push_back("snapshot");
        return std::vector<RunningAppInput>{};
    }

private:
    std::shared_ptr<Events> events_;
};

class RecordingVolume final : public VolumeCapacityProvider {
public:
    explicit RecordingVolume(std::shared_ptr<Events> events) : events_(std::move(events)) {}
    // The nullopt gives the store no capacity to work with. What counts for the tests is the
    // logged "volume" entry and its place among the others.
    std::optional<VolumeCapacity> capacity() override {
        events_->push_back("volume");
        return std::nullopt;
    }

private:
    std::shared_ptr<Events> events_;
};

// Lists "Editor" and records the cleanup level of each leftovers search.
class RecordingAppsFinder final : public InstalledAppsFinding {
public:
    explicit RecordingAppsFinder(std::shared_ptr<Events> events) : events_(std::move(events)) {}
    EngineResult<mvengine::InstalledAppsResult> listInstalledApps() const override {
        events_->push_back("apps");
        return mvengine::InstalledAppsResult{
            .apps = {editorRow()}, .matched = 1, .omitted = 0, .complete = true};
    }
    EngineResult<mvengine::LeftoversResult> findLeftovers(
        const mvengine::LeftoversQuery& query) const override {
        // Joining the level to the name puts it in the same log entry, so "leftovers:safe" checks
        // both that the search ran and how it was asked.
        events_->push_back("leftovers:" + query.cleanupLevel);
        return mvengine::LeftoversResult{};
    }
    void cancelAppsScan() const override {}

    // Static, so that a test can build an apps list from the same row without a finder, or copy it
    // and change the id and path to get a second install.
    static mvengine::InstalledAppRow editorRow() {
        return {.id = "app-editor",
                .bundleId = "com.example.Editor",
                .name = "Editor",
                .location = mvengine::AppsInstallLocation::UserApplications,
                .displayPath = "~/Applications/Editor.app",
                .allocatedBytes = 1000,
                .lastOpenedUnix = std::nullopt,
                .installedUnix = std::nullopt};
    }

private:
    std::shared_ptr<Events> events_;
};

class RecordingSettingsOpener final : public SystemSettingsOpener {
public:
    // Returns false after recording, so the tests see which panes were asked for and in what order
    // without any settings window being opened.
    bool open(const QUrl& pane) override {
        opened.push_back(pane);
        return false;
    }
    std::vector<QUrl> opened;
};

const QString editorName = QStringLiteral("Editor");
// The same text as the displayPath in editorRow(). The history test compares a target found
// through the list with this value, so the two must change together.
const std::optional<QString> editorPath = QStringLiteral("~/Applications/Editor.app");

// The sizes add up: 1000 bytes of bundle and 10 of the related folder make 1010. The folder is
// preselected, so the preselected sum equals the total. The id "plan-u" comes back in the release
// event and in the scripted result.
mvengine::UninstallPlanInfo editorPlan() {
    return {.planId = "plan-u",
            .appName = "Editor",
            .bundleId = "com.example.Editor",
            .bundleDisplayPath = "~/Applications/Editor.app",
            .bundleBytes = 1000,
            .related = {{.itemId = "r0",
                         .displayPath = "~/Library/Caches/com.example.Editor",
                         .location = "~/Library/Caches",
                         .basis = mvengine::AppsLeftoverBasis::BundleId,
                         .confidence = mvengine::AppsLeftoverConfidence::Confirmed,
                         .allocatedBytes = 10,
                         .isFolder = true,
                         .preselected = true}},
            .totalBytes = 1010,
            .preselectedBytes = 1010};
}

RecoveryAction openPane(PrivacyPane pane) {
    return RecoveryAction{RecoveryAction::OpenPrivacySettings{pane}};
}
const RecoveryAction tryAgain{RecoveryAction::TryAgain{}};
const RecoveryAction showInFinder{RecoveryAction::ShowInFinder{}};

// A store that may clean, over the scripted engine and the manual clock,
// with recording fakes; uninstall plans answer `planAnswer` and a run ends
// with `polls`.
struct UninstallStore {
    // Declared first, so it is built before the other members and destroyed after them.
    FinishingEngineCalls calls;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::shared_ptr<MockFileActions> files = std::make_shared<MockFileActions>();
    std::shared_ptr<RecordingSettingsOpener> settings = std::make_shared<RecordingSettingsOpener>();
    // The members below this one would be destroyed before it, while the engine's handlers still
    // use them through `this`. The destructor therefore resets the store by hand while they are
    // all alive.
    std::unique_ptr<LiveAppStore> app;

    // Read anew at each plan call, so a test can let the first plan be blocked and a later one be
    // ready by assigning it in between.
    EngineResult<UninstallPlanResult> planAnswer = mvengine::UninstallPlanResultReady{editorPlan()};
    // The app ids of the plan calls that reached the engine, in order. A start or retry that the
    // store held back leaves no entry here.
    std::vector<std::string> planned;
    std::deque<MutationPoll> polls;
    bool ending = false;

    // The engine is fully scripted before the store is built at the end, so the store finds the
    // capabilities and handlers in place from its first call. Passing false takes away the trash
    // capability.
    explicit UninstallStore(bool trash = true) {
        engine->capabilitiesAnswer.trash = trash;
        engine->onPlanUninstall = [this](const std::string& appId,
                                         const RunningApps&) -> EngineResult<UninstallPlanResult> {
            // Recorded before the answer is given, so a blocked plan counts as well as a ready
            // one.
            planned.push_back(appId);
            return planAnswer;
        };
        engine->onConfirmUninstall =
            [](const mvengine::UninstallAck& ack) -> EngineResult<mvengine::UninstallConfirmation> {
            return mvengine::UninstallConfirmation{.planId = ack.planId, .token = "token"};
        };
        // The receipt reuses the plan id as the id of the run, so later polls ask for "plan-u" and
        // a scripted result must carry that id as its operation id too.
        engine->onStartUninstall = [](const std::string& planId, const std::string&,
                                      const RunningApps&) -> EngineResult<MutationReceipt> {
            return MutationReceipt{planId, mvengine::MutationKind::Uninstall};
        };
        // Logs the release of a plan, so a test can tell a cancelled plan, which is released, from
        // one that went on to run.
        engine->onReleaseUninstall = [this](const std::string& planId) -> EngineResult<void> {
            events->push_back("releasePlan:" + planId);
            return {};
        };
        engine->onPollMutation = [this](const std::string& id) -> EngineResult<MutationPoll> {
            const MutationReceipt receipt{id, mvengine::MutationKind::Uninstall};
            // Checked before the scripted polls, so once teardown begins a run still polling gets
            // a refusal instead of another pending answer.
            if (ending)
                return mvengine::MutationPollRejected{mvengine::MutationStartFailure::WorkerUnavailable};
            // With nothing scripted the run stays pending, poll after poll, until the test
            // supplies an answer or the fixture is torn down.
            if (polls.empty())
                return mvengine::MutationPollPending{mvengine::MutationStatus{.receipt = receipt}};
            MutationPoll answer = polls.front();
            // Each scripted answer serves one poll. After the last one, polls are pending again.
            polls.pop_front();
            return answer;
        };
        engine->onReleaseMutationResult = [](const std::string&) -> EngineResult<void> { return {}; };
        LiveAppStore::Options options = quietOptions(nullptr, std::make_shared<ScriptedActivity>());
        // With the manual clock a delay in the store ends when a test advances it through cycle(),
        // not when real time passes.
        options.scheduler = clock;
        options.fileActions = files;
        options.systemSettings = settings;
        options.volumeProvider = std::make_shared<RecordingVolume>(events);
        options.runningSnapshot = std::make_shared<RecordingSnapshot>(events);
        options.appsFinder = std::make_shared<RecordingAppsFinder>(events);
        // The fixture keeps its own pointer to the engine, so a test can still set a handler after
        // the store exists, as the history test does.
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
    }

    // The order matters: first polls begin to be refused, then three clock steps let a run in
    // flight meet that refusal, and then the store goes. The last settle lets work that was
    // already queued finish while the members it uses still exist.
    ~UninstallStore() {
        ending = true;
        cycle(3);
        app.reset();
        settle();
    }

    // Settling after each step lets woken work ask for its next delay before the clock moves
    // again. So cycle(3) covers 0.3 seconds as three steps of 0.1, where one jump of 0.3 could
    // pass before the later delays were set.
    void cycle(int count = 1) {
        for (int index = 0; index < count; ++index) {
            clock->advance(0.1);
            settle();
        }
    }

    void startEditor() {
        app->startUninstall(QStringLiteral("app-editor"), editorName, editorPath);
        settle();
    }

    // The apps list holds `rows`, as after a load.
    void loadedApps(std::vector<mvengine::InstalledAppRow> rows) {
        // Sets the phase directly instead of loading, so the finder and the snapshot are not
        // called and the event log stays as it was. A second call replaces the earlier list.
        app->apps().setPhase(
            AppsPhases::Ready{{.inventory = {.apps = std::move(rows), .complete = true}, .leftovers = {}}});
    }

    // Joins the paths of the reveal calls in order and skips other file actions. One call with two
    // paths looks the same here as two calls with one each.
    QStringList revealed() const {
        QStringList paths;
        for (const FileAction& action : files->calls())
            if (const auto* reveal = std::get_if<FileActionReveal>(&action)) paths << reveal->paths;
        return paths;
    }
};

TEST(LiveAppStoreUninstallTest, WithoutTheTrashNothingCanBeUninstalledAndTheNoteSaysSo) {
    UninstallStore store(false);
    EXPECT_EQ(store.app->uninstallUnavailableNote(),
              QStringLiteral("Cleanup is unavailable right now, so apps cannot be uninstalled."));
    store.startEditor();
    EXPECT_EQ(store.app->uninstall().flow(), Flows::Flow(Flows::None{}));
    EXPECT_FALSE(store.app->uninstall().target().has_value());
    // Shows that the refusal comes before the engine is asked, not from the engine's answer.
    EXPECT_TRUE(store.planned.empty());
}

TEST(LiveAppStoreUninstallTest, AnOpenEmptyTrashResultHoldsTheUninstallAndItsRetryBack) {
    UninstallStore store;
    EXPECT_EQ(store.app->uninstallUnavailableNote(), std::nullopt);
    // A blocked plan ends the flow but leaves its target in place, which is what a retry needs to
    // start from.
    store.planAnswer = mvengine::UninstallPlanResultBlocked{mvengine::UninstallBlock::Running};
    store.startEditor();
    ASSERT_EQ(store.app->uninstall().flow(),
              Flows::Flow(Flows::Blocked{editorName, mvengine::UninstallBlock::Running}));

    store.app->trash().setFlow(LiveTrashModel::Flows::Result{});
    EXPECT_EQ(store.app->uninstallUnavailableNote(),
              QStringLiteral("Another action is in progress. Uninstall is available once it finishes."));
    store.app->retryUninstall();
    EXPECT_EQ(store.app->retryNotice(),
              QStringLiteral("Try again in a moment: another action is in progress."));
    EXPECT_TRUE(std::holds_alternative<Flows::Blocked>(store.app->uninstall().flow())) << "the sheet stays";
    // The one entry is from the first start. The refused retry did not reach the engine.
    EXPECT_EQ(store.planned.size(), 1u);

    // Closing the sheet clears the notice along with the flow, but leaves the Empty Trash result
    // open.
    store.app->finishUninstall();
    EXPECT_EQ(store.app->retryNotice(), std::nullopt);
    EXPECT_EQ(store.app->uninstall().flow(), Flows::Flow(Flows::None{}));

    // The uninstall flow is already None here, so it is the Empty Trash result, still open, that
    // holds this start back.
    store.app->startUninstall(QStringLiteral("app-editor"), editorName, editorPath);
    EXPECT_EQ(store.app->uninstall().flow(), Flows::Flow(Flows::None{}))
        << "a busy sheet keeps new plans out";
}

TEST(LiveAppStoreUninstallTest, ARetryPlansTheTargetAgainOnlyFromAFinishedFlow) {
    UninstallStore store;
    // Without a target a retry does nothing.
    store.app->retryUninstall();
    EXPECT_TRUE(store.planned.empty()) << "no target yet";

    store.planAnswer = mvengine::UninstallPlanResultBlocked{mvengine::UninstallBlock::Running};
    store.startEditor();
    // A cleanup that is still waiting for its confirmation already counts as another action, so
    // the retry gets a notice instead of a plan.
    store.app->cleanup().setFlow(LiveCleanupModel::Flows::Confirm{});
    store.app->retryUninstall();
    ASSERT_TRUE(store.app->retryNotice().has_value());

    store.app->cleanup().setFlow(LiveCleanupModel::Flows::None{});
    store.planAnswer = mvengine::UninstallPlanResultReady{editorPlan()};
    store.app->retryUninstall();
    settle();
    EXPECT_EQ(store.app->retryNotice(), std::nullopt);
    // One entry from the first start and one from the allowed retry. The retry made while the
    // cleanup was open added none.
    EXPECT_EQ(store.planned, (std::vector<std::string>{"app-editor", "app-editor"}));
    ASSERT_TRUE(std::holds_alternative<Flows::Confirm>(store.app->uninstall().flow()));

    store.app->retryUninstall();
    settle();
    EXPECT_EQ(store.planned.size(), 2u) << "a plan waiting for confirmation is not planned again";
}

TEST(LiveAppStoreUninstallTest, StartingDropsAHistoryRefreshInFlight) {
    UninstallStore store;
    store.engine->onHistory = [] { return EngineResult<std::vector<mvengine::HistoryOperation>>{}; };
    QCoro::Task<> refreshing = store.app->history().refresh(Date{});
    ASSERT_EQ(store.app->history().phase(), HistoryPhase::loading);
    store.startEditor();
    EXPECT_EQ(store.app->history().phase(), HistoryPhase::idle) << "nothing was loaded before";
    // Gives a late history answer the chance to arrive, so the next check shows that it cannot
    // bring the dropped refresh back.
    settle();
    EXPECT_EQ(store.app->history().phase(), HistoryPhase::idle) << "the answer is dropped";
}

TEST(LiveAppStoreUninstallTest, TheSheetsSelectionAndCancelPassToTheModel) {
    UninstallStore store;
    store.startEditor();
    // The plan's one related item was preselected, so a single toggle leaves the selection empty.
    store.app->toggleUninstallItem(QStringLiteral("r0"));
    EXPECT_TRUE(std::get<Flows::Confirm>(store.app->uninstall().flow()).plan.selected.empty());
    store.app->cancelUninstall();
    settle();
    EXPECT_EQ(store.app->uninstall().flow(), Flows::Flow(Flows::None{}));
    // The single snapshot belongs to planning. No run was started, so cancelling gives the plan
    // back and leads to no volume read or apps load.
    EXPECT_EQ(*store.events, (Events{"snapshot", "releasePlan:plan-u"}));
}

TEST(LiveAppStoreUninstallTest, AConfirmedUninstallRereadsTheVolumeThenReloadsTheAppsAtSafe) {
    UninstallStore store;
    store.startEditor();
    mvengine::UninstallResult result;
    result.planId = "plan-u";
    result.operationId = "plan-u";
    result.items = {{"bundle", mvengine::ItemOutcomeTrashed{"Trash"}}};
    // The first poll already returns the final result, so the run needs no pending rounds.
    store.polls = {mvengine::MutationPollFinal{mvengine::MutationFinalResultUninstall{result}}};
    store.app->confirmUninstall();
    settle();
    store.cycle(3);
    ASSERT_TRUE(std::holds_alternative<Flows::Result>(store.app->uninstall().flow()));
    // The third snapshot is part of the apps load. There is no "releasePlan" entry, since the plan
    // was used by the run and not cancelled.
    EXPECT_EQ(*store.events, (Events{"snapshot", "snapshot", "volume", "snapshot", "apps", "leftovers:safe"}))
        << "planning and the start each read the running apps; then the volume, then the apps load";
    // The run is over although its result is still on the sheet, waiting to be finished.
    EXPECT_FALSE(store.app->uninstall().hasMutationInFlight());

    store.app->finishUninstall();
    EXPECT_EQ(store.app->uninstall().flow(), Flows::Flow(Flows::None{}));
}

TEST(LiveAppStoreUninstallTest, HistoryActionsNeedTheApplicationInTheLoadedList) {
    UninstallStore store;
    // The panes stand between the other actions on purpose: the filtered list must drop Try again
    // and Show in Finder and keep the panes in their offered order.
    const std::vector<RecoveryAction> offered{tryAgain, openPane(PrivacyPane::appManagement), showInFinder,
                                              openPane(PrivacyPane::fullDiskAccess)};
    const std::vector<RecoveryAction> panes{openPane(PrivacyPane::appManagement),
                                            openPane(PrivacyPane::fullDiskAccess)};
    EXPECT_EQ(store.app->availableHistoryActions(offered, QStringLiteral("Editor.app")), panes)
        << "before the apps load";
    // The actions are also called directly, to show that they do nothing without a match even if a
    // caller does not filter them first.
    store.app->performHistoryRecovery(tryAgain, QStringLiteral("Editor.app"));
    store.app->retryUninstall(QStringLiteral("Editor.app"));
    store.app->performHistoryRecovery(showInFinder, QStringLiteral("Editor.app"));
    settle();
    EXPECT_TRUE(store.planned.empty());
    EXPECT_TRUE(store.revealed().isEmpty());

    // Same name and same last path part, but another id and folder. The history passes just
    // "Editor.app", which fits both rows, so neither is chosen.
    mvengine::InstalledAppRow other = RecordingAppsFinder::editorRow();
    other.id = "app-editor-2";
    other.displayPath = "/Applications/Editor.app";
    store.loadedApps({RecordingAppsFinder::editorRow(), other});
    EXPECT_EQ(store.app->availableHistoryActions(offered, QStringLiteral("Editor.app")), panes)
        << "two installs of one name are not told apart";

    store.loadedApps({RecordingAppsFinder::editorRow()});
    EXPECT_EQ(store.app->historyUninstallTarget(QStringLiteral("Editor.app")),
              (UninstallTarget{QStringLiteral("app-editor"), editorName, editorPath}));
    EXPECT_EQ(store.app->availableHistoryActions(offered, QStringLiteral("Editor.app")), offered);
    store.app->performHistoryRecovery(showInFinder, QStringLiteral("Editor.app"));
    settle();
    // The leading tilde of "~/Applications/Editor.app" is replaced by the home folder of these
    // tests, /home/someone.
    EXPECT_EQ(store.revealed(), QStringList{QStringLiteral("/home/someone/Applications/Editor.app")});
    store.app->performHistoryRecovery(tryAgain, QStringLiteral("Editor.app"));
    settle();
    // Exactly one plan: the Try again made before the list was loaded left nothing behind to be
    // carried out later.
    EXPECT_EQ(store.planned, std::vector<std::string>{"app-editor"});
}

TEST(LiveAppStoreUninstallTest, TheSheetsActionsRevealTheTargetAndOpenThePanes) {
    UninstallStore store;
    store.app->performRecovery(showInFinder);
    settle();
    EXPECT_TRUE(store.revealed().isEmpty()) << "no target yet";

    store.planAnswer = mvengine::UninstallPlanResultBlocked{mvengine::UninstallBlock::AppStore};
    store.startEditor();
    store.app->performRecovery(showInFinder);
    settle();
    EXPECT_EQ(store.revealed(), QStringList{QStringLiteral("/home/someone/Applications/Editor.app")});

    // One pane is opened through a recovery action and one by a direct call. Both must reach the
    // same opener, and the false it returns for the first does not hold back the second.
    store.app->performRecovery(openPane(PrivacyPane::appManagement));
    store.app->openPrivacySettings(PrivacyPane::fullDiskAccess);
    ASSERT_EQ(store.settings->opened.size(), 2u);
    EXPECT_EQ(
        store.settings->opened[0],
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AppBundles")));
    EXPECT_EQ(store.settings->opened[1], LiveAccessProvider::settingsURL());

    store.app->performRecovery(tryAgain);
    settle();
    EXPECT_EQ(store.planned.size(), 2u) << "the sheet's Try again plans the target again";
}

TEST(LiveAppStoreUninstallTest, OnlyATargetWithAPathIsRevealedAndOnlyItsTildeIsTheHome) {
    struct Case {
        const char* name;
        std::optional<QString> path;
        QStringList revealed;
    };
    // A missing path and an empty one are separate cases, because an optional holding an empty
    // QString still has a value. Neither may lead to a reveal. A tilde is replaced at the start of
    // a path, so "/Volumes/~/Editor.app" stays as it is.
    const std::vector<Case> cases{
        {"no path", std::nullopt, {}},
        {"an empty path", QString(), {}},
        {"the home itself", QStringLiteral("~"), {QStringLiteral("/home/someone")}},
        {"an absolute path",
         QStringLiteral("/Applications/Editor.app"),
         {QStringLiteral("/Applications/Editor.app")}},
        {"a tilde inside",
         QStringLiteral("/Volumes/~/Editor.app"),
         {QStringLiteral("/Volumes/~/Editor.app")}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // A new store for each case, so its list of reveals starts empty and holds nothing from
        // the case before.
        UninstallStore store;
        finish(
            store.app->revealUninstallTarget(UninstallTarget{QStringLiteral("app"), editorName, each.path}));
        EXPECT_EQ(store.revealed(), each.revealed);
    }
}

}  // namespace store_uninstall_testing
}  // namespace mvcore::testing
