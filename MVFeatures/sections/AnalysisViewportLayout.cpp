#include "MVFeatures/sections/AnalysisViewportLayout.h"

#include <QWidget>

#include <algorithm>

namespace mvfeatures {

AnalysisViewportLayout::AnalysisViewportLayout(QSize viewport, QWidget* parent)
    : QLayout(parent), viewport_(viewport) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

AnalysisViewportLayout::~AnalysisViewportLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void AnalysisViewportLayout::setViewport(QSize viewport) {
    if (viewport == viewport_) return;
    viewport_ = viewport;
    invalidate();
}

int AnalysisViewportLayout::compactHeight(int width) const {
    if (items_.isEmpty()) return 0;
    const QLayoutItem* child = items_.first();
    // Every block at its most compact: wrapping texts at the height their
    // width needs, the rest at their minimum (the treemap at its smallest
    // chart, not its ideal one), so a page that has to scroll scrolls no
    // further than that.
    if (child->hasHeightForWidth()) return child->minimumHeightForWidth(width);
    return child->minimumSize().height();
}

int AnalysisViewportLayout::pageHeight(int width) const {
    if (items_.isEmpty()) return viewport_.height();
    return std::max(viewport_.height(), compactHeight(width));
}

void AnalysisViewportLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int AnalysisViewportLayout::count() const {
    return int(items_.size());
}

QLayoutItem* AnalysisViewportLayout::itemAt(int index) const {
    return items_.value(index);
}

QLayoutItem* AnalysisViewportLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

QSize AnalysisViewportLayout::sizeHint() const {
    return {viewport_.width(), pageHeight(viewport_.width())};
}

QSize AnalysisViewportLayout::minimumSize() const {
    // Narrower than the visible area only while a scroll bar takes its part
    // of the width; the height follows the width through heightForWidth.
    return {0, pageHeight(viewport_.width())};
}

int AnalysisViewportLayout::heightForWidth(int width) const {
    return pageHeight(width);
}

void AnalysisViewportLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (!items_.isEmpty()) items_.first()->setGeometry(rect);
}

}  // namespace mvfeatures
