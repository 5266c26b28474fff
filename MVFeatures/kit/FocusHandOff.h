// Where keyboard focus goes when the control that has it is disabled or
// hidden by what it did or what followed: a Scan that starts its scan, a
// Cancel or Refresh that changes places with the other, an Undo whose
// notice closes, a Deselect All that empties the selection, an "Up one
// level" that reaches the top. Qt would hand the focus to the next control
// of the window's chain, which the design system takes back to the window:
// nothing focused, and the next Tab starts at the window's top. A control
// inside an area marked here hands it on within the area instead, once the
// screens have followed the change that took it away (a control they
// enable in the same render can take it then; a key pressed before then
// hands it on first, so that Tab goes on from where the focus went):
// 1. to the control itself, when it can take focus again by then;
//    else, when the part it stood in was built anew (a sidebar, a tab bar,
//    a notice), to the control built in its place: the one carrying its
//    identifier in its closest surviving container;
// 2. else to the control the area's successor names, when it can; one
//    that is shown but not enabled yet (a "Scan" enabled again only once
//    the cancelled scan has wound up) is waited for: the area holds the
//    focus, without a ring, and gives it to the control once it is enabled,
//    unless the focus was moved meanwhile or the control was hidden (a key
//    pressed meanwhile moves it to the nearest control, as in 3, first);
// 3. else to the nearest control of the area that can: in the control's
//    closest surviving container first, the Tab stops that stood nearest
//    it (those before it first, as Shift-Tab would reach them; one built
//    anew, by its identifier), then the first one there.
// Areas nest: an area hidden itself, or with nothing left that can take
// the focus, passes it to the area around it. Nothing is moved when the
// areas are all gone (a screen that was left), when the control stood on a
// sheet's backdrop (the sheet's host gives focus back when it closes), when
// it opened a choice in a window of its own (`keepFocusAcross` gives the
// focus back to it once the choice ends), or when focus was put somewhere
// meanwhile.
//
// The same holds while the window is not active (another window in front,
// a background scan that ends): the hand-on runs as it would have with the
// window active, and the window's return gives the focus to the control it
// chose, never to the one Qt moved it to meanwhile.
//
// The control that takes it gets it as a move of the program's: it shows
// its ring while the window is used by keyboard, as after Tab, and it is
// brought into view as Tab brings a control (`mvScrollIntoView`). Main
// thread only; everything is held weakly.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace mvfeatures {

// The control that lost the focus, as it stood then: the control while it
// exists, and the identifiers of it and its named containers inside the
// area (itself first), which outlive a notice discarded with its buttons.
struct FocusLoss {
    QPointer<QWidget> control;
    QStringList within;

    bool cameFrom(const QString& identifier) const { return within.contains(identifier); }
};

// Names the control that takes the focus that was lost. Null, or a control
// that is hidden, leaves the choice to the nearest one; a control shown
// but disabled gets it once it is enabled. A
// successor may answer a control that holds the focus without a ring until
// what it waits for is drawn (a map whose next level loads), which then
// passes it on.
using FocusSuccessor = std::function<QWidget*(const FocusLoss& lost)>;

// Marks `area` (a screen, a panel, a bar). Without `nearest`, the area
// gives the focus only to the control its successor names, and else passes
// it to the area around it (a slot whose screen is replaced: the nearest
// control of the new screen is no neighbour of the lost one). Marking it
// again replaces how it hands on, but keeps its successor when none is
// given.
void mvKeepFocusWithin(QWidget* area, FocusSuccessor successor = {}, bool nearest = true);

// Brings `control` into view as Tab does: each scrolling page around it,
// the innermost first, scrolls just far enough to show it (with a margin,
// 50 as Tab leaves unless given), and not at all when it shows whole
// already.
void mvScrollIntoView(QWidget* control, int xMargin = 50, int yMargin = 50);

// Gives `control` the focus as a move of the program's (its ring shows
// while the window is used by keyboard) and brings it into view.
void mvGiveFocus(QWidget* control);

// Whether `widget` is shown, enabled and a Tab stop, so that focus given
// to it can be seen and moved on from with the keyboard.
bool mvCanTakeKeyboardFocus(const QWidget* widget);

// The first control inside `container`, in the window's Tab order, that
// can take keyboard focus; null when none can.
QWidget* mvFirstKeyboardStop(const QWidget* container);

// The keyboard's focus held by a part for a control it is still building:
// the next level of a map that loads, the notice that follows a refresh.
// The part itself holds the focus meanwhile (it draws no ring), and gives
// it on once it has built the control; focus the user put elsewhere
// meanwhile stays where it was put. A successor answers `hold()`.
class FocusHold {
public:
    explicit FocusHold(QWidget* part) : part_(part) {}

    // Holds the focus on the part; the part, for a successor to answer.
    QWidget* hold();
    // Whether the part holds the focus still.
    bool holds();
    // Gives a held focus to `next` as the hand-off gives it; null keeps it
    // held.
    void pass(QWidget* next);
    // Holds no more: the part left the screen.
    void release() { held_ = false; }

private:
    QWidget* part_;
    bool held_ = false;
};

}  // namespace mvfeatures
