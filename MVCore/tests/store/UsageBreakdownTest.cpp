/*
 * Checks how the scanned total is split into labelled parts, one for each of the largest roots and
 * a last one, "Other", for what remains. Most tests go through the local make, which fixes the
 * session and home folder, and compare the whole list of parts, so order, labels and sizes are
 * checked together. The final test calls the label function directly with its own home paths.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "MVCore/store/UsageBreakdown.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using Part = UsageBreakdown::Part;
using Root = UsageBreakdown::Root;

const QString home = QStringLiteral("/home/ada");

// Seven named parts is the default here, so tests with fewer roots see each measured root named
// unless they pass a limit.
std::optional<UsageBreakdown> make(const std::vector<Root>& roots, std::optional<std::uint64_t> total,
                                   int maxNamed = 7) {
    return UsageBreakdown::make(QStringLiteral("s"), roots, total, home, maxNamed);
}

// A missing breakdown and one without parts both come out as an empty list, so tests that must
// tell them apart check has_value themselves.
std::vector<Part> partsOf(const std::optional<UsageBreakdown>& breakdown) {
    return breakdown ? breakdown->parts : std::vector<Part>{};
}

// The roots go in from smallest to largest and must come out the other way round. They add up to
// 4500 of 5000, so "Other" is r2 and r1 plus the 500 that no root accounts for, 800 in all.
TEST(UsageBreakdownTest, NineRootsWithSevenNamedGiveSevenPartsAndOther) {
    std::vector<Root> roots;
    for (int i = 1; i <= 9; ++i) {
        roots.push_back({QStringLiteral("/data/r%1").arg(i), static_cast<std::uint64_t>(i * 100)});
    }
    const auto breakdown = make(roots, 5000);
    ASSERT_TRUE(breakdown.has_value());
    EXPECT_EQ(breakdown->sessionID, QStringLiteral("s"));
    EXPECT_EQ(breakdown->parts, (std::vector<Part>{{"r9", 900},
                                                   {"r8", 800},
                                                   {"r7", 700},
                                                   {"r6", 600},
                                                   {"r5", 500},
                                                   {"r4", 400},
                                                   {"r3", 300},
                                                   {"Other", 200 + 100 + 500}}))
        << "the two smallest plus the rest";
    // The sum includes "Other", which brings it back to the total.
    EXPECT_EQ(breakdown->scannedBytes(), 5000u);
}

TEST(UsageBreakdownTest, NoBreakdownWhenTheFiguresCannotBeShares) {
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(make({{"/a", 1}}, std::nullopt), std::nullopt) << "no total";
    EXPECT_EQ(make({}, 100), std::nullopt) << "no roots";
    EXPECT_EQ(make({{"/a", 60}, {"/b", 50}}, 100), std::nullopt) << "more than the total";
    // In 64 bits this sum wraps to 0, which would pass a plain comparison with the total, so the
    // overflow has to be noticed while adding.
    EXPECT_EQ(make({{"/a", largest}, {"/b", 1}}, largest), std::nullopt) << "beyond 64 bits";
    EXPECT_TRUE(make({{"/a", largest - 1}, {"/b", 1}}, largest).has_value()) << "exactly 64 bits";
}

// A root without a size gets no part of its own, and its bytes stay in the remainder: with 300
// measured out of 1000, "Other" is 700.
TEST(UsageBreakdownTest, UnmeasuredRootsGoToOther) {
    EXPECT_EQ(partsOf(make({{"/a", std::nullopt}, {"/b", std::nullopt}}, 750)),
              (std::vector<Part>{{"Other", 750}}));
    const auto empty = make({{"/a", std::nullopt}}, 0);
    ASSERT_TRUE(empty.has_value()) << "a total of 0 gives a breakdown without parts";
    EXPECT_TRUE(empty->parts.empty());
    EXPECT_EQ(empty->scannedBytes(), 0u);
    EXPECT_EQ(partsOf(make({{"/a", 300}, {"/b", std::nullopt}}, 1000)),
              (std::vector<Part>{{"a", 300}, {"Other", 700}}));
}

TEST(UsageBreakdownTest, EqualSizesAreOrderedByLabelWhateverTheInputOrder) {
    // Both strings look the same on screen. The composed one starts with U+00E9, which sorts after
    // "z", while the decomposed one starts with a plain "e", which would sort before it.
    const QString composed = QStringLiteral("\u00e9t\u00e9");
    const QString decomposed = QStringLiteral("e\u0301te\u0301");
    const std::vector<Part> expected = {{"alpha", 10}, {"zeta", 10}, {composed, 10}};
    EXPECT_EQ(partsOf(make({{"/z/zeta", 10}, {"/x/" + composed, 10}, {"/y/alpha", 10}}, 30)), expected);
    EXPECT_EQ(partsOf(make({{"/x/" + composed, 10}, {"/y/alpha", 10}, {"/z/zeta", 10}}, 30)), expected);
    // A decomposed label sorts as its composed form (after "zeta", not
    // before it) and is shown as it came.
    EXPECT_EQ(partsOf(make({{"/x/" + decomposed, 10}, {"/z/zeta", 10}, {"/y/alpha", 10}}, 30)),
              (std::vector<Part>{{"alpha", 10}, {"zeta", 10}, {decomposed, 10}}));
}

// Numbers are given after sorting by size, so the largest "Projects" keeps the bare name whatever
// its place in the input. The root label "other" differs in case from the remainder's "Other" and
// neither gets a number.
TEST(UsageBreakdownTest, EqualLabelsAreNumberedAmongTheNamedParts) {
    const std::vector<Root> roots = {
        {"/work/Projects", 300}, {"/home/ada/Projects/", 500}, {"/backup/Projects", 100}, {"/other", 50}};
    EXPECT_EQ(
        partsOf(make(roots, 1000)),
        (std::vector<Part>{
            {"Projects", 500}, {"Projects 2", 300}, {"Projects 3", 100}, {"other", 50}, {"Other", 50}}));
    // With two named parts, "Other" is 1000 - 800 = 200: the roots of 100 and 50 plus the 50
    // outside any root.
    EXPECT_EQ(partsOf(make(roots, 1000, 2)),
              (std::vector<Part>{{"Projects", 500}, {"Projects 2", 300}, {"Other", 200}}))
        << "only the named parts are counted";
}

// Limits of 0 and -3 act like 1, so the largest root is still named and the other 10 bytes go to
// "Other".
TEST(UsageBreakdownTest, ALimitBelowOneNamesOnePart) {
    for (const int limit : {0, -3}) {
        EXPECT_EQ(partsOf(make({{"/a", 10}, {"/b", 20}}, 30, limit)),
                  (std::vector<Part>{{"b", 20}, {"Other", 10}}));
    }
}

// The roots add up to exactly 30, and a remainder of 0 adds no part.
TEST(UsageBreakdownTest, NoOtherWhenTheNamedRootsAccountForTheWholeTotal) {
    EXPECT_EQ(partsOf(make({{"/a", 10}, {"/b", 20}}, 30)), (std::vector<Part>{{"b", 20}, {"a", 10}}));
}

TEST(UsageBreakdownTest, Labels) {
    struct Case {
        QString path;
        QString home;
        QString label;
    };
    // A trailing slash on the root's path is ignored, but one on the home path is not, so that
    // pair falls back to the last path component. The home check comes before the one for "/",
    // which is why "/" reads "Home folder" when it is also the home. Repeated slashes do not
    // produce an empty label: "/a//b//" gives "b".
    const std::vector<Case> cases = {
        {"/home/ada", "/home/ada", "Home folder"},
        {"/home/ada/", "/home/ada", "Home folder"},
        {"/home/ada", "/home/ada/", "ada"},  // the home path is compared as given
        {"/", "/home/ada", "Startup volume"},
        {"/", "/", "Home folder"},
        {"/Volumes/Data", "/home/ada", "Data"},
        {"/Volumes/Data/", "/home/ada", "Data"},
        {"/a//b//", "", "b"},
        {"relative", "", "relative"},
        {"", "/home/ada", ""},
        {"", "", ""},
        {"/home/ada", "", "ada"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsageBreakdown::label(c.path, c.home), c.label) << c.path.toStdString();
}

}  // namespace
}  // namespace mvcore
