// The large files screen rendered offscreen at its area in the shell: the
// frame's regions, the filter row at its longest choices and its reset, the
// no-match state, the selection that follows what is visible, the table's
// captions, order and shading, and where the banner's actions lead.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "MVCore/foundation/TableSortSession.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveScanScopeView.h"
#include "MVFeatures/overview/LiveSectionStateView.h"
#include "MVFeatures/sections/LargeFilterMenu.h"
#include "MVFeatures/sections/LiveLargeScreen.h"
#include "MVFeatures/sections/ResultTable.h"
#include "MVFeatures/sections/SectionScreenFrame.h"
#include "sections/section_screens_support.h"
#include "support/column_edges.h"

namespace mvfeatures {
namespace {

using mvcore::LiveLargeFilters;
using mvcore::testing::reviews::largeRow;
using mvcore::testing::reviews::ReviewsRig;
using testing::SectionHost;

// Megabytes are decimal here, which the filter tests depend on: a file of 1000 is exactly
// 1,000,000,000 bytes and has to pass "1 GB or larger". Counted in powers of two, the limit would
// be 1,073,741,824 and that file would drop out.
constexpr std::uint64_t megabyte = 1'000'000;

// A file of `megabytes` under the rig's home.
mvengine::LargeOldRow file(const std::string& id, const std::string& path, std::uint64_t megabytes) {
    mvengine::LargeOldRow row = largeRow(id, "/home/someone/" + path);
    row.allocatedBytes = megabytes * megabyte;
    // One age for every file, so rows built here differ only in identifier, path and size.
    row.ageDays = 40;
    return row;
}

// Six files of 600 MB to 1.1 GB, in the engine's order "f0" … "f5".
std::vector<mvengine::LargeOldRow> sixFiles() {
    std::vector<mvengine::LargeOldRow> rows;
    const char* names[] = {"Movies/holiday.mov", "Downloads/installer.dmg", "Documents/report-2024.zip",
                           "Movies/wedding.mp4", "Downloads/ubuntu.iso",    "Documents/backup.tar"};
    // Sizes rise by 100 with the index: "f0" has 600 MB, "f4" 1000 and "f5" 1100. No two are
    // equal, so an order by size has no ties.
    for (int index = 0; index < 6; ++index)
        rows.push_back(file("f" + std::to_string(index), names[index], 600 + std::uint64_t(index) * 100));
    return rows;
}

// The screen over the reviews rig, in a host; the settings callback counts.
struct LargeFixture {
    // Members are destroyed in reverse order, so the host and the screen in it go before the rig
    // whose app the screen refers to. Keep the rig declared first.
    ReviewsRig rig;
    SectionHost host;
    int settingsAsked = 0;
    LiveLargeScreen* screen = nullptr;

    // The rows start out selected. With selectNone the six standard identifiers are deselected
    // before the screen exists, so the screen sees that state at its first show; a row with
    // another identifier stays selected.
    explicit LargeFixture(std::vector<mvengine::LargeOldRow> rows = sixFiles(), bool selectNone = false) {
        rig.showLarge(std::move(rows));
        if (selectNone) rig.app->large().setSelected({"f0", "f1", "f2", "f3", "f4", "f5"}, false);
        // The callback captures this fixture's address, so a fixture can't be copied or moved once
        // it is built.
        screen = host.place(new LiveLargeScreen(*rig.app, nullptr, [this] { ++settingsAsked; }));
    }

