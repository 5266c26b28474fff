// The motion of the design system: the entrance of a sheet shown inside the
// window and the pulse of a loading skeleton, as pure functions of progress
// or phase. Reduce motion (an accessibility setting) and static animations
// (an environment value) each replace an animation by its still frame.
#pragma once

#include <optional>

#include <QtCore/QEasingCurve>

namespace mvdesign {

namespace MVMotion {

// Seconds the sheet entrance lasts.
inline constexpr double sheetInDuration = 0.18;
// Where a sheet starts its entrance: this far above its place.
inline constexpr qreal sheetInOffset = -14;
// Seconds of one skeleton pulse, and its lowest opacity (the highest is 1).
inline constexpr double skeletonPulsePeriod = 1.4;
inline constexpr double skeletonPulseMin = 0.5;

// True only when neither switch is on.
constexpr bool isAnimated(bool reduceMotion, bool staticAnimations) { return !reduceMotion && !staticAnimations; }

struct SheetFrame {
    qreal offsetY;
    double opacity;
    bool operator==(const SheetFrame&) const = default;
};
// The sheet at `progress` (clamped to 0...1): (1 − p) × −14 down, opacity
// p; at rest, (0, 1), under reduce motion.
SheetFrame sheetEntrance(double progress, bool reduceMotion);

// A timed curve.
struct Animation {
    double duration;
    QEasingCurve curve;
};
// Ease-out, the cubic curve (0, 0, 0.58, 1), over `sheetInDuration`;
// nothing under reduce motion (the sheet shows at once).
std::optional<Animation> sheetInAnimation(bool reduceMotion);

// The skeleton's opacity at `phase` (in periods): a triangle over each
// period eased in and out, from 0.5 at whole periods to 1 at half periods;
// 1 under reduce motion.
double skeletonOpacity(double phase, bool reduceMotion);

}  // namespace MVMotion

}  // namespace mvdesign
