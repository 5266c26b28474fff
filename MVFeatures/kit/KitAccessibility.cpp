/*
 * Answers Qt's accessibility queries for widgets that were marked beforehand. Marking installs the
 * factory and stores a kind, with a label or value where there is one, as dynamic properties of
 * the widget; when Qt asks for an interface, the factory reads the kind and builds the matching
 * class, or returns null so that the factories installed earlier are asked. The classes read label
 * and value anew at each query, so changed texts need no new interface, while the role is fixed
 * when the interface is made. List rows work the same way, with a child object in place of the
 * properties.
 */
#include "MVFeatures/kit/KitAccessibility.h"

#include <mutex>

#include <QtCore/QVariant>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/AccessibleElements.h"
#include "MVFeatures/kit/TableAccessibility.h"

namespace mvfeatures {

namespace {

constexpr const char* kindProperty = "mvfeaturesAccessibility";
constexpr const char* labelProperty = "mvfeaturesAccessibilityLabel";
constexpr const char* animatedProperty = "mvfeaturesAccessibilityAnimated";
constexpr const char* valueProperty = "mvfeaturesAccessibilityValue";

// Stored in the property as an int. An unmarked widget is recognised by its invalid variant, not
// by a reserved number.
enum class Kind { container = 1, combined = 2, heading = 3, link = 4 };

std::optional<Kind> kindOf(const QObject* object) {
    const QVariant kind = object->property(kindProperty);
    if (!kind.isValid()) return std::nullopt;
    return static_cast<Kind>(kind.toInt());
}

// Adds the flag to a state the base class has already computed. A widget without the property
// yields an invalid variant, which converts to false and leaves the state as it was.
QAccessible::State withAnimation(QAccessible::State state, const QWidget* widget) {
    if (widget->property(animatedProperty).toBool()) state.animated = true;
    return state;
}

// A labelled container: only the children that are elements, in Qt's order,
// so its count, children and indexes agree.
class Container : public ElementChildrenAccessible {
public:
    explicit Container(QWidget* widget) : ElementChildrenAccessible(widget, QAccessible::Grouping) {}