    void settle() { host.settle(); }
    // The old text is selected and deleted first, so an empty argument clears the search. Real key
    // events go to the line edit, and settling afterwards lets the screen react before a test
    // reads it.
    void type(const QString& text) {
        QLineEdit* edit = screen->searchField()->lineEdit();
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
        settle();
    }
    // The table identifies its rows by full path, such as "/home/someone/Movies/holiday.mov",
    // while the selection and the visible set use the engine's identifiers such as "f0". The two
    // can't be compared directly.
    std::vector<QString> shownIDs() const {
        std::vector<QString> ids;
        for (const ResultTableRow& row : screen->table()->model()->rows()) ids.push_back(row.id);
        return ids;
    }
    mvcore::LiveLargeModel::Selection selection() const { return rig.app->large().selection(); }
    // This replaces the whole filter set in the model without going through a menu, so a test can
    // also store indices that no menu offers. Fields left out of the argument take their defaults.
    void setFilters(LiveLargeFilters filters) {
        rig.app->large().setFilters(filters);
        settle();
    }
};

TEST(LiveLargeScreen, TheRegionFollowsRestoredResultsThenStateThenResults) {
    using mvcore::LiveSectionPhase;
    struct Case {
        bool restored;
        LiveSectionPhase phase;
        bool state;
        SectionRegion region;
    };
    // The restored flag matters only while the phase is notScanned: the first and fourth rows
    // differ in nothing else. Once a scan runs or has results, the region follows the state flag
    // just as it does without restored results.
    const std::vector<Case> cases = {
        {true, LiveSectionPhase::notScanned, true, SectionRegion::restored},
        {true, LiveSectionPhase::scanning, true, SectionRegion::state},
        {true, LiveSectionPhase::results, false, SectionRegion::results},
        {false, LiveSectionPhase::notScanned, true, SectionRegion::state},
        {false, LiveSectionPhase::failed, true, SectionRegion::state},
        {false, LiveSectionPhase::results, false, SectionRegion::results},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(sectionRegion(each.restored, each.phase, each.state), each.region)
            << each.restored << " " << int(each.phase) << " " << each.state;
    }
}

TEST(LiveLargeScreen, BeforeAScanItShowsTheScopeBlockOverTheState) {
    testing::FreshStore store;
    SectionHost host;
    auto* screen = host.place(new LiveLargeScreen(store.store(), nullptr, [] {}));
    // The name belongs to the frame and not to the screen around it, so a lookup of "live.large"
    // finds one widget.
    EXPECT_EQ(screen->objectName(), QString());
    EXPECT_EQ(screen->frame()->objectName(), QStringLiteral("live.large"));
    EXPECT_EQ(screen->frame()->region(), SectionRegion::state);
    EXPECT_NE(host.shown(QStringLiteral("live.large.scope")), nullptr);
    auto* state = host.shown<LiveSectionStateView>(QStringLiteral("live.large.state"));
    // A fatal check, as the state view is dereferenced next. The lookup yields null for a widget
    // that isn't on show, which the checks for absent regions below rely on.
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->card(), nullptr);
    EXPECT_FALSE(state->card()->titleView()->text().isEmpty());
    EXPECT_EQ(host.shown(QStringLiteral("live.large.results")), nullptr);
    EXPECT_EQ(host.shown(QStringLiteral("live.large.bottombar")), nullptr);
    host.grabAll(QStringLiteral("large-state"));
}

TEST(LiveLargeScreen, TheTableShowsTheRowsWithCaptionsShadingAndASortByHeader) {
    LargeFixture fixture;
    EXPECT_EQ(fixture.screen->frame()->region(), SectionRegion::results);
    // The default filter is "500 MB or larger" and the smallest file has 600 MB, so no row is
    // hidden.
    EXPECT_EQ(fixture.shownIDs().size(), 6u);
    auto* subtitle = fixture.host.shown<mvdesign::MVText>(QStringLiteral("live.large.subtitle"));
    ASSERT_NE(subtitle, nullptr);
    // The subtitle is compared with the text the screen itself derived, so this checks that it
    // reaches the label and leaves its wording to other tests.
    EXPECT_EQ(subtitle->text(), fixture.screen->shown().large.subtitle);

    // The captions: identifiers and hints, in column order.
    const std::vector<ResultSortHeader*>& captions = fixture.screen->table()->captions();
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("sort.large.name"), QStringLiteral("Sort by Name")},
        {QStringLiteral("sort.large.kind"), QStringLiteral("Sort by Kind")},
        {QStringLiteral("sort.large.size"), QStringLiteral("Sort by Size")},
        {QStringLiteral("sort.large.opened"), QStringLiteral("Sort by Last use")},
        {QStringLiteral("sort.large.location"), QStringLiteral("Sort by Location")},
    };
    // A fatal check: the loop below and the fixed positions 2 and 4 after it index into the
    // captions.
    ASSERT_EQ(captions.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(captions[index]->objectName(), expected[index].first);
        EXPECT_EQ(captions[index]->accessibleDescription(), expected[index].second);
    }
    EXPECT_EQ(captions[2]->width(), ResultTableMetrics::sizeWidth);
    EXPECT_EQ(captions[4]->width(), ResultTableMetrics::locationWidth);

    // A click on Size orders the rows by size on the next turn, and again
    // the other way round.
    QTest::mouseClick(captions[2], Qt::LeftButton);
    // The click only requests the order. Without settling, the rows read next could still be in
    // the old one.
    fixture.settle();
    const std::vector<QString> bySize = fixture.shownIDs();
    QTest::mouseClick(captions[2], Qt::LeftButton);
    fixture.settle();
    std::vector<QString> reversed = fixture.shownIDs();
    std::reverse(reversed.begin(), reversed.end());
    // An exact reversal holds because all six sizes differ; with equal sizes a stable sort could
    // keep ties in the same order both ways.
    EXPECT_EQ(bySize, reversed);
    // The largest file, "f5" with 1100 MB, may come first or last. The test leaves open which
    // direction the first click gives, but the file must be at an end, which shows that the order
    // is by size.
    EXPECT_TRUE(bySize.front() == QStringLiteral("/home/someone/Documents/backup.tar") ||
                bySize.back() == QStringLiteral("/home/someone/Documents/backup.tar"));

    // Rows 1, 3, 5 are shaded; 0, 2, 4 are not. Sampled in the name column,
    // right of any text.
    fixture.rig.app->large().setSelected({"f0", "f1", "f2", "f3", "f4", "f5"}, false);
    // No row is selected from here on, so the fills sampled below can differ only by a row's
    // position.
    fixture.settle();
    const auto grabs = fixture.host.grabAll(QStringLiteral("large-results"));
    ResultTableView* view = fixture.screen->table()->view();
    // Counted back from the right edge: the padding and the widths of location, last use with its
    // leading gap, size and kind are taken off, then 8 more. That lands just inside the right end
    // of the name column, where short names don't reach.
    const int x = view->width() - ResultTableMetrics::rowPadding - ResultTableMetrics::locationWidth -
                  ResultTableMetrics::lastUseWidth - ResultTableMetrics::lastUseLeading -
                  ResultTableMetrics::sizeWidth - ResultTableMetrics::kindWidth - 8;
    for (const testing::AppearanceGrab& grab : grabs) {
        std::vector<QColor> fills;
        for (int row = 0; row < 6; ++row) {
            // The rectangle is in the viewport's coordinates, so the viewport and not the view is
            // passed to the pixel lookup. Three pixels below the row's top keeps the sample above
            // the text.
            const QRect place = view->visualRect(view->model()->index(row, 0));
            fills.push_back(testing::pixelAt(grab.image, view->viewport(), QPoint(x, place.top() + 3)));
        }
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        // The equalities chain rows 0, 2, 4 and rows 1, 3, 5 into two groups, so the one
        // inequality at the end is enough to tell every shaded row from every plain one.
        EXPECT_EQ(fills[0], fills[2]);
        EXPECT_EQ(fills[2], fills[4]);
        EXPECT_EQ(fills[1], fills[3]);
        EXPECT_EQ(fills[3], fills[5]);
        EXPECT_NE(fills[0], fills[1]);
    }
}

