#include "MVFeatures/kit/SheetFocusHost.h"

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

void SheetFocusHost::forget() { focusReturn_.invoker.reset(); }

void SheetFocusHost::returnFocus() {
    const std::optional<SheetInvoker> invoker = std::exchange(focusReturn_.invoker, std::nullopt);
    if (!invoker) return;
    QMetaObject::invokeMethod(
        this,
        [this, invoker = *invoker] {
            // Focus that never left the invoker is moved all the same.
            if (invokerFocus() == invoker) setInvokerFocus(std::nullopt);
            setInvokerFocus(invoker);
            emit focusReturned(invoker);
        },
        Qt::QueuedConnection);
}

}  // namespace mvfeatures
