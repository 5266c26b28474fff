/*
 * Plays two widget motions by the shared animation driver's clock: a repeating opacity pulse and a
 * sheet's entrance. Each works out its current frame from the driver's time when the widget
 * paints, and subscribes to the driver with a condition that tells whether it is still moving. The
 * pulse installs a graphics effect of its own, while the entrance hands its frame function to the
 * widget's shared layer effect.
 */
#include "MVDesignSystem/controls/MVMotionEffects.h"

#include <optional>

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVAnimationDriver.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVLayerEffect.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMotion.h"

namespace mvdesign {

namespace {

bool isAnimated(const QWidget* widget) {
    return MVMotion::isAnimated(mvAccessibility(widget).reduceMotion, mvStaticAnimations(widget));
}

class PulseEffect : public QGraphicsEffect {
public:
    explicit PulseEffect(QWidget* view) : QGraphicsEffect(view), view_(view) {}

protected:
    void draw(QPainter* painter) override {
        const double opacity =
            isAnimated(view_)
                ? MVMotion::skeletonOpacity(MVAnimationDriver::shared().now() / MVMotion::skeletonPulsePeriod, false)
                : 1;
        if (opacity >= 1) {
            drawSource(painter);
            return;
        }
        // A widget source ignores the painter's opacity: draw its pixmap.
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset);
        painter->save();
        // The pixmap and its offset are already in device coordinates; with the world transform
        // left on, they would be transformed a second time.
        painter->setWorldTransform(QTransform());
        painter->setOpacity(painter->opacity() * opacity);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    QWidget* view_;
};

// Starts the entrance each time the sheet shows, from the frame time then.
class SheetEntrance : public QObject {
public:
    explicit SheetEntrance(QWidget* sheet) : QObject(sheet), sheet_(sheet) {
        curve_ = MVMotion::sheetInAnimation(false)->curve;
        sheet->installEventFilter(this);
        detail::MVLayerEffect::of(sheet)->setFrame([this] { return frame(); });
        MVAnimationDriver::shared().subscribe(sheet, [this] { return isEntering(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == sheet_ && event->type() == QEvent::Show) {
            // Without animation the start is cleared, so a time left from an earlier showing
            // cannot play on.
            start_ = isAnimated(sheet_) ? std::optional(MVAnimationDriver::shared().now()) : std::nullopt;
            MVAnimationDriver::shared().reconsider();
        }
        return false;
    }

private:
    // Dereferences `start_`, so callers check first that it is set.
    double elapsed() const { return MVAnimationDriver::shared().now() - *start_; }

    bool isEntering() const {
        return start_ && isAnimated(sheet_) && elapsed() < MVMotion::sheetInDuration;
    }

    MVMotion::SheetFrame frame() const {
        if (!start_ || !isAnimated(sheet_)) return {0, 1};
        // With a duration of 0.18, 0.09 seconds elapsed gives 0.5; a paint after the end is held
        // at 1.
        const double progress = std::clamp(elapsed() / MVMotion::sheetInDuration, 0.0, 1.0);
        return MVMotion::sheetEntrance(curve_.valueForProgress(progress), false);
    }

    QWidget* sheet_;
    QEasingCurve curve_;
    std::optional<double> start_;
};

}  // namespace

void mvSkeletonPulse(QWidget* view) {
    // A widget has one effect at most: setting this one deletes any effect the view had.
    view->setGraphicsEffect(new PulseEffect(view));
    MVAnimationDriver::shared().subscribe(view, [view] { return isAnimated(view); });
}

void mvSheetEntrance(QWidget* sheet) {
    mvMarkInWindowSheet(sheet);
    // Owned by the sheet as its QObject parent, so it is deleted with it.
    new SheetEntrance(sheet);
}

}  // namespace mvdesign
