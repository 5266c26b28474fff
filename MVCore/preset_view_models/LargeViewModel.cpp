/*
 * Builds the large-files screen from the preset state, the screen's own interface state and an
 * optional table sort. The constructor picks the sort and a possible replacement view, resolves
 * the filter menus to option indices, then drops removed, excluded and non-matching files before
 * ordering the rest into rows. Header marks and row order both come from the same sort choice.
 * Filter options serve twice: their texts are shown in the menus and also compared with the files'
 * kind and location, and their positions select the size and age limits.
 */
#include "MVCore/preset_view_models/LargeViewModel.h"

#include <algorithm>
#include <string>
#include <utility>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/SourceDates.h"
#include "MVCore/foundation/TextComparison.h"
#include "MVCore/preset_view_models/PresetSearchText.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

// Named inside the anonymous namespace: the view models share a unity build
// unit, and their helpers carry the same names.
namespace {
namespace preset_large_view {

// The demo data's today is 25 Sep 2026; the age filters cut six months, one
// year and two years before it.
constexpr std::array<std::int64_t, 3> ageCutoffs{20260325, 20250925, 20240925};
// A file opened after this day has no age note.
constexpr std::int64_t recentlyOpenedAfter = 20250924;
// One floor for each size option, in menu order, so adding an option needs a floor at the same
// position.
constexpr std::array<std::uint64_t, 3> sizeFloors{500'000'000, 1'000'000'000, 5'000'000'000};
// Compared with the chosen option's text in passes, so it has to stay identical to the last option
// of the Kind menu.
const QString otherKind = u"Other"_s;

struct EffectiveSort {
    LargeSortKey key = LargeSortKey::size;
    int direction = -1;
};

// The table's sort, when present, replaces the screen's own completely, key and direction. In that
// case the result only drives the header marks, because the rows are ordered by the table sort
// itself. A column added here therefore also needs its case in sortValue.
EffectiveSort effectiveSort(const LargeUI& ui, const std::optional<TableSort>& sort) {
    if (!sort) return {ui.sortKey, ui.sortDirection};
    LargeSortKey key = LargeSortKey::size;
    switch (sort->column) {
        case ResultTableColumn::location: key = LargeSortKey::loc; break;
        case ResultTableColumn::name: key = LargeSortKey::name; break;
        case ResultTableColumn::kind: key = LargeSortKey::kind; break;
        case ResultTableColumn::modified: key = LargeSortKey::modified; break;
        case ResultTableColumn::opened: key = LargeSortKey::opened; break;
        // The size column has no case of its own: it keeps the key set before the switch.
        default: break;
    }
    return {key, sort->descending ? -1 : 1};
}

// Gives the view that replaces the table, or nothing when the table should show. The scan status
// is decided first; the paths are looked at only after a finished scan.
std::optional<StateViewModel> stateView(const AppState& state) {
    switch (state.scan) {
        case ScanStatus::running:
            return StateViewModel{
                .icon = u"radar"_s,
                .title = u"Scan in progress"_s,
                .text = u"Large files appear here when that step of the scan is finished."_s,
                .button = u"Show Scan Progress"_s,
                .action = ViewAction::showScanProgress,
                .isBusy = false};
        case ScanStatus::none:
        case ScanStatus::cancelled:
            return StateViewModel{
                .icon = u"draft"_s,
                .title = u"Scan to find large files"_s,
                .text =
                    u"See files over 500 MB with their size, age and location, so you can decide what to keep."_s,
                .button = u"Scan Disk"_s,
                .action = ViewAction::scan,
                .isBusy = false};
        case ScanStatus::done: break;
    }
    // One found path is enough to show the table. With none found, the notice about exclusions
    // appears only if all the paths are excluded; otherwise the table stays and the constructor
    // can report no results.
    const std::vector<QString>& paths = state.data->largePaths;
    if (std::any_of(paths.begin(), paths.end(), [&](const QString& path) { return state.isFound(path); }))
        return std::nullopt;
    if (state.allExcluded(paths)) return StateViewModel::allExcluded();
    return std::nullopt;
}

// The stored number is brought into the menu's range here, so the caller can index the options
// with the result directly.
int filterIndex(const LargeUI& ui, LargeFilterKey key) {
    const auto found = ui.filters.find(key);
    return LargeViewModel::optionIndex(key, found == ui.filters.end() ? 0 : found->second);
}

bool matches(const LargeFile& file, const QString& search) {
    if (search.isEmpty()) return true;
    // Only the file's side is lowercased, so the search has to arrive in lower case. Name and path
    // are joined by a space, which lets one search run across the end of the name and the start of
    // the path.
    return TextComparison::lowercased(file.name + u' ' + file.path).contains(search);
}

// Plain scalar order, so a text outside the Basic Multilingual Plane sorts by
// its code point rather than by its UTF-16 units.
std::u32string scalars(const QString& text) {
    std::u32string units;
    // For example, U+1F600 is stored as the units D83D DE00, which would sort before U+FF21 by
    // units; by code point it sorts after it.
    for (const char32_t scalar : QStringView(text).toUcs4()) units.push_back(scalar);
    return units;
}

// The screen's own order: the key's comparison times the direction, ties in
// table order.
std::vector<LargeFile> ownOrder(std::vector<LargeFile> files, EffectiveSort sort) {
    const auto compare = [&](const LargeFile& a, const LargeFile& b) -> int {
        // Yields -1, 0 or 1 using only the less-than operator, so it serves numbers and strings
        // alike and never subtracts 64-bit values, whose difference might not fit an int.
        const auto sign = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
        switch (sort.key) {
            case LargeSortKey::name:
                return sign(TextComparison::orderedScalars(TextComparison::lowercased(a.name)),
                            TextComparison::orderedScalars(TextComparison::lowercased(b.name)));
            case LargeSortKey::kind: return sign(scalars(a.kind), scalars(b.kind));
            case LargeSortKey::loc: return sign(scalars(a.loc), scalars(b.loc));
            case LargeSortKey::size: return sign(a.size.bytes, b.size.bytes);
            case LargeSortKey::modified: return sign(a.mts, b.mts);
            case LargeSortKey::opened: return sign(a.ots, b.ots);
        }
        return 0;
    };
    std::stable_sort(files.begin(), files.end(), [&](const LargeFile& a, const LargeFile& b) {
        // Multiplying by the direction reverses the order but leaves ties at 0, so equal files
        // keep table order both ways; reversing a sorted list would turn them round. With
        // direction -1, sizes 5 and 3 compare as 1, the product is -1, and the 5 comes first.
        return compare(a, b) * sort.direction < 0;
    });
    return files;
}

std::optional<TableSortValue> dateValue(std::int64_t day) {
    // Day 0 stands for no date and has no sort value. Other days are numbers such as 20260325,
    // parsed from their eight digits; one that does not parse also counts as having no value.
    if (day == 0) return std::nullopt;
    const std::optional<Date> date = DemoSourceDate::parse(QString::number(day));
    if (!date) return std::nullopt;
    return *date;
}

// Supplies the values for the table's sort. Unlike the screen's own order, which compares the raw
// numbers, it can report that a file has no value for a column.
std::optional<TableSortValue> sortValue(const LargeFile& file, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::name: return file.name;
        case ResultTableColumn::size:
            // Kept in the cloud: no size on this Mac, so last either way.
            if (file.cloud) return std::nullopt;
            return file.size.bytes;
        case ResultTableColumn::location: return file.loc;
        case ResultTableColumn::kind: return file.kind;
        case ResultTableColumn::modified: return dateValue(file.mts);
        case ResultTableColumn::opened: return dateValue(file.ots);
        default: return std::nullopt;
    }
}

std::vector<LargeHeaderModel> headers(bool compact, EffectiveSort sort) {
    struct Column {
        LargeSortKey key;
        QString label;
    };
    // Compact layout leaves out Kind and Last opened. If the sort is on one of those, the rows are
    // still ordered by it but no visible header is marked as sorted.
    std::vector<Column> columns{{LargeSortKey::name, u"Name"_s}};
    if (!compact) columns.push_back({LargeSortKey::kind, u"Kind"_s});
    columns.push_back({LargeSortKey::size, u"Size"_s});
    columns.push_back({LargeSortKey::modified, u"Modified"_s});
    if (!compact) columns.push_back({LargeSortKey::opened, u"Last opened"_s});
    columns.push_back({LargeSortKey::loc, u"Location"_s});

    std::vector<LargeHeaderModel> built;
    for (const Column& column : columns) {
        const bool sorted = column.key == sort.key;
        // The arrow is filled in for unsorted columns too, so it means something only together
        // with the sorted flag.
        built.push_back(LargeHeaderModel{
            .key = column.key,
            .label = column.label,
            .trailing = column.key == LargeSortKey::size,
            .isSorted = sorted,
            .arrow = sort.direction < 0 ? u"arrow_downward"_s : u"arrow_upward"_s,
            .sortAccessibility =
                !sorted ? u"none"_s : (sort.direction < 0 ? u"descending"_s : u"ascending"_s)});
    }
    return built;
}

bool listedAsDuplicate(const AppState& state, const QString& path) {
    const auto entry = state.data->registry.constFind(path);
    // A path without a registry entry belongs to no module, and the iterator must not be read in
    // that case.
    if (entry == state.data->registry.constEnd()) return false;
    return std::find(entry->modules.begin(), entry->modules.end(), Module::dups) != entry->modules.end();
}

LargeRowModel row(const AppState& state, const LargeUI& ui, const LargeFile& file) {
    const bool selected = state.selection.contains(file.path);
    LargeRowModel built{.name = file.name,
                        .icon = file.icon,
                        .path = file.path,
                        .kind = file.kind,
                        .size = MVFormat::size(file.size),
                        .modified = file.modified,
                        .opened = file.opened,
                        .location = file.loc,
                        .badgeIcon = u"file_copy"_s,
                        .check = selected ? CheckState::on : CheckState::off,
                        .accessibilityLabel = u"Select "_s + file.name,
                        .isCurrent = ui.current == file.path,
                        .menuOpen = ui.menu == file.path,
                        .menuSelectLabel = selected ? u"Deselect"_s : u"Select for Removal"_s};
    // The order of the branches is the priority of the badges: a file that is both in the cloud
    // and a kept copy shows only the cloud badge. The first two cases disable the row, while a
    // plain duplicate stays selectable and keeps the default badge icon.
    if (file.cloud) {
        built.size = u"-"_s;
        built.badge = u"iCloud only"_s;
        built.badgeIcon = u"cloud"_s;
        built.tip = u"Stored in iCloud only"_s;
        built.disabled = true;
    } else if (state.isKept(file.path)) {
        built.badge = u"Kept copy"_s;
        built.badgeIcon = u"bookmark"_s;
        built.tip = u"Kept copy in Duplicates"_s;
        built.disabled = true;
    } else if (listedAsDuplicate(state, file.path)) {
        built.badge = u"Duplicate"_s;
    }
    return built;
}

QString inspectorNote(const AppState& state, const LargeFile& file) {
    // Follows the same priority as the row's badges, so the note and the badge agree. The age
    // remark comes last and is reached only by files with none of those conditions.
    if (file.cloud)
        return u"Stored in iCloud only. It uses no space on this Mac, so removing it frees nothing here and "
               u"would "
               u"delete it from iCloud on all your devices."_s;
    if (state.isKept(file.path))
        return u"This is the copy you chose to keep in Duplicates, so it can\u2019t be selected here."_s;
    // The one demo duplicate that is also a large file keeps its copy there.
    if (listedAsDuplicate(state, file.path))
        return u"An identical copy exists in ~/Documents/Clients/Northwind. It is counted once in totals."_s;
    if (file.ots > recentlyOpenedAfter) return QString();
    return u"Not opened in over a year. That alone doesn\u2019t mean you no longer need it."_s;
}

std::optional<LargeInspectorModel> inspector(const AppState& state, const std::optional<QString>& current) {
    if (!current) return std::nullopt;
    // Searches the whole data set, not the filtered rows, so the current file stays in the
    // inspector when a filter or the search hides its row.
    const std::vector<LargeFile>& files = state.data->large;
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&](const LargeFile& candidate) { return candidate.path == *current; });
    // The end check has to come first, since the other two read the file. A removed or excluded
    // file closes the inspector even though its path is still the current one.
    if (file == files.end() || state.removed.contains(file->path) || state.isExcluded(file->path))
        return std::nullopt;
    // The general text holds for every kind not replaced below; "Disk image" gives "no preview ·
    // disk image".
    QString preview = u"no preview \u00B7 "_s + TextComparison::lowercased(file->kind);
    if (file->kind == u"Video"_s) preview = u"video preview"_s;
    if (file->kind == u"Photoshop image"_s) preview = u"image preview"_s;
    return LargeInspectorModel{
        .path = file->path,
        .name = file->name,
        .kind = file->kind,
        .size = MVFormat::size(file->size) + (file->cloud ? u" in iCloud"_s : QString()),
        .modified = file->modified,
        .opened = file->opened,
        .preview = preview,
        .note = inspectorNote(state, *file),
        .noteIcon = file->cloud ? u"cloud"_s : u"info"_s,
        .noteTone = file->cloud ? Tone::info : Tone::secondary};
}

}  // namespace preset_large_view
}  // namespace

