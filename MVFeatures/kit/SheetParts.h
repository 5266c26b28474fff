// The text pieces sheets are built from: a wrapping paragraph with a line
// height of 1.35 times its size, the header (an icon tile beside the title,
// its explanation and any further content), an information line with an
// info icon, and the small heading above a group. The sheet passes every
// text in, already worded.
#pragma once

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVDesignSystem/tokens/MVPalette.h"

namespace mvfeatures {

// Wraps at the width it is given and takes the height of all its lines.
class SheetText : public mvdesign::MVText {
    Q_OBJECT

public:
    SheetText(const QString& text, int size, QFont::Weight weight, const mvdesign::MVPaletteColor& color,
              QWidget* parent = nullptr);
};

// The 40 × 40 tile is drawn by the header itself, so assistive technology
// never meets it; the title is a heading.
class SheetHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int tileSide = 40;
    static constexpr int padding = 20;
    static constexpr int tileSpacing = 14;

    // `extra` (may be null) goes under the text.
    SheetHeader(mvdesign::MVIcon icon, mvdesign::MVColorToken tileBackground, mvdesign::MVColorToken iconColor,
                const QString& title, const QString& text, qreal gap, QWidget* extra, QWidget* parent = nullptr);

    SheetText* titleView() const { return title_; }
    SheetText* textView() const { return text_; }
    QRectF tileRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mvdesign::MVIcon icon_;
    mvdesign::MVColorToken tileBackground_;
    mvdesign::MVColorToken iconColor_;
    SheetText* title_;
    SheetText* text_;
};

// An info icon and a 12-point line, read as one sentence.
class SheetInfoNote : public QWidget {
    Q_OBJECT

public:
    explicit SheetInfoNote(const QString& text, QWidget* parent = nullptr);
};

// 11-point semibold in `text3`, a heading.
class SheetSectionHeading : public mvdesign::MVText {
    Q_OBJECT

public:
    explicit SheetSectionHeading(const QString& text, QWidget* parent = nullptr);
};

}  // namespace mvfeatures
