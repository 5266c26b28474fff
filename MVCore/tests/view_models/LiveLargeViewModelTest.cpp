/*
 * These tests check the value the large files screen shows: its phase, rows, texts, selection and
 * bottom bar. The fixture sets the store's scan state and the section model's phase directly, then
 * builds a fresh view model from the store, a search query and the test's clock. A completed scan
 * must come first, and the result must carry that scan's session id, or the view model reports
 * that it is still finding. Filters, sorts and the selection live in the store's models, so
 * changing them shows up in the next view model built.
 */
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveLargeViewModel.h"
#include "MVCore/view_models/LiveOverviewViewModel.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "QtPrinting.h"
#include "ScriptedEngine.h"
#include "store/StoreTestSupport.h"

namespace mvcore {
namespace {

using namespace Qt::Literals::StringLiterals;
using mvengine::LargeOldResult;
using mvengine::LargeOldRow;
using testing::ScriptedEngine;
using Phase = LiveSectionPhase;
using Phases = LiveLargeModel::Phases;

// The scan and the section result both carry this id by default. A result with another id, such as
// "older", is treated as not belonging to the shown scan.
const QString session = u"s1"_s;
// In seconds, 24 * 60 * 60, because the rows hold their times as seconds since the epoch.
constexpr std::int64_t day = 86'400;

// Sets the id and the coverage and leaves the rest at its defaults. A test that needs more, such
// as scan issues, adds it to the returned copy.
mvengine::ScanSnapshot snapshotOf(const QString& id,
                                  mvengine::Coverage coverage = mvengine::Coverage::Complete) {
    mvengine::ScanSnapshot snapshot;
    snapshot.sessionId = id.toStdString();
    snapshot.coverage = coverage;
    return snapshot;
}

// A store over the scripted engine (with a Trash, so cleaning is allowed)
// whose account home is /home/u1 and whose clock the test sets; the large
// files view model is built at that clock's time.
class LiveLargeViewModelTest : public ::testing::Test {
protected:
    // The engine exists by now because member initialisers run before the constructor's body. The
    // store is built here, not in an initialiser, since it needs the changed engine answer and the
    // options.
    LiveLargeViewModelTest() {
        engine->capabilitiesAnswer.trash = true;
        LiveAppStore::Options options;
        options.scheduler = std::make_shared<ManualScheduler>();
        options.home = u"/home/u1"_s;
        // Reads the fixture's member on each call, so moving `now` in a test changes the store's
        // time at once, without building a new store.
        options.clock = [this] { return now; };
        store = std::make_unique<LiveAppStore>(engine, std::move(options));
    }

    LiveLargeModel& large() { return store->large(); }
    std::int64_t nowSecs() const { return secondsSinceEpoch(now); }

    // Starts the session and ends it with its terminal event in one step. It can follow a
    // cancelled or running scan, as it begins the session afresh.
    void scanCompleted(mvengine::Coverage coverage = mvengine::Coverage::Complete) {
        store->state().begin(session);
        store->state().receive(mvengine::ScanTerminalCompleted{snapshotOf(session, coverage)});
    }
    // A complete result of `items`, matched as many, of this session.
    void found(std::vector<LargeOldRow> items, const QString& foundSession = session) {
        // Matched equals the number of items, so the result counts as fully listed. Passing
        // another session gives a result that the shown scan must ignore.
        LargeOldResult result;
        // Read before the next line moves the vector away. With the two lines swapped the count
        // would no longer be that of the given rows.
        result.matched = items.size();
        result.items = std::move(items);
        result.complete = true;
        large().setPhase(Phases::Ready{foundSession, std::move(result)});
    }
    // A file of `bytes` modified and last used 10 days ago.
    LargeOldRow file(const std::string& id, const std::string& path, std::uint64_t bytes = 600'000'000,
                     std::optional<std::string> uti = std::nullopt) const {
        // The three age values agree here, at 10 days. They can be set apart from one another,
        // which the tests use: `mtimeSecs` for the modified filter, `lastUsedSecs` for the opened
        // order and `ageDays` for the text.
        LargeOldRow row;
        row.selectionId = id;
        row.displayPath = path;
        row.allocatedBytes = bytes;
        row.mtimeSecs = nowSecs() - 10 * day;
        row.lastUsedSecs = nowSecs() - 10 * day;
        row.ageDays = 10;
        // Without a type the row's kind reads File.
        row.uti = std::move(uti);
        return row;
    }
    // The ids of the visible rows, in their order.
    std::vector<QString> shown(const QString& query = {}) const {
        std::vector<QString> ids;
        // Builds a new view model on each call, so the answer follows the filters and sorts set
        // just before.
        for (const LiveLargeRow& row : model(query).rows) ids.push_back(row.selectionId);
        return ids;
    }

