#include "MVFeatures/kit/FocusHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "MVDesignSystem/controls/MVFocusHandOff.h"
#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/kit/SheetFocusMemory.h"

namespace mvfeatures {

namespace {

constexpr const char* areaName = "mvFocusArea";

// Lives on its area and holds the area's successor.
class FocusArea final : public QObject {
public:
    explicit FocusArea(QWidget* area) : QObject(area) { setObjectName(QLatin1String(areaName)); }

    FocusSuccessor successor;
    bool nearest = true;
};

FocusArea* areaOf(const QWidget* widget) {
    return widget->findChild<FocusArea*>(QLatin1String(areaName), Qt::FindDirectChildrenOnly);
}

// An area the lost control lay in, with where the control stood in it.
struct AreaMemory {
    QPointer<QWidget> area;
    FocusLoss loss;
    SheetFocusMemory nearest;
};

bool onSheetBackdrop(const QWidget* widget) {
    for (const QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
        if (qobject_cast<const SheetBackdrop*>(up) != nullptr) return true;
    }
    return false;
}

// Holds the focus on an area for a control of it that is shown but not
// enabled yet, and gives it to the control once it is enabled. It gives up
// once the focus leaves the area, or the control is hidden or gone. A key
// pressed meanwhile is not left to the area, which stands apart from its
// controls in the Tab order (Tab would go to the window's top): the
// focus goes first to the nearest control that can take it, if any, and
// the key goes on from there.
class AwaitedFocus final : public QObject {
public:
    AwaitedFocus(QWidget* area, QWidget* awaited, SheetFocusMemory nearest)
        : QObject(awaited), area_(area), awaited_(awaited), nearest_(std::move(nearest)) {
        area->setFocus(Qt::OtherFocusReason);
        awaited->installEventFilter(this);
        area->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (done_) return false;
        if (watched == area_) {
            if (event->type() == QEvent::FocusOut) {
                // A window that goes inactive takes the focus along and
                // brings it back: that is no move away.
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) finish();
            } else if (event->type() == QEvent::KeyPress && area_->hasFocus()) {
                finish();
                if (QWidget* next = nearest_.target()) mvGiveFocus(next);
            }
        } else if (watched == awaited_) {
            if (event->type() == QEvent::EnabledChange && awaited_->isEnabled()) {
                const bool waiting = area_ && area_->window()->focusWidget() == area_;
                finish();
                if (waiting && mvCanTakeKeyboardFocus(awaited_)) mvGiveFocus(awaited_);
            } else if (event->type() == QEvent::Hide) {
                finish();
            }
        }
        return false;
    }

private:
    void finish() {
        done_ = true;
        if (area_) area_->removeEventFilter(this);
        if (awaited_) awaited_->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> area_;
    QPointer<QWidget> awaited_;
    SheetFocusMemory nearest_;
    bool done_ = false;
};

// The hand-ons that wait for the screens to settle. A key pressed
// meanwhile runs them first: with nothing focused, the key would act from
// the window (Tab to its first control), not from where the focus goes.
// Run so, a hand-on waits for no control: the key goes on from the area's
// nearest control instead.
class PendingHandOns final : public QObject {
public:
    using HandOn = std::shared_ptr<std::function<void(bool byKey)>>;

    static void add(const HandOn& handOn) {
        PendingHandOns* self = instance();
        if (self == nullptr) return;
        std::erase_if(self->pending_,
                      [](const std::weak_ptr<HandOn::element_type>& each) { return each.expired(); });
        self->pending_.emplace_back(handOn);
    }
    // Runs `handOn` unless it has run.
    static void run(const HandOn& handOn, bool byKey) {
        if (!handOn || !*handOn) return;
        const HandOn::element_type once = std::exchange(*handOn, HandOn::element_type());
        once(byKey);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && !pending_.empty()) {
            for (const std::weak_ptr<HandOn::element_type>& each : std::exchange(pending_, {}))
                run(each.lock(), true);
        }
        return false;
    }

private:
    using QObject::QObject;

    static PendingHandOns* instance() {
        static QPointer<PendingHandOns> self;
        QCoreApplication* application = QCoreApplication::instance();
        if (!self && application != nullptr) {
            self = new PendingHandOns(application);
            application->installEventFilter(self);
        }
        return self;
    }

