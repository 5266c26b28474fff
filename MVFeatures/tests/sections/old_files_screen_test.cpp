// The Old Files screen rendered offscreen at its area in the shell, over a
// store whose Old Files search and settings are scripted: the phases and
// what each shows, the header's Cancel (the search's or the scan's), the
// banners and where their buttons lead, the grouped table with its shading
// and sort captions, and the filter form placed under the header.
#include <gtest/gtest.h>

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

#include "MVCore/preferences/BackgroundScans.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibilityId.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/sections/LiveOldFilesFilters.h"
#include "MVFeatures/sections/LiveOldFilesScreen.h"
#include "MVFeatures/sections/ResultTable.h"
#include "sections/old_files_support.h"
#include "shell/ShellFixture.h"
#include "support/appearances.h"
#include "support/column_edges.h"
#include "support/drawn_whole.h"

namespace mvfeatures {
namespace {

using mvcore::OldFilesPhase;
using testing::OldFilesRig;
using testing::SectionHost;

// 1024 × 1024 bytes, held in 64 bits so that products are too: 900 * mebibyte is 943'718'400.
constexpr std::uint64_t mebibyte = 1'048'576;

// What the tests share: a scripted store (rig) and an offscreen window (host). A test first brings
// the store into the phase it wants, then calls place(), then settles after each change before it
// looks again. The host is declared after the rig, so it is destroyed first, while the store still
// exists.
struct ScreenFixture {
    OldFilesRig rig;
    SectionHost host;
    // Null until place() has run; phase() and state() go through it unchecked, so neither may be
    // called before.
    LiveOldFilesScreen* screen = nullptr;

    // Without arguments the store has no saved settings and the finder no scripted outcome. A test
    // that runs a search to its results passes the outcome here.
    explicit ScreenFixture(std::optional<mvengine::OldFilesSettings> saved = std::nullopt,
                           std::vector<mvcore::MockOldFilesFinder::Outcome> outcomes = {})
        : rig(std::move(saved), std::move(outcomes)) {}

