// Text and icon buttons in a window, grabbed whole so that the overlay's
// rings and shadows are in the picture: sizes, fills by kind and state,
// the forced states against live hover and focus, and their elements.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/input.h"

namespace mvdesign {
namespace {

using testing::near;

using testing::focusBlue;
using testing::sidebarGrey;

// A light window of one colour with one button at (40, 30); shown and
// active, so that the button can take keyboard focus.
class ButtonWindow : public ::testing::Test {
protected:
    // Builds a fresh window around one button and returns the button, which the window owns. The
    // arguments go to the button's constructor ahead of the parent, so any button type whose last
    // parameter is the parent fits. A second call replaces the window and destroys the earlier
    // button with it.
    template <typename Button, typename... Arguments>
    Button* place(QColor background, Arguments&&... arguments) {
        window = std::make_unique<QWidget>();
        setTheme(window.get(), MVTheme::light);
        window->setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, background);
        // The window fills itself from its palette, so pixels outside the button have exactly the
        // colour the tests compare with.
        window->setPalette(palette);
        window->resize(200, 90);
        auto* button = new Button(std::forward<Arguments>(arguments)..., window.get());
        button->move(40, 30);
        // No layout manages the button, so it gets its preferred size here. Tests that read the
        // width or height rely on this.
        button->resize(button->sizeHint());
        window->show();
        QApplication::setActiveWindow(window.get());
        // Activation hands focus to the first control; the tests give it.
        button->clearFocus();
        return button;
    }

    // Delivers a hover event straight to the control without moving a pointer. sendEvent returns
    // after the control has handled it, so a grab right afterwards shows the new state. The
    // control counts as hovered until unhover sends the matching leave.
    void hover(QWidget* control) {
        QHoverEvent enter(QEvent::HoverEnter, QPointF(3, 3), QPointF(3, 3), QPointF(-1, -1));
        QCoreApplication::sendEvent(control, &enter);
    }

    void unhover(QWidget* control) {
        QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(3, 3));
        QCoreApplication::sendEvent(control, &leave);
    }

    QImage grab(const QString& name) { return testing::grab(*window, name); }

    // Owns everything a test places in it. The raw pointers in the tests are children of this
    // widget, or of one of its children, and go when it does.
    std::unique_ptr<QWidget> window;
};

// Leaving the horizontal padding unset makes the style choose it from kind and size, for instance
// 12 for a regular primary button and 16 for a large one.
MVButtonStyle primary(MVButtonSize size = MVButtonSize::regular) {
    return {.kind = MVButtonKind::primary, .size = size, .horizontalPadding = std::nullopt};
}
MVButtonStyle secondary(MVButtonSize size = MVButtonSize::regular) {
    return {.kind = MVButtonKind::secondary, .size = size, .horizontalPadding = std::nullopt};
}
MVButtonStyle destructive(MVButtonSize size = MVButtonSize::regular) {
    return {.kind = MVButtonKind::destructive, .size = size, .horizontalPadding = std::nullopt};
}

// A pixel of the face clear of the label: 3 pixels in from the left edge,
// halfway down.
QColor face(const QImage& image, const QWidget* button) {
    // A regular button pads its label by 12 pixels (primary) or 10 (secondary), so column 3 is
    // still bare fill. Halfway down, the rounded corners are out of the way too.
    return image.pixelColor(button->x() + 3, button->y() + button->height() / 2);
}

// Samples one column above the button at three distances. With the top edge at y = 30, row 29 is
// the white band, row 26 the ring and row 24 the window again. The height stays 24, so the ring
// takes no space in the layout.
TEST_F(ButtonWindow, FocusedPrimaryHasTheSurfaceBandThenTheRingOutsideItsUnchangedHeight) {
    auto* button = place<MVButton>(sidebarGrey, QStringLiteral("Scan"), primary());
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    const QImage image = grab(QStringLiteral("button-primary-focused"));
    EXPECT_EQ(button->height(), 24);
    const int x = button->x() + button->width() / 2;
    const int top = button->y();
    EXPECT_TRUE(near(image.pixelColor(x, top - 1), Qt::white, 2));
    EXPECT_TRUE(near(image.pixelColor(x, top - 4), focusBlue, 2));
    EXPECT_TRUE(near(image.pixelColor(x, top - 6), sidebarGrey, 2));
    // The same below and beside it.
    EXPECT_TRUE(near(image.pixelColor(x, button->geometry().bottom() + 4), focusBlue, 2));
    // QRect::bottom() is the last row inside the button, so 4 below it mirrors 4 above the top. At
    // the side, 12 down is the middle of the 24-pixel height, away from the curved corners of the
    // ring.
    EXPECT_TRUE(near(image.pixelColor(button->x() - 4, button->y() + 12), focusBlue, 2));
    EXPECT_TRUE(near(image.pixelColor(button->x() - 1, button->y() + 12), Qt::white, 2));
}

