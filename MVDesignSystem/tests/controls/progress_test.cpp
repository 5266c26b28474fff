// The spinner and the progress bar on a white window, grabbed whole at
// fixed frame times of the shared driver's clock: the bar's fill for known
// fractions and its timed change, the unknown-fraction segment at rest and
// mid-sweep, the spinner turning in step and resting under either motion
// switch, and what assistive technology reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "MVDesignSystem/controls/MVAnimationDriver.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;

using testing::accent;

// Whether a pixel of the bar is at least a third covered by the accent
// (whose red is 10, where the track and the window are above 220).
bool inked(const QColor& pixel) {
    return pixel.red() < 150;
}

// Pixels tinted by the accent at all: bluer than grey.
int tintedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.blue() - pixel.red() > 6) ++count;
        }
    }
    return count;
}

// Two spans whose edges agree to within a pixel: the capsule's rounded,
// smoothed ends cover their last pixels only in part.
void expectSpan(std::pair<int, int> actual, std::pair<int, int> expected) {
    EXPECT_NEAR(actual.first, expected.first, 1);
    EXPECT_NEAR(actual.second, expected.second, 1);
}
// A whole number of sweeps, and of spinner turns, since the epoch.
constexpr double epoch = 1400 * 8;

void setClock(double time) {
    MVAnimationDriver::shared().setClock([time] { return time; });
}

// A 200-pixel bar at (20, 17) in a white window.
struct BarWindow {
    ColorWindow window{Qt::white, {240, 40}};
    MVProgressBar* bar;

    explicit BarWindow(std::optional<double> value) {
        bar = new MVProgressBar(value, QStringLiteral("Scanning"), window.get());
        bar->setGeometry(20, 17, 200, bar->sizeHint().height());
    }

    // The first and one past the last accent column along the bar's middle
    // row, relative to the bar; (0, 0) without any.
    std::pair<int, int> span(const QImage& image) const {
        int first = -1;
        int last = -1;
        for (int x = 0; x < bar->width(); ++x) {
            if (inked(image.pixelColor(bar->x() + x, bar->y() + 3))) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return first < 0 ? std::pair(0, 0) : std::pair(first, last + 1);
    }
};

TEST(ProgressBar, FillsItsKnownFractionClampedToTheBar) {
    setClock(epoch);
    const struct {
        const char* name;
        double value;
        int filled;
    } cases[] = {
        {"progress-half", 0.5, 100}, {"progress-negative", -0.2, 0}, {"progress-zero", 0, 0},
        {"progress-full", 1, 200},   {"progress-over", 1.5, 200},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        BarWindow host(each.value);
        host.window.show();
        const QImage image = testing::grab(*host.window, QString::fromLatin1(each.name));
        EXPECT_EQ(host.bar->height(), 6);
        EXPECT_EQ(host.bar->width(), 200);
        if (each.filled == 0) {
            EXPECT_EQ(host.span(image), std::pair(0, 0));
        } else {
            expectSpan(host.span(image), {0, each.filled});
            EXPECT_TRUE(
                near(image.pixelColor(host.bar->x() + each.filled / 2, host.bar->y() + 3), accent, 2));
        }
        // Above and below the bar: the window.
        EXPECT_TRUE(near(image.pixelColor(host.bar->x() + 10, host.bar->y() - 1), Qt::white, 2));
        EXPECT_TRUE(near(image.pixelColor(host.bar->x() + 10, host.bar->y() + 6), Qt::white, 2));
    }
}

TEST(ProgressBar, AChangeOfTheFractionRunsLinearlyOverAFifthOfASecondWhateverTheMotionSettings) {
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        setClock(epoch);
        BarWindow host(0.2);
        if (reduceMotion) setAccessibilityOverride(host.window.get(), MVAccessibility{.reduceMotion = true});
        mvStaticAnimations.set(host.window.get(), reduceMotion);
        host.window.show();
        host.bar->setValue(0.6);
        EXPECT_TRUE(MVAnimationDriver::shared().isRunning());
        const QString name =
            reduceMotion ? QStringLiteral("progress-change-still-") : QStringLiteral("progress-change-");
        expectSpan(host.span(testing::grab(*host.window, name + QStringLiteral("0"))), {0, 40});
        setClock(epoch + 0.1);
        expectSpan(host.span(testing::grab(*host.window, name + QStringLiteral("1"))), {0, 80});
        setClock(epoch + 0.2);
        expectSpan(host.span(testing::grab(*host.window, name + QStringLiteral("2"))), {0, 120});
        MVAnimationDriver::shared().reconsider();
        EXPECT_FALSE(MVAnimationDriver::shared().isRunning());
    }
}

