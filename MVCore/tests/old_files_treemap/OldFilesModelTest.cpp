// The Old Files model over in-memory collaborators and a manual clock:
// loading and restoring, the search with its progress, busy window, cancel
// and reset, saving filters with their conflicts and failures, and the
// freshness verdict with its status line.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/old_files_treemap/OldFilesModel.h"
#include "QtPrinting.h"
#include "old_files_treemap/OldFilesTestSupport.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace old_files_model_test {

using mvengine::EngineError;
using mvengine::LargeOldResult;
using mvengine::OldFilesSettings;
using mvengine::PersistenceError;
using std::chrono::hours;
using std::chrono::seconds;
using testing::finish;
using testing::ScriptedSearchControl;
using testing::SearchesOnHold;
using testing::settle;
using Phases = OldFilesModel::Phases;
using Outcome = OldFilesModel::ApplyOutcome;
using Freshness = OldFilesFreshness;

// The late hour matters to the time zone check further down: at UTC+14 this moment is already
// 12:13 on 15 November.
constexpr std::int64_t searchTime = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
const Date searchDate{seconds(searchTime)};
constexpr std::int64_t day = 86'400;

// A store whose every call fails with something that is no
// `PersistenceError`.
class ThrowingSettingsStore final : public OldFilesSettingsStoring {
public:
    // The co_return after the throw is never reached, but it makes this function a coroutine. The
    // exception is then kept in the task and comes out where the task is awaited; without it, the
    // exception would leave the call itself.
    QCoro::Task<OldFilesSettingsResult> load() override {
        throw std::runtime_error("the store fell over");
        co_return std::unexpected(PersistenceError::Corrupt);
    }
    QCoro::Task<OldFilesSettingsResult> save(std::uint64_t, OldFilesSettings) override {
        throw std::runtime_error("the store fell over");
        co_return std::unexpected(PersistenceError::Corrupt);
    }
};

class ThrowingFinder final : public LargeFileFinding {
public:
    // This is a plain function, so the exception leaves the call directly and the search has to
    // catch it around the finder.
    mvengine::EngineResult<LargeOldResult> findLargeOld(const std::string&,
                                                        const mvengine::LargeOldQuery&) const override {
        throw std::runtime_error("the finder fell over");
    }
};

// Each path becomes one row with the same size, age and date, so two results differ just by their
// paths and state. A state of Cancelled gives a successful answer that still says the engine
// stopped early.
LargeOldResult resultWith(std::vector<std::string> paths,
                          mvengine::OldScanState state = mvengine::OldScanState::Complete) {
    LargeOldResult result;
    for (const std::string& path : paths) {
        mvengine::LargeOldRow row;
        row.selectionId = "id:" + path;
        row.displayPath = path;
        row.allocatedBytes = 30'000'000;
        row.ageDays = 400;
        row.dateSource = mvengine::OldDateSource::Atime;
        row.dateSecs = 5;
        result.items.push_back(std::move(row));
    }
    result.matched = result.items.size();
    result.scanState = state;
    return result;
}

// The default root is the folder that the default filters use as well. An age of 0 gives stored
// settings that can be loaded but make no valid query.
OldFilesSettings settingsWith(std::uint32_t ageDays, std::vector<std::string> roots = {"~"}) {
    OldFilesSettings settings;
    settings.ageDays = ageDays;
    settings.roots = std::move(roots);
    return settings;
}

// This is deliberately another folder than the saved default `~`, so a search of it leaves the
// saved folders unapplied until a test saves `/data`.
const OldFilesScanScope dataFolder{OldFilesScanScope::Folders{{QStringLiteral("/data")}}};

// The model over a mock store without settings, an empty cache, a finder
// with the given outcomes and a control, at `searchTime` on its clock.
struct OldFilesRig {
    // While `holding` is set, searches wait here until a test releases them. Being declared first,
    // it is destroyed last, after the model and its collaborators.
    SearchesOnHold calls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // Kept under its mock type, so tests can read the stored settings and the write count and
    // switch failures on.
    std::shared_ptr<MockOldFilesSettingsStore> store = std::make_shared<MockOldFilesSettingsStore>();
    // This is the store the model is given. At first it is the same object as `store`; a test can
    // put a throwing or racing store here. A replacement reaches the model with the next
    // `rebuild`.
    std::shared_ptr<OldFilesSettingsStoring> settings = store;
    std::shared_ptr<MockOldFilesResultCache> cache = std::make_shared<MockOldFilesResultCache>();
    std::shared_ptr<MockOldFilesFinder> finder;
    // What the model searches with: the scripted finder unless a test replaces it. `finder` must
    // be declared above it, because the constructor initialises this pointer from that one.
    std::shared_ptr<LargeFileFinding> finding;
    std::shared_ptr<ScriptedSearchControl> control = std::make_shared<ScriptedSearchControl>();
    // The model's clock reads through this shared pointer, so changing the date it points to
    // changes the present for a model that already exists.
    std::shared_ptr<Date> now = std::make_shared<Date>(searchDate);
    std::unique_ptr<OldFilesModel> model;
    // Counts the `changed` signals. A rebuild does not set it back, so tests that compare counts
    // clear it or remember its value first.
    int notifications = 0;

    // One outcome is enough for several searches, since the finder repeats its last one.
    explicit OldFilesRig(std::vector<MockOldFilesFinder::Outcome> outcomes = {resultWith({"/data/a.iso"})})
        : finder(std::make_shared<MockOldFilesFinder>(std::move(outcomes))), finding(finder) {
        rebuild();
    }
    ~OldFilesRig() {
        // The model goes first, while the collaborators it uses still exist. Searches still on
        // hold are then released, and settling lets what they wake run to its end before the
        // members are destroyed.
        model.reset();
        calls.releaseSearches();
        settle();
    }

    // A new model over the rig's collaborators as they are now.
    void rebuild(bool withControl = true) {
        // The old model ends before the new one is made, so the two never work on the same store
        // and cache at once.
        model.reset();
        // The 0.25 is the number of seconds between two progress polls. The clock lambda copies
        // the shared pointer, not the date.
        model = std::make_unique<OldFilesModel>(
            settings, cache, finding, withControl ? control : nullptr, 0.25, [now = now] { return *now; },
            scheduler);
        // Connected after construction, so the count starts with what happens to the finished
        // model. The connection ends with its model.
        QObject::connect(model.get(), &OldFilesModel::changed, [this] { ++notifications; });
    }

