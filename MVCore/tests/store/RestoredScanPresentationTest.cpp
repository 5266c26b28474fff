// The restored last scan as the screens show it, the wording of out-of-date
// results and the store's reading of the age of its results, with the clock,
// the time zone and the locale fixed by the tests.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "StoreTestSupport.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using mvengine::LastScanRecord;
using testing::finish;

constexpr std::uint64_t day = 86'400;
// 2024-03-05 12:00:00 UTC.
constexpr std::int64_t marchFifthNoon = 1'709'640'000;

const QTimeZone& utc() {
    static const QTimeZone zone(0);
    return zone;
}

const QLocale& english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

Date at(std::uint64_t secs) {
    return Date(std::chrono::seconds(secs));
}

LastScanRecord recordAt(std::uint64_t completedAtSecs) {
    LastScanRecord record;
    record.completedAtSecs = completedAtSecs;
    record.coverage.coverage = mvengine::Coverage::Complete;
    record.coverage.fullDiskAccess = mvengine::FullDiskAccessStatus::Granted;
    record.totals.allocatedBytes = 2'000'000'000;
    record.totals.fileCount = 1;
    return record;
}

RestoredScanPresentation present(const LastScanRecord& record, std::uint64_t nowSecs, bool scopeChanged = false,
                                 std::uint32_t staleDays = 7) {
    return RestoredScanPresentation(record, scopeChanged, at(nowSecs), staleDays, utc(), english());
}