    // Builds the screen over the store as it stands now, so what was done to the rig beforehand
    // decides the first thing shown. The raw pointer goes to the host; the fixture only remembers
    // it and never deletes it.
    LiveOldFilesScreen& place() {
        screen = host.place(new LiveOldFilesScreen(rig.store(), rig.picker));
        return *screen;
    }
    void settle() { host.settle(); }
    // Read from the model the screen shows, not from the store, so a phase set on the store has to
    // be settled before this is asked.
    OldFilesPhase phase() const { return screen->shown()->oldFiles.phase; }
    // Dereferences the state view without a check. Call it only in a phase that has one; the tests
    // with results look at the table instead.
    const mvcore::OldFilesStateView& state() const { return *screen->shown()->oldFiles.stateView; }
};

// Saved filters grouping by folder, over 1 MB and 400 days.
mvengine::OldFilesSettings groupedByFolder() {
    mvengine::OldFilesSettings settings;
    // The smallest file of fiveFiles() is 100 times this size, so none of the five is near the
    // limit.
    settings.minBytes = mebibyte;
    settings.ageDays = 365;
    // The grouping is what splits fiveFiles() into two sections.
    settings.group = mvengine::OldFilesGroup::Folder;
    return settings;
}

// Three files in Movies, two in Downloads.
std::vector<mvengine::LargeOldRow> fiveFiles() {
    // The folders alternate and the sizes are out of order, so sections that follow the grouping
    // cannot come from simply keeping the order given. Movies holds a, c and e (1700 MB),
    // Downloads b and d (800 MB).
    return {testing::oldFile("a", "Movies/holiday.mov", 900 * mebibyte),
            testing::oldFile("b", "Downloads/installer.dmg", 300 * mebibyte),
            testing::oldFile("c", "Movies/wedding.mp4", 700 * mebibyte),
            testing::oldFile("d", "Downloads/ubuntu.iso", 500 * mebibyte),
            testing::oldFile("e", "Movies/raw.mov", 100 * mebibyte)};
}

TEST(LiveOldFilesScreen, BeforeAScanItShowsTheStateLoadsTheFiltersAndSearchesNothing) {
    mvengine::OldFilesSettings saved;
    // A marker value: the same 400 has to come back out of the store's filters once the screen has
    // appeared.
    saved.ageDays = 400;
    ScreenFixture fixture(saved);
    LiveOldFilesScreen& screen = fixture.place();
    EXPECT_EQ(screen.objectName(), QStringLiteral("live.oldfiles"));
    EXPECT_EQ(fixture.phase(), OldFilesPhase::notScanned);
    EXPECT_EQ(screen.region(), LiveOldFilesScreen::Region::state);
    // shown() gives null for an id that is not on show, so the same call serves to check that
    // something is there and, further down, that it is not.
    auto* state = fixture.host.shown<SectionStateView>(QStringLiteral("live.oldfiles.state"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->titleView()->text(), fixture.state().title);
    // The appear task loaded the saved filters; the binding showed them.
    EXPECT_EQ(fixture.rig.app->oldFiles().filters().age.days, 400);
    // The texts are compared with the model's, not with literals: this checks the binding and
    // leaves the wording free to change.
    EXPECT_EQ(screen.filterSummaryView()->text(), screen.shown()->oldFiles.filterSummary);
    EXPECT_EQ(screen.statusView()->text(), screen.shown()->oldFiles.statusText);
    // Loading the saved filters must not start a search by itself.
    EXPECT_TRUE(fixture.rig.finder->queries().empty());

    // Refresh shows, disabled, while nothing can be searched.
    EXPECT_FALSE(screen.shown()->oldFiles.canRefresh);
    ASSERT_NE(fixture.host.shown(QStringLiteral("live.oldfiles.refresh")), nullptr);
    EXPECT_FALSE(screen.refreshButton()->isEnabled());
    EXPECT_EQ(fixture.host.shown(QStringLiteral("live.oldfiles.cancel")), nullptr);
    EXPECT_EQ(screen.filtersToggle()->text(), QStringLiteral("Filters"));
    fixture.host.grabAll(QStringLiteral("oldfiles-state"));
}

TEST(LiveOldFilesScreen, WhileSearchingCancelStopsTheSearchAndTheBlockShowsItsProgress) {
    ScreenFixture fixture;
    fixture.rig.completeScan();
    // The phase is set by hand instead of by starting a search, so it holds still while the block
    // is examined and ends only with the click on Cancel.
    fixture.rig.app->oldFiles().setPhase(mvcore::OldFilesPhases::Refreshing{});
    LiveOldFilesScreen& screen = fixture.place();
    ASSERT_EQ(fixture.phase(), OldFilesPhase::searching);
    EXPECT_EQ(screen.region(), LiveOldFilesScreen::Region::progress);
    EXPECT_EQ(fixture.host.shown(QStringLiteral("live.oldfiles.refresh")), nullptr);
    ASSERT_NE(fixture.host.shown(QStringLiteral("live.oldfiles.cancel")), nullptr);

    QWidget* block = fixture.host.shown(QStringLiteral("live.oldfiles.state"));
    ASSERT_NE(block, nullptr);
    auto* bar = block->findChild<mvdesign::MVProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->label(), QStringLiteral("Search in progress"));
    // No value means the bar claims no fraction done.
    EXPECT_FALSE(bar->value().has_value());
    // The title and the scan block exclude each other: a search has the title and no scan block, a
    // running scan the reverse, as the next test checks.
    ASSERT_NE(screen.progressTitle(), nullptr);
    EXPECT_EQ(screen.progressTitle()->text(), fixture.state().title);
    EXPECT_EQ(screen.scanBlock(), nullptr);
    QStringList texts;
    // findChildren also returns hidden labels, so each is asked whether it would show within the
    // block. Only those texts count as displayed.
    for (const mvdesign::MVText* text : block->findChildren<mvdesign::MVText*>()) {
        if (text->isVisibleTo(block)) texts << text->text();
    }
    EXPECT_TRUE(texts.contains(fixture.state().text));
    if (const std::optional<QString>& progress = screen.shown()->oldFiles.progressText) {
        EXPECT_TRUE(texts.contains(*progress));
    }
    // The state's button shows when it has text and an action.
    const bool hasButton = fixture.state().button && fixture.state().action;
    // Compared both ways: a button must exist when the state has text and action, and must be
    // missing when either is. A button that was created but hidden would count as existing.
    EXPECT_EQ(block->findChild<mvdesign::MVButton*>() != nullptr, hasButton);
    fixture.host.grabAll(QStringLiteral("oldfiles-searching"));

    QTest::mouseClick(screen.cancelButton(), Qt::LeftButton);
    fixture.settle();
    EXPECT_FALSE(fixture.rig.app->oldFiles().isRefreshing());
    // Only leaving the search is required here; which phase follows is left open.
    EXPECT_NE(fixture.phase(), OldFilesPhase::searching);
    EXPECT_NE(fixture.host.shown(QStringLiteral("live.oldfiles.refresh")), nullptr);
}

TEST(LiveOldFilesScreen, WhileScanningCancelStopsTheScanAndTheBlockShowsTheScanWithoutTheTitle) {
    ScreenFixture fixture;
    // Begun directly on the app's state, so no real scan has to run for the screen to find itself
    // in the scanning phase.
    fixture.rig.app->state().begin(QStringLiteral("s"));
    LiveOldFilesScreen& screen = fixture.place();
    ASSERT_EQ(fixture.phase(), OldFilesPhase::scanning);
    ASSERT_NE(screen.scanBlock(), nullptr);
    EXPECT_TRUE(screen.scanBlock()->isVisibleTo(fixture.host.window.get()));
    EXPECT_EQ(screen.progressTitle(), nullptr);
    QWidget* block = fixture.host.shown(QStringLiteral("live.oldfiles.state"));
    ASSERT_NE(block, nullptr);
    // Hidden labels are included on purpose: the title must not be there at all, not merely be out
    // of view.
    for (const mvdesign::MVText* text : block->findChildren<mvdesign::MVText*>())
        EXPECT_NE(text->text(), fixture.state().title) << "the state's title is not shown";
    fixture.host.grabAll(QStringLiteral("oldfiles-scanning"));

    // The same button as in the search test. The phase decides what it stops, here the scan.
    QTest::mouseClick(screen.cancelButton(), Qt::LeftButton);
    fixture.settle();
    EXPECT_FALSE(fixture.rig.app->isScanning());
    EXPECT_NE(fixture.phase(), OldFilesPhase::scanning);
}

// The header's "Refresh" is hidden while a search runs and "Cancel" once
// it has ended: the keyboard focus goes from the one to the other, ring
// and all, never to nothing.
TEST(LiveOldFilesScreen, RefreshAndCancelHandTheKeyboardFocusToEachOther) {
    ScreenFixture fixture;
    fixture.rig.completeScan();
    LiveOldFilesScreen& screen = fixture.place();
    auto* refresh = fixture.host.shown<QAbstractButton>(QStringLiteral("live.oldfiles.refresh"));
    ASSERT_NE(refresh, nullptr);
    // Qt gives no focus to a disabled widget, so without the completed scan the setFocus below
    // would achieve nothing.
    ASSERT_TRUE(refresh->isEnabled());
    // The reason matters: Tab marks this as keyboard focus, and mvHasKeyboardFocus has to find
    // that still true after each hand-over.
    refresh->setFocus(Qt::TabFocusReason);

    fixture.rig.app->oldFiles().setPhase(mvcore::OldFilesPhases::Refreshing{});
    fixture.settle();
    // Hiding the focused widget makes Qt move the focus along or drop it, so the hiding is
    // confirmed before asking where the focus went.
    ASSERT_FALSE(refresh->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), screen.cancelButton());
    EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(screen.cancelButton()));

