/*
 * Gives Qt the accessible elements for the keyboard list, its rows, sort captions and header
 * labels. One factory function recognises the widget and wraps it in a small adapter; the row and
 * caption adapters read their state from the widget at each query, so they hold no copy that could
 * go stale. A name set on the widget itself comes before the one an adapter would supply.
 */
#include "MVFeatures/kit/TableAccessibility.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>

#include <mutex>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVFeatures/kit/AccessibleElements.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/TableRows.h"

namespace mvfeatures {

namespace {

// A widget's element that lists, of its child widgets, only those that are
// elements and not the drawing layers (named "qt_…") a component keeps over
// its children, so its count, children and indexes agree.
class TableContainer : public ElementChildrenAccessible {
public:
    // The row's overlay is named "qt_d2row_overlay"; it has to keep this beginning to stay out of
    // the children.
    TableContainer(QWidget* widget, QAccessible::Role role, QString name = {})
        : ElementChildrenAccessible(widget, role, QLatin1StringView("qt_d2")), name_(std::move(name)) {}

    QString text(QAccessible::Text kind) const override {
        // Rows pass no name, so for them the question goes on to the base class.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty() && !name_.isEmpty())
            return name_;
        return QAccessibleWidget::text(kind);
    }

private:
    QString name_;
};

class TableRowElement : public TableContainer {
public:
    explicit TableRowElement(D2Row* row) : TableContainer(row, QAccessible::ListItem) {}

    QAccessible::State state() const override {
        // The flags the base works out are kept. Selection follows the current row, not the
        // keyboard cursor, which can be on another row.
        QAccessible::State state = TableContainer::state();
        state.selectable = true;
        state.selected = static_cast<const D2Row*>(widget())->isCurrent();
        return state;
    }
};

// Built on the plain widget element and not on Qt's button one, so the press action and the value
// are spelled out here.
class SortHeaderElement : public QAccessibleWidget {
public:
    explicit SortHeaderElement(D2SortHeader* header) : QAccessibleWidget(header, QAccessible::ColumnHeader) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return header()->label();
        if (kind == QAccessible::Value) return header()->accessibleValue();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // Calls the same function as a click or a key press, without emitting clicked.
        if (action == pressAction()) header()->activate();
    }

    // A caption is a leaf: these three answers have to agree, -1 being the index of something that
    // is no child.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    D2SortHeader* header() const { return static_cast<D2SortHeader*>(widget()); }
};

class HeaderLabelElement : public QAccessibleWidget {
public:
    explicit HeaderLabelElement(D2HeaderLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const D2HeaderLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

// Null means the object is not one of these widgets, and Qt goes on to ask elsewhere. A returned
// element belongs to Qt, which keeps it for the object.
QAccessibleInterface* tableInterface(const QString& className, QObject* object) {
    // Asked once per class of the object, most derived first; answering at
    // the most derived class covers the components' subclasses too.
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* list = qobject_cast<KeyboardListScroll*>(object)) {
        return new TableContainer(list, QAccessible::List, QStringLiteral("Results"));
    }
    if (auto* row = qobject_cast<D2Row*>(object)) return new TableRowElement(row);
    if (auto* header = qobject_cast<D2SortHeader*>(object)) return new SortHeaderElement(header);
    if (auto* label = qobject_cast<D2HeaderLabel*>(object)) return new HeaderLabelElement(label);
    return nullptr;
}

}  // namespace

void installTableAccessibility() {
    // Rows, header strips and both kinds of caption call this from their constructors; the first
    // call does the work and the later ones pass through.
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Factories installed later are asked first.
        mvdesign::installAccessibleInterfaces();
        // Has to come second, so that this factory is asked before the design system's.
        QAccessible::installFactory(tableInterface);
    });
}

}  // namespace mvfeatures
