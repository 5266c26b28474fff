/*
 * Checks the fixed values behind the appearance settings: the theme options built for a current
 * theme, the stale-day choices, and the raw texts that turn into a scope key. Each test stands
 * alone and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "MVCore/foundation/RawValues.h"
#include "MVCore/preferences/PreferencesValues.h"
#include "MVCore/view_models/SettingsAppearanceViewModel.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

TEST(SettingsAppearanceViewModel, ListsSystemLightDarkAndMarksOnlyTheCurrentTheme) {
    using Theme = ThemePreference;
    for (const Theme current : {Theme::light, Theme::dark, Theme::system}) {
        const SettingsAppearanceViewModel model(current);
        // The row order stays the same whichever theme is current; only the flag moves. With dark
        // current the flags read false, false, true.
        const std::vector<OptionModel<Theme>> expected{
            {Theme::system, QStringLiteral("System"), current == Theme::system},
            {Theme::light, QStringLiteral("Light"), current == Theme::light},
            {Theme::dark, QStringLiteral("Dark"), current == Theme::dark},
        };
        EXPECT_EQ(model.themes, expected) << QString(rawValue(current)).toStdString();
    }
}

TEST(SettingsSnapshot, StaleDayOptionsAreFixed) {
    EXPECT_EQ(SettingsSnapshot::staleDayOptions(), (std::vector<int>{3, 7, 14, 30}));
    // Comparing addresses shows that both calls return the same vector, not two equal copies.
    EXPECT_EQ(&SettingsSnapshot::staleDayOptions(), &SettingsSnapshot::staleDayOptions()) << "made once";
}

TEST(ScopeKey, OnlyTheExactRawTextsGiveAKey) {
    EXPECT_EQ(fromRawValue<ScopeKey>(u"home"), ScopeKey::home);
    EXPECT_EQ(fromRawValue<ScopeKey>(u"apps"), ScopeKey::apps);
    EXPECT_EQ(fromRawValue<ScopeKey>(u"lib"), ScopeKey::lib);
    EXPECT_EQ(fromRawValue<ScopeKey>(u"ext"), ScopeKey::ext);
    // The near misses differ by case, a leading space or a longer word; empty text gives no key
    // either.
    for (const char16_t* text : {u"Home", u" home", u"library", u""}) {
        EXPECT_EQ(fromRawValue<ScopeKey>(text), std::nullopt);
    }
}

}  // namespace
}  // namespace mvcore
