// The scanning view and its progress block over a store in fixed states:
// before the first batch, after one (counters, estimate, location), a folder
// scan without an estimate, a location too long for its line; and the scan
// banner view's fallbacks.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>

#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/overview/LiveScanBannerView.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/LiveScanningView.h"
#include "overview_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using namespace std::chrono_literals;

// Checks what the scanning view, its progress block and the banner view draw for a given state.
// Most scanning tests begin a scan in a test store and place the view over it; a batch sent before
// placing is there at once, while one sent afterwards needs a settle before it shows. The block
// can also be built straight from a view model and rendered by hand, with no store. The helper
// here returns each counter as one paragraph of value and label, in display order, so a whole row
// is compared in one go.
std::vector<QString> counterTexts(const LiveScanProgressBlock& block) {
    std::vector<QString> texts;
    for (const mvdesign::MVText* text : block.counterViews()) texts.push_back(text->paragraph());
    return texts;
}

// The disk's figures are already known here, so the missing estimate and the sweeping bar come
// from the lack of a batch and not from a lack of capacity.
TEST(LiveScanningView, BeforeTheFirstBatch) {
    ScanStore fixture;
    fixture.halfFullDisk();
    fixture.begin();
    Host host;
    auto* view = host.place(new LiveScanningView(fixture.store()));
    host.grab(QStringLiteral("overview_scanning_before_batch"));

    EXPECT_EQ(view->objectName(), QStringLiteral("live.scanning"));
    EXPECT_EQ(view->eyebrow()->text(), QStringLiteral("SCAN IN PROGRESS"));
    // A column of 640 centred in the 1208 of the content area.
    const QRect column(view->column()->mapTo(view, QPoint(0, 0)), view->column()->size());
    EXPECT_EQ(column.width(), 640);
    // (1208 - 640) / 2 puts the left edge at 284.
    EXPECT_EQ(column.left(), (1208 - 640) / 2);
    EXPECT_EQ(column.top(), 32);

    LiveScanProgressBlock& block = *view->progress();
    EXPECT_EQ(block.titleView()->text(), QStringLiteral("Scanning your startup disk"));
    // Counts without a batch read "-" and not 0, so that nothing found yet differs from a real
    // zero; the elapsed time starts at 0:00 all the same.
    EXPECT_EQ(counterTexts(block), (std::vector<QString>{"- entries examined", "- files counted", "- allocated",
                                                         "- skipped", "0:00 elapsed"}));
    // No value means the bar sweeps instead of showing a fraction.
    EXPECT_EQ(block.bar()->value(), std::nullopt);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("live.scanning.estimate")), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("live.scanning.location")), nullptr);
    EXPECT_EQ(view->noteView()->text(),
              QStringLiteral("Nothing is changed during a scan. You can keep working or browse other sections."));
}

// Placed in a window already shown, as the shell places it when a scan
// starts, the short page has no scroll bar from the moment it is shown:
// its first paint is its only one, not one with the bar and one without.
TEST(LiveScanningView, PlacedInAShownWindowHasNoScrollBarFromItsFirstPaint) {
    ScanStore fixture;
    fixture.begin();
    Host host;
    // The window has to be shown and settled first. Placing the view in a window still hidden
    // would lay it out before its first paint and miss the case.
    host.window->show();
    Host::settle();
    auto* view = new LiveScanningView(fixture.store());
    // Taken before the view is placed, so its state can be read with no turn of the event loop in
    // between.
    QScrollBar* bar = view->findChild<QScrollArea*>()->verticalScrollBar();
    host.layout->addWidget(view);
    view->show();
    // Read before any event is processed, then again after the layout has settled: a bar that
    // shows briefly and goes away fails the first check, one that comes late fails the second.
    EXPECT_FALSE(bar->isVisible());
    Host::settle();
    EXPECT_FALSE(bar->isVisible());
}

