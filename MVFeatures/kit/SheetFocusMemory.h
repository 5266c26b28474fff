// Where keyboard focus stood when a sheet opened, kept so that it can be
// given back when the sheet closes, whichever sheet it is and however it
// closes. The control that had focus (the sheet's opener, marked as an
// invoker or not) gets it back when it can still take it; when it is gone,
// hidden or disabled (a review button after its items left the list), the
// nearest control that can: the closest surviving container of the opener
// is searched first, for a control carrying the opener's identifier (the
// opener as its screen built it anew), then for the Tab stops that stood
// nearest the opener (those before it first, as Shift-Tab would reach
// them; one built anew with its part, by its identifier), then for the
// first of its Tab stops now; so a user lands in the list the action came
// from rather than in the window's first control.
//
// The memory holds weak pointers only: anything it names may go away
// meanwhile. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <utility>
#include <vector>

namespace mvfeatures {

class SheetFocusMemory {
public:
    // Remembers the focused widget when it lies inside `scope` and outside
    // `sheetArea` (where sheets stand; may be null). With nothing focused
    // there, or focus already inside a sheet (one sheet following another),
    // what is held stays. Returns whether a memory is held afterwards.
    bool remember(QWidget* scope, QWidget* sheetArea);
    // The same for `focused`, the control that has focus or just lost it.
    bool remember(QWidget* focused, QWidget* scope, QWidget* sheetArea);
    // A memory was taken (its opener may be gone since).
    bool holds() const { return !scope_.isNull(); }
    void clear();

    // The control the sheet was opened from, while it exists.
    QWidget* opener() const { return opener_.data(); }
    // Whether `widget` can take focus from the keyboard now: shown,
    // enabled, a Tab stop, inside the scope and outside the sheet area.
    bool canTakeFocus(const QWidget* widget) const;
    // Where focus goes back to: the opener when it can take focus, else the
    // nearest control that can; null when none can (the screen left).
    QWidget* target() const;
    // The control built anew in the opener's place, its part rebuilt: the
    // first that can take focus carrying the opener's identifier in its
    // closest surviving container; null when none does, or the opener
    // carries none.
    QWidget* rebuiltOpener() const;
    // Gives `target()` focus, as a move of the program's; returns it.
    QWidget* restore() const;

private:
    // A Tab stop near the opener, with its identifier, which names the one
    // built in its place once it is gone.
    struct Stop {
        QPointer<QWidget> widget;
        QString identifier;
    };

    // The first control inside `container`, in Tab order, that can take
    // focus (and carries `identifier`, when one is given).
    QWidget* firstStopInside(const QWidget* container, const QString& identifier = QString()) const;
    // The nearest of `stops` inside `container` that can take focus, or the
    // one built in the place of one that is gone.
    QWidget* nearestOf(const std::vector<Stop>& stops, const QWidget* container) const;

    QPointer<QWidget> scope_;
    QPointer<QWidget> sheetArea_;
    QPointer<QWidget> opener_;
    QString openerIdentifier_;
    // The opener's containers up to the scope, nearest first.
    std::vector<QPointer<QWidget>> containers_;
    // The Tab stops before and after the opener, nearest first.
    std::vector<Stop> before_;
    std::vector<Stop> after_;
};

// Runs `then` once the event loop has handled what is posted now and what
// that posts in turn: a screen that builds a control anew in this turn adds
// it to a layout, which shows it only a turn later, and a hidden control
// takes no focus. Nothing runs once `context` is gone.
void afterScreensSettle(QObject* context, std::function<void()> then);

// Starts a choice that runs in a window of its own (the folder picker),
// asked from a control of `context`'s window, and gives focus back the way
// a sheet does once the choice has ended and the screens have followed it.
// The store disables the opener while the choice runs, and a disabled
// control hands its focus to the next one, so focus is remembered before
// `start` begins the choice; nothing is given back once `context` is gone.
void keepFocusAcross(QWidget* context, const std::function<QCoro::Task<>()>& start);

// Whether `control` is the opener of a choice `keepFocusAcross` runs, which
// gives it the focus back once the choice has ended: focus it loses
// meanwhile is not handed on to another control (one the page would then
// scroll to) only to come back.
bool opensChoice(const QWidget* control);

// The end of a choice that answers a value, for `keepFocusAcross`; the
// value is left to the choice's own caller.
template <class Answer>
QCoro::Task<> endOf(QCoro::Task<Answer> choice) {
    static_cast<void>(co_await std::move(choice));
}

}  // namespace mvfeatures
