// Sidebar items on the sidebar's colour, grabbed whole with the window's
// overlay: the row's height, its fills (selection winning over hover), the
// 2-pixel accent ring on its edge, a pressed look that never shows, the cut
// title, and the button element with its badge as value.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>

#include "MVDesignSystem/controls/MVSidebarItem.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;

using testing::accent;
using testing::sidebarGrey;

// Both fills are compared with a tolerance of 2. They lie 9, 9 and 8 levels apart in red, green
// and blue, so one cannot pass for the other.
const QColor selectedFill(219, 219, 221);
const QColor hoverFill(228, 228, 229);

// Builds an item without tooltip or click action, owned by the window. It covers columns 16 to 215
// and, at the expected height of 30, rows 20 to 49. That leaves backdrop on every side of it in
// the 240 by 70 window, which the focus ring needs. The height comes from the item's own hint, so
// a check of the height is a check of that hint.
MVSidebarItem* placeItem(ColorWindow& window, bool isSelected, const QString& title = QStringLiteral("Large Files"),
                         std::optional<QString> badge = QStringLiteral("7.4 GB")) {
    auto* item = new MVSidebarItem(MVIcon::folder, title, badge, isSelected, std::nullopt, {}, window.get());
    item->setGeometry(16, 20, 200, item->sizeHint().height());
    return item;
}

// A point of the fill clear of the icon and texts.
QColor fill(const QImage& image, const MVSidebarItem* item) {
    // Four pixels in from the leading edge and halfway down: pixel (20, 35) for an item 30 high at
    // (16, 20). The item's position serves as image coordinates because it is a direct child of
    // the grabbed window.
    return image.pixelColor(item->x() + 4, item->y() + item->height() / 2);
}

TEST(SidebarItem, FillsSelectionOverHoverAndNeverThePressedState) {
    // Selected rows expect the same fill whether hovered, pressed or neither. The pressed,
    // unselected row expects plain sidebar grey, the same as the row with nothing forced.
    const struct {
        const char* name;
        bool isSelected;
        std::optional<MVInteraction> forced;
        QColor expected;
    } cases[] = {
        {"sidebar-item", false, std::nullopt, sidebarGrey},
        {"sidebar-item-selected", true, std::nullopt, selectedFill},
        {"sidebar-item-hover", false, MVInteraction::hover, hoverFill},
        {"sidebar-item-selected-hover", true, MVInteraction::hover, selectedFill},
        {"sidebar-item-pressed", false, MVInteraction::pressed, sidebarGrey},
        {"sidebar-item-selected-pressed", true, MVInteraction::pressed, selectedFill},
    };
    for (const auto& each : cases) {
        ColorWindow window(sidebarGrey, {240, 70});
        MVSidebarItem* item = placeItem(window, each.isSelected);
        // The state is forced on the window, and the item inside it has to pick it up. Rows with
        // no forced state skip the call and show the item as it is.
        if (each.forced) mvForceInteraction(window.get(), each.forced);
        window.show();
        const QImage image = testing::grab(*window, QString::fromLatin1(each.name));
        EXPECT_EQ(item->height(), 30);
        EXPECT_TRUE(near(fill(image, item), each.expected, 2)) << each.name << " " << fill(image, item).name().toStdString();
    }
}

TEST(SidebarItem, LiveHoverTintsAndAPressDoesNotChangeTheLook) {
    ColorWindow window(sidebarGrey, {240, 70});
    MVSidebarItem* item = placeItem(window, false);
    window.show();
    // The hover set here is never taken back, so the later grabs judge the pressed and selected
    // states on an item that is still hovered.
    ColorWindow::hover(item, true);
    EXPECT_TRUE(near(fill(testing::grab(*window, QStringLiteral("sidebar-item-live-hover")), item), hoverFill, 2));
    item->setDown(true);
    EXPECT_TRUE(near(fill(testing::grab(*window, QStringLiteral("sidebar-item-live-down")), item), hoverFill, 2));
    // Released before it is selected, so the last grab sets selection against hover alone.
    item->setDown(false);
    item->setSelected(true);
    EXPECT_TRUE(
        near(fill(testing::grab(*window, QStringLiteral("sidebar-item-live-hover-selected")), item), selectedFill, 2));
}

