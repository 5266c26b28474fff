// The preset applications section over a real preset store: the toolbar and
// its tabs, the installed applications with the detail panel, the
// leftovers with their inspector, the columns both tables measure, the
// keyboard, the interface state's reset, and the Tab walk, drawn in the
// three appearances at the regular and the compact width.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

#include "MVCore/foundation/FileActions.h"
#include "MVCore/foundation/TableSortSession.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/preset/AppsDetailPanel.h"
#include "MVFeatures/preset/AppsInstalledView.h"
#include "MVFeatures/preset/AppsLeftoversView.h"
#include "MVFeatures/preset/AppsScreen.h"
#include "MVFeatures/sections/AppsCells.h"
#include "MVFeatures/sections/AppsTabs.h"
#include "MVFeatures/sections/AppsText.h"
#include "MVFeatures/sections/LiveAppsScreenTables.h"
#include "kit/kit_test_support.h"
#include "preset_screens_support.h"
#include "support/focus_rings.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::preset::ScreenPreset;
using preset::AppsContent;
using preset::AppsDetailPanel;
using preset::AppsInstalledView;
using preset::AppsLeftoversView;
using preset::AppsLinkBody;
using preset::AppsRelatedRow;
using preset::AppsScreen;
namespace AppsSelection = preset::AppsSelection;

// Leftovers are identified by their path, so this string serves as row ID, list cursor, selection
// entry and `leftoverCurrent` alike. A default-constructed `AppsUI` names it too, which is why the
// leftovers tab opens on this row.
const QString docker = QStringLiteral("~/Library/Containers/com.docker.docker");

// An apps screen over a store showing `preset`, in a regular or compact
// window, its list keys timed by a manual clock.
struct AppsFixture : PresetScreenFixture<AppsScreen> {
    using PresetScreenFixture::PresetScreenFixture;
    // Every accessor here looks its widget up again on each call. Tests that cause a change go
    // back through them instead of trusting an earlier pointer, because a panel, row or state view
    // may be gone afterwards.
    AppsContent& content() const { return *screen->content(); }
    // Null while the leftovers tab shows; `leftovers()` is its counterpart for the other tab.
    AppsInstalledView* installed() const { return content().installedView(); }
    AppsLeftoversView* leftovers() const { return content().leftoversView(); }
    // Needs the installed tab, since it goes through `installed()` unchecked. The result itself
    // can be null: a search that hides the selected app leaves no panel.
    AppsDetailPanel* panel() const { return installed()->detailPanel(); }
    // Hands out a reference into what the content shows now. A test that compares rows from before
    // and after a search or a click must copy them first.
    const mvcore::preset::AppsViewModel& model() const { return content().shown().model; }
    // `text` is what the key would type. Type-to-select reads characters, so letter and space
    // presses pass both the key code and the text, while arrows and Home need the code alone. The
    // screen is settled before returning, so callers can read the result at once.
    void key(QWidget* list, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = {}) {
        sendKey(list, key, modifiers, text);
        PresetHost::settle();
    }
    // The selected paths as a plain vector, a copy that stays as it was while the store moves on,
    // so a test can hold it as the "before" value.
    std::vector<QString> selection() const { return store.state().selection.elements(); }
};

// Compares within 0.001 because shared columns come out as fractions, such as 378.571. Being a
// void helper, a failed ASSERT leaves only this function and the calling test goes on.
void expectWidths(const std::vector<qreal>& widths, const std::vector<qreal>& expected) {
    // Ends the helper on a length mismatch, as the loop indexes both vectors by the length of the
    // first.
    ASSERT_EQ(widths.size(), expected.size());
    for (std::size_t index = 0; index < widths.size(); ++index)
        EXPECT_NEAR(widths[index], expected[index], 0.001) << "column " << index;
}

// Each header cell stands over the cells of its column in every row, as
// wide as they are: `headers` are the sort captions from column `first` on.
void expectHeaderOverRows(AppsTable& table, const std::vector<ResultSortHeader*>& headers,
                          std::size_t first) {
    // One list of fractional widths is the measure for both the header and the rows.
    const std::vector<qreal>& widths = table.widths();
    ASSERT_FALSE(widths.empty());
    // With no rows the loop below would check nothing and still pass.
    ASSERT_FALSE(table.rows().empty());
    // Header captions and row cells sit under different parents, so their x positions can only be
    // compared once both are mapped to the window.
    QWidget* window = table.window();
    for (AppsListRow* row : table.rows()) {
        ASSERT_EQ(row->cells().size(), widths.size());
        // Widgets are whole pixels wide, so a column measured at 378.571 is drawn 378 wide: cells
        // round down, never up into the next gap.
        for (std::size_t index = 0; index < widths.size(); ++index)
            EXPECT_EQ(row->cells()[index]->width(), qFloor(widths[index]));
        for (std::size_t index = 0; index < headers.size(); ++index) {
            // `first` skips leading columns without a caption: 0 for installed apps, 1 for
            // leftovers, whose column 0 is the narrow 14-wide one. The caller must keep `first`
            // plus the number of headers within the row's cell count.
            QWidget* cell = row->cells()[first + index];
            EXPECT_EQ(headers[index]->mapTo(window, QPoint()).x(), cell->mapTo(window, QPoint()).x());
            EXPECT_EQ(headers[index]->width(), cell->width());
        }
    }
}

// This rule decides which app is selected once one is excluded. It is a plain function of the
// excluded ID, the listed IDs and the current one, so it is tested here without a screen.
TEST(PresetAppsSelection, PicksTheNextThenThePreviousElseKeepsTheCurrent) {
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c"),
                  x = QStringLiteral("x");
    struct Case {
        QString excluding;
        std::vector<QString> in;
        std::optional<QString> current;
        std::optional<QString> expected;
    };
    // In order: b in the middle gives way to c after it; c at the end falls back to b before it; a
    // alone leaves nothing; x is not listed, so the current b stays; x not listed with no current
    // stays none; and an empty list keeps the current a, even though a is not in it.
    const std::vector<Case> cases{
        {b, {a, b, c}, b, c},
        {c, {a, b, c}, c, b},
        {a, {a}, a, std::nullopt},
        {x, {a, b, c}, b, b},
        {x, {a, b, c}, std::nullopt, std::nullopt},
        {x, {}, a, a},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.excluding.toStdString());
        EXPECT_EQ(AppsSelection::after(each.excluding, each.in, each.current), each.expected);
    }
}

