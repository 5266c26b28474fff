/*
 * Computes the texts, bar segments, legend, banner and section rows of the overview screen from
 * the preset state. Free helper functions each derive one part, and the constructor stores their
 * results. Whether the disk has been scanned decides most of the wording and the shape of the bar,
 * and the setup goals decide which section rows are marked and how they are ordered. `disk` later
 * converts the stored bar and legend for the disk card without reading the state again. The
 * helpers dereference `state.data`, so it must be set before a value is built.
 */
#include "MVCore/preset_view_models/OverviewViewModel.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/preset_view_models/DiskShare.h"
#include "MVCore/view_models/SetupFocus.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

namespace {

// The bar's fractions are read back from two-decimal percentages, so the
// bar moves in steps of a ten-thousandth.
double overviewBarFraction(ByteSize part, ByteSize total) {
    // One part in three becomes 33.33 percent and reads back as 0.3333, so the fractions of
    // several segments need not add up exactly to the share of their sum.
    return shareFromPercentText(percentText(part, total, 2));
}

// Has two shapes: one coloured segment per category after a scan, otherwise a single "Used"
// segment. The missing colour of that segment is a signal, which `disk` turns into the
// unclassified swatch. Fractions are of the whole disk, not of its used part.
std::vector<UsageSegment> overviewUsageBar(const AppState& state) {
    const ByteSize total = state.data->disk.total;
    std::vector<UsageSegment> bar;
    if (state.isScanned()) {
        for (const DiskCategory& category : state.data->categories) {
            bar.push_back({.name = category.name,
                           .fraction = overviewBarFraction(category.size, total),
                           .color = category.color,
                           .tip = category.name + u": "_s + MVFormat::size(category.size)});
        }
        return bar;
    }
    const ByteSize used = state.used();
    bar.push_back({.name = u"Used"_s,
                   .fraction = overviewBarFraction(used, total),
                   .color = std::nullopt,
                   .tip = u"Used: "_s + MVFormat::size(used)});
    return bar;
}

// The last scan's date as the texts show it; none reads as empty.
QString overviewLastScan(const AppState& state) {
    return state.lastScan.value_or(QString());
}

// "Results are 7 days old"; a negative count of days reads as 0.
QString overviewStaleTitle(std::int64_t staleDays) {
    // A count of -3 gives "Results are 0 days old", and anything above the 32-bit unsigned maximum
    // reads as that maximum. The singular test may use the unclamped count because 1 lies inside
    // the range and is never altered.
    const std::int64_t days =
        std::clamp<std::int64_t>(staleDays, 0, std::numeric_limits<std::uint32_t>::max());
    return u"Results are "_s + MVFormat::number(days) + (staleDays == 1 ? u" day old"_s : u" days old"_s);
}

// The one situation that most needs attention, the first that holds.
std::optional<BannerModel> overviewBanner(const AppState& state) {
    // Must stay ahead of the stale check: both need a finished scan and both flags can be set
    // together, and then the reminder, the only banner with a second button, is the one shown.
    if (state.scan == ScanStatus::done && state.reminderBanner) {
        return BannerModel{
            .tone = Tone::info,
            .icon = u"notifications"_s,
            .title = u"Scan reminder"_s,
            .text = u"Your last scan was on "_s + overviewLastScan(state) +
                    u". Results may be out of date, so removal is paused until you scan again."_s,
            .button = u"Scan Now"_s,
            .action = ViewAction::scan,
            .button2 = u"Change Reminder\u2026"_s,
            .action2 = ViewAction::openSettings};
    }
    if (state.scan == ScanStatus::cancelled) {
        return BannerModel{.tone = Tone::info,
                           .icon = u"info"_s,
                           .title = u"Scan cancelled"_s,
                           .text = u"Nothing was changed. Results from the incomplete scan were discarded."_s,
                           .button = u"Scan Again"_s,
                           .action = ViewAction::scan};
    }
    if (state.scan == ScanStatus::done && state.stale) {
        return BannerModel{.tone = Tone::warn,
                           .icon = u"schedule"_s,
                           .title = overviewStaleTitle(state.staleDays),
                           .text = u"Files may have changed since "_s + overviewLastScan(state) +
                                   u". Scan again before removing anything."_s,
                           .button = u"Scan Again"_s,
                           .action = ViewAction::scan};
    }
    // Comes last and does not look at the scan status, so it can show before the first scan, but
    // it gives way to each banner above.
    if (state.isLimited()) {
        return BannerModel{
            .tone = Tone::warn,
            .icon = u"lock"_s,
            .title = u"Limited access"_s,
            .text =
                u"Protected locations such as Mail and Safari were skipped, so results may be incomplete."_s,
            .button = u"Review Access"_s,
            .action = ViewAction::reviewAccess};
    }
    return std::nullopt;
}

// The spoken counterpart of `overviewUsageBar`. It switches on the same `isScanned` test, so that
// the description lists categories exactly when the bar draws them.
QString overviewBarAccessibility(const AppState& state) {
    if (!state.isScanned()) {
        return MVFormat::size(state.used()) + u" used of "_s + MVFormat::size(state.data->disk.total);
    }
    QStringList parts;
    for (const DiskCategory& category : state.data->categories) {
        parts.append(category.name + u" "_s + MVFormat::size(category.size));
    }
    return u"Used space by category: "_s + parts.join(u", "_s);
}

// Categories keep the order of the data, which is also the order of the bar's segments. The
// closing "Available" entry has no colour, and `disk` relies on that to give it the free-space
// swatch.
std::vector<LegendItem> overviewLegend(const AppState& state) {
    std::vector<LegendItem> legend;
    for (const DiskCategory& category : state.data->categories) {
        legend.push_back(
            {.name = category.name, .color = category.color, .size = MVFormat::size(category.size)});
    }
    legend.push_back({.name = u"Available"_s, .color = std::nullopt, .size = MVFormat::size(state.free())});
    return legend;
}

// A set, so goals that lead to the same screen count once.
std::set<Route> overviewFocusRoutes(const std::set<SetupGoal>& goals) {
    std::set<Route> routes;
    for (const SetupGoal goal : goals) routes.insert(SetupFocus::route(goal));
    return routes;
}

// Gives one of three kinds of row: a plain link, a section without totals yet, or a section with
// its numbers. The early returns leave the fields they do not set at the defaults of
// `OverviewModuleRow`.
OverviewModuleRow overviewModuleRow(const AppState& state, const mvcore::OverviewViewModel::ModuleDef& def,
                                    bool isFocus) {
    OverviewModuleRow row{.route = def.route,
                          .name = QString::fromUtf8(def.name),
                          .icon = QString::fromUtf8(def.icon),
                          .desc = QString::fromUtf8(def.desc),
                          .isFocus = isFocus};
    // A row without a section only leads to its screen.
    if (!def.module) return row;
    const std::optional<ModuleTotals> totals = state.moduleTotals(*def.module);
    // Absent totals mean that there are no results, which is different from a result of zero: the
    // former shows dashes and "Not scanned", the latter "0 items" with "None" selected.
    if (!totals) {
        row.found = u"-"_s;
        row.foundCount = u"Not scanned"_s;
        row.selected = u"-"_s;
        return row;
    }
    row.found = MVFormat::size(totals->found.size);
    row.foundCount =
        MVFormat::number(totals->found.count) + (totals->found.count == 1 ? u" item"_s : u" items"_s);
    if (totals->selected.count >= 1) {
        row.selected = MVFormat::size(totals->selected.size);
        // Written as a plural for any count, one included.
        row.selectedCount = MVFormat::number(totals->selected.count) + u" items"_s;
    } else {
        row.selected = u"None"_s;
    }
    return row;
}

// Both the focus mark and the order come from `state.goals`, so the marked rows are the ones the
// ordering works from. Rows are built in the order of `defs` first; the lambda tells
// `SetupFocus::ordered` which route each row stands for.
std::vector<OverviewModuleRow> overviewModules(const AppState& state) {
    const std::set<Route> focus = overviewFocusRoutes(state.goals);
    std::vector<OverviewModuleRow> rows;
    for (const mvcore::OverviewViewModel::ModuleDef& def : OverviewViewModel::defs) {
        rows.push_back(overviewModuleRow(state, def, focus.contains(def.route)));
    }
    return SetupFocus::ordered<OverviewModuleRow>(rows, state.goals,
                                                  [](const OverviewModuleRow& row) { return row.route; });
}

QString overviewLevelLabel(CleanupLevel level) {
    // Without a default label, compilers that check enum switches can report a new level that has
    // no text here. The return after the switch covers a value outside the enumerators.
    switch (level) {
        case CleanupLevel::safe: return u"only safe items"_s;
        case CleanupLevel::balanced: return u"balanced"_s;
        case CleanupLevel::all: return u"everything"_s;
    }
    return {};
}

QString overviewOverlapNote(const AppState& state) {
    const std::int64_t overlap = state.overlap();
    // Any count below 1, a negative one included, takes this sentence, so the size is asked for
    // only when there is an overlap.
    if (overlap < 1) return u"No file is counted twice."_s;
    // The same wording for every count.
    return QString::number(overlap) + u" file appears in two sections ("_s +
           MVFormat::size(state.overlapSize()) + u"). It is counted once."_s;
}

}  // namespace