// Without a band, this ring sits closer than the primary one: it covers the row 2 pixels out, and
// 4 pixels out, where a primary button still has its ring, the window shows again.
TEST_F(ButtonWindow, FocusedSecondaryHasTheRingOnItsEdge) {
    auto* button = place<MVButton>(sidebarGrey, QStringLiteral("Cancel"), secondary());
    button->setFocus();
    const QImage image = grab(QStringLiteral("button-secondary-focused"));
    const int x = button->x() + button->width() / 2;
    EXPECT_TRUE(near(image.pixelColor(x, button->y() - 2), focusBlue, 2));
    EXPECT_TRUE(near(image.pixelColor(x, button->y() - 4), sidebarGrey, 2));
}

// Gives the button real focus and hover first, so that the forced state has something to suppress.
// Without the live check, the later one would also pass on a button that never reacted.
TEST_F(ButtonWindow, ForcedNormalShowsNeitherRingNorHoverOnAFocusedHoveredButton) {
    auto* button = place<MVButton>(sidebarGrey, QStringLiteral("Scan"), primary());
    button->setFocus();
    hover(button);
    // Live, both show.
    QImage image = grab(QStringLiteral("button-live-focus-hover"));
    const int x = button->x() + button->width() / 2;
    EXPECT_TRUE(near(image.pixelColor(x, button->y() - 4), focusBlue, 2));
    EXPECT_TRUE(near(face(image, button), QColor(20, 112, 226), 2));

    // Forced on the window, not on the button: the state reaches the controls inside. Both the
    // ring's row and the band's row must turn back to window colour.
    mvForceInteraction(window.get(), MVInteraction::normal);
    image = grab(QStringLiteral("button-forced-normal"));
    EXPECT_TRUE(near(image.pixelColor(x, button->y() - 4), sidebarGrey, 2));
    EXPECT_TRUE(near(image.pixelColor(x, button->y() - 1), sidebarGrey, 2));
    // The idle primary fill is the same blue as the focus ring, hence focusBlue for the face. The
    // hover fill seen before is slightly lighter.
    EXPECT_TRUE(near(face(image, button), focusBlue, 2));
    // The live flags were kept all along.
    mvForceInteraction(window.get(), std::nullopt);
    EXPECT_EQ(button->state().hover, true);
    EXPECT_EQ(button->state().focused, true);
}

TEST_F(ButtonWindow, ForcedFocusShowsTheRingWithoutFocusAndForcedHoverNone) {
    auto* button = place<MVButton>(sidebarGrey, QStringLiteral("Scan"), primary());
    const int x = button->x() + button->width() / 2;
    ASSERT_FALSE(button->hasFocus());
    // The button has no keyboard focus here, so the ring in the next grab can come only from the
    // forced state.
    mvForceInteraction(button, MVInteraction::focus);
    QImage image = grab(QStringLiteral("button-forced-focus"));
    EXPECT_TRUE(near(image.pixelColor(x, button->y() - 4), focusBlue, 2));

    // Now the focus is real and the forced state is hover. The forced state replaces the live one
    // as a whole, so the hover fill shows and the ring does not.
    button->setFocus();
    mvForceInteraction(button, MVInteraction::hover);
    image = grab(QStringLiteral("button-forced-hover-focused"));
    EXPECT_TRUE(near(image.pixelColor(x, button->y() - 4), sidebarGrey, 2));
    EXPECT_TRUE(near(face(image, button), QColor(20, 112, 226), 2));
}

