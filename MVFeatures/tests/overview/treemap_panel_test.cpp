// The treemap panel of the Disk Analysis screen: the map canvas (chart
// heights, label policy, legend, hover, group activation), the panel
// (breadcrumb, load task, failure block, empty level, exclusion memo,
// inspector) and the group sheet (paging, errors, row resolution, closing).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QPointer>
#include <QTest>

#include <limits>
#include <mutex>
#include <set>
#include <string>

#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "MVFeatures/overview/LiveTreemapMap.h"
#include "MVFeatures/overview/TreemapGroupSheet.h"
#include "overview/treemap_support.h"
#include "support/keyboard_rule.h"

namespace mvfeatures {
namespace {

using namespace testing;
using mvcore::TreemapRectModel;

// A level whose remainder the map cannot draw, so that it has a group tile.
mvengine::Treemap levelWithRemainder(std::vector<std::uint64_t> sizes = {60'000'000, 30'000'000}) {
    // The tests rely on the keys levelOf gives its tiles, "t0", "t1" and so on in the order of the
    // sizes. The remainder is no tile of its own: its 200 entries reach the map through the group
    // tile, and the group sheet lists them from the query.
    mvengine::Treemap level = levelOf(sizes);
    level.remainder = mvengine::TreemapRemainder{.entries = 200, .allocatedBytes = 4'000'000};
    return level;
}

// Builds the view model from the same level that the tests also hand to render() or layoutFor(),
// so the two arguments there describe one set of tiles. No selection is the default; the hover
// test passes a key.
mvcore::LiveTreemapViewModel viewModelOf(const mvengine::Treemap& level,
                                         std::optional<QString> selected = std::nullopt) {
    return mvcore::LiveTreemapViewModel(level, selected, std::nullopt, {}, true);
}

// Records what the map reports instead of acting on it, so a test can count group activations and
// compare the exact keys selected and opened, in order.
struct MapCounts {
    int groups = 0;
    std::vector<QString> selects;
    std::vector<QString> opens;

