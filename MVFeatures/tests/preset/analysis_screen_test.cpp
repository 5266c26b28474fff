// The preset disk analysis page over a real preset store: the toolbar and
// its trail, the state panel before a scan, the treemap's hover, selection
// and opening, the aside's rows, keys and sorting, and the details panel's
// actions.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollArea>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <variant>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/D2Info.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "MVFeatures/preset/AnalysisAside.h"
#include "MVFeatures/preset/AnalysisScreen.h"
#include "MVFeatures/preset/AnalysisTreemap.h"
#include "preset_screens_support.h"

namespace mvfeatures::preset {
namespace {

using namespace mvfeatures::testing;
using mvcore::ResultTable;
using mvcore::ResultTableColumn;
using mvcore::TableSort;
using mvcore::preset::AnalysisUI;
using mvcore::preset::ScreenPreset;

// The page in a host window over a store showing `preset`.
struct AnalysisPage {
    // The screen is built from the store and placed in the host, so the members have to be
    // declared in this order. Destruction runs the other way, and the store outlives the host.
    PresetStore store;
    PresetHost host;
    AnalysisScreen* screen;

    explicit AnalysisPage(std::optional<ScreenPreset> preset, bool compact = false)
        : store(preset), host(compact), screen(host.place(new AnalysisScreen(store.store()))) {
        settle();
    }
    // Looked up through the screen on every call instead of being stored, so a test sees the
    // current content after the page changes. This accessor and the ones below dereference without
    // a check and suit parts that are known to exist; where a part may be absent, the tests ask
    // for the pointer, as with details() and stateView().
    AnalysisContent& content() const { return *screen->content(); }
    AnalysisAside& aside() const { return *content().aside(); }
    AnalysisTreemap& treemap() const { return *content().treemap(); }
    AnalysisToolbar& toolbar() const { return *content().toolbar(); }
    const AnalysisUI& ui() const { return content().ui(); }
    static void settle() { PresetHost::settle(); }

    QStringList crumbNames() const {
        QStringList names;
        // Reads the accessible names, so a comparison also covers what assistive technology
        // announces for the trail.
        for (AnalysisHoverBody* crumb : toolbar().crumbs()) names.append(crumb->accessibleName());
        return names;
    }
    // Ids in the order the rows are shown. A second-level row carries its parent in its id, as in
    // "Developer/Xcode".
    QStringList rowIDs() const {
        QStringList ids;
        for (AnalysisAsideRow* row : aside().rows()) ids.append(row->model().id());
        return ids;
    }
    QStringList tileKeys() const {
        QStringList keys;
        for (TreemapCell* cell : treemap().cells()) keys.append(cell->c().key);
        return keys;
    }
    AnalysisAsideRow& row(const QString& id) const {
        AnalysisAsideRow* found = aside().row(id);
        // An ASSERT macro returns without a value and does not compile in a function returning a
        // reference, so a miss is recorded here along with the ids that were present. Callers must
        // pass the id of a row that is on the page.
        EXPECT_NE(found, nullptr) << id.toStdString() << " among " << rowIDs().join(u'|').toStdString();
        return *found;
    }
    // Sends a key to a widget and says whether anything took it.
    static bool press(QWidget& target, int key) {
        // The event goes straight to the target, whether or not it has focus. Qt offers an ignored
        // key press to the parents in turn, so the result is true when the target or an ancestor
        // accepts it.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
        return event.isAccepted();
    }
};

// Records the keys that reach a widget from its children.
struct KeySpy final : QObject {
    std::vector<int> keys;
    // Installed on a parent, this sees a child's key press only when the child ignored it and Qt
    // passed it up, so an empty list means the child consumed its keys. Returning false lets the
    // event carry on as if nobody were watching.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

// What the pointer does as it enters or leaves a widget.
void hover(QWidget* widget, bool inside) {
    // The event is made up and delivered at once, with no real pointer involved, so a test can
    // send enters and leaves in any order. The interface state can be read straight afterwards,
    // while the tests settle before they read what the widgets show.
    QHoverEvent event(inside ? QEvent::HoverEnter : QEvent::HoverLeave, QPointF(2, 2),
                      widget->mapToGlobal(QPointF(2, 2)), QPointF(-1, -1));
    QApplication::sendEvent(widget, &event);
}

// Names in display order, so comparing the list checks the order of the legend as well as its
// content.
QStringList chipNames(const AnalysisContent& content) {
    QStringList names;
    for (AnalysisLegendChip* chip : content.legendChips()) names.append(chip->name());
    return names;
}

TEST(PresetAnalysisScreen, TheTopLevelShowsTheRootWithUsersSelectedInBothWidths) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        AnalysisPage page(ScreenPreset::analysis, compact);
        EXPECT_EQ(page.crumbNames(), QStringList{QStringLiteral("Macintosh HD")});
        EXPECT_TRUE(page.toolbar().separators().empty()) << "no chevron before the first crumb";
        EXPECT_TRUE(page.toolbar().crumbs().front()->isSelected());

        AnalysisHoverBody* up = page.toolbar().upButton();
        EXPECT_FALSE(up->isEnabled());
        // The faded look comes from an opacity effect on the button, so the effect has to exist
        // before its value can be read.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(up->graphicsEffect());
        ASSERT_NE(fade, nullptr);
        EXPECT_DOUBLE_EQ(fade->opacity(), 0.35);
        // The enter event is sent although the button is disabled, to show that it leaves no hover
        // state behind.
        hover(up, true);
        page.settle();
        EXPECT_FALSE(up->hovering()) << "a disabled Up shows no hover fill";
        EXPECT_EQ(up->toolTip(), QStringLiteral("Up one level"));
        EXPECT_EQ(up->accessibleName(), QStringLiteral("Up one level"));
        EXPECT_EQ(up->size(), QSize(28, 24));

