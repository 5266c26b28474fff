#include "MVDesignSystem/controls/MVAccessibleText.h"

#include <mutex>

#include <QtCore/QList>
#include <QtWidgets/QAccessibleWidget>

#include "MVDesignSystem/controls/MVStatusLabel.h"
#include "MVDesignSystem/controls/MVText.h"

namespace mvdesign {

namespace {

class AccessibleText : public QAccessibleWidget {
public:
    explicit AccessibleText(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty()) return QAccessibleWidget::text(kind);
        if (auto* text = qobject_cast<MVText*>(widget())) return text->text();
        if (auto* label = qobject_cast<MVStatusLabel*>(widget())) return label->text();
        return {};
    }

    // What it shows is in its name; nothing inside it is an element.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// A plain widget's element. Qt's own counts every child widget, and asked
// for an icon view's element it hands out none: the parent would then
// report a null child. This one lists only the children that are elements,
// in Qt's order, so its count, children and indexes agree.
class AccessibleContainer : public QAccessibleWidget {
public:
    explicit AccessibleContainer(QWidget* widget) : QAccessibleWidget(widget) {}

    int childCount() const override { return int(elements().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QAccessibleInterface*> children = elements();
        return index >= 0 && index < children.size() ? children[index] : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const QList<QAccessibleInterface*> children = elements();
        for (qsizetype index = 0; index < children.size(); ++index) {
            if (children[index] == child) return int(index);
        }
        return -1;
    }

private:
    QList<QAccessibleInterface*> elements() const {
        QList<QAccessibleInterface*> children;
        const int count = QAccessibleWidget::childCount();
        for (int index = 0; index < count; ++index) {
            if (QAccessibleInterface* child = QAccessibleWidget::child(index)) children.append(child);
        }
        return children;
    }
};

QAccessibleInterface* accessibleInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("mvdesign::MVText") || className == QLatin1String("mvdesign::MVStatusLabel")) {
        return new AccessibleText(static_cast<QWidget*>(object));
    }
    // Asked for "QWidget" only when no class below it has an interface of
    // its own. Qt's internal widgets ("qt_scrollarea_viewport" and the like)
    // keep the interfaces Qt gives them.
    if (className == QLatin1String("QWidget") && object->isWidgetType() &&
        !object->objectName().startsWith(QLatin1String("qt_"))) {
        return new AccessibleContainer(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

void installAccessibleInterfaces() {
    static std::once_flag installed;
    // Factories installed later are asked first, so this one comes before
    // Qt's own for plain widgets.
    std::call_once(installed, [] { QAccessible::installFactory(accessibleInterface); });
}

}  // namespace mvdesign
