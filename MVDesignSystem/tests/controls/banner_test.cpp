// Banners in both layouts, grabbed in a white window: the paragraph or the
// stacked texts, the action buttons, the tone's fill and icon colour, the
// outline the accessibility settings call for, and the accessible tree.
#include <gtest/gtest.h>

#include <memory>

#include <QtGui/QAccessible>
#include <QtGui/QPalette>

#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "support/grab.h"

namespace mvdesign {
namespace {

using testing::near;

// The title has 2 words and the message 11. The wrapping tests need a message this long, and the
// minimum width test counts these words.
const QString bannerTitle = QStringLiteral("Limited access.");
const QString bannerMessage = QStringLiteral("Some folders could not be read, so their sizes are missing.");

// Each test gets a fresh fixture, so the record of clicks starts empty. The fixture owns the
// window, and the window owns the banner.
class BannerWindow : public ::testing::Test {
protected:
    MVBanner* place(MVTone tone, MVIcon icon, std::optional<QString> heading, MVBanner::Layout layout,
                    std::vector<MVBannerAction> actions, int width = 520) {
        // Replaces the window of an earlier call and deletes its banner with it, so pointers and
        // mapped points from before must not be used after a second call.
        window = std::make_unique<QWidget>();
        // The theme is fixed because the tests compare exact colours.
        setTheme(window.get(), MVTheme::light);
        window->setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        window->setPalette(palette);
        auto* banner =
            new MVBanner(tone, icon, heading, bannerMessage, layout, std::move(actions), window.get());
        // The window has no layout, so the banner is sized by hand. Its height depends on how the
        // texts wrap, hence it is asked for at this very width. The offset of 10 leaves a white
        // margin on each side: a banner of 520 sits in a window of 540.
        banner->setGeometry(10, 10, width, banner->heightForWidth(width));
        window->resize(width + 20, banner->height() + 20);
        window->show();
        return banner;
    }

    std::vector<MVBannerAction> twoActions() {
        // Each handler records its own index, which shows both which buttons ran and in what
        // order.
        return {{QStringLiteral("Grant Access"), [this] { clicked.push_back(0); }},
                {QStringLiteral("Details"), [this] { clicked.push_back(1); }}};
    }

    QImage grab(const QString& name) { return testing::grab(*window, name); }

