// The capped list: it hugs its rows up to the cap, and scrolls only when
// they pass it by more than half a point; rewrapping follows; hairlines
// stand only between rows.
#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetCappedList.h"
#include "kit_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;

// Rows of fixed heights adding up to `total`.
std::function<QWidget*(int)> fixedRows(int count, int total) {
    // The remainder goes to the first rows, one pixel each, so the heights add up exactly. For 97
    // in 4 rows the share is 24 with 1 left over: 25 + 24 + 24 + 24.
    return [count, total](int index) {
        auto* row = new QWidget;
        const int share = total / count + (index < total % count ? 1 : 0);
        row->setFixedHeight(share);
        return row;
    };
}

// Turns the wheel one notch down over the viewport and tells whether the scroll bar moved. Down is
// the direction to try, since a new list starts at the top.
bool wheelScrolls(SheetCappedList& list) {
    QScrollBar* bar = list.scrollArea()->verticalScrollBar();
    const int before = bar->value();
    QWidget* viewport = list.scrollArea()->viewport();
    const QPointF at(10, 10);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    return bar->value() != before;
}

class CappedList : public ::testing::Test {
protected:
    // `rowsTotal` is the height of the whole content, hairlines included. For 4 rows and 100,
    // three hairlines take 3 and the rows share 97. The list gets exactly the height it asks for
    // at a width of 300.
    SheetCappedList* place(int count, int rowsTotal, const QString& name) {
        window = lightWindow({320, 220});
        // One separator per gap: the rows' own heights make up the rest.
        const int separators = std::max(0, count - 1);
        list = new SheetCappedList(count, 160, 8, std::nullopt, fixedRows(count, rowsTotal - separators),
                                   window.get());
        list->setGeometry(10, 10, 300, list->heightForWidth(300));
        window->show();
        mvdesign::testing::grab(*window, name);
        return list;
    }

    std::unique_ptr<QWidget> window;
    // Owned by `window`, so it is valid only until the window is replaced or destroyed.
    SheetCappedList* list = nullptr;
};

TEST_F(CappedList, HugsRowsBelowTheCapWithoutScrolling) {
    place(4, 100, QStringLiteral("kit-capped-list-100"));
    // The content's 100 and the list's own 2, the height that remains when there are no rows.
    EXPECT_EQ(list->height(), 102);
    EXPECT_FALSE(list->overflows());
    EXPECT_FALSE(list->scrollArea()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(wheelScrolls(*list));
}

// The boundary case: 7 hairlines and 153 of rows make exactly 160, which still counts as fitting.
TEST_F(CappedList, RowsExactlyAtTheCapDoNotScroll) {
    place(8, 160, QStringLiteral("kit-capped-list-160"));
    EXPECT_EQ(list->height(), 162);
    EXPECT_FALSE(list->overflows());
    EXPECT_FALSE(list->scrollArea()->verticalScrollBar()->isVisible());
}

// One pixel past the cap is more than the half point allowed. The height stays at 160 + 2, as in
// the case before, and only the scrolling differs.
TEST_F(CappedList, RowsPastTheCapScroll) {
    place(8, 161, QStringLiteral("kit-capped-list-161"));
    EXPECT_EQ(list->height(), 162);
    EXPECT_TRUE(list->overflows());
    EXPECT_TRUE(list->scrollArea()->verticalScrollBar()->isVisible());
    EXPECT_TRUE(wheelScrolls(*list));
}

TEST_F(CappedList, RewrappingPastTheCapSwitchesScrollingOnAndBackOff) {
    window = lightWindow({620, 260});
    const QString words = QStringLiteral(
        "~/Library/Caches/com.example.editor/ShaderCache and the folders beside it that hold the compiled shaders");
    list = new SheetCappedList(4, 160, 6, mvdesign::MVColor::surface2(), [&words](int) {
        auto* text = new mvdesign::MVText(words);
        wrapping(text->mvText(mvdesign::MVTextStyle::body));
        return text;
    }, window.get());
    // The height depends on the width through wrapping, so both are set together. Posted events
    // are then delivered, so that pending layout work is done before anything is checked.
    const auto resizeTo = [this](int width) {
        list->setGeometry(10, 10, width, list->heightForWidth(width));
        QCoreApplication::sendPostedEvents();
    };
    window->show();
    resizeTo(600);
    mvdesign::testing::grab(*window, QStringLiteral("kit-capped-list-wide"));
    EXPECT_FALSE(list->overflows());
    EXPECT_LT(list->height(), 162);

    resizeTo(120);
    mvdesign::testing::grab(*window, QStringLiteral("kit-capped-list-narrow"));
    EXPECT_TRUE(list->overflows());
    EXPECT_EQ(list->height(), 162);
    EXPECT_TRUE(list->scrollArea()->verticalScrollBar()->isVisible());

    // Returning to the first width shows that scrolling is worked out anew each time and does not
    // stay on once it was needed.
    resizeTo(600);
    EXPECT_FALSE(list->overflows());
    EXPECT_FALSE(list->scrollArea()->verticalScrollBar()->isVisible());
}

TEST_F(CappedList, SeparatorsStandOnlyBetweenRows) {
    EXPECT_EQ(SheetCappedList(1, 160, 8, std::nullopt, fixedRows(1, 20)).separatorCount(), 0);
    EXPECT_EQ(SheetCappedList(2, 160, 8, std::nullopt, fixedRows(2, 40)).separatorCount(), 1);
}

// A negative count behaves like zero. The row builder fails the test if it is called at all, so an
// empty list must not ask for even one row.
TEST_F(CappedList, NoRowsOrANegativeCountCollapseToThePadding) {
    for (const int count : {0, -3}) {
        SheetCappedList empty(count, 160, 8, std::nullopt, [](int) -> QWidget* {
            ADD_FAILURE() << "no row is built";
            return nullptr;
        });
        EXPECT_EQ(empty.heightForWidth(300), 2);
        EXPECT_EQ(empty.separatorCount(), 0);
    }
}

}  // namespace
}  // namespace mvfeatures