    // Space presses the focused button, so the way back is made by keyboard too and not by a mouse
    // click that could change the kind of focus.
    QTest::keyClick(screen.cancelButton(), Qt::Key_Space);
    fixture.settle();
    ASSERT_FALSE(screen.cancelButton()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), refresh);
    EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(refresh));
}

TEST(LiveOldFilesScreen, GroupedResultsShowOnlyGroupsWithShadingFromEachHeading) {
    ScreenFixture fixture(groupedByFolder(), {testing::completeResult(fiveFiles())});
    // The saved filters are loaded and settled before the search, so that the results are grouped
    // by folder. The screen is placed last and meets finished results.
    static_cast<void>(fixture.rig.app->loadOldFilesIfNeeded());
    mvcore::testing::settle();
    fixture.rig.search();
    LiveOldFilesScreen& screen = fixture.place();
    ASSERT_EQ(fixture.phase(), OldFilesPhase::results);
    const mvcore::OldFilesViewModel& model = screen.shown()->oldFiles;
    ASSERT_EQ(model.groups.size(), 2u);
    ASSERT_NE(screen.table(), nullptr);
    EXPECT_NE(fixture.host.shown(QStringLiteral("live.oldfiles.results")), nullptr);
    EXPECT_EQ(fixture.host.shown(QStringLiteral("live.oldfiles.state")), nullptr);
    EXPECT_EQ(screen.table()->view()->focusPolicy(), Qt::NoFocus);

    // Each heading, then its rows; rows count from 0 again under each.
    const std::vector<ResultTableRow>& lines = screen.table()->model()->rows();
    // Two headings and five rows in one flat list.
    ASSERT_EQ(lines.size(), 7u);
    // Walks the flat lines in step with the groups. If the group of three comes first, the
    // headings are at 0 and 4 and the rows at 1 to 3 and 5 to 6.
    std::size_t at = 0;
    for (const mvcore::OldFilesGroupSection& group : model.groups) {
        SCOPED_TRACE(group.title.toStdString());
        const QModelIndex heading = screen.table()->model()->index(int(at));
        EXPECT_EQ(heading.data(mvdesign::MVAccessibilityIdRole).toString(),
                  QStringLiteral("live.oldfiles.group.header"));
        EXPECT_TRUE(lines[at].isGroupHeader);
        EXPECT_EQ(lines[at].cells.front().text, group.title);
        EXPECT_EQ(lines[at].cells.front().note, group.summary);
        ++at;
        for (std::size_t index = 0; index < group.rows.size(); ++index, ++at) {
            EXPECT_EQ(lines[at].id, group.rows[index].id);
            // This index, not the line number, says which shade a row gets, so a heading in
            // between does not shift the pattern.
            EXPECT_EQ(lines[at].shadingIndex, int(index));
            EXPECT_EQ(
                screen.table()->model()->index(int(at)).data(mvdesign::MVAccessibilityIdRole).toString(),
                QStringLiteral("live.oldfiles.row"));
        }
    }

    // The captions sort the table of the session; the view model reorders.
    const std::vector<ResultSortHeader*>& captions = screen.table()->captions();
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[0]->objectName(), QStringLiteral("sort.oldFiles.location"));
    EXPECT_EQ(captions[1]->objectName(), QStringLiteral("sort.oldFiles.size"));
    EXPECT_EQ(captions[2]->objectName(), QStringLiteral("sort.oldFiles.date"));
    EXPECT_EQ(captions[2]->width(), 200);
    // Grabbed before the captions are clicked: the pixels below are read at the places of the
    // lines in this order.
    const auto grabs = fixture.host.grabAll(QStringLiteral("oldfiles-grouped"));

    // Shading: under the first heading rows 0 and 2 plain, 1 shaded; the
    // first row of the second group plain again.
    ResultTableView* view = screen.table()->view();
    const int x = view->width() / 3;
    for (const testing::AppearanceGrab& grab : grabs) {
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        const auto fill = [&](int line) {
            const QRect place = view->visualRect(view->model()->index(line, 0));
            // Two pixels below the top of the row, to meet its fill and not its text. The point is
            // in the viewport's coordinates, as visualRect gives them.
            return testing::pixelAt(grab.image, view->viewport(), QPoint(x, place.top() + 2));
        };
        const int secondHeading = 1 + int(model.groups[0].rows.size());
        EXPECT_NE(fill(1), fill(2));
        EXPECT_EQ(fill(1), fill(secondHeading + 1));
        EXPECT_EQ(fill(2), fill(secondHeading + 2));
    }

    // The ids are copied out, headings included, because the model's rows change with the sort.
    // Calling the lambda on the spot lets the list be const.
    const std::vector<QString> before = [&] {
        std::vector<QString> ids;
        for (const ResultTableRow& line : screen.table()->model()->rows()) ids.push_back(line.id);
        return ids;
    }();
    QTest::mouseClick(captions[1], Qt::LeftButton);
    fixture.settle();
    // The first click is settled before the second, so the caption is clicked again only after the
    // table shows the first change.
    QTest::mouseClick(captions[1], Qt::LeftButton);
    fixture.settle();
    std::vector<QString> after;
    for (const ResultTableRow& line : screen.table()->model()->rows()) after.push_back(line.id);
    EXPECT_NE(before, after) << "the size order turned round";
    // A sort may move lines but neither drop nor add any. The exact new order is not checked here.
    EXPECT_EQ(before.size(), after.size());
}