        EXPECT_EQ(page.toolbar().titleView()->text(), QStringLiteral("Disk Analysis"));
        EXPECT_EQ(page.toolbar().usageView()->text(), QStringLiteral("386 GB · 100% of used space"));
        EXPECT_EQ(page.toolbar().height(), 53);
        EXPECT_EQ(chipNames(page.content()),
                  (QStringList{QStringLiteral("Users"), QStringLiteral("Applications"),
                               QStringLiteral("private"), QStringLiteral("System"), QStringLiteral("Library"),
                               QStringLiteral("Loose files and small items")}));
        // The loose files come last in the list above, which is why back() finds their chip.
        EXPECT_TRUE(page.content().legendChips().back()->secondary());
        EXPECT_EQ(page.content().legendChips().back()->color(), mvdesign::MVColorToken::c8);

        // The same selection is read from the interface state, the details panel, the list row and
        // the tile, so a view that falls out of step with the others is caught.
        EXPECT_EQ(page.ui().selected, QStringLiteral("Users"));
        ASSERT_NE(page.aside().details(), nullptr);
        EXPECT_EQ(page.aside().detailName()->text(), QStringLiteral("Users"));
        EXPECT_TRUE(page.row(QStringLiteral("Users")).model().isSelected);
        EXPECT_TRUE(page.treemap().cell(QStringLiteral("Users"))->c().isSelected);
        EXPECT_EQ(page.aside().width(), compact ? 280 : 340);
        // The state panel takes the body's place before and during a scan; here there are results
        // to show, so there is none.
        EXPECT_EQ(page.content().stateView(), nullptr);
        // Each width grabs under its own name, which keeps the two passes apart.
        page.host.grabAll(compact ? QStringLiteral("analysis-compact") : QStringLiteral("analysis"));
    }
}

TEST(PresetAnalysisScreen, TheDrillDownOpensLibraryAndTheTrailLeadsBack) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        AnalysisPage page(ScreenPreset::analysisDrill, compact);
        EXPECT_EQ(page.crumbNames(), (QStringList{QStringLiteral("Macintosh HD"), QStringLiteral("Users"),
                                                  QStringLiteral("demo"), QStringLiteral("Library")}));
        // Separators stand between neighbours only, so four crumbs need three of them.
        EXPECT_EQ(page.toolbar().separators().size(), 3U);
        const auto& crumbs = page.toolbar().crumbs();
        EXPECT_TRUE(crumbs.back()->isSelected());
        EXPECT_FALSE(crumbs.front()->isSelected());
        // The label has to be a text view before its font can be examined; the null check stops
        // the test if it is something else.
        auto* current = qobject_cast<mvdesign::MVText*>(crumbs.back()->label());
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->font().weight(), QFont::DemiBold);
        EXPECT_EQ(current->font().pixelSize(), 12);
        EXPECT_EQ(crumbs.back()->height(), 22);
        // The share is measured against the whole used space, not the parent folder: 52.4 GB of
        // the 386 GB shown at the top level is 13.57%, displayed as 13.6%.
        EXPECT_EQ(page.toolbar().usageView()->text(), QStringLiteral("52.4 GB · 13.6% of used space"));
        EXPECT_EQ(page.ui().selected, QStringLiteral("Containers"));
        EXPECT_TRUE(page.toolbar().upButton()->isEnabled());
        page.host.grabAll(compact ? QStringLiteral("analysis-drill-compact")
                                  : QStringLiteral("analysis-drill"));
        // The static checks and the grab run in both widths; the navigation below is walked once,
        // in the regular one.
        if (compact) continue;

        page.toolbar().upButton()->click();
        page.settle();
        EXPECT_EQ(page.crumbNames().last(), QStringLiteral("demo"));
        // Going up selects the folder that was just left, so the user can see where they came
        // from, and it clears whatever was expanded in the list.
        EXPECT_EQ(page.ui().selected, QStringLiteral("Library"));
        EXPECT_TRUE(page.ui().expanded.empty());
        EXPECT_EQ(page.aside().detailName()->text(), QStringLiteral("Library"));

        // A jump through the trail selects nothing, unlike the single step up before it. The root
        // is the empty path, which is also what disables Up again.
        page.toolbar().crumbs().front()->click();
        page.settle();
        EXPECT_TRUE(page.ui().path.empty());
        EXPECT_EQ(page.ui().selected, std::nullopt);
        EXPECT_EQ(page.aside().details(), nullptr) << "no selection, no details panel";
        EXPECT_FALSE(page.toolbar().upButton()->isEnabled());
    }
}

