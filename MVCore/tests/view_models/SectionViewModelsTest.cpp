#include <gtest/gtest.h>

#include <QString>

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
    for (const auto& [path, shown] : cases) EXPECT_EQ(SectionViewModels::tilde(path, home), shown) << path.toStdString();
    EXPECT_EQ(SectionViewModels::tilde(u"/home/u1/x", u""), u"/home/u1/x"_s)
        << "an unknown home leaves every path as it is";

    EXPECT_EQ(SectionViewModels::location(u"/home/u1/.cache/x", home), u"~/.cache"_s);
    EXPECT_EQ(SectionViewModels::location(u"/home/u1/x", home), u"~"_s);
    EXPECT_EQ(SectionViewModels::location(u"/home/u10/x", home), u"/home/u10"_s);
    EXPECT_EQ(SectionViewModels::location(u"/x", home), u"/"_s);
    EXPECT_EQ(SectionViewModels::name(u"/home/u1/.cache/x"), u"x"_s);
}

TEST(SectionViewModelsTest, CountsAreCappedAndNounsAgree) {
    EXPECT_EQ(SectionViewModels::count(1234567), u"1,234,567"_s);
    EXPECT_EQ(SectionViewModels::count(std::numeric_limits<std::uint64_t>::max()), u"9,223,372,036,854,775,807"_s);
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
    for (const auto& [rule, kind] : cases) EXPECT_EQ(TableSortKeys::cleanupKind(rule), kind) << rule;
}

// The cleanup table sorted through the shared ordering by each of its
// columns; ties and missing keys fall back to the item identifier.
TEST(SectionViewModelsTest, SortsCleanupRowsByTheChosenColumn) {
    const QString home = u"/home/u1"_s;
    const std::vector<CleanupCandidate> rows{
        {.itemId = "c", .ruleId = "dev.cargo.target", .displayPath = "/home/u1/src/b/target", .allocatedBytes = 300},
        {.itemId = "a", .ruleId = "caches.user", .displayPath = "/home/u1/.cache/pip", .allocatedBytes = 100},
        {.itemId = "b", .ruleId = "dev.npm.cache", .displayPath = "/srv/npm", .allocatedBytes = 100},
    };
    const auto order = [&](const TableSortSession& sorts) {
        const std::vector<CleanupCandidate> sorted = SectionViewModels::sortRows<CleanupCandidate>(
            rows, sorts, ResultTable::cleanup, std::nullopt,
            [](const CleanupCandidate& row) { return QString::fromStdString(row.itemId); },
            [&](const CleanupCandidate& row, ResultTableColumn column) {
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
    const Case cases[] = {
        {ResultTableColumn::name, "bac", "cab"},      // npm, pip, target
        {ResultTableColumn::size, "abc", "cab"},      // 100 (a), 100 (b), 300: a tie stays by identifier
        {ResultTableColumn::location, "bac", "cab"},  // "/srv", "~/.cache", "~/src/b"
        {ResultTableColumn::kind, "abc", "cba"},      // App caches, npm cache, Rust build output
    };
    for (const Case& test : cases) {
        TableSortSession chosen;
        chosen.activate(test.column, ResultTable::cleanup);
        if (startsDescending(test.column)) chosen.activate(test.column, ResultTable::cleanup);
        EXPECT_EQ(order(chosen), test.ascending) << "column " << static_cast<int>(test.column);
        chosen.activate(test.column, ResultTable::cleanup);
        EXPECT_EQ(order(chosen), test.descending) << "column " << static_cast<int>(test.column) << " descending";
    }
    TableSortSession other;
    other.activate(ResultTableColumn::name, ResultTable::large);
    EXPECT_EQ(order(other), "cab") << "another table's choice does not apply";
    TableSortSession unkeyed;
    unkeyed.activate(ResultTableColumn::status, ResultTable::cleanup);
    EXPECT_EQ(order(unkeyed), "abc") << "a column without keys orders by identifier";
}

}  // namespace
}  // namespace mvcore