    std::unique_ptr<QWidget> window;
    std::vector<int> clicked;
};

TEST_F(BannerWindow, InlineRunsTheTitleIntoTheMessageWithSmallButtonsInOrder) {
    MVBanner* banner =
        place(MVTone::warning, MVIcon::warning, bannerTitle, MVBanner::Layout::inline_, twoActions());
    grab(QStringLiteral("banner-inline-warning"));
    // An assertion, since front() on an empty list would be undefined.
    ASSERT_EQ(banner->texts().size(), 1u);
    MVText* paragraph = banner->texts().front();
    EXPECT_EQ(paragraph->paragraph(), bannerTitle + QStringLiteral(" ") + bannerMessage);
    EXPECT_EQ(paragraph->lead(), bannerTitle);
    EXPECT_EQ(paragraph->color(), MVColorToken::text2);
    ASSERT_EQ(banner->buttons().size(), 2u);
    EXPECT_EQ(banner->buttons()[0]->text(), QStringLiteral("Grant Access"));
    EXPECT_EQ(banner->buttons()[1]->text(), QStringLiteral("Details"));
    for (MVButton* button : banner->buttons()) {
        EXPECT_EQ(button->height(), 22);
        EXPECT_EQ(button->buttonStyle().kind, MVButtonKind::secondary);
        // right() is the last pixel column inside the paragraph, so a button must start beyond it.
        EXPECT_GT(button->x(), paragraph->geometry().right());
    }
    EXPECT_LT(banner->buttons()[0]->geometry().right(), banner->buttons()[1]->x());
    // right() is inclusive, which is where the 1 comes from: in a banner 520 wide the last column
    // is 519, and the padding counts back from there.
    EXPECT_EQ(banner->buttons()[1]->geometry().right(), banner->width() - 1 - MVBanner::horizontalPadding);
    EXPECT_EQ(banner->iconView()->iconSize(), 17);
    EXPECT_EQ(banner->iconView()->x(), MVBanner::horizontalPadding);

    // Clicked last first, so that swapped handlers would show: they would record 0, 1 instead of
    // 1, 0.
    banner->buttons()[1]->click();
    banner->buttons()[0]->click();
    EXPECT_EQ(clicked, (std::vector<int>{1, 0}));
}

TEST_F(BannerWindow, InlineParagraphWrapsAsOne) {
    MVBanner* banner = place(MVTone::info, MVIcon::info, bannerTitle, MVBanner::Layout::inline_, {}, 260);
    grab(QStringLiteral("banner-inline-wrapped"));
    MVText* paragraph = banner->texts().front();
    // Several lines, and the padding of 8 above and below.
    EXPECT_GT(paragraph->height(), 2 * QFontMetrics(paragraph->font()).height());
    // The wrapped paragraph is the tallest part here, so it alone sets the banner's height.
    EXPECT_EQ(banner->height(), paragraph->height() + 2 * MVBanner::verticalPadding(MVBanner::Layout::inline_));
    EXPECT_TRUE(banner->buttons().empty());
}

TEST_F(BannerWindow, StackedPutsTheTitleAboveAndRegularButtons) {
    MVBanner* banner =
        place(MVTone::warning, MVIcon::warning, bannerTitle, MVBanner::Layout::stacked, twoActions(), 360);
    grab(QStringLiteral("banner-stacked"));
    ASSERT_EQ(banner->texts().size(), 2u);
    MVText* heading = banner->texts()[0];
    MVText* body = banner->texts()[1];
    EXPECT_EQ(heading->text(), bannerTitle);
    EXPECT_EQ(heading->font().weight(), QFont::DemiBold);
    EXPECT_EQ(body->text(), bannerMessage);
    EXPECT_EQ(body->color(), MVColorToken::text2);
    // bottom() is the last row inside the heading. For a heading at y 10 and 16 high it is 25, so
    // the free space starts at 26 and the spacing is added to that.
    EXPECT_EQ(body->y(), heading->geometry().bottom() + 1 + MVBanner::stackSpacing);
    // The message wraps instead of being cut.
    EXPECT_GE(body->height(), body->heightForWidth(body->width()));
    // Asks for two lines, with 2 pixels of slack. At a font height of 15 the bound is 28: one line
    // of 15 fails, two lines pass even if slightly tighter.
    EXPECT_GT(body->height(), 2 * QFontMetrics(body->font()).height() - 2);
    for (MVButton* button : banner->buttons()) EXPECT_EQ(button->height(), 24);
    EXPECT_EQ(banner->iconView()->iconSize(), 18);
}

TEST_F(BannerWindow, ToneFillsIconsAndOutlines) {
    MVBanner* banner = place(MVTone::warning, MVIcon::warning, bannerTitle, MVBanner::Layout::inline_, {});
    // The grab covers the window, so points in the banner are mapped to it. With the banner at 10,
    // 10 and 520 wide, this is the middle of its top pixel row, at 270, 10, where an outline would
    // show.
    const QPoint edge = banner->mapTo(window.get(), QPoint(banner->width() / 2, 0));
    const QPoint inside = banner->mapTo(window.get(), QPoint(5, banner->height() / 2));
    QImage image = grab(QStringLiteral("banner-warning-standard"));
    EXPECT_TRUE(near(image.pixelColor(inside), QColor(0xFD, 0xF4, 0xE3), 2));
    // The top row has the fill's own colour, so there is no outline by default.
    EXPECT_TRUE(near(image.pixelColor(edge), QColor(0xFD, 0xF4, 0xE3), 2));

    // Set on the window, not on the banner, so this also shows that the banner follows the setting
    // of the widget above it.
    setAccessibilityOverride(window.get(), MVAccessibility{.differentiateWithoutColor = true});
    image = grab(QStringLiteral("banner-warning-outlined"));
    EXPECT_TRUE(near(image.pixelColor(edge), QColor(0x8A, 0x53, 0x00), 2));
    // One row further in the fill is back, so the outline is a single pixel thick.
    EXPECT_TRUE(near(image.pixelColor(edge + QPoint(0, 1)), QColor(0xFD, 0xF4, 0xE3), 2));

    // The info icon is in the accent text colour (a solid glyph, so that
    // whole pixels are covered).
    MVBanner* info = place(MVTone::info, MVIcon::folder, std::nullopt, MVBanner::Layout::inline_, {});
    EXPECT_EQ(info->iconView()->color(), MVColorToken::accentText);
    image = grab(QStringLiteral("banner-info"));
    const QRect icon(info->iconView()->mapTo(window.get(), QPoint(0, 0)), info->iconView()->size());
    // Counts pixels instead of probing one, so the test does not depend on where the glyph lies in
    // its box. Blended edge pixels fall outside the tolerance of 2 and are not counted.
    int accentPixels = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
        for (int x = icon.left(); x <= icon.right(); ++x) {
            if (near(image.pixelColor(x, y), QColor(0x0A, 0x5C, 0xC2), 2)) ++accentPixels;
        }
    }
    EXPECT_GT(accentPixels, 20);
    // Without a heading the paragraph is the bare message, with no space left in front of it.
    EXPECT_EQ(info->texts().front()->paragraph(), bannerMessage);
}

TEST_F(BannerWindow, IsOneStaticTextHoldingItsTextsAndButtonsInOrder) {
    for (MVBanner::Layout layout : {MVBanner::Layout::inline_, MVBanner::Layout::stacked}) {
        MVBanner* banner = place(MVTone::danger, MVIcon::error, bannerTitle, layout, twoActions());
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(banner);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::StaticText);
        QStringList names;
        QList<QAccessible::Role> roles;
        for (int index = 0; index < element->childCount(); ++index) {
            QAccessibleInterface* child = element->child(index);
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->parent(), element);
            names.append(child->text(QAccessible::Name));
            roles.append(child->role());
        }
        if (layout == MVBanner::Layout::inline_) {
            // The inline title and message are one text, so three children are expected; the
            // stacked layout has a text for each and so four.
            EXPECT_EQ(names, (QStringList{bannerTitle + QStringLiteral(" ") + bannerMessage,
                                          QStringLiteral("Grant Access"), QStringLiteral("Details")}));
            EXPECT_EQ(roles, (QList<QAccessible::Role>{QAccessible::StaticText, QAccessible::Button,
                                                       QAccessible::Button}));
        } else {
            EXPECT_EQ(names, (QStringList{bannerTitle, bannerMessage, QStringLiteral("Grant Access"),
                                          QStringLiteral("Details")}));
        }
    }
}