    // The three callbacks capture this, so the MapCounts must outlive the canvas that holds them
    // and must not be moved meanwhile. The tests declare it before the canvas or its window, which
    // are then destroyed first.
    LiveTreemapMap::Callbacks callbacks() {
        return {.onGroup = [this](const mvcore::TreemapGroupContext&) { ++groups; },
                .onSelect = [this](const QString& key) { selects.push_back(key); },
                .onOpen = [this](const QString& key) { opens.push_back(key); }};
    }
};

// Finds texts by their exact wording, not by object name. Visibility is judged against the window,
// so a text inside a hidden container is left out, while a window that has not been shown yet does
// not hide its contents from the search.
std::vector<mvdesign::MVText*> textsOf(const QWidget& root, const QString& text) {
    std::vector<mvdesign::MVText*> found;
    for (auto* each : root.findChildren<mvdesign::MVText*>())
        if (each->text() == text && each->isVisibleTo(root.window())) found.push_back(each);
    return found;
}

// Returns the first match in child order, or null when no visible button has that text; callers
// assert on null before they click. Visibility is relative to root, so a button under a hidden
// parent inside root does not count.
QAbstractButton* buttonNamed(const QWidget& root, const QString& text) {
    for (auto* each : root.findChildren<QAbstractButton*>())
        if (each->text() == text && each->isVisibleTo(&root)) return each;
    return nullptr;
}

// --- map canvas ---

TEST(LiveTreemapMap, TheChartLeavesRoomForTheLegendAndTheGroupButton) {
    MapCounts counts;
    LiveTreemapCanvas canvas(counts.callbacks());
    // A fixed size makes the expected heights below plain subtraction from 300; the canvas is laid
    // out without being shown.
    canvas.resize(800, 300);

    const mvengine::Treemap plain = levelOf({50'000'000, 30'000'000, 20'000'000});
    canvas.render(viewModelOf(plain), plain, std::nullopt);
    // Without a group, 22 of the 300 points are kept free under the chart for the legend: 300 - 22
    // = 278.
    EXPECT_DOUBLE_EQ(canvas.map()->chartHeight(), 278);
    EXPECT_FALSE(canvas.map()->groupButton()->isVisibleTo(&canvas));

    const mvengine::Treemap grouped = levelWithRemainder();
    canvas.render(viewModelOf(grouped), grouped, std::nullopt);
    // With a group, the button and its gap come off as well: 300 - 22 - 28 - 8 = 242.
    EXPECT_DOUBLE_EQ(canvas.map()->chartHeight(), 242);
    ASSERT_TRUE(canvas.map()->groupButton()->isVisibleTo(&canvas));
    EXPECT_EQ(canvas.map()->groupButton()->objectName(), QStringLiteral("live.treemap.other"));
    EXPECT_EQ(canvas.map()->groupButton()->height(), 28);
    // The button starts 8 points below the chart, at 250, and ends at 278, which leaves the same
    // 22 points for the legend as in the plain layout.
    EXPECT_EQ(canvas.map()->groupButton()->y(), 242 + 8);

    // Too low for a chart (the container never is, but its layout is
    // asked for any size): the chart and its tiles get no height.
    EXPECT_EQ(LiveTreemapCanvas::layoutFor(viewModelOf(plain), plain, {800, 21}).chartHeight, 0);
    // The reserved space is 22 + 28 + 8 = 58 points with a group, so 57 would give -1 and must
    // clamp to 0, just as 21 does against the 22 points of the plain level.
    EXPECT_EQ(LiveTreemapCanvas::layoutFor(viewModelOf(grouped), grouped, {800, 57}).chartHeight, 0);
    // The tile fills the full height of its chart, so any height it reported here would have to
    // come from something other than the chart, such as a minimum tile size.
    TreemapRectModel tile;
    tile.width = 0.5;
    tile.height = 1;
    EXPECT_EQ(TreemapTileGeometry::of(tile, 800, 0).height, 0);
}

TEST(LiveTreemapMap, AMeasuredHeightOfZeroLaysOutForTheDefaultAspect) {
    const mvengine::Treemap level = levelOf({50, 30, 20});
    const mvcore::LiveTreemapViewModel viewModel = viewModelOf(level);
    // A height of 0 has no usable aspect ratio, since width over height would divide by zero.
    const mvcore::ReadableTreemapCanvasLayout zero = LiveTreemapCanvas::layoutFor(viewModel, level, {800, 0});
    // The expected layout is built with the fixed aspect 1.15 and still carries the measured
    // height 0: the default shapes the tiles but does not replace the measurement. The whole
    // layout is compared, so a difference in any compared part fails.
    EXPECT_EQ(zero, mvcore::ReadableTreemapCanvasLayout(viewModel.build(1.15), 800, 0, false));
}

// The cases sit on either side of each threshold. The size needs at least 60 by 38 points and the
// unreadable status at least 55 points of height, both measured before rounding: 59.9 would round
// to 60 and wrongly pass.
TEST(LiveTreemapMap, TheLabelPolicyFollowsTheUnroundedTileSize) {
    struct Case {
        double width;   // fraction of a 960-point chart
        double height;  // fraction of the chart height
        double chartHeight;
        bool showsSize;
        bool showsStatus;
    };
    // Heights are fractions of the chart, so a quarter of 152, 148, 220 and 216 gives tiles 38,
    // 37, 55 and 54 points high. The width 60 / 960 is 0.0625, which a double holds exactly, so
    // the boundary case is not blurred by rounding.
    const std::vector<Case> cases{
        {60.0 / 960, 0.25, 152, true, false},   // 60 × 38
        {59.9 / 960, 0.25, 152, false, false},  // 59.9 × 38
        {60.0 / 960, 0.25, 148, false, false},  // 60 × 37
        {60.0 / 960, 0.25, 220, true, true},    // 60 × 55
        {0.5, 0.25, 216, true, false},          // 54 high: no status
    };
    // Only width and height are set on the rectangle; the policy is derived from the tile's
    // geometry in the chart. The failure messages print the size in points, since the table holds
    // fractions.
    for (const Case& each : cases) {
        TreemapRectModel rect;
        rect.width = each.width;
        rect.height = each.height;
        const mvcore::TreemapLabelPolicy policy =
            TreemapTileGeometry::of(rect, 960, each.chartHeight).labelPolicy();
        EXPECT_EQ(policy.showsSize, each.showsSize)
            << each.width * 960 << " × " << each.height * each.chartHeight;
        EXPECT_EQ(policy.showsUnreadableStatus, each.showsStatus) << each.height * each.chartHeight;
    }
}

TEST(LiveTreemapMap, TheLegendListsTheFirstSevenTilesNeverTheGroup) {
    // Nine tiles with the keys "0" to "8", of which the second becomes the group. It stands among
    // the first seven on purpose, so that skipping it has to pull a later tile into the legend.
    std::vector<TreemapRectModel> rects(9);
    for (std::size_t index = 0; index < rects.size(); ++index) rects[index].key = QString::number(index);
    rects[1].key = mvcore::ReadableTreemapLayout::groupKey();
    const std::vector<TreemapRectModel> legend = treemap_map::legendRects(rects);
    ASSERT_EQ(legend.size(), 7u);
    for (const TreemapRectModel& rect : legend)
        EXPECT_NE(rect.key, mvcore::ReadableTreemapLayout::groupKey());
    // Leaving out index 1, the seven entries are 0, 2, 3, 4, 5, 6 and 7. Had the group been
    // dropped after the cut to seven, there would be six entries ending in "6".
    EXPECT_EQ(legend.back().key, QStringLiteral("7"));

    MapCounts counts;
    LiveTreemapCanvas canvas(counts.callbacks());
    canvas.resize(800, 300);
    // Nine equal sizes keep every tile large enough to be drawn by itself, so the canvas has nine
    // cells while its legend still stops at seven names.
    const mvengine::Treemap nine = levelOf(std::vector<std::uint64_t>(9, 10'000'000));
    canvas.render(viewModelOf(nine), nine, std::nullopt);
    EXPECT_EQ(canvas.map()->cells().size(), 9u);
    EXPECT_EQ(canvas.map()->legendNames().size(), 7);
}

TEST(LiveTreemapMap, HoverDimsAllButTheHoveredAndTheSelectedTile) {
    MapCounts counts;
    LiveTreemapCanvas canvas(counts.callbacks());
    canvas.resize(800, 300);
    const mvengine::Treemap level = levelOf({50'000'000, 30'000'000, 20'000'000});
    canvas.render(viewModelOf(level, QStringLiteral("t2")), level, std::nullopt);
    LiveTreemapMap& map = *canvas.map();
    // Looks the cell up by key on each call rather than keeping a pointer, so it reads the state
    // that the latest hover change left behind.
    const auto dimmed = [&](const char* key) { return map.cell(QString::fromLatin1(key))->c().isDimmed; };

    // A selection by itself dims nothing; dimming starts with a hover.
    EXPECT_FALSE(dimmed("t0") || dimmed("t1") || dimmed("t2"));
    map.hoverChanged(QStringLiteral("t0"), true);
    EXPECT_FALSE(dimmed("t0"));
    EXPECT_TRUE(dimmed("t1"));
    EXPECT_FALSE(dimmed("t2"));  // selected

    // t1's enter arrives before t0's leave: the hover stays with t1.
    map.hoverChanged(QStringLiteral("t1"), true);
    // A leave clears the hover only when it names the tile that is hovered at that moment.
    // Clearing it on any leave would drop the dimming whenever the pointer crosses from one tile
    // straight into its neighbour.
    map.hoverChanged(QStringLiteral("t0"), false);
    EXPECT_EQ(map.hover(), QStringLiteral("t1"));
    EXPECT_TRUE(dimmed("t0"));
    // This leave does match the hovered tile, so the hover becomes empty and the dimming ends for
    // all tiles.
    map.hoverChanged(QStringLiteral("t1"), false);
    EXPECT_FALSE(map.hover().has_value());
    EXPECT_FALSE(dimmed("t0") || dimmed("t1"));
}

TEST(LiveTreemapMap, EveryActivationOfTheGroupTileOrButtonOpensTheGroup) {
    MapCounts counts;
    ChromeBox window;
    // The canvas is a child of the window, which owns it. The counts are declared before the
    // window and so still exist when the canvas goes.
    auto* canvas = new LiveTreemapCanvas(counts.callbacks(), &window);
    window.resize(800, 300);
    canvas->setGeometry(0, 0, 800, 300);
    window.show();
    const mvengine::Treemap level = levelWithRemainder();
    canvas->render(viewModelOf(level), level, std::nullopt);
    // The group tile is an ordinary cell found under a reserved key; it exists here because the
    // level has a remainder.
    TreemapCell* group = canvas->map()->cell(mvcore::ReadableTreemapLayout::groupKey());
    ASSERT_NE(group, nullptr);

    QTest::mouseClick(group, Qt::LeftButton, {}, group->rect().center());
    EXPECT_EQ(counts.groups, 1);
    QTest::mouseDClick(group, Qt::LeftButton, {}, group->rect().center());
    // A double click is delivered as several mouse events, and how many of them activate the group
    // is left open. At least one more activation is required, and the total is then taken as the
    // new baseline.
    EXPECT_GE(counts.groups, 2);
    const int afterClicks = counts.groups;
    QTest::keyClick(group, Qt::Key_Space);
    QTest::keyClick(group, Qt::Key_Return);
    canvas->map()->groupButton()->click();
    // Space, Return and the group button each add exactly one. For the group, Space and Return do
    // the same thing, unlike for an ordinary tile, where one selects and the other opens.
    EXPECT_EQ(counts.groups, afterClicks + 3);
    // The group's key must not leak out through the callbacks for ordinary tiles: it names no
    // folder that could be selected or opened.
    EXPECT_TRUE(counts.selects.empty());
    EXPECT_TRUE(counts.opens.empty());

    // An ordinary tile selects and opens its own key.
    TreemapCell* tile = canvas->map()->cell(QStringLiteral("t0"));
    QTest::keyClick(tile, Qt::Key_Space);
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_EQ(counts.selects, std::vector<QString>{QStringLiteral("t0")});
    EXPECT_EQ(counts.opens, std::vector<QString>{QStringLiteral("t0")});
}

// --- panel ---

TEST(LiveTreemapPanel, AtTheTopTheRootCrumbIsCurrentAndNothingLeadsUp) {
    // The fixture starts with no folder opened, so the trail is empty and the root crumb stands
    // alone.
    TreemapFixture fixture;
    fixture.ready(levelOf({50'000'000, 30'000'000}));
    fixture.show();
    EXPECT_FALSE(fixture.shown<QAbstractButton>(QStringLiteral("live.treemap.up"))->isEnabled());
    const std::vector<QAbstractButton*> crumbs = fixture.panel->crumbs();
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0]->text(), QStringLiteral("Scanned folders"));
    EXPECT_FALSE(crumbs[0]->isEnabled());
    // Assistive technology reads the current crumb as selected.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(crumbs[0]);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::Button);
    EXPECT_EQ(root->text(QAccessible::Name), QStringLiteral("Scanned folders"));
    EXPECT_TRUE(root->state().selected);
    // There is no single folder to show at the top level, so the button is absent, whereas "Up one
    // level" stays in place and is only disabled.
    EXPECT_EQ(fixture.shown(QStringLiteral("live.treemap.openInFinder")), nullptr);
    EXPECT_NE(fixture.shown(QStringLiteral("live.treemap.map")), nullptr);
    fixture.app->treemap().select(QStringLiteral("t0"));
    fixture.settle();
    fixture.window->resize(824, 760);
    grabAppearances(*fixture.window, QStringLiteral("treemap_panel_top"));
}