TEST_F(ButtonWindow, HeightsFollowTheSizeAndZeroPaddingIsTheLabelsWidth) {
    // Each size has its own height, but regular and large share the 13-pixel font; only small goes
    // down to 12.
    const struct {
        MVButtonSize size;
        int height;
        int fontSize;
    } sizes[] = {{MVButtonSize::small, 22, 12}, {MVButtonSize::regular, 24, 13}, {MVButtonSize::large, 28, 13}};
    for (const auto& each : sizes) {
        for (MVButtonKind kind : {MVButtonKind::primary, MVButtonKind::secondary, MVButtonKind::destructive}) {
            const QString label = QStringLiteral("Move to Trash");
            // These buttons have no parent and are never shown, since only their size hints are
            // read. The inner loop runs each size with each of the three kinds.
            MVButton padded(label, {.kind = kind, .size = each.size, .horizontalPadding = std::nullopt});
            EXPECT_EQ(padded.sizeHint().height(), each.height);
            // An explicit 0 is kept as a padding of nothing, unlike an unset padding, which falls
            // back to the one for kind and size.
            MVButton tight(label, {.kind = kind, .size = each.size, .horizontalPadding = 0});
            const QFont font =
                MVFont::system(each.fontSize, kind == MVButtonKind::secondary ? QFont::Normal : QFont::Medium);
            // The text advance is fractional and is rounded up so that the label is not cut: an
            // advance of 80.2 asks for 81 pixels. The weight matters as well, because secondary
            // labels use the normal weight and the others medium, which changes the width.
            const int labelWidth = int(std::ceil(QFontMetricsF(font).horizontalAdvance(label)));
            EXPECT_EQ(tight.sizeHint().width(), labelWidth);
            // Padding applies on both sides, so a regular primary button is 24 pixels wider than
            // its tight twin and a regular secondary one 20.
            EXPECT_EQ(padded.sizeHint().width() - tight.sizeHint().width(), 2 * int(padded.buttonStyle().padding()));
        }
    }
    // Pins the padding by kind and size: secondary is 2 less than primary at both regular and
    // large.
    EXPECT_EQ(primary(MVButtonSize::large).padding(), 16);
    EXPECT_EQ(secondary(MVButtonSize::large).padding(), 14);
    EXPECT_EQ(primary().padding(), 12);
    EXPECT_EQ(secondary().padding(), 10);
    EXPECT_EQ(secondary(MVButtonSize::large).cornerRadius(), 7);
}

// Runs one button through kinds and states on white, so that translucent fills blend with a known
// colour. Each step must undo the forced and live states of the one before, or they would leak
// into the next grab.
TEST_F(ButtonWindow, FillsByKindAndState) {
    auto* button = place<MVButton>(Qt::white, QStringLiteral("Scan"), primary());
    EXPECT_TRUE(near(face(grab(QStringLiteral("button-primary-idle")), button), focusBlue, 2));
    mvForceInteraction(button, MVInteraction::hover);
    EXPECT_TRUE(near(face(grab(QStringLiteral("button-primary-hover")), button), QColor(20, 112, 226), 2));
    // Pressed has the same fill as hover for a primary button.
    mvForceInteraction(button, MVInteraction::pressed);
    EXPECT_TRUE(near(face(grab(QStringLiteral("button-primary-pressed")), button), QColor(20, 112, 226), 2));

    // Disabled: 40 % of the face over white, under the pointer as well.
    mvForceInteraction(button, std::nullopt);
    // White contributes 0.6 × 255 = 153 to each channel, and 40 % of a face of about (10, 102,
    // 215) adds 4, 41 and 86, giving (157, 194, 239). The hover fill would give about (161, 198,
    // 243), outside the tolerance of 2, so the check also shows that hover is ignored.
    button->setEnabled(false);
    hover(button);
    EXPECT_TRUE(near(face(grab(QStringLiteral("button-primary-disabled")), button), QColor(157, 194, 239), 2));
    // The dimming is part of the button's own painting and not done by a QGraphicsEffect attached
    // to the widget.
    EXPECT_EQ(button->graphicsEffect(), nullptr);

    button->setEnabled(true);
    // The hover event sent while the button was disabled needs its matching leave. A hover left
    // over would tint the idle destructive face checked below.
    unhover(button);
    button->setButtonStyle(destructive());
    mvForceInteraction(button, MVInteraction::pressed);
    EXPECT_TRUE(near(face(grab(QStringLiteral("button-destructive-pressed")), button), QColor(0xFD, 0xED, 0xEB), 2));
    mvForceInteraction(button, std::nullopt);
    EXPECT_TRUE(near(face(grab(QStringLiteral("button-destructive-idle")), button), Qt::white, 2));

    button->setButtonStyle(secondary());
    // Unlike the primary face, this one is almost white, so it differs from the background by only
    // 7 or 8 per channel. That is still more than the tolerance of 2.
    mvForceInteraction(button, MVInteraction::hover);
    EXPECT_TRUE(near(face(grab(QStringLiteral("button-secondary-hover")), button), QColor(0xF7, 0xF7, 0xF8), 2));
}