    void search(const QString& session = QStringLiteral("s"), OldFilesScanScope scope = dataFolder) {
        // The last argument is the busy window: for how many seconds an engine that answers Busy
        // is asked again.
        finish(model->refresh(session, std::move(scope), 30.0));
    }
    // Moving the manual clock makes sleepers due; settling then lets them run, so a test sees
    // their effects when this returns.
    void advance(double secondsToPass) {
        scheduler->advance(secondsToPass);
        settle();
    }
    OldFilesModel::Phase phase() const { return model->phase(); }
};

// --- load and restore ---

TEST(OldFilesModelTest, LoadTakesTheSavedFiltersAndTheKeptResult) {
    OldFilesRig rig;
    const OldFilesSettings saved = settingsWith(400, {"/data"});
    // The store and the cache are replaced, not edited, so the model must be rebuilt to hold the
    // new ones.
    rig.store = std::make_shared<MockOldFilesSettingsStore>(
        saved, 7, mvengine::OldFilesLoadReportRepaired{{"age_days", "sort"}});
    rig.settings = rig.store;
    const OldFilesCachedResult kept = OldFilesCachedResult::make(5, "s", {}, {"/data"}, {});
    rig.cache = std::make_shared<MockOldFilesResultCache>(kept);
    rig.rebuild();
    EXPECT_EQ(rig.model->filters(), OldFilesFilters::defaults());
    EXPECT_TRUE(rig.model->isFallback()) << "a new model";

    finish(rig.model->load());
    EXPECT_EQ(rig.model->filters(), OldFilesFilters::fromEngine(saved));
    EXPECT_EQ(rig.model->revision(), 7u);
    EXPECT_EQ(rig.model->loadFailure(), std::nullopt);
    EXPECT_EQ(rig.model->cached(), kept);
    EXPECT_EQ(rig.model->displayedResult(), kept.result);
    // Saved filters are in use, yet the report is Repaired, so they still count as a fallback.
    EXPECT_TRUE(rig.model->isFallback());
    EXPECT_EQ(rig.model->loadNotice(),
              QStringLiteral("Some saved Old Files settings were not valid and were reset: age_days, sort."));
}

TEST(OldFilesModelTest, ALoadThatFailsShowsTheDefaults) {
    OldFilesRig rig;
    // The write moves the empty store from revision 0 to 1 and makes the next load report Loaded.
    // The failing load below then has filters, a revision and a report to take back.
    rig.store->simulateExternalWrite(settingsWith(30));
    finish(rig.model->load());
    ASSERT_EQ(rig.model->revision(), 1u);
    EXPECT_FALSE(rig.model->isFallback());

    rig.store->simulateLoadFailure(PersistenceError::Corrupt);
    finish(rig.model->load());
    EXPECT_EQ(rig.model->filters(), OldFilesFilters::defaults());
    EXPECT_EQ(rig.model->revision(), 0u);
    // The report falls back to Missing whatever the failure was; the reason is found in
    // `loadFailure` alone.
    EXPECT_EQ(rig.model->loadReport(), mvengine::OldFilesLoadReport(mvengine::OldFilesLoadReportMissing{}));
    EXPECT_EQ(rig.model->loadFailure(), PersistenceError::Corrupt);
    EXPECT_TRUE(rig.model->isFallback());
    EXPECT_EQ(
        rig.model->loadNotice(),
        QStringLiteral("Your saved Old Files settings could not be opened, so the defaults are shown."));

    // The exception is no PersistenceError, so the model has to pick one, and Unavailable stands
    // for it.
    rig.settings = std::make_shared<ThrowingSettingsStore>();
    rig.rebuild();
    finish(rig.model->load());
    EXPECT_EQ(rig.model->loadFailure(), PersistenceError::Unavailable) << "a failure of another kind";
}

TEST(OldFilesModelTest, FiltersAreAFallbackUntilALoadReportsLoaded) {
    // The reports other than Loaded. Each comes with the same readable settings, so the report
    // alone decides the answer.
    const mvengine::OldFilesLoadReport reports[] = {
        mvengine::OldFilesLoadReportMissing{}, mvengine::OldFilesLoadReportDefaulted{{"sort"}},
        mvengine::OldFilesLoadReportRepaired{{"sort"}}, mvengine::OldFilesLoadReportCorrupted{}};
    for (const mvengine::OldFilesLoadReport& report : reports) {
        OldFilesRig rig;
        rig.settings = std::make_shared<MockOldFilesSettingsStore>(settingsWith(30), 1, report);
        rig.rebuild();
        finish(rig.model->load());
        EXPECT_TRUE(rig.model->isFallback()) << report.index();
    }
    OldFilesRig rig;
    // No report is passed, so the mock store reports Loaded.
    rig.settings = std::make_shared<MockOldFilesSettingsStore>(settingsWith(30), 1);
    rig.rebuild();
    finish(rig.model->load());
    EXPECT_FALSE(rig.model->isFallback());
    EXPECT_EQ(rig.model->loadNotice(), std::nullopt);
}

TEST(OldFilesModelTest, ARestoredSearchShowsItsRowsOnlyWhenItsQueryAndTimeAreKnown) {
    OldFilesRig rig;
    // The record has a row but neither query nor search time. It leaves an empty stamp, so the
    // model knows there was a search, but its row is not shown.
    mvengine::LastScanLargeOld record;
    record.rows.resize(1);
    record.rows[0].displayPath = "/data/old.iso";
    record.rows[0].allocatedBytes = 7;
    record.totalCount = 1;

    rig.model->restore(record);
    EXPECT_EQ(rig.model->restoredStamp(), OldFilesSearchStamp{});
    EXPECT_EQ(rig.model->displayedResult(), std::nullopt);
    EXPECT_EQ(rig.model->freshness(7), Freshness{Freshness::Unknown{}});

    // With query and time both present the same row becomes displayable.
    record.query = OldFilesFilters::defaults().query(1000);
    record.searchedAtSecs = searchTime;
    rig.model->restore(record);
    EXPECT_EQ(rig.model->restoredStamp(), OldFilesSearchStamp::fromRecord(record));
    EXPECT_EQ(rig.model->displayedResult(), OldFilesResult::fromRestored(record));

    // Restoring nothing takes back what was restored before, including the stamp.
    rig.model->restore(std::nullopt);
    EXPECT_EQ(rig.model->restoredStamp(), std::nullopt);
    EXPECT_EQ(rig.model->displayedResult(), std::nullopt);

    rig.model->restore(record);
    rig.search();
    EXPECT_EQ(rig.model->restoredStamp(), std::nullopt) << "a search of this run replaces the saved one";
    // Restoring after a search of this run does not push that search's result off the display, so
    // a late restore cannot bring old rows back.
    rig.model->restore(record);
    EXPECT_EQ(rig.model->displayedResult(), rig.model->cached()->result) << "the cached search comes first";
}

