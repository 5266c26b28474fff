// The hatch fill and the chart colour token: stripes of the token's palette
// colour at 45 degrees, a period apart across, covering any frame; nothing
// for an empty frame or a period or band that is no length; each chart slot
// drawn in the token of its name.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/D2Hatch.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/OverviewDiskSection.h"
#include "kit_support.h"
#include "support/appearances.h"

namespace mvfeatures::d2_hatch_tests {
namespace {

using mvdesign::MVColorToken;
using testing::Appearance;

// A frame filled with `c8` under a hatch of `c7`, the locked tile's fill.
struct HatchWindow {
    std::unique_ptr<ChromeBox> window = std::make_unique<ChromeBox>();
    D2Hatch* hatch;

    explicit HatchWindow(QSize size, qreal period = 12, qreal band = 6) {
        window->setFill(MVColorToken::c8);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        hatch = new D2Hatch(MVColorToken::c7, period, band, window.get());
        layout->addWidget(hatch);
        window->resize(size);
        testing::showActive(window.get());
    }
};

// Whether a pixel is nearer the stripe colour than the ground.
bool onStripe(const QColor& pixel, const QColor& stripe, const QColor& ground) {
    const auto distance = [](const QColor& a, const QColor& b) {
        const int r = a.red() - b.red(), g = a.green() - b.green(), bl = a.blue() - b.blue();
        return r * r + g * g + bl * bl;
    };
    return distance(pixel, stripe) < distance(pixel, ground);
}

// The centres of the stripes crossing row `y`, from left to right.
std::vector<double> stripeCentres(const QImage& image, int y, const QColor& stripe, const QColor& ground) {
    std::vector<double> centres;
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool on = x < image.width() && onStripe(image.pixelColor(x, y), stripe, ground);
        if (on && start < 0) start = x;
        if (!on && start >= 0) {
            // Runs cut by the frame's edges do not show their centre.
            if (start > 0 && x < image.width()) centres.push_back((start + x - 1) / 2.0);
            start = -1;
        }
    }
    return centres;
}

double stripeShare(const QImage& image, const QColor& stripe, const QColor& ground) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += onStripe(image.pixelColor(x, y), stripe, ground) ? 1 : 0;
    }
    return double(count) / (image.width() * image.height());
}

TEST(D2Hatch, StripesOfTheLockedTileUnderEveryAppearance) {
    HatchWindow fixture({120, 80});
    const auto grabs = testing::grabAppearances(*fixture.window, QStringLiteral("kit-d2-hatch"));
    struct Expected {
        QColor stripe;
        QColor ground;
    };
    const Expected light{QColor(139, 142, 152), QColor(109, 112, 120)};
    const Expected dark{QColor(142, 145, 155), QColor(113, 115, 124)};
    for (const auto& grab : grabs) {
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        const Expected& colors = grab.appearance == Appearance::dark ? dark : light;
        const QImage& image = grab.image;
        ASSERT_EQ(image.size(), QSize(120, 80));

        // Only the two colours and their blends: the hatch draws nothing
        // else, and a stripe's inside is the token's colour as it is.
        bool stripeSeen = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                stripeSeen = stripeSeen || mvdesign::testing::near(pixel, colors.stripe, 1);
                for (const auto channel : {&QColor::red, &QColor::green, &QColor::blue}) {
                    const int value = (pixel.*channel)();
                    const int low = std::min((colors.stripe.*channel)(), (colors.ground.*channel)());
                    const int high = std::max((colors.stripe.*channel)(), (colors.ground.*channel)());
                    ASSERT_TRUE(value >= low - 1 && value <= high + 1) << x << "," << y;
                }
            }
        }
        EXPECT_TRUE(stripeSeen);
        // A band of 6 in a period of 12 covers half.
        EXPECT_NEAR(stripeShare(image, colors.stripe, colors.ground), 0.5, 0.03);

        // Along a row the stripes are 12 × √2 ≈ 17 pixels apart; a row
        // further down finds them as far to the left, so they rise at 45°.
        const std::vector<double> top = stripeCentres(image, 20, colors.stripe, colors.ground);
        const std::vector<double> lower = stripeCentres(image, 30, colors.stripe, colors.ground);
        ASSERT_GE(top.size(), 5U);
        for (std::size_t index = 1; index < top.size(); ++index)
            EXPECT_NEAR(top[index] - top[index - 1], 16.97, 1.0);
        ASSERT_FALSE(lower.empty());
        const double shift = top.front() - lower.front();
        EXPECT_NEAR(std::fmod(shift + 16.97 * 4, 16.97), 10.0, 1.0);
    }
    // The accessibility adaptations of fills do not touch the hatch.
    EXPECT_EQ(grabs[2].image, grabs[0].image);
}