TEST(LiveTreemapPanel, CrumbsGoBackToTheirLevel) {
    TreemapFixture fixture;
    mvcore::LiveTreemapModel& model = fixture.app->treemap();
    // Each open() adds one folder to the trail, so two of them give three crumbs: the root and
    // then the two folders in the order in which they were opened.
    model.open(treeEntry("first", 1));
    model.open(treeEntry("second", 1));
    // The ready level has to name the folder at the end of the trail, "second", to count as the
    // level the panel is showing.
    fixture.ready(levelOf({50'000'000}), QStringLiteral("second"));
    fixture.show();
    std::vector<QAbstractButton*> crumbs = fixture.panel->crumbs();
    ASSERT_EQ(crumbs.size(), 3u);
    EXPECT_EQ(crumbs[1]->text(), QStringLiteral("first"));
    EXPECT_EQ(crumbs[2]->text(), QStringLiteral("second"));
    EXPECT_TRUE(crumbs[1]->isEnabled());
    EXPECT_FALSE(crumbs[2]->isEnabled());
    EXPECT_TRUE(fixture.shown<QAbstractButton>(QStringLiteral("live.treemap.up"))->isEnabled());
    // Only the current crumb reads as selected, whatever its position.
    for (std::size_t index = 0; index < crumbs.size(); ++index) {
        QAccessibleInterface* crumb = QAccessible::queryAccessibleInterface(crumbs[index]);
        ASSERT_NE(crumb, nullptr);
        EXPECT_EQ(crumb->text(QAccessible::Name), crumbs[index]->text());
        EXPECT_EQ(crumb->state().selected, index == 2) << index;
    }

    // A crumb's index is the number of folders that stay open: crumbs[1] keeps "first" and asks
    // for depth 1, crumbs[0] is the root and asks for depth 0.
    crumbs[1]->click();
    fixture.settle();
    // The crumbs are fetched again because a change of the trail replaces them; the pointers from
    // before the click may no longer be valid.
    crumbs = fixture.panel->crumbs();
    ASSERT_EQ(crumbs.size(), 2u);
    crumbs[0]->click();
    EXPECT_EQ(fixture.calls.goTos, (std::vector<std::int64_t>{1, 0}));
}

// The keyboard reaches a crumb that leads somewhere, and the crumb shows
// where focus is with the design system's ring; a click shows none.
TEST(LiveTreemapPanel, TabReachesTheCrumbsAndTheirRingShowsForTheKeyboardOnly) {
    TreemapFixture fixture;
    mvcore::LiveTreemapModel& model = fixture.app->treemap();
    model.open(treeEntry("first", 1));
    model.open(treeEntry("second", 1));
    fixture.ready(levelOf({50'000'000}), QStringLiteral("second"));
    fixture.show();
    QAbstractButton* first = fixture.panel->crumbs()[1];
    // Takes a picture of the crumb with 4 points around it on each side, since the ring is drawn
    // outside the control's own rectangle. The area is scaled by the device pixel ratio because
    // copy() counts in image pixels: at ratio 2, a band of 40 by 20 points is cut out as 80 by 40
    // pixels.
    const auto band = [&] {
        fixture.settle();
        const QImage image = fixture.window->grab().toImage();
        const QRect around(first->mapTo(fixture.window.get(), QPoint(-4, -4)), first->size() + QSize(8, 8));
        return image.copy(
            QRect(around.topLeft() * image.devicePixelRatio(), around.size() * image.devicePixelRatio()));
    };
    // The reference picture has to be taken before anything is focused; both later pictures are
    // compared with it.
    const QImage unfocused = band();
    QAbstractButton* up = fixture.shown<QAbstractButton>(QStringLiteral("live.treemap.up"));
    ASSERT_NE(up, nullptr);
    // Focus is placed on the control before the crumbs, and real Tab presses do the rest. Calling
    // setFocus() on the crumb would not show that the Tab chain reaches it.
    up->setFocus(Qt::OtherFocusReason);
    // Six steps are an upper limit, so that a chain without the crumb ends in the assertion below
    // instead of looping forever.
    for (int step = 0; step < 6 && QApplication::focusWidget() != first; ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), first);
    EXPECT_NE(band(), unfocused);
    // Focus is dropped first, so the press has to bring it back by itself and the crumb's focus
    // then has the mouse as its reason.
    first->clearFocus();
    QTest::mousePress(first, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), first);
    // The crumb does have focus here, yet its picture equals the unfocused one: the ring depends
    // on how focus arrived, not on focus alone.
    EXPECT_EQ(band(), unfocused);
    // Let go outside: nothing is clicked.
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(-40, -40));
    EXPECT_TRUE(fixture.calls.goTos.empty());
}

TEST(LiveTreemapPanel, ShowingAnIdleModelLoadsItOnceAndALoadedOneNever) {
    TreemapFixture idle;
    // The panel is already rendered before its window is shown, so the loading row is there
    // although no load has been asked for yet. The load comes with show().
    EXPECT_NE(idle.shown(QStringLiteral("live.treemap.loading")), nullptr);
    idle.window->resize(824, 240);
    grabAppearances(*idle.window, QStringLiteral("treemap_panel_loading"));
    idle.show();
    EXPECT_EQ(idle.calls.reloads, 1);

    // The phase given to the constructor is already Ready for session "s1", so neither the first
    // show nor the hide and show after it has a reason to load.
    TreemapFixture ready(mvcore::TreemapPhases::Ready{QStringLiteral("s1"), std::nullopt, levelOf({10})});
    ready.show();
    ready.panel->hide();
    ready.panel->show();
    ready.settle();
    EXPECT_EQ(ready.calls.reloads, 0);
}

// The trees the scripted engine holds, answered as the engine answers: a
// session whose scan has not completed has none yet.
class ScanTrees {
public:
    // The lock pairs with the one in the answer, so a session may be completed on one thread while
    // the engine asks on another. Completing a session twice changes nothing, since the names are
    // kept in a set.
    void complete(const std::string& session) {
        const std::lock_guard lock(mutex_);
        completed_.insert(session);
    }
    void answerFor(mvcore::testing::ScriptedEngine& engine) {
        // The answer captures this and stays in the engine, so the ScanTrees must live as long as
        // the engine can still be asked; declaring it before the fixture gives that order. The
        // folder and the limit are ignored: a completed session gets the same two tiles, stamped
        // with its own name.
        engine.treemapAnswer = [this](const std::string& session, const std::optional<std::string>&,
                                      std::uint32_t) -> mvengine::EngineResult<mvengine::Treemap> {
            const std::lock_guard lock(mutex_);
            // NotReady is what would turn into a failure block on the screen, so a panel that asks
            // too early is caught by the checks for "live.treemap.error".
            if (!completed_.contains(session)) return std::unexpected(mvengine::EngineError::NotReady);
            return levelOf({10, 5}, session);
        };
    }

private:
    std::mutex mutex_;
    std::set<std::string> completed_;
};

// Gives null in any other phase. The pointer leads into the model's own phase, so it must be
// fetched again after a step that may change the phase.
const mvcore::TreemapPhases::Ready* readyPhase(const mvcore::LiveAppStore& store) {
    return std::get_if<mvcore::TreemapPhases::Ready>(&store.treemap().phase());
}

