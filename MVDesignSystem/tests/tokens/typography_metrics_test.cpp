// Text styles, fonts, measured line heights and the metric scales.
#include <gtest/gtest.h>

#include <cmath>

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QApplication>

#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {
namespace {

// Checks the text styles against a table, the measured line heights, and the scales for spacing,
// radius, size and shadow. The font tests need a running QApplication, since families and heights
// come from its current font. MVLineHeight keeps its measurements in a cache that outlives a
// single test, so the tests count growth instead of totals and put back the application font they
// change.
TEST(MVTextStyle, MatchesTheStyleTable) {
    struct Row {
        MVTextStyle style;
        std::string_view rawValue;
        // A second name for the same style, hyphenated like the colour tokens; the lookup by raw
        // value does not accept it.
        std::string_view libraryName;
        int size;
        QFont::Weight weight;
        int cssWeight;
        // Size times 1.35, unrounded: 22 gives 29.7 and 15 gives 20.25.
        double cssLineHeight;
        // cssLineHeight rounded to the nearest whole pixel: 29.7 becomes 30, 20.25 becomes 20,
        // 17.55 becomes 18.
        double lineHeight;
    };
    const Row rows[] = {
        {MVTextStyle::title1, "title1", "title-1", 22, QFont::DemiBold, 600, 29.7, 30},
        {MVTextStyle::title2, "title2", "title-2", 17, QFont::DemiBold, 600, 22.95, 23},
        {MVTextStyle::headline, "headline", "headline", 15, QFont::DemiBold, 600, 20.25, 20},
        {MVTextStyle::body, "body", "body", 13, QFont::Normal, 400, 17.55, 18},
        {MVTextStyle::bodyStrong, "bodyStrong", "body-strong", 13, QFont::DemiBold, 600, 17.55, 18},
        {MVTextStyle::caption, "caption", "caption", 12, QFont::Normal, 400, 16.2, 16},
        {MVTextStyle::footnote, "footnote", "footnote", 11, QFont::Normal, 400, 14.85, 15},
    };
    ASSERT_EQ(std::size(rows), allTextStyles.size());
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        const Row& row = rows[index];
        SCOPED_TRACE(std::string(row.rawValue));
        EXPECT_EQ(allTextStyles[index], row.style);
        EXPECT_EQ(rawValue(row.style), row.rawValue);
        EXPECT_EQ(textStyleFromRawValue(row.rawValue), row.style);
        EXPECT_EQ(libraryName(row.style), row.libraryName);
        EXPECT_EQ(size(row.style), row.size);
        EXPECT_EQ(weight(row.style), row.weight);
        EXPECT_EQ(cssWeight(row.style), row.cssWeight);
        // A tolerance, because the product is floating point; the rounded height below can be
        // compared exactly.
        EXPECT_NEAR(cssLineHeight(row.style), row.cssLineHeight, 1e-9);
        EXPECT_EQ(lineHeight(row.style), row.lineHeight);
        // Fonts are pixel sized, never point sized.
        EXPECT_EQ(font(row.style).pixelSize(), row.size);
        EXPECT_EQ(font(row.style).weight(), row.weight);
    }
    EXPECT_EQ(textStyleFromRawValue("title-1"), std::nullopt);
}

TEST(MVFont, StaticsAreTheStylesFontsInTheApplicationsFamily) {
    EXPECT_EQ(MVFont::title1(), font(MVTextStyle::title1));
    EXPECT_EQ(MVFont::body(), font(MVTextStyle::body));
    EXPECT_EQ(MVFont::footnote(), font(MVTextStyle::footnote));
    // The same address twice: the font is a stored object handed out by reference.
    EXPECT_EQ(&MVFont::caption(), &MVFont::caption());
    // QFontInfo reports the font that Qt actually found, where QFont would only repeat what was
    // asked for.
    EXPECT_EQ(QFontInfo(MVFont::body()).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(MVFont::body()).pixelSize(), 13);
    EXPECT_EQ(MVFont::system(26, QFont::Medium).pixelSize(), 26);
}

TEST(MVLineHeight, MeasuresEachSizeWeightAndDesignOnce) {
    // Earlier tests may have filled the cache already, so the counts below are relative to this
    // one.
    const std::size_t before = MVLineHeight::cacheSize();
    // 31 is not the size of any text style. If it had been measured before this test, the count
    // would not grow and the next check would fail.
    const double first = MVLineHeight::natural(31, QFont::Normal, false);
    EXPECT_EQ(MVLineHeight::cacheSize(), before + 1);
    EXPECT_EQ(MVLineHeight::natural(31, QFont::Normal, false), first);
    EXPECT_EQ(MVLineHeight::cacheSize(), before + 1);
    (void)MVLineHeight::natural(31, QFont::Normal, true);
    // The third argument is part of the key: changing it alone adds an entry. The weight is
    // checked the same way below.
    EXPECT_EQ(MVLineHeight::cacheSize(), before + 2);
    (void)MVLineHeight::natural(31, QFont::DemiBold, false);
    EXPECT_EQ(MVLineHeight::cacheSize(), before + 3);
    // A line is at least as tall as the font's glyphs and no taller than 1.35 times its size.
    EXPECT_GE(first, 31);
    // 31 × 1.35 is 41.85.
    EXPECT_LE(first, 31 * lineHeightMultiple);
}

