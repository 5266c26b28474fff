/*
 * Decides which of three looks a control draws. The forced state is looked up through the
 * environment at each call, so `mvForceInteraction` touches no control's live flags, and those
 * show again once nothing is forced.
 */
#include "MVDesignSystem/tokens/MVInteraction.h"

namespace mvdesign {

void mvForceInteraction(QObject* target, std::optional<MVInteraction> interaction) {
    mvForcedInteraction.set(target, interaction);
}

MVDrawnInteraction drawnInteraction(std::optional<MVInteraction> forced, MVLiveInteraction live) {
    if (!forced) return {.hover = live.hover, .focus = live.focus, .pressed = live.pressed};
    return {.hover = *forced == MVInteraction::hover,
            .focus = *forced == MVInteraction::focus,
            .pressed = *forced == MVInteraction::pressed};
}

MVDrawnInteraction drawnInteraction(const QWidget* control, MVLiveInteraction live) {
    return drawnInteraction(mvForcedInteraction(control), live);
}

}  // namespace mvdesign