    // Passes no kept texts, so the rows are worked out from the store alone. The test of kept
    // texts relies on that way of building as its reference.
    LiveLargeViewModel model(const QString& query = {}) const {
        return LiveLargeViewModel(*store, query, now);
    }

    // 20,000 whole days after the epoch, or 1,728,000,000 seconds, so times set months before it
    // stay positive. It is declared ahead of the store, whose clock reads it.
    Date now = Date{} + std::chrono::hours(24 * 20'000);
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    // Declared last and so destroyed first, while the engine and the clock's `now` still exist.
    std::unique_ptr<LiveAppStore> store;
};

// Walks one store through the phases in turn. The shell value is made once and asked again after
// each step, so its badge has to be read from the store at the call and not kept from
// construction.
TEST_F(LiveLargeViewModelTest, PhaseAndBadgeFollowTheScanThenTheSearch) {
    const LiveShellViewModel shell(*store);
    EXPECT_EQ(LiveLargeViewModel::phase(*store), Phase::notScanned);
    EXPECT_EQ(shell.badge(Route::large), QString());
    store->state().begin(session);
    EXPECT_EQ(LiveLargeViewModel::phase(*store), Phase::scanning);
    EXPECT_EQ(shell.badge(Route::large), u"Scanning\u2026"_s);
    // A cancelled scan leaves no result to search, so the phase is incomplete and the badge goes
    // away instead of staying at Scanning.
    store->state().cancel();
    EXPECT_EQ(LiveLargeViewModel::phase(*store), Phase::incomplete);
    EXPECT_EQ(shell.badge(Route::large), QString());

    // The scan is done but the section model has not been given a phase. That must not read as an
    // empty result, which would tell the user that nothing was found.
    scanCompleted();
    EXPECT_EQ(LiveLargeViewModel::phase(*store), Phase::finding) << "the section model is still idle";
    EXPECT_EQ(shell.badge(Route::large), u"Finding\u2026"_s);
    // The result has a file, yet neither the phase nor the rows may use it, since it describes
    // another session.
    found({file("a", "/home/u1/a.mov")}, u"older"_s);
    EXPECT_EQ(LiveLargeViewModel::phase(*store), Phase::finding) << "a result of another scan";
    EXPECT_TRUE(model().rows.empty());
    large().setPhase(Phases::Failed{session});
    EXPECT_EQ(LiveLargeViewModel::phase(*store), Phase::failed);
    EXPECT_EQ(shell.badge(Route::large), QString());
    // A finished search without rows is a phase of its own, apart from finding and failed, and has
    // no badge.
    found({});
    EXPECT_EQ(LiveLargeViewModel::phase(*store), Phase::empty);
    EXPECT_EQ(shell.badge(Route::large), QString());

    // One row but a count of 18,446,744,073,709,551,615 shows that the badge takes `matched` and
    // not the number of rows. The value is above the largest signed 64-bit number, 2^63 - 1, so
    // the text stops at 9,223,372,036,854,775,807.
    LargeOldResult many;
    many.items = {file("a", "/home/u1/a.mov")};
    many.matched = std::numeric_limits<std::uint64_t>::max();
    many.complete = true;
    large().setPhase(Phases::Ready{session, many});
    EXPECT_EQ(LiveLargeViewModel::phase(*store), Phase::results);
    EXPECT_EQ(shell.badge(Route::large), u"9,223,372,036,854,775,807"_s) << "counts stop at the largest Int";
    EXPECT_EQ(model().badgeText, shell.badge(Route::large));
    // The overview's row reads the same phase.
    for (const OverviewModuleRow& row : LiveOverviewViewModel(*store).sections) {
        // The overview adds the unit to the same capped number, so both screens must agree on the
        // limit.
        if (row.route == Route::large) {
            EXPECT_EQ(row.foundCount, u"9,223,372,036,854,775,807 items"_s);
        }
    }
}

// The cases sit on both sides of each change of unit. The expected texts fit whole division: 60 /
// 30 gives 2 months, 729 / 30 gives 24 months with the rest dropped, and 730 / 365 gives 2 years.
// The largest 32-bit value, divided by 365, gives 11767033 and is written without separators.
TEST_F(LiveLargeViewModelTest, AgesReadInDaysMonthsAndYears) {
    const struct {
        std::uint32_t days;
        QString text;
    } cases[] = {
        {0, u"today"_s},         {1, u"yesterday"_s},
        {2, u"2 days ago"_s},    {59, u"59 days ago"_s},
        {60, u"2 months ago"_s}, {729, u"24 months ago"_s},
        {730, u"2 years ago"_s}, {4'294'967'295, u"11767033 years ago"_s},
    };
    for (const auto& each : cases) EXPECT_EQ(LiveLargeViewModel::age(each.days), each.text) << each.days;
}

// A missing route means that the action does not open another screen through this function, so a
// caller has to deal with the empty optional. Review access is among them, though the banner
// offers it.
TEST_F(LiveLargeViewModelTest, RoutesLeadOnlyToTheSettings) {
    EXPECT_EQ(LiveLargeViewModel::route(ViewAction::manageExclusions), Route::settings);
    EXPECT_EQ(LiveLargeViewModel::route(ViewAction::openSettings), Route::settings);
    for (const ViewAction action :
         {ViewAction::showScanProgress, ViewAction::scan, ViewAction::reviewAccess, ViewAction::goSummary}) {
        EXPECT_EQ(LiveLargeViewModel::route(action), std::nullopt);
    }
}

// One list of files is shown under changing filters. The files are placed exactly on a threshold
// or one unit beside it, so a change from "at least" to "more than" would fail a case.
TEST_F(LiveLargeViewModelTest, FiltersPassFilesAtTheirThresholds) {
    scanCompleted();
    // Exactly 500,000,000 bytes passes the default filter, while the next file, one byte smaller,
    // does not. Sizes are counted in decimal units.
    LargeOldRow half = file("half", "/home/u1/Downloads/half.bin", 500'000'000);
    LargeOldRow below = file("below", "/home/u1/below.bin", 499'999'999);
    LargeOldRow fiveGB = file("5gb", "/home/u1/Movies/big.mov", 5'000'000'000, "public.movie");
    // Lies exactly on the smallest limit, 50,000,000 bytes, so it shows up just in the cases that
    // reach size index 0.
    LargeOldRow small = file("small", "/home/u1/small.bin", 50'000'000);
    LargeOldRow photo = file("photo", "/home/u1/Documents/photo.jpg", 900'000'000, "public.jpeg");
    photo.mtimeSecs = nowSecs() - 182 * day;  // exactly 182 days to the second
    LargeOldRow younger = file("younger", "/home/u1/younger.bin", 900'000'000);
    // One second short of 182 days, so it fails "older than 6 months" where the photo passes. Both
    // have an `ageDays` of 10, so the filter must compare the modification time in seconds.
    younger.mtimeSecs = nowSecs() - 182 * day + 1;
    LargeOldRow future = file("future", "/home/u1/future.bin", 900'000'000);
    // An hour ahead of the clock, as a file with a wrong date could be. Its age is negative, and
    // it must not be taken for an old file.
    future.mtimeSecs = nowSecs() + 3'600;
    // No column sort is set, so the expected lists below keep this order.
    found({half, below, fiveGB, small, photo, younger, future});

    // Fields left out keep their defaults, which is why most cases name size 0: the default size
    // would hide the two files under 500 MB. Indexes outside the tables are handled differently by
    // field. A size below 0 becomes the first entry and one past the end the last, a modified
    // index below 0 means any time, but a kind or location below 0 passes nothing.
    const struct {
        LiveLargeFilters filters;
        std::vector<QString> shown;
        const char* what;
    } cases[] = {
        {{}, {u"half"_s, u"5gb"_s, u"photo"_s, u"younger"_s, u"future"_s}, "the default: 500 MB or larger"},
        {{.size = 0},
         {u"half"_s, u"below"_s, u"5gb"_s, u"small"_s, u"photo"_s, u"younger"_s, u"future"_s},
         "50 MB or larger"},
        {{.size = -3},
         {u"half"_s, u"below"_s, u"5gb"_s, u"small"_s, u"photo"_s, u"younger"_s, u"future"_s},
         "a size index below 0 is the first"},
        {{.size = 9}, {u"5gb"_s}, "an index past the table is 5 GB or larger"},
        {{.size = 0, .modified = 1}, {u"photo"_s}, "older than 6 months"},
        {{.size = 0, .modified = 2}, {}, "older than 1 year"},
        {{.size = 0, .modified = -1},
         {u"half"_s, u"below"_s, u"5gb"_s, u"small"_s, u"photo"_s, u"younger"_s, u"future"_s},
         "a modified index below 0 is any time"},
        {{.size = 0, .kind = 1}, {u"5gb"_s}, "video"},
        {{.size = 0, .kind = 7},
         {u"half"_s, u"below"_s, u"small"_s, u"photo"_s, u"younger"_s, u"future"_s},
         "an index past the table is Other: image, audio, file"},
        {{.size = 0, .kind = -1}, {}, "a kind index below 0 passes nothing"},
        {{.size = 0, .location = 1}, {u"half"_s}, "Downloads"},
        {{.size = 0, .location = 3}, {u"5gb"_s}, "Movies"},
        {{.size = 0, .location = -1}, {}, "a location index below 0 passes nothing"},
    };
    for (const auto& each : cases) {
        large().setFilters(each.filters);
        EXPECT_EQ(shown(), each.shown) << each.what;
        // The view model hands the filters back as they were set, so an index such as -3 or 9 is
        // not replaced by the entry it is treated as.
        EXPECT_EQ(model().filters, each.filters) << each.what;
    }

    // A future modification fails every modified filter but "Any time".
    for (const int modified : {1, 2, 3}) {
        // Size 0 keeps the size filter from being the reason that the file is missing. Index 3 is
        // covered here as well, which the table above leaves out.
        large().setFilters({.size = 0, .modified = modified});
        for (const QString& id : shown()) EXPECT_NE(id, u"future"_s) << modified;
    }

    large().setFilters({.size = 0, .kind = 7});
    const LiveLargeViewModel other = model();
    // Leaving out the one video gives half, below, small, photo and two more, so the photo is at
    // index 3. The check stops the test here if that order changes, before the kinds of the wrong
    // rows are compared.
    ASSERT_EQ(other.rows.at(3).selectionId, u"photo"_s);
    EXPECT_EQ(other.rows.at(3).kind, u"Image"_s) << "its option is Other, its kind reads Image";
    EXPECT_EQ(other.rows.at(0).kind, u"File"_s);
    // Six rows are left, so hiding the video alone does not count as a search without matches.
    EXPECT_FALSE(other.searchHasNoMatches);
    large().setFilters({.size = 0, .kind = -1});
    EXPECT_TRUE(model().searchHasNoMatches) << "no row left by the filters";
}

// Covers a file in a folder of the home, one outside it, one that another section counts and one
// directly in the home, all in a single result.
TEST_F(LiveLargeViewModelTest, RowsShowTheirFileAndWhoCountsIt) {
    scanCompleted();
    found({file("dl", "/home/u1/Downloads/clip.mov", 2'000'000'000, "public.movie"),
           file("other", "/home/u10/x/disk.dmg", 700'000'000, "public.disk-image"),
           file("dup", "/home/u1/Documents/copy.zip", 800'000'000, "public.zip-archive"),
           file("home", "/home/u1/home.bin", 900'000'000)});
    // Says that this section offered the zip file but Duplicates owns it. The entry names the file
    // by its path, not by its selection id, so the path has to match the row's exactly.
    mvengine::ClaimsResult claims;
    claims.skipped = {{.displayPath = "/home/u1/Documents/copy.zip",
                       .offeredBy = mvengine::Section::LargeOld,
                       .owner = mvengine::Section::Duplicates}};
    claims.complete = true;
    store->claims().setPhase(LiveClaimsModel::Phases::Ready{session, claims});
    // Selects the claimed file too. The section model accepts it, which leaves it to the view
    // model to keep the file out of the shown selection and its totals.
    large().setSelected({"dl", "dup"}, true);
    ASSERT_TRUE(large().selection().contains("dup")) << "the section model holds it";

    const LiveLargeViewModel value = model();
    // Stops the test if a row is missing, since the checks below read rows by index.
    ASSERT_EQ(value.rows.size(), 4u);
    const LiveLargeRow& downloads = value.rows.at(0);
    // Compares the whole row, so a wrong value in one of the unnamed texts cannot pass. The
    // accessibility label joins the name, kind, size and age in that order.
    EXPECT_EQ(downloads,
              (LiveLargeRow{.path = u"/home/u1/Downloads/clip.mov"_s,
                            .name = u"clip.mov"_s,
                            .folder = u"~/Downloads"_s,
                            .kind = u"Video"_s,
                            .size = u"2.00 GB"_s,
                            .age = u"10 days ago"_s,
                            .ownerNote = std::nullopt,
                            .accessibilityLabel = u"clip.mov, Video, 2.00 GB, last used 10 days ago"_s,
                            .selectionId = u"dl"_s,
                            .selected = true,
                            .selectable = true}));
    // The path "/home/u10/x" begins with the letters of "/home/u1" but is not inside it. A plain
    // prefix test would wrongly shorten the folder.
    EXPECT_EQ(value.rows.at(1).folder, u"/home/u10/x"_s) << "the home's letters without its slash";
    EXPECT_EQ(value.rows.at(1).kind, u"Disk image"_s);
    const LiveLargeRow& duplicate = value.rows.at(2);
    EXPECT_EQ(duplicate.ownerNote, u"Counted in Duplicates"_s);
    EXPECT_EQ(duplicate.kind, u"Archive"_s);
    // The id is still in the model's selection, yet the row must read as not selected and not
    // selectable, because ticking it here would count the file twice.
    EXPECT_FALSE(duplicate.selected);
    EXPECT_FALSE(duplicate.selectable);
    // The owner note is added at the end of the label, so it is also available to someone who
    // cannot see the row.
    EXPECT_EQ(duplicate.accessibilityLabel,
              u"copy.zip, Archive, 800 MB, last used 10 days ago, Counted in Duplicates"_s);
    // A file directly in the home gets the bare sign, with no slash after it.
    EXPECT_EQ(value.rows.at(3).folder, u"~"_s);
    // The claimed file stays among the visible ids although it cannot be ticked. Code that selects
    // from these ids cannot take each one as selectable.
    EXPECT_EQ(value.visibleIds, (LiveLargeModel::Selection{"dl", "other", "dup", "home"}));
    EXPECT_EQ(value.selectedCount, 1);
    // The model holds two selected files of 2.00 GB and 800 MB. With the claimed one left out, the
    // bar shows one file and 2.00 GB, not 2.80 GB.
    EXPECT_EQ(value.bottomBar.selectedHere, u"1 selected \u00b7 2.00 GB"_s);
    EXPECT_EQ(value.note,
              u"Old doesn\u2019t mean unneeded. Nothing is selected for you; files you pick go to the "
              u"Trash, not straight to deletion."_s);
    // 2.0 + 0.7 + 0.8 + 0.9 GB makes 4.40 GB, so the claimed file still counts in the subtitle,
    // unlike in the selection.
    EXPECT_EQ(value.subtitle, u"4 files \u00b7 4.40 GB on this Mac"_s);
    EXPECT_EQ(value.kindOptions, LiveLargePresentation::english().kindOptions());
    EXPECT_EQ(value.locationOptions, LiveLargePresentation::english().locationOptions());
    EXPECT_EQ(value.stateView, std::nullopt);
    EXPECT_EQ(value.banner, std::nullopt);
    EXPECT_EQ(std::hash<LiveLargeRow>{}(downloads), std::hash<LiveLargeRow>{}(value.rows.at(0)));
}

// The query is compared with one text made of the name, a space and the shortened folder. That is
// why "REPORT.pdf ~/DOC" finds Report.pdf in ~/Documents, although it spans both parts.
TEST_F(LiveLargeViewModelTest, TheSearchMatchesNameAndFolderWithoutCase) {
    scanCompleted();
    // The last folder has a line break in its name. The query "down" with a break finds it but not
    // Downloads, so the break must survive the trimming that removes spaces and tabs.
    found({file("dl", "/home/u1/Downloads/clip.mov"), file("doc", "/home/u1/Documents/Report.pdf"),
           file("far", "/srv/down\n/x.bin")});
    large().setFilters({.size = 0});
    const struct {
        QString query;
        std::vector<QString> shown;
    } cases[] = {
        {u""_s, {u"dl"_s, u"doc"_s, u"far"_s}},
        {u"   "_s, {u"dl"_s, u"doc"_s, u"far"_s}},
        {u"  DOWN \t"_s, {u"dl"_s, u"far"_s}},
        {u"REPORT.pdf ~/DOC"_s, {u"doc"_s}},
        {u"down\n"_s, {u"far"_s}},  // a line break is not trimmed
        {u"nothing"_s, {}},
    };
    for (const auto& each : cases) EXPECT_EQ(shown(each.query), each.shown) << each.query.toStdString();

    // Selected while visible and then hidden by the next query. The selection in the section model
    // is not cleared by a search.
    large().setSelected({"dl"}, true);
    const LiveLargeViewModel none = model(u"nothing"_s);
    EXPECT_TRUE(none.searchHasNoMatches);
    EXPECT_TRUE(none.visibleIds.empty());
    EXPECT_EQ(none.selectedCount, 0) << "a hidden selected row is not counted";
    // Three files of 600 MB make 1.80 GB. The subtitle describes the whole result, so it stays the
    // same while no row is visible.
    EXPECT_EQ(none.subtitle, u"3 files \u00b7 1.80 GB on this Mac"_s) << "before filters and search";
}

// The sorts are activated one after another on the same store, so each one has to replace the
// order of the one before.
TEST_F(LiveLargeViewModelTest, ColumnSortsOrderTheRowsAndKeepTheSearchOrderWithout) {
    scanCompleted();
    // The files are given as b, a, c, an order that matches neither names nor sizes, so a sort
    // that does nothing is noticed.
    LargeOldRow b = file("b", "/home/u1/b.bin", 700'000'000);
    LargeOldRow a = file("a", "/home/u1/a.bin", 900'000'000);
    LargeOldRow c = file("c", "/home/u1/c.bin", 800'000'000);
    // With no last use, the opened column falls back to the modification time. Two days ago is
    // more recent than the ten days of b and c, which puts this file first.
    a.lastUsedSecs = std::nullopt;
    a.mtimeSecs = nowSecs() - 2 * day;  // newer than b and c's last use
    found({b, a, c});
    EXPECT_EQ(shown(), (std::vector<QString>{u"b"_s, u"a"_s, u"c"_s}));
    store->tableSorts().activate(ResultTableColumn::name, ResultTable::large);
    EXPECT_EQ(shown(), (std::vector<QString>{u"a"_s, u"b"_s, u"c"_s}));
    // A first click on size puts the largest first, 900, 800, 700 MB, while one on name runs from
    // a to c.
    store->tableSorts().activate(ResultTableColumn::size, ResultTable::large);
    EXPECT_EQ(shown(), (std::vector<QString>{u"a"_s, u"c"_s, u"b"_s}));
    store->tableSorts().activate(ResultTableColumn::opened, ResultTable::large);
    // Just the first row is checked, because b and c have the same last use and their order to
    // each other is not the point here.
    EXPECT_EQ(shown().front(), u"a"_s) << "without a last use, by its modification";
}

TEST_F(LiveLargeViewModelTest, AnEmptyResultSaysSoOrThatEverythingWasExcluded) {
    scanCompleted();
    found({});
    LiveLargeViewModel value = model();
    EXPECT_EQ(value.sectionPhase, Phase::empty);
    // Zero bytes has a text of its own and is not written as a number.
    EXPECT_EQ(value.subtitle, u"0 files \u00b7 Zero KB on this Mac"_s);
    EXPECT_EQ(value.stateView,
              (StateViewModel{.icon = u"draft"_s,
                              .title = u"No large files found"_s,
                              .text = u"No file of 500 MB or more turned up in the folders you "
                                      u"scanned, apart from files Morvane never lists, such as "
                                      u"those in your excluded folders."_s,
                              .button = u"Scan Disk"_s,
                              .action = ViewAction::scan,
                              .isBusy = false}));
    EXPECT_FALSE(value.allExcluded);
    EXPECT_FALSE(value.searchHasNoMatches) << "only results can have no matches";
    EXPECT_EQ(value.badgeText, QString());

    // No file is listed, but three matches are known in excluded folders. The screen may say that
    // everything was excluded just when that count is complete, so the flag is tested first as
    // false and then as true.
    LargeOldResult excluded;
    excluded.complete = true;
    excluded.excludedCoverage = {.knownMatches = 3, .unknownUnits = 0, .complete = false};
    large().setPhase(Phases::Ready{session, excluded});
    EXPECT_FALSE(model().allExcluded) << "excluded coverage not complete";
    excluded.excludedCoverage.complete = true;
    large().setPhase(Phases::Ready{session, excluded});
    value = model();
    EXPECT_TRUE(value.allExcluded);
    EXPECT_EQ(value.stateView, StateViewModel::allExcluded());
    // Checked before the next line reads the optional, and it stops the test if the block has no
    // button action.
    ASSERT_TRUE(value.stateView->action.has_value());
    EXPECT_EQ(LiveLargeViewModel::route(*value.stateView->action), Route::settings);
}

// Follows the block that stands in for the list until there is a result. The same store moves from
// not scanned through scanning and finding to failed.
TEST_F(LiveLargeViewModelTest, StateBlocksBeforeResults) {
    const StateViewModel notScanned{.icon = u"draft"_s,
                                    .title = u"Scan to find large files"_s,
                                    .text =
                                        u"See files over 500 MB with their size, age and location, so you "
                                        u"can decide what to keep."_s,
                                    .button = u"Scan Disk"_s,
                                    .action = ViewAction::scan,
                                    .isBusy = false};
    EXPECT_EQ(model().stateView, notScanned);
    store->state().begin(session);
    EXPECT_EQ(model().stateView->button, u"Show Scan Progress"_s);
    EXPECT_EQ(model().stateView->action, ViewAction::showScanProgress);
    scanCompleted();
    const LiveLargeViewModel finding = model();
    EXPECT_EQ(finding.stateView->title, u"Looking for large files"_s);
    EXPECT_TRUE(finding.stateView->isBusy);
    // The search ends by itself, so the busy block offers no button. The subtitle and banner stay
    // away too, as there is no result for them to describe.
    EXPECT_EQ(finding.stateView->button, std::nullopt);
    EXPECT_EQ(finding.subtitle, QString());
    EXPECT_EQ(finding.banner, std::nullopt);
    large().setPhase(Phases::Failed{session});
    EXPECT_EQ(model().stateView->title, u"Large files could not be listed"_s);
}

// Adds one gap after another without removing the earlier ones, so the order of importance shows:
// an incomplete result comes before unreadable folders, and those come before a partial scan.
TEST_F(LiveLargeViewModelTest, BannersSayWhatTheResultMayMiss) {
    scanCompleted(mvengine::Coverage::Partial);
    found({file("a", "/home/u1/a.bin")});
    EXPECT_EQ(model().banner->title, u"This scan was partial"_s);
    EXPECT_EQ(model().banner->action, ViewAction::scan);

    // Given to the access model alone. The store's scan is still the partial one from above, so
    // the new banner has to win over it.
    mvengine::ScanSnapshot skipped = snapshotOf(session);
    skipped.issues = {{.rootId = "r", .kind = mvengine::IssueKind::PermissionDenied, .count = 2}};
    store->access().observe(&skipped);
    EXPECT_EQ(model().banner,
              (BannerModel{.tone = Tone::warn,
                           .icon = u"warning"_s,
                           .title = u"Some folders could not be read"_s,
                           .text = u"Files in skipped or unreadable folders are not listed, so "
                                   u"this list can be shorter than what is on your Mac."_s,
                           .button = u"Review Access"_s,
                           .action = ViewAction::reviewAccess}));

    // `complete` is left unset. One listed and four omitted files make the five matched ones, so
    // the subtitle names both numbers and gives the size of the listed file, 600 MB, not a total
    // for all five.
    LargeOldResult incomplete;
    incomplete.items = {file("a", "/home/u1/a.bin")};
    incomplete.matched = 5;
    incomplete.omitted = 4;
    large().setPhase(Phases::Ready{session, incomplete});
    const LiveLargeViewModel value = model();
    EXPECT_EQ(value.banner->title, u"Some locations could not be checked"_s) << "before the scan's own gaps";
    EXPECT_EQ(value.banner->button, u"Scan Disk"_s);
    EXPECT_EQ(value.subtitle, u"5 files \u00b7 largest 1 listed, 600 MB"_s);
}

// Takes away one condition at a time and restores it before the next, so each disabled button has
// a single cause.
TEST_F(LiveLargeViewModelTest, TheReviewNeedsASelectionCleaningAndFreshResults) {
    scanCompleted();
    found({file("a", "/home/u1/a.bin"), file("b", "/home/u1/b.bin")});
    const BottomBarModel none{.selectedHere = u"Nothing selected"_s,
                              .selectedAll =
                                  u"Estimate from the scan; the engine checks every file again before "
                                  u"moving it."_s,
                              .noneHere = true,
                              .reviewDisabled = true,
                              .reviewLabel = u"Review 0 Items\u2026"_s};
    EXPECT_EQ(model().bottomBar, none);

    large().setSelected({"a"}, true);
    EXPECT_EQ(model().bottomBar.reviewLabel, u"Review 1 Item\u2026"_s);
    EXPECT_FALSE(model().bottomBar.noneHere);
    EXPECT_FALSE(model().bottomBar.reviewDisabled) << "fresh results";

    store->cleanup().setFlow(LiveCleanupModel::Flows::Preparing{});
    EXPECT_TRUE(model().bottomBar.reviewDisabled);
    EXPECT_FALSE(model().rows.front().selectable) << "no ticking while a cleanup is open";
    // Put back to no cleanup, otherwise the next check would be disabled for this reason and prove
    // nothing about the history.
    store->cleanup().setFlow(LiveCleanupModel::Flows::None{});
    {
        // Stands for a clearing of the history that is still running until `finish()` is called.
        // The check after the block shows that the review is allowed again.
        testing::HistoryClearInFlight clearing(store->history());
        EXPECT_TRUE(model().bottomBar.reviewDisabled)
            << "cleaning is not allowed while the history is cleared";
        EXPECT_FALSE(model().rows.front().selectable);
        clearing.finish();
    }
    EXPECT_FALSE(model().bottomBar.reviewDisabled);

    // Eight days on, the results are stale. Going back nine days leaves the clock one day before
    // the scan, where their age cannot be judged and the review is disabled as well. The last day
    // added returns to the start, as 8 - 9 + 1 = 0.
    now += std::chrono::hours(24 * 8);
    EXPECT_TRUE(model().bottomBar.reviewDisabled) << "stale results";
    now -= std::chrono::hours(24 * 9);
    EXPECT_TRUE(model().bottomBar.reviewDisabled) << "a clock behind the scan";
    now += std::chrono::hours(24);

    // Adds to the selection and does not replace it, so two files of 600 MB give 1.20 GB.
    large().setSelected({"b"}, true);
    EXPECT_EQ(model().bottomBar.reviewLabel, u"Review 2 Items\u2026"_s);
    EXPECT_EQ(model().bottomBar.selectedHere, u"2 selected \u00b7 1.20 GB"_s);
}

// The kept texts serve only the item they were made for: a new result whose
// first file differs in path, size, age or kind, or a home that changed,
// gives the texts of the file now shown.
TEST_F(LiveLargeViewModelTest, KeptRowTextsFollowTheFilesAndTheHome) {
    scanCompleted();
    LiveLargeRowTexts texts;
    // Each call passes the same kept texts, unlike `model()`, so later builds can meet texts made
    // for an earlier file.
    const auto build = [&](const QString& query = {}) {
        return LiveLargeViewModel(*store, query, now, {}, &texts);
    };
    found({file("a", "/home/u1/Movies/a.mov")});
    ASSERT_EQ(build().rows.size(), 1u);
    // Searching here also gives the kept texts a chance to hold the old folder, which the last
    // search of the test must not find.
    EXPECT_EQ(build(u"movies"_s).rows.size(), 1u);

    // Each row differs from the one before in one respect: path, size, age, then kind. They share
    // the id "a" and the first position, so texts kept by id or position alone would be out of
    // date.
    LargeOldRow moved = file("a", "/home/u1/Music/b.mov");
    LargeOldRow larger = file("a", "/home/u1/Music/b.mov", 2'000'000'000);
    LargeOldRow older = larger;
    older.ageDays = 400;
    LargeOldRow image = older;
    image.uti = "public.disk-image";
    for (const LargeOldRow& next : {moved, larger, older, image}) {
        found({next});
        const LiveLargeViewModel kept = build();
        // The right-hand side is built without kept texts, so equality means that reuse changes
        // nothing that can be seen.
        EXPECT_EQ(kept, LiveLargeViewModel(*store, QString(), now)) << next.displayPath;
    }
    EXPECT_TRUE(build(u"movies"_s).rows.empty()) << "the search reads the new folder";

    // A second store with another home, given the same kept texts. The file under /home/u1 lies
    // outside /home/u2, so its folder must be shown in full and not in the shortened form kept
    // from the first store.
    LiveAppStore::Options options;
    options.scheduler = std::make_shared<ManualScheduler>();
    options.home = u"/home/u2"_s;
    options.clock = [this] { return now; };
    LiveAppStore other(engine, std::move(options));
    other.state().begin(session);
    other.state().receive(mvengine::ScanTerminalCompleted{snapshotOf(session)});
    LargeOldResult result;
    result.items = {image};
    result.matched = 1;
    result.complete = true;
    other.large().setPhase(Phases::Ready{session, result});
    EXPECT_EQ(LiveLargeViewModel(other, QString(), now, {}, &texts),
              LiveLargeViewModel(other, QString(), now));
}

}  // namespace
}  // namespace mvcore
