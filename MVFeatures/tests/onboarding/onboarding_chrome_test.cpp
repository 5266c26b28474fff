// The first-run page chrome at the window's size: the header's first row
// with and without an eyebrow or a trailing control, section titles with
// and without a hint, long texts that wrap instead of being cut, the column
// at most 640 wide and centred, content taller than the window scrolling
// under the fixed band, and the link button's hover fill. Each arrangement
// is grabbed in the three appearances.
#include <gtest/gtest.h>

#include <QtGui/QHoverEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "support/appearances.h"
#include "support/grab.h"
#include "support/input.h"

namespace mvfeatures {
namespace {

using mvdesign::MVText;
using testing::grabAppearances;

const QString longText =
    QString(QStringLiteral("Every word of this sentence wraps onto the next line. ")).repeated(37).left(2000);

// A page filling a window of the given size.
struct PageWindow {
    explicit PageWindow(int gap = 28, QSize size = {1440, 960}) {
        page = new OnboardingPage(gap, window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window->resize(size);
    }
    void show() {
        window->show();
        QApplication::setActiveWindow(window.get());
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    }
    // Where a widget lies in the window.
    QRect placed(const QWidget* widget) const {
        return {widget->mapTo(window.get(), QPoint(0, 0)), widget->size()};
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    OnboardingPage* page;
};

TEST(OnboardingChrome, TheHeaderRowHoldsTheEyebrowOrAnEmptySpacerWithTheTrailingControlAtItsEnd) {
    PageWindow shown;
    auto* bare = new OnboardingHeader(std::nullopt, QStringLiteral("Title alone"), QStringLiteral("Intro"));
    auto* captioned = new OnboardingHeader(QStringLiteral("STEP 1 OF 3"), QStringLiteral("With an eyebrow"),
                                           QStringLiteral("Intro"));
    auto* link = new OnboardingLinkButton(QStringLiteral("Skip"), 22, {});
    auto* trailing = new OnboardingHeader(QStringLiteral("STEP 2 OF 3"), QStringLiteral("With a link"),
                                          QStringLiteral("Intro"), link);
    auto* spacerOnly =
        new OnboardingHeader(std::nullopt, QStringLiteral("Link only"), QStringLiteral("Intro"),
                             new OnboardingLinkButton(QStringLiteral("Skip"), 22, {}));
    for (QWidget* header : {bare, captioned, trailing, spacerOnly}) shown.page->addBlock(header);
    shown.show();

    // Without eyebrow and trailing control the row is a spacer of no
    // height, and the title follows the header's spacing below it.
    EXPECT_EQ(bare->firstRow()->height(), 0);
    EXPECT_EQ(bare->title()->y(), OnboardingHeader::spacing);
    EXPECT_EQ(bare->eyebrow(), nullptr);
    // The eyebrow alone spans the row.
    EXPECT_EQ(captioned->eyebrow()->width(), captioned->firstRow()->width());
    EXPECT_EQ(captioned->eyebrow()->text(), QStringLiteral("STEP 1 OF 3"));
    // The trailing control stands at the right end, the eyebrow before it.
    EXPECT_EQ(link->geometry().right(), trailing->firstRow()->width() - 1);
    EXPECT_EQ(link->height(), 22);
    EXPECT_EQ(trailing->eyebrow()->geometry().right() + 1 + 8, link->x());
    EXPECT_EQ(spacerOnly->trailing()->geometry().right(), spacerOnly->firstRow()->width() - 1);
    EXPECT_EQ(bare->title()->font().pixelSize(), 22);
    EXPECT_EQ(captioned->eyebrow()->font().pixelSize(), OnboardingEyebrow::fontSize);
    // Qt keeps letter spacing in 1/64 pixels.
    EXPECT_NEAR(captioned->eyebrow()->font().letterSpacing(), OnboardingEyebrow::letterSpacing, 1.0 / 64);
    grabAppearances(*shown.window, QStringLiteral("onboarding_chrome_headers"));
}

TEST(OnboardingChrome, ASectionTitleWithoutAHintIsTheTitleAlone) {
    PageWindow shown;
    auto* alone = new OnboardingSectionTitle(QStringLiteral("How much should Morvane suggest?"));
    auto* hinted = new OnboardingSectionTitle(QStringLiteral("Remind me to scan"),
                                              QStringLiteral("A notification only."));
    shown.page->addBlock(alone);
    shown.page->addBlock(hinted);
    shown.show();

    EXPECT_EQ(alone->hint(), nullptr);
    EXPECT_EQ(alone->height(), alone->title()->height());
    ASSERT_NE(hinted->hint(), nullptr);
    EXPECT_EQ(hinted->hint()->y(),
              hinted->title()->geometry().bottom() + 1 + OnboardingSectionTitle::spacing);
    EXPECT_EQ(hinted->height(), hinted->hint()->geometry().bottom() + 1);
}

TEST(OnboardingChrome, LongIntrosAndFooterNotesWrapWithoutBeingCut) {
    PageWindow shown;
    auto* header = new OnboardingHeader(std::nullopt, QStringLiteral("A long intro"), longText);
    auto* back = new mvdesign::MVButton(QStringLiteral("Back"), mvdesign::MVButtonStyle{});
    auto* next = new mvdesign::MVButton(
        QStringLiteral("Continue"),
        mvdesign::MVButtonStyle{mvdesign::MVButtonKind::primary, mvdesign::MVButtonSize::regular, 18});
    auto* footer = new OnboardingFooter(longText, {back, next});
    shown.page->addBlock(header);
    shown.page->addBlock(footer);
    shown.show();

    for (MVText* text : {header->intro(), footer->note()}) {
        EXPECT_FALSE(text->shownText().contains(QChar(0x2026)));
        EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
        // Many lines: far taller than one.
        EXPECT_GT(text->height(), 8 * text->fontMetrics().height());
    }
    // The note takes the width the buttons leave; the buttons stand
    // together at the right end, 8 apart, 16 below the top hairline.
    EXPECT_EQ(next->geometry().right(), footer->width() - 1);
    EXPECT_EQ(back->geometry().right() + 1 + OnboardingFooter::spacing, next->x());
    EXPECT_EQ(footer->note()->geometry().right() + 1 + OnboardingFooter::spacing, back->x());
    EXPECT_EQ(footer->note()->y(), OnboardingFooter::topPadding);
    EXPECT_EQ(footer->separator(), ChromeBox::Edge::top);
    grabAppearances(*shown.window, QStringLiteral("onboarding_chrome_long_texts"));
}

TEST(OnboardingChrome, TheColumnIsAtMost640WideAndCentredAndPaddedInNarrowWindows) {
    const struct {
        int windowWidth;
        int columnX;
        int columnWidth;
    } cases[] = {
        {1440, (1440 - 640) / 2, 640},
        {600, 32, 536},
        {704, 32, 640},
    };
    for (const auto& entry : cases) {
        PageWindow shown(28, {entry.windowWidth, 960});
        auto* block = new QWidget;
        block->setFixedHeight(40);
        shown.page->addBlock(block);
        shown.show();
        const QRect placed = shown.placed(block);
        EXPECT_EQ(placed.x(), entry.columnX) << entry.windowWidth;
        EXPECT_EQ(placed.width(), entry.columnWidth) << entry.windowWidth;
        EXPECT_EQ(placed.y(), OnboardingPage::bandHeight + OnboardingPage::columnTopPadding)
            << entry.windowWidth;
    }
}

TEST(OnboardingChrome, ContentTallerThanTheWindowScrollsUnderTheFixedBand) {
    PageWindow shown;
    std::vector<QWidget*> blocks;
    for (int index = 0; index < 12; ++index) {
        auto* header = new OnboardingHeader(QStringLiteral("BLOCK %1").arg(index + 1),
                                            QStringLiteral("A question"), longText.left(400));
        shown.page->addBlock(header);
        blocks.push_back(header);
    }
    shown.show();
    QScrollBar* bar = shown.page->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The blocks stand `gap` apart.
    EXPECT_EQ(blocks[1]->y() - blocks[0]->geometry().bottom() - 1, 28);

    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.placed(shown.page->band()), QRect(0, 0, 1440, OnboardingPage::bandHeight));
    EXPECT_EQ(shown.placed(shown.page->scrollArea()).y(), OnboardingPage::bandHeight);
    // The last block ends 32 above the bottom of the scrolled column.
    EXPECT_EQ(shown.placed(blocks.back()).bottom() + 1 + OnboardingPage::columnBottomPadding, 960);
    grabAppearances(*shown.window, QStringLiteral("onboarding_chrome_scrolled"));
}

TEST(OnboardingChrome, TheLinkFillsOnlyWhileThePointerIsOverIt) {
    PageWindow shown;
    int clicks = 0;
    auto* link = new OnboardingLinkButton(QStringLiteral("Skip Setup"), 24, [&clicks] { ++clicks; });
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(link, 0, Qt::AlignLeading);
    shown.page->addBlock(holder);
    shown.show();
    EXPECT_TRUE(link->objectName().isEmpty());
    EXPECT_EQ(link->height(), 24);
    EXPECT_EQ(link->width(), link->fontMetrics().horizontalAdvance(QStringLiteral("Skip Setup")) + 16);

    // A corner-free spot at the left edge, away from the glyphs.
    const QPoint probe = shown.placed(link).topLeft() + QPoint(3, 12);
    const auto fillAt = [&] {
        return mvdesign::testing::grab(*shown.window, QStringLiteral("onboarding_link")).pixelColor(probe);
    };
    EXPECT_EQ(fillAt(), QColor(255, 255, 255));
    QHoverEvent hoverEnter(QEvent::HoverEnter, QPointF(3, 12), QPointF(3, 12), QPointF(-1, -1));
    QCoreApplication::sendEvent(link, &hoverEnter);
    EXPECT_TRUE(link->hovering());
    EXPECT_TRUE(mvdesign::testing::near(fillAt(), QColor(245, 245, 245)));
    grabAppearances(*shown.window, QStringLiteral("onboarding_link_hovered"));
    QHoverEvent hoverLeave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(3, 12));
    QCoreApplication::sendEvent(link, &hoverLeave);
    EXPECT_FALSE(link->hovering());
    EXPECT_EQ(fillAt(), QColor(255, 255, 255));

    // The whole padded rectangle clicks, also outside the glyphs.
    mvdesign::testing::click(link, QPointF(2, 2));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace mvfeatures