TEST(ProgressBar, TheUnknownFractionSegmentRestsOrSweepsByTheFrameTime) {
    const struct {
        const char* name;
        bool reduceMotion;
        bool staticAnimations;
        double time;
        std::pair<int, int> span;
        bool moving;
    } cases[] = {
        {"progress-unknown-static", false, true, 0, {0, 70}, false},
        {"progress-unknown-static-reduced", true, true, 0, {0, 70}, false},
        {"progress-unknown-reduced", true, false, 0, {65, 135}, false},
        {"progress-unknown-mid-sweep", false, false, 0.7, {65, 135}, true},
        {"progress-unknown-sweep-start", false, false, 0, {0, 0}, true},
        {"progress-unknown-sweep-end", false, false, 1.4 - 1e-9, {0, 0}, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        setClock(epoch + each.time);
        BarWindow host(std::nullopt);
        setAccessibilityOverride(host.window.get(), MVAccessibility{.reduceMotion = each.reduceMotion});
        mvStaticAnimations.set(host.window.get(), each.staticAnimations);
        host.window.show();
        const QImage image = testing::grab(*host.window, QString::fromLatin1(each.name));
        if (each.span.second == 0) {
            // Not a pixel of the accent anywhere on the bar.
            EXPECT_EQ(tintedPixels(image.copy(host.bar->geometry())), 0);
        } else {
            expectSpan(host.span(image), each.span);
            const int middle = (each.span.first + each.span.second) / 2;
            EXPECT_TRUE(near(image.pixelColor(host.bar->x() + middle, host.bar->y() + 3), accent, 2));
        }
        EXPECT_EQ(MVAnimationDriver::shared().isRunning(), each.moving);
    }
}

// Along the whole sweep, and for known fractions down to a dot, the segment
// is drawn as the bar's capsule and the segment's capsule intersected,
// whether the shape is the capsule of their overlap or the intersection
// itself. (The intersection's arcs come back as chords, so its edge pixels
// are up to a fifth lighter; a missing or misplaced end differs by far
// more.)
TEST(ProgressBar, TheSegmentIsTheIntersectionOfTheTwoCapsulesAtEveryStep) {
    const auto compare = [](BarWindow& host) {
        MVProgressBar& bar = *host.bar;
        QImage drawn(bar.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        bar.render(&drawn);
        QImage expected(bar.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath capsule = MVShape::capsule().path(QRectF(bar.rect()));
        painter.fillPath(capsule, MVAdaptiveStyle{MVColorToken::track}.resolve(&bar));
        if (bar.indicatorRect().width() > 0) {
            painter.fillPath(MVShape::capsule().path(bar.indicatorRect()).intersected(capsule), accent);
        }
        painter.end();
        int worst = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor a = drawn.pixelColor(x, y);
                const QColor b = expected.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        }
        return worst;
    };
    for (int step = 0; step < 28; ++step) {
        SCOPED_TRACE(step);
        setClock(epoch + step * MVProgressBar::sweepPeriod / 28);
        BarWindow host(std::nullopt);
        host.window.show();
        EXPECT_LE(compare(host), 48);
    }
    for (const double fraction : {0.004, 0.02, 0.031, 0.5, 1.0}) {
        SCOPED_TRACE(fraction);
        setClock(epoch);
        BarWindow host(fraction);
        host.window.show();
        setClock(epoch + 1);  // the change's animation is over
        EXPECT_LE(compare(host), 48);
    }
}

TEST(ProgressBar, AsksForFramesOnlyWhileShownAndSweeping) {
    setClock(epoch);
    BarWindow host(std::nullopt);
    host.window.show();
    EXPECT_TRUE(MVAnimationDriver::shared().isRunning());
    host.bar->hide();
    EXPECT_FALSE(MVAnimationDriver::shared().isRunning());
    host.bar->show();
    EXPECT_TRUE(MVAnimationDriver::shared().isRunning());
    // A known fraction at rest needs none.
    host.bar->setValue(0.3);
    EXPECT_FALSE(MVAnimationDriver::shared().isRunning());
}

TEST(ProgressBar, ReadsItsLabelAndItsPercentageOrInProgress) {
    const struct {
        std::optional<double> value;
        const char* spoken;
    } cases[] = {
        {std::nullopt, "In progress"},
        {std::numeric_limits<double>::quiet_NaN(), "In progress"},
        {std::numeric_limits<double>::infinity(), "In progress"},
        {0.426, "43 percent"},
        {1.5, "150 percent"},
        {0.125, "13 percent"},
        {-0.125, "-13 percent"},
        {-0.001, "0 percent"},
        {0, "0 percent"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.spoken);
        MVProgressBar bar(each.value, QStringLiteral("Scanning Documents"));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&bar);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::ProgressBar);
        EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Scanning Documents"));
        EXPECT_EQ(element->text(QAccessible::Value), QString::fromUtf8(each.spoken));
        EXPECT_EQ(element->childCount(), 0);
    }
    // A value that is not a number set later is unknown too.
    MVProgressBar bar(0.5, QStringLiteral("Scanning"));
    bar.setValue(std::nan(""));
    EXPECT_FALSE(bar.value());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&bar)->text(QAccessible::Value),
              QStringLiteral("In progress"));
}

