/*
 * Turns the preset's size tree and the screen's navigation state into display-ready values for the
 * disk analysis. The constructor walks the opened path to the open folder, takes its sorted
 * children once and assigns them colours; tiles, rows and legend are then built from that one
 * list, so position i means the same child and colour in each. The helpers share no mutable state
 * and change neither the store nor the interface state. Sizes and shares leave here as finished
 * text, tile geometry as fractions of the treemap area.
 */
#include "MVCore/preset_view_models/AnalysisViewModel.h"

#include <QStringList>

#include <algorithm>
#include <cstddef>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/preset_view_models/DemoAccount.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

namespace {

// Tiles narrower than this share of the width have no room for a label;
// labels and locks need these shares of the height.
constexpr double analysisLabelMinWidth = 9;
constexpr double analysisLabelMinHeight = 7;
constexpr double analysisLockMinHeight = 12;
// The treemap is laid out on a canvas this many units high.
constexpr double analysisCanvasHeight = 1000;

std::optional<StateViewModel> analysisStateView(ScanStatus scan) {
    switch (scan) {
        case ScanStatus::done: return std::nullopt;
        case ScanStatus::running:
            return StateViewModel{.title = u"Scan in progress"_s,
                                  .text = u"Folder sizes appear here after the first step of the scan."_s,
                                  .button = u"Show Scan Progress"_s,
                                  .action = ViewAction::showScanProgress};
        // A cancelled scan is treated like none at all: both leave the switch for the invitation
        // to scan below.
        case ScanStatus::none:
        case ScanStatus::cancelled: break;
    }
    return StateViewModel{.title = u"Scan to see folder sizes"_s,
                          .text = u"Explore which folders use the most space and open them level by level."_s,
                          .button = u"Scan Disk"_s,
                          .action = ViewAction::scan};
}

// The remainder of a folder is c8; the others take the palette in turn, so
// the remainder does not use up a colour.
std::vector<ChartColor> analysisColours(const std::vector<TreeNode>& children) {
    std::vector<ChartColor> colours;
    colours.reserve(children.size());
    // Counts ordinary children only, since k++ runs just in that branch: ordinary, remainder,
    // ordinary gives c1, c8, c2, and an eighth ordinary child starts again at c1.
    std::size_t k = 0;
    for (const TreeNode& child : children) {
        colours.push_back(child.other ? ChartColor::c8
                                      : AnalysisViewModel::palette[k++ % AnalysisViewModel::palette.size()]);
    }
    return colours;
}

// A whole-number share with halves rounded up: "11%".
QString analysisPercent(ByteSize part, ByteSize whole) {
    // 1 part of 8 is 12.5 and shows as "13%"; a share below half a percent shows as "0%".
    return MVFormat::toFixed(MVFormat::jsRound(part.fraction(whole) * 100), 0) + u'%';
}

// The opened names and the child's, as the user reads the path: below the
// demo user's home folder with "~", anything else from "/".
QString analysisDisplayPath(const std::vector<QString>& path, const QString& name) {
    QStringList names(path.begin(), path.end());
    names.append(name);
    // With the home folder open, its child Library gives "~/Library"; the home folder itself gives
    // a bare "~". A child of the root such as Applications gives "/Applications".
    const QString joined = names.join(u'/');
    const QString home = u"Users/"_s + demoAccountName;
    // Whole names only: a neighbour such as "Users/demo2" is not the home.
    if (joined == home || joined.startsWith(home + u'/')) return u'~' + joined.mid(home.size());
    return u'/' + joined;
}

std::vector<TreemapRectModel> analysisTiles(const std::vector<TreeNode>& children,
                                            const std::vector<ChartColor>& colours, const AnalysisUI& ui,
                                            bool limited) {
    // The shares are taken of the children's sum and not of the folder's own size, so the tiles
    // fill the canvas even when the two differ.
    ByteSize sum;
    for (const TreeNode& child : children) sum += child.size;
    // Children that are all empty would divide by zero; with 1 instead, each area comes out as 0.
    const double total = sum.bytes == 0 ? 1.0 : static_cast<double>(sum.bytes);
    const double width = ui.aspectRatio * analysisCanvasHeight;
    std::vector<double> areas;
    areas.reserve(children.size());
    for (const TreeNode& child : children) {
        // The areas add up to the canvas: at an aspect ratio of 1.15 it is 1150 by 1000, and a
        // child with a quarter of the bytes gets 287,500 of 1,150,000.
        areas.push_back(width * (static_cast<double>(child.size.bytes) / total) * analysisCanvasHeight);
    }

    std::vector<TreemapRectModel> tiles;
    for (const auto& laid : AnalysisViewModel::squarify(areas, width, analysisCanvasHeight)) {
        const TreeNode& child = children[laid.index];
        TreemapRectModel tile;
        tile.key = child.name;
        tile.name = child.name;
        tile.size = MVFormat::size(child.size);
        tile.x = laid.x / width;
        tile.y = laid.y / analysisCanvasHeight;
        tile.width = laid.w / width;
        tile.height = laid.h / analysisCanvasHeight;
        tile.color = colours[laid.index];
        tile.isLocked = limited && child.protectedPart;
        const double widthShare = tile.width * 100;
        const double heightShare = tile.height * 100;
        // Both limits are percentages and strict: a tile 12 wide and 7 high gets no label, at 7.1
        // high it does.
        tile.showsLabel = widthShare > analysisLabelMinWidth && heightShare > analysisLabelMinHeight;
        tile.showsLock = tile.isLocked && heightShare > analysisLockMinHeight;
        tile.isSelected = ui.selected == child.name;
        tile.isFolder = child.children.has_value();
        tile = tile.dimmed(ui.hover);
        tile.accessibilityLabel =
            child.name + u", "_s + tile.size + (tile.isFolder ? u", folder"_s : QString());
        tile.tip = child.name + u" - "_s + tile.size;
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

// The positions of `nodes` in the order of `sort`, or as they stand.
std::vector<std::size_t> analysisRowOrder(const std::vector<TreeNode>& nodes,
                                          const std::optional<TableSort>& sort) {
    // Positions are sorted in place of nodes, so that a row can still find its colour in the
    // unsorted list after the user reorders the table.
    std::vector<std::size_t> positions(nodes.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    return TableOrdering::sort<std::size_t>(
        std::move(positions), sort, [&](std::size_t i) { return nodes[i].name; },
        [&](std::size_t i, ResultTableColumn column) {
            return TableSortKeys::presetAnalysis(nodes[i], column);
        });
}

QString analysisIcon(const TreeNode& node) {
    if (node.children) return u"folder"_s;
    return node.other ? u"more_horiz"_s : u"draft"_s;
}

std::vector<AnalysisRowModel> analysisRows(const std::vector<TreeNode>& children,
                                           const std::vector<ChartColor>& colours, const TreeNode& open,
                                           const AnalysisUI& ui, const std::optional<TableSort>& sort,
                                           bool limited) {
    std::vector<AnalysisRowModel> rows;
    for (const std::size_t i : analysisRowOrder(children, sort)) {
        const TreeNode& child = children[i];
        // A protected part counts as locked only while access is limited; a locked row loses its
        // own icon, colour and disclosure, and is not shown expanded even if its name is in the
        // expanded set.
        const bool locked = limited && child.protectedPart;
        AnalysisRowModel row{.level = 1,
                             .name = child.name,
                             .size = MVFormat::size(child.size),
                             .percent = analysisPercent(child.size, open.size),
                             .color = locked ? ChartColor::c7 : colours[i],
                             .icon = locked ? u"lock"_s : analysisIcon(child),
                             .hasDisclosure = !locked && child.children.has_value(),
                             .isSelected = ui.selected == child.name,
                             .isHovered = ui.hover == child.name};
        row.isExpanded = ui.expanded.contains(child.name) && child.children && !locked;
        rows.push_back(row);
        if (!row.isExpanded) continue;

        const std::vector<TreeNode> grandchildren = child.sortedChildren();
        for (const std::size_t j : analysisRowOrder(grandchildren, sort)) {
            const TreeNode& grandchild = grandchildren[j];
            // Second-level shares are also of the open folder, so they break down the parent's
            // share: half of a 40% row shows as "20%". The parent's colour ties them to its tile,
            // and the default hasDisclosure stops the table at two levels.
            rows.push_back(AnalysisRowModel{.level = 2,
                                            .parent = child.name,
                                            .name = grandchild.name,
                                            .size = MVFormat::size(grandchild.size),
                                            .percent = analysisPercent(grandchild.size, open.size),
                                            .color = row.color,
                                            .icon = analysisIcon(grandchild)});
        }
    }
    return rows;
}

QString analysisKind(const TreeNode& node) {
    if (node.children) return QString::number(node.children->size()) + u" items"_s;
    return node.other ? u"Several smaller items"_s : u"Single item"_s;
}

std::optional<AnalysisDetailModel> analysisDetail(const std::vector<TreeNode>& children, const TreeNode& open,
                                                  const TreeNode& root, const AnalysisUI& ui,
                                                  const AppState& state) {
    if (!ui.selected) return std::nullopt;
    const auto found = std::find_if(children.begin(), children.end(),
                                    [&](const TreeNode& child) { return child.name == *ui.selected; });
    // The selection is only a name and may match nothing in the open folder; then there is no
    // panel.
    if (found == children.end()) return std::nullopt;
    const TreeNode& child = *found;

    const QString path = analysisDisplayPath(ui.path, child.name);
    // For a child of 20 in a folder of 50 and a tree of 200, share starts with "40%" and ends with
    // "10.0% of used space". The same displayed path is used for the exclusion lookup and as the
    // path to exclude, so the two agree.
    AnalysisDetailModel detail{
        .name = child.name,
        .path = path,
        .size = MVFormat::size(child.size),
        .share = analysisPercent(child.size, open.size) + u" of "_s + open.name + u" · "_s +
                 MVFormat::toFixed(child.size.fraction(root.size) * 100, 1) + u"% of used space"_s,
        .kind = analysisKind(child),
        .isExcluded = state.isExcluded(path),
        .excludePath = path,
    };
    // Returning here leaves canOpen and canExclude false, and this note takes the place of the
    // child's own.
    if (state.isLimited() && child.protectedPart) {
        detail.note =
            u"Morvane can’t list this folder without Full Disk Access. "
            u"Its size comes from disk usage reported by macOS."_s;
        detail.noteTone = Tone::warn;
        return detail;
    }
    // A note stored with the node wins over the general one for system folders; with neither, the
    // text stays empty.
    if (child.note) {
        detail.note = *child.note;
    } else if (child.system) {
        detail.note = u"Managed by macOS. Not something to remove."_s;
    }
    detail.noteTone = Tone::secondary;
    detail.canOpen = child.children.has_value();
    // An exclusion is offered only for something inside the home folder: "~/Library" passes the
    // prefix test, while "/Applications" and the bare "~" fail it.
    detail.canExclude = !detail.isExcluded && !child.system && !child.other && path.startsWith(u"~/"_s);
    return detail;
}

}  // namespace

AnalysisViewModel::AnalysisViewModel(const AppState& state, const AnalysisUI& ui,
                                     const std::optional<TableSort>& sort)
    : stateView(analysisStateView(state.scan)), hasData(state.isScanned()) {
    const TreeNode& root = state.data->tree;
    const std::vector<const TreeNode*> trail = AnalysisUI::trail(root, ui.path);
    const TreeNode& open = *trail.back();
    const std::vector<TreeNode> children = open.sortedChildren();
    const std::vector<ChartColor> colours = analysisColours(children);
    const bool limited = state.isLimited();

    rects = analysisTiles(children, colours, ui, limited);
    rows = analysisRows(children, colours, open, ui, sort, limited);
    detail = analysisDetail(children, open, root, ui, state);

    for (std::size_t i = 0; i < trail.size(); ++i) {
        crumbs.push_back(CrumbModel{.index = static_cast<int>(i),
                                    .name = trail[i]->name,
                                    .showsSeparator = i > 0,
                                    .isCurrent = i + 1 == trail.size()});
    }
    // Stops at seven entries, before the palette repeats: of nine ordinary children the last two
    // reuse c1 and c2 in the treemap and get no entry. The remainder is passed over without using
    // up a place.
    for (std::size_t i = 0; i < children.size() && legend.size() < palette.size(); ++i) {
        if (!children[i].other)
            legend.push_back(AnalysisLegendItem{.name = children[i].name, .color = colours[i]});
    }

    atRoot = ui.path.empty();
    nodeSize = MVFormat::size(open.size);
    // Equal sizes drop the decimal, so the root reads "100%" and not "100.0%"; a folder below it
    // that holds everything reads the same.
    nodePercent =
        MVFormat::toFixed(open.size.fraction(root.size) * 100, open.size == root.size ? 0 : 1) + u'%';
}

}  // namespace mvcore::preset