TEST(PresetAnalysisScreen, AnEnabledToolbarButtonShowsTheHoverFillAndATabStopItsRing) {
    AnalysisPage page(ScreenPreset::analysisDrill);
    AnalysisHoverBody* up = page.toolbar().upButton();
    // Grabs the whole window and cuts out the widget with 4 points to spare on each side, because
    // a ring may be drawn outside the widget's own rectangle. The 28 by 24 Up button gives a cut
    // of 36 by 32 points.
    const auto grabAround = [&](QWidget* widget) {
        page.settle();
        const QImage image = page.host.window->grab().toImage();
        const QRect around(widget->mapTo(page.host.window.get(), QPoint(-4, -4)),
                           widget->size() + QSize(8, 8));
        // The grabbed image is measured in device pixels and the widget in points, so both corner
        // and size are scaled; at a ratio of 2 the 36 by 32 cut becomes 72 by 64.
        return image.copy(
            QRect(around.topLeft() * image.devicePixelRatio(), around.size() * image.devicePixelRatio()));
    };
    // Taken before the pointer enters, as the picture the hovered button must differ from.
    const QImage resting = grabAround(up);
    hover(up, true);
    page.settle();
    EXPECT_TRUE(up->hovering());
    EXPECT_NE(grabAround(up), resting);
    hover(up, false);
    page.settle();
    EXPECT_FALSE(up->hovering());

    // Keyboard alone reaches Up, every crumb, a tile, the sort captions, the
    // rows and the details' buttons, each showing where focus is.
    AnalysisHoverBody* crumb = page.toolbar().crumbs()[1];
    // Taken while the crumb is unfocused, so a later difference shows the ring that focus brings.
    const QImage crumbResting = grabAround(crumb);
    up->setFocus(Qt::TabFocusReason);
    // A set, because focus may come round to the same widgets again within the walk.
    std::set<QWidget*> stops;
    bool crumbRing = false;
    bool tileRing = false;
    bool rowRing = false;
    // Sixty presses bound the walk, which must cover the toolbar, a tile and the aside. Losing
    // focus altogether ends the test at the null check.
    for (int step = 0; step < 60; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        stops.insert(focused);
        // The crumb's ring is detected by comparing pictures, while tiles and rows are asked
        // directly. For those, the flag stays set once any of them has shown a ring.
        if (focused == crumb) crumbRing = grabAround(crumb) != crumbResting;
        if (auto* tile = qobject_cast<TreemapCell*>(focused)) tileRing = tileRing || tile->showsFocusRing();
        if (auto* row = qobject_cast<AnalysisAsideRow*>(focused)) {
            // grabAround settles by itself, but the row is asked without a grab, so pending
            // updates have to run first.
            page.settle();
            rowRing = rowRing || row->showsRing();
        }
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (AnalysisHoverBody* each : page.toolbar().crumbs()) EXPECT_TRUE(stops.contains(each));
    EXPECT_TRUE(stops.contains(up));
    EXPECT_TRUE(crumbRing);
    EXPECT_TRUE(tileRing);
    EXPECT_TRUE(rowRing);
    EXPECT_TRUE(stops.contains(page.aside().sortHeader(ResultTableColumn::size)));
    EXPECT_TRUE(stops.contains(page.aside().revealButton()));
    EXPECT_TRUE(stops.contains(page.aside().excludeButton()));
}

TEST(PresetAnalysisScreen, BeforeAScanThePanelScansAndWhileScanningItShowsTheProgress) {
    AnalysisPage page(ScreenPreset::overviewFirst);
    // The preset supplies the state before a scan; the test moves to the analysis route itself.
    page.store.store().go(mvcore::Route::analysis);
    page.settle();
    D2StateView* state = page.content().stateView();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->titleView()->text(), QStringLiteral("Scan to see folder sizes"));
    EXPECT_EQ(state->iconView()->icon(), mvdesign::MVIcon::dashboard);
    ASSERT_NE(state->button(), nullptr);
    EXPECT_EQ(state->button()->text(), QStringLiteral("Scan Disk"));
    // The body stays in place but hidden, and the toolbar remains, so the page keeps its trail
    // while there is nothing to draw.
    EXPECT_FALSE(page.content().body()->isVisibleTo(page.screen));
    EXPECT_TRUE(page.toolbar().isVisibleTo(page.screen));
    EXPECT_EQ(page.crumbNames(), QStringList{QStringLiteral("Macintosh HD")});
    page.host.grabAll(QStringLiteral("analysis-before-scan"));

    state->button()->click();
    EXPECT_EQ(page.store.state().scan, mvcore::preset::ScanStatus::running);
    // Routes to the page explicitly, so what follows does not depend on where starting a scan
    // leaves the route.
    page.store.store().go(mvcore::Route::analysis);
    page.settle();
    // Asked for again, since the panel for the running scan need not be the same widget as the one
    // just clicked.
    state = page.content().stateView();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->titleView()->text(), QStringLiteral("Scan in progress"));
    ASSERT_NE(state->button(), nullptr);
    EXPECT_EQ(state->button()->text(), QStringLiteral("Show Scan Progress"));
    EXPECT_TRUE(page.toolbar().isVisibleTo(page.screen));
    // The same place on the page now holds a button that only navigates: it leads to the scan's
    // own route, where the earlier one started the scan.
    state->button()->click();
    EXPECT_EQ(page.store.state().route, mvcore::Route::scanning);
}

TEST(PresetAnalysisScreen, AnotherViewStateStartsThePageAgainAndOtherChangesLeaveIt) {
    AnalysisPage page(ScreenPreset::analysis);
    // Works on a copy of the current state and changes just the hover and the expansion, so the
    // checks below can tell whether either was lost.
    page.content().setUI([&] {
        AnalysisUI ui = page.ui();
        ui.hover = QStringLiteral("System");
        ui.expanded.insert(QStringLiteral("Users"));
        return ui;
    }());
    page.settle();
    // Changes the store without touching the view state, so the page renders again but must not
    // start over.
    page.store.store().exclude({QStringLiteral("~/Movies")}, QStringLiteral("Cleanup"));
    page.settle();
    EXPECT_EQ(page.ui().hover, QStringLiteral("System"))
        << "a change of anything else keeps the interface state";
    EXPECT_TRUE(page.ui().expanded.contains(QStringLiteral("Users")));

    page.store.store().apply(ScreenPreset::analysisDrill);
    page.settle();
    // Compares the whole interface state with a freshly made one, so a leftover hover, expansion
    // or selection would fail here.
    EXPECT_EQ(page.ui(), AnalysisUI(mvcore::preset::ViewState::drill));
    EXPECT_EQ(page.crumbNames().last(), QStringLiteral("Library"));
}