// Each initializer reads only `state` and no other member, so the members' declaration order,
// which fixes the order of initialization, does not affect the result. An initializer that used
// `capacity` or `bar`, say, would depend on it.
OverviewViewModel::OverviewViewModel(const AppState& state)
    : bar(overviewUsageBar(state)),
      banner(overviewBanner(state)),
      notScanned(!state.isScanned()),
      scanLabel(state.scan == ScanStatus::done || state.scan == ScanStatus::cancelled ? u"Scan Again"_s
                                                                                      : u"Scan Disk"_s),
      capacity(MVFormat::size(state.data->disk.total)),
      usedLabel(MVFormat::size(state.used())),
      freeLabel(MVFormat::size(state.free())),
      barAccessibility(overviewBarAccessibility(state)),
      legend(overviewLegend(state)),
      emptyTitle(state.scan == ScanStatus::cancelled ? u"No results yet"_s : u"No scan yet"_s),
      modulesTitle(state.isScanned() ? u"Found in last scan"_s : u"Sections"_s),
      scanMeta(state.isScanned() ? u"Last scan: "_s + overviewLastScan(state) + u" \u00B7 "_s +
                                       MVFormat::number(state.files) + u" files checked"_s
                                 : u"Last scan: never"_s),
      modules(overviewModules(state)),
      focusNote(overviewFocusRoutes(state.goals).empty()
                    ? QString()
                    : u"Sections you chose during setup are shown first. Change them in Settings."_s),
      levelLabel(overviewLevelLabel(state.level)),
      overlapNote(overviewOverlapNote(state)) {
    // Both totals are filled together or not at all: without found totals the selected total is
    // not read either, and the two texts keep their default values.
    if (const std::optional<Totals> found = state.totalFound()) {
        totalFound = MVFormat::size(found->size);
        totalSelected = MVFormat::size(state.totalSelected().size);
    }
}

