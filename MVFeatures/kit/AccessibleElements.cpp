/*
 * Presents a widget's accessible children without its drawing layers; count, lookup and index all
 * go through elements(), which filters the base class's list afresh on each call.
 */
#include "MVFeatures/kit/AccessibleElements.h"

namespace mvfeatures {

ElementChildrenAccessible::ElementChildrenAccessible(QWidget* widget, QAccessible::Role role,
                                                     QLatin1StringView layerPrefix)
    : QAccessibleWidget(widget, role), layerPrefix_(layerPrefix) {}

int ElementChildrenAccessible::childCount() const {
    return int(elements().size());
}

QAccessibleInterface* ElementChildrenAccessible::child(int index) const {
    // value() returns null for an index out of range, where at() would assert.
    return elements().value(index);
}

int ElementChildrenAccessible::indexOfChild(const QAccessibleInterface* child) const {
    return int(elements().indexOf(const_cast<QAccessibleInterface*>(child)));
}

QList<QAccessibleInterface*> ElementChildrenAccessible::elements() const {
    QList<QAccessibleInterface*> children;
    // The calls name the base class because this class's own overrides call elements() and would
    // recurse without end.
    const int count = QAccessibleWidget::childCount();
    for (int index = 0; index < count; ++index) {
        QAccessibleInterface* child = QAccessibleWidget::child(index);
        if (child == nullptr) continue;
        const QObject* object = child->object();
        // Every name starts with an empty prefix, so without the isEmpty() test an empty prefix
        // would drop each child that has an object.
        if (!layerPrefix_.isEmpty() && object != nullptr && object->objectName().startsWith(layerPrefix_))
            continue;
        children.append(child);
    }
    return children;
}

}  // namespace mvfeatures