// Two spinners side by side in a white window.
struct SpinnerWindow {
    ColorWindow window{Qt::white, {60, 30}};
    MVSpinner* spinners[2];

    SpinnerWindow() {
        for (int index = 0; index < 2; ++index) {
            spinners[index] = new MVSpinner(window.get());
            spinners[index]->move(10 + 25 * index, 9);
        }
    }

    QImage spinner(const QImage& image, int index) const { return image.copy(spinners[index]->geometry()); }
};

TEST(Spinner, TurnsInStepWithTheFrameTime) {
    setClock(epoch);
    SpinnerWindow host;
    host.window.show();
    EXPECT_EQ(host.spinners[0]->size(), QSize(12, 12));
    EXPECT_TRUE(MVAnimationDriver::shared().isRunning());
    const QImage first = testing::grab(*host.window, QStringLiteral("spinner-0"));
    EXPECT_EQ(host.spinner(first, 0), host.spinner(first, 1));
    EXPECT_GT(testing::inkPixels(host.spinner(first, 0), Qt::white), 20);
    setClock(epoch + 0.2);
    const QImage later = testing::grab(*host.window, QStringLiteral("spinner-1"));
    EXPECT_EQ(host.spinner(later, 0), host.spinner(later, 1));
    EXPECT_NE(host.spinner(first, 0), host.spinner(later, 0));
    // At rest the arc is the quarter of the ring at twelve o'clock.
    EXPECT_TRUE(near(first.pixelColor(host.spinners[0]->x() + 6, host.spinners[0]->y() + 1), accent, 30));
    // A quarter turn later it is at three o'clock.
    EXPECT_TRUE(near(later.pixelColor(host.spinners[0]->x() + 10, host.spinners[0]->y() + 6), accent, 30));
}

TEST(Spinner, RestsWithoutFramesUnderEitherMotionSwitch) {
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        setClock(epoch + 0.1);
        SpinnerWindow host;
        if (reduceMotion) {
            setAccessibilityOverride(host.window.get(), MVAccessibility{.reduceMotion = true});
        } else {
            mvStaticAnimations.set(host.window.get(), true);
        }
        host.window.show();
        EXPECT_FALSE(MVAnimationDriver::shared().isRunning());
        const QImage first = testing::grab(*host.window, QStringLiteral("spinner-still-0"));
        setClock(epoch + 0.3);
        const QImage later = testing::grab(*host.window, QStringLiteral("spinner-still-1"));
        EXPECT_EQ(host.spinner(first, 0), host.spinner(later, 0));
        EXPECT_EQ(host.spinners[0]->angle(), 0);
        EXPECT_FALSE(MVAnimationDriver::shared().isRunning());
    }
}

TEST(Spinner, IsNamedInProgress) {
    MVSpinner spinner;
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&spinner);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("In progress"));
    EXPECT_EQ(element->childCount(), 0);
}

}  // namespace
}  // namespace mvdesign