// The Old Files list always shows its scroll bar: the header keeps the same
// room at its end, so the sizes end under "Size" in every appearance, with
// a list long enough to scroll too.
TEST(LiveOldFilesScreen, TheColumnsStayUnderTheirCaptionsBesideTheScrollBar) {
    std::vector<mvengine::LargeOldRow> files;
    // Forty files of 100 to 139 MB, enough lines to overflow the list.
    for (int index = 0; index < 40; ++index)
        files.push_back(testing::oldFile("f" + std::to_string(index),
                                         "Archive/old-" + std::to_string(index) + ".zip",
                                         std::uint64_t(100 + index) * mebibyte));
    ScreenFixture fixture(std::nullopt, {testing::completeResult(std::move(files))});
    static_cast<void>(fixture.rig.app->loadOldFilesIfNeeded());
    mvcore::testing::settle();
    fixture.rig.search();
    LiveOldFilesScreen& screen = fixture.place();
    ASSERT_EQ(fixture.phase(), OldFilesPhase::results);
    ResultTableView* view = screen.table()->view();
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    // The bar is visible even when everything fits, so visibility proves nothing about length; a
    // maximum above 0 does.
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0) << "the list scrolls";
    const ResultSortHeader* size = screen.table()->captions()[1];
    ASSERT_EQ(size->objectName(), QStringLiteral("sort.oldFiles.size"));
    int line = 0;
    // Finds the first file row, since a heading has no size to measure. row() gives null past the
    // last line, which ends the loop.
    while (screen.table()->model()->row(line) != nullptr && screen.table()->model()->row(line)->isGroupHeader)
        ++line;
    const QRect row = view->visualRect(view->model()->index(line, 0));
    for (const testing::AppearanceGrab& grab : fixture.host.grabAll(QStringLiteral("oldfiles-scrolling"))) {
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        const testing::TrailingEdges edges = testing::trailingEdges(grab.image, size, view->viewport(), row);
        // Ruled out first, because two negative edges could lie within 2 pixels of each other and
        // pass the comparison without anything having been measured.
        ASSERT_GE(edges.header, 0);
        EXPECT_NEAR(edges.row, edges.header, 2);
    }
}

