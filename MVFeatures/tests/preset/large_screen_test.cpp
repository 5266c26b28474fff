// The preset large and old files section over a real preset store: the
// column widths, the sort headers and the store's table sort, the search,
// the filters and the no-results block, the cloud-only file, the row and
// context menus, the drawn file menu and the inspector, drawn in the three
// appearances at the regular and the compact width, and every Tab stop's
// ring.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <algorithm>

#include "MVCore/foundation/FileActions.h"
#include "MVCore/tests/QtPrinting.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/preset/GroupedList.h"
#include "MVFeatures/preset/LargeScreen.h"
#include "MVFeatures/preset/PreviewBox.h"
#include "kit/kit_test_support.h"
#include "preset_focus_rings.h"
#include "preset_screens_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::preset::ScreenPreset;
using preset::LargeColumns;
using preset::LargeContent;
using preset::LargeRow;
using preset::LargeScreen;

// These paths are the keys by which rows, selection, exclusions and recorded file actions are
// compared below. They must match the demo data character for character, with the tilde
// unexpanded.
const QString xcode = QStringLiteral("~/Downloads/Xcode_16.2.xip");
const QString wedding =
    QStringLiteral("~/Library/Mobile Documents/com~apple~CloudDocs/Archive/Wedding_film_2019.mp4");

// Sets up the screen over a preset store and adds short ways to its parts. The accessors look
// things up on each call and cache nothing, because rows, menus and the inspector come and go as
// the state changes; a pointer taken before a change should be fetched again after it.
struct LargeFixture : PresetScreenFixture<LargeScreen> {
    using PresetScreenFixture::PresetScreenFixture;
    LargeContent* content() const { return screen->content(); }
    LargeRow* row(const QString& path) const { return content()->row(path); }
    // Finds a header by object name. It answers nullptr for a column the current width leaves out,
    // such as the kind column at the compact width.
    D2SortHeader* header(const QString& id) const {
        for (D2SortHeader* header : content()->sortHeaders()) {
            if (header->objectName() == id) return header;
        }
        return nullptr;
    }
    // The paths in the order the table shows them, after search, filters and sort, so comparing
    // two lists compares the order as well as the content.
    QStringList paths() const {
        QStringList shown;
        for (const auto& row : content()->shown().model.rows) shown.append(row.path);
        return shown;
    }
    mvcore::MockFileActions& fileActions() const {
        return *dynamic_cast<mvcore::MockFileActions*>(store.services.fileActions.get());
    }
    // Keeps only the exclusions with the given origin text, so entries the demo state brings from
    // elsewhere do not disturb the comparison.
    std::vector<QString> excludedFrom(const QString& from) const {
        std::vector<QString> paths;
        for (const auto& exclusion : store.state().excluded) {
            if (exclusion.from == from) paths.push_back(exclusion.path);
        }
        return paths;
    }
};

// Finds an item by its exact title, or answers nullptr. The second helper does the same for a
// native menu, where separators are actions too but match no title used here.
preset::LargeMenuItem* menuItem(preset::LargePresetMenu* menu, const QString& title) {
    for (preset::LargeMenuItem* item : menu->items()) {
        if (item->text() == title) return item;
    }
    return nullptr;
}