// Compares the top edge row of one button before and after the contrast setting changes, with
// nothing else touched in between.
TEST_F(ButtonWindow, IncreasedContrastDrawsTheSecondaryEdgeInText3) {
    auto* button = place<MVButton>(Qt::white, QStringLiteral("Cancel"), secondary());
    const int x = button->x() + button->width() / 2;
    QImage image = grab(QStringLiteral("button-secondary-standard"));
    // A hairline of 15 % black over half a pixel.
    EXPECT_GT(image.pixelColor(x, button->y()).red(), 0xD0);
    // Set on the window and picked up by the button inside. The edge then becomes a solid colour
    // that can be matched closely. Before, 15 % black over half a pixel gave about 255 × 0.925 =
    // 236, which is why only a lower bound of 0xD0 (208) was asked for.
    setAccessibilityOverride(window.get(), MVAccessibility{.increaseContrast = true});
    image = grab(QStringLiteral("button-secondary-contrast"));
    EXPECT_TRUE(near(image.pixelColor(x, button->y()), QColor(0x6B, 0x6B, 0x71), 2));
}

// The drop shadow shows under an idle secondary button, and not while it
// is disabled; a destructive one loses it while pressed.
TEST_F(ButtonWindow, TheDropShadowShowsOnlyUnderEnabledUnfocusedRestingFaces) {
    auto* button = place<MVButton>(Qt::white, QStringLiteral("Cancel"), secondary());
    // Takes a new grab on each call and reads the first row below the button, in the middle. The
    // style and state may change between calls, and the geometry is read afresh each time.
    const auto below = [&](const QString& name) {
        return grab(name).pixelColor(button->x() + button->width() / 2, button->geometry().bottom() + 1);
    };
    // This idle colour is the reference for the comparisons below. The bounds only say that a
    // shadow is there and faint: darker than 253 but lighter than 230.
    const QColor shadowed = below(QStringLiteral("button-secondary-shadow"));
    EXPECT_LT(shadowed.red(), 253);
    EXPECT_GT(shadowed.red(), 230);
    // A pressed secondary button keeps its shadow, in contrast to the destructive one next, which
    // is still under the same forced pressed state.
    mvForceInteraction(button, MVInteraction::pressed);
    EXPECT_TRUE(near(below(QStringLiteral("button-secondary-pressed")), shadowed, 1));
    button->setButtonStyle(destructive());
    EXPECT_TRUE(near(below(QStringLiteral("button-destructive-pressed-shadow")), Qt::white, 1));
    mvForceInteraction(button, std::nullopt);
    EXPECT_TRUE(near(below(QStringLiteral("button-destructive-shadow")), shadowed, 1));
    button->setEnabled(false);
    EXPECT_TRUE(near(below(QStringLiteral("button-destructive-disabled")), Qt::white, 1));
    // Nor a ring, even forced.
    mvForceInteraction(button, MVInteraction::focus);
    // Two pixels out is where a focused secondary button has its ring, so white here means that
    // being disabled wins over the forced focus.
    EXPECT_TRUE(near(grab(QStringLiteral("button-disabled-forced-focus"))
                         .pixelColor(button->x() + button->width() / 2, button->y() - 2),
                     Qt::white, 1));
}

