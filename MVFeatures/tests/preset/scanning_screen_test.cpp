// The preset scanning page over a real preset store: the fixed title, the
// status block read as one element that updates often, the stage list, the
// column's width, a scan followed on the manual clock and its cancel.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>

#include "MVCore/preset_view_models/ScanViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVStageList.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/preset/ScanningScreen.h"
#include "preset_focus_support.h"
#include "preset_screens_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::preset::ScanStatus;
using mvcore::preset::ScanStepModel;
using mvcore::preset::ScanViewModel;
using mvcore::preset::ScreenPreset;
using preset::ScanningScreen;

// The members are built in the order they stand: the store first, then the host, then the screen
// that takes the store. On the way out the order is reversed, so the host goes before the store
// that its screen was built on. Moving a member changes that.
struct PresetScanningFixture {
    PresetStore store;
    PresetHost host;
    ScanningScreen* screen;

    // The preset decides which state the page opens in. Most checks want a scan already under way,
    // while the cancel test passes another preset so that it can start the scan itself.
    explicit PresetScanningFixture(std::optional<ScreenPreset> preset = ScreenPreset::scanning)
        : store(preset), host(false), screen(host.place(new ScanningScreen(store.store()))) {}

    // Strips the grouping commas before parsing, so "612,904" becomes 612904. Without that step
    // toInt would reject the text and return 0, and the comparisons of two counts below would
    // compare nothing.
    int files() const { return screen->filesCounter()->lead().remove(QLatin1Char(',')).toInt(); }
};

TEST(PresetScanningScreen, ShowsTheStageUnderTheFixedTitleAsOneLiveElement) {
    PresetScanningFixture fixture;
    fixture.host.grabAll(QStringLiteral("scanning"));
    ScanningScreen& screen = *fixture.screen;
    EXPECT_EQ(screen.toolbar()->titleView()->text(), QStringLiteral("Scanning Macintosh HD"));
    EXPECT_EQ(screen.cancelButton()->text(), QStringLiteral("Cancel Scan"));
    EXPECT_EQ(screen.stepLabel()->text(), QStringLiteral("STEP 4 OF 6"));
    // Qt keeps letter spacing in steps of 1/64, so 0.22 is held as 14/64 = 0.21875. The tolerance
    // of one step allows for that rounding.
    EXPECT_NEAR(screen.stepLabel()->font().letterSpacing(), 0.22, 1.0 / 64);
    EXPECT_EQ(screen.stageName()->text(), QStringLiteral("Duplicates"));
    EXPECT_EQ(screen.filesCounter()->paragraph(), QStringLiteral("612,904 files checked"));
    // Only the ending is pinned; the amount in front of it is left open.
    EXPECT_TRUE(screen.foundCounter()->paragraph().endsWith(QStringLiteral(" found so far")));
    EXPECT_FALSE(screen.bar()->value().has_value());

    QAccessibleInterface* block = QAccessible::queryAccessibleInterface(screen.statusBlock());
    ASSERT_NE(block, nullptr);
    // No children means that the labels inside the block are not offered one by one. Their texts
    // reach a screen reader through the block's own name, joined with commas as the check on the
    // name shows.
    EXPECT_EQ(block->childCount(), 0);
    EXPECT_TRUE(block->state().animated);
    EXPECT_TRUE(block->text(QAccessible::Name).startsWith(QStringLiteral("STEP 4 OF 6, Duplicates")));

    // The marks are the model's, in its order.
    const ScanViewModel model(fixture.store.state());
    ASSERT_NE(screen.stageList(), nullptr);
    // This has to be an ASSERT: the loop uses one index for both lists, and with unequal sizes it
    // would read past the end of the shorter one.
    ASSERT_EQ(screen.stageList()->rows().size(), model.steps.size());
    for (std::size_t index = 0; index < model.steps.size(); ++index) {
        EXPECT_EQ(screen.stageList()->rows()[index]->label(), model.steps[index].label);
        // Both list their cases in the same order: done, current, waiting.
        EXPECT_EQ(int(screen.stageList()->rows()[index]->state()), int(model.steps[index].mark));
    }
}

