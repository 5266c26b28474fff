// The section state view: a state asking for the scan progress shows the
// live progress block in place, which keeps following the store; any other
// state shows the card, whose button hands its action to the host once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/LiveSectionStateView.h"
#include "overview_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using namespace std::chrono_literals;
using mvcore::StateViewModel;
using mvcore::ViewAction;

// Drives the section state view through its two forms and checks which one is there: the accessor
// of the form not shown returns null. The state's action picks the form, as showScanProgress gives
// the live block and the states with another action or none give the card. In the block form the
// counters come from the store without a new render, while the text comes from the state; in the
// card form a press goes to the callback, which the tests record.
const StateViewModel scanning{
    .icon = QStringLiteral("radar"),
    .title = QStringLiteral("Scan in progress"),
    .text = QStringLiteral("Cleanup candidates appear here when the scan is finished."),
    .button = QStringLiteral("Show Scan Progress"),
    .action = ViewAction::showScanProgress,
    .isBusy = false,
};

// The card counterpart of the state above, and the base from which the fallback test makes its odd
// variant.
const StateViewModel notScanned{
    .icon = QStringLiteral("draft"),
    .title = QStringLiteral("Scan to find what can be cleaned"),
    .text = QStringLiteral("Morvane lists caches and logs it can clean once a scan has run."),
    .button = QStringLiteral("Scan Disk"),
    .action = ViewAction::scan,
    .isBusy = false,
};

// The state carries a button title, "Show Scan Progress", yet no button may appear, since the
// progress it would lead to is already in place.
TEST(LiveSectionStateView, ScanProgressShowsTheLiveBlockAndTheTextWithoutAButton) {
    ScanStore fixture;
    fixture.begin();
    // Declared before the host, so it outlives the view whose callback writes to it.
    std::vector<ViewAction> performed;
    Host host;
    auto* view = host.place(new LiveSectionStateView(fixture.store(), scanning,
                                                     [&](ViewAction action) { performed.push_back(action); }));
    view->setObjectName(QStringLiteral("live.cleanup.state"));
    // Sent after the view was placed and without calling render on it, so the counts below can
    // only have come through the store.
    fixture.progress(12'345, 6'000, 1'200'000'000, 42s);
    host.settle();
    host.grab(QStringLiteral("overview_section_state_progress"));

    EXPECT_EQ(view->card(), nullptr);
    ASSERT_NE(view->progress(), nullptr);
    EXPECT_TRUE(view->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_EQ(view->progressText()->text(), scanning.text);
    // The block follows the store on its own.
    EXPECT_EQ(view->progress()->counterViews()[0]->paragraph(), QStringLiteral("12,345 entries examined"));
    // Index 4 is the elapsed time, the last of the five counters; 42 seconds reads 0:42.
    EXPECT_EQ(view->progress()->counterViews()[4]->paragraph(), QStringLiteral("0:42 elapsed"));
    // At the top and the leading edge, padded 32 and 24, at most 640 wide.
    const QRect block(view->progress()->mapTo(view, QPoint(0, 0)), view->progress()->size());
    EXPECT_EQ(block.topLeft(), QPoint(24, 32));
    EXPECT_EQ(block.width(), 640);
    QAccessibleInterface* region = QAccessible::queryAccessibleInterface(view->progress()->parentWidget());
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->state().animated);
    EXPECT_TRUE(performed.empty());
}

TEST(LiveSectionStateView, AScanStateShowsACardWhoseButtonPerformsItOnce) {
    ScanStore fixture;
    std::vector<ViewAction> performed;
    Host host;
    auto* view = host.place(new LiveSectionStateView(fixture.store(), notScanned,
                                                     [&](ViewAction action) { performed.push_back(action); }));
    view->setObjectName(QStringLiteral("live.cleanup.state"));
    host.grab(QStringLiteral("overview_section_state_card"));
    ASSERT_NE(view->card(), nullptr);
    EXPECT_EQ(view->progress(), nullptr);
    ASSERT_NE(view->card()->button(), nullptr);
    EXPECT_EQ(view->card()->button()->text(), QStringLiteral("Scan Disk"));
    view->card()->button()->click();
    // Comparing the whole list checks both the action and the number of calls: a second call would
    // make it two entries long.
    EXPECT_EQ(performed, std::vector<ViewAction>{ViewAction::scan});
}

// One view is rendered through four states in turn: a card with fallbacks, a busy card, the
// progress block, and the block with another text. It needs no host window, as only its parts are
// inspected.
TEST(LiveSectionStateView, CardFallbacksAndMovingBetweenTheForms) {
    ScanStore fixture;
    int performed = 0;
    StateViewModel odd = notScanned;
    odd.icon = QStringLiteral("no_such_icon");
    // The button keeps its title and stays on the card, so pressing it below shows that a missing
    // action is never handed to the callback.
    odd.action.reset();  // a title without an action does nothing
    LiveSectionStateView view(fixture.store(), odd, [&](ViewAction) { ++performed; });
    ASSERT_NE(view.card()->iconView(), nullptr);
    EXPECT_EQ(view.card()->iconView()->icon(), mvdesign::MVIcon::draft);
    view.card()->button()->click();
    EXPECT_EQ(performed, 0);

    StateViewModel busy{.icon = QStringLiteral("radar"), .title = QStringLiteral("Looking for things to clean"),
                        .text = QStringLiteral("The scan is done."), .isBusy = true};
    view.render(busy);
    // The spinner takes the place of the icon, so a busy card has one and not the other, even
    // though the state still names an icon.
    EXPECT_NE(view.card()->spinner(), nullptr);
    EXPECT_EQ(view.card()->iconView(), nullptr);

    view.render(scanning);
    LiveScanProgressBlock* block = view.progress();
    ASSERT_NE(block, nullptr);
    // Another text in the same form keeps the block.
    StateViewModel other = scanning;
    other.text = QStringLiteral("Developer files appear here when the scan is finished.");
    view.render(other);
    // The same pointer means the block was kept and not rebuilt, so its widgets survive a change
    // of text.
    EXPECT_EQ(view.progress(), block);
    EXPECT_EQ(view.progressText()->text(), other.text);
}

}  // namespace
}  // namespace mvfeatures