// A new scan is shown from the moment it starts, while the panel still
// stands (its host hides it only at its own next rendering): nothing is
// asked of the new session until its scan has completed, then its map is
// loaded once, without "Try Again".
TEST(LiveTreemapPanel, ANewScanIsLoadedOnceItHasCompletedNeverWhileItRuns) {
    ScanTrees trees;  // outlives the store that asks it
    TreemapFixture fixture(mvcore::TreemapPhases::Ready{QStringLiteral("s1"), std::nullopt, levelOf({10})});
    trees.complete("s1");
    trees.answerFor(*fixture.engine);
    fixture.show();
    ASSERT_NE(fixture.shown(QStringLiteral("live.treemap.map")), nullptr);

    // What the store does when a scan starts.
    fixture.app->state().begin(QStringLiteral("s2"));
    // The order matters: the new session is current before the map falls back to idle. The panel
    // then sees an idle model whose session is still being scanned, the state in which it must
    // wait and not load.
    fixture.app->treemap().reset();
    fixture.settle();
    EXPECT_EQ(fixture.calls.reloads, 0);
    EXPECT_NE(fixture.shown(QStringLiteral("live.treemap.loading")), nullptr);
    EXPECT_EQ(fixture.shown(QStringLiteral("live.treemap.error")), nullptr);

    // The tree must be available before the store learns that the scan is done, because that news
    // makes the panel load. The other way round, the load could be answered with NotReady.
    trees.complete("s2");
    completeScan(fixture.app->state(), QStringLiteral("s2"));
    fixture.settle();
    // One reload in all covers both halves: none while "s2" was running, and exactly one after it
    // completed.
    EXPECT_EQ(fixture.calls.reloads, 1);
    const mvcore::TreemapPhases::Ready* ready = readyPhase(*fixture.app);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->session, QStringLiteral("s2"));
    EXPECT_NE(fixture.shown(QStringLiteral("live.treemap.map")), nullptr);
    EXPECT_EQ(fixture.shown(QStringLiteral("live.treemap.error")), nullptr);
}

// A failure of a session the screen no longer shows is not this scan's:
// the panel waits with its loading row and loads the shown session's map.
TEST(LiveTreemapPanel, AFailureOfAnotherSessionGivesWayToTheShownSessionsMap) {
    ScanTrees trees;  // outlives the store that asks it
    // The failure belongs to "s0" while the fixture's store shows "s1", so the two session names
    // are what separates this from a failure the user should see.
    TreemapFixture fixture(
        mvcore::TreemapPhases::Failed{QStringLiteral("s0"), mvcore::TreemapFailure::notReady});
    trees.complete("s1");
    trees.answerFor(*fixture.engine);
    EXPECT_EQ(fixture.shown(QStringLiteral("live.treemap.error")), nullptr);
    EXPECT_NE(fixture.shown(QStringLiteral("live.treemap.loading")), nullptr);

    fixture.show();
    // The stale failure is treated like an idle model: showing the panel loads "s1" once, without
    // a press on "Try Again".
    EXPECT_EQ(fixture.calls.reloads, 1);
    const mvcore::TreemapPhases::Ready* ready = readyPhase(*fixture.app);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->session, QStringLiteral("s1"));
    EXPECT_NE(fixture.shown(QStringLiteral("live.treemap.map")), nullptr);
    EXPECT_EQ(fixture.shown(QStringLiteral("live.treemap.error")), nullptr);
}

TEST(LiveTreemapPanel, AFailureOffersTryAgainAndBelowTheTopAWayBack) {
    TreemapFixture fixture(
        mvcore::TreemapPhases::Failed{QStringLiteral("s1"), mvcore::TreemapFailure::unknownDirectory});
    // The failure carries the shown session's name "s1", so showing the panel keeps it on the
    // screen and starts no load. The single reload counted at the end therefore comes from the
    // "Try Again" click.
    fixture.show();
    auto* error = fixture.shown<mvdesign::MVText>(QStringLiteral("live.treemap.error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(),
              QStringLiteral("This folder is no longer part of the scan. Go back to the scanned "
                             "folders, or scan again."));
    EXPECT_NE(fixture.shown(QStringLiteral("live.treemap.retry")), nullptr);
    // At the top the trail is empty and there is nowhere to go back to, although the message is
    // the same one used further down.
    EXPECT_EQ(buttonNamed(*fixture.panel, QStringLiteral("Back to Scanned Folders")), nullptr);

    // Opening a folder puts the failure one level below the top, which is what brings in the way
    // back.
    fixture.app->treemap().open(treeEntry("gone", 1));
    fixture.settle();
    QAbstractButton* back = buttonNamed(*fixture.panel, QStringLiteral("Back to Scanned Folders"));
    ASSERT_NE(back, nullptr);
    fixture.window->resize(824, 260);
    grabAppearances(*fixture.window, QStringLiteral("treemap_panel_failed"));
    back->click();
    fixture.shown<QAbstractButton>(QStringLiteral("live.treemap.retry"))->click();
    // The way back goes straight to depth 0, the scanned folders, and does not climb a single
    // level.
    EXPECT_EQ(fixture.calls.goTos, std::vector<std::int64_t>{0});
    EXPECT_EQ(fixture.calls.reloads, 1);
}

TEST(LiveTreemapPanel, AnEmptyLevelWithARemainderStillShowsTheMap) {
    TreemapFixture fixture;
    mvengine::Treemap level = levelOf({});
    // The allocation is unknown here, so the 12 entries alone must be enough to keep the map. A
    // test on bytes would take the level for empty.
    level.remainder = mvengine::TreemapRemainder{.entries = 12, .allocatedBytes = std::nullopt};
    fixture.ready(level);
    fixture.show();
    EXPECT_NE(fixture.shown(QStringLiteral("live.treemap.map")), nullptr);
    EXPECT_EQ(fixture.shown(QStringLiteral("live.treemap.empty")), nullptr);

    // With neither tiles nor a remainder the empty message takes the map's place; the two never
    // stand together in this test.
    fixture.ready(levelOf({}));
    EXPECT_NE(fixture.shown(QStringLiteral("live.treemap.empty")), nullptr);
    EXPECT_EQ(fixture.shown(QStringLiteral("live.treemap.map")), nullptr);
}

TEST(LiveTreemapPanel, TheExclusionCheckRunsOnlyWhenTheTilesChange) {
    TreemapFixture fixture;
    fixture.ready(levelOf({50, 30}));
    fixture.show();
    // Setting the phase and then showing the panel causes several renderings but one check, so the
    // result is kept between them.
    const int checks = fixture.calls.exclusionChecks;
    EXPECT_EQ(checks, 1);
    fixture.panel->render();
    fixture.panel->render();
    EXPECT_EQ(fixture.calls.exclusionChecks, checks);
    // A third tile makes the list differ from the remembered one, so exactly one further check
    // follows.
    fixture.ready(levelOf({50, 30, 20}));
    EXPECT_EQ(fixture.calls.exclusionChecks, checks + 1);
}

TEST(LiveTreemapPanel, TheInspectorOfALockedFolderWarnsAndOffersNoReveal) {
    TreemapFixture fixture;
    mvengine::Treemap level = levelOf({50'000'000});
    // The unreadable folder is not among the tiles. It is selected through a key made of the
    // locked prefix and its display path, so the path here and the one in select() must be
    // identical.
    level.unreadable.push_back({.name = "Private", .displayPath = "/data/top/Private"});
    fixture.app->treemap().open(treeEntry("top", 1));
    fixture.ready(level, QStringLiteral("top"));
    fixture.app->treemap().select(mvcore::LiveTreemapViewModel::lockedKeyPrefix() + "/data/top/Private");
    fixture.show();
    // A second view model, built from the same level and selection as the panel's, supplies the
    // expected wording of the note. The test then checks that the panel draws this note once and
    // in the warning colour, without repeating the text.
    const mvcore::LiveTreemapViewModel viewModel(level, fixture.app->treemap().selectedKey(), std::nullopt,
                                                 {}, false);
    ASSERT_TRUE(viewModel.detail && viewModel.detail->isLocked);
    const std::vector<mvdesign::MVText*> notes = textsOf(*fixture.panel, viewModel.detail->note);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->drawnColor(), QColor(138, 83, 0));
    EXPECT_EQ(fixture.shown(QStringLiteral("live.treemap.reveal")), nullptr);
    fixture.window->resize(824, 760);
    grabAppearances(*fixture.window, QStringLiteral("treemap_panel_locked"));

    // Without editable settings a folder cannot be excluded.
    fixture.app->treemap().select(QStringLiteral("t0"));
    fixture.settle();
    auto* exclude = fixture.shown<QAbstractButton>(QStringLiteral("live.treemap.exclude"));
    ASSERT_NE(exclude, nullptr);
    EXPECT_FALSE(exclude->isEnabled());
    ASSERT_NE(fixture.shown(QStringLiteral("live.treemap.reveal")), nullptr);
    fixture.shown<QAbstractButton>(QStringLiteral("live.treemap.reveal"))->click();
    fixture.settle();
    ASSERT_EQ(fixture.files->calls().size(), 1u);
}

