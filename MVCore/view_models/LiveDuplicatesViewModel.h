// What the duplicates screen shows: the groups of files with identical
// contents that the section's search found after a finished scan, the copy
// kept in each group, every copy with what removing it means, the selection
// totals and the way to the review. Rebuilt from the store on every render;
// it changes nothing, and the screen sends keeping, ticking and reviewing to
// the duplicates section model and the store. The sidebar shows its `badge`
// and the overview asks its `phase`. Main thread only.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "MVCore/view_models/PresentationModels.h"

namespace mvcore {

class LiveAppStore;

// One group of the list, in the engine's order (most reclaimable first).
struct LiveDuplicateGroupRow {
    QString id{};    // the engine group's
    QString name{};  // after the copy the engine suggests keeping
    QString meta{};  // "3 copies · 2.0 MB each"
    QString frees{};
    // Copies of the group in the selection that no other section lists.
    std::int64_t selectedCount = 0;
    QString accessibilityLabel{};

    bool operator==(const LiveDuplicateGroupRow&) const = default;
};

// One copy of a group's detail.
struct LiveDuplicateCopy {
    QString id{};      // the engine copy's
    QString name{};    // of its first display path
    QString folder{};  // the folder holding that path, with the home as "~"
    QString note{};    // what removing this copy means
    QString modified{};
    QString size{};
    bool isKept = false;
    bool selected = false;  // selectable and in the section's selection
    bool selectable = false;
    QString unselectableHelp{};  // why it may not be ticked, on every copy
    QString removeLabel{};
    QString accessibilityLabel{};

    bool operator==(const LiveDuplicateCopy&) const = default;
};

// The detail of one group: its copies in the engine's order.
struct LiveDuplicateDetail {
    QString groupID{};
    QString name{};
    QString summary{};  // the group row's `meta`
    std::vector<LiveDuplicateCopy> copies{};

    bool operator==(const LiveDuplicateDetail&) const = default;
};

struct LiveDuplicatesViewModel {
    // The section's phase; `phase(store)` computes it. (A field cannot share
    // the name of the static the shell and the overview call.)
    LiveSectionPhase sectionPhase = LiveSectionPhase::notScanned;
    // Shown instead of the list; absent with results.
    std::optional<StateViewModel> stateView{};
    std::optional<BannerModel> banner{};
    std::vector<LiveDuplicateGroupRow> groups{};
    // Empty without a result of the current scan.
    QString subtitle{};
    QString note{};
    QString proofNote{};
    // The same text as `badge(store)`.
    QString badgeText{};
    // The copies that count as selected for removal.
    std::int64_t selectedCount = 0;
    BottomBarModel bottomBar{};
    // Every listed group's detail, by group id.
    std::map<QString, LiveDuplicateDetail> details{};

    LiveDuplicatesViewModel() = default;
    // Modification dates are written as days of the system's time zone.
    explicit LiveDuplicatesViewModel(const LiveAppStore& store);
    // As above, in `zone`.
    LiveDuplicatesViewModel(const LiveAppStore& store, const QTimeZone& zone);

    static LiveSectionPhase phase(const LiveAppStore& store);
    // The sidebar's badge of the duplicates entry.
    static QString badge(const LiveAppStore& store);

    // The detail of a listed group; none for an id the list does not hold.
    // Valid as long as this value.
    const LiveDuplicateDetail* detail(const QString& groupID) const;

    bool operator==(const LiveDuplicatesViewModel&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::LiveDuplicateGroupRow> {
    std::size_t operator()(const mvcore::LiveDuplicateGroupRow& row) const noexcept {
        return qHashMulti(0, row.id, row.name, row.meta, row.frees, row.selectedCount,
                          row.accessibilityLabel);
    }
};

template <>
struct std::hash<mvcore::LiveDuplicateCopy> {
    std::size_t operator()(const mvcore::LiveDuplicateCopy& copy) const noexcept {
        return qHashMulti(0, copy.id, copy.name, copy.folder, copy.note, copy.modified, copy.size,
                          copy.isKept, copy.selected, copy.selectable, copy.unselectableHelp,
                          copy.removeLabel, copy.accessibilityLabel);
    }
};

template <>
struct std::hash<mvcore::LiveDuplicateDetail> {
    std::size_t operator()(const mvcore::LiveDuplicateDetail& detail) const noexcept {
        std::size_t seed = qHashMulti(0, detail.groupID, detail.name, detail.summary);
        for (const mvcore::LiveDuplicateCopy& copy : detail.copies)
            seed = qHashMulti(seed, std::hash<mvcore::LiveDuplicateCopy>{}(copy));
        return seed;
    }
};
