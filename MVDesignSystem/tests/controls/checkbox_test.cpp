// Checkboxes in a window, grabbed whole with their rings: the box by state,
// the ring's gap, the disabled box that takes no focus and swallows Space,
// boxes inside a container that moves focus by itself, the binding
// variant, and the element with its value and toggle action.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/input.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::click;
using testing::ColorWindow;
using testing::near;
using testing::pressSpace;

using testing::accent;
using testing::sidebarGrey;
using testing::white;

// Counts the key presses that reach it.
class KeyCatcher : public QWidget {
public:
    // Qt offers a key that a widget leaves unaccepted to that widget's parent, so as the box's
    // parent this counts the presses the box let through.
    int presses = 0;
    int releases = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++presses;
        // Accepting ends the propagation here, so a key that gets this far does not travel on to
        // the window.
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        ++releases;
        event->accept();
    }
};

// Tab as the user presses it, to whichever widget has focus.
void pressTab(QWidget* focused) {
    // A fatal assertion returns from this helper alone; the calling test is marked failed but runs
    // on to its own focus check.
    ASSERT_NE(focused, nullptr);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // sendEvent delivers synchronously, so the focus has already moved when the helper returns and
    // the caller can check it at once.
    QCoreApplication::sendEvent(focused, &tab);
}

// Parsing matches case exactly, and anything else, the empty string included, gives nullopt
// instead of falling back to a state.
TEST(CheckState, RawValuesParseStrictly) {
    EXPECT_EQ(checkStateFromRawValue("off"), MVCheckState::off);
    EXPECT_EQ(checkStateFromRawValue("on"), MVCheckState::on);
    EXPECT_EQ(checkStateFromRawValue("mixed"), MVCheckState::mixed);
    EXPECT_EQ(checkStateFromRawValue("Mixed"), std::nullopt);
    EXPECT_EQ(checkStateFromRawValue(""), std::nullopt);
    EXPECT_EQ(checkStateFromRawValue("ON"), std::nullopt);
    // The round trip ties the two functions together: a state added to allCheckStates has to be
    // known to both rawValue and the parser.
    for (MVCheckState state : allCheckStates) EXPECT_EQ(checkStateFromRawValue(rawValue(state)), state);
}

TEST(Checkbox, OnIsAnAccentBoxWithAWhiteMarkAndOffAGreyBorderOverWhite) {
    ColorWindow window(white, {60, 40});
    auto* on = new MVCheckbox(MVCheckState::on, QStringLiteral("Select"), false, {}, {}, window.get());
    on->move(10, 10);
    auto* off = new MVCheckbox(MVCheckState::off, QStringLiteral("Select"), false, {}, {}, window.get());
    off->move(34, 10);
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("checkbox-on-off"));
    EXPECT_EQ(on->size(), QSize(14, 14));
    EXPECT_EQ(off->size(), QSize(14, 14));
    // With the box at (10, 10), the three probes are its own pixels (1, 4), (0, 7) and (10, 11).
    // They lie clear of the mark, and the second is in the leftmost column, so the edge is accent
    // too.
    EXPECT_TRUE(near(image.pixelColor(11, 14), accent, 2));
    EXPECT_TRUE(near(image.pixelColor(10, 17), accent, 2));
    EXPECT_TRUE(near(image.pixelColor(20, 21), accent, 2));
    // The box is a direct child of the window, so its geometry is already in the image's
    // coordinates.
    const QImage box = image.copy(on->geometry());
    int markPixels = 0;
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 14; ++x) markPixels += near(box.pixelColor(x, y), white, 2) ? 1 : 0;
    }
    // Counting white pixels instead of probing fixed ones leaves the exact course of the mark
    // open.
    EXPECT_GT(markPixels, 6);
    // Off: the border is check-border over white on every side.
    EXPECT_TRUE(near(image.pixelColor(34, 17), QColor(168, 168, 168), 2));
    // The last column of the box: 34 + 14 - 1 = 47.
    EXPECT_TRUE(near(image.pixelColor(47, 17), QColor(168, 168, 168), 2));
    EXPECT_TRUE(near(image.pixelColor(41, 10), QColor(168, 168, 168), 2));
    EXPECT_TRUE(near(image.pixelColor(41, 17), white, 2));
}

