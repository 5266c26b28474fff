// Two drawing pieces of the second-generation screens for areas drawn in
// their category colours: the diagonal hatch that marks an area as
// different in kind (a locked treemap tile), and the chart slot's colour
// token.
#pragma once

#include <QtWidgets/QWidget>

#include "MVCore/foundation/PresentationValues.h"
#include "MVDesignSystem/tokens/MVColorToken.h"

namespace mvfeatures {

// The design-system token that draws a chart slot: the one of the same raw
// name, so slot `c3` draws in token `c3`.
mvdesign::MVColorToken d2ChartToken(mvcore::ChartColor color);

// Parallel stripes rising at 45 degrees, `period` apart across the stripes
// and `band` thick, stroked once in `color` over `frame`; the first and last
// stripes start outside it, so it is covered corner to corner. Nothing for
// an empty frame, or for a period or band that is not a positive finite
// length (the stripes would never end, or not show).
void paintD2Hatch(QPainter& painter, const QRectF& frame, const QColor& color, qreal period, qreal band);

// A transparent fill of hatch stripes over whatever frame it is given, in
// the token's palette colour as it is: it follows light and dark, but not
// the accessibility adaptations of fills. Decoration only: assistive
// technology does not see it; the view it marks carries the meaning.
class D2Hatch : public QWidget {
    Q_OBJECT

public:
    D2Hatch(mvdesign::MVColorToken token, qreal period, qreal band, QWidget* parent = nullptr);

    mvdesign::MVColorToken token() const { return token_; }
    qreal period() const { return period_; }
    qreal band() const { return band_; }
    void setToken(mvdesign::MVColorToken token);
    void setPeriod(qreal period);
    void setBand(qreal band);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mvdesign::MVColorToken token_;
    qreal period_;
    qreal band_;
};

}  // namespace mvfeatures
