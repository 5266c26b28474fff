// What the preset apps screen shows on its two tabs: the demo applications
// with the detail panel of the selected one (its related items, what of them
// is selected for uninstalling, the notice of a pending quit), and the
// leftovers of applications already deleted with an inspector for the
// current one, the tab's waiting and empty states and the selection bottom
// bar. `AppsUI` is the screen's own state; `AppsViewModel` is a pure
// function of the preset state, that state, the compact flag and the two
// tables' sorts, rebuilt on every render.
#pragma once

#include <QHashFunctions>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/TableSort.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/view_models/LiveAppsViewModel.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

struct AppsUI {
    QString query{};  // as typed
    // The leftover the inspector shows; initially the demo's largest.
    std::optional<QString> leftoverCurrent = QStringLiteral("~/Library/Containers/com.docker.docker");
    bool leftoverContentsOpen = true;

    bool operator==(const AppsUI&) const = default;
};

// One installed application; identified by `id`.
struct AppRowModel {
    QString id{};
    QString name{};
    QString version{};
    QString letter{};
    ChartColor color = ChartColor::c1;
    QString size{};
    QString lastUsed{};
    bool isRunning = false;
    bool isCurrent = false;

    bool operator==(const AppRowModel&) const = default;
};

// One related item of the selected application; identified by `path`.
struct AppRelatedRowModel {
    QString kind{};
    QString path{};
    QString size{};
    QString note{};  // may be empty
    CheckState check = CheckState::off;
    QString accessibilityLabel{};

    bool operator==(const AppRelatedRowModel&) const = default;
};

struct AppDetailModel {
    QString appID{};
    QString name{};
    QString version{};
    QString letter{};
    ChartColor color = ChartColor::c1;
    QString lastUsed{};  // the panel's lower-case wording
    bool isRunning = false;
    std::optional<QString> quitNotice{};
    QString selectAllLabel{};
    bool selectAllSelects = false;  // what the select-all control sets
    std::vector<AppRelatedRowModel> items{};
    QString selectedCount{};
    QString selectedSize{};
    bool reviewDisabled = true;
    std::vector<QString> paths{};  // the visible related items: what select-all sets
    QString reviewTitle{};
    std::vector<QString> excludePaths{};  // every related item, visible or not

    bool operator==(const AppDetailModel&) const = default;
};

// One leftover; identified by `path`.
struct LeftoverRowModel {
    QString name{};
    QString path{};
    QString app{};
    QString match{};
    QString matchIcon{};
    Tone matchTone = Tone::primary;
    QString size{};
    CheckState check = CheckState::off;
    QString accessibilityLabel{};
    bool isCurrent = false;

    bool operator==(const LeftoverRowModel&) const = default;
};

struct LeftoverInspectorModel {
    QString path{};
    QString name{};
    QString size{};
    QString modified{};
    QString reason{};
    QString match{};
    QString matchIcon{};
    Tone matchTone = Tone::primary;
    bool contentsOpen = false;
    std::vector<QString> contents{};

    bool operator==(const LeftoverInspectorModel&) const = default;
};

struct AppsViewModel {
    std::vector<AppsTabModel> tabs{};  // "Installed Apps" first
    bool isApps = true;
    std::vector<AppRowModel> apps{};
    std::optional<AppDetailModel> detail{};
    std::optional<StateViewModel> leftoverState{};  // only on the leftovers tab
    bool hasLeftoverData = false;
    // Built on both tabs, like the inspector and the bar.
    std::vector<LeftoverRowModel> leftovers{};
    std::optional<LeftoverInspectorModel> leftoverInspector{};
    QString query{};  // as typed
    bool isWide = true;
    BottomBarModel bottomBar{};

    AppsViewModel() = default;
    // The sorts are those of the tables "apps" and "leftovers", absent until
    // the user sorts a column. Application names are ordered as `locale`
    // orders text, before any sort of the user.
    AppsViewModel(const AppState& state, const AppsUI& ui, bool compact,
                  const std::optional<TableSort>& appSort, const std::optional<TableSort>& leftoverSort,
                  const QLocale& locale = QLocale());

