// The treemap laid out again on the real canvas so that every tile can carry
// its label: tiles too small to read (and the remainder) fold into one group
// tile, the rest are laid out anew, and that repeats until nothing left is
// too small. The canvas layout decides how much of the panel's height the map
// takes, and the label policy which texts a tile of a given size shows. The
// treemap panel uses all three; the group sheet lists `groupedKeys`.
#pragma once

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

#include "MVCore/old_files_treemap/TreemapRectModel.h"

namespace mvcore {

struct ReadableTreemapLayout {
    std::vector<TreemapRectModel> rects;  // geometry in fractions of the canvas
    QSet<QString> groupedKeys;            // the tile keys folded into the group tile

    // The key of the group tile: U+0000 followed by "readable-group". It
    // cannot be an entry's identifier; being a text of explicit length it
    // must never pass through a C string.
    static QString groupKey();

    ReadableTreemapLayout() = default;
    // `rects` are the panel's tiles, `width` and `height` the canvas in
    // points; `hasUnplottedRemainder` says the directory holds content that
    // no tile shows. A canvas that is not positive and finite gets nothing.
    ReadableTreemapLayout(const std::vector<TreemapRectModel>& rects, double width, double height,
                          bool hasUnplottedRemainder);

    std::optional<TreemapRectModel> group() const;
    bool groupFitsLabel() const;

    bool operator==(const ReadableTreemapLayout&) const = default;
};

// The map's share of the panel: its height leaves room under the map for
// the legend, and for the group's row when there is a group tile.
struct ReadableTreemapCanvasLayout {
    double chartHeight = 0;  // points
    ReadableTreemapLayout layout;

    ReadableTreemapCanvasLayout() = default;
    // `height` is the whole panel's height in points.
    ReadableTreemapCanvasLayout(const std::vector<TreemapRectModel>& rects, double width, double height,
                                bool hasUnplottedRemainder);

    bool operator==(const ReadableTreemapCanvasLayout&) const = default;
};

// Which texts a tile of this size in points shows besides its name.
struct TreemapLabelPolicy {
    bool showsSize = false;
    bool showsUnreadableStatus = false;

    TreemapLabelPolicy() = default;
    TreemapLabelPolicy(double width, double height);

    bool operator==(const TreemapLabelPolicy&) const = default;
};

}  // namespace mvcore
