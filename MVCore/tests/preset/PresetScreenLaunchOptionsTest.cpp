/*
 * Tests how command line arguments become a preset, a theme and a window width. The parser walks
 * the list from front to back: a known option consumes the argument after it as its value, and
 * anything else is skipped alone. An unusable value leaves its field empty and raises no error, so
 * the checks compare whole option sets or look for missing fields. The window size is derived from
 * the accepted width.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "MVCore/preset/ScreenLaunchOptions.h"
#include "QtPrinting.h"

namespace mvcore::preset {
namespace {

using Size = ScreenLaunchOptions::WindowSize;

TEST(PresetScreenLaunchOptionsTest, NoArgumentsGiveEmptyOptions) {
    const ScreenLaunchOptions options = ScreenLaunchOptions::parse({});
    EXPECT_TRUE(options.isEmpty());
    EXPECT_EQ(options, ScreenLaunchOptions{});
    EXPECT_EQ(options.windowSize(), std::nullopt);
    // The program path and options meant for Qt may stand in the same list without setting
    // anything.
    EXPECT_TRUE(ScreenLaunchOptions::parse({"/usr/bin/morvane", "-style", "fusion"}).isEmpty());
    EXPECT_EQ(ScreenLaunchOptions::windowWidths, (std::array<std::int64_t, 2>{1440, 1100}));
}

TEST(PresetScreenLaunchOptionsTest, ThreeOptionsTogether) {
    const ScreenLaunchOptions options =
        ScreenLaunchOptions::parse({"-preset", "cleanup-noscan", "-theme", "dark", "-window", "1100"});
    EXPECT_EQ(options.preset, ScreenPreset::cleanupNoscan);
    EXPECT_EQ(options.theme, ScreenTheme::dark);
    EXPECT_EQ(options.windowWidth, 1100);
    EXPECT_EQ(options.windowSize(), (Size{1100, 760}));
    EXPECT_FALSE(options.isEmpty());
}

// A width passes if it is ASCII digits with at most one leading plus sign and its number is 1440
// or 1100. Leading zeros do not matter, so "+0001100" gives 1100 and a height of 760. "1280" is a
// proper number but not an allowed width, "0x44C" is 1100 in hexadecimal and still refused, and
// the twenty-digit values do not fit in 64 bits.
TEST(PresetScreenLaunchOptionsTest, WindowTakesAnAllowedWidthWrittenAsPlainDigits) {
    struct Case {
        const char* value;
        std::optional<Size> size;
    };
    const std::vector<Case> cases{
        {"1440", Size{1440, 960}},
        {"+1440", Size{1440, 960}},
        {"01440", Size{1440, 960}},
        {"+0001100", Size{1100, 760}},
        {"1280", std::nullopt},
        {"", std::nullopt},
        {"1 100", std::nullopt},
        {" 1100", std::nullopt},
        {"1100 ", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-99999999999999999999", std::nullopt},
        {"-1100", std::nullopt},
        {"+-1100", std::nullopt},
        {"-+1100", std::nullopt},
        {"++1100", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1100.0", std::nullopt},
        {"1100px", std::nullopt},
        {"0x44C", std::nullopt},
        {"1e3", std::nullopt},
        {"１１００", std::nullopt},  // full-width digits
        {"١١٠٠", std::nullopt},      // Arabic-Indic digits
        {"1,100", std::nullopt},
        {"1.100", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is decoded as UTF-8 so that the full-width and Arabic-Indic digits reach the
        // parser as real characters.
        const ScreenLaunchOptions options = ScreenLaunchOptions::parse({"-window", QString::fromUtf8(c.value)});
        EXPECT_EQ(options.windowSize(), c.size);
        EXPECT_EQ(options.windowWidth.has_value(), c.size.has_value());
        EXPECT_EQ(options.preset, std::nullopt);
        EXPECT_EQ(options.theme, std::nullopt);
    }
    // An option at the end of the list has no value to take and must not read past it.
    EXPECT_EQ(ScreenLaunchOptions::parse({"-window"}).windowWidth, std::nullopt);
}

TEST(PresetScreenLaunchOptionsTest, AnOptionAlwaysTakesTheNextArgumentAsItsValue) {
    struct Case {
        QStringList arguments;
        ScreenLaunchOptions expected;
    };
    // Each later occurrence overwrites the field, even with nothing: "-theme dark -theme" ends
    // empty because the last option has no value. In "-x -preset dups" the unknown "-x" takes no
    // value with it, so "-preset" is still seen.
    const std::vector<Case> cases{
        {{"-preset"}, {}},
        {{"-theme"}, {}},
        // "-theme" is the value of "-preset"; "dark" is then an argument of its own.
        {{"-preset", "-theme", "dark"}, {}},
        {{"-theme", "-window", "1100"}, {}},
        {{"-preset", "Cleanup-noscan"}, {}},
        {{"-preset", "cleanupNoscan"}, {}},
        {{"-theme", "Dark"}, {}},
        {{"-theme", "light"}, {.theme = ScreenTheme::light}},
        // The last occurrence wins, even with an unusable value.
        {{"-preset", "cleanup", "-preset", "no-such-screen"}, {}},
        {{"-preset", "cleanup", "-preset", "dups"}, {.preset = ScreenPreset::dups}},
        {{"-window", "1100", "-window", "1280"}, {}},
        {{"-window", "1440", "-window", "1100"}, {.windowWidth = 1100}},
        {{"-theme", "dark", "-theme"}, {}},
        // Names are exact; anything unknown is skipped one argument at a time.
        {{"--preset", "cleanup"}, {}},
        {{"-Preset", "cleanup"}, {}},
        {{"-x", "-preset", "dups"}, {.preset = ScreenPreset::dups}},
        {{"/usr/bin/morvane", "-preset", "cleanup", "-theme", "dark", "-window", "1100"},
         {.preset = ScreenPreset::cleanup, .theme = ScreenTheme::dark, .windowWidth = 1100}},
        {{"-window", "1100", "-preset", "history", "extra"},
         {.preset = ScreenPreset::history, .windowWidth = 1100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // Comparing the whole struct also catches a field that was set although the case does not
        // expect it.
        EXPECT_EQ(ScreenLaunchOptions::parse(c.arguments), c.expected);
    }
}

}  // namespace
}  // namespace mvcore::preset
