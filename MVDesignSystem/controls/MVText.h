// A line or paragraph of text in a design-system font and colour token: the
// text views of every screen. The text modifiers of the design system are
// its members and chain:
//
//     text->mvText(MVTextStyle::body).mvLineHeight(MVTextStyle::body);
//
// `mvLineHeight` tops the font's natural line height up to size × multiple
// with line spacing between lines and half the extra height above and
// below; `mvCSSLineSpacing` adds the same line spacing and reserves a
// minimum height of size × multiple, the text centred in it.
#pragma once

#include <memory>
#include <optional>

#include <QtGui/QTextLayout>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVPalette.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {

// The colour a container hands to the text views inside it that set none of
// their own, as a table row dims its cells when disabled; `text` unless set.
inline constexpr MVEnvironmentValue<MVColorToken> mvForeground{"mvForeground", MVColorToken::text};

class MVText : public QWidget {
    Q_OBJECT

public:
    explicit MVText(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    // A run before the text in a style and colour of its own, followed by
    // one space, so that a title runs on into its message and both wrap as
    // one paragraph. Empty: none.
    MVText& setLead(const QString& lead, MVTextStyle style, MVColorToken color);
    // A lead in the text's own font at another weight, as a sentence set in
    // bold before the rest of its note.
    MVText& setLead(const QString& lead, QFont::Weight weight, MVColorToken color);
    QString lead() const { return lead_; }
    // What is shown: the lead, a space and the text; or only the text.
    QString paragraph() const;
    // The paragraph as drawn in the current width: on one line, cut with an
    // ellipsis when it does not fit, unless it wraps.
    QString shownText() const;

    // The style's font; `numeric` asks for digits of one width, so that
    // figures line up in columns and do not jitter as they change.
    MVText& mvText(MVTextStyle style, bool numeric = false);
    // Digits of one width in whatever font the text has (its surrounding
    // font, unless a style set one).
    MVText& setNumeric(bool numeric);
    MVText& mvLineHeight(MVTextStyle style, bool monospaced = false);
    MVText& mvLineHeight(int size, QFont::Weight weight, bool monospaced, double multiple);
    // mvText, then mvLineHeight with the style.
    MVText& mvCSSText(MVTextStyle style, bool numeric = false);
    // The system font of the size and weight, then mvLineHeight with 1.35.
    MVText& mvCSSText(int size, QFont::Weight weight);
    MVText& mvCSSLineSpacing(int size, QFont::Weight weight, bool monospaced, double multiple);
    // mvText, then mvCSSLineSpacing with the style and 1.35.
    MVText& mvCSSTextStyle(MVTextStyle style, bool numeric = false);
    // The system font of the size and weight, then mvCSSLineSpacing with 1.35.
    MVText& mvCSSTextStyle(int size, QFont::Weight weight);

    // The colour token the text draws in: its own when set, else the
    // foreground of its environment.
    MVText& setColor(MVColorToken color);
    MVColorToken color() const { return color_.value_or(mvForeground(this)); }
    // A colour given as a value rather than a token (a caller's own text
    // colour); it wins over the token while set.
    MVText& setColor(const MVPaletteColor& color);
    // The colour the text draws in now.
    QColor drawnColor() const;
    // Wrapping onto as many lines as needed, between words, and inside a
    // word that alone is wider than the line; otherwise one line, cut with
    // an ellipsis when it does not fit. A wrapping text takes the height of
    // its lines in a layout: a vertical policy that cannot grow (Fixed, the
    // default, or Maximum) becomes Minimum while it wraps, and comes back
    // when it stops. A size policy set afterwards must let it grow
    // vertically too, or the layout holds it to one line's height and cuts
    // the lines after the first.
    MVText& setWraps(bool wraps);
    // At most `lines` lines; 0, the default, sets no limit. A limited text
    // wraps, inside a word where the word alone is wider than the line, and
    // a text that needs more lines is cut where the elide mode says, the
    // ellipsis in place of what is left out: at its head, a path keeps its
    // last components. A limited text takes the height of its lines in a
    // layout.
    MVText& setLineLimit(int lines);
    int lineLimit() const { return lineLimit_; }
    // How lines sit across the width: leading, centred or trailing.
    MVText& setLineAlignment(Qt::Alignment alignment);
    // Where a line that does not fit is cut: at its end unless set, else at
    // its head or in its middle (paths keep their last component); digits of
    // one width are cut in the same place.
    MVText& setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return elideMode_; }