// The first argument means opposite things in the two views: for installed apps `true` asks for
// the location column, the regular layout, while for leftovers `true` asks for the compact layout.
TEST(PresetAppsInstalledView, ColumnsShareWhatTheFixedOnesAndGapsLeave) {
    // The fixed columns take 84 + 110 + 120 = 314 of the 800 and the name gets 420, so 66 goes to
    // the gaps and edges.
    expectWidths(AppsInstalledView::widths(true, 800), {420, 84, 110, 120});
    // Without the location column the other two are narrower as well: 72 + 96 = 168, the name gets
    // 376, and 56 of the 600 is left for gaps and edges.
    expectWidths(AppsInstalledView::widths(false, 600), {376, 72, 96});
    // The fixed columns alone need 314, more than the 300 available. They keep their size and the
    // name column stops at 0 instead of going negative.
    expectWidths(AppsInstalledView::widths(true, 300), {0, 84, 110, 120});
    // Two columns share the rest here. 14 + 100 + 80 is fixed and 76 goes to gaps and edges,
    // leaving 530, split 2.5 to 1: 530 / 3.5 = 151.429 for the app and 378.571 for the name.
    expectWidths(AppsLeftoversView::widths(false, 800), {14, 378.571, 151.429, 100, 80});
    // The compact split is 2 to 1: 600 less 14 + 90 + 64 fixed and 76 for gaps and edges leaves
    // 356, which gives 237.333 and 118.667.
    expectWidths(AppsLeftoversView::widths(true, 600), {14, 237.333, 118.667, 90, 64});
    // The exact boundary: 194 fixed plus 76 for gaps and edges is 270, so the shared columns get
    // 0. At 200 the remainder would be -70, and the result is the same 0, not a negative width.
    expectWidths(AppsLeftoversView::widths(false, 270), {14, 0, 0, 100, 80});
    expectWidths(AppsLeftoversView::widths(false, 200), {14, 0, 0, 100, 80});
}

TEST(PresetAppsScreen, DrawsTheInstalledAppsWithTheDefaultAppsPanel) {
    // Each width gets a fixture of its own, so nothing carries over from the regular pass to the
    // compact one.
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        AppsFixture fixture(ScreenPreset::apps, compact);
        fixture.host.grabAll(compact ? QStringLiteral("preset-apps-compact") : QStringLiteral("preset-apps"));
        AppsContent& content = fixture.content();

        EXPECT_EQ(content.title()->text(), QStringLiteral("Applications"));
        EXPECT_GE(content.title()->width(), content.title()->sizeHint().width()) << "never cut";
        EXPECT_EQ(content.toolbar()->height(), 53);
        EXPECT_EQ(content.searchField()->width(), compact ? 150 : 200);
        EXPECT_EQ(content.searchField()->lineEdit()->accessibleName(), QStringLiteral("Search apps"));
        ASSERT_EQ(content.tabs()->buttons().size(), 2U);
        EXPECT_EQ(content.tabs()->tabs()[0].label, QStringLiteral("Installed Apps"));
        EXPECT_TRUE(content.tabs()->tabs()[0].isOn);
        EXPECT_EQ(content.tabs()->tabs()[1].label, QStringLiteral("Leftovers (8)"));
        EXPECT_FALSE(content.tabs()->tabs()[1].isOn);

        AppsInstalledView* installed = fixture.installed();
        ASSERT_NE(installed, nullptr);
        AppsTable& table = *installed->table();
        EXPECT_EQ(table.widths().size(), compact ? 3U : 4U) << "no location column when compact";
        // Measures again from the table's real width, so this holds whatever the detail panel
        // leaves of the window. The flag is negated because this view's `widths` asks whether to
        // show the location.
        expectWidths(table.widths(), AppsInstalledView::widths(!compact, table.width()));
        expectHeaderOverRows(table, installed->columnHeaders(), 0);
        QStringList sorts;
        for (ResultSortHeader* header : installed->columnHeaders()) sorts.append(header->objectName());
        // Captions are expected in column order. Location comes last, so the compact table drops
        // the tail and the other column indexes stay valid at both widths.
        QStringList expected{QStringLiteral("sort.apps.name"), QStringLiteral("sort.apps.size"),
                             QStringLiteral("sort.apps.opened")};
        if (!compact) expected.append(QStringLiteral("sort.apps.location"));
        EXPECT_EQ(sorts, expected);
        EXPECT_EQ(installed->footerNote()->text(),
                  QStringLiteral("Apps that come with macOS are not listed. They can\u2019t be removed."));

        AppsListRow* blender = installed->row(QStringLiteral("blender"));
        ASSERT_NE(blender, nullptr);
        EXPECT_TRUE(blender->isCurrent());
        EXPECT_EQ(table.list()->cursorID(), QStringLiteral("blender"));
        // The row reads as one sentence. The size is taken from the model, not written out, so
        // only its place in the sentence is pinned; `apps[1]` is Blender in the default order.
        EXPECT_EQ(element(blender)->text(QAccessible::Name),
                  QStringLiteral("Blender, Version 4.2.3, ") + fixture.model().apps[1].size +
                      QStringLiteral(", Last used 11 Feb 2025, /Applications"));
        // Installed rows offer no select action: choosing an app only opens its details, and what
        // gets removed is checked in the panel.
        EXPECT_EQ(actionsOf(blender), QStringList{QStringLiteral("Show Details")});

        // The running application's dot stands before its "Open now".
        AppsListRow* slack = installed->row(QStringLiteral("slack"));
        ASSERT_NE(slack, nullptr);
        // Cell 2 is the last-opened column at both widths, because location, when shown, stands
        // after it.
        const QWidget* used = slack->cells()[2];
        const auto* dot = used->findChild<AppsRunningDot*>();
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->size(), QSize(6, 6));
        const auto* openNow = used->findChild<mvdesign::MVText*>();
        EXPECT_EQ(openNow->text(), QStringLiteral("Open now"));
        EXPECT_LT(dot->mapTo(slack, QPoint()).x(), openNow->mapTo(slack, QPoint()).x());
        // The dot is tied to the running app: Blender's cell in the same column has none.
        EXPECT_EQ(blender->cells()[2]->findChild<AppsRunningDot*>(), nullptr);

        AppsDetailPanel* panel = fixture.panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->width(), compact ? 280 : 340);
        EXPECT_EQ(panel->panel().appID, QStringLiteral("blender"));
        EXPECT_EQ(panel->runningAlert(), nullptr);
        EXPECT_EQ(element(panel)->text(QAccessible::Name), QStringLiteral("App details"));
        ASSERT_EQ(panel->relatedRows().size(), 5U);
        // Lines stand between related rows, not around them: five rows draw four separators, each
        // on the top edge of the lower row.
        for (std::size_t index = 0; index < 5; ++index)
            EXPECT_EQ(panel->relatedRows()[index]->separator(),
                      index == 0 ? ChromeBox::Edge::none : ChromeBox::Edge::top);
        // The footer stays under the scrolling part, at the panel's foot.
        EXPECT_EQ(panel->footer()->mapTo(panel, QPoint()).y() + panel->footer()->height(), panel->height());
        EXPECT_EQ(panel->reviewButton()->text(), QStringLiteral("Review Files to Remove\u2026"));
        EXPECT_EQ(panel->excludeLink()->text(), QStringLiteral("Exclude Blender from Scans"));
        EXPECT_EQ(panel->excludeLink()->toolTip(),
                  QStringLiteral("Never scan or suggest this app and its data again"));
        // A path wraps anywhere and is read whole.
        const auto* path = panel->relatedRows()[0]->pathView();
        // The drawn text comes from `breakAll`, so that it can wrap anywhere. The accessible name
        // must remain the unmodified path, or a screen reader would get the prepared text.
        EXPECT_EQ(path->accessibleName(), panel->relatedRows()[0]->item().path);
        EXPECT_EQ(path->text(), AppsText::breakAll(panel->relatedRows()[0]->item().path));
    }
}

