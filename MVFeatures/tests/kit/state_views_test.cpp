// The section state views: the busy spinner named by the title, the icon a
// view model names, a long explanation wrapping in its column, the ten
// skeleton rows read as one element, the inline banner and the heading.
#include <gtest/gtest.h>

#include <algorithm>

#include <QtWidgets/QAbstractButton>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/D2Info.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SectionStates.h"
#include "kit_support.h"

namespace mvfeatures {
namespace {

using mvdesign::MVColorToken;
using mvdesign::MVIcon;
using mvdesign::MVTone;
using mvdesign::testing::near;
using namespace mvfeatures::testing;

// Builds the views a section shows in place of, above or around its results, and checks their
// layout, their optional parts and what a screen reader is told. Optional parts are not created
// when they are not asked for, so the tests look for null pointers and not for hidden widgets.
// Layout is measured after the window is shown, because the positions are settled only then. The
// text here is long enough to fill several lines of the narrow column in which both state views
// must wrap it.
const QString longText = QStringLiteral(
    "Morvane looks through every folder of the scan for caches, logs and build products that can be made again. "
    "Nothing is removed until you review the selection and confirm it, and every item moved goes to the Trash "
    "first, where it stays until you empty it.");

TEST(SectionStateView, BusyShowsTheSpinnerNamedByTheTitleEvenWithAnIcon) {
    auto window = lightWindow({700, 500});
    // An icon is passed together with the busy flag on purpose: busy wins, and the icon view is
    // not even created.
    auto* view = new SectionStateView(MVIcon::radar, QStringLiteral("Scanning…"), QStringLiteral("Looking around."),
                                      QStringLiteral("Show Progress"), true, [] {}, window.get());
    view->resize(window->size());
    window->show();
    mvdesign::testing::grab(*window, QStringLiteral("kit-state-busy"));
    ASSERT_NE(view->spinner(), nullptr);
    EXPECT_EQ(view->iconView(), nullptr);
    EXPECT_EQ(spokenName(view->spinner()), QStringLiteral("Scanning…"));
    // The spinner sits in a box of 40 by 40, the same size as the icon shown when the view is not
    // busy.
    EXPECT_EQ(view->spinner()->parentWidget()->size(), QSize(40, 40));
    // The button shows while busy too.
    ASSERT_NE(view->button(), nullptr);
    EXPECT_TRUE(view->button()->isVisible());
    EXPECT_EQ(element(view->titleView())->role(), QAccessible::Heading);
}

TEST(SectionStateView, WithoutBusyShowsTheIconOrNothing) {
    // The button depends on the label: with none given there is no button, and the null action is
    // never needed.
    SectionStateView withIcon(MVIcon::draft, QStringLiteral("Nothing here"), QStringLiteral("Empty."), std::nullopt,
                              false, nullptr);
    ASSERT_NE(withIcon.iconView(), nullptr);
    EXPECT_EQ(withIcon.iconView()->iconSize(), 40);
    EXPECT_EQ(withIcon.iconView()->color(), MVColorToken::text3);
    EXPECT_EQ(withIcon.spinner(), nullptr);
    EXPECT_EQ(withIcon.button(), nullptr);

    SectionStateView bare(std::nullopt, QStringLiteral("Nothing here"), QStringLiteral("Empty."), std::nullopt, false,
                          nullptr);
    EXPECT_EQ(bare.iconView(), nullptr);
    EXPECT_EQ(bare.spinner(), nullptr);
}

TEST(SectionStateView, AnUnknownIconNameDrawsDraft) {
    // A name that is not known, or a null string, gives the draft icon and no error, so a view
    // model can pass on what it has.
    EXPECT_EQ(iconNamed(QStringLiteral("nope")), MVIcon::draft);
    EXPECT_EQ(iconNamed(QStringLiteral("radar")), MVIcon::radar);
    EXPECT_EQ(iconNamed(QString()), MVIcon::draft);
}

TEST(SectionStateView, ALongTextWrapsWithin380AndIsNeverCut) {
    auto window = lightWindow({1200, 600});
    auto* view = new SectionStateView(MVIcon::search_off, QStringLiteral("No results"), longText,
                                      QStringLiteral("Scan Again"), false, [] {}, window.get());
    view->resize(window->size());
    window->show();
    mvdesign::testing::grab(*window, QStringLiteral("kit-state-long-text"));
    // The upper bound holds the column to its limit in a window of 1200. The lower bound catches a
    // column that shrinks to its shortest content and wraps far too early.
    EXPECT_LE(view->column()->width(), SectionStateView::maxWidth);
    EXPECT_GT(view->column()->width(), 300);
    mvdesign::MVText* text = view->textView();
    EXPECT_EQ(text->shownText(), longText);
    // Several lines, all of them inside the widget.
    EXPECT_GT(text->height(), 3 * text->sizeHint().height());
    // The widget is at least as tall as its text needs at the width it was really given, so no
    // line is cut off at the bottom.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    // Centred in the window.
    const QPoint centre = view->column()->mapTo(window.get(), view->column()->rect().center());
    // Half of 1200 by 600. The tolerance of 2 allows for QRect::center() and the layout rounding
    // to whole pixels.
    EXPECT_NEAR(centre.x(), 600, 2);
    EXPECT_NEAR(centre.y(), 300, 2);
}

TEST(SectionStateView, ItsButtonRunsTheAction) {
    // Captured by reference, so it has to be declared before the view whose callback counts with
    // it.
    int runs = 0;
    SectionStateView view(std::nullopt, QStringLiteral("Not scanned"), QStringLiteral("Scan first."),
                          QStringLiteral("Scan"), false, [&runs] { ++runs; });
    ASSERT_NE(view.button(), nullptr);
    EXPECT_EQ(view.button()->buttonStyle().kind, mvdesign::MVButtonKind::primary);
    // click() works on a view that was never shown, so no window is needed here.
    view.button()->click();
    EXPECT_EQ(runs, 1);
}

TEST(D2StateView, WrapsItsTextAndOffersTheButtonOnlyWhenGiven) {
    auto window = lightWindow({1000, 500});
    int runs = 0;
    // An action is given but no label, and that makes no button. The label alone decides, and the
    // action is simply left unused.
    auto* view = new D2StateView(MVIcon::search_off, QStringLiteral("No matches"), longText, std::nullopt,
                                 [&runs] { ++runs; }, window.get());
    view->resize(window->size());
    window->show();
    mvdesign::testing::grab(*window, QStringLiteral("kit-d2-state"));
    EXPECT_EQ(view->button(), nullptr);
    EXPECT_LE(view->column()->width(), 380);
    EXPECT_GE(view->textView()->height(), view->textView()->heightForWidth(view->textView()->width()));
    EXPECT_EQ(view->iconView()->iconSize(), 40);
    EXPECT_EQ(runs, 0);
    // A container whose texts are read one by one.
    EXPECT_EQ(element(view)->childCount(), 1);
}

TEST(SectionSkeletonList, TenRowsOfFixedBarsReadAsOneUpdatingElement) {
    auto window = lightWindow({700, 520});
    auto* list = new SectionSkeletonList(window.get());
    list->resize(window->size());
    window->show();
    mvdesign::testing::grab(*window, QStringLiteral("kit-skeleton"));
    ASSERT_EQ(list->rows().size(), 10u);
    // Ten rows of 37 below the top margin of 12 end at 382, so all of them fit in this window of
    // 520.
    for (QWidget* row : list->rows()) EXPECT_EQ(row->height(), 37);
    EXPECT_EQ(list->rows().front()->y(), 12);
    EXPECT_EQ(list->rows().front()->x(), 20);
    const std::vector<int> bars = list->shownBarWidths();
    EXPECT_EQ(bars[0], 140);
    EXPECT_EQ(bars[3], 260);
    // Bar 3 is the widest of them all, so 260 is also the upper limit of what the rows draw.
    EXPECT_EQ(*std::max_element(bars.begin(), bars.end()), 260);

    QAccessibleInterface* loading = element(list);
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->text(QAccessible::Name), QStringLiteral("Loading results"));
    // The rows are placeholders without content, so they are left out and the list speaks as one
    // element. The animated state tells assistive tools that it is still changing.
    EXPECT_EQ(loading->childCount(), 0);
    EXPECT_TRUE(loading->state().animated);
}

TEST(SectionSkeletonList, KeepsTenRowsInLittleSpace) {
    auto window = lightWindow({300, 120});
    auto* list = new SectionSkeletonList(window.get());
    // Ten rows need 370 pixels and only 120 are there. They must run past the edge, neither
    // dropped nor squeezed, so the height of 37 is fixed and not a share of the space.
    list->resize(window->size());
    window->show();
    EXPECT_EQ(list->rows().size(), 10u);
    for (QWidget* row : list->rows()) EXPECT_EQ(row->height(), 37);
}

TEST(SectionInlineBanner, RunsTheTitleIntoItsTextWithOneSmallButton) {
    auto window = lightWindow({800, 80});
    int runs = 0;
    auto* banner = new SectionInlineBanner(MVTone::warning, MVIcon::warning, QStringLiteral("Limited access."),
                                           QStringLiteral("Some folders were skipped."),
                                           QStringLiteral("Review Access"), [&runs] { ++runs; }, window.get());
    // heightForWidth() gives -1 for a widget whose height does not depend on its width. The size
    // hint is used then, as a negative height would leave nothing to draw.
    banner->setGeometry(0, 0, 800, banner->heightForWidth(800) > 0 ? banner->heightForWidth(800)
                                                                     : banner->sizeHint().height());
    window->show();
    const QImage image = mvdesign::testing::grab(*banner, QStringLiteral("kit-inline-banner-warning"));
    // Title and text are joined by one space into a single paragraph, so they wrap together and
    // are read as one.
    EXPECT_EQ(banner->textView()->paragraph(), QStringLiteral("Limited access. Some folders were skipped."));
    EXPECT_EQ(banner->iconView()->iconSize(), 17);
    EXPECT_EQ(banner->iconView()->color(), MVColorToken::warn);
    EXPECT_EQ(banner->button()->height(), 22);
    // The button's 22 pixels plus 8 and 9 make 39, the least height the banner may have however
    // short its text is.
    EXPECT_GE(banner->height(), 22 + 8 + 9);
    // The fill is blended over the white window before comparing, since the picture holds the
    // blended colour and not the token's own. Up to 2 steps of difference are let through for
    // rounding.
    EXPECT_TRUE(near(image.pixelColor(5, 3), composite(fillOf(MVColorToken::warnBg, banner), Qt::white), 2));
    banner->button()->click();
    EXPECT_EQ(runs, 1);
    // Its text and button are read separately.
    EXPECT_EQ(element(banner)->childCount(), 2);
}

TEST(SectionHeading, ShowsTheMetaOnlyWhenGiven) {
    auto window = lightWindow({400, 40});
    auto* withMeta = new SectionHeading(QStringLiteral("Caches"), QStringLiteral("12 items"), window.get());
    withMeta->setGeometry(0, 0, 400, withMeta->sizeHint().height());
    window->show();
    mvdesign::testing::grab(*withMeta, QStringLiteral("kit-section-heading"));
    ASSERT_NE(withMeta->metaView(), nullptr);
    // QRect::right() is the last column inside, so 399 means that the meta text ends flush with
    // the 400 pixel heading.
    EXPECT_EQ(withMeta->metaView()->geometry().right(), 399);
    EXPECT_EQ(element(withMeta->titleView())->role(), QAccessible::Heading);
    EXPECT_TRUE(withMeta->metaView()->numeric());

    SectionHeading bare(QStringLiteral("Caches"), std::nullopt);
    // Without a meta text no view is made for it, so callers must check this pointer before using
    // it.
    EXPECT_EQ(bare.metaView(), nullptr);
}

}  // namespace
}  // namespace mvfeatures