// --- searching ---

TEST(OldFilesModelTest, ASearchCachesItsResultWithSessionQueryScopeAndTime) {
    OldFilesRig rig;
    // The task is kept instead of finished at once: refresh runs up to its first wait within the
    // call, which makes the Refreshing phase visible here.
    QCoro::Task<> search = rig.model->refresh(QStringLiteral("s"), dataFolder, 30.0);
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Refreshing{}));
    EXPECT_FALSE(rig.model->canRefresh());
    finish(std::move(search));

    const mvengine::LargeOldQuery query = OldFilesFilters::defaults().query(1000);
    // The expected entry is put together from the rig's clock, the session and scope passed in,
    // and the query the default filters make. A field the model mixed up would show as a
    // difference.
    const OldFilesCachedResult expected = OldFilesCachedResult::make(
        searchTime, "s", query, {}, OldFilesResult::fromEngine(resultWith({"/data/a.iso"})), dataFolder);
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Idle{}));
    EXPECT_TRUE(rig.model->canRefresh());
    EXPECT_EQ(rig.model->cached(), expected);
    // The entry is in the collaborator as well as in the model, so a later model can load it.
    EXPECT_EQ(rig.cache->load(), expected);
    EXPECT_EQ(rig.model->displayedResult(), expected.result);
    EXPECT_EQ(rig.finder->queries(), (std::vector<MockOldFilesFinder::Call>{{"s", query}}));
}

TEST(OldFilesModelTest, AClockBefore1970DatesTheResultAtZero) {
    OldFilesRig rig;
    *rig.now = Date(seconds(-100));
    // The clock stands 100 seconds before the epoch. The search time comes out as 0 and not as a
    // negative number, and the result is still cached.
    rig.search();
    ASSERT_TRUE(rig.model->cached().has_value());
    EXPECT_EQ(rig.model->cached()->scannedAtSecs, 0u);
}

TEST(OldFilesModelTest, AFailedSearchKeepsThePreviousResult) {
    // The first search succeeds and the second gets StaleScan, so there is a result that the
    // failure could wrongly replace.
    OldFilesRig rig({resultWith({"/data/a.iso"}), std::unexpected(EngineError::StaleScan)});
    rig.search();
    const std::optional<OldFilesCachedResult> previous = rig.model->cached();
    ASSERT_TRUE(previous.has_value());
    rig.search(QStringLiteral("t"));
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Failed{QStringLiteral("StaleScan")}));
    EXPECT_EQ(rig.model->cached(), previous);

    // An exception has no engine error to name, so the phase says "other" where the failure above
    // named its error.
    rig.finding = std::make_shared<ThrowingFinder>();
    rig.rebuild();
    rig.search();
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Failed{QStringLiteral("other")}));
}

TEST(OldFilesModelTest, AResultTheEngineCancelledCachesNothing) {
    // The finder succeeds here and even returns a row. The state inside the result decides, so the
    // phase becomes Cancelled and neither the model nor the cache takes the row.
    OldFilesRig rig({resultWith({"/data/a.iso"}, mvengine::OldScanState::Cancelled)});
    rig.search();
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Cancelled{}));
    EXPECT_EQ(rig.model->cached(), std::nullopt);
    EXPECT_EQ(rig.cache->load(), std::nullopt);
}

TEST(OldFilesModelTest, ABusyEngineIsAskedAgainUntilTheWindowHasPassed) {
    OldFilesRig rig({std::unexpected(EngineError::Busy)});
    QCoro::Task<> search = rig.model->refresh(QStringLiteral("s"), dataFolder, 30.0);
    // Lets the first busy answer arrive and the search go to sleep before the clock moves. A
    // sleeper that came later would count its wait from the later time.
    settle();
    // Each busy answer is followed by 25 ms; the clock jumps to just before
    // the window's end, where the engine is asked once more.
    rig.advance(29.99);
    EXPECT_TRUE(rig.model->isRefreshing());
    EXPECT_EQ(rig.finder->queries().size(), 2u);
    // Now 30.02 seconds have passed, more than the window of 30. The third busy answer is
    // therefore the last, and the search fails with Busy.
    rig.advance(0.03);
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Failed{QStringLiteral("Busy")}));
    EXPECT_EQ(rig.finder->queries().size(), 3u);
    EXPECT_TRUE(search.isReady());

    // Two busy answers and then a result: the search has to sleep twice before it succeeds.
    OldFilesRig patient({std::unexpected(EngineError::Busy), std::unexpected(EngineError::Busy),
                         resultWith({"/data/a.iso"})});
    QCoro::Task<> later = patient.model->refresh(QStringLiteral("s"), dataFolder, 30.0);
    // A single jump wakes a sleeper once, however far it goes, so the clock moves in steps of 25
    // ms. Two steps cover the two sleeps; the others are spare.
    for (int step = 0; step < 4; ++step) {
        settle();
        patient.advance(0.025);
    }
    EXPECT_EQ(patient.phase(), OldFilesModel::Phase(Phases::Idle{}));
    EXPECT_TRUE(patient.model->cached().has_value());
}

TEST(OldFilesModelTest, FiltersThatMakeNoQuerySearchNothingAndLeaveARunningSearchAlone) {
    OldFilesRig rig;
    rig.calls.holding = true;
    QCoro::Task<> running = rig.model->refresh(QStringLiteral("s"), dataFolder, 30.0);
    settle();
    // An age of 0 is below the smallest valid age of 1. It enters through the store, because
    // `apply` would reject it, and it is loaded while the first search is still on hold.
    rig.store->simulateExternalWrite(settingsWith(0));
    finish(rig.model->load());

    // This finishes although searches are on hold, because the check of the filters comes before
    // the finder is called.
    finish(rig.model->refresh(QStringLiteral("t"), dataFolder, 30.0));
    EXPECT_EQ(rig.model->lastRejection(), OldFilesRejection{{OldFilesValidationError::ageBelowOne()}});
    EXPECT_TRUE(rig.model->isRefreshing()) << "the phase stays";
    EXPECT_EQ(rig.calls.heldSearches(), 1u) << "no second search";

    rig.calls.releaseSearches();
    finish(std::move(running));
    ASSERT_TRUE(rig.model->cached().has_value()) << "the running search was not superseded";
    // Session "s" and not "t": the rejected request neither took the first search's place nor made
    // its outcome stale.
    EXPECT_EQ(rig.model->cached()->sessionID, "s");
    EXPECT_EQ(rig.model->lastRejection(), OldFilesRejection{{OldFilesValidationError::ageBelowOne()}})
        << "a search leaves the rejection as it is";
}

