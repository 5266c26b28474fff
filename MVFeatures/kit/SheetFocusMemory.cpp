#include "MVFeatures/kit/SheetFocusMemory.h"

#include <QApplication>
#include <QMetaObject>

#include <utility>

namespace mvfeatures {

namespace {

bool inside(const QWidget* area, const QWidget* widget) {
    return area != nullptr && widget != nullptr && (area == widget || area->isAncestorOf(widget));
}

}  // namespace

bool SheetFocusMemory::remember(QWidget* scope, QWidget* sheetArea) {
    return remember(QApplication::focusWidget(), scope, sheetArea);
}

bool SheetFocusMemory::remember(QWidget* focused, QWidget* scope, QWidget* sheetArea) {
    if (scope == nullptr || focused == nullptr || !scope->isAncestorOf(focused) || inside(sheetArea, focused))
        return holds();
    clear();
    scope_ = scope;
    sheetArea_ = sheetArea;
    opener_ = focused;
    openerIdentifier_ = focused->objectName();
    for (QWidget* container = focused->parentWidget(); container != nullptr;
         container = container->parentWidget()) {
        containers_.emplace_back(container);
        if (container == scope) break;
    }
    // Where it stood in the Tab order; the window heads the chain.
    const auto isStop = [&](const QWidget* widget) {
        return (widget->focusPolicy() & Qt::TabFocus) != 0 && scope->isAncestorOf(widget) &&
               !inside(sheetArea, widget);
    };
    const QWidget* window = focused->window();
    for (QWidget* widget = focused->previousInFocusChain();
         widget != nullptr && widget != focused && widget != window;
         widget = widget->previousInFocusChain()) {
        if (isStop(widget)) before_.emplace_back(widget);
    }
    for (QWidget* widget = focused->nextInFocusChain();
         widget != nullptr && widget != focused && widget != window; widget = widget->nextInFocusChain()) {
        if (isStop(widget)) after_.emplace_back(widget);
    }
    return true;
}

void SheetFocusMemory::clear() {
    scope_ = nullptr;
    sheetArea_ = nullptr;
    opener_ = nullptr;
    openerIdentifier_.clear();
    containers_.clear();
    before_.clear();
    after_.clear();
}

bool SheetFocusMemory::canTakeFocus(const QWidget* widget) const {
    if (widget == nullptr || scope_.isNull() || !widget->isVisible() || !widget->isEnabled() ||
        (widget->focusPolicy() & Qt::TabFocus) == 0)
        return false;
    return scope_->isAncestorOf(widget) && !inside(sheetArea_, widget);
}

QWidget* SheetFocusMemory::firstStopInside(const QWidget* container, const QString& identifier) const {
    QWidget* window = container->window();
    for (QWidget* widget = window->nextInFocusChain(); widget != nullptr && widget != window;
         widget = widget->nextInFocusChain()) {
        if (!identifier.isEmpty() && widget->objectName() != identifier) continue;
        if (container->isAncestorOf(widget) && canTakeFocus(widget)) return widget;
    }
    return nullptr;
}

QWidget* SheetFocusMemory::target() const {
    if (canTakeFocus(opener_)) return opener_;
    for (const QPointer<QWidget>& container : containers_) {
        if (container.isNull() || !container->isVisible()) continue;
        // The screen built the opener anew: the control with its identifier.
        if (!openerIdentifier_.isEmpty()) {
            if (QWidget* rebuilt = firstStopInside(container, openerIdentifier_)) return rebuilt;
        }
        for (const std::vector<QPointer<QWidget>>* stops : {&before_, &after_}) {
            for (const QPointer<QWidget>& stop : *stops) {
                if (container->isAncestorOf(stop) && canTakeFocus(stop)) return stop;
            }
        }
        // Nothing that stood near the opener is left here: what the
        // container holds now, in Tab order.
        if (QWidget* first = firstStopInside(container)) return first;
    }
    return nullptr;
}

QWidget* SheetFocusMemory::restore() const {
    QWidget* widget = target();
    if (widget != nullptr) widget->setFocus(Qt::OtherFocusReason);
    return widget;
}

void afterScreensSettle(QObject* context, std::function<void()> then) {
    QMetaObject::invokeMethod(
        context,
        [context, then = std::move(then)]() mutable {
            QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

namespace {

QCoro::Task<> giveFocusBackAfter(QPointer<QWidget> context, SheetFocusMemory memory, QCoro::Task<> choice) {
    co_await std::move(choice);
    if (context.isNull() || !memory.holds()) co_return;
    afterScreensSettle(context, [memory = std::move(memory)] { memory.restore(); });
}

}  // namespace

void keepFocusAcross(QWidget* context, const std::function<QCoro::Task<>()>& start) {
    SheetFocusMemory memory;
    if (context != nullptr) memory.remember(context->window(), nullptr);
    // The choice runs by itself; nothing holds or awaits this task.
    static_cast<void>(giveFocusBackAfter(QPointer<QWidget>(context), std::move(memory), start()));
}

}  // namespace mvfeatures
