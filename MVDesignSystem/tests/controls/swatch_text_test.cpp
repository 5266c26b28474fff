// What the tokens and text styles draw: a swatch of every token in both
// themes and a line of every text style, grabbed to PNG files and checked
// where the design fixes a colour or a height.
#include <gtest/gtest.h>

#include <cmath>

#include <QtGui/QAccessible>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVText.h"
#include "support/grab.h"
#include "support/surface.h"

namespace mvdesign {
namespace {

// A sheet of swatches, one per token in table order, each over the surface
// with the token's raw name under it.
class SwatchSheet : public testing::Surface {
public:
    // These four numbers fix the sheet's layout: eight cells of 110 pixels make it 880 wide. Of a
    // cell's 64 pixels in height, 4 lie above the swatch, 40 are the swatch, and the name's
    // baseline falls 14 below the swatch's last row, which leaves room for descenders.
    static constexpr int columns = 8;
    static constexpr int swatch = 40;
    static constexpr int cellWidth = 110;
    static constexpr int cellHeight = 64;

    using Surface::Surface;

    // Both the painting and the test take their positions from here, so the pixel probed stays the
    // middle of what was drawn. The enum's number is the cell index, counted along the rows: token
    // 9 is column 1 of row 1, so its centre is x = 110 + 8 + 20 = 138 and y = 64 + 4 + 20 = 88.
    static QPoint swatchCentre(MVColorToken token) {
        const int index = int(token);
        return {(index % columns) * cellWidth + 8 + swatch / 2, (index / columns) * cellHeight + 4 + swatch / 2};
    }

    QSize sizeHint() const override {
        // Adding columns - 1 before the division rounds the row count up, so a part-filled last
        // row still gets its full height: 17 tokens would give (17 + 7) / 8 = 3 rows.
        return {columns * cellWidth, int((colorTokenCount + columns - 1) / columns) * cellHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(MVFont::footnote());
        for (MVColorToken token : allColorTokens) {
            const QPoint centre = swatchCentre(token);
            const QRect box(centre - QPoint(swatch / 2, swatch / 2), QSize(swatch, swatch));
            // A translucent token blends with the surface already painted beneath it, which is why
            // the test composites its expected colour the same way.
            painter.fillRect(box, color(token).resolve(this));
            painter.setPen(MVColor::sepStrong().resolve(this));
            // A one-pixel pen draws a rectangle one pixel wider and taller than its size. Growing
            // the box by one at the top left therefore puts the outline just outside the fill: a
            // fill over x 8–47 gets lines at x 7 and x 48.
            painter.drawRect(box.adjusted(-1, -1, 0, 0));
            painter.setPen(MVColor::text2().resolve(this));
            painter.drawText(QPoint(box.left(), box.bottom() + 14), QString::fromLatin1(rawValue(token).data()));
        }
    }
};

TEST(TokenSwatches, DrawEveryTokensPaletteValueInBothThemes) {
    for (MVTheme theme : allThemes) {
        SwatchSheet sheet(theme);
        const QImage image =
            testing::grab(sheet, QStringLiteral("token-swatches-") + QString::fromLatin1(rawValue(theme).data()));
        const MVRGBA surface = spec(MVColorToken::surface, theme);
        for (MVColorToken token : allColorTokens) {
            // Blending the token over the surface in code gives the colour the screen should show,
            // so opaque and translucent tokens go through one comparison. The tolerance of 1
            // absorbs rounding in the blend.
            const QColor expected = spec(token, theme).over(surface).toQColor();
            EXPECT_TRUE(testing::near(image.pixelColor(SwatchSheet::swatchCentre(token)), expected, 1))
                << rawValue(token) << " " << rawValue(theme) << " drew "
                << image.pixelColor(SwatchSheet::swatchCentre(token)).name().toStdString() << " for "
                << expected.name().toStdString();
        }
    }
}

// The closing full block matters to the line test, which counts pixels of the pure text colour.
// Thin letters are mostly antialiased edges and could yield too few.
QString sample(MVTextStyle style) {
    return QString::fromLatin1(libraryName(style).data()) + QStringLiteral(" · Ag 1,234 GB █");
}

TEST(MVText, EachStyleDrawsOneLineAsTallAsItsLineHeight) {
    for (MVTheme theme : allThemes) {
        testing::Surface sheet(theme);
        auto* column = new QVBoxLayout(&sheet);
        column->setSpacing(0);
        std::vector<MVText*> lines;
        for (MVTextStyle style : allTextStyles) {
            auto* line = new MVText(sample(style), &sheet);
            line->mvCSSText(style);
            column->addWidget(line);
            // Kept in the order of allTextStyles, because the checks below pair a line with its
            // style by index.
            lines.push_back(line);
        }
        // The grab comes before any geometry is read, so the heights and boxes below are those of
        // the lines as laid out and drawn.
        const QImage image =
            testing::grab(sheet, QStringLiteral("text-styles-") + QString::fromLatin1(rawValue(theme).data()));
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const MVTextStyle style = allTextStyles[index];
            SCOPED_TRACE(std::string(rawValue(style)));
            EXPECT_EQ(lines[index]->height(), int(lineHeight(style)));
            EXPECT_EQ(lines[index]->font().pixelSize(), size(style));
            // The block glyph is solid: its pixels have exactly the text colour.
            const QRect box = lines[index]->geometry();
            // Unlike the swatches, this colour is not blended over the surface first, so the
            // comparison relies on the text token being opaque.
            const QColor expected = spec(MVColorToken::text, theme).toQColor();
            int solid = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    solid += testing::near(image.pixelColor(x, y), expected, 2) ? 1 : 0;
                }
            }
            // The bound grows with the font: a 13-pixel style needs more than 26 solid pixels.
            // That is far less than a block glyph covers, but enough to show that the text was
            // drawn in its own colour.
            EXPECT_GT(solid, size(style) * 2);
        }
    }
}