TEST(OldFilesModelTest, CancelOutsideASearchDoesNothing) {
    const OldFilesModel::Phase phases[] = {Phases::Idle{}, Phases::Cancelled{},
                                           Phases::Failed{QStringLiteral("Busy")}};
    for (const OldFilesModel::Phase& phase : phases) {
        OldFilesRig rig;
        // The phase is set directly, so no search is needed to reach it. Setting it can itself
        // notify, which is why the count is cleared before the cancel.
        rig.model->setPhase(phase);
        rig.notifications = 0;
        rig.model->cancel();
        EXPECT_EQ(rig.phase(), phase);
        EXPECT_EQ(rig.control->cancels, 0);
        EXPECT_EQ(rig.notifications, 0);
    }
}

TEST(OldFilesModelTest, CancelDuringASearchStopsTheEngineAndDropsItsLateResult) {
    // The second search would bring another row than the first, so a late result that got through
    // would be noticed.
    OldFilesRig rig({resultWith({"/data/a.iso"}), resultWith({"/data/b.iso"})});
    rig.search();
    const std::optional<OldFilesCachedResult> previous = rig.model->cached();
    rig.calls.holding = true;
    rig.control->examined = 12;
    QCoro::Task<> search = rig.model->refresh(QStringLiteral("t"), dataFolder, 30.0);
    // Lets the first progress poll run, so there is a count of 12 for the cancel to clear.
    settle();
    ASSERT_EQ(rig.model->examined(), 12u);

    rig.model->cancel();
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Cancelled{}));
    EXPECT_EQ(rig.model->examined(), 0u);
    EXPECT_EQ(rig.control->cancels, 1);

    // The finder's answer arrives now, after the cancel. The search must notice that it is no
    // longer wanted, or it would replace the previous result and set the phase to Idle.
    rig.calls.releaseSearches();
    finish(std::move(search));
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Cancelled{}));
    EXPECT_EQ(rig.model->cached(), previous);
    // Four poll intervals pass while the control still says 12. The count stays at 0, so no poll
    // of the cancelled search reaches the model.
    rig.advance(1.0);
    EXPECT_EQ(rig.model->examined(), 0u);
}

TEST(OldFilesModelTest, ResetDuringASearchForgetsEveryResultAndItsLateOutcome) {
    OldFilesRig rig;
    mvengine::LastScanLargeOld record;
    record.query = OldFilesFilters::defaults().query(1000);
    record.searchedAtSecs = 1;
    // A finished search, a restored record and a running search come together here, so the reset
    // has results of each kind to forget.
    rig.search();
    rig.model->restore(record);
    rig.calls.holding = true;
    rig.control->examined = 12;
    QCoro::Task<> search = rig.model->refresh(QStringLiteral("t"), dataFolder, 30.0);
    settle();

    rig.model->reset();
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Idle{}));
    EXPECT_EQ(rig.model->examined(), 0u);
    EXPECT_EQ(rig.model->cached(), std::nullopt);
    EXPECT_EQ(rig.model->restoredStamp(), std::nullopt);
    EXPECT_EQ(rig.model->displayedResult(), std::nullopt);
    EXPECT_EQ(rig.cache->load(), std::nullopt);
    EXPECT_EQ(rig.control->cancels, 0) << "the engine's search is not stopped";

    rig.advance(0.25);  // a poll of the old search
    rig.calls.releaseSearches();
    // The old search now ends with a good result. It must leave the phase, the cache entry and the
    // count as the reset put them.
    finish(std::move(search));
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Idle{}));
    EXPECT_EQ(rig.model->cached(), std::nullopt);
    EXPECT_EQ(rig.model->examined(), 0u);
}

TEST(OldFilesModelTest, OfTwoSearchesOnlyTheSecondAppliesAndBothPollersEnd) {
    OldFilesRig rig({resultWith({"/data/a.iso"}), resultWith({"/data/b.iso"})});
    rig.calls.holding = true;
    QCoro::Task<> first = rig.model->refresh(QStringLiteral("s1"), dataFolder, 30.0);
    // A second refresh is accepted while the first still runs and takes its place. From here on
    // the first search may finish, but its outcome no longer counts.
    QCoro::Task<> second = rig.model->refresh(QStringLiteral("s2"), dataFolder, 30.0);
    settle();
    // Only the first search gets its answer. If its end were taken for the current search's end,
    // the phase would leave Refreshing too early.
    rig.calls.releaseOldestSearch();
    finish(std::move(first));
    EXPECT_TRUE(rig.model->isRefreshing()) << "the first search's outcome is dropped";
    EXPECT_EQ(rig.model->cached(), std::nullopt);
    rig.calls.releaseSearches();
    finish(std::move(second));
    ASSERT_TRUE(rig.model->cached().has_value());
    EXPECT_EQ(rig.model->cached()->sessionID, "s2");
    EXPECT_EQ(rig.model->cached()->result, OldFilesResult::fromEngine(resultWith({"/data/b.iso"})))
        << "the first search's answer went to the first call and was dropped";
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Idle{}));

    // Both searches are over, so the number of polls must stand still. The loop lets two seconds
    // pass, room for eight polls, and afterwards no sleeper is left on the scheduler.
    const int polls = rig.control->progressCalls;
    for (int step = 0; step < 8; ++step) rig.advance(0.25);
    EXPECT_EQ(rig.control->progressCalls, polls) << "no poller still runs";
    EXPECT_EQ(rig.scheduler->pendingCount(), 0u);
}

TEST(OldFilesModelTest, ProgressFollowsTheEngineEveryIntervalWhileTheSearchRuns) {
    OldFilesRig rig;
    rig.calls.holding = true;
    rig.control->examined = 10;
    QCoro::Task<> search = rig.model->refresh(QStringLiteral("s"), dataFolder, 30.0);
    settle();
    EXPECT_EQ(rig.model->examined(), 10u) << "the first poll comes at once";
    rig.control->examined = 20;
    // At 0.24 seconds the second poll is not yet due, so the count still shows 10 although the
    // engine is at 20. The next 0.01 completes the interval.
    rig.advance(0.24);
    EXPECT_EQ(rig.model->examined(), 10u);
    rig.advance(0.01);
    EXPECT_EQ(rig.model->examined(), 20u);
    EXPECT_EQ(rig.control->progressCalls, 2);

    const int notified = rig.notifications;
    // A third poll reads 20 again. Equal values are not announced, so the rig's count of signals
    // stays where it was.
    rig.advance(0.25);
    EXPECT_EQ(rig.notifications, notified) << "an unchanged count notifies nobody";

    rig.calls.releaseSearches();
    finish(std::move(search));
    // The count belongs to the running search and goes back to 0 when that ends, so the next
    // search does not start with an old number.
    EXPECT_EQ(rig.model->examined(), 0u);
}