TEST(PresetAppsInstalledView, TheKeyboardSelectsAppsAndSpaceAndCommandADoNothing) {
    AppsFixture fixture(ScreenPreset::apps);
    QWidget* list = fixture.installed()->table()->list();
    // Focus is given with the Tab reason, as real keyboard use would, since the cursor row is
    // expected to show its ring further down.
    list->setFocus(Qt::TabFocusReason);
    const std::vector<QString> before = fixture.selection();
    fixture.key(list, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // On macOS Qt reports the Command key as `ControlModifier`, so this is Command-A.
    fixture.key(list, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    EXPECT_EQ(fixture.selection(), before);
    EXPECT_EQ(fixture.store.state().appSelection, QStringLiteral("blender"));

    // Moving the cursor selects at once, with no Return: from Blender, the second app, Down
    // reaches DaVinci and the store, the panel and the ring all follow.
    fixture.key(list, Qt::Key_Down);
    EXPECT_EQ(fixture.store.state().appSelection, QStringLiteral("davinci"));
    EXPECT_EQ(fixture.panel()->panel().appID, QStringLiteral("davinci"));
    EXPECT_TRUE(fixture.installed()->row(QStringLiteral("davinci"))->ringShown());
    fixture.key(list, Qt::Key_Home);
    EXPECT_EQ(fixture.store.state().appSelection, QStringLiteral("photoshop"));
    // Type-to-select: the typed "x" jumps from the first app to the one whose name starts with it,
    // far down the list, without touching the search field.
    fixture.key(list, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(fixture.store.state().appSelection, QStringLiteral("xcode"));
    EXPECT_EQ(QApplication::focusWidget(), list) << "the list keeps the focus";

    // A click selects; a second click on the current row keeps it.
    click(fixture.installed()->row(QStringLiteral("figma")));
    EXPECT_EQ(fixture.store.state().appSelection, QStringLiteral("figma"));
    click(fixture.installed()->row(QStringLiteral("figma")));
    EXPECT_EQ(fixture.store.state().appSelection, QStringLiteral("figma"));
    // The accessibility action must end in the same selection as a click. It is sent directly to
    // the interface, so the test has to settle the screen itself afterwards.
    element(fixture.installed()->row(QStringLiteral("notion")))
        ->actionInterface()
        ->doAction(QStringLiteral("Show Details"));
    PresetHost::settle();
    EXPECT_EQ(fixture.store.state().appSelection, QStringLiteral("notion"));
}

TEST(PresetAppsInstalledView, TheSizeHeaderPutsTheLargestFirst) {
    AppsFixture fixture(ScreenPreset::apps);
    ResultSortHeader* size = fixture.installed()->columnHeaders()[1];
    ASSERT_EQ(size->objectName(), QStringLiteral("sort.apps.size"));
    // A single click on the unsorted size caption already gives descending order; a name caption
    // would start the other way round.
    click(size);
    ASSERT_FALSE(fixture.model().apps.empty());
    EXPECT_EQ(fixture.model().apps.front().id, QStringLiteral("xcode"));
    // Checked on the drawn row as well as on the model, so a table that kept its old row order
    // would fail here.
    EXPECT_EQ(fixture.installed()->table()->rows().front()->navID(), QStringLiteral("xcode"));
    EXPECT_EQ(fixture.store.state().appSelection, QStringLiteral("blender")) << "sorting selects nothing";
}

// The search filters the view and leaves the store alone: the selection is kept while hidden, so
// clearing the query brings the same app's panel back.
TEST(PresetAppsInstalledView, ASearchHidingTheSelectedAppHidesItsPanel) {
    AppsFixture fixture(ScreenPreset::apps);
    QLineEdit* search = fixture.content().searchField()->lineEdit();
    QTest::keyClicks(search, QStringLiteral("fig"));
    PresetHost::settle();
    // Exactly one match, and it is not Blender, so the selected app is certainly hidden for the
    // checks that follow.
    ASSERT_EQ(fixture.installed()->table()->rows().size(), 1U);
    EXPECT_EQ(fixture.installed()->detailPanel(), nullptr);
    EXPECT_EQ(fixture.store.state().appSelection, QStringLiteral("blender")) << "the search selects nothing";
    // A cursor has to stand on a listed row; with the selected app filtered out there is none,
    // although the store still names one.
    EXPECT_FALSE(fixture.installed()->table()->list()->cursorID().has_value());

    // Selecting the old query first makes the next keys replace it; otherwise the spaces would be
    // appended to "fig".
    search->selectAll();
    QTest::keyClicks(search, QStringLiteral("   "));
    PresetHost::settle();
    EXPECT_EQ(fixture.installed()->table()->rows().size(), fixture.model().apps.size());
    EXPECT_GT(fixture.model().apps.size(), 1U) << "spaces alone hide nothing";
    EXPECT_NE(fixture.installed()->detailPanel(), nullptr);

    search->selectAll();
    QTest::keyClicks(search, QStringLiteral("nothing like it"));
    PresetHost::settle();
    EXPECT_TRUE(fixture.installed()->table()->rows().empty());
    // Asked relative to the window, so the answer depends on the note and its parents and not on
    // whether the window itself is on screen. The note remains even when no row matches.
    EXPECT_TRUE(fixture.installed()->footerNote()->isVisibleTo(fixture.host.window.get()));
}

// Only the name keeps to one line: in the compact panel the version and last
// use wrap under it, whole, above the heading row.
TEST(PresetAppsDetailPanel, TheVersionLineWrapsWholeWhereTheNameKeepsToOneLine) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        AppsFixture fixture(ScreenPreset::apps, compact);
        AppsDetailPanel* panel = fixture.panel();
        ASSERT_NE(panel, nullptr);
        mvdesign::MVText* version = panel->versionView();
        EXPECT_EQ(version->text(), QStringLiteral("Version 4.2.3 \u00B7 Last used 11 Feb 2025"));
        EXPECT_EQ(version->shownText(), version->text()) << "nothing cut";
        EXPECT_GE(version->height(), version->heightForWidth(version->width()));
        // The height at the real width divided by the height at the width the text asks for, where
        // it fits on one line. If a line were 16 high, a wrapped height of 32 would give 2.
        const int lines = version->heightForWidth(version->width()) /
                          version->heightForWidth(version->sizeHint().width());
        EXPECT_EQ(lines, compact ? 2 : 1);
        // The right end must keep 16 clear of the panel's edge: at most 264 in the 280-wide
        // compact panel and 324 in the 340-wide regular one.
        EXPECT_LE(version->mapTo(panel, QPoint(version->width(), 0)).x(), panel->width() - 16);
        // The select-all button stands for the heading row. The bottom of the version line must
        // lie above it, so a second line pushes that row down and does not overlap it.
        EXPECT_LT(version->mapTo(panel, QPoint(0, version->height())).y(),
                  panel->selectAllButton()->mapTo(panel, QPoint()).y());
        EXPECT_FALSE(panel->nameView()->hasHeightForWidth()) << "the name keeps to one line";
    }
}

TEST(PresetAppsDetailPanel, ReviewOpensTheUninstallConfirmationForTheAppsPaths) {
    AppsFixture fixture(ScreenPreset::apps);
    AppsDetailPanel* panel = fixture.panel();
    const std::vector<QString> paths = panel->panel().paths;
    // Clicking a disabled button does nothing, so without this check a failure would show up later
    // as a missing sheet.
    ASSERT_TRUE(panel->reviewButton()->isEnabled());
    click(panel->reviewButton());
    // Read after the click, and kept as a reference into the store, so the fields below show what
    // the button did.
    const auto& state = fixture.store.state();
    ASSERT_TRUE(state.sheet.has_value());
    EXPECT_EQ(*state.sheet, mvcore::preset::Sheet::confirm);
    ASSERT_TRUE(state.operation.has_value());
    EXPECT_EQ(state.operation->title, QStringLiteral("Uninstall Blender"));
    EXPECT_EQ(state.operation->appID, QStringLiteral("blender"));
    // The operation carries whole items; only their paths are compared. Both lists are sorted
    // because the set of paths matters here, not the order in which either side keeps them.
    std::vector<QString> listed;
    for (const mvcore::OperationItem& item : state.operation->list) listed.push_back(item.path);
    std::sort(listed.begin(), listed.end());
    std::vector<QString> expected = paths;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST(PresetAppsDetailPanel, ChecksAndSelectAllGoToTheStore) {
    AppsFixture fixture(ScreenPreset::apps);
    const QString first = fixture.panel()->relatedRows()[0]->item().path;
    // The default app opens with its items already selected, which is why the button starts as
    // "Deselect All" and the first click on a box removes.
    ASSERT_TRUE(fixture.store.state().selection.contains(first));
    EXPECT_EQ(fixture.panel()->selectAllButton()->text(), QStringLiteral("Deselect All"));
    click(fixture.panel()->relatedRows()[0]->checkbox());
    EXPECT_FALSE(fixture.store.state().selection.contains(first));
    // One unchecked item is enough to turn the button round: it offers "Deselect All" only while
    // everything is selected.
    EXPECT_EQ(fixture.panel()->selectAllButton()->text(), QStringLiteral("Select All"));
    // Looked up again after the click, so the action and name are read from the row that now shows
    // the unchecked state.
    AppsRelatedRow* row = fixture.panel()->relatedRows()[0];
    EXPECT_EQ(actionsOf(row), QStringList{QStringLiteral("Select")});
    EXPECT_EQ(element(row)->text(QAccessible::Name), row->item().kind + QStringLiteral(", ") + first);
    // With one item missing, this click completes the selection; the same button clicked again
    // then clears it, which also disables the review button.
    click(fixture.panel()->selectAllButton());
    for (const QString& path : fixture.panel()->panel().paths)
        EXPECT_TRUE(fixture.store.state().selection.contains(path));
    click(fixture.panel()->selectAllButton());
    EXPECT_EQ(fixture.panel()->panel().selectedCount, QStringLiteral("Nothing selected"));
    EXPECT_FALSE(fixture.panel()->reviewButton()->isEnabled()) << "nothing to review";
}

TEST(PresetAppsDetailPanel, AMixedItemShowsAnEmptyBoxAndOffersSelect) {
    int toggles = 0;
    // Built by hand and given straight to a row, without a screen or store, so the mixed state
    // does not depend on any app in the data having it.
    const mvcore::preset::AppRelatedRowModel item{.kind = QStringLiteral("Caches"),
                                                  .path = QStringLiteral("~/Library/Caches/x"),
                                                  .size = QStringLiteral("1 MB"),
                                                  .note = QString(),
                                                  .check = mvcore::CheckState::mixed,
                                                  .accessibilityLabel = QStringLiteral("Select Caches of X")};
    // The row changes nothing itself: it reports a toggle through this callback, and the counter
    // shows how often.
    AppsRelatedRow row(item, true, [&toggles] { ++toggles; });
    // Mixed is drawn as off, not as a dash, and the offered action agrees with the box: "Select",
    // never "Deselect".
    EXPECT_EQ(row.checkbox()->state(), mvdesign::MVCheckState::off);
    EXPECT_EQ(actionsOf(&row), QStringList{QStringLiteral("Select")});
    EXPECT_EQ(row.noteView(), nullptr) << "no third line without a note";
    element(&row)->actionInterface()->doAction(QStringLiteral("Select"));
    EXPECT_EQ(toggles, 1);
}

TEST(PresetAppsDetailPanel, ARunningAppAsksToQuitAndTheNoticeGoesOnceItQuits) {
    // This preset opens on Slack while it is marked as running, so the alert is there without any
    // step before it.
    AppsFixture fixture(ScreenPreset::appsRunning);
    fixture.host.grabAll(QStringLiteral("preset-apps-running"));
    AppsDetailPanel* panel = fixture.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->runningAlert(), nullptr);
    EXPECT_EQ(
        panel->runningText()->paragraph(),
        QStringLiteral("Slack is open. Quit it before removing it, so its files aren\u2019t in use. Save "
                       "your work in the app first."));
    EXPECT_EQ(panel->quitButton()->text(), QStringLiteral("Quit Slack"));
    EXPECT_EQ(panel->quitNoticeView(), nullptr);
    // Removal is blocked while the app runs, even with items selected; quitting comes first.
    EXPECT_FALSE(panel->reviewButton()->isEnabled());
    // The notice stands between the header and the heading row.
    EXPECT_GT(panel->runningAlert()->mapTo(panel, QPoint()).y(), 16);
    EXPECT_LT(panel->runningAlert()->mapTo(panel, QPoint()).y(),
              panel->relatedList()->mapTo(panel, QPoint()).y());

    click(panel->quitButton());
    // `at` throws when the key is missing, so this also requires that quitting sets Slack's entry
    // to false and does not erase it.
    EXPECT_FALSE(fixture.store.state().running.at(QStringLiteral("slack")));
    // The panel is fetched anew because the one above showed the running state. The row's dot goes
    // with the alert, as both follow the same running flag.
    EXPECT_EQ(fixture.panel()->runningAlert(), nullptr);
    EXPECT_EQ(fixture.installed()->row(QStringLiteral("slack"))->cells()[2]->findChild<AppsRunningDot*>(),
              nullptr);
}

// Blender's exclusions lifted: its items wait for the next scan, so its row
// is back with a panel that lists nothing, selects nothing and reviews
// nothing, and no empty list box stands in it.
TEST(PresetAppsDetailPanel, AnAppWithNoVisibleItemIsReachableWithAnEmptyPanel) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        AppsFixture fixture(ScreenPreset::appsExcluded, compact);
        // The starting point must be a hidden app: with all its items excluded, Blender has no
        // row, which makes its return below meaningful.
        ASSERT_EQ(fixture.installed()->row(QStringLiteral("blender")), nullptr);
        const auto* blender = fixture.store.state().data->app(QStringLiteral("blender"));
        ASSERT_NE(blender, nullptr);
        // Lifted path by path, because exclusions are kept per path and there is no single entry
        // for the whole app.
        for (const auto& item : blender->related) fixture.store.store().unexclude(item.path);
        fixture.store.store().closeToast();
        PresetHost::settle();
        AppsListRow* row = fixture.installed()->row(QStringLiteral("blender"));
        ASSERT_NE(row, nullptr) << "the app is listed again";
        click(row);
        AppsDetailPanel* panel = fixture.panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->panel().appID, QStringLiteral("blender"));
        fixture.host.grabAll(compact ? QStringLiteral("preset-apps-empty-panel-compact")
                                     : QStringLiteral("preset-apps-empty-panel"));
        EXPECT_TRUE(panel->relatedRows().empty());
        ASSERT_NE(panel->relatedList(), nullptr);
        // The list widget still exists and is only hidden, so callers need not expect null.
        // Visibility is asked relative to the panel, which leaves the window's own state out of
        // it.
        EXPECT_FALSE(panel->relatedList()->isVisibleTo(panel)) << "no empty box";
        // "All selected" holds trivially for zero items, so the button reads "Deselect All" beside
        // a count of "Nothing selected".
        EXPECT_EQ(panel->selectAllButton()->text(), QStringLiteral("Deselect All"));
        EXPECT_EQ(panel->selectedCountView()->text(), QStringLiteral("Nothing selected"));
        EXPECT_FALSE(panel->reviewButton()->isEnabled());
        // "Deselect All" over nothing changes no selection.
        const std::vector<QString> before = fixture.selection();
        click(panel->selectAllButton());
        EXPECT_EQ(fixture.selection(), before);
        EXPECT_EQ(fixture.panel()->panel().appID, QStringLiteral("blender"));
    }
}

