// Marks a control as one that opens a sheet, so that a keyboard user lands
// back on it when the sheet closes: it is operable with Space (through
// keyboard activation, switched off with its region), and inside a host
// of sheet focus it is bound to the host's focus binding under its
// invoker's key: gaining focus writes the key (the host remembers it), and
// the host writing the key gives the control focus again. Outside a host
// it only gets the keyboard activation.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/SheetInvoker.h"

class QAbstractButton;

namespace mvfeatures {

class SheetInvokerModifier final : public QObject {
    Q_OBJECT

public:
    // Made by `mvSheetInvoker`; a child of the control.
    SheetInvokerModifier(QAbstractButton* control, SheetInvoker invoker, std::function<void()> action);

    SheetInvoker invoker() const { return invoker_; }
    // The host's binding the control is bound to; null outside a host.
    mvdesign::MVFocusBinding* binding() const { return binding_.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows the binding the control inherits now (it changes when the
    // control moves into or out of a host).
    void rebind();
    void followBinding();

    QAbstractButton* control_;
    SheetInvoker invoker_;
    QPointer<mvdesign::MVFocusBinding> binding_;
    QMetaObject::Connection following_;
};

// Marks a control as the invoker of a sheet, replacing any earlier mark.
// `action` is what the control's click does (opening the sheet).
SheetInvokerModifier* mvSheetInvoker(QAbstractButton* control, SheetInvoker invoker, std::function<void()> action);

}  // namespace mvfeatures
