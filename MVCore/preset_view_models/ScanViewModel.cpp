/*
 * Turns one preset state into the texts of the scanning and summary screens, in a single pass of
 * the constructor. The step results are added up here from the demo data's registry, while the
 * summary rows and totals ask the state for theirs, so the two follow different rules on
 * duplicates. One running total is handed through the step list from the first stage to the last,
 * and the found label may only be read after that walk. The banner is derived from the finished
 * list of skipped locations, not from the access state itself.
 */
#include "MVCore/preset_view_models/ScanViewModel.h"

#include <algorithm>
#include <set>

#include "MVCore/foundation/MVFormat.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

namespace {

// The stage past the last one: the scan is complete.
constexpr std::int64_t scanCompleteStage = 6;

// The paths a stage's step counts: for the duplicates the copies the demo
// data does not mark to keep, whatever the user chose to keep since.
std::vector<QString> scanStepPaths(const DemoData& data, Module module) {
    // The switch has no default, so a compiler that checks enum switches can report a section
    // added later. The apps section lists no paths, so a stage tied to it would show a count of 0.
    switch (module) {
        case Module::cleanup: return data.cleanupPaths;
        case Module::large: return data.largePaths;
        case Module::dups: {
            std::vector<QString> paths;
            for (const DuplicateGroup& group : data.duplicates) {
                for (const DuplicateCopy& copy : group.copies) {
                    if (!copy.keep) paths.push_back(copy.path);
                }
            }
            return paths;
        }
        case Module::leftovers: return data.leftoverPaths;
        case Module::dev: return data.devPaths;
        case Module::apps: return {};
    }
    return {};
}

// What the finished stages found so far: an item two stages list adds its
// size once.
struct ScanRunningFound {
    // Shared by all stages of one walk. Only the size is freed of repeats: a 400 MB file listed
    // under both large files and duplicates appears in both stage results but adds 400 MB here,
    // not 800 MB.
    std::set<QString> counted;
    ByteSize size{};
};

// "13 items · 7.40 GB" for a finished stage of a section. A stage counts what
// the demo data lists, skipping the protected items while access is limited;
// an item kept in the cloud counts without its size.
QString scanStepResult(const AppState& state, Module module, ScanRunningFound& running) {
    std::int64_t count = 0;
    ByteSize size;
    for (const QString& path : scanStepPaths(*state.data, module)) {
        const auto entry = state.data->registry.constFind(path);
        // A listed path that the registry does not hold adds to neither the count nor the size.
        if (entry == state.data->registry.constEnd()) continue;
        // This test stands before the count and before the insert, so a skipped item leaves no
        // trace in the running total either.
        if (entry->isProtected && state.isLimited()) continue;
        ++count;
        const ByteSize bytes = entry->cloud ? ByteSize::zero : entry->size;
        size += bytes;
        // The insert reports true only for a path seen for the first time. A cloud item is entered
        // too, with a size of zero.
        if (running.counted.insert(path).second) running.size += bytes;
    }
    return QString::number(count) + u" items \u00B7 "_s + MVFormat::size(size);
}

// Stages before the current one are done, the current one is in progress and later ones wait. The
// running total grows only in the done branch, so it covers finished stages alone.
std::vector<ScanStepModel> scanSteps(const AppState& state, std::int64_t stage, std::int64_t current,
                                     ScanRunningFound& running) {
    std::vector<ScanStepModel> steps;
    const std::vector<ScanStage>& stages = state.data->stages;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(stages.size()); ++i) {
        const ScanStage& each = stages[static_cast<std::size_t>(i)];
        ScanStepModel step{.id = each.id, .label = each.label};
        // The raw stage is tested as well as the clamped one. At stage 6 of six stages the clamped
        // index is 5, and without the first test the last step would stay in progress for good.
        // With it, both conditions fail and every step is done.
        if (stage < scanCompleteStage && i > current) {
            step.result = u"Waiting"_s;
            step.mark = ScanStepModel::Mark::waiting;
        } else if (stage < scanCompleteStage && i == current) {
            step.result = u"In progress"_s;
            step.mark = ScanStepModel::Mark::current;
        } else {
            // A stage without a section has nothing to count and just reads as done.
            step.result = each.module ? scanStepResult(state, *each.module, running) : u"Done"_s;
            step.mark = ScanStepModel::Mark::done;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// One category of the summary table, with the paths it adds up.
struct ScanCategory {
    // The texts are plain pointers and are not owned, so they must point to string literals or
    // other storage that outlives the row's making.
    const char16_t* label;
    const char16_t* icon;
    const char16_t* desc;
    Route route;
    std::vector<QString> paths;
};

// A heading sets only its label and leaves the other fields at their defaults.
ScanSummaryRow scanHeading(const QString& label) {
    return ScanSummaryRow{.isHeader = true, .label = label};
}

// Label, icon, description and route are filled in any case; only the four figures depend on a
// completed scan.
ScanSummaryRow scanCategoryRow(const AppState& state, const ScanCategory& category) {
    ScanSummaryRow row{.isHeader = false,
                       .label = QString::fromUtf16(category.label),
                       .icon = QString::fromUtf16(category.icon),
                       .desc = QString::fromUtf16(category.desc),
                       .route = category.route};
    if (!state.isScanned()) {
        row.foundCount = row.foundSize = row.selectedCount = row.selectedSize = u"-"_s;
        return row;
    }
    // Both totals run over the same paths. The last argument alone tells the found figures from
    // the selected ones.
    const Totals found = state.total(category.paths, false);
    const Totals selected = state.total(category.paths, true);
    row.foundCount = MVFormat::number(found.count);
    row.foundSize = MVFormat::size(found.size);
    row.selectedCount = MVFormat::number(selected.count);
    // The count decides, not the size, so a selected item of size zero still shows a size instead
    // of the word for nothing selected.
    row.selectedSize = selected.count < 1 ? u"None"_s : MVFormat::size(selected.size);
    return row;
}

// The order here is the display order. The duplicates row takes its paths from the state, whereas
// the scan step goes by the demo data's keep marks, so the two figures can differ.
std::vector<ScanSummaryRow> scanSummaryRows(const AppState& state) {
    const DemoData& data = *state.data;
    const auto row = [&state](ScanCategory category) { return scanCategoryRow(state, category); };
    return {
        scanHeading(u"SUGGESTED AFTER REVIEW"_s),
        row({u"Caches and logs", u"cleaning_services", u"Recreated by apps when needed", Route::cleanup,
             data.cleanupPaths}),
        row({u"Duplicate copies", u"file_copy", u"Only extra copies are counted. One copy per group is kept.",
             Route::dups, state.duplicateRemovable()}),
        row({u"App leftovers", u"apps", u"Data from apps that are no longer installed", Route::apps,
             data.leftoverPaths}),
        row({u"Developer files", u"terminal", u"May need to be downloaded or rebuilt later", Route::dev,
             data.devPaths}),
        scanHeading(u"FOR YOUR REVIEW ONLY"_s),
        row({u"Large and old files", u"draft",
             u"Personal files over 500 MB. Age alone doesn\u2019t mean they\u2019re unneeded.", Route::large,
             data.largePaths}),
    };
}

// The Trash entry is present with or without full access. The three protected places come first
// and carry the lock icon, by which the banner recognises them.
std::vector<ScanLocation> scanSkippedLocations(const AppState& state) {
    std::vector<ScanLocation> locations;
    if (state.isLimited()) {
        for (const QString& path : {u"~/Library/Mail"_s, u"~/Library/Containers/com.apple.mail"_s,
                                    u"~/Library/Caches/com.apple.Safari"_s}) {
            locations.push_back({.path = path, .reason = u"Needs Full Disk Access"_s, .icon = u"lock"_s});
        }
    }
    locations.push_back({.path = u"~/.Trash"_s,
                         .reason = u"Items already in the Trash are not scanned"_s,
                         .icon = u"delete"_s});
    return locations;
}

// Counts by icon, so changing the lock icon in the skipped list would silence this banner. Limited
// access gives three locks and a title starting with 3; the Trash entry has another icon and is
// not counted.
std::optional<BannerModel> scanBanner(const std::vector<ScanLocation>& skipped) {
    const auto locked = std::count_if(skipped.begin(), skipped.end(), [](const ScanLocation& location) {
        return location.icon == u"lock"_s;
    });
    if (locked == 0) return std::nullopt;
    return BannerModel{
        .tone = Tone::warn,
        .icon = u"lock"_s,
        .title = QString::number(locked) + (locked == 1 ? u" protected location was skipped"_s
                                                        : u" protected locations were skipped"_s),
        .text = u"Turn on Full Disk Access and scan again to include Mail and Safari data."_s,
        .button = u"Review Access"_s,
        .action = ViewAction::reviewAccess};
}

}  // namespace

// Members are initialised in the order the header declares them. The banner reads the skipped
// locations, so it must stay declared after them. The state's demo data is dereferenced without a
// check and must be present.
ScanViewModel::ScanViewModel(const AppState& state)
    : isScanning(state.route == Route::scanning),
      isSummary(state.route == Route::summary),
      filesLabel(MVFormat::number(state.files)),
      rows(scanSummaryRows(state)),
      hasOverlap(state.isScanned() && state.overlap() >= 1),
      overlapNote(QString::number(state.overlap()) + u" file (Figma-agency-assets.zip in Downloads, "_s +
                  MVFormat::size(state.overlapSize()) +
                  u") is both a large file and a duplicate copy. It is counted once in the totals."_s),
      scannedLocations({{.path = u"~"_s, .reason = u"Home folder"_s, .icon = std::nullopt},
                        {.path = u"/Applications"_s, .reason = u"Installed apps"_s, .icon = std::nullopt},
                        {.path = u"/Library/Caches"_s, .reason = u"Shared caches"_s, .icon = std::nullopt}}),
      skippedLocations(scanSkippedLocations(state)),
      excludedLocations(
          {{.path = u"/Volumes/Backup"_s, .reason = u"External drive"_s, .icon = std::nullopt},
           {.path = u"~/Documents/Tax"_s, .reason = u"Added in Settings"_s, .icon = std::nullopt}}),
      banner(scanBanner(skippedLocations)) {
    // A negative stage or tick counts as 0 and a stage past the last shows
    // the last, so no index leaves a stage's lists.
    const std::vector<ScanStage>& stages = state.data->stages;
    const std::int64_t stage = std::max<std::int64_t>(state.stage, 0);
    const std::int64_t tick = std::max<std::int64_t>(state.tick, 0);
    const std::int64_t stageCount = static_cast<std::int64_t>(stages.size());
    // The inner maximum keeps the upper bound at 0 when there are no stages, since clamping to a
    // range whose top lies below its bottom is undefined.
    const std::int64_t current =
        std::clamp<std::int64_t>(stage, 0, std::max<std::int64_t>(stageCount - 1, 0));

    stepLabel = u"STEP "_s + QString::number(current + 1) + u" OF "_s + QString::number(stageCount);
    // False only for an empty stage list; stage name and sample path then stay empty.
    if (current < stageCount) {
        const ScanStage& shown = stages[static_cast<std::size_t>(current)];
        stageName = shown.label;
        // The shown path changes every fifth tick, cycling through the samples.
        if (!shown.paths.empty()) {
            const auto pathCount = static_cast<std::int64_t>(shown.paths.size());
            // With three sample paths, tick 17 gives 17 / 5 = 3 and 3 % 3 = 0, so the first path
            // is shown again.
            currentPath = shown.paths[static_cast<std::size_t>((tick / 5) % pathCount)];
        }
    }

    ScanRunningFound running;
    steps = scanSteps(state, stage, current, running);
    foundLabel = MVFormat::size(running.size);

    // Without a found total both sizes become a dash and both count texts stay empty. The five
    // categories in the text are a fixed number that has to match the rows of the summary table.
    if (const std::optional<Totals> found = state.totalFound()) {
        // Asked once for the whole selection instead of summed from the rows, where a path listed
        // in two categories appears twice.
        const Totals selected = state.total(state.selection.elements(), true);
        totalFound = MVFormat::size(found->size);
        totalFoundCount = MVFormat::number(found->count) + u" items in 5 categories"_s;
        totalSelected = MVFormat::size(selected.size);
        totalSelectedCount =
            MVFormat::number(selected.count) + u" items. You can change this in each section."_s;
    } else {
        totalFound = totalSelected = u"-"_s;
    }
}

}  // namespace mvcore::preset
