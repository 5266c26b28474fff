/*
 * Keeps a button and the focus binding it inherits in step through an event filter on the button.
 * Environment, parent and show events look the binding up again, focus events write to it, and its
 * change signal brings the focus back.
 */
#include "MVFeatures/kit/SheetInvokerModifier.h"

#include <QtCore/QEvent>
#include <QtWidgets/QAbstractButton>

#include "MVFeatures/kit/KeyboardActivation.h"
#include "MVFeatures/kit/SheetFocusHost.h"

namespace mvfeatures {

SheetInvokerModifier::SheetInvokerModifier(QAbstractButton* control, SheetInvoker invoker,
                                           std::function<void()> action)
    : QObject(control), control_(control), invoker_(invoker) {
    // Always operable with Space; a disabled region around it still
    // switches that off through its enabled flag.
    mvKeyboardActivation(control, true, std::move(action));
    control->installEventFilter(this);
    rebind();
}

void SheetInvokerModifier::rebind() {
    mvdesign::MVFocusBinding* now = sheetInvokerFocus(control_);
    // The same binding keeps its connection, so a repeated event costs a lookup and nothing more.
    if (now == binding_) return;
    // The old binding may live on after the control has moved; still connected, it could pull the
    // focus here.
    disconnect(following_);
    binding_ = now;
    if (binding_) {
        following_ = connect(binding_, &mvdesign::MVFocusBinding::valueChanged, this, [this] { followBinding(); });
    }
}

void SheetInvokerModifier::followBinding() {
    // Writing the key on FocusIn comes back here through valueChanged; the hasFocus() test ends
    // that round trip.
    if (binding_ && sheetInvoker(binding_->value()) == invoker_ && !control_->hasFocus()) {
        control_->setFocus(Qt::OtherFocusReason);
    }
}

bool SheetInvokerModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched != control_) return false;
    const QEvent::Type type = event->type();
    if (type == mvdesign::environmentChangeEvent() || type == QEvent::ParentChange || type == QEvent::Show) {
        rebind();
    } else if (type == QEvent::FocusIn) {
        // Looked up first, so that the key goes to the host the control is in now.
        rebind();
        if (binding_) binding_->setValue(sheetInvokerKey(invoker_));
    } else if (type == QEvent::FocusOut) {
        // Focus gone elsewhere: the binding names no control, unless another
        // invoker has already written its own key.
        if (binding_ && sheetInvoker(binding_->value()) == invoker_) binding_->setValue(std::nullopt);
    }
    return false;
}

SheetInvokerModifier* mvSheetInvoker(QAbstractButton* control, SheetInvoker invoker, std::function<void()> action) {
    // Deleting the old mark drops its event filter and its connection, so two marks never write
    // rival keys for one control.
    for (auto* earlier : control->findChildren<SheetInvokerModifier*>(Qt::FindDirectChildrenOnly)) delete earlier;
    return new SheetInvokerModifier(control, invoker, std::move(action));
}

}  // namespace mvfeatures
