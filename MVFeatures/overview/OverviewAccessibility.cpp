/*
 * Exposes the overview's usage bar, section rows and sections table to Qt's accessibility tree. A
 * factory registered once turns each of these widgets into an element; the bar and row elements
 * have no children, while the table element lists its rows. The elements store no text or state of
 * their own: they ask their widget at every query, so they follow whatever it currently shows. A
 * press on a row element runs the same activate() as a click.
 */
#include "MVFeatures/overview/OverviewAccessibility.h"

#include <QAccessibleWidget>

#include <mutex>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/overview/LiveOverviewSections.h"
#include "MVFeatures/overview/OverviewDiskSection.h"
#include "MVFeatures/overview/OverviewSectionRow.h"

namespace mvfeatures {

namespace {

// Reports no children, so the labels and icons inside the widget are not offered as separate
// elements beside its one description.
class Leaf : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

class BarElement : public Leaf {
public:
    explicit BarElement(OverviewUsageBar* bar) : Leaf(bar, QAccessible::Graphic) {}
    QString text(QAccessible::Text kind) const override {
        // Only the name is replaced; other kinds of text keep the Qt default.
        if (kind == QAccessible::Name) return static_cast<const OverviewUsageBar*>(widget())->accessibilityText();
        return Leaf::text(kind);
    }
};

class RowElement : public Leaf {
public:
    explicit RowElement(OverviewSectionRow* row) : Leaf(row, QAccessible::Button) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return static_cast<const OverviewSectionRow*>(widget())->accessibilityText();
        return Leaf::text(kind);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // Actions other than press are ignored.
        if (action == pressAction()) static_cast<OverviewSectionRow*>(widget())->activate();
    }
};

// The rows only, in order.
class TableElement : public QAccessibleWidget {
public:
    explicit TableElement(OverviewSectionsTable* table) : QAccessibleWidget(table, QAccessible::Grouping) {}
    int childCount() const override { return int(rows().size()); }
    QAccessibleInterface* child(int index) const override {
        // The list is fetched anew for each query, so an index is checked against the rows of that
        // moment; one out of range gives null.
        const std::vector<OverviewSectionRow*> all = rows();
        return index >= 0 && index < int(all.size()) ? QAccessible::queryAccessibleInterface(all[std::size_t(index)])
                                                      : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<OverviewSectionRow*> all = rows();
        for (std::size_t index = 0; index < all.size(); ++index) {
            if (child != nullptr && child->object() == all[index]) return int(index);
        }
        return -1;
    }

private:
    std::vector<OverviewSectionRow*> rows() const {
        return static_cast<const OverviewSectionsTable*>(widget())->rows();
    }
};

QAccessibleInterface* overviewInterface(const QString& className, QObject* object) {
    // Qt offers an object under its own class name and then those of its base classes. Answering
    // only for the object's own class leaves the base class names to other factories.
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* bar = qobject_cast<OverviewUsageBar*>(object)) return new BarElement(bar);
    if (auto* row = qobject_cast<OverviewSectionRow*>(object)) return new RowElement(row);
    if (auto* table = qobject_cast<OverviewSectionsTable*>(object)) return new TableElement(table);
    return nullptr;
}

}  // namespace

void installOverviewAccessibility() {
    static std::once_flag installed;
    // Constructors of the bar and the row both come through here, so later calls must not register
    // the factory again.
    std::call_once(installed, [] {
        // Factories installed later are asked first.
        mvdesign::installAccessibleInterfaces();
        installKitAccessibility();
        QAccessible::installFactory(overviewInterface);
    });
}

}  // namespace mvfeatures
