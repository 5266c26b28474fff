/*
 * Wraps a widget that can be switched off as a whole, for input and for accessibility. setInert
 * changes one flag and disables the widget; the accessible interface, whose state and child
 * queries read that flag anew, then stops offering children. The constructor registers the factory
 * that supplies this interface.
 */
#include "MVFeatures/shell/ModalBackground.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVBoxLayout>

#include <mutex>

namespace mvfeatures {

namespace {

// A container that reports itself, and so its subtree, invisible while the
// background is inert.
class AccessibleModalBackground final : public QAccessibleWidget {
public:
    explicit AccessibleModalBackground(ModalBackground* background)
        : QAccessibleWidget(background, QAccessible::Grouping) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (background()->isInert()) state.invisible = true;
        return state;
    }
    int childCount() const override { return background()->isInert() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return background()->isInert() ? nullptr : QAccessibleWidget::child(index);
    }

private:
    ModalBackground* background() const { return static_cast<ModalBackground*>(widget()); }
};

QAccessibleInterface* modalBackgroundInterface(const QString& className, QObject* object) {
    // Qt offers a factory the class name of the object; the exact match makes the cast valid, and
    // null leaves other classes to other factories.
    if (className == QLatin1String("mvfeatures::ModalBackground")) {
        return new AccessibleModalBackground(static_cast<ModalBackground*>(object));
    }
    return nullptr;
}

void installAccessibleInterface() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(modalBackgroundInterface); });
}

}  // namespace

ModalBackground::ModalBackground(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    installAccessibleInterface();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_->setParent(this);
    layout->addWidget(content_);
}

void ModalBackground::setInert(bool inert) {
    if (inert == inert_) return;
    // Set before the event goes out, since a client answering it asks the interface, which reads
    // this flag.
    inert_ = inert;
    setEnabled(!inert);
    QAccessible::State changed;
    // Marks which states changed, not their new values, so both directions send the same flags.
    changed.invisible = true;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace mvfeatures
