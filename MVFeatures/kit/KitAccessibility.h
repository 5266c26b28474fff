// What assistive technology reads of the screens' components, from one
// accessible-interface factory. A component marks its widgets with these
// and the factory answers for them:
//
// - a container: one element, labelled or not, whose children stay
//   reachable one by one (only those that are elements);
// - a combined element: one element read as its texts together, in order,
//   or as the label given; nothing inside it is reached on its own;
// - a heading: the text's element takes the role Heading (the header
//   trait);
// - a link: a button read with the role Link (the link trait);
// - updates frequently: the element carries the `animated` state (Qt 6.4
//   has no trait of that name).
//
// Everything else keeps the interfaces the design system gives it.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

namespace mvfeatures {

// A container element labelled `label` (none when empty), its children
// reachable.
void mvAccessibilityContainer(QWidget* widget, const QString& label = {});
// One element made of the widget's texts, or read as `label` when given;
// `value`, when given, is its accessible value (a toggle's "Expanded").
void mvAccessibilityCombined(QWidget* widget, const std::optional<QString>& label = std::nullopt,
                             const std::optional<QString>& value = std::nullopt);
// The text is a heading.
void mvAccessibilityHeading(QWidget* text);
// The element's content updates frequently.
void mvAccessibilityUpdatesFrequently(QWidget* widget);
// A button that reads as a link: the role Link, its accessible name (or its
// texts), and the press action, which clicks it.
void mvAccessibilityLink(QWidget* button);

// The texts of the design-system text views inside a widget, in child
// order, depth first: what a combined element reads.
QStringList accessibleTexts(const QWidget* widget);

// Installs the factory once; the marking functions call it.
void installKitAccessibility();

// ---- Rows that speak for themselves
//
// A list row read as one element: its label, an optional value and the
// actions it offers by name ("Expand", "Select All", "Show details"…), its
// children still reachable. Any later list marks its rows so, instead of
// answering in an accessible interface of its own.

struct AccessibleAction {
    QString name;
    std::function<void()> perform;
};

// Marks `row` (again, replacing what it offered before). `selected` gives
// the element the selected state (the inspected row).
void mvAccessibilityListRow(QWidget* row, const QString& label, const std::optional<QString>& value,
                            std::vector<AccessibleAction> actions, bool selected = false);

}  // namespace mvfeatures