// At its minimum width the banner leaves its texts their widest word, so a
// layout that measures it there gets a line a word at most, never a letter
// a line.
TEST_F(BannerWindow, AtItsMinimumWidthTheTextsBreakBetweenWords) {
    for (const MVBanner::Layout layout : {MVBanner::Layout::inline_, MVBanner::Layout::stacked}) {
        MVBanner* banner = place(MVTone::warning, MVIcon::warning, bannerTitle, layout, twoActions());
        const QSize minimum = banner->minimumSizeHint();
        int words = 0;
        for (const MVText* text : banner->texts()) {
            // Both layouts come to 13 words: inline splits one paragraph of 13, stacked adds 2 and
            // 11.
            words += int(text->paragraph().split(QChar(u' ')).size());
            EXPECT_GE(minimum.width(), text->minimumSizeHint().width());
        }
        // The last text's preferred height serves as the height of one line.
        const int line = banner->texts().back()->sizeHint().height();
        // At worst each word has a line to itself. With lines of 16 and a padding of 8 the limit
        // is 13 * 16 + 16 + 2 = 226, far below what a line for each letter would take.
        EXPECT_LE(minimum.height(), words * line + 2 * MVBanner::verticalPadding(layout) + 2);
    }
}

}  // namespace
}  // namespace mvdesign