TEST_F(ButtonWindow, RingsFollowMovesHidingAndClipToTheirContainer) {
    // The panel starts without a parent because the window does not exist until place has run.
    auto* panel = new QWidget;
    auto* button = place<MVButton>(sidebarGrey, QStringLiteral("Scan"), primary());
    panel->setParent(window.get());
    panel->setGeometry(100, 20, 90, 60);
    panel->show();
    // Changing a widget's parent hides it in Qt, so the button needs the show() further down,
    // after its new position is set.
    button->setParent(panel);
    button->move(10, 20);
    button->show();
    mvForceInteraction(button, MVInteraction::focus);
    QImage image = grab(QStringLiteral("button-ring-in-panel"));
    // Mapped to window coordinates, since the grab is of the window. With the panel at (100, 20)
    // and the button at (10, 20) in it, the button's top is at y = 40 and its ring is sampled at y
    // = 36.
    const QPoint at = button->mapTo(window.get(), QPoint(button->width() / 2, 0));
    EXPECT_TRUE(near(image.pixelColor(at.x(), at.y() - 4), focusBlue, 2));

    // Only the panel moves, 80 pixels to the left; the button's position within it is the same.
    // The ring has to follow moves of an ancestor as well as those of the control.
    panel->move(20, 20);
    image = grab(QStringLiteral("button-ring-moved"));
    const QPoint moved = button->mapTo(window.get(), QPoint(button->width() / 2, 0));
    EXPECT_TRUE(near(image.pixelColor(at.x(), at.y() - 4), sidebarGrey, 2) || moved.x() - at.x() == 0);
    EXPECT_TRUE(near(image.pixelColor(moved.x(), moved.y() - 4), focusBlue, 2));

    // Flush with the edge of a panel that clips, the ring above is cut off.
    mvClipDecorations(panel);
    // The button's top now coincides with the panel's at y = 20. The ring above would be at y =
    // 16, outside the panel, and is cut. The one below, at 20 + 24 + 3 = 47, is inside and stays.
    button->move(10, 0);
    image = grab(QStringLiteral("button-ring-clipped"));
    const QPoint flush = button->mapTo(window.get(), QPoint(button->width() / 2, 0));
    EXPECT_TRUE(near(image.pixelColor(flush.x(), flush.y() - 4), sidebarGrey, 2));
    EXPECT_TRUE(near(image.pixelColor(flush.x(), flush.y() + button->height() + 3), focusBlue, 2));

    // The button itself is not told to hide. Losing its visibility through the parent must be
    // enough to remove the ring.
    panel->hide();
    image = grab(QStringLiteral("button-ring-hidden"));
    EXPECT_TRUE(near(image.pixelColor(flush.x(), flush.y() + button->height() + 3), sidebarGrey, 2));
    // The overlay is the window's one, on top, and takes no clicks.
    QWidget* overlay = mvDecorationOverlay(window.get());
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Later siblings are stacked above earlier ones, so being the last child puts the overlay over
    // the panel that was added after it was first needed.
    EXPECT_EQ(window->children().last(), overlay);
    EXPECT_EQ(overlay->geometry(), window->rect());
}

TEST_F(ButtonWindow, RingsFollowScrollingAndResizing) {
    auto* first = place<MVButton>(sidebarGrey, QStringLiteral("Scan"), primary());
    // place is called here for its window; its own button is not part of this test and is hidden
    // to keep it out of the picture.
    first->hide();
    auto* area = new QScrollArea(window.get());
    area->setGeometry(100, 10, 90, 70);
    area->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget hands it, and the button in it, to the scroll
    // area.
    auto* content = new QWidget;
    content->resize(90, 300);
    auto* button = new MVButton(QStringLiteral("OK"), primary(), content);
    button->setGeometry(20, 30, button->sizeHint().width(), 24);
    area->setWidget(content);
    area->show();
    mvForceInteraction(button, MVInteraction::focus);
    QImage image = grab(QStringLiteral("button-ring-scroll-top"));
    QPoint top = button->mapTo(window.get(), QPoint(button->width() / 2, 0));
    EXPECT_TRUE(near(image.pixelColor(top.x(), top.y() - 4), focusBlue, 2));

    // Scrolling moves the content widget, not the button within it. The button's top goes from
    // window y = 40 to y = 20, and the ring must be redrawn there.
    area->verticalScrollBar()->setValue(20);
    image = grab(QStringLiteral("button-ring-scrolled"));
    const QPoint scrolled = button->mapTo(window.get(), QPoint(button->width() / 2, 0));
    EXPECT_EQ(scrolled.y(), top.y() - 20);
    EXPECT_TRUE(near(image.pixelColor(scrolled.x(), scrolled.y() - 4), focusBlue, 2));
    // Where its lower ring was before.
    EXPECT_TRUE(near(image.pixelColor(top.x(), top.y() + 24 + 3), sidebarGrey, 2));

    // Scrolled out of sight, the ring goes with it.
    area->verticalScrollBar()->setValue(200);
    image = grab(QStringLiteral("button-ring-scrolled-away"));
    // The viewport's rectangle in window coordinates. Only this part of the grab is searched,
    // which leaves out the scroll bars and the rest of the window.
    const QRect viewport(area->viewport()->mapTo(window.get(), QPoint(0, 0)), area->viewport()->size());
    // At a scroll value of 200 the button's top would be at 40 - 200 = -160. A ring that was not
    // clipped or moved would leave marks in the viewport.
    EXPECT_EQ(testing::inkPixels(image.copy(viewport), sidebarGrey, 4), 0);

    area->verticalScrollBar()->setValue(0);
    // Resizes in place after scrolling back, so only the change of width can bring the ring to the
    // new spot.
    button->resize(button->width() + 8, 24);
    image = grab(QStringLiteral("button-ring-resized"));
    // Three pixels in from the new right edge. For an old width w this is column w + 5, past the
    // old edge, so a ring still drawn at the old size would miss it.
    top = button->mapTo(window.get(), QPoint(button->width() - 3, 0));
    EXPECT_TRUE(near(image.pixelColor(top.x(), top.y() - 4), focusBlue, 2));
}

