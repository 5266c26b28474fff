// The home screen as a value: the startup disk card, the scan button with its
// scope and the reason it is disabled, the progress line of a running scan,
// the notices about a restored or out-of-date result, the empty card before
// the first result, and one row per section with what the last scan found
// there, the sections of the user's setup goals first. Rebuilt from the store
// on every render; it keeps nothing between builds and changes nothing.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/PresentationValues.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/store/RestoredScanPresentation.h"
#include "MVCore/view_models/LiveScanViewModel.h"
#include "MVCore/view_models/OverviewDiskModel.h"

namespace mvcore {

class LiveAppStore;

// One section row; the preset overview shows the same rows.
struct OverviewModuleRow {
    Route route = Route::cleanup;
    QString name{};
    QString icon{};  // a design-system icon name
    QString desc{};
    QString found{};
    QString foundCount{};
    QString selected{};
    QString selectedCount{};
    bool isFocus = false;  // the section belongs to one of the user's setup goals

    bool operator==(const OverviewModuleRow&) const = default;
};

// The section table shared by the live and the preset overview, in display
// order.
namespace OverviewViewModel {

struct ModuleDef {
    Route route;
    // The section whose items the row counts; none for a row that only leads
    // to its screen.
    std::optional<Module> module;
    const char* name;
    const char* icon;
    const char* desc;
};

inline constexpr std::array<ModuleDef, 7> defs = {{
    {Route::cleanup, Module::cleanup, "Cleanup", "cleaning_services", "Caches, logs and crash reports"},
    {Route::large, Module::large, "Large & Old Files", "draft",
     "Files over 500 MB, for your review. Nothing is preselected."},
    {Route::dups, Module::dups, "Duplicates", "file_copy",
     "Files with identical contents. One copy is always kept."},
    {Route::apps, Module::leftovers, "Applications & Leftovers", "apps",
     "Uninstall apps and remove data left by deleted apps"},
    {Route::dev, Module::dev, "Developer Files", "terminal",
     "Build data, caches and dependencies that can be recreated"},
    {Route::analysis, std::nullopt, "Disk Analysis", "dashboard", "Explore folders by size"},
    {Route::history, std::nullopt, "History", "history", "Past operations and what happened to them"},
}};

}  // namespace OverviewViewModel

struct LiveOverviewViewModel {
    OverviewDiskModel disk{};
    QString scanLabel{};
    bool choosesFolders = false;  // always false in the live overview
    bool canPerformPrimaryAction = false;
    QStringList scanPaths{};  // the selected scan folders, for the scope view
    QString emptyMessage{};
    QString emptyTitle{};
    bool scanning = false;
    bool showsEmptyCard = false;
    std::optional<RestoredOverviewCard> restoredCard{};
    std::optional<LiveScanBanner> restoredBanner{};
    std::optional<QString> progressLine{};
    std::optional<QString> scanBlockedReason{};
    std::optional<LiveScanBanner> staleBanner{};
    std::vector<OverviewModuleRow> sections{};
    std::optional<QString> claimedTotal{};
    QString claimedNote{};
    QString focusNote{};
    QString sectionsNote{};

    // Screens and their tests may also fill a value field by field.
    LiveOverviewViewModel() = default;
    explicit LiveOverviewViewModel(const LiveAppStore& store);

    bool operator==(const LiveOverviewViewModel&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::OverviewModuleRow> {
    std::size_t operator()(const mvcore::OverviewModuleRow& value) const noexcept {
        return qHashMulti(0, static_cast<int>(value.route), value.name, value.icon, value.desc, value.found,
                          value.foundCount, value.selected, value.selectedCount, value.isFocus);
    }
};
