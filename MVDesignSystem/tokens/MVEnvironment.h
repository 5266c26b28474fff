// What a widget inherits from the widgets around it, the way a view reads
// its environment: the theme it draws in, the accessibility settings (in
// MVAccessibility.h) and any typed value declared with
// `MVEnvironmentValue`. A value set on a widget holds for it and everything
// inside it; the nearest widget that sets one decides, then the
// application, then the default.
//
// A change is announced to every widget of the subtree with
// `environmentChangeEvent()` and repaints it; a control that keeps a value
// derived from its environment recomputes it on that event.
#pragma once

#include <optional>

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include "MVDesignSystem/tokens/MVTheme.h"

class QObject;
class QWidget;

namespace mvdesign {

// The theme a widget draws in; the application's, or light, when no
// enclosing widget sets one. A null widget reads the application's.
MVTheme theme(const QWidget* widget);
// Sets the theme of a widget's subtree, or of the whole application when
// `target` is the application object.
void setTheme(QObject* target, MVTheme theme);

// The event type sent when a theme or an accessibility override changes.
QEvent::Type environmentChangeEvent();

namespace detail {
// The nearest value of a dynamic property on the widget, its ancestors and
// then the application; an invalid variant when none sets it.
QVariant inheritedProperty(const QWidget* widget, const char* name);
// Sets the property and announces the change.
void setEnvironmentProperty(QObject* target, const char* name, const QVariant& value);
// Tells a widget's subtree (or, for the application, every widget) that its
// environment changed, and repaints it.
void announceEnvironmentChange(QObject* target);
}  // namespace detail

// A typed value of the environment: a name (the dynamic property that
// carries it), a type and a default. Declared once as a constant,
//
//     inline constexpr MVEnvironmentValue<bool> mvCompactWidth{"mvCompactWidth", false};
//
// it is read as `mvCompactWidth(widget)` and set on a subtree, or on the
// whole application, with `mvCompactWidth.set(target, true)`. `T` is held
// in a QVariant, so it is any copyable value type; a subtree may set the
// default explicitly to shadow an outer value, and `reset` removes its own.
template <typename T>
class MVEnvironmentValue {
public:
    constexpr MVEnvironmentValue(const char* name, T defaultValue) : name_(name), default_(defaultValue) {}

    const char* name() const { return name_; }
    const T& defaultValue() const { return default_; }

    T operator()(const QWidget* widget) const {
        const QVariant value = detail::inheritedProperty(widget, name_);
        return value.isValid() ? value.template value<T>() : default_;
    }
    void set(QObject* target, const T& value) const {
        detail::setEnvironmentProperty(target, name_, QVariant::fromValue(value));
    }
    void reset(QObject* target) const { detail::setEnvironmentProperty(target, name_, QVariant()); }

private:
    const char* name_;
    T default_;
};

}  // namespace mvdesign

// --- values the window's shell publishes to every screen inside it ---

namespace mvdesign {

// Whether the window's content is compact (at most 1100 pixels wide). The
// shell's frame is its only writer; a widget outside any frame reads false.
inline constexpr MVEnvironmentValue<bool> mvCompactWidth{"mvCompactWidth", false};

// A focus state shared by a host and the controls inside it: which of the
// host's keyed controls holds keyboard focus, as an optional key. The host
// owns it and gives it to its subtree through the environment; a control
// bound to a key writes its key when it gains focus (and none when it loses
// focus while its key is held), and takes focus when the host writes its
// key. The design system does not know what the keys mean: the screens
// wrap the integer in their own enumeration.
class MVFocusBinding final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<int>& value() const { return value_; }
    // Stores the key and announces it, only when it differs.
    void setValue(std::optional<int> value);

signals:
    // After every change of the value.
    void valueChanged();

private:
    std::optional<int> value_;
};

// The focus binding of the sheet-opening controls, published by the host
// of the sheets (the shell); absent outside one.
inline const MVEnvironmentValue<QPointer<MVFocusBinding>> mvSheetInvokerFocus{"mvSheetInvokerFocus",
                                                                             QPointer<MVFocusBinding>()};

}  // namespace mvdesign
