#include "MVFeatures/preset/AnalysisTreemap.h"

#include <QRegion>

#include <algorithm>
#include <cmath>

#include "MVCore/preset_view_models/AnalysisViewModel.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/TreemapCell.h"

namespace mvfeatures::preset {

using mvcore::TreemapRectModel;
using mvcore::preset::AnalysisUI;
using mvcore::preset::AnalysisViewModel;

namespace {

// A product that could not frame anything is no room at all.
qreal analysisTileLength(double fraction, qreal length) {
    const double product = fraction * length;
    return std::isfinite(product) && product > 0 ? product : 0;
}

qreal analysisTileOffset(double fraction, qreal length) {
    const double product = fraction * length;
    return std::isfinite(product) ? product : 0;
}

}  // namespace

AnalysisTreemap::AnalysisTreemap(const mvcore::preset::AppStore& store, AnalysisUIBinding ui, QWidget* parent)
    : ChromeBox(parent), store_(store), ui_(std::move(ui)), focused_(new TreemapFocusBinding(this)) {
    setFill(mvdesign::MVColorToken::surface2);
    setShape(mvdesign::MVShape::roundedRectangle(cornerRadius));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mvAccessibilityContainer(this, localized("Treemap of folder sizes"));
}

AnalysisUI AnalysisTreemap::layoutUI(AnalysisUI ui, QSizeF size) {
    ui.aspectRatio = size.height() > 0 ? size.width() / size.height() : AnalysisUI::defaultAspectRatio;
    return ui;
}

QRectF AnalysisTreemap::frameOf(const TreemapRectModel& rect, QSizeF size) {
    return {analysisTileOffset(rect.x, size.width()), analysisTileOffset(rect.y, size.height()),
            analysisTileLength(rect.width, size.width()), analysisTileLength(rect.height, size.height())};
}

void AnalysisTreemap::render() {
    const QSizeF size(width(), height());
    laidOut_ = layoutUI(ui_.get(), size);
    const AnalysisViewModel model(store_.state(), laidOut_);

    QHash<QString, TreemapCell*> kept;
    order_.clear();
    for (const TreemapRectModel& rect : model.rects) {
        TreemapCell* cell = cells_.take(rect.key);
        if (cell == nullptr) {
            cell = makeCell(rect);
        } else {
            cell->render(rect, std::nullopt);
        }
        const QRectF frame = frameOf(rect, size);
        cell->setGeometry(
            QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height())));
        cell->show();
        cell->raise();
        kept.insert(rect.key, cell);
        order_.push_back(cell);
    }
    // The tile that holds the keyboard focus may go with its level (a folder
    // opened from it): focus stays in the map, on the new level's first tile,
    // rather than leave it with the hidden tile.
    const bool focusLeaves = std::any_of(cells_.cbegin(), cells_.cend(),
                                         [](const TreemapCell* gone) { return gone->hasFocus(); });
    if (focusLeaves && !order_.empty()) order_.front()->setFocus(Qt::OtherFocusReason);
    // A tile may be gone while one of its own events is still being handled
    // (a double click that opened it): it leaves on the next turn.
    for (TreemapCell* gone : std::as_const(cells_)) {
        gone->hide();
        gone->deleteLater();
    }
    cells_ = std::move(kept);
}

TreemapCell* AnalysisTreemap::makeCell(const TreemapRectModel& rect) {
    const QString key = rect.key;
    return new TreemapCell(
        rect, std::nullopt, focused_, [this, key](bool inside) { hover(key, inside); },
        [this, key] { ui_.update([&](AnalysisUI& ui) { ui.selected = key; }); },
        [this, key] { ui_.update([&](AnalysisUI& ui) { ui.open(key, store_.state()); }); }, this);
}

void AnalysisTreemap::hover(const QString& key, bool inside) {
    ui_.update([&](AnalysisUI& ui) {
        if (inside) {
            ui.hover = key;
        } else if (ui.hover == key) {
            // The pointer may already be over a neighbour that took the hover.
            ui.hover.reset();
        }
    });
}

void AnalysisTreemap::resizeEvent(QResizeEvent* event) {
    ChromeBox::resizeEvent(event);
    // Tiles poking into the rounded corners are cut to them.
    if (width() > 0 && height() > 0) {
        const QPainterPath outline = mvdesign::MVShape::roundedRectangle(cornerRadius).path(QRectF(rect()));
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
    render();
}

}  // namespace mvfeatures::preset
