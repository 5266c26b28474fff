// The text buttons of the design system: one look chosen by kind (primary,
// secondary, destructive) and size (small, regular, large), so every
// screen's buttons share one geometry and one colour scheme.
//
// A button is exactly its size's height and its label's width plus the
// padding; its focus ring and drop shadow are drawn outside it by the
// window's overlay (MVFocusRing.h), the ring only for focus the keyboard
// gave (a clicked button keeps its shadow). A disabled button is a disabled
// widget drawn at 40 % opacity, without ring, shadow or hover.
#pragma once

#include <cstdint>
#include <optional>

#include <QtWidgets/QAbstractButton>

#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvdesign {

class MVHoverTracker;

enum class MVButtonKind : std::uint8_t {
    primary,
    secondary,
    destructive,
};

enum class MVButtonSize : std::uint8_t {
    small,
    regular,
    large,
};

// 22, 24 or 28 pixels.
qreal height(MVButtonSize size) noexcept;

// A kind, a size and, when given, a horizontal padding that replaces the
// table's for every kind.
struct MVButtonStyle {
    MVButtonKind kind = MVButtonKind::secondary;
    MVButtonSize size = MVButtonSize::regular;
    std::optional<qreal> horizontalPadding;

    qreal height() const { return mvdesign::height(size); }
    // 6, or 7 for large.
    qreal cornerRadius() const;
    // 12 for small, else 13.
    int fontSize() const;
    // Medium for primary and destructive, else regular.
    QFont::Weight fontWeight() const;
    qreal padding() const;
    // The ring's gap: 2 for primary, none for the others.
    qreal focusGap() const;

    bool operator==(const MVButtonStyle&) const = default;
};

// The flags a text button draws from.
struct MVButtonState {
    bool hover = false;
    bool pressed = false;
    bool focused = false;
    bool enabled = true;

    bool active() const { return hover || pressed; }
};

class MVButton : public QAbstractButton {
    Q_OBJECT

public:
    MVButton(const QString& text, MVButtonStyle style, QWidget* parent = nullptr);

    MVButtonStyle buttonStyle() const { return style_; }
    void setButtonStyle(MVButtonStyle style);
    // Shows another label. An "&" in it is drawn as it stands: the buttons
    // have no mnemonics, so a label such as "Large & Old Files" never takes
    // Alt and the character after the "&" as a shortcut.
    void setText(const QString& text);

    // What the button draws now: its live flags through the forced state
    // of its environment; hover only while enabled.
    MVButtonState state() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;

    MVButtonStyle style_;
    MVHoverTracker* hover_;
};

// An icon-only tool button: 22 × 22, the icon's glyph at 13 pixels in
// `text2`, a rounded hover fill; its label is its tooltip and accessible
// name, never drawn. No pressed look or dimming of its own. It takes Tab
// focus as any button does, and the ring the platform would draw around it
// then is drawn by the window's overlay: the design system's ring on its
// edge, as a secondary button's, for focus the keyboard gave while it is
// enabled.
class MVIconButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 22;
    static constexpr qreal glyphSize = 13;
    static constexpr qreal cornerRadius = 5;

    MVIconButton(MVIcon icon, const QString& label, QWidget* parent = nullptr);

    MVIcon icon() const { return icon_; }
    QString label() const { return label_; }
    // Hovered as drawn: live, or forced; whether enabled or not.
    bool hoverShown() const;
    // The ring drawn around it: keyboard focus, or forced, while enabled.
    bool focusShown() const;

    QSize sizeHint() const override { return {side, side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MVIcon icon_;
    QString label_;
    MVHoverTracker* hover_;
};

}  // namespace mvdesign