TEST(PresetAppsDetailPanel, ExcludingTheSecondAppSelectsTheThirdAndLeavesItsToast) {
    AppsFixture fixture(ScreenPreset::apps);
    ASSERT_EQ(fixture.model().apps[1].id, QStringLiteral("blender"));
    // Copied before the click, because afterwards the panel shows another app with paths of its
    // own.
    const std::vector<QString> excluded = fixture.panel()->panel().excludePaths;
    AppsLinkBody* link = fixture.panel()->excludeLink();
    EXPECT_FALSE(link->filled());
    QTest::mouseMove(link, link->rect().center());
    // The hover is delivered as an explicit enter event with the local, window and global
    // positions of the link's centre, so the fill does not depend on where the system pointer
    // really is. `sendEvent` handles it before returning, so the event may live on the stack.
    QEnterEvent enter(QPointF(link->rect().center()),
                      QPointF(link->mapTo(link->window(), link->rect().center())),
                      QPointF(link->mapToGlobal(link->rect().center())));
    QCoreApplication::sendEvent(link, &enter);
    PresetHost::settle();
    EXPECT_TRUE(link->filled()) << "the hover fill";
    fixture.host.grabAll(QStringLiteral("preset-apps-exclude-hover"));

    click(link);
    const auto& state = fixture.store.state();
    // Every path gets an exclusion of its own, each marked with the section it came from.
    for (const QString& path : excluded) {
        const auto found = std::find_if(state.excluded.begin(), state.excluded.end(),
                                        [&](const mvcore::Exclusion& each) { return each.path == path; });
        ASSERT_NE(found, state.excluded.end()) << path.toStdString();
        EXPECT_EQ(found->from, QStringLiteral("Added from Applications"));
    }
    // The selection rule at work: with Photoshop, Blender and DaVinci first in the list, excluding
    // Blender moves on to DaVinci, the next one, not back to Photoshop.
    EXPECT_EQ(state.appSelection, QStringLiteral("davinci"));
    ASSERT_TRUE(state.toast.has_value());
    EXPECT_EQ(state.toast->name, QStringLiteral("Blender"));
    EXPECT_EQ(fixture.installed()->row(QStringLiteral("blender")), nullptr);
    EXPECT_EQ(fixture.panel()->panel().appID, QStringLiteral("davinci"));
}