TEST(PresetAnalysisScreen, ExcludingAHomeFolderAddsItAndShowInFinderHandsOverItsPath) {
    AnalysisPage page(ScreenPreset::analysisDrill);
    ASSERT_NE(page.aside().details(), nullptr);
    // The path is shown with the home folder as a tilde, and the same spelling is what the
    // exclusion list and the file actions receive further down.
    EXPECT_EQ(page.aside().detailPath()->text(), QStringLiteral("~/Library/Containers"));
    EXPECT_TRUE(page.aside().detailPath()->isSelectable());
    mvdesign::MVButton* exclude = page.aside().excludeButton();
    ASSERT_TRUE(exclude->isVisibleTo(page.screen));
    EXPECT_EQ(exclude->toolTip(), QStringLiteral("Never scan or suggest this again"));
    EXPECT_FALSE(page.aside().excludedLabel()->isVisibleTo(page.screen));

    exclude->click();
    const auto& excluded = page.store.state().excluded;
    // Searched by path, because the store's list may already hold other exclusions.
    const auto added = std::find_if(excluded.begin(), excluded.end(), [](const mvcore::Exclusion& each) {
        return each.path == QStringLiteral("~/Library/Containers");
    });
    ASSERT_NE(added, excluded.end());
    EXPECT_EQ(added->from, QStringLiteral("Added from Disk Analysis"));
    page.settle();
    // Once the folder is excluded, the label takes the button's place. The store changes at the
    // click, but the panel follows only after settling.
    EXPECT_TRUE(page.aside().excludedLabel()->isVisibleTo(page.screen));
    EXPECT_FALSE(exclude->isVisibleTo(page.screen));

    page.aside().revealButton()->click();
    page.settle();
    auto* mock = dynamic_cast<mvcore::MockFileActions*>(page.store.services.fileActions.get());
    ASSERT_NE(mock, nullptr);
    // Exactly one call: excluding the folder asked nothing of the file actions, and revealing it
    // asked once.
    ASSERT_EQ(mock->calls().size(), 1U);
    EXPECT_EQ(
        mock->calls()[0],
        mvcore::FileAction(mvcore::FileActionReveal{QStringList{QStringLiteral("~/Library/Containers")}}));
}

TEST(PresetAnalysisTreemap, LaysOutForItsRoomAndFramesNothingFromBadFractions) {
    AnalysisUI ui;
    // A height of zero or less gives no usable ratio, so the result is 1.15 and no division takes
    // place on it. With real room the ratio is width over height: 400 / 200 = 2.
    EXPECT_DOUBLE_EQ(AnalysisTreemap::layoutUI(ui, QSizeF(400, 0)).aspectRatio, 1.15);
    EXPECT_DOUBLE_EQ(AnalysisTreemap::layoutUI(ui, QSizeF(400, -3)).aspectRatio, 1.15);
    EXPECT_DOUBLE_EQ(AnalysisTreemap::layoutUI(ui, QSizeF(400, 200)).aspectRatio, 2.0);

    mvcore::TreemapRectModel rect;
    rect.x = 0.25;
    rect.y = 0.5;
    // A negative width and a height that is not a number both become zero, while the position
    // survives: 0.25 of 400 and 0.5 of 200 put the corner at (100, 100).
    rect.width = -0.1;
    rect.height = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(AnalysisTreemap::frameOf(rect, QSizeF(400, 200)), QRectF(100, 100, 0, 0));
    // With usable fractions, the same corner gets 0.5 of 400 by 0.25 of 200, which is 200 by 50.
    rect.width = 0.5;
    rect.height = 0.25;
    EXPECT_EQ(AnalysisTreemap::frameOf(rect, QSizeF(400, 200)), QRectF(100, 100, 200, 50));

    AnalysisPage page(ScreenPreset::analysis);
    const QSize room = page.treemap().size();
    ASSERT_GT(room.height(), 0);
    // The map lays itself out for its real size in a state of its own. The page's state is left
    // alone, so resizing the window does not count as a change of the interface state.
    EXPECT_DOUBLE_EQ(page.treemap().laidOut().aspectRatio, double(room.width()) / room.height());
    EXPECT_DOUBLE_EQ(page.ui().aspectRatio, 1.15) << "the page's own value keeps its ratio";
    TreemapCell* users = page.treemap().cell(QStringLiteral("Users"));
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(users->geometry().topLeft(), QPoint(0, 0));
}

TEST(PresetAnalysisTreemap, HoverDimsTheOthersAndALateLeaveKeepsTheNewHover) {
    AnalysisPage page(ScreenPreset::analysis);
    TreemapCell* users = page.treemap().cell(QStringLiteral("Users"));
    TreemapCell* system = page.treemap().cell(QStringLiteral("System"));
    TreemapCell* apps = page.treemap().cell(QStringLiteral("Applications"));
    ASSERT_TRUE(users && system && apps);
    // Sends the enter for System before the leave for Applications, the order that could wipe out
    // a new hover. A leave may clear the hover only while it still names the tile being left.
    hover(apps, true);
    hover(system, true);
    hover(apps, false);
    EXPECT_EQ(page.ui().hover, QStringLiteral("System"));
    page.settle();
    for (TreemapCell* cell : page.treemap().cells()) {
        // Two tiles stay bright: the hovered one and Users, which this preset selects. The
        // pointers were taken before settling, so the comparison also requires that a hover
        // updates the tiles in place instead of building new ones.
        const bool dimmed = cell != system && cell != users;
        EXPECT_EQ(cell->c().isDimmed, dimmed) << cell->c().key.toStdString();
    }
    EXPECT_TRUE(page.row(QStringLiteral("System")).model().isHovered) << "the aside shows the same hover";
    page.host.grabAll(QStringLiteral("analysis-hover"));
    // This time the tile that holds the hover is left, so the hover is cleared and the dimming
    // goes with it.
    hover(system, false);
    page.settle();
    EXPECT_EQ(page.ui().hover, std::nullopt);
    for (TreemapCell* cell : page.treemap().cells()) EXPECT_FALSE(cell->c().isDimmed);
}

