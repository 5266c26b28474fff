#include "MVCore/old_files_treemap/ReadableTreemapLayout.h"

#include <QStringView>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"
#include "MVCore/old_files_treemap/TreemapSquarify.h"

namespace mvcore {

namespace readable_treemap {
namespace {

// Below these a tile cannot carry its name, in points on the real canvas.
constexpr double minimumReadableWidth = 44;
constexpr double minimumReadableHeight = 24;
// What the panel keeps under the map: the legend, and the group's row too.
constexpr double heightReserveWithoutGroup = 22;
constexpr double heightReserveWithGroup = 58;
constexpr double sizeLabelMinimumWidth = 60;
constexpr double sizeLabelMinimumHeight = 38;
constexpr double unreadableStatusMinimumHeight = 55;

bool positiveAndFinite(double x) {
    return std::isfinite(x) && x > 0;
}

bool isTooSmall(const TreemapRectModel& tile, double width, double height) {
    return width * tile.width < minimumReadableWidth || height * tile.height < minimumReadableHeight;
}

bool isReadable(const TreemapRectModel& tile, double width, double height) {
    return width * tile.width >= minimumReadableWidth && height * tile.height >= minimumReadableHeight;
}

// The group tile, one canvas high and as wide as the area it stands for.
TreemapRectModel groupTile(double groupArea, std::size_t groupedTiles, bool holdsUnmeasured) {
    TreemapRectModel group;
    group.key = ReadableTreemapLayout::groupKey();
    // A count would mislead where the group also holds what no tile shows.
    group.name = holdsUnmeasured ? QStringLiteral("Other")
                                 : QStringLiteral("Other (") + QString::number(groupedTiles) + u')';
    group.width = groupArea;
    group.height = 1;
    group.color = ChartColor::c8;
    group.showsLabel = true;
    group.accessibilityLabel = group.name + QStringLiteral(", show grouped items");
    group.tip = QStringLiteral("Show grouped items");
    return group;
}

// The kept tiles and the group tile of `grouped`, laid out anew on the
// canvas, largest first.
std::vector<TreemapRectModel> pack(const std::vector<TreemapRectModel>& tiles, const QSet<QString>& grouped,
                                   double width, double height) {
    std::vector<TreemapRectModel> all;
    all.reserve(tiles.size() + 1);
    double groupArea = 0;
    std::size_t groupedTiles = 0;
    bool holdsUnmeasured = grouped.contains(LiveTreemapViewModel::remainderKey());
    for (const TreemapRectModel& tile : tiles) {
        if (grouped.contains(tile.key)) {
            groupArea += tile.width * tile.height;
            ++groupedTiles;
            holdsUnmeasured = holdsUnmeasured || tile.isLocked;
        } else {
            all.push_back(tile);
        }
    }
    all.push_back(groupTile(groupArea, groupedTiles, holdsUnmeasured));

    std::vector<std::size_t> positions;
    positions.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (positiveAndFinite(all[i].width * all[i].height)) positions.push_back(i);
    }
    // Equal areas keep their order, so the group follows kept tiles of its size.
    std::stable_sort(positions.begin(), positions.end(), [&all](std::size_t a, std::size_t b) {
        return all[a].width * all[a].height > all[b].width * all[b].height;
    });
    std::vector<double> areas;
    areas.reserve(positions.size());
    for (const std::size_t position : positions) {
        areas.push_back(all[position].width * all[position].height * width * height);
    }

    std::vector<TreemapRectModel> packed;
    packed.reserve(all.size());
    for (const AnalysisViewModel::Rect& rect : AnalysisViewModel::squarify(areas, width, height)) {
        TreemapRectModel tile = all[positions[rect.index]];
        tile.x = rect.x / width;
        tile.y = rect.y / height;
        tile.width = rect.w / width;
        tile.height = rect.h / height;
        tile.showsLabel = true;
        tile.showsLock = tile.isLocked;
        packed.push_back(std::move(tile));
    }
    // A group of nothing measurable takes no area; it still stands last, so
    // that what no tile shows can be reached.
    if (!positiveAndFinite(groupArea)) packed.push_back(std::move(all.back()));
    return packed;
}

}  // namespace
}  // namespace readable_treemap