// The view is placed before the batch, so the estimate and the location line have to be added to a
// block already on screen.
TEST(LiveScanningView, AfterABatchOfTheStartupDisk) {
    ScanStore fixture;
    fixture.halfFullDisk();
    fixture.begin();
    Host host;
    auto* view = host.place(new LiveScanningView(fixture.store()));
    const QString longPath = QStringLiteral("/") + QString(140, QChar(u'a')) + QStringLiteral("/middle/") +
                             QString(147, QChar(u'z')) + QStringLiteral("/end");
    // 1 + 140 + 8 + 147 + 4 characters. The distinct head and tail let the checks below tell which
    // part of the path was cut.
    ASSERT_EQ(longPath.size(), 300);
    // Half of the used bytes in 5 minutes: 5 more minutes to go.
    fixture.progress(12'345, 6'789, 50'000'000'000, 300s, longPath.toStdString(), 2);
    host.settle();
    host.grab(QStringLiteral("overview_scanning_after_batch"));

    LiveScanProgressBlock& block = *view->progress();
    EXPECT_EQ(counterTexts(block),
              (std::vector<QString>{"12,345 entries examined", "6,789 files counted", "50.0 GB allocated",
                                    "2 skipped", "5:00 elapsed"}));
    // The spoken form puts the label first, "Entries examined: 12,345", while the drawn one puts
    // the number first.
    EXPECT_EQ(spoken(block.counterViews()[0]), QStringLiteral("Entries examined: 12,345"));
    EXPECT_TRUE(block.counterViews()[0]->numeric());

    auto* estimate = shown<mvdesign::MVText>(*view, QStringLiteral("live.scanning.estimate"));
    ASSERT_NE(estimate, nullptr);
    EXPECT_EQ(estimate->text(), QStringLiteral("5 min left (estimate)"));
    // An ASSERT, since the value is dereferenced next. 50 GB of the 100 GB in use gives 0.5.
    ASSERT_TRUE(block.bar()->value().has_value());
    EXPECT_DOUBLE_EQ(*block.bar()->value(), 0.5);
    // The caption sits right under the bar.
    EXPECT_LT(block.bar()->geometry().bottom(), estimate->geometry().top());

    ASSERT_NE(shown(*view, QStringLiteral("live.scanning.location")), nullptr);
    mvdesign::MVText* location = block.locationView();
    // text() keeps all 300 characters; only shownText(), read below, is shortened to fit the line.
    EXPECT_EQ(location->text(), longPath);
    EXPECT_EQ(location->font().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(location->font().pixelSize(), 12);
    // One line, its middle replaced by an ellipsis: head and tail stay.
    const QString drawn = location->shownText();
    EXPECT_LT(drawn.size(), longPath.size());
    EXPECT_TRUE(drawn.contains(QChar(u'…')));
    EXPECT_TRUE(drawn.startsWith(QStringLiteral("/aaaa")));
    EXPECT_TRUE(drawn.endsWith(QStringLiteral("zzz/end")));
    // With a 12 pixel font, a height of at most 20 leaves no room for a second line.
    EXPECT_LE(location->height(), 20);
}

// The disk, the bytes and the time are those of the startup disk test, which got 5 minutes and
// 0.5. Only the selected folder differs, so the scope alone must suppress the estimate.
TEST(LiveScanningView, AFolderScanHasNoEstimateAndASweepingBar) {
    ScanStore fixture;
    fixture.halfFullDisk();
    fixture.store().selectFolders({"/data/a"});
    fixture.begin();
    fixture.progress(500, 400, 50'000'000'000, 300s);
    Host host;
    auto* view = host.place(new LiveScanningView(fixture.store()));
    EXPECT_EQ(view->progress()->titleView()->text(), QStringLiteral("Scanning selected folders"));
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("live.scanning.estimate")), nullptr);
    EXPECT_EQ(view->progress()->bar()->value(), std::nullopt);
    ASSERT_NE(view->progress()->locationView(), nullptr);
    // The batch above names no location, so this is the fixture's default one.
    EXPECT_EQ(view->progress()->locationView()->text(), QStringLiteral("Documents"));
}

// Built from a model by hand to hold a state between the other tests: an estimate that is present
// but has no fraction yet. The caption must show while the bar goes on sweeping.
TEST(LiveScanningView, AnEstimateWithoutAFractionKeepsTheBarSweeping) {
    mvcore::LiveScanViewModel model;
    model.title = QStringLiteral("Scanning your startup disk");
    model.counters = {{QStringLiteral("Entries examined"), QStringLiteral("10")}};
    model.estimate = mvcore::ScanEstimate{};  // still estimating
    LiveScanProgressBlock block(model);
    EXPECT_EQ(block.bar()->value(), std::nullopt);
    ASSERT_NE(block.estimateView(), nullptr);
    EXPECT_EQ(block.estimateView()->text(), QStringLiteral("Estimating time left…"));
    // The estimate going away takes its caption with it.
    model.estimate.reset();
    block.render(model);
    // Both the accessor and the widget tree are checked, with no event loop turn after render: the
    // caption has to leave the block at once, not at a later deletion.
    EXPECT_EQ(block.estimateView(), nullptr);
    EXPECT_EQ(block.findChild<QWidget*>(QStringLiteral("live.scanning.estimate")), nullptr);
}

TEST(LiveScanningView, TheEyebrowAndBlockAreOneLiveRegion) {
    ScanStore fixture;
    fixture.begin();
    LiveScanningView view(fixture.store());
    // The parent of the block is the region, so a change in nesting that puts another widget
    // between them breaks this test.
    QWidget* region = view.progress()->parentWidget();
    ASSERT_NE(region, nullptr);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(region);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->state().animated);
}

