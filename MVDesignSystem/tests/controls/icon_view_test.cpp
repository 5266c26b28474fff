// Icon views draw every icon of the set from the icon font, at 0.82 of the
// frame, in their token's colour, and stay out of the accessibility tree.
#include <gtest/gtest.h>

#include <set>

#include <QtGui/QAccessible>
#include <QtGui/QRawFont>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include "MVDesignSystem/controls/MVIconView.h"
#include "support/grab.h"
#include "support/surface.h"

namespace mvdesign {
namespace {

QString fileName(const char* prefix, MVTheme theme) {
    return QString::fromLatin1(prefix) + QString::fromLatin1(rawValue(theme).data());
}

TEST(MVIconView, EveryIconHasAGlyphOfItsOwnInTheIconFont) {
    std::set<quint32> glyphs;
    for (MVIcon icon : allIcons) {
        const quint32 glyph = MVIconView::glyphIndex(icon);
        EXPECT_NE(glyph, 0u) << rawValue(icon);
        glyphs.insert(glyph);
    }
    // One ligature per name: a name the font did not know would have come
    // apart into letters or fallen back to another font.
    EXPECT_EQ(glyphs.size(), allIcons.size());
}

TEST(MVIconView, EveryIconRendersANonEmptyGlyphInsideItsFrame) {
    for (MVTheme theme : allThemes) {
        testing::Surface sheet(theme);
        auto* grid = new QGridLayout(&sheet);
        for (MVIcon icon : allIcons) {
            const int index = int(icon);
            grid->addWidget(new MVIconView(icon, 24, MVColorToken::text, false, &sheet), index / 10, index % 10);
        }
        testing::grab(sheet, fileName("icons-", theme));

        for (MVIcon icon : allIcons) {
            testing::Surface cell(theme);
            cell.resize(24, 24);
            new MVIconView(icon, 24, MVColorToken::text, false, &cell);
            const QImage image = testing::grab(cell, QStringLiteral("icon-%1-%2")
                                                         .arg(QString::fromLatin1(rawValue(icon).data()),
                                                              QString::fromLatin1(rawValue(theme).data())));
            EXPECT_GE(testing::inkPixels(image, cell.background()), 12) << rawValue(icon);
        }
    }
}

TEST(MVIconView, DrawsItsGlyphAt082OfTheFrameCentredInIt) {
    testing::Surface cell(MVTheme::light);
    cell.resize(16, 16);
    auto* view = new MVIconView(MVIcon::radio_button_unchecked, 16, MVColorToken::accent, false, &cell);
    EXPECT_EQ(view->size(), QSize(16, 16));
    EXPECT_EQ(view->sizeHint(), QSize(16, 16));
    EXPECT_DOUBLE_EQ(view->glyphPixelSize(), 13.12);

    const QImage image = testing::grab(cell, QStringLiteral("icon-view-16"));
    const QRect ink = testing::inkBounds(image, cell.background(), 40);
    // The glyph's own outline at 13.12 pixels (not at 16).
    QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("Material Icons")));
    font.setPixelSize(13.12);
    const QRectF outline = font.boundingRect(MVIconView::glyphIndex(MVIcon::radio_button_unchecked));
    EXPECT_NEAR(ink.width(), outline.width(), 1.5);
    EXPECT_NEAR(ink.height(), outline.height(), 1.5);
    EXPECT_NEAR(ink.center().x() + 0.5, 8, 1);
    EXPECT_NEAR(ink.center().y() + 0.5, 8, 1);
}

TEST(MVIconView, DrawsInItsTokensColourForTheTheme) {
    for (MVTheme theme : allThemes) {
        testing::Surface cell(theme);
        cell.resize(32, 32);
        new MVIconView(MVIcon::check_circle, 32, MVColorToken::accent, true, &cell);
        const QImage image = testing::grab(cell, fileName("icon-accent-", theme));
        const QColor accent = spec(MVColorToken::accent, theme).toQColor();
        // The filled disc, above and below its check mark, has solid pixels
        // of exactly the token colour.
        EXPECT_TRUE(testing::near(image.pixelColor(16, 8), accent, 1)) << rawValue(theme);
        EXPECT_TRUE(testing::near(image.pixelColor(16, 24), accent, 1)) << rawValue(theme);
    }
}

TEST(MVIconView, IsAbsentFromTheAccessibilityTree) {
    QWidget row;
    auto* icon = new MVIconView(MVIcon::folder, 16, MVColorToken::text2, false, &row);
    new QLabel(QStringLiteral("Documents"), &row);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(icon), nullptr);

    QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(parent, nullptr);
    int elements = 0;
    for (int index = 0; index < parent->childCount(); ++index) {
        if (QAccessibleInterface* child = parent->child(index)) {
            EXPECT_NE(child->object(), icon);
            ++elements;
        }
    }
    EXPECT_EQ(elements, 1);
}

}  // namespace
}  // namespace mvdesign