TEST(SidebarItem, FocusDrawsATwoPixelAccentRingOnItsEdge) {
    ColorWindow window(sidebarGrey, {240, 70});
    MVSidebarItem* item = placeItem(window, false);
    mvForceInteraction(window.get(), MVInteraction::focus);
    window.show();
    // The ring below must come from the forced state. If the item really had focus, the checks
    // could pass without the forcing having any effect.
    ASSERT_FALSE(item->hasFocus());
    QImage image = testing::grab(*window, QStringLiteral("sidebar-item-forced-focus"));
    // Column 116 and row 35 for an item at (16, 20): far along each edge, away from the corners.
    const int x = item->x() + 100;
    const int y = item->y() + 15;
    // The ring lies outside the item. y() is the first row inside while bottom() is the last row
    // inside, so one step from either is the first pixel beyond the edge. With the item on rows 20
    // to 49 this tests rows 19 and 18 above it, and 50 and 51 below.
    for (int out = 1; out <= 2; ++out) {
        EXPECT_TRUE(near(image.pixelColor(x, item->y() - out), accent, 2)) << out;
        EXPECT_TRUE(near(image.pixelColor(x, item->geometry().bottom() + out), accent, 2)) << out;
        EXPECT_TRUE(near(image.pixelColor(item->x() - out, y), accent, 2)) << out;
        EXPECT_TRUE(near(image.pixelColor(item->geometry().right() + out, y), accent, 2)) << out;
    }
    // The third pixel out is backdrop again, which limits the ring to two pixels.
    EXPECT_TRUE(near(image.pixelColor(x, item->y() - 3), sidebarGrey, 2));
    EXPECT_TRUE(near(image.pixelColor(item->x() - 3, y), sidebarGrey, 2));
    // Focus alone draws no fill.
    EXPECT_TRUE(near(fill(image, item), sidebarGrey, 2));

    // Keyboard focus draws it live; normal or pressed forced show neither
    // ring nor hover, whatever the live flags.
    mvForceInteraction(window.get(), std::nullopt);
    // A widget has focus only in an active window, so the assertion ends the test here if the
    // window was not activated, before a missing ring could be blamed on the drawing.
    item->setFocus();
    ASSERT_TRUE(item->hasFocus());
    // Hover joins focus so that the forced states below have two live flags to override. Both stay
    // set through the loop.
    ColorWindow::hover(item, true);
    image = testing::grab(*window, QStringLiteral("sidebar-item-live-focus"));
    EXPECT_TRUE(near(image.pixelColor(x, item->y() - 1), accent, 2));
    for (MVInteraction forced : {MVInteraction::normal, MVInteraction::pressed}) {
        mvForceInteraction(window.get(), forced);
        image = testing::grab(*window, QStringLiteral("sidebar-item-forced-%1").arg(int(forced)));
        EXPECT_TRUE(near(image.pixelColor(x, item->y() - 1), sidebarGrey, 2)) << int(forced);
        EXPECT_TRUE(near(image.pixelColor(x, item->y() - 2), sidebarGrey, 2)) << int(forced);
        EXPECT_TRUE(near(fill(image, item), sidebarGrey, 2)) << int(forced);
    }
}

TEST(SidebarItem, ALongTitleStaysOnOneLineEndingInAnEllipsis) {
    ColorWindow window(sidebarGrey, {240, 70});
    const QString title = QStringLiteral("Application Support Caches of Every Installed Program");
    MVSidebarItem* item = placeItem(window, true, title);
    window.show();
    testing::grab(*window, QStringLiteral("sidebar-item-long-title"));
    // The picture itself is not examined. The checks read what the title view says it shows and
    // where it lies.
    MVText* shown = item->titleView();
    EXPECT_TRUE(shown->shownText().endsWith(QChar(0x2026)));
    EXPECT_LT(shown->shownText().size(), title.size());
    // As tall as its own hint and no taller than 20 pixels: the title is cut and has not wrapped
    // onto a second line.
    EXPECT_EQ(shown->height(), shown->sizeHint().height());
    EXPECT_LE(shown->height(), 20);
    // The title ends before the badge, which stays whole at the trailing end.
    ASSERT_NE(item->badgeView(), nullptr);
    EXPECT_EQ(item->badgeView()->shownText(), QStringLiteral("7.4 GB"));
    EXPECT_LT(shown->geometry().right(), item->badgeView()->x());
    // right() is the last column inside, so a badge that ends at the padding has its right edge at
    // width - 1 - padding, which is 199 less the padding for this 200-pixel row.
    EXPECT_EQ(item->badgeView()->geometry().right(), item->width() - 1 - MVSidebarItem::horizontalPadding);
    EXPECT_EQ(item->badgeView()->color(), MVColorToken::text3);
    EXPECT_TRUE(item->badgeView()->numeric());
}