    // A name set on the widget itself wins over the label given at marking. With neither, the
    // property reads as an empty string and the container has no name.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return widget()->property(labelProperty).toString();
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override { return withAnimation(QAccessibleWidget::state(), widget()); }
};

// One element for a whole subtree, read as its texts or its label.
class Combined : public QAccessibleWidget {
public:
    explicit Combined(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    // The name is looked for in three places in turn: the widget's own accessible name, the label
    // given at marking, then the texts inside joined by commas, so that "Size" and "12 KB" read as
    // "Size, 12 KB". The label is tested with isValid, so a label given as an empty string still
    // counts and keeps the joined texts from being read.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            const QVariant label = widget()->property(labelProperty);
            if (label.isValid()) return label.toString();
            return accessibleTexts(widget()).join(QStringLiteral(", "));
        }
        if (kind == QAccessible::Value) {
            const QVariant value = widget()->property(valueProperty);
            if (value.isValid()) return value.toString();
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override { return withAnimation(QAccessibleWidget::state(), widget()); }

    // The three child methods have to agree: no children, no child at an index, and no index for
    // an interface. Together they keep a reader from stepping into the parts that the name already
    // speaks.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// A text read as a heading.
class Heading : public QAccessibleWidget {
public:
    explicit Heading(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Heading) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            // A marked widget that is not a design-system text falls through to the base class's
            // name.
            if (auto* text = qobject_cast<mvdesign::MVText*>(widget())) return text->paragraph();
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override { return withAnimation(QAccessibleWidget::state(), widget()); }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// A button read as a link, pressed as a button is.
class Link : public QAccessibleWidget {
public:
    explicit Link(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return accessibleTexts(widget()).join(QStringLiteral(", "));
        return QAccessibleWidget::text(kind);
    }

    // The press action comes first, followed by whatever the base class offers.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        // A press on a disabled button ends here without a click, and is not passed to the base
        // class. If the widget is not a button, the action goes on to the base class.
        if (action == pressAction() && button != nullptr) {
            if (button->isEnabled()) button->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// The class name Qt passes in is ignored, since the mark alone decides. The interface returned
// belongs to Qt, which keeps it for the object and deletes it.
QAccessibleInterface* kitInterface(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    const std::optional<Kind> kind = kindOf(object);
    if (!kind) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    switch (*kind) {
        case Kind::container: return new Container(widget);
        case Kind::combined: return new Combined(widget);
        case Kind::heading: return new Heading(widget);
        case Kind::link: return new Link(widget);
    }
    // Reached just for a stored number outside the enum; the widget is then treated as unmarked.
    return nullptr;
}

// A widget holds one kind at a time, so a later marking replaces the earlier one.
void mark(QWidget* widget, Kind kind) {
    installKitAccessibility();
    widget->setProperty(kindProperty, static_cast<int>(kind));
}

void collectTexts(const QWidget* widget, QStringList& texts) {
    for (QObject* child : widget->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        // A child that is a window of its own, such as a dialog parented to this widget, is not
        // part of what the widget shows, so its texts are left out.
        if (childWidget == nullptr || childWidget->isWindow()) continue;
        if (auto* text = qobject_cast<mvdesign::MVText*>(childWidget)) {
            const QString spoken =
                text->accessibleName().isEmpty() ? text->paragraph() : text->accessibleName();
            if (!spoken.isEmpty()) texts.append(spoken);
            // A text view is a leaf here: its own children are not searched, even when it had
            // nothing to say.
            continue;
        }
        collectTexts(childWidget, texts);
    }
}

}  // namespace

void installKitAccessibility() {
    static std::once_flag installed;
    // Factories installed later are asked first: the design system's goes in
    // before this one, so a marked widget is answered here.
    std::call_once(installed, [] {
        mvdesign::installAccessibleInterfaces();
        QAccessible::installFactory(kitInterface);
    });
}

void mvAccessibilityContainer(QWidget* widget, const QString& label) {
    mark(widget, Kind::container);
    widget->setProperty(labelProperty, label);
}

void mvAccessibilityCombined(QWidget* widget, const std::optional<QString>& label,
                             const std::optional<QString>& value) {
    mark(widget, Kind::combined);
    // Setting an invalid variant removes a dynamic property. Marking again without a label or
    // value therefore clears what an earlier marking left behind.
    widget->setProperty(labelProperty, label ? QVariant(*label) : QVariant());
    widget->setProperty(valueProperty, value ? QVariant(*value) : QVariant());
}

void mvAccessibilityHeading(QWidget* text) {
    mark(text, Kind::heading);
}

void mvAccessibilityLink(QWidget* button) {
    mark(button, Kind::link);
    // An element made for the button before it was marked would go on
    // answering as a plain button: let the next query make the link.
    if (QAccessible::isActive()) {
        // The kind is already stored at this point, so if no interface existed, this query makes a
        // link at once and nothing is deleted. An older interface shows itself by its role, which
        // was fixed when it was made.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
            made != nullptr && made->role() != QAccessible::Link)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

// Leaves the kind untouched, so this call and a marking may come in either order.
void mvAccessibilityUpdatesFrequently(QWidget* widget) {
    installKitAccessibility();
    widget->setProperty(animatedProperty, true);
}

QStringList accessibleTexts(const QWidget* widget) {
    QStringList texts;
    // The search starts at the children, so a text view passed in as the root does not contribute
    // its own text.
    collectTexts(widget, texts);
    return texts;
}

}  // namespace mvfeatures

// ---- Rows that speak for themselves

namespace mvfeatures {

namespace {

// What a marked row offers; a child object of the row, replaced on each
// marking.
class RowReading final : public QObject {
public:
    RowReading(QString label, std::optional<QString> value, std::vector<AccessibleAction> actions,
               bool selected, QObject* parent)
        : QObject(parent),
          label(std::move(label)),
          value(std::move(value)),
          actions(std::move(actions)),
          selected(selected) {
        // The class declares no meta-object of its own, so findChild tells it from the row's other
        // children by this name alone. It must match the name in readingOf and be used for nothing
        // else.
        setObjectName(QStringLiteral("qt_mvRowReading"));
    }

    QString label;
    std::optional<QString> value;
    std::vector<AccessibleAction> actions;
    bool selected;
};

RowReading* readingOf(const QObject* row) {
    // Looks at direct children alone, so a marked row nested inside another does not lend its
    // reading to the outer one.
    return row->findChild<RowReading*>(QStringLiteral("qt_mvRowReading"), Qt::FindDirectChildrenOnly);
}

class ListRowElement final : public ElementChildrenAccessible {
public:
    explicit ListRowElement(QWidget* widget)
        : ElementChildrenAccessible(widget, QAccessible::ListItem, QLatin1StringView("qt_")) {}

    QString text(QAccessible::Text kind) const override {
        const RowReading* reading = readingOf(widget());
        if (reading != nullptr && kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return reading->label;
        // A row marked without a value answers with an empty string; the base class is not asked.
        if (reading != nullptr && kind == QAccessible::Value) return reading->value.value_or(QString());
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // The row is reported as selectable even when it is not selected, so that a reader can
        // tell the two states apart.
        state.selectable = true;
        const RowReading* reading = readingOf(widget());
        state.selected = reading != nullptr && reading->selected;
        return state;
    }

    // Lists the names in the order given at marking. The base class's actions are not added, and
    // doAction likewise does not pass unknown names on.
    QStringList actionNames() const override {
        QStringList names;
        if (const RowReading* reading = readingOf(widget())) {
            for (const AccessibleAction& action : reading->actions) names.append(action.name);
        }
        return names;
    }

    void doAction(const QString& name) override {
        const RowReading* reading = readingOf(widget());
        if (reading == nullptr) return;
        for (const AccessibleAction& action : reading->actions) {
            // The first action with the name is the one run, so the names within a row need to be
            // distinct.
            if (action.name != name) continue;
            // The action may rebuild the list and so this row: run a copy.
            const std::function<void()> perform = action.perform;
            if (perform) perform();
            return;
        }
    }
};

// The child object is itself the mark: a widget without one gets null here and is left to the
// earlier factories.
QAccessibleInterface* listRowInterface(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType() || readingOf(object) == nullptr) return nullptr;
    return new ListRowElement(static_cast<QWidget*>(object));
}

}  // namespace

void mvAccessibilityListRow(QWidget* row, const QString& label, const std::optional<QString>& value,
                            std::vector<AccessibleAction> actions, bool selected) {
    static std::once_flag installed;
    // Factories installed later are asked first: after the tables' one, so
    // a marked table row is answered here.
    std::call_once(installed, [] {
        installKitAccessibility();
        installTableAccessibility();
        QAccessible::installFactory(listRowInterface);
    });
    // The old reading must go before the new one is made, because readingOf returns the first
    // match and would go on finding the old one. Deleting null on a first marking does nothing.
    delete readingOf(row);
    // Not a leak: the row is passed as parent, so it owns the object and deletes it with itself.
    new RowReading(label, value, std::move(actions), selected, row);
}

}  // namespace mvfeatures
