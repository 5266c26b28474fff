/*
 * Provides a button that paints nothing itself but shows a focus ring, and helpers for fading
 * disabled widgets, ordering Tab stops and setting up scroll areas. chainTabOrder writes the
 * window's focus chain and tabStopsWithin reads it, so the list from the second can be passed to
 * the first.
 */
#include "MVFeatures/preset/PresetPressable.h"

#include <QGraphicsOpacityEffect>

#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/tokens/MVMetrics.h"

namespace mvfeatures::preset {

PresetPressable::PresetPressable(qreal ringRadius, QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // The ring is given as a callback, not as a fixed value, so each call asks ringShown() afresh.
    mvdesign::mvFocusRing(this, [this, ringRadius] {
        mvdesign::MVControlDecoration decoration;
        decoration.ring = {.isOn = ringShown(),
                           .cornerRadius = ringRadius,
                           .width = mvdesign::MVSize::focusRing,
                           .color = mvdesign::MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

bool PresetPressable::ringShown() const {
    return isEnabled() && mvdesign::mvHasKeyboardFocus(this);
}

void PresetPressable::paintEvent(QPaintEvent*) {}

void dimWhileDisabled(QWidget* widget, bool disabled, qreal opacity) {
    // An opacity effect already on the widget is reused. An effect of another type is replaced,
    // and Qt deletes the old one.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(disabled ? opacity : 1.0);
    widget->setEnabled(!disabled);
}

void chainTabOrder(const std::vector<QWidget*>& controls) {
    // Starting at 1 pairs each control with the one before it: {a, b, c} links a to b, then b to
    // c. An empty list does nothing. A null drops both pairs it belongs to, so {a, null, c} links
    // nothing.
    for (std::size_t index = 1; index < controls.size(); ++index) {
        if (controls[index - 1] != nullptr && controls[index] != nullptr)
            QWidget::setTabOrder(controls[index - 1], controls[index]);
    }
}

std::vector<QWidget*> tabStopsWithin(QWidget* container) {
    std::vector<QWidget*> stops;
    if (container == nullptr) return stops;
    // The chain is a ring through the whole window: once round from the
    // container meets every widget it holds.
    QWidget* widget = container;
    // The test comes last because the walk starts on the container, which is also where it ends.
    do {
        // isAncestorOf() is false for the container itself, hence the separate comparison. A
        // widget with a focus proxy is left out because its focus goes to the proxy. Disabled and
        // hidden widgets are not filtered out.
        if ((widget == container || container->isAncestorOf(widget)) &&
            (widget->focusPolicy() & Qt::TabFocus) && widget->focusProxy() == nullptr)
            stops.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget != nullptr && widget != container);
    return stops;
}

QScrollArea* verticalScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scrollVerticallyOverBackground(*scroll);
    return scroll;
}

void scrollVerticallyOverBackground(QScrollArea& scroll) {
    scroll.setFrameShape(QFrame::NoFrame);
    scroll.setFocusPolicy(Qt::NoFocus);
    // The content is resized with the viewport, so its width follows the visible width as far as
    // its minimum size allows.
    scroll.setWidgetResizable(true);
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll.setAttribute(Qt::WA_TranslucentBackground);
    scroll.viewport()->setAutoFillBackground(false);
}

void setScrolledContent(QScrollArea& scroll, QWidget* content) {
    scroll.setWidget(content);
    // Only after: setting the widget turns its fill on.
    content->setAutoFillBackground(false);
}

}  // namespace mvfeatures::preset
