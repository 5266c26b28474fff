// The restored last scan as the screens show it, the wording of out-of-date
// results and the store's reading of the age of its results, with the clock,
// the time zone and the locale fixed by the tests.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <chrono>
#include <memory>

#include "StoreTestSupport.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using mvengine::LastScanRecord;
using testing::finish;

// Seconds in a day, unsigned like the completion times it is added to and multiplied for.
constexpr std::uint64_t day = 86'400;
// 2024-03-05 12:00:00 UTC.
constexpr std::int64_t marchFifthNoon = 1'709'640'000;

// Built on first use with an offset of 0 seconds and kept for the rest of the run, so callers may
// hold the reference.
const QTimeZone& utc() {
    static const QTimeZone zone(0);
    return zone;
}

// Names the territory as well as the language, since the expected strings depend on both the digit
// grouping and the month-first short date.
const QLocale& english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

Date at(std::uint64_t secs) {
    return Date(std::chrono::seconds(secs));
}

// The plain case that tests then alter: coverage is complete and disk access granted, so no
// coverage notes arise, and the four result sections are left unset, which is shown as not
// available.
LastScanRecord recordAt(std::uint64_t completedAtSecs) {
    LastScanRecord record;
    record.completedAtSecs = completedAtSecs;
    record.coverage.coverage = mvengine::Coverage::Complete;
    record.coverage.fullDiskAccess = mvengine::FullDiskAccessStatus::Granted;
    record.totals.allocatedBytes = 2'000'000'000;
    record.totals.fileCount = 1;
    return record;
}

// Covers the common case of UTC, US English and no exclusions. Tests that need another zone,
// locale or filter call the constructor directly.
RestoredScanPresentation present(const LastScanRecord& record, std::uint64_t nowSecs, bool scopeChanged = false,
                                 std::uint32_t staleDays = 7) {
    return RestoredScanPresentation(record, scopeChanged, at(nowSecs), staleDays, utc(), english());
}

TEST(RestoredScanPresentationTest, TheAgeLineNamesTheLargestWholeUnit) {
    const std::uint64_t completed = 1'000'000'000;
    // Days are used up to 59, then months of 30 days and from 730 days years of 365. So 60 / 30 =
    // 2 months, 729 / 30 = 24 months rounded down, and 730 / 365 = 2 years. "1 month" and "1 year"
    // therefore do not occur. Each pair of neighbours sits on either side of a switch of unit.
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
        // The clock is placed after the completion by the given seconds, so only the difference
        // decides the line.
        EXPECT_EQ(present(recordAt(completed), completed + entry.elapsed).overview.ageLine,
                  QString::fromUtf8(entry.line))
            << entry.elapsed;
    }
}

