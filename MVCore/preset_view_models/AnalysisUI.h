// The disk analysis screen's own interface state: the folder opened below the
// root, the selected and hovered child, the expanded table rows and the
// treemap's aspect ratio. The screen keeps it in its view state and changes it
// only through the operations below; the preset store never sees it. The
// analysis view model reads it on every render.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/foundation/PresetRecords.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/preset/PresetStateValues.h"

namespace mvcore::preset {

struct AnalysisUI {
    static constexpr double defaultAspectRatio = 1.15;

    std::vector<QString> path{};  // folders opened below the root, outermost first
    std::optional<QString> selected{};
    std::optional<QString> hover{};
    std::set<QString> expanded{};
    double aspectRatio = defaultAspectRatio;  // width ÷ height of the treemap area

    // The drill-down start opens the demo user's Library with "Containers"
    // selected; every other start shows the root with "Users" selected.
    explicit AnalysisUI(std::optional<ViewState> viewState = std::nullopt);

    // Opens a child of the open folder when it is a folder that can be
    // listed (not a protected part while access is limited), selecting its
    // largest child; otherwise nothing changes.
    void open(const QString& name, const AppState& state);
    // Opens `of`, a child of the open folder, with its child `child`
    // selected: how the table opens a row of the second level.
    void open(const QString& child, const QString& of);
    // Returns to the crumb at `index`: 0 is the root, an index beyond the
    // path keeps it whole.
    void goToCrumb(int index);
    // Leaves the open folder and selects it in its parent; nothing at the root.
    void up();
    void toggleExpanded(const QString& name);

    // The open folder: each name of `path` that names a child of the folder
    // reached so far enters it; a name that names none is passed over.
    static const TreeNode& node(const TreeNode& root, const std::vector<QString>& path);
    // The root and every folder the walk of `path` entered, outermost first.
    static std::vector<const TreeNode*> trail(const TreeNode& root, const std::vector<QString>& path);

    bool operator==(const AnalysisUI&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::AnalysisUI> {
    std::size_t operator()(const mvcore::preset::AnalysisUI& ui) const noexcept {
        std::size_t seed =
            qHashMulti(0, ui.selected.has_value(), ui.selected.value_or(QString()), ui.hover.has_value(),
                       ui.hover.value_or(QString()), ui.aspectRatio == 0 ? 0.0 : ui.aspectRatio);
        for (const QString& name : ui.path) seed = qHashMulti(seed, name);
        seed = qHashMulti(seed, ui.path.size());
        for (const QString& name : ui.expanded) seed = qHashMulti(seed, name);
        return seed;
    }
};