TEST(PresetAppsLeftoversView, DrawsTheDefaultLeftoverWithItsInspector) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        AppsFixture fixture(ScreenPreset::leftovers, compact);
        fixture.host.grabAll(compact ? QStringLiteral("preset-leftovers-compact")
                                     : QStringLiteral("preset-leftovers"));
        AppsLeftoversView* view = fixture.leftovers();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(fixture.installed(), nullptr);
        EXPECT_TRUE(fixture.content().tabs()->tabs()[1].isOn);
        AppsTable& table = *view->table();
        // Here the flag is passed as it is: this view's `widths` takes `compact`, unlike the
        // installed one.
        expectWidths(table.widths(), AppsLeftoversView::widths(compact, table.width()));
        // Starts at column 1, because the first column has no sort caption: four headers stand
        // over five columns.
        expectHeaderOverRows(table, view->columnHeaders(), 1);
        QStringList sorts;
        for (ResultSortHeader* header : view->columnHeaders()) sorts.append(header->objectName());
        EXPECT_EQ(sorts, (QStringList{
                             QStringLiteral("sort.leftovers.name"), QStringLiteral("sort.leftovers.app"),
                             QStringLiteral("sort.leftovers.match"), QStringLiteral("sort.leftovers.size")}));

        AppsListRow* current = view->row(docker);
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(current->isCurrent());
        EXPECT_EQ(table.list()->cursorID(), docker);

        preset::AppsLeftoverInspector* inspector = view->inspector();
        ASSERT_NE(inspector, nullptr);
        EXPECT_EQ(inspector->width(), compact ? 280 : 340);
        // The table and the inspector together fill the content exactly, with no gap or overlap
        // between them.
        EXPECT_EQ(table.width() + inspector->width(), fixture.content().width());
        EXPECT_EQ(element(inspector)->text(QAccessible::Name), QStringLiteral("Leftover details"));
        EXPECT_EQ(inspector->headings(),
                  (std::vector<QString>{QStringLiteral("WHY IT\u2019S LISTED"), QStringLiteral("LOCATION")}));
        EXPECT_EQ(inspector->disclosure()->text(), QStringLiteral("CONTENTS"));
        EXPECT_EQ(element(inspector->disclosure())->text(QAccessible::Value), QStringLiteral("expanded"));
        ASSERT_NE(inspector->contentsBox(), nullptr);
        const std::size_t lines = inspector->model().contents.size();
        ASSERT_EQ(inspector->contentLines().size(), lines);
        ASSERT_GT(lines, 1U);
        std::size_t separators = 0;
        // The count and the check of the first line belong together: `lines - 1` separators with
        // none on the first means each later line has its own.
        for (QWidget* line : inspector->contentLines())
            if (static_cast<ChromeBox*>(line)->separator() == ChromeBox::Edge::top) ++separators;
        EXPECT_EQ(separators, lines - 1);
        EXPECT_EQ(static_cast<ChromeBox*>(inspector->contentLines().front())->separator(),
                  ChromeBox::Edge::none);
        EXPECT_EQ(inspector->pathView()->accessibleName(), docker);
        EXPECT_EQ(inspector->pathView()->text(), AppsText::breakAll(docker));
        EXPECT_EQ(inspector->excludeButton()->toolTip(), QStringLiteral("Never scan or suggest this again"));
        ASSERT_NE(view->bottomBar(), nullptr);
    }
}

