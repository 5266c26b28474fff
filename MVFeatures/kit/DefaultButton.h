// The window's default button: Return and Enter pressed anywhere in the
// button's window click it, once per press (an auto-repeat does nothing),
// and only while it is visible and enabled with all its ancestors, so a
// page shown disabled while its owner is busy ignores them. The button
// keeps its own look. A sheet's own default button goes through the same
// click rule (`clickDefaultButton`).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QAbstractButton;
class QKeyEvent;

namespace mvfeatures {

// Clicks `button` when it is there, shown and enabled (with its ancestors);
// whether it did. The one way Return and Enter act on a default button. A
// destructive button is never given as a default.
bool clickDefaultButton(QAbstractButton* button);

// Whether a key event is Return or Enter without a modifier (the keypad's
// own flag aside).
bool isDefaultButtonKey(const QKeyEvent* key);

class DefaultButtonModifier final : public QObject {
    Q_OBJECT

public:
    // Made by `mvDefaultButton`; a child of the button.
    explicit DefaultButtonModifier(QAbstractButton* button);
    ~DefaultButtonModifier() override;

    QAbstractButton* button() const { return button_.data(); }
    // Whether Return would click the button now.
    bool active() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractButton> button_;
};

// Makes `button` its window's default button for as long as it lives.
DefaultButtonModifier* mvDefaultButton(QAbstractButton* button);

}  // namespace mvfeatures
