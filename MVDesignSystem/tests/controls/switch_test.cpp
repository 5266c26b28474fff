// Switches in a window, grabbed whole with their rings: track and knob by
// value, the ring's gap, the locked switch that refuses every change, and
// the element with its value and toggle action.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVSwitch.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/input.h"
#include "support/storage.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;
using testing::Storage;

using testing::accent;
using testing::sidebarGrey;
using testing::trackGrey;
using testing::white;

TEST(Switch, OnIsAnAccentTrackWithTheKnobTrailingAndOffAGreyTrackWithTheKnobLeading) {
    // Two 32-pixel switches fit side by side in the 80-pixel window: the first covers x 4–35, the
    // second x 44–75.
    ColorWindow window(white, {80, 40});
    auto* on = new MVSwitch(QStringLiteral("Confirm"), MVBinding<bool>::constant(true), false, {}, window.get());
    on->move(4, 10);
    auto* off = new MVSwitch(QStringLiteral("Confirm"), MVBinding<bool>::constant(false), false, {}, window.get());
    off->move(44, 10);
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("switch-on-off"));
    EXPECT_EQ(on->size(), QSize(32, 18));
    EXPECT_EQ(off->size(), QSize(32, 18));
    // Cropping to each switch's geometry makes the probe points below local to it. This works
    // because both are direct children of the grabbed window.
    const QImage onImage = image.copy(on->geometry());
    const QImage offImage = image.copy(off->geometry());
    // The knob spans x 16–30 and y 2–16 when on, x 2–16 when off.
    for (QPoint inKnob : {QPoint(18, 9), QPoint(28, 9), QPoint(23, 4), QPoint(23, 14)}) {
        EXPECT_TRUE(near(onImage.pixelColor(inKnob), white, 2)) << inKnob.x() << "," << inKnob.y();
    }
    // One point lies just left of the knob, one near the leading end, and one in the two-pixel
    // strip of track above the knob.
    for (QPoint onTrack : {QPoint(14, 9), QPoint(5, 9), QPoint(23, 1)}) {
        EXPECT_TRUE(near(onImage.pixelColor(onTrack), accent, 2)) << onTrack.x() << "," << onTrack.y();
    }
    for (QPoint inKnob : {QPoint(4, 9), QPoint(14, 9), QPoint(9, 4), QPoint(9, 14)}) {
        EXPECT_TRUE(near(offImage.pixelColor(inKnob), white, 2)) << inKnob.x() << "," << inKnob.y();
    }
    for (QPoint offTrack : {QPoint(20, 9), QPoint(27, 9), QPoint(9, 1)}) {
        EXPECT_TRUE(near(offImage.pixelColor(offTrack), trackGrey, 2)) << offTrack.x() << "," << offTrack.y();
    }
}

TEST(Switch, TheRingStandsOffAnOnTrackAndTouchesAnOffOne) {
    for (bool isOn : {true, false}) {
        // The window is grey rather than white so that the white gap between track and ring can be
        // told from the background.
        ColorWindow window(sidebarGrey, {80, 50});
        auto* toggle = new MVSwitch(QStringLiteral("Confirm"), MVBinding<bool>::constant(isOn), false, {}, window.get());
        toggle->move(20, 16);
        window.show();
        toggle->setFocus();
        // The ring depends on real focus, so the test stops here if the window could not give it.
        ASSERT_TRUE(toggle->hasFocus());
        const QImage image = testing::grab(*window, QStringLiteral("switch-focused-%1").arg(isOn ? "on" : "off"));
        // The middle of the 32-pixel track, where the capsule's top edge is flat and rows above it
        // can be counted exactly.
        const int x = toggle->x() + 16;
        const int top = toggle->y();
        // With the switch at y 16, an on track has white at rows 15 and 14, accent at 13 to 11 and
        // the window at 10. An off track has no gap: accent at 15 to 13 and the window at 12.
        const int gap = isOn ? 2 : 0;
        for (int above = 1; above <= gap; ++above) EXPECT_TRUE(near(image.pixelColor(x, top - above), white, 2));
        for (int above = gap + 1; above <= gap + 3; ++above) {
            EXPECT_TRUE(near(image.pixelColor(x, top - above), accent, 2)) << isOn << " " << above;
        }
        EXPECT_TRUE(near(image.pixelColor(x, top - gap - 4), sidebarGrey, 2));
    }
}

TEST(Switch, TwoClicksRestoreTheFirstValueWithOneWriteEach) {
    ColorWindow window(white, {80, 40});
    // Keeps the value and counts the writes, so a change that is written twice, or shown without
    // being written, is noticed.
    Storage<bool> storage;
    auto* toggle = new MVSwitch(QStringLiteral("Confirm"), storage.binding(), false, {}, window.get());
    window.show();
    testing::click(toggle);
    EXPECT_TRUE(storage.value);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(storage.writes, 1);
    testing::click(toggle);
    EXPECT_FALSE(storage.value);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(storage.writes, 2);
    // A corner outside the capsule's rounded end is no hit.
    testing::click(toggle, QPointF(0.5, 0.5));
    EXPECT_EQ(storage.writes, 2);
    // Space and the toggle action write like a click.
    toggle->setFocus();
    EXPECT_TRUE(testing::pressSpace(toggle));
    EXPECT_EQ(storage.writes, 3);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(element, nullptr);
    element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(storage.writes, 4);
    // The third write, by Space, turned the switch on and the fourth turned it off again, so both
    // really flipped the value.
    EXPECT_FALSE(storage.value);
}