TEST(Checkbox, TheRingStandsOffACheckedBoxAndTouchesAnUncheckedOne) {
    for (MVCheckState state : allCheckStates) {
        ColorWindow window(sidebarGrey, {60, 40});
        auto* box = new MVCheckbox(state, QStringLiteral("Select"), false, {}, {}, window.get());
        box->move(20, 15);
        window.show();
        // setFocus without a reason counts as a move by the program, which shows the ring as long
        // as the window has not been used by pointer.
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        const QImage image = testing::grab(*window, QStringLiteral("checkbox-focused-%1").arg(int(state)));
        const int x = box->x() + 7;
        const int top = box->y();
        // Without a gap the ring fills rows 1 to 3 above the box; with the gap of 2, rows 1 and 2
        // are white and the ring fills 3 to 5.
        const int gap = state == MVCheckState::off ? 0 : 2;
        for (int above = 1; above <= gap; ++above) EXPECT_TRUE(near(image.pixelColor(x, top - above), white, 2));
        for (int above = gap + 1; above <= gap + 3; ++above) {
            EXPECT_TRUE(near(image.pixelColor(x, top - above), accent, 2)) << int(state) << " " << above;
        }
        // The first row beyond the ring, 4 out for an unchecked box and 6 out for the others,
        // which pins the thickness at 3.
        EXPECT_TRUE(near(image.pixelColor(x, top - gap - 4), sidebarGrey, 2));
        // The middle of the ring's three pixels on the left side: for a checked box x is 20 - 2 -
        // 2 = 16.
        EXPECT_TRUE(near(image.pixelColor(box->x() - gap - 2, box->y() + 7), accent, 2));
    }
}

TEST(Checkbox, ForcedFocusDrawsTheRingAndForcedNormalHidesIt) {
    ColorWindow window(sidebarGrey, {60, 40});
    auto* box = new MVCheckbox(MVCheckState::off, QStringLiteral("Select"), false, {}, {}, window.get());
    box->move(20, 15);
    // Set on the window, not on the box, so the forced state has to reach down to the controls
    // inside.
    mvForceInteraction(window.get(), MVInteraction::focus);
    window.show();
    // Two pixels above the box's top at 15, the middle of the ring that touches an unchecked box.
    // Nothing has been given focus here, so the ring comes from the forced state.
    EXPECT_TRUE(near(testing::grab(*window, QStringLiteral("checkbox-forced-focus")).pixelColor(27, 13), accent, 2));
    // The box gets real focus first, so that the forced normal state has a ring to suppress.
    box->setFocus();
    mvForceInteraction(window.get(), MVInteraction::normal);
    EXPECT_TRUE(
        near(testing::grab(*window, QStringLiteral("checkbox-forced-normal")).pixelColor(27, 13), sidebarGrey, 2));
}

TEST(Checkbox, DisabledDimsTakesNoFocusAndSwallowsClicksActionsAndSpace) {
    ColorWindow window(white, {60, 40});
    auto* parent = new KeyCatcher;
    // KeyCatcher declares no constructor that takes a parent, so it is put into the window
    // afterwards.
    parent->setParent(window.get());
    parent->setGeometry(0, 0, 60, 40);
    int toggles = 0;
    auto* box = new MVCheckbox(MVCheckState::on, QStringLiteral("Select"), false, QStringLiteral("Pick it"),
                               [&toggles] { ++toggles; }, parent);
    box->move(10, 10);
    window.show();
    EXPECT_EQ(box->toolTip(), QStringLiteral("Pick it"));
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    pressSpace(box);
    // The baseline while enabled: Space toggles once and is consumed. The later checks for 1 mean
    // that nothing was added.
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(parent->presses, 0);

    // Disabled while it holds focus: it keeps it, but Space does nothing
    // and still stops there.
    box->setIsDisabled(true);
    // The widget stays enabled for Qt. With setEnabled(false) Qt would take the focus away, and
    // the box could not hold on to Space.
    EXPECT_TRUE(box->isEnabled());
    // The policy only stops new focus from arriving; it does not remove the focus the box already
    // has.
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
    pressSpace(box);
    click(box);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(element, nullptr);
    element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Space, click and the accessibility action have all been tried by now, and the count is still
    // that of the enabled press.
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(parent->presses, 0);
    EXPECT_EQ(parent->releases, 0);
    // Since isEnabled() is still true, the element has to report the box's own disabled flag.
    EXPECT_TRUE(element->state().disabled);
    // 40 % of the accent over white, the shadow below dimmed as much, and
    // no ring though it has focus.
    const QImage image = testing::grab(*window, QStringLiteral("checkbox-disabled"));
    // For an accent of (10, 102, 216) the red is 0.4 * 10 + 0.6 * 255 = 157; green and blue come
    // to 194 and 239 the same way.
    EXPECT_TRUE(near(image.pixelColor(11, 14), QColor(157, 194, 239), 2));
    // Four pixels above the box, where the ring of a checked box would lie.
    EXPECT_TRUE(near(image.pixelColor(17, 6), white, 2));
    // The row right below the box, whose last row is 23.
    const int dimmedShadow = image.pixelColor(17, 24).red();
    box->setIsDisabled(false);
    // Focus has to go before the second grab, or the enabled box would draw its ring and gap
    // around itself, over the shadow being measured.
    box->clearFocus();
    const int shadow = testing::grab(*window, QStringLiteral("checkbox-enabled-shadow")).pixelColor(17, 24).red();
    // Guards the ratio below: a shadow darker than 10 steps loses at least 6 when dimmed, well
    // beyond the tolerance of 2.
    EXPECT_LT(shadow, 245);
    EXPECT_LT(dimmedShadow, 255);
    // Compares the darkness, 255 minus red: a shadow of 235 is 20 dark, so its dimmed form should
    // be 8 dark, or 247.
    EXPECT_NEAR(255 - dimmedShadow, (255 - shadow) * 0.4, 2);
    box->setIsDisabled(true);

    // A key it does not handle goes on to the parent.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(box, &other);
    // The earlier checks found 0, so this one press is the A, passed up by a disabled box that
    // keeps only what it handles.
    EXPECT_EQ(parent->presses, 1);
}

