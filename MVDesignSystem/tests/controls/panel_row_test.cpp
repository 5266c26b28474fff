// Panel rows and panel sidebar items, grabbed whole: the 24-pixel row with
// its 70-pixel kind column, the selected look in `onAccent` on `accent`,
// the unavailable name in `text3` beside an icon still in `accentText`, the
// name cut in the middle; the 22-pixel sidebar item and its selection fill;
// and the selected state read by assistive technology.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QHoverEvent>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVPanelRow.h"
#include "MVDesignSystem/controls/MVText.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;

using testing::accent;
using testing::sidebarGrey;
using testing::text3;

const QColor accentText(0x0A, 0x5C, 0xC2);
// The selected item's fill as it is expected in a grab on `sidebarGrey`, the ground the sidebar
// test uses.
const QColor selSideOnGrey(219, 219, 221);

// The pixel of `area` farthest from `fill`: the full-strength ink of what
// is drawn there.
QColor strongestInk(const QImage& image, const QRect& area, const QColor& fill) {
    // If nothing is drawn in the area the fill itself comes back, so a missing text or icon fails
    // the caller's comparison with its ink colour.
    QColor strongest = fill;
    int distance = 0;
    // Both bounds are included because QRect's bottom and right name the last row and column
    // inside it.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Summed over the channels, so softened glyph edges lose to solid ink. On white, a
            // grey of 100 scores 3 × 155 = 465 and an edge pixel half covered by it about 232.
            const int d = std::abs(pixel.red() - fill.red()) + std::abs(pixel.green() - fill.green()) +
                          std::abs(pixel.blue() - fill.blue());
            if (d > distance) {
                distance = d;
                strongest = pixel;
            }
        }
    }
    return strongest;
}

// Maps through any parents in between, where `geometry()` would stop at the direct one. The window
// must be an ancestor of the view, and the result indexes the grab directly, so one image pixel
// has to match one widget unit.
QRect inWindow(const QWidget* view, const QWidget* window) {
    return {view->mapTo(window, QPoint(0, 0)), view->size()};
}

// The window owns the row through its parent link. The height is taken from the size hint, so the
// height checks measure what the row asks for. At 24 pixels, with 10 above and below, it fills the
// 44 of the window.
MVPanelRow* placePanelRow(ColorWindow& window, const QString& name, bool isSelected, bool isUnavailable,
                          std::optional<QString> note = std::nullopt) {
    auto* row = new MVPanelRow(MVIcon::folder, name, QStringLiteral("Folder"), note, isSelected,
                               isUnavailable, window.get());
    row->setGeometry(10, 10, 300, row->sizeHint().height());
    return row;
}

TEST(PanelRow, IsTwentyFourHighWithASeventyPixelKindColumn) {
    ColorWindow window(Qt::white, {320, 44});
    MVPanelRow* row = placePanelRow(window, QStringLiteral("Documents"), false, false);
    window.show();
    testing::grab(*window, QStringLiteral("panel-row"));
    EXPECT_EQ(row->height(), 24);
    EXPECT_EQ(row->kindView()->width(), 70);
    // QRect's right is the last column inside: in a row 300 wide, 300 − 1 − 6 = 293, which leaves
    // 6 free pixels after the kind column and puts it at 224 to 293.
    EXPECT_EQ(row->kindView()->geometry().right(), row->width() - 1 - 6);
    // With no note given, no view is made for it, so code using `noteView()` has to allow for
    // null.
    EXPECT_EQ(row->noteView(), nullptr);
    EXPECT_EQ(row->iconView()->iconSize(), 15);
}

TEST(PanelRow, DrawsSelectedTextInOnAccentOnTheAccentFill) {
    // Selection outranks unavailability: both runs expect the same white ink, where `text3` would
    // be hard to read on the accent.
    for (bool isUnavailable : {false, true}) {
        SCOPED_TRACE(isUnavailable);
        ColorWindow window(Qt::white, {320, 44});
        MVPanelRow* row =
            placePanelRow(window, QStringLiteral("Documents"), true, isUnavailable, QStringLiteral("shared"));
        window.show();
        const QImage image = testing::grab(*window, QStringLiteral("panel-row-selected"));
        // Three pixels in from the left edge and at half height, clear of the icon and texts, so
        // the bare fill is read.
        EXPECT_TRUE(near(image.pixelColor(row->x() + 3, row->y() + 12), accent, 2));
        // The views have different classes, and a braced list needs one type, hence the casts to
        // the common base.
        for (const QWidget* view :
             {static_cast<QWidget*>(row->nameView()), static_cast<QWidget*>(row->noteView()),
              static_cast<QWidget*>(row->iconView())}) {
            const QColor ink = strongestInk(image, inWindow(view, window.get()), accent);
            EXPECT_TRUE(near(ink, Qt::white, 2)) << ink.name().toStdString();
        }
        // The kind at 85 % opacity: not quite white.
        const QColor kind = strongestInk(image, inWindow(row->kindView(), window.get()), accent);
        // White at 85 % gives 255 × 0.85 ≈ 217, plus 15 % of the accent's red. The upper bound is
        // what fails if the opacity is lost and the text turns fully white.
        EXPECT_GT(kind.red(), 200);
        EXPECT_LT(kind.red(), 250);
    }
}

