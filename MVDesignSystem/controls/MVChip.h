// The chip: a 24-pixel capsule with an icon and a short title, one of a row
// of independent options. It shows the on state its owner passes and never
// flips it itself: a click, Space or the toggle action calls `action`, and
// the owner sets the next state with `setOn`.
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvdesign {

class MVIconView;
class MVText;

class MVChip : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal iconSize = 15;
    static constexpr int spacing = 4;
    static constexpr int leadingPadding = 8;
    static constexpr int trailingPadding = 10;
    static constexpr qreal ringRadius = 12;

    MVChip(MVIcon icon, const QString& title, bool isOn, std::function<void()> action = {},
           QWidget* parent = nullptr);

    QString title() const;
    bool isOn() const { return isOn_; }
    void setOn(bool isOn);

    // Calls `action` and emits `triggered`.
    void trigger();
    bool focusShown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void triggered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void layOut();

    bool isOn_;
    std::function<void()> action_;
    MVIconView* icon_;
    MVText* title_;
};

}  // namespace mvdesign
