#include "MVFeatures/preset/RootView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "MVCore/preset/AppStore.h"
#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/kit/SheetFocusHost.h"
#include "MVFeatures/onboarding/AccessScreen.h"
#include "MVFeatures/onboarding/WelcomeScreen.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/preset/AnalysisScreen.h"
#include "MVFeatures/preset/AppsScreen.h"
#include "MVFeatures/preset/CleanupScreen.h"
#include "MVFeatures/preset/DevScreen.h"
#include "MVFeatures/preset/DupsScreen.h"
#include "MVFeatures/preset/HistoryScreen.h"
#include "MVFeatures/preset/LargeScreen.h"
#include "MVFeatures/preset/OpenPanelView.h"
#include "MVFeatures/preset/OverviewScreen.h"
#include "MVFeatures/preset/ReminderNotification.h"
#include "MVFeatures/preset/ScanningScreen.h"
#include "MVFeatures/preset/SettingsScreen.h"
#include "MVFeatures/preset/SetupScreen.h"
#include "MVFeatures/preset/SheetHost.h"
#include "MVFeatures/preset/ShellToast.h"
#include "MVFeatures/preset/Sidebar.h"
#include "MVFeatures/preset/SummaryScreen.h"
#include "MVFeatures/shell/AppAppearance.h"
#include "MVFeatures/shell/ModalBackground.h"
#include "MVFeatures/shell/ShellFrame.h"
#include "MVFeatures/shell/ShellWindow.h"

namespace mvfeatures::preset {

using mvcore::Route;
using mvcore::preset::AppState;
using mvcore::preset::AppStore;
using mvcore::preset::Sheet;

// ---- ShellKeyMonitor

ShellKeyMonitor::ShellKeyMonitor(QObject* parent) : QObject(parent) {}

ShellKeyMonitor::~ShellKeyMonitor() {
    remove();
}

void ShellKeyMonitor::install(AppStore& store) {
    if (installed_) return;
    installed_ = true;
    store_ = &store;
    qApp->installEventFilter(this);
}

void ShellKeyMonitor::remove() {
    if (installed_ && qApp != nullptr) qApp->removeEventFilter(this);
    installed_ = false;
}

bool ShellKeyMonitor::handleEscape(AppStore& store) {
    const AppState& state = store.state();
    if (state.panel) {
        store.closePanel();
        return true;
    }
    if (state.sheet == Sheet::confirm || state.sheet == Sheet::permanent) {
        store.closeSheet();
        return true;
    }
    return false;
}

bool ShellKeyMonitor::isPlainEscape(const QKeyEvent& event) {
    // The keypad flag says where the key is, not what the user holds.
    return event.key() == Qt::Key_Escape && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool ShellKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !store_ || !watched->isWidgetType()) return false;
    if (!isPlainEscape(static_cast<const QKeyEvent&>(*event))) return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (window == nullptr || window->objectName() != QLatin1String(ShellWindow::mainIdentifier)) return false;
    // A key the store has no use for goes on as if never seen: to the
    // focused control and up its parents (each of which comes by here, and
    // finds nothing either).
    return handleEscape(*store_);
}

// ---- ShellTheme

void ShellTheme::apply(mvcore::ThemePreference theme, AppearanceTarget* target) {
    if (target == nullptr) return;
    std::optional<QString> name;
    if (theme == mvcore::ThemePreference::light) name = QStringLiteral("light");
    if (theme == mvcore::ThemePreference::dark) name = QStringLiteral("dark");
    // Not persisted, so the launch hint is never read or written.
    AppearanceHint unused{nullptr};
    AppAppearance::apply(name, *target, unused, false);
}

// ---- RootView

namespace {

// The overlay layer: as large as the content column; it places its own
// children (the root tells it how).
class RootOverlays final : public QWidget {
public:
    RootOverlays(std::function<void()> place, QWidget* parent) : QWidget(parent), place_(std::move(place)) {
        setObjectName(QStringLiteral("preset.overlays"));
    }

protected:
    void resizeEvent(QResizeEvent*) override { place_(); }

private:
    std::function<void()> place_;
};

// The main area of a route without a screen of its own.
QWidget* emptyArea() {
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("preset.empty"));
    return area;
}

}  // namespace

RootView::Shown RootView::Shown::of(const AppState& state) {
    return Shown{
        .route = state.route,
        .sheet = state.sheet.has_value(),
        .panel = state.panel.has_value(),
        .toast = state.visibleToast(),
        .notification = state.notificationVisible(),
        .theme = state.themePreference,
    };
}

