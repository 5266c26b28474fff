// Everything the scan screens show of the store's scan: the progress view
// (title, counters, time-left estimate, current folder), the summary (totals,
// reclaimable estimate, the scanned, skipped and excluded locations) and the
// banner that explains an incomplete scan. A plain value rebuilt from the
// store on every render; it keeps nothing between builds.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/store/ScanEstimate.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore {

class LiveAppStore;

// One labelled figure of the progress view.
struct LiveScanCounter {
    QString label{};
    QString value{};

    bool operator==(const LiveScanCounter&) const = default;
};

// The banner of an incomplete scan; the overview shows its restored-scan and
// stale-results notices with it too.
struct LiveScanBanner {
    Tone tone = Tone::info;
    QString icon{};
    QString title{};
    QString text{};

    bool operator==(const LiveScanBanner&) const = default;
};

// One row of the summary's location lists.
struct ScanLocation {
    QString path{};  // as the engine displays it
    QString reason{};
    std::optional<QString> icon{};

    bool operator==(const ScanLocation&) const = default;
};

// One row of the summary's table of categories: a group heading, or a
// category with what the scan found in it and what of that is selected.
struct ScanSummaryRow {
    bool isHeader = false;
    QString label{};
    QString icon{};                // a design-system icon name; empty for a heading
    QString desc{};                // empty for a heading
    std::optional<Route> route{};  // the section the row opens; none for a heading
    QString foundCount{};
    QString foundSize{};
    QString selectedCount{};
    QString selectedSize{};

    // The label, and for a heading "head:" before it, so that a heading and
    // a category of the same label stay apart.
    QString id() const { return isHeader ? QStringLiteral("head:") + label : label; }

    bool operator==(const ScanSummaryRow&) const = default;
};

struct LiveScanViewModel {
    enum class Phase : std::uint8_t {
        idle,      // no scan session
        scanning,  // a session without a terminal state
        completed,
        cancelled,
        failed,
    };

    // Each of the skipped and excluded lists shows at most this many rows.
    static constexpr int listLimit = 25;

    Phase phase = Phase::idle;
    QString title{};
    QString note{};
    std::vector<LiveScanCounter> counters{};  // five, in a fixed order
    std::optional<ScanEstimate> estimate{};   // only while the startup disk is scanned
    std::optional<QString> currentLocation{};
    QString totalFound{};
    QString totalFoundNote{};
    QString reclaimable{};
    QString reclaimableNote{};
    bool incomplete = false;  // the results do not cover the whole scope
    std::vector<ScanLocation> scanned{};
    std::vector<ScanLocation> skipped{};
    std::vector<ScanLocation> excluded{};
    std::optional<QString> omittedNote{};
    QString scopeEmptyText{};
    std::optional<LiveScanBanner> banner{};
    bool hasResults = false;  // a finished scan left results to summarise

    // Screens and their tests may also fill a value field by field.
    LiveScanViewModel() = default;
    explicit LiveScanViewModel(const LiveAppStore& store);

    // "1:15" under an hour, "1:02:05" from an hour on; negative counts as 0.
    static QString clock(std::chrono::milliseconds elapsed);

    bool operator==(const LiveScanViewModel&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::LiveScanCounter> {
    std::size_t operator()(const mvcore::LiveScanCounter& value) const noexcept {
        return qHashMulti(0, value.label, value.value);
    }
};

template <>
struct std::hash<mvcore::ScanLocation> {
    std::size_t operator()(const mvcore::ScanLocation& value) const noexcept {
        return qHashMulti(0, value.path, value.reason, value.icon.has_value(),
                          value.icon.value_or(QString()));
    }
};

template <>
struct std::hash<mvcore::ScanSummaryRow> {
    std::size_t operator()(const mvcore::ScanSummaryRow& value) const noexcept {
        return qHashMulti(0, value.isHeader, value.label, value.icon, value.desc, value.route.has_value(),
                          static_cast<int>(value.route.value_or(mvcore::Route::overview)), value.foundCount,
                          value.foundSize, value.selectedCount, value.selectedSize);
    }
};

template <>
struct std::hash<mvcore::LiveScanBanner> {
    std::size_t operator()(const mvcore::LiveScanBanner& value) const noexcept {
        return qHashMulti(0, static_cast<int>(value.tone), value.icon, value.title, value.text);
    }
};
