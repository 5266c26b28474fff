// The Old Files view model over a model in each of its states: the phase and
// state view, the coverage and freshness banners, the sorted rows with their
// spoken labels, the groups by folder and by type, the summaries and the
// badge, and the file types and titles the filter form offers.
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/old_files_treemap/OldFilesViewModel.h"
#include "MVCore/store/RestoredScanPresentation.h"
#include "QtPrinting.h"
#include "old_files_treemap/OldFilesTestSupport.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace old_files_view_model_test {

using mvengine::OldFilesSettings;
using std::chrono::seconds;
using testing::finish;
using testing::settle;
using Health = OldFilesScanHealth;
using Phase = OldFilesPhase;

// Every date in these tests is built from these values. `march7` is 172,800 seconds before
// `nowSecs`, which is exactly two days, and both fall at noon UTC, so adding or taking away `day`
// always lands on noon of a neighbouring date.
constexpr std::int64_t march7 = 1'709'812'800;   // 7 March 2024, 12:00 UTC
constexpr std::int64_t nowSecs = 1'709'985'600;  // 9 March 2024, 12:00 UTC
constexpr std::int64_t day = 86'400;
const Date now{seconds(nowSecs)};
const QString home = QStringLiteral("/home/a");
// Fixed rather than taken from the system, because the expected texts contain grouped digits such
// as "12,345" and sizes such as "2.50 GB" that would differ under another locale.
const QLocale english(QLocale::English, QLocale::UnitedStates);
// A decimal megabyte, so `30 * mb` is expected as "30 MB" in a row or a sum. The size limits in
// the filter settings are counted in units of 1,048,576 bytes instead, so the two must not be
// mixed.
constexpr std::uint64_t mb = 1'000'000;

// Builds one finder row. Without an explicit `id` the identity is "id:" plus the path, so
// "/top.bin" becomes "id:/top.bin"; tests that check how ties are broken pass their own short ids.
// A row without a date gets no date label either, while `ageDays` stays 400 whatever the date is.
OldFilesRow row(std::string path, std::uint64_t bytes, std::optional<std::int64_t> dateSecs = march7,
                std::string id = {}) {
    // Braced initializers run from left to right, so the path is read for the id here before the
    // next line moves it away. Building the id after that move would read a moved-from string.
    return {.selectionId = id.empty() ? "id:" + path : std::move(id),
            .displayPath = std::move(path),
            .allocatedBytes = bytes,
            .dateSecs = dateSecs,
            .ageDays = 400,
            .dateLabel = dateSecs ? std::optional<QString>(QStringLiteral("Last opened")) : std::nullopt};
}

// Builds a finished search whose match count equals its row count, so nothing counts as omitted. A
// test that wants a shortened list sets `matched` and `omitted` itself afterwards.
OldFilesResult resultOf(std::vector<OldFilesRow> rows, Health health = Health::healthy()) {
    OldFilesResult result;
    // Counted before the rows are moved into the result, since the parameter no longer holds them
    // after that.
    result.matched = rows.size();
    result.rows = std::move(rows);
    result.health = std::move(health);
    return result;
}

// The settings the rig's store holds: the defaults, saved for the folder
// the searches cover, so that no saved-folders banner gets in the way.
OldFilesSettings savedSettings() {
    OldFilesSettings settings;
    settings.roots = {"/home/a"};
    return settings;
}

// Names the same folder as the roots in `savedSettings()`. The two have to agree, or the banner
// about saved folders would turn up in tests that expect an exact list of banners.
const OldFilesScanScope homeScope{OldFilesScanScope::Folders{{QStringLiteral("/home/a")}}};

// What a test may vary about a rig. The tests fill it with designated initializers, which must
// follow the order of declaration, so moving a field here breaks the calls that name it together
// with its neighbours.
struct RigSetup {
    OldFilesSettings settings = savedSettings();
    // The report and the load error both go to the settings store, and either one leads to the
    // "Saved settings need attention" banner: the report names the settings that fell back to
    // defaults, the error says that the settings could not be opened.
    std::optional<mvengine::OldFilesLoadReport> report{};
    std::optional<mvengine::PersistenceError> loadError{};
    // Kept by the cache, searched an hour before `now` with the saved
    // filters over `homeScope`, unless `cachedAt` or `cachedScope` says
    // otherwise.
    std::optional<OldFilesResult> cached{};
    // One hour old is well under the seven stale days of the rig's context, so a cached result
    // raises no freshness banner by default.
    std::int64_t cachedAt = nowSecs - 3600;
    OldFilesScanScope cachedScope = homeScope;
    // The outcomes handed to the mock finder. A test that calls `search()` supplies the outcome it
    // wants here, as the failed search does with an unexpected `EngineError`.
    std::vector<MockOldFilesFinder::Outcome> searches{};
};

// A model loaded from in-memory collaborators, the context of a completed
// scan of /home/a, and the view model of both at `now` in UTC.
struct Rig {
    // Declared first, so it is destroyed last and outlives the model and the task that depend on
    // held searches.
    testing::SearchesOnHold calls;
    // Time moves here when a test calls `advance`, so progress updates do not depend on how fast
    // the test machine is.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<testing::ScriptedSearchControl> control =
        std::make_shared<testing::ScriptedSearchControl>();
    // Held by pointer so that the constructor can build it after preparing the cached result, and
    // the destructor can destroy it at a chosen moment, before the other members go.
    std::unique_ptr<OldFilesModel> model;
    // Stands for a finished scan with nothing running or queued. It is a plain public member, so a
    // test changes one field and calls `view()` again to see the effect; the model is not told of
    // the change.
    OldFilesContext context{.sessionID = QStringLiteral("s"),
                            .scanRunning = false,
                            .scanCompleted = true,
                            .staleDays = 7,
                            .scanLabel = QStringLiteral("Scan Selected Folders"),
                            .searchQueued = false,
                            .scope = homeScope};
    // The refresh begun by `startSearch()`, kept alive until the destructor finishes it. Empty
    // when no search was left running.
    std::optional<QCoro::Task<>> running;