// Forty files scroll: the scroll bar narrows the rows, and the header keeps
// the same room at its end, so the sizes end under "Size" in every
// appearance.
TEST(LiveLargeScreen, AScrollingListKeepsItsColumnsUnderTheirCaptions) {
    std::vector<mvengine::LargeOldRow> rows;
    // Sizes run from 600 to 990 MB, all above the default limit, so the filter leaves all forty
    // rows in the list.
    for (int index = 0; index < 40; ++index)
        rows.push_back(file("f" + std::to_string(index), "Movies/clip-" + std::to_string(index) + ".mov",
                            600 + std::uint64_t(index) * 10));
    LargeFixture fixture(std::move(rows));
    ResultTableView* view = fixture.screen->table()->view();
    // Without a visible scroll bar nothing narrows the rows, and the comparison below would pass
    // without testing what it is for.
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    const ResultSortHeader* size = fixture.screen->table()->captions()[2];
    ASSERT_EQ(size->objectName(), QStringLiteral("sort.large.size"));
    const QRect row = view->visualRect(view->model()->index(1, 0));
    for (const testing::AppearanceGrab& grab : fixture.host.grabAll(QStringLiteral("large-scrolling"))) {
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        const testing::TrailingEdges edges = testing::trailingEdges(grab.image, size, view->viewport(), row);
        // A negative header edge gives nothing to measure against, so the test stops here before
        // comparing the row with it.
        ASSERT_GE(edges.header, 0);
        EXPECT_NEAR(edges.row, edges.header, 2);
    }
}

