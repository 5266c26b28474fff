// Icon views draw every icon of the set from the icon font, at 0.82 of the
// frame, in their token's colour, and stay out of the accessibility tree.
#include <gtest/gtest.h>

#include <set>
#include <vector>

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
    for (bool filled : {true, false}) {
        std::set<quint32> glyphs;
        for (MVIcon icon : allIcons) {
            const quint32 glyph = MVIconView::glyphIndex(icon, filled);
            EXPECT_NE(glyph, 0u) << rawValue(icon) << (filled ? " filled" : " outline");
            glyphs.insert(glyph);
        }
        // One ligature per name: a name the font did not know would have
        // come apart into letters or fallen back to another font.
        EXPECT_EQ(glyphs.size(), allIcons.size()) << (filled ? "filled" : "outline");
    }
}

// The outline ligatures are names of the installed font, each a glyph other
// than the filled one; the other icons, `folder` among them, draw one glyph.
TEST(MVIconView, AnOutlineLigatureIsAGlyphOfItsOwn) {
    int outlined = 0;
    for (MVIcon icon : allIcons) {
        const quint32 filled = MVIconView::glyphIndex(icon, true);
        const quint32 outline = MVIconView::glyphIndex(icon, false);
        if (symbol(icon, false) == symbol(icon, true)) {
            EXPECT_EQ(outline, filled) << rawValue(icon);
            continue;
        }
        ++outlined;
        EXPECT_NE(outline, 0u) << symbol(icon, false);
        EXPECT_NE(outline, filled) << symbol(icon, false);
    }
    EXPECT_EQ(outlined, 12);
    EXPECT_EQ(symbol(MVIcon::folder, false), "folder");
    EXPECT_EQ(symbol(MVIcon::check_circle, false), "check_circle_outline");
    EXPECT_EQ(symbol(MVIcon::check_circle, true), "check_circle");
    EXPECT_EQ(symbol(MVIcon::draft, false), "insert_drive_file");
}

QImage grabIcon(MVIcon icon, bool filled) {
    testing::Surface cell(MVTheme::light);
    cell.resize(32, 32);
    new MVIconView(icon, 32, MVColorToken::text, filled, &cell);
    return testing::grab(cell, QStringLiteral("icon-%1-%2").arg(QString::fromLatin1(rawValue(icon).data()),
                                                               filled ? QStringLiteral("filled") : QStringLiteral("outline")));
}

TEST(MVIconView, DrawsTheOutlineUnlessFilled) {
    // The icons with an outline design, and `folder`, filled either way.
    std::vector<MVIcon> icons{MVIcon::folder};
    for (MVIcon icon : allIcons) {
        if (symbol(icon, false) != symbol(icon, true)) icons.push_back(icon);
    }
    // Both designs side by side, filled above, to be looked at.
    testing::Surface sheet(MVTheme::light);
    auto* grid = new QGridLayout(&sheet);
    for (std::size_t column = 0; column < icons.size(); ++column) {
        grid->addWidget(new MVIconView(icons[column], 32, MVColorToken::text, true, &sheet), 0, int(column));
        grid->addWidget(new MVIconView(icons[column], 32, MVColorToken::text, false, &sheet), 1, int(column));
    }
    testing::grab(sheet, QStringLiteral("icons-filled-and-outline"));

    const QColor surface = sheet.background();
    for (MVIcon icon : icons) {
        const QImage filled = grabIcon(icon, true);
        const QImage outline = grabIcon(icon, false);
        if (icon == MVIcon::folder) {
            EXPECT_EQ(outline, filled);
            continue;
        }
        // Same shape, hollowed: less ink than the filled glyph.
        EXPECT_NE(outline, filled) << rawValue(icon);
        EXPECT_LT(testing::inkPixels(outline, surface), testing::inkPixels(filled, surface)) << rawValue(icon);
    }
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
    const QRectF outline = font.boundingRect(MVIconView::glyphIndex(MVIcon::radio_button_unchecked, false));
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
