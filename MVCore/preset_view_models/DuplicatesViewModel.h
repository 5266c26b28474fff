// What the preset duplicates screen shows: one row per group of files with
// identical contents, and a detail panel for the current group with every
// copy, which one is kept and what removing the selected copies saves.
// `DuplicatesUI` is the screen's own state (the current group);
// `DuplicatesViewModel` is a pure function of the preset state, that state
// and the copies table's sort, rebuilt on every render. A copy is shown
// while it is found, and a group while more than one of its copies is.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/TableSort.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

struct DuplicatesUI {
    // The group in the detail panel: the second demo group.
    std::optional<QString> current = QStringLiteral("g2");

    bool operator==(const DuplicatesUI&) const = default;
};

// One group; identified by `id`. Only the extra copies (all but the kept
// one) count for its saving and its check box.
struct DuplicateGroupRowModel {
    QString id{};
    QString name{};
    QString icon{};
    QString meta{};   // "3 copies · 486 MB each"
    QString saves{};  // "Saves 972 MB", "Saves nothing"
    CheckState check = CheckState::off;
    QString accessibilityLabel{};
    std::vector<QString> togglePaths{};  // what the check box sets: the extra copies
    bool toggleSelects = false;          // whether it selects them or deselects them
    bool isCurrent = false;

    bool operator==(const DuplicateGroupRowModel&) const = default;
};

// One copy in the detail panel; identified by `path`.
struct DuplicateCopyModel {
    QString path{};
    QString folder{};  // ends in "/"; empty for a path without one
    QString note{};    // what will happen to the copy
    QString created{};
    QString modified{};
    bool isKept = false;
    bool canKeep = false;
    CheckState check = CheckState::off;
    QString accessibilityLabel{};
    QString tip{};  // empty for none

    bool operator==(const DuplicateCopyModel&) const = default;
};

struct DuplicateDetailModel {
    QString groupID{};
    QString name{};
    QString kind{};
    QString size{};  // of one copy
    std::int64_t copyCount = 0;
    QString summary{};
    std::vector<DuplicateCopyModel> copies{};
    std::vector<QString> excludePaths{};  // the shown copies in the group's order

    bool operator==(const DuplicateDetailModel&) const = default;
};

struct DuplicatesViewModel {
    std::optional<StateViewModel> stateView{};  // shown instead of the groups
    bool hasData = false;                       // a finished scan with some group shown
    // The shown groups in the demo order; built in every scan state.
    std::vector<DuplicateGroupRowModel> groups{};
    std::optional<DuplicateDetailModel> detail{};
    QString subtitle{};
    std::vector<QString> removablePaths{};  // what the section-wide controls set
    BottomBarModel bottomBar{};

    DuplicatesViewModel() = default;
    // `sort` is the copies table's sort, absent until the user sorts a
    // column.
    DuplicatesViewModel(const AppState& state, const DuplicatesUI& ui, const std::optional<TableSort>& sort);

    bool operator==(const DuplicatesViewModel&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::DuplicatesUI> {
    std::size_t operator()(const mvcore::preset::DuplicatesUI& ui) const noexcept {
        return qHashMulti(0, ui.current.has_value(), ui.current.value_or(QString()));
    }
};

template <>
struct std::hash<mvcore::preset::DuplicateGroupRowModel> {
    std::size_t operator()(const mvcore::preset::DuplicateGroupRowModel& row) const noexcept {
        std::size_t seed =
            qHashMulti(0, row.id, row.name, row.icon, row.meta, row.saves, static_cast<int>(row.check),
                       row.accessibilityLabel, row.toggleSelects, row.isCurrent);
        for (const QString& path : row.togglePaths) seed = qHashMulti(seed, path);
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::DuplicateCopyModel> {
    std::size_t operator()(const mvcore::preset::DuplicateCopyModel& copy) const noexcept {
        return qHashMulti(0, copy.path, copy.folder, copy.note, copy.created, copy.modified, copy.isKept,
                          copy.canKeep, static_cast<int>(copy.check), copy.accessibilityLabel, copy.tip);
    }
};

template <>
struct std::hash<mvcore::preset::DuplicateDetailModel> {
    std::size_t operator()(const mvcore::preset::DuplicateDetailModel& detail) const noexcept {
        std::size_t seed = qHashMulti(0, detail.groupID, detail.name, detail.kind, detail.size,
                                      detail.copyCount, detail.summary);
        for (const mvcore::preset::DuplicateCopyModel& copy : detail.copies)
            seed = qHashMulti(seed, std::hash<mvcore::preset::DuplicateCopyModel>{}(copy));
        for (const QString& path : detail.excludePaths) seed = qHashMulti(seed, path);
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::DuplicatesViewModel> {
    std::size_t operator()(const mvcore::preset::DuplicatesViewModel& model) const noexcept {
        std::size_t seed = qHashMulti(
            0, model.stateView.has_value(),
            model.stateView ? std::hash<mvcore::StateViewModel>{}(*model.stateView) : std::size_t(0),
            model.hasData, model.detail.has_value(),
            model.detail ? std::hash<mvcore::preset::DuplicateDetailModel>{}(*model.detail) : std::size_t(0),
            model.subtitle, std::hash<mvcore::BottomBarModel>{}(model.bottomBar));
        for (const mvcore::preset::DuplicateGroupRowModel& group : model.groups)
            seed = qHashMulti(seed, std::hash<mvcore::preset::DuplicateGroupRowModel>{}(group));
        for (const QString& path : model.removablePaths) seed = qHashMulti(seed, path);
        return seed;
    }
};