TEST(RestoredScanPresentationTest, ACompletionInTheFutureIsToldAsSuchAndNeverAsANegativeAge) {
    // Completed at 2,000 with the clock at 1,000. The difference would be negative, so staleness,
    // age line and banner each switch to their own wording.
    const RestoredScanPresentation presentation = present(recordAt(2'000), 1'000);
    EXPECT_EQ(presentation.staleness, mvengine::ScanStaleness(mvengine::ScanStalenessClockBehind{}));
    EXPECT_EQ(presentation.overview.ageLine, QStringLiteral("Results are dated in the future"));
    EXPECT_EQ(presentation.banner, (StaleBannerText{StaleCopy::clockBehindTitle(), StaleCopy::clockBehindText()}));
}

TEST(RestoredScanPresentationTest, OnlyStaleResultsHaveABannerDatedByTheScan) {
    const std::uint64_t completed = static_cast<std::uint64_t>(marchFifthNoon);
    // Six days is below the default threshold of 7, so the results are fresh and have no banner.
    const RestoredScanPresentation fresh = present(recordAt(completed), completed + 6 * day);
    EXPECT_EQ(fresh.banner, std::nullopt);
    const RestoredScanPresentation stale = present(recordAt(completed), completed + 8 * day);
    EXPECT_EQ(stale.staleness, mvengine::ScanStaleness(mvengine::ScanStalenessStale{8}));
    ASSERT_TRUE(stale.banner.has_value());
    EXPECT_EQ(stale.banner->title, QStringLiteral("Results are 8 days old"));
    // The text carries the completion date, not the current date eight days later.
    EXPECT_EQ(stale.banner->text, StaleCopy::text(at(completed), utc(), english()));
}

TEST(RestoredScanPresentationTest, StaleCopyCountsDaysAndDatesInTheGivenZoneAndLocale) {
    EXPECT_EQ(StaleCopy::title(1), QStringLiteral("Results are 1 day old"));
    EXPECT_EQ(StaleCopy::title(2), QStringLiteral("Results are 2 days old"));
    // The count is grouped by the locale, so four digits get a comma in US English.
    EXPECT_EQ(StaleCopy::title(1'000), QStringLiteral("Results are 1,000 days old"));
    // Without a date the sentence drops its "since" part and remains complete.
    EXPECT_EQ(StaleCopy::text(std::nullopt, utc(), english()),
              QStringLiteral("Files may have changed. Scan again before removing anything."));
    const Date noon = at(static_cast<std::uint64_t>(marchFifthNoon));
    const QString dated = StaleCopy::text(noon, utc(), english());
    // Only the start up to the minutes and the end are compared. What the locale data puts between
    // them, such as the day-period marker and the space before it, is left open.
    EXPECT_TRUE(dated.startsWith(QStringLiteral("Files may have changed since 3/5/24 12:00"))) << dated.toStdString();
    EXPECT_TRUE(dated.endsWith(QStringLiteral(". Scan again before removing anything.")));
    // Noon UTC is 02:00 on the following day in a zone 14 hours ahead, so the day must read 06 and
    // not 05, in the German day-first order.
    const QString elsewhere = StaleCopy::text(noon, QTimeZone(14 * 3600), QLocale(QLocale::German));
    EXPECT_TRUE(elsewhere.contains(QStringLiteral("06.03.24"))) << elsewhere.toStdString();
}

TEST(RestoredScanPresentationTest, TheOverviewCardTellsScopeTotalsAndCoverage) {
    LastScanRecord record = recordAt(1'000);
    record.scope.mode = mvengine::LastScanMode::Custom;
    // One root for each way a name is found: the last component, the same with a trailing slash
    // ignored, "-" for an empty path, and "/" for the root itself, which has no component to show.
    record.scope.roots = {"/home/a/Movies", "/srv/data/", "", "/"};
    // An unknown size is shown as "-" and not as zero.
    record.totals.allocatedBytes = std::nullopt;
    record.totals.fileCount = 12'345;
    record.coverage.coverage = mvengine::Coverage::Partial;
    record.coverage.skippedCount = 1;
    record.coverage.unreadableCount = 4'000;
    record.coverage.fullDiskAccess = mvengine::FullDiskAccessStatus::Unknown;
    // The third argument says the scope has changed since the scan, which is what brings up the
    // note on earlier settings.
    const RestoredOverviewCard card = present(record, 1'000, true).overview;
    EXPECT_EQ(card.title, QStringLiteral("Last scan"));
    EXPECT_EQ(card.scopeLine, QStringLiteral("Scanned: Movies, data, -, /"));
    EXPECT_EQ(card.scopeNote, QStringLiteral("Scanned with earlier settings"));
    EXPECT_EQ(card.scanned, QStringLiteral("-"));
    EXPECT_EQ(card.files, QStringLiteral("12,345 files"));
    // The order is part of the expectation: the general note first, then skipped, unreadable and
    // disk access. The counts of 1 and 4,000 check the singular, the plural and the digit
    // grouping.
    EXPECT_EQ(card.coverageNotes,
              (std::vector<QString>{
                  "Some locations could not be fully scanned, so these totals may be lower than the real figures.",
                  "1 location was skipped.",
                  "4,000 items could not be read.",
                  "Full Disk Access was not available for this scan.",
              }));
    EXPECT_EQ(card.scanAgainNote, RestoredScanPresentation::scanAgainNote());

    // A custom scope without roots has no names to list, so a general phrase takes their place.
    record.scope.roots.clear();
    EXPECT_EQ(present(record, 1'000).overview.scopeLine, QStringLiteral("Scanned: selected folders"));
    record.scope.mode = mvengine::LastScanMode::StartupDisk;
    const RestoredOverviewCard startup = present(record, 1'000).overview;
    EXPECT_EQ(startup.scopeLine, QStringLiteral("Scanned: startup disk"));
    // Here present() is called with its default of an unchanged scope, so the note is absent and
    // not an empty string.
    EXPECT_EQ(startup.scopeNote, std::nullopt);

    const RestoredOverviewCard complete = present(recordAt(1'000), 1'000).overview;
    EXPECT_TRUE(complete.coverageNotes.empty());
    EXPECT_EQ(complete.files, QStringLiteral("1 file"));
    EXPECT_EQ(complete.scanned, QStringLiteral("2.00 GB"));
}

TEST(RestoredScanPresentationTest, ASectionWithoutRowsIsEmptyOnlyWhenItFoundNothing) {
    using State = RestoredSectionState<RestoredDuplicateRow>;
    LastScanRecord record = recordAt(1'000);
    // No section is set in this record. An unset section counts as complete and has neither
    // headline nor omitted note, as there is nothing to report about it.
    const RestoredScanPresentation missing = present(record, 1'000);
    EXPECT_EQ(missing.duplicates, (RestoredSectionSummary<RestoredDuplicateRow>{{State::NotAvailable{}}, true,
                                                                                std::nullopt, std::nullopt}));
    // Checked by position in the variant, so reordering its alternatives would break this line
    // even with the behaviour unchanged.
    EXPECT_EQ(missing.cleanup.state.value.index(), 2u);

    // A section that is present with zero counts and no rows was looked at and found nothing,
    // which makes it empty and not unavailable.
    record.duplicates = mvengine::LastScanDuplicates{};
    record.duplicates->complete = false;
    EXPECT_TRUE(std::holds_alternative<State::Empty>(present(record, 1'000).duplicates.state.value));
    // Three groups were counted but none of their rows are in the record. Calling that empty would
    // be untrue, so the section is not available while its headline and omitted note still give
    // the figures.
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
    // The first copy has three paths, one of them empty, and 3 further locations by number only.
    // The second has no path at all, which tests the "-" name and the empty parent.
    group.copies = {
        {{"/home/a/Pictures/cat.jpg", "", "/home/a/x.jpg"}, 3, 5'000'000, marchFifthNoon},
        {{}, 1, 5'000'000, marchFifthNoon},
    };
    record.duplicates = mvengine::LastScanDuplicates{{group}, 1, 10'000'000, 0, true};
    const QTimeZone ahead(14 * 3600);  // already the sixth
    // Built directly because both zone and locale differ from those of present(). The German
    // locale must not show: sizes and dates stay in English form, while the zone still moves the
    // date to March 6.
    const RestoredScanPresentation presentation(record, false, at(1'000), 7, ahead, QLocale(QLocale::German));
    // Refers into presentation, which has to outlive it. std::get throws if the section holds
    // another alternative, so it also checks that there are rows.
    const auto& rows = std::get<RestoredSectionState<RestoredDuplicateRow>::Rows>(presentation.duplicates.state.value);
    ASSERT_EQ(rows.rows.size(), 1u);
    const RestoredDuplicateRow& row = rows.rows.front();
    EXPECT_EQ(row.id, QStringLiteral("restored-dup-0"));
    EXPECT_EQ(row.size, QStringLiteral("5.0 MB"));
    EXPECT_EQ(row.reclaimable, QStringLiteral("10 MB"));
    // The first path gives the name and parent, the remaining ones are listed in full with "-" for
    // the empty one. The unlisted locations become the last note, with singular and plural kept
    // apart.
    EXPECT_EQ(row.copies,
              (std::vector<RestoredDuplicateCopy>{
                  {"restored-dup-0-0", "cat.jpg", "/home/a/Pictures", "5.0 MB", "Mar 6, 2024", {"-", "/home/a/x.jpg"},
                   QStringLiteral("+3 more locations")},
                  {"restored-dup-0-1", "-", "", "5.0 MB", "Mar 6, 2024", {}, QStringLiteral("+1 more location")},
              }));
    EXPECT_EQ(presentation.duplicates.headline, QStringLiteral("1 group, 10 MB"));
    EXPECT_TRUE(presentation.duplicates.complete);
    EXPECT_EQ(presentation.duplicates.omittedNote, std::nullopt);
    // Two separately built presentations of one record are equal, so a comparison can tell whether
    // anything shown has changed.
    EXPECT_EQ(present(record, 1'000).duplicates, present(record, 1'000).duplicates);
}

TEST(RestoredScanPresentationTest, LargeFilesTellWhenTheyWereLastUsed) {
    // Today and yesterday have words of their own. After that the units change at 60 and 730 days,
    // as in the age line.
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
    // One row per case in the same order, so a row's index leads back to the case it came from.
    for (const auto& entry : cases) {
        mvengine::LastScanLargeOldRow row;
        row.displayPath = "/home/a/Movies/film.mkv";
        row.allocatedBytes = 3'000'000'000;
        row.ageDays = entry.days;
        record.largeOld->rows.push_back(row);
    }
    // Deliberately not the number of rows, which is seven. The headline below says "1 file",
    // showing that it takes the recorded total and does not count rows when nothing is excluded.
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
    // Its size is left unset, which is shown as "Size unknown", and without the recent-use mark
    // its detail is empty.
    mvengine::LastScanDeveloperRow unmeasured;
    unmeasured.displayPath = "/home/a/src/old/target";
    // After the rows come the total count, the total size, the number omitted and the number
    // unmeasured.
    record.developerFiles = mvengine::LastScanDeveloperFiles{{measured, unmeasured}, 9, 700'000'000, 2, 5};
    const RestoredSectionSummary<RestoredFileRow> developer = present(record, 1'000).developerFiles;
    // Both parts are joined into one note, and the checks at the end take them away one at a time
    // until no note remains.
    EXPECT_EQ(developer.omittedNote, QStringLiteral("2 more not shown, 5 not measured"));
    EXPECT_EQ(developer.headline, QStringLiteral("9 items, 700 MB"));
    EXPECT_TRUE(developer.complete);
    EXPECT_EQ(std::get<RestoredSectionState<RestoredFileRow>::Rows>(developer.state.value).rows,
              (std::vector<RestoredFileRow>{
                  {"restored-dev-0", "node_modules", "/home/a/src/app", "700 MB", "Used recently"},
                  {"restored-dev-1", "target", "/home/a/src/old", "Size unknown", ""},
              }));

    // Only the part whose count is zero disappears. The other one stands alone without the comma.
    record.developerFiles->omittedCount = 0;
    EXPECT_EQ(present(record, 1'000).developerFiles.omittedNote, QStringLiteral("5 not measured"));
    record.developerFiles->unmeasuredCount = 0;
    EXPECT_EQ(present(record, 1'000).developerFiles.omittedNote, std::nullopt);
}

TEST(RestoredScanPresentationTest, CleanupRowsKeepTheirReviewMark) {
    LastScanRecord record = recordAt(1'000);
    // The row's last value is the review mark. It has to arrive unchanged as the last member of
    // the shown row.
    record.cleanup = mvengine::LastScanCleanup{
        {{"caches", "/home/a/.cache/thumbnails", 40'000'000, true}}, 1, 40'000'000, 0, 0};
    const RestoredSectionSummary<RestoredCleanupRow> cleanup = present(record, 1'000).cleanup;
    // The row's name and parent are split from its path. The category "caches" does not appear
    // among the values shown.
    EXPECT_EQ(std::get<RestoredSectionState<RestoredCleanupRow>::Rows>(cleanup.state.value).rows,
              (std::vector<RestoredCleanupRow>{{"restored-cleanup-0", "thumbnails", "/home/a/.cache", "40 MB", true}}));
    EXPECT_EQ(cleanup.headline, QStringLiteral("1 item, 40 MB"));
}

// A last scan over /home/a: five duplicate pairs and a copy of a three-copy
// group in ~/Pictures, and in every other section one item inside it and
// one outside.
LastScanRecord scanOfPictures(const std::string& home = "/home/a") {
    // The home is a parameter so that a test can use folders that exist on disk, where an
    // exclusion's path must match the record's.
    LastScanRecord record = recordAt(1'000);
    // Makes a copy with a single path and no further locations, so excluding that path removes the
    // copy entirely.
    const auto copy = [](const std::string& path, std::uint64_t bytes) {
        return mvengine::LastScanDuplicateCopy{{path}, 0, bytes, marchFifthNoon};
    };
    mvengine::LastScanDuplicates duplicates;
    // Five groups with both copies under Pictures. Each frees one copy, 1.5 MB, which makes 7.5 MB
    // together.
    for (int index = 0; index < 5; ++index) {
        const std::string name = "/photo" + std::to_string(index) + ".jpg";
        duplicates.groups.push_back(
            {1'500'000, 1'500'000,
             {copy(home + "/Pictures/Trip" + name, 1'500'000), copy(home + "/Pictures/Backup" + name, 1'500'000)}});
    }
    // Its oldest copy, the one the engine kept, lies in ~/Pictures.
    duplicates.groups.push_back({1'200'000, 2'400'000,
                                 {copy(home + "/Pictures/notes.pdf", 1'200'000), copy(home + "/notes.pdf", 1'200'000),
                                  copy(home + "/Desktop/notes.pdf", 1'200'000)}});
    // The six groups saved here and the two that are only counted.
    duplicates.totalCount = 8;  // two more groups, of 500 kB, not saved
    // 10.4 MB in all: the five pairs, two spare copies of 1.2 MB from the larger group, and the
    // groups not saved. The tests' headlines are derived from this sum.
    duplicates.totalBytes = 7'500'000 + 2'400'000 + 500'000;
    duplicates.omittedCount = 2;
    duplicates.complete = true;
    record.duplicates = duplicates;

    record.largeOld = mvengine::LastScanLargeOld{};
    record.largeOld->rows = {{home + "/Pictures/raw.tif", 90'000'000, 0, std::nullopt, 400, std::nullopt},
                             {home + "/film.mkv", 60'000'000, 0, std::nullopt, 400, std::nullopt}};
    record.largeOld->totalCount = 3;
    // 90 MB inside Pictures, 60 MB outside and the remaining 50 MB.
    record.largeOld->totalBytes = 200'000'000;  // 50 MB in a row not saved
    record.largeOld->omittedCount = 1;
    record.largeOld->complete = true;

    // Has no size, so it is the one item behind the unmeasured count of 1 below. Excluding it has
    // to lower that count as well as the total.
    mvengine::LastScanDeveloperRow inside;
    inside.displayPath = home + "/Pictures/site/node_modules";
    mvengine::LastScanDeveloperRow outside;
    outside.displayPath = home + "/src/app/target";
    outside.allocatedBytes = 30'000'000;
    record.developerFiles = mvengine::LastScanDeveloperFiles{{inside, outside}, 2, 30'000'000, 0, 1};

    // One row of 40 MB inside Pictures and one of 10 MB outside, so the total shows which of them
    // was left out.
    record.cleanup = mvengine::LastScanCleanup{
        {{"caches", home + "/Pictures/.thumbnails", 40'000'000, false}, {"caches", home + "/.cache/pip", 10'000'000, true}},
        2,
        50'000'000,
        0,
        0};
    return record;
}

TEST(RestoredScanPresentationTest, TheSectionsLeaveOutWhatTheSavedExclusionsCoverAndCountWhatTheyShow) {
    const LastScanRecord record = scanOfPictures();
    // A directory exclusion covers what lies beneath it, which is how one entry reaches into all
    // four sections.
    const ExclusionFilter pictures({mvengine::RememberedLocation{.path = "/home/a/Pictures", .directory = true}});
    const RestoredScanPresentation shown(record, false, at(1'000), 7, utc(), english(), pictures);

    // The pairs leave whole; the three-copy group keeps two copies and
    // frees one copy's bytes; the groups not saved keep their part.
    const auto& groups = std::get<RestoredSectionState<RestoredDuplicateRow>::Rows>(shown.duplicates.state.value).rows;
    ASSERT_EQ(groups.size(), 1u);
    // Identifiers keep the index of the saved record: the sixth group stays 5 although it is now
    // the only one shown. Renumbering would give one row different identifiers before and after an
    // exclusion.
    EXPECT_EQ(groups.front().id, QStringLiteral("restored-dup-5"));
    // Two copies remain and one is kept, so one copy of 1.2 MB can be freed, down from 2.4 MB for
    // three.
    EXPECT_EQ(groups.front().reclaimable, QStringLiteral("1.2 MB"));
    std::vector<QString> copies;
    for (const RestoredDuplicateCopy& copy : groups.front().copies) copies.push_back(copy.id + QLatin1Char(' ') + copy.parent);
    // The copies keep their saved positions 1 and 2 as well. Copy 0 was the one in Pictures.
    EXPECT_EQ(copies, (std::vector<QString>{QStringLiteral("restored-dup-5-1 /home/a"),
                                            QStringLiteral("restored-dup-5-2 /home/a/Desktop")}));
    // 8 groups less the 5 pairs leave 3. The size is 10.4 - 7.5 - 1.2 = 1.7 MB, where the last 1.2
    // MB is the copy excluded from the remaining group.
    EXPECT_EQ(shown.duplicates.headline, QStringLiteral("3 groups, 1.7 MB"));
    EXPECT_EQ(shown.duplicates.omittedNote, QStringLiteral("2 more not shown"));

    const auto& large = std::get<RestoredSectionState<RestoredFileRow>::Rows>(shown.largeOld.state.value).rows;
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large.front().id, QStringLiteral("restored-large-1"));
    // One row and its 90 MB are subtracted from the recorded totals: 3 - 1 = 2 files and 200 - 90
    // = 110 MB. The file that was counted but not saved stays included.
    EXPECT_EQ(shown.largeOld.headline, QStringLiteral("2 files, 110 MB"));

    const auto& developer = std::get<RestoredSectionState<RestoredFileRow>::Rows>(shown.developerFiles.state.value).rows;
    ASSERT_EQ(developer.size(), 1u);
    EXPECT_EQ(developer.front().name, QStringLiteral("target"));
    // The excluded item had no size, so the count falls by one while the 30 MB stay.
    EXPECT_EQ(shown.developerFiles.headline, QStringLiteral("1 item, 30 MB"));
    EXPECT_EQ(shown.developerFiles.omittedNote, std::nullopt) << "the unmeasured item was the excluded one";

    const auto& cleanup = std::get<RestoredSectionState<RestoredCleanupRow>::Rows>(shown.cleanup.state.value).rows;
    ASSERT_EQ(cleanup.size(), 1u);
    EXPECT_EQ(cleanup.front().name, QStringLiteral("pip"));
    EXPECT_EQ(shown.cleanup.headline, QStringLiteral("1 item, 10 MB"));

    // Excluding the home: an item holding the exclusion goes from the
    // sections that would remove it whole, and a section left without rows
    // and without a count is empty.
    const ExclusionFilter home({mvengine::RememberedLocation{.path = "/home/a", .directory = true}});
    const RestoredScanPresentation none(record, false, at(1'000), 7, utc(), english(), home);
    EXPECT_TRUE(std::holds_alternative<RestoredSectionState<RestoredCleanupRow>::Empty>(none.cleanup.state.value));
    // The headline is still given when both rows are gone, with the special wording for a size of
    // zero.
    EXPECT_EQ(none.cleanup.headline, QStringLiteral("0 items, Zero KB"));
    // All six saved groups lie under the home, which leaves 8 - 6 = 2 counted groups without rows.
    // That makes the section unavailable and not empty.
    EXPECT_TRUE(std::holds_alternative<RestoredSectionState<RestoredDuplicateRow>::NotAvailable>(
        none.duplicates.state.value))
        << "the groups not saved are still counted";

    // Without exclusions, as saved.
    const RestoredScanPresentation all(record, false, at(1'000), 7, utc(), english());
    EXPECT_EQ(all.duplicates.headline, QStringLiteral("8 groups, 10 MB"));
    EXPECT_EQ(std::get<RestoredSectionState<RestoredDuplicateRow>::Rows>(all.duplicates.state.value).rows.size(), 6u);
    EXPECT_EQ(all.largeOld.headline, QStringLiteral("3 files, 200 MB"));
    EXPECT_EQ(all.developerFiles.omittedNote, QStringLiteral("1 not measured"));
    EXPECT_EQ(all.cleanup.headline, QStringLiteral("2 items, 50 MB"));
}

// A store whose clock the test sets.
struct AgedStore {
    // Declared before the store, so it is constructed first and still exists while the store is
    // torn down.
    testing::FinishingEngineCalls calls;
    // Starts at day 100, which leaves room to date scans before it and to move the clock back. The
    // store's clock holds the same pointer.
    std::shared_ptr<Date> now = std::make_shared<Date>(at(100 * day));
    std::unique_ptr<LiveAppStore> app;

    AgedStore() {
        LiveAppStore::Options options =
            testing::quietOptions(nullptr, std::make_shared<testing::ScriptedActivity>());
        // Set before the options are moved into the store. The lambda copies the pointer and reads
        // through it on each call, so a later change of *now is seen at once.
        options.clock = [now = now] { return *now; };
        app = std::make_unique<LiveAppStore>(std::make_shared<testing::ScriptedEngine>(), std::move(options));
    }
    ~AgedStore() {
        // The store goes first and settling follows, while the members declared before it are
        // still alive. Left to the implicit order, the store would be destroyed only after
        // settle() had run.
        app.reset();
        testing::settle();
    }

    // Goes through the store's own loading steps: beginLoad() hands out a generation that
    // finishLoad() has to be given back. The assertion leaves only this helper when it fails, so
    // the calling test carries on.
    void restore(const LastScanRecord& record) {
        const std::optional<std::uint64_t> generation = app->restored().beginLoad();
        ASSERT_TRUE(generation.has_value());
        app->restored().finishLoad(*generation, record);
    }
    // begin() has to come first, because a terminal is dropped unless its session is the running
    // one. The completion time is the store's clock at the moment of the call.
    void completeScan() {
        app->state().begin(QStringLiteral("s"));
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = "s";
        // Wrapped in ScanTerminal explicitly, since receive() is overloaded for several kinds of
        // value.
        app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
    }
};

TEST(RestoredScanPresentationTest, TheStoreShowsTheRestoredScanOnlyUntilThisRunHasOne) {
    AgedStore store;
    EXPECT_EQ(store.app->restoredPresentation(utc(), english()), std::nullopt) << "nothing restored";
    // Completed on day 93 with the clock at day 100, an age of exactly the default threshold,
    // which already counts as stale.
    store.restore(recordAt(93 * day));
    const std::optional<RestoredScanPresentation> shown = store.app->restoredPresentation(utc(), english());
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->staleness, mvengine::ScanStaleness(mvengine::ScanStalenessStale{7}))
        << "without settings seven days are stale";
    EXPECT_EQ(shown->overview.ageLine, QStringLiteral("Results from 7 days ago"));
    // The store adds nothing of its own: the result equals a presentation built directly from the
    // record, the store's time and a limit of seven days.
    EXPECT_EQ(*shown, RestoredScanPresentation(recordAt(93 * day), false, *store.now, 7, utc(), english()));

    store.app->state().begin(QStringLiteral("s"));
    EXPECT_TRUE(store.app->isScanning());
    EXPECT_EQ(store.app->restoredPresentation(utc(), english()), std::nullopt) << "a running scan";
    // Even a cancelled scan without results keeps the restored ones hidden, because the session of
    // this run is still the current one.
    store.app->state().cancel();
    EXPECT_EQ(store.app->restoredPresentation(utc(), english()), std::nullopt) << "a scan of this run ended";
    // The record is still loaded. It is only held back from the screens, so hiding it does not
    // undo the restore.
    EXPECT_TRUE(std::holds_alternative<RestoredScanState::Restored>(store.app->restored().phase()));
}

// After a relaunch, the restored results go through the exclusions saved
// in the settings, and one saved while they show leaves them at once.
TEST(RestoredScanPresentationTest, TheStoresRestoredResultsFollowTheSavedExclusions) {
    testing::StoreWithSettings store;
    // The canonical path resolves symbolic links, so the paths put into the record are spelled
    // like the exclusion added later. A temporary folder reached through a link could otherwise
    // fail to match.
    const QString home = QFileInfo(store.folders.folder(QStringLiteral("home"))).canonicalFilePath();
    const QString pictures = QFileInfo(store.folders.folder(QStringLiteral("home/Pictures"))).canonicalFilePath();
    const LastScanRecord record = scanOfPictures(home.toStdString());
    const std::optional<std::uint64_t> generation = store.app->restored().beginLoad();
    ASSERT_TRUE(generation.has_value());
    store.app->restored().finishLoad(*generation, record);
    const std::optional<RestoredScanPresentation> before = store.app->restoredPresentation(utc(), english());
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->duplicates.headline, QStringLiteral("8 groups, 10 MB"));

    // Read after the restore, so only notifications caused by adding the exclusion count. The
    // check asks for more than before and not for a fixed number.
    const int notifications = store.notifications;
    finish(store.controller().addExclusions({pictures}));
    EXPECT_GT(store.notifications, notifications) << "the screens read the restored results again";
    const std::optional<RestoredScanPresentation> after = store.app->restoredPresentation(utc(), english());
    ASSERT_TRUE(after.has_value());
    // The same figures as with a filter passed in directly, so the saved exclusion takes the same
    // path. The record is not loaded again in between.
    EXPECT_EQ(after->duplicates.headline, QStringLiteral("3 groups, 1.7 MB"));
    EXPECT_EQ(after->largeOld.headline, QStringLiteral("2 files, 110 MB"));
    EXPECT_EQ(after->developerFiles.headline, QStringLiteral("1 item, 30 MB"));
    EXPECT_EQ(after->cleanup.headline, QStringLiteral("1 item, 10 MB"));
}

TEST(RestoredScanPresentationTest, TheLiveResultsAgeAgainstTheStoresClock) {
    AgedStore store;
    EXPECT_EQ(store.app->staleness(), mvengine::ScanStaleness(mvengine::ScanStalenessNoScan{}));
    EXPECT_FALSE(store.app->resultsOutOfDate());
    EXPECT_EQ(LiveStaleBanner::make(*store.app, utc(), english()), std::nullopt);

    // Completes at day 100, the moment the ages below are measured from.
    store.completeScan();
    *store.now += 6 * 24h;
    EXPECT_EQ(store.app->staleness(), mvengine::ScanStaleness(mvengine::ScanStalenessFresh{6}));
    EXPECT_FALSE(store.app->resultsOutOfDate());
    EXPECT_EQ(LiveStaleBanner::make(*store.app, utc(), english()), std::nullopt);

    *store.now += 24h;
    // The clock now stands at day 107. Seven days reach the default limit, and the banner appears
    // in the same step.
    EXPECT_TRUE(store.app->resultsOutOfDate());
    // The title follows the clock, but the text is dated day 100, when the scan completed.
    EXPECT_EQ(LiveStaleBanner::make(*store.app, utc(), english()),
              (StaleBannerText{QStringLiteral("Results are 7 days old"),
                               StaleCopy::text(at(100 * day), utc(), english())}));

    *store.now = at(99 * day);
    // The clock is now one day before the completion. No age can be given, yet the results count
    // as out of date and the banner explains the clock instead.
    EXPECT_TRUE(store.app->resultsOutOfDate());
    EXPECT_EQ(LiveStaleBanner::make(*store.app, utc(), english()),
              (StaleBannerText{StaleCopy::clockBehindTitle(), StaleCopy::clockBehindText()}));
}

TEST(RestoredScanPresentationTest, TheSavedPreferencesSetTheThresholdAndTheSheetsExpansion) {
    testing::StoreWithSettings store;
    EXPECT_EQ(store.app->staleDays(), 7u);
    EXPECT_FALSE(store.app->confirmExpanded());
    // The values before this point are the defaults. Both changes go through the settings
    // controller and are read back from the store, which shows that it follows saved preferences
    // without being rebuilt.
    finish(store.controller().setStaleDays(30));
    finish(store.controller().setConfirmExpanded(true));
    EXPECT_EQ(store.app->staleDays(), 30u);
    EXPECT_TRUE(store.app->confirmExpanded());
}

TEST(RestoredScanPresentationTest, WithoutPreferencesNothingOpensExpanded) {
    AgedStore store;
    // The threshold falls back to the same seven days that a store with untouched settings
    // reports.
    EXPECT_EQ(store.app->staleDays(), 7u);
    EXPECT_FALSE(store.app->confirmExpanded());
}

}  // namespace
}  // namespace mvcore
