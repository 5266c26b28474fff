#include "MVFeatures/kit/SheetFocusHost.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <utility>

namespace mvfeatures {

std::optional<SheetInvoker> sheetInvoker(std::optional<int> key) {
    if (!key) return std::nullopt;
    switch (*key) {
        case int(SheetInvoker::review):
            return SheetInvoker::review;
        case int(SheetInvoker::clearHistory):
            return SheetInvoker::clearHistory;
        default:
            return std::nullopt;
    }
}

std::optional<int> sheetInvokerKey(std::optional<SheetInvoker> invoker) {
    if (!invoker) return std::nullopt;
    return int(*invoker);
}

mvdesign::MVFocusBinding* sheetInvokerFocus(const QWidget* widget) {
    return mvdesign::mvSheetInvokerFocus(widget).data();
}

SheetFocusHost::SheetFocusHost(QWidget* host) : QObject(host), binding_(new mvdesign::MVFocusBinding(this)) {
    mvdesign::mvSheetInvokerFocus.set(host, binding_);
    // A move to an invoker is remembered; a move to none (focus went into the
    // sheet, or anywhere else) keeps the memory.
    connect(binding_, &mvdesign::MVFocusBinding::valueChanged, this, [this] {
        if (const auto invoker = invokerFocus()) focusReturn_.invoker = invoker;
    });
}

std::optional<SheetInvoker> SheetFocusHost::invokerFocus() const { return sheetInvoker(binding_->value()); }

void SheetFocusHost::setInvokerFocus(std::optional<SheetInvoker> invoker) {
    binding_->setValue(sheetInvokerKey(invoker));
}

void SheetFocusHost::sheetOpens(QWidget* sheetArea) {
    opener_.remember(qobject_cast<QWidget*>(parent()), sheetArea);
}

void SheetFocusHost::forget() {
    focusReturn_.invoker.reset();
    opener_.clear();
}

void SheetFocusHost::returnFocus() {
    const std::optional<SheetInvoker> invoker = std::exchange(focusReturn_.invoker, std::nullopt);
    const SheetFocusMemory opener = std::exchange(opener_, SheetFocusMemory());
    if (!invoker && !opener.holds()) return;
    const auto give = [this, invoker, opener] {
        if (opener.canTakeFocus(opener.opener())) {
            opener.restore();
        } else {
            if (invoker) {
                // Focus that never left the invoker is moved all the same.
                if (invokerFocus() == invoker) setInvokerFocus(std::nullopt);
                setInvokerFocus(invoker);
            }
            // The invoker is gone or cannot take focus (a review button
            // with nothing left to review): the control nearest to it.
            if (opener.holds() && !opener.canTakeFocus(QApplication::focusWidget())) opener.restore();
        }
        if (invoker) emit focusReturned(*invoker);
    };
    // A remembered control may be built anew by its screen in the next
    // turn; only the kit's invoker is sure to stay.
    if (opener.holds()) {
        afterScreensSettle(this, give);
    } else {
        QMetaObject::invokeMethod(this, give, Qt::QueuedConnection);
    }
}

}  // namespace mvfeatures