    explicit Rig(RigSetup setup = {}) {
        std::optional<OldFilesCachedResult> cached;
        if (setup.cached) {
            // The stored query is derived from the same settings the store returns, and with the
            // model's own result limit. The cached search therefore matches the current filters,
            // and no "out of date" banner appears unless the store falls back to other settings.
            cached = OldFilesCachedResult{
                .scannedAtSecs = static_cast<std::uint64_t>(setup.cachedAt),
                .sessionID = "s",
                .query = OldFilesFilters::fromEngine(setup.settings).query(OldFilesModel::searchResultLimit),
                .scope = setup.cachedScope,
                .result = *setup.cached};
        }
        // The model gets a clock that always returns `now`, so ages come out the same on any day
        // the tests run. The 0.25 is the interval that tests pass to `scheduler->advance` when
        // they want new progress.
        model = std::make_unique<OldFilesModel>(
            std::make_shared<MockOldFilesSettingsStore>(setup.settings, 1, setup.report, setup.loadError),
            std::make_shared<MockOldFilesResultCache>(cached),
            std::make_shared<MockOldFilesFinder>(std::move(setup.searches)), control, 0.25,
            [] { return now; }, scheduler);
        // Loading is run to its end here, so a test starts with the settings and any cached result
        // already in the model.
        finish(model->load());
    }
    // The order matters. A held search has to be released before its task is finished, or `finish`
    // would wait for a search that cannot end. The model then goes while the scheduler and the
    // control still exist, and `settle` lets work that is still pending run out before the other
    // members are destroyed.
    ~Rig() {
        calls.releaseSearches();
        if (running) finish(std::move(*running));
        model.reset();
        settle();
    }

    // A search that stays running until the rig ends.
    void startSearch() {
        // Set before the refresh begins, so that the search it starts is held from the outset;
        // `settle` then lets the task run up to that point.
        calls.holding = true;
        running = model->refresh(QStringLiteral("s"), homeScope, 30.0);
        settle();
    }
    // Runs a whole refresh before it returns, using the outcome scripted in `RigSetup::searches`.
    // Unlike `startSearch()`, it does not hold the search.
    void search() { finish(model->refresh(QStringLiteral("s"), homeScope, 30.0)); }

    // Builds a new view model from the model and context as they are at the call. An earlier view
    // does not follow later changes, which is why tests take a fresh one after each step. The sort
    // stands for one chosen in the table; without it the saved sort applies.
    OldFilesViewModel view(std::optional<TableSort> sort = std::nullopt,
                           const QString& homeFolder = home) const {
        return OldFilesViewModel(*model, context, sort, now, homeFolder, QTimeZone::utc(), english);
    }
    QString badge() const { return OldFilesViewModel::badge(*model, context); }
};

// Fills in the first value, "draft", which is the same in every state these tests expect. The
// tests compare whole state views, so a change to that value or to any text, button or action
// shows up as a failure.
OldFilesStateView stateView(QString title, QString text, std::optional<QString> button,
                            std::optional<OldFilesAction> action, bool isBusy = false) {
    return {QStringLiteral("draft"), std::move(title), std::move(text), std::move(button), action, isBusy};
}

// Reduces banners to their titles, so that a test can check their order apart from their full
// content.
std::vector<QString> titles(const std::vector<OldFilesBanner>& banners) {
    std::vector<QString> result;
    for (const OldFilesBanner& banner : banners) result.push_back(banner.title);
    return result;
}

// Reduces rows to their identities in the order shown, which is how the sorting tests state their
// expectations.
std::vector<QString> ids(const std::vector<OldFilesTableRow>& rows) {
    std::vector<QString> result;
    for (const OldFilesTableRow& tableRow : rows) result.push_back(tableRow.id);
    return result;
}

const QString checking = QStringLiteral("Checking the scanned folders. This can take a moment.");
const QString unreadableTitle = QStringLiteral("Some folders could not be read");

// --- phases and state views ---

TEST(OldFilesViewModelTest, ARunningScanWinsOverARefreshingModelAndItsResult) {
    // The model has both a cached row and a running search that has examined 40 files, so rows and
    // progress text would both be available. The running scan in the context must hide them: no
    // progress, no rows, no scan line and no refresh.
    Rig rig({.cached = resultOf({row("/home/a/a.iso", 30 * mb)})});
    rig.control->examined = 40;
    rig.startSearch();
    ASSERT_TRUE(rig.model->isRefreshing());
    rig.context.scanRunning = true;

    const OldFilesViewModel view = rig.view();
    EXPECT_EQ(view.phase, Phase::scanning);
    EXPECT_EQ(view.stateView,
              stateView(QStringLiteral("Scanning your Mac"),
                        QStringLiteral("Old files can be searched when the scan is finished."), std::nullopt,
                        std::nullopt, true));
    EXPECT_EQ(view.progressText, std::nullopt);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.scanLine, std::nullopt);
    EXPECT_FALSE(view.canRefresh);
    EXPECT_EQ(rig.badge(), QStringLiteral("Scanning\u2026"));
}

// Takes one rig through three steps: queued, running with nothing examined, and running with a
// count. The phase and the badge stay the same throughout, while the text goes from waiting to
// checking to the number of files.
TEST(OldFilesViewModelTest, AQueuedSearchWaitsThenShowsWhatTheSearchExamined) {
    Rig rig;
    rig.context.searchQueued = true;
    OldFilesViewModel view = rig.view();
    EXPECT_EQ(view.phase, Phase::searching);
    EXPECT_EQ(view.stateView, stateView(QStringLiteral("Looking for old files"),
                                        QStringLiteral("Waiting for the other sections to finish."),
                                        QStringLiteral("Cancel"), OldFilesAction::cancel, true));
    EXPECT_EQ(view.progressText, std::nullopt);
    EXPECT_FALSE(view.canRefresh);
    EXPECT_EQ(rig.badge(), QStringLiteral("Finding\u2026"));

    // Cleared before the search starts, so the searching phase checked below comes from the
    // refreshing model and not from the queue flag.
    rig.context.searchQueued = false;
    rig.startSearch();
    view = rig.view();
    EXPECT_EQ(view.phase, Phase::searching);
    EXPECT_EQ(view.progressText, std::nullopt) << "nothing examined yet";
    EXPECT_EQ(view.stateView->text, checking);
    EXPECT_FALSE(view.canRefresh);
    EXPECT_EQ(rig.badge(), QStringLiteral("Finding\u2026"));

    rig.control->examined = 12'345;
    // Moves the manual clock by one progress interval, and `settle` lets the work this triggers
    // run, so that the next view shows the new count.
    rig.scheduler->advance(0.25);
    settle();
    view = rig.view();
    EXPECT_EQ(view.progressText, QStringLiteral("Searched 12,345 files so far"));
    EXPECT_EQ(view.stateView->text, QStringLiteral("Searched 12,345 files so far"));
}