TEST(LiveOldFilesScreen, RowsCarryTheCloudTagOneDateLineAndTheirLabel) {
    // No screen is placed: the rig only supplies what the view model's constructor needs, and the
    // rows are then written by hand and turned into table lines directly.
    testing::OldFilesRig rig;
    mvcore::OldFilesViewModel model(rig.app->oldFiles(), rig.app->oldFilesContext(), std::nullopt,
                                    std::nullopt, rig.app->home());
    model.rows = {
        {.id = QStringLiteral("x"),
         .name = QStringLiteral("movie.mov"),
         .location = QStringLiteral("~/Movies"),
         .size = QStringLiteral("30 MB"),
         .date = QStringLiteral("Unknown"),
         .isCloudOnly = true,
         .accessibilityLabel = QStringLiteral("movie.mov, 30 MB")},
        {.id = QStringLiteral("y"),
         .name = QStringLiteral("disk.iso"),
         .location = QStringLiteral("~"),
         .size = QStringLiteral("1 GB"),
         .date = QStringLiteral("7 Mar 24"),
         .dateSource = QStringLiteral("Last modified")},
    };
    const std::vector<ResultTableRow> lines = oldFilesTableRows(model);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].cells[0].tag, QStringLiteral("Cloud only"));
    EXPECT_EQ(lines[0].cells[0].note, QStringLiteral("~/Movies"));
    // Cut at the left, a long path keeps its end, the folder nearest the file.
    EXPECT_EQ(lines[0].cells[0].noteElide, Qt::ElideLeft);
    EXPECT_EQ(lines[0].cells[2].note, std::nullopt) << "no source: one date line";
    EXPECT_EQ(lines[0].accessibilityLabel, QStringLiteral("movie.mov, 30 MB"));
    EXPECT_EQ(lines[1].cells[0].tag, std::nullopt);
    EXPECT_EQ(lines[1].cells[2].note, QStringLiteral("Last modified"));
    // Without groups the index simply runs on through the list.
    EXPECT_EQ(lines[1].shadingIndex, 1);
}

