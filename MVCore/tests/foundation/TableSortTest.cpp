/*
 * Tests how result tables are sorted, from the key of one row to the remembered choice of column.
 * TableSortKeys turns a row and a column into an optional text, number or date, and TableOrdering
 * sorts rows by such keys, with ids settling ties. TableSortSession remembers a column and
 * direction per table and group. A missing key puts a row last in both directions, which is why
 * the key tests check so often whether there is a key at all.
 */
#include <gtest/gtest.h>

#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/foundation/TextComparison.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

// A row of a test table: an id and the key of every sorted column, if any.
struct Row {
    QString id;
    std::optional<TableSortValue> key;
};

// Sorts through TableOrdering and returns just the ids, which is enough to compare orders. It also
// counts the key calls: with a sort given, a key must be read once per row and not in every
// comparison, so the cost of making keys grows only with the number of rows.
std::vector<QString> sortedIds(std::vector<Row> rows, const std::optional<TableSort>& sort) {
    int valueCalls = 0;
    const auto sorted = TableOrdering::sort<Row>(
        rows, sort, [](const Row& row) { return row.id; },
        [&](const Row& row, ResultTableColumn) {
            ++valueCalls;
            return row.key;
        });
    if (sort) {
        EXPECT_EQ(valueCalls, static_cast<int>(rows.size())) << "one key per row and sort";
    }
    std::vector<QString> ids;
    for (const Row& row : sorted) ids.push_back(row.id);
    return ids;
}

TableSortValue text(const char* value) {
    return QString::fromUtf8(value);
}
TableSortValue number(std::uint64_t value) {
    return value;
}

TEST(TableOrderingTest, WithoutASortTheRowsStayAsGiven) {
    const std::vector<Row> rows = {{"c", number(1)}, {"a", std::nullopt}, {"b", number(3)}};
    EXPECT_EQ(sortedIds(rows, std::nullopt), (std::vector<QString>{"c", "a", "b"}));
}

TEST(TableOrderingTest, MissingKeysGoLastInBothDirectionsAndIdsBreakTiesAscending) {
    const std::vector<Row> rows = {
        {"m2", std::nullopt}, {"b", number(5)}, {"m1", std::nullopt}, {"a", number(5)}, {"c", number(9)},
    };
    EXPECT_EQ(sortedIds(rows, TableSort(ResultTableColumn::size, false)),
              (std::vector<QString>{"a", "b", "c", "m1", "m2"}));
    // Descending turns the keys alone. c with 9 moves ahead of the two rows with 5, but a stays
    // before b and m1 before m2; simply reversing the ascending result would give m2, m1, c, b, a.
    EXPECT_EQ(sortedIds(rows, TableSort(ResultTableColumn::size, true)),
              (std::vector<QString>{"c", "a", "b", "m1", "m2"}));
}

TEST(TableOrderingTest, TextKeysCompareCaseAccentAndNumberAware) {
    const std::vector<Row> rows = {
        {"1", text("file10")}, {"2", text("File9")}, {"3", text("b")},
        {"5", text("École")},  {"4", text("ecole")}, {"6", text("file 2")},
    };
    // ecole and École fold alike, so their ids decide; file9 before file10.
    EXPECT_EQ(sortedIds(rows, TableSort(ResultTableColumn::name)),
              (std::vector<QString>{"3", "4", "5", "6", "2", "1"}));
    // The tie doesn't turn with the direction: ecole and École keep the order of their ids, 4 then
    // 5, while the rows around them change ends.
    EXPECT_EQ(sortedIds(rows, TableSort(ResultTableColumn::name, true)),
              (std::vector<QString>{"1", "2", "6", "4", "5", "3"}));
}

TEST(TableOrderingTest, DateKeysAndIdsInScalarOrder) {
    const Date early{std::chrono::seconds{100}};
    const Date late{std::chrono::seconds{200}};
    const std::vector<Row> rows = {{"x", late}, {"y", early}, {"w", late}};
    // Without a direction the sort takes the column's own, and modified starts descending. The two
    // later rows therefore lead, w before x by id, and the earlier y comes last.
    EXPECT_EQ(sortedIds(rows, TableSort(ResultTableColumn::modified)), (std::vector<QString>{"w", "x", "y"}));
    // Ids order by scalar, so a character beyond the 16-bit range comes after
    // U+FFFD although its first UTF-16 unit is smaller.
    const std::vector<Row> ids = {{QString::fromUtf8("\U0001F600"), std::nullopt},
                                  {QString::fromUtf8("\uFFFD"), std::nullopt}};
    // Both keys are missing, so the ids alone decide. U+1F600 is stored as D83D DE00, and a
    // comparison by 16-bit units would put D83D before FFFD, the reverse of this order.
    EXPECT_EQ(sortedIds(ids, TableSort(ResultTableColumn::name)),
              (std::vector<QString>{QString::fromUtf8("\uFFFD"), QString::fromUtf8("\U0001F600")}));
}

