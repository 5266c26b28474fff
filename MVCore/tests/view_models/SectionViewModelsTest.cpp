/*
 * Pins the texts and the row order of the result tables: button labels, shortened paths, dates,
 * counts, cleanup kinds and column sorting. Most tests walk a table of inputs with their expected
 * texts. The day texts are checked in two steps: the plain date function against fixed values and
 * Qt's own formatting, then the stateful DayTexts against that function. The sorting test drives a
 * TableSortSession through repeated activations and reads the result as a string of row
 * identifiers.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/view_models/SectionViewModels.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace Qt::Literals::StringLiterals;
using mvengine::CleanupCandidate;

TEST(SectionViewModelsTest, ScanButtonLabel) {
    EXPECT_EQ(SectionViewModels::scanButtonLabel(true), u"Scan Disk"_s);
    EXPECT_EQ(SectionViewModels::scanButtonLabel(false), u"Scan Selected Folders"_s);
}

TEST(SectionViewModelsTest, HomeShortening) {
    const QString home = u"/home/u1"_s;
    const std::pair<QString, QString> cases[] = {
        {u"/home/u1"_s, u"~"_s},
        {u"/home/u1/.cache"_s, u"~/.cache"_s},
        {u"/home/u10"_s, u"/home/u10"_s},
        {u"/home/u10/x"_s, u"/home/u10/x"_s},
        {u"/srv/home/u1"_s, u"/srv/home/u1"_s},
        {u"/"_s, u"/"_s},
    };
    // The home must match from the start of the path and end at a folder boundary: "/home/u10"
    // shares the characters of "/home/u1" but stays whole, and so does "/srv/home/u1".
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(SectionViewModels::tilde(path, home), shown) << path.toStdString();
    EXPECT_EQ(SectionViewModels::tilde(u"/home/u1/x", u""), u"/home/u1/x"_s)
        << "an unknown home leaves every path as it is";

    // The location is the parent folder, shortened afterwards: "/home/u1/x" gives "/home/u1" and
    // then "~", while a file at the top keeps "/".
    EXPECT_EQ(SectionViewModels::location(u"/home/u1/.cache/x", home), u"~/.cache"_s);
    EXPECT_EQ(SectionViewModels::location(u"/home/u1/x", home), u"~"_s);
    EXPECT_EQ(SectionViewModels::location(u"/home/u10/x", home), u"/home/u10"_s);
    EXPECT_EQ(SectionViewModels::location(u"/x", home), u"/"_s);
    EXPECT_EQ(SectionViewModels::name(u"/home/u1/.cache/x"), u"x"_s);
}

TEST(SectionViewModelsTest, DatesAreTheEnglishDayOfTheZone) {
    const QTimeZone utc = QTimeZone::utc();
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone samoa("Pacific/Apia");
    // The zones come from the platform's time zone data, so the test stops here rather than
    // compare days in a zone that did not load.
    ASSERT_TRUE(berlin.isValid() && samoa.isValid());
    struct Case {
        std::int64_t secs;
        const QTimeZone* zone;
        QString shown;
    };
    const Case cases[] = {
        {0, &utc, u"Jan 1, 1970"_s},
        {1'709'164'800, &utc, u"Feb 29, 2024"_s},
        {1'735'689'599, &utc, u"Dec 31, 2024"_s},
        {1'735'689'599, &berlin, u"Jan 1, 2025"_s},  // past midnight there
        {-62'135'596'800, &utc, u"Jan 1, 0001"_s},   // the first year is padded
        {253'402'300'799, &utc, u"Dec 31, 9999"_s},
        {1'325'239'200, &samoa, u"Dec 31, 2011"_s},  // the day the zone skipped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SectionViewModels::date(c.secs, *c.zone), c.shown) << c.secs;
    }
    // Every day of four years, in a zone with daylight saving, reads as the
    // US English locale writes it.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // A step of 25 hours moves the time of day on by one hour each pass, so the days are sampled
    // at changing hours instead of at one fixed time.
    for (std::int64_t secs = 1'577'836'800; secs < 1'704'067'200; secs += 86'400 + 3'600) {
        const QString expected =
            english.toString(QDateTime::fromSecsSinceEpoch(secs, berlin).date(), u"MMM d, yyyy"_s);
        ASSERT_EQ(SectionViewModels::date(secs, berlin), expected) << secs;
    }
}

TEST(SectionViewModelsTest, DayTextsAgreeWithTheZoneAcrossItsChanges) {
    // Zones whose offsets change by an hour, by half an hour, by a whole
    // day, at local midnight, and not at all; times in no order, around
    // every change and far from any.
    const char* const zones[] = {"Europe/Berlin",     "Australia/Lord_Howe", "Pacific/Apia",
                                 "America/Sao_Paulo", "America/St_Johns",    "UTC"};
    std::vector<std::int64_t> times;
    // Steps of about 90 days spread samples from before 1970 to beyond 2030. The list below adds
    // both sides of the epoch, the last second before Berlin's spring change of 2024 and the
    // change itself, and the far ends of the four-digit years.
    for (std::int64_t secs = -2'300'000'000; secs < 2'200'000'000; secs += 7'777'777) times.push_back(secs);
    for (const std::int64_t secs :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1'711'846'799}, std::int64_t{1'711'846'800},
          std::int64_t{-62'135'596'800}, std::int64_t{253'402'300'799}})
        times.push_back(secs);
    for (const char* name : zones) {
        const QTimeZone zone(name);
        ASSERT_TRUE(zone.isValid()) << name;
        // Each zone works on its own copy, because the times added below belong to that zone's
        // changes alone.
        std::vector<std::int64_t> cases = times;
        const QDateTime from = QDateTime::fromSecsSinceEpoch(946'684'800, Qt::UTC);
        for (const QTimeZone::OffsetData& change :
             zone.transitions(from, QDateTime::fromSecsSinceEpoch(1'893'456'000, Qt::UTC))) {
            const std::int64_t at = change.atUtc.toSecsSinceEpoch();
            // The offsets straddle the change by a second, by half an hour or an hour, and by
            // about a day, so a day text kept from one side would show up as wrong on the other.
            // UTC has no changes and adds nothing here.
            for (const std::int64_t step : {-86'400, -3'601, -1, 0, 1, 1'800, 3'600, 86'399})
                cases.push_back(at + step);
        }
        // One object answers for the whole list, so whatever it keeps from one call is put to the
        // test by the next; a new object per time would not show a stale answer.
        SectionViewModels::DayTexts days(zone);
        for (const std::int64_t secs : cases) {
            ASSERT_EQ(days(secs), SectionViewModels::date(secs, zone)) << name << " " << secs;
        }
        // Backwards too: the kept span must not answer for times before it.
        SectionViewModels::DayTexts backwards(zone);
        for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
            ASSERT_EQ(backwards(*it), SectionViewModels::date(*it, zone)) << name << " " << *it;
        }
    }
}

TEST(SectionViewModelsTest, CountsAreCappedAndNounsAgree) {
    EXPECT_EQ(SectionViewModels::count(1234567), u"1,234,567"_s);
    // The largest unsigned value is shown as the largest signed 64-bit one, so a huge count is
    // capped and does not turn negative.
    EXPECT_EQ(SectionViewModels::count(std::numeric_limits<std::uint64_t>::max()),
              u"9,223,372,036,854,775,807"_s);
    // The nouns carry their own leading space, and only a count of exactly one takes the singular;
    // zero reads as a plural.
    EXPECT_EQ(SectionViewModels::counted(0, u" item"_s, u" items"_s), u"0 items"_s);
    EXPECT_EQ(SectionViewModels::counted(1, u" item"_s, u" items"_s), u"1 item"_s);
    EXPECT_EQ(SectionViewModels::counted(1000, u" item"_s, u" items"_s), u"1,000 items"_s);
}

TEST(SectionViewModelsTest, CleanupKinds) {
    const std::pair<std::string, QString> cases[] = {
        {"caches.user", u"App caches"_s},
        {"dev.xcode.derived", u"Xcode build data"_s},
        {"dev.xcode.archives", u"Xcode archives"_s},
        {"dev.npm.cache", u"npm cache"_s},
        {"dev.pnpm.store", u"pnpm store"_s},
        {"dev.gradle.caches", u"Gradle caches"_s},
        {"dev.cargo.registry", u"Cargo registry"_s},
        {"dev.cargo.target", u"Rust build output"_s},
        {"dev.gradle.build", u"Gradle build output"_s},
        {"selected.large_old", u"Large & old files"_s},
        {"selected.duplicates", u"Duplicate copies"_s},
        {"Caches.user", u"Other"_s},
        {"dev.cargo", u"Other"_s},
        {"", u"Other"_s},
    };
    // Rules match whole and by exact case: "Caches.user" and the bare prefix "dev.cargo" both fall
    // to "Other".
    for (const auto& [rule, kind] : cases) EXPECT_EQ(TableSortKeys::cleanupKind(rule), kind) << rule;
}

// The cleanup table sorted through the shared ordering by each of its
// columns; ties and missing keys fall back to the item identifier.
TEST(SectionViewModelsTest, SortsCleanupRowsByTheChosenColumn) {
    const QString home = u"/home/u1"_s;
    // The rows start in the order c, a, b, which is neither the identifier order nor its reverse,
    // so an unsorted result can be told from one sorted by identifier. Rows a and b share a size
    // to force a tie.
    const std::vector<CleanupCandidate> rows{
        {.itemId = "c",
         .ruleId = "dev.cargo.target",
         .displayPath = "/home/u1/src/b/target",
         .allocatedBytes = 300},
        {.itemId = "a", .ruleId = "caches.user", .displayPath = "/home/u1/.cache/pip", .allocatedBytes = 100},
        {.itemId = "b", .ruleId = "dev.npm.cache", .displayPath = "/srv/npm", .allocatedBytes = 100},
    };
    const auto order = [&](const TableSortSession& sorts) {
        const std::vector<CleanupCandidate> sorted = SectionViewModels::sortRows<CleanupCandidate>(
            rows, sorts, ResultTable::cleanup, std::nullopt,
            [](const CleanupCandidate& row) { return QString::fromStdString(row.itemId); },
            [&](const CleanupCandidate& row, ResultTableColumn column) {
                // The location order depends on the home: by full paths the rows would run a, c,
                // b, but with "~" for the home "/srv" comes first and gives b, a, c.
                return TableSortKeys::liveCleanup(row, column, home);
            });
        std::string ids;
        for (const CleanupCandidate& row : sorted) ids += row.itemId;
        return ids;
    };

    TableSortSession sorts;
    EXPECT_EQ(order(sorts), "cab") << "without a choice the engine's order stays";
    struct Case {
        ResultTableColumn column;
        std::string ascending;
        std::string descending;
    };
    // In the descending size order, c leads with 300 and the tied rows still run a, b, since the
    // direction does not turn the identifier fallback round. The kind order ignores case: "npm
    // cache" precedes "Rust build output", although a capital R has the lower character code.
    const Case cases[] = {
        {ResultTableColumn::name, "bac", "cab"},      // npm, pip, target
        {ResultTableColumn::size, "abc", "cab"},      // 100 (a), 100 (b), 300: a tie stays by identifier
        {ResultTableColumn::location, "bac", "cab"},  // "/srv", "~/.cache", "~/src/b"
        {ResultTableColumn::kind, "abc", "cba"},      // App caches, npm cache, Rust build output
    };
    for (const Case& test : cases) {
        TableSortSession chosen;
        chosen.activate(test.column, ResultTable::cleanup);
        // The first activation takes the column's own starting direction, so a column that starts
        // descending needs a second one to become ascending. From there one more activation flips
        // either sort of column to descending.
        if (startsDescending(test.column)) chosen.activate(test.column, ResultTable::cleanup);
        EXPECT_EQ(order(chosen), test.ascending) << "column " << static_cast<int>(test.column);
        chosen.activate(test.column, ResultTable::cleanup);
        EXPECT_EQ(order(chosen), test.descending)
            << "column " << static_cast<int>(test.column) << " descending";
    }
    TableSortSession other;
    other.activate(ResultTableColumn::name, ResultTable::large);
    EXPECT_EQ(order(other), "cab") << "another table's choice does not apply";
    TableSortSession unkeyed;
    // The expected order differs from the untouched "cab", so the choice does take effect even
    // though it yields no keys.
    unkeyed.activate(ResultTableColumn::status, ResultTable::cleanup);
    EXPECT_EQ(order(unkeyed), "abc") << "a column without keys orders by identifier";
}

}  // namespace
}  // namespace mvcore
