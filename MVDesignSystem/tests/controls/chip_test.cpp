// Chips in a window, grabbed whole: size from the caption title, the on and
// off looks with icon and title in the text colour in both, the owner that
// decides the state, and the element with its value and toggle action.
#include <gtest/gtest.h>

#include <cmath>

#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>

#include "MVDesignSystem/controls/MVChip.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/input.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;

using testing::accent;
using testing::selOverWhite;
using testing::sepStrongOverWhite;
using testing::white;

// The expected ink for icon and title, the same whether the chip is on or off.
const QColor text(29, 29, 31);

// Whether some pixel of `area` is the text colour itself.
bool hasTextInk(const QImage& image, const QRect& area) {
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // One pixel at full strength is enough. Antialiased edges blend with the fill and
            // mostly fall outside the tolerance, so a glyph in another colour does not pass by
            // accident.
            if (near(image.pixelColor(x, y), text, 2)) return true;
        }
    }
    return false;
}

TEST(Chip, ItIs24HighAndAsWideAsItsCaptionTitlePlus37) {
    // The empty title leaves just the fixed part, a chip 37 wide.
    for (const QString& title : {QStringLiteral("Caches"), QStringLiteral("Large and old files"), QStringLiteral("")}) {
        MVChip chip(MVIcon::folder, title, false);
        // Fractional text widths are rounded up so that the title is not cut: an advance of 40.2
        // takes 41 pixels and makes the chip 78 wide.
        const int titleWidth = int(std::ceil(QFontMetricsF(MVFont::caption()).horizontalAdvance(title)));
        EXPECT_EQ(chip.height(), 24) << title.toStdString();
        EXPECT_EQ(chip.width(), titleWidth + 37) << title.toStdString();
        // The glyph is drawn at 0.82 of the 15 pixel icon square, which is 12.3.
        EXPECT_EQ(chip.findChild<MVIconView*>()->glyphPixelSize(), 15 * 0.82);
    }
}

TEST(Chip, OnIsSelFilledWithAnAccentBorderAndOffUnfilledWithASepStrongBorder) {
    ColorWindow window(white, {220, 40});
    auto* on = new MVChip(MVIcon::folder, QStringLiteral("Caches"), true, {}, window.get());
    on->move(8, 8);
    auto* off = new MVChip(MVIcon::folder, QStringLiteral("Caches"), false, {}, window.get());
    off->move(110, 8);
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("chip-on-off"));
    struct Case {
        MVChip* chip;
        QColor fill;
        QColor border;
    };
    for (const Case& test : {Case{on, selOverWhite, accent}, Case{off, white, sepStrongOverWhite}}) {
        // Both chips are direct children of the window, so their geometry indexes the grabbed
        // image without mapping.
        const QRect chip = test.chip->geometry();
        // Inside, past the title's end; the border on the flat top and bottom.
        EXPECT_TRUE(near(image.pixelColor(chip.right() - 5, chip.center().y()), test.fill, 2)) << test.chip->isOn();
        // At y 8 and 24 high, the chip has its first row at 8 and its last at 31, and the border
        // is expected on exactly these.
        EXPECT_TRUE(near(image.pixelColor(chip.center().x(), chip.top()), test.border, 2)) << test.chip->isOn();
        EXPECT_TRUE(near(image.pixelColor(chip.center().x(), chip.bottom()), test.border, 2)) << test.chip->isOn();
        // Icon and title in the text colour.
        EXPECT_TRUE(hasTextInk(image, QRect(chip.left() + 8, chip.top() + 4, 15, 15))) << test.chip->isOn();
        // The title starts 27 pixels in, after 8 of padding, the icon's 15 and a gap of 4, and
        // ends 10 before the right edge. Those 27 and 10 are the 37 that the chip is wider than
        // its title.
        EXPECT_TRUE(hasTextInk(image, QRect(chip.left() + 27, chip.top() + 2, chip.width() - 37, 20)))
            << test.chip->isOn();
    }
}