// --- group sheet ---

mvengine::DirectoryPage pageOf(int first, int count, std::optional<std::string> next) {
    mvengine::DirectoryPage page;
    page.sessionId = "s1";
    page.directory = treeEntry("top", 0);
    for (int index = first; index < first + count; ++index)
        page.children.push_back(treeEntry("c" + std::to_string(index), 1000, mvengine::EntryKind::File));
    page.nextCursor = std::move(next);
    return page;
}

// A sheet over the fixture's store, standing alone in its own window.
struct SheetFixture {
    TreemapFixture base{
        mvcore::TreemapPhases::Ready{QStringLiteral("s1"), std::nullopt, levelWithRemainder()}};
    int closes = 0;
    std::unique_ptr<TreemapGroupSheet> sheet;

    explicit SheetFixture(bool remainder) {
        // Without the remainder the level has four tiles, of which "t2" and "t3" are grouped and
        // make two known rows. With it the level has only "t0" and "t1", so those two keys match
        // nothing and the rows come from the query's pages alone.
        const mvengine::Treemap level = remainder ? levelWithRemainder() : levelOf({50, 30, 2, 1});
        QSet<QString> grouped{QStringLiteral("t2"), QStringLiteral("t3")};
        if (remainder) grouped.insert(mvcore::LiveTreemapViewModel::remainderKey());
        sheet = std::make_unique<TreemapGroupSheet>(
            *base.app, mvcore::TreemapGroupContext(level, std::nullopt, grouped), base.query,
            [this] { ++closes; }, new mvcore::TreemapGroupModel(std::make_shared<mvcore::ManualScheduler>()));
        sheet->resize(TreemapGroupSheet::idealSize);
        mvdesign::setTheme(sheet.get(), mvdesign::MVTheme::light);
    }
    // The sheet refers to the store in base, so it goes first; settling afterwards lets pending
    // events run while the store and the query still exist.
    ~SheetFixture() {
        sheet.reset();
        base.settle();
    }
    void show() {
        sheet->show();
        base.settle();
    }
    // Counts the row widgets by their object name, including those scrolled out of view, so the
    // number is the length of the list and not of its visible part.
    int rows() const {
        return int(sheet->findChildren<QWidget*>(QStringLiteral("live.treemap.group.row")).size());
    }
    // A hidden button counts as none, so null means that nothing more can be loaded, whether the
    // widget exists or not.
    QAbstractButton* more() const {
        auto* button = sheet->findChild<QAbstractButton*>(QStringLiteral("live.treemap.group.more"));
        return button != nullptr && button->isVisibleTo(sheet.get()) ? button : nullptr;
    }
    bool showsText(const QString& text) const { return !textsOf(*sheet, text).empty(); }
};

TEST(TreemapGroupSheet, WithoutTheRemainderOnlyTheKnownMembersAreListed) {
    SheetFixture fixture(false);
    fixture.show();
    EXPECT_EQ(fixture.rows(), 2);
    EXPECT_EQ(fixture.more(), nullptr);
    EXPECT_FALSE(fixture.showsText(QStringLiteral("Loading items...")));
    // The known members come from the level itself, so a group without a remainder must not ask
    // the engine for anything.
    EXPECT_EQ(fixture.base.query->requests(), 0);
}

TEST(TreemapGroupSheet, LoadMorePagesToTheEndAndIsDisabledDuringARequest) {
    SheetFixture fixture(true);
    // The empty key answers the first request, which has no cursor yet; its page then names "c1"
    // as the next one.
    fixture.base.query->pages[""] = pageOf(0, 64, "c1");
    fixture.base.query->pages["c1"] = pageOf(64, 10, std::nullopt);
    fixture.show();
    EXPECT_EQ(fixture.rows(), 64);
    QAbstractButton* more = fixture.more();
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(more->isEnabled());
    grabAppearances(*fixture.sheet, QStringLiteral("treemap_group_sheet"));
    more->click();
    // Checked before settling, while the request is still open: the disabled button is what keeps
    // a second click from asking for the same page again.
    EXPECT_FALSE(more->isEnabled());
    EXPECT_TRUE(fixture.showsText(QStringLiteral("Loading items...")));
    fixture.base.settle();
    // The second page is added to the first, 64 + 10 = 74 rows, and since it has no cursor the
    // button goes.
    EXPECT_EQ(fixture.rows(), 74);
    EXPECT_EQ(fixture.more(), nullptr);
}

TEST(TreemapGroupSheet, ARepeatedCursorStopsTheListWithTryAgain) {
    SheetFixture fixture(true);
    fixture.base.query->pages[""] = pageOf(0, 64, "c1");
    // The page fetched with "c1" names "c1" again. Following it would fetch the same page without
    // end, so the list has to notice the repetition and stop with a message.
    fixture.base.query->pages["c1"] = pageOf(64, 64, "c1");
    fixture.show();
    fixture.more()->click();
    fixture.base.settle();
    EXPECT_TRUE(
        fixture.showsText(QStringLiteral("The item list stopped making progress. Scan this folder again.")));
    EXPECT_NE(buttonNamed(*fixture.sheet, QStringLiteral("Try Again")), nullptr);
}

TEST(TreemapGroupSheet, ANewSessionDisablesEveryRowsButtons) {
    SheetFixture fixture(false);
    fixture.show();
    // Counts only buttons that are both visible in their row and enabled. The rows are looked up
    // anew on each call, so the count holds even if a rendering replaced them.
    const auto enabledButtons = [&] {
        int enabled = 0;
        for (QWidget* row : fixture.sheet->findChildren<QWidget*>(QStringLiteral("live.treemap.group.row")))
            for (QAbstractButton* button : row->findChildren<QAbstractButton*>())
                if (button->isVisibleTo(row) && button->isEnabled()) ++enabled;
        return enabled;
    };
    EXPECT_EQ(enabledButtons(), 4);  // Open and Show in Finder on two folders
    // The rows describe entries of "s1". Once "s2" is the current session their actions would
    // refer to a scan no longer shown, so the rows may stay but none of their buttons may work.
    fixture.base.app->state().begin(QStringLiteral("s2"));
    fixture.base.settle();
    EXPECT_EQ(enabledButtons(), 0);
}

TEST(TreemapGroupSheet, OpenOnAFolderClosesTheSheetThenDescends) {
    SheetFixture fixture(false);
    std::vector<std::size_t> trailAtClose;
    // The fixture's own sheet is dropped because this test needs a different closing callback, one
    // that looks at the trail at the moment of closing.
    fixture.sheet = nullptr;
    const mvengine::Treemap level = levelOf({50, 30, 2, 1});
    auto sheet = std::make_unique<TreemapGroupSheet>(
        *fixture.base.app, mvcore::TreemapGroupContext(level, std::nullopt, {QStringLiteral("t2")}),
        fixture.base.query, [&] { trailAtClose.push_back(fixture.base.app->treemap().trail().size()); },
        new mvcore::TreemapGroupModel(std::make_shared<mvcore::ManualScheduler>()));
    sheet->show();
    fixture.base.settle();
    QAbstractButton* open = buttonNamed(*sheet, QStringLiteral("Open"));
    ASSERT_NE(open, nullptr);
    open->click();
    // One entry with the value 0 shows two things: the sheet closed exactly once, and the trail
    // was still empty then. Descending first would have recorded 1.
    EXPECT_EQ(trailAtClose, std::vector<std::size_t>{0});
    ASSERT_EQ(fixture.base.app->treemap().trail().size(), 1u);
    EXPECT_EQ(fixture.base.app->treemap().trail()[0].id, QStringLiteral("t2"));
}

