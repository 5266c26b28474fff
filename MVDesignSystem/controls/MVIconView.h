// An icon of the set drawn at a size in a token colour: the glyph at 0.82 of
// the square frame, centred. Decorative: it has no accessible interface, so
// assistive technology never reads an icon name; the control or text beside
// it carries the meaning.
#pragma once

#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvdesign {

class MVIconView : public QWidget {
    Q_OBJECT

public:
    // The glyph's pixel size is this share of the frame.
    static constexpr qreal glyphScale = 0.82;

    MVIconView(MVIcon icon, qreal size, MVColorToken color, bool filled = false, QWidget* parent = nullptr);

    MVIcon icon() const { return icon_; }
    qreal iconSize() const { return size_; }
    MVColorToken color() const { return color_; }
    // The filled design of the icon, or its outline where the icon font has
    // one (`symbol(icon, filled)`).
    bool filled() const { return filled_; }
    void setIcon(MVIcon icon);
    void setColor(MVColorToken color);

    // The pixel size the glyph is drawn at: 13.12 in a frame of 16.
    qreal glyphPixelSize() const { return size_ * glyphScale; }

    // Draws an icon's glyph centred in a square frame, at 0.82 of its side.
    static void paint(QPainter& painter, MVIcon icon, const QRectF& frame, const QColor& color, bool filled);
    // The font glyph behind an icon in a design; 0 when the icon font is not
    // installed.
    static quint32 glyphIndex(MVIcon icon, bool filled);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MVIcon icon_;
    qreal size_;
    MVColorToken color_;
    bool filled_;
};

}  // namespace mvdesign
