/*
 * Breaks children into rows and turns the rows into sizes and frames. `arrange()` makes the row
 * decisions for both measuring and placing, so the height reported for a width agrees with the
 * rows drawn at that width. The static functions work on plain sizes; the layout overrides feed
 * them the items' size hints and account for the margins.
 */
#include "MVFeatures/settings/SettingsFlowLayout.h"

#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mvfeatures {

SettingsFlowLayout::SettingsFlowLayout(qreal spacing, QWidget* parent) : MVItemLayout(parent), spacing_(spacing) {
    // Replaces the style's default margins. The methods below still read `contentsMargins()`, so
    // margins set later are honoured.
    setContentsMargins(0, 0, 0, 0);
}

// Fills rows greedily in child order. With width 100, spacing 8 and widths 40, 52 and 30, the
// second child needs 8 + 52 + 40 = 100 and stays, while the third would need 138 and starts a new
// row of width 30.
std::vector<SettingsFlowLayout::Row> SettingsFlowLayout::arrange(qreal width,
                                                                 const std::vector<QSizeF>& sizes,
                                                                 qreal spacing) {
    // Starts with one empty row so that `rows.back()` is valid from the first child on.
    std::vector<Row> rows(1);
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        const qreal w = sizes[index].width();
        const qreal h = sizes[index].height();
        // Strict: a child that brings the row exactly to the width stays.
        if (!rows.back().indices.empty() && width < spacing + w + rows.back().width) rows.emplace_back();
        Row& row = rows.back();
        row.width += row.indices.empty() ? w : spacing + w;
        row.indices.push_back(int(index));
        row.height = std::max(row.height, h);
    }
    // Only without children is the last row still empty; the result is then no rows at all.
    if (rows.back().indices.empty()) rows.pop_back();
    return rows;
}

QSizeF SettingsFlowLayout::sizeThatFits(std::optional<qreal> proposedWidth, const std::vector<QSizeF>& sizes,
                                        qreal spacing) {
    // With no proposed width the limit is infinite, the break test never holds, and all children
    // share one row.
    const std::vector<Row> rows =
        arrange(proposedWidth.value_or(std::numeric_limits<qreal>::infinity()), sizes, spacing);
    qreal height = 0;
    qreal widest = 0;
    for (const Row& row : rows) {
        height += row.height;
        widest = std::max(widest, row.width);
    }
    // Gaps lie between rows only: three rows of 20 with spacing 8 give 76. The check also keeps
    // the unsigned `size() - 1` from wrapping when there are no rows.
    if (!rows.empty()) height += spacing * qreal(rows.size() - 1);
    return {proposedWidth.value_or(widest), height};
}

std::vector<QRectF> SettingsFlowLayout::place(const QRectF& bounds, const std::vector<QSizeF>& sizes,
                                              qreal spacing) {
    std::vector<QRectF> frames(sizes.size());
    qreal y = bounds.top();
    for (const Row& row : arrange(bounds.width(), sizes, spacing)) {
        qreal x = bounds.left();
        for (const int index : row.indices) {
            const QSizeF size = sizes[std::size_t(index)];
            // Half the leftover height goes above the child: one 16 high in a row of 24 starts 4
            // below the row's top. Writing by index keeps the frames in child order.
            frames[std::size_t(index)] = QRectF(QPointF(x, y + (row.height - size.height()) * 0.5), size);
            x += size.width() + spacing;
        }
        y += row.height + spacing;
    }
    return frames;
}

// Every pass measures again: nothing is cached between passes.
std::vector<QSizeF> SettingsFlowLayout::idealSizes() const {
    std::vector<QSizeF> sizes;
    sizes.reserve(std::size_t(items().size()));
    // No item is skipped, so positions here match `items()`, which `setGeometry()` relies on.
    for (const QLayoutItem* item : items()) sizes.emplace_back(item->isEmpty() ? QSize() : item->sizeHint());
    return sizes;
}

// Margins come off before measuring and go back on after; rounding up keeps a fractional height
// from being cut.
int SettingsFlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const qreal inner = width - margins.left() - margins.right();
    return qCeil(sizeThatFits(inner, idealSizes(), spacing_).height()) + margins.top() + margins.bottom();
}

// The preferred size is that of all children side by side in one row.
QSize SettingsFlowLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QSizeF ideal = sizeThatFits(std::nullopt, idealSizes(), spacing_);
    return {qCeil(ideal.width()) + margins.left() + margins.right(),
            qCeil(ideal.height()) + margins.top() + margins.bottom()};
}

QSize SettingsFlowLayout::minimumSize() const {
    // Children are never compressed: one wider than the layout overflows it
    // instead of holding the window open.
    return {0, 0};
}

void SettingsFlowLayout::setGeometry(const QRect& rect) {
    // Has to come first: it stores the rectangle from which `contentsRect()` is derived.
    QLayout::setGeometry(rect);
    const std::vector<QRectF> frames = place(QRectF(contentsRect()), idealSizes(), spacing_);
    for (qsizetype index = 0; index < items().size(); ++index) {
        items()[index]->setGeometry(frames[std::size_t(index)].toRect());
    }
}

}  // namespace mvfeatures