TEST(LiveLargeScreen, TheSizeMenuIsPlainAtItsDefaultAndResetRestoresEveryFilterButNotTheQuery) {
    LargeFixture fixture;
    LiveLargeScreen& screen = *fixture.screen;
    EXPECT_EQ(screen.sizeMenu()->selectedTitle(), QStringLiteral("500 MB or larger"));
    EXPECT_FALSE(screen.sizeMenu()->isActive()) << "the default size is no filter in force";
    EXPECT_EQ(screen.kindMenu()->selectedTitle(), screen.shown().large.kindOptions.front().title);
    EXPECT_EQ(fixture.host.shown(QStringLiteral("live.large.resetfilters")), nullptr);

    // "50 MB or larger" lists more than the default: it is a choice in force.
    emit screen.sizeMenu()->optionChosen(0);
    // The signal is emitted directly, in place of opening the menu and choosing an entry. The
    // screen answers it by changing the model's filters, and settling brings the result back to
    // the menu's face.
    fixture.settle();
    EXPECT_TRUE(screen.sizeMenu()->isActive());
    emit screen.sizeMenu()->optionChosen(3);
    fixture.settle();
    // The option's index is what is stored: choosing entry 3 puts 3 in the model's filters.
    EXPECT_EQ(fixture.rig.app->large().filters().size, 3);
    EXPECT_EQ(screen.sizeMenu()->selectedTitle(), QStringLiteral("1 GB or larger"));
    EXPECT_TRUE(screen.sizeMenu()->isActive());
    // Of the sizes 600 to 1100 MB, "f4" with exactly 1 GB and "f5" with 1.1 GB remain, so the
    // limit itself is included.
    EXPECT_EQ(fixture.shownIDs().size(), 2u) << "1.0 and 1.1 GB";

    fixture.setFilters(LiveLargeFilters{.size = 3, .kind = 1, .modified = 2, .location = 1});
    fixture.type(QStringLiteral("movie"));
    fixture.host.grabAll(QStringLiteral("large-active-filters"));
    // The button is there only while a filter differs from its default. It was absent above and
    // has to be gone again after the click.
    auto* reset = fixture.host.shown<QAbstractButton>(QStringLiteral("live.large.resetfilters"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("Reset Filters"));
    reset->click();
    fixture.settle();
    EXPECT_EQ(fixture.rig.app->large().filters(), LiveLargeFilters{});
    // Reset here leaves the search alone, both in the screen's state and in the text the user
    // sees. The button of the no-match state behaves differently and clears both.
    EXPECT_EQ(screen.query(), QStringLiteral("movie"));
    EXPECT_EQ(screen.searchField()->lineEdit()->text(), QStringLiteral("movie"));
    EXPECT_EQ(fixture.host.shown(QStringLiteral("live.large.resetfilters")), nullptr);

    // Odd stored indices show the first option's title (kind, location) or
    // the nearest end (size).
    fixture.setFilters(LiveLargeFilters{.size = 9, .kind = -2, .modified = -3, .location = -1});
    // Size 9 is past the last option, so the nearest end is the largest limit. The negative
    // indices of the other three menus show their first option.
    EXPECT_EQ(screen.sizeMenu()->selectedTitle(), QStringLiteral("5 GB or larger"));
    EXPECT_EQ(screen.modifiedMenu()->selectedTitle(), QStringLiteral("Any time"));
    EXPECT_EQ(screen.kindMenu()->selectedTitle(), screen.shown().large.kindOptions.front().title);
    EXPECT_EQ(screen.locationMenu()->selectedTitle(), screen.shown().large.locationOptions.front().title);
}

// The filter row with each menu at its longest choice, at 1440 × 960 and
// at 1100 × 760: every face is as wide as its name and choice need at this
// platform's font, and the faces and "Reset Filters" stand side by side
// inside the window.
TEST(LiveLargeScreen, TheFilterMenusAtTheirLongestChoicesFitTheRowAtBothWindowSizes) {
    struct Area {
        QSize size;
        const char* name;
    };
    for (const Area& area : {Area{testing::sectionArea, "1440"}, Area{{896, 708}, "1100"}}) {
        SCOPED_TRACE(area.name);
        // A new fixture for each area, so the second size starts from default filters and not from
        // the choices made in the first.
        LargeFixture fixture;
        fixture.host.window->resize(area.size);
        fixture.settle();
        LiveLargeScreen& screen = *fixture.screen;
        const std::vector<LargeFilterMenuWidget*> menus = {screen.sizeMenu(), screen.kindMenu(),
                                                           screen.modifiedMenu(), screen.locationMenu()};
        // Each menu is left at its widest title before the next one is measured, so when the loop
        // ends all four are at their longest together, which is the hardest case for the row.
        for (LargeFilterMenuWidget* menu : menus) {
            int longest = 0;
            qreal widest = 0;
            for (int index = 0; index < menu->menu()->actions().size(); ++index) {
                emit menu->optionChosen(index);
                fixture.settle();
                // The width is measured in the menu's own font, because the option with the most
                // letters isn't always the widest one drawn.
                const qreal advance = QFontMetricsF(menu->font()).horizontalAdvance(menu->titleText());
                // Starting from 0, the first option with any width is taken. Between equally wide
                // titles the earlier one stays.
                if (advance > widest) {
                    widest = advance;
                    longest = index;
                }
            }
            // Measuring left the menu at its last option, so the widest one has to be chosen
            // again.
            emit menu->optionChosen(longest);
            fixture.settle();
        }
        auto* reset = fixture.host.shown<QAbstractButton>(QStringLiteral("live.large.resetfilters"));
        ASSERT_NE(reset, nullptr);

        std::vector<QWidget*> row(menus.begin(), menus.end());
        row.push_back(reset);
        for (LargeFilterMenuWidget* menu : menus) {
            SCOPED_TRACE(menu->selectedTitle().toStdString());
            EXPECT_GE(menu->width(), menu->sizeHint().width());
            EXPECT_LE(menu->chevronRect().right(), menu->width());
            // The space given to the title is at least as wide as the text, so the choice isn't
            // cut short even in the narrower window.
            EXPECT_GE(menu->titleRect().width(),
                      QFontMetricsF(menu->font()).horizontalAdvance(menu->titleText()));
        }
        for (std::size_t first = 0; first < row.size(); ++first) {
            // Positions are mapped to the window before the check, because a widget's own geometry
            // is relative to its parent and says nothing about the window's edge.
            const QRect shown(row[first]->mapTo(fixture.host.window.get(), QPoint(0, 0)), row[first]->size());
            EXPECT_TRUE(fixture.host.window->rect().contains(shown)) << first;
            // Starting after first compares each pair once: four menus and the button make ten
            // pairs. Geometries are relative to the parent, so the comparison holds only while
            // these widgets share one parent.
            for (std::size_t second = first + 1; second < row.size(); ++second)
                EXPECT_FALSE(row[first]->geometry().intersects(row[second]->geometry()));
        }
        fixture.host.grabAll(QStringLiteral("large-longest-filters-") + QLatin1String(area.name));
    }
}

TEST(LiveLargeScreen, ASearchWithoutMatchesOffersToClearItOrToResetTheFilters) {
    struct Case {
        const char* name;
        QString query;
        LiveLargeFilters filters;
        QString title;
        QString button;
    };
    // The button depends on the filters and the title on the query. With default filters it offers
    // "Clear Search"; one changed filter is enough for "Reset Filters". A query of three spaces is
    // quoted as typed, although it filters nothing and it is size 4, "5 GB or larger", that hides
    // the files.
    const std::vector<Case> cases = {
        {"a word",
         QStringLiteral("report-x"),
         {},
         QStringLiteral("No files match \u201Creport-x\u201D"),
         QStringLiteral("Clear Search")},
        {"a word and a kind", QStringLiteral("report-x"), LiveLargeFilters{.kind = 1},
         QStringLiteral("No files match \u201Creport-x\u201D"), QStringLiteral("Reset Filters")},
        {"three spaces", QStringLiteral("   "), LiveLargeFilters{.size = 4},
         QStringLiteral("No files match \u201C   \u201D"), QStringLiteral("Reset Filters")},
        {"no query", QString(), LiveLargeFilters{.size = 4}, QStringLiteral("No files match these filters"),
         QStringLiteral("Reset Filters")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case gets its own fixture, as the click at its end changes both the query and the
        // filters.
        LargeFixture fixture;
        fixture.setFilters(each.filters);
        fixture.type(each.query);
        auto* state = fixture.host.shown<SectionStateView>(QStringLiteral("live.large.noresults"));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->titleView()->text(), each.title);
        EXPECT_EQ(state->textView()->text(), QStringLiteral("Try a different name, folder or filter."));
        // The button is dereferenced from here on, so its absence ends the test.
        ASSERT_NE(state->button(), nullptr);
        EXPECT_EQ(state->button()->text(), each.button);
        // The header, the filters and the bar stay; the table goes.
        EXPECT_EQ(fixture.host.shown(QStringLiteral("live.large.results")), nullptr);
        EXPECT_NE(fixture.host.shown(QStringLiteral("live.large.filters")), nullptr);
        EXPECT_NE(fixture.host.shown(QStringLiteral("live.large.bottombar")), nullptr);
        if (each.query == QStringLiteral("report-x") && !each.filters.isActive())
            fixture.host.grabAll(QStringLiteral("large-no-match"));

        // Whichever caption it carries, one click must leave an empty query, default filters and a
        // list with rows again. For "Clear Search" the filters were at their defaults already, so
        // the same checks hold.
        state->button()->click();
        fixture.settle();
        EXPECT_EQ(fixture.screen->query(), QString());
        EXPECT_EQ(fixture.screen->searchField()->lineEdit()->text(), QString());
        EXPECT_EQ(fixture.rig.app->large().filters(), LiveLargeFilters{}) << "reset or untouched default";
        EXPECT_EQ(fixture.host.shown(QStringLiteral("live.large.noresults")), nullptr);
    }

    // Clear Search leaves filters alone: the default ones stay, and a blank
    // query of spaces filters nothing.
    LargeFixture fixture;
    fixture.type(QStringLiteral("   "));
    // Spaces are treated as no query: all six files stay although none of the paths holds three
    // spaces in a row.
    EXPECT_EQ(fixture.shownIDs().size(), 6u);
}

TEST(LiveLargeScreen, TheSelectionFollowsWhatIsVisibleAfterTheFirstShow) {
    // Shown with a selected file the default size hides: it stays selected
    // at the first show.
    std::vector<mvengine::LargeOldRow> rows = sixFiles();
    // At 60 MB this file is under the default limit of 500, so it is in the results but not in the
    // table.
    rows.push_back(file("small", "Downloads/small.bin", 60));
    // Deselecting "f0" to "f5" leaves "small" as the one selected file. The rows are passed by
    // copy and the screen is shown with this state in place.
    LargeFixture fixture(rows, true);
    EXPECT_EQ(fixture.screen->shown().large.visibleIds.count("small"), 0u);
    EXPECT_EQ(fixture.selection(), (mvcore::LiveLargeModel::Selection{"small"}));
    fixture.rig.app->large().setSelected({"f0", "f3"}, true);
    fixture.settle();
    // Selecting more files adds to the set. The hidden "small" survives because the visible set
    // hasn't changed since the first show.
    EXPECT_EQ(fixture.selection(), (mvcore::LiveLargeModel::Selection{"f0", "f3", "small"}));

    // A search hiding one selected file deselects it; widening it again does
    // not bring it back.
    fixture.type(QStringLiteral("holiday"));
    // Only "f0" matches, so the selection is cut down to it. That drops "f3" and also "small",
    // which the filter was hiding all along: once the visible set changes, everything outside it
    // is deselected.
    EXPECT_EQ(fixture.selection(), (mvcore::LiveLargeModel::Selection{"f0"}));
    fixture.type(QString());
    EXPECT_EQ(fixture.selection(), (mvcore::LiveLargeModel::Selection{"f0"}));

    // A selected row reads so; Space on the focused row toggles it.
    ResultTableView* view = fixture.screen->table()->view();
    // The row is looked up by its path, since the table doesn't know the engine's identifier "f0".
    const int holiday = view->tableModel()->rowOf(QStringLiteral("/home/someone/Movies/holiday.mov"));
    const ResultTableRow* row = view->tableModel()->row(holiday);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->accessibilityValue, QStringLiteral("Selected for cleaning"));
    EXPECT_EQ(row->actions, QStringList{QStringLiteral("Deselect")});
    view->setFocus();
    // Space acts on the current row, so both the focus and the current row are set first. The row
    // pointer comes from the model and isn't used again after the key press changes the rows.
    view->setCurrentID(row->id);
    QTest::keyClick(view, Qt::Key_Space);
    fixture.settle();
    EXPECT_TRUE(fixture.selection().empty());
    // The first Space removed "f0", the only selected file, and this one brings it back. With the
    // two added next the selection is "f0", "f1" and "f2".
    QTest::keyClick(view, Qt::Key_Space);
    fixture.settle();
    fixture.rig.app->large().setSelected({"f1", "f2"}, true);
    fixture.settle();

    // Deselect All clears the visible rows only.
    fixture.type(QStringLiteral("Downloads"));
    // "Downloads" matches "f1" and "f4". Only "f1" was selected, so the search keeps it and does
    // not select "f4".
    EXPECT_EQ(fixture.selection(), (mvcore::LiveLargeModel::Selection{"f1"}));
    fixture.type(QString());
    fixture.rig.app->large().setSelected({"f0", "f2"}, true);
    fixture.settle();
    fixture.type(QStringLiteral("Movies"));
    // With "f0" and "f2" added to "f1", the search for "Movies" shows "f0" and "f3" and cuts the
    // selection to "f0".
    EXPECT_EQ(fixture.selection(), (mvcore::LiveLargeModel::Selection{"f0"}));
    SelectionBottomBar* bar = fixture.host.shown<SelectionBottomBar>(QStringLiteral("live.large.bottombar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->deselectButton(), nullptr);
    EXPECT_EQ(bar->deselectButton()->text(), QStringLiteral("Deselect All"));
    bar->deselectButton()->click();
    fixture.settle();
    EXPECT_TRUE(fixture.selection().empty());
}

TEST(LiveLargeScreen, ReviewPassesTheVisibleIdsAndTheConfirmationFollows) {
    // All six files start selected here, so the search alone decides which of them go to the
    // review.
    LargeFixture fixture;
    fixture.type(QStringLiteral("Movies"));
    EXPECT_EQ(fixture.screen->shown().large.visibleIds, (mvcore::LiveLargeModel::Selection{"f0", "f3"}));
    SelectionBottomBar* bar = fixture.host.shown<SelectionBottomBar>(QStringLiteral("live.large.bottombar"));
    ASSERT_NE(bar, nullptr);
    // A click on a disabled button does nothing, and the missing plan would then be harder to
    // explain than this failure.
    ASSERT_TRUE(bar->reviewButton()->isEnabled());
    bar->reviewButton()->click();
    // The click starts work in the app, which is settled first; then the host, so that the widgets
    // have caught up before the checks.
    mvcore::testing::settle();
    fixture.settle();
    ASSERT_EQ(fixture.rig.plans.size(), 1u);
    // The plan has exactly the two files that "Movies" leaves visible, in the engine's order. The
    // four hidden ones were selected before the search and must not be among them.
    EXPECT_EQ(fixture.rig.plans.front().ids, (std::vector<std::string>{"f0", "f3"}));
    EXPECT_TRUE(fixture.rig.cleanupIs<mvcore::LiveCleanupModel::Flows::Confirm>());
}

TEST(LiveLargeScreen, ARowThatCannotBeTickedHasADisabledBoxNoActionAndSwallowsSpace) {
    // Nothing is selected at the start, so an empty selection at the end proves that none of the
    // attempts below had an effect.
    LargeFixture fixture(sixFiles(), true);
    // The claim makes this one path unavailable to the large files section; the other five rows
    // can still be ticked.
    fixture.rig.claimForCaches({"/home/someone/Movies/holiday.mov"}, mvengine::Section::LargeOld);
    fixture.settle();
    ResultTableView* view = fixture.screen->table()->view();
    const int position = view->tableModel()->rowOf(QStringLiteral("/home/someone/Movies/holiday.mov"));
    const ResultTableRow* row = view->tableModel()->row(position);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->checkEnabled);
    EXPECT_TRUE(row->actions.isEmpty());
    EXPECT_TRUE(row->cells[1].note.has_value()) << "the owner's note under the name";

    view->setFocus();
    view->setCurrentID(row->id);
    // The event is built by hand because the test needs to ask afterwards whether the view
    // accepted it.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // A new event counts as accepted from the start. Clearing that first means the check after
    // sending passes only if the view itself took the key, which keeps it from travelling on to a
    // parent.
    space.ignore();
    QCoreApplication::sendEvent(view, &space);
    EXPECT_TRUE(space.isAccepted());
    // The action isn't offered on this row, but the call is made anyway: the view has to refuse it
    // even when asked by name.
    view->performRowAction(position, QStringLiteral("Select"));
    // A click on its box does nothing either.
    const QRect place = view->visualRect(view->model()->index(position, 0));
    // The point is the middle of the box: the row's left edge, plus the padding, plus half the
    // width of the check column.
    QTest::mouseClick(
        view->viewport(), Qt::LeftButton, {},
        QPoint(place.left() + ResultTableMetrics::rowPadding + ResultTableMetrics::checkWidth / 2,
               place.center().y()));
    fixture.settle();
    EXPECT_TRUE(fixture.selection().empty());

    // The accessible row: its label, no action.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    // The list's accessible children are numbered like the table's rows, so the row's position is
    // also the child's index.
    QAccessibleInterface* element = list->child(position);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), row->accessibilityLabel);
    ASSERT_NE(element->actionInterface(), nullptr);
    EXPECT_TRUE(element->actionInterface()->actionNames().isEmpty());
    // Another row toggles through its action.
    QAccessibleInterface* other = list->child(position == 0 ? 1 : 0);
    // The neighbour is row 1 if the claimed file is in row 0, and row 0 otherwise, so it is
    // another row whatever the order.
    ASSERT_EQ(other->actionInterface()->actionNames(), QStringList{QStringLiteral("Select")});
    other->actionInterface()->doAction(QStringLiteral("Select"));
    fixture.settle();
    // One selected file shows that the refusal belongs to the claimed row and that actions work in
    // the rest of the list.
    EXPECT_EQ(fixture.selection().size(), 1u);
}