// The examined count is unsigned 64-bit but is shown through a signed one, so it is capped at
// 9,223,372,036,854,775,807. A plain cast of the largest unsigned value would give -1. The count
// is set before the search starts, so the clock needs no advance here.
TEST(OldFilesViewModelTest, ProgressBeyondTheLargestSignedCountShowsThatCount) {
    Rig rig;
    rig.control->examined = std::numeric_limits<std::uint64_t>::max();
    rig.startSearch();
    EXPECT_EQ(rig.view().progressText, QStringLiteral("Searched 9,223,372,036,854,775,807 files so far"));
}

TEST(OldFilesViewModelTest, AFailedSearchShowsNoRowsOfTheOlderResult) {
    // The cached row and the failing search are both needed: the test shows that the view hides an
    // older result that the model still keeps.
    Rig rig({.cached = resultOf({row("/home/a/a.iso", 30 * mb)}),
             .searches = {std::unexpected(mvengine::EngineError::InvalidSession)}});
    rig.search();
    ASSERT_TRUE(rig.model->is<OldFilesModel::Phases::Failed>());
    ASSERT_TRUE(rig.model->cached().has_value()) << "the older result stays with the model";

    const OldFilesViewModel view = rig.view();
    EXPECT_EQ(view.phase, Phase::failed);
    EXPECT_EQ(view.stateView,
              stateView(QStringLiteral("Old files could not be listed"),
                        QStringLiteral("Morvane could not search the scanned folders. Nothing "
                                       "was changed. Try again."),
                        QStringLiteral("Try Again"), OldFilesAction::refresh));
    EXPECT_TRUE(view.rows.empty());
    EXPECT_TRUE(view.banners.empty()) << "neither coverage nor freshness without a shown result";
    // The summary counts the rows shown, not those of the kept result. That result has one file of
    // 30 MB, yet the text says zero files; a total of no bytes reads "Zero KB".
    EXPECT_EQ(view.summary, QStringLiteral("0 files - Zero KB"));
    EXPECT_TRUE(view.canRefresh);
}

TEST(OldFilesViewModelTest, WithoutAResultTheScanDecidesThePhase) {
    struct Case {
        std::optional<QString> session;
        bool completed;
        Phase phase;
        OldFilesStateView stateView;
        bool canRefresh;
    };
    // No session means nothing was scanned, a session without completion means the scan was cut
    // short, and a completed one still has to be searched. Refreshing is possible in the last case
    // alone, because a search needs a finished scan; the other two offer a scan under the label
    // from the context.
    const Case cases[] = {
        {std::nullopt, false, Phase::notScanned,
         stateView(QStringLiteral("Scan to find old files"),
                   QStringLiteral("See files you have not opened in a long time, with their size, date and "
                                  "location, so you can decide what to keep."),
                   QStringLiteral("Scan Selected Folders"), OldFilesAction::scan),
         false},
        {QStringLiteral("s"), false, Phase::incompleteScan,
         stateView(QStringLiteral("The scan did not finish"),
                   QStringLiteral("Old files are listed from a finished scan. Scan again to see them."),
                   QStringLiteral("Scan Selected Folders"), OldFilesAction::scan),
         false},
        {QStringLiteral("s"), true, Phase::notSearched,
         stateView(QStringLiteral("Find old files"),
                   QStringLiteral("Search the scanned folders for files you have not opened in a long time. "
                                  "Nothing is changed."),
                   QStringLiteral("Search"), OldFilesAction::refresh),
         true},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.context.sessionID = c.session;
        rig.context.scanCompleted = c.completed;
        const OldFilesViewModel view = rig.view();
        EXPECT_EQ(view.phase, c.phase);
        EXPECT_EQ(view.stateView, c.stateView);
        EXPECT_EQ(view.canRefresh, c.canRefresh);
        EXPECT_TRUE(view.banners.empty());
        EXPECT_EQ(view.statusText, QStringLiteral("Not scanned yet"));
        // Qt treats a null and an empty string as equal, so this checks that there is no badge
        // text, whichever of the two is returned.
        EXPECT_EQ(rig.badge(), QString());
    }
}

// --- coverage ---