QAction* menuAction(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

// Compares column widths within a hundredth of a point, since the expected shares are rounded. The
// sizes are asserted first because the loop indexes both lists. A failed assertion leaves only
// this helper, and the calling test goes on.
void expectWidths(const std::vector<qreal>& widths, const std::vector<qreal>& expected) {
    ASSERT_EQ(widths.size(), expected.size());
    for (std::size_t index = 0; index < widths.size(); ++index)
        EXPECT_NEAR(widths[index], expected[index], 0.01);
}

TEST(PresetLargeColumns, FractionsShareWhatTheFixedColumnsAndGapsLeave) {
    // At 900 the fixed columns take 14 + 76 + 100 + 100 = 290 and the gaps 96, which leaves 514.
    // The three flexible columns share it as 2.2 to 0.9 to 0.8, so the first gets 514 * 2.2 / 3.9
    // = 289.95.
    expectWidths(LargeColumns::widths(false, 900), {14, 289.95, 118.62, 76, 100, 100, 105.44});
    // Compact has five columns: 14 + 72 + 96 = 182 are fixed and 76 go to the gaps. The remaining
    // 442 are split as 2.5 to 1, giving 315.71 and 126.29.
    expectWidths(LargeColumns::widths(true, 700), {14, 315.71, 72, 96, 126.29});
    // Too narrow: the fractions get nothing, never less; fixed columns stay.
    expectWidths(LargeColumns::widths(false, 300), {14, 0, 0, 76, 100, 100, 0});
    expectWidths(LargeColumns::widths(true, 10), {14, 0, 72, 96, 0});
}

TEST(PresetLargeScreen, ShowsTheTableTheFiltersAndTheInspector) {
    // Both widths run through the same checks, and the trace names the one that failed.
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        LargeFixture fixture(ScreenPreset::large, compact);
        fixture.host.grabAll(compact ? QStringLiteral("preset-large-compact")
                                     : QStringLiteral("preset-large"));
        LargeContent& content = *fixture.content();
        EXPECT_EQ(content.toolbar()->titleView()->text(), QStringLiteral("Large & Old Files"));
        ASSERT_NE(content.searchField(), nullptr);
        EXPECT_EQ(content.searchField()->width(), compact ? 160 : 220);
        EXPECT_EQ(content.filterMenus().size(), 4U);
        // The reset button exists from the start and is only hidden while no filter is set, so it
        // can be asked for its visibility without a null check.
        EXPECT_FALSE(content.resetFiltersButton()->isVisible());
        EXPECT_EQ(content.ageNoteView()->text(),
                  compact ? QStringLiteral("Nothing is preselected")
                          : QStringLiteral("Old doesn\u2019t mean unneeded. Nothing is preselected."));

        QStringList ids;
        for (D2SortHeader* header : content.sortHeaders()) ids.append(header->objectName());
        // The order matters as well as the set. Compact drops the kind and opened columns, which
        // is why the size column has a different index in the two layouts.
        const QStringList regularIDs{"sort.large.name",     "sort.large.kind",   "sort.large.size",
                                     "sort.large.modified", "sort.large.opened", "sort.large.location"};
        const QStringList compactIDs{"sort.large.name", "sort.large.size", "sort.large.modified",
                                     "sort.large.location"};
        EXPECT_EQ(ids, compact ? compactIDs : regularIDs);
        // Only the column sorted by reports a direction; the name header below answers with an
        // empty value, so a screen reader does not hear two sorted columns.
        EXPECT_EQ(fixture.header("sort.large.size")->accessibleValue(), QStringLiteral("Sorted descending"));
        EXPECT_EQ(element(fixture.header("sort.large.size"))->text(QAccessible::Value),
                  QStringLiteral("Sorted descending"));
        EXPECT_EQ(fixture.header("sort.large.name")->accessibleValue(), QString());

        LargeRow* current = fixture.row(xcode);
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(current->isCurrent());
        // The row's cells stand on the columns of the table's width.
        const std::vector<qreal> widths = LargeColumns::widths(compact, content.table()->width());
        // Index 0 is the checkbox and 1 the name. Size follows at 2 in compact, and at 3 in
        // regular because the kind column comes first. The width is cut to whole pixels as the
        // widget's own width is.
        EXPECT_EQ(current->sizeView()->width(), int(widths[compact ? 2 : 3]));
        EXPECT_EQ(element(current)->text(QAccessible::Name), LargeRow::accessibleLabel(current->model()));
        EXPECT_TRUE(element(current)
                        ->text(QAccessible::Name)
                        .startsWith(QStringLiteral("Xcode_16.2.xip, Archive, ")));
        // The named actions mirror the row's menu: the first takes its title from the model, as it
        // changes with the selection, and the second is fixed.
        EXPECT_EQ(element(current)->actionInterface()->actionNames(),
                  (QStringList{current->model().menuSelectLabel, "Exclude from Scans"}));

        ASSERT_NE(content.inspector(), nullptr);
        EXPECT_EQ(content.inspector()->width(), compact ? 248 : 300);
        EXPECT_EQ(content.inspector()->preview()->height(), compact ? 120 : 168);
        EXPECT_EQ(element(content.inspector()->preview())->text(QAccessible::Value),
                  content.inspector()->model().preview);
        EXPECT_EQ(content.inspector()->nameView()->text(), QStringLiteral("Xcode_16.2.xip"));
        EXPECT_EQ(content.inspector()->subtitleView()->text(), QStringLiteral("Archive \u00B7 3.10 GB"));
        EXPECT_EQ(content.drawnMenu(), nullptr);
    }
}