QWidget* RootView::screen(Route route, AppStore& store) {
    switch (route) {
        case Route::welcome: return new WelcomeScreen(store);
        case Route::setup: return new SetupScreen(store);
        case Route::access: return new AccessScreen(store);
        case Route::overview: return new OverviewScreen(store);
        case Route::scanning: return new ScanningScreen(store);
        case Route::summary: return new SummaryScreen(store);
        case Route::cleanup: return new CleanupScreen(store);
        case Route::large: return new LargeScreen(store);
        case Route::dups: return new DupsScreen(store);
        case Route::apps: return new AppsScreen(store);
        case Route::dev: return new DevScreen(store);
        case Route::analysis: return new AnalysisScreen(store);
        case Route::history: return new HistoryScreen(store);
        // The preset interface has no Old Files screen.
        case Route::oldFiles: return emptyArea();
        case Route::settings: return new SettingsScreen(store);
    }
    return emptyArea();
}

RootView::RootView(AppStore& store, QWidget* parent) : RootView(store, nullptr, parent) {}

RootView::RootView(AppStore& store, WindowCallback onWindow, QWidget* parent)
    : QWidget(parent),
      store_(store),
      onWindow_(std::move(onWindow)),
      focus_(new SheetFocusHost(this)),
      keys_(new ShellKeyMonitor(this)),
      shown_(Shown::of(store.state())),
      layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("preset.root"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    bindToStore<Shown>(
        this, store, [](const AppStore& from) { return Shown::of(from.state()); },
        [this](const Shown& next) { render(next); });
}

RootView::~RootView() = default;

void RootView::setAppearanceTarget(AppearanceTarget* target) {
    appearance_ = target;
    ShellTheme::apply(shown_.theme, appearance_);
}

void RootView::buildFrame(bool showsSidebar) {
    if (frame_ != nullptr) {
        StoreRenderQueue::stopAll(*frame_);
        detail::discardWidget(frame_);
    }
    sidebarBackground_ = nullptr;
    screen_ = nullptr;
    toast_ = nullptr;
    panelBackdrop_ = nullptr;
    panel_ = nullptr;
    reminder_ = nullptr;
    frame_ = new ShellFrame(
        showsSidebar,
        [this](qreal width, QWidget* parent) {
            sidebarBackground_ = new ModalBackground(new Sidebar(store_, width), parent);
            sidebarBackground_->setInert(shown_.sheet);
            return sidebarBackground_;
        },
        [this](QWidget* parent) {
            screenSlot_ = new QWidget;
            auto* slotLayout = new QVBoxLayout(screenSlot_);
            slotLayout->setContentsMargins(0, 0, 0, 0);
            slotLayout->setSpacing(0);
            screenBackground_ = new ModalBackground(screenSlot_, parent);
            return screenBackground_;
        },
        [this](QWidget* parent) { return buildOverlays(parent); }, this);
    layout_->addWidget(frame_);
    connect(frame_, &ShellFrame::sidebarWidthChanged, this, &RootView::placeOverlays);
    frame_->show();
}

QWidget* RootView::buildOverlays(QWidget* parent) {
    overlays_ = new RootOverlays([this] { placeOverlays(); }, parent);
    sheetHost_ = new SheetHost(store_, overlays_);
    connect(sheetHost_, &SheetLayer::caseChanged, this, &RootView::placeOverlays);
    return overlays_;
}

void RootView::render(const Shown& next) {
    const bool first = !rendered_;
    const Shown previous = std::exchange(shown_, next);
    rendered_ = true;
    if (first || previous.showsSidebar() != next.showsSidebar()) buildFrame(next.showsSidebar());
    if (screen_ == nullptr || previous.route != next.route) {
        // The control that opened a sheet belongs to the screen that left.
        if (!first) focus_->forget();
        renderScreen(next.route);
    }
    // Before the background goes inert: the control the sheet came from
    // still has focus.
    if (!previous.sheet && next.sheet) focus_->sheetOpens(overlays_);
    if (sidebarBackground_ != nullptr) sidebarBackground_->setInert(next.sheet);
    screenBackground_->setInert(next.sheet);
    renderToast(next.toast);
    renderPanel(next.panel);
    renderReminder(next.notification);
    placeOverlays();
    if (first || previous.theme != next.theme) ShellTheme::apply(next.theme, appearance_);
    // Only now is the invoker enabled again; the host still waits a turn.
    if (previous.sheet && !next.sheet) focus_->returnFocus();
}