QString ReadableTreemapLayout::groupKey() {
    static constexpr char16_t key[] = u"\0readable-group";
    return QStringView(key, std::size(key) - 1).toString();
}

ReadableTreemapLayout::ReadableTreemapLayout(const std::vector<TreemapRectModel>& tiles, double width,
                                             double height, bool hasUnplottedRemainder) {
    using readable_treemap::isReadable;
    using readable_treemap::isTooSmall;
    using readable_treemap::pack;
    using readable_treemap::positiveAndFinite;
    if (!positiveAndFinite(width) || !positiveAndFinite(height)) return;

    const QString remainderKey = LiveTreemapViewModel::remainderKey();
    QSet<QString> grouped;
    for (const TreemapRectModel& tile : tiles) {
        if (tile.key == remainderKey || isTooSmall(tile, width, height)) grouped.insert(tile.key);
    }
    if (hasUnplottedRemainder) grouped.insert(remainderKey);

    if (grouped.isEmpty()) {
        rects = tiles;
        for (TreemapRectModel& tile : rects) {
            tile.showsLabel = true;
            tile.showsLock = tile.isLocked;
        }
        return;
    }

    // A repack can leave a tile that was readable too small; it joins the
    // group in the next pass. Each pass groups at least one more tile, so
    // this ends; the bound keeps it within n + 1 layouts whatever happens.
    std::vector<TreemapRectModel> packed = pack(tiles, grouped, width, height);
    const QString key = groupKey();
    for (std::size_t pass = 0; pass < tiles.size(); ++pass) {
        bool grew = false;
        for (const TreemapRectModel& tile : packed) {
            if (tile.key != key && isTooSmall(tile, width, height)) {
                grouped.insert(tile.key);
                grew = true;
            }
        }
        if (!grew) break;
        packed = pack(tiles, grouped, width, height);
    }

    for (TreemapRectModel& tile : packed) {
        if (tile.key != key) continue;
        tile.showsLabel = isReadable(tile, width, height);
        tile.isLocked = false;
        tile.showsLock = false;
        tile.isSelected = false;
        tile.isDimmed = false;
        tile.isFolder = false;
    }
    rects = std::move(packed);
    groupedKeys = std::move(grouped);
}

std::optional<TreemapRectModel> ReadableTreemapLayout::group() const {
    const QString key = groupKey();
    const auto found = std::find_if(rects.begin(), rects.end(),
                                    [&key](const TreemapRectModel& tile) { return tile.key == key; });
    if (found == rects.end()) return std::nullopt;
    return *found;
}

bool ReadableTreemapLayout::groupFitsLabel() const {
    const std::optional<TreemapRectModel> tile = group();
    return tile && tile->showsLabel;
}

ReadableTreemapCanvasLayout::ReadableTreemapCanvasLayout(const std::vector<TreemapRectModel>& rects,
                                                         double width, double height,
                                                         bool hasUnplottedRemainder) {
    // The first argument wins when the difference is not a number.
    chartHeight = std::max(0.0, height - readable_treemap::heightReserveWithoutGroup);
    if (ReadableTreemapLayout(rects, width, chartHeight, hasUnplottedRemainder).group()) {
        chartHeight = std::max(0.0, height - readable_treemap::heightReserveWithGroup);
    }
    layout = ReadableTreemapLayout(rects, width, chartHeight, hasUnplottedRemainder);
}

TreemapLabelPolicy::TreemapLabelPolicy(double width, double height)
    : showsSize(width >= readable_treemap::sizeLabelMinimumWidth &&
                height >= readable_treemap::sizeLabelMinimumHeight),
      showsUnreadableStatus(height >= readable_treemap::unreadableStatusMinimumHeight) {}

}  // namespace mvcore
