// Motion: the pure curves, and the pulse and entrance as drawn at a fixed
// frame time, with the one driver's timer running only while something
// visible needs frames.
#include <gtest/gtest.h>

#include <memory>

#include <QtGui/QPalette>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVAnimationDriver.h"
#include "MVDesignSystem/controls/MVMotionEffects.h"
#include "MVDesignSystem/controls/MVShadowEffect.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMotion.h"
#include "support/grab.h"

namespace mvdesign {
namespace {

using testing::near;

// The ease is quadratic on both halves of the period. Phase 0.1 is 0.2 of the way up the rising
// half, the ease gives 2 × 0.2² = 0.08, and the opacity is 0.5 + 0.5 × 0.08 = 0.54. A straight
// triangle would give 0.6 there, so that case is the one that tells the two apart.
TEST(MVMotion, SkeletonOpacityIsAnEasedTrianglePerPeriod) {
    const struct {
        // Counted in periods, not seconds. The whole part drops out, also below zero: 3 reads as
        // 0, 1.9 as 0.9 and -0.25 as 0.75.
        double phase;
        double opacity;
    } cases[] = {{0, 0.5}, {0.5, 1}, {0.25, 0.75}, {0.75, 0.75}, {-0.25, 0.75}, {3, 0.5}, {0.1, 0.54}, {1.9, 0.54}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.phase);
        EXPECT_NEAR(MVMotion::skeletonOpacity(each.phase, false), each.opacity, 1e-12);
        // Reduced motion gives full opacity at any phase, not the 0.5 of phase 0, so a still block
        // is drawn solid.
        EXPECT_EQ(MVMotion::skeletonOpacity(each.phase, true), 1);
    }
}

// A frame is a vertical offset and an opacity, both linear in the progress: the offset is -14 × (1
// − p) and the opacity p, so 0.5 gives -7 and 0.5. Easing has to be applied to the progress
// beforehand.
TEST(MVMotion, SheetEntranceClampsProgressAndRestsUnderReduceMotion) {
    EXPECT_EQ(MVMotion::sheetEntrance(1.7, false), (MVMotion::SheetFrame{0, 1}));
    EXPECT_EQ(MVMotion::sheetEntrance(-0.5, false), (MVMotion::SheetFrame{-14, 0}));
    EXPECT_EQ(MVMotion::sheetEntrance(0.5, false), (MVMotion::SheetFrame{-7, 0.5}));
    // Under reduced motion even progress 0 is the resting frame, so a sheet cannot be left
    // transparent or out of place.
    for (double progress : {-0.5, 0.0, 0.3, 1.0, 1.7}) {
        EXPECT_EQ(MVMotion::sheetEntrance(progress, true), (MVMotion::SheetFrame{0, 1}));
    }
}

TEST(MVMotion, SheetInAnimationIsACubicEaseOutOrNothing) {
    // Reduced motion yields an empty optional rather than an animation of zero length; callers
    // must test it before reading the duration or the curve.
    EXPECT_FALSE(MVMotion::sheetInAnimation(true));
    const auto animation = MVMotion::sheetInAnimation(false);
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->duration, 0.18);
    // The curve (0, 0, 0.58, 1): x(t) = 1.74 (1 − t) t² + t³ and
    // y(t) = 3 (1 − t) t² + t³; at t = ½, x = 0.3425 and y = 0.5.
    EXPECT_NEAR(animation->curve.valueForProgress(0.3425), 0.5, 2e-3);
    // The ends have to be met far more closely than the middle: an entrance that ended short of 1
    // would leave the sheet slightly raised and see-through.
    EXPECT_NEAR(animation->curve.valueForProgress(0), 0, 1e-9);
    EXPECT_NEAR(animation->curve.valueForProgress(1), 1, 1e-9);
    // Either flag alone is enough to switch the animation off.
    EXPECT_TRUE(MVMotion::isAnimated(false, false));
    EXPECT_FALSE(MVMotion::isAnimated(true, false));
    EXPECT_FALSE(MVMotion::isAnimated(false, true));
}

// A white window holding black blocks that pulse, at a frame time fixed to
// a quarter period (opacity 0.75).
class PulseTest : public ::testing::Test {
protected:
    // The thousand whole periods drop out of the phase, which leaves 0.25 × 1.4 = 0.35 seconds.
    // That is a quarter only while the pulse period is 1.4, so a change of the period needs a
    // change here too.
    void SetUp() override {
        MVAnimationDriver::shared().setClock([] { return 1000 * MVMotion::skeletonPulsePeriod + 0.25 * 1.4; });
        window.setAutoFillBackground(true);
        QPalette white;
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        window.resize(60, 40);
        for (int index = 0; index < 2; ++index) {
            auto* block = new QWidget(&window);
            block->setGeometry(10 + 25 * index, 10, 20, 20);
            // A plain child widget paints no background of its own unless told to; without this
            // there would be no black to sample.
            block->setAutoFillBackground(true);
            QPalette black;
            black.setColor(QPalette::Window, Qt::black);
            block->setPalette(black);
            mvSkeletonPulse(block);
            blocks.append(block);
        }
    }
    // The driver is shared by the tests, so no visible block may be left asking it for frames when
    // the next one begins.
    void TearDown() override { window.hide(); }