TEST(LiveOldFilesScreen, BannersAreShownByPositionAndOnlyThoseWithAnActionHaveAButton) {
    ScreenFixture fixture({}, {testing::completeResult({testing::oldFile("a", "a.mov", 900 * mebibyte)})});
    fixture.rig.completeScan();
    LiveOldFilesScreen& screen = fixture.place();
    // A copy to edit and render again; the store itself is not touched.
    LiveOldFilesScreenModel model = *screen.shown();
    // It has a button text but no action, so no button may appear.
    const mvcore::OldFilesBanner quiet{.tone = mvcore::Tone::warn,
                                       .icon = QStringLiteral("warning"),
                                       .title = QStringLiteral("Same"),
                                       .text = QStringLiteral("Twice."),
                                       .button = QStringLiteral("Ignored")};
    mvcore::OldFilesBanner acting = quiet;
    acting.button = QStringLiteral("Search Again");
    acting.action = mvcore::OldFilesAction::refresh;
    // The first two are equal in every field, so telling banners apart by their content would
    // merge them; three must still be shown.
    model.oldFiles.banners = {quiet, quiet, acting};
    // An icon no case has draws `draft`.
    model.oldFiles.stateView->icon = QStringLiteral("no-such-icon");
    // With its action gone the state offers no button of its own, as a button needs both text and
    // action.
    model.oldFiles.stateView->action.reset();
    screen.render(model);
    fixture.settle();

    std::vector<SectionBanner*> banners;
    // Searched from the window down, leaving out banners that exist but are hidden.
    for (SectionBanner* banner : fixture.host.window->findChildren<SectionBanner*>()) {
        if (banner->isVisibleTo(fixture.host.window.get())) banners.push_back(banner);
    }
    ASSERT_EQ(banners.size(), 3u);
    for (SectionBanner* banner : banners)
        EXPECT_EQ(banner->objectName(), QStringLiteral("live.oldfiles.banner"));
    EXPECT_EQ(banners[0]->findChildren<mvdesign::MVButton*>().size(), 0u);
    EXPECT_EQ(banners[1]->findChildren<mvdesign::MVButton*>().size(), 0u);
    const QList<mvdesign::MVButton*> buttons = banners[2]->findChildren<mvdesign::MVButton*>();
    ASSERT_EQ(buttons.size(), 1);
    auto* state = fixture.host.shown<SectionStateView>(QStringLiteral("live.oldfiles.state"));
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->iconView(), nullptr);
    EXPECT_EQ(state->iconView()->icon(), mvdesign::MVIcon::draft);
    fixture.host.grabAll(QStringLiteral("oldfiles-banners"));

    // The banner's action runs whatever the banner hands back: a search.
    EXPECT_TRUE(fixture.rig.finder->queries().empty());
    QTest::mouseClick(buttons.front(), Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(fixture.rig.finder->queries().size(), 1u);
}