TEST(Switch, ALockedSwitchRefusesEveryChangeAndShowsItsValueDimmed) {
    ColorWindow window(white, {160, 50});
    auto* before = new MVButton(QStringLiteral("Before"), {}, window.get());
    before->move(0, 0);
    // The catcher is the locked switch's parent, so a Space the switch left unaccepted would
    // travel up to it and be counted.
    auto* catcher = new testing::KeyCatcher(window.get());
    catcher->setGeometry(60, 10, 40, 30);
    Storage<bool> storage{.value = true};
    auto* locked = new MVSwitch(QStringLiteral("Confirm"), storage.binding(), true, {}, catcher);
    locked->move(4, 6);
    auto* after = new MVButton(QStringLiteral("After"), {}, window.get());
    after->move(110, 0);
    window.show();

    testing::click(locked);
    // Held focus (as a screen might give it by code) swallows Space.
    locked->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(testing::pressSpace(locked));
    EXPECT_EQ(catcher->presses, 0);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(locked);
    ASSERT_NE(element, nullptr);
    element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(storage.writes, 0);
    EXPECT_TRUE(locked->isOn());
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("on"));
    // A locked switch stays enabled for assistive tools, which can still read its value; the
    // refusal shows in the absence of writes.
    EXPECT_FALSE(element->state().disabled);

    // Tab goes from the button before it to the one after it.
    EXPECT_EQ(locked->focusPolicy(), Qt::NoFocus);
    before->setFocus();
    testing::pressTab(before);
    EXPECT_TRUE(after->hasFocus());

    // Forced focus draws no ring around it; dimmed to 55 %, the on track
    // reads (120, 171, 234) over white.
    after->clearFocus();
    mvForceInteraction(window.get(), MVInteraction::focus);
    const QImage image = testing::grab(*window, QStringLiteral("switch-locked-forced-focus"));
    // The switch's own position is relative to the catcher, so it has to be mapped: (60, 10) + (4,
    // 6) puts it at (64, 16) in the window.
    const QPoint origin = locked->mapTo(window.get(), QPoint(0, 0));
    // The dimmed track is 55 % accent and 45 % white. White alone adds about 115 to each channel,
    // which is why even the red channel reads 120.
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(5, 9)), QColor(120, 171, 234), 2));
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(23, 9)), white, 2));
    // An on track's ring would leave rows 1 and 2 white as its gap, so rows 3 and 4 are the ones
    // that would reveal it.
    for (int above = 1; above <= 4; ++above) {
        EXPECT_TRUE(near(image.pixelColor(origin + QPoint(16, -above)), white, 2)) << above;
    }
}

TEST(Switch, ForcedFocusDrawsTheRingOfAnUnlockedSwitchAndOtherForcedStatesHideIt) {
    ColorWindow window(white, {80, 50});
    auto* toggle = new MVSwitch(QStringLiteral("Confirm"), MVBinding<bool>::constant(false), false, {}, window.get());
    toggle->move(20, 16);
    window.show();
    mvForceInteraction(window.get(), MVInteraction::focus);
    QImage image = testing::grab(*window, QStringLiteral("switch-forced-focus"));
    // The ring of an off switch touches the track and covers the three rows above it, so two rows
    // up is its middle.
    EXPECT_TRUE(near(image.pixelColor(toggle->x() + 16, toggle->y() - 2), accent, 2));
    // The switch now has real focus as well, yet the forced hover takes its place and the ring
    // goes.
    toggle->setFocus();
    mvForceInteraction(window.get(), MVInteraction::hover);
    image = testing::grab(*window, QStringLiteral("switch-forced-hover-focused"));
    EXPECT_TRUE(near(image.pixelColor(toggle->x() + 16, toggle->y() - 2), white, 2));
}

TEST(Switch, ItsElementIsACheckBoxNamedByItsLabelAndValuedByTheBinding) {
    Storage<bool> storage;
    MVSwitch toggle(QStringLiteral("Ask before moving to Trash"), storage.binding(), false, QStringLiteral("Help"));
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("Help"));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::CheckBox);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Ask before moving to Trash"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("off"));
    EXPECT_EQ(element->childCount(), 0);
    element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The element fetched before the action reports the new value, so it reads the binding when
    // asked instead of keeping a copy.
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("on"));
    EXPECT_TRUE(element->state().checked);
}

}  // namespace
}  // namespace mvdesign