TEST(OldFilesViewModelTest, ARowOfAnIncompleteSearchIsShownUnderItsCoverageBanner) {
    struct Case {
        Health health;
        std::optional<OldFilesBanner> banner;
        std::optional<QString> scanLine;
    };
    const QString reviewAccess = QStringLiteral("Review Access");
    const QString scanned = QStringLiteral("Scanned 3 files, skipped 1 (no permission)");
    // Blind and partial searches get a banner that leads to the access settings, plus the scan
    // line with its counts. An unreported search gets a banner without a button and no scan line.
    // Healthy and cancelled ones get neither, as long as there are rows.
    const Case cases[] = {
        {Health::blind(),
         OldFilesBanner{
             Tone::danger, QStringLiteral("warning"), unreadableTitle,
             QStringLiteral("No folder could be read reliably. Allow Full Disk Access, then search "
                            "again."),
             reviewAccess, OldFilesAction::reviewAccess},
         scanned},
        {Health::partial(1, 2),
         OldFilesBanner{Tone::warn, QStringLiteral("warning"), unreadableTitle,
                        QStringLiteral("Morvane could not read every folder, so this list may be incomplete. "
                                       "Allow Full Disk Access to include them."),
                        reviewAccess, OldFilesAction::reviewAccess},
         scanned},
        {Health::unreported(),
         OldFilesBanner{Tone::warn, QStringLiteral("warning"),
                        QStringLiteral("The search did not report whether it was complete"),
                        QStringLiteral("This list may be incomplete. Search again to check."), std::nullopt,
                        std::nullopt},
         std::nullopt},
        {Health::healthy(), std::nullopt, std::nullopt},
        {Health::cancelled(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        OldFilesResult result = resultOf({row("/home/a/a.iso", 30 * mb)}, c.health);
        // The counts are the same in every case, including the healthy one, so whether the scan
        // line appears is decided by the health and not by a skipped count above zero.
        result.examined = 3;
        result.skippedUnreadable = 1;
        const Rig rig({.cached = result});
        const OldFilesViewModel view = rig.view();
        EXPECT_EQ(view.phase, Phase::results);
        EXPECT_EQ(view.stateView, std::nullopt);
        EXPECT_EQ(view.rows.size(), 1u);
        EXPECT_EQ(view.scanLine, c.scanLine);
        std::vector<OldFilesBanner> expected;
        if (c.banner) expected.push_back(*c.banner);
        EXPECT_EQ(view.banners, expected) << "the search is current: no freshness banner";
    }
}

// The same health with a row gives the results phase and a danger banner. Without rows the state
// view carries the message and the same access button, so a banner would only say it twice.
TEST(OldFilesViewModelTest, ABlindResultWithoutRowsIsTheBlindStateWithoutACoverageBanner) {
    const Rig rig({.cached = resultOf({}, Health::blind())});
    const OldFilesViewModel view = rig.view();
    EXPECT_EQ(view.phase, Phase::blind);
    EXPECT_EQ(
        view.stateView,
        stateView(QStringLiteral("Old files could not be checked"),
                  QStringLiteral("No folder could be read, so Morvane cannot tell whether old files exist. "
                                 "Allow Full Disk Access, then search again."),
                  QStringLiteral("Review Access"), OldFilesAction::reviewAccess));
    EXPECT_TRUE(view.banners.empty());
}

TEST(OldFilesViewModelTest, AnEmptyIncompleteSearchSaysWhatWasSkippedOnlyWhenFoldersWereUnreadable) {
    const QString text = QStringLiteral(
        "Some folders could not be read, so this does not mean there are no old files. Allow Full Disk "
        "Access, then search again.");
    struct Case {
        Health health;
        std::uint64_t examined;
        QString text;
    };
    // The count in brackets is added for partial health alone; cancelled and unreported searches
    // keep the plain text although their result also has one skipped item. The partial cases also
    // cover the singular "1 file" and a count capped at the largest signed value.
    const Case cases[] = {
        {Health::partial(0, 1), 3, text + QStringLiteral(" (Scanned 3 files, skipped 1 (no permission)).")},
        {Health::partial(0, 1), 1, text + QStringLiteral(" (Scanned 1 file, skipped 1 (no permission)).")},
        {Health::partial(0, 1), std::numeric_limits<std::uint64_t>::max(),
         text + QStringLiteral(" (Scanned 9,223,372,036,854,775,807 files, skipped 1 (no permission)).")},
        {Health::cancelled(), 3, text},
        {Health::unreported(), 3, text},
    };
    for (const Case& c : cases) {
        OldFilesResult result = resultOf({}, c.health);
        result.examined = c.examined;
        result.skippedUnreadable = 1;
        const Rig rig({.cached = result});
        const OldFilesViewModel view = rig.view();
        EXPECT_EQ(view.phase, Phase::incompleteEmpty);
        EXPECT_EQ(view.stateView,
                  stateView(QStringLiteral("Nothing found, but the search was incomplete"), c.text,
                            QStringLiteral("Review Access"), OldFilesAction::reviewAccess));
        EXPECT_TRUE(view.banners.empty()) << "no rows: no coverage banner";
    }
}

// Healthy health is what separates this from the incomplete case: with no rows and nothing left
// unread, the view may say plainly that no file matches, and it offers another search instead of
// access settings.
TEST(OldFilesViewModelTest, ACleanEmptySearchFindsNothing) {
    const Rig rig({.cached = resultOf({})});
    const OldFilesViewModel view = rig.view();
    EXPECT_EQ(view.phase, Phase::empty);
    EXPECT_EQ(view.stateView,
              stateView(QStringLiteral("No old files found"),
                        QStringLiteral("No file in the scanned folders matches the filters, apart "
                                       "from files Morvane never lists."),
                        QStringLiteral("Search Again"), OldFilesAction::refresh));
    EXPECT_EQ(view.summary, QStringLiteral("0 files - Zero KB"));
    // Compares just the eight characters of "Scanned " with its space, which is enough to tell it
    // from "Not scanned yet"; the rest of the text is not pinned here.
    EXPECT_EQ(view.statusText.left(8), QStringLiteral("Scanned "));
}

// Builds the large-and-old part of a saved scan with a single row. With `withQuery` it also
// carries the filters and the time of the search; without it both stay unset, and the model cannot
// tell which filters produced the row.
mvengine::LastScanLargeOld restoredRecord(bool withQuery) {
    mvengine::LastScanLargeOld record;
    record.rows = {{.displayPath = "/home/a/old.iso",
                    .allocatedBytes = 30 * mb,
                    .mtimeSecs = march7,
                    .lastUsedSecs = std::nullopt,
                    .ageDays = 400,
                    .uti = std::nullopt}};
    record.totalCount = 1;
    if (withQuery) {
        // Uses the rig's default settings, so the restored filters equal the current ones and
        // raise no banner. The time on the next line is one day back, within the seven stale days.
        record.query = OldFilesFilters::fromEngine(savedSettings()).query(OldFilesModel::searchResultLimit);
        record.searchedAtSecs = nowSecs - day;
    }
    return record;
}

TEST(OldFilesViewModelTest, ARestoredResultSaysNothingOfItsUnreportedHealthButThatItsFoldersAreUnknown) {
    Rig rig;
    rig.model->restore(restoredRecord(true));
    const OldFilesViewModel view = rig.view();
    EXPECT_EQ(view.phase, Phase::results);
    // The saved row has no identity of its own, so its path serves as the id, without the "id:"
    // prefix that `row()` adds.
    EXPECT_EQ(ids(view.rows), std::vector<QString>{QStringLiteral("/home/a/old.iso")});
    // The whole list is compared, so this also proves that there is no banner about unreported
    // health, age or changed filters.
    EXPECT_EQ(view.banners,
              (std::vector<OldFilesBanner>{
                  {Tone::info, QStringLiteral("info"), QStringLiteral("Folders may have changed"),
                   QStringLiteral("The folders these results searched are not recorded. "
                                  "Refresh uses the current completed scan folders."),
                   QStringLiteral("Refresh"), OldFilesAction::refresh}}));
    EXPECT_EQ(rig.badge(), QStringLiteral("1"));
}

// --- rows ---

TEST(OldFilesViewModelTest, TheSavedNameSortOrdersByFoldedPathThenByIdentity) {
    OldFilesSettings settings = savedSettings();
    settings.sort = mvengine::OldFilesSort::Name;
    // Folding ignores case and accents, so the three eclair paths tie and are ordered by id: a, b,
    // z. They are listed here as z, b, a, so a sort that merely left ties in place would fail.
    // Apple comes before them and zebra after.
    const Rig rig({.settings = settings,
                   .cached = resultOf({row("/home/a/zebra.bin", 30 * mb, march7, "c"),
                                       row("/home/a/\u00c9clair.mov", 30 * mb, march7, "z"),
                                       row("/home/a/eclair.mov", 40 * mb, march7, "b"),
                                       row("/home/a/ECLAIR.mov", 50 * mb, march7, "a"),
                                       row("/home/a/Apple.bin", 30 * mb, march7, "y")})});
    const OldFilesViewModel view = rig.view();
    EXPECT_EQ(view.activeSort, TableSort(ResultTableColumn::location, false));
    EXPECT_EQ(ids(view.rows),
              (std::vector<QString>{QStringLiteral("y"), QStringLiteral("a"), QStringLiteral("b"),
                                    QStringLiteral("z"), QStringLiteral("c")}));
}

TEST(OldFilesViewModelTest, EachSavedSortStandsForAColumnAndDirection) {
    using mvengine::OldFilesSort;
    // The second argument of `TableSort` is true for descending. Sorting by name becomes the
    // location column, ascending, since the path is what gets compared.
    const std::pair<OldFilesSort, TableSort> cases[] = {
        {OldFilesSort::SizeDescending, TableSort(ResultTableColumn::size, true)},
        {OldFilesSort::SizeAscending, TableSort(ResultTableColumn::size, false)},
        {OldFilesSort::OldestFirst, TableSort(ResultTableColumn::date, false)},
        {OldFilesSort::NewestFirst, TableSort(ResultTableColumn::date, true)},
        {OldFilesSort::Name, TableSort(ResultTableColumn::location, false)},
    };
    for (const auto& [saved, sort] : cases) {
        OldFilesSettings settings = savedSettings();
        settings.sort = saved;
        const Rig rig({.settings = settings});
        EXPECT_EQ(rig.view().activeSort, sort);
        EXPECT_EQ(rig.view(TableSort(ResultTableColumn::date, true)).activeSort,
                  TableSort(ResultTableColumn::date, true))
            << "the table's own sort wins";
    }
}

// Undated rows go last in both directions, so the descending order is not simply the ascending one
// reversed. The undated row is also the largest, which puts it first under the default size sort
// and shows that the rule belongs to the date column.
TEST(OldFilesViewModelTest, RowsWithoutADateShowUnknownAndComeLastByDateEitherWay) {
    const Rig rig({.cached = resultOf({row("/home/a/undated.bin", 90 * mb, std::nullopt, "u"),
                                       row("/home/a/old.bin", 30 * mb, march7 - day, "o"),
                                       row("/home/a/new.bin", 30 * mb, march7, "n")})});
    EXPECT_EQ(ids(rig.view(TableSort(ResultTableColumn::date, false)).rows),
              (std::vector<QString>{QStringLiteral("o"), QStringLiteral("n"), QStringLiteral("u")}));
    const OldFilesViewModel newest = rig.view(TableSort(ResultTableColumn::date, true));
    EXPECT_EQ(ids(newest.rows),
              (std::vector<QString>{QStringLiteral("n"), QStringLiteral("o"), QStringLiteral("u")}));
    const OldFilesTableRow& undated = newest.rows.back();
    EXPECT_EQ(undated.date, QStringLiteral("Unknown"));
    EXPECT_EQ(undated.dateSource, std::nullopt);
    // With no date source, the spoken label has the bare word "Unknown" where a dated row says,
    // for example, "last opened 7 Mar 24".
    EXPECT_EQ(undated.accessibilityLabel, QStringLiteral("undated.bin, 90 MB, Unknown, in ~/undated.bin"));
    EXPECT_EQ(ids(rig.view().rows),
              (std::vector<QString>{QStringLiteral("u"), QStringLiteral("n"), QStringLiteral("o")}))
        << "the default size sort, largest first, ties by id";
}

TEST(OldFilesViewModelTest, ARowIsSpokenWithItsSizeDateAndPlace) {
    const Rig rig({.cached = resultOf({row("/home/a/Movies/clip.mov", 25'000'000, march7, "clip")})});
    // Compared as a whole row, so each field is pinned. The date source is capitalised in its own
    // field but lower case inside the spoken label, where it stands in the middle of a sentence.
    const OldFilesTableRow expected{
        .id = QStringLiteral("clip"),
        .name = QStringLiteral("clip.mov"),
        .location = QStringLiteral("~/Movies/clip.mov"),
        .size = QStringLiteral("25 MB"),
        .bytes = 25'000'000,
        .date = QStringLiteral("7 Mar 24"),
        .dateSource = QStringLiteral("Last opened"),
        .isCloudOnly = false,
        .type = OldFilesType::video,
        .accessibilityLabel = QStringLiteral("clip.mov, 25 MB, last opened 7 Mar 24, in ~/Movies/clip.mov"),
    };
    EXPECT_EQ(rig.view().rows, std::vector<OldFilesTableRow>{expected});

    // The day is English under any locale; noon UTC is the same day in
    // every time zone the test may run in.
    const OldFilesViewModel system(*rig.model, rig.context, std::nullopt, now, home);
    EXPECT_EQ(system.rows.front().date, QStringLiteral("7 Mar 24"));
    // Late evening in UTC is the next day fourteen hours east.
    EXPECT_EQ(oldFilesDayText(march7 + 11 * 3600, QTimeZone(14 * 3600)), QStringLiteral("8 Mar 24"));
}

TEST(OldFilesViewModelTest, LocationsWriteTheHomeFolderAsTildeOnlyForARealHome) {
    struct Case {
        QString home;
        std::string path;
        QString location;
        QString name;
    };
    // The home folder must match up to a path separator, so "/home/ab/x" is not under "/home/a". A
    // home of "/" or an empty one never turns into a tilde, since otherwise any absolute path
    // would. A trailing slash stays in the location but not in the name, and the root is its own
    // name.
    const Case cases[] = {
        {home, "/home/a", QStringLiteral("~"), QStringLiteral("a")},
        {home, "/home/a/Movies/clip.mov", QStringLiteral("~/Movies/clip.mov"), QStringLiteral("clip.mov")},
        {home, "/home/ab/x", QStringLiteral("/home/ab/x"), QStringLiteral("x")},
        {QStringLiteral("/"), "/srv/x", QStringLiteral("/srv/x"), QStringLiteral("x")},
        {QStringLiteral("/"), "/", QStringLiteral("/"), QStringLiteral("/")},
        {QString(), "/home/a/x", QStringLiteral("/home/a/x"), QStringLiteral("x")},
        {home, "/home/a/folder/", QStringLiteral("~/folder/"), QStringLiteral("folder")},
    };
    for (const Case& c : cases) {
        const Rig rig({.cached = resultOf({row(c.path, 30 * mb)})});
        const OldFilesViewModel view = rig.view(std::nullopt, c.home);
        ASSERT_EQ(view.rows.size(), 1u);
        EXPECT_EQ(view.rows.front().location, c.location) << c.path << " under " << c.home.toStdString();
        EXPECT_EQ(view.rows.front().name, c.name) << c.path;
    }
}

TEST(OldFilesViewModelTest, AFileTypeComesFromADeveloperFolderOrTheExtension) {
    // The developer folders are tested before the extension: build.zip would otherwise be an
    // archive and clip.mp4 a video. Extensions ignore case, as clip.MOV and Installer.DMG show,
    // and a name with no extension, or nothing after its last dot, falls to other.
    const std::pair<const char16_t*, OldFilesType> cases[] = {
        {u"/home/a/Library/Developer/Xcode/build.zip", OldFilesType::devToolCaches},
        {u"/home/a/.cache/clip.mp4", OldFilesType::devToolCaches},
        {u"/w/app/node_modules/a.tgz", OldFilesType::devToolCaches},
        {u"/home/a/library/developer/build.zip", OldFilesType::archives},  // the fragments are case-sensitive
        {u"/home/a/clip.MOV", OldFilesType::video},
        {u"/home/a/backup.tar.gz", OldFilesType::archives},
        {u"/home/a/disk.qcow2", OldFilesType::diskImages},
        {u"/home/a/Installer.DMG", OldFilesType::diskImages},
        {u"/home/a/notes.txt", OldFilesType::other},
        {u"/home/a/README", OldFilesType::other},
        {u"/home/a/clips.mov/README", OldFilesType::other},  // only the last component counts
        {u"/home/a/ends-in-dot.", OldFilesType::other},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(classifyOldFilesType(QString::fromUtf16(path)), type)
            << QString::fromUtf16(path).toStdString();
    }
}

TEST(OldFilesViewModelTest, TypesAndTheFilterFormChoicesHaveTheirRawValuesAndTitles) {
    const std::pair<OldFilesType, const char*> types[] = {
        {OldFilesType::video, "Video"},
        {OldFilesType::archives, "Archives"},
        {OldFilesType::diskImages, "Disk images"},
        {OldFilesType::devToolCaches, "Dev tool caches"},
        {OldFilesType::other, "Other"},
    };
    // Stops the test when the counts differ, so the loop below cannot read past the end of the
    // list. It also makes a newly added type fail here until its title is listed.
    ASSERT_EQ(allCases<OldFilesType>().size(), std::size(types));
    for (std::size_t i = 0; i < std::size(types); ++i) {
        EXPECT_EQ(allCases<OldFilesType>()[i], types[i].first);
        EXPECT_EQ(fromRawValue<OldFilesType>(QString(rawValue(types[i].first))), types[i].first);
        EXPECT_EQ(englishTitle(types[i].first), QString::fromUtf8(types[i].second));
    }
    EXPECT_EQ(rawValue(OldFilesType::diskImages), QLatin1StringView("diskImages"));
    // Raw values and titles are separate: the title "Video" is not accepted as a raw value and
    // gives an empty result instead of a default type.
    EXPECT_EQ(fromRawValue<OldFilesType>(u"Video"), std::nullopt);

    std::vector<QString> rules;
    // The list is compared in order, so the order in which the form offers the rules is checked
    // along with their wording.
    for (const mvengine::OldDateRule rule : selectableDateRules) rules.push_back(englishTitle(rule));
    EXPECT_EQ(rules, (std::vector<QString>{QStringLiteral("Last opened and modified"),
                                           QStringLiteral("Last modified"), QStringLiteral("Last opened"),
                                           QStringLiteral("Last used (Spotlight)")}));
    std::vector<QString> groups;
    for (const mvengine::OldFilesGroup group : selectableGroups) groups.push_back(englishTitle(group));
    EXPECT_EQ(groups, (std::vector<QString>{QStringLiteral("No grouping"), QStringLiteral("Group by folder"),
                                            QStringLiteral("Group by type")}));
}

// --- groups ---

std::vector<std::pair<QString, QString>> headings(const std::vector<OldFilesGroupSection>& groups) {
    // Pairs each group's title with its summary and leaves the rows out, so a test can compare the
    // order and the sums in one step.
    std::vector<std::pair<QString, QString>> result;
    for (const OldFilesGroupSection& group : groups) result.emplace_back(group.title, group.summary);
    return result;
}

TEST(OldFilesViewModelTest, GroupsByFolderGoLargestFirstAndEqualSumsByKey) {
    OldFilesSettings settings = savedSettings();
    settings.group = mvengine::OldFilesGroup::Folder;
    // Files go to the first folder below home, or the first below the root elsewhere: /srv/x/y.iso
    // counts for /srv, and Movies/b/c.mov for ~/Movies. A file directly in home or in the root
    // belongs to that folder itself. The sums are 30, 20, 20 and 5 MB, and the key puts ~ before
    // ~/Movies where they tie.
    const Rig rig({.settings = settings,
                   .cached = resultOf({row("/home/a/Movies/a.mov", 10 * mb), row("/srv/x/y.iso", 30 * mb),
                                       row("/home/a/a.zip", 20 * mb), row("/top.bin", 5 * mb),
                                       row("/home/a/Movies/b/c.mov", 10 * mb)})});
    const OldFilesViewModel view = rig.view();
    using Heading = std::pair<QString, QString>;
    EXPECT_EQ(headings(view.groups), (std::vector<Heading>{
                                         {QStringLiteral("/srv"), QStringLiteral("1 file - 30 MB")},
                                         {QStringLiteral("~"), QStringLiteral("1 file - 20 MB")},
                                         {QStringLiteral("~/Movies"), QStringLiteral("2 files - 20 MB")},
                                         {QStringLiteral("/"), QStringLiteral("1 file - 5.0 MB")},
                                     }));
    EXPECT_EQ(ids(view.groups[2].rows), (std::vector<QString>{QStringLiteral("id:/home/a/Movies/a.mov"),
                                                              QStringLiteral("id:/home/a/Movies/b/c.mov")}))
        << "rows keep the table's order";
    EXPECT_EQ(view.summary, QStringLiteral("5 files - 75 MB"));
}

TEST(OldFilesViewModelTest, GroupsByTypeKeepTheirOrderAndSkipEmptyTypes) {
    OldFilesSettings settings = savedSettings();
    settings.group = mvengine::OldFilesGroup::Kind;
    // The sums grow from 50 to 100 to 900 MB in the expected order, so sorting by size as the
    // folder groups do would turn it round. Archives and dev tool caches have no file here and
    // therefore get no heading.
    const Rig rig({.settings = settings,
                   .cached = resultOf({row("/home/a/notes.txt", 900 * mb), row("/home/a/a.mov", 25 * mb),
                                       row("/home/a/disk.iso", 100 * mb), row("/home/a/b.mkv", 25 * mb)})});
    using Heading = std::pair<QString, QString>;
    EXPECT_EQ(headings(rig.view().groups),
              (std::vector<Heading>{
                  {QStringLiteral("Video"), QStringLiteral("2 files - 50 MB")},
                  {QStringLiteral("Disk images"), QStringLiteral("1 file - 100 MB")},
                  {QStringLiteral("Other"), QStringLiteral("1 file - 900 MB")},
              }));

    // Without grouping the list of groups is empty, even though there is a row to show; the rows
    // are then found in `rows` alone.
    settings.group = mvengine::OldFilesGroup::None;
    const Rig ungrouped({.settings = settings, .cached = resultOf({row("/home/a/a.mov", 25 * mb)})});
    EXPECT_TRUE(ungrouped.view().groups.empty());
}

// --- summaries and badge ---

TEST(OldFilesViewModelTest, TheFilterSummaryNamesSizesAgeRuleRangeAndScope) {
    struct Case {
        OldFilesSettings settings;
        QString summary;
    };
    // One end of the used range may be missing: without a start it reads "any time to", without an
    // end "to now".
    OldFilesSettings endOnly = savedSettings();
    endOnly.usedToSecs = march7;
    OldFilesSettings startOnly = savedSettings();
    startOnly.usedFromSecs = march7;
    OldFilesSettings odd = savedSettings();
    odd.minBytes = 1'500'000;  // no whole number of MiB: shown as a size
    // Three times 1,073,741,824 does not fit a signed 32-bit integer, so the unsigned suffix keeps
    // the product from overflowing. It is shown as "3 GB".
    odd.maxBytes = 3 * 1'073'741'824ULL;
    odd.ageDays = 1;
    odd.dateRule = mvengine::OldDateRule::Atime;
    odd.usedFromSecs = march7 - day;
    odd.usedToSecs = march7;
    OldFilesSettings spotlight = savedSettings();
    // This is 1,536 whole units of 1,048,576 bytes but no whole number of GiB, so the text says
    // "1,536 MB" and not "1.5 GB".
    spotlight.minBytes = 1'536 * 1'048'576ULL;  // 1.5 GiB: whole MiB
    spotlight.ageDays = 1'000;
    spotlight.dateRule = mvengine::OldDateRule::WithSpotlight;
    OldFilesSettings modified = savedSettings();
    modified.dateRule = mvengine::OldDateRule::Mtime;
    const QString startup = QStringLiteral(", in Startup disk");
    const Case cases[] = {
        {savedSettings(),
         QStringLiteral("20 MB to 2 GB, older than 180 days, last opened and last modified") + startup},
        {endOnly,
         QStringLiteral("20 MB to 2 GB, older than 180 days, last opened and last modified, used any "
                        "time to 7 Mar 24") +
             startup},
        {startOnly,
         QStringLiteral("20 MB to 2 GB, older than 180 days, last opened and last modified, used 7 "
                        "Mar 24 to now") +
             startup},
        {odd, QStringLiteral("1.5 MB to 3 GB, older than 1 day, last opened, used 6 Mar 24 to 7 Mar 24") +
                  startup},
        {spotlight,
         QStringLiteral("1,536 MB to 2 GB, older than 1,000 days, last used (Spotlight)") + startup},
        {modified, QStringLiteral("20 MB to 2 GB, older than 180 days, last modified") + startup},
    };
    for (const Case& c : cases) {
        Rig rig({.settings = c.settings});
        // These rigs have no cached search, so the scope named in the summary has to come from the
        // context.
        rig.context.scope = {OldFilesScanScope::StartupDisk{}};
        EXPECT_EQ(rig.view().filterSummary, c.summary);
    }

    // The cached search has no rows, yet its scope of two folders is still named in place of the
    // context's startup disk. The summary describes what was searched, not what a new scan would
    // cover.
    Rig searched(
        {.cached = resultOf({}),
         .cachedScope = {OldFilesScanScope::Folders{{QStringLiteral("/home/a"), QStringLiteral("/srv")}}}});
    searched.context.scope = {OldFilesScanScope::StartupDisk{}};
    EXPECT_TRUE(searched.view().filterSummary.endsWith(QStringLiteral(", in /home/a, /srv")))
        << "the searched scope wins over the context's";
    searched.context.scope = {};
    // With neither a search nor a scope in the context there is no folder to name, and the summary
    // says so instead of leaving the place out.
    Rig unsearched;
    unsearched.context.scope = {};
    EXPECT_TRUE(unsearched.view().filterSummary.endsWith(QStringLiteral(", in folders not recorded")));
}

TEST(OldFilesViewModelTest, TheLinesUnderTheTableCountRowsOmittedMatchesAndCloudOnlyFiles) {
    OldFilesResult result = resultOf({row("/home/a/a.mov", 25 * mb), row("/home/a/b.mov", 25 * mb)});
    // 1,500 matches are the 2 rows kept plus 1,498 omitted. The badge shows all matches, while the
    // summary under the table adds up the two rows present, 25 MB each.
    result.matched = 1'500;
    result.omitted = 1'498;
    result.cloudOnlySkipped = 1;
    result.cloudOnlyLogicalBytes = 3'000'000;
    const Rig rig({.cached = result});
    const OldFilesViewModel view = rig.view();
    EXPECT_EQ(view.summary, QStringLiteral("2 files - 50 MB"));
    EXPECT_EQ(view.omittedNote, QStringLiteral("Showing the largest 2 of 1,500 matches."));
    EXPECT_EQ(view.cloudOnlyLine,
              QStringLiteral("1 cloud-only file (3.0 MB online) is not counted in this total."));
    EXPECT_EQ(view.scanLine, std::nullopt) << "a healthy search";
    EXPECT_EQ(rig.badge(), QStringLiteral("1,500"));

    // The rig above took its own copy of the result, so it can be changed and used again.
    // `matched` stays at 1,500 with two rows, which shows that the note depends on the omitted
    // count and not on the difference between the two.
    result.omitted = 0;
    result.cloudOnlySkipped = 2'000;
    result.cloudOnlyLogicalBytes = 2'500'000'000;
    const Rig many({.cached = result});
    EXPECT_EQ(many.view().omittedNote, std::nullopt);
    EXPECT_EQ(many.view().cloudOnlyLine,
              QStringLiteral("2,000 cloud-only files (2.50 GB online) are not counted in this total."));

    // The online size is still 2.5 GB, so it is the count of zero that removes the line.
    result.cloudOnlySkipped = 0;
    const Rig none({.cached = result});
    EXPECT_EQ(none.view().cloudOnlyLine, std::nullopt);
}

// --- banners ---

TEST(OldFilesViewModelTest, AnAgedSearchSaysHowOldItIs) {
    struct Case {
        std::int64_t age;
        QString title;
    };
    // Ages are counted in whole days, rounded down: 86,460 seconds is one day and a minute and
    // gives "1 day", in the singular, while exactly three days gives "3 days".
    const Case cases[] = {
        {day + 60, QStringLiteral("Results are 1 day old")},
        {3 * day, QStringLiteral("Results are 3 days old")},
    };
    for (const Case& c : cases) {
        Rig rig({.cached = resultOf({row("/home/a/a.iso", 30 * mb)}), .cachedAt = nowSecs - c.age});
        // Lowered from seven, since neither one nor three days would count as stale with the rig's
        // usual setting.
        rig.context.staleDays = 1;
        const Date searchedAt{seconds(nowSecs - c.age)};
        // The expected text is taken from `StaleCopy` itself, so this test pins the title and the
        // button but follows any change in the wording of the body.
        EXPECT_EQ(rig.view().banners,
                  (std::vector<OldFilesBanner>{{Tone::warn, QStringLiteral("warning"), c.title,
                                                StaleCopy::text(searchedAt, QTimeZone::utc(), english),
                                                QStringLiteral("Refresh"), OldFilesAction::refresh}}));
    }
}

// One hour ahead is enough, and the stale limit stays at seven days, so this banner does not
// depend on that limit. A negative age would otherwise pass for a fresh result.
TEST(OldFilesViewModelTest, ASearchDatedAfterNowIsSaidToBeInTheFuture) {
    const Rig rig({.cached = resultOf({row("/home/a/a.iso", 30 * mb)}), .cachedAt = nowSecs + 3600});
    EXPECT_EQ(rig.view().banners,
              (std::vector<OldFilesBanner>{
                  {Tone::warn, QStringLiteral("warning"), QStringLiteral("Results are dated in the future"),
                   QStringLiteral("The clock on this Mac moved back since the scan, so its "
                                  "age cannot be trusted. Scan again before removing "
                                  "anything."),
                   QStringLiteral("Refresh"), OldFilesAction::refresh}}));
}

// The record does hold a row, but without its filters the view does not present it as a result.
// The phase is that of a scan not yet searched, and the banner explains why.
TEST(OldFilesViewModelTest, ARestoredSearchWithoutItsFiltersMayNotMatchThem) {
    Rig rig;
    rig.model->restore(restoredRecord(false));
    const OldFilesViewModel view = rig.view();
    EXPECT_EQ(view.phase, Phase::notSearched);
    EXPECT_EQ(view.banners,
              (std::vector<OldFilesBanner>{{Tone::warn, QStringLiteral("warning"),
                                            QStringLiteral("These results may not match your filters"),
                                            QStringLiteral("The last search used filters that are not known. "
                                                           "Refresh to search with the current ones."),
                                            QStringLiteral("Refresh"), OldFilesAction::refresh}}));
}

TEST(OldFilesViewModelTest, BannersComeInTheirOrder) {
    // The filters' age changed after the search, the search covered the
    // startup disk rather than the saved folders, could not read everything,
    // and the settings could not be opened.
    OldFilesSettings searchedWith = savedSettings();
    // The cached query is built with these 90 days. Because the load error below makes the model
    // fall back to the defaults, with their 180 days, the search no longer matches the current
    // filters, and that produces the last banner.
    searchedWith.ageDays = 90;
    Rig rig({.settings = searchedWith,
             .loadError = mvengine::PersistenceError::Unavailable,
             .cached = resultOf({row("/home/a/a.iso", 30 * mb)}, Health::partial(1, 2)),
             .cachedScope = {OldFilesScanScope::StartupDisk{}}});
    ASSERT_TRUE(rig.model->loadFailure().has_value());
    const OldFilesViewModel view = rig.view();
    EXPECT_EQ(titles(view.banners),
              (std::vector<QString>{QStringLiteral("Saved settings need attention"),
                                    QStringLiteral("Saved folders are not this scan scope"), unreadableTitle,
                                    QStringLiteral("These results are out of date")}));
    // Guards the indexing below, since the comparison of titles does not stop the test when it
    // fails. The banner at index 2 is left out because the coverage test already compares it in
    // full.
    ASSERT_EQ(view.banners.size(), 4u);
    EXPECT_EQ(view.banners[0],
              (OldFilesBanner{
                  Tone::warn, QStringLiteral("warning"), QStringLiteral("Saved settings need attention"),
                  QStringLiteral("Your saved Old Files settings could not be opened, so the defaults "
                                 "are shown."),
                  std::nullopt, std::nullopt}));
    EXPECT_EQ(view.banners[1],
              (OldFilesBanner{
                  Tone::info, QStringLiteral("info"), QStringLiteral("Saved folders are not this scan scope"),
                  QStringLiteral("Old Files searches the completed scan folders. Saved folder "
                                 "preferences do not change this scope, and Refresh keeps the same "
                                 "folders."),
                  std::nullopt, std::nullopt}));
    EXPECT_EQ(view.banners[3],
              (OldFilesBanner{
                  Tone::warn, QStringLiteral("warning"), QStringLiteral("These results are out of date"),
                  QStringLiteral("The search filters changed after this search. Refresh applies them "
                                 "to the completed scan folders."),
                  QStringLiteral("Refresh"), OldFilesAction::refresh}));
}

TEST(OldFilesViewModelTest, ALoadReportNoticeIsTheSavedSettingsBannerText) {
    // The store reports one setting that was missing and replaced by its default. There is no
    // cached search, so no coverage or freshness banner joins this one, and the setting's name
    // appears at the end of the text.
    const Rig rig(
        {.report = mvengine::OldFilesLoadReport(mvengine::OldFilesLoadReportDefaulted{{"age_days"}})});
    const OldFilesViewModel view = rig.view();
    ASSERT_EQ(view.banners.size(), 1u);
    EXPECT_EQ(view.banners.front().title, QStringLiteral("Saved settings need attention"));
    EXPECT_EQ(view.banners.front().text,
              QStringLiteral("Some saved Old Files settings were missing and use their defaults: age_days."));
}

}  // namespace old_files_view_model_test
}  // namespace mvcore