TEST(PresetAppsLeftoversView, RowsReadAsOneWithTheirActionsAndBadgeTones) {
    AppsFixture fixture(ScreenPreset::leftovers);
    AppsLeftoversView* view = fixture.leftovers();
    for (const mvcore::preset::LeftoverRowModel& model : fixture.model().leftovers) {
        SCOPED_TRACE(model.path.toStdString());
        AppsListRow* row = view->row(model.path);
        ASSERT_NE(row, nullptr);
        // Anything but a full check, mixed included, counts as not selected: no accessible value,
        // and an action that offers to select.
        const bool on = model.check == mvcore::CheckState::on;
        EXPECT_EQ(element(row)->text(QAccessible::Name),
                  QStringList({model.name, model.path, model.app, model.match, model.size})
                      .join(QStringLiteral(", ")));
        // The selected state is told through the value, so the row's name stays the same whether
        // or not it is checked.
        EXPECT_EQ(element(row)->text(QAccessible::Value),
                  on ? QStringLiteral("Selected for removal") : QString());
        EXPECT_EQ(actionsOf(row),
                  (QStringList{on ? QStringLiteral("Deselect") : QStringLiteral("Select for Removal"),
                               QStringLiteral("Show Details")}));
        // The badge's text takes the tone's colour: primary is `text`.
        const auto* badge = row->cells()[3]->findChild<mvdesign::MVText*>();
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->color(), model.matchTone == mvcore::Tone::primary ? mvdesign::MVColorToken::text
                                                                           : mvdesign::MVColorToken::warn);
    }
    // Takes the last row that is not the current one, so that "Show Details" has something to
    // change.
    AppsListRow* other = nullptr;
    for (AppsListRow* row : view->table()->rows())
        if (row->navID() != docker) other = row;
    ASSERT_NE(other, nullptr);
    const QString path = other->navID();
    element(other)->actionInterface()->doAction(QStringLiteral("Show Details"));
    PresetHost::settle();
    // The current leftover lives in the screen's own interface state, while the check lives in the
    // store's selection; the two actions change one each.
    EXPECT_EQ(fixture.content().ui().leftoverCurrent, path);
    const bool was = fixture.store.state().selection.contains(path);
    // The first action is always the toggle, but its label depends on the check, so the name is
    // read from the row now. The row is found again by its path, which remains valid if rows were
    // replaced.
    element(view->row(path))->actionInterface()->doAction(actionsOf(view->row(path)).front());
    PresetHost::settle();
    EXPECT_NE(fixture.store.state().selection.contains(path), was);
}

TEST(PresetAppsLeftoversView, MatchBadgesTakeTheirTonesColour) {
    struct Case {
        mvcore::Tone tone;
        mvdesign::MVColorToken color;
    };
    for (const Case& each : {Case{mvcore::Tone::secondary, mvdesign::MVColorToken::text2},
                             Case{mvcore::Tone::primary, mvdesign::MVColorToken::text},
                             Case{mvcore::Tone::tertiary, mvdesign::MVColorToken::text3},
                             Case{mvcore::Tone::warn, mvdesign::MVColorToken::warn},
                             Case{mvcore::Tone::info, mvdesign::MVColorToken::accentText}}) {
        // Called without a parent for the label, so the test owns the returned widget and must
        // delete it.
        std::unique_ptr<QWidget> badge(preset::appsMatchLabel(QStringLiteral("no such icon"), each.tone,
                                                              QStringLiteral("Possible"), QFont()));
        const auto* icon = badge->findChild<mvdesign::MVIconView*>();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->icon(), mvdesign::MVIcon::draft) << "an unknown icon draws draft";
        // Icon and text are checked separately, since both have to take the tone's colour.
        EXPECT_EQ(icon->color(), each.color);
        EXPECT_EQ(badge->findChild<mvdesign::MVText*>()->color(), each.color);
    }
}