    std::vector<std::weak_ptr<HandOn::element_type>> pending_;
};

// Gives the focus within `each` as its area's rules say; false when the
// area has nothing to give it to. Unless `mayWait`, a control named while
// disabled is passed over for the nearest.
bool giveFocusIn(const AreaMemory& each, const QWidget* window, bool mayWait) {
    const FocusArea* area = areaOf(each.area);
    if (area == nullptr) return false;
    if (area->successor) {
        QWidget* named = area->successor(each.loss);
        if (named != nullptr && named->window() == window && named->isVisible() &&
            (mayWait || named->isEnabled())) {
            if (named->isEnabled()) {
                mvGiveFocus(named);
            } else {
                new AwaitedFocus(each.area, named, area->nearest ? each.nearest : SheetFocusMemory());
            }
            return true;
        }
    }
    if (!area->nearest) return false;
    QWidget* next = each.nearest.target();
    if (next == nullptr) return false;
    mvGiveFocus(next);
    return true;
}

void handOn(QWidget* lost) {
    if (onSheetBackdrop(lost) || opensChoice(lost)) return;
    std::vector<AreaMemory> areas;
    for (QWidget* up = lost->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (areaOf(up) == nullptr) continue;
        AreaMemory each{up, {lost, {}}, {}};
        for (const QWidget* inside = lost; inside != up; inside = inside->parentWidget()) {
            if (!inside->objectName().isEmpty()) each.loss.within.append(inside->objectName());
        }
        // Where it stood in the Tab order, read now: a control hidden to be
        // discarded leaves its parent next.
        each.nearest.remember(lost, up, nullptr);
        areas.push_back(std::move(each));
    }
    if (areas.empty()) return;
    const QPointer<QWidget> window = lost->window();
    const auto handOn = std::make_shared<std::function<void(bool)>>(
        [window, held = QPointer<QWidget>(lost), areas = std::move(areas)](bool byKey) {
            // Focus put somewhere meanwhile (a click, a sheet) stays there.
            if (!window || window->focusWidget() != nullptr) return;
            if (held && held->window() == window && mvCanTakeKeyboardFocus(held)) {
                mvGiveFocus(held);
                return;
            }
            // The part it stood in was built anew: the control built in
            // its place.
            for (const AreaMemory& each : areas) {
                if (!each.area || !each.area->isVisible()) continue;
                if (QWidget* again = each.nearest.rebuiltOpener()) {
                    mvGiveFocus(again);
                    return;
                }
            }
            for (const AreaMemory& each : areas) {
                if (each.area && each.area->isVisible() && giveFocusIn(each, window, !byKey)) return;
            }
        });
    PendingHandOns::add(handOn);
    afterScreensSettle(window, [handOn] { PendingHandOns::run(handOn, false); });
}

}  // namespace

void mvKeepFocusWithin(QWidget* area, FocusSuccessor successor, bool nearest) {
    static const bool installed = [] {
        mvdesign::mvSetFocusHandOff(&handOn);
        return true;
    }();
    static_cast<void>(installed);
    FocusArea* marked = areaOf(area);
    if (marked == nullptr) marked = new FocusArea(area);
    if (successor) marked->successor = std::move(successor);
    marked->nearest = nearest;
}

void mvScrollIntoView(QWidget* control, int xMargin, int yMargin) {
    for (QWidget* up = control->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
        auto* page = qobject_cast<QScrollArea*>(up);
        if (page != nullptr && page->widget() != nullptr && page->widget()->isAncestorOf(control))
            page->ensureWidgetVisible(control, xMargin, yMargin);
    }
}

void mvGiveFocus(QWidget* control) {
    control->setFocus(Qt::OtherFocusReason);
    mvScrollIntoView(control);
}

bool mvCanTakeKeyboardFocus(const QWidget* widget) {
    return widget != nullptr && widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) != 0;
}

QWidget* mvFirstKeyboardStop(const QWidget* container) {
    if (container == nullptr) return nullptr;
    QWidget* window = container->window();
    for (QWidget* widget = window->nextInFocusChain(); widget != nullptr && widget != window;
         widget = widget->nextInFocusChain()) {
        if (container->isAncestorOf(widget) && mvCanTakeKeyboardFocus(widget)) return widget;
    }
    return nullptr;
}

QWidget* FocusHold::hold() {
    held_ = true;
    part_->setFocus(Qt::OtherFocusReason);
    return part_;
}

bool FocusHold::holds() {
    // The window's own focus, which it keeps while another window is active.
    if (held_ && part_->window()->focusWidget() != part_) held_ = false;
    return held_;
}

void FocusHold::pass(QWidget* next) {
    if (!holds() || next == nullptr) return;
    held_ = false;
    mvGiveFocus(next);
}

}  // namespace mvfeatures
