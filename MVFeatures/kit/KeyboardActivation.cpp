#include "MVFeatures/kit/KeyboardActivation.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>

namespace mvfeatures {

KeyboardActivationModifier::KeyboardActivationModifier(QAbstractButton* control, bool enabled,
                                                       std::function<void()> action)
    : QObject(control), control_(control), enabled_(enabled), action_(std::move(action)) {
    control->installEventFilter(this);
    updateFocusPolicy();
}

bool KeyboardActivationModifier::active() const {
    return enabled_ && control_->isEnabled();
}

void KeyboardActivationModifier::updateFocusPolicy() {
    control_->setFocusPolicy(active() ? Qt::StrongFocus : Qt::NoFocus);
}

bool KeyboardActivationModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched != control_) return false;
    switch (event->type()) {
        case QEvent::EnabledChange: updateFocusPolicy(); return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Space) return false;
            // The button's own Space handling (press on key-down, click on
            // key-up) never runs: it would click a second time, and would
            // swallow the keys this control lets through.
            const bool runs = event->type() == QEvent::KeyPress && !key->isAutoRepeat() && active();
            key->setAccepted(runs);
            if (runs && action_) action_();
            return true;  // not accepted: Qt hands the key on to the parents
        }
        default: return false;
    }
}

KeyboardActivationModifier* mvKeyboardActivation(QAbstractButton* control, bool enabled,
                                                  std::function<void()> action) {
    for (auto* earlier : control->findChildren<KeyboardActivationModifier*>(Qt::FindDirectChildrenOnly)) {
        delete earlier;
    }
    return new KeyboardActivationModifier(control, enabled, std::move(action));
}

}  // namespace mvfeatures
