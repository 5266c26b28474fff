// The order in which a part of a window is read: what its layouts place, as
// they place it (a grid by row, nested layouts in their turn), whatever
// order the controls were built in; what no layout places after it, in the
// order the chain gives it; and only the controls that take focus.
#include <gtest/gtest.h>

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <vector>

#include "MVFeatures/kit/ReadingOrder.h"

namespace mvfeatures {
namespace {

QStringList readingNames(const std::vector<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* widget : widgets) names.append(widget->objectName());
    return names;
}

QPushButton* readingButton(const char* name, QWidget* parent) {
    auto* made = new QPushButton(QString::fromLatin1(name), parent);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

TEST(ReadingOrder, FollowsTheLayoutsWhateverOrderTheControlsWereBuiltIn) {
    QWidget window;
    auto* page = new QWidget(&window);
    auto* column = new QVBoxLayout(page);
    // Built last, placed first: a status line's button.
    auto* statusRow = new QHBoxLayout;
    column->addLayout(statusRow);
    // A grid filled from its last row up.
    auto* grid = new QGridLayout;
    column->addLayout(grid);
    grid->addWidget(readingButton("grid-1-1", page), 1, 1);
    grid->addWidget(readingButton("grid-1-0", page), 1, 0);
    grid->addWidget(readingButton("grid-0-1", page), 0, 1);
    grid->addWidget(readingButton("grid-0-0", page), 0, 0);
    // A text takes no focus.
    column->addWidget(new QLabel(QStringLiteral("Note"), page));
    auto* row = new QWidget(page);
    auto* line = new QHBoxLayout(row);
    line->addWidget(readingButton("row-left", row));
    line->addWidget(readingButton("row-right", row));
    column->addWidget(row);
    statusRow->addWidget(readingButton("status", page));
    // Placed by hand, over the page: after what the layouts place, in the
    // chain's order.
    auto* second = readingButton("overlay-second", page);
    auto* first = readingButton("overlay-first", page);
    QWidget::setTabOrder(first, second);

    EXPECT_EQ(readingNames(mvReadingOrder({page})),
              (QStringList{"status", "grid-0-0", "grid-0-1", "grid-1-0", "grid-1-1", "row-left", "row-right",
                           "overlay-first", "overlay-second"}));
    // Parts in turn.
    EXPECT_EQ(readingNames(mvReadingOrder({row, grid->itemAtPosition(0, 0)->widget()})),
              (QStringList{"row-left", "row-right", "grid-0-0"}));
}

// A canvas that takes no focus, placed by hand with a button below it: its
// tiles, chained before the button, are read before it, wherever the canvas
// itself stands in the chain (only controls are moved there, so a container
// keeps the place it was built at).
TEST(ReadingOrder, ACanvasIsReadWhereItsFirstTileIsChained) {
    QWidget window;
    auto* page = new QWidget(&window);
    QPushButton* head = readingButton("head", page);
    readingButton("below", page);
    auto* canvas = new QWidget(page);
    QPushButton* firstTile = readingButton("tile-1", canvas);
    QPushButton* secondTile = readingButton("tile-2", canvas);
    QWidget::setTabOrder(head, firstTile);
    QWidget::setTabOrder(firstTile, secondTile);
    ASSERT_EQ(secondTile->nextInFocusChain()->objectName(), QStringLiteral("below"));

    EXPECT_EQ(readingNames(mvReadingOrder({page})), (QStringList{"head", "tile-1", "tile-2", "below"}));
    // A container with no control in it keeps its own place.
    new QWidget(page);
    readingButton("after", page);
    EXPECT_EQ(readingNames(mvReadingOrder({page})),
              (QStringList{"head", "tile-1", "tile-2", "below", "after"}));
}

}  // namespace
}  // namespace mvfeatures