    bool operator==(const AppsViewModel&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::AppsUI> {
    std::size_t operator()(const mvcore::preset::AppsUI& ui) const noexcept {
        return qHashMulti(0, ui.query, ui.leftoverCurrent.has_value(), ui.leftoverCurrent.value_or(QString()),
                          ui.leftoverContentsOpen);
    }
};

template <>
struct std::hash<mvcore::preset::AppRowModel> {
    std::size_t operator()(const mvcore::preset::AppRowModel& row) const noexcept {
        return qHashMulti(0, row.id, row.name, row.version, row.letter, static_cast<int>(row.color), row.size,
                          row.lastUsed, row.isRunning, row.isCurrent);
    }
};

template <>
struct std::hash<mvcore::preset::AppRelatedRowModel> {
    std::size_t operator()(const mvcore::preset::AppRelatedRowModel& row) const noexcept {
        return qHashMulti(0, row.kind, row.path, row.size, row.note, static_cast<int>(row.check),
                          row.accessibilityLabel);
    }
};

template <>
struct std::hash<mvcore::preset::AppDetailModel> {
    std::size_t operator()(const mvcore::preset::AppDetailModel& detail) const noexcept {
        std::size_t seed = qHashMulti(0, detail.appID, detail.name, detail.version, detail.letter,
                                      static_cast<int>(detail.color), detail.lastUsed, detail.isRunning,
                                      detail.quitNotice.has_value(), detail.quitNotice.value_or(QString()),
                                      detail.selectAllLabel, detail.selectAllSelects, detail.selectedCount,
                                      detail.selectedSize, detail.reviewDisabled, detail.reviewTitle);
        for (const mvcore::preset::AppRelatedRowModel& item : detail.items)
            seed = qHashMulti(seed, std::hash<mvcore::preset::AppRelatedRowModel>{}(item));
        for (const QString& path : detail.paths) seed = qHashMulti(seed, path);
        seed = qHashMulti(seed, detail.excludePaths.size());
        for (const QString& path : detail.excludePaths) seed = qHashMulti(seed, path);
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::LeftoverRowModel> {
    std::size_t operator()(const mvcore::preset::LeftoverRowModel& row) const noexcept {
        return qHashMulti(0, row.name, row.path, row.app, row.match, row.matchIcon,
                          static_cast<int>(row.matchTone), row.size, static_cast<int>(row.check),
                          row.accessibilityLabel, row.isCurrent);
    }
};

template <>
struct std::hash<mvcore::preset::LeftoverInspectorModel> {
    std::size_t operator()(const mvcore::preset::LeftoverInspectorModel& inspector) const noexcept {
        std::size_t seed = qHashMulti(0, inspector.path, inspector.name, inspector.size, inspector.modified,
                                      inspector.reason, inspector.match, inspector.matchIcon,
                                      static_cast<int>(inspector.matchTone), inspector.contentsOpen);
        for (const QString& part : inspector.contents) seed = qHashMulti(seed, part);
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::AppsViewModel> {
    std::size_t operator()(const mvcore::preset::AppsViewModel& model) const noexcept {
        std::size_t seed = qHashMulti(
            0, model.isApps,
            model.detail ? std::hash<mvcore::preset::AppDetailModel>{}(*model.detail) : std::size_t(0),
            model.leftoverState.has_value(),
            model.leftoverState ? std::hash<mvcore::StateViewModel>{}(*model.leftoverState) : std::size_t(0),
            model.hasLeftoverData,
            model.leftoverInspector
                ? std::hash<mvcore::preset::LeftoverInspectorModel>{}(*model.leftoverInspector)
                : std::size_t(0),
            model.query, model.isWide, std::hash<mvcore::BottomBarModel>{}(model.bottomBar));
        for (const mvcore::AppsTabModel& tab : model.tabs)
            seed = qHashMulti(seed, std::hash<mvcore::AppsTabModel>{}(tab));
        for (const mvcore::preset::AppRowModel& row : model.apps)
            seed = qHashMulti(seed, std::hash<mvcore::preset::AppRowModel>{}(row));
        for (const mvcore::preset::LeftoverRowModel& row : model.leftovers)
            seed = qHashMulti(seed, std::hash<mvcore::preset::LeftoverRowModel>{}(row));
        return seed;
    }
};
