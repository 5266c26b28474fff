// The home screen of the preset mode as a value: the disk usage bar with its
// legend (split by category once a scan is done, one used segment before),
// the one banner that most needs the user's attention, and the table of the
// reclaimable-space sections with what the last scan found in each and what
// is selected, the sections of the user's setup goals first. Rebuilt from
// the preset state on every render; it keeps nothing and changes nothing.
// `disk()` gives the disk part as the card model the live overview draws
// too, so both overviews share one view.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "MVCore/foundation/PresentationValues.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/view_models/LiveOverviewViewModel.h"
#include "MVCore/view_models/OverviewDiskModel.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

// One segment of the usage bar.
struct UsageSegment {
    QString name{};
    double fraction = 0;                // share of the capacity, 0 to 1, in steps of 0.0001
    std::optional<ChartColor> color{};  // none for the used space before a scan
    QString tip{};

    bool operator==(const UsageSegment&) const = default;
};

// One entry of the legend under the bar.
struct LegendItem {
    QString name{};
    std::optional<ChartColor> color{};  // none for the available space
    QString size{};

    bool operator==(const LegendItem&) const = default;
};

struct OverviewViewModel {
    std::vector<UsageSegment> bar{};  // left to right
    std::optional<BannerModel> banner{};
    bool notScanned = true;  // no completed scan
    QString scanLabel{};
    QString capacity{};
    QString usedLabel{};
    QString freeLabel{};
    QString barAccessibility{};
    std::vector<LegendItem> legend{};
    QString emptyTitle{};
    QString modulesTitle{};
    QString scanMeta{};
    std::vector<OverviewModuleRow> modules{};  // in display order
    QString focusNote{};                       // empty when no setup goal is chosen
    QString levelLabel{};
    QString totalFound{};     // empty before a scan
    QString totalSelected{};  // empty before a scan
    QString overlapNote{};

    // The section table is the one the live overview uses.
    static constexpr const auto& defs = mvcore::OverviewViewModel::defs;

    // Screens and their tests may also fill a value field by field.
    OverviewViewModel() = default;
    explicit OverviewViewModel(const AppState& state);

    // The disk card of this value, as both overviews draw it.
    OverviewDiskModel disk() const;

    bool operator==(const OverviewViewModel&) const = default;
};

}  // namespace mvcore::preset