TEST(TreemapGroupSheet, NotesCountWithSeparatorsAndClampToTheSignedRange) {
    EXPECT_EQ(TreemapGroupSheet::retentionText(1'234'567, 0),
              QStringLiteral("The scan did not retain individual details for 1,234,567 files and 0 folders. "
                             "Scan a smaller folder to see more detail."));
    // When nothing was left out the text is empty, so a caller can tell from the text itself that
    // there is no note to show.
    EXPECT_TRUE(TreemapGroupSheet::retentionText(0, 0).isEmpty());
    // The largest unsigned value, 18,446,744,073,709,551,615, does not fit a signed 64-bit number.
    // It is cut to 9,223,372,036,854,775,807; a plain conversion would have shown -1.
    EXPECT_TRUE(TreemapGroupSheet::retentionText(std::numeric_limits<std::uint64_t>::max(), 1)
                    .contains(QStringLiteral("9,223,372,036,854,775,807 files")));
    EXPECT_EQ(TreemapGroupSheet::unreadableText(2'500),
              QStringLiteral("2,500 more unreadable folders could not be individually listed."));
}

TEST(TreemapGroupSheet, EscapeClosesItAndTabStaysInside) {
    SheetFixture fixture(false);
    QWidget outside;
    fixture.show();
    // QApplication::focusWidget() only reports a widget in the active window, so the sheet's
    // window is made active before focus is read.
    QApplication::setActiveWindow(fixture.sheet.get());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(fixture.sheet->isAncestorOf(focus));
    // Eight presses are more than the sheet's few controls, so the walk passes the end of the
    // chain and shows that Tab wraps inside the sheet.
    for (int step = 0; step < 8; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(fixture.sheet->isAncestorOf(QApplication::focusWidget()));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Exactly one close is expected. The callback here only counts, so the sheet is still there
    // when the fixture is taken down.
    EXPECT_EQ(fixture.closes, 1);
}

// A keyboard user opens the group sheet from the group tile or the group
// button and closes it with Escape or its Close button: focus comes back to
// what opened it, with the keyboard's ring.
TEST(LiveTreemapPanel, TheGroupSheetGivesFocusBackToWhatOpenedIt) {
    for (const bool fromTile : {true, false}) {
        for (const bool byEscape : {true, false}) {
            SCOPED_TRACE(std::string(fromTile ? "the group tile" : "the group button") +
                         (byEscape ? ", Escape" : ", Close"));
            // Each of the four combinations gets its own fixture, so neither focus nor an open
            // sheet carries over from the one before.
            TreemapFixture fixture;
            fixture.ready(levelWithRemainder());
            fixture.show();
            LiveTreemapMap& map = *fixture.panel->canvas()->map();
            QWidget* opener = fromTile
                                  ? static_cast<QWidget*>(map.cell(mvcore::ReadableTreemapLayout::groupKey()))
                                  : map.groupButton();
            ASSERT_NE(opener, nullptr);
            // The reason matters: focus given as if by Tab counts as keyboard focus, which is the
            // state that must be found again once the sheet has closed.
            opener->setFocus(Qt::TabFocusReason);
            QTest::keyClick(opener, Qt::Key_Space);
            fixture.settle();
            TreemapGroupSheet* sheet = fixture.panel->groupSheet();
            ASSERT_NE(sheet, nullptr);
            // Focus must have moved into the sheet by itself on opening; the closing key is sent
            // to whatever holds it.
            QWidget* inside = QApplication::focusWidget();
            ASSERT_NE(inside, nullptr);
            ASSERT_TRUE(sheet->isAncestorOf(inside));
            // Close has focus first.
            QTest::keyClick(inside, byEscape ? Qt::Key_Escape : Qt::Key_Space);
            fixture.settle();
            EXPECT_EQ(fixture.panel->groupSheet(), nullptr);
            EXPECT_EQ(QApplication::focusWidget(), opener);
            // Focus alone would not be enough: without the keyboard reason the user would be back
            // on the opener but see no ring there.
            EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(opener));
        }
    }
}

// The group button draws its title and its allocation as two texts; a
// screen reader hears them as its one name.
TEST(LiveTreemapPanel, TheGroupButtonIsNamedByItsTitleAndAllocation) {
    TreemapFixture fixture;
    fixture.ready(levelWithRemainder());
    fixture.show();
    LiveTreemapMap& map = *fixture.panel->canvas()->map();
    ASSERT_TRUE(map.groupButton()->isVisibleTo(fixture.window.get()));
    // Both parts must hold text, otherwise the joined name below could match with one half empty.
    ASSERT_FALSE(map.context().title.isEmpty());
    ASSERT_FALSE(map.context().allocationText.isEmpty());
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(map.groupButton());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), map.context().title + QStringLiteral(", ") + map.context().allocationText);
}

// Every stop of the group sheet's Tab chain is a control a screen reader can
// name: the list's scroll area, which shows nothing when focused, is none.
TEST(TreemapGroupSheet, EveryTabStopIsANamedControl) {
    SheetFixture fixture(true);
    // The page has a next cursor, so "Load more" is among the stops beside the rows' buttons and
    // Close.
    fixture.base.query->pages[""] = pageOf(0, 3, "c1");
    fixture.show();
    QApplication::setActiveWindow(fixture.sheet.get());
    ASSERT_GT(fixture.rows(), 0);
    int stops = 0;
    for (QWidget* each : fixture.sheet->findChildren<QWidget*>()) {
        // Takes the widgets that Tab can land on: visible within the sheet and with the Tab bit in
        // their focus policy. Widgets focused by click alone are skipped.
        if (!each->isVisibleTo(fixture.sheet.get()) || (each->focusPolicy() & Qt::TabFocus) == 0) continue;
        ++stops;
        SCOPED_TRACE(each->metaObject()->className());
        EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(each), nullptr);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(each);
        ASSERT_NE(element, nullptr);
        EXPECT_FALSE(element->text(QAccessible::Name).trimmed().isEmpty());
    }
    // Guards against a loop that checked nothing, since with no stops found all the expectations
    // above would pass.
    EXPECT_GE(stops, 3);
    // Tab goes round the controls only.
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    // With n stops, n + 1 looks go once round the chain and reach the starting control again, so
    // the step from the end back to the beginning is covered too.
    for (int step = 0; step < stops + 1; ++step) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(focus), nullptr) << focus->metaObject()->className();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
}

