// Keyboard operation of the controls that open sheets and of the buttons
// inside sheets: a control under `mvKeyboardActivation` is focusable exactly
// while it is active (switched on here and enabled with its whole subtree)
// and runs its action on Space. Space runs it on key-down only, never on an
// auto-repeat, so holding Space opens a sheet once; while inactive, or on a
// repeat, Space travels on to the parents as if the control were not there.
#pragma once

#include <QtCore/QObject>

#include <functional>

class QAbstractButton;

namespace mvfeatures {

class KeyboardActivationModifier final : public QObject {
    Q_OBJECT

public:
    // Made by `mvKeyboardActivation`; a child of the control.
    KeyboardActivationModifier(QAbstractButton* control, bool enabled, std::function<void()> action);

    bool enabled() const { return enabled_; }
    // Switched on here and enabled in its subtree, read now.
    bool active() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateFocusPolicy();

    QAbstractButton* control_;
    bool enabled_;
    std::function<void()> action_;
};

// Applies keyboard activation to a control, replacing any it had. `action`
// is what the control's click does.
KeyboardActivationModifier* mvKeyboardActivation(QAbstractButton* control, bool enabled,
                                                  std::function<void()> action);

}  // namespace mvfeatures
