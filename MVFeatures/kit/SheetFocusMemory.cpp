/*
 * Takes a snapshot of what surrounds the focused widget (its ancestors and its Tab neighbours on
 * both sides) and later searches it from the innermost ancestor outwards for a widget to focus.
 * remember() fills the snapshot, canTakeFocus() filters the candidates, target() picks one and
 * restore() moves focus there. keepFocusAcross() wraps the same steps around a coroutine: it
 * remembers first, starts the choice, and restores after two more turns of the event loop.
 */
#include "MVFeatures/kit/SheetFocusMemory.h"

#include <QApplication>
#include <QHash>
#include <QMetaObject>

#include <optional>
#include <utility>

#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVFeatures/kit/FocusHandOff.h"

namespace mvfeatures {

namespace {

// The area itself counts as inside, which isAncestorOf alone would deny; a null area holds
// nothing.
bool inside(const QWidget* area, const QWidget* widget) {
    return area != nullptr && widget != nullptr && (area == widget || area->isAncestorOf(widget));
}

}  // namespace

bool SheetFocusMemory::remember(QWidget* scope, QWidget* sheetArea) {
    return remember(QApplication::focusWidget(), scope, sheetArea);
}

bool SheetFocusMemory::remember(QWidget* focused, QWidget* scope, QWidget* sheetArea) {
    // The scope itself is refused as the focused widget, since isAncestorOf is false for a widget
    // and itself. So the climb through the parents below is sure to meet the scope.
    if (scope == nullptr || focused == nullptr || !scope->isAncestorOf(focused) || inside(sheetArea, focused))
        return holds();
    // Cleared only once the checks have passed, so a refused call leaves the earlier memory whole;
    // the lists below are appended to and must start empty.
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
        // Only the focus policy is tested, so stops hidden or disabled now are recorded too;
        // whether they can take focus is judged when focus goes back.
        return (widget->focusPolicy() & Qt::TabFocus) != 0 && scope->isAncestorOf(widget) &&
               !inside(sheetArea, widget);
    };
    const QWidget* window = focused->window();
    // The chain is a ring, so each walk ends at the window or back at the start. With the order
    // window, A, B, opener, C, this one records B, A and the next one C.
    for (QWidget* widget = focused->previousInFocusChain();
         widget != nullptr && widget != focused && widget != window;
         widget = widget->previousInFocusChain()) {
        if (isStop(widget)) before_.push_back({widget, widget->objectName()});
    }
    for (QWidget* widget = focused->nextInFocusChain();
         widget != nullptr && widget != focused && widget != window; widget = widget->nextInFocusChain()) {
        if (isStop(widget)) after_.push_back({widget, widget->objectName()});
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
    // Visibility and enabling take the ancestors into account. The policy is tested by its Tab
    // bit, so StrongFocus passes and ClickFocus does not.
    if (widget == nullptr || scope_.isNull() || !widget->isVisible() || !widget->isEnabled() ||
        (widget->focusPolicy() & Qt::TabFocus) == 0)
        return false;
    return scope_->isAncestorOf(widget) && !inside(sheetArea_, widget);
}

QWidget* SheetFocusMemory::firstStopInside(const QWidget* container, const QString& identifier) const {
    QWidget* window = container->window();
    // One lap of the ring from the window, which is itself not a candidate.
    for (QWidget* widget = window->nextInFocusChain(); widget != nullptr && widget != window;
         widget = widget->nextInFocusChain()) {
        if (!identifier.isEmpty() && widget->objectName() != identifier) continue;
        if (container->isAncestorOf(widget) && canTakeFocus(widget)) return widget;
    }
    return nullptr;
}

QWidget* SheetFocusMemory::nearestOf(const std::vector<Stop>& stops, const QWidget* container) const {
    // The named Tab stops the container holds now, read once.
    std::optional<QHash<QString, QWidget*>> named;
    for (const Stop& stop : stops) {
        if (stop.widget && container->isAncestorOf(stop.widget) && canTakeFocus(stop.widget))
            return stop.widget;
        // A stop still on screen that failed the test above, being disabled or in another
        // container, is passed over; only a hidden or destroyed one is looked up by name.
        if (stop.identifier.isEmpty() || (stop.widget && stop.widget->isVisible())) continue;
        if (!named) {
            named.emplace();
            const QWidget* window = container->window();
            for (QWidget* widget = window->nextInFocusChain(); widget != nullptr && widget != window;
                 widget = widget->nextInFocusChain()) {
                // Where two stops share a name, the later in Tab order stays in the table, as
                // insert replaces.
                if (!widget->objectName().isEmpty() && container->isAncestorOf(widget) &&
                    canTakeFocus(widget))
                    named->insert(widget->objectName(), widget);
            }
        }
        // Gone with its part: the one built in its place.
        if (QWidget* again = named->value(stop.identifier)) return again;
    }
    return nullptr;
}

QWidget* SheetFocusMemory::rebuiltOpener() const {
    if (openerIdentifier_.isEmpty()) return nullptr;
    // A surviving container without a match does not end the search; the next one outwards is
    // tried, up to the scope.
    for (const QPointer<QWidget>& container : containers_) {
        if (container.isNull() || !container->isVisible()) continue;
        if (QWidget* rebuilt = firstStopInside(container, openerIdentifier_)) return rebuilt;
    }
    return nullptr;
}

QWidget* SheetFocusMemory::target() const {
    if (canTakeFocus(opener_)) return opener_;
    // The container weighs more than the Tab order. If B stood just before the opener in the list
    // and C just after it in the same row, both still able to take focus, the row is searched
    // first and C wins.
    for (const QPointer<QWidget>& container : containers_) {
        if (container.isNull() || !container->isVisible()) continue;
        // The screen built the opener anew: the control with its identifier.
        if (!openerIdentifier_.isEmpty()) {
            if (QWidget* rebuilt = firstStopInside(container, openerIdentifier_)) return rebuilt;
        }
        for (const std::vector<Stop>* stops : {&before_, &after_}) {
            if (QWidget* stop = nearestOf(*stops, container)) return stop;
        }
        // Nothing that stood near the opener is left here: what the
        // container holds now, in Tab order.
        if (QWidget* first = firstStopInside(container)) return first;
    }
    return nullptr;
}

QWidget* SheetFocusMemory::restore() const {
    QWidget* widget = target();
    if (widget == nullptr) return nullptr;
    widget->setFocus(Qt::OtherFocusReason);
    // The choice may have moved the control out of sight (a row added above
    // it); the keyboard's focus must be seen where it lands, while a page
    // used with the pointer stays where it was.
    if (mvdesign::mvHasKeyboardFocus(widget)) mvScrollIntoView(widget);
    return widget;
}

void afterScreensSettle(QObject* context, std::function<void()> then) {
    // Two queued calls in a row: the first runs after what is already posted, and the second is
    // posted behind whatever that work posted. The raw context pointer is good in the outer call,
    // because Qt drops a queued call whose context object is destroyed.
    QMetaObject::invokeMethod(
        context,
        [context, then = std::move(then)]() mutable {
            QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

namespace {

constexpr const char* choiceOpenerProperty = "mvOpensChoice";

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once it suspends.
QCoro::Task<> giveFocusBackAfter(QPointer<QWidget> context, SheetFocusMemory memory, QCoro::Task<> choice) {
    const QPointer<QWidget> opener(memory.opener());
    co_await std::move(choice);
    // An invalid QVariant removes the property. This comes before the check on the context, so the
    // mark goes even when no focus is given back.
    if (opener) opener->setProperty(choiceOpenerProperty, QVariant());
    if (context.isNull() || !memory.holds()) co_return;
    afterScreensSettle(context, [memory = std::move(memory)] { memory.restore(); });
}

}  // namespace

void keepFocusAcross(QWidget* context, const std::function<QCoro::Task<>()>& start) {
    SheetFocusMemory memory;
    if (context != nullptr) memory.remember(context->window(), nullptr);
    // The memory and the mark must both be in place before start() is called below, since the
    // choice may disable the opener at once. With a null context or nothing focused, the choice
    // still runs, without a memory.
    if (QWidget* opener = memory.opener()) opener->setProperty(choiceOpenerProperty, true);
    // The choice runs by itself; nothing holds or awaits this task.
    static_cast<void>(giveFocusBackAfter(QPointer<QWidget>(context), std::move(memory), start()));
}

bool opensChoice(const QWidget* control) {
    // A control without the property yields an invalid QVariant, which reads as false.
    return control != nullptr && control->property(choiceOpenerProperty).toBool();
}

}  // namespace mvfeatures
