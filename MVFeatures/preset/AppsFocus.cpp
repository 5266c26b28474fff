/*
 * Carries the keyboard focus from a panel to its replacement by position alone, so it finds the
 * same control only while the controls before it stay the same.
 */
#include "MVFeatures/preset/AppsFocus.h"

#include <QtWidgets/QApplication>

#include <vector>

namespace mvfeatures::preset {

namespace {

// Disabled controls are left out, so enabling or disabling one shifts the positions after it.
std::vector<QWidget*> panelFocusables(const QWidget* panel) {
    std::vector<QWidget*> controls;
    for (QWidget* child : panel->findChildren<QWidget*>())
        if ((child->focusPolicy() & Qt::TabFocus) != 0 && child->isEnabled()) controls.push_back(child);
    return controls;
}

}  // namespace

FocusPlace focusPlace(const QWidget* panel) {
    QWidget* focused = QApplication::focusWidget();
    if (panel == nullptr || focused == nullptr || !panel->isAncestorOf(focused)) return {};
    const std::vector<QWidget*> controls = panelFocusables(panel);
    for (std::size_t index = 0; index < controls.size(); ++index)
        if (controls[index] == focused) return {int(index)};
    return {};
}

void restoreFocus(QWidget* panel, const FocusPlace& place) {
    if (panel == nullptr || !place.index) return;
    const std::vector<QWidget*> controls = panelFocusables(panel);
    if (controls.empty()) return;
    // Position 5 in a panel of four controls becomes min(5, 3) = 3, the last one.
    const std::size_t index = std::min(std::size_t(*place.index), controls.size() - 1);
    controls[index]->setFocus(Qt::OtherFocusReason);
}

}  // namespace mvfeatures::preset