TEST(SidebarItem, IsAButtonValuedByItsBadgeAndSelectedWithItsScreen) {
    ColorWindow window(sidebarGrey, {240, 120});
    int clicks = 0;
    auto* item = new MVSidebarItem(MVIcon::folder, QStringLiteral("Large Files"), QStringLiteral("7.4 GB"), true,
                                   QStringLiteral("Files over 100 MB"), [&clicks] { ++clicks; }, window.get());
    // Two ways to have no badge: an empty string here and no value at all below. The loop at the
    // end expects both to behave alike.
    auto* empty = new MVSidebarItem(MVIcon::folder, QStringLiteral("Old Files"), QString(), false, std::nullopt, {},
                                    window.get());
    auto* absent = new MVSidebarItem(MVIcon::folder, QStringLiteral("History"), std::nullopt, false);
    // Built without a parent, so it is handed to the window here, which then owns and shows it
    // like the others.
    absent->setParent(window.get());
    window.show();

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Large Files"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("7.4 GB"));
    EXPECT_TRUE(element->state().selected);
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_EQ(item->toolTip(), QStringLiteral("Files over 100 MB"));
    // Pressing through the accessibility interface must run the action given to the constructor,
    // and before the call returns, since the count is read at once.
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    // The interface fetched earlier is asked again, so the state has to follow the item and not
    // the moment of the query.
    item->setSelected(false);
    EXPECT_FALSE(element->state().selected);

    for (MVSidebarItem* bare : {empty, absent}) {
        QAccessibleInterface* bareElement = QAccessible::queryAccessibleInterface(bare);
        EXPECT_EQ(bareElement->text(QAccessible::Value), QString());
        EXPECT_FALSE(bareElement->state().selected);
        EXPECT_EQ(bare->badgeView(), nullptr);
        EXPECT_EQ(bare->toolTip(), QString());
    }
}

TEST(SidebarItem, ABadgeSetLaterIsShownReadAndRemovedInTheSameRow) {
    ColorWindow window(sidebarGrey, {240, 120});
    auto* item = placeItem(window, false, QStringLiteral("Overview"), std::nullopt);
    window.show();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
    ASSERT_EQ(item->badgeView(), nullptr);

    // The badge view first appears after the window is shown. Qt does not show a child added to a
    // visible parent by itself, hence the visibility check below.
    item->setBadge(QStringLiteral("Scanning…"));
    ASSERT_NE(item->badgeView(), nullptr);
    EXPECT_TRUE(item->badgeView()->isVisibleTo(window.get()));
    EXPECT_EQ(item->badgeView()->text(), QStringLiteral("Scanning…"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Scanning…"));
    // At the trailing edge, the title cut before it.
    EXPECT_EQ(item->badgeView()->geometry().right(), item->width() - MVSidebarItem::horizontalPadding - 1);
    EXPECT_LE(item->titleView()->geometry().right(), item->badgeView()->x() - MVSidebarItem::spacing);

    item->setBadge(QStringLiteral("Finding…"));
    EXPECT_EQ(item->badgeView()->text(), QStringLiteral("Finding…"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Finding…"));

    // An empty string and no value must both remove the badge. Each round first sets one, so there
    // is something to remove, and badge() must then report no value in both cases.
    for (const std::optional<QString>& none : {std::optional<QString>(QString()), std::optional<QString>()}) {
        item->setBadge(QStringLiteral("7.4 GB"));
        item->setBadge(none);
        EXPECT_EQ(item->badgeView(), nullptr);
        EXPECT_EQ(item->badge(), std::nullopt);
        EXPECT_EQ(element->text(QAccessible::Value), QString());
        // With the badge gone the title's frame reaches to the trailing padding again, so no gap
        // is left where the badge was.
        EXPECT_EQ(item->titleView()->geometry().right(),
                  item->width() - MVSidebarItem::horizontalPadding - 1);
    }
}

}  // namespace
}  // namespace mvdesign
