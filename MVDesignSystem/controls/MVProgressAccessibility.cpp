/*
 * Turns a design-system widget into the accessible interface that assistive technology queries.
 * The function at the end compares the class name it is given with the names it knows and wraps
 * the object in the matching adapter. The adapters keep no copies: they ask the widget for its
 * texts, selection, rows or elements at each query, so an answer reflects the widget's present
 * state. Single elements hide their child widgets, while the stage list and the groups replace
 * Qt's enumeration of children with the widget's own list.
 */
#include "MVDesignSystem/controls/MVProgressAccessibility.h"

#include <QtWidgets/QAccessibleWidget>

#include "MVDesignSystem/controls/MVPanelRow.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVStageList.h"
#include "MVDesignSystem/controls/MVToast.h"

namespace mvdesign::detail {

namespace {

// An element whose children are not read: everything it says is in its
// name and value.
class AccessibleLeaf : public QAccessibleWidget {
public:
    AccessibleLeaf(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    // These three overrides have to agree with one another. QAccessibleWidget would list the inner
    // child widgets, and their texts would then be read a second time after the element's own
    // name.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// A bar: named by its label, valued by its spoken percentage.
class AccessibleProgressBar : public AccessibleLeaf {
public:
    explicit AccessibleProgressBar(MVProgressBar* bar) : AccessibleLeaf(bar, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text kind) const override {
        // A name set with setAccessibleName wins: it falls through to the base class, which
        // returns it. The label fills in only when there is none.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return bar()->label();
        // A fraction of 0.42 reads "42 percent"; an unknown one reads "In progress".
        if (kind == QAccessible::Value) return bar()->spokenValue();
        return QAccessibleWidget::text(kind);
    }

private:
    // The cast holds because the constructor takes nothing but an MVProgressBar.
    MVProgressBar* bar() const { return static_cast<MVProgressBar*>(widget()); }
};

// A spinner carries no label or value, so it speaks a fixed name unless its owner has set one.
class AccessibleSpinner : public AccessibleLeaf {
public:
    explicit AccessibleSpinner(QWidget* spinner) : AccessibleLeaf(spinner, QAccessible::Animation) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("In progress");
        return QAccessibleWidget::text(kind);
    }
};

// An element read by one text: a stage row (its label and result) or a
// legend item (its name and size).
template <typename View>
class AccessibleSpoken : public AccessibleLeaf {
public:
    // The role is passed in because the same adapter serves rows inside a list and texts that
    // stand alone.
    AccessibleSpoken(View* view, QAccessible::Role role) : AccessibleLeaf(view, role) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            // View must be the widget's real type and have spokenText(); the cast is not checked
            // at run time.
            return static_cast<View*>(widget())->spokenText();
        }
        return QAccessibleWidget::text(kind);
    }
};

// A panel row or sidebar item: one element of its texts, selected or not.
template <typename View>
class AccessibleSelectable : public AccessibleSpoken<View> {
public:
    explicit AccessibleSelectable(View* view) : AccessibleSpoken<View>(view, QAccessible::ListItem) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Only this flag is overwritten, so the base class's focus, disabled and other states
        // survive. The this-> is needed because widget() is inherited from a base that depends on
        // View.
        state.selected = static_cast<View*>(this->widget())->isSelected();
        return state;
    }
};

// The stage list: a list named "Scan steps" holding its rows, in order.
class AccessibleStageList : public QAccessibleWidget {
public:
    explicit AccessibleStageList(MVStageList* list) : QAccessibleWidget(list, QAccessible::List) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Scan steps");
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return int(list()->rows().size()); }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Qt caches one interface per object, so asking again for the same row gives the same
        // interface, not a new one.
        return QAccessible::queryAccessibleInterface(list()->rows()[std::size_t(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int index = 0; index < childCount(); ++index) {
            // Matched by the underlying object, so the result is the same index that child()
            // accepts. Null or a widget outside the list gives -1.
            if (child != nullptr && child->object() == list()->rows()[std::size_t(index)]) return index;
        }
        return -1;
    }

private:
    MVStageList* list() const { return static_cast<MVStageList*>(widget()); }
};

// A toast or card: a group whose elements are its combined text and its
// buttons, each read on its own.
template <typename View>
class AccessibleGroup : public QAccessibleWidget {
public:
    explicit AccessibleGroup(View* view) : QAccessibleWidget(view, QAccessible::Grouping) {}

    int childCount() const override { return int(view()->elements().size()); }

    QAccessibleInterface* child(int index) const override {
        // One copy of the list serves both the range check and the lookup.
        const QList<QWidget*> elements = view()->elements();
        return index >= 0 && index < elements.size() ? QAccessible::queryAccessibleInterface(elements[index])
                                                     : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        // An object that is not a widget casts to null, which is not found among the elements and
        // gives -1.
        return child == nullptr ? -1
                                : int(view()->elements().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    View* view() const { return static_cast<View*>(widget()); }
};

}  // namespace

// The names are compared as strings with the namespace included, so renaming a class or moving it
// leaves its branch dead without a compile error. Each static_cast relies on the name truly
// belonging to the object. The result is a new heap object that nothing here keeps.
QAccessibleInterface* progressAccessibleInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("mvdesign::MVProgressBar")) {
        return new AccessibleProgressBar(static_cast<MVProgressBar*>(object));
    }
    if (className == QLatin1String("mvdesign::MVSpinner"))
        return new AccessibleSpinner(static_cast<QWidget*>(object));
    if (className == QLatin1String("mvdesign::MVStageRow")) {
        return new AccessibleSpoken<MVStageRow>(static_cast<MVStageRow*>(object), QAccessible::ListItem);
    }
    if (className == QLatin1String("mvdesign::MVStageList")) {
        return new AccessibleStageList(static_cast<MVStageList*>(object));
    }
    if (className == QLatin1String("mvdesign::MVLegendItem")) {
        return new AccessibleSpoken<MVLegendItem>(static_cast<MVLegendItem*>(object),
                                                  QAccessible::StaticText);
    }
    if (className == QLatin1String("mvdesign::MVCombinedText")) {
        return new AccessibleSpoken<MVCombinedText>(static_cast<MVCombinedText*>(object),
                                                    QAccessible::StaticText);
    }
    if (className == QLatin1String("mvdesign::MVToast"))
        return new AccessibleGroup<MVToast>(static_cast<MVToast*>(object));
    if (className == QLatin1String("mvdesign::MVNotificationCard")) {
        return new AccessibleGroup<MVNotificationCard>(static_cast<MVNotificationCard*>(object));
    }
    if (className == QLatin1String("mvdesign::MVPanelRow")) {
        return new AccessibleSelectable<MVPanelRow>(static_cast<MVPanelRow*>(object));
    }
    if (className == QLatin1String("mvdesign::MVPanelSidebarItem")) {
        return new AccessibleSelectable<MVPanelSidebarItem>(static_cast<MVPanelSidebarItem*>(object));
    }
    return nullptr;
}

}  // namespace mvdesign::detail