void RootView::renderScreen(Route route) {
    if (screen_ != nullptr) {
        StoreRenderQueue::stopAll(*screen_);
        detail::discardWidget(screen_);
    }
    screen_ = screen(route, store_);
    screen_->setParent(screenSlot_);
    screenSlot_->layout()->addWidget(screen_);
    screen_->show();
}

void RootView::renderToast(const std::optional<mvcore::preset::Toast>& toast) {
    if (toast_ != nullptr && toast && toast_->toast() == *toast) return;
    if (toast_ != nullptr) detail::discard(toast_);
    if (!toast) return;
    // The floating cards stand beside the overlay layer, not in it: the
    // layer shows only under a sheet or the panel, so clicks beside a card
    // (in its shadow too) reach the screen.
    toast_ = new ShellToast(store_, *toast, overlays_->parentWidget());
    toast_->show();
}

void RootView::renderPanel(bool shown) {
    if (shown == (panelBackdrop_ != nullptr)) return;
    if (!shown) {
        StoreRenderQueue::stopAll(*panelBackdrop_);
        detail::discard(panelBackdrop_);
        panel_ = nullptr;
        return;
    }
    panel_ = new OpenPanelView(store_);
    // The backdrop places what it holds by its size hint; the holder's is
    // the panel's fixed size.
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(panel_);
    panelBackdrop_ = new SheetBackdrop(holder, overlays_);
    panelBackdrop_->setObjectName(QStringLiteral("preset.panel"));
    panelBackdrop_->setTopMargin(panelTop);
    panelBackdrop_->show();
}

void RootView::renderReminder(bool shown) {
    if (shown == (reminder_ != nullptr)) return;
    if (!shown) {
        detail::discard(reminder_);
        return;
    }
    reminder_ = new ReminderNotification(store_, overlays_->parentWidget());
    reminder_->show();
}

void RootView::placeOverlays() {
    if (overlays_ == nullptr || frame_ == nullptr) return;
    const QRect bounds = overlays_->rect();
    sheetHost_->setGeometry(bounds);
    if (panelBackdrop_ != nullptr) panelBackdrop_->setGeometry(bounds);
    // The cards are the layer's siblings, in the same coordinates.
    const QPoint origin = overlays_->pos();
    if (toast_ != nullptr) {
        // Centred over the screen area, beside the sidebar's width.
        const int inset = int(std::lround(frame_->sidebarWidth()));
        const int area = std::max(0, bounds.width() - inset);
        const int width = std::min({toast_->sizeHint().width(), ShellToast::maximumWidth, area});
        const int height =
            toast_->hasHeightForWidth() ? toast_->heightForWidth(width) : toast_->sizeHint().height();
        toast_->setGeometry(
            QRect(inset + (area - width) / 2, bounds.height() - toastBottom - height, width, height)
                .translated(origin));
    }
    if (reminder_ != nullptr) {
        const QSize size = reminder_->sizeHint();
        reminder_->setGeometry(
            QRect(bounds.width() - reminderInset - size.width(), reminderInset, size.width(), size.height())
                .translated(origin));
    }
    // Bottom to top: the toast, the layer with a sheet or the open panel
    // (it covers everything while it shows), the reminder.
    overlays_->setVisible(sheetHost_->caseNumber() != 0 || panelBackdrop_ != nullptr);
    if (toast_ != nullptr) toast_->raise();
    overlays_->raise();
    if (reminder_ != nullptr) reminder_->raise();
}

void RootView::configureWindow() {
    auto* window = qobject_cast<QMainWindow*>(this->window());
    if (window == nullptr || window == configured_) return;
    configured_ = window;
    ShellWindow::style(*window);
    if (!onWindow_) return;
    QTimer::singleShot(0, this, [this, held = QPointer<QMainWindow>(window)] {
        if (held && onWindow_) onWindow_(*held);
    });
}

bool RootView::event(QEvent* event) {
    // Out of a window, the window is forgotten: coming back configures it
    // again.
    if (event->type() == QEvent::ParentChange && window() != configured_) {
        configured_ = nullptr;
        if (isVisible()) configureWindow();
    }
    return QWidget::event(event);
}

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    configureWindow();
    keys_->install(store_);
}

void RootView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    keys_->remove();
}

}  // namespace mvfeatures::preset