// The table covers the mapping from the store's tones and icon names to the drawn ones, with its
// fallbacks: the tertiary tone is drawn as info, and an unknown icon name as draft.
TEST(LiveScanBannerView, ToneIconAndActions) {
    struct Case {
        mvcore::Tone tone;
        QString icon;
        mvdesign::MVTone drawnTone;
        mvdesign::MVIcon drawnIcon;
    };
    const std::vector<Case> cases = {
        {mvcore::Tone::warn, QStringLiteral("lock"), mvdesign::MVTone::warning, mvdesign::MVIcon::lock},
        {mvcore::Tone::info, QStringLiteral("info"), mvdesign::MVTone::info, mvdesign::MVIcon::info},
        {mvcore::Tone::tertiary, QStringLiteral("no_such_icon"), mvdesign::MVTone::info, mvdesign::MVIcon::draft},
        {mvcore::Tone::danger, QStringLiteral("warning"), mvdesign::MVTone::danger, mvdesign::MVIcon::warning},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.icon.toStdString());
        LiveScanBannerView view({each.tone, each.icon, QStringLiteral("Title"), QStringLiteral("Text")});
        EXPECT_EQ(view.objectName(), QStringLiteral("live.scan.banner"));
        EXPECT_EQ(view.banner()->tone(), each.drawnTone);
        EXPECT_EQ(view.banner()->iconView()->icon(), each.drawnIcon);
        EXPECT_EQ(view.banner()->layout(), mvdesign::MVBanner::Layout::stacked);
        // No actions were passed, so no button may appear.
        EXPECT_TRUE(view.banner()->buttons().empty());
    }
    int pressed = 0;
    LiveScanBannerView withAction({mvcore::Tone::info, QStringLiteral("info"), QStringLiteral("Scan cancelled"),
                                   QStringLiteral("Nothing was changed.")},
                                  {{QStringLiteral("View Partial Results"), [&] { ++pressed; }}});
    // Guards the index on the next line. The click runs the action directly, so the count can be
    // read without a settle.
    ASSERT_EQ(withAction.banner()->buttons().size(), 1U);
    withAction.banner()->buttons()[0]->click();
    EXPECT_EQ(pressed, 1);
}

}  // namespace
}  // namespace mvfeatures
