// Status labels, borders, tone outlines and shadows, drawn under the
// accessibility settings that change them.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QPainter>

#include <algorithm>
#include <cstdlib>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVShadowEffect.h"
#include "MVDesignSystem/controls/MVStatusLabel.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "support/accessibility.h"
#include "support/grab.h"
#include "support/surface.h"

namespace mvdesign {
namespace {

using testing::contrast;
using testing::transparency;
using testing::withoutColor;

// A hairline of `sepStrong` (14 % black) partly covering a white pixel.
bool isPartlyCovered(const QColor& pixel) {
    // Full cover by 14 % black would leave 255 * 0.86 = 219.3, so the pixel has to be lighter than
    // 220.3 and darker than 254. Half cover lands near 237. Equal red and green keep a tinted
    // pixel from passing.
    return pixel.red() == pixel.green() && pixel.red() > 255 * 0.86 + 1 && pixel.red() < 254;
}

// The colour a token should have in a grab: laid over the base token of the same theme and
// flattened. Tints are compared this way because a grab holds only the blended result.
QColor composite(MVColorToken token, MVTheme theme, MVColorToken base = MVColorToken::surface) {
    return spec(token, theme).over(spec(base, theme)).toQColor();
}

TEST(MVStatusLabel, ConstructorsFixIconAndTone) {
    struct Row {
        // The named constructors share one signature, so a table of function pointers can run them
        // all through the same checks.
        MVStatusLabel* (*make)(const QString&, QWidget*);
        MVIcon icon;
        MVTone tone;
    };
    const Row rows[] = {
        {&MVStatusLabel::completed, MVIcon::check_circle, MVTone::ok},
        {&MVStatusLabel::confirmed, MVIcon::check, MVTone::ok},
        {&MVStatusLabel::possible, MVIcon::info, MVTone::warning},
        {&MVStatusLabel::withIssues, MVIcon::warning, MVTone::warning},
        {&MVStatusLabel::notScanned, MVIcon::lock, MVTone::warning},
        {&MVStatusLabel::error, MVIcon::error, MVTone::danger},
        {&MVStatusLabel::stale, MVIcon::schedule, MVTone::info},
    };
    for (const Row& row : rows) {
        // Made without a parent, so the test has to own the label itself.
        std::unique_ptr<MVStatusLabel> label(row.make(QStringLiteral("Status"), nullptr));
        EXPECT_EQ(label->text(), QStringLiteral("Status"));
        EXPECT_EQ(label->icon(), row.icon);
        EXPECT_EQ(label->tone(), row.tone);
    }
}

TEST(MVStatusLabel, IsA20PixelCapsuleTintedWithItsToneAndInkedWithItsForeground) {
    for (MVTheme theme : allThemes) {
        testing::Surface host(theme);
        MVStatusLabel* label = MVStatusLabel::completed(QStringLiteral("Completed"), &host);
        label->move(0, 0);
        label->resize(label->sizeHint());
        // The host shrinks to the label, which sits at its origin, so label coordinates are image
        // coordinates below.
        host.resize(label->size());
        const QImage image =
            testing::grab(host, QStringLiteral("status-label-completed-") + QString::fromLatin1(rawValue(theme).data()));
        EXPECT_EQ(label->height(), 20);
        // The tint, beside the text, and no outline on the edge.
        const QColor tint = composite(MVColorToken::okBg, theme);
        EXPECT_TRUE(testing::near(image.pixelColor(label->width() - 5, 10), tint, 1));
        // The top row of pixels at the middle of the capsule. An outline would show here, so
        // finding plain tint means there is none.
        EXPECT_TRUE(testing::near(image.pixelColor(label->width() / 2, 0), tint, 1));
        // The check circle in the tone's colour, where the icon sits. It is
        // the outline design, whose thin strokes are antialiased: the pixel
        // nearest the ink is within a few steps of it.
        const QRect iconFrame(8, 3, 14, 14);
        const QColor ink = spec(MVColorToken::ok, theme).toQColor();
        // Finds the closest pixel to the ink using nothing but near(). Each pixel is tried with
        // rising tolerances, but only below the best found so far: once a pixel has passed at 10,
        // later ones are tried at 0 to 9. The value can therefore only fall, and it stays at 255
        // if nothing in the frame comes closer.
        int nearest = 255;
        for (int y = iconFrame.top(); y <= iconFrame.bottom(); ++y) {
            for (int x = iconFrame.left(); x <= iconFrame.right(); ++x) {
                for (int tolerance = 0; tolerance < nearest; ++tolerance) {
                    if (testing::near(image.pixelColor(x, y), ink, tolerance)) {
                        nearest = tolerance;
                        break;
                    }
                }
            }
        }
        EXPECT_LE(nearest, 24) << rawValue(theme);
    }
}

TEST(MVStatusLabel, StaleShowsTheClockInAccentTextOnTheInfoTint) {
    testing::Surface host(MVTheme::light);
    MVStatusLabel* label = MVStatusLabel::stale(QStringLiteral("Stale"), &host);
    label->resize(label->sizeHint());
    host.resize(label->size());
    const QImage image = testing::grab(host, QStringLiteral("status-label-stale-light"));
    const QColor tint = composite(MVColorToken::infoBg, MVTheme::light);
    EXPECT_TRUE(testing::near(image.pixelColor(label->width() - 5, 10), tint, 1));
    // The clock's thin strokes are antialiased: its darkest pixel is the ink.
    QColor darkest = tint;
    // Columns 8 to 21 and rows 3 to 16, the same 14-pixel icon frame as in the test above.
    for (int y = 3; y < 17; ++y) {
        for (int x = 8; x < 22; ++x) {
            if (image.pixelColor(x, y).lightness() < darkest.lightness()) darkest = image.pixelColor(x, y);
        }
    }
    EXPECT_TRUE(testing::near(darkest, spec(MVColorToken::accentText, MVTheme::light).toQColor(), 24))
        << darkest.name().toStdString();
}

TEST(MVStatusLabel, ShowsItsToneOutlineUnderContrastOrWithoutColourOnly) {
    // Each setting is paired with whether it should bring out the outline. Reduced transparency is
    // the case that must not, although it is an accessibility setting too.
    const std::pair<MVAccessibility, bool> cases[] = {
        {MVAccessibility::standard(), false}, {transparency, false}, {contrast, true}, {withoutColor, true}};
    int index = 0;
    for (const auto& [settings, outlined] : cases) {
        testing::Surface host(MVTheme::light);
        // The settings are placed on the host before the label exists, and the label has to find
        // them through its parent.
        setAccessibilityOverride(&host, settings);
        MVStatusLabel* label = MVStatusLabel::completed(QStringLiteral("Completed"), &host);
        label->resize(label->sizeHint());
        host.resize(label->size());
        const QImage image = testing::grab(host, QStringLiteral("status-label-outline-%1").arg(index++));
        const QColor edge = image.pixelColor(label->width() / 2, 0);
        const QColor line = spec(MVColorToken::ok, MVTheme::light).toQColor();
        // The expected tint goes through the policy, since the settings under test may change the
        // tint itself. It is then flattened over the surface colour like any other tint.
        const QColor tint = MVAccessibilityPolicy::color(MVColorToken::okBg, MVTheme::light, settings)
                                .over(spec(MVColorToken::surface, MVTheme::light))
                                .toQColor();
        EXPECT_TRUE(testing::near(edge, outlined ? line : tint, 1)) << index << " " << edge.name().toStdString();
    }
}

TEST(MVStatusLabel, StaysOneLineAt20PixelsAndReadsOnlyItsText) {
    testing::Surface host(MVTheme::light);
    MVStatusLabel* label = MVStatusLabel::withIssues(QStringLiteral("Finished with issues in three folders"), &host);
    // Ninety pixels is less than the text needs, as the width check below confirms, while the
    // height stays at the hint.
    label->setGeometry(0, 0, 90, label->sizeHint().height());
    testing::grab(host, QStringLiteral("status-label-cut"));
    EXPECT_EQ(label->height(), 20);
    EXPECT_LT(label->width(), label->sizeHint().width());

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::StaticText);
    // The spoken name is the full text, even though the label is too narrow to show it.
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Finished with issues in three folders"));
    EXPECT_EQ(element->childCount(), 0);
}

// Paints one border or outline over its whole rectangle.
class Outlined : public QWidget {
public:
    // The size matches the 60 by 30 host in drawOutline, so the widget fills the grabbed picture.
    Outlined(std::function<void(QPainter&, const QRectF&, const QWidget*)> paint, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint)) {
        setGeometry(0, 0, 60, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The rectangle is passed as QRectF, whose right and bottom are the true edges, 60 and 30,
        // and not the last pixels 59 and 29. The widget goes along so that the painting code can
        // look up the settings that apply to it.
        paint_(painter, QRectF(rect()), this);
    }

private:
    std::function<void(QPainter&, const QRectF&, const QWidget*)> paint_;
};

// Draws one border or outline on a fresh light host under the given settings. The host owns the
// painting widget and both are gone on return, so callers keep only the image.
QImage drawOutline(const MVAccessibility& settings, const QString& name,
                   std::function<void(QPainter&, const QRectF&, const QWidget*)> paint) {
    testing::Surface host(MVTheme::light);
    setAccessibilityOverride(&host, settings);
    new Outlined(std::move(paint), &host);
    host.resize(60, 30);
    return testing::grab(host, name);
}

TEST(MVBorder, HairlineBecomesAnOpaqueOnePixelLineUnderContrast) {
    const MVBorder hairline{MVShape::roundedRectangle(6), MVColorToken::sepStrong, 0.5};
    // The hairline is captured by reference, which is enough because drawOutline has finished
    // painting before it returns. Antialiasing is switched on because without it a half-pixel line
    // could not come out as a partly covered pixel.
    const auto paint = [&](QPainter& painter, const QRectF& bounds, const QWidget* widget) {
        painter.setRenderHint(QPainter::Antialiasing);
        hairline.paint(painter, bounds, widget);
    };
    const QColor white(255, 255, 255);

    const QImage plain = drawOutline(MVAccessibility::standard(), QStringLiteral("border-hairline"), paint);
    // Half a pixel of 14 % black covers the top row partly: lighter than the
    // full colour, darker than white.
    EXPECT_TRUE(isPartlyCovered(plain.pixelColor(30, 0))) << plain.pixelColor(30, 0).name().toStdString();
    EXPECT_TRUE(testing::near(plain.pixelColor(30, 1), white, 0));

    const QImage strong = drawOutline(contrast, QStringLiteral("border-hairline-contrast"), paint);
    // The top and left edges must have the full opaque colour and the next row in must be pure
    // white, so the line is neither thinner nor wider than one pixel.
    EXPECT_TRUE(testing::near(strong.pixelColor(30, 0), QColor(0x6B, 0x6B, 0x71), 1));
    EXPECT_TRUE(testing::near(strong.pixelColor(0, 15), QColor(0x6B, 0x6B, 0x71), 1));
    EXPECT_TRUE(testing::near(strong.pixelColor(30, 1), white, 0));

    // Checks the width rule without drawing. Contrast raises 0.5 to 1 but leaves a line of 2
    // alone. Going back to the standard settings returns the same border to 0.5, so its width
    // depends on the settings at the time of the call.
    QWidget probe;
    setAccessibilityOverride(&probe, contrast);
    EXPECT_EQ(hairline.lineWidth(&probe), 1);
    EXPECT_EQ((MVBorder{MVShape::rectangle(), MVColorToken::sepStrong, 2}).lineWidth(&probe), 2);
    setAccessibilityOverride(&probe, MVAccessibility::standard());
    EXPECT_EQ(hairline.lineWidth(&probe), 0.5);
}

// A long border is stroked in pieces (a long run of spans would go to Qt's
// thread pool); it must come out as one stroke of the whole outline, whatever
// the shape, width, size and offset: the straight runs pixel for pixel, and
// the arcs, which Qt's thin-pen stroker draws slightly differently when its
// lines are clipped, within two levels of a channel on a few pixels.
TEST(MVBorder, ALongBorderDrawsWhatOneStrokeOfItsOutlineDraws) {
    // The offset moves the painter and is kept apart from the bounds, so a fractional position can
    // come from either or from both together.
    struct Case {
        MVShape shape;
        qreal width;
        QRectF bounds;
        QPointF offset;
    };
    const Case cases[] = {
        // A list's frame and a filter button, on whole pixels as widgets place them.
        {MVShape::roundedRectangle(8), 1, {0, 0, 300, 700}, {0, 0}},
        {MVShape::roundedRectangle(8), 1, {0, 0, 300, 700}, {7, 3}},
        {MVShape::roundedRectangle(6), 0.5, {0, 0, 120, 24}, {16, 40}},
        {MVShape::roundedRectangle(6), 0.5, {0, 0, 300, 600}, {5, 9}},
        {MVShape::roundedRectangle(12), 2, {2, 2, 200, 401}, {0, 0}},
        {MVShape::rectangle(), 1, {0, 0, 250, 333}, {1, 1}},
        {MVShape::rectangle(), 0.5, {0, 0, 250, 96}, {0, 1}},
        {MVShape::roundedRectangle(7), 0.5, {0, 0, 143, 26}, {4, 4}},
        {MVShape::roundedRectangle(10), 1, {0, 0, 100, 100}, {4, 4}},
        // Narrow, fractional or round: stroked whole.
        {MVShape::roundedRectangle(40), 1, {0, 0, 30, 500}, {0, 0}},
        {MVShape::roundedRectangle(6), 0.5, {0.5, 0.25, 119.5, 300.5}, {0.5, 0.5}},
        {MVShape::capsule(), 1, {0, 0, 40, 420}, {3, 0}},
        {MVShape::capsule(), 1, {0, 0, 420, 40}, {3, 0}},
    };
    QWidget probe;
    setAccessibilityOverride(&probe, MVAccessibility::standard());
    // Resolved for the same probe that is passed to the border, so both drawings use one colour
    // and any difference comes from the stroking.
    const QColor color = MVAdaptiveStyle{MVColorToken::sepStrong}.resolve(&probe);
    for (const Case& c : cases) {
        // Four spare pixels past the right and bottom edges, so that ink falling outside the
        // bounds is compared as well. The first case gives an image of 304 by 704.
        const QSize size(int(c.bounds.right() + c.offset.x()) + 4, int(c.bounds.bottom() + c.offset.y()) + 4);
        // Draws the case on white, either as one plain stroke for reference or through MVBorder. A
        // pen is centred on its path, so the reference passes half the line width to path(). Only
        // the reference sets antialiasing here. The border has to see to its own, or the two would
        // not match.
        const auto draw = [&](bool whole) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.translate(c.offset);
            if (whole) {
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(color, c.width));
                painter.drawPath(c.shape.path(c.bounds, c.width / 2));
            } else {
                MVBorder{c.shape, MVColorToken::sepStrong, c.width}.paint(painter, c.bounds, &probe);
            }
            return image;
        };
        const QImage whole = draw(true);
        const QImage banded = draw(false);
        SCOPED_TRACE(::testing::Message()
                     << "shape " << int(c.shape.kind) << " radius " << c.shape.cornerRadius << " width "
                     << c.width << " size " << c.bounds.width() << "x" << c.bounds.height());
        // Two blank images would also be equal, so the border must first have left some ink.
        EXPECT_GT(testing::inkPixels(banded, QColor(255, 255, 255), 0), 0);
        int differing = 0;
        int most = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = whole.pixel(x, y);
                const QRgb b = banded.pixel(x, y);
                // Whole pixels are compared first, and only unequal ones are counted and measured.
                // `most` keeps the largest gap seen in a single channel, alpha included.
                if (a == b) continue;
                ++differing;
                most = std::max({most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        // Both limits are needed: the count alone would let a few badly wrong pixels through, and
        // the level alone would let a faint difference run along the whole border.
        EXPECT_LE(differing, 16);
        EXPECT_LE(most, 2);
    }
}

TEST(MVToneOutline, DrawsAOnePixelLineInTheTonesColourOnlyWhenTheSettingsAskForIt) {
    const MVToneOutline outline{MVShape::capsule(), MVTone::danger};
    const auto paint = [&](QPainter& painter, const QRectF& bounds, const QWidget* widget) {
        outline.paint(painter, bounds, widget);
    };
    const QImage off = drawOutline(MVAccessibility::standard(), QStringLiteral("tone-outline-off"), paint);
    // With the standard settings nothing at all may be drawn, so the tolerance is 0 and the whole
    // picture is counted.
    EXPECT_EQ(testing::inkPixels(off, QColor(255, 255, 255), 0), 0);

    const QImage on = drawOutline(withoutColor, QStringLiteral("tone-outline-without-colour"), paint);
    const QColor danger = spec(MVColorToken::danger, MVTheme::light).toQColor();
    // Rows 0 and 29 are the first and last of the 30. With row 1 white again, the line is exactly
    // one pixel thick at the top.
    EXPECT_TRUE(testing::near(on.pixelColor(30, 0), danger, 1));
    EXPECT_TRUE(testing::near(on.pixelColor(30, 29), danger, 1));
    EXPECT_TRUE(testing::near(on.pixelColor(30, 1), QColor(255, 255, 255), 0));
}

TEST(MVShadow, SheetShadowDrawsItsRingInSepStrongAndFallsBelow) {
    testing::Surface host(MVTheme::light);
    host.resize(200, 200);
    // The sheet covers columns 50 to 149 and rows 50 to 109. The shadow falls outside it, so it
    // has to be looked for in the larger host that is grabbed.
    auto* sheet = new testing::Surface(MVTheme::light, &host);
    sheet->setGeometry(50, 50, 100, 60);
    mvShadow(sheet, MVShadow::sheet(), 10);
    const QImage image = testing::grab(host, QStringLiteral("shadow-sheet"));

    // The 0.5-pixel ring of 14 % black over white on the sheet's top edge.
    EXPECT_TRUE(isPartlyCovered(image.pixelColor(100, 50))) << image.pixelColor(100, 50).name().toStdString();
    // The middle of the sheet stays pure white: neither ring nor shadow may show through its
    // surface.
    EXPECT_TRUE(testing::near(image.pixelColor(100, 80), QColor(255, 255, 255), 0));
    // Moved 18 pixels down: darker below the sheet than above it.
    const int below = image.pixelColor(100, 110 + 12).red();
    // Row 122 is the thirteenth below the sheet and row 38 the twelfth above it. A shadow spread
    // evenly would be no darker at the lower point, so a lower red value there shows that it is
    // shifted down. The limit of 250 makes sure there is a visible shadow at all, since bare white
    // would read 255.
    const int above = image.pixelColor(100, 50 - 12).red();
    EXPECT_LT(below, 250);
    EXPECT_LT(below, above);
}

}  // namespace
}  // namespace mvdesign
