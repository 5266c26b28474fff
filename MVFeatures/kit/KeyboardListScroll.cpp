/*
 * Turns key presses on a scrolling result list into calls on the screen's callbacks. A press is
 * packed into a key input, resolved against the rows, the cursor and the type-to-select buffer,
 * and the resulting action is dispatched by its kind. A move does not write the cursor here: it
 * calls the screen, which is expected to hand the new cursor back through setCursorID, and that
 * call scrolls. Focus is published to the rows as an environment value, and an event filter on the
 * application brings focus to the list on a mouse press.
 */
#include "MVFeatures/kit/KeyboardListScroll.h"

#include <QtCore/QVariant>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

#include "MVCore/foundation/Overloaded.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVFeatures/kit/TableAccessibility.h"

namespace mvfeatures {

namespace {

const QString resultsLabel = QStringLiteral("Results");

}  // namespace

KeyboardListScroll::KeyboardListScroll(std::vector<mvcore::ListNavRow> rows, std::optional<QString> cursor,
                                       std::function<void(const QString&)> onMove,
                                       std::function<void(const QString&)> onToggle,
                                       std::function<void(const QString&)> onOpen,
                                       std::function<void(const std::vector<QString>&)> onSelectAll,
                                       QWidget* content, Clock now, QWidget* parent)
    : QScrollArea(parent),
      rows_(std::move(rows)),
      cursor_(std::move(cursor)),
      onMove_(std::move(onMove)),
      onToggle_(std::move(onToggle)),
      onOpen_(std::move(onOpen)),
      onSelectAll_(std::move(onSelectAll)),
      now_(std::move(now)) {
    installTableAccessibility();
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which matters because the horizontal scroll bar is
    // switched off below.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(resultsLabel);
    // Without content the scroll area stays empty; rowView then finds nothing and a new cursor
    // scrolls nowhere.
    if (content != nullptr) {
        content->setAccessibleName(resultsLabel);
        setWidget(content);
    }
    // Rows draw their own cursor ring, and the list moves focus through its
    // rows itself, so the checkboxes in them never take it.
    mvdesign::mvCheckboxFocusable.set(this, false);
    mvListFocused.set(this, false);
    // A press anywhere in the list gives it focus, and still reaches the row
    // or control under the pointer.
    qApp->installEventFilter(this);
}

mvcore::Date KeyboardListScroll::systemNow() {
    return std::chrono::system_clock::now();
}

void KeyboardListScroll::setCursorID(std::optional<QString> cursor) {
    // Setting the same cursor again returns before the scroll, so a screen that refreshes with an
    // unchanged cursor does not pull the view back from where the user scrolled it.
    if (cursor == cursor_) return;
    cursor_ = std::move(cursor);
    if (cursor_) scrollToCursor();
}

QWidget* KeyboardListScroll::rowView(const QString& id) const {
    if (widget() == nullptr) return nullptr;
    // Searches the whole subtree, not just direct children, on each call, so rows may be rebuilt
    // freely. If two views carry the same id, the first one found wins.
    for (QWidget* each : widget()->findChildren<QWidget*>()) {
        const QVariant named = each->property(navIDProperty);
        if (named.isValid() && named.toString() == id) return each;
    }
    return nullptr;
}

void KeyboardListScroll::scrollToCursor() {
    QWidget* row = rowView(*cursor_);
    if (row == nullptr) return;
    // Rows that were just added or resized may still have stale geometry until the layout runs;
    // activating it now makes the position used by the scroll below current.
    if (widget()->layout() != nullptr) widget()->layout()->activate();
    // Zero margins replace Qt's default of 50 pixels, which would scroll further than the row
    // needs.
    ensureWidgetVisible(row, 0, 0);
}

void KeyboardListScroll::keyPressEvent(QKeyEvent* event) {
    const mvcore::ListKeyInput input =
        mvcore::ListKeyInput::fromQtKey(event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
    // An empty callback becomes a false capability. handle calls the callbacks without testing
    // them, so it relies on resolve not returning an action whose capability is false. onMove has
    // no such flag and must be set.
    const mvcore::ListNavigation::Capabilities capabilities{
        .canToggle = bool(onToggle_), .canOpen = bool(onOpen_), .canSelectAll = bool(onSelectAll_)};
    const mvcore::ListKeyAction action =
        mvcore::ListNavigation::resolve(input, rows_, cursor_, typeSelect_, capabilities, now_());
    // A key that is not the list's goes on to the parents, never to the
    // scroll area's own paging.
    event->setAccepted(handle(action));
}

// Returns whether the key was used, which becomes the event's accepted flag. The callbacks run
// synchronously, so the screen may already have called setCursorID by the time this returns.
bool KeyboardListScroll::handle(const mvcore::ListKeyAction& action) {
    return std::visit(mvcore::Overloaded{
                          [&](const mvcore::ListKeyAction::Move& move) {
                              onMove_(move.id);
                              return true;
                          },
                          [&](const mvcore::ListKeyAction::Toggle& toggle) {
                              onToggle_(toggle.id);
                              return true;
                          },
                          [&](const mvcore::ListKeyAction::Open& open) {
                              onOpen_(open.id);
                              return true;
                          },
                          [&](const mvcore::ListKeyAction::SelectAll& selectAll) {
                              onSelectAll_(selectAll.ids);
                              return true;
                          },
                          [](const mvcore::ListKeyAction::Ignored&) { return false; },
                      },
                      action.value);
}

void KeyboardListScroll::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    mvListFocused.set(this, true);
}

void KeyboardListScroll::focusOutEvent(QFocusEvent* event) {
    QScrollArea::focusOutEvent(event);
    mvListFocused.set(this, false);
}

bool KeyboardListScroll::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the events of the whole application, so the cheap type test comes first, and
    // isWidgetType must precede the cast. The list is compared separately because isAncestorOf
    // does not count a widget as its own ancestor. It also stops at window boundaries, so a press
    // in a popup window opened from a row leaves focus alone.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        (watched == this || isAncestorOf(static_cast<QWidget*>(watched))) && !hasFocus()) {
        setFocus(Qt::MouseFocusReason);
    }
    // The base filter has to run too: QScrollArea watches its content widget through this same
    // function to keep the scroll bars in step with its size.
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace mvfeatures