// A control draws its ring in its own theme: a dark panel in a light window.
TEST_F(ButtonWindow, TheRingTakesTheControlsTheme) {
    auto* button = place<MVButton>(sidebarGrey, QStringLiteral("Scan"), primary());
    // The theme is set on the button alone while the window stays light. Both the band and the
    // ring must come from the button's theme: a dark surface and a lighter blue.
    setTheme(button, MVTheme::dark);
    mvForceInteraction(button, MVInteraction::focus);
    const QImage image = grab(QStringLiteral("button-ring-dark"));
    const int x = button->x() + button->width() / 2;
    EXPECT_TRUE(near(image.pixelColor(x, button->y() - 1), QColor(0x1E, 0x1E, 0x20), 2));
    EXPECT_TRUE(near(image.pixelColor(x, button->y() - 4), QColor(0x6F, 0xA8, 0xFF), 2));
}

TEST_F(ButtonWindow, ASheetInTheWindowHidesTheRingsOfControlsUnderIt) {
    auto* outside = place<MVButton>(sidebarGrey, QStringLiteral("Scan"), primary());
    // Forcing the state on the window puts a ring on both buttons at once, which live focus could
    // not do, as one widget at a time has it.
    mvForceInteraction(window.get(), MVInteraction::focus);
    auto* sheet = new QWidget(window.get());
    sheet->setGeometry(100, 10, 95, 70);
    auto* inside = new MVButton(QStringLiteral("OK"), primary(), sheet);
    inside->move(20, 30);
    inside->resize(inside->sizeHint());
    mvMarkInWindowSheet(sheet);
    sheet->show();
    QImage image = grab(QStringLiteral("button-ring-under-sheet"));
    const QPoint insideTop = inside->mapTo(window.get(), QPoint(inside->width() / 2, 0));
    // The point sampled is left of the sheet, which begins at x = 100. The ring is therefore left
    // out by the overlay and not just covered.
    EXPECT_TRUE(near(image.pixelColor(outside->x() + outside->width() / 2, outside->y() - 4), sidebarGrey, 2));
    EXPECT_TRUE(near(image.pixelColor(insideTop.x(), insideTop.y() - 4), focusBlue, 2));
    // Hiding is enough to bring the outer ring back; the mark on the sheet need not be removed.
    sheet->hide();
    image = grab(QStringLiteral("button-ring-sheet-gone"));
    EXPECT_TRUE(near(image.pixelColor(outside->x() + outside->width() / 2, outside->y() - 4), focusBlue, 2));
}