TEST(OldFilesModelTest, WithoutControlASearchHasNoProgressAndCancelStaysInTheModel) {
    OldFilesRig rig;
    // The control still exists in the rig but is not given to the model, so its call count shows
    // whether anything reached it.
    rig.rebuild(false);
    rig.calls.holding = true;
    rig.control->examined = 10;
    QCoro::Task<> search = rig.model->refresh(QStringLiteral("s"), dataFolder, 30.0);
    // Four intervals pass without a poll, since there is no control to ask.
    rig.advance(1.0);
    EXPECT_EQ(rig.model->examined(), 0u);
    EXPECT_EQ(rig.control->progressCalls, 0);
    rig.model->cancel();
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Cancelled{}));
    // Without a control the engine cannot be told to stop and its answer still comes. The model
    // drops it and stays Cancelled.
    rig.calls.releaseSearches();
    finish(std::move(search));
    EXPECT_EQ(rig.phase(), OldFilesModel::Phase(Phases::Cancelled{}));
}

TEST(OldFilesModelTest, AModelThatGoesAwayEndsItsSearchAndPoller) {
    OldFilesRig rig({std::unexpected(EngineError::Busy)});
    QCoro::Task<> search = rig.model->refresh(QStringLiteral("s"), dataFolder, 30.0);
    settle();
    ASSERT_GT(rig.scheduler->pendingCount(), 0u) << "asleep between busy answers";
    // The task outlives the model here. The sleeping search must end with the model, because
    // waking later would touch an object that is gone; the poller's sleep has to leave the
    // scheduler too.
    rig.model.reset();
    EXPECT_TRUE(search.isReady()) << "ended inside the model's end";
    EXPECT_EQ(rig.scheduler->pendingCount(), 0u);
}

TEST(OldFilesModelTest, AssigningEqualValuesNotifiesNobody) {
    OldFilesRig rig;
    // Each call down to the load assigns what a new model already holds, so none of them may emit
    // `changed`.
    rig.model->reset();
    rig.model->cancel();
    rig.model->restore(std::nullopt);
    finish(rig.model->load());  // the defaults, revision 0, missing: as new
    EXPECT_EQ(rig.notifications, 0);
}

// --- saving filters ---

OldFilesFilters editedFilters() {
    OldFilesFilters filters = OldFilesFilters::defaults();
    filters.age.days = 365;
    filters.roots = {"/data"};
    return filters;
}

TEST(OldFilesModelTest, ApplySavesValidFiltersEvenWhenUnchanged) {
    OldFilesRig rig;
    finish(rig.model->load());
    // The store is empty at revision 0, so the first save makes it 1. Saving equal filters again
    // writes once more and makes it 2: `apply` does not compare first.
    EXPECT_EQ(finish(rig.model->apply(editedFilters())), Outcome{Outcome::Saved{}});
    EXPECT_EQ(rig.model->filters(), editedFilters());
    EXPECT_EQ(rig.model->revision(), 1u);
    EXPECT_FALSE(rig.model->isFallback());
    EXPECT_EQ(rig.store->writeCount(), 1);
    EXPECT_EQ(finish(rig.model->apply(editedFilters())), Outcome{Outcome::Saved{}});
    EXPECT_EQ(rig.store->writeCount(), 2);
    EXPECT_EQ(rig.model->revision(), 2u);
    EXPECT_EQ(rig.model->phase(), OldFilesModel::Phase(Phases::Idle{})) << "no search";
    EXPECT_TRUE(rig.finder->queries().empty());
}

TEST(OldFilesModelTest, ApplyRejectsInvalidFiltersWithoutCallingTheStore) {
    OldFilesRig rig;
    OldFilesFilters invalid = editedFilters();
    // A minimum of 5 MB over a maximum of 0 breaks two rules at once. Both are reported, in this
    // order, so the user sees them together.
    invalid.minSize = {5, OldFilesSizeUnit::mb};
    invalid.maxSize = {0, OldFilesSizeUnit::mb};
    const OldFilesRejection rejection{
        {OldFilesValidationError::minAboveMax(), OldFilesValidationError::maxIsZero()}};
    EXPECT_EQ(finish(rig.model->apply(invalid)), Outcome{Outcome::Rejected{rejection}});
    EXPECT_EQ(rig.model->lastRejection(), rejection);
    EXPECT_EQ(rig.model->filters(), OldFilesFilters::defaults());
    EXPECT_EQ(rig.store->writeCount(), 0);

    // The next valid edit clears the rejection; otherwise the old message would stay beside saved
    // filters.
    EXPECT_EQ(finish(rig.model->apply(editedFilters())), Outcome{Outcome::Saved{}});
    EXPECT_EQ(rig.model->lastRejection(), std::nullopt);
}

TEST(OldFilesModelTest, AConflictShowsWhatTheOtherWriterSaved) {
    OldFilesRig rig;
    finish(rig.model->load());
    // The store moves to revision 1 with another age and folder while the model still names 0. The
    // stored filters really changed, so the model shows them and gives up the edit.
    rig.store->simulateExternalWrite(settingsWith(90, {"/elsewhere"}));
    EXPECT_EQ(finish(rig.model->apply(editedFilters())),
              Outcome{Outcome::NotSaved{PersistenceError::Conflict}});
    EXPECT_EQ(rig.model->filters(), OldFilesFilters::fromEngine(settingsWith(90, {"/elsewhere"})));
    EXPECT_EQ(rig.model->revision(), 1u);
    EXPECT_EQ(rig.model->saveError(), PersistenceError::Conflict);
    EXPECT_EQ(
        rig.model->saveNotice(),
        QStringLiteral("Settings changed elsewhere - your edit was not saved, showing the saved values."));
    // The conflict made the model read again and that read was a plain Loaded, so there is nothing
    // to say about loading.
    EXPECT_EQ(rig.model->loadNotice(), std::nullopt);

    // The same edit now passes because the reload brought the model to revision 1. The success
    // also clears the error and its notice.
    EXPECT_EQ(finish(rig.model->apply(editedFilters())), Outcome{Outcome::Saved{}})
        << "on the reloaded revision";
    EXPECT_EQ(rig.model->saveError(), std::nullopt);
    EXPECT_EQ(rig.model->saveNotice(), std::nullopt);
}

