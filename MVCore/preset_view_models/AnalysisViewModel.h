// The disk analysis screen of the preset mode as one plain value: the state
// view shown until a scan completes, the treemap tiles and the table rows of
// the open folder's children (a folder row can show its own children one
// level down), the detail of the selected child, the breadcrumb trail and the
// legend. Built from the preset state, the screen's `AnalysisUI` and the
// analysis table's sort on every render; it holds nothing of the store.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "MVCore/foundation/PresentationValues.h"
#include "MVCore/foundation/TableSort.h"
#include "MVCore/old_files_treemap/TreemapRectModel.h"
#include "MVCore/old_files_treemap/TreemapSquarify.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/preset_view_models/AnalysisUI.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

// One table row: a child of the open folder (level 1), or a child of an
// expanded row (level 2, with that row's name as `parent`).
struct AnalysisRowModel {
    int level = 1;
    std::optional<QString> parent{};
    QString name{};
    QString size{};
    QString percent{};  // of the open folder, a whole number: "11%"
    ChartColor color = ChartColor::c1;
    QString icon{};
    bool hasDisclosure = false;
    bool isExpanded = false;
    bool isSelected = false;
    bool isHovered = false;

    // "parent/name" on level 2, the name on level 1.
    QString id() const { return parent ? *parent + u'/' + name : name; }

    bool operator==(const AnalysisRowModel&) const = default;
};

// The detail panel of the selected child.
struct AnalysisDetailModel {
    QString name{};
    QString path{};  // "~/Library/Containers", "/Applications"
    QString size{};
    QString share{};  // of the open folder and of the used space
    QString kind{};
    bool canOpen = false;
    QString note{};  // empty when there is none
    Tone noteTone = Tone::secondary;
    bool isExcluded = false;
    bool canExclude = false;
    QString excludePath{};  // what an exclusion of the child would add

    bool operator==(const AnalysisDetailModel&) const = default;
};

// One crumb of the trail from the root (index 0) to the open folder.
struct CrumbModel {
    int index = 0;
    QString name{};
    bool showsSeparator = false;
    bool isCurrent = false;

    int id() const { return index; }

    bool operator==(const CrumbModel&) const = default;
};

struct AnalysisViewModel {
    // The colours of the ordinary children, largest first; they repeat after
    // the seventh. The remainder of a folder is always c8.
    static constexpr std::array<ChartColor, 7> palette{ChartColor::c1, ChartColor::c2, ChartColor::c3,
                                                       ChartColor::c4, ChartColor::c5, ChartColor::c6,
                                                       ChartColor::c7};

    std::optional<StateViewModel> stateView{};  // instead of the analysis until a scan completes
    bool hasData = false;
    std::vector<TreemapRectModel> rects{};
    std::vector<AnalysisRowModel> rows{};
    std::optional<AnalysisDetailModel> detail{};
    std::vector<CrumbModel> crumbs{};
    std::vector<AnalysisLegendItem> legend{};
    bool atRoot = true;
    QString nodeSize{};
    QString nodePercent{};  // of the whole tree: "100%" at the root, "13.6%" below

    // Tiles, rows, crumbs and detail are built before a scan as well; only
    // `stateView` and `hasData` tell. Without a sort the rows keep the
    // children's order, largest first.
    AnalysisViewModel(const AppState& state, const AnalysisUI& ui,
                      const std::optional<TableSort>& sort = std::nullopt);

    // The treemap layout the live treemap uses; there is no second one.
    static std::vector<mvcore::AnalysisViewModel::Rect> squarify(std::span<const double> areas, double width,
                                                                 double height) {
        return mvcore::AnalysisViewModel::squarify(areas, width, height);
    }

    bool operator==(const AnalysisViewModel&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::AnalysisRowModel> {
    std::size_t operator()(const mvcore::preset::AnalysisRowModel& row) const noexcept {
        return qHashMulti(0, row.level, row.parent.has_value(), row.parent.value_or(QString()), row.name,
                          row.size, row.percent, mvcore::rawValue(row.color), row.icon, row.hasDisclosure,
                          row.isExpanded, row.isSelected, row.isHovered);
    }
};

template <>
struct std::hash<mvcore::preset::AnalysisDetailModel> {
    std::size_t operator()(const mvcore::preset::AnalysisDetailModel& detail) const noexcept {
        return qHashMulti(0, detail.name, detail.path, detail.size, detail.share, detail.kind, detail.canOpen,
                          detail.note, mvcore::rawValue(detail.noteTone), detail.isExcluded,
                          detail.canExclude, detail.excludePath);
    }
};

template <>
struct std::hash<mvcore::preset::CrumbModel> {
    std::size_t operator()(const mvcore::preset::CrumbModel& crumb) const noexcept {
        return qHashMulti(0, crumb.index, crumb.name, crumb.showsSeparator, crumb.isCurrent);
    }
};

template <>
struct std::hash<mvcore::preset::AnalysisViewModel> {
    std::size_t operator()(const mvcore::preset::AnalysisViewModel& model) const noexcept {
        std::size_t seed = qHashMulti(0, model.stateView.has_value(), model.hasData, model.atRoot,
                                      model.nodeSize, model.nodePercent, model.detail.has_value());
        if (model.stateView) seed = qHashMulti(seed, std::hash<mvcore::StateViewModel>{}(*model.stateView));
        if (model.detail)
            seed = qHashMulti(seed, std::hash<mvcore::preset::AnalysisDetailModel>{}(*model.detail));
        for (const auto& rect : model.rects)
            seed = qHashMulti(seed, std::hash<mvcore::TreemapRectModel>{}(rect));
        seed = qHashMulti(seed, model.rects.size());
        for (const auto& row : model.rows)
            seed = qHashMulti(seed, std::hash<mvcore::preset::AnalysisRowModel>{}(row));
        seed = qHashMulti(seed, model.rows.size());
        for (const auto& crumb : model.crumbs)
            seed = qHashMulti(seed, std::hash<mvcore::preset::CrumbModel>{}(crumb));
        seed = qHashMulti(seed, model.crumbs.size());
        for (const auto& item : model.legend)
            seed = qHashMulti(seed, std::hash<mvcore::AnalysisLegendItem>{}(item));
        return qHashMulti(seed, model.legend.size());
    }
};
