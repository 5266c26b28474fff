#include "MVDesignSystem/controls/MVAccessibleText.h"

#include <mutex>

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

QAccessibleInterface* accessibleText(const QString& className, QObject* object) {
    if (className != QLatin1String("mvdesign::MVText") && className != QLatin1String("mvdesign::MVStatusLabel")) {
        return nullptr;
    }
    return new AccessibleText(static_cast<QWidget*>(object));
}

}  // namespace

void installAccessibleTextInterfaces() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleText); });
}

}  // namespace mvdesign