TEST(Checkbox, ADisabledBoxIsNoTabStop) {
    ColorWindow window(white, {160, 40});
    // Tab order follows the order in which the widgets are created in the window, so the box has
    // to be made between the two buttons.
    auto* before = new MVButton(QStringLiteral("A"), {}, window.get());
    auto* box = new MVCheckbox(MVCheckState::off, QStringLiteral("Select"), true, {}, {}, window.get());
    auto* after = new MVButton(QStringLiteral("B"), {}, window.get());
    before->move(0, 0);
    box->move(60, 5);
    after->move(100, 0);
    window.show();
    before->setFocus();
    pressTab(QApplication::focusWidget());
    EXPECT_TRUE(after->hasFocus());
    // Enabling has to restore the focus policy; the same Tab from the same button now stops at the
    // box.
    box->setIsDisabled(false);
    before->setFocus();
    pressTab(QApplication::focusWidget());
    EXPECT_TRUE(box->hasFocus());
}

TEST(Checkbox, InsideAContainerThatMovesFocusItIsSkippedByTabButTogglesOnClick) {
    ColorWindow window(white, {160, 40});
    auto* before = new MVButton(QStringLiteral("A"), {}, window.get());
    auto* rows = new QWidget(window.get());
    rows->setGeometry(50, 0, 40, 40);
    // Set before the box exists, so the box has to pick the value up from its ancestor when it is
    // created.
    mvCheckboxFocusable.set(rows, false);
    int toggles = 0;
    auto* box = new MVCheckbox(MVCheckState::off, QStringLiteral("Select"), false, {}, [&toggles] { ++toggles; }, rows);
    box->move(10, 10);
    auto* after = new MVButton(QStringLiteral("B"), {}, window.get());
    after->move(100, 0);
    window.show();
    before->setFocus();
    pressTab(QApplication::focusWidget());
    EXPECT_TRUE(after->hasFocus());
    click(box);
    // Not focusable is not the same as disabled: the pointer still toggles the box.
    EXPECT_EQ(toggles, 1);
    // Set later on an outer widget, it reaches the box as well.
    mvCheckboxFocusable.set(rows, true);
    EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
    mvCheckboxFocusable.set(window.get(), false);
    // The nearest ancestor with a value wins, so the true on the rows hides the false on the
    // window.
    EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
    mvCheckboxFocusable.reset(rows);
    // Resetting removes the rows' own value instead of setting a default, which uncovers the
    // window's false.
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
}

TEST(Checkbox, TheOwnerDecidesTheNextState) {
    // Declared ahead of the box so that the callback can capture it; it is filled in below, before
    // a toggle can read it.
    MVCheckbox* box = nullptr;
    int toggles = 0;
    MVCheckbox mixed(MVCheckState::mixed, QStringLiteral("All"), false, {}, [&] {
        ++toggles;
        // The box does not pick a successor to mixed itself; the state changes because the owner
        // sets it here.
        box->setState(MVCheckState::on);
    });
    box = &mixed;
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::CheckBox);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("All"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("mixed"));
    EXPECT_TRUE(element->state().checkStateMixed);
    EXPECT_EQ(element->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
    element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(box->state(), MVCheckState::on);
    // The element obtained before the toggle reports the new value, so it reads the box's state
    // live.
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("on"));
    EXPECT_TRUE(element->state().checked);
    box->setState(MVCheckState::off);
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("off"));
    EXPECT_FALSE(element->state().disabled);
}

TEST(Checkbox, TheBindingVariantWritesTheNegationAndAConstantBindingStays) {
    ColorWindow window(white, {60, 40});
    bool isOn = false;
    std::vector<bool> written;
    auto* box = new MVCheckbox(MVBinding<bool>::to(isOn), QStringLiteral("Launch at login"), false, {}, window.get());
    QObject::connect(box, &MVCheckbox::isOnWritten, [&written](bool value) { written.push_back(value); });
    window.show();
    EXPECT_EQ(box->state(), MVCheckState::off);
    click(box);
    EXPECT_TRUE(isOn);
    EXPECT_EQ(box->state(), MVCheckState::on);
    click(box);
    EXPECT_FALSE(isOn);
    EXPECT_EQ(box->state(), MVCheckState::off);
    // The exact list shows one write per click as well as the order of the values.
    EXPECT_EQ(written, (std::vector<bool>{true, false}));

    auto* fixed = new MVCheckbox(MVBinding<bool>::constant(true), QStringLiteral("Always"), false, {}, window.get());
    EXPECT_EQ(fixed->state(), MVCheckState::on);
    click(fixed);
    // The click has nowhere to write, and the box shows what the binding holds, so it stays on.
    EXPECT_EQ(fixed->state(), MVCheckState::on);
}

}  // namespace
}  // namespace mvdesign
