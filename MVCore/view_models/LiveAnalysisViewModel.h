// What the analysis screen shows of the current scan: its status line, the
// allocation, reclaimable and coverage lines, the scanned top items in the
// order the user chose with their sample note, the card of the selected
// item, and the skipped locations grouped by reason with a one-line summary.
// A plain value rebuilt from the store on every render; it keeps nothing
// between builds and changes nothing.
//
// Counts inside sentences are written the way every screen writes them;
// the coverage counts, the refined figure's file count and the sample's
// omitted count follow the user's locale, as the list around them does.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "MVEngine/ScanSessions.h"

namespace mvcore {

class LiveAppStore;

// The card of the selected item.
struct LiveSnapshotDetail {
    QString path{};
    QString allocation{};
    QString qualification{};
    QString context{};

    bool operator==(const LiveSnapshotDetail&) const = default;
};

struct LiveAnalysisViewModel {
    // The skipped locations of one reason.
    struct SkippedGroup {
        QString id{};  // "permission", "metadata", "excluded", …
        std::uint64_t count = 0;
        QString sentence{};
        bool needsFullDiskAccess = false;  // only the "permission" group

        bool operator==(const SkippedGroup&) const = default;
    };

    std::optional<LiveSnapshotDetail> detail{};
    std::optional<QString> snapshotSessionID{};
    QString status{};
    QString allocation{};
    QString reclaimable{};
    QString coverage{};
    QString sample{};
    std::vector<mvengine::ScanItem> items{};  // the visible top items in table order
    std::int64_t excludedCount = 0;           // top items the list does not show
    bool allExcluded = false;
    std::vector<QString> issues{};  // the groups' sentences, in group order
    std::vector<SkippedGroup> skippedGroups{};
    // The same text as `skippedSummary(skippedGroups)`. (A field cannot share
    // the name of the static.)
    std::optional<QString> skippedSummaryText{};

    // Screens and their tests may also fill a value field by field.
    LiveAnalysisViewModel() = default;
    explicit LiveAnalysisViewModel(const LiveAppStore& store);

    // The issues by reason, largest count first; zero counts are dropped and
    // the issues of every root merge.
    static std::vector<SkippedGroup> groupSkipped(const std::vector<mvengine::ScanIssue>& issues);
    // One sentence over all groups; none without groups.
    static std::optional<QString> skippedSummary(const std::vector<SkippedGroup>& groups);

    bool operator==(const LiveAnalysisViewModel&) const = default;

private:
    static QString sentence(const QString& id, std::uint64_t count);
};

// The name the analysis screen's skipped-location list uses.
using SkippedGroup = LiveAnalysisViewModel::SkippedGroup;

}  // namespace mvcore