    // Samples the centres of both blocks, which span x 10 to 29 and 35 to 54. They read one clock,
    // so they must show the same shade whichever was set up first.
    QColor blockColor(const QString& name) {
        const QImage image = testing::grab(window, name);
        const QColor color = image.pixelColor(20, 20);
        EXPECT_EQ(image.pixelColor(45, 20), color);
        return color;
    }

    QWidget window;
    // Not owned here: the blocks are children of the window, which deletes those that are left.
    QList<QWidget*> blocks;
};

TEST_F(PulseTest, DrawsTheFrameOfTheFixedTime) {
    window.show();
    const QColor color = blockColor(QStringLiteral("pulse-quarter"));
    // Black at opacity 0.75 over white leaves a quarter of the white: 255 × 0.25 = 63.75, hence
    // 64.
    EXPECT_TRUE(near(color, QColor(64, 64, 64), 2)) << color.name().toStdString();
    EXPECT_TRUE(MVAnimationDriver::shared().isRunning());
}

TEST_F(PulseTest, ReduceMotionOrStaticAnimationsStillItAndStopTheTimer) {
    window.show();
    setAccessibilityOverride(&window, MVAccessibility{.reduceMotion = true});
    EXPECT_TRUE(near(blockColor(QStringLiteral("pulse-reduce-motion")), Qt::black, 2));
    EXPECT_FALSE(MVAnimationDriver::shared().isRunning());

    // Lifting the override has to restart the timer while the window stays shown; no show event
    // comes to do it. This also gives the static case below a running timer to stop.
    setAccessibilityOverride(&window, std::nullopt);
    EXPECT_TRUE(MVAnimationDriver::shared().isRunning());
    mvStaticAnimations.set(&window, true);
    EXPECT_TRUE(near(blockColor(QStringLiteral("pulse-static")), Qt::black, 2));
    EXPECT_FALSE(MVAnimationDriver::shared().isRunning());
}

TEST_F(PulseTest, TheTimerRunsOnlyWhileAPulsingBlockShows) {
    // The pulse is already attached in SetUp, but nothing is visible yet, and attaching alone must
    // not start the timer.
    EXPECT_FALSE(MVAnimationDriver::shared().isRunning());
    window.show();
    EXPECT_TRUE(MVAnimationDriver::shared().isRunning());
    blocks[0]->hide();
    EXPECT_TRUE(MVAnimationDriver::shared().isRunning());
    blocks[1]->hide();
    EXPECT_FALSE(MVAnimationDriver::shared().isRunning());
    blocks[1]->show();
    EXPECT_TRUE(MVAnimationDriver::shared().isRunning());
    // The first block is still hidden, so this removes the last visible one, by destruction
    // instead of hiding. The list keeps the stale pointer, which must not be used after this line.
    delete blocks[1];
    EXPECT_FALSE(MVAnimationDriver::shared().isRunning());
}