TEST(LiveOldFilesScreen, TheToggleShowsTheFormUnderTheHeaderAndHidesItAgain) {
    ScreenFixture fixture;
    LiveOldFilesScreen& screen = fixture.place();
    // The form does not exist until it is first asked for.
    EXPECT_EQ(screen.filterForm(), nullptr);
    QTest::mouseClick(screen.filtersToggle(), Qt::LeftButton);
    fixture.settle();
    EXPECT_TRUE(screen.showsFilters());
    EXPECT_EQ(screen.filtersToggle()->text(), QStringLiteral("Hide Filters"));
    auto* form = fixture.host.shown<LiveOldFilesFilterForm>(QStringLiteral("live.oldfiles.filters"));
    ASSERT_NE(form, nullptr);
    // Between the header and the state, a separator under it.
    QWidget* window = fixture.host.window.get();
    // The widgets may have different parents, so all positions are mapped to the window before
    // they are compared.
    const int formTop = form->mapTo(window, QPoint()).y();
    EXPECT_GT(formTop, screen.filtersToggle()->mapTo(window, QPoint()).y());
    QWidget* state = fixture.host.shown(QStringLiteral("live.oldfiles.state"));
    ASSERT_NE(state, nullptr);
    EXPECT_GT(state->mapTo(window, QPoint()).y(), formTop + form->height());
    auto* separator = form->parentWidget()->findChild<mvdesign::MVSeparator*>();
    ASSERT_NE(separator, nullptr);
    EXPECT_GE(separator->mapTo(window, QPoint()).y(), formTop + form->height());
    fixture.host.grabAll(QStringLiteral("oldfiles-filters"));

    QTest::mouseClick(screen.filtersToggle(), Qt::LeftButton);
    fixture.settle();
    EXPECT_FALSE(screen.showsFilters());
    EXPECT_EQ(screen.filtersToggle()->text(), QStringLiteral("Filters"));
    // This says only that the form is not on show; it may still exist.
    EXPECT_EQ(fixture.host.shown(QStringLiteral("live.oldfiles.filters")), nullptr);
}

// In the shell at its usual size and at its smallest, with the question of
// background scans above the screen: each row of the open filter form is as
// tall as it needs at its width, holds its controls (the bounds row's second
// line among them) and is in sight once the page is scrolled to it; so are
// the texts of the state below. Grabbed in the three appearances.
TEST(LiveOldFilesScreen, UnderANoticeEveryRowOfTheFormIsDrawnWholeAtBothWindowSizes) {
    for (const QSize size : {QSize(1440, 960), QSize(1100, 760)}) {
        const QString name = QStringLiteral("oldfiles-form-under-question-%1").arg(size.width());
        SCOPED_TRACE(name.toStdString());
        testing::ShellFixture fixture(size.width(), size.height());
        mvcore::BackgroundScanCoordinator& scans = fixture.store.store().backgroundScans();
        // A scan begun and finished on the coordinator brings up the question. The check for the
        // prompt below stops the test if it did not, since the form would then have more room than
        // intended.
        scans.scanBegan(false);
        scans.scanFinished(true, std::nullopt);
        fixture.shell.go(mvcore::Route::oldFiles);
        fixture.settle();
        ASSERT_TRUE(fixture.shows(QStringLiteral("background.prompt")));
        auto* screen = fixture.view->findChild<LiveOldFilesScreen*>();
        ASSERT_NE(screen, nullptr);
        QTest::mouseClick(screen->filtersToggle(), Qt::LeftButton);
        fixture.settle();
        LiveOldFilesFilterForm* form = screen->filterForm();
        ASSERT_NE(form, nullptr);
        QWidget& window = *fixture.view;
        static_cast<void>(testing::grabAppearances(window, name));

        // Climbs through all ancestors, because scroll areas may be nested and each has to move.
        // It settles afterwards, so that positions are read only once the scrolling is done.
        const auto bringIntoSight = [&](QWidget* widget) {
            for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
                if (auto* page = qobject_cast<QScrollArea*>(up)) page->ensureWidgetVisible(widget, 0, 0);
            }
            fixture.settle();
        };
        int rows = 0;
        for (int index = 0; index < form->layout()->count(); ++index) {
            QWidget* row = form->layout()->itemAt(index)->widget();
            // Spacers and nested layouts have no widget and are passed over, as are hidden rows.
            if (row == nullptr || !row->isVisibleTo(&window)) continue;
            ++rows;
            SCOPED_TRACE("row " + std::to_string(index) + " " + row->objectName().toStdString());
            bringIntoSight(row);
            // Where the height depends on the width, as when controls wrap onto a second line, the
            // minimum hint does not tell what this width needs.
            const int needed = row->hasHeightForWidth() ? row->heightForWidth(row->width())
                                                        : row->minimumSizeHint().height();
            EXPECT_GE(row->height(), needed);
            // The part in sight equals the whole frame only if no ancestor clips the row.
            EXPECT_EQ(testing::sightIn(*row, window), testing::frameIn(*row, window));
            // Direct children only: geometry() is relative to the parent, so for deeper widgets it
            // could not be compared with the row's rectangle.
            for (QWidget* control : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!control->isVisibleTo(&window)) continue;
                EXPECT_TRUE(row->rect().contains(control->geometry()))
                    << control->metaObject()->className() << " " << control->accessibleName().toStdString();
            }
        }
        // Guards the loop itself: with rows skipped or missing, the checks above would pass
        // without having looked at them.
        EXPECT_EQ(rows, 6) << "bounds, window, note, folders, exclusions, actions";
        QWidget* state = fixture.find(QStringLiteral("live.oldfiles.state"));
        ASSERT_NE(state, nullptr);
        for (mvdesign::MVText* text : state->findChildren<mvdesign::MVText*>()) {
            if (!text->isVisibleTo(&window)) continue;
            bringIntoSight(text);
            EXPECT_TRUE(testing::drawnWhole(*text, window));
        }
        static_cast<void>(testing::grabAppearances(window, name + QStringLiteral("-foot")));
    }
}