// The table opens sorted by size, descending, before the session holds any sort. The first click
// on that header stores the order as it is shown, and only the second turns it round. Flipping on
// the first click would break the first expectation.
TEST(PresetLargeScreen, TheFirstHeaderClickHandsTheSortToTheSession) {
    LargeFixture fixture(ScreenPreset::large);
    const QStringList bySize = fixture.paths();
    click(fixture.header("sort.large.size"));
    EXPECT_EQ(fixture.header("sort.large.size")->accessibleValue(), QStringLiteral("Sorted descending"));
    ASSERT_TRUE(fixture.store.store().tableSorts().sort(mvcore::ResultTable::large));
    EXPECT_EQ(fixture.paths().first(), bySize.first());
    click(fixture.header("sort.large.size"));
    EXPECT_EQ(fixture.header("sort.large.size")->accessibleValue(), QStringLiteral("Sorted ascending"));
    // Only the first path is compared with the reversed list: the file that stood last by
    // descending size must now lead.
    QStringList reversed = bySize;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(fixture.paths().first(), reversed.first());

    // Another demo state keeps the session's order.
    fixture.store.store().apply(ScreenPreset::largeCloud);
    PresetHost::settle();
    EXPECT_EQ(fixture.header("sort.large.size")->accessibleValue(), QStringLiteral("Sorted ascending"));
}

TEST(PresetLargeScreen, NoResultsAndTheFilters) {
    LargeFixture fixture(ScreenPreset::largeNoresults);
    fixture.host.grabAll(QStringLiteral("preset-large-noresults"));
    LargeContent& content = *fixture.content();
    EXPECT_EQ(content.searchField()->lineEdit()->text(), QStringLiteral("invoice"));
    ASSERT_NE(content.noResultsView(), nullptr);
    EXPECT_EQ(content.noResultsTitleView()->text(), QStringLiteral("No files match \u201Cinvoice\u201D"));
    EXPECT_TRUE(accessibleTexts(content.noResultsView())
                    .contains(QStringLiteral("Check the spelling or search all locations and sizes.")));
    // The no-results block takes the place of the rows only, so the sort headers remain in use
    // above it.
    EXPECT_FALSE(content.sortHeaders().empty()) << "the header stays";

    // Clearing has to reach three places: the stored query, the text in the field and the rows.
    // Leaving one behind would show a full table under a stale search word.
    click(content.clearSearchButton());
    EXPECT_EQ(content.ui().query, QString());
    EXPECT_EQ(content.searchField()->lineEdit()->text(), QString());
    EXPECT_EQ(content.noResultsView(), nullptr);
    EXPECT_FALSE(fixture.paths().isEmpty());

    LargeFilterMenu<int>* kind = content.filterMenus()[1];
    EXPECT_EQ(kind->label(), QStringLiteral("Kind"));
    // The menu's signal is emitted directly, so no popup has to be opened. Option 0 stands for no
    // filter, and option 1 of this menu keeps the videos, as the loop over the rows checks.
    emit kind->optionChosen(1);
    PresetHost::settle();
    EXPECT_EQ(content.ui().filters.at(mvcore::preset::LargeFilterKey::kind), 1);
    EXPECT_TRUE(kind->isActive());
    ASSERT_TRUE(content.resetFiltersButton()->isVisible());
    for (const auto& row : content.shown().model.rows) EXPECT_EQ(row.kind, QStringLiteral("Video"));
    // A second filter is set before the reset, so the button must clear them all and not just the
    // one chosen last. Afterwards each index is back at 0 and the button hides again.
    emit content.filterMenus()[0]->optionChosen(2);
    PresetHost::settle();
    click(content.resetFiltersButton());
    for (const auto& [key, index] : content.ui().filters) EXPECT_EQ(index, 0);
    EXPECT_FALSE(content.resetFiltersButton()->isVisible());
    EXPECT_FALSE(kind->isActive());

    // Typing into the search field narrows the rows at once.
    QTest::keyClicks(content.searchField()->lineEdit(), QStringLiteral("xcode"));
    PresetHost::settle();
    EXPECT_EQ(fixture.paths(), QStringList{xcode});
}

