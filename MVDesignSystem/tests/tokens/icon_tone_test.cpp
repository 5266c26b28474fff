// The icon set's names and glyph names, and the four status tones.
#include <gtest/gtest.h>

#include <set>

#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVDesignSystem/tokens/MVTone.h"

namespace mvdesign {
namespace {

// Checks the icon set and the status tones through their raw names, in both directions. Icons have
// a second name, the glyph that is drawn, which equals the raw name except for five icons; the
// tones are checked by the colour tokens they pair up.
TEST(MVIcon, Has73UniqueSnakeCaseNamesInOrder) {
    EXPECT_EQ(allIcons.size(), 73u);
    std::set<std::string_view> names;
    for (MVIcon icon : allIcons) {
        names.insert(rawValue(icon));
        EXPECT_EQ(iconFromRawValue(rawValue(icon)), icon);
    }
    // A set drops duplicates, so 73 names here means that no two icons share one.
    EXPECT_EQ(names.size(), 73u);
    EXPECT_EQ(rawValue(allIcons.front()), "album");
    // delete is a C++ keyword, so no enumerator can be spelled that way, yet the raw name is the
    // plain word.
    EXPECT_EQ(rawValue(allIcons[21]), "delete");
    EXPECT_EQ(rawValue(allIcons.back()), "warning");
    EXPECT_EQ(iconFromRawValue("arrow_forward"), MVIcon::arrow_forward);
    EXPECT_EQ(iconFromRawValue("arrow.right"), std::nullopt);
    EXPECT_EQ(iconFromRawValue("delete_"), std::nullopt);
}

TEST(MVIcon, DrawsTheFiveNamesTheFontLacksWithItsNearestGlyph) {
    const std::pair<MVIcon, std::string_view> substituted[] = {
        {MVIcon::deployed_code, "widgets"},
        {MVIcon::draft, "insert_drive_file"},
        {MVIcon::folder_data, "snippet_folder"},
        {MVIcon::hard_drive, "storage"},
        {MVIcon::table, "table_chart"},
    };
    for (const auto& [icon, glyph] : substituted) {
        EXPECT_EQ(symbol(icon), glyph);
        // The name itself never changes.
        EXPECT_NE(rawValue(icon), glyph);
    }
    // 73 icons less the 5 substituted above leaves 68, so a sixth substitution fails here even
    // though the list does not name it.
    int own = 0;
    for (MVIcon icon : allIcons) own += symbol(icon) == rawValue(icon) ? 1 : 0;
    EXPECT_EQ(own, 68);
}

TEST(MVTone, PairsForegroundAndBackgroundTokens) {
    struct Row {
        MVTone tone;
        std::string_view rawValue;
        MVColorToken foreground;
        MVColorToken background;
    };
    // Info takes the accent text colour as its foreground; the other three have a token of their
    // own.
    const Row rows[] = {
        {MVTone::ok, "ok", MVColorToken::ok, MVColorToken::okBg},
        {MVTone::warning, "warning", MVColorToken::warn, MVColorToken::warnBg},
        {MVTone::danger, "danger", MVColorToken::danger, MVColorToken::dangerBg},
        {MVTone::info, "info", MVColorToken::accentText, MVColorToken::infoBg},
    };
    // Guards the shared index in the loop below.
    ASSERT_EQ(allTones.size(), std::size(rows));
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        const Row& row = rows[index];
        EXPECT_EQ(allTones[index], row.tone);
        EXPECT_EQ(rawValue(row.tone), row.rawValue);
        EXPECT_EQ(toneFromRawValue(row.rawValue), row.tone);
        EXPECT_EQ(foreground(row.tone), row.foreground);
        EXPECT_EQ(background(row.tone), row.background);
    }
    // "warn" is a colour token's raw name; the tone is "warning".
    for (std::string_view other : {"OK", "warn", "", "Info"}) EXPECT_EQ(toneFromRawValue(other), std::nullopt);
}

}  // namespace
}  // namespace mvdesign