// Only the selection entry follows the row's disabled flag, so a cloud file or a kept copy can
// still be previewed, shown, copied as a path or excluded. Its label was chosen when the row was
// built, from the selection at that time.
std::vector<LargeMenuEntry> LargeRowModel::menuEntries() const {
    return {LargeMenuEntry::item(LargeMenuAction::quickLook, u"Quick Look"_s),
            LargeMenuEntry::item(LargeMenuAction::showInFinder, u"Show in Finder"_s),
            LargeMenuEntry::divider(),
            LargeMenuEntry::item(LargeMenuAction::toggleSelection, menuSelectLabel, disabled),
            LargeMenuEntry::item(LargeMenuAction::copyPath, u"Copy Path"_s),
            LargeMenuEntry::divider(),
            LargeMenuEntry::item(LargeMenuAction::exclude, u"Exclude from Scans"_s)};
}

// Built once, on the first call, and returned by reference. The definitions must stand in the
// order of the LargeFilterKey values, because other methods use the key as an index into this
// table. The Kind and Location texts are also match values, so rewording one changes which files
// pass.
const std::array<LargeFilterDef, 4>& LargeViewModel::filterDefs() {
    static const std::array<LargeFilterDef, 4> table{
        LargeFilterDef{LargeFilterKey::size,
                       u"Size"_s,
                       {u"500 MB or larger"_s, u"1 GB or larger"_s, u"5 GB or larger"_s}},
        LargeFilterDef{
            LargeFilterKey::kind,
            u"Kind"_s,
            {u"All kinds"_s, u"Video"_s, u"Archive"_s, u"Disk image"_s, u"Virtual machine"_s, u"Other"_s}},
        LargeFilterDef{
            LargeFilterKey::mod,
            u"Modified"_s,
            {u"Any time"_s, u"Older than 6 months"_s, u"Older than 1 year"_s, u"Older than 2 years"_s}},
        LargeFilterDef{LargeFilterKey::loc,
                       u"Location"_s,
                       {u"All locations"_s, u"Downloads"_s, u"Documents"_s, u"Movies"_s, u"Music"_s,
                        u"Parallels"_s, u"iCloud Drive"_s}},
    };
    return table;
}

