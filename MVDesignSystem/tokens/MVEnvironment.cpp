#include "MVDesignSystem/tokens/MVEnvironment.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QVariant>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace mvdesign {

namespace {

constexpr const char* themeProperty = "mvTheme";

// The value of a dynamic property, or an invalid variant. Environment values
// are only ever dynamic properties; `QObject::property` would first compare
// the name with every declared property of the object's classes, for each
// ancestor, on every paint that reads the theme.
QVariant dynamicProperty(const QObject* object, const char* name) {
    const QList<QByteArray> names = object->dynamicPropertyNames();
    for (const QByteArray& each : names) {
        if (each == name) return object->property(name);
    }
    return {};
}

void announce(QWidget* widget) {
    QEvent event(environmentChangeEvent());
    QCoreApplication::sendEvent(widget, &event);
    widget->update();
}

}  // namespace

QEvent::Type environmentChangeEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QVariant detail::inheritedProperty(const QWidget* widget, const char* name) {
    for (const QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
        QVariant value = dynamicProperty(current, name);
        if (value.isValid()) return value;
    }
    if (QCoreApplication* application = QCoreApplication::instance())
        return dynamicProperty(application, name);
    return {};
}

void detail::setEnvironmentProperty(QObject* target, const char* name, const QVariant& value) {
    target->setProperty(name, value);
    announceEnvironmentChange(target);
}

void detail::announceEnvironmentChange(QObject* target) {
    if (auto* widget = qobject_cast<QWidget*>(target)) {
        announce(widget);
        for (QWidget* child : widget->findChildren<QWidget*>()) announce(child);
    } else if (target == QCoreApplication::instance() && qobject_cast<QApplication*>(target)) {
        for (QWidget* each : QApplication::allWidgets()) announce(each);
    }
}

MVTheme theme(const QWidget* widget) {
    const QVariant value = detail::inheritedProperty(widget, themeProperty);
    return value.isValid() && value.toInt() == int(MVTheme::dark) ? MVTheme::dark : MVTheme::light;
}

void setTheme(QObject* target, MVTheme theme) {
    detail::setEnvironmentProperty(target, themeProperty, QVariant(int(theme)));
}

}  // namespace mvdesign

// --- values the window's shell publishes ---

namespace mvdesign {

void MVFocusBinding::setValue(std::optional<int> value) {
    if (value == value_) return;
    value_ = value;
    emit valueChanged();
}

}  // namespace mvdesign
