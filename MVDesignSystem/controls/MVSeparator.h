// The one-pixel hairline between parts of a view: horizontal (1 high, as
// wide as offered) or vertical (1 wide, as tall as offered), in the adapted
// `sep` colour, or `sepStrong` for a stronger line; under increased
// contrast both become solid lines. Not an accessibility element.
#pragma once

#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVColorToken.h"

namespace mvdesign {

class MVSeparator : public QWidget {
    Q_OBJECT

public:
    explicit MVSeparator(bool strong = false, bool vertical = false, QWidget* parent = nullptr);

    bool strong() const { return strong_; }
    bool vertical() const { return vertical_; }
    MVColorToken token() const { return token(strong_); }
    static MVColorToken token(bool strong) { return strong ? MVColorToken::sepStrong : MVColorToken::sep; }

    // Fills `line` with the separator's colour as the drawing widget sees it,
    // for views that draw a hairline as part of themselves.
    static void paint(QPainter& painter, const QRectF& line, bool strong, const QWidget* drawing);

    QSize sizeHint() const override { return {1, 1}; }
    QSize minimumSizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool strong_;
    bool vertical_;
};

}  // namespace mvdesign
