/*
 * Owns the layout items in a plain list and invalidates the layout whenever an item enters or
 * leaves it.
 */
#include "MVDesignSystem/controls/MVItemLayout.h"

namespace mvdesign {

MVItemLayout::~MVItemLayout() {
    for (QLayoutItem* item : items_) delete item;
}

void MVItemLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int MVItemLayout::count() const {
    return int(items_.size());
}

QLayoutItem* MVItemLayout::itemAt(int index) const {
    // Gives null for an index out of range.
    return items_.value(index);
}

QLayoutItem* MVItemLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

}  // namespace mvdesign