TEST(D2Hatch, ATallFrameIsCoveredCornerToCorner) {
    HatchWindow fixture({40, 200});
    const QImage image = mvdesign::testing::grab(*fixture.window, QStringLiteral("kit-d2-hatch-tall"));
    ASSERT_EQ(image.size(), QSize(40, 200));
    const QColor stripe(139, 142, 152);
    const QColor ground(109, 112, 120);
    // Every stretch of a period along every row meets a stripe, from the
    // top-left corner to the bottom-right one: no corner is left bare.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x + 17 <= image.width(); ++x) {
            bool met = false;
            for (int dx = 0; dx < 17 && !met; ++dx)
                met = onStripe(image.pixelColor(x + dx, y), stripe, ground);
            ASSERT_TRUE(met) << x << "," << y;
        }
    }
    EXPECT_NEAR(stripeShare(image, stripe, ground), 0.5, 0.03);
}

TEST(D2Hatch, NothingIsDrawnForAnEmptyFrameOrAPeriodOrBandThatIsNoLength) {
    constexpr qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    constexpr qreal infinity = std::numeric_limits<qreal>::infinity();
    struct Case {
        const char* what;
        QRectF frame;
        qreal period;
        qreal band;
    };
    const Case cases[] = {
        {"no width", {10, 10, 0, 40}, 12, 6},
        {"no height", {10, 10, 40, 0}, 12, 6},
        {"negative width", {50, 10, -40, 40}, 12, 6},
        {"zero period", {0, 0, 60, 60}, 0, 6},
        {"negative period", {0, 0, 60, 60}, -12, 6},
        {"period not a number", {0, 0, 60, 60}, nan, 6},
        {"infinite period", {0, 0, 60, 60}, infinity, 6},
        {"zero band", {0, 0, 60, 60}, 12, 0},
        {"negative band", {0, 0, 60, 60}, 12, -6},
        {"band not a number", {0, 0, 60, 60}, 12, nan},
        {"infinite width", {0, 0, infinity, 60}, 12, 6},
    };
    for (const Case& test : cases) {
        QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        const QImage before = image;
        {
            QPainter painter(&image);
            paintD2Hatch(painter, test.frame, QColor(139, 142, 152), test.period, test.band);
        }
        EXPECT_EQ(image, before) << test.what;
    }

    // The widget on an empty frame paints without failing.
    HatchWindow fixture({120, 80});
    fixture.hatch->setFixedHeight(0);
    const QImage image = mvdesign::testing::grab(*fixture.window, QStringLiteral("kit-d2-hatch-empty"));
    EXPECT_EQ(fixture.hatch->height(), 0);
    EXPECT_TRUE(mvdesign::testing::near(image.pixelColor(60, 40), QColor(109, 112, 120)));
}

TEST(D2Hatch, IsHiddenFromAssistiveTechnology) {
    HatchWindow fixture({120, 80});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(fixture.hatch), nullptr);
}

TEST(D2ChartToken, EachSlotDrawsInTheTokenOfItsName) {
    const std::pair<mvcore::ChartColor, MVColorToken> pairs[] = {
        {mvcore::ChartColor::c1, MVColorToken::c1}, {mvcore::ChartColor::c2, MVColorToken::c2},
        {mvcore::ChartColor::c3, MVColorToken::c3}, {mvcore::ChartColor::c4, MVColorToken::c4},
        {mvcore::ChartColor::c5, MVColorToken::c5}, {mvcore::ChartColor::c6, MVColorToken::c6},
        {mvcore::ChartColor::c7, MVColorToken::c7}, {mvcore::ChartColor::c8, MVColorToken::c8},
    };
    for (const auto& [slot, token] : pairs) {
        EXPECT_EQ(d2ChartToken(slot), token) << mvcore::rawValue(slot).data();
        // The overview's swatches go through it too.
        EXPECT_EQ(swatchToken(mvcore::DiskSwatch::chart(slot)), token);
    }
    EXPECT_EQ(swatchToken(mvcore::DiskSwatch::available()), MVColorToken::track);
    EXPECT_EQ(swatchToken(mvcore::DiskSwatch::usedUnclassified()), MVColorToken::text3);
}

}  // namespace
}  // namespace mvfeatures::d2_hatch_tests
