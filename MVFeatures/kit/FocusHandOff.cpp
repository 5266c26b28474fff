#include "MVFeatures/kit/FocusHandOff.h"

#include <QPointer>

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

QWidget* successorIn(const AreaMemory& each, const QWidget* window) {
    const FocusArea* area = areaOf(each.area);
    if (area == nullptr) return nullptr;
    if (area->successor) {
        QWidget* named = area->successor(each.loss);
        if (named != nullptr && named->window() == window && named->isVisible() && named->isEnabled())
            return named;
    }
    return area->nearest ? each.nearest.target() : nullptr;
}

void handOn(QWidget* lost) {
    if (onSheetBackdrop(lost)) return;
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
    afterScreensSettle(window, [window, held = QPointer<QWidget>(lost), areas = std::move(areas)] {
        // Focus put somewhere meanwhile (a click, a sheet) stays there.
        if (!window || window->focusWidget() != nullptr) return;
        if (held && held->window() == window && mvCanTakeKeyboardFocus(held)) {
            held->setFocus(Qt::OtherFocusReason);
            return;
        }
        for (const AreaMemory& each : areas) {
            if (!each.area || !each.area->isVisible()) continue;
            if (QWidget* next = successorIn(each, window)) {
                next->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    });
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

bool mvCanTakeKeyboardFocus(const QWidget* widget) {
    return widget != nullptr && widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) != 0;
}

}  // namespace mvfeatures
