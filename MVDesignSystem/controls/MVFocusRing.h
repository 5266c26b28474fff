// Focus rings and control shadows, drawn outside a control by its window's
// one shared overlay so that the control's own size stays exactly its
// design size.
//
// The overlay is a child on top of the window that takes no input. It asks
// each registered control for its decoration whenever it paints, and draws
// for every control shown in the window, back to front: all control
// shadows, then all focus rings, each in that control's theme and
// settings. A decoration lies outside its control, so it is cut only by the
// ancestors that cut what they hold: the viewport of a scroll area, a
// container marked with `mvClipDecorations` and an in-window sheet; a plain
// layout container the control sits flush in does not cut it. It follows
// moves, resizes, scrolling and hiding of the controls and their ancestors,
// and while an in-window sheet shows it draws only for the controls inside
// the sheet.
//
// A ring shows only while the control has keyboard focus that the keyboard
// gave it (`mvHasKeyboardFocus`): a click that focuses a control draws no
// ring. When the focused widget is disabled or hidden, Qt moves focus on to
// the next widget of the chain as a Tab would; that move is not the user's,
// so focus goes back to the window instead and no unrelated control lights
// up; a control disabled with the part it stands in has nowhere to go, and
// Qt leaves nothing focused. While the window is not active Qt moves that
// focus without telling (or, for a hidden control, on the window's return):
// it goes back to the window then too, and a control the program focused
// meanwhile shows its ring once the window is back. The handler set with
// `mvSetFocusHandOff` (MVFocusHandOff.h) is then told, in each case, which
// control lost it and may give it to a control of its choosing; where none
// does, nothing stays focused and the next Tab starts from the window.
#pragma once

#include <functional>

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>

#include "MVDesignSystem/tokens/MVColorToken.h"

class QPainter;
class QWidget;

namespace mvdesign {

// A ring of `width` in `color`, `gap` outside the control's edge; the gap
// between is painted in the `surface` colour. Nothing when not on.
struct MVFocusRingStyle {
    bool isOn = false;
    qreal cornerRadius = 0;
    qreal width = 3;
    MVColorToken color = MVColorToken::focus;
    qreal gap = 0;
};

// A drop shadow of the control's rounded outline, drawn only outside the
// control: blurred by `radius`, moved by `offset`, faded with the control
// by `opacity`.
struct MVControlShadow {
    bool isOn = false;
    qreal cornerRadius = 0;
    MVColorToken color = MVColorToken::controlShadow;
    qreal radius = 0.5;
    QPointF offset{0, 0.5};
    qreal opacity = 1;
};

struct MVControlDecoration {
    MVFocusRingStyle ring;
    MVControlShadow shadow;
};

// Registers the control with its window's overlay (made on first use);
// `decoration` is asked on every paint of the overlay, so it reports the
// control's current state. Once per control.
void mvFocusRing(QWidget* control, std::function<MVControlDecoration()> decoration);
// Repaints the decorations over a registered control after a change the
// overlay does not see by itself (the overlay follows focus, hover,
// enabling, pointer presses, geometry, visibility and the environment).
void mvUpdateDecoration(QWidget* control);
// Marks a widget as a sheet shown inside its window: while it shows, the
// controls outside it are under it and get no decorations, and those inside
// it have theirs cut to it.
void mvMarkInWindowSheet(QWidget* sheet);
// Marks a card that floats over the window's content without blocking it (a
// toast, a notification): the decorations of the controls outside it are
// not drawn over it.
void mvMarkFloatingCard(QWidget* card);
// Marks a container that cuts what it holds to its bounds (a clipping
// frame): the decorations of the controls inside it are cut to it too.
void mvClipDecorations(QWidget* container);

// Whether the control (or its focus proxy) has keyboard focus that came from
// the keyboard: Tab, Backtab or a shortcut, or a move the program made
// while the window was used by keyboard (no pointer press since the last
// key). A pointer press that focuses the control, or one on the focused
// control, makes it false until the next key; a window becoming active again
// gives back what the control had. The rings of the design system show
// while this holds.
bool mvHasKeyboardFocus(const QWidget* control);
// The window's overlay, or null before any control registered in it.
QWidget* mvDecorationOverlay(const QWidget* window);

// Draws a ring around `bounds`: the surface band when the gap is above 0,
// then the ring stroke.
void paintFocusRing(QPainter& painter, const QRectF& bounds, const MVFocusRingStyle& ring, const QColor& band,
                    const QColor& color);

}  // namespace mvdesign