// Works from the stored members, so the card shows the very texts this value already holds.
OverviewDiskModel OverviewViewModel::disk() const {
    OverviewDiskModel model;
    model.title = u"Macintosh HD"_s;
    model.subtitle = u"Internal \u00B7 APFS \u00B7 "_s + capacity;
    model.capacity = capacity;
    model.used = usedLabel;
    model.available = freeLabel;
    model.availableLabel = u"Available"_s;
    for (const UsageSegment& segment : bar) {
        // A segment without a colour is the single "Used" one from before a scan. `bytes` is 0
        // because the stored segments are given only a fraction and a tip, with the size already
        // written into the tip.
        model.bar.push_back(
            {.name = segment.name,
             .fraction = segment.fraction,
             .swatch = segment.color ? DiskSwatch::chart(*segment.color) : DiskSwatch::usedUnclassified(),
             .tip = segment.tip,
             .bytes = 0});
    }
    for (const LegendItem& item : legend) {
        // The same missing colour means free space here, not unclassified use, so the two loops
        // need different fallback swatches.
        model.legend.push_back(
            {.name = item.name,
             .swatch = item.color ? DiskSwatch::chart(*item.color) : DiskSwatch::available(),
             .size = item.size});
    }
    model.notScanned = notScanned;
    model.note =
        notScanned
            ? u"Used and available space come from macOS. The breakdown by category appears after the first scan."_s
            : QString();
    model.barAccessibility = barAccessibility;
    return model;
}

}  // namespace mvcore::preset
