// The drawn interaction states of the controls and the rule that derives
// them. Every control keeps its live inputs (pointer over it, keyboard
// focus, pressed) and draws from what `drawnInteraction` makes of them: a
// state forced from the environment replaces them all, so that a specimen
// page can show a control hovered, focused or pressed without a pointer.
// The live flags keep being tracked while a state is forced.
#pragma once

#include <cstdint>
#include <optional>

#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace mvdesign {

enum class MVInteraction : std::uint8_t {
    normal,
    hover,
    focus,
    pressed,
};

// The state forced on a subtree; nothing (the default) draws live states.
inline constexpr MVEnvironmentValue<std::optional<MVInteraction>> mvForcedInteraction{"mvForcedInteraction",
                                                                                      std::nullopt};
// When true, every time-driven animation of the subtree rests in its still
// frame (MVMotion.h).
inline constexpr MVEnvironmentValue<bool> mvStaticAnimations{"mvStaticAnimations", false};

// Forces a drawn state on a widget's subtree; nothing draws live states again.
void mvForceInteraction(QObject* target, std::optional<MVInteraction> interaction);

// What a control knows live: the pointer is over it, it has keyboard focus,
// it is pressed. Each already carries the control's own conditions (such
// as being enabled).
struct MVLiveInteraction {
    bool hover = false;
    bool focus = false;
    bool pressed = false;
};

// The looks to draw.
struct MVDrawnInteraction {
    bool hover = false;
    bool focus = false;
    bool pressed = false;

    bool operator==(const MVDrawnInteraction&) const = default;
};

// Without a forced state, the live flags (they may combine); with one,
// exactly its look, and none for `normal`.
MVDrawnInteraction drawnInteraction(std::optional<MVInteraction> forced, MVLiveInteraction live);
// The same with the state forced on the control's subtree.
MVDrawnInteraction drawnInteraction(const QWidget* control, MVLiveInteraction live);

}  // namespace mvdesign
