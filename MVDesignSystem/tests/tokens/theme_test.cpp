// Colour values: the tolerant parser of the compiled-in values, the text
// form, WCAG luminance and contrast, compositing, and the two themes.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "MVDesignSystem/tokens/MVTheme.h"

namespace mvdesign {
namespace {

// Puts a locale in force for the life of the object, then the one before.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

TEST(MVRGBA, ParsesTheTwoFormsAndNothingElse) {
    struct Case {
        std::string_view text;
        std::optional<MVRGBA> parsed;
    };
    const Case cases[] = {
        {"#0A66D8", MVRGBA{10, 102, 216, 1}},
        {"#0a66d8", MVRGBA{10, 102, 216, 1}},
        {" # 0A 66 D8 ", MVRGBA{10, 102, 216, 1}},
        {"rgba(10,102,216,0.12)", MVRGBA{10, 102, 216, 0.12}},
        {" rgba( 10 ,102,216,0.12 ) ", MVRGBA{10, 102, 216, 0.12}},
        // Numbers are taken as written: no scaling, no range check.
        {"rgba(300,-2,0.5,7)", MVRGBA{300, -2, 0.5, 7}},
        // A piece that is not a number is skipped; empty pieces are dropped.
        {"rgba(10,x,102,216,0.12)", MVRGBA{10, 102, 216, 0.12}},
        {"rgba(10,,102,216,0.12,)", MVRGBA{10, 102, 216, 0.12}},
        {"#abc", std::nullopt},
        {"#0A66D8F", std::nullopt},
        {"#0A66DG", std::nullopt},
        {"0A66D8", std::nullopt},
        {"rgb(10,102,216)", std::nullopt},
        {"rgba(10,102,216)", std::nullopt},
        {"rgba(10,102,216,0.1,0.2)", std::nullopt},
        {"rgba(10,102,216,0.12", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& each : cases) EXPECT_EQ(MVRGBA::fromSpec(each.text), each.parsed) << each.text;
}

TEST(MVRGBA, DescribesItselfWithWholeComponentsAndThreeDecimalsOfAlpha) {
    EXPECT_EQ((MVRGBA{10, 102, 216, 0.12}).description(), "rgba(10,102,216,0.120)");
    EXPECT_EQ((MVRGBA{225.6, 236.64, 250.32, 1}).description(), "rgba(226,237,250,1.000)");
    EXPECT_EQ((MVRGBA{0, 0, 0, 0.075}).description(), "rgba(0,0,0,0.075)");
}

// German writes a decimal comma, which would make a fifth piece of the
// text; Turkish changes the case mapping. The text reads back either way.
TEST(MVRGBA, DescriptionIsTheSameUnderEveryLocaleAndReadsBack) {
    for (const char* name : {"C", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
        const ScopedLocale locale(name);
        ASSERT_TRUE(locale.active()) << name << " is not generated: run scripts/setup";
        const MVRGBA value{10, 102, 216, 0.12};
        EXPECT_EQ(value.description(), "rgba(10,102,216,0.120)") << name;
        EXPECT_EQ(MVRGBA::fromSpec(value.description()), value) << name;
        EXPECT_EQ((MVRGBA{225.6, 236.64, 250.32, 1}).description(), "rgba(226,237,250,1.000)") << name;
    }
}

TEST(MVRGBA, ContrastFollowsWcag) {
    const MVRGBA black{0, 0, 0, 1};
    const MVRGBA white{255, 255, 255, 1};
    EXPECT_NEAR(MVRGBA::contrast(black, white), 21, 1e-9);
    EXPECT_NEAR(MVRGBA::contrast(white, black), 21, 1e-9);
    EXPECT_DOUBLE_EQ(MVRGBA::contrast(MVRGBA{10, 102, 216, 1}, MVRGBA{10, 102, 216, 0.3}), 1);
    EXPECT_DOUBLE_EQ(white.relativeLuminance(), 1);
    EXPECT_DOUBLE_EQ(black.relativeLuminance(), 0);
    // Below the knee the component is linear: 10/255/12.92.
    EXPECT_NEAR((MVRGBA{10, 0, 0, 1}).relativeLuminance(), 0.2126 * (10.0 / 255 / 12.92), 1e-12);
    // The text colours meet 4.5:1 on their surface.
    EXPECT_GT(MVRGBA::contrast(spec(MVColorToken::text3, MVTheme::light), spec(MVColorToken::surface, MVTheme::light)),
              4.5);
    EXPECT_GT(MVRGBA::contrast(spec(MVColorToken::text3, MVTheme::dark), spec(MVColorToken::surface, MVTheme::dark)),
              4.5);
}

TEST(MVRGBA, CompositesOverAnOpaqueBase) {
    const MVRGBA white{255, 255, 255, 1};
    const MVRGBA composite = MVRGBA{0, 0, 0, 0.3}.over(white);
    EXPECT_DOUBLE_EQ(composite.red, 178.5);
    EXPECT_DOUBLE_EQ(composite.green, 178.5);
    EXPECT_DOUBLE_EQ(composite.blue, 178.5);
    EXPECT_EQ(composite.alpha, 1);
    // The base's alpha is not used.
    EXPECT_EQ(MVRGBA({0, 0, 0, 0.3}).over(MVRGBA{255, 255, 255, 0}), composite);
}

TEST(MVTheme, HasTwoCasesWithRawValues) {
    EXPECT_EQ(allThemes.size(), 2u);
    EXPECT_EQ(rawValue(MVTheme::light), "light");
    EXPECT_EQ(rawValue(MVTheme::dark), "dark");
    EXPECT_EQ(themeFromRawValue("dark"), MVTheme::dark);
    EXPECT_EQ(themeFromRawValue("light"), MVTheme::light);
    EXPECT_EQ(themeFromRawValue("system"), std::nullopt);
    EXPECT_EQ(themeFromRawValue("Dark"), std::nullopt);
}

TEST(MVTheme, SpecPicksTheTokensValueForTheTheme) {
    EXPECT_EQ(spec(MVColorToken::accent, MVTheme::light), (MVRGBA{10, 102, 216, 1}));
    EXPECT_EQ(spec(MVColorToken::accent, MVTheme::dark), (MVRGBA{18, 115, 234, 1}));
    EXPECT_EQ(spec(MVColorToken::selSide, MVTheme::light), (MVRGBA{0, 0, 0, 0.075}));
    EXPECT_EQ(spec(MVColorToken::okBg, MVTheme::dark), (MVRGBA{98, 209, 141, 0.12}));
}

}  // namespace
}  // namespace mvdesign
