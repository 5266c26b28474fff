// The one graphics effect a widget of the design system carries (Qt gives
// a widget at most one): the drop shadow of `mvShadow`, when it has one,
// and the frame of an entrance (moved down by an offset, faded to an
// opacity), when `mvSheetEntrance` gives one. A sheet with a shadow thus
// fades in with its shadow, not inside a second effect.
#pragma once

#include <functional>

#include <QtWidgets/QGraphicsDropShadowEffect>

#include "MVDesignSystem/tokens/MVMotion.h"

namespace mvdesign::detail {

class MVLayerEffect : public QGraphicsDropShadowEffect {
public:
    // The widget's layer effect, made and installed when it has none yet.
    static MVLayerEffect* of(QWidget* target);

    void setShadowShown(bool shown);
    bool shadowShown() const { return shadowShown_; }
    // Asked for the entrance frame at every paint; at rest without one.
    void setFrame(std::function<MVMotion::SheetFrame()> frame);

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    explicit MVLayerEffect(QWidget* target);

    bool shadowShown_ = false;
    std::function<MVMotion::SheetFrame()> frame_;
};

}  // namespace mvdesign::detail
