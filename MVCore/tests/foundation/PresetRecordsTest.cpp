/*
 * Checks the plain records of the foundation layer: ordering and lookup of tree children, dates
 * parsed from display texts, derived paths and totals, and the raw names of failure kinds. The
 * records are built directly or through their make functions and then only read, so the tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <limits>

#include "MVCore/foundation/PresetRecords.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

TreeNode node(const char* name, std::uint64_t bytes) {
    return TreeNode{.name = name, .size = ByteSize{bytes}};
}

TEST(PresetRecordsTest, TreeNodeChildrenLargestFirstKeepingTiesInOrder) {
    EXPECT_TRUE(node("leaf", 1).sortedChildren().empty());
    // Two children share the name "second", with sizes 9 and 1, so the lookup by name below has to
    // pick between them.
    const TreeNode parent{.name = "root",
                          .size = ByteSize{28},
                          .children = std::vector{node("first", 5), node("second", 9), node("third", 5),
                                                  node("fourth", 9), node("second", 1)}};
    std::vector<QString> names;
    for (const TreeNode& child : parent.sortedChildren()) names.push_back(child.name);
    // Equal sizes keep their given order: "second" before "fourth" at 9, and "first" before
    // "third" at 5.
    EXPECT_EQ(names, (std::vector<QString>{"second", "fourth", "first", "third", "second"}));

    // An assertion that ends the test, since the next line dereferences the pointer.
    ASSERT_NE(parent.child(u"second"), nullptr);
    EXPECT_EQ(parent.child(u"second")->size, ByteSize{9});  // the first of the two
    EXPECT_EQ(parent.child(u"Second"), nullptr);
    EXPECT_EQ(node("leaf", 1).child(u"second"), nullptr);
}

TEST(PresetRecordsTest, DatesAreReadFromTheirTextsAtConstruction) {
    const DuplicateCopy copy = DuplicateCopy::make("~/a.pdf", "Today at 13:48", "someday", true);
    // "someday" can't be read as a date, so the date is empty while the text itself is kept for
    // display.
    EXPECT_EQ(copy.createdDate, std::nullopt);
    EXPECT_TRUE(copy.modifiedDate.has_value());
    EXPECT_EQ(copy.created, QStringLiteral("someday"));
    EXPECT_TRUE(copy.keep);

    const DevItem item = DevItem::make("node_modules", "~/web", "~/web/node_modules", ByteSize{3},
                                       "2 Apr 2024", false, QStringLiteral("hint"));
    EXPECT_TRUE(item.modifiedDate.has_value());
    EXPECT_EQ(item.hint, QStringLiteral("hint"));
}

TEST(PresetRecordsTest, BundlePathTotalsAndFailureKinds) {
    EXPECT_EQ(InstalledApp{.name = "Notes"}.bundlePath(), QStringLiteral("/Applications/Notes.app"));

    EXPECT_EQ(Operation{}.totalSize(), ByteSize::zero);
    // Two halves of 2^63 add up to 2^64, one more than the type holds. The total must stop at the
    // maximum, where plain unsigned addition would wrap round to 0.
    const OperationItem half{.size = ByteSize{1ull << 63}};
    EXPECT_EQ((Operation{.list = {half, half}}.totalSize()),
              ByteSize{std::numeric_limits<std::uint64_t>::max()});

    EXPECT_EQ(fromRawValue<ItemFailure::Kind>(u"skipped"), ItemFailure::Kind::skipped);
    EXPECT_EQ(fromRawValue<ItemFailure::Kind>(u"Error"), std::nullopt);
    EXPECT_EQ(QString(rawValue(ItemFailure::Kind::error)), QStringLiteral("error"));
    EXPECT_EQ(Totals::zero, (Totals{0, ByteSize::zero}));
}

}  // namespace
}  // namespace mvcore
