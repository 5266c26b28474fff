#include "MVDesignSystem/controls/MVProgress.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVAnimationDriver.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMotion.h"

namespace mvdesign {

namespace {

bool reduceMotion(const QWidget* widget) {
    return mvAccessibility(widget).reduceMotion;
}

// The position within a period, in 0...1, also for times before the epoch.
double phase(double time, double period) {
    const double rest = std::fmod(time, period);
    return (rest < 0 ? rest + period : rest) / period;
}

}  // namespace

MVSpinner::MVSpinner(QWidget* parent) : QWidget(parent) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(side, side);
    MVAnimationDriver::shared().subscribe(this, [this] { return isMoving(); });
}

bool MVSpinner::isMoving() const {
    return MVMotion::isAnimated(reduceMotion(this), mvStaticAnimations(this));
}

double MVSpinner::angle() const {
    if (!isMoving()) return 0;
    return 2 * std::numbers::pi * phase(MVAnimationDriver::shared().now(), period);
}

void MVSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, side, side);
    painter.translate(frame.center());
    painter.rotate(angle() * 180 / std::numbers::pi);
    painter.translate(-frame.center());
    // The track: a 2-pixel ring inside the frame.
    const QRectF circle = frame.adjusted(1, 1, -1, -1);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(MVAdaptiveStyle{MVColorToken::track}.resolve(this), 2));
    painter.drawEllipse(circle);
    // The arc: from 7/8 of the circle's path (which starts at three
    // o'clock and runs clockwise) to just short of 9/8, a quarter turn
    // anticlockwise: the quarter of the ring centred at twelve o'clock.
    QPen arc(MVColor::accent().resolve(this), 2);
    arc.setCapStyle(Qt::FlatCap);
    painter.setPen(arc);
    constexpr double from = 0.875;
    constexpr double to = 1.1249;
    // Qt counts angles anticlockwise from three o'clock in sixteenths of
    // a degree.
    const double startDegrees = -from * 360 + 90;
    const double spanDegrees = -(to - from) * 360;
    painter.drawArc(circle, int(std::lround(startDegrees * 16)), int(std::lround(spanDegrees * 16)));
}

MVProgressBar::MVProgressBar(std::optional<double> value, const QString& label, QWidget* parent)
    : QWidget(parent), label_(label) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (value && std::isfinite(*value)) value_ = value;
    MVAnimationDriver::shared().subscribe(this, [this] { return needsFrames(); });
}

void MVProgressBar::setValue(std::optional<double> value) {
    if (value && !std::isfinite(*value)) value.reset();
    if (value == value_) return;
    // A known fraction that changes moves there from where it is drawn; a
    // bar that turns known shows its fraction at once.
    if (value_ && value) {
        changeFrom_ = shownFraction();
        changeStart_ = MVAnimationDriver::shared().now();
    } else {
        changeStart_.reset();
    }
    value_ = value;
    MVAnimationDriver::shared().reconsider();
    update();
}

QString MVProgressBar::spokenValue(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return QStringLiteral("In progress");
    // std::round takes halves away from zero; adding zero turns -0 into 0.
    const double percent = std::round(*value * 100) + 0.0;
    return QStringLiteral("%1 percent").arg(QString::number(percent, 'f', 0));
}

bool MVProgressBar::isChanging() const {
    return changeStart_ && MVAnimationDriver::shared().now() - *changeStart_ < changeDuration;
}

bool MVProgressBar::needsFrames() const {
    if (value_) return isChanging();
    return MVMotion::isAnimated(reduceMotion(this), mvStaticAnimations(this));
}

double MVProgressBar::shownFraction() const {
    if (!value_) return 0;
    const double target = std::clamp(*value_, 0.0, 1.0);
    if (!changeStart_) return target;
    const double progress =
        std::clamp((MVAnimationDriver::shared().now() - *changeStart_) / changeDuration, 0.0, 1.0);
    return changeFrom_ + (target - changeFrom_) * progress;
}

qreal MVProgressBar::segmentOffset(qreal width, double time, bool reduceMotion, bool staticAnimations) {
    if (staticAnimations) return 0;
    if (reduceMotion) return (1 + segmentShare) * width * 0.5 - segmentShare * width;
    const double p = phase(time, sweepPeriod);
    const double eased = p < 0.5 ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p);
    return (1 + segmentShare) * width * eased - segmentShare * width;
}

QRectF MVProgressBar::indicatorRect() const {
    const qreal width = this->width();
    if (value_) return {0, 0, shownFraction() * width, qreal(height())};
    const qreal offset =
        segmentOffset(width, MVAnimationDriver::shared().now(), reduceMotion(this), mvStaticAnimations(this));
    return {offset, 0, segmentShare * width, qreal(height())};
}

void MVProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath capsule = MVShape::capsule().path(bounds);
    painter.fillPath(capsule, MVAdaptiveStyle{MVColorToken::track}.resolve(this));
    const QRectF indicator = indicatorRect();
    if (indicator.width() <= 0) return;
    // Clipped to the bar by intersecting the shapes, so the cut edge is
    // smoothed like the rest (a clip path would cut whole pixels). Two
    // capsules of one height on one line meet in the capsule of their
    // overlap when it is at least as wide as tall (each is the set of points
    // within half the height of its middle segment); the general
    // intersection, costly at every frame of the animation, is left for the
    // slivers and the dots.
    const QRectF overlap = indicator & bounds;
    const bool oneLine = indicator.top() == bounds.top() && indicator.height() == bounds.height() &&
                         bounds.width() >= bounds.height() && indicator.width() >= indicator.height() &&
                         overlap.width() >= overlap.height();
    const QPainterPath segment =
        oneLine ? MVShape::capsule().path(overlap) : MVShape::capsule().path(indicator).intersected(capsule);
    painter.fillPath(segment, MVColor::accent().resolve(this));
}

}  // namespace mvdesign