TEST(PresetLargeScreen, TheCloudFileCannotBeSelected) {
    LargeFixture fixture(ScreenPreset::largeCloud);
    fixture.host.grabAll(QStringLiteral("preset-large-cloud"));
    LargeRow* cloud = fixture.row(wedding);
    ASSERT_NE(cloud, nullptr);
    // A file stored only in the cloud shows a dash where the size would stand, in the model and in
    // the cell alike.
    EXPECT_EQ(cloud->model().size, QStringLiteral("-"));
    EXPECT_EQ(cloud->sizeView()->text(), QStringLiteral("-"));
    ASSERT_NE(cloud->badge(), nullptr);
    EXPECT_EQ(cloud->badge()->toolTip(), QStringLiteral("Stored in iCloud only"));
    EXPECT_FALSE(cloud->checkbox()->isDisabled() == false);

    // The caller owns the menu it gets, hence the unique_ptr; nothing in this test would free it
    // otherwise.
    std::unique_ptr<QMenu> context(fixture.content()->contextMenu(cloud->model()));
    ASSERT_NE(menuAction(context.get(), QStringLiteral("Select for Removal")), nullptr);
    EXPECT_FALSE(menuAction(context.get(), QStringLiteral("Select for Removal"))->isEnabled());
    // Five entries and two separators, since QMenu counts separators as actions. The drawn menu
    // counts its five items and two dividers apart.
    EXPECT_EQ(context->actions().size(), 7);
    // This menu is built from the same model entries as the native one, with callbacks that do
    // nothing, to show that both disable the same entry.
    preset::LargePresetMenu drawn(
        cloud->model().menuEntries(), [](mvcore::preset::LargeMenuAction) {}, [] {});
    EXPECT_FALSE(menuItem(&drawn, QStringLiteral("Select for Removal"))->isEnabled());
    EXPECT_FALSE(menuItem(&drawn, QStringLiteral("Select for Removal"))->highlighted());

    // The box, the menu's entry and the named action change nothing.
    menuAction(context.get(), QStringLiteral("Select for Removal"))->trigger();
    // Calling perform goes past the disabled menu entry, so the content has to refuse the
    // selection itself. The named action on the next line is the third way in and must be refused
    // as well.
    fixture.content()->perform(mvcore::preset::LargeMenuAction::toggleSelection, cloud->model());
    element(cloud)->actionInterface()->doAction(QStringLiteral("Select for Removal"));
    PresetHost::settle();
    EXPECT_FALSE(fixture.store.state().selection.contains(wedding));

    preset::LargeInspector* inspector = fixture.content()->inspector();
    ASSERT_NE(inspector, nullptr);
    ASSERT_NE(inspector->note(), nullptr);
    // The info background belongs to the tone of this note; a warning note falls back to the track
    // colour, as the last test shows.
    EXPECT_EQ(inspector->note()->fill(), mvdesign::MVColorToken::infoBg);
}

TEST(PresetLargeScreen, TheDrawnMenuBesideTheCurrentRow) {
    LargeFixture fixture(ScreenPreset::largeMenu);
    fixture.host.grabAll(QStringLiteral("preset-large-menu"));
    preset::LargePresetMenu* menu = fixture.content()->drawnMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(element(menu)->text(QAccessible::Name), QStringLiteral("File actions"));
    EXPECT_EQ(menu->width(), 208);
    EXPECT_EQ(menu->items().size(), 5U);
    EXPECT_EQ(menu->dividerCount(), 2);
    for (preset::LargeMenuItem* item : menu->items()) EXPECT_GE(item->height(), 24);
    LargeRow* row = fixture.row(xcode);
    QWidget* content = menu->parentWidget();
    // The menu hangs on the content widget and not on the row, so the row's corner is mapped into
    // the content first. From there it stands 180 to the right and 26 down.
    EXPECT_EQ(menu->pos(), row->mapTo(content, QPoint(0, 0)) + QPoint(180, 26));
    // Qt paints later children over earlier ones, so being the last child is what puts the menu on
    // top of the rows.
    EXPECT_EQ(content->children().last(), menu) << "drawn above the rows below it";

    // Its exclusion closes it before the store records the path.
    std::optional<QString> menuWhenExcluded = QStringLiteral("unset");
    // The slot reads the interface state at the moment the store reports the change. Looking after
    // the click would only show that the menu closed at some point, not that it closed before the
    // path was recorded.
    QObject::connect(&fixture.store.store(), &mvcore::preset::AppStore::changed, fixture.screen,
                     [&] { menuWhenExcluded = fixture.content()->ui().menu; });
    click(menuItem(menu, QStringLiteral("Exclude from Scans")));
    EXPECT_EQ(menuWhenExcluded, std::nullopt);
    EXPECT_EQ(fixture.content()->drawnMenu(), nullptr);
    EXPECT_EQ(fixture.excludedFrom(QStringLiteral("Added from Large & Old Files")),
              std::vector<QString>{xcode});
}

