// The on/off switch: a 32 × 18 capsule track, accent when on, with a round
// 14-pixel knob at the trailing end when on and at the leading end when
// off. It draws no text: its label is its accessible name and its help the
// tooltip; a settings row shows its own text beside it.
//
// It shows its owner's Boolean through a binding and writes the negation on
// a click, Space or the toggle action. A locked switch stays an enabled
// widget with a flag of its own: it takes no focus, ignores clicks, Space
// and the toggle action, draws at 55 % opacity and never shows a ring, and
// still swallows Space should it hold focus.
#pragma once

#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVBinding.h"

class QPainter;

namespace mvdesign {

class MVSwitch : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal knobSize = 14;
    static constexpr qreal knobInset = 2;
    static constexpr qreal ringRadius = 9;
    static constexpr qreal lockedOpacity = 0.55;

    MVSwitch(const QString& label, MVBinding<bool> isOn, bool isLocked = false, const QString& help = {},
             QWidget* parent = nullptr);

    QString label() const { return label_; }
    bool isOn() const { return isOn_; }
    // Shows a value; the binding calls it after each write.
    void setOn(bool isOn);
    bool isLocked() const { return isLocked_; }
    void setIsLocked(bool isLocked);

    // What a click does: nothing when locked, else writes the negation.
    void toggle();
    // Focused as drawn (live or forced), never while locked.
    bool focusShown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void isOnWritten(bool isOn);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void paintSwitch(QPainter& painter) const;

    QString label_;
    bool isOn_ = false;
    bool isLocked_;
};

}  // namespace mvdesign
