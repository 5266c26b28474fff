// The treemap of the disk analysis page: one kit `TreemapCell` per child of
// the open folder, laid out for the room the map is given. Pointing at a
// tile hovers it, a click (or Space) selects it and a double click (or
// Return) opens it; all three write the page's `AnalysisUI`, which the aside
// reads too. The map keeps only its tiles' keyboard focus.
#pragma once

#include <QHash>
#include <QSizeF>
#include <QWidget>

#include <optional>
#include <vector>

#include "MVCore/old_files_treemap/TreemapRectModel.h"
#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/AnalysisUI.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/preset/AnalysisUIBinding.h"

namespace mvfeatures {
class TreemapCell;
class TreemapFocusBinding;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class AnalysisTreemap : public ChromeBox {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 8;

    AnalysisTreemap(const mvcore::preset::AppStore& store, AnalysisUIBinding ui, QWidget* parent = nullptr);

    // Lays the open folder out again for the current size and interface
    // state; tiles that stay keep their hover and focus.
    void render();

    // The interface state the layout is built from: `ui` at the aspect ratio
    // of `size` (1.15 when it has no height).
    static mvcore::preset::AnalysisUI layoutUI(mvcore::preset::AnalysisUI ui, QSizeF size);
    // Where a tile stands in a map of `size`: a product that is negative or
    // not a number is 0.
    static QRectF frameOf(const mvcore::TreemapRectModel& rect, QSizeF size);

    TreemapFocusBinding* focused() const { return focused_; }
    // The tiles in the model's order.
    const std::vector<TreemapCell*>& cells() const { return order_; }
    TreemapCell* cell(const QString& key) const { return cells_.value(key); }
    // The interface state of the last layout.
    const mvcore::preset::AnalysisUI& laidOut() const { return laidOut_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TreemapCell* makeCell(const mvcore::TreemapRectModel& rect);
    void hover(const QString& key, bool inside);

    const mvcore::preset::AppStore& store_;
    AnalysisUIBinding ui_;
    TreemapFocusBinding* focused_;
    QHash<QString, TreemapCell*> cells_;
    std::vector<TreemapCell*> order_;
    mvcore::preset::AnalysisUI laidOut_;
};

}  // namespace mvfeatures::preset
