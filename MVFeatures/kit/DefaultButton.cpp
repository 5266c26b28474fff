#include "MVFeatures/kit/DefaultButton.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

namespace mvfeatures {

bool clickDefaultButton(QAbstractButton* button) {
    // `isEnabled` is false under a disabled ancestor and `isVisible` under a
    // hidden one, so a busy page or a page behind another ignores the key.
    if (button == nullptr || !button->isVisible() || !button->isEnabled()) return false;
    button->click();
    return true;
}

bool isDefaultButtonKey(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

DefaultButtonModifier::DefaultButtonModifier(QAbstractButton* button) : QObject(button), button_(button) {
    // Before any control of the window sees the key: a focused card or
    // button would otherwise take Return by a habit of its own.
    qApp->installEventFilter(this);
}

DefaultButtonModifier::~DefaultButtonModifier() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool DefaultButtonModifier::active() const {
    return button_ != nullptr && button_->isVisible() && button_->isEnabled();
}

bool DefaultButtonModifier::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::KeyRelease)
        return false;
    if (!watched->isWidgetType() || button_ == nullptr) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isDefaultButtonKey(key)) return false;
    auto* target = static_cast<QWidget*>(watched);
    // Only keys meant for the button's own window, and only while it could
    // be clicked: otherwise the key goes on as if the button were not there.
    if (target->window() != button_->window() || !active()) return false;
    if (type == QEvent::ShortcutOverride) {
        // No window shortcut takes the key from the default button.
        event->accept();
        return true;
    }
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) clickDefaultButton(button_);
    event->accept();
    return true;
}

DefaultButtonModifier* mvDefaultButton(QAbstractButton* button) {
    if (button == nullptr) return nullptr;
    for (auto* existing : button->findChildren<DefaultButtonModifier*>(Qt::FindDirectChildrenOnly))
        delete existing;
    return new DefaultButtonModifier(button);
}

}  // namespace mvfeatures