TEST(LiveLargeScreen, BannerActionsGoToTheSettingsToAScanOrNowhere) {
    LargeFixture fixture;
    mvengine::LargeOldResult partial;
    partial.items = sixFiles();
    partial.matched = partial.items.size();
    // The incomplete flag is what sets this result apart: it holds all six files and its matched
    // count agrees with them.
    partial.complete = false;
    // The phase is set straight on the model, so the banner appears without a scan having to run
    // and break off.
    fixture.rig.app->large().setPhase(mvcore::LiveLargeModel::Phases::Ready{QStringLiteral("s1"), partial});
    fixture.settle();
    auto* banner = fixture.host.shown<SectionBanner>(QStringLiteral("live.large.banner"));
    ASSERT_NE(banner, nullptr);
    fixture.host.grabAll(QStringLiteral("large-banner"));

    SectionScreenFrame* frame = fixture.screen->frame();
    // Actions are handed to the frame directly, so kinds that this banner may not offer can be
    // tried as well.
    frame->perform(mvcore::ViewAction::openSettings);
    frame->perform(mvcore::ViewAction::manageExclusions);
    // Settings and exclusions both lead to the one settings callback, so two calls give a count of
    // 2.
    EXPECT_EQ(fixture.settingsAsked, 2);
    frame->perform(mvcore::ViewAction::goSummary);
    frame->perform(mvcore::ViewAction::showScanProgress);
    // Neither of these two actions may fall through to the settings callback, so the count stays
    // where it was.
    EXPECT_EQ(fixture.settingsAsked, 2);
    // The store starts a new scan (or says why it cannot): it was asked.
    const std::optional<QString> before = fixture.rig.app->state().sessionID();
    frame->perform(mvcore::ViewAction::scan);
    fixture.settle();
    // Either outcome shows that the request reached the store: a session other than the one noted
    // before the call, or a recorded reason for not starting. Which one comes depends on the rig's
    // state, so the test accepts both.
    EXPECT_TRUE(fixture.rig.app->state().sessionID() != before ||
                fixture.rig.app->requestedScanBlock().has_value());
}

}  // namespace
}  // namespace mvfeatures