TEST(MVText, LineHeightPadsHalfTheExtraAboveAndBelowAndSpacesTheLines) {
    MVText text(QStringLiteral("one two six"));
    text.mvText(MVTextStyle::body).mvLineHeight(MVTextStyle::body);
    // The extra is what the font's natural line height lacks to reach 13 × 1.35 = 17.55. Half of
    // it goes above and half below, so a single line comes to 17.55 and its size hint to 18.
    const double extra = MVLineHeight::extra(13, QFont::Normal, false, 1.35);
    EXPECT_DOUBLE_EQ(text.lineSpacing(), extra);
    EXPECT_DOUBLE_EQ(text.verticalPadding(), extra / 2);
    EXPECT_EQ(text.sizeHint().height(), 18);

    // Wrapped onto three lines, each line takes 13 × 1.35.
    text.setWraps(true);
    const QFontMetricsF metrics(text.font());
    qreal widest = 0;
    for (const char* word : {"one", "two", "six"}) widest = std::max(widest, metrics.horizontalAdvance(QLatin1String(word)));
    // Wide enough for the longest word with a little slack for rounding, yet too narrow for two
    // words and a space, so the text must break into exactly three lines.
    const int narrow = int(std::ceil(widest)) + 2;
    // Three natural heights, two gaps of the full extra and two half paddings add up to three
    // whole line boxes: 3 × 17.55 = 52.65, which rounds to 53.
    EXPECT_EQ(text.heightForWidth(narrow), int(std::round(3 * 13 * 1.35)));
}

TEST(MVText, CssLineSpacingReservesAMinimumHeightInsteadOfPadding) {
    MVText text(QStringLiteral("Scan"));
    text.mvCSSTextStyle(MVTextStyle::headline);
    EXPECT_EQ(text.verticalPadding(), 0);
    // The line box is 15 × 1.35 = 20.25 pixels, and the size hint below turns it into 20. With
    // 17.55 becoming 18 for body text, both fit rounding to the nearest pixel.
    EXPECT_DOUBLE_EQ(text.minimumLineBoxHeight(), 15 * 1.35);
    EXPECT_DOUBLE_EQ(text.lineSpacing(), MVLineHeight::extra(15, QFont::DemiBold, false, 1.35));
    EXPECT_EQ(text.sizeHint().height(), 20);

    // A natural height above the multiple adds nothing.
    text.mvCSSLineSpacing(15, QFont::DemiBold, false, 1.0);
    EXPECT_EQ(text.lineSpacing(), 0);
    text.mvLineHeight(15, QFont::DemiBold, false, 1.0);
    EXPECT_EQ(text.verticalPadding(), 0);
}

TEST(MVText, OneLineIsCutWithAnEllipsisAndReadsAsItsText) {
    testing::Surface host(MVTheme::light);
    auto* text = new MVText(QStringLiteral("A very long name of a folder that does not fit"), &host);
    text->mvCSSText(MVTextStyle::body);
    text->setGeometry(0, 0, 80, text->sizeHint().height());
    testing::grab(host, QStringLiteral("text-elided"));
    EXPECT_EQ(text->height(), 18);

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(text);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::StaticText);
    // Eliding belongs to the drawing alone: 80 pixels cannot show this name, yet text() and the
    // accessible name both keep it whole.
    EXPECT_EQ(element->text(QAccessible::Name), text->text());
}