// A blue sheet with a shadow enters a white window; the clock is moved by
// hand.
TEST(MVSheetEntrance, FadesInMovingDownThenRestsAndIsStillUnderStaticAnimations) {
    // Held by the clock, which outlives the test.
    auto time = std::make_shared<double>(5000);
    // An alias of the number the clock returns: adding to it moves the time at which the next grab
    // is drawn.
    double& clock = *time;
    MVAnimationDriver::shared().setClock([time] { return *time; });
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    window.resize(120, 120);
    auto* sheet = new QWidget(&window);
    sheet->setAutoFillBackground(true);
    QPalette blue;
    blue.setColor(QPalette::Window, QColor(0, 0, 255));
    sheet->setPalette(blue);
    sheet->setGeometry(30, 40, 60, 40);
    // The shadow has to be there before the entrance is added. Qt deletes a widget's earlier
    // effect when another is set, so an entrance with an effect of its own would cost the sheet
    // its shadow.
    mvShadow(sheet, MVShadow::sheet(), 12);
    QGraphicsEffect* shadow = sheet->graphicsEffect();
    mvSheetEntrance(sheet);
    // The fade goes into the shadow's effect: a widget has only one.
    EXPECT_EQ(sheet->graphicsEffect(), shadow);
    // Hidden explicitly, or the sheet would appear along with its window. This way its own show
    // call below starts the entrance, at clock value 5000.
    sheet->hide();
    window.show();

    sheet->show();
    EXPECT_TRUE(MVAnimationDriver::shared().isRunning());
    QImage image = testing::grab(window, QStringLiteral("sheet-entrance-start"));
    // No time has passed, so the opacity is 0 and the window's white shows where the sheet is.
    EXPECT_TRUE(near(image.pixelColor(60, 60), Qt::white, 2));

    // Half the time: the eased progress is above a half, so the sheet is
    // more than half opaque and less than 7 pixels above its place.
    clock += MVMotion::sheetInDuration / 2;
    image = testing::grab(window, QStringLiteral("sheet-entrance-middle"));
    const QColor middle = image.pixelColor(60, 60);
    // Blue over white keeps 255 × (1 − opacity) of red. Half the time eases to a progress of about
    // 0.685, so red is near 80 and the offset near -4.4.
    EXPECT_LT(middle.red(), 128);
    EXPECT_GT(middle.red(), 0);
    // It is still on its way: its top edge (at rest 40) is above its place.
    const QRect ink = testing::inkBounds(image.copy(60, 0, 1, 120), Qt::white, 40);
    EXPECT_LT(ink.top(), 40);
    EXPECT_GT(ink.top(), 40 - 7);

    clock += MVMotion::sheetInDuration;
    image = testing::grab(window, QStringLiteral("sheet-entrance-end"));
    // One and a half durations have passed, and the progress is clamped to 1. The two samples lie
    // just inside the top and bottom edges at rest, 40 and 79; a sheet still 14 pixels up would
    // end at 65 and miss the lower one.
    EXPECT_TRUE(near(image.pixelColor(60, 42), QColor(0, 0, 255), 2));
    EXPECT_TRUE(near(image.pixelColor(60, 78), QColor(0, 0, 255), 2));
    // The clock was moved by hand, so the driver is asked to look again at who needs frames before
    // its timer is checked.
    MVAnimationDriver::shared().reconsider();
    EXPECT_FALSE(MVAnimationDriver::shared().isRunning());

    sheet->hide();
    mvStaticAnimations.set(&window, true);
    sheet->show();
    EXPECT_FALSE(MVAnimationDriver::shared().isRunning());
    // The clock has not moved since the sheet was shown, so an entrance that had started would
    // still be transparent here.
    image = testing::grab(window, QStringLiteral("sheet-entrance-static"));
    EXPECT_TRUE(near(image.pixelColor(60, 42), QColor(0, 0, 255), 2));
}

TEST(MVEnvironmentValue, ReadsTheNearestSetValueThenTheDefault) {
    constexpr MVEnvironmentValue<bool> compact{"mvTestCompactWidth", false};
    QWidget outer;
    auto* middle = new QWidget(&outer);
    auto* inner = new QWidget(middle);
    EXPECT_FALSE(compact(inner));
    compact.set(&outer, true);
    EXPECT_TRUE(compact(inner));
    // An explicit false counts as a set value and hides the outer true, although it equals the
    // default. Only the reset below lets the outer value through again.
    compact.set(middle, false);
    EXPECT_FALSE(compact(inner));
    EXPECT_TRUE(compact(&outer));
    compact.reset(middle);
    EXPECT_TRUE(compact(inner));

    EXPECT_EQ(mvForcedInteraction(inner), std::nullopt);
    mvForceInteraction(&outer, MVInteraction::pressed);
    EXPECT_EQ(mvForcedInteraction(inner), MVInteraction::pressed);
    // Nothing set on a subtree shadows the outer value: live states again.
    mvForceInteraction(middle, std::nullopt);
    EXPECT_EQ(mvForcedInteraction(inner), std::nullopt);
}

TEST(MVInteraction, AForcedStateShowsExactlyItsLookAndNormalShowsNone) {
    // Every live state is on, so one leaking through a forced look would show up in the
    // comparison.
    const MVLiveInteraction everything{.hover = true, .focus = true, .pressed = true};
    EXPECT_EQ(drawnInteraction(std::nullopt, everything), (MVDrawnInteraction{true, true, true}));
    EXPECT_EQ(drawnInteraction(std::nullopt, {.focus = true}), (MVDrawnInteraction{false, true, false}));
    // Forcing `normal` is not the same as forcing nothing: it blanks the live states, which an
    // empty optional lets through.
    EXPECT_EQ(drawnInteraction(MVInteraction::normal, everything), (MVDrawnInteraction{}));
    EXPECT_EQ(drawnInteraction(MVInteraction::hover, {}), (MVDrawnInteraction{true, false, false}));
    EXPECT_EQ(drawnInteraction(MVInteraction::focus, everything), (MVDrawnInteraction{false, true, false}));
    EXPECT_EQ(drawnInteraction(MVInteraction::pressed, {}), (MVDrawnInteraction{false, false, true}));
}

TEST(MVAccessibility, ReduceMotionIsAFourthFieldOfTheOverride) {
    QWidget host;
    auto* child = new QWidget(&host);
    setAccessibilityOverride(&host, MVAccessibility{.differentiateWithoutColor = true, .reduceMotion = true});
    // The override is read from the parent; the two fields it did not name stay false.
    EXPECT_EQ(mvAccessibility(child), (MVAccessibility{false, false, true, true}));
    // With no widget there is no parent chain to search for an override.
    EXPECT_FALSE(mvAccessibility(nullptr).reduceMotion);
}

}  // namespace
}  // namespace mvdesign
