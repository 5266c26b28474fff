/*
 * Asks for confirmation with two buttons and sends each way of answering through one of two
 * guarded methods. Clicks, keyboard activation and a window-wide Escape end in runCancel or
 * runConfirm, which do nothing once the sheet is retired. The Escape handler keeps one filter on
 * the sheet to learn of Show and Hide, and on these adds or removes a second filter on the
 * application. Permission to confirm is held both in canConfirm_ and in the button's enabled
 * state; setCanConfirm changes the two together.
 */
#include "MVFeatures/sheets/ClearHistorySheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KeyboardActivation.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SheetParts.h"

namespace mvfeatures {

using namespace mvdesign;

namespace clearhistory {

const QString title = QStringLiteral("Clear cleanup history?");
const QString explanation = QStringLiteral(
    "This removes finished cleanup entries from History. Interrupted cleanup entries will be kept. Your "
    "files "
    "and the Trash are not affected.");
const QString warning = QStringLiteral("This can’t be undone.");

constexpr qreal buttonPadding = 12;

// Gives null for an object that is not a widget, such as a QWindow, which lets isOurEscape go on
// to its separate test for windows.
QWidget* windowOf(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window();
    return nullptr;
}

}  // namespace clearhistory

// --- HistoryEscapeKeyHandler ---

HistoryEscapeKeyHandler::HistoryEscapeKeyHandler(QWidget* view, std::function<void()> cancel)
    : QObject(view), view_(view), cancel_(std::move(cancel)) {
    view->installEventFilter(this);
    // A view that is already visible sends no further Show, so the state is read once here.
    follow();
}

HistoryEscapeKeyHandler::~HistoryEscapeKeyHandler() {
    // qApp is null once the application object is gone; there is then no filter to remove.
    if (monitoring_ && qApp != nullptr) qApp->removeEventFilter(this);
}

void HistoryEscapeKeyHandler::follow() {
    // In a window exactly while the view is shown in one.
    const bool inWindow = view_ != nullptr && view_->isVisible();
    // Acts only on a change, so a repeated call installs nothing twice and monitoring_ keeps
    // matching the filter's real state.
    if (inWindow == monitoring_ || qApp == nullptr) return;
    monitoring_ = inWindow;
    if (inWindow) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool HistoryEscapeKeyHandler::isOurEscape(QObject* watched, const QEvent* event) const {
    // The cast is unchecked: callers must pass a ShortcutOverride or KeyPress event, both of which
    // are QKeyEvent.
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape) return false;
    // The keypad's flag says nothing about the user's intent; every other
    // modifier makes it another key. (Qt reports no Caps Lock.)
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (view_ == nullptr || !view_->isVisible()) return false;
    QWidget* ours = view_->window();
    // The application filter sees a key at the QWindow as well as at widgets, so either kind of
    // receiver is matched against the view's own window. Keys for other windows fall through.
    if (QWidget* window = clearhistory::windowOf(watched)) return window == ours;
    if (auto* window = qobject_cast<QWindow*>(watched)) return window == ours->windowHandle();
    return false;
}

bool HistoryEscapeKeyHandler::eventFilter(QObject* watched, QEvent* event) {
    // Qt updates isVisible() before it sends Show or Hide, so follow() reads the new state. The
    // event itself is passed on.
    if (watched == view_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        follow();
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride && isOurEscape(watched, event)) {
        // Taken as a key of the focused control, so that no window shortcut
        // runs on it; the key press that follows cancels.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && isOurEscape(watched, event)) {
        // The sheet can go with the call: keep what is needed first.
        const std::function<void()> cancel = cancel_;
        if (cancel) cancel();
        return true;
    }
    return false;
}

// --- ClearHistorySheet ---

ClearHistorySheet::ClearHistorySheet(std::function<void()> cancel, std::function<void()> confirm,
                                     bool canConfirm, QWidget* parent)
    : OperationSheet(parent),
      cancelAction_(std::move(cancel)),
      confirmAction_(std::move(confirm)),
      canConfirm_(canConfirm) {
    setObjectName(QStringLiteral("live.history.confirmation"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* extra = new SheetText(clearhistory::warning, 13, QFont::DemiBold, MVColor::text());
    extra->setObjectName(QStringLiteral("live.history.warning"));
    stack->addWidget(new SheetHeader(MVIcon::history, MVColorToken::warnBg, MVColorToken::warn,
                                     clearhistory::title, clearhistory::explanation, 4, extra, this));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 16, 20, 16);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new MVButton(
        QStringLiteral("Cancel"),
        MVButtonStyle{MVButtonKind::primary, MVButtonSize::regular, clearhistory::buttonPadding}, this);
    cancel_->setObjectName(QStringLiteral("live.history.cancel"));
    confirm_ = new MVButton(
        QStringLiteral("Clear History"),
        MVButtonStyle{MVButtonKind::destructive, MVButtonSize::regular, clearhistory::buttonPadding}, this);
    confirm_->setObjectName(QStringLiteral("live.history.confirm"));
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    stack->addLayout(buttons);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { runCancel(); });
    connect(confirm_, &QAbstractButton::clicked, this, [this] { runConfirm(); });
    mvKeyboardActivation(cancel_, true, [this] { runCancel(); });
    escape_ = new HistoryEscapeKeyHandler(this, [this] { runCancel(); });
    // Needs both buttons to exist, as it disables one and may focus the other. It also gives the
    // confirm button its keyboard handling.
    setCanConfirm(canConfirm);
    mvAccessibilityContainer(this, clearhistory::title);
}

void ClearHistorySheet::setCanConfirm(bool canConfirm) {
    canConfirm_ = canConfirm;
    // Read before setEnabled, because disabling the button takes its focus and would make this
    // false.
    const bool hadFocus = confirm_->hasFocus();
    confirm_->setEnabled(canConfirm);
    mvKeyboardActivation(confirm_, canConfirm, [this] { runConfirm(); });
    // A disabled button gives up focus; the sheet keeps it.
    if (hadFocus && !canConfirm) cancel_->setFocus(Qt::OtherFocusReason);
}

void ClearHistorySheet::runCancel() {
    if (isRetired()) return;
    if (cancelAction_) cancelAction_();
}

void ClearHistorySheet::runConfirm() {
    // Tests canConfirm_ itself, so a route that does not go through the button's enabled state
    // obeys the same rule.
    if (isRetired() || !canConfirm_) return;
    if (confirmAction_) confirmAction_();
}

QString ClearHistorySheet::label() const {
    return clearhistory::title;
}

QWidget* ClearHistorySheet::focusTarget() const {
    return cancel_;
}

QAbstractButton* ClearHistorySheet::defaultButton() const {
    return cancel_;
}

}  // namespace mvfeatures
