// The host's half of sheet focus: the focus state over the sheet-opening
// controls, published to the host's subtree as `mvSheetInvokerFocus`, the
// memory of the last invoker that had focus, and, for a host that says when
// its sheets open, the control that had focus then (any control, marked as
// an invoker or not), so that keyboard focus can go back to it, or next to
// it, when the sheet closes.
#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/SheetFocusMemory.h"
#include "MVFeatures/kit/SheetInvoker.h"

class QWidget;

namespace mvfeatures {

// The invoker a key of the design system's focus binding names; none for
// no key or a key that names no invoker.
std::optional<SheetInvoker> sheetInvoker(std::optional<int> key);
// The key of an invoker in the focus binding.
std::optional<int> sheetInvokerKey(std::optional<SheetInvoker> invoker);

// The invoker focus binding a widget inherits; null outside a host.
mvdesign::MVFocusBinding* sheetInvokerFocus(const QWidget* widget);

// Main thread only; lives as long as the host widget (its parent).
class SheetFocusHost final : public QObject {
    Q_OBJECT

public:
    // Publishes the focus binding for everything inside `host`.
    explicit SheetFocusHost(QWidget* host);

    mvdesign::MVFocusBinding& binding() { return *binding_; }
    // Which invoker holds keyboard focus.
    std::optional<SheetInvoker> invokerFocus() const;
    void setInvokerFocus(std::optional<SheetInvoker> invoker);
    const SheetFocusReturn& focusReturn() const { return focusReturn_; }
    // Where focus stood when the sheet on screen opened.
    const SheetFocusMemory& opener() const { return opener_; }

    // A sheet opens over the host, its controls inside `sheetArea`: the
    // control that has focus now is remembered as the one it came from.
    // Focus already in a sheet (one sheet following another) keeps the
    // control the first one came from.
    void sheetOpens(QWidget* sheetArea);
    // The shown screen changed: focus must not be forced back to a control
    // of the screen that left.
    void forget();
    // A sheet closed: takes what was remembered and, once the background is
    // live again, gives focus back: to the control the sheet came from, else
    // to the remembered invoker, else to the nearest control that can take
    // it. An invoker alone gets it one turn of the event loop later; a
    // remembered control once the screens' renders of that turn have shown
    // what they built anew.
    void returnFocus();

signals:
    // The delayed focus move of `returnFocus` happened.
    void focusReturned(mvfeatures::SheetInvoker invoker);

private:
    QPointer<mvdesign::MVFocusBinding> binding_;
    SheetFocusReturn focusReturn_;
    SheetFocusMemory opener_;
};

}  // namespace mvfeatures