TEST(PresetAnalysisTreemap, SpaceSelectsAndReturnOpensAFocusedTileWithoutReachingTheMap) {
    AnalysisPage page(ScreenPreset::analysis);
    KeySpy spy;
    // Watches the map for keys its tiles fail to consume; both Space and Return have to stop at
    // the tile.
    page.treemap().installEventFilter(&spy);
    TreemapCell* apps = page.treemap().cell(QStringLiteral("Applications"));
    ASSERT_NE(apps, nullptr);
    apps->setFocus(Qt::TabFocusReason);
    QTest::keyClick(apps, Qt::Key_Space);
    EXPECT_EQ(page.ui().selected, QStringLiteral("Applications"));
    page.settle();
    // The tile is looked up again, since selecting and settling has rendered the map anew.
    QTest::keyClick(page.treemap().cell(QStringLiteral("Applications")), Qt::Key_Return);
    EXPECT_EQ(page.ui().path, std::vector<QString>{QStringLiteral("Applications")});
    EXPECT_TRUE(page.ui().selected.has_value()) << "the first entry of the opened folder";
    EXPECT_TRUE(spy.keys.empty());
    page.settle();
    // The path changes with the key press itself, but the trail shows it only after settling.
    EXPECT_EQ(page.crumbNames().last(), QStringLiteral("Applications"));

    // A double click selects with its first click, then opens a folder;
    // on anything else it only selects.
    AnalysisPage other(ScreenPreset::analysis);
    // System is a folder the preset has no listing for, and Library below has one, so the pair
    // shows both outcomes of a double click.
    TreemapCell* system = other.treemap().cell(QStringLiteral("System"));
    ASSERT_NE(system, nullptr);
    QTest::mouseClick(system, Qt::LeftButton, {}, system->rect().center());
    EXPECT_EQ(other.ui().selected, QStringLiteral("System"));
    QTest::mouseDClick(system, Qt::LeftButton, {}, system->rect().center());
    EXPECT_TRUE(other.ui().path.empty()) << "a folder without a listing opens nothing";
    other.settle();
    TreemapCell* library = other.treemap().cell(QStringLiteral("Library"));
    ASSERT_NE(library, nullptr);
    QTest::mouseDClick(library, Qt::LeftButton, {}, library->rect().center());
    EXPECT_EQ(other.ui().path, std::vector<QString>{QStringLiteral("Library")});
    EXPECT_EQ(other.ui().selected, QStringLiteral("Application Support"));
}

// Opening a folder from the map or from the list keeps the keyboard focus
// where it was opened: on the new level's first tile, or its first row,
// never out of the page.
TEST(PresetAnalysisScreen, OpeningAFolderKeepsFocusInTheMapOrTheListItCameFrom) {
    // Every combination of origin and input gets its own page, so focus left by one cannot make
    // another pass.
    for (const bool fromList : {false, true}) {
        for (const bool byKeyboard : {false, true}) {
            SCOPED_TRACE(std::string(fromList ? "list, " : "map, ") + (byKeyboard ? "Return" : "double click"));
            AnalysisPage page(ScreenPreset::analysis);
            // The cast gives both branches of the conditional a common type, as a row and a tile
            // are different widget classes.
            QWidget* library = fromList ? static_cast<QWidget*>(&page.row(QStringLiteral("Library")))
                                        : page.treemap().cell(QStringLiteral("Library"));
            ASSERT_NE(library, nullptr);
            if (byKeyboard) {
                library->setFocus(Qt::TabFocusReason);
                QTest::keyClick(library, Qt::Key_Return);
            } else {
                // The first click of the pair focuses the tile or row.
                QTest::mouseClick(library, Qt::LeftButton, {}, library->rect().center());
                // The first click selects, and the page renders that selection before the second
                // click, so the row or tile is looked up again.
                page.settle();
                library = fromList ? static_cast<QWidget*>(&page.row(QStringLiteral("Library")))
                                   : page.treemap().cell(QStringLiteral("Library"));
                QTest::mouseDClick(library, Qt::LeftButton, {}, library->rect().center());
            }
            // Opening replaces the level's tiles and rows, and focus can be judged only after they
            // have been rebuilt.
            page.settle();
            ASSERT_EQ(page.ui().path, std::vector<QString>{QStringLiteral("Library")});
            // The checks below take the front tile and the front row, so both lists have to be
            // known to hold something.
            ASSERT_FALSE(page.treemap().cells().empty());
            ASSERT_FALSE(page.aside().rows().empty());
            QWidget* expected = fromList ? static_cast<QWidget*>(page.aside().rows().front())
                                         : page.treemap().cells().front();
            QWidget* focus = QApplication::focusWidget();
            EXPECT_EQ(focus, expected) << (focus ? focus->metaObject()->className() : "nothing");
        }
    }
}

