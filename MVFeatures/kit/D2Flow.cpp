/*
 * Lays children out in wrapping lines with one pure function, arrange(), which the size queries
 * and the real placement share so that they agree on where lines break. sizeHint() runs it without
 * a width limit, heightForWidth() with the offered width less the side margins, and setGeometry()
 * with the width of the contents rectangle. Each call measures the shown items afresh.
 */
#include "MVFeatures/kit/D2Flow.h"

#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mvfeatures {

D2Flow::D2Flow(qreal spacing, qreal lineSpacing, QWidget* parent)
    : MVItemLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

D2Flow::Arrangement D2Flow::arrange(const std::vector<QSizeF>& sizes, std::optional<qreal> width, qreal spacing,
                                    qreal lineSpacing) {
    // Infinity is never less than a finite cursor, so without a width the wrap test below fails
    // for every child.
    const qreal available = width.value_or(std::numeric_limits<qreal>::infinity());
    Arrangement result;
    result.origins.reserve(sizes.size());
    qreal cursor = 0;
    qreal lineTop = 0;
    qreal lineHeight = 0;
    qreal widest = 0;
    for (const QSizeF& size : sizes) {
        // The gap after the previous child is part of the test: the line so
        // far, one gap and this child must fit.
        if (cursor > 0 && available < cursor + size.width()) {
            lineTop += lineSpacing + lineHeight;
            cursor = 0;
            lineHeight = 0;
        }
        result.origins.emplace_back(cursor, lineTop);
        // With width 100, spacing 10 and three children 40 wide, the cursor goes to 50, then to
        // 100 (50 + 40 fits); the third would end at 140 and starts a new line at 0.
        cursor += size.width() + spacing;
        lineHeight = std::max(lineHeight, size.height());
        // The cursor already includes the gap after this child, which is not part of the line's
        // width.
        widest = std::max(widest, cursor - spacing);
    }
    result.size = QSizeF(width.value_or(widest), lineTop + lineHeight);
    return result;
}

std::vector<QLayoutItem*> D2Flow::shownItems() const {
    std::vector<QLayoutItem*> shown;
    shown.reserve(std::size_t(items().size()));
    for (QLayoutItem* item : items())
        if (!item->isEmpty()) shown.push_back(item);
    return shown;
}

std::vector<QSizeF> D2Flow::idealSizes() const {
    std::vector<QSizeF> sizes;
    for (const QLayoutItem* item : shownItems()) sizes.emplace_back(item->sizeHint());
    return sizes;
}

int D2Flow::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const qreal inner = width - margins.left() - margins.right();
    // A height of 40.2 is rounded up to 41, so the last line is not cut short.
    return qCeil(arrange(idealSizes(), inner, spacing_, lineSpacing_).size.height()) + margins.top() +
           margins.bottom();
}

QSize D2Flow::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QSizeF ideal = arrange(idealSizes(), std::nullopt, spacing_, lineSpacing_).size;
    return {qCeil(ideal.width()) + margins.left() + margins.right(),
            qCeil(ideal.height()) + margins.top() + margins.bottom()};
}

QSize D2Flow::minimumSize() const {
    // A child wider than the flow sticks out rather than holding the flow open.
    return {0, 0};
}

void D2Flow::setGeometry(const QRect& rect) {
    // contentsRect() derives from the geometry the base class stores, so this call has to come
    // first.
    QLayout::setGeometry(rect);
    const QRect bounds = contentsRect();
    const std::vector<QLayoutItem*> shown = shownItems();
    // Both lists follow the order of shownItems(), so one index serves items, sizes and origins.
    const std::vector<QSizeF> sizes = idealSizes();
    const Arrangement arranged = arrange(sizes, qreal(bounds.width()), spacing_, lineSpacing_);
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const QPointF origin = arranged.origins[index] + QPointF(bounds.topLeft());
        shown[index]->setGeometry(QRect(origin.toPoint(), sizes[index].toSize()));
    }
}

}  // namespace mvfeatures