TEST(PresetLargeScreen, TheDrawnMenuClosesOnAMoveAndAfterAnItem) {
    {
        LargeFixture fixture(ScreenPreset::largeMenu);
        // Picks a row other than the one the menu belongs to: the first, or the second if the
        // first is the Xcode file. A click on it both moves the current row and closes the menu.
        const QString other = fixture.paths().first() == xcode ? fixture.paths()[1] : fixture.paths().first();
        click(fixture.row(other));
        EXPECT_EQ(fixture.content()->drawnMenu(), nullptr);
        EXPECT_EQ(fixture.content()->ui().current, other);
        EXPECT_TRUE(fixture.row(other)->isCurrent());
    }
    {
        LargeFixture fixture(ScreenPreset::largeMenu);
        preset::LargeMenuItem* item = menuItem(fixture.content()->drawnMenu(), QStringLiteral("Copy Path"));
        // A hovered item shows the accent colours.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(item, &enter);
        EXPECT_TRUE(item->highlighted());
        // The item belongs to the menu that this click closes, so it is not touched again
        // afterwards.
        click(item);
        EXPECT_EQ(fixture.content()->drawnMenu(), nullptr);
        ASSERT_EQ(fixture.fileActions().calls().size(), 1U);
        // std::get throws if the recorded action is of another kind, so this checks the kind as
        // well as the path.
        EXPECT_EQ(std::get<mvcore::FileActionCopyPath>(fixture.fileActions().calls()[0]).path, xcode);
    }
}

TEST(PresetLargeScreen, FileActionsOfTheMenusAndTheInspector) {
    LargeFixture fixture(ScreenPreset::large);
    LargeContent& content = *fixture.content();
    // Takes the file out of the selection first, because the row's accessible value and the title
    // of the menu's selection entry both depend on it.
    fixture.store.store().setPaths({xcode}, false);
    PresetHost::settle();
    EXPECT_EQ(element(fixture.row(xcode))->text(QAccessible::Value), QString());
    std::unique_ptr<QMenu> menu(content.contextMenu(fixture.row(xcode)->model()));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Quick Look", "Show in Finder", "-", "Select for Removal", "Copy Path",
                                   "-", "Exclude from Scans"}));
    // All three entries are triggered from one menu built before the selection changed. Two of
    // them reach the file actions; the third only changes the store's selection.
    menuAction(menu.get(), QStringLiteral("Quick Look"))->trigger();
    menuAction(menu.get(), QStringLiteral("Show in Finder"))->trigger();
    menuAction(menu.get(), QStringLiteral("Select for Removal"))->trigger();
    PresetHost::settle();
    EXPECT_TRUE(fixture.store.state().selection.contains(xcode));
    EXPECT_EQ(element(fixture.row(xcode))->text(QAccessible::Value), QStringLiteral("Selected for removal"));
    // Once the file is selected, the first named action turns into its opposite, so a caller
    // looking for it by title must use the title of the current state.
    EXPECT_EQ(element(fixture.row(xcode))->actionInterface()->actionNames().first(),
              QStringLiteral("Deselect"));

    click(content.inspector()->quickLookButton());
    click(content.inspector()->revealButton());
    // The calls are compared in order: Quick Look and Reveal from the menu, then the same two from
    // the inspector. Selecting the file leaves no call between them. Reveal takes a list of paths,
    // hence the inner braces.
    const std::vector<mvcore::FileAction> expected{
        mvcore::FileActionQuickLook{xcode}, mvcore::FileActionReveal{{xcode}},
        mvcore::FileActionQuickLook{xcode}, mvcore::FileActionReveal{{xcode}}};
    EXPECT_EQ(fixture.fileActions().calls(), expected);
    EXPECT_EQ(content.inspector()->excludeButton()->toolTip(),
              QStringLiteral("Never scan or suggest this again"));
    click(content.inspector()->excludeButton());
    EXPECT_EQ(fixture.excludedFrom(QStringLiteral("Added from Large & Old Files")),
              std::vector<QString>{xcode});
    // Excluding the current file removes its row, and the inspector goes with it instead of moving
    // on to a neighbouring file.
    EXPECT_EQ(fixture.row(xcode), nullptr);
    EXPECT_EQ(content.inspector(), nullptr) << "the excluded file has no inspector";

    click(content.bottomBar()->reviewButton());
    // The sheet is expected only while the bottom bar leaves Review enabled.
    if (!content.shown().model.bottomBar.reviewDisabled) {
        EXPECT_EQ(fixture.store.state().sheet, mvcore::preset::Sheet::confirm);
    }
}