TEST(Chip, AClickCallsTheActionOnceAndOnlyTheOwnerChangesTheLook) {
    ColorWindow window(white, {140, 40});
    int calls = 0;
    // The callback only counts and does not call setOn, so a change of look after the click could
    // only come from the chip itself.
    auto* chip = new MVChip(MVIcon::folder, QStringLiteral("Caches"), false, [&calls] { ++calls; }, window.get());
    chip->move(8, 8);
    window.show();
    const QImage before = testing::grab(*window, QStringLiteral("chip-before-click"));
    testing::click(chip);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(chip->isOn());
    // Compares the whole window pixel by pixel, so a change outside the chip would show as well.
    EXPECT_EQ(testing::grab(*window, QStringLiteral("chip-after-click")), before);
    chip->setOn(true);
    // The counterpart to the equality above: it proves that the comparison does notice a change of
    // state.
    EXPECT_NE(testing::grab(*window, QStringLiteral("chip-owner-on")), before);
    // Space while focused does the same, and is consumed.
    testing::KeyCatcher parent;
    int spaceCalls = 0;
    // The parent is a key catcher instead of the window, so a Space that the chip let through
    // would be counted there.
    auto* focused = new MVChip(MVIcon::folder, QStringLiteral("Caches"), false, [&spaceCalls] { ++spaceCalls; },
                               &parent);
    EXPECT_EQ(focused->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(testing::pressSpace(focused));
    EXPECT_EQ(spaceCalls, 1);
    // Qt passes an unaccepted key to the parent, so zero means that Space ended at the chip.
    EXPECT_EQ(parent.presses, 0);
}

TEST(Chip, TheRingOfRadiusTwelveTouchesTheCapsule) {
    ColorWindow window(white, {140, 50});
    auto* chip = new MVChip(MVIcon::folder, QStringLiteral("Caches"), true, {}, window.get());
    chip->move(20, 14);
    window.show();
    chip->setFocus();
    const QImage image = testing::grab(*window, QStringLiteral("chip-focused"));
    const int x = chip->x() + chip->width() / 2;
    // With the chip's top at 14 the ring fills rows 13 to 11. There is no gap even though the chip
    // is on, unlike the ring of a checked checkbox.
    for (int above = 1; above <= 3; ++above) EXPECT_TRUE(near(image.pixelColor(x, chip->y() - above), accent, 2));
    // Row 10 is window again, so the ring is 3 pixels thick.
    EXPECT_TRUE(near(image.pixelColor(x, chip->y() - 4), white, 2));
}

TEST(Chip, ForcedFocusDrawsTheRingWithoutFocusAndForcedNormalHidesIt) {
    ColorWindow window(white, {140, 50});
    auto* chip = new MVChip(MVIcon::folder, QStringLiteral("Caches"), false, {}, window.get());
    chip->move(20, 14);
    window.show();
    // Two pixels above the chip, the middle of the three that the ring covers.
    const QPoint above(chip->x() + chip->width() / 2, chip->y() - 2);
    // Forced after the window is shown, so a chip already on screen has to take the state up.
    mvForceInteraction(window.get(), MVInteraction::focus);
    EXPECT_TRUE(near(testing::grab(*window, QStringLiteral("chip-forced-focus")).pixelColor(above), accent, 2));
    // Real focus comes first, so that the forced normal state has a ring to hide.
    chip->setFocus();
    mvForceInteraction(window.get(), MVInteraction::normal);
    EXPECT_TRUE(near(testing::grab(*window, QStringLiteral("chip-forced-normal")).pixelColor(above), white, 2));
}

TEST(Chip, ItsElementIsNamedByItsTitleAndValuedOnOrOff) {
    int calls = 0;
    MVChip chip(MVIcon::folder, QStringLiteral("Caches"), true, [&calls] { ++calls; });
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&chip);
    ASSERT_NE(element, nullptr);
    // To assistive technology the chip is a check box, which fits its on and off values and its
    // toggle action.
    EXPECT_EQ(element->role(), QAccessible::CheckBox);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Caches"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("on"));
    // The icon and the title are read through the chip's name.
    EXPECT_EQ(element->childCount(), 0);
    element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The action runs the owner's callback just as a click does. This callback only counts, so the
    // chip stays on until setOn below.
    EXPECT_EQ(calls, 1);
    chip.setOn(false);
    // Read through the same element as before, so the value follows the chip instead of being
    // fixed when the element was made.
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("off"));
}

}  // namespace
}  // namespace mvdesign