TEST(RestoredScanPresentationTest, TheAgeLineNamesTheLargestWholeUnit) {
    const std::uint64_t completed = 1'000'000'000;
    const struct {
        std::uint64_t elapsed;
        const char* line;
    } cases[] = {
        {0, "Results from less than a minute ago"},  {59, "Results from less than a minute ago"},
        {60, "Results from 1 minute ago"},           {3'599, "Results from 59 minutes ago"},
        {3'600, "Results from 1 hour ago"},          {3 * 3'600, "Results from 3 hours ago"},
        {day, "Results from 1 day ago"},             {59 * day, "Results from 59 days ago"},
        {60 * day, "Results from 2 months ago"},     {729 * day, "Results from 24 months ago"},
        {730 * day, "Results from 2 years ago"},     {365 * 3 * day, "Results from 3 years ago"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(present(recordAt(completed), completed + entry.elapsed).overview.ageLine,
                  QString::fromUtf8(entry.line))
            << entry.elapsed;
    }
}

TEST(RestoredScanPresentationTest, ACompletionInTheFutureIsToldAsSuchAndNeverAsANegativeAge) {
    const RestoredScanPresentation presentation = present(recordAt(2'000), 1'000);
    EXPECT_EQ(presentation.staleness, mvengine::ScanStaleness(mvengine::ScanStalenessClockBehind{}));
    EXPECT_EQ(presentation.overview.ageLine, QStringLiteral("Results are dated in the future"));
    EXPECT_EQ(presentation.banner, (StaleBannerText{StaleCopy::clockBehindTitle(), StaleCopy::clockBehindText()}));
}

TEST(RestoredScanPresentationTest, OnlyStaleResultsHaveABannerDatedByTheScan) {
    const std::uint64_t completed = static_cast<std::uint64_t>(marchFifthNoon);
    const RestoredScanPresentation fresh = present(recordAt(completed), completed + 6 * day);
    EXPECT_EQ(fresh.banner, std::nullopt);
    const RestoredScanPresentation stale = present(recordAt(completed), completed + 8 * day);
    EXPECT_EQ(stale.staleness, mvengine::ScanStaleness(mvengine::ScanStalenessStale{8}));
    ASSERT_TRUE(stale.banner.has_value());
    EXPECT_EQ(stale.banner->title, QStringLiteral("Results are 8 days old"));
    EXPECT_EQ(stale.banner->text, StaleCopy::text(at(completed), utc(), english()));
}

TEST(RestoredScanPresentationTest, StaleCopyCountsDaysAndDatesInTheGivenZoneAndLocale) {
    EXPECT_EQ(StaleCopy::title(1), QStringLiteral("Results are 1 day old"));
    EXPECT_EQ(StaleCopy::title(2), QStringLiteral("Results are 2 days old"));
    EXPECT_EQ(StaleCopy::title(1'000), QStringLiteral("Results are 1,000 days old"));
    EXPECT_EQ(StaleCopy::text(std::nullopt, utc(), english()),
              QStringLiteral("Files may have changed. Scan again before removing anything."));
    const Date noon = at(static_cast<std::uint64_t>(marchFifthNoon));
    const QString dated = StaleCopy::text(noon, utc(), english());
    EXPECT_TRUE(dated.startsWith(QStringLiteral("Files may have changed since 3/5/24 12:00"))) << dated.toStdString();
    EXPECT_TRUE(dated.endsWith(QStringLiteral(". Scan again before removing anything.")));
    const QString elsewhere = StaleCopy::text(noon, QTimeZone(14 * 3600), QLocale(QLocale::German));
    EXPECT_TRUE(elsewhere.contains(QStringLiteral("06.03.24"))) << elsewhere.toStdString();
}

TEST(RestoredScanPresentationTest, TheOverviewCardTellsScopeTotalsAndCoverage) {
    LastScanRecord record = recordAt(1'000);
    record.scope.mode = mvengine::LastScanMode::Custom;
    record.scope.roots = {"/home/a/Movies", "/srv/data/", "", "/"};
    record.totals.allocatedBytes = std::nullopt;
    record.totals.fileCount = 12'345;
    record.coverage.coverage = mvengine::Coverage::Partial;
    record.coverage.skippedCount = 1;
    record.coverage.unreadableCount = 4'000;
    record.coverage.fullDiskAccess = mvengine::FullDiskAccessStatus::Unknown;
    const RestoredOverviewCard card = present(record, 1'000, true).overview;
    EXPECT_EQ(card.title, QStringLiteral("Last scan"));
    EXPECT_EQ(card.scopeLine, QStringLiteral("Scanned: Movies, data, -, /"));
    EXPECT_EQ(card.scopeNote, QStringLiteral("Scanned with earlier settings"));
    EXPECT_EQ(card.scanned, QStringLiteral("-"));
    EXPECT_EQ(card.files, QStringLiteral("12,345 files"));
    EXPECT_EQ(card.coverageNotes,
              (std::vector<QString>{
                  "Some locations could not be fully scanned, so these totals may be lower than the real figures.",
                  "1 location was skipped.",
                  "4,000 items could not be read.",
                  "Full Disk Access was not available for this scan.",
              }));
    EXPECT_EQ(card.scanAgainNote, RestoredScanPresentation::scanAgainNote());

    record.scope.roots.clear();
    EXPECT_EQ(present(record, 1'000).overview.scopeLine, QStringLiteral("Scanned: selected folders"));
    record.scope.mode = mvengine::LastScanMode::StartupDisk;
    const RestoredOverviewCard startup = present(record, 1'000).overview;
    EXPECT_EQ(startup.scopeLine, QStringLiteral("Scanned: startup disk"));
    EXPECT_EQ(startup.scopeNote, std::nullopt);

    const RestoredOverviewCard complete = present(recordAt(1'000), 1'000).overview;
    EXPECT_TRUE(complete.coverageNotes.empty());
    EXPECT_EQ(complete.files, QStringLiteral("1 file"));
    EXPECT_EQ(complete.scanned, QStringLiteral("2.00 GB"));
}

TEST(RestoredScanPresentationTest, ASectionWithoutRowsIsEmptyOnlyWhenItFoundNothing) {
    using State = RestoredSectionState<RestoredDuplicateRow>;
    LastScanRecord record = recordAt(1'000);
    const RestoredScanPresentation missing = present(record, 1'000);
    EXPECT_EQ(missing.duplicates, (RestoredSectionSummary<RestoredDuplicateRow>{{State::NotAvailable{}}, true,
                                                                                std::nullopt, std::nullopt}));
    EXPECT_EQ(missing.cleanup.state.value.index(), 2u);

    record.duplicates = mvengine::LastScanDuplicates{};
    record.duplicates->complete = false;
    EXPECT_TRUE(std::holds_alternative<State::Empty>(present(record, 1'000).duplicates.state.value));
    record.duplicates->totalCount = 3;
    record.duplicates->totalBytes = 3'000'000;
    record.duplicates->omittedCount = 3;
    const RestoredSectionSummary<RestoredDuplicateRow> unsaved = present(record, 1'000).duplicates;
    EXPECT_TRUE(std::holds_alternative<State::NotAvailable>(unsaved.state.value));
    EXPECT_FALSE(unsaved.complete);
    EXPECT_EQ(unsaved.headline, QStringLiteral("3 groups, 3.0 MB"));
    EXPECT_EQ(unsaved.omittedNote, QStringLiteral("3 more not shown"));
}

TEST(RestoredScanPresentationTest, DuplicateGroupsListTheirCopiesWithEnglishDates) {
    LastScanRecord record = recordAt(1'000);
    mvengine::LastScanDuplicateGroup group;
    group.allocatedBytes = 5'000'000;
    group.redundantAllocatedBytes = 10'000'000;
    group.copies = {
        {{"/home/a/Pictures/cat.jpg", "", "/home/a/x.jpg"}, 3, 5'000'000, marchFifthNoon},
        {{}, 1, 5'000'000, marchFifthNoon},
    };
    record.duplicates = mvengine::LastScanDuplicates{{group}, 1, 10'000'000, 0, true};
    const QTimeZone ahead(14 * 3600);  // already the sixth
    const RestoredScanPresentation presentation(record, false, at(1'000), 7, ahead, QLocale(QLocale::German));
    const auto& rows = std::get<RestoredSectionState<RestoredDuplicateRow>::Rows>(presentation.duplicates.state.value);
    ASSERT_EQ(rows.rows.size(), 1u);
    const RestoredDuplicateRow& row = rows.rows.front();
    EXPECT_EQ(row.id, QStringLiteral("restored-dup-0"));
    EXPECT_EQ(row.size, QStringLiteral("5.0 MB"));
    EXPECT_EQ(row.reclaimable, QStringLiteral("10 MB"));
    EXPECT_EQ(row.copies,
              (std::vector<RestoredDuplicateCopy>{
                  {"restored-dup-0-0", "cat.jpg", "/home/a/Pictures", "5.0 MB", "Mar 6, 2024", {"-", "/home/a/x.jpg"},
                   QStringLiteral("+3 more locations")},
                  {"restored-dup-0-1", "-", "", "5.0 MB", "Mar 6, 2024", {}, QStringLiteral("+1 more location")},
              }));
    EXPECT_EQ(presentation.duplicates.headline, QStringLiteral("1 group, 10 MB"));
    EXPECT_TRUE(presentation.duplicates.complete);
    EXPECT_EQ(presentation.duplicates.omittedNote, std::nullopt);
    EXPECT_EQ(present(record, 1'000).duplicates, present(record, 1'000).duplicates);
}

TEST(RestoredScanPresentationTest, LargeFilesTellWhenTheyWereLastUsed) {
    const struct {
        std::uint32_t days;
        const char* detail;
    } cases[] = {
        {0, "Last used today"},           {1, "Last used yesterday"},       {2, "Last used 2 days ago"},
        {59, "Last used 59 days ago"},    {60, "Last used 2 months ago"},   {729, "Last used 24 months ago"},
        {730, "Last used 2 years ago"},
    };
    LastScanRecord record = recordAt(1'000);
    record.largeOld = mvengine::LastScanLargeOld{};
    for (const auto& entry : cases) {
        mvengine::LastScanLargeOldRow row;
        row.displayPath = "/home/a/Movies/film.mkv";
        row.allocatedBytes = 3'000'000'000;
        row.ageDays = entry.days;
        record.largeOld->rows.push_back(row);
    }
    record.largeOld->totalCount = 1;
    record.largeOld->totalBytes = 3'000'000'000;
    const RestoredSectionSummary<RestoredFileRow> large = present(record, 1'000).largeOld;
    const auto& rows = std::get<RestoredSectionState<RestoredFileRow>::Rows>(large.state.value).rows;
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index].detail, QString::fromUtf8(cases[index].detail));
        EXPECT_EQ(rows[index].id, QStringLiteral("restored-large-%1").arg(index));
    }
    EXPECT_EQ(rows.front().name, QStringLiteral("film.mkv"));
    EXPECT_EQ(rows.front().parent, QStringLiteral("/home/a/Movies"));
    EXPECT_EQ(large.headline, QStringLiteral("1 file, 3.00 GB"));
}

TEST(RestoredScanPresentationTest, DeveloperFilesNoteWhatIsNotShownAndWhatIsNotMeasured) {
    LastScanRecord record = recordAt(1'000);
    mvengine::LastScanDeveloperRow measured;
    measured.displayPath = "/home/a/src/app/node_modules";
    measured.allocatedBytes = 700'000'000;
    measured.recentlyUsed = true;
    mvengine::LastScanDeveloperRow unmeasured;
    unmeasured.displayPath = "/home/a/src/old/target";
    record.developerFiles = mvengine::LastScanDeveloperFiles{{measured, unmeasured}, 9, 700'000'000, 2, 5};
    const RestoredSectionSummary<RestoredFileRow> developer = present(record, 1'000).developerFiles;
    EXPECT_EQ(developer.omittedNote, QStringLiteral("2 more not shown, 5 not measured"));
    EXPECT_EQ(developer.headline, QStringLiteral("9 items, 700 MB"));
    EXPECT_TRUE(developer.complete);
    EXPECT_EQ(std::get<RestoredSectionState<RestoredFileRow>::Rows>(developer.state.value).rows,
              (std::vector<RestoredFileRow>{
                  {"restored-dev-0", "node_modules", "/home/a/src/app", "700 MB", "Used recently"},
                  {"restored-dev-1", "target", "/home/a/src/old", "Size unknown", ""},
              }));

    record.developerFiles->omittedCount = 0;
    EXPECT_EQ(present(record, 1'000).developerFiles.omittedNote, QStringLiteral("5 not measured"));
    record.developerFiles->unmeasuredCount = 0;
    EXPECT_EQ(present(record, 1'000).developerFiles.omittedNote, std::nullopt);
}

TEST(RestoredScanPresentationTest, CleanupRowsKeepTheirReviewMark) {
    LastScanRecord record = recordAt(1'000);
    record.cleanup = mvengine::LastScanCleanup{
        {{"caches", "/home/a/.cache/thumbnails", 40'000'000, true}}, 1, 40'000'000, 0, 0};
    const RestoredSectionSummary<RestoredCleanupRow> cleanup = present(record, 1'000).cleanup;
    EXPECT_EQ(std::get<RestoredSectionState<RestoredCleanupRow>::Rows>(cleanup.state.value).rows,
              (std::vector<RestoredCleanupRow>{{"restored-cleanup-0", "thumbnails", "/home/a/.cache", "40 MB", true}}));
    EXPECT_EQ(cleanup.headline, QStringLiteral("1 item, 40 MB"));
}

// A store whose clock the test sets.
struct AgedStore {
    testing::FinishingEngineCalls calls;
    std::shared_ptr<Date> now = std::make_shared<Date>(at(100 * day));
    std::unique_ptr<LiveAppStore> app;

    AgedStore() {
        LiveAppStore::Options options =
            testing::quietOptions(nullptr, std::make_shared<testing::ScriptedActivity>());
        options.clock = [now = now] { return *now; };
        app = std::make_unique<LiveAppStore>(std::make_shared<testing::ScriptedEngine>(), std::move(options));
    }
    ~AgedStore() {
        app.reset();
        testing::settle();
    }

    void restore(const LastScanRecord& record) {
        const std::optional<std::uint64_t> generation = app->restored().beginLoad();
        ASSERT_TRUE(generation.has_value());
        app->restored().finishLoad(*generation, record);
    }
    void completeScan() {
        app->state().begin(QStringLiteral("s"));
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = "s";
        app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
    }
};

TEST(RestoredScanPresentationTest, TheStoreShowsTheRestoredScanOnlyUntilThisRunHasOne) {
    AgedStore store;
    EXPECT_EQ(store.app->restoredPresentation(utc(), english()), std::nullopt) << "nothing restored";
    store.restore(recordAt(93 * day));
    const std::optional<RestoredScanPresentation> shown = store.app->restoredPresentation(utc(), english());
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->staleness, mvengine::ScanStaleness(mvengine::ScanStalenessStale{7}))
        << "without settings seven days are stale";
    EXPECT_EQ(shown->overview.ageLine, QStringLiteral("Results from 7 days ago"));
    EXPECT_EQ(*shown, RestoredScanPresentation(recordAt(93 * day), false, *store.now, 7, utc(), english()));

    store.app->state().begin(QStringLiteral("s"));
    EXPECT_TRUE(store.app->isScanning());
    EXPECT_EQ(store.app->restoredPresentation(utc(), english()), std::nullopt) << "a running scan";
    store.app->state().cancel();
    EXPECT_EQ(store.app->restoredPresentation(utc(), english()), std::nullopt) << "a scan of this run ended";
    EXPECT_TRUE(std::holds_alternative<RestoredScanState::Restored>(store.app->restored().phase()));
}

TEST(RestoredScanPresentationTest, TheLiveResultsAgeAgainstTheStoresClock) {
    AgedStore store;
    EXPECT_EQ(store.app->staleness(), mvengine::ScanStaleness(mvengine::ScanStalenessNoScan{}));
    EXPECT_FALSE(store.app->resultsOutOfDate());
    EXPECT_EQ(LiveStaleBanner::make(*store.app, utc(), english()), std::nullopt);

    store.completeScan();
    *store.now += 6 * 24h;
    EXPECT_EQ(store.app->staleness(), mvengine::ScanStaleness(mvengine::ScanStalenessFresh{6}));
    EXPECT_FALSE(store.app->resultsOutOfDate());
    EXPECT_EQ(LiveStaleBanner::make(*store.app, utc(), english()), std::nullopt);

    *store.now += 24h;
    EXPECT_TRUE(store.app->resultsOutOfDate());
    EXPECT_EQ(LiveStaleBanner::make(*store.app, utc(), english()),
              (StaleBannerText{QStringLiteral("Results are 7 days old"),
                               StaleCopy::text(at(100 * day), utc(), english())}));

    *store.now = at(99 * day);
    EXPECT_TRUE(store.app->resultsOutOfDate());
    EXPECT_EQ(LiveStaleBanner::make(*store.app, utc(), english()),
              (StaleBannerText{StaleCopy::clockBehindTitle(), StaleCopy::clockBehindText()}));
}

TEST(RestoredScanPresentationTest, TheSavedPreferencesSetTheThresholdAndTheSheetsExpansion) {
    testing::StoreWithSettings store;
    EXPECT_EQ(store.app->staleDays(), 7u);
    EXPECT_FALSE(store.app->confirmExpanded());
    finish(store.controller().setStaleDays(30));
    finish(store.controller().setConfirmExpanded(true));
    EXPECT_EQ(store.app->staleDays(), 30u);
    EXPECT_TRUE(store.app->confirmExpanded());
}

TEST(RestoredScanPresentationTest, WithoutPreferencesNothingOpensExpanded) {
    AgedStore store;
    EXPECT_EQ(store.app->staleDays(), 7u);
    EXPECT_FALSE(store.app->confirmExpanded());
}

}  // namespace
}  // namespace mvcore
