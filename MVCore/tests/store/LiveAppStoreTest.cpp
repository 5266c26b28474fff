/*
 * Checks which actions the store permits in a given state: editing settings, choosing folders,
 * cleaning, starting a scan and admitting a background scan. The tests build a store either with
 * just an engine and a manual scheduler or through a fixture with settings in temporary folders,
 * put its models into a state directly, then read the store's answers. Collaborators passed in the
 * options, such as a repository, a finder or a settings store, must be used as given, with a
 * defined fallback when they are absent. Asynchronous calls are driven to their end with finish(),
 * while settle() runs pending work when an operation is meant to stay open.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <memory>

#include "MVEngine/Engine.h"
#include "StoreTestSupport.h"

namespace mvcore {
namespace {

using testing::finish;
using testing::ScriptedEngine;
using testing::StoreWithSettings;

using Waiting = BackgroundScanAdmission::Waiting;
using Blocked = BackgroundScanAdmission::Blocked;
using Ready = BackgroundScanAdmission::Ready;

// Builds the expected value for a scan that is put off; the text is part of the comparison, so a
// changed message fails the test.
BackgroundScanAdmission waiting(const char* text) {
    return {Waiting{QString::fromUtf8(text)}};
}
// Builds the expected value for a scan that is refused, as opposed to one that merely has to wait.
BackgroundScanAdmission blocked(const QString& text) {
    return {Blocked{text}};
}

// No preferences repository is set, so the store built here has a null preferences() and the tests
// must not dereference it. The manual scheduler replaces the store's own choice of scheduler.
std::unique_ptr<LiveAppStore> storeWithOnlyAnEngine(std::shared_ptr<ScriptedEngine> engine) {
    LiveAppStore::Options options;
    options.scheduler = std::make_shared<ManualScheduler>();
    return std::make_unique<LiveAppStore>(std::move(engine), std::move(options));
}

TEST(LiveAppStoreTest, AStoreWithOnlyAnEngineRunsWithoutSettings) {
    const auto app = storeWithOnlyAnEngine(std::make_shared<ScriptedEngine>());
    // The picker is made reachable first, so the refusal further down comes from the missing
    // settings and not from an unreachable root.
    app->setPickerRootReachable(true, app->pickerOwner().get());
    EXPECT_EQ(app->preferences(), nullptr);
    // True even though preferences() is null. Callers cannot take an editable answer as proof that
    // there is a settings controller.
    EXPECT_TRUE(app->preferencesEditable());
    EXPECT_FALSE(app->preferencesNeedReview());
    EXPECT_FALSE(app->canChooseFolders());
    // Background scans are refused without settings, while a scan started by hand is allowed, as
    // the checks on canStartScan() and scanBlock() show.
    EXPECT_EQ(app->backgroundScanAdmission(), blocked("Finish setup before background scans can run."));
    EXPECT_TRUE(app->isStartupDisk());
    EXPECT_TRUE(app->canStartScan());
    EXPECT_EQ(app->scanBlock(), std::nullopt);
    EXPECT_TRUE(app->pickerRootReachable());
    EXPECT_EQ(finish(app->beginOriginalPicker()).error(), mvengine::PersistenceError::Unavailable);
    EXPECT_FALSE(app->isChoosingFolders()) << "a refused picker changes nothing";
}

// Runs the same steps with and without the Trash capability. Without it the answer is false
// throughout; with it the answer goes true, true with a sheet open, false during a history clear,
// and true again.
TEST(LiveAppStoreTest, CleaningNeedsTheEnginesTrash) {
    for (const bool trash : {false, true}) {
        SCOPED_TRACE(trash ? "with a Trash" : "without a Trash");
        const auto engine = std::make_shared<ScriptedEngine>();
        // Set before the store exists, so the answer holds no matter when the store reads the
        // capabilities.
        engine->capabilitiesAnswer.trash = trash;
        const auto app = storeWithOnlyAnEngine(engine);
        EXPECT_EQ(app->canClean(), trash);
        app->trash().setFlow(LiveTrashModel::Flows::Result{});
        EXPECT_EQ(app->canClean(), trash) << "an open sheet does not matter to cleaning";
        // The sheet does count as busy. That makes the check above meaningful: canClean() ignores
        // a state that other rules treat as an obstacle.
        EXPECT_TRUE(app->isSheetBusy());
        // Keeps a history clear running until finish() is called, which gives the test a stable
        // moment to look at the store.
        testing::HistoryClearInFlight clearing(app->history());
        EXPECT_FALSE(app->canClean()) << "nor does cleaning run while the history is cleared";
        clearing.finish();
        EXPECT_EQ(app->canClean(), trash) << "a refused clear ends it";
    }
}

// The coordinator's callbacks can be copied and called after the store has been destroyed, so they
// must notice that and refuse instead of reaching into it.
TEST(LiveAppStoreTest, TheClosuresOfAGoneStoreRefuse) {
    auto app = storeWithOnlyAnEngine(std::make_shared<ScriptedEngine>());
    // Copies, not references: a reference into the store would dangle after the reset and the test
    // itself would be at fault.
    const BackgroundScanCoordinator::Start start = app->backgroundScans().start;
    const BackgroundScanCoordinator::Admission admission = app->backgroundScans().admission;
    // Asked once while the store lives. The text differs from the one after the reset, which shows
    // that the second answer really comes from the check for a gone store.
    EXPECT_EQ(admission(), blocked("Finish setup before background scans can run."));
    app.reset();
    EXPECT_FALSE(start());
    EXPECT_EQ(admission(), blocked("Scanning is unavailable."));
}

TEST(LiveAppStoreTest, TheHomeIsTheAccountDatabasesUnlessGiven) {
    const auto app = storeWithOnlyAnEngine(std::make_shared<ScriptedEngine>());
    const auto home = mvengine::accountHome();
    // The account lookup can come back empty; stopping here keeps the dereference on the next line
    // valid.
    ASSERT_TRUE(home.has_value());
    EXPECT_EQ(app->home(), QString::fromStdString(*home));
    LiveAppStore::Options options;
    options.scheduler = std::make_shared<ManualScheduler>();
    options.home = QStringLiteral("/home/someone");
    // The store is a temporary that lives until the end of this statement, long enough for home()
    // to be read and compared.
    EXPECT_EQ(LiveAppStore(std::make_shared<ScriptedEngine>(), std::move(options)).home(), "/home/someone");
}

// The store picks where the old-files settings live: a given store wins over everything, the
// engine's own repository gets a store backed by it, and any other repository, or none, falls back
// to memory.
TEST(LiveAppStoreTest, OldFilesSettingsLiveWithTheEnginesPreferencesOnly) {
    testing::FinishingEngineCalls calls;
    testing::TemporaryStore folders;
    const auto engine = std::make_shared<ScriptedEngine>();
    // Wraps the very repository used in the other rows. It still counts as another repository, so
    // what matters is the object passed in, not where its data ends up.
    const auto notEngineBacked = std::make_shared<testing::RecordingRepository>(folders.repository());
    const auto given = std::make_shared<MockOldFilesSettingsStore>();
    struct Case {
        const char* name;
        std::shared_ptr<LivePreferencesRepository> repository;
        std::shared_ptr<OldFilesSettingsStoring> store;
        bool inMemory;
        bool engineBacked;
    };
    const Case cases[] = {
        {"no settings", nullptr, nullptr, true, false},
        {"another repository", notEngineBacked, nullptr, true, false},
        {"the engine's repository", folders.repository(), nullptr, false, true},
        {"a given store", folders.repository(), given, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveAppStore::Options options;
        options.preferencesRepository = c.repository;
        options.oldFilesStore = c.store;
        options.scheduler = std::make_shared<ManualScheduler>();
        LiveAppStore app(engine, std::move(options));
        const auto& store = app.oldFiles().store();
        // The given store has the same type as the in-memory fallback, so the type alone cannot
        // tell them apart. Comparing with the given pointer does: in the last row the cast
        // succeeds, but the store equals the given one and the result is false.
        EXPECT_EQ(std::dynamic_pointer_cast<MockOldFilesSettingsStore>(store) != nullptr && store != given,
                  c.inMemory);
        EXPECT_EQ(std::dynamic_pointer_cast<RepositoryBackedOldFilesSettingsStore>(store) != nullptr,
                  c.engineBacked);
        // Checked just for the row that passes a store; the fallbacks are created by the store
        // itself, so there is no pointer to compare with.
        if (c.store) {
            EXPECT_EQ(store, c.store);
        }
    }
}

TEST(LiveAppStoreTest, AGivenFinderIsUsedAndTheEngineOtherwise) {
    // A minimal finder whose result does not matter. The test looks at which object the store
    // holds and runs no search.
    class Finder final : public LargeFileFinding {
    public:
        mvengine::EngineResult<mvengine::LargeOldResult> findLargeOld(
            const std::string&, const mvengine::LargeOldQuery&) const override {
            return mvengine::LargeOldResult{};
        }
    };
    const auto engine = std::make_shared<ScriptedEngine>();
    const auto finder = std::make_shared<Finder>();
    LiveAppStore::Options options;
    options.scheduler = std::make_shared<ManualScheduler>();
    options.largeFinder = finder;
    EXPECT_EQ(LiveAppStore(engine, std::move(options)).oldFiles().finder(), finder);

    const auto app = storeWithOnlyAnEngine(engine);
    // Without a finder in the options the engine is reached through an adapter. The cast gives
    // null for any other type, which the assertion below catches before the adapter is used.
    const auto adapter = std::dynamic_pointer_cast<EngineCapabilities>(app->oldFiles().finder());
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->engine(), engine);
    // Compares pointers, so two equal adapters around the same engine would fail: finder and
    // control have to share one object.
    EXPECT_EQ(std::dynamic_pointer_cast<EngineCapabilities>(app->oldFiles().control()), adapter)
        << "one adapter serves every capability";
}

TEST(LiveAppStoreTest, OnlyTheEnginesRepositoryLetsFoldersBeChosen) {
    testing::FinishingEngineCalls calls;
    testing::TemporaryStore folders;
    LiveAppStore::Options options;
    // The wrapper forwards to a working repository, so loading and editing succeed. What is left
    // to forbid choosing folders is that this is not the engine's own repository.
    options.preferencesRepository = std::make_shared<testing::RecordingRepository>(folders.repository());
    options.scheduler = std::make_shared<ManualScheduler>();
    LiveAppStore app(std::make_shared<ScriptedEngine>(), std::move(options));
    finish(app.preferences()->reload());
    // Removes the other obstacle: with the picker reachable and the settings loaded, the refusal
    // below can be put down to the repository.
    app.setPickerRootReachable(true, app.pickerOwner().get());
    EXPECT_TRUE(app.preferencesEditable());
    EXPECT_TRUE(app.preferences()->canEdit());
    EXPECT_FALSE(app.canChooseFolders());
}

// Walks one controller through its states in order: not loaded, loaded, held by a scan, free
// again, failed. The order matters, since the final rejection takes away the snapshot that the
// earlier checks rely on.
TEST(LiveAppStoreTest, OnlyReadySettingsWithASnapshotAndNoScanAreEditable) {
    StoreWithSettings fixture(false);
    EXPECT_FALSE(fixture.app->preferencesEditable()) << "nothing loaded yet";
    finish(fixture.controller().reload());
    EXPECT_TRUE(fixture.app->preferencesEditable());
    // The store's copy of the preferences must match the controller's snapshot once loaded, and
    // must be empty again after the failure at the end.
    EXPECT_EQ(fixture.app->observedPreferences(), fixture.controller().snapshot());
    fixture.controller().setScanActive(true);
    EXPECT_FALSE(fixture.app->preferencesEditable()) << "a scan holds the settings";
    fixture.controller().setScanActive(false);
    EXPECT_TRUE(fixture.app->preferencesEditable());
    // Puts the controller into a failed state directly, with no damaged file needed on disk.
    fixture.controller().rejectScan(mvengine::PersistenceError::Corrupt);
    EXPECT_FALSE(fixture.app->preferencesEditable()) << "failed, without a snapshot";
    EXPECT_EQ(fixture.app->observedPreferences(), std::nullopt);
}

TEST(LiveAppStoreTest, SettingsBeingSavedAreNotEditable) {
    testing::FinishingEngineCalls calls;
    testing::TemporaryStore folders;
    const auto repository = std::make_shared<testing::RecordingRepository>(folders.repository());
    LiveAppStore app(std::make_shared<ScriptedEngine>(),
                     testing::quietOptions(repository, std::make_shared<testing::ScriptedActivity>()));
    finish(app.preferences()->reload());
    ASSERT_TRUE(app.preferencesEditable());
    // From here the repository keeps the save from completing, so the saving phase lasts until
    // release() and can be examined.
    repository->hold();
    // The task is kept in a variable because it has to outlive the checks in between; it is handed
    // to finish() after the release.
    QCoro::Task<> saving = app.preferences()->setConfirmExpanded(true);
    testing::settle();
    EXPECT_TRUE(std::holds_alternative<PreferencesSaving>(app.preferences()->phase()));
    EXPECT_FALSE(app.preferencesEditable());
    repository->release();
    finish(std::move(saving));
    EXPECT_TRUE(app.preferencesEditable());
}

// One location out of two is changed, and that is enough to ask for review. A folder that is gone
// and a folder that was swapped for another at the same path both count as changed.
TEST(LiveAppStoreTest, OneCheckThatIsNotUnchangedAsksForReview) {
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> change;
        bool needsReview;
    };
    const Case cases[] = {
        {"unchanged", [](const QString&) {}, false},
        {"unavailable", [](const QString& folder) { QDir(folder).removeRecursively(); }, true},
        {"replaced",
         [](const QString& folder) {
             // Another folder under the same name: a new identity.
             QDir().rename(folder, folder + QStringLiteral("-old"));
             QDir().mkpath(folder);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWithSettings fixture;
        // This folder is left alone in each row, so an implementation that looked at the first
        // location and stopped would miss the change in the second.
        const QString other = fixture.folders.folder(QStringLiteral("other"));
        const QString folder = fixture.folders.folder(QStringLiteral("root"));
        fixture.rememberRoots({other, folder});
        // The change comes after the roots are remembered and before they are checked, so the
        // check compares a stored identity with what is on disk now.
        c.change(folder);
        fixture.checkLocations();
        EXPECT_EQ(fixture.app->preferencesNeedReview(), c.needsReview);
    }
}

TEST(LiveAppStoreTest, EqualDeliveriesNotifyNothing) {
    StoreWithSettings fixture;
    // Building the fixture may already have notified; counting starts again from zero here.
    fixture.notifications = 0;
    // The signals are emitted by hand although no value changed. The store has to compare what it
    // reads with what it last saw, since passing each signal on would make the count 4 instead of
    // 0.
    emit fixture.controller().phaseChanged();
    emit fixture.controller().snapshotChanged();
    emit fixture.controller().scanActiveChanged();
    emit fixture.controller().scopeChecksChanged();
    EXPECT_EQ(fixture.notifications, 0);
}

// An uninstall the engine started under a receipt that names another plan:
// its operation is held for the rest of the process.
void holdQuarantinedUninstall(StoreWithSettings& f) {
    f.engine->onPlanUninstall = [](const std::string&,
                                   const std::optional<std::vector<mvengine::RunningAppInput>>&)
        -> mvengine::EngineResult<mvengine::UninstallPlanResult> {
        mvengine::UninstallPlanInfo plan;
        plan.planId = "plan-u";
        plan.appName = "Editor";
        return mvengine::UninstallPlanResultReady{plan};
    };
    f.engine->onConfirmUninstall =
        [](const mvengine::UninstallAck& ack) -> mvengine::EngineResult<mvengine::UninstallConfirmation> {
        // Echoes the plan id it was given, so the plan, the confirmation and the start agree, and
        // the mismatch first appears in the receipt.
        return mvengine::UninstallConfirmation{.planId = ack.planId, .token = "token"};
    };
    f.engine->onStartUninstall = [](const std::string&, const std::string&,
                                    const std::optional<std::vector<mvengine::RunningAppInput>>&)
        -> mvengine::EngineResult<mvengine::MutationReceipt> {
        // The plan started is "plan-u" but the receipt names "plan-other". The operation cannot be
        // matched to its plan, so it stays in flight.
        return mvengine::MutationReceipt{"plan-other", mvengine::MutationKind::Uninstall};
    };
    f.app->uninstall().start(QStringLiteral("app-editor"), QStringLiteral("Editor"), std::nullopt,
                             std::make_shared<EngineCapabilities>(f.engine), nullptr);
    // The plan has to arrive before confirm() is called, as there is nothing to confirm until
    // then.
    testing::settle();
    f.app->uninstall().confirm(nullptr, {});
    testing::settle();
    // The sheet is closed by hand so that it no longer counts as busy. What still holds back a
    // scan afterwards is the mutation alone.
    f.app->uninstall().setFlow(LiveUninstallModel::Flows::None{});
    // A fatal assertion in a helper returns from the helper and not from the test, so the calling
    // test would go on and fail at its own checks too.
    ASSERT_TRUE(f.app->uninstall().hasMutationInFlight());
}

// Each row puts one obstacle in the way of a store that is otherwise ready, and compares both the
// admission and whether the user may start a scan. The first row, with nothing arranged, shows
// that the fixture itself adds no obstacle.
TEST(LiveAppStoreTest, TheBackgroundAdmissionTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        std::function<void(StoreWithSettings&)> arrange;
        BackgroundScanAdmission expected;
        // Kept apart from the admission because the two rules differ. User activity, a history
        // clear and unfinished processing of results delay background scans but still let the user
        // start one; a busy sheet, a held operation, an open picker or no enabled folder stops
        // both.
        bool canStartScan;
    };
    const Case cases[] = {
        {"nothing in the way", [](StoreWithSettings&) {}, {Ready{}}, true},
        {"the user is active",
         [](StoreWithSettings& f) { f.activity->reason = QStringLiteral("Waiting while you use Morvane."); },
         waiting("Waiting while you use Morvane."), true},
        {"a busy sheet",
         [](StoreWithSettings& f) { f.app->cleanup().setFlow(LiveCleanupModel::Flows::Confirm{}); },
         waiting("Waiting for the current operation to finish."), false},
        {"an operation still held", [](StoreWithSettings& f) { holdQuarantinedUninstall(f); },
         waiting("Waiting for the current operation to finish."), false},
        {"an open picker", [](StoreWithSettings& f) { ASSERT_TRUE(finish(f.app->beginOriginalPicker())); },
         waiting("Waiting for the current operation to finish."), false},
        {"the history being cleared", [](StoreWithSettings& f) {
             // Owned by the fixture, since a local object would be destroyed when this lambda
             // returns, before the admission is read.
             f.historyClear = std::make_unique<testing::HistoryClearInFlight>(f.app->history());
         },
         waiting("Waiting for the current operation to finish."), true},
        {"sections still computing",
         [](StoreWithSettings& f) {
             f.app->duplicates().setPhase(LiveDuplicatesModel::Phases::Finding{"s"});
         },
         waiting("Waiting for scan results to finish processing."), true},
        {"a treemap still loading",
         [](StoreWithSettings& f) { f.app->treemap().setPhase(LiveTreemapModel::Phases::Loading{}); },
         waiting("Waiting for scan results to finish processing."), true},
        {"folders without an enabled one",
         [](StoreWithSettings& f) {
             f.rememberRoots({f.folders.folder(QStringLiteral("a"))});
             // Leaves the settings with a remembered folder but nothing enabled to scan. The
             // answer is blocked and not waiting, because time alone does not resolve it: the user
             // has to choose.
             finish(f.controller().setScope(ScopeKey::home, false));
         },
         blocked(
             "No folders are selected. Choose folders to scan, or select the whole startup disk. Nothing is "
             "scanned until you press Scan."),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWithSettings fixture;
        fixture.app->refreshPreferencesSelection();
        c.arrange(fixture);
        // Goes through the callback that the background coordinator holds, not through the store's
        // own method.
        EXPECT_EQ(fixture.app->backgroundScans().admission(), c.expected);
        EXPECT_EQ(fixture.app->canStartScan(), c.canStartScan);
    }
}

// The settings load without trouble here, yet the onboarding gate still stands at welcome. The
// refusal has the same text as for a store with no settings at all.
TEST(LiveAppStoreTest, SettingsBeforeOnboardingBlockBackgroundScans) {
    StoreWithSettings fixture(false);
    finish(fixture.controller().reload());
    EXPECT_EQ(fixture.controller().onboardingGate(), LiveOnboardingGate::welcome);
    EXPECT_EQ(fixture.app->backgroundScanAdmission(),
              blocked("Finish setup before background scans can run."));
}

}  // namespace
}  // namespace mvcore