TEST(PresetLargeScreen, TheTableKeys) {
    LargeFixture fixture(ScreenPreset::large);
    // The scroll area takes the keyboard focus for the whole table, and the ring is drawn on the
    // current row. Keys are therefore sent to the scroll area and never to a row.
    QWidget* keys = fixture.content()->table()->scroll();
    keys->setFocus(Qt::TabFocusReason);
    PresetHost::settle();
    EXPECT_TRUE(fixture.row(xcode)->ringShown());
    const QStringList paths = fixture.paths();
    const qsizetype at = paths.indexOf(xcode);
    // Makes sure the current file is among the rows shown before the keys start moving from it.
    ASSERT_GE(at, 0);
    sendKey(keys, Qt::Key_Home);
    PresetHost::settle();
    EXPECT_EQ(fixture.content()->ui().current, paths.first());
    // The inspector follows the current row, so a move by key must change both.
    EXPECT_EQ(fixture.content()->inspector()->model().path, paths.first());
    // Space selects the current row, which Home has just made the first one.
    sendKey(keys, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    PresetHost::settle();
    EXPECT_TRUE(fixture.store.state().selection.contains(paths.first()));
    sendKey(keys, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    PresetHost::settle();
    // Ctrl+A selects the rows that can be selected and leaves out the disabled ones. The first row
    // was already selected by Space and must remain so, which rules out a key that merely flips
    // each row.
    for (const auto& row : fixture.content()->shown().model.rows)
        EXPECT_EQ(fixture.store.state().selection.contains(row.path), !row.disabled)
            << row.path.toStdString();
}

TEST(PresetLargeScreen, AnotherDemoStateStartsTheInterfaceStateAgain) {
    LargeFixture fixture(ScreenPreset::large);
    QTest::keyClicks(fixture.content()->searchField()->lineEdit(), QStringLiteral("zip"));
    PresetHost::settle();
    ASSERT_EQ(fixture.content()->ui().query, QStringLiteral("zip"));
    // The new state brings its own query and replaces the typed one, in the field too. The state
    // after it has none, so the field must not keep the word of the state before, and its drawn
    // menu appears on a screen that was built without it.
    fixture.store.store().apply(ScreenPreset::largeNoresults);
    PresetHost::settle();
    EXPECT_EQ(fixture.content()->ui().query, QStringLiteral("invoice"));
    EXPECT_EQ(fixture.content()->searchField()->lineEdit()->text(), QStringLiteral("invoice"));
    fixture.store.store().apply(ScreenPreset::largeMenu);
    PresetHost::settle();
    EXPECT_EQ(fixture.content()->ui().query, QString());
    EXPECT_NE(fixture.content()->drawnMenu(), nullptr);
}

TEST(PresetLargeScreen, AnotherStateReplacesTheStateViewShown) {
    LargeFixture before(ScreenPreset::cleanupNoscan);
    ASSERT_NE(before.content()->stateView(), nullptr);
    // The title is copied as text before the click, because the view it comes from is replaced
    // once the scan starts.
    const QString idle = before.content()->stateView()->titleView()->text();
    click(before.content()->stateView()->button());
    ASSERT_EQ(before.store.state().scan, mvcore::preset::ScanStatus::running);
    // The view is asked for again here: the running scan has a state view of its own, with another
    // title and another button.
    ASSERT_NE(before.content()->stateView(), nullptr);
    EXPECT_NE(before.content()->stateView()->titleView()->text(), idle);
    EXPECT_EQ(before.content()->stateView()->button()->text(), QStringLiteral("Show Scan Progress"));
}

TEST(PresetLargeScreen, EveryTabStopShowsItsRing) {
    // The second state has the drawn menu open, which adds its items to the Tab order; the first
    // shows the order without them.
    for (const ScreenPreset preset : {ScreenPreset::large, ScreenPreset::largeMenu}) {
        LargeFixture fixture(preset);
        // The ring check hands back the class names of the stops it met, and these are compared
        // with the names below. Renaming a class or moving it to another namespace means changing
        // the strings too.
        const QStringList kinds = checkTabStopRings(*fixture.host.window);
        for (const char* kind :
             {"QLineEdit", "mvfeatures::LargeFilterMenuWidget", "mvfeatures::KeyboardListScroll",
              "mvfeatures::D2SortHeader", "mvdesign::MVButton"}) {
            EXPECT_TRUE(kinds.contains(QLatin1String(kind)))
                << kind << ": " << kinds.join(u' ').toStdString();
        }
        // The table is reached through its own scroll class. A plain QScrollArea in the list would
        // be an extra stop with no purpose for the user.
        EXPECT_FALSE(kinds.contains(QStringLiteral("QScrollArea"))) << kinds.join(u' ').toStdString();
        EXPECT_EQ(kinds.contains(QStringLiteral("mvfeatures::preset::LargeMenuItem")),
                  preset == ScreenPreset::largeMenu);
    }
}

TEST(PresetLargeScreen, OddInputDrawsTheFallbacks) {
    // An icon name no icon has draws `draft`; a disabled row's box does
    // nothing.
    mvcore::preset::LargeRowModel model;
    model.name = QStringLiteral("odd.bin");
    model.path = QStringLiteral("~/odd.bin");
    model.icon = QStringLiteral("no_such_icon");
    model.badge = QStringLiteral("Odd");
    model.badgeIcon = QStringLiteral("nor_this_one");
    model.disabled = true;
    model.menuSelectLabel = QStringLiteral("Select for Removal");
    int toggles = 0;
    // The toggle callback counts its calls. Neither the box nor the named action may reach it on a
    // disabled row, so the count stays at 0.
    LargeRow row(model, false,
                 LargeRow::Actions{.onSelect = [] {}, .onToggle = [&] { ++toggles; }, .onExclude = [] {}});
    EXPECT_EQ(row.iconView()->icon(), mvdesign::MVIcon::draft);
    // An unknown badge icon does not cost the row its badge.
    ASSERT_NE(row.badge(), nullptr);
    row.checkbox()->toggle();
    element(&row)->actionInterface()->doAction(QStringLiteral("Select for Removal"));
    EXPECT_EQ(toggles, 0);
    // The empty kind is left out of the label together with its comma, so the badge follows the
    // name directly. The two dates keep their words even without a value, which leaves the blanks
    // after Modified and Last opened.
    EXPECT_EQ(LargeRow::accessibleLabel(model), QStringLiteral("odd.bin, Odd, Modified , Last opened "));

    mvcore::preset::LargeInspectorModel inspector;
    inspector.noteIcon = QStringLiteral("no_such_icon");
    inspector.note = QStringLiteral("A remark");
    inspector.noteTone = mvcore::Tone::warn;
    preset::LargeInspector column(inspector, true, preset::LargeInspector::Actions{});
    ASSERT_NE(column.note(), nullptr);
    EXPECT_EQ(column.note()->fill(), mvdesign::MVColorToken::track);
    // The text decides whether there is a note at all: with it cleared, the icon and the tone
    // still set in the model do not bring one up.
    inspector.note.clear();
    preset::LargeInspector quiet(inspector, true, preset::LargeInspector::Actions{});
    EXPECT_EQ(quiet.note(), nullptr);
}

}  // namespace
}  // namespace mvfeatures
