// The kit's accessible elements that stand for a widget with children: they
// list, of the widget's children, only those that are elements, leaving out
// the drawing layers a component keeps over its children (named with a
// prefix such as "qt_"), so their count, children and indexes agree.
#pragma once

#include <QtCore/QLatin1StringView>
#include <QtCore/QList>
#include <QtWidgets/QAccessibleWidget>

namespace mvfeatures {

class ElementChildrenAccessible : public QAccessibleWidget {
public:
    // An empty `layerPrefix` leaves no child out.
    ElementChildrenAccessible(QWidget* widget, QAccessible::Role role, QLatin1StringView layerPrefix = {});

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

protected:
    QList<QAccessibleInterface*> elements() const;

private:
    QLatin1StringView layerPrefix_;
};

}  // namespace mvfeatures