int LargeViewModel::optionIndex(LargeFilterKey key, int index) {
    const auto& options = filterDefs()[static_cast<std::size_t>(key)].options;
    // For the six Kind options, 9 becomes 5 and -2 becomes 0, so a stored number outside the menu
    // still selects a real option.
    return std::clamp(index, 0, int(options.size()) - 1);
}

bool LargeViewModel::passes(const LargeFile& file, LargeFilterKey key, int index) {
    namespace view = preset_large_view;
    const int option = optionIndex(key, index);
    const auto& options = filterDefs()[static_cast<std::size_t>(key)].options;
    switch (key) {
        // Option 0 is a real limit here, unlike in the other menus: a file of 400,000,000 bytes is
        // left out even when no filter counts as active.
        case LargeFilterKey::size: return file.size.bytes >= view::sizeFloors[std::size_t(option)];
        case LargeFilterKey::kind: {
            if (option == 0) return true;
            const QString& title = options[std::size_t(option)];
            // Searches only the four named kinds, leaving out "All kinds" in front and "Other" at
            // the back. Reaching the end of that range means the kind is not named, so the file
            // passes.
            if (title != view::otherKind) return file.kind == title;
            // Every kind the menu does not name.
            return std::find(options.begin() + 1, options.end() - 1, file.kind) == options.end() - 1;
        }
        case LargeFilterKey::mod:
            // A file with no modified day passes every age option.
            if (option == 0 || file.mts == 0) return true;
            // Option 0 has no cutoff, hence the shift by one. Days are year, month and day in one
            // number, so plain comparison follows the calendar: for option 1, 20260324 passes and
            // 20260325 does not.
            return file.mts < view::ageCutoffs[std::size_t(option) - 1];
        case LargeFilterKey::loc: return option == 0 || file.loc == options[std::size_t(option)];
    }
    return true;
}