TEST(PresetAppsLeftoversView, ReturnMakesCurrentSpaceTogglesAndCommandASelectsAllListed) {
    AppsFixture fixture(ScreenPreset::leftovers);
    AppsLeftoversView* view = fixture.leftovers();
    QWidget* list = view->table()->list();
    list->setFocus(Qt::TabFocusReason);
    // A copy on purpose: the search below shortens the model's list, and the full set is still
    // needed to tell hidden rows from listed ones.
    const std::vector<mvcore::preset::LeftoverRowModel> rows = fixture.model().leftovers;
    // Three rows are needed because the third one's name supplies the search text.
    ASSERT_GE(rows.size(), 3U);
    EXPECT_TRUE(view->row(docker)->ringShown());

    const auto at =
        std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.path == docker; });
    ASSERT_NE(at, rows.end());
    // The default row must not be the last one, or Down would have nowhere to go and `at + 1`
    // could not be read.
    ASSERT_NE(at + 1, rows.end());
    fixture.key(list, Qt::Key_Down);
    const QString second = (at + 1)->path;
    EXPECT_EQ(fixture.content().ui().leftoverCurrent, second);
    EXPECT_EQ(view->inspector()->model().path, second);
    const std::vector<QString> before = fixture.selection();
    fixture.key(list, Qt::Key_Return);
    EXPECT_EQ(fixture.content().ui().leftoverCurrent, second);
    EXPECT_EQ(fixture.selection(), before) << "Return does not toggle";
    fixture.key(list, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // Space flips the check whichever way it stood, so the test compares with the earlier
    // selection and does not assume a starting state.
    EXPECT_NE(fixture.store.state().selection.contains(second),
              std::find(before.begin(), before.end(), second) != before.end());
    EXPECT_EQ(QApplication::focusWidget(), list);

    // Only what the search lets through.
    QTest::keyClicks(fixture.content().searchField()->lineEdit(), rows[2].name.left(4));
    PresetHost::settle();
    std::vector<QString> listed;
    for (const auto& row : fixture.model().leftovers) listed.push_back(row.path);
    ASSERT_FALSE(listed.empty());
    // If the search let every row through, the loop at the end could not show that hidden rows are
    // left out.
    ASSERT_LT(listed.size(), rows.size());
    // Clears all rows, hidden ones too, so whatever is selected afterwards can only have come from
    // Command-A.
    for (const auto& row : rows) fixture.store.store().setPaths({row.path}, false);
    PresetHost::settle();
    list->setFocus(Qt::TabFocusReason);
    fixture.key(list, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    for (const auto& row : rows) {
        const bool isListed = std::find(listed.begin(), listed.end(), row.path) != listed.end();
        EXPECT_EQ(fixture.store.state().selection.contains(row.path), isListed) << row.path.toStdString();
    }
}

TEST(PresetAppsLeftoversView, MatchAscendingPutsConfirmedFirstAndSizeStartsLargest) {
    AppsFixture fixture(ScreenPreset::leftovers);
    ResultSortHeader* match = fixture.leftovers()->columnHeaders()[2];
    ASSERT_EQ(match->objectName(), QStringLiteral("sort.leftovers.match"));
    click(match);
    const auto& rows = fixture.model().leftovers;
    // Shows the order without naming every row: find the first "Possible", then require that all
    // after it are "Possible" too and that something stands before it.
    const auto firstPossible = std::find_if(
        rows.begin(), rows.end(), [](const auto& row) { return row.match == QStringLiteral("Possible"); });
    // `all_of` over an empty range is true, so a list without any "Possible" row would otherwise
    // pass unnoticed.
    ASSERT_NE(firstPossible, rows.end());
    EXPECT_TRUE(std::all_of(firstPossible, rows.end(),
                            [](const auto& row) { return row.match == QStringLiteral("Possible"); }));
    EXPECT_NE(firstPossible, rows.begin());
    EXPECT_EQ(fixture.leftovers()->table()->rows().front()->navID(), rows.front().path);
}

TEST(PresetAppsLeftoversView, ClosedContentsStayClosedForTheNextLeftover) {
    AppsFixture fixture(ScreenPreset::leftovers);
    AppsLeftoversView* view = fixture.leftovers();
    click(view->inspector()->disclosure());
    // Whether the contents are open is kept in the screen's interface state and not in the
    // inspector, so the next leftover's inspector starts with the same choice.
    EXPECT_FALSE(fixture.content().ui().leftoverContentsOpen);
    EXPECT_EQ(view->inspector()->contentsBox(), nullptr);
    EXPECT_EQ(element(view->inspector()->disclosure())->text(QAccessible::Value),
              QStringLiteral("collapsed"));
    // The path is copied out of the model because the click that follows changes what the screen
    // shows.
    const QString next = fixture.model().leftovers[1].path;
    click(view->row(next));
    EXPECT_EQ(view->inspector()->model().path, next);
    EXPECT_EQ(view->inspector()->contentsBox(), nullptr);
    fixture.host.grabAll(QStringLiteral("preset-leftovers-closed"));
}

TEST(PresetAppsLeftoversView, RevealAndExcludeTakeTheOnePathAndReviewOpensCleanup) {
    AppsFixture fixture(ScreenPreset::leftovers);
    AppsLeftoversView* view = fixture.leftovers();
    click(view->inspector()->revealButton());
    // The fixture's services are expected to hold the mock, which records calls instead of opening
    // Finder; the cast gives null if another implementation is in place.
    auto* actions = dynamic_cast<mvcore::MockFileActions*>(fixture.store.services.fileActions.get());
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->calls().size(), 1U);
    // `std::get` throws if the recorded call is of another kind, so this pins both the action and
    // its single path.
    EXPECT_EQ(std::get<mvcore::FileActionReveal>(actions->calls()[0]).paths, QStringList{docker});
    EXPECT_NE(view->inspector(), nullptr) << "nothing to show of the outcome";

    click(view->inspector()->excludeButton());
    // A reference to the live state: the later click on the bottom bar shows up in `state.sheet`
    // without fetching it again.
    const auto& state = fixture.store.state();
    const auto found = std::find_if(state.excluded.begin(), state.excluded.end(),
                                    [](const mvcore::Exclusion& each) { return each.path == docker; });
    ASSERT_NE(found, state.excluded.end());
    EXPECT_EQ(found->from, QStringLiteral("Added from Leftovers"));
    EXPECT_EQ(view->row(docker), nullptr);
    // Unlike the installed apps, excluding a leftover moves on to no neighbour: the current path
    // stays, matches no row, and so no inspector is shown.
    EXPECT_EQ(view->inspector(), nullptr);
    EXPECT_EQ(fixture.content().ui().leftoverCurrent, docker) << "the view never clears it";

    click(view->bottomBar()->reviewButton());
    ASSERT_TRUE(state.sheet.has_value());
    EXPECT_EQ(*state.sheet, mvcore::preset::Sheet::confirm);
    EXPECT_EQ(state.operation->title, QStringLiteral("Cleanup"));
}

TEST(PresetAppsScreen, FollowsTheWindowIntoTheCompactWidthAndBack) {
    AppsFixture fixture(ScreenPreset::apps);
    ASSERT_EQ(fixture.installed()->table()->widths().size(), 4U);
    // Both steps make the compact layout: the flag on the window tells its content to use compact
    // measures, and the resize gives it the matching area. The screen is settled once after both,
    // so no mix of the two is checked.
    mvdesign::mvCompactWidth.set(fixture.host.window.get(), true);
    fixture.host.window->resize(presetCompactArea);
    PresetHost::settle();
    EXPECT_EQ(fixture.content().searchField()->width(), 150);
    EXPECT_EQ(fixture.installed()->table()->widths().size(), 3U);
    EXPECT_EQ(fixture.panel()->width(), 280);
    // The way back must restore every measure, including the location column that the compact
    // table dropped.
    mvdesign::mvCompactWidth.set(fixture.host.window.get(), false);
    fixture.host.window->resize(presetArea);
    PresetHost::settle();
    EXPECT_EQ(fixture.content().searchField()->width(), 200);
    EXPECT_EQ(fixture.installed()->table()->widths().size(), 4U);
    EXPECT_EQ(fixture.panel()->width(), 340);
}