TEST(PresetAnalysisTreemap, ALockedFolderUnderLimitedAccessIsHatchedAndOpensNothing) {
    AnalysisPage page(ScreenPreset::analysisLimited);
    TreemapCell* containers = page.treemap().cell(QStringLiteral("Containers"));
    ASSERT_NE(containers, nullptr);
    EXPECT_TRUE(containers->c().isLocked);
    page.host.grabAll(QStringLiteral("analysis-limited"));

    // Only the path is compared later, because a double click may change the selection even where
    // it opens nothing.
    const AnalysisUI before = page.ui();
    QTest::mouseDClick(containers, Qt::LeftButton, {}, containers->rect().center());
    EXPECT_EQ(page.ui().path, before.path);
    AnalysisAsideRow& row = page.row(QStringLiteral("Containers"));
    EXPECT_EQ(row.model().icon, QStringLiteral("lock"));
    // Return is consumed although the folder stays shut, so the key does not travel on to the
    // widgets around the row.
    EXPECT_TRUE(AnalysisPage::press(row, Qt::Key_Return));
    EXPECT_EQ(page.ui().path, before.path);
    page.settle();
    // The buttons and the note below describe the selected entry, so the selection is settled
    // first.
    ASSERT_EQ(page.ui().selected, QStringLiteral("Containers"));
    // A locked folder can be neither opened nor excluded from here; showing it in the file manager
    // remains, with the note in the warning colour.
    EXPECT_FALSE(page.aside().openButton()->isVisibleTo(page.screen));
    EXPECT_FALSE(page.aside().excludeButton()->isVisibleTo(page.screen));
    EXPECT_TRUE(page.aside().revealButton()->isVisibleTo(page.screen));
    EXPECT_EQ(page.aside().note()->color(), mvdesign::MVColorToken::warn);
    EXPECT_TRUE(page.aside().note()->isVisibleTo(page.screen));
}

TEST(PresetAnalysisAside, ArrowsExpandAndCollapseFoldersAndPassOnElsewhere) {
    AnalysisPage page(ScreenPreset::analysisDrill);
    AnalysisAsideRow& developer = page.row(QStringLiteral("Developer"));
    EXPECT_TRUE(developer.disclosure()->isEnabled());
    developer.setFocus(Qt::TabFocusReason);
    // Expanding is kept in the interface state by the folder's id, and the rows follow after
    // settling.
    EXPECT_TRUE(AnalysisPage::press(developer, Qt::Key_Right));
    EXPECT_EQ(page.ui().expanded, std::set<QString>{QStringLiteral("Developer")});
    page.settle();
    // The children come straight after their parent, ahead of the next first-level row.
    EXPECT_EQ(page.rowIDs().mid(0, 3),
              (QStringList{QStringLiteral("Developer"), QStringLiteral("Developer/Xcode"),
                           QStringLiteral("Developer/CoreSimulator")}));
    AnalysisAsideRow& xcode = page.row(QStringLiteral("Developer/Xcode"));
    // A child is set in by its name cell's left margin, which stays 0 for its parent.
    EXPECT_EQ(xcode.nameCell()->layout()->contentsMargins().left(), AnalysisAsideRow::indent);
    EXPECT_EQ(developer.nameCell()->layout()->contentsMargins().left(), 0);
    EXPECT_TRUE(developer.disclosure()->isExpanded());
    // The focused row has been through a render with new rows beneath it and still shows its ring,
    // so expanding must not rebuild the row or drop its focus.
    EXPECT_TRUE(developer.showsRing());
    page.host.grabAll(QStringLiteral("analysis-aside-expanded"));

    // Kept to show that a second Right changes nothing at all, not merely that the folder stays
    // expanded.
    const AnalysisUI expanded = page.ui();
    EXPECT_TRUE(AnalysisPage::press(developer, Qt::Key_Right)) << "consumed while already expanded";
    EXPECT_EQ(page.ui(), expanded);
    EXPECT_TRUE(AnalysisPage::press(developer, Qt::Key_Left));
    EXPECT_TRUE(page.ui().expanded.empty());
    EXPECT_TRUE(AnalysisPage::press(developer, Qt::Key_Left)) << "consumed while already collapsed";
    page.settle();
    EXPECT_FALSE(page.rowIDs().contains(QStringLiteral("Developer/Xcode")));

    // A row without a disclosure keeps its disabled slot and passes the
    // arrows on.
    AnalysisAsideRow& loose = page.row(QStringLiteral("Other files"));
    EXPECT_FALSE(loose.disclosure()->isEnabled());
    EXPECT_EQ(loose.disclosure()->width(), AnalysisDisclosure::slot);
    // The disabled slot takes up the same width as a working disclosure, so the icons start at the
    // same position in both kinds of row.
    EXPECT_EQ(loose.iconView()->x(), developer.iconView()->x()) << "names line up";
    KeySpy spy;
    // The spy sits on the row's parent, the next widget Qt offers a key that the row ignores.
    loose.parentWidget()->installEventFilter(&spy);
    QTest::keyClick(&loose, Qt::Key_Right);
    EXPECT_EQ(spy.keys, std::vector<int>{Qt::Key_Right});
    EXPECT_TRUE(page.ui().expanded.empty());
    QTest::keyClick(&loose, Qt::Key_Space);
    QTest::keyClick(&loose, Qt::Key_Return);
    // The list still holds the single Right from before, so neither Space nor Return got past the
    // row. Space selected the row, and the selection is checked next.
    EXPECT_EQ(spy.keys, std::vector<int>{Qt::Key_Right}) << "Space and Return are always the row's";
    EXPECT_EQ(page.ui().selected, QStringLiteral("Other files"));
}

