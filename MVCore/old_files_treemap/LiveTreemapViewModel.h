// What the treemap panel shows of one directory of a finished scan: the
// tiles (laid out for any aspect ratio by `build`), the legend, the details
// of the selected tile, the directory's name and size, the empty text and
// the note on unreadable folders. A plain value the panel rebuilds from the
// navigation model's result and selection on every render; it calls nothing
// of the engine.
//
// Three kinds of tile share one layout: a tile for each child whose size is
// known and not zero, one for the remainder (what has no tile of its own)
// and one for each unreadable child folder. Unreadable folders have no size,
// so each takes a fixed share of the area away from the measured tiles.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/old_files_treemap/TreemapRectModel.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvcore {

// The selected tile as the panel's detail card shows it.
struct LiveTreemapDetail {
    QString name{};
    QString path{};
    QString size{};
    QString share{};
    QString kind{};
    QString note{};
    bool isLocked = false;
    bool canOpen = false;
    bool canExclude = false;
    bool isExcluded = false;
    QString excludePath{};  // what the panel's action excludes from future scans

    bool operator==(const LiveTreemapDetail&) const = default;
};

struct LiveTreemapViewModel {
    // A tile before layout: its key and its share of the whole area (0 to 1).
    struct Item {
        QString key{};
        double value = 0;

        bool operator==(const Item&) const = default;
    };

    // The tiles laid out on a canvas of this width-to-height ratio, in the
    // order of their shares, largest first.
    std::function<std::vector<TreemapRectModel>(double aspect)> build;
    std::vector<AnalysisLegendItem> legend;  // at most seven entries
    std::optional<LiveTreemapDetail> detail;
    QString directoryName;
    QString directorySize;  // "Size unknown" when the directory's size is not known
    bool isEmpty = true;    // no tile at all
    QString emptyText;
    std::optional<QString> lockedNote;            // absent when every folder could be read
    QHash<QString, mvengine::TreeEntry> entries;  // the tree entry of every measured tile, by identifier

    // The key of the remainder tile: U+0000 followed by "remainder". It
    // cannot be an entry's identifier; being a text of explicit length it
    // must never pass through a C string.
    static QString remainderKey();
    // The prefix of an unreadable folder's key, before its display path.
    static QString lockedKeyPrefix();  // "locked:"
    static constexpr double defaultAspect = 1.15;

    // `excludedPaths` holds the display paths already excluded from scans;
    // `atTop` says the panel shows the top of its trail, where nothing can
    // be excluded.
    LiveTreemapViewModel(const mvengine::Treemap& result, const std::optional<QString>& selectedKey,
                         const std::optional<QString>& hoverKey, const QSet<QString>& excludedPaths,
                         bool atTop);

    std::vector<TreemapRectModel> rects() const { return build(defaultAspect); }
    std::vector<TreemapRectModel> rects(double aspect) const { return build(aspect); }
    std::optional<mvengine::TreeEntry> entry(const QString& key) const;
};

}  // namespace mvcore