// The application's font can change while it runs; a height measured in
// the old family must not size lines of the new one, nor the other way back.
TEST(MVLineHeight, AChangedApplicationFontIsMeasuredInItsOwnFamily) {
    const QString family = QStringLiteral("Cantarell");
    ASSERT_TRUE(QFontDatabase::families().contains(family)) << "fonts-cantarell is missing: run scripts/setup";
    // Measures without the cache, as the font's height rounded up, to have something independent
    // to compare with.
    const auto measured = [] { return std::ceil(QFontMetricsF(MVFont::system(22, QFont::DemiBold)).height()); };
    // Puts the old family's height into the cache first; the later call with the same size, weight
    // and design must not get this one back.
    const double dejavu = MVLineHeight::natural(22, QFont::DemiBold, false);
    const QFont previous = QApplication::font();
    QApplication::setFont(QFont(family));
    const double cantarellMeasured = measured();
    const double cantarell = MVLineHeight::natural(22, QFont::DemiBold, false);
    // Restored before the next assertion, because a failing ASSERT leaves the test at once and
    // later tests would run in the wrong family.
    QApplication::setFont(previous);
    ASSERT_NE(cantarellMeasured, dejavu) << "the two families must differ at this size for the check to mean anything";
    EXPECT_EQ(cantarell, cantarellMeasured);
    // Back in the old family, its own height is returned again.
    EXPECT_EQ(MVLineHeight::natural(22, QFont::DemiBold, false), dejavu);
}

TEST(MVLineHeight, ExtraTopsUpToTheMultipleAndNeverGoesBelowZero) {
    const double natural = MVLineHeight::natural(13, QFont::Normal, false);
    // What is missing between the natural height and 13 × 1.35 = 17.55; a natural height of 16
    // would leave 1.55.
    EXPECT_DOUBLE_EQ(MVLineHeight::extra(13, QFont::Normal, false, 1.35), 13 * 1.35 - natural);
    // With a multiple of 1.0 the target is 13, which the natural height already reaches, so the
    // result is held at 0 instead of going negative.
    EXPECT_EQ(MVLineHeight::extra(13, QFont::Normal, false, 1.0), 0);
}

TEST(MVScales, SpacingAndRadiusRowsAreInOrder) {
    // The number in a name counts steps of 8: space-0.5 is 4, space-2.5 is 20, space-4 is 32.
    const std::pair<qreal, std::string_view> spacing[] = {
        {4, "space-0.5"}, {8, "space-1"}, {12, "space-1.5"}, {16, "space-2"},
        {20, "space-2.5"}, {24, "space-3"}, {32, "space-4"}};
    ASSERT_EQ(MVSpacing::all.size(), std::size(spacing));
    for (std::size_t index = 0; index < std::size(spacing); ++index) {
        EXPECT_EQ(MVSpacing::all[index].value, spacing[index].first);
        EXPECT_EQ(MVSpacing::all[index].name, spacing[index].second);
    }
    EXPECT_EQ(MVSpacing::all[0].use, "Icon to label");
    EXPECT_EQ(MVRadius::all.size(), 6u);
    EXPECT_EQ(MVRadius::all[5].name, "notification");
    EXPECT_EQ(MVRadius::all[5].value, 16);
    EXPECT_EQ(MVRadius::all[5].use, "macOS notification");
    EXPECT_EQ(MVRadius::sm, 6);
}

// Passing true selects the compact layout, which gives the smaller of the two sizes.
TEST(MVSize, PanelsNarrowInTheCompactLayout) {
    EXPECT_EQ(MVSize::Panel::details(true), 248);
    EXPECT_EQ(MVSize::Panel::details(false), 300);
    EXPECT_EQ(MVSize::Panel::sheetMaxHeight(true), 640);
    EXPECT_EQ(MVSize::Panel::sheetMaxHeight(false), 820);
    EXPECT_EQ(MVSize::Panel::aside, (MVSize::Responsive{280, 340}));
    EXPECT_EQ(MVSize::window, QSizeF(1440, 960));
    EXPECT_EQ(MVSize::toggle, QSizeF(32, 18));
    EXPECT_EQ(MVSize::statusLabel, 20);
    EXPECT_EQ(MVSize::all.size(), 10u);
    EXPECT_EQ(MVSize::all[0].value, "1440 × 960");
    EXPECT_EQ(MVSize::all[3].use, "Narrows to 248-280");
}

TEST(MVShadow, HasItsThreeShadows) {
    EXPECT_EQ(MVShadow::popover(), (MVShadow{MVColorToken::popShadowRing, MVColorToken::popShadow, 30, 10}));
    EXPECT_EQ(MVShadow::window(), (MVShadow{MVColorToken::winShadowRing, MVColorToken::winShadow, 70, 22}));
    EXPECT_EQ(MVShadow::sheet(), (MVShadow{MVColorToken::sepStrong, MVColorToken::sheetShadow, 50, 18}));
    // The radius is half of the shadow's third value: 30 gives 15 and 50 gives 25.
    EXPECT_EQ(MVShadow::popover().radius(), 15);
    EXPECT_EQ(MVShadow::sheet().radius(), 25);
}

}  // namespace
}  // namespace mvdesign