// Results under the open form in an area shorter than the form leaves room
// for (a 1100 × 760 window under a tall notice): the page scrolls, and at
// its foot the table still shows its first three rows whole.
TEST(LiveOldFilesScreen, InAShortAreaThePageScrollsAndTheTableKeepsThreeRowsInSight) {
    std::vector<mvengine::LargeOldRow> files;
    for (int index = 0; index < 40; ++index)
        files.push_back(testing::oldFile("f" + std::to_string(index),
                                         "Archive/old-" + std::to_string(index) + ".zip",
                                         std::uint64_t(100 + index) * mebibyte));
    ScreenFixture fixture(std::nullopt, {testing::completeResult(std::move(files))});
    static_cast<void>(fixture.rig.app->loadOldFilesIfNeeded());
    mvcore::testing::settle();
    fixture.rig.search();
    // Sized before the screen is placed, so it is laid out in the short area from the start.
    fixture.host.window->resize(896, 470);
    LiveOldFilesScreen& screen = fixture.place();
    screen.setShowsFilters(true);
    fixture.settle();
    ASSERT_EQ(fixture.phase(), OldFilesPhase::results);
    // The page's own bar, not the table's. Its maximum is 0 when everything fits, and the test
    // would then show nothing.
    QScrollBar* bar = screen.page()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page scrolls";
    bar->setValue(bar->maximum());
    fixture.settle();
    ResultTableView* view = screen.table()->view();
    const QWidget& window = *fixture.host.window;
    for (int line = 0; line < 3; ++line) {
        const QRect row = view->visualRect(view->model()->index(line, 0));
        // visualRect is relative to the viewport and is not clipped to it. Mapped to the window, a
        // row that is partly out of sight sticks out of the visible part and fails.
        const QRect inWindow(view->viewport()->mapTo(&window, row.topLeft()), row.size());
        EXPECT_TRUE(testing::sightIn(*view->viewport(), window).contains(inWindow)) << "row " << line;
    }
    fixture.host.grabAll(QStringLiteral("oldfiles-results-short-area-foot"));
}

}  // namespace
}  // namespace mvfeatures
