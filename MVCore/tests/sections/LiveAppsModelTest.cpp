/*
 * Drives a LiveAppsModel through loading, cancelling, quitting, resetting and destruction, with
 * scripted finders, a manual clock and a controlled process source standing in for the engine, the
 * time and the running applications. A test starts a load, then turns the event loop and the clock
 * by hand until the model has left its loading phase, and compares the phase and the published
 * maps. Finders made by the fixture write to one shared log, so the order in which works are
 * issued, run, stopped, abandoned and released can be checked across loads. The jobs that follow a
 * quit sit on the same clock, where their pending count shows whether they were cancelled.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/sections/LiveAppsModel.h"
#include "QtPrinting.h"
#include "preferences/PreferencesTestSupport.h"
#include "sections/AppsTestSupport.h"
#include "store/ThreadedEngineCalls.h"

namespace mvcore::apps_model_test {
namespace {

using namespace apps_testing;
using mvengine::AppsLeftoverConfidence;
using mvengine::AppsLeftoverStatus;
using testing::FinishingEngineCalls;
using testing::settle;
using testing::ThreadedEngineCalls;
using Phases = LiveAppsModel::Phases;

// The identifier "a" comes twice on purpose, with different bundles. The map built from these
// three rows is expected to have two entries, with "a" still at com.example.A.
const InstalledAppsResult twoApps =
    inventoryOf({{"a", "com.example.A"}, {"b", "com.example.B"}, {"a", "com.example.Other"}});

// Members are destroyed in reverse order, so the model, declared last, goes while the clock, the
// process source and the engine calls it may still use are alive. Keep it last when adding fields.
class LiveAppsModelTest : public ::testing::Test {
protected:
    // The name prefixes the finder's entries in the log ("f.inventory.issue"), which is how two
    // finders of one test are told apart there.
    std::shared_ptr<ScriptedAppsFinder> finder(const std::string& name, AppsFinderScript script = {}) {
        return std::make_shared<ScriptedAppsFinder>(name, log, std::move(script));
    }
    // The destruction tests pass a model of their own through `into`; null means the fixture's.
    // The snapshot is the one the fixture holds at the call, so a test that wants other running
    // applications replaces it first.
    void load(const std::shared_ptr<ScriptedAppsFinder>& engine, LiveAppsModel* into = nullptr) {
        (into != nullptr ? *into : model).load(engine, snapshot, {}, QStringLiteral("safe"));
    }
    // Turns the loop and the clock until the load has left `loading` (or
    // plainly never will); answers the pauses it took.
    int finishLoad() {
        // A load that meets no busy answer can end in this first turn, which gives 0 pauses.
        settle();
        int pauses = 0;
        // The bound ends the loop for a load that stays in `loading`, so the caller's check of the
        // phase fails instead of the test hanging. It lies well above the 40 busy answers the
        // scripts use.
        for (; pauses < 200 && model.isLoading(); ++pauses) {
            // One retry pause per round, then a turn of the loop: the resumed load must get as far
            // as its next pause before the clock moves again.
            scheduler->advance(appsRetryPause);
            settle();
        }
        return pauses;
    }
    // A ready model over `twoApps`, the applications "a" and "b".
    void loadTwoApps() {
        // Only the inventory is scripted; the leftovers answer is the script's default, a complete
        // search that found nothing.
        load(finder("ready", {.inventoryOutcome = twoApps}));
        finishLoad();
        ASSERT_NE(model.loaded(), nullptr);
    }
    // Waits for a drain by stepping the clock. An empty answer means the drain had not ended, so
    // comparing with an expected outcome also fails when nothing came back.
    std::optional<AppsResult<void>> drained(LiveAppsModel::Drain drain) {
        // Shared with the coroutine, which writes the outcome at some later step and so can't rely
        // on a local of this function.
        auto outcome = std::make_shared<std::optional<AppsResult<void>>>();
        QCoro::Task<> taking = takeSharedAppsOutcome(std::move(drain), outcome);
        stepUntilAnswered(*scheduler, outcome);
        return *outcome;
    }
    // Unlike `drained`, this also resets the model; the wait covers what the reset leaves in
    // flight.
    std::optional<AppsResult<void>> resetAndWaitOutcome() {
        auto outcome = std::make_shared<std::optional<AppsResult<void>>>();
        QCoro::Task<> taking = takeAppsOutcome(model.resetAndWait(), outcome);
        stepUntilAnswered(*scheduler, outcome);
        return *outcome;
    }

    FinishingEngineCalls engineCalls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<AppsEngineLog> log = std::make_shared<AppsEngineLog>();
    std::shared_ptr<ControlledProcessSource> processes = std::make_shared<ControlledProcessSource>();
    // An empty list stands for running applications that are known and none, which differs from
    // not knowing them.
    std::shared_ptr<FixedRunningSnapshot> snapshot =
        std::make_shared<FixedRunningSnapshot>(std::vector<mvengine::RunningAppInput>{});
    LiveAppsModel model{scheduler, processes};
};

// Besides the empty state, checks that a reset and a cancel with nothing to undo stay silent, so
// views are not told of changes that did not happen.
TEST_F(LiveAppsModelTest, ANewModelIsIdleAndEmpty) {
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_TRUE(model.running().isEmpty());
    EXPECT_TRUE(model.quitStatus().isEmpty());
    EXPECT_TRUE(model.selectedLeftovers().isEmpty());
    EXPECT_TRUE(model.bundleIDs().isEmpty());
    EXPECT_EQ(model.loaded(), nullptr);
    EXPECT_EQ(model.leftoverBadge(), std::nullopt);
    int changes = 0;
    // The lambda refers to a local while the model belongs to the fixture and outlives the test
    // body, hence the disconnect once the counting is done.
    const QMetaObject::Connection watching =
        QObject::connect(&model, &PhasedModelSignals::changed, [&] { ++changes; });
    model.reset();
    model.cancel();
    EXPECT_EQ(changes, 0) << "nothing changed, nothing announced";
    QObject::disconnect(watching);
    EXPECT_EQ(rawValue(QuitStatus::waiting), QLatin1StringView("waiting"));
    EXPECT_EQ(rawValue(QuitStatus::timedOut), QLatin1StringView("timedOut"));
}

// Follows one load from the call to its ready phase, and pins what each published map takes from
// the two listings.
TEST_F(LiveAppsModelTest, AReadyLoadPublishesBothListingsAndSelectsOnlyConfirmedPreselectedRows) {
    const LeftoversResult leftovers =
        leftoversOf(AppsLeftoverStatus::Complete,
                    {leftoverRow("l1", AppsLeftoverConfidence::Confirmed, true),
                     leftoverRow("l2", AppsLeftoverConfidence::Possible, true),
                     leftoverRow("l3", AppsLeftoverConfidence::Confirmed, false)},
                    7);
    const std::vector<mvengine::RunningAppInput> running = {{.bundleId = "com.example.A", .name = "A"}};
    snapshot = std::make_shared<FixedRunningSnapshot>(running);
    // Two instances of one bundle still make a single `true` for "a"; "b" has no entry here and
    // comes out `false`.
    processes->instances = {{"com.example.A", 2}};
    const auto engine = finder("f", {.inventoryOutcome = twoApps, .leftoversOutcome = leftovers});
    const std::vector<mvengine::RemovedAppRecord> removed = {{.bundleId = "com.gone", .name = "Gone"}};

    model.load(engine, snapshot, removed, QStringLiteral("balanced"));
    // The phase changes inside `load`, before the event loop has turned.
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Loading{}));
    EXPECT_EQ(snapshot->taken, 1) << "taken when the load starts";
    EXPECT_EQ(engine->inventoryIssues(), 1) << "the first load issues its inventory at once";
    EXPECT_EQ(engine->inventory().runs(), 0) << "but runs it only in its task";
    finishLoad();

    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{{.inventory = twoApps, .leftovers = leftovers}}));
    // The snapshot, the removed applications and the cleanup level given to `load` must reach the
    // leftovers query unchanged; the limit of 1000 is the model's own.
    EXPECT_EQ(engine->queries(),
              (std::vector<LeftoversQuery>{
                  {.running = running, .removed = removed, .cleanupLevel = "balanced", .maxResults = 1000}}));
    EXPECT_EQ(model.bundleIDs(), (LiveAppsModel::BundleIDs{{"a", "com.example.A"}, {"b", "com.example.B"}}))
        << "the first row of an identifier keeps its bundle";
    // Both conditions are needed: "l2" is preselected but only possible, and "l3" is confirmed but
    // not preselected.
    EXPECT_EQ(model.selectedLeftovers(), LiveAppsModel::LeftoverIDs{"l1"});
    EXPECT_EQ(model.running(), (LiveAppsModel::Running{{"a", true}, {"b", false}}));
    // The badge is the number of matches the search reported, 7, and not the three rows it listed.
    EXPECT_EQ(model.leftoverBadge(), std::optional<std::uint64_t>(7));
    // The exact order matters: the inventory is released before the leftovers search is issued, so
    // the load holds one engine work at a time.
    EXPECT_EQ(log->events(),
              (std::vector<std::string>{"f.inventory.issue", "f.inventory.run", "f.inventory.stop",
                                        "f.inventory.abandon", "f.inventory.release", "f.leftovers.issue",
                                        "f.leftovers.run", "f.leftovers.stop", "f.leftovers.abandon",
                                        "f.leftovers.release"}));
    EXPECT_EQ(drained(model.physicalDrain()), std::optional(appsSuccess));
}

// A badge of 0 and no badge mean different things: the first says a complete search found nothing,
// the second that no count can be given.
TEST_F(LiveAppsModelTest, TheBadgeCountsOnlyACompleteSearch) {
    const std::vector<mvengine::LeftoverRow> rows = {
        leftoverRow("l1", AppsLeftoverConfidence::Confirmed, true)};
    // Builds a ready phase by hand; the matched count is given apart from the rows because a
    // search may omit rows it counted.
    const auto ready = [&](AppsLeftoverStatus status, std::vector<mvengine::LeftoverRow> items,
                           std::uint64_t matched) {
        return Phases::Phase(
            Phases::Ready{{.inventory = twoApps, .leftovers = leftoversOf(status, items, matched)}});
    };
    struct Case {
        const char* name;
        Phases::Phase phase;
        std::optional<std::uint64_t> badge;
    };
    // The second case lists one row but matched 12, and 12 is shown. The next two list a row and
    // matched 1, yet have no badge because their status is not complete.
    const std::vector<Case> cases = {
        {"complete, none found", ready(AppsLeftoverStatus::Complete, {}, 0), 0},
        {"complete, some omitted", ready(AppsLeftoverStatus::Complete, rows, 12), 12},
        {"running applications unknown", ready(AppsLeftoverStatus::RunningAppsUnknown, rows, 1),
         std::nullopt},
        {"inventory incomplete", ready(AppsLeftoverStatus::InventoryIncomplete, rows, 1), std::nullopt},
        {"empty inventory", ready(AppsLeftoverStatus::EmptyInventory, {}, 0), std::nullopt},
        {"library unavailable", ready(AppsLeftoverStatus::LibraryUnavailable, {}, 0), std::nullopt},
        {"loading", Phases::Loading{}, std::nullopt},
        {"failed", Phases::Failed{}, std::nullopt},
        {"idle", Phases::Idle{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the phase directly skips the load, so no finder is needed for each status.
        model.setPhase(c.phase);
        EXPECT_EQ(model.leftoverBadge(), c.badge);
        EXPECT_EQ(model.loaded() != nullptr, std::holds_alternative<Phases::Ready>(c.phase));
    }
}

// Two loads overlap here: the second replaces the first on the screen at once, but must not reach
// the engine until the first work has been retired.
TEST_F(LiveAppsModelTest, ASecondLoadWaitsForTheFirstTaskAndOnlyItsOwnOutcomeIsApplied) {
    // Takes the place of the fixture's engine calls for this test, so a run can block on its own
    // thread while the main thread goes on.
    ThreadedEngineCalls threads;
    // This run stays in the engine even after a stop, which opens the gap between "asked to stop"
    // and "ended" that the test looks into.
    const auto first = finder("a", {.inventory = {.runWaitsForLetGo = true}});
    const auto second = finder("b", {.inventoryOutcome = twoApps});
    load(first);
    settle();
    // Without this wait the second load could cancel the first before its run had entered the
    // engine, which is another case.
    ASSERT_TRUE(first->inventory().waitUntilRunning());

    std::vector<Phases::Phase> phases;
    const QMetaObject::Connection watching =
        QObject::connect(&model, &PhasedModelSignals::phaseChanged, [&] { phases.push_back(model.phase()); });
    load(second);
    EXPECT_EQ(phases, (std::vector<Phases::Phase>{Phases::Idle{}, Phases::Loading{}}))
        << "its own cancel, then loading again, before load returns";
    settle();
    EXPECT_EQ(first->inventory().stops(), 1) << "the first load's call was asked to stop";
    EXPECT_EQ(second->inventoryIssues(), 0) << "stopped, but still in the engine";

    // The run has to be let go before its thread is waited for, as the stop alone does not end it.
    first->inventory().letGo();
    threads.finishAll();
    QObject::disconnect(watching);
    EXPECT_EQ(model.phase(),
              Phases::Phase(Phases::Ready{
                  {.inventory = twoApps, .leftovers = leftoversOf(AppsLeftoverStatus::Complete, {}, 0)}}));
    // Idle, loading and the second load's ready make three; an outcome applied from the first load
    // would add a fourth.
    EXPECT_EQ(phases.size(), 3u) << "the first outcome was never applied";
    EXPECT_EQ(first->leftoversIssues(), 0);
    EXPECT_EQ(first->inventory().releases(), 1);
    // Retiring the first work comes before issuing the second, not merely before its result.
    EXPECT_LT(log->indexOf("a.inventory.release"), log->indexOf("b.inventory.issue"));
    EXPECT_FALSE(first->inventory().waitedOut());
}

// The inventory is issued inside `load` but run only by the task, so a cancel in between leaves a
// work that was never run and still has to be released.
TEST_F(LiveAppsModelTest, ALoadCancelledBeforeItsTaskRanRetiresItsIssuedInventory) {
    const auto engine = finder("f");
    load(engine);
    model.cancel();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_EQ(engine->inventory().stops(), 1) << "the cancel asked the issued work to stop";
    finishLoad();
    settle();
    // No run appears, and no leftovers search: the task goes straight from the stop to abandoning
    // and releasing.
    EXPECT_EQ(log->events(), (std::vector<std::string>{"f.inventory.issue", "f.inventory.stop",
                                                       "f.inventory.abandon", "f.inventory.release"}));
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_EQ(drained(model.physicalDrain()), std::optional(appsSuccess));
}

// A cancel gives up a load under way. With the load already ended there is nothing to give up, so
// the phase and the maps stay.
TEST_F(LiveAppsModelTest, CancellingAReadyModelKeepsWhatItShows) {
    processes->instances = {{"com.example.A", 1}};
    loadTwoApps();
    const LiveAppsModel::Phase before = model.phase();
    const LiveAppsModel::Running running = model.running();
    model.cancel();
    EXPECT_EQ(model.phase(), before);
    EXPECT_EQ(model.running(), running);
    EXPECT_FALSE(model.bundleIDs().isEmpty());
}

// Each case first loads well, then fails on the same model, to show that a failure changes the
// phase but leaves the bundles, the selection and the running map of the earlier load.
TEST_F(LiveAppsModelTest, AFailingCallEndsFailedAndKeepsWhatAnEarlierLoadFound) {
    const LeftoversResult leftovers = leftoversOf(
        AppsLeftoverStatus::Complete, {leftoverRow("l1", AppsLeftoverConfidence::Confirmed, true)}, 1);
    struct Case {
        const char* name;
        AppsFinderScript script;
        // How far the failing load came: 1 only where the inventory succeeded and the leftovers
        // search itself was refused.
        int leftoversIssues;
    };
    // Forty busy answers in a row use up the attempts, at the issue as well as at the run, and
    // count as a failure like a refusal.
    const std::vector<Case> cases = {
        {"inventory refused",
         {.inventoryOutcome = std::unexpected(engineError(EngineError::InvalidQuery))},
         0},
        {"inventory issue refused", {.inventoryIssueError = lifecycleError(LifecycleError::DrainClosed)}, 0},
        {"inventory issue busy 40 times", {.inventoryIssueBusy = 40}, 0},
        {"inventory busy 40 times", {.inventory = {.runBusy = 40}}, 0},
        {"leftovers refused",
         {.leftoversOutcome = std::unexpected(engineError(EngineError::InvalidQuery))},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processes->instances = {{"com.example.A", 1}};
        load(finder("ready", {.inventoryOutcome = twoApps, .leftoversOutcome = leftovers}));
        finishLoad();
        ASSERT_NE(model.loaded(), nullptr);
        const LiveAppsModel::BundleIDs bundles = model.bundleIDs();
        const LiveAppsModel::LeftoverIDs selected = model.selectedLeftovers();
        const LiveAppsModel::Running running = model.running();
        ASSERT_EQ(selected, LiveAppsModel::LeftoverIDs{"l1"});

        // "a" is no longer running from here on. If the failing load worked out the running map
        // again, "a" would turn `false` and the comparison below would fail.
        processes->instances.clear();
        const auto failing = finder("failing", c.script);
        load(failing);
        finishLoad();
        EXPECT_EQ(model.phase(), Phases::Phase(Phases::Failed{}));
        EXPECT_EQ(failing->leftoversIssues(), c.leftoversIssues);
        EXPECT_EQ(model.bundleIDs(), bundles);
        EXPECT_EQ(model.selectedLeftovers(), selected);
        EXPECT_EQ(model.running(), running);
        EXPECT_EQ(drained(model.physicalDrain()), std::optional(appsSuccess)) << "nothing was left behind";
        // Returns the model to idle so the next case does not start from this one's failed phase
        // and kept maps.
        model.reset();
    }
}

// A work whose release is refused may still occupy the engine, so the model remembers this and
// refuses to issue anything more.
TEST_F(LiveAppsModelTest, AWorkThatCouldNotBeRetiredFailsThisAndEveryLaterLoad) {
    const AppsResult<void> stillActive = std::unexpected(lifecycleError(LifecycleError::StillActive));
    // The inventory itself is not made to fail; only giving it back is, with a single scripted
    // answer.
    const auto leaking = finder("a", {.inventory = {.release = {stillActive}}});
    load(leaking);
    finishLoad();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Failed{}));
    EXPECT_EQ(leaking->leftoversIssues(), 0);
    EXPECT_EQ(drained(model.physicalDrain()), std::optional(stillActive));

    const auto good = finder("b");
    // Two rounds show that the remembered failure is not used up by a load or by a drain that
    // reports it.
    for (int later = 0; later < 2; ++later) {
        load(good);
        finishLoad();
        EXPECT_EQ(model.phase(), Phases::Phase(Phases::Failed{}));
        EXPECT_EQ(good->inventoryIssues(), 0) << "no engine call";
        EXPECT_EQ(drained(model.physicalDrain()), std::optional(stillActive));
    }
    // A reset brings the phase back to idle but does not forget the failure.
    EXPECT_EQ(resetAndWaitOutcome(), std::optional(stillActive));
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
}

TEST_F(LiveAppsModelTest, OnlyAListedLeftoverOfAReadyPhaseIsToggled) {
    // Not preselected, so the selection starts empty and a toggle is what puts "l1" into it.
    const LeftoversResult leftovers = leftoversOf(
        AppsLeftoverStatus::Complete, {leftoverRow("l1", AppsLeftoverConfidence::Possible, false)}, 1);
    model.toggleLeftover("l1");
    EXPECT_TRUE(model.selectedLeftovers().isEmpty()) << "not ready";
    load(finder("f", {.leftoversOutcome = leftovers}));
    finishLoad();

    int changes = 0;
    const QMetaObject::Connection watching =
        QObject::connect(&model, &PhasedModelSignals::changed, [&] { ++changes; });
    model.toggleLeftover("unknown");
    EXPECT_TRUE(model.selectedLeftovers().isEmpty());
    EXPECT_EQ(changes, 0);
    model.toggleLeftover("l1");
    EXPECT_EQ(model.selectedLeftovers(), LiveAppsModel::LeftoverIDs{"l1"});
    model.toggleLeftover("l1");
    EXPECT_TRUE(model.selectedLeftovers().isEmpty());
    // One announcement for each toggle that took effect; the unknown row added none.
    EXPECT_EQ(changes, 2);
    QObject::disconnect(watching);
}

// A quit looks at the application once right after its request, and starts following it only if it
// is still there.
TEST_F(LiveAppsModelTest, AnApplicationGoneBeforeTheCheckLeavesNoStatusAndNoJob) {
    processes->instances = {{"com.example.A", 1}};
    loadTwoApps();
    // The process source drops the application within the request itself, so that first look
    // already finds it gone.
    processes->quitsOnRequest = true;
    model.quit("a");
    EXPECT_EQ(processes->terminateRequests, std::vector<std::string>{"com.example.A"});
    EXPECT_TRUE(model.quitStatus().isEmpty());
    EXPECT_EQ(model.running().value("a"), false);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

// Walks one quit along the manual clock, in seconds: waiting from 0, timed out at 10, settled at
// 10.5 by the poll.
TEST_F(LiveAppsModelTest, AQuitIsFollowedUntilTheApplicationIsGone) {
    processes->instances = {{"com.example.A", 1}};
    loadTwoApps();
    model.quit("a");
    EXPECT_EQ(model.quitStatus(), (LiveAppsModel::QuitStatuses{{"a", QuitStatus::waiting}}));
    EXPECT_EQ(model.running().value("a"), true);
    EXPECT_EQ(scheduler->pendingCount(), 2u) << "the poll and the timeout";

    // The two steps add up to exactly 10 and so fix the limit from both sides: still waiting at
    // 9.9, timed out at 10.
    scheduler->advance(9.9);
    EXPECT_EQ(model.quitStatus().value("a"), QuitStatus::waiting);
    scheduler->advance(0.1);
    EXPECT_EQ(model.quitStatus().value("a"), QuitStatus::timedOut);
    // Timing out changes the status and uses up its own job only. The poll is kept so that an
    // application that quits late is still noticed.
    EXPECT_EQ(scheduler->pendingCount(), 1u) << "the poll goes on";

    model.quit("a");
    model.quit("unknown");
    EXPECT_EQ(processes->terminateRequests, std::vector<std::string>{"com.example.A"})
        << "a second request is not sent, an unknown row sends none";

    // The clock now stands at 10.2. The application goes here, is still shown as timed out at
    // 10.49, and is found gone at 10.5.
    scheduler->advance(0.2);
    processes->instances.clear();
    scheduler->advance(0.29);
    EXPECT_EQ(model.quitStatus().value("a"), QuitStatus::timedOut);
    scheduler->advance(0.01);
    EXPECT_TRUE(model.quitStatus().isEmpty()) << "settled by the next poll";
    EXPECT_EQ(model.running().value("a"), false);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

// A refresh looks at the processes at once, so it can settle a quit without waiting for the next
// poll.
TEST_F(LiveAppsModelTest, ARefreshSettlesAQuitOfAnApplicationThatIsGone) {
    processes->instances = {{"com.example.A", 1}, {"com.example.B", 1}};
    loadTwoApps();
    model.quit("a");
    model.quit("b");
    // The repeated quit must neither send a request nor add jobs; the counts below would show it.
    model.quit("b");
    EXPECT_EQ(processes->terminateRequests, (std::vector<std::string>{"com.example.A", "com.example.B"}));
    processes->instances.erase("com.example.A");
    model.refreshRunning();
    EXPECT_EQ(model.quitStatus(), (LiveAppsModel::QuitStatuses{{"b", QuitStatus::waiting}}));
    EXPECT_EQ(model.running(), (LiveAppsModel::Running{{"a", false}, {"b", true}}));
    // Each quit had a poll and a timeout, four jobs in all; settling "a" has to cancel both of its
    // own and leave the other two.
    EXPECT_EQ(scheduler->pendingCount(), 2u) << "only b's jobs remain";
}

TEST_F(LiveAppsModelTest, AResetCancelsBothJobsOfAPendingQuit) {
    processes->instances = {{"com.example.A", 1}};
    loadTwoApps();
    model.quit("a");
    ASSERT_EQ(scheduler->pendingCount(), 2u);
    model.reset();
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_TRUE(model.quitStatus().isEmpty());
    EXPECT_TRUE(model.running().isEmpty());
    EXPECT_TRUE(model.bundleIDs().isEmpty());

    int changes = 0;
    const QMetaObject::Connection watching =
        QObject::connect(&model, &PhasedModelSignals::changed, [&] { ++changes; });
    processes->instances.clear();
    // Far past the poll and the 10 second timeout, so a job that survived the reset would have run
    // by now.
    scheduler->advance(20);
    EXPECT_EQ(changes, 0) << "no status change follows";
    model.quit("a");
    // The one request is the quit from before the reset; the second found no bundle for "a".
    EXPECT_EQ(processes->terminateRequests.size(), 1u) << "nothing is mapped any more";
    QObject::disconnect(watching);
}

// A provider joins the model's map of bundles with a process source: the model's own by default,
// or one handed in.
TEST_F(LiveAppsModelTest, TheRunningProviderAnswersOverTheCurrentMap) {
    processes->instances = {{"com.example.B", 1}};
    loadTwoApps();
    const LiveRunningAppsProvider own = model.runningProvider();
    EXPECT_EQ(own.bundleIDs(), model.bundleIDs());
    EXPECT_TRUE(own.isRunning("b"));
    EXPECT_FALSE(own.isRunning("a"));

    const auto other = std::make_shared<ControlledProcessSource>();
    // The opposite of the model's source, so the answers below show which of the two was asked.
    other->instances = {{"com.example.A", 1}};
    const LiveRunningAppsProvider given = model.runningProvider(other);
    EXPECT_TRUE(given.isRunning("a"));
    EXPECT_FALSE(given.isRunning("b"));
}

TEST_F(LiveAppsModelTest, DestroyingTheModelStopsTheCallInFlight) {
    ThreadedEngineCalls threads;
    // Owned by the test rather than the fixture, so that the moment of destruction can be chosen.
    auto released = std::make_unique<LiveAppsModel>(scheduler, processes);
    // The run ends when it is asked to stop, so it depends on the destruction to send that stop.
    const auto engine = finder("f", {.inventory = {.runWaitsForStop = true}});
    load(engine, released.get());
    settle();
    ASSERT_TRUE(engine->inventory().waitUntilRunning());
    released.reset();
    // Checked before the threads are finished: the stop comes from the destruction itself, not
    // from later work.
    EXPECT_EQ(engine->inventory().stops(), 1);
    threads.finishAll();
    settle();
    EXPECT_FALSE(engine->inventory().waitedOut());
    EXPECT_EQ(engine->inventory().releases(), 1) << "retired after the model went";
    EXPECT_EQ(engine->leftoversIssues(), 0);
}

// A model destroyed while its load waits for the next turn of the event
// loop to take its input (a store destroyed at exit gets no later turn):
// the load goes on inside the destruction and retires the inventory it was
// issued, and its frame is gone with it.
TEST_F(LiveAppsModelTest, AModelDestroyedBeforeItsLoadTookItsInputRetiresTheLoadAtOnce) {
    auto released = std::make_unique<LiveAppsModel>(scheduler, processes);
    const auto engine = finder("f");
    // The loop is not turned between this load and the reset below; a turn would let the task take
    // its input and make this the ordinary case.
    load(engine, released.get());
    ASSERT_EQ(log->events(), std::vector<std::string>{"f.inventory.issue"});
    released.reset();
    // The log is read before the loop turns again, which shows that the retiring happened within
    // the destruction.
    EXPECT_EQ(log->events(), (std::vector<std::string>{"f.inventory.issue", "f.inventory.stop",
                                                       "f.inventory.abandon", "f.inventory.release"}));
    EXPECT_EQ(engine.use_count(), 1) << "nothing of the load holds the finder";
    settle();
    EXPECT_EQ(engine->leftoversIssues(), 0);
}

}  // namespace
}  // namespace mvcore::apps_model_test
