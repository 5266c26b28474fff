// The section banner and the view-model forms of the inline banner and the
// state view: the tone table, the icon a name gives, which buttons show and
// the one action each press hands back.
#include <gtest/gtest.h>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/kit/SectionStates.h"
#include "kit_support.h"

namespace mvfeatures {
namespace {

using mvcore::BannerModel;
using mvcore::StateViewModel;
using mvcore::Tone;
using mvcore::ViewAction;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;
using mvdesign::MVTone;
using mvdesign::testing::near;
using namespace mvfeatures::testing;

// A model with a fixed main button, so tests can expect "Review Access" and reviewAccess
// throughout. The second button's label and action are separate arguments, which lets a test
// supply one without the other.
BannerModel banner(Tone tone, std::optional<QString> button2 = std::nullopt,
                   std::optional<ViewAction> action2 = std::nullopt) {
    return {tone,
            QStringLiteral("warning"),
            QStringLiteral("Full Disk Access is off."),
            QStringLiteral("Scans skip protected folders such as Mail, so results may be incomplete."),
            QStringLiteral("Review Access"),
            ViewAction::reviewAccess,
            std::move(button2),
            action2};
}

// Keeps the order of buttons(), so comparing the lists checks the position of the buttons as well
// as their presence.
QStringList labels(const mvdesign::MVBanner& banner) {
    QStringList texts;
    for (const mvdesign::MVButton* button : banner.buttons()) texts.append(button->text());
    return texts;
}

TEST(MVToneOfATone, MapsWarnOkDangerAndTheRestToInfo) {
    EXPECT_EQ(mvTone(Tone::warn), MVTone::warning);
    EXPECT_EQ(mvTone(Tone::ok), MVTone::ok);
    EXPECT_EQ(mvTone(Tone::danger), MVTone::danger);
    // These four tones share one result, which is why the tertiary banner below is expected to
    // look like an info banner.
    for (const Tone tone : {Tone::info, Tone::secondary, Tone::primary, Tone::tertiary}) {
        EXPECT_EQ(mvTone(tone), MVTone::info);
    }
}

TEST(SectionBanner, TertiaryDrawsTheAccentIconOnTheInfoTintLikeInfo) {
    auto window = lightWindow({640, 120});
    auto* tertiary = new SectionBanner(banner(Tone::tertiary), [](ViewAction) {}, window.get());
    // No layout sizes the banner here, so the test asks it for the height it needs at 640 and sets
    // the geometry itself.
    tertiary->setGeometry(0, 0, 640, tertiary->heightForWidth(640));
    window->show();
    const QImage image = mvdesign::testing::grab(*tertiary, QStringLiteral("kit-section-banner-tertiary"));
    EXPECT_EQ(tertiary->tone(), MVTone::info);
    EXPECT_EQ(tertiary->iconView()->color(), MVColorToken::accentText);
    EXPECT_EQ(tertiary->iconView()->iconSize(), 18);
    // Pins the token to a literal colour first, so that the pixel search below, which looks for
    // the same value, does not depend on the token's definition.
    EXPECT_EQ(mvdesign::color(MVColorToken::accentText).resolve(tertiary), QColor(0x0A, 0x5C, 0xC2));
    // The tint inside the rounding, on the white window.
    EXPECT_TRUE(near(image.pixelColor(6, tertiary->height() / 2), QColor(238, 244, 252), 2))
        << image.pixelColor(6, tertiary->height() / 2).name().toStdString();
    // The icon is drawn in the accent text colour.
    const QRect icon = tertiary->iconView()->geometry();
    // One matching pixel is enough, since a glyph covers just part of its rectangle. The flag ends
    // both loops at the first match, and the tolerance of 12 allows for blending at antialiased
    // edges.
    bool accentInk = false;
    for (int y = icon.top(); y <= icon.bottom() && !accentInk; ++y) {
        for (int x = icon.left(); x <= icon.right() && !accentInk; ++x) {
            accentInk = near(image.pixelColor(x, y), QColor(0x0A, 0x5C, 0xC2), 12);
        }
    }
    EXPECT_TRUE(accentInk);

    SectionBanner info(banner(Tone::info), [](ViewAction) {});
    EXPECT_EQ(info.tone(), tertiary->tone());
    EXPECT_EQ(info.iconView()->color(), tertiary->iconView()->color());
}

TEST(SectionBanner, WithoutAHandlerShowsNoButton) {
    // The model carries both labels and both actions, so the missing handler is the one thing that
    // can explain the absence of buttons.
    SectionBanner readOnly(banner(Tone::warn, QStringLiteral("Later"), ViewAction::openSettings), nullptr);
    EXPECT_TRUE(readOnly.buttons().empty());
    EXPECT_EQ(readOnly.tone(), MVTone::warning);
}

TEST(SectionBanner, ShowsTheSecondButtonOnlyWithBothItsLabelAndAction) {
    // A handler that does nothing is still a handler; with nullptr the banner would show no button
    // and the cases below could not tell label from action.
    const auto none = [](ViewAction) {};
    EXPECT_EQ(labels(SectionBanner(banner(Tone::warn, QStringLiteral("Later")), none)),
              QStringList{QStringLiteral("Review Access")});
    EXPECT_EQ(labels(SectionBanner(banner(Tone::warn, std::nullopt, ViewAction::openSettings), none)),
              QStringList{QStringLiteral("Review Access")});
    // With both parts present the second button comes first and the main one last. The extra
    // parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(labels(SectionBanner(banner(Tone::warn, QStringLiteral("Later"), ViewAction::openSettings), none)),
              (QStringList{QStringLiteral("Later"), QStringLiteral("Review Access")}));
}

TEST(SectionBanner, EachButtonDeliversItsOwnActionOnce) {
    auto window = lightWindow({640, 120});
    std::vector<ViewAction> delivered;
    BannerModel model = banner(Tone::danger, QStringLiteral("Open Settings"), ViewAction::openSettings);
    // An empty label with the action still set: the main button must nevertheless be laid out,
    // have a width and deliver reviewAccess.
    model.button = QString();
    auto* view = new SectionBanner(model, [&delivered](ViewAction action) { delivered.push_back(action); },
                                   window.get());
    view->setGeometry(0, 0, 640, view->heightForWidth(640));
    window->show();
    mvdesign::testing::grab(*view, QStringLiteral("kit-section-banner-two-buttons"));
    // Fatal on purpose, because the lines below index both buttons and would read out of range if
    // one were missing.
    ASSERT_EQ(view->buttons().size(), 2u);
    // The main button is the trailing one, drawn even with an empty label.
    mvdesign::MVButton* main = view->buttons()[1];
    EXPECT_GT(main->x(), view->buttons()[0]->x());
    EXPECT_GT(main->width(), 0);
    main->click();
    // The whole list is compared after each click, so a press that delivered twice, or delivered
    // the other button's action, fails at once.
    EXPECT_EQ(delivered, std::vector<ViewAction>{ViewAction::reviewAccess});
    view->buttons()[0]->click();
    EXPECT_EQ(delivered, (std::vector<ViewAction>{ViewAction::reviewAccess, ViewAction::openSettings}));
}

TEST(SectionBanner, AnUnknownIconDrawsDraftAndALongTextWraps) {
    BannerModel model = banner(Tone::ok);
    // A name that matches no icon, to reach the draft fallback checked below.
    model.icon = QStringLiteral("nope");
    model.text = model.text.repeated(4);
    auto window = lightWindow({480, 200});
    auto* view = new SectionBanner(model, [](ViewAction) {}, window.get());
    view->setGeometry(0, 0, 480, view->heightForWidth(480));
    window->show();
    mvdesign::testing::grab(*view, QStringLiteral("kit-section-banner-long"));
    EXPECT_EQ(view->iconView()->icon(), MVIcon::draft);
    ASSERT_EQ(view->texts().size(), 2u);
    EXPECT_EQ(view->texts()[1]->shownText(), model.text);
    // The body text is four copies long, so on one line the banner could stay low; exceeding three
    // title heights shows that it took several lines.
    EXPECT_GT(view->height(), 3 * view->texts()[0]->height());
    // The icon stays centred against the whole text column.
    const int column = view->texts()[0]->y() + (view->texts()[1]->geometry().bottom() - view->texts()[0]->y()) / 2;
    // With the title's top at 10 and the body's bottom at 110, the column's middle is 60 and the
    // icon may sit from 58 to 62. The slack absorbs integer rounding.
    EXPECT_NEAR(view->iconView()->geometry().center().y(), column, 2);
}

TEST(SectionInlineBannerFromAModel, TakesTheToneAndIconAndDeliversTheMainAction) {
    std::vector<ViewAction> delivered;
    // The second button is complete here, label and action, yet the inline banner is expected to
    // leave it out; the section banner would show it.
    BannerModel model = banner(Tone::tertiary, QStringLiteral("Later"), ViewAction::openSettings);
    model.icon = QStringLiteral("nope");
    SectionInlineBanner view(model, [&delivered](ViewAction action) { delivered.push_back(action); });
    EXPECT_EQ(view.tone(), MVTone::info);
    EXPECT_EQ(view.iconView()->icon(), MVIcon::draft);
    EXPECT_EQ(view.iconView()->color(), MVColorToken::accentText);
    EXPECT_EQ(view.fill(), MVColorToken::infoBg);
    // Only the main button.
    EXPECT_EQ(view.findChildren<mvdesign::MVButton*>().size(), 1);
    view.button()->click();
    EXPECT_EQ(delivered, std::vector<ViewAction>{ViewAction::reviewAccess});
}

TEST(SectionStateViewFromAModel, NamesItsIconAndPressesDoNothingWithoutAnAction) {
    int performed = 0;
    const auto perform = [&performed](ViewAction) { ++performed; };
    // A button label without an action. Unlike the banner's second button, this one must still
    // appear, and pressing it must leave the counter at 0.
    const StateViewModel unknown{QStringLiteral("nope"), QStringLiteral("Nothing"), QStringLiteral("Empty."),
                                 QStringLiteral("Scan"), std::nullopt, false};
    SectionStateView withoutAction(unknown, perform);
    ASSERT_NE(withoutAction.iconView(), nullptr);
    EXPECT_EQ(withoutAction.iconView()->icon(), MVIcon::draft);
    ASSERT_NE(withoutAction.button(), nullptr);
    withoutAction.button()->click();
    EXPECT_EQ(performed, 0);

    // Neither icon nor button label is given, and the view reports null for both instead of
    // showing a fallback icon such as draft.
    SectionStateView noIcon({std::nullopt, QStringLiteral("Nothing"), QStringLiteral("Empty."), std::nullopt,
                             std::nullopt, false},
                            perform);
    EXPECT_EQ(noIcon.iconView(), nullptr);
    EXPECT_EQ(noIcon.button(), nullptr);

    std::vector<ViewAction> delivered;
    // The final true asks for the spinner, which takes the icon's place: "radar" is named, yet
    // iconView() must be null. The button keeps working meanwhile.
    SectionStateView scanning({QStringLiteral("radar"), QStringLiteral("Scanning"), QStringLiteral("Wait."),
                               QStringLiteral("Show Progress"), ViewAction::showScanProgress, true},
                              [&delivered](ViewAction action) { delivered.push_back(action); });
    EXPECT_NE(scanning.spinner(), nullptr);
    EXPECT_EQ(scanning.iconView(), nullptr);
    scanning.button()->click();
    EXPECT_EQ(delivered, std::vector<ViewAction>{ViewAction::showScanProgress});

    // The title is compared with the model's own, so rewording it does not break the test, while
    // the block icon is fixed here.
    const StateViewModel& excluded = StateViewModel::allExcluded();
    SectionStateView allExcluded(excluded, perform);
    EXPECT_EQ(allExcluded.iconView()->icon(), MVIcon::block);
    EXPECT_EQ(allExcluded.titleView()->text(), excluded.title);
}

}  // namespace
}  // namespace mvfeatures