TEST(PresetAnalysisAside, SecondLevelRowsHoverTheirParentAndDrillIntoIt) {
    AnalysisPage page(ScreenPreset::analysisDrill);
    page.row(QStringLiteral("Developer")).disclosure()->click();
    page.settle();
    AnalysisAsideRow& simulator = page.row(QStringLiteral("Developer/CoreSimulator"));
    hover(&simulator, true);
    // Hovering a second-level row names the folder it belongs to, so Developer is highlighted and
    // the row under the pointer is not.
    EXPECT_EQ(page.ui().hover, QStringLiteral("Developer"));
    page.settle();
    EXPECT_TRUE(page.row(QStringLiteral("Developer")).model().isHovered);
    EXPECT_FALSE(page.row(QStringLiteral("Developer/CoreSimulator")).model().isHovered);

    // A later row's hover is not cleared by an earlier row's leave.
    hover(&page.row(QStringLiteral("Caches")), true);
    // Caches already has the hover when the leave arrives. The leave stands for Developer, which
    // no longer matches, so it must clear nothing.
    hover(&page.row(QStringLiteral("Developer/CoreSimulator")), false);
    EXPECT_EQ(page.ui().hover, QStringLiteral("Caches"));

    // Clicking or Space on the second level selects nothing.
    AnalysisAsideRow& entry = page.row(QStringLiteral("Developer/CoreSimulator"));
    QTest::mouseClick(&entry, Qt::LeftButton, {}, entry.rect().center());
    // Space is consumed even though it selects nothing here; the selection is still the preset's
    // own, Containers.
    EXPECT_TRUE(AnalysisPage::press(entry, Qt::Key_Space));
    EXPECT_EQ(page.ui().selected, QStringLiteral("Containers"));

    EXPECT_TRUE(AnalysisPage::press(entry, Qt::Key_Return));
    // Return on "Developer/CoreSimulator" opens the parent and selects the child inside it. The
    // child is a first-level row there, so its id loses the prefix and becomes "CoreSimulator".
    EXPECT_EQ(page.ui().path.back(), QStringLiteral("Developer"));
    EXPECT_EQ(page.ui().selected, QStringLiteral("CoreSimulator"));
    page.settle();
    EXPECT_EQ(page.crumbNames().last(), QStringLiteral("Developer"));
    EXPECT_TRUE(page.row(QStringLiteral("CoreSimulator")).model().isSelected);

    // A double click on a level-1 folder opens it with its first entry.
    AnalysisPage drill(ScreenPreset::analysisDrill);
    // settle is static and tied to no page, so calling it through `page` serves `drill` just as
    // well.
    page.settle();
    AnalysisAsideRow& developer = drill.row(QStringLiteral("Developer"));
    QTest::mouseDClick(&developer, Qt::LeftButton, {}, developer.rect().center());
    EXPECT_EQ(drill.ui().path.back(), QStringLiteral("Developer"));
    // Opening the folder itself selects its first entry, Xcode, where Return on the child row
    // selected that child.
    EXPECT_EQ(drill.ui().selected, QStringLiteral("Xcode"));
    // A file's row drills into nothing.
    AnalysisPage top(ScreenPreset::analysisDrill);
    // The row stands for loose files and has no level to open, so the path must come out
    // unchanged.
    const AnalysisUI before = top.ui();
    AnalysisAsideRow& loose = top.row(QStringLiteral("Other files"));
    QTest::mouseDClick(&loose, Qt::LeftButton, {}, loose.rect().center());
    EXPECT_EQ(top.ui().path, before.path);
}

TEST(PresetAnalysisAside, SortingReordersTheRowsButNeverTheTiles) {
    AnalysisPage page(ScreenPreset::analysisDrill);
    // Both orders are recorded before any sorting, one to stay as it is and one to be compared
    // against.
    const QStringList tiles = page.tileKeys();
    const QStringList largestFirst = page.rowIDs();
    ResultSortHeader* size = page.aside().sortHeader(ResultTableColumn::size);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->objectName(), QStringLiteral("sort.analysis.size"));
    size->click();
    // The rows already ran from largest to smallest without a stored choice. The first click
    // stores that order, where true stands for largest first, so the rows do not move.
    EXPECT_EQ(page.store.store().tableSorts().sort(ResultTable::analysis, std::nullopt),
              (TableSort{ResultTableColumn::size, true}));
    page.settle();
    EXPECT_EQ(page.rowIDs(), largestFirst);
    size->click();
    page.settle();
    // The second click turns the order round completely, the loose files' row included, so the
    // expected list is the exact reverse.
    QStringList smallestFirst = largestFirst;
    std::reverse(smallestFirst.begin(), smallestFirst.end());
    EXPECT_EQ(page.rowIDs(), smallestFirst);

    ResultSortHeader* name = page.aside().sortHeader(ResultTableColumn::name);
    EXPECT_EQ(name->objectName(), QStringLiteral("sort.analysis.name"));
    // Changing to another column starts with its own direction: names run from A to Z at the first
    // click.
    name->click();
    page.settle();
    EXPECT_EQ(page.rowIDs(), (QStringList{QStringLiteral("Application Support"), QStringLiteral("Caches"),
                                          QStringLiteral("Containers"), QStringLiteral("Developer"),
                                          QStringLiteral("Logs"), QStringLiteral("Other files")}));
    // After three sorts the tiles are still in their first order, so the map must not take its
    // order from the rows.
    EXPECT_EQ(page.tileKeys(), tiles);
    EXPECT_EQ(page.aside().header()->height(), 29);
    EXPECT_EQ(page.aside().sortHeader(ResultTableColumn::percent)->width(), AnalysisAside::percentWidth);
}

