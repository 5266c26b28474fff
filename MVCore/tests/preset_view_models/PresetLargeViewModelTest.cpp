/*
 * Checks the large-files screen from its UI state to its finished view. `LargeUI` holds filters,
 * query, sort, current file and open menu; `LargeViewModel` combines it with an `AppState`, a
 * compact flag and an optional table sort into headers, rows, inspector, menu entries and texts.
 * Tests change the state or the UI and then build a view again, since a built view is compared as
 * a plain value. Two tests go through an `AppStore` to see its actions reach the rows. Counts and
 * sizes rest on the shared demo data with its eleven large files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/LargeViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {
namespace preset_large_view_model_test {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;
using K = LargeFilterKey;

const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

AppState preset(ScreenPreset screen) {
    return AppState::preset(screen, demo());
}

// Takes the UI as given, so the view state inside `state` doesn't choose the query, current file
// or menu here.
LargeViewModel model(const AppState& state, const LargeUI& ui, bool compact = false,
                     const std::optional<TableSort>& sort = std::nullopt) {
    return LargeViewModel(state, ui, compact, sort);
}

// Derives the UI from the state's view state. Presets such as the cloud, menu and no-results ones
// need this overload to get their own current file, open menu or query.
LargeViewModel model(const AppState& state) {
    return model(state, LargeUI(state.viewState));
}

// Sets one filter on an otherwise default UI, so a change in the rows comes from that filter
// alone. The index isn't checked here; tests pass values outside the options on purpose.
LargeUI filtered(K key, int index) {
    LargeUI ui;
    ui.filters[key] = index;
    return ui;
}

LargeUI searching(const QString& query) {
    LargeUI ui;
    ui.query = query;
    return ui;
}

// Keeps the row order, so comparing the result checks the sort as well as the contents.
std::vector<QString> names(const LargeViewModel& view) {
    std::vector<QString> result;
    for (const LargeRowModel& row : view.rows) result.push_back(row.name);
    return result;
}

// Returns null for a missing path, which lets tests assert that a row is gone. The pointer leads
// into `view.rows`: it ends with the view, so a call on a temporary view must be used within the
// same statement.
const LargeRowModel* rowOf(const LargeViewModel& view, const QString& path) {
    const auto found = std::find_if(view.rows.begin(), view.rows.end(),
                                    [&](const LargeRowModel& row) { return row.path == path; });
    return found == view.rows.end() ? nullptr : &*found;
}

// Requires that the view has a filter for `key`, as the search result is dereferenced directly.
// The reference lives as long as the view.
const LargeFilterModel& filterOf(const LargeViewModel& view, K key) {
    return *std::find_if(view.filters.begin(), view.filters.end(),
                         [&](const LargeFilterModel& filter) { return filter.key == key; });
}

// Builds a file from the fields the filters look at; name and path are the same for each one and
// play no part in those cases.
LargeFile file(std::uint64_t bytes, const QString& kind, std::int64_t mts,
               const QString& loc = u"Downloads"_s) {
    return LargeFile{
        .name = u"f"_s, .path = u"~/f"_s, .size = ByteSize{bytes}, .kind = kind, .mts = mts, .loc = loc};
}

const QString xcode = u"~/Downloads/Xcode_16.2.xip"_s;
const QString wedding = u"~/Library/Mobile Documents/com~apple~CloudDocs/Archive/Wedding_film_2019.mp4"_s;
const QString figma = u"~/Downloads/Figma-agency-assets.zip"_s;
const QString ubuntu = u"~/Downloads/ubuntu-24.04.1-desktop-arm64.iso"_s;
const QString windows = u"~/Parallels/Windows 11.pvm"_s;
const QString iceland = u"~/Movies/Iceland_trip_4K_master.mov"_s;
// Compared as a whole text, so the curly apostrophe U+2019 matters: a straight one would not
// match.
const QString overAYear = u"Not opened in over a year. That alone doesn\u2019t mean you no longer need it."_s;

// Pins the starting UI, what a view state changes in it, and the rule for sort directions, where
// -1 is descending and 1 ascending.
TEST(PresetLargeViewModelTest, UiByViewStateAndSortDirections) {
    const LargeUI start;
    EXPECT_EQ(start.sortKey, LargeSortKey::size);
    EXPECT_EQ(start.sortDirection, -1);
    for (const K key : allCases<K>()) EXPECT_EQ(start.filters.at(key), 0);
    EXPECT_EQ(start.openFilter, std::nullopt);
    EXPECT_EQ(start.current, xcode);
    EXPECT_EQ(start.menu, std::nullopt);
    EXPECT_EQ(start, LargeUI(ViewState::loading));
    EXPECT_EQ(start, LargeUI(ViewState::drill));
    EXPECT_EQ(LargeUI(ViewState::noresults).query, u"invoice"_s);
    EXPECT_EQ(LargeUI(ViewState::cloud).current, wedding);
    EXPECT_EQ(LargeUI(ViewState::menu).menu, xcode);
    EXPECT_EQ(fromRawValue<LargeSortKey>(u"loc"), LargeSortKey::loc);
    // The raw value is the short "loc"; the longer word isn't accepted and gives no key.
    EXPECT_EQ(fromRawValue<LargeSortKey>(u"location"), std::nullopt);

    LargeUI ui;
    // Size is already the sort key, so sorting by it again flips the direction: -1 becomes 1, and
    // the next call brings back -1.
    ui.sort(LargeSortKey::size);
    EXPECT_EQ(ui.sortDirection, 1);
    ui.sort(LargeSortKey::size);
    EXPECT_EQ(ui.sortDirection, -1);
    // A newly chosen key gets its own first direction: texts start ascending, dates descending.
    // Size is left out because on a fresh UI it would flip instead.
    const std::vector<std::pair<LargeSortKey, int>> starts{{LargeSortKey::name, 1},
                                                           {LargeSortKey::kind, 1},
                                                           {LargeSortKey::loc, 1},
                                                           {LargeSortKey::modified, -1},
                                                           {LargeSortKey::opened, -1}};
    for (const auto& [key, direction] : starts) {
        LargeUI fresh;
        fresh.sort(key);
        EXPECT_EQ(fresh.sortKey, key);
        EXPECT_EQ(fresh.sortDirection, direction) << rawValue(key).toString().toStdString();
    }
}

TEST(PresetLargeViewModelTest, FinishedScanListsElevenFilesLargestFirst) {
    const LargeViewModel view = model(preset(P::large));
    EXPECT_EQ(view.stateView, std::nullopt);
    EXPECT_TRUE(view.hasData);
    EXPECT_FALSE(view.isFiltered);
    ASSERT_EQ(view.rows.size(), 11U);
    EXPECT_EQ(view.rows.front().path, windows);
    EXPECT_EQ(view.rows.front().size, u"38.6 GB"_s);
    EXPECT_EQ(view.rows.back().name, u"Zoom_recording_2024-11-03.mp4"_s);
    EXPECT_EQ(view.subtitle, u"11 files \u00B7 86.4 GB on this Mac"_s);
    EXPECT_FALSE(view.noResults);

    std::vector<QString> checked;
    for (const LargeRowModel& row : view.rows) {
        if (row.check == CheckState::on) checked.push_back(row.path);
        // Current and checked are separate: three rows are checked, but just one is current.
        EXPECT_EQ(row.isCurrent, row.path == xcode);
        EXPECT_EQ(row.accessibilityLabel, u"Select "_s + row.name);
    }
    // Rows come by size, so the paths are sorted before comparing. Sorting goes by character code,
    // where capitals precede small letters: Figma, Xcode, then ubuntu.
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked, (std::vector<QString>{figma, xcode, ubuntu}));
    EXPECT_EQ(view.bottomBar.selectedHere, u"3 selected here \u00B7 7.30 GB"_s);
    EXPECT_EQ(view.bottomBar.selectedAll, u"All sections: 35 items \u00B7 53.1 GB estimated"_s);

    ASSERT_TRUE(view.inspector);
    EXPECT_EQ(view.inspector->path, xcode);
    EXPECT_EQ(view.inspector->size, u"3.10 GB"_s);
    EXPECT_EQ(view.inspector->preview, u"no preview \u00B7 archive"_s);
    EXPECT_EQ(view.inspector->note, overAYear);
    EXPECT_EQ(view.inspector->noteIcon, u"info"_s);
    EXPECT_EQ(view.inspector->noteTone, Tone::secondary);
    EXPECT_EQ(view.ageNote, u"Old doesn\u2019t mean unneeded. Nothing is preselected."_s);
}

// The compact layout drops Kind and Last opened and shortens the age note; the remaining columns
// keep their order.
TEST(PresetLargeViewModelTest, HeadersWideAndCompact) {
    const AppState state = preset(P::large);
    const LargeViewModel wide = model(state, LargeUI());
    EXPECT_TRUE(wide.isWide);
    std::vector<QString> labels;
    for (const LargeHeaderModel& header : wide.headers) {
        labels.push_back(header.label);
        EXPECT_EQ(header.trailing, header.label == u"Size"_s);
        EXPECT_EQ(header.isSorted, header.key == LargeSortKey::size);
        // The arrow shows the direction of the current sort on every header, sorted or not.
        // `isSorted` and the accessibility text single out the column it belongs to.
        EXPECT_EQ(header.arrow, u"arrow_downward"_s);
        EXPECT_EQ(header.sortAccessibility, header.key == LargeSortKey::size ? u"descending"_s : u"none"_s);
    }
    EXPECT_EQ(labels, (std::vector<QString>{u"Name"_s, u"Kind"_s, u"Size"_s, u"Modified"_s, u"Last opened"_s,
                                            u"Location"_s}));

    const LargeViewModel compact = model(state, LargeUI(), true);
    EXPECT_FALSE(compact.isWide);
    labels.clear();
    for (const LargeHeaderModel& header : compact.headers) labels.push_back(header.label);
    EXPECT_EQ(labels, (std::vector<QString>{u"Name"_s, u"Size"_s, u"Modified"_s, u"Location"_s}));
    EXPECT_EQ(compact.ageNote, u"Nothing is preselected"_s);

    // A table sort decides the headers too: the location column is `loc`.
    const LargeViewModel byLocation = model(state, LargeUI(), false, TableSort(ResultTableColumn::location));
    // The table sort replaces the UI's descending size sort, and without a second argument it is
    // ascending, hence the upward arrows.
    for (const LargeHeaderModel& header : byLocation.headers) {
        EXPECT_EQ(header.isSorted, header.key == LargeSortKey::loc);
        EXPECT_EQ(header.arrow, u"arrow_upward"_s);
        EXPECT_EQ(header.sortAccessibility, header.key == LargeSortKey::loc ? u"ascending"_s : u"none"_s);
    }
    // A column the screen has no key for counts as size.
    const LargeViewModel byStatus =
        model(state, LargeUI(), false, TableSort(ResultTableColumn::status, true));
    // Index 2 is Size in the wide order Name, Kind, Size.
    EXPECT_TRUE(byStatus.headers[2].isSorted);
}

TEST(PresetLargeViewModelTest, FiltersNarrowTheRows) {
    const AppState state = preset(P::large);
    struct Case {
        K key;
        int index;
        std::size_t rows;
        QString value;
    };
    // Each case gives a filter, the index set in the UI, the rows left of eleven and the text
    // shown for the choice.
    const std::vector<Case> cases{
        {K::size, 1, 10, u"1 GB or larger"_s},
        {K::size, 2, 5, u"5 GB or larger"_s},
        {K::mod, 2, 9, u"Older than 1 year"_s},
        {K::mod, 3, 3, u"Older than 2 years"_s},
        {K::loc, 1, 4, u"Downloads"_s},
        {K::kind, 5, 2, u"Other"_s},
        {K::kind, 1, 4, u"Video"_s},
        {K::loc, 6, 1, u"iCloud Drive"_s},
        // Outside the list: the nearest end, wherever it is read.
        {K::kind, 9, 2, u"Other"_s},
        {K::loc, 9, 1, u"iCloud Drive"_s},
        {K::mod, -4, 11, u"Any time"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.key).toString().toStdString() + " " + std::to_string(c.index));
        const LargeViewModel view = model(state, filtered(c.key, c.index));
        EXPECT_EQ(view.rows.size(), c.rows);
        const LargeFilterModel& filter = filterOf(view, c.key);
        EXPECT_EQ(filter.value, c.value);
        // Derives the index from the shown text, not from `c.index`, because the view clamps: kind
        // 9 becomes 5 and stays active, while mod -4 becomes 0 and counts as no filter.
        const int expected =
            int(std::find(filter.options.begin(), filter.options.end(), c.value) - filter.options.begin());
        EXPECT_EQ(filter.selectedIndex, expected);
        EXPECT_EQ(filter.isActive, expected != 0);
        EXPECT_EQ(view.isFiltered, expected != 0);
    }

    // "Other" gathers the kinds that have no option of their own.
    const LargeViewModel other = model(state, filtered(K::kind, 5));
    EXPECT_EQ(names(other), (std::vector<QString>{u"Album Demo.logicx"_s, u"Brand_assets_final.psd"_s}));

    // Sets every field that a reset must leave alone, so that losing one of them would show up
    // below.
    LargeUI ui = filtered(K::loc, 1);
    ui.filters[K::size] = 1;
    ui.query = u"zip"_s;
    ui.openFilter = K::loc;
    ui.current = ubuntu;
    ui.sort(LargeSortKey::name);
    EXPECT_TRUE(filterOf(model(state, ui), K::loc).isOpen);
    EXPECT_FALSE(filterOf(model(state, ui), K::size).isOpen);
    // The reset changes `ui` in place, so the comparison needs a copy taken first.
    const LargeUI before = ui;
    ui.resetFilters();
    // The query "zip" is still set at this point, so `isFiltered` speaks for the filters and not
    // for the search.
    EXPECT_FALSE(model(state, ui).isFiltered);
    EXPECT_EQ(ui.query, before.query);
    EXPECT_EQ(ui.current, before.current);
    EXPECT_EQ(ui.openFilter, before.openFilter);
    EXPECT_EQ(ui.sortKey, before.sortKey);
    EXPECT_EQ(ui.sortDirection, before.sortDirection);
    for (const K key : allCases<K>()) EXPECT_EQ(ui.filters.at(key), 0);

    // A missing key counts as the default.
    LargeUI sparse;
    sparse.filters.clear();
    EXPECT_EQ(model(state, sparse).rows.size(), 11U);
}

// Calls the static check directly with made-up files, which allows values right at each limit
// without touching the demo data.
TEST(PresetLargeViewModelTest, PassesDecidesOneFilter) {
    struct Case {
        LargeFile file;
        K key;
        int index;
        bool passes;
    };
    // Limits are inclusive. Size 0 still demands 500,000,000 bytes, so 499,999,999 fails even at
    // the default, whereas mod 0 and loc 0 let anything through. Size 7 clamps to 2, the 5 GB
    // limit, and loc -1 clamps to 0. Kinds match by exact case, so "disk image" misses the "Disk
    // image" option. For mod 2 the last passing `mts` is 20250924, and an `mts` of 0 passes even
    // mod 3.
    const std::vector<Case> cases{
        {file(500'000'000, u"Video"_s, 0), K::size, 0, true},
        {file(499'999'999, u"Video"_s, 0), K::size, 0, false},
        {file(999'999'999, u"Video"_s, 0), K::size, 1, false},
        {file(5'000'000'000, u"Video"_s, 0), K::size, 2, true},
        {file(5'000'000'000, u"Video"_s, 0), K::size, 7, true},
        {file(4'999'999'999, u"Video"_s, 0), K::size, 7, false},
        {file(1, u"Photoshop image"_s, 0), K::kind, 5, true},
        {file(1, u"Disk image"_s, 0), K::kind, 5, false},
        {file(1, u"Disk image"_s, 0), K::kind, 3, true},
        {file(1, u"disk image"_s, 0), K::kind, 3, false},
        {file(1, u"Video"_s, 20250924), K::mod, 2, true},
        {file(1, u"Video"_s, 20250925), K::mod, 2, false},
        {file(1, u"Video"_s, 20260324), K::mod, 1, true},
        {file(1, u"Video"_s, 20240925), K::mod, 3, false},
        {file(1, u"Video"_s, 0), K::mod, 3, true},
        {file(1, u"Video"_s, 20260924), K::mod, 0, true},
        {file(1, u"Video"_s, 0, u"Music"_s), K::loc, 4, true},
        {file(1, u"Video"_s, 0, u"Music"_s), K::loc, 1, false},
        {file(1, u"Video"_s, 0, u"Music"_s), K::loc, -1, true},
    };
    for (const Case& c : cases) {
        // Prints the inputs by hand, because comparing two bools would not tell which case failed.
        EXPECT_EQ(LargeViewModel::passes(c.file, c.key, c.index), c.passes)
            << rawValue(c.key).toString().toStdString() << " " << c.index << " " << c.file.kind.toStdString()
            << " " << c.file.size.bytes << " " << c.file.mts;
    }
}

// Two sorts meet here: the screen's own in `LargeUI`, and the table's, which takes over the rows
// when given.
TEST(PresetLargeViewModelTest, OwnSortAndTableSort) {
    const AppState state = preset(P::large);
    LargeUI ui;
    // Compared by character code alone, the two names with a small first letter would land after
    // "Zoom".
    ui.sort(LargeSortKey::name);
    // Lower-cased: "iPhone" sorts between "Iceland" and "ubuntu".
    EXPECT_EQ(names(model(state, ui)),
              (std::vector<QString>{
                  u"Album Demo.logicx"_s, u"Brand_assets_final.psd"_s, u"Design review 2025-06-12.mov"_s,
                  u"Figma-agency-assets.zip"_s, u"Iceland_trip_4K_master.mov"_s, u"iPhone-photos-2022.zip"_s,
                  u"ubuntu-24.04.1-desktop-arm64.iso"_s, u"Wedding_film_2019.mp4"_s, u"Windows 11.pvm"_s,
                  u"Xcode_16.2.xip"_s, u"Zoom_recording_2024-11-03.mp4"_s}));

    // Ties keep table order in both directions.
    LargeUI byLoc;
    byLoc.sort(LargeSortKey::loc);
    std::vector<QString> downloads;
    // The loop binds to a member of the temporary view, which keeps that view alive until the loop
    // ends. A call returning a reference would not do the same.
    for (const LargeRowModel& row : model(state, byLoc).rows) {
        if (row.location == u"Downloads"_s) downloads.push_back(row.name);
    }
    // Not alphabetical, since Figma would then lead: rows with equal locations aren't ordered
    // further by name.
    const std::vector<QString> tableOrder{u"Xcode_16.2.xip"_s, u"ubuntu-24.04.1-desktop-arm64.iso"_s,
                                          u"Figma-agency-assets.zip"_s, u"Zoom_recording_2024-11-03.mp4"_s};
    EXPECT_EQ(downloads, tableOrder);
    EXPECT_EQ(model(state, byLoc).rows.front().location, u"Documents"_s);
    // The second call with the same key turns the order round, bringing the last location to the
    // front.
    byLoc.sort(LargeSortKey::loc);
    EXPECT_EQ(model(state, byLoc).rows.front().location, u"iCloud Drive"_s);

    LargeUI byOpened;
    byOpened.sort(LargeSortKey::opened);
    EXPECT_EQ(model(state, byOpened).rows.front().path, windows);
    EXPECT_EQ(model(state, byOpened).rows.back().name, u"Zoom_recording_2024-11-03.mp4"_s);

    // The table's sort wins over the screen's own for the rows; the file
    // kept only in the cloud has no size and goes last either way.
    for (const bool descending : {true, false}) {
        const LargeViewModel view =
            model(state, LargeUI(), false, TableSort(ResultTableColumn::size, descending));
        ASSERT_EQ(view.rows.size(), 11U);
        // The screen's own size sort treats this file differently: in the default view the last
        // row is the Zoom recording, not this one.
        EXPECT_EQ(view.rows.back().path, wedding);
        EXPECT_EQ(view.rows.front().path,
                  descending ? windows : u"~/Downloads/Zoom_recording_2024-11-03.mp4"_s);
    }
    // A never-opened file has no date and goes last.
    const LargeViewModel opened = model(state, LargeUI(), false, TableSort(ResultTableColumn::opened, false));
    EXPECT_EQ(opened.rows.back().name, u"Zoom_recording_2024-11-03.mp4"_s);
    // Ascending puts the file opened longest ago first, and the undated one still doesn't move to
    // the front.
    EXPECT_EQ(opened.rows.front().path, wedding);
}

// The preset's view state makes the cloud file current, so its row and its inspector can be
// checked in one view. The row shows a dash for the size, while the inspector names the 7.20 GB
// held in iCloud.
TEST(PresetLargeViewModelTest, CloudFileIsDisabledWithItsTip) {
    const LargeViewModel view = model(preset(P::largeCloud));
    const LargeRowModel* row = rowOf(view, wedding);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isCurrent);
    EXPECT_EQ(row->size, u"-"_s);
    EXPECT_EQ(row->badge, u"iCloud only"_s);
    EXPECT_EQ(row->badgeIcon, u"cloud"_s);
    EXPECT_TRUE(row->disabled);
    EXPECT_EQ(row->tip, u"Stored in iCloud only"_s);
    const std::vector<LargeMenuEntry> entries = row->menuEntries();
    ASSERT_EQ(entries.size(), 7U);
    // Index 3 is the toggle, after two actions and a divider. `get_if` gives null for a divider,
    // hence the check before use; the pointer leads into the local `entries`.
    const auto* toggle = std::get_if<LargeMenuEntry::Item>(&entries[3].value);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->action, LargeMenuAction::toggleSelection);
    // The row's disabled flag must reach its menu too, or the file could be selected from there.
    EXPECT_TRUE(toggle->disabled);

    ASSERT_TRUE(view.inspector);
    EXPECT_EQ(view.inspector->size, u"7.20 GB in iCloud"_s);
    EXPECT_EQ(view.inspector->preview, u"video preview"_s);
    EXPECT_EQ(view.inspector->noteIcon, u"cloud"_s);
    EXPECT_EQ(view.inspector->noteTone, Tone::info);
    EXPECT_TRUE(view.inspector->note.startsWith(u"Stored in iCloud only. It uses no space on this Mac"_s));
}

// Follows one file through a store action: the Figma archive starts as a selected duplicate and
// becomes the copy to keep, which unselects and locks it.
TEST(PresetLargeViewModelTest, DuplicateArchiveBecomesTheKeptCopyThroughTheStore) {
    // The manual scheduler and the fixed random seed keep the mock services repeatable from run to
    // run.
    const auto scheduler = std::make_shared<ManualScheduler>();
    AppStore store(
        MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo()), demo(),
        P::large);
    // Reads the sort from the store at each call, so a rebuilt view gets the present one.
    const auto sort = [&] { return store.tableSorts().sort(ResultTable::large, std::nullopt); };
    LargeUI ui(store.state().viewState);
    // Makes the archive current, as the inspector describes just the current file.
    ui.current = figma;

    LargeViewModel view(store.state(), ui, false, sort());
    const LargeRowModel* row = rowOf(view, figma);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->badge, u"Duplicate"_s);
    EXPECT_EQ(row->badgeIcon, u"file_copy"_s);
    EXPECT_FALSE(row->disabled);
    ASSERT_TRUE(view.inspector);
    EXPECT_EQ(view.inspector->note,
              u"An identical copy exists in ~/Documents/Clients/Northwind. It is counted once in totals."_s);

    store.setKeep(u"g1"_s, figma);
    // A view doesn't follow the store, so it is built anew after the action. Assigning it also
    // ends the use of the old `row` pointer, which is why the row is looked up again.
    view = LargeViewModel(store.state(), ui, false, sort());
    row = rowOf(view, figma);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->badge, u"Kept copy"_s);
    EXPECT_EQ(row->badgeIcon, u"bookmark"_s);
    EXPECT_EQ(row->tip, u"Kept copy in Duplicates"_s);
    EXPECT_TRUE(row->disabled);
    // The archive was checked in this preset at the start, so choosing it as the kept copy has to
    // clear the selection.
    EXPECT_EQ(row->check, CheckState::off);
    // Locked, but still on this Mac: unlike the cloud file, it keeps its size in the row.
    EXPECT_EQ(row->size, u"1.40 GB"_s);
    ASSERT_TRUE(view.inspector);
    EXPECT_EQ(view.inspector->note,
              u"This is the copy you chose to keep in Duplicates, so it can\u2019t be selected here."_s);
}

TEST(PresetLargeViewModelTest, SearchAndNoResults) {
    const AppState state = preset(P::large);
    const LargeViewModel none = model(preset(P::largeNoresults));
    EXPECT_EQ(none.query, u"invoice"_s);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_TRUE(none.noResults);
    EXPECT_EQ(none.noResultsTitle, u"No files match \u201Cinvoice\u201D"_s);
    // The current file keeps its inspector when the search hides its row.
    ASSERT_TRUE(none.inspector);
    EXPECT_EQ(none.inspector->path, xcode);

    // A query of blanks searches for nothing, so all rows stay and the title falls back to the
    // filter wording. The title is filled even when there are rows; `noResults` tells whether it
    // applies. The query itself stays as typed.
    const LargeViewModel blank = model(state, searching(u"   "_s));
    EXPECT_EQ(blank.rows.size(), 11U);
    EXPECT_EQ(blank.noResultsTitle, u"No files match these filters"_s);
    EXPECT_EQ(blank.query, u"   "_s);

    // Blanks and tabs at the ends are dropped and case is ignored for matching.
    const LargeViewModel iceland = model(state, searching(u" ICELAND\t"_s));
    ASSERT_EQ(iceland.rows.size(), 1U);
    EXPECT_EQ(iceland.rows.front().name, u"Iceland_trip_4K_master.mov"_s);

    // Name, a space and path, as one text: the search may span the join.
    EXPECT_EQ(model(state, searching(u"pvm ~/parallels"_s)).rows.size(), 1U);
    // Matches on the path part: these names don't hold the folder.
    EXPECT_EQ(model(state, searching(u"~/downloads/"_s)).rows.size(), 4U);

    // Matching trims the query, but the title quotes it as typed, with its blanks.
    const LargeViewModel spaced = model(state, searching(u" zzz "_s));
    EXPECT_TRUE(spaced.noResults);
    EXPECT_EQ(spaced.noResultsTitle, u"No files match \u201C zzz \u201D"_s);

    const LargeViewModel strict = model(state, filtered(K::size, 2));
    EXPECT_FALSE(strict.noResults);
    // Filters combine, and a file must pass them all. Older than two years leaves three files and
    // Downloads leaves four, but no file is in both groups.
    LargeUI nothing = filtered(K::mod, 3);
    nothing.filters[K::loc] = 1;
    EXPECT_TRUE(model(state, nothing).noResults);
    EXPECT_EQ(model(state, nothing).noResultsTitle, u"No files match these filters"_s);
}

// The open menu belongs to one row, but its entries can be asked of any row. The seven entries are
// five actions and two dividers.
TEST(PresetLargeViewModelTest, MenuOfTheCurrentRow) {
    const AppState state = preset(P::largeMenu);
    const LargeViewModel view = model(state);
    for (const LargeRowModel& row : view.rows) EXPECT_EQ(row.menuOpen, row.path == xcode);
    const LargeRowModel* row = rowOf(view, xcode);
    ASSERT_NE(row, nullptr);
    const std::vector<LargeMenuEntry> entries = row->menuEntries();
    ASSERT_EQ(entries.size(), 7U);
    struct Expected {
        LargeMenuAction action;
        QString title;
    };
    // An empty optional stands for a divider. The toggle's title is taken from the row, as it
    // depends on whether the file is selected.
    const std::vector<std::optional<Expected>> expected{
        Expected{LargeMenuAction::quickLook, u"Quick Look"_s},
        Expected{LargeMenuAction::showInFinder, u"Show in Finder"_s},
        std::nullopt,
        Expected{LargeMenuAction::toggleSelection, row->menuSelectLabel},
        Expected{LargeMenuAction::copyPath, u"Copy Path"_s},
        std::nullopt,
        Expected{LargeMenuAction::exclude, u"Exclude from Scans"_s},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto* item = std::get_if<LargeMenuEntry::Item>(&entries[i].value);
        // Dividers are handled first, because `item` is null for them and the checks below
        // dereference it.
        if (!expected[i]) {
            EXPECT_EQ(entries[i], LargeMenuEntry::divider()) << i;
            continue;
        }
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(item->action, expected[i]->action);
        EXPECT_EQ(item->title, expected[i]->title);
        EXPECT_FALSE(item->disabled);
    }

    AppState selected = state;
    // Clears the selection first, so the toggle that follows starts from a known state and must
    // turn it on.
    selected.setPaths({xcode}, false);
    EXPECT_EQ(rowOf(model(selected), xcode)->menuSelectLabel, u"Select for Removal"_s);
    selected.toggle(xcode);
    EXPECT_EQ(rowOf(model(selected), xcode)->menuSelectLabel, u"Deselect"_s);
    EXPECT_EQ(rowOf(model(selected), xcode)->check, CheckState::on);
}

// Exclusion and removal both take away the row and the inspector, though `ui.current` still names
// the file. A search that hides the row leaves the inspector in place.
TEST(PresetLargeViewModelTest, ExcludedRemovedAndPendingFiles) {
    const auto scheduler = std::make_shared<ManualScheduler>();
    AppStore store(
        MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo()), demo(),
        P::large);
    const LargeUI ui;
    store.exclude({xcode}, u"Large & Old Files"_s);
    LargeViewModel view(store.state(), ui, false, std::nullopt);
    EXPECT_EQ(rowOf(view, xcode), nullptr);
    EXPECT_EQ(view.inspector, std::nullopt);
    EXPECT_EQ(view.rows.size(), 10U);

    // Lifted, it waits for the next scan, and keeps its row meanwhile.
    store.unexclude(xcode);
    ASSERT_TRUE(store.state().isPending(xcode));
    // The lifted file is pending, yet its row and inspector are back in the rebuilt view.
    view = LargeViewModel(store.state(), ui, false, std::nullopt);
    EXPECT_NE(rowOf(view, xcode), nullptr);
    EXPECT_TRUE(view.inspector);

    AppState removed = preset(P::large);
    removed.removed.insert(xcode);
    EXPECT_EQ(rowOf(model(removed), xcode), nullptr);
    EXPECT_EQ(model(removed).inspector, std::nullopt);

    AppState excludedAll = preset(P::large);
    // With every file excluded the screen gets its own state view, and `noResults` stays false so
    // that the two messages don't compete.
    excludedAll.applyExclude(demo()->largePaths, u"Large & Old Files"_s);
    const LargeViewModel allExcluded = model(excludedAll);
    EXPECT_EQ(allExcluded.stateView, StateViewModel::allExcluded());
    EXPECT_FALSE(allExcluded.noResults);
    EXPECT_EQ(allExcluded.inspector, std::nullopt);

    // Removing every file gives no state view, in contrast to excluding them: the list is simply
    // empty and `noResults` is true, even with no query or filter set.
    AppState removedAll = preset(P::large);
    for (const QString& path : demo()->largePaths) removedAll.removed.insert(path);
    const LargeViewModel empty = model(removedAll);
    EXPECT_EQ(empty.stateView, std::nullopt);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.noResults);
}

// Without a finished scan a state view takes the screen's place. Rows and headers are still built,
// so callers must go by `stateView` or `hasData` and not by an empty list.
TEST(PresetLargeViewModelTest, WaitingStatesStillBuildRowsAndHeaders) {
    AppState running = preset(P::large);
    running.scan = ScanStatus::running;
    const LargeViewModel scanning = model(running);
    ASSERT_TRUE(scanning.stateView);
    EXPECT_EQ(scanning.stateView->title, u"Scan in progress"_s);
    EXPECT_EQ(scanning.stateView->button, u"Show Scan Progress"_s);
    EXPECT_EQ(scanning.stateView->action, ViewAction::showScanProgress);
    EXPECT_FALSE(scanning.hasData);
    EXPECT_EQ(scanning.rows.size(), 11U);
    EXPECT_EQ(scanning.headers.size(), 6U);
    EXPECT_EQ(scanning.inspector, std::nullopt);
    EXPECT_TRUE(scanning.subtitle.isEmpty());
    EXPECT_FALSE(scanning.noResults);

    // A scan never started and a cancelled one lead to the same prompt.
    for (const ScanStatus status : {ScanStatus::none, ScanStatus::cancelled}) {
        AppState waiting = preset(P::large);
        waiting.scan = status;
        // This query matches no demo file, so it shows that the prompt wins over the no-results
        // message.
        const LargeViewModel view = model(waiting, searching(u"invoice"_s));
        ASSERT_TRUE(view.stateView);
        EXPECT_EQ(view.stateView->icon, u"draft"_s);
        EXPECT_EQ(view.stateView->title, u"Scan to find large files"_s);
        EXPECT_EQ(view.stateView->button, u"Scan Disk"_s);
        EXPECT_EQ(view.stateView->action, ViewAction::scan);
        EXPECT_FALSE(view.noResults);
        EXPECT_EQ(view.inspector, std::nullopt);
    }
}

// Two views built from the same input must be equal and hash alike, as hashed containers require.
TEST(PresetLargeViewModelTest, EqualValuesHashAlike) {
    const AppState state = preset(P::large);
    const LargeViewModel a = model(state);
    const LargeViewModel b = model(state);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<LargeViewModel>{}(a), std::hash<LargeViewModel>{}(b));
    EXPECT_EQ(std::hash<LargeUI>{}(LargeUI()), std::hash<LargeUI>{}(LargeUI(ViewState::drill)));
    // Compares the values and not the hashes, since unequal values may share a hash.
    EXPECT_NE(a, model(state, filtered(K::size, 1)));
}

}  // namespace preset_large_view_model_test
}  // namespace
}  // namespace mvcore::preset
