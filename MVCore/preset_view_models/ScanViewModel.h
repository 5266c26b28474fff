// The preset scanning and scan summary screens as one value: the step list of
// the simulated scan with a mark and a result per stage, the current stage,
// sample path and file count while it runs, the totals and the rows by
// category once it is done, the note on the item two sections share, the
// scanned, skipped and excluded locations, and a banner when protected
// locations were skipped. Rebuilt from the preset state whenever it changes;
// it keeps nothing and changes nothing. The scan itself is the store's.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "MVCore/foundation/RawValues.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/view_models/LiveScanViewModel.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

// One row of the step list.
struct ScanStepModel {
    enum class Mark : std::uint8_t { done, current, waiting };

    QString id{};      // the stage's id, "usage" to "dev"
    QString label{};   // "Measuring disk usage"
    QString result{};  // "Done", "In progress", "Waiting", or "13 items · 7.40 GB"
    Mark mark = Mark::waiting;

    bool operator==(const ScanStepModel&) const = default;
};

struct ScanViewModel {
    bool isScanning = false;
    bool isSummary = false;
    QString stepLabel{};  // "STEP 4 OF 6"
    QString stageName{};
    QString currentPath{};  // one of the current stage's sample paths
    QString filesLabel{};   // the files checked so far, without a unit
    QString foundLabel{};   // what the finished stages found, each item once
    std::vector<ScanStepModel> steps{};
    QString totalFound{};                // "-" until the scan is done
    QString totalFoundCount{};           // empty until the scan is done
    QString totalSelected{};             // "-" until the scan is done
    QString totalSelectedCount{};        // empty until the scan is done
    std::vector<ScanSummaryRow> rows{};  // always seven: two headings and five categories
    bool hasOverlap = false;
    QString overlapNote{};  // built also when there is no overlap
    std::vector<ScanLocation> scannedLocations{};
    std::vector<ScanLocation> skippedLocations{};
    std::vector<ScanLocation> excludedLocations{};
    std::optional<BannerModel> banner{};  // when protected locations were skipped

    // Screens and their tests may also fill a value field by field.
    ScanViewModel() = default;
    explicit ScanViewModel(const AppState& state);

    bool operator==(const ScanViewModel&) const = default;
};

}  // namespace mvcore::preset

namespace mvcore {

template <>
struct RawValueTable<preset::ScanStepModel::Mark> {
    static constexpr RawValueCase<preset::ScanStepModel::Mark> cases[] = {
        {preset::ScanStepModel::Mark::done, "done"},
        {preset::ScanStepModel::Mark::current, "current"},
        {preset::ScanStepModel::Mark::waiting, "waiting"},
    };
};

}  // namespace mvcore