    // Whether the user can select the text with the pointer (a drag, a
    // double click for a word) and copy it with Ctrl+C; Ctrl+A selects it
    // all. A selectable text takes focus by click only.
    MVText& setSelectable(bool selectable);
    bool isSelectable() const { return selectable_; }
    // The selected part of what is shown; empty when nothing is selected.
    QString selectedText() const;
    void selectAll();
    // Puts the selection, or the whole text when nothing is selected, on the
    // clipboard. A selection that takes in the ellipsis of a cut text takes
    // in what the ellipsis stands for: the clipboard never gets the "…".
    void copy() const;

    // The first line's baseline, from the widget's top, as drawn at its
    // current height: for rows that line texts up on their baselines.
    qreal firstBaseline() const;

    // Whether each digit takes the advance of the font's widest digit.
    bool numeric() const { return numeric_; }
    qreal lineSpacing() const { return lineSpacing_; }
    qreal verticalPadding() const { return padding_; }
    qreal minimumLineBoxHeight() const { return minimumHeight_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrapsLines(); }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Lays the text out in `width` (no limit when negative); the text
    // block's height. Lines break between words, and a word wider than a
    // line (a path or a file name has few spaces) inside itself rather than
    // running past the width, where it would be clipped mid-letter.
    // Measuring and drawing both lay out here, so a height for a width
    // holds what is drawn.
    qreal layOut(QTextLayout& layout, qreal width,
                 QTextOption::WrapMode wrapping = QTextOption::WrapAtWordBoundaryOrAnywhere) const;
    qreal blockHeight(qreal textHeight) const;
    // The text as shown on one line of `width`: cut with an ellipsis when it
    // does not fit.
    QString elided(qreal width) const;
    // The text as shown in at most `lineLimit_` lines of `width`.
    QString limited(qreal width) const;
    // The text with `kept` characters left around the ellipsis, at the cut
    // the elide mode asks for; none where the cut would split a surrogate
    // pair.
    std::optional<QString> cutKeeping(const QString& text, qsizetype kept) const;
    // The selected part of the whole text rather than of what is shown.
    QString selectedWhole() const;
    bool wrapsLines() const { return wraps_ || lineLimit_ > 0; }
    void relayout();
    // Where the shown text's layout starts, and the character under a point.
    QPointF layoutOrigin(qreal textHeight) const;
    int characterAt(const QPointF& point) const;

    QString text_;
    QString lead_;
    MVTextStyle leadStyle_ = MVTextStyle::bodyStrong;
    std::optional<QFont::Weight> leadWeight_;
    MVColorToken leadColor_ = MVColorToken::text;
    std::optional<MVColorToken> color_;
    std::optional<MVPaletteColor> paletteColor_;
    bool selectable_ = false;
    // Character positions in the shown text; equal when nothing is selected.
    int anchor_ = 0;
    int cursor_ = 0;
    bool wraps_ = false;
    // The vertical policy that could not grow, which wrapping replaced by
    // Minimum: it comes back when the text stops wrapping.
    std::optional<QSizePolicy::Policy> replacedVertical_;
    int lineLimit_ = 0;
    bool numeric_ = false;
    Qt::Alignment lineAlignment_ = Qt::AlignLeading;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    // The measured sizes, kept until the text or anything that shapes it
    // changes (`relayout`): a layout pass asks a text for them many times.
    mutable std::optional<QSize> measuredSize_;
    mutable std::optional<int> measuredMinimumWidth_;  // of a wrapping text without a line limit
    mutable qreal measuredNaturalWidth_ = 0;  // of the one line `measuredSize_` measured
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
    // The shown text as last painted, laid out for `paintedWidth_` with the
    // lead in `paintedLead_`: a running animation beside it, or a counter
    // next to it, repaints the text many times unchanged. Dropped with the
    // measured sizes, and by anything else that shapes the lines.
    std::unique_ptr<QTextLayout> painted_;
    int paintedWidth_ = -1;
    qreal paintedHeight_ = 0;
    QColor paintedLead_;
    qreal lineSpacing_ = 0;
    qreal padding_ = 0;
    qreal minimumHeight_ = 0;
};

}  // namespace mvdesign
