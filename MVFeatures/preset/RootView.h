// The entry of the preset interface: what the main window shows over the
// preset store. It picks one screen for the store's route and lays the
// shell around it: the preset sidebar beside it (not on the first-run
// pages), both behind modal backgrounds that are inert exactly while a
// sheet is open. Over them, bottom to top: the toast (never under a sheet or
// the open panel), the sheet host, the drawn open panel on its backdrop
// (which leaves the sidebar and the screen live) and the scan reminder
// (hidden under a sheet, above the open panel).
//
// It also applies the store's theme to the appearance target it is given,
// gives keyboard focus back to the control that opened a sheet one turn
// after the sheet closes (not after a change of route), and lets Escape
// close the open panel or a confirmation through `ShellKeyMonitor`. It
// reads everything from the store's state and changes it only through the
// store's operations; it renders at most once per turn after a change.
//
// Nothing in the application builds it: the preset interface is reached by
// its tests.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "MVCore/foundation/Routes.h"
#include "MVCore/preset/PresetStateValues.h"

class QKeyEvent;
class QMainWindow;
class QVBoxLayout;

namespace mvcore::preset {
struct AppState;
class AppStore;
}  // namespace mvcore::preset

namespace mvfeatures {
class AppearanceTarget;
class ModalBackground;
class SheetBackdrop;
class SheetFocusHost;
class ShellFrame;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class OpenPanelView;
class ReminderNotification;
class SheetHost;
class ShellToast;

// The window's Escape key for the preset store: an application event
// filter that takes Escape pressed with no modifier but the keypad's, only
// in the window named "mv-main-window", and consumes it only when the store
// had something for it to close. It holds the store weakly: once the store
// is gone every key passes.
class ShellKeyMonitor final : public QObject {
    Q_OBJECT

public:
    explicit ShellKeyMonitor(QObject* parent = nullptr);
    ~ShellKeyMonitor() override;

    // Starts filtering the application's keys for `store`; a second install
    // without a `remove` keeps the first.
    void install(mvcore::preset::AppStore& store);
    // Stops filtering; harmless when not installed.
    void remove();
    bool isInstalled() const { return installed_; }

    // Closes the open panel, else a confirm or permanent-deletion sheet;
    // whether it closed something. The progress and result sheets stay.
    static bool handleEscape(mvcore::preset::AppStore& store);
    // Escape with no modifier but the keypad's.
    static bool isPlainEscape(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<mvcore::preset::AppStore> store_;
    bool installed_ = false;
};

namespace ShellTheme {

// The application's appearance for a theme, never persisted: light and
// dark are set, system follows the system. Nothing without a target.
void apply(mvcore::ThemePreference theme, AppearanceTarget* target);

}  // namespace ShellTheme

class RootView final : public QWidget {
    Q_OBJECT

public:
    // Called once per window the root moves into, one turn after the
    // window was styled as the main window.
    using WindowCallback = std::function<void(QMainWindow&)>;

    static constexpr int toastBottom = 68;
    static constexpr int panelTop = 52;
    static constexpr int reminderInset = 12;

    // What one render follows of the state.
    struct Shown {
        mvcore::Route route = mvcore::Route::welcome;
        bool sheet = false;
        bool panel = false;
        std::optional<mvcore::preset::Toast> toast{};
        bool notification = false;
        mvcore::ThemePreference theme = mvcore::ThemePreference::system;

        static Shown of(const mvcore::preset::AppState& state);
        bool showsSidebar() const { return !mvcore::isOnboarding(route); }
        bool operator==(const Shown&) const = default;
    };

    // The store outlives the root.
    explicit RootView(mvcore::preset::AppStore& store, QWidget* parent = nullptr);
    RootView(mvcore::preset::AppStore& store, WindowCallback onWindow, QWidget* parent = nullptr);
    ~RootView() override;

    // The screen of a route, over the store: exactly one per route.
    static QWidget* screen(mvcore::Route route, mvcore::preset::AppStore& store);

    // Where the theme goes; the current one is applied at once. None (the
    // default): the theme is applied nowhere. The target outlives the root.
    void setAppearanceTarget(AppearanceTarget* target);

    const Shown& shown() const { return shown_; }
    ShellFrame* frame() const { return frame_; }
    // Null while the sidebar is not shown.
    ModalBackground* sidebarBackground() const { return sidebarBackground_; }
    ModalBackground* screenBackground() const { return screenBackground_; }
    QWidget* currentScreen() const { return screen_; }
    SheetHost* sheetHost() const { return sheetHost_; }
    // Each null while not shown.
    ShellToast* toast() const { return toast_; }
    SheetBackdrop* panelBackdrop() const { return panelBackdrop_; }
    OpenPanelView* panel() const { return panel_; }
    ReminderNotification* reminder() const { return reminder_; }
    SheetFocusHost& focus() const { return *focus_; }
    ShellKeyMonitor& keys() const { return *keys_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render(const Shown& next);
    void buildFrame(bool showsSidebar);
    QWidget* buildOverlays(QWidget* parent);
    void renderScreen(mvcore::Route route);
    void renderToast(const std::optional<mvcore::preset::Toast>& toast);
    void renderPanel(bool shown);
    void renderReminder(bool shown);
    // Places the overlays and lets clicks through wherever none shows.
    void placeOverlays();
    void configureWindow();

    mvcore::preset::AppStore& store_;
    WindowCallback onWindow_;
    AppearanceTarget* appearance_ = nullptr;
    SheetFocusHost* focus_;
    ShellKeyMonitor* keys_;
    QPointer<QMainWindow> configured_;

    Shown shown_;
    bool rendered_ = false;
    QVBoxLayout* layout_;
    ShellFrame* frame_ = nullptr;
    ModalBackground* sidebarBackground_ = nullptr;
    ModalBackground* screenBackground_ = nullptr;
    QWidget* screenSlot_ = nullptr;
    QWidget* screen_ = nullptr;
    QWidget* overlays_ = nullptr;
    SheetHost* sheetHost_ = nullptr;
    ShellToast* toast_ = nullptr;
    SheetBackdrop* panelBackdrop_ = nullptr;
    OpenPanelView* panel_ = nullptr;
    ReminderNotification* reminder_ = nullptr;
};

}  // namespace mvfeatures::preset
