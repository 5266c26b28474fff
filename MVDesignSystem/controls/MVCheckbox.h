// The tri-state checkbox: a 14-pixel box that is off, on (a check mark) or
// mixed (a bar), filled with the accent colour when set. It draws no text:
// its label is its accessible name, and screens put a caption beside it.
//
// It never changes its own state. A click, Space while it has focus or the
// toggle action calls `onToggle` (and emits `toggled`), and the owner sets
// the next state; the binding variant writes the negation of its Boolean
// instead. A disabled checkbox stays an enabled widget with a flag of its
// own: it takes no focus, ignores clicks and the toggle action, draws at
// 40 % opacity, and still swallows Space should it hold focus.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <QtWidgets/QWidget>

class QPainter;

#include "MVDesignSystem/controls/MVBinding.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace mvdesign {

enum class MVCheckState : std::uint8_t {
    off,
    on,
    mixed,
};

inline constexpr std::array allCheckStates = {MVCheckState::off, MVCheckState::on, MVCheckState::mixed};

// "off", "on" or "mixed"; also the accessible value.
std::string_view rawValue(MVCheckState state) noexcept;
// Exactly those three spellings.
std::optional<MVCheckState> checkStateFromRawValue(std::string_view rawValue) noexcept;

// Whether the checkboxes of a subtree take keyboard focus; a container that
// moves focus through its rows by itself sets it to false.
inline constexpr MVEnvironmentValue<bool> mvCheckboxFocusable{"mvCheckboxFocusable", true};

class MVCheckbox : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 4;
    static constexpr qreal disabledOpacity = 0.4;

    MVCheckbox(MVCheckState state, const QString& label, bool isDisabled = false, const QString& help = {},
               std::function<void()> onToggle = {}, QWidget* parent = nullptr);
    // On while the binding is true, off while false; a toggle writes the
    // negation.
    MVCheckbox(MVBinding<bool> isOn, const QString& label, bool isDisabled = false, const QString& help = {},
               QWidget* parent = nullptr);

    MVCheckState state() const { return state_; }
    void setState(MVCheckState state);
    // Shows a Boolean: on or off.
    void setOn(bool isOn) { setState(isOn ? MVCheckState::on : MVCheckState::off); }
    QString label() const { return label_; }
    bool isDisabled() const { return isDisabled_; }
    void setIsDisabled(bool isDisabled);

    // The box in `bounds` as `drawing` resolves colours: fill, border and
    // mark, dimmed when disabled; no focus ring. The widget paints itself
    // with it, and an item view's delegate paints a row's box the same way.
    static void paint(QPainter& painter, const QRectF& bounds, MVCheckState state, bool isDisabled,
                      const QWidget* drawing);

    // What a click does: nothing when disabled, else `onToggle`.
    void toggle();
    // Focused as drawn: live, or forced.
    bool focusShown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void toggled();
    // The binding variant's write.
    void isOnWritten(bool isOn);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void updateFocusPolicy();

    MVCheckState state_;
    QString label_;
    bool isDisabled_;
    std::function<void()> onToggle_;
};

}  // namespace mvdesign
