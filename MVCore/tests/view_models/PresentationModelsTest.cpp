/*
 * Pins how small view values behave: enum cases read from and written to raw texts, a banner model
 * whose optional second button takes part in equality and hashing, and a fixed state handed out by
 * reference. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "MVCore/view_models/PresentationModels.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

TEST(PresentationModelsTest, TonesAndCheckStatesReadOnlyTheirExactRawTexts) {
    EXPECT_EQ(fromRawValue<Tone>(u"warn"), Tone::warn);
    EXPECT_EQ(fromRawValue<Tone>(u"tertiary"), Tone::tertiary);
    EXPECT_EQ(fromRawValue<Tone>(u"warning"), std::nullopt) << "an icon name is not a tone";
    EXPECT_EQ(fromRawValue<Tone>(u"Info"), std::nullopt) << "the comparison is case-sensitive";
    EXPECT_EQ(fromRawValue<CheckState>(u"mixed"), CheckState::mixed);
    EXPECT_EQ(fromRawValue<CheckState>(u"checked"), std::nullopt);
    for (Tone tone : allCases<Tone>()) EXPECT_EQ(fromRawValue<Tone>(QString(rawValue(tone))), tone);
    // The round trip above covers only what allCases lists, so the count catches a tone added or
    // dropped there.
    EXPECT_EQ(allCases<Tone>().size(), 7u);
}

TEST(PresentationModelsTest, AnAbsentSecondButtonDiffersFromAPresentOne) {
    const BannerModel one{Tone::warn,          QStringLiteral("warning"), QStringLiteral("T"), QStringLiteral("x"),
                          QStringLiteral("Scan"), ViewAction::scan,       std::nullopt,        std::nullopt};
    BannerModel other = one;
    EXPECT_EQ(one, other) << "both second actions absent compare equal";
    EXPECT_EQ(std::hash<BannerModel>{}(one), std::hash<BannerModel>{}(other));
    // A null QString still engages the optional, so this differs from nullopt even though the
    // label has no text.
    other.button2 = QString();
    EXPECT_NE(one, other) << "an empty label is still a button";
    EXPECT_NE(std::hash<BannerModel>{}(one), std::hash<BannerModel>{}(other));
}

TEST(PresentationModelsTest, TheAllExcludedStateIsOneFixedValue) {
    const StateViewModel& first = StateViewModel::allExcluded();
    // Comparing addresses shows that repeated calls hand out the same object, not equal copies.
    EXPECT_EQ(&first, &StateViewModel::allExcluded());
    EXPECT_EQ(first.icon, QStringLiteral("block"));
    EXPECT_EQ(first.title, QStringLiteral("All items in this section are excluded"));
    EXPECT_EQ(first.button, QStringLiteral("Manage Exclusions"));
    EXPECT_EQ(first.action, ViewAction::manageExclusions);
    EXPECT_FALSE(first.isBusy);
}

}  // namespace
}  // namespace mvcore
