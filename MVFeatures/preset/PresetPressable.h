// A press target of the preset screens that draws itself or lets its
// children draw: a click or Space presses it, Tab reaches it while it is
// enabled, and while the keyboard holds it the design system's focus ring
// shows around it. The rows, list buttons and sidebar entries of the
// settings screen and of the drawn open panel stand on it.
#pragma once

#include <QAbstractButton>
#include <QScrollArea>

#include <vector>

namespace mvfeatures::preset {

class PresetPressable : public QAbstractButton {
    Q_OBJECT

public:
    explicit PresetPressable(qreal ringRadius, QWidget* parent = nullptr);

    // Whether the ring shows now.
    bool ringShown() const;

protected:
    // Draws nothing: the children are what is seen.
    void paintEvent(QPaintEvent* event) override;
};

// Disables `widget` and draws it at `opacity` while `disabled`; enabled and
// opaque otherwise.
void dimWhileDisabled(QWidget* widget, bool disabled, qreal opacity);

// Puts the controls in this Tab order. Widgets made again on a render join
// the window's focus chain at its end; this puts them back in their place.
void chainTabOrder(const std::vector<QWidget*>& controls);

// The Tab stops within `container` (itself among them when it takes the
// focus), in the window's focus chain order; none for null.
std::vector<QWidget*> tabStopsWithin(QWidget* container);

// A frameless area that scrolls up and down only, over what lies behind it.
// It scrolls to the control the keyboard reaches and is no Tab stop itself.
QScrollArea* verticalScrollArea(QWidget* parent);
// Makes `scroll` such an area.
void scrollVerticallyOverBackground(QScrollArea& scroll);
// Puts `content` in `scroll` with no fill of its own: a scroll area fills
// what it holds in the platform palette's window colour, which is none of
// the theme's, so what lies behind is to show instead.
void setScrolledContent(QScrollArea& scroll, QWidget* content);

}  // namespace mvfeatures::preset