// The sheet stands over the panel: the ring of a focused button beneath it
// is not drawn over the sheet's rows.
TEST(LiveTreemapPanel, TheRingsOfControlsBeneathStayUnderTheGroupSheet) {
    TreemapFixture fixture;
    fixture.ready(levelWithRemainder());
    fixture.show();
    LiveTreemapMap& map = *fixture.panel->canvas()->map();
    map.groupButton()->click();
    fixture.settle();
    TreemapGroupSheet* sheet = fixture.panel->groupSheet();
    ASSERT_NE(sheet, nullptr);
    // Opening the sheet may have left a focused control with a ring of its own. It is cleared so
    // that the first picture holds no ring that could change between the two.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    // The rings' overlay stands above everything in the window, as it does
    // once any later child is added to it.
    QWidget* overlay = mvdesign::mvDecorationOverlay(fixture.window.get());
    ASSERT_NE(overlay, nullptr);
    // Raising the overlay sets up the hardest case: it is stacked above the sheet, so keeping the
    // rings off the sheet cannot be left to the order of the widgets.
    overlay->raise();
    fixture.settle();
    const QImage before = fixture.window->grab().toImage();

    // Every button outside the sheet shows its ring, some of them beneath it.
    std::vector<mvdesign::MVButton*> outside;
    int beneath = 0;
    const QRect sheetArea(sheet->mapTo(fixture.window.get(), QPoint(0, 0)), sheet->size());
    for (auto* button : fixture.window->findChildren<mvdesign::MVButton*>()) {
        if (sheet->isAncestorOf(button) || !button->isVisibleTo(fixture.window.get())) continue;
        outside.push_back(button);
        // The focus look is forced rather than given by real focus, because only one widget can
        // have focus at a time and here all the outside buttons must draw their rings at once.
        mvdesign::mvForceInteraction(button, mvdesign::MVInteraction::focus);
        const QRect area(button->mapTo(fixture.window.get(), QPoint(0, 0)), button->size());
        // The area is widened by 4 points on each side because the ring lies outside the button: a
        // button that ends just beside the sheet can still draw into it.
        if (sheetArea.intersects(area.adjusted(-4, -4, 4, 4))) ++beneath;
    }
    // Without a button beneath the sheet the comparison would find no difference and prove
    // nothing.
    ASSERT_GT(beneath, 0);
    fixture.settle();
    const QImage after = fixture.window->grab().toImage();
    // The forced look is taken back before the comparison, so it does not outlast the second
    // picture.
    for (auto* button : outside) mvdesign::mvForceInteraction(button, std::nullopt);

    // Nothing of the sheet changed.
    const qreal ratio = after.devicePixelRatio();
    int differing = 0;
    for (int y = 0; y < sheet->height(); ++y) {
        for (int x = 0; x < sheet->width(); ++x) {
            // Positions run over the sheet in points and are turned into image pixels by the
            // ratio: at ratio 2, point (10, 5) reads pixel (20, 10). Only the sheet's own area is
            // compared, since the rings are meant to show elsewhere.
            const QPoint at = sheet->mapTo(fixture.window.get(), QPoint(x, y)) * ratio;
            if (before.pixelColor(at) != after.pixelColor(at)) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(LiveTreemapPanel, OneGroupSheetOpensAndAnyChangeClosesIt) {
    TreemapFixture fixture;
    fixture.ready(levelWithRemainder());
    fixture.show();
    LiveTreemapMap& map = *fixture.panel->canvas()->map();
    // click() reaches the button even when the sheet already covers it, so the second call really
    // does ask for a second sheet.
    map.groupButton()->click();
    map.groupButton()->click();
    fixture.settle();
    EXPECT_EQ(fixture.window->findChildren<TreemapGroupSheet*>().size(), 1u);
    ASSERT_NE(fixture.panel->groupSheet(), nullptr);
    EXPECT_TRUE(fixture.panel->groupSheet()->isVisible());
    fixture.window->resize(824, 760);
    grabAppearances(*fixture.window, QStringLiteral("treemap_panel_group"));

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const std::vector<Change> changes{
        {"phase",
         [&] { fixture.app->treemap().setPhase(mvcore::TreemapPhases::Loading{QStringLiteral("s1")}); }},
        {"directory", [&] { fixture.app->treemap().open(treeEntry("t0", 1)); }},
        {"session", [&] { fixture.app->state().begin(QStringLiteral("s2")); }},
        {"leaving", [&] { fixture.panel->hide(); }},
    };
    // One panel serves all the changes, so each round first undoes the last one: "s1" is made
    // current again, a ready level is set and the panel is shown. Only then is the sheet opened
    // and a single change applied.
    for (const Change& change : changes) {
        fixture.app->state().begin(QStringLiteral("s1"));
        fixture.ready(levelWithRemainder());
        fixture.panel->show();
        fixture.settle();
        fixture.panel->showGroup(fixture.panel->canvas()->map()->context());
        fixture.settle();
        // Makes sure that the sheet was open, or its absence after the change would mean nothing.
        ASSERT_TRUE(fixture.panel->group().has_value()) << change.name;
        change.apply();
        fixture.settle();
        EXPECT_FALSE(fixture.panel->group().has_value()) << change.name;
        // The sheet must be gone from the window, not just hidden; a leftover one would also be
        // found here in the next round.
        EXPECT_TRUE(fixture.window->findChildren<TreemapGroupSheet*>().empty()) << change.name;
    }
}

// The next level, as the engine gives it for the folder "t0": tiles of its
// own keys.
mvengine::Treemap levelInside() {
    mvengine::Treemap level = levelOf({40'000'000, 25'000'000, 10'000'000});
    level.directory = treeEntry("t0", 75'000'000);
    for (mvengine::TreemapTile& tile : level.tiles) {
        // The identifier is changed first, because the name and the path below are built from it.
        tile.entry.id = "t0-" + tile.entry.id;
        tile.entry.name = tile.entry.id;
        tile.entry.displayPath = "/data/top/t0/" + tile.entry.id;
    }
    return level;
}

// Keyboard focus in the map stays in the map when its level is replaced,
// whether the next level comes at once or after a load, and lands on the
// new level's first tile with its ring; a failed load hands it to "Try
// Again". Focus that was never in the map is left where it is.
TEST(LiveTreemapPanel, FocusInTheMapGoesToTheNextLevelsFirstTile) {
    using Failed = mvcore::TreemapPhases::Failed;
    using Loading = mvcore::TreemapPhases::Loading;
    // One row of the table: where focus starts, which phases pass before the next level, whether
    // that level comes at all, and where focus must end.
    struct Case {
        const char* name;
        bool focusInMap;
        std::vector<mvcore::TreemapPhases::Phase> between;  // before the next level, if any
        bool nextLevel;
        const char* focused;  // "first tile", "retry" or "outside"
    };
    const std::vector<Case> cases{
        {"replaced at once", true, {}, true, "first tile"},
        {"after a load", true, {Loading{QStringLiteral("s1")}}, true, "first tile"},
        {"a failed load", true, {Loading{QStringLiteral("s1")}, Failed{QStringLiteral("s1")}}, false, "retry"},
        {"focus outside the map", false, {Loading{QStringLiteral("s1")}}, true, "outside"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        TreemapFixture fixture;
        auto* outside = new mvdesign::MVButton(QStringLiteral("Outside"), mvdesign::MVButtonStyle{},
                                               fixture.window.get());
        fixture.ready(levelOf({50'000'000, 30'000'000, 20'000'000}));
        fixture.show();
        if (each.focusInMap) {
            fixture.panel->canvas()->map()->cell(QStringLiteral("t1"))->setFocus(Qt::TabFocusReason);
        } else {
            // The counter-case: focus begins on a button that is in the window but not in the map,
            // and a new level must not pull it away.
            outside->setFocus(Qt::TabFocusReason);
        }
        fixture.settle();
        for (const mvcore::TreemapPhases::Phase& phase : each.between) {
            fixture.app->treemap().setPhase(phase);
            fixture.settle();
            QWidget* focus = QApplication::focusWidget();
            // If focus is on the outside button, it must have started there; otherwise it must be
            // on the panel or something inside it. Having no focused widget fails as well, since
            // null is neither.
            EXPECT_TRUE(focus == outside ? !each.focusInMap : fixture.panel->isAncestorOf(focus) ||
                                                                  focus == fixture.panel)
                << "focus stays in the panel while the level loads";
        }
        // In the failed case no level follows, so the error block stays and its "Try Again" button
        // is the place for focus to land.
        if (each.nextLevel) fixture.ready(levelInside(), QStringLiteral("t0"));

        const std::vector<TreemapCell*> tiles = fixture.panel->canvas()->map()->cells();
        QWidget* expected = outside;
        if (QLatin1String(each.focused) == QLatin1String("first tile")) {
            ASSERT_FALSE(tiles.empty());
            // The first of the new tiles is "t0" of the inner level, renamed "t0-t0". The check
            // makes sure the cells were already replaced before focus is compared with them.
            EXPECT_EQ(tiles.front()->c().key, QStringLiteral("t0-t0"));
            expected = tiles.front();
            EXPECT_TRUE(tiles.front()->showsFocusRing());
        } else if (QLatin1String(each.focused) == QLatin1String("retry")) {
            expected = fixture.shown(QStringLiteral("live.treemap.retry"));
            ASSERT_NE(expected, nullptr);
        }
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, expected) << (focus ? focus->metaObject()->className() : "nothing");
    }
}

// A control of the panel that goes with what it did keeps the keyboard
// focus in the map: "Up one level" disabled at the top level, "Open" and a
// crumb hidden with their level; the focus waits on the panel (no ring)
// while the next level loads and lands on its first tile with its ring,
// never on nothing.
TEST(LiveTreemapPanel, AControlThatGoesLeavesTheFocusOnTheMapsCurrentTile) {
    // Each case names a control that vanishes or is disabled by its own action, how deep the trail
    // must be for it to exist, and the key of the tile that must have focus in the end.
    struct Case {
        const char* name;
        int depth;  // levels open below the scanned folders
        std::function<QAbstractButton*(TreemapFixture&)> control;
        const char* firstTile;  // of the level it leads to
    };
    const Case cases[] = {
        {"Up one level to the top", 1,
         [](TreemapFixture& fixture) {
             return fixture.shown<QAbstractButton>(QStringLiteral("live.treemap.up"));
         },
         "t0"},
        {"a crumb", 2, [](TreemapFixture& fixture) { return fixture.panel->crumbs()[1]; }, "level0-t0"},
        {"Open", 0,
         [](TreemapFixture& fixture) {
             fixture.app->treemap().select(QStringLiteral("t1"));
             fixture.settle();
             return fixture.shown<QAbstractButton>(QStringLiteral("live.treemap.open"));
         },
         "t1-t0"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        TreemapFixture fixture;
        // Each folder holds tiles named after it; the top holds "t0", ….
        fixture.engine->treemapAnswer = [](const std::string& session,
                                           const std::optional<std::string>& folder,
                                           std::uint32_t) -> mvengine::EngineResult<mvengine::Treemap> {
            mvengine::Treemap level = levelOf({40'000'000, 25'000'000, 10'000'000}, session);
            // No folder means the top level, whose tiles keep their plain keys; this is why the
            // first case ends on "t0".
            if (!folder) return level;
            level.directory = treeEntry(*folder, 75'000'000);
            for (mvengine::TreemapTile& tile : level.tiles)
                tile.entry.id = tile.entry.name = *folder + "-" + tile.entry.id;
            return level;
        };
        mvcore::LiveTreemapModel& model = fixture.app->treemap();
        for (int level = 0; level < each.depth; ++level)
            model.open(treeEntry("level" + std::to_string(level), 1));
        // The level shown at the start belongs to the deepest open folder: depth 2 gives "level1",
        // and depth 0 gives no folder at all.
        fixture.ready(
            levelOf({50'000'000, 30'000'000, 20'000'000}),
            each.depth == 0 ? std::nullopt : std::optional(QStringLiteral("level%1").arg(each.depth - 1)));
        fixture.show();
        // The control is fetched after the panel is shown, because "Open" exists only once a tile
        // has been selected, which its function does first.
        QAbstractButton* control = each.control(fixture);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isEnabled());
        control->setFocus(Qt::TabFocusReason);
        {
            // The next level is asked for and not answered yet.
            mvcore::testing::HeldEngineCalls held;
            const QPointer<QAbstractButton> pressed(control);  // a crumb goes with its trail
            QTest::keyClick(control, Qt::Key_Space);
            fixture.settle();
            ASSERT_GE(held.heldCalls(), 1u);
            // A crumb may be deleted with its trail, which empties the guarded pointer; the other
            // controls remain but are hidden or disabled. In each of these cases the control can
            // no longer keep the focus.
            ASSERT_FALSE(pressed && pressed->isVisible() && pressed->isEnabled());
            EXPECT_EQ(QApplication::focusWidget(), fixture.panel)
                << "while the level loads, the focus is on "
                << (QApplication::focusWidget() != nullptr
                        ? QApplication::focusWidget()->metaObject()->className()
                        : "nothing");
            // Lets the held answer through while the fixture is still there to take it; settling
            // then brings the new level and the final move of focus.
            held.release();
            fixture.settle();
        }
        ASSERT_TRUE(std::holds_alternative<mvcore::TreemapPhases::Ready>(model.phase()));
        const std::vector<TreemapCell*> tiles = fixture.panel->canvas()->map()->cells();
        ASSERT_FALSE(tiles.empty());
        EXPECT_EQ(tiles.front()->c().key, QLatin1String(each.firstTile));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "nothing has focus";
        EXPECT_EQ(focus, tiles.front())
            << focus->metaObject()->className() << " " << focus->objectName().toStdString();
        EXPECT_TRUE(tiles.front()->showsFocusRing());
        // A ring drawn by the tile is one thing and keyboard focus another: both must have
        // survived the wait on the panel, although the focus was set by the program and not by a
        // key.
        EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(tiles.front()));
    }
}

// The group sheet opened by keyboard over a list longer than its view: Tab
// and Shift-Tab round its controls, from Close to the last row and from the
// last row back to Close, each bring the control they land on into view
// with its ring, the list scrolled to either end on the way.
TEST(TreemapGroupSheet, TabBringsEachRowItLandsOnIntoView) {
    TreemapFixture fixture;
    // All 40 entries come in one page without a next cursor, so there is no "Load more" after the
    // last row, and Shift-Tab from Close lands on that row directly.
    fixture.query->pages[""] = pageOf(0, 40, std::nullopt);
    fixture.ready(levelWithRemainder());
    fixture.show();
    // The walk settles the fixture through this callback, so layout and scrolling are finished
    // before it looks at where focus is.
    KeyboardWalk walk(*fixture.window, QStringLiteral("group sheet"), [&fixture] { fixture.settle(); });
    QWidget* group = fixture.panel->canvas()->map()->groupButton();
    group->setFocus(Qt::TabFocusReason);
    QTest::keyClick(group, Qt::Key_Space);
    fixture.settle();
    TreemapGroupSheet* sheet = fixture.panel->groupSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet stands in the window itself here: the rings' overlay above
    // it, as in the shell, where the sheet has a layer of its own.
    mvdesign::mvDecorationOverlay(fixture.window.get())->raise();
    walk.check(QStringLiteral("the sheet opened"));
    auto* close = buttonNamed(*sheet, QStringLiteral("Close"));
    ASSERT_EQ(QApplication::focusWidget(), close);
    // The rows are collected once. That holds for the whole test because no further page is
    // loaded; the first and last entries serve as the two ends of the list.
    const std::vector<QWidget*> rows = [&] {
        std::vector<QWidget*> found;
        for (QWidget* row : sheet->findChildren<QWidget*>(QStringLiteral("live.treemap.group.row")))
            found.push_back(row);
        return found;
    }();
    ASSERT_EQ(rows.size(), 40u);
    // Back from Close: the last row's button, below the view until then.
    QWidget* last = walk.press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(rows.back()->isAncestorOf(last)) << describeFocus(last).toStdString();
    // On from there round to Close, then on to the first row's button,
    // scrolled away above the view by now.
    QWidget* first = walk.press(Qt::Key_Tab);
    EXPECT_EQ(first, close) << describeFocus(first).toStdString();
    first = walk.press(Qt::Key_Tab);
    EXPECT_TRUE(rows.front()->isAncestorOf(first)) << describeFocus(first).toStdString();
    // Finishes with a full round of the chain, which takes in the rows between the two ends that
    // the single steps above passed over.
    walk.goRound();
}

}  // namespace
}  // namespace mvfeatures