LargeViewModel::LargeViewModel(const AppState& state, const LargeUI& ui, bool compact,
                               const std::optional<TableSort>& sort) {
    namespace view = preset_large_view;
    const DemoData& data = *state.data;
    const view::EffectiveSort effective = view::effectiveSort(ui, sort);

    stateView = view::stateView(state);
    hasData = state.isScanned();
    // Controls the inspector and the no-results message only. Filters, headers and rows are filled
    // in regardless, even while a replacement view is set.
    const bool showing = hasData && !stateView;

    std::array<int, 4> indices{};
    for (const LargeFilterDef& def : filterDefs()) {
        const int index = view::filterIndex(ui, def.key);
        // Stored by key so the file loop below can reuse the resolved index without another map
        // lookup per file.
        indices[static_cast<std::size_t>(def.key)] = index;
        filters.push_back(LargeFilterModel{.key = def.key,
                                           .label = def.label,
                                           .value = def.options[std::size_t(index)],
                                           .isOpen = ui.openFilter == def.key,
                                           .isActive = index != 0,
                                           .options = def.options,
                                           .selectedIndex = index});
        // Search text does not set this flag; only a menu moved off its first option does.
        if (index != 0) isFiltered = true;
    }

    const QString search = presetSearchText(ui.query);
    std::vector<LargeFile> kept;
    for (const LargeFile& file : data.large) {
        // Removed and excluded files go before any filter is tried, so no choice of options brings
        // them back.
        if (state.removed.contains(file.path) || state.isExcluded(file.path)) continue;
        const bool passesAll =
            std::all_of(filterDefs().begin(), filterDefs().end(), [&](const LargeFilterDef& def) {
                return passes(file, def.key, indices[static_cast<std::size_t>(def.key)]);
            });
        // A file needs to pass all four menus and the search; an empty search matches everything.
        if (passesAll && view::matches(file, search)) kept.push_back(file);
    }
    // Both branches take over the kept list and hand back an ordered one. The two follow different
    // rules: the table's sort reads sortValue, where a file may have no value, while the screen's
    // own order compares every file.
    kept = sort ? TableOrdering::sort<LargeFile>(
                      std::move(kept), sort, [](const LargeFile& file) { return file.path; }, view::sortValue)
                : view::ownOrder(std::move(kept), effective);

    isWide = !compact;
    headers = view::headers(compact, effective);
    for (const LargeFile& file : kept) rows.push_back(view::row(state, ui, file));
    if (showing) inspector = view::inspector(state, ui.current);

    query = ui.query;
    // An empty table counts as no results only when the table is what the screen shows, so it does
    // not compete with a scan prompt or the exclusion notice.
    noResults = showing && rows.empty();
    // The prepared search text decides the wording, but the title quotes the query as typed. When
    // filters and a search are both set, the title names the search.
    noResultsTitle = search.isEmpty() ? u"No files match these filters"_s
                                      : u"No files match \u201C"_s + ui.query + u"\u201D"_s;
    if (hasData) {
        // Totals are taken over all large paths rather than the kept rows, so filters and search
        // leave the subtitle unchanged. Without scan data it is not set here.
        const Totals found = state.total(data.largePaths, false);
        subtitle = QString::number(found.count) + u" files \u00B7 "_s + MVFormat::size(found.size) +
                   u" on this Mac"_s;
    }
    ageNote =
        compact ? u"Nothing is preselected"_s : u"Old doesn\u2019t mean unneeded. Nothing is preselected."_s;
    bottomBar = state.bottomBar(state.total(data.largePaths, true));
}

}  // namespace mvcore::preset
