/*
 * Moves a cursor through the size tree: the path says which folder is open, and the moves change
 * path and selection together. Names are stored instead of tree pointers, so the tree is walked
 * again from the root whenever the folder is needed. Moves that change the open folder also
 * collapse the expanded rows, which belong to the folder just left.
 */
#include "MVCore/preset_view_models/AnalysisUI.h"

#include <algorithm>

#include "MVCore/preset_view_models/DemoAccount.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

AnalysisUI::AnalysisUI(std::optional<ViewState> viewState) {
    if (viewState == ViewState::drill) {
        path = {u"Users"_s, QString(demoAccountName), u"Library"_s};
        selected = u"Containers"_s;
    } else {
        selected = u"Users"_s;
    }
}

void AnalysisUI::open(const QString& name, const AppState& state) {
    const TreeNode* child = node(state.data->tree, path).child(name);
    if (child == nullptr || !child->children) return;
    if (child->protectedPart && state.isLimited()) return;
    path.push_back(name);
    const std::vector<TreeNode> children = child->sortedChildren();
    // An opened folder without children leaves nothing selected.
    selected = children.empty() ? std::nullopt : std::optional<QString>(children.front().name);
    expanded.clear();
}

void AnalysisUI::open(const QString& child, const QString& of) {
    path.push_back(of);
    selected = child;
    expanded.clear();
}

void AnalysisUI::goToCrumb(int index) {
    // With three names in the path, index 1 keeps the first name and index 3 or more keeps all.
    const auto kept = static_cast<std::size_t>(std::max(index, 0));
    if (kept < path.size()) path.resize(kept);
    selected.reset();
    expanded.clear();
}

void AnalysisUI::up() {
    if (path.empty()) return;
    selected = path.back();
    path.pop_back();
    expanded.clear();
}

void AnalysisUI::toggleExpanded(const QString& name) {
    if (!expanded.erase(name)) expanded.insert(name);
}

const TreeNode& AnalysisUI::node(const TreeNode& root, const std::vector<QString>& path) {
    return *trail(root, path).back();
}

std::vector<const TreeNode*> AnalysisUI::trail(const TreeNode& root, const std::vector<QString>& path) {
    // The root is entered first, so the result is never empty and node() can take its back().
    std::vector<const TreeNode*> entered{&root};
    for (const QString& name : path) {
        if (const TreeNode* child = entered.back()->child(name)) entered.push_back(child);
    }
    return entered;
}

}  // namespace mvcore::preset