// Its focus shows as a secondary button's: the ring on its edge, all round;
// a disabled icon button shows none, nor does one the pointer focused.
TEST_F(ButtonWindow, IconButtonIsA22PixelSquareWithAHoverFillAndTheRingOnItsEdgeWhenFocused) {
    auto* button = place<MVIconButton>(Qt::white, MVIcon::folder, QStringLiteral("Reveal in Files"));
    // The size comes from the size hint that place applied.
    EXPECT_EQ(button->size(), QSize(22, 22));
    // One text serves as both tooltip and accessible name, since the button shows only an icon.
    EXPECT_EQ(button->toolTip(), QStringLiteral("Reveal in Files"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Reveal in Files"));
    EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    QImage image = grab(QStringLiteral("icon-button-idle"));
    EXPECT_TRUE(near(image.pixelColor(button->x() + 2, button->y() + 11), Qt::white, 1));
    // The glyph is drawn, within the middle 13 pixels.
    const QRect ink = testing::inkBounds(image.copy(button->geometry()), Qt::white);
    // A 13-pixel glyph centred in 22 pixels starts at (22 - 13) / 2 = 4.5 and ends at 17.5. It
    // touches columns 4 to 17, hence a left bound of 4 and a width of up to 14.
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.width(), 14);
    EXPECT_GE(ink.left(), 4);

    mvForceInteraction(button, MVInteraction::hover);
    image = grab(QStringLiteral("icon-button-hover"));
    EXPECT_TRUE(near(image.pixelColor(button->x() + 2, button->y() + 11), QColor(245, 245, 245), 2));

    // Lifted so that the ring checks below depend on real focus and its reason.
    mvForceInteraction(button, std::nullopt);
    const QRect bounds = button->geometry();
    const QPoint centre = bounds.center();
    // 2 pixels out from the middle of each side, and 6 out: ring, then the
    // window again.
    const auto ringAt = [&](const QImage& shot, int out) {
        return std::array<bool, 4>{near(shot.pixelColor(centre.x(), bounds.top() - out), focusBlue, 2),
                                   near(shot.pixelColor(centre.x(), bounds.bottom() + out), focusBlue, 2),
                                   near(shot.pixelColor(bounds.left() - out, centre.y()), focusBlue, 2),
                                   near(shot.pixelColor(bounds.right() + out, centre.y()), focusBlue, 2)};
    };
    // Whole arrays are compared, so a ring missing on one side fails the first expectation and a
    // ring left on one side fails the second.
    constexpr std::array<bool, 4> everySide{true, true, true, true};
    constexpr std::array<bool, 4> noSide{false, false, false, false};
    // The reason matters: focus by Tab counts as shown, whereas focus by mouse, further down, is
    // held but not shown.
    button->setFocus(Qt::TabFocusReason);
    image = grab(QStringLiteral("icon-button-focused"));
    EXPECT_TRUE(button->focusShown());
    EXPECT_EQ(ringAt(image, 2), everySide);
    EXPECT_EQ(ringAt(image, 6), noSide);

    button->setEnabled(false);
    // Qt gives no focus to a disabled widget, so this request changes nothing and no ring may
    // appear.
    button->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(button->focusShown());
    EXPECT_EQ(ringAt(grab(QStringLiteral("icon-button-disabled")), 2), noSide);
    button->setEnabled(true);

    // A click focuses it as Qt's pointer press does.
    button->clearFocus();
    // The focus was cleared first because setting it on a widget that already has it would not
    // deliver a new reason.
    button->setFocus(Qt::MouseFocusReason);
    testing::click(button);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_FALSE(button->focusShown());
    EXPECT_EQ(ringAt(grab(QStringLiteral("icon-button-clicked")), 2), noSide);
}

TEST_F(ButtonWindow, ButtonsAreButtonElementsNamedByTheirLabels) {
    auto* button = place<MVButton>(Qt::white, QStringLiteral("Empty Trash"), destructive());
    auto* icon = new MVIconButton(MVIcon::folder, QStringLiteral("Reveal"), window.get());
    // Qt's accessibility cache owns the interface, so the test does not delete it. It stays valid
    // while the button lives.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Empty Trash"));
    EXPECT_FALSE(element->state().disabled);
    // No children: the label is part of the button's own element and not a second one that a
    // screen reader would stop at.
    EXPECT_EQ(element->childCount(), 0);
    button->setEnabled(false);
    // The element obtained earlier reports the new state, so it reads from the button and keeps no
    // copy.
    EXPECT_TRUE(element->state().disabled);

    QAccessibleInterface* iconElement = QAccessible::queryAccessibleInterface(icon);
    ASSERT_NE(iconElement, nullptr);
    EXPECT_EQ(iconElement->role(), QAccessible::Button);
    EXPECT_EQ(iconElement->text(QAccessible::Name), QStringLiteral("Reveal"));
    EXPECT_EQ(iconElement->childCount(), 0);

    // Pressing through the element clicks the button.
    int clicks = 0;
    QObject::connect(icon, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    // The accessible press must arrive as a normal clicked signal, exactly once.
    iconElement->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    // The window lists the two buttons and nothing for its overlay.
    QAccessibleInterface* windowElement = QAccessible::queryAccessibleInterface(window.get());
    EXPECT_EQ(windowElement->childCount(), 2);
}

// A change of one control's decoration repaints the window around that
// control only: a widget elsewhere in the window is not painted again.
TEST_F(ButtonWindow, AFocusRingComingAndGoingRepaintsOnlyAroundItsControl) {
    auto* button = place<MVButton>(sidebarGrey, QStringLiteral("Scan"), primary());
    auto* far = new QWidget(window.get());
    // Placed out of the ring's reach: the button covers rows 30 to 53, its ring ends within 6
    // pixels of that, and this widget starts at row 70.
    far->setGeometry(150, 70, 40, 15);
    far->show();
    struct PaintCount : QObject {
        int paints = 0;
        // Returning false lets each event go on to the widget, so counting does not alter how it
        // paints.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    far->installEventFilter(&counter);
    // Lets the paints caused by showing the widgets happen before the count is reset.
    QCoreApplication::processEvents();
    counter.paints = 0;

    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    // Events are processed between gaining and losing focus so that each change is painted on its
    // own. Without this the two could merge and the first would go untested.
    QCoreApplication::processEvents();
    button->clearFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    // And the ring is gone again.
    EXPECT_TRUE(near(grab(QStringLiteral("button-focus-gone")).pixelColor(button->x() - 4, button->y() + 12),
                     sidebarGrey, 2));
}

// The overlay takes part in every repaint of the window, an animation's
// frames included, and passes over the decorations the repainted part does
// not meet: a part that meets only the ring, outside the control, still
// gets it.
TEST_F(ButtonWindow, APartialRepaintOutsideTheControlStillDrawsTheRingItMeets) {
    // The returned button is not needed. The ring under test belongs to the plain widget below,
    // whose decoration the test supplies itself.
    place<MVButton>(sidebarGrey, QStringLiteral("Scan"), primary());
    auto* control = new QWidget(window.get());
    control->setGeometry(60, 20, 40, 20);
    control->show();
    int asked = 0;
    // The callback is asked for the decoration when it is needed, and the counter records that. It
    // always reports a ring, whatever has the focus.
    mvFocusRing(control, [&asked] {
        ++asked;
        MVControlDecoration decoration;
        decoration.ring.isOn = true;
        return decoration;
    });
    QCoreApplication::processEvents();

    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Reset after the ordinary paints, so that the count covers only the partial render.
    asked = 0;
    // A strip just above the control, wholly outside it.
    // (`render` puts the region's corner at the offset given.)
    window->render(&image, QPoint(70, 15), QRegion(QRect(70, 15, 20, 5)));
    EXPECT_GT(asked, 0);
    // The strip covers rows 15 to 19 and the control begins at row 20. Row 18 is 2 pixels out and
    // in the ring; row 15 is 5 out and past it.
    EXPECT_TRUE(near(image.pixelColor(80, 18), focusBlue, 2));
    EXPECT_TRUE(near(image.pixelColor(80, 15), sidebarGrey, 2));
}

// A part built on its own is a window until it is placed; once placed,
// its controls' rings are drawn by the overlay of the window it is in, and
// no overlay is left over the part itself.
TEST_F(ButtonWindow, APartPlacedInTheWindowKeepsNoOverlayOfItsOwn) {
    place<MVButton>(sidebarGrey, QStringLiteral("Other"), secondary());
    // Has no parent yet, so at this point it is a window in its own right.
    auto part = std::make_unique<QWidget>();
    part->resize(120, 34);
    auto* button = new MVButton(QStringLiteral("Scan"), primary(), part.get());
    button->move(20, 5);
    button->resize(button->sizeHint());
    // While the part stands alone, its overlay exists. This is the one that has to be gone after
    // the move.
    ASSERT_NE(mvDecorationOverlay(part.get()), nullptr);

    // Ownership passes from the smart pointer to the window through setParent; keeping both would
    // delete the part twice.
    QWidget* placed = part.release();
    placed->setParent(window.get());
    placed->move(0, 56);
    placed->show();
    // Deferred deletions are not run by processEvents when no event loop is active, so they are
    // sent explicitly before looking for a leftover overlay.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(placed->findChildren<QWidget*>(QStringLiteral("mvDecorationOverlay")).isEmpty());

    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    const QImage image = grab(QStringLiteral("button-placed-part-focus"));
    // 4 pixels left of the button and halfway down: (20 - 4, 56 + 5 + 12) = (16, 73) in the
    // window. This is the ring's left side.
    const QPoint at = button->mapTo(window.get(), QPoint(-4, 12));
    EXPECT_TRUE(near(image.pixelColor(at), focusBlue, 2));
}

}  // namespace
}  // namespace mvdesign
