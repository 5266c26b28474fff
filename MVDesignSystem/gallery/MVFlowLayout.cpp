/*
 * Flows items into rows. A single static function places them for the height query, the size hint
 * and the real pass, so the height reported for a width matches the rows later set in it. Margins
 * stay outside that function: callers take them off the width, then add them to its size or offset
 * its origins.
 */
#include "MVDesignSystem/gallery/MVFlowLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mvdesign {

MVFlowLayout::MVFlowLayout(qreal spacing, QWidget* parent) : MVItemLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

MVFlowLayout::Arrangement MVFlowLayout::arrange(const std::vector<QSizeF>& sizes, std::optional<qreal> width,
                                                qreal spacing) {
    const qreal available = width.value_or(std::numeric_limits<qreal>::infinity());
    Arrangement result;
    result.origins.reserve(sizes.size());
    qreal x = 0;
    qreal rowTop = 0;
    qreal rowHeight = 0;
    qreal widest = 0;
    for (const QSizeF& size : sizes) {
        // With a width of 100, a gap of 8 and three items of 40, x is 0, 48, then 96. The second
        // ends at 88 and stays; the third would end at 136 and wraps.
        if (x > 0 && x + size.width() > available) {
            rowTop += rowHeight + spacing;
            rowHeight = 0;
            x = 0;
        }
        result.origins.emplace_back(x, rowTop);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
        // x already holds the gap after this item, which is no part of the row's width.
        widest = std::max(widest, x - spacing);
    }
    result.size = QSizeF(widest, rowTop + rowHeight);
    return result;
}

std::vector<QSizeF> MVFlowLayout::idealSizes() const {
    std::vector<QSizeF> sizes;
    sizes.reserve(std::size_t(items().size()));
    // An empty item keeps a zero-size slot, so sizes, origins and items share one index. It still
    // adds its gap.
    for (const QLayoutItem* item : items())
        sizes.emplace_back(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    return sizes;
}

int MVFlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const qreal inner = width - margins.left() - margins.right();
    return int(std::ceil(arrange(idealSizes(), inner, spacing_).size.height())) + margins.top() +
           margins.bottom();
}

QSize MVFlowLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QSizeF ideal = arrange(idealSizes(), std::nullopt, spacing_).size;
    return {int(std::ceil(ideal.width())) + margins.left() + margins.right(),
            int(std::ceil(ideal.height())) + margins.top() + margins.bottom()};
}

QSize MVFlowLayout::minimumSize() const {
    // The flow wraps to whatever width it is given; an item wider than that
    // passes the edge rather than holding the container open.
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void MVFlowLayout::setGeometry(const QRect& rect) {
    // Stores the rectangle that contentsRect reads next, so it must come first.
    QLayout::setGeometry(rect);
    const QRect bounds = contentsRect();
    const std::vector<QSizeF> sizes = idealSizes();
    const Arrangement arranged = arrange(sizes, qreal(bounds.width()), spacing_);
    for (qsizetype index = 0; index < items().size(); ++index) {
        const QPointF origin = arranged.origins[std::size_t(index)] + QPointF(bounds.topLeft());
        items()[index]->setGeometry(QRect(origin.toPoint(), sizes[std::size_t(index)].toSize()));
    }
}

FlowRow::FlowRow(QWidget* parent) : QWidget(parent), flow_(new MVFlowLayout(spacing, this)) {}

void FlowRow::add(QWidget* item) {
    flow_->addWidget(item);
}

}  // namespace mvdesign
