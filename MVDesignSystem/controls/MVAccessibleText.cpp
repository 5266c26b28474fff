#include "MVDesignSystem/controls/MVAccessibleText.h"

#include <mutex>

#include <QtCore/QList>
#include <QtWidgets/QAccessibleWidget>

#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCard.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVChip.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVProgressAccessibility.h"
#include "MVDesignSystem/controls/MVSidebarItem.h"
#include "MVDesignSystem/controls/MVStatusLabel.h"
#include "MVDesignSystem/controls/MVSwitch.h"
#include "MVDesignSystem/controls/MVTable.h"
#include "MVDesignSystem/controls/MVText.h"

namespace mvdesign {

namespace {

class AccessibleText : public QAccessibleWidget {
public:
    explicit AccessibleText(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty()) return QAccessibleWidget::text(kind);
        if (auto* text = qobject_cast<MVText*>(widget())) return text->paragraph();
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
    explicit AccessibleContainer(QWidget* widget, QAccessible::Role role = QAccessible::Client)
        : QAccessibleWidget(widget, role) {}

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

// A text or icon button: named by its label (an icon button's label is its
// accessible name), pressed by the press action.
class AccessibleButton : public QAccessibleWidget {
public:
    explicit AccessibleButton(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {
        addControllingSignal(QLatin1String("clicked(bool)"));
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->text();
        // A sidebar item's badge, or nothing.
        if (kind == QAccessible::Value) {
            if (auto* item = qobject_cast<MVSidebarItem*>(widget())) return item->badge().value_or(QString());
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        if (auto* item = qobject_cast<MVSidebarItem*>(widget())) state.selected = item->isSelected();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction() && widget()->isEnabled()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    // What it says is in its name.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A table row: one element read as its cells' texts, selected or not, and
// offering the row's actions by name in their order.
class AccessibleRow : public QAccessibleWidget {
public:
    explicit AccessibleRow(MVTableRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return row()->cellTexts().join(QStringLiteral(", "));
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selected = row()->state() == MVRowState::selected;
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        for (const MVRowAction& action : row()->accessibilityActions()) names.append(action.name);
        return names;
    }

    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // Runs the first action of that name.
    void doAction(const QString& name) override {
        for (const MVRowAction& action : row()->accessibilityActions()) {
            if (action.name != name) continue;
            if (action.perform) action.perform();
            return;
        }
    }

    // The cells are read through the row's name.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    MVTableRow* row() const { return static_cast<MVTableRow*>(widget()); }
};

// A checkbox: named by its label, valued by its state's raw value, toggled
// by the toggle action, and not responding while disabled.
class AccessibleCheckbox : public QAccessibleWidget {
public:
    explicit AccessibleCheckbox(MVCheckbox* checkbox) : QAccessibleWidget(checkbox, QAccessible::CheckBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return checkbox()->label();
        if (kind == QAccessible::Value) return QString::fromLatin1(rawValue(checkbox()->state()));
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = checkbox()->state() == MVCheckState::on;
        state.checkStateMixed = checkbox()->state() == MVCheckState::mixed;
        state.disabled = checkbox()->isDisabled();
        return state;
    }

    QStringList actionNames() const override { return {toggleAction()}; }

    void doAction(const QString& action) override {
        if (action == toggleAction()) checkbox()->toggle();
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    MVCheckbox* checkbox() const { return static_cast<MVCheckbox*>(widget()); }
};

// The segmented control: a group named by its label, holding its segments.
class AccessibleSegmentedControl : public AccessibleContainer {
public:
    explicit AccessibleSegmentedControl(MVSegmentedControlWidget* control)
        : AccessibleContainer(control, QAccessible::Grouping) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<MVSegmentedControlWidget*>(widget())->label();
        }
        return AccessibleContainer::text(kind);
    }
};

// A segment, or a radio card: a button named by its title (a card by its
// texts), selected with the selection, whose press action chooses it.
class AccessibleChoice : public QAccessibleWidget {
public:
    explicit AccessibleChoice(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto* segment = qobject_cast<MVSegment*>(widget())) return segment->title();
            if (auto* card = qobject_cast<MVRadioCard*>(widget())) return card->accessibleLabel();
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (auto* segment = qobject_cast<MVSegment*>(widget())) state.selected = segment->isSelected();
        if (auto* card = qobject_cast<MVRadioCard*>(widget())) state.selected = card->isSelected();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override {
        if (action != pressAction()) return;
        if (auto* segment = qobject_cast<MVSegment*>(widget())) segment->control()->choose(segment->index());
        if (auto* card = qobject_cast<MVRadioCard*>(widget())) card->trigger();
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// A switch, a setup card or a chip: a check box named by its label (a
// setup card by its title and subtitle), valued "on" or "off", whose
// toggle action does what a click does. A locked switch is not announced
// as disabled: it refuses the action quietly.
class AccessibleToggle : public QAccessibleWidget {
public:
    explicit AccessibleToggle(QWidget* widget) : QAccessibleWidget(widget, QAccessible::CheckBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto* toggle = qobject_cast<MVSwitch*>(widget())) return toggle->label();
            if (auto* card = qobject_cast<MVSetupCard*>(widget())) return card->accessibleLabel();
            if (auto* chip = qobject_cast<MVChip*>(widget())) return chip->title();
        }
        if (kind == QAccessible::Value) return isOn() ? QStringLiteral("on") : QStringLiteral("off");
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = isOn();
        return state;
    }

    QStringList actionNames() const override { return {toggleAction()}; }

    void doAction(const QString& action) override {
        if (action != toggleAction()) return;
        if (auto* toggle = qobject_cast<MVSwitch*>(widget())) toggle->toggle();
        if (auto* card = qobject_cast<MVSetupCard*>(widget())) card->toggle();
        if (auto* chip = qobject_cast<MVChip*>(widget())) chip->trigger();
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    bool isOn() const {
        if (auto* toggle = qobject_cast<MVSwitch*>(widget())) return toggle->isOn();
        if (auto* card = qobject_cast<MVSetupCard*>(widget())) return card->isOn();
        if (auto* chip = qobject_cast<MVChip*>(widget())) return chip->isOn();
        return false;
    }
};

QAccessibleInterface* accessibleInterface(const QString& className, QObject* object) {
    // Progress indicators, stage lists and the floating surfaces.
    if (QAccessibleInterface* element = detail::progressAccessibleInterface(className, object)) return element;
    if (className == QLatin1String("mvdesign::MVText") || className == QLatin1String("mvdesign::MVStatusLabel")) {
        return new AccessibleText(static_cast<QWidget*>(object));
    }
    if (className == QLatin1String("mvdesign::MVButton") || className == QLatin1String("mvdesign::MVIconButton") ||
        className == QLatin1String("mvdesign::MVSidebarItem") ||
        className == QLatin1String("mvdesign::MVNotificationCell")) {
        return new AccessibleButton(static_cast<QAbstractButton*>(object));
    }
    // The banner reads as one text holding its texts and buttons.
    if (className == QLatin1String("mvdesign::MVBanner")) {
        return new AccessibleContainer(static_cast<QWidget*>(object), QAccessible::StaticText);
    }
    if (className == QLatin1String("mvdesign::MVTableRow")) return new AccessibleRow(static_cast<MVTableRow*>(object));
    if (className == QLatin1String("mvdesign::MVTableHeader")) {
        return new AccessibleContainer(static_cast<QWidget*>(object), QAccessible::Heading);
    }
    if (className == QLatin1String("mvdesign::MVCheckbox")) {
        return new AccessibleCheckbox(static_cast<MVCheckbox*>(object));
    }
    if (className == QLatin1String("mvdesign::MVSegmentedControlWidget")) {
        return new AccessibleSegmentedControl(static_cast<MVSegmentedControlWidget*>(object));
    }
    if (className == QLatin1String("mvdesign::MVSegment") || className == QLatin1String("mvdesign::MVRadioCard")) {
        return new AccessibleChoice(static_cast<QWidget*>(object));
    }
    if (className == QLatin1String("mvdesign::MVSwitch") || className == QLatin1String("mvdesign::MVSetupCard") ||
        className == QLatin1String("mvdesign::MVChip")) {
        return new AccessibleToggle(static_cast<QWidget*>(object));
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
