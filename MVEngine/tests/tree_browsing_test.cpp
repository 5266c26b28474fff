/*
 * Pins the names of sorts, top lists and content categories, the numeric order of the categories,
 * and the comparison of allocation amounts by case as well as by bytes.
 */
#include "MVEngine/TreeBrowsing.h"

#include <gtest/gtest.h>

#include <string_view>

namespace mvengine {
namespace {

TEST(TreeBrowsingTest, CursorNamesOfSortsAndTopLists) {
    EXPECT_EQ(sortName(ChildSort::Size), "size");
    EXPECT_EQ(sortName(ChildSort::Name), "name");
    EXPECT_EQ(sortName(ChildSort::Modified), "modified");
    EXPECT_EQ(scopeKey(TopKind::Files), "top-files");
    EXPECT_EQ(scopeKey(TopKind::Directories), "top-dirs");
}

TEST(TreeBrowsingTest, CategoriesInFixedOrderWithStoredNames) {
    constexpr std::string_view expected[] = {"System",    "Apps",      "Caches", "Developer", "Documents",
                                             "Media",     "Downloads", "Trash",  "AppData",   "Unclassified"};
    // Stops the test on a count mismatch, since the loop indexes both arrays with the same i.
    ASSERT_EQ(std::size(allContentCategories), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Each category's numeric value must equal its position, so Caches is 2 and Trash is 7;
        // inserting a category in the middle shifts those after it and fails here.
        EXPECT_EQ(static_cast<std::size_t>(allContentCategories[i]), i) << "declaration order";
        EXPECT_EQ(storedName(allContentCategories[i]), expected[i]);
    }
    EXPECT_EQ(allContentCategories[std::size(allContentCategories) - 1], ContentCategory::Unclassified);
}

TEST(TreeBrowsingTest, AllocationAmountsCompareCaseAndBytes) {
    const AllocationAmount measured = AllocationAmountMeasured{.bytes = 4096};
    EXPECT_EQ(measured, AllocationAmount{AllocationAmountMeasured{.bytes = 4096}});
    // The same 4096 bytes under another case must differ: an estimate is not a measurement.
    EXPECT_NE(measured, AllocationAmount{AllocationAmountEstimated{.bytes = 4096}});
    EXPECT_NE(measured, AllocationAmount{AllocationAmountMeasured{.bytes = 512}});
    EXPECT_NE(measured, AllocationAmount{AllocationAmountUnavailable{}});
}

}  // namespace
}  // namespace mvengine