// Makes a font the application's (and so the text styles') for the life of
// the object.
class ScopedApplicationFont {
public:
    // The old font is saved in the initialiser list, before the body replaces it; the destructor
    // puts that one back. Widgets that should use the font must be made while the object lives.
    explicit ScopedApplicationFont(const QFont& font) : previous_(QApplication::font()) { QApplication::setFont(font); }
    ~ScopedApplicationFont() { QApplication::setFont(previous_); }
    // A copy would restore the old font a second time, possibly while the original still needs its
    // own in place.
    ScopedApplicationFont(const ScopedApplicationFont&) = delete;
    ScopedApplicationFont& operator=(const ScopedApplicationFont&) = delete;

private:
    QFont previous_;
};

// Cantarell draws proportional digits ("1" far narrower than "8"), as many
// interface fonts do; numeric text still gives every digit one width.
TEST(MVText, NumericDigitsTakeOneWidthInAFontWithProportionalDigits) {
    const QString family = QStringLiteral("Cantarell");
    // Qt quietly substitutes another family for a missing one, and the widths would then describe
    // the wrong font, so the test stops here.
    ASSERT_TRUE(QFontDatabase::families().contains(family)) << "fonts-cantarell is missing: run scripts/setup";
    const ScopedApplicationFont cantarell{QFont(family)};

    // Builds a throwaway text and reads its size hint, so widths can be compared without a window.
    const auto width = [](const QString& digits, bool numeric) {
        MVText text(digits);
        text.mvCSSText(MVTextStyle::title1, numeric);
        return text.sizeHint().width();
    };
    // The font's own digits differ, or this would prove nothing.
    ASSERT_LT(width(QStringLiteral("111"), false), width(QStringLiteral("888"), false));
    EXPECT_EQ(width(QStringLiteral("111"), true), width(QStringLiteral("888"), true));
    // Both strings have four digits in the same places and share the comma and unit, so their
    // widths agree only if the digits take equal room.
    EXPECT_EQ(width(QStringLiteral("1,234 GB"), true), width(QStringLiteral("8,888 GB"), true));

    // A right-aligned column of figures lines up digit for digit.
    testing::Surface sheet(MVTheme::light);
    auto* column = new QVBoxLayout(&sheet);
    QList<MVText*> lines;
    // The figures come in pairs of equal digit count, and the width checks below compare within a
    // pair: 111 with 888, and 1,047 with 9,306.
    for (const char* figure : {"111", "888", "1,047", "9,306"}) {
        auto* line = new MVText(QString::fromLatin1(figure), &sheet);
        line->mvCSSText(MVTextStyle::title1, true).setLineAlignment(Qt::AlignRight);
        column->addWidget(line);
        lines.append(line);
    }
    const QImage image = testing::grab(sheet, QStringLiteral("text-numeric-cantarell"));
    EXPECT_EQ(lines[0]->sizeHint().width(), lines[1]->sizeHint().width());
    EXPECT_EQ(lines[2]->sizeHint().width(), lines[3]->sizeHint().width());
    EXPECT_GT(testing::inkPixels(image, sheet.background()), 0);
}

// Cut to fit, numeric text measures its spaced digits: what is shown fits.
TEST(MVText, NumericTextIsCutToTheWidthItsDigitsTake) {
    const ScopedApplicationFont cantarell{QFont(QStringLiteral("Cantarell"))};
    testing::Surface host(MVTheme::light);
    // Ones are the narrow case: numeric spacing widens them most, so a cut measured with the
    // font's own advances would keep too many digits.
    auto* text = new MVText(QStringLiteral("1111111111111111"), &host);
    text->mvCSSText(MVTextStyle::body, true);
    const int full = text->sizeHint().width();
    text->setGeometry(0, 0, full / 2, text->sizeHint().height());
    // The host is as wide as the uncut text, so beside the text lies bare background for the ink
    // to be told from.
    host.resize(full, text->height());
    const QImage image = testing::grab(host, QStringLiteral("text-numeric-elided"));
    const QRect ink = testing::inkBounds(image, host.background());
    // QRect::right() is the last inked column itself, not one past it.
    EXPECT_LE(ink.right(), full / 2);
}

}  // namespace
}  // namespace mvdesign
