/*
 * Drives an AppStore through its public operations and compares the resulting AppState, without
 * real time passing in nearly all of the tests. Each Harness builds mock services around one
 * ManualScheduler, lets the test swap some of them, and then creates the store, so advancing that
 * scheduler is what makes scans, cleanups, grant waits, notices and quit waits progress. Where a
 * test needs a callback at a moment the mocks would not give, the Captured fakes keep the callback
 * and the test calls it by hand, also after the job was cancelled. The settings snapshot serves as
 * a second view of the state, and the scheduler's pending count shows whether a job left a timer
 * behind.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/preset/AppStore.h"
#include "QtPrinting.h"
#include "ScriptedPicker.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;
using mvcore::testing::ScriptedPicker;

// A full mock scan takes 84 of these steps, 8.4 s in all.
constexpr double scanTick = 0.1;
// One step handles one item, so the 33 items selected in the overviewDone preset take 33 * 0.26 =
// 8.58 s.
constexpr double operationTick = 0.26;

// The mock services and the store are both built from this one data set, so paths and app ids mean
// the same on both sides.
const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

// The notice test expects this path to be announced under its title, “Crash reports”, and not as a
// path.
const QString crashReports = u"~/Library/Logs/DiagnosticReports"_s;

// A running-applications provider whose applications stay running when asked
// to quit, until the test stops them.
class StubbornRunningApps final : public RunningAppsProvider {
public:
    bool isRunning(const QString& appId) const override { return running.contains(appId); }
    // Records the request and leaves the running set alone, which is what keeps a quit wait open.
    // The method is const in the interface, hence the mutable list.
    void quit(const QString& appId) const override { quitRequests.push_back(appId); }
    // Brings slack back even if the test had cleared the set, and counts the calls so that a test
    // can tell one reset from several.
    void resetToInitialState() override {
        ++resets;
        running = {u"slack"_s};
    }

    std::set<QString> running{u"slack"_s};
    mutable std::vector<QString> quitRequests;
    int resets = 0;
};

// A scan service that hands its callback to the test.
class CapturedScan final : public ScanService {
public:
    std::shared_ptr<MVCancellable> startScan(AccessLevel access, EventHandler onEvent) override {
        // The handler is copied into the list before it is moved into send. The other order would
        // store a moved-from function in the list.
        accesses.push_back(access);
        handlers.push_back(onEvent);
        send = std::move(onEvent);
        return std::make_shared<Handle>(cancels);
    }

    // Cancelling only counts. The captured callback stays callable, so a test can play a service
    // that still delivers after cancellation. The counter is shared by all handles of one fake, so
    // a value of 1 also rules out a second cancel call, and shared ownership keeps it alive for
    // handles that outlast the fake.
    class Handle final : public MVCancellable {
    public:
        explicit Handle(std::shared_ptr<int> cancels) : cancels_(std::move(cancels)) {}
        void cancel() override { ++*cancels_; }

    private:
        std::shared_ptr<int> cancels_;
    };

    EventHandler send;  // to the latest scan
    std::vector<EventHandler> handlers;
    std::vector<AccessLevel> accesses;
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
};

// A cleanup service whose ticks the test sends.
class CapturedCleanup final : public CleanupService {
public:
    std::shared_ptr<MVCancellable> runOperation(std::function<void()> onTick) override {
        // A new operation replaces the callback of the one before, so tick belongs to the latest
        // run.
        tick = std::move(onTick);
        return std::make_shared<CapturedScan::Handle>(cancels);
    }
    // No item fails in this fake, whatever the path.
    std::optional<ItemFailure> failure(const QString&) const override { return std::nullopt; }
    void emptyTrash() override { ++emptied; }

    std::function<void()> tick;
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
    int emptied = 0;
};

// An access provider whose grant the test sends, even after the wait was
// withdrawn.
class CapturedAccess final : public AccessProvider {
public:
    // Stays false even after the test has called grant, so a change of access in the state can
    // come only through the callback.
    bool hasFullDiskAccess() const override { return false; }
    std::shared_ptr<MVCancellable> openFullDiskAccessSettings(std::function<void()> onGranted) override {
        grant = std::move(onGranted);
        return std::make_shared<CapturedScan::Handle>(cancels);
    }

    std::function<void()> grant;
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
};

struct Harness {
    // The adjust function runs before the store is created, so a swapped service is in place from
    // the store's first call. The signals are connected after that, which means changes made
    // during construction are not counted and both counters start at 0. The connected lambdas
    // capture this, so a harness must stay where it was built.
    explicit Harness(std::optional<ScreenPreset> preset = std::nullopt,
                     const std::function<void(MVServices&)>& adjust = nullptr)
        : services(
              MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo())) {
        if (adjust) adjust(services);
        store = std::make_unique<AppStore>(services, demo(), preset);
        QObject::connect(store.get(), &AppStore::changed, [this] { ++changes; });
        QObject::connect(store.get(), &AppStore::presetChanged, [this] { ++presetChanges; });
    }

    const AppState& state() const { return store->state(); }
    // The cast to a reference throws std::bad_cast if a test has put in an announcer of another
    // type, so a wrong setup fails at once.
    MockAnnouncer& announcer() const { return dynamic_cast<MockAnnouncer&>(*services.announcer); }
    SettingsSnapshot settings() const { return services.settings->snapshot(); }
    // Advances in single steps. The quotient can land just below a whole number, and the cast
    // truncates, so 0.5 is added to round to the nearest count: 8.58 / 0.26 gives 33 steps even if
    // the division yields 32.999. Zero seconds gives no step at all.
    void advance(double seconds, double step) {
        for (int i = 0; i < static_cast<int>(seconds / step + 0.5); ++i) scheduler->advance(step);
    }

    // Must be declared before services, because members are initialized in declaration order and
    // the mock services are built with this scheduler. Destruction runs the other way round, so
    // the store goes first, while its services and scheduler still exist.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    MVServices services;
    std::unique_ptr<AppStore> store;
    int changes = 0;
    int presetChanges = 0;
};

// Scan.

TEST(PresetAppStoreTest, ScanRunsEightyThreeStepsThenShowsTheSummary) {
    Harness h(P::overviewFirst);
    h.store->perform(ViewAction::scan);
    EXPECT_EQ(h.state().route, Route::scanning);
    EXPECT_EQ(h.state().scan, ScanStatus::running);
    EXPECT_EQ(h.state().files, 0);
    EXPECT_TRUE(h.store->hasScanJob());

    // The same seed gives the same draws as a scan service of its own.
    auto reference = std::make_shared<ManualScheduler>();
    // This service has its own scheduler and its own generator, so it takes no draws from the
    // store's. The comparison holds as long as the scan is the first to draw from the harness's
    // generator.
    MockScanService service(reference, std::make_shared<SeededRandom>(AppStore::defaultSeed));
    std::vector<std::int64_t> expectedAdded;
    auto job = service.startScan(AccessLevel::full, [&](const ScanEvent& event) {
        if (const auto* progress = std::get_if<ScanProgressEvent>(&event))
            expectedAdded.push_back(progress->filesAdded);
    });
    // 8.4 s is 84 ticks, but the last one reports the end instead of progress, which leaves 83
    // progress events.
    reference->advance(8.4);
    ASSERT_EQ(expectedAdded.size(), 83U);

    std::int64_t files = 0;
    for (std::int64_t tick = 1; tick <= 83; ++tick) {
        h.scheduler->advance(scanTick);
        files += expectedAdded[tick - 1];
        ASSERT_EQ(h.state().tick, tick);
        // Integer division: ticks 1 to 13 are stage 0, tick 14 starts stage 1, and tick 83 is
        // still in stage 5. Stage 6 is reached with the finishing tick, 84 / 14.
        EXPECT_EQ(h.state().stage, tick / 14) << tick;
        EXPECT_EQ(h.state().files, files) << tick;
        EXPECT_EQ(h.state().route, Route::scanning);
    }
    // The 84th step delivers the finish event, which moves the route to the summary and releases
    // the job.
    h.scheduler->advance(scanTick);
    // The clock is a sum of 84 additions of 0.1, which binary floating point cannot hold exactly,
    // so the time is compared with a tolerance.
    EXPECT_NEAR(h.scheduler->now(), 8.4, 1e-6);
    EXPECT_EQ(h.state().route, Route::summary);
    EXPECT_EQ(h.state().scan, ScanStatus::done);
    EXPECT_EQ(h.state().stage, 6);
    EXPECT_EQ(h.state().tick, 84);
    EXPECT_EQ(h.state().files, 1'284'392);
    EXPECT_EQ(h.state().selection.count(), 33U);
    EXPECT_FALSE(h.store->hasScanJob());
    EXPECT_EQ(h.scheduler->pendingCount(), 0U);
}

TEST(PresetAppStoreTest, ScanWithLimitedAccessFindsFewerFiles) {
    Harness h;
    // Skipping everything leaves the store with limited access, and the scan then ends at
    // 1,197,604 files instead of the 1,284,392 found with full access.
    h.store->skipAll();
    h.store->perform(ViewAction::scan);
    h.advance(8.4, scanTick);
    EXPECT_EQ(h.state().scan, ScanStatus::done);
    EXPECT_EQ(h.state().files, 1'197'604);
}

TEST(PresetAppStoreTest, CancellingRecordsEachCancelledScanAndStopsTheTicks) {
    Harness h(P::overviewFirst);
    h.store->startScan();
    h.advance(4.0, scanTick);
    ASSERT_EQ(h.state().tick, 40);
    h.store->cancelScan();
    EXPECT_FALSE(h.store->hasScanJob());
    EXPECT_EQ(h.scheduler->pendingCount(), 0U);
    EXPECT_EQ(h.state().scan, ScanStatus::cancelled);
    const AppState cancelled = h.state();
    // Ten more seconds would be enough to finish the scan, which had 4.4 s left, so a tick that
    // survived the cancel would show up in the state.
    h.scheduler->advance(10.0);
    EXPECT_EQ(h.state(), cancelled);

    h.store->cancelScan();  // nothing runs now
    // A cancel counts and gets its history entry even when no scan is running, so the two calls
    // give 2. New entries go to the front, which puts sc2 before sc1.
    EXPECT_EQ(h.store->cancelledScans(), 2);
    ASSERT_GE(h.state().history.size(), 2U);
    EXPECT_EQ(h.state().history[0].id, u"sc2"_s);
    EXPECT_EQ(h.state().history[1].id, u"sc1"_s);
}

TEST(PresetAppStoreTest, AnEventOfAScanThatIsNotRunningChangesNothing) {
    auto scan = std::make_shared<CapturedScan>();
    Harness h(P::overviewFirst, [&](MVServices& services) { services.scan = scan; });
    h.store->startScan();
    // Calling an empty std::function throws, so the test stops here if the store never handed over
    // a callback.
    ASSERT_TRUE(scan->send);
    EXPECT_EQ(scan->accesses, (std::vector<AccessLevel>{AccessLevel::full}));
    scan->send(ScanProgressEvent{.tick = 1, .stage = 0, .filesAdded = 3000});
    EXPECT_EQ(h.state().files, 3000);
    h.store->cancelScan();
    EXPECT_EQ(*scan->cancels, 1);
    const AppState cancelled = h.state();
    // The number of changed signals is kept along with the state. Comparing states alone would
    // miss a store that ignores the event's content but still signals a change.
    const int changes = h.changes;
    scan->send(ScanProgressEvent{.tick = 2, .stage = 0, .filesAdded = 3000});
    // A finish event that got through would set the scan to done with 1 file, so this catches more
    // than a late progress event would.
    scan->send(ScanFinishedEvent{.tick = 84, .files = 1});
    EXPECT_EQ(h.state(), cancelled);
    EXPECT_EQ(h.changes, changes);
}

TEST(PresetAppStoreTest, OverviewStandsForTheRunningScan) {
    Harness h(P::overviewFirst);
    // Going to the scanning route does not start a scan, so the overview can be opened normally
    // afterwards. Once startScan has run, the same request for the overview leads to the scanning
    // route instead.
    h.store->go(Route::scanning);
    EXPECT_EQ(h.state().route, Route::scanning);
    h.store->go(Route::overview);
    EXPECT_EQ(h.state().route, Route::overview);
    h.store->startScan();
    h.store->go(Route::cleanup);
    h.store->go(Route::overview);
    EXPECT_EQ(h.state().route, Route::scanning);
}

// First run.

TEST(PresetAppStoreTest, FirstRunReachesTheOverviewWithFullAccess) {
    Harness h;
    h.store->getStarted();
    EXPECT_EQ(h.state().route, Route::setup);
    h.store->toggleGoal(SetupGoal::dev);
    h.store->setRemind(ReminderFrequency::weekly);
    EXPECT_EQ(h.services.reminders->frequency(), ReminderFrequency::weekly);
    h.store->setupNext();
    EXPECT_EQ(h.state().route, Route::access);
    // Leaving the setup has saved all three answers. The level was not touched here, so it shows
    // the balanced default.
    EXPECT_EQ(h.settings().answers, (SetupAnswers{.goals = {SetupGoal::dev},
                                                  .level = CleanupLevel::balanced,
                                                  .remind = ReminderFrequency::weekly}));

    h.store->openSystemSettings();
    EXPECT_TRUE(h.state().fdaWaiting);
    EXPECT_FALSE(h.state().fda);
    // The mock grants access 1.8 s after the settings were opened: nothing may happen at 1.7 s,
    // and the next 0.1 s brings the grant.
    h.scheduler->advance(1.7);
    EXPECT_TRUE(h.state().fdaWaiting);
    h.scheduler->advance(0.1);
    EXPECT_FALSE(h.state().fdaWaiting);
    EXPECT_TRUE(h.state().fda);
    EXPECT_TRUE(h.services.access->hasFullDiskAccess());

    h.store->continueFull();
    EXPECT_EQ(h.state().route, Route::overview);
    EXPECT_EQ(h.state().access, AccessLevel::full);
    EXPECT_TRUE(h.state().chosen);
    EXPECT_TRUE(h.store->shortcutsEnabled());
}

TEST(PresetAppStoreTest, ReopeningSettingsRestartsTheGrantWait) {
    Harness h;
    h.store->openSystemSettings();
    h.scheduler->advance(1.0);
    // Opened again at 1.0 s, the wait now ends at 2.8 s. The first wait would have granted access
    // at 1.8 s, so the check at 2.0 s shows that it is gone, and the last 0.8 s completes the
    // second.
    h.store->openSystemSettings();
    h.scheduler->advance(1.0);
    EXPECT_FALSE(h.state().fda) << "the first wait was withdrawn";
    h.scheduler->advance(0.8);
    EXPECT_TRUE(h.state().fda);
}

// The outcome type decides, not the number of folders: confirming an empty choice still marks the
// folders as chosen, while cancelling leaves the flag false. The request sent to the picker is the
// same in each case.
TEST(PresetAppStoreTest, TheFolderPickerMarksFoldersChosenUnlessCancelled) {
    const struct {
        const char* name;
        FolderPickerOutcome outcome;
        bool chosen;
    } cases[] = {
        {"cancelled", FolderPickerCancelled{}, false},
        {"empty choice", FolderPickerChosen{}, true},
        {"two folders", FolderPickerChosen{{u"/home/demo/Music"_s, u"/home/demo/Videos"_s}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(P::accessBefore);
        ASSERT_FALSE(h.state().chosen);
        auto picker = std::make_shared<ScriptedPicker>(c.outcome);
        // chooseFolders is a coroutine, so the test waits for it to finish before reading the
        // flag.
        QCoro::waitFor(h.store->chooseFolders(picker));
        EXPECT_EQ(h.state().chosen, c.chosen);
        ASSERT_EQ(picker->requests.size(), 1U);
        const FolderPickerRequest& request = picker->requests.front();
        EXPECT_EQ(request.purpose, FolderPickerPurpose::scanFolders);
        EXPECT_TRUE(request.disabledPaths.isEmpty());
        EXPECT_FALSE(request.canChooseFiles);
        EXPECT_EQ(request.prompt, u"Choose"_s);
        EXPECT_EQ(request.message, u"Choose the folders Morvane may scan."_s);
    }
    Harness h(P::accessBefore);
    QCoro::waitFor(h.store->chooseFolders(nullptr));
    EXPECT_TRUE(h.state().chosen) << "without a picker the folders count as chosen";
}

// A rerun from the settings puts the earlier answers aside in setupPrevious. Going back restores
// them, going on keeps the new ones and drops the saved copy. Both return to the settings, unlike
// the first run, where setupNext leads to the access step.
TEST(PresetAppStoreTest, SetupRerunKeepsOrRestoresTheAnswers) {
    Harness h(P::overviewDone);
    h.store->go(Route::settings);
    h.store->runSetup();
    EXPECT_EQ(h.state().route, Route::setup);
    EXPECT_FALSE(h.store->shortcutsEnabled());
    h.store->toggleGoal(SetupGoal::media);
    h.store->setupBack();
    EXPECT_EQ(h.state().route, Route::settings);
    EXPECT_TRUE(h.state().goals.empty()) << "the saved answers come back";
    // Toggling a goal already writes the snapshot, so going back has to write the restored answers
    // there too, or the discarded goal would remain in the settings.
    EXPECT_TRUE(h.settings().answers.goals.empty());

    h.store->runSetup();
    h.store->toggleGoal(SetupGoal::media);
    h.store->setupNext();
    EXPECT_EQ(h.state().route, Route::settings);
    EXPECT_EQ(h.state().goals, (std::set<SetupGoal>{SetupGoal::media}));
    EXPECT_FALSE(h.state().setupPrevious.has_value());
}

// Skipping the setup step alone discards the goals and goes on to the access step without setting
// skippedSetup. Skipping all goes straight to the overview with limited access and sets that flag,
// in the state and in the saved settings.
TEST(PresetAppStoreTest, SkippingEndsWhereTheFirstRunSays) {
    Harness h(P::setup);
    h.store->toggleGoal(SetupGoal::dev);
    h.store->skipSetup();
    EXPECT_EQ(h.state().route, Route::access);
    EXPECT_TRUE(h.state().goals.empty());
    EXPECT_FALSE(h.state().skippedSetup);

    Harness all(P::welcome);
    all.store->skipAll();
    EXPECT_EQ(all.state().route, Route::overview);
    EXPECT_EQ(all.state().access, AccessLevel::limited);
    EXPECT_TRUE(all.state().skippedSetup);
    EXPECT_TRUE(all.settings().skippedSetup);
}

// Each operation runs on a fresh store whose snapshot was overwritten with a marker. If the
// snapshot still equals the marker afterwards, the operation did not write. If it differs, its
// fields have to match the state.
TEST(PresetAppStoreTest, TheSettingsMirrorFollowsEverySettingAndNothingElse) {
    const struct {
        const char* name;
        std::function<void(AppStore&)> operation;
        bool writes;
    } cases[] = {
        {"setTheme", [](AppStore& s) { s.setTheme(ThemePreference::system); }, true},
        {"setStaleDays", [](AppStore& s) { s.setStaleDays(30); }, true},
        {"setLevel", [](AppStore& s) { s.setLevel(CleanupLevel::all); }, true},
        {"toggleGoal", [](AppStore& s) { s.toggleGoal(SetupGoal::caches); }, true},
        {"unexclude", [](AppStore& s) { s.unexclude(u"~/Documents/Tax"_s); }, true},
        {"setupBack", [](AppStore& s) { s.setupBack(); }, false},
        {"runSetup", [](AppStore& s) { s.runSetup(); }, false},
        {"chooseFolders", [](AppStore& s) { s.chooseFolders(); }, false},
        {"continueLimited", [](AppStore& s) { s.continueLimited(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(P::setupFilled);
        // A mirror the store did not write shows whether it writes again.
        const SettingsSnapshot marker{.staleDays = 999};
        h.services.settings->setSnapshot(marker);
        c.operation(*h.store);
        const SettingsSnapshot mirror = h.services.settings->snapshot();
        EXPECT_EQ(mirror != marker, c.writes);
        if (c.writes) {
            EXPECT_EQ(mirror.theme, h.state().themePreference);
            EXPECT_EQ(mirror.staleDays, h.state().staleDays);
            EXPECT_EQ(mirror.answers.goals, h.state().goals);
            EXPECT_EQ(mirror.answers.level, h.state().level);
            EXPECT_EQ(mirror.exclusions, h.state().excluded);
        }
    }
}

TEST(PresetAppStoreTest, UndoAndCloseLeaveTheNoticeTimerRunning) {
    Harness h(P::overviewDone);
    const auto excluded = h.state().excluded;
    h.store->exclude({crashReports}, u"Cleanup"_s);
    // Undo takes the notice away and restores the exclusions, but its timer goes on. The test then
    // raises and closes a second notice to show that closeToast treats the timer the same way. The
    // job ends when the time is up, with no notice left to remove.
    h.store->undoExclude();
    EXPECT_FALSE(h.state().toast.has_value());
    EXPECT_EQ(h.state().excluded, excluded);
    EXPECT_EQ(h.settings().exclusions, excluded);
    EXPECT_TRUE(h.store->hasToastJob());
    h.store->unexclude(u"~/Documents/Tax"_s);
    ASSERT_TRUE(h.state().toast.has_value()) << "lifting an exclusion raises a notice too";
    h.store->closeToast();
    EXPECT_TRUE(h.store->hasToastJob());
    h.scheduler->advance(AppStore::toastDuration);
    EXPECT_FALSE(h.store->hasToastJob());
}

TEST(PresetAppStoreTest, LiftingAPathThatIsNotExcludedChangesNothing) {
    Harness h(P::overviewDone);
    const AppState before = h.state();
    // Unlike lifting a real exclusion, this raises no notice and so starts no timer.
    h.store->unexclude(u"~/Music"_s);
    EXPECT_EQ(h.state().excluded, before.excluded);
    EXPECT_EQ(h.state().pending, before.pending);
    EXPECT_FALSE(h.state().toast.has_value());
    EXPECT_FALSE(h.store->hasToastJob());
}

TEST(PresetAppStoreTest, ReminderBannerAndNotification) {
    Harness h(P::overviewDone);
    // The state can be read but not edited in place, so the lambda copies it, changes the copy and
    // returns it, and it is called on the spot. The route and the loading view state are set to
    // values that openReminder has to replace.
    h.store->setState([&] {
        AppState state = h.state();
        state.notification = true;
        state.route = Route::history;
        state.viewState = ViewState::loading;
        return state;
    }());
    h.store->openReminder();
    EXPECT_FALSE(h.state().notification);
    EXPECT_EQ(h.state().route, Route::overview);
    EXPECT_TRUE(h.state().reminderBanner);
    EXPECT_FALSE(h.state().viewState.has_value());
    h.store->dismissReminder();
    EXPECT_FALSE(h.state().reminderBanner);

    h.store->setState([&] {
        AppState state = h.state();
        state.notification = true;
        state.reminderBanner = true;
        return state;
    }());
    // Takes the other way out of the notification: where openReminder shows the banner, this
    // clears both the notification and the banner and starts a scan at once.
    h.store->notificationScan();
    EXPECT_FALSE(h.state().notification);
    EXPECT_FALSE(h.state().reminderBanner);
    EXPECT_EQ(h.state().scan, ScanStatus::running);
    EXPECT_TRUE(h.store->hasScanJob());
}

TEST(PresetAppStoreTest, SheetAndSelectionEditsReachTheState) {
    Harness h(P::overviewDone);
    // Taking the first element needs a selection that is not empty; this preset selects 33 items.
    const QString path = h.state().selection.elements().front();
    h.store->toggle(path);
    EXPECT_FALSE(h.state().selection.contains(path));
    h.store->setPaths({path}, true);
    EXPECT_TRUE(h.state().selection.contains(path));
    // A list of paths limits the review to those paths and marks the operation as scoped. With
    // std::nullopt the review takes the whole selection, as the operation tests below do.
    h.store->openReview(std::vector<QString>{path}, u"Cleanup"_s);
    ASSERT_EQ(h.state().operation->list.size(), 1U);
    EXPECT_TRUE(h.state().operation->scoped);
    h.store->setExpand(true);
    h.store->setOutcome(CleanupOutcome::partial);
    EXPECT_TRUE(h.state().expand);
    EXPECT_EQ(h.state().outcome, CleanupOutcome::partial);
    h.store->openReview(std::nullopt, u"Cleanup"_s);
    EXPECT_FALSE(h.state().expand) << "a new review starts collapsed";
    h.store->setAppsTab(AppsTab::leftovers);
    EXPECT_EQ(h.state().appsTab, AppsTab::leftovers);
}

// Operations.
// Operations.

TEST(PresetAppStoreTest, AnOperationTicksThroughEveryItemThenShowsItsResult) {
    Harness h(P::overviewDone);
    h.store->openReview(std::nullopt, u"Cleanup"_s);
    EXPECT_EQ(h.state().sheet, Sheet::confirm);
    ASSERT_TRUE(h.state().operation.has_value());
    ASSERT_EQ(h.state().operation->list.size(), 33U);
    EXPECT_FALSE(h.store->shortcutsEnabled());
    h.store->confirmStart();
    EXPECT_EQ(h.state().sheet, Sheet::progress);
    // After tick n the index is n, and the progress sheet stays up to tick 32. The 33rd tick moves
    // the index to the end of the list and brings the result sheet in the same step.
    for (int tick = 1; tick <= 32; ++tick) {
        h.scheduler->advance(operationTick);
        ASSERT_EQ(h.state().operation->index, tick);
        ASSERT_EQ(h.state().sheet, Sheet::progress);
    }
    h.scheduler->advance(operationTick);
    EXPECT_EQ(h.state().sheet, Sheet::result);
    EXPECT_EQ(h.state().operation->index, 33);
    ASSERT_TRUE(h.state().result.has_value());
    EXPECT_EQ(h.state().result->total, 33);
    EXPECT_NE(h.state().result->status, HistoryStatus::stopped);
    EXPECT_TRUE(h.state().result->notDone.empty());
    EXPECT_FALSE(h.store->hasOperationJob());
    EXPECT_EQ(h.scheduler->pendingCount(), 0U);
}

// A stop takes effect at the next tick, which still completes the current item. After 10 ticks the
// index is 10; the tick after the stop makes it 11 and leaves 33 - 11 = 22 items not done. If the
// last item is the current one, nothing remains, so the result does not count as stopped.
TEST(PresetAppStoreTest, StoppingCountsTheCurrentItemAsDone) {
    const struct {
        const char* name;
        int ticksBeforeStop;
        std::int64_t done;
        bool stopped;
    } cases[] = {
        {"before the first tick", 0, 1, true},
        {"in the middle", 10, 11, true},
        {"while the last item is current", 32, 33, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(P::overviewDone);
        h.store->openReview(std::nullopt, u"Cleanup"_s);
        h.store->confirmStart();
        // With 0 ticks before the stop the clock is not advanced, so the stop comes while the
        // first item is current.
        h.advance(operationTick * c.ticksBeforeStop, operationTick);
        h.store->stopOperation();
        EXPECT_TRUE(h.state().operation->stopping);
        h.scheduler->advance(operationTick);
        EXPECT_EQ(h.state().sheet, Sheet::result);
        ASSERT_TRUE(h.state().result.has_value());
        EXPECT_EQ(h.state().result->status == HistoryStatus::stopped, c.stopped);
        EXPECT_EQ(h.state().result->notDone.size(), static_cast<std::size_t>(33 - c.done));
        EXPECT_EQ(h.state().operation->index, c.done);
        EXPECT_EQ(h.scheduler->pendingCount(), 0U);
    }
}

TEST(PresetAppStoreTest, ClosingTheSheetStopsTheTicksAndConfirmingRestarts) {
    Harness h(P::overviewDone);
    h.store->openReview(std::nullopt, u"Cleanup"_s);
    h.store->confirmStart();
    h.advance(operationTick * 5, operationTick);
    ASSERT_EQ(h.state().operation->index, 5);
    // Closing the sheet cancels the ticks but keeps the operation and its index, which is why
    // confirmStart can run it again without a new review.
    h.store->closeSheet();
    EXPECT_FALSE(h.state().sheet.has_value());
    EXPECT_TRUE(h.state().operation.has_value());
    EXPECT_EQ(h.scheduler->pendingCount(), 0U);
    h.scheduler->advance(5.0);
    EXPECT_EQ(h.state().operation->index, 5);

    h.store->confirmStart();
    EXPECT_EQ(h.state().operation->index, 0) << "the same operation starts again from its first item";
    h.scheduler->advance(operationTick);
    EXPECT_EQ(h.state().operation->index, 1);
}

TEST(PresetAppStoreTest, ATickWithoutTheProgressSheetEndsTheClockAndChangesNothing) {
    auto cleanup = std::make_shared<CapturedCleanup>();
    Harness h(P::overviewDone, [&](MVServices& services) { services.cleanup = cleanup; });
    h.store->openReview(std::nullopt, u"Cleanup"_s);
    h.store->confirmStart();
    ASSERT_TRUE(cleanup->tick);
    // Removing the sheet through setState goes around closeSheet, so the operation job is still
    // active. The next tick has to find that no progress sheet is shown, cancel the job through
    // its handle and leave the state as it was.
    h.store->setState([&] {
        AppState state = h.state();
        state.sheet.reset();
        return state;
    }());
    const AppState before = h.state();
    cleanup->tick();
    EXPECT_EQ(h.state(), before);
    EXPECT_FALSE(h.store->hasOperationJob());
    EXPECT_EQ(*cleanup->cancels, 1);
}

TEST(PresetAppStoreTest, EmptyingTheTrashMarksTheLastResultEmptied) {
    Harness h(P::overviewDone);
    h.store->openReview(std::nullopt, u"Cleanup"_s);
    h.store->confirmStart();
    h.advance(operationTick * 33, operationTick);
    ASSERT_EQ(h.state().sheet, Sheet::result);
    h.store->closeSheet();
    // The totals are read before the trash is emptied, because the result's freedNow is compared
    // with the size at that moment.
    const TrashTotals trash = h.state().trash();
    h.store->emptyTrashAsk();
    EXPECT_EQ(h.state().sheet, Sheet::permanent);
    h.store->emptyTrashConfirm();
    EXPECT_EQ(h.state().sheet, Sheet::result);
    ASSERT_TRUE(h.state().result.has_value());
    EXPECT_TRUE(h.state().result->emptied);
    EXPECT_EQ(h.state().result->freedNow, trash.size);
}

TEST(PresetAppStoreTest, OpeningTheTrashAsksTheFileActions) {
    Harness h(P::overviewDone);
    QCoro::waitFor(h.store->openTrash());
    const auto& actions = dynamic_cast<MockFileActions&>(*h.services.fileActions);
    ASSERT_EQ(actions.calls().size(), 1U);
}

// The exclusion notice.

TEST(PresetAppStoreTest, AnExclusionIsAnnouncedAndItsNoticeGoesAfterSevenSeconds) {
    Harness h(P::cleanup);
    h.store->exclude({crashReports}, u"Cleanup"_s);
    ASSERT_TRUE(h.state().toast.has_value());
    EXPECT_EQ(
        h.announcer().announcements(),
        QStringList{u"“Crash reports” is excluded. It won’t be scanned, counted or suggested for removal. "
                    u"Undo is available."_s});
    EXPECT_EQ(h.settings().exclusions, h.state().excluded);
    // The notice lasts 7 s: it is still there at 6.9 s and gone 0.1 s later.
    h.scheduler->advance(6.9);
    EXPECT_TRUE(h.state().toast.has_value());
    h.scheduler->advance(0.1);
    EXPECT_FALSE(h.state().toast.has_value());
    EXPECT_FALSE(h.store->hasToastJob());
}

TEST(PresetAppStoreTest, ASecondExclusionRestartsTheNoticeTimer) {
    Harness h(P::overviewDone);
    h.store->exclude({crashReports}, u"Cleanup"_s);
    h.scheduler->advance(5.0);
    // The first timer would have ended at 7 s. The second exclusion moves the end to 5 + 7 = 12 s.
    h.store->exclude({u"~/Library/Caches/com.apple.Safari"_s}, u"Cleanup"_s);
    h.scheduler->advance(6.9);
    EXPECT_TRUE(h.state().toast.has_value()) << "still there at 11.9 s";
    h.scheduler->advance(0.1);
    EXPECT_FALSE(h.state().toast.has_value()) << "gone at 12 s";
}

TEST(PresetAppStoreTest, WithAScreenReaderTheNoticeStays) {
    Harness h(P::overviewDone,
              [](MVServices& services) { services.announcer = std::make_shared<MockAnnouncer>(true); });
    // No timer is started for this notice, so even 60 s later it is still shown. It is announced
    // once, as usual.
    h.store->exclude({crashReports}, u"Cleanup"_s);
    EXPECT_FALSE(h.store->hasToastJob());
    h.scheduler->advance(60.0);
    EXPECT_TRUE(h.state().toast.has_value());
    EXPECT_EQ(h.announcer().announcements().size(), 1);
}

TEST(PresetAppStoreTest, PanelExcludeOfNothingOnlyClosesThePanel) {
    Harness h(P::settings);
    h.store->openPanel();
    ASSERT_TRUE(h.state().panel.has_value());
    EXPECT_EQ(h.state().panel->location, std::vector<QString>{u"Movies"_s});
    const auto excluded = h.state().excluded;
    // An empty list closes the panel without a notice, a timer or a change to the exclusions. A
    // list with a path does all of that, and the exclusions grow by one.
    h.store->panelExclude({});
    EXPECT_FALSE(h.state().panel.has_value());
    EXPECT_FALSE(h.state().toast.has_value());
    EXPECT_EQ(h.state().excluded, excluded);
    EXPECT_EQ(h.scheduler->pendingCount(), 0U);

    h.store->openPanel();
    h.store->panelExclude({u"~/Movies/Old"_s});
    EXPECT_FALSE(h.state().panel.has_value());
    EXPECT_TRUE(h.state().toast.has_value());
    ASSERT_EQ(h.state().excluded.size(), excluded.size() + 1);
}

// Quitting applications.

TEST(PresetAppStoreTest, TheMockQuitsAnAppAtOnce) {
    Harness h(P::apps);
    h.store->refreshRunning();
    ASSERT_TRUE(h.store->isRunning(u"slack"_s));
    h.store->quitApp(u"slack"_s);
    EXPECT_FALSE(h.store->isRunning(u"slack"_s));
    EXPECT_FALSE(h.state().quitStatus.contains(u"slack"_s));
    // The app has already stopped when the store looks, so the wait is settled within quitApp and
    // no job or status remains.
    EXPECT_EQ(h.store->quitJobCount(u"slack"_s), 0U);
    EXPECT_EQ(h.scheduler->pendingCount(), 0U);

    // An unknown id is not running either, so there is nothing to wait for.
    h.store->quitApp(u"no-such-app"_s);
    EXPECT_FALSE(h.state().quitStatus.contains(u"no-such-app"_s));
    EXPECT_EQ(h.scheduler->pendingCount(), 0U);
}

TEST(PresetAppStoreTest, AnAppThatKeepsRunningTimesOutAfterTenSeconds) {
    auto apps = std::make_shared<StubbornRunningApps>();
    Harness h(P::apps, [&](MVServices& services) { services.runningApps = apps; });
    h.store->refreshRunning();
    h.store->quitApp(u"slack"_s);
    EXPECT_EQ(apps->quitRequests, std::vector<QString>{u"slack"_s});
    EXPECT_EQ(h.state().quitStatus.at(u"slack"_s), QuitStatus::waiting);
    // One job polls whether the app has stopped, the other ends the wait after 10 s. Whichever
    // settles the wait has to remove both, or the pending count would not return to 0.
    EXPECT_EQ(h.store->quitJobCount(u"slack"_s), 2U);
    // 19 steps of 0.5 s lead to 9.5 s, with the wait still open. The next step reaches 10 s and
    // times out, although the app continues to count as running.
    h.advance(9.5, 0.5);
    EXPECT_EQ(h.state().quitStatus.at(u"slack"_s), QuitStatus::waiting);
    h.scheduler->advance(0.5);
    EXPECT_EQ(h.state().quitStatus.at(u"slack"_s), QuitStatus::timedOut);
    EXPECT_TRUE(h.store->isRunning(u"slack"_s));
    EXPECT_EQ(h.store->quitJobCount(u"slack"_s), 0U);
    EXPECT_EQ(h.scheduler->pendingCount(), 0U);
}

TEST(PresetAppStoreTest, AnAppThatStopsLaterSettlesByPollOrRefresh) {
    for (const bool byRefresh : {false, true}) {
        SCOPED_TRACE(byRefresh ? "refresh" : "poll");
        auto apps = std::make_shared<StubbornRunningApps>();
        Harness h(P::apps, [&](MVServices& services) { services.runningApps = apps; });
        h.store->quitApp(u"slack"_s);
        h.scheduler->advance(1.2);
        // The app stops at 1.2 s without telling the store. A refresh settles the wait
        // immediately; otherwise a poll finds the change by 1.5 s.
        apps->running.clear();
        if (byRefresh) {
            h.store->refreshRunning();
        } else {
            h.scheduler->advance(0.3);
        }
        EXPECT_FALSE(h.state().quitStatus.contains(u"slack"_s));
        EXPECT_FALSE(h.store->isRunning(u"slack"_s));
        EXPECT_EQ(h.scheduler->pendingCount(), 0U);
    }
}

TEST(PresetAppStoreTest, GoingToAppsAndSelectingOneRefreshTheRunningApps) {
    Harness h(P::overviewDone);
    // Before the apps route is opened, no installed app other than slack may be in the state's
    // running set.
    for (const InstalledApp& app : demo()->apps)
        EXPECT_FALSE(h.state().running.contains(app.id) && app.id != u"slack"_s);
    h.store->go(Route::apps);
    EXPECT_EQ(h.state().running.size(), demo()->apps.size());
    EXPECT_TRUE(h.store->isRunning(u"slack"_s));
    // Quits the app at the provider, past the store, so the state still has it as running until
    // selectApp refreshes the set.
    dynamic_cast<MockRunningAppsProvider&>(*h.services.runningApps).quit(u"slack"_s);
    h.store->selectApp(u"slack"_s);
    EXPECT_EQ(h.state().appSelection, u"slack"_s);
    EXPECT_FALSE(h.store->isRunning(u"slack"_s));
}

// Presets and the end of the store.

TEST(PresetAppStoreTest, ApplyStopsEveryJobBringsBackTheAppsAndKeepsTheTheme) {
    auto apps = std::make_shared<StubbornRunningApps>();
    Harness h(P::overviewDone, [&](MVServices& services) { services.runningApps = apps; });
    h.store->setTheme(ThemePreference::dark);
    h.store->openReview(std::nullopt, u"Cleanup"_s);
    h.store->confirmStart();                         // the operation
    h.store->openSystemSettings();                   // the access wait
    h.store->exclude({crashReports}, u"Cleanup"_s);  // the notice timer
    h.store->quitApp(u"slack"_s);                    // the quit wait
    h.store->startScan();                            // the scan
    EXPECT_TRUE(h.store->hasScanJob() && h.store->hasOperationJob() && h.store->hasAccessJob() &&
                h.store->hasToastJob());
    EXPECT_EQ(h.store->quitJobCount(u"slack"_s), 2U);
    // Without this, slack would be running whether or not apply had reset the provider.
    apps->running.clear();

    h.store->apply(P::overviewFirst);
    EXPECT_EQ(h.scheduler->pendingCount(), 0U);
    EXPECT_FALSE(h.store->hasScanJob() || h.store->hasOperationJob() || h.store->hasAccessJob() ||
                 h.store->hasToastJob());
    EXPECT_EQ(h.store->quitJobCount(u"slack"_s), 0U);
    EXPECT_EQ(apps->resets, 1);
    EXPECT_TRUE(apps->isRunning(u"slack"_s));
    EXPECT_EQ(h.state().themePreference, ThemePreference::dark);
    // The explicit dark preference decides, although false is passed in.
    EXPECT_EQ(h.store->resolvedTheme(false), ScreenTheme::dark);
    EXPECT_EQ(h.settings().theme, ThemePreference::dark);
    EXPECT_EQ(h.store->preset(), P::overviewFirst);

    AppState expected = AppState::preset(P::overviewFirst, demo());
    expected.themePreference = ThemePreference::dark;
    EXPECT_EQ(h.state(), expected);
    // 30 s is longer than any of the jobs would have needed, the longest being the quit wait of 10
    // s, so a leftover callback would have changed the state by now.
    h.scheduler->advance(30.0);
    EXPECT_EQ(h.state(), expected);
}

TEST(PresetAppStoreTest, CallbacksAfterApplyChangeNothing) {
    // Each preset has a state the late callback could act on: a running scan,
    // an operation on its progress sheet, access not yet granted.
    for (const ScreenPreset target : {P::scanning, P::progress, P::accessWaiting, P::overviewDone}) {
        SCOPED_TRACE(QString(rawValue(target)).toStdString());
        auto scan = std::make_shared<CapturedScan>();
        auto cleanup = std::make_shared<CapturedCleanup>();
        auto access = std::make_shared<CapturedAccess>();
        Harness h(P::overviewDone, [&](MVServices& services) {
            services.scan = scan;
            services.cleanup = cleanup;
            services.access = access;
        });
        h.store->openReview(std::nullopt, u"Cleanup"_s);
        h.store->confirmStart();
        h.store->openSystemSettings();
        h.store->startScan();
        h.store->apply(target);
        // Each job was cancelled exactly once. The fakes only count that, so the callbacks below
        // still reach the store, which has to recognize that they belong to jobs it has given up.
        EXPECT_EQ(*scan->cancels, 1);
        EXPECT_EQ(*cleanup->cancels, 1);
        EXPECT_EQ(*access->cancels, 1);
        const AppState applied = h.state();
        scan->send(ScanProgressEvent{.tick = 1, .stage = 0, .filesAdded = 2400});
        scan->send(ScanFinishedEvent{.tick = 84, .files = 1});
        cleanup->tick();
        access->grant();
        EXPECT_EQ(h.state(), applied);
    }
}

TEST(PresetAppStoreTest, EventsOfAReplacedScanAreIgnored) {
    auto scan = std::make_shared<CapturedScan>();
    Harness h(P::overviewFirst, [&](MVServices& services) { services.scan = scan; });
    h.store->startScan();
    h.store->startScan();
    ASSERT_EQ(scan->handlers.size(), 2U);
    // Starting a second scan cancels the first one.
    EXPECT_EQ(*scan->cancels, 1);
    // A scan is running at this point, so checking the scan status is not enough to reject this
    // event; the store has to know which scan it came from. If it were accepted, the count would
    // end at 7,500 instead of 2,500.
    scan->handlers[0](ScanProgressEvent{.tick = 5, .stage = 0, .filesAdded = 5000});
    EXPECT_EQ(h.state().files, 0);
    scan->handlers[1](ScanProgressEvent{.tick = 1, .stage = 0, .filesAdded = 2500});
    EXPECT_EQ(h.state().files, 2500);
}

TEST(PresetAppStoreTest, DestroyingTheStoreMidOperationLeavesNoTimer) {
    Harness h(P::overviewDone);
    h.store->openReview(std::nullopt, u"Cleanup"_s);
    h.store->confirmStart();
    h.store->openSystemSettings();
    h.store->exclude({crashReports}, u"Cleanup"_s);
    h.store->startScan();
    // After 1 s none of the jobs is done: the access wait needs 1.8 s, the notice 7 s, and the
    // scan and the operation more than 8 s.
    h.scheduler->advance(1.0);
    ASSERT_GT(h.scheduler->pendingCount(), 0U);
    h.store.reset();
    EXPECT_EQ(h.scheduler->pendingCount(), 0U);
    // A timer that outlived the store would fire here into a destroyed object.
    h.scheduler->advance(30.0);
}

TEST(PresetAppStoreTest, ChangedOncePerOperationAndPresetChangedOnlyOnAnotherPreset) {
    Harness h(P::overviewDone);
    EXPECT_EQ(h.changes, 0);
    h.store->toastSettings();  // clears the notice and goes to the settings in one change
    EXPECT_EQ(h.changes, 1);
    h.store->exclude({crashReports}, u"Cleanup"_s);
    EXPECT_EQ(h.changes, 2);
    // Applying the current preset again still resets the state and signals changed, but
    // presetChanged is left for a different preset.
    h.store->apply(P::overviewDone);
    EXPECT_EQ(h.changes, 3);
    EXPECT_EQ(h.presetChanges, 0) << "the same preset again";
    h.store->apply(P::overviewFirst);
    EXPECT_EQ(h.presetChanges, 1);
}

TEST(PresetAppStoreTest, PerformDispatchesTheViewActions) {
    const struct {
        ViewAction action;
        Route route;
        bool keepsViewState;
    } cases[] = {
        {ViewAction::showScanProgress, Route::scanning, false},
        {ViewAction::manageExclusions, Route::settings, false},
        {ViewAction::openSettings, Route::settings, false},
        {ViewAction::goSummary, Route::summary, false},
        {ViewAction::reviewAccess, Route::access, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(rawValue(c.route)).toStdString());
        Harness h(P::overviewDone);
        // A view state is set first, so that the test can see which actions clear it. The four
        // that lead to other routes do, while reviewAccess keeps it.
        h.store->setState([&] {
            AppState state = h.state();
            state.viewState = ViewState::cloud;
            return state;
        }());
        h.store->perform(c.action);
        EXPECT_EQ(h.state().route, c.route);
        EXPECT_EQ(h.state().viewState.has_value(), c.keepsViewState);
    }
}

TEST(PresetAppStoreTest, StoreWithoutServicesMakesItsOwnMocksAndWritesTheMirror) {
    AppStore store(std::nullopt, demo(), P::settings);
    // Without services passed in, time comes from a TimerScheduler and not from the manual one
    // used in the harness.
    EXPECT_NE(std::dynamic_pointer_cast<TimerScheduler>(store.services().scheduler), nullptr);
    EXPECT_EQ(store.preset(), P::settings);
    // No operation has been called yet, so the snapshot was written while the store was
    // constructed, from the state of the preset.
    const SettingsSnapshot mirror = store.services().settings->snapshot();
    EXPECT_EQ(mirror.exclusions, store.state().excluded);
    EXPECT_EQ(mirror.staleDays, store.state().staleDays);
    // Comparing vectors checks the order of the routes as well as their presence, so moving one
    // route fails the test.
    EXPECT_EQ(AppStore::shortcutRoutes(),
              (std::vector<Route>{Route::overview, Route::cleanup, Route::large, Route::dups, Route::apps,
                                  Route::dev, Route::analysis, Route::history, Route::oldFiles}));
}

}  // namespace
}  // namespace mvcore::preset
