// What the cleanup section shows: the items the cleaning rules offer after a
// finished scan, their selection, and the way to the review that turns the
// selection into a plan. Rebuilt from the store on every render; it changes
// nothing, and the screen calls the store for every action. The sidebar shows
// its `badge` and the overview asks its `phase`. Main thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "MVCore/view_models/PresentationModels.h"

namespace mvcore {

class LiveAppStore;

// One offered item.
struct LiveCleanupRow {
    QString id{};
    QString name{};
    QString category{};
    QString size{};
    QString location{};  // the folder holding it, with the home as "~"
    bool selected = false;
    bool review = false;  // the rule asks the user to look before removing it
    QString accessibilityLabel{};

    bool operator==(const LiveCleanupRow&) const = default;
};

struct LiveCleanupViewModel {
    // The section's phase; `phase(store)` computes it. (A field cannot share
    // the name of the static the shell and the overview call.)
    LiveSectionPhase sectionPhase = LiveSectionPhase::notScanned;
    // Shown instead of the list; absent with results.
    std::optional<StateViewModel> stateView{};
    // Only with a listing: empty or results.
    std::optional<BannerModel> banner{};
    std::vector<LiveCleanupRow> rows{};
    QString subtitle{};
    // The same text as `badge(store)`.
    QString badgeText{};
    BottomBarModel bottomBar{};
    std::int64_t selectedCount = 0;

    LiveCleanupViewModel() = default;
    explicit LiveCleanupViewModel(const LiveAppStore& store);

    static LiveSectionPhase phase(const LiveAppStore& store);
    // The sidebar's badge of the cleanup entry.
    static QString badge(const LiveAppStore& store);
    // The display name of a cleaning rule; "Other" for one not listed.
    static QString category(std::string_view rule);
    // The path with the home folder written "~".
    static QString tilde(QStringView path, QStringView home);

    bool operator==(const LiveCleanupViewModel&) const = default;
};

}  // namespace mvcore
