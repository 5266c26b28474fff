/*
 * Checks the arithmetic of window placement without a window: reading a saved frame from text,
 * fitting it to the screens present, and writing it back as text. Rectangles are x, y, width and
 * height, with y counted upward, so a window taller than its screen keeps its top in view by a
 * negative y. The expected frames rest on a minimum of 1100 × 760 and a preferred size of 1440 ×
 * 960.
 */
#include "MVFeatures/shell/WindowPlacement.h"

#include <limits>

#include <gtest/gtest.h>

namespace mvfeatures {
namespace {

using WindowPlacement::parseAutosavedFrame;
using WindowPlacement::resolve;

const PlacementRect large{0, 0, 2560, 1415};

// Width and height have to be above zero, while x and y may be negative. "inf" and "nan" have rows
// of their own because number parsers commonly accept them.
TEST(WindowPlacement, ReadsTheSavedTextOnlyWhenEveryPieceIsANumber) {
    struct Case {
        std::optional<QString> text;
        std::optional<PlacementRect> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("10 20 1200 800"), PlacementRect{10, 20, 1200, 800}},
        {QStringLiteral("  10\t20\n1200   800 "), PlacementRect{10, 20, 1200, 800}},
        // Window frame, then screen frame: the first four count.
        {QStringLiteral("10 20 1200 800 0 0 2560 1415"), PlacementRect{10, 20, 1200, 800}},
        // Four numbers but a fifth piece that is not one.
        {QStringLiteral("10 20 1200 800 wide"), std::nullopt},
        {QStringLiteral("10 20 1200"), std::nullopt},
        {QStringLiteral("10 20 0 800"), std::nullopt},
        {QStringLiteral("10 20 -5 800"), std::nullopt},
        {QStringLiteral("10 inf 1200 800"), std::nullopt},
        {QStringLiteral("nan 20 1200 800"), std::nullopt},
        {QStringLiteral("-10.5 20.25 1200 800"), PlacementRect{-10.5, 20.25, 1200, 800}},
        // A decimal comma is no number, whatever the user's locale.
        {QStringLiteral("10,5 20 1200 800"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseAutosavedFrame(c.text), c.expected) << (c.text ? c.text->toStdString() : "<none>");
    }
}

// The frame first grows to the minimum, then is shrunk and moved to fit its screen, and the
// minimum wins over a smaller screen. For "grown then fitted", 2000 + 1100 passes the right edge,
// so x becomes 2560 - 1100 = 1460, and y becomes 1415 - 760 = 655. On the low screen y is 700 -
// 760 = -60. In the equal overlap the frame spans 1500 to 2700, 600 on each side of 2100, and the
// earlier screen pulls it to 2100 - 1200 = 900.
TEST(WindowPlacement, KeepsAnOverlappingSavedFrameAtLeastAtTheMinimumSize) {
    struct Case {
        const char* name;
        std::optional<PlacementRect> saved;
        std::vector<PlacementRect> screens;
        PlacementRect expected;
    };
    // Used as the origin of a screen whose size is fine, so that a check of sizes alone would not
    // skip it.
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"exact minimum stays", PlacementRect{100, 200, 1100, 760}, {large}, {100, 200, 1100, 760}},
        {"too small grows at its origin", PlacementRect{100, 200, 1000, 700}, {large}, {100, 200, 1100, 760}},
        {"grown then fitted", PlacementRect{2000, 1000, 1000, 700}, {large}, {1460, 655, 1100, 760}},
        {"larger than the screen shrinks to it", PlacementRect{0, 0, 4000, 3000}, {large}, {0, 0, 2560, 1415}},
        {"narrow screen: minimum width from its left edge", PlacementRect{50, 0, 1200, 700},
         {{0, 0, 1024, 1000}}, {0, 0, 1100, 760}},
        {"low screen: top aligned, hangs out below", PlacementRect{0, 0, 1200, 900},
         {{0, 0, 1600, 700}}, {0, -60, 1200, 760}},
        {"equal overlap goes to the earlier screen", PlacementRect{1500, 100, 1200, 800},
         {{0, 0, 2100, 1000}, {2100, 0, 2100, 1000}}, {900, 100, 1200, 800}},
        {"larger overlap wins", PlacementRect{1900, 100, 1200, 800},
         {{0, 0, 2100, 1000}, {2100, 0, 2100, 1000}}, {2100, 100, 1200, 800}},
        {"edge contact only is centred on the first screen", PlacementRect{2560, 0, 1200, 800}, {large},
         {680, 307.5, 1200, 800}},
        {"on no present screen: centred on the first", PlacementRect{-5000, -5000, 1200, 800},
         {large, {2560, 0, 1920, 1080}}, {680, 307.5, 1200, 800}},
        {"no saved frame: preferred size centred", std::nullopt, {large}, {560, 227.5, 1440, 960}},
        {"no saved frame on a small screen: its width, the minimum height", std::nullopt, {{0, 0, 1280, 700}},
         {0, -60, 1280, 760}},
        {"a zero-sized saved frame counts as none", PlacementRect{10, 10, 0, 800}, {large},
         {560, 227.5, 1440, 960}},
        {"unusable screens are skipped", PlacementRect{100, 200, 1200, 800},
         {{0, 0, 0, 0}, {inf, 0, 100, 100}, large}, {100, 200, 1200, 800}},
        {"no usable screen", PlacementRect{100, 200, 1200, 800}, {{0, 0, -1, 10}}, {0, 0, 1440, 960}},
        {"no screen at all", std::nullopt, {}, {0, 0, 1440, 960}},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.saved, c.screens), c.expected) << c.name;
}

TEST(WindowPlacement, SavedTextReadsBackAsTheSameFrame) {
    // The fractions .5 and .25 are exact in binary, so the frame can be compared for equality
    // after the round trip.
    const PlacementRect frame{-12.5, 340, 1440, 960.25};
    EXPECT_EQ(WindowPlacement::autosavedText(frame), QStringLiteral("-12.5 340 1440 960.25"));
    EXPECT_EQ(parseAutosavedFrame(WindowPlacement::autosavedText(frame)), frame);
}

}  // namespace
}  // namespace mvfeatures