// The buttons keep their natural size in both widths: in the compact aside
// what no longer fits beside the others starts a second row, inside the
// details panel's padding, and no two overlap.
TEST(PresetAnalysisAside, TheActionsKeepTheirSizeAndWrapInsideTheDetails) {
    // The two folders differ in their buttons: Containers has no listing here and shows two, while
    // Developer can be opened and shows three.
    for (const bool compact : {false, true}) {
        for (const QString& selected : {QStringLiteral("Containers"), QStringLiteral("Developer")}) {
            SCOPED_TRACE((compact ? "compact, " : "regular, ") + selected.toStdString());
            AnalysisPage page(ScreenPreset::analysisDrill, compact);
            AnalysisAsideRow& row = page.row(selected);
            QTest::mouseClick(&row, Qt::LeftButton, {}, row.rect().center());
            page.settle();
            QWidget* details = page.aside().details();
            ASSERT_NE(details, nullptr);
            std::vector<QRect> frames;
            for (QWidget* action : {static_cast<QWidget*>(page.aside().openButton()),
                                    static_cast<QWidget*>(page.aside().revealButton()),
                                    static_cast<QWidget*>(page.aside().excludeButton())}) {
                // A hidden button takes no room, so it is left out of the overlap and wrapping
                // checks.
                if (!action->isVisibleTo(details)) continue;
                SCOPED_TRACE(static_cast<QAbstractButton*>(action)->text().toStdString());
                EXPECT_GE(action->width(), action->sizeHint().width()) << "never compressed";
                EXPECT_EQ(action->height(), action->sizeHint().height());
                // Each button's position is translated into the details panel's coordinates, so
                // the frames can be compared with one another and with the panel's 14-point
                // padding.
                const QRect frame(action->mapTo(details, QPoint()), action->size());
                EXPECT_GE(frame.left(), 14);
                EXPECT_LE(frame.right(), details->width() - 14);
                EXPECT_LE(frame.bottom(), details->height() - 14);
                // Compared with the buttons gathered so far, which covers each pair once.
                for (const QRect& other : frames) EXPECT_FALSE(frame.intersects(other));
                frames.push_back(frame);
            }
            const bool folder = selected == QStringLiteral("Developer");
            EXPECT_EQ(frames.size(), folder ? 3U : 2U);
            // Two buttons share the row of the regular aside; three wrap in
            // either width.
            const bool wraps = std::any_of(frames.begin(), frames.end(),
                                           [&](const QRect& frame) { return frame.top() > frames[0].top(); });
            // Containers in the regular width is the one case that fits in a single row. Its two
            // buttons wrap in the compact width, and Developer's three wrap in both.
            EXPECT_EQ(wraps, compact || folder) << "a second row only where one row has no room";
        }
    }
}

TEST(PresetAnalysisAside, TheDetailsFollowTheSelectionAndAnEmptyNoteShowsNoLine) {
    AnalysisPage page(ScreenPreset::analysisDrill);
    AnalysisAsideRow& caches = page.row(QStringLiteral("Caches"));
    QTest::mouseClick(&caches, Qt::LeftButton, {}, caches.rect().center());
    page.settle();
    EXPECT_EQ(page.aside().detailName()->text(), QStringLiteral("Caches"));
    ASSERT_NE(page.aside().infoGrid(), nullptr);
    QStringList keys;
    for (mvdesign::MVText* key : page.aside().infoGrid()->keyViews()) keys.append(key->text());
    EXPECT_EQ(keys,
              (QStringList{QStringLiteral("Size"), QStringLiteral("Share"), QStringLiteral("Contains")}));
    // Keys and values run in parallel, so value 0 belongs to "Size".
    EXPECT_EQ(page.aside().infoGrid()->valueViews()[0]->text(), QStringLiteral("9.40 GB"));
    // The note is hidden when it has nothing to say, so it leaves no blank line in the panel.
    EXPECT_FALSE(page.aside().note()->isVisibleTo(page.screen));
    EXPECT_FALSE(page.aside().openButton()->isVisibleTo(page.screen)) << "a leaf lists nothing to open";

    AnalysisAsideRow& developer = page.row(QStringLiteral("Developer"));
    QTest::mouseClick(&developer, Qt::LeftButton, {}, developer.rect().center());
    page.settle();
    ASSERT_TRUE(page.aside().openButton()->isVisibleTo(page.screen));
    // The button does what a double click on the row does: it opens the folder and selects its
    // first entry.
    page.aside().openButton()->click();
    page.settle();
    EXPECT_EQ(page.crumbNames().last(), QStringLiteral("Developer"));
    EXPECT_EQ(page.ui().selected, QStringLiteral("Xcode"));

    // With no rows the header stays; with no detail there is no panel.
    AnalysisContentModel empty = page.content().shown();
    // Edits a copy of the model on show and renders it into the aside directly, so neither the
    // store nor the page's own state changes.
    empty.model.rows.clear();
    empty.model.detail.reset();
    page.aside().render(empty.model, 340);
    page.settle();
    EXPECT_TRUE(page.aside().rows().empty());
    EXPECT_TRUE(page.aside().header()->isVisibleTo(page.screen));
    EXPECT_EQ(page.aside().details(), nullptr);
    // Puts the page's own model back, because the next check needs a row to work on.
    page.aside().render(page.content().shown().model, 340);
    page.settle();

    // An unknown icon name draws the draft icon.
    mvcore::preset::AnalysisRowModel odd = page.aside().rows().front()->model();
    // Changes the icon name in a copy of a real row's model, so the name is the only thing out of
    // the ordinary. The row has to fall back to an icon instead of drawing none.
    odd.icon = QStringLiteral("no_such_icon");
    page.aside().rows().front()->render(odd);
    EXPECT_EQ(page.aside().rows().front()->iconView()->icon(), mvdesign::MVIcon::draft);
}

}  // namespace
}  // namespace mvfeatures::preset
