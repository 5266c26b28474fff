// What the preset cleanup screen shows: the caches and logs of the demo data
// in collapsible groups, one per cleanup category, with a search, a check box
// per row and per group, an inspector for the current row, a banner, the
// loading skeleton, the waiting and empty states and the selection bottom
// bar. `CleanupUI` is the screen's own state, kept and changed only by the
// screen; `CleanupViewModel` is a pure function of the preset state, that
// state and the cleanup table's sort, rebuilt on every render.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/foundation/TableSort.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

struct CleanupUI {
    QString query{};                                                                // as typed
    std::set<QString> open{QStringLiteral("appcache"), QStringLiteral("browser")};  // expanded group ids
    // The row shown in the inspector: the first item of the application
    // caches.
    std::optional<QString> current = QStringLiteral("~/Library/Caches/com.spotify.client");
    // The list's keyboard cursor: a row's path or a group's `groupNavID`.
    std::optional<QString> cursor{};

    // Collapses an expanded group, expands a collapsed one.
    void toggleOpen(const QString& id);
    // The cursor value of a group's header: "g:" and the id.
    static QString groupNavID(const QString& id);

    bool operator==(const CleanupUI&) const = default;
};

// One cache or log folder; identified by `path`.
struct CleanupRowModel {
    QString name{};
    QString app{};
    QString path{};
    QString size{};
    bool locked = false;  // not found: shown but not selectable
    QString tip{};        // why a locked row cannot be selected
    CheckState check = CheckState::off;
    bool isCurrent = false;
    QString accessibilityLabel{};

    bool operator==(const CleanupRowModel&) const = default;
};

// One cleanup category. Its count, size and check box take only the
// selectable (found) rows; a locked row is listed but counts for nothing.
struct CleanupGroupModel {
    QString id{};
    QString name{};
    QString icon{};
    QString desc{};
    QString count{};  // "5 items"
    QString size{};
    bool isOpen = false;
    CheckState check = CheckState::off;
    bool checkDisabled = false;  // no selectable row
    QString accessibilityLabel{};
    std::vector<QString> togglePaths{};  // what the group's check box sets
    bool toggleSelects = false;          // whether it selects them or deselects them
    std::vector<CleanupRowModel> rows{};

    bool operator==(const CleanupGroupModel&) const = default;
};

// The item of the current row, whatever the search and the sort show.
struct CleanupInspectorModel {
    QString path{};
    QString name{};
    QString app{};
    QString size{};
    QString files{};  // grouped digits: "4,812"
    QString modified{};
    QString group{};  // the category's name
    QString effect{};
    bool locked = false;

    bool operator==(const CleanupInspectorModel&) const = default;
};

struct CleanupViewModel {
    // The widths in points of the loading skeleton's ten placeholder rows.
    static constexpr std::array<double, 10> skeletonWidths{140, 220, 180, 260, 150, 200, 240, 170, 210, 130};

    std::optional<StateViewModel> stateView{};  // shown instead of the list
    bool isLoading = false;                     // the list is a loading skeleton
    bool hasData = false;                       // the list and the inspector are shown
    // In category order; built in every scan state, shown only with data.
    std::vector<CleanupGroupModel> groups{};
    bool noMatch = false;  // the list is shown but the search leaves no group
    QString query{};       // as typed, not trimmed
    QString subtitle{};
    std::optional<CleanupInspectorModel> inspector{};
    std::optional<BannerModel> banner{};
    BottomBarModel bottomBar{};
    // What "Select Recommended" selects: every item on by default, found or
    // not; the store keeps only what it accepts.
    std::vector<QString> recommendedPaths{};
    std::vector<QString> clearPaths{};  // what the bar's "Deselect All" deselects

    CleanupViewModel() = default;
    // `sort` is the cleanup table's sort without a group, absent until the
    // user sorts a column.
    CleanupViewModel(const AppState& state, const CleanupUI& ui, const std::optional<TableSort>& sort);

    bool operator==(const CleanupViewModel&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::CleanupUI> {
    std::size_t operator()(const mvcore::preset::CleanupUI& ui) const noexcept {
        std::size_t seed = qHashMulti(0, ui.query, ui.current.has_value(), ui.current.value_or(QString()),
                                      ui.cursor.has_value(), ui.cursor.value_or(QString()));
        for (const QString& id : ui.open) seed = qHashMulti(seed, id);
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::CleanupRowModel> {
    std::size_t operator()(const mvcore::preset::CleanupRowModel& row) const noexcept {
        return qHashMulti(0, row.name, row.app, row.path, row.size, row.locked, row.tip,
                          static_cast<int>(row.check), row.isCurrent, row.accessibilityLabel);
    }
};

template <>
struct std::hash<mvcore::preset::CleanupGroupModel> {
    std::size_t operator()(const mvcore::preset::CleanupGroupModel& group) const noexcept {
        std::size_t seed = qHashMulti(0, group.id, group.name, group.icon, group.desc, group.count,
                                      group.size, group.isOpen, static_cast<int>(group.check),
                                      group.checkDisabled, group.accessibilityLabel, group.toggleSelects);
        for (const QString& path : group.togglePaths) seed = qHashMulti(seed, path);
        for (const mvcore::preset::CleanupRowModel& row : group.rows)
            seed = qHashMulti(seed, std::hash<mvcore::preset::CleanupRowModel>{}(row));
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::CleanupInspectorModel> {
    std::size_t operator()(const mvcore::preset::CleanupInspectorModel& inspector) const noexcept {
        return qHashMulti(0, inspector.path, inspector.name, inspector.app, inspector.size, inspector.files,
                          inspector.modified, inspector.group, inspector.effect, inspector.locked);
    }
};

template <>
struct std::hash<mvcore::preset::CleanupViewModel> {
    std::size_t operator()(const mvcore::preset::CleanupViewModel& model) const noexcept {
        std::size_t seed = qHashMulti(
            0, model.stateView.has_value(),
            model.stateView ? std::hash<mvcore::StateViewModel>{}(*model.stateView) : std::size_t(0),
            model.isLoading, model.hasData, model.noMatch, model.query, model.subtitle,
            model.inspector ? std::hash<mvcore::preset::CleanupInspectorModel>{}(*model.inspector)
                            : std::size_t(0),
            model.banner ? std::hash<mvcore::BannerModel>{}(*model.banner) : std::size_t(0),
            std::hash<mvcore::BottomBarModel>{}(model.bottomBar));
        for (const mvcore::preset::CleanupGroupModel& group : model.groups)
            seed = qHashMulti(seed, std::hash<mvcore::preset::CleanupGroupModel>{}(group));
        for (const QString& path : model.recommendedPaths) seed = qHashMulti(seed, path);
        for (const QString& path : model.clearPaths) seed = qHashMulti(seed, path);
        return seed;
    }
};
