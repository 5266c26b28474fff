// The drawn treemap of the treemap panel's ready level. `LiveTreemapCanvas`
// measures the room it is given, lays the tiles out for it (the readable
// layout folds tiles too small to read into one group tile) and wires the
// tiles to the store and to the panel; `LiveTreemapMap` draws the tiles, the
// group button and the legend, and keeps the pointer hover and the tiles'
// keyboard focus.
//
// Main thread only. Neither holds scan data beyond the level it was last
// given; every click, key and accessibility action ends in a callback.
#pragma once

#include <QHash>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"
#include "MVCore/old_files_treemap/ReadableTreemapLayout.h"
#include "MVCore/old_files_treemap/TreemapGroupModel.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class TreemapCell;
class TreemapFocusBinding;

// Where a tile of the layout stands on a chart `width` wide and
// `chartHeight` high, in points, before rounding to pixels.
struct TreemapTileGeometry {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static TreemapTileGeometry of(const mvcore::TreemapRectModel& rect, double width, double chartHeight);
    // Which texts the tile's size allows (from the unrounded size).
    mvcore::TreemapLabelPolicy labelPolicy() const { return {width, height}; }
};

// The map's decisions that do not need a widget.
namespace treemap_map {
inline constexpr int legendLimit = 7;
inline constexpr int legendHeight = 14;
inline constexpr int groupButtonHeight = 28;
inline constexpr int spacing = 8;

// The legend's rectangles: the layout's, without the group tile, at most
// the first seven.
std::vector<mvcore::TreemapRectModel> legendRects(const std::vector<mvcore::TreemapRectModel>& rects);
// Another tile is hovered, and this one is not selected.
bool isDimmed(const std::optional<QString>& hover, const mvcore::TreemapRectModel& rect);
bool isGroupTile(const QString& key);
}  // namespace treemap_map

class LiveTreemapMap final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const mvcore::TreemapGroupContext&)> onGroup;
        std::function<void(const QString&)> onSelect;
        std::function<void(const QString&)> onOpen;
    };

    explicit LiveTreemapMap(Callbacks callbacks, QWidget* parent = nullptr);

    // Shows a layout in a map of `size` whose chart is `chartHeight` high;
    // cells that stay keep their hover and focus.
    void render(const mvcore::ReadableTreemapLayout& layout, QSizeF size, double chartHeight,
                mvcore::TreemapGroupContext context);

    const std::optional<QString>& hover() const { return hover_; }
    TreemapFocusBinding* focused() const { return focused_; }
    double chartHeight() const { return chartHeight_; }
    const mvcore::TreemapGroupContext& context() const { return context_; }
    // The tiles in layout order.
    std::vector<TreemapCell*> cells() const;
    TreemapCell* cell(const QString& key) const { return cells_.value(key); }
    mvdesign::MVButton* groupButton() const { return groupButton_; }
    QStringList legendNames() const;
    QWidget* legend() const { return legend_; }

    // What a tile's pointer events do to the hover.
    void hoverChanged(const QString& key, bool inside);

signals:
    // A rendering made new tiles: they stand at the end of the window's Tab
    // order until someone puts them in place.
    void tilesChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void renderCells();
    void renderLegend();

    Callbacks callbacks_;
    mvcore::ReadableTreemapLayout layout_;
    QSizeF size_;
    double chartHeight_ = 0;
    mvcore::TreemapGroupContext context_;
    std::optional<QString> hover_;
    TreemapFocusBinding* focused_;
    QWidget* chart_;
    QHash<QString, TreemapCell*> cells_;
    mvdesign::MVButton* groupButton_;
    mvdesign::MVText* groupTitle_;
    mvdesign::MVText* groupAllocation_;
    QWidget* legend_;
    std::vector<mvcore::TreemapRectModel> legendRects_;
};

// The map's container: measures itself and lays the level out for that
// size. The panel gives it the level's view model and result.
class LiveTreemapCanvas final : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int minimumChartHeight = 278;
    static constexpr int idealHeight = 358;
    static constexpr int maximumHeight = 398;

    LiveTreemapCanvas(LiveTreemapMap::Callbacks callbacks, QWidget* parent = nullptr);

    // `currentDirectoryId` is the treemap model's, for the group's context.
    void render(const mvcore::LiveTreemapViewModel& viewModel, const mvengine::Treemap& result,
                const std::optional<QString>& currentDirectoryId);

    LiveTreemapMap* map() const { return map_; }
    // The tree entry behind a tile key, of the level last rendered.
    std::optional<mvengine::TreeEntry> entry(const QString& key) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The layout a canvas of `size` draws.
    static mvcore::ReadableTreemapCanvasLayout layoutFor(const mvcore::LiveTreemapViewModel& viewModel,
                                                         const mvengine::Treemap& result, QSizeF size);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    LiveTreemapMap* map_;
    std::optional<mvcore::LiveTreemapViewModel> viewModel_;
    mvengine::Treemap result_;
    std::optional<QString> directoryId_;
};

}  // namespace mvfeatures
