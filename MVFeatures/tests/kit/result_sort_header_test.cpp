// Sort captions bound to a real TableSortSession: what each caption shows
// follows the session's descriptor for its table and group, a click runs
// the screen's hook before the session changes, and the identifier and
// hint are the caption's own.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>

#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/TableSortSession.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "kit/kit_test_support.h"
#include "support/input.h"

namespace mvfeatures {
namespace {

using mvcore::ResultTable;
using mvcore::ResultTableColumn;
using mvcore::TableSort;
using mvcore::TableSortSession;

// Clicks and keys are sent to real sort captions, and the tests then read both the session and
// what the captions show. A fixture joins a name and a size caption to one session, so sorting by
// one must also change the other. Each hook notes the session's sort at the moment it runs, which
// is how the tests tell that it comes before the change. The hooks read the large table without a
// group whatever the constructor was given, so their notes follow the captions only with the
// default arguments.
struct Captions {
    explicit Captions(std::optional<QString> group = std::nullopt, ResultTable table = ResultTable::large)
        : name(session, table, ResultTableColumn::name, QStringLiteral("Name"), group, false, 12,
               [this] { seenBeforeSort.push_back(session.sort(ResultTable::large, std::nullopt)); }),
          size(session, table, ResultTableColumn::size, QStringLiteral("Size"), group, true, 12,
               [this] { seenBeforeSort.push_back(session.sort(ResultTable::large, std::nullopt)); }) {}

    // The session and the notes stand before the captions because members are built in this order
    // and destroyed in reverse. The captions take the session in their constructor and their hooks
    // use both, so neither may outlive them.
    TableSortSession session;
    std::vector<std::optional<TableSort>> seenBeforeSort;
    ResultSortHeader name;
    ResultSortHeader size;
};

// Goes through the accessibility interface, so the tests compare the words a screen reader is
// given and not the widget's internal state.
QString valueOf(ResultSortHeader& header) {
    return QAccessible::queryAccessibleInterface(&header)->text(QAccessible::Value);
}

TEST(ResultSortHeader, ShowsTheSessionsSortAndChangesItOnClick) {
    Captions captions;
    EXPECT_EQ(valueOf(captions.name), "Not sorted");
    EXPECT_EQ(valueOf(captions.size), "Not sorted");
    EXPECT_EQ(captions.size.arrow(), std::nullopt);

    // The first click on an unsorted size column sorts descending, which is the true in TableSort.
    // The next click on the same caption only flips that flag.
    mvdesign::testing::click(&captions.size);
    EXPECT_EQ(captions.session.sort(ResultTable::large), TableSort(ResultTableColumn::size, true));
    EXPECT_TRUE(captions.size.active());
    EXPECT_EQ(valueOf(captions.size), "descending");
    EXPECT_EQ(captions.size.arrow(), mvdesign::MVIcon::arrow_downward);

    mvdesign::testing::click(&captions.size);
    EXPECT_EQ(captions.session.sort(ResultTable::large), TableSort(ResultTableColumn::size, false));
    EXPECT_EQ(valueOf(captions.size), "ascending");
    EXPECT_EQ(captions.size.arrow(), mvdesign::MVIcon::arrow_upward);

    // A change of column starts in the new column's own direction. Name would come out ascending
    // even if size had been left descending, as the inactive captions in the last test show.
    mvdesign::testing::click(&captions.name);
    EXPECT_EQ(captions.session.sort(ResultTable::large), TableSort(ResultTableColumn::name, false));
    EXPECT_TRUE(captions.name.active());
    EXPECT_FALSE(captions.size.active());
    // The session holds one sort for this table, so choosing name leaves size with nothing to
    // show. No call is made on the size caption to tell it so.
    EXPECT_EQ(valueOf(captions.size), "Not sorted");
    EXPECT_EQ(valueOf(captions.name), "ascending");
}

TEST(ResultSortHeader, RunsBeforeSortBeforeEveryChange) {
    Captions captions;
    mvdesign::testing::click(&captions.size);
    mvdesign::testing::click(&captions.size);  // only flips the direction
    mvdesign::testing::click(&captions.name);
    // Three clicks leave three notes, each one step behind: nothing, then size descending, then
    // size ascending. The sort by name is missing because it is set after the last hook has run.
    EXPECT_EQ(captions.seenBeforeSort,
              (std::vector<std::optional<TableSort>>{std::nullopt, TableSort(ResultTableColumn::size, true),
                                                     TableSort(ResultTableColumn::size, false)}));
}

TEST(ResultSortHeader, SortingOneGroupLeavesAnotherGroupsCaptions) {
    TableSortSession session;
    ResultSortHeader inA(session, ResultTable::duplicateCopies, ResultTableColumn::size, QStringLiteral("Size"),
                         QStringLiteral("a"), true, 12, {});
    ResultSortHeader inB(session, ResultTable::duplicateCopies, ResultTableColumn::size, QStringLiteral("Size"),
                         QStringLiteral("b"), true, 12, {});
    // Both captions share a session, a table and a column and differ only in the group. The sort
    // must therefore be stored by table and group together, or the click would light up the second
    // caption too.
    mvdesign::testing::click(&inA);
    EXPECT_TRUE(inA.active());
    EXPECT_FALSE(inB.active());
    EXPECT_EQ(session.sort(ResultTable::duplicateCopies, QStringLiteral("b")), std::nullopt);
    // The group is not part of the identifier, so captions of different groups have the same
    // object name. A lookup by name alone cannot tell them apart.
    EXPECT_EQ(inA.objectName(), "sort.duplicateCopies.size");
    EXPECT_EQ(inB.objectName(), "sort.duplicateCopies.size");
}

TEST(ResultSortHeader, IsActivatedBySpaceAndReturn) {
    Captions captions;
    // The key must be accepted as well as acted on. Space counts as the first activation and gives
    // descending, Return as the second and flips it, so both keys take the same path as a click.
    EXPECT_TRUE(testing::sendKey(&captions.size, Qt::Key_Space, {}, QStringLiteral(" ")));
    EXPECT_EQ(captions.session.sort(ResultTable::large), TableSort(ResultTableColumn::size, true));
    EXPECT_TRUE(testing::sendKey(&captions.size, Qt::Key_Return, {}, QStringLiteral("\r")));
    EXPECT_EQ(captions.session.sort(ResultTable::large), TableSort(ResultTableColumn::size, false));
}

TEST(ResultSortHeader, NamesItselfAndHintsWhatItSorts) {
    // Another table than the default shows that the identifier is put together from the table and
    // the column, and not from the title on display.
    Captions captions(std::nullopt, ResultTable::oldFiles);
    EXPECT_EQ(captions.size.objectName(), "sort.oldFiles.size");
    EXPECT_EQ(captions.name.objectName(), "sort.oldFiles.name");
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&captions.size);
    EXPECT_EQ(element->role(), QAccessible::ColumnHeader);
    // The hint is the title with "Sort by " before it, while the name stays the bare title.
    EXPECT_EQ(element->text(QAccessible::Description), "Sort by Size");
    EXPECT_EQ(element->text(QAccessible::Name), "Size");
    EXPECT_FALSE(captions.size.reservesArrowSpace());
    EXPECT_TRUE(captions.size.trailingAligned());
    // With no sort stored, an inactive caption carries its column's own
    // starting direction.
    EXPECT_TRUE(captions.size.descending());
    EXPECT_FALSE(captions.name.descending());
}

}  // namespace
}  // namespace mvfeatures