// The filters share one revision with every other setting of the document:
// a write that left the stored filters as they were loaded (a completed
// scan's time, an exclusion) does not cost the user the edit.
TEST(OldFilesModelTest, AConflictThatLeftTheStoredFiltersAsLoadedSavesTheEditAtTheNewRevision) {
    struct Case {
        const char* name;
        std::optional<OldFilesSettings> storedAtLoad;  // none: nothing stored yet
    };
    const Case cases[] = {
        {"nothing stored: the defaults were loaded", std::nullopt},
        {"stored filters were loaded", settingsWith(90, {"/archive"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OldFilesRig rig;
        if (c.storedAtLoad) {
            // Both pointers get the same new store: the model works on one, and the checks below
            // read the other.
            rig.settings = rig.store = std::make_shared<MockOldFilesSettingsStore>(c.storedAtLoad, 4);
            rig.rebuild();
        }
        finish(rig.model->load());
        const std::uint64_t loadedAt = rig.model->revision();
        // Another setting is written: the revision moves, the filters stay.
        rig.store->simulateExternalWrite(c.storedAtLoad.value_or(mvengine::defaultOldFilesSettings()));

        // The save at the loaded revision conflicts, the reload finds the same filters, and the
        // edit is saved at the revision just read. In the first case the store went from empty to
        // holding the defaults, which counts as unchanged.
        EXPECT_EQ(finish(rig.model->apply(editedFilters())), Outcome{Outcome::Saved{}});
        EXPECT_EQ(rig.store->stored(), editedFilters().engineSettings());
        EXPECT_EQ(rig.store->writeCount(), 1);
        EXPECT_EQ(rig.model->filters(), editedFilters());
        // One step for the other setting's write and one for the saved edit: 4 becomes 5 and then
        // 6, or 0 becomes 1 and then 2. The write count above is still 1, as external writes are
        // not counted.
        EXPECT_EQ(rig.model->revision(), loadedAt + 2);
        EXPECT_EQ(rig.model->saveError(), std::nullopt);
        EXPECT_EQ(rig.model->saveNotice(), std::nullopt);
    }
}

// A store where other settings are written right after each read, as a scan
// that writes when it starts and when it ends can do while an edit is saved:
// the revision read is stale again by the time of the save.
class RacingSettingsStore final : public OldFilesSettingsStoring {
public:
    RacingSettingsStore(std::shared_ptr<MockOldFilesSettingsStore> inner, int races)
        : inner_(std::move(inner)), races_(races) {}
    QCoro::Task<OldFilesSettingsResult> load() override {
        // The read comes before the racing write, so the caller is handed a revision that is
        // already out of date.
        OldFilesSettingsResult read = co_await inner_->load();
        // The order of the tests matters: a failed read is not counted, and the first good read
        // passes without a race, so the model's own load gets a revision that is still current.
        if (read && reads_++ > 0 && races_ > 0) {
            --races_;
            // The settings just read are written back as they are. Only the revision moves, which
            // is what a write of some other setting looks like to the filters.
            inner_->simulateExternalWrite(read->settings);
        }
        co_return read;
    }
    QCoro::Task<OldFilesSettingsResult> save(std::uint64_t expectedRevision,
                                             OldFilesSettings settings) override {
        return inner_->save(expectedRevision, std::move(settings));
    }

private:
    std::shared_ptr<MockOldFilesSettingsStore> inner_;
    // How many racing writes are still to come; each one made takes one off.
    int races_;
    // Successful reads so far, used to spare the first.
    int reads_ = 0;
};

TEST(OldFilesModelTest, AnEditIsSavedWhileOtherSettingsKeepMovingTheRevisionAFewTimesOnly) {
    struct Case {
        const char* name;
        int races;  // writes of other settings, one after each read following the first
        bool saved;
    };
    // With one race the load reads 4 and the test's write makes it 5. The save at 4 conflicts, the
    // reload reads 5 and the race makes it 6; the save at 5 conflicts, the reload reads 6, and
    // that save succeeds. Three races need four reloads, so a lower limit on retries would fail
    // the second case.
    const Case cases[] = {
        {"one more write between the read and the save", 1, true},
        {"three more writes", 3, true},
        {"writes that never stop: the conflict stands, no endless retry", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OldFilesRig rig;
        rig.store = std::make_shared<MockOldFilesSettingsStore>(settingsWith(90), 4);
        // The wrapper shares the mock with the rig, so `store` still shows what was really
        // written.
        rig.settings = std::make_shared<RacingSettingsStore>(rig.store, c.races);
        rig.rebuild();
        finish(rig.model->load());
        rig.store->simulateExternalWrite(settingsWith(90));  // the scan's start

        const Outcome outcome = finish(rig.model->apply(editedFilters()));
        if (c.saved) {
            EXPECT_EQ(outcome, Outcome{Outcome::Saved{}});
            EXPECT_EQ(rig.store->stored(), editedFilters().engineSettings());
            EXPECT_EQ(rig.model->saveNotice(), std::nullopt);
        } else {
            EXPECT_EQ(outcome, Outcome{Outcome::NotSaved{PersistenceError::Conflict}});
            // Each attempt was refused, so the model made no write at all; the racing writes are
            // not counted.
            EXPECT_EQ(rig.store->writeCount(), 0);
            EXPECT_EQ(rig.model->saveError(), PersistenceError::Conflict);
        }
    }
}

// Without a document read there is nothing to tell another setting's write
// from another window's filters: the conflict stands.
TEST(OldFilesModelTest, AConflictAfterAFailedLoadStillRefusesTheEdit) {
    OldFilesRig rig;
    rig.settings = rig.store = std::make_shared<MockOldFilesSettingsStore>(settingsWith(90), 3);
    // The failure stays on, so the reload after the conflict fails as well and the stored filters
    // are never seen. The model is at revision 0 and the store at 3, which causes the conflict.
    rig.store->simulateLoadFailure(PersistenceError::Unavailable);
    rig.rebuild();
    finish(rig.model->load());
    ASSERT_EQ(rig.model->loadFailure(), PersistenceError::Unavailable);

    EXPECT_EQ(finish(rig.model->apply(editedFilters())),
              Outcome{Outcome::NotSaved{PersistenceError::Conflict}});
    EXPECT_EQ(rig.store->writeCount(), 0);
    EXPECT_EQ(rig.store->stored(), settingsWith(90));
    EXPECT_EQ(rig.model->saveError(), PersistenceError::Conflict);
}

TEST(OldFilesModelTest, AConflictWhoseReloadFailsKeepsThePreviousFilters) {
    OldFilesRig rig;
    finish(rig.model->load());
    // The order counts: the model has loaded at revision 0, the store then moves to 1, and from
    // now on reads fail. The save conflicts and the reload that should explain it cannot.
    rig.store->simulateExternalWrite(settingsWith(90));
    rig.store->simulateLoadFailure(PersistenceError::Corrupt);
    EXPECT_EQ(finish(rig.model->apply(editedFilters())),
              Outcome{Outcome::NotSaved{PersistenceError::Conflict}});
    EXPECT_EQ(rig.model->filters(), OldFilesFilters::defaults());
    // The revision stays where the successful load left it, since the failed reload brought no new
    // one.
    EXPECT_EQ(rig.model->revision(), 0u);
    EXPECT_EQ(rig.model->loadFailure(), PersistenceError::Corrupt);
    // This notice differs from the one for a readable conflict, because there are no saved values
    // to show. The load notice appears beside it, as the reload is also a failed load.
    EXPECT_EQ(
        rig.model->saveNotice(),
        QStringLiteral("Settings changed elsewhere and the saved values could not be read - your edit was "
                       "not saved."));
    EXPECT_EQ(
        rig.model->loadNotice(),
        QStringLiteral("Your saved Old Files settings could not be opened, so the defaults are shown."));
}

TEST(OldFilesModelTest, OtherSaveFailuresKeepOrDropTheEditByKind) {
    struct Case {
        const char* name;
        std::shared_ptr<OldFilesSettingsStoring> store;
        PersistenceError error;
        // Whether the model goes on using the edit although it was not stored. An invalid edit is
        // dropped; after the other failures it stays in use for this run.
        bool editKept;
        QString notice;
    };
    const QString forThisRun = QStringLiteral(
        "Your Old Files settings could not be saved - the change applies only until Morvane quits.");
    const Case cases[] = {
        {"invalid",
         std::make_shared<MockOldFilesSettingsStore>(std::nullopt, 0, std::nullopt, std::nullopt,
                                                     PersistenceError::Invalid),
         PersistenceError::Invalid, false,
         QStringLiteral("Your Old Files settings were not saved because a value is not valid.")},
        {"write uncertain",
         std::make_shared<MockOldFilesSettingsStore>(std::nullopt, 0, std::nullopt, std::nullopt,
                                                     PersistenceError::WriteUncertain),
         PersistenceError::WriteUncertain, true, forThisRun},
        {"no persistence error", std::make_shared<ThrowingSettingsStore>(), PersistenceError::Unavailable,
         true, forThisRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OldFilesRig rig;
        rig.settings = c.store;
        rig.rebuild();
        // No load comes first: a new model and these mock stores both stand at revision 0, so the
        // refusal comes from the scripted error and not from a conflict.
        EXPECT_EQ(finish(rig.model->apply(editedFilters())), Outcome{Outcome::NotSaved{c.error}});
        EXPECT_EQ(rig.model->filters(), c.editKept ? editedFilters() : OldFilesFilters::defaults());
        // A failed save hands out no revision, so the old one stays even where the edit is kept.
        EXPECT_EQ(rig.model->revision(), 0u);
        EXPECT_EQ(rig.model->saveError(), c.error);
        EXPECT_EQ(rig.model->saveNotice(), c.notice);
    }
}

// --- freshness ---

struct SearchedRig : OldFilesRig {
    SearchedRig() {
        finish(model->load());
        search();
    }
    // The present is passed in, so the tests choose the age of the result without touching the
    // rig's clock.
    Freshness at(std::int64_t secs, std::uint32_t staleDays = 7) const {
        return model->freshness(staleDays, Date(seconds(secs)));
    }
    // A fixed time zone and locale keep the text the same on machines with other settings.
    QString textAt(std::int64_t secs, std::uint32_t staleDays = 7) const {
        return model->statusText(staleDays, Date(seconds(secs)), QTimeZone::utc(),
                                 QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

TEST(OldFilesModelTest, AFreshSearchIsCurrentAndAgesWithTheClock) {
    SearchedRig rig;
    // Six days are within the limit of seven, so the result is still current.
    EXPECT_EQ(rig.at(searchTime + 6 * day), Freshness{Freshness::Current{searchDate}});
    EXPECT_FALSE(rig.at(searchTime).needsRefresh());
    EXPECT_EQ(rig.model->freshness(7), Freshness{Freshness::Current{searchDate}}) << "the clock's present";
    // 22:13 is shown as 10:13 in the twelve-hour form. The check stops at the minutes and so does
    // not depend on how the locale writes what follows.
    EXPECT_TRUE(rig.textAt(searchTime).startsWith(QStringLiteral("Scanned 11/14/23 10:13")))
        << rig.textAt(searchTime).toStdString();

    EXPECT_EQ(rig.at(searchTime + 8 * day), (Freshness{Freshness::Aged{searchDate, 8}}));
    EXPECT_TRUE(rig.at(searchTime + 8 * day).needsRefresh());
    EXPECT_TRUE(rig.textAt(searchTime + 8 * day).endsWith(QStringLiteral(" - Results are 8 days old")));
    // The limit is one day and the result is exactly one day old: reaching the limit is enough to
    // count as aged. The text uses the singular.
    EXPECT_TRUE(rig.textAt(searchTime + day, 1).endsWith(QStringLiteral(" - Results are 1 day old")));
    // The number goes through the locale, which puts the comma into 1,000.
    EXPECT_TRUE(
        rig.textAt(searchTime + 1000 * day, 1).endsWith(QStringLiteral(" - Results are 1,000 days old")));

    // The present is a minute before the search, as when the clock was set back. This is reported
    // as its own state and not as an age of zero or less.
    EXPECT_EQ(rig.at(searchTime - 60), Freshness{Freshness::ClockBehind{searchDate}});
    const QString behind = rig.textAt(searchTime - 60);
    EXPECT_TRUE(behind.startsWith(QStringLiteral("Scanned 11/14/23"))) << behind.toStdString();
    EXPECT_TRUE(behind.endsWith(QStringLiteral(" - Results are dated in the future")))
        << behind.toStdString();

    // The offset is given in seconds, 14 hours. 22:13 UTC becomes 12:13 on the next day, so the
    // text must show the 15th, in the German order of day, month and year.
    const QString elsewhere =
        rig.model->statusText(7, searchDate, QTimeZone(14 * 3600), QLocale(QLocale::German));
    EXPECT_TRUE(elsewhere.contains(QStringLiteral("15.11.23"))) << elsewhere.toStdString();
}

TEST(OldFilesModelTest, ChangedFiltersMakeTheSearchOutOfDateButChangedFoldersDoNot) {
    SearchedRig rig;
    EXPECT_TRUE(rig.model->savedFoldersNotApplied()) << "the search covered /data, the saved folder is ~";

    OldFilesFilters folders = rig.model->filters();
    folders.roots = {"/data"};
    // The saved folder now equals the one searched. The notice about unapplied folders goes away,
    // and the result stays current without a new search.
    ASSERT_EQ(finish(rig.model->apply(folders)), Outcome{Outcome::Saved{}});
    EXPECT_EQ(rig.at(searchTime), Freshness{Freshness::Current{searchDate}})
        << "folders are not part of the key";
    EXPECT_FALSE(rig.model->savedFoldersNotApplied());

    struct Change {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*apply)(OldFilesFilters&);
    };
    const Change changes[] = {
        {"minimum",
         [](OldFilesFilters& f) {
             f.minSize = {21, OldFilesSizeUnit::mb};
         }},
        {"maximum",
         [](OldFilesFilters& f) {
             f.maxSize = {3, OldFilesSizeUnit::gb};
         }},
        {"age", [](OldFilesFilters& f) { f.age.days = 90; }},
        {"range", [](OldFilesFilters& f) { f.usedToSecs = 5; }},
        {"date rule", [](OldFilesFilters& f) { f.dateRule = mvengine::OldDateRule::Mtime; }},
        {"exclusions", [](OldFilesFilters& f) { f.exclusions.push_back("*.iso"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Each case starts again from the same saved filters, so exactly one thing differs from
        // the search.
        OldFilesFilters changed = folders;
        change.apply(changed);
        ASSERT_EQ(finish(rig.model->apply(changed)), Outcome{Outcome::Saved{}});
        EXPECT_EQ(rig.at(searchTime), Freshness{Freshness::OutOfDate{searchDate}});
        EXPECT_TRUE(
            rig.textAt(searchTime)
                .startsWith(QStringLiteral("Out of date - filters changed since the scan on 11/14/23")))
            << rig.textAt(searchTime).toStdString();
        // Saving the original filters back keeps one case from reaching into the next.
        ASSERT_EQ(finish(rig.model->apply(folders)), Outcome{Outcome::Saved{}});
    }

    // The exclusions are the same ones in reverse order, and sorting changes how rows are arranged
    // and not which are found. Neither may call for a new search.
    OldFilesFilters reordered = folders;
    reordered.exclusions = std::vector<std::string>(folders.exclusions.rbegin(), folders.exclusions.rend());
    reordered.sort = mvengine::OldFilesSort::Name;
    ASSERT_EQ(finish(rig.model->apply(reordered)), Outcome{Outcome::Saved{}});
    EXPECT_EQ(rig.at(searchTime), Freshness{Freshness::Current{searchDate}}) << "not part of the key";

    // An age of 0 goes in through the store because `apply` would reject it. There is no query to
    // compare with the search, and the result then counts as out of date instead of current.
    rig.store->simulateExternalWrite(settingsWith(0));
    finish(rig.model->load());
    EXPECT_EQ(rig.at(searchTime), Freshness{Freshness::OutOfDate{searchDate}})
        << "filters that make no query";
}

TEST(OldFilesModelTest, SearchesWhoseFoldersOrFiltersAreUnknownSaySo) {
    OldFilesRig rig;
    EXPECT_EQ(rig.model->freshness(7), Freshness{Freshness::NeverScanned{}});
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(rig.model->statusText(7, std::nullopt, QTimeZone::utc(), english),
              QStringLiteral("Not scanned yet"));

    // The record has a query but no search time. Without both, the model treats its filters as
    // unknown and says so instead of claiming that nothing was searched.
    mvengine::LastScanLargeOld record;
    record.query = OldFilesFilters::defaults().query(1000);
    rig.model->restore(record);
    EXPECT_EQ(
        rig.model->statusText(7, std::nullopt, QTimeZone::utc(), english),
        QStringLiteral("Last search used unknown filters - refresh to see results for the current filters"));

    record.searchedAtSecs = searchTime;
    rig.model->restore(record);
    // At 1000 days the result is far past the limit of seven, but the unknown folders are reported
    // before the age is looked at.
    const Date muchLater{seconds(searchTime + 1000 * day)};
    EXPECT_EQ(rig.model->freshness(7, muchLater), Freshness{Freshness::FoldersUnknown{searchDate}})
        << "however old";
    EXPECT_EQ(rig.model->statusText(7, muchLater, QTimeZone::utc(), english),
              QStringLiteral("Folders may have changed - refresh"));

    // A default scope says nothing about the folders searched. Freshness then stays unknown in
    // that respect even for a search of this run, and the model does not claim that the saved
    // folders were left out.
    rig.search(QStringLiteral("s"), OldFilesScanScope{});
    EXPECT_EQ(rig.model->freshness(7), Freshness{Freshness::FoldersUnknown{searchDate}})
        << "an unknown scope";
    EXPECT_FALSE(rig.model->savedFoldersNotApplied());
}

TEST(OldFilesModelTest, SavedFoldersAreAppliedOnlyWhenTheScopeWasThoseFolders) {
    OldFilesRig rig;
    EXPECT_FALSE(rig.model->savedFoldersNotApplied()) << "no search";
    OldFilesFilters filters = OldFilesFilters::defaults();
    filters.roots = {"/data"};
    ASSERT_EQ(finish(rig.model->apply(filters)), Outcome{Outcome::Saved{}});
    rig.search(QStringLiteral("s"), dataFolder);
    EXPECT_FALSE(rig.model->savedFoldersNotApplied());
    // Searching the whole startup disk is not the same as searching the saved folder, so the saved
    // choice counts as not applied.
    rig.search(QStringLiteral("s"), OldFilesScanScope{OldFilesScanScope::StartupDisk{}});
    EXPECT_TRUE(rig.model->savedFoldersNotApplied());
    // The saved `/data` is among the searched folders, but `/more` is not saved. The two lists
    // must match as a whole; covering the saved folder is not enough.
    rig.search(QStringLiteral("s"), OldFilesScanScope{OldFilesScanScope::Folders{{"/data", "/more"}}});
    EXPECT_TRUE(rig.model->savedFoldersNotApplied());
}

}  // namespace old_files_model_test
}  // namespace mvcore
