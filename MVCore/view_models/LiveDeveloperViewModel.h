// What the developer files screen shows: the build products and package
// caches the engine's developer listing found in a finished scan, grouped by
// kind with what removing each kind costs. Nothing is selected or removed
// here; removal goes through the cleanup section. Rebuilt from the store on
// every render (its clock and home included); the sidebar shows its `badge`
// and the overview asks its `phase`. Main thread only.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "MVCore/view_models/PresentationModels.h"
#include "MVEngine/Claims.h"

namespace mvcore {

class LiveAppStore;

// One listed folder.
struct LiveDevRow {
    QString id{};        // the engine row's
    QString name{};      // a project's build folder reads "project/build"
    QString location{};  // the folder holding it, with the home as "~"
    QString used{};      // how long ago it was last used, or "Unknown"
    QString hint{};      // "Used recently", "Needs a look" or empty
    QString size{};      // or "Unknown"
    QString accessibilityLabel{};

    bool operator==(const LiveDevRow&) const = default;
};

// The rows of one kind.
struct LiveDevGroup {
    QString id{};  // the kind's title, also its group in the sort choices
    QString name{};
    QString icon{};
    QString effect{};  // what removing this kind costs
    QString count{};   // "1 item", "12 items"
    QString size{};    // "At least …" when a row's size is unknown
    std::vector<LiveDevRow> rows{};

    bool operator==(const LiveDevGroup&) const = default;
};

struct LiveDeveloperViewModel {
    // One entry of the kind catalogue.
    struct KindEntry {
        mvengine::DeveloperKind kind{};
        QStringView title{};
        QStringView icon{};
        QStringView effect{};
    };
    // The eight kinds in the order their groups show: the two project
    // build-output kinds sit between the Gradle caches and the Cargo
    // registry, not in the order the engine declares them.
    static const std::array<KindEntry, 8>& catalogue();

    // The section's phase; `phase(store)` computes it.
    LiveSectionPhase sectionPhase = LiveSectionPhase::notScanned;
    // Shown instead of the groups; absent with results.
    std::optional<StateViewModel> stateView{};
    // Only with a listing: empty or results.
    std::optional<BannerModel> banner{};
    // The kinds with rows, in catalogue order.
    std::vector<LiveDevGroup> groups{};
    QString subtitle{};
    QString note{};
    // The same text as `badge(store)`.
    QString badgeText{};

    LiveDeveloperViewModel() = default;
    explicit LiveDeveloperViewModel(const LiveAppStore& store);

    static LiveSectionPhase phase(const LiveAppStore& store);
    // The sidebar's badge of the developer files entry.
    static QString badge(const LiveAppStore& store);

    bool operator==(const LiveDeveloperViewModel&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::LiveDevRow> {
    std::size_t operator()(const mvcore::LiveDevRow& row) const noexcept {
        return qHashMulti(0, row.id, row.name, row.location, row.used, row.hint, row.size,
                          row.accessibilityLabel);
    }
};

template <>
struct std::hash<mvcore::LiveDevGroup> {
    std::size_t operator()(const mvcore::LiveDevGroup& group) const noexcept {
        std::size_t seed =
            qHashMulti(0, group.id, group.name, group.icon, group.effect, group.count, group.size);
        for (const mvcore::LiveDevRow& row : group.rows)
            seed = qHashMulti(seed, std::hash<mvcore::LiveDevRow>{}(row));
        return seed;
    }
};
