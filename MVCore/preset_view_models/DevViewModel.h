// What the preset developer files screen shows: the build products, device
// support files, simulators, package caches and dependency and build folders
// of the demo data in collapsible groups, one per developer category, with a
// check box per row and per group, an inspector for the current row, the
// waiting and empty states and the selection bottom bar. Only found items are
// listed, so no row is locked and no group check box disabled. `DevUI` is the
// screen's own state; `DevViewModel` is a pure function of the preset state,
// that state and the developer table's sort, rebuilt on every render.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/foundation/TableSort.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

struct DevUI {
    std::set<QString> open{QStringLiteral("derived"), QStringLiteral("pkg"),
                           QStringLiteral("node")};  // expanded group ids
    std::optional<QString> current = QStringLiteral("~/Projects/portfolio-2023/node_modules");
    // The list's keyboard cursor: a row's path or a group's `groupNavID`.
    std::optional<QString> cursor{};

    // Collapses an expanded group, expands a collapsed one.
    void toggleOpen(const QString& id);
    // The cursor value of a group's header: "g:" and the id.
    static QString groupNavID(const QString& id);

    bool operator==(const DevUI&) const = default;
};

// One developer folder; identified by `path`.
struct DevRowModel {
    QString name{};
    QString path{};
    QString project{};
    QString hint{};      // empty without one
    QString modified{};  // as displayed
    QString size{};
    CheckState check = CheckState::off;
    QString accessibilityLabel{};
    bool isCurrent = false;

    bool operator==(const DevRowModel&) const = default;
};

// One developer category with its found items.
struct DevGroupModel {
    QString id{};
    QString name{};
    QString icon{};
    QString effect{};  // what removing its items costs
    QString count{};   // "3 items"
    QString size{};
    bool isOpen = false;
    CheckState check = CheckState::off;
    QString accessibilityLabel{};
    std::vector<QString> togglePaths{};  // what the group's check box sets
    bool toggleSelects = false;          // whether it selects them or deselects them
    std::vector<DevRowModel> rows{};

    bool operator==(const DevGroupModel&) const = default;
};

struct DevInspectorModel {
    QString path{};
    QString name{};
    QString group{};  // the category's name
    QString size{};
    QString modified{};
    QString project{};
    QString effect{};  // the category's
    QString hint{};    // empty without one

    bool operator==(const DevInspectorModel&) const = default;
};

struct DevViewModel {
    std::optional<StateViewModel> stateView{};  // shown instead of the list
    bool hasData = false;                       // the list and the inspector are shown
    // In category order; built in every scan state, shown only with data.
    std::vector<DevGroupModel> groups{};
    std::optional<DevInspectorModel> inspector{};
    QString subtitle{};
    // What "Select Recommended" selects: every item on by default, found or
    // not; the store keeps only what it accepts.
    std::vector<QString> recommendedPaths{};
    std::vector<QString> clearPaths{};  // what the bar's "Deselect All" deselects
    BottomBarModel bottomBar{};

    DevViewModel() = default;
    // `sort` is the developer table's sort without a group, absent until the
    // user sorts a column.
    DevViewModel(const AppState& state, const DevUI& ui, const std::optional<TableSort>& sort);

    bool operator==(const DevViewModel&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::DevUI> {
    std::size_t operator()(const mvcore::preset::DevUI& ui) const noexcept {
        std::size_t seed = qHashMulti(0, ui.current.has_value(), ui.current.value_or(QString()),
                                      ui.cursor.has_value(), ui.cursor.value_or(QString()));
        for (const QString& id : ui.open) seed = qHashMulti(seed, id);
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::DevRowModel> {
    std::size_t operator()(const mvcore::preset::DevRowModel& row) const noexcept {
        return qHashMulti(0, row.name, row.path, row.project, row.hint, row.modified, row.size,
                          static_cast<int>(row.check), row.accessibilityLabel, row.isCurrent);
    }
};

template <>
struct std::hash<mvcore::preset::DevGroupModel> {
    std::size_t operator()(const mvcore::preset::DevGroupModel& group) const noexcept {
        std::size_t seed = qHashMulti(0, group.id, group.name, group.icon, group.effect, group.count,
                                      group.size, group.isOpen, static_cast<int>(group.check),
                                      group.accessibilityLabel, group.toggleSelects);
        for (const QString& path : group.togglePaths) seed = qHashMulti(seed, path);
        for (const mvcore::preset::DevRowModel& row : group.rows)
            seed = qHashMulti(seed, std::hash<mvcore::preset::DevRowModel>{}(row));
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::DevInspectorModel> {
    std::size_t operator()(const mvcore::preset::DevInspectorModel& inspector) const noexcept {
        return qHashMulti(0, inspector.path, inspector.name, inspector.group, inspector.size,
                          inspector.modified, inspector.project, inspector.effect, inspector.hint);
    }
};

template <>
struct std::hash<mvcore::preset::DevViewModel> {
    std::size_t operator()(const mvcore::preset::DevViewModel& model) const noexcept {
        std::size_t seed = qHashMulti(
            0, model.stateView.has_value(),
            model.stateView ? std::hash<mvcore::StateViewModel>{}(*model.stateView) : std::size_t(0),
            model.hasData,
            model.inspector ? std::hash<mvcore::preset::DevInspectorModel>{}(*model.inspector)
                            : std::size_t(0),
            model.subtitle, std::hash<mvcore::BottomBarModel>{}(model.bottomBar));
        for (const mvcore::preset::DevGroupModel& group : model.groups)
            seed = qHashMulti(seed, std::hash<mvcore::preset::DevGroupModel>{}(group));
        for (const QString& path : model.recommendedPaths) seed = qHashMulti(seed, path);
        for (const QString& path : model.clearPaths) seed = qHashMulti(seed, path);
        return seed;
    }
};
