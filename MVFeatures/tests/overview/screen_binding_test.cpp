// The screens' binding to the store: one rebuild per turn of the event loop
// however many changes the turn brought, none for a value equal to the one
// shown, and widgets that stay keep their focus and scroll position.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/LiveScanScopeView.h"
#include "MVFeatures/overview/LiveScanningView.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/LiveSummaryView.h"
#include "overview_support.h"
#include "view_models/ShellTestSupport.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using namespace std::chrono_literals;

TEST(StoreBinding, ManyChangesInOneTurnRebuildOnceOnTheNext) {
    ScanStore fixture;
    fixture.begin();
    QWidget screen;
    int builds = 0;
    std::vector<QString> rendered;
    StoreRenderQueue* queue = bindToStore<mvcore::LiveScanViewModel>(
        &screen, fixture.store(),
        [&](const mvcore::LiveAppStore& store) {
            ++builds;
            return mvcore::LiveScanViewModel(store);
        },
        [&](const mvcore::LiveScanViewModel& model) { rendered.push_back(model.counters[0].value); });
    ASSERT_EQ(builds, 1);
    ASSERT_EQ(rendered, std::vector<QString>{"-"});

    for (std::uint64_t batch = 1; batch <= 50; ++batch) fixture.progress(batch * 100, batch, batch * 4096, 1s * batch);
    EXPECT_EQ(builds, 1) << "nothing is rebuilt inside the turn of the changes";
    EXPECT_TRUE(queue->isPending());
    Host::settle();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(queue->refreshes(), 1);
    EXPECT_EQ(rendered, (std::vector<QString>{"-", "5,000"}));

    // A change that leaves the value as it was is built but not rendered.
    fixture.store().volume().setCapacity(std::nullopt);
    emit fixture.store().changed();
    Host::settle();
    EXPECT_EQ(builds, 3);
    EXPECT_EQ(rendered.size(), 2U);
}

TEST(StoreBinding, AScreenGoneBeforeItsTurnIsNotRendered) {
    ScanStore fixture;
    int renders = 0;
    auto screen = std::make_unique<QWidget>();
    bindToStore<mvcore::LiveScanViewModel>(
        screen.get(), fixture.store(), [](const mvcore::LiveAppStore& store) { return mvcore::LiveScanViewModel(store); },
        [&](const mvcore::LiveScanViewModel&) { ++renders; });
    fixture.begin();
    screen.reset();
    Host::settle();
    EXPECT_EQ(renders, 1);
}

// A screen the shell has replaced still lives until its deletion's turn: its
// queues, and those of the parts inside it, stop with a refresh pending and
// render nothing after, whatever the store does.
TEST(StoreBinding, AStoppedScreenAndItsPartsRenderNothingMore) {
    ScanStore fixture;
    int renders = 0;
    QWidget screen;
    auto* part = new QWidget(&screen);
    const auto build = [](const mvcore::LiveAppStore& store) { return mvcore::LiveScanViewModel(store); };
    const auto render = [&](const mvcore::LiveScanViewModel&) { ++renders; };
    StoreRenderQueue* own = bindToStore<mvcore::LiveScanViewModel>(&screen, fixture.store(), build, render);
    StoreRenderQueue* inner = bindToStore<mvcore::LiveScanViewModel>(part, fixture.store(), build, render);
    ASSERT_EQ(renders, 2);

    fixture.begin();
    ASSERT_TRUE(own->isPending());
    StoreRenderQueue::stopAll(screen);
    EXPECT_FALSE(own->isPending());
    EXPECT_FALSE(inner->isPending());
    Host::settle();
    fixture.progress(100, 1, 4096, 1s);
    Host::settle();
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(own->refreshes() + inner->refreshes(), 0);
}

TEST(StoreBinding, TheScanningViewKeepsItsWidgetsFocusAndScrollAcrossBatches) {
    ScanStore fixture;
    fixture.halfFullDisk();
    fixture.begin();
    Host host;
    host.window->resize(1208, 200);  // short enough to scroll
    auto* view = host.place(new LiveScanningView(fixture.store()));
    fixture.progress(100, 50, 10'000'000'000, 60s);
    host.settle();
    auto* page = static_cast<QScrollArea*>(view->page());
    ASSERT_GT(page->verticalScrollBar()->maximum(), 0);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    const int scrolled = page->verticalScrollBar()->value();
    mvdesign::MVText* firstCounter = view->progress()->counterViews()[0];
    QWidget* location = view->progress()->locationLine();

    for (int batch = 2; batch <= 5; ++batch) {
        fixture.progress(100 * batch, 50 * batch, 10'000'000'000ULL * batch, 60s * batch);
        host.settle();
    }
    EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(view->progress()->counterViews()[0], firstCounter);
    EXPECT_EQ(view->progress()->locationLine(), location);
    EXPECT_EQ(firstCounter->paragraph(), QStringLiteral("500 entries examined"));
}

TEST(StoreBinding, TheScopeBlockKeepsFocusOnItsButtonWhileTheStoreChanges) {
    mvcore::testing::ShellStore fixture;
    fixture.store().setPickerRootReachable(true, fixture.store().pickerOwner().get());
    Host host;
    auto* view = host.place(new LiveScanScopeView(fixture.store(), nullptr, QStringLiteral("live.overview")));
    mvdesign::MVButton* change = view->folderButton();
    ASSERT_TRUE(change->isEnabled());
    change->setFocus();
    ASSERT_TRUE(change->hasFocus());
    // A scan that begins and completes within one turn: the block renders
    // once, with the coverage line, and its button stays as it was.
    fixture.scanRuns();
    fixture.scanCompletes();
    host.settle();
    ASSERT_TRUE(view->coverageView()->isVisibleTo(view));
    EXPECT_EQ(view->folderButton(), change);
    EXPECT_TRUE(change->hasFocus());
}

}  // namespace
}  // namespace mvfeatures