TEST(TextComparisonTest, NaturalComparisonDoesNotFollowTheLocale) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Runs of digits compare by value, so 99 comes before 100, and leading zeros don't count, so
    // 007 equals 7. An order of 0 means alike, not identical: a caller that needs a fixed order
    // has to add a tie-break, as the table sort does with ids.
    const Case cases[] = {
        {"File9", "file10", -1},
        {"file10", "File9", 1},
        {"École", "ecole", 0},
        {"ÉCOLE", "école", 0},
        {"straße", "STRASSE", 0},
        {"Istanbul", "istanbul", 0},  // no Turkish dotless i, whatever the locale
        {"file007", "file7", 0},
        {"file7", "file08", -1},
        {"a", "ab", -1},
        {"99 red", "100 blue", -1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const int order = TextComparison::compareNaturally(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // Reduces the result to -1, 0 or 1, since only its sign matters here and not its size.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(TextComparison::foldedText(u"Ångström"), QStringLiteral("angstrom"));
}

TEST(TableSortTest, ColumnsAndTablesReadOnlyTheirRawValuesAndKnowTheirDirection) {
    EXPECT_EQ(fromRawValue<ResultTableColumn>(u"percent"), ResultTableColumn::percent);
    // Raw values match with their case, so a capital letter is enough to be refused.
    EXPECT_EQ(fromRawValue<ResultTableColumn>(u"Percent"), std::nullopt);
    EXPECT_EQ(fromRawValue<ResultTable>(u"duplicateCopies"), ResultTable::duplicateCopies);
    EXPECT_EQ(allCases<ResultTable>().size(), 9u);
    // The loop below pairs column i with entry i of the list, so a case added or moved in the enum
    // has to be added or moved there too. The assertion ends the test before a shorter enum could
    // be indexed past its end.
    ASSERT_EQ(allCases<ResultTableColumn>().size(), 16u);

    // Sizes, counts, percentages and dates start descending, which puts the largest or latest
    // first; the columns of words start ascending.
    const std::vector<std::pair<const char*, bool>> columns = {
        {"name", false},      {"size", true},      {"status", false}, {"location", false},
        {"app", false},       {"match", false},    {"kind", false},   {"modified", true},
        {"opened", true},     {"installed", true}, {"created", true}, {"date", true},
        {"operation", false}, {"count", true},     {"result", false}, {"percent", true},
    };
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ResultTableColumn column = allCases<ResultTableColumn>()[i];
        EXPECT_EQ(QString(rawValue(column)), QString::fromLatin1(columns[i].first));
        EXPECT_EQ(startsDescending(column), columns[i].second) << columns[i].first;
        EXPECT_EQ(TableSort(column).descending, columns[i].second);
    }
}

TEST(TableSortSessionTest, ActivateTogglesOrStartsTheColumnsOwnDirectionPerTableAndGroup) {
    TableSortSession session;
    int changes = 0;
    QObject::connect(&session, &TableSortSession::changed, [&] { ++changes; });
    EXPECT_EQ(session.sort(ResultTable::large), std::nullopt);

    // A newly chosen column starts in its own direction, descending for size. Choosing it again
    // flips it, and a change to name starts ascending whatever direction size was left in. Each of
    // the three calls signals once.
    session.activate(ResultTableColumn::size, ResultTable::large);
    EXPECT_EQ(session.sort(ResultTable::large), TableSort(ResultTableColumn::size, true));
    session.activate(ResultTableColumn::size, ResultTable::large);
    EXPECT_EQ(session.sort(ResultTable::large), TableSort(ResultTableColumn::size, false));
    session.activate(ResultTableColumn::name, ResultTable::large);
    EXPECT_EQ(session.sort(ResultTable::large), TableSort(ResultTableColumn::name, false));
    EXPECT_EQ(changes, 3);

    // A group has a sort of its own: the one set for g1 shows neither in g2, nor in the same table
    // asked without a group, nor in another table.
    session.activate(ResultTableColumn::created, ResultTable::duplicateCopies, QStringLiteral("g1"));
    EXPECT_EQ(session.sort(ResultTable::duplicateCopies, QStringLiteral("g1")),
              TableSort(ResultTableColumn::created, true));
    EXPECT_EQ(session.sort(ResultTable::duplicateCopies, QStringLiteral("g2")), std::nullopt);
    EXPECT_EQ(session.sort(ResultTable::duplicateCopies), std::nullopt);
    EXPECT_EQ(session.sort(ResultTable::large), TableSort(ResultTableColumn::name, false));
}

TEST(TableSortKeysTest, PresetTables) {
    const TreeNode node{.name = "Library", .size = ByteSize{42}};
    // The percent key is the plain size, since parts of one whole have the same order by size as
    // by share.
    EXPECT_EQ(TableSortKeys::presetAnalysis(node, ResultTableColumn::percent), number(42));
    EXPECT_EQ(TableSortKeys::presetAnalysis(node, ResultTableColumn::name), text("Library"));

    InstalledApp app{.id = "notes", .name = "Notes", .size = ByteSize{7}, .lts = 20260921};
    EXPECT_EQ(TableSortKeys::presetApps(app, ResultTableColumn::location), text("Applications"));
    EXPECT_TRUE(TableSortKeys::presetApps(app, ResultTableColumn::opened).has_value());
    // A value of 0 gives no key, so the app goes last in both directions instead of counting as
    // the one opened longest ago.
    app.lts = 0;
    EXPECT_EQ(TableSortKeys::presetApps(app, ResultTableColumn::opened), std::nullopt);

    const Leftover leftover{.name = "cache", .app = "Old", .path = "~/Library/Caches/old", .sure = false};
    EXPECT_EQ(TableSortKeys::presetLeftovers(leftover, ResultTableColumn::match), text("Possible"));

    const DuplicateCopy copy = DuplicateCopy::make("~/Documents/a.pdf", "Today", "bad date", false);
    // The location is the path up to and including its last slash. A bare file name therefore
    // gives an empty text, which is still a key, whereas an unreadable date gives none.
    EXPECT_EQ(TableSortKeys::presetDuplicateCopies(copy, ResultTableColumn::location), text("~/Documents/"));
    EXPECT_EQ(TableSortKeys::presetDuplicateCopies(copy, ResultTableColumn::created), std::nullopt);
    EXPECT_EQ(TableSortKeys::presetDuplicateCopies(DuplicateCopy::make("a.pdf", "", "", true),
                                                   ResultTableColumn::location),
              text(""));
}

TEST(TableSortKeysTest, LiveTables) {
    mvengine::LeftoverRow row;
    row.displayPath = "/home/u/Library/Caches/com.old.app/";
    // The slash at the end of the path is passed over; otherwise the last part, and so the name,
    // would be empty.
    EXPECT_EQ(TableSortKeys::liveLeftovers(row, ResultTableColumn::name), text("com.old.app"));
    // The app key falls back in steps: the app's name, then the matched bundle id, then a fixed
    // text, so it isn't missing even when nothing is known.
    EXPECT_EQ(TableSortKeys::liveLeftovers(row, ResultTableColumn::app), text("Unknown app"));
    row.matchedBundleId = "com.old.app";
    EXPECT_EQ(TableSortKeys::liveLeftovers(row, ResultTableColumn::app), text("com.old.app"));
    row.appName = "Old App";
    EXPECT_EQ(TableSortKeys::liveLeftovers(row, ResultTableColumn::app), text("Old App"));
    row.confidence = mvengine::AppsLeftoverConfidence::Confirmed;
    EXPECT_EQ(TableSortKeys::liveLeftovers(row, ResultTableColumn::match), text("Confirmed"));

    mvengine::InstalledAppRow app;
    app.name = "Editor";
    app.installedUnix = 86'400;
    const QString open = QStringLiteral("Open now");
    const QString place = QStringLiteral("System");
    EXPECT_EQ(TableSortKeys::liveApps(app, ResultTableColumn::name, open, place), text("Editor"));
    // Size and last opening were not set on this row, so they give no key.
    EXPECT_EQ(TableSortKeys::liveApps(app, ResultTableColumn::size, open, place), std::nullopt);
    EXPECT_EQ(TableSortKeys::liveApps(app, ResultTableColumn::opened, open, place), std::nullopt);
    EXPECT_EQ(TableSortKeys::liveApps(app, ResultTableColumn::installed, open, place),
              std::optional<TableSortValue>(dateFromSeconds(86'400)));
    // The texts for status and location are the caller's own, returned as they were passed in.
    EXPECT_EQ(TableSortKeys::liveApps(app, ResultTableColumn::status, open, place), text("Open now"));
    EXPECT_EQ(TableSortKeys::liveApps(app, ResultTableColumn::location, open, place), text("System"));
    EXPECT_EQ(TableSortKeys::liveApps(app, ResultTableColumn::kind, open, place), std::nullopt);

    mvengine::ScanItem unmeasured;
    unmeasured.displayPath = "/data";
    EXPECT_EQ(TableSortKeys::liveAnalysis(unmeasured, ResultTableColumn::size), std::nullopt);
    EXPECT_EQ(TableSortKeys::liveAnalysis(unmeasured, ResultTableColumn::location), text("/data"));

    const QString home = QStringLiteral("/home/u");
    // The location is the parent folder, with the home folder written as ~. The home has to match
    // whole path parts: /home/user2 begins with the letters of /home/u but isn't inside it, so it
    // stays unshortened.
    EXPECT_EQ(TableSortKeys::cleanupLocation(u"/home/u/cache", home), QStringLiteral("~"));
    EXPECT_EQ(TableSortKeys::cleanupLocation(u"/home/u/.cache/pip/wheels", home),
              QStringLiteral("~/.cache/pip"));
    EXPECT_EQ(TableSortKeys::cleanupLocation(u"/home/user2/x", home), QStringLiteral("/home/user2"));
    EXPECT_EQ(TableSortKeys::cleanupLocation(u"/tmp", home), QStringLiteral("/"));
}

}  // namespace
}  // namespace mvcore