TEST(PresetScanningScreen, TheColumnIsAtMost640WideAndCentred) {
    PresetScanningFixture fixture;
    QWidget* column = fixture.screen->column();
    QWidget* page = fixture.screen->page();
    // A lambda rather than a stored rectangle, so that each call measures afresh and the checks
    // after the resize see the new geometry. The column's corner is mapped into the page's
    // coordinates because its own position is relative to its direct parent.
    const auto placed = [&] { return QRect(column->mapTo(page, QPoint()), column->size()); };
    // The width comes from the viewport, which leaves out a scroll bar that takes up room. The
    // cast is unchecked, so page() has to remain a scroll area.
    const int viewport = static_cast<QAbstractScrollArea*>(page)->viewport()->width();
    EXPECT_EQ(placed().width(), 640);
    // One pixel of slack covers integer rounding. In a viewport 1000 wide the column would start
    // at 180 and QRect would put its centre at 499, not 500.
    EXPECT_NEAR(placed().center().x(), viewport / 2, 1);

    fixture.host.window->resize(600, 700);
    PresetHost::settle();
    const int narrow = static_cast<QAbstractScrollArea*>(page)->viewport()->width();
    // The column gives up 640 when the page is too narrow and keeps 24 on each side: a viewport
    // 600 wide leaves 552.
    EXPECT_EQ(placed().width(), narrow - 48);
    EXPECT_EQ(placed().x(), 24);
}

TEST(PresetScanningScreen, FollowsAStartedScanOnTheClockAndCancels) {
    PresetScanningFixture fixture(ScreenPreset::overviewFirst);
    ScanningScreen& screen = *fixture.screen;
    fixture.store.store().startScan();
    PresetHost::settle();
    // Taken after the scan has started and the page has settled, so the later comparison measures
    // growth during the scan itself.
    const int before = fixture.files();
    fixture.store.advance(4.5, 0.1);
    PresetHost::settle();
    EXPECT_EQ(screen.stepLabel()->text(), QStringLiteral("STEP 4 OF 6"));
    EXPECT_GT(fixture.files(), before);
    const int later = fixture.files();
    fixture.store.advance(0.3, 0.1);
    PresetHost::settle();
    // Equality is allowed here because so short a stretch may add no file; what must not happen is
    // the count going backwards.
    EXPECT_GE(fixture.files(), later);

    screen.cancelButton()->click();
    // The store is read right after the click, with no settling in between, so the cancel has to
    // reach it synchronously.
    EXPECT_EQ(fixture.store.state().scan, ScanStatus::cancelled);
}

TEST(PresetScanningScreen, OddValuesKeepTheLayout) {
    PresetScanningFixture fixture;
    ScanningScreen& screen = *fixture.screen;
    // This is a local model made from the state. It is changed and handed straight to render(), so
    // the store never holds these odd values.
    ScanViewModel model(fixture.store.state());
    model.currentPath =
        QStringLiteral("~/") + QString(40, QLatin1Char('x')).repeated(8) + QStringLiteral("/end");
    model.steps.clear();
    screen.render(model);
    PresetHost::settle();
    fixture.host.grabAll(QStringLiteral("scanning-odd"));
    // The path is 326 characters long, 320 of them one unbroken run of x. It is cut at its end, so
    // the ellipsis (U+2026) comes last and "/end" is not shown.
    EXPECT_TRUE(screen.folderText()->shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(screen.folderText()->height(), 20) << "one line";
    EXPECT_LE(screen.folderLine()->geometry().right(), screen.column()->width());
    // The page was first built with stages, so an empty list also proves that render() takes the
    // old rows away.
    EXPECT_TRUE(screen.stageList()->rows().empty());
    EXPECT_TRUE(screen.noteView()->isVisibleTo(&screen));

    const std::vector<QWidget*> stops = expectRingsOnEveryStop(fixture.host);
    // Vector equality checks the number of stops as well, so a second focusable control on this
    // page would fail here.
    EXPECT_EQ(stops, std::vector<QWidget*>{screen.cancelButton()});
}

}  // namespace
}  // namespace mvfeatures