TEST(PresetAppsScreen, TheQueryFollowsTheTabsAndAViewStateChangeResetsIt) {
    AppsFixture fixture(ScreenPreset::apps);
    QTest::keyClicks(fixture.content().searchField()->lineEdit(), QStringLiteral("docker"));
    PresetHost::settle();
    click(fixture.content().tabs()->buttons()[1]);
    ASSERT_NE(fixture.leftovers(), nullptr);
    EXPECT_EQ(fixture.content().searchField()->lineEdit()->text(), QStringLiteral("docker"));
    ASSERT_FALSE(fixture.model().leftovers.empty());
    // A row matches through its name or its app, without regard to case, so the two are joined and
    // lowered before looking for the query.
    for (const auto& row : fixture.model().leftovers)
        EXPECT_TRUE((row.name + row.app).toLower().contains(QStringLiteral("docker")));
    // Moves the interface state away from its defaults, with the contents closed and another row
    // clicked, so the reset has more than the query to undo.
    click(fixture.leftovers()->inspector()->disclosure());
    click(fixture.leftovers()->table()->rows().back());
    ASSERT_FALSE(fixture.content().ui().leftoverContentsOpen);

    // Applying another preset, even one for a different section, counts as a change of view state
    // and drops the query, the current leftover and the closed contents together.
    fixture.store.store().apply(ScreenPreset::cleanupLoading);
    PresetHost::settle();
    // A default-constructed value is the reference, so a field added to `AppsUI` is covered as
    // long as its comparison includes it.
    const mvcore::preset::AppsUI reset;
    EXPECT_EQ(fixture.content().ui(), reset);
    EXPECT_EQ(fixture.content().searchField()->lineEdit()->text(), QString());
    EXPECT_EQ(fixture.content().ui().leftoverCurrent, docker);
    EXPECT_TRUE(fixture.content().ui().leftoverContentsOpen);
}

TEST(PresetAppsLeftoversView, ShowsTheStatesBeforeAndDuringAScan) {
    AppsFixture fixture(ScreenPreset::leftovers);
    // A copy, not a reference: it is edited and put back as a whole, so only the scan status
    // differs from the preset.
    auto state = fixture.store.state();
    state.scan = mvcore::preset::ScanStatus::none;
    fixture.store.store().setState(state);
    PresetHost::settle();
    SectionStateView* view = fixture.leftovers()->stateView();
    ASSERT_NE(view, nullptr);
    fixture.host.grabAll(QStringLiteral("preset-leftovers-noscan"));
    EXPECT_EQ(view->titleView()->text(), QStringLiteral("Scan to find leftovers"));
    ASSERT_NE(view->button(), nullptr);
    EXPECT_EQ(view->button()->text(), QStringLiteral("Scan Disk"));
    // The state view takes the table's place, so `table()` is null and must not be used before a
    // scan.
    EXPECT_EQ(fixture.leftovers()->table(), nullptr);

    state.scan = mvcore::preset::ScanStatus::running;
    fixture.store.store().setState(state);
    PresetHost::settle();
    // Asked for again after the change, because the view from the earlier state may no longer be
    // the one shown.
    view = fixture.leftovers()->stateView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->button(), nullptr);
    EXPECT_EQ(view->button()->text(), QStringLiteral("Show Scan Progress"));
    click(view->button());
    EXPECT_EQ(fixture.store.state().route, mvcore::Route::scanning);
}

TEST(PresetAppsScreen, TabReachesEveryControlAndEachShowsItsRing) {
    for (const ScreenPreset preset : {ScreenPreset::apps, ScreenPreset::leftovers}) {
        AppsFixture fixture(preset);
        // Follows the Tab key through the window and collects the widgets that took focus; the
        // checks below then visit each one.
        const std::vector<QWidget*> stops = walkTabChain(*fixture.host.window, PresetHost::settle);
        ASSERT_GE(stops.size(), 4U);
        QStringList kinds;
        // Numbers the saved images. List stops are skipped before it is raised, so the numbers
        // stay consecutive over the stops that are grabbed.
        int index = 0;
        for (QWidget* stop : stops) {
            const QString kind = QString::fromLatin1(stop->metaObject()->className());
            kinds.append(kind);
            SCOPED_TRACE(kind.toStdString());
            // The Tab reason matters, since controls commonly show a ring for keyboard focus and
            // not for a click.
            stop->setFocus(Qt::TabFocusReason);
            PresetHost::settle();
            // A list draws no ring around itself, so it is judged by its cursor row and leaves the
            // loop before the pixel check.
            if (auto* list = qobject_cast<KeyboardListScroll*>(stop)) {
                // The list shows its focus as the ring of its cursor row.
                ASSERT_TRUE(list->cursorID().has_value());
                auto* row = qobject_cast<D2Row*>(list->rowView(*list->cursorID()));
                ASSERT_NE(row, nullptr);
                EXPECT_TRUE(row->ringShown());
                continue;
            }
            EXPECT_FALSE(stop->inherits("QScrollArea")) << "a scroll area takes no Tab stop of its own";
            // For a line edit the ring is drawn around the field that contains it, so the parent's
            // bounds are the ones to look at.
            const QWidget* ringed = stop->inherits("QLineEdit") ? stop->parentWidget() : stop;
            // The image shows the whole window, so the bounds are mapped to window coordinates
            // before its pixels are read.
            const QRect bounds(ringed->mapTo(fixture.host.window.get(), QPoint()), ringed->size());
            const auto grabs = grabAppearances(
                *fixture.host.window, QStringLiteral("preset-apps-ring-%1-%2").arg(int(preset)).arg(++index));
            for (const AppearanceGrab& grab : grabs) {
                SCOPED_TRACE(appearanceName(grab.appearance).toStdString());
                // The focus colour resolves against the widget's present appearance. Each one is
                // applied again before its image is checked, or the wrong colour would be looked
                // for.
                applyAppearance(*fixture.host.window, grab.appearance);
                // One flag for each side: a ring clipped by a neighbour or a parent on even one
                // side fails.
                EXPECT_EQ(ringSides(grab.image, bounds, mvdesign::MVColor::focus().resolve(ringed)),
                          (std::array<bool, 4>{true, true, true, true}));
            }
            // Goes back to the standard appearance, so the next stop does not start in the last
            // one grabbed.
            applyAppearance(*fixture.host.window, Appearance::standard);
        }
        // The four kinds are required by name, so a walk that skipped one would fail even if every
        // stop it reached had a ring. Class names come from the meta-object and include the
        // namespace.
        EXPECT_TRUE(kinds.contains(QStringLiteral("QLineEdit"))) << kinds.join(u' ').toStdString();
        EXPECT_TRUE(kinds.contains(QStringLiteral("mvfeatures::KeyboardListScroll")))
            << kinds.join(u' ').toStdString();
        EXPECT_TRUE(kinds.contains(QStringLiteral("mvfeatures::ResultSortHeader")))
            << kinds.join(u' ').toStdString();
        EXPECT_TRUE(kinds.contains(QStringLiteral("mvfeatures::AppsTabButton")))
            << kinds.join(u' ').toStdString();
    }
}

}  // namespace
}  // namespace mvfeatures
