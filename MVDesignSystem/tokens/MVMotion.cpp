/*
 * Computes sheet and skeleton frames from the arguments alone, with no clock or stored state.
 */
#include "MVDesignSystem/tokens/MVMotion.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointF>

namespace mvdesign {

MVMotion::SheetFrame MVMotion::sheetEntrance(double progress, bool reduceMotion) {
    if (reduceMotion) return {0, 1};
    const double p = std::clamp(progress, 0.0, 1.0);
    return {qreal((1 - p) * sheetInOffset), p};
}

std::optional<MVMotion::Animation> MVMotion::sheetInAnimation(bool reduceMotion) {
    if (reduceMotion) return std::nullopt;
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return Animation{sheetInDuration, curve};
}

double MVMotion::skeletonOpacity(double phase, bool reduceMotion) {
    if (reduceMotion) return 1;
    double fraction = phase - std::trunc(phase);
    // `trunc` rounds toward zero, so a negative phase leaves a negative fraction: -0.25 becomes
    // 0.75, its place in the period.
    if (fraction < 0) fraction += 1;
    const double t = fraction < 0.5 ? 2 * fraction : 2 * (1 - fraction);
    // Phase 0.2 gives t = 0.4, eased = 0.32 and opacity 0.66.
    const double eased = t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
    return skeletonPulseMin + (1 - skeletonPulseMin) * eased;
}

}  // namespace mvdesign