// The note is dimmed along with the name, while the icon keeps its colour; the three are sampled
// separately so that dimming the row as a whole would fail.
TEST(PanelRow, DrawsAnUnavailableNameInText3AndItsIconStillInAccentText) {
    ColorWindow window(Qt::white, {320, 44});
    MVPanelRow* row =
        placePanelRow(window, QStringLiteral("Documents"), false, true, QStringLiteral("shared"));
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("panel-row-unavailable"));
    const QColor name = strongestInk(image, inWindow(row->nameView(), window.get()), Qt::white);
    EXPECT_TRUE(near(name, text3, 2)) << name.name().toStdString();
    const QColor note = strongestInk(image, inWindow(row->noteView(), window.get()), Qt::white);
    EXPECT_TRUE(near(note, text3, 2)) << note.name().toStdString();
    const QColor icon = strongestInk(image, inWindow(row->iconView(), window.get()), Qt::white);
    EXPECT_TRUE(near(icon, accentText, 2)) << icon.name().toStdString();
    // Not dimmed otherwise: no fill.
    EXPECT_TRUE(near(image.pixelColor(row->x() + 3, row->y() + 12), Qt::white, 2));
}

TEST(PanelRow, CutsALongNameInTheMiddle) {
    ColorWindow window(Qt::white, {320, 44});
    // The name has to be too wide for the 300-pixel row, or nothing is cut and the check for the
    // ellipsis fails.
    MVPanelRow* row = placePanelRow(
        window, QStringLiteral("Quarterly report drafts and every revision of them kept since 2019.pdf"),
        false, false);
    window.show();
    testing::grab(*window, QStringLiteral("panel-row-long"));
    const QString shown = row->nameView()->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Quarterly"))) << shown.toStdString();
    // Cutting in the middle keeps the ending, so the year and the file type can still be read; a
    // cut at the end would lose both.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("2019.pdf"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // The long name gives way, not the kind: the column keeps its width and the row stays on one
    // line.
    EXPECT_EQ(row->kindView()->width(), 70);
    EXPECT_EQ(row->height(), 24);
}

TEST(PanelSidebarItem, IsTwentyTwoHighAndFillsWhenSelected) {
    for (bool isSelected : {false, true}) {
        SCOPED_TRACE(isSelected);
        ColorWindow window(sidebarGrey, {200, 42});
        auto* item =
            new MVPanelSidebarItem(MVIcon::folder, QStringLiteral("Desktop"), isSelected, window.get());
        item->setGeometry(10, 10, 160, item->sizeHint().height());
        window.show();
        const QImage image = testing::grab(*window, QStringLiteral("panel-sidebar-item-%1").arg(isSelected));
        EXPECT_EQ(item->height(), 22);
        // Sampled near the left edge here and near the right edge below, so a fill that hugs the
        // icon and label instead of spanning the item would fail. Unselected, both points must
        // show the window's own grey.
        const QColor fill = image.pixelColor(item->x() + 3, item->y() + 11);
        EXPECT_TRUE(near(fill, isSelected ? selSideOnGrey : sidebarGrey, 2)) << fill.name().toStdString();
        const QColor far = image.pixelColor(item->geometry().right() - 3, item->y() + 11);
        EXPECT_TRUE(near(far, isSelected ? selSideOnGrey : sidebarGrey, 2)) << far.name().toStdString();
    }
}

// Neither widget is shown or given a parent here: the name and the state come from the constructor
// arguments alone.
TEST(PanelRow, IsOneElementSelectedWithItsRow) {
    for (bool isSelected : {false, true}) {
        MVPanelRow row(MVIcon::folder, QStringLiteral("Documents"), QStringLiteral("Folder"),
                       QStringLiteral("shared"), isSelected, false);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&row);
        ASSERT_NE(element, nullptr);
        // The order is name, note, kind, and not the order of the constructor arguments, where the
        // kind comes before the note.
        EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Documents, shared, Folder"));
        // The texts are already joined in the row's name; exposing their views as children too
        // would have them read twice.
        EXPECT_EQ(element->childCount(), 0);
        // The state is a one-bit integer field, so it is turned into a bool to compare like with
        // like.
        EXPECT_EQ(bool(element->state().selected), isSelected);
        MVPanelSidebarItem item(MVIcon::folder, QStringLiteral("Desktop"), isSelected);
        QAccessibleInterface* itemElement = QAccessible::queryAccessibleInterface(&item);
        ASSERT_NE(itemElement, nullptr);
        EXPECT_EQ(itemElement->text(QAccessible::Name), QStringLiteral("Desktop"));
        EXPECT_EQ(bool(itemElement->state().selected), isSelected);
    }
}

}  // namespace
}  // namespace mvdesign
