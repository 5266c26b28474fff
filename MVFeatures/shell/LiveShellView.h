// What the main window shows once onboarding is over: a shell frame with the
// sidebar, the main column (toolbar row, notices and the routed screen) and
// the overlay layer with the operation sheets.
//
// The shell never decides the route: it shows whatever the shell view
// model holds and moves only through `LiveShellViewModel::go`. It renders
// from the store and the view model at most once per turn of the event loop
// after they change; the routed screen, the toolbar and the notices are
// built anew only when what they show changed, so widgets that stay keep
// their hover, focus and scroll. Tab goes down the main column (toolbar,
// notices, screen), then through the sidebar and the sheets.
//
// While a sheet flow is busy or the clear-history question is open the
// sidebar and the main column are inert (disabled and hidden from
// accessibility); the modal depth of the view model follows each sheet one
// for one, Escape goes through the question, the flows and the view model
// in turn, and keyboard focus goes back to the control that opened a sheet
// one turn after it closes (to the nearest control of its screen when that
// one can take focus no more), unless the screen changed meanwhile.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/preferences/PreferencesValues.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/shell/BackgroundScanViews.h"
#include "MVFeatures/shell/ShellStoreCalls.h"
#include "MVFeatures/shell/SidebarChrome.h"

class QShortcut;
class QVBoxLayout;

namespace mvcore {
class AppIconProviding;
class FolderPicking;
class LiveAppStore;
class LiveShellViewModel;
}  // namespace mvcore

namespace mvfeatures {

struct FocusLoss;
class LiveToolbar;
class ModalBackground;
class SheetFocusHost;
class ShellFrame;
class SheetLayer;

class LiveShellView final : public QWidget {
    Q_OBJECT

public:
    // The store and the view model outlive the view; `calls` default to the
    // store's own.
    LiveShellView(mvcore::LiveAppStore& store, mvcore::LiveShellViewModel& shell,
                  std::shared_ptr<mvcore::FolderPicking> folderPicker,
                  std::optional<ShellStoreCalls> calls = std::nullopt, QWidget* parent = nullptr);
    ~LiveShellView() override;

    ShellFrame& frame() const { return *frame_; }
    SheetFocusHost& focus() const { return *focus_; }
    ModalBackground& sidebarBackground() const { return *sidebarBackground_; }
    ModalBackground& columnBackground() const { return *columnBackground_; }
    QWidget& overlayLayer() const { return *overlays_; }
    // The sheet hosts of the cleanup, Empty Trash and uninstall flows, in
    // the overlay layer in this order, built once.
    SheetLayer& cleanupSheetHost() const { return *sheetHosts_[0]; }
    SheetLayer& trashSheetHost() const { return *sheetHosts_[1]; }
    // The layer of the clear-history question, above the hosts.
    SheetLayer& historySheetLayer() const { return *historyLayer_; }
    SheetLayer& uninstallSheetHost() const { return *sheetHosts_[2]; }

    // The icons of the screens that list applications; none (the default)
    // draws their letter tiles. The provider outlives the view.
    void setAppIconProvider(mvcore::AppIconProviding* provider) { appIcons_ = provider; }
    mvcore::AppIconProviding* appIconProvider() const { return appIcons_; }

    bool confirmsHistoryClear() const { return confirmsHistoryClear_; }
    // The interval the background-scan question shows; it reaches the
    // schedule only with the answer.
    mvcore::BackgroundScanInterval backgroundScanInterval() const { return backgroundScanInterval_; }
    // The background-scan question may show now.
    bool showsBackgroundScanPrompt() const;
    // A sheet flow is busy or the clear-history question is open.
    bool isInert() const;

    // Renders now what changed since the last render.
    void render();

    // The clear-history question: opened by the history toolbar and screen,
    // closed by its buttons, Escape or the shell leaving the screen.
    void requestHistoryClear();
    void cancelHistoryClear();
    void confirmHistoryClear();
    // The window's Escape key.
    void handleEscape();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Tab and Backtab inside the shell: along the order of `orderTabChain`.
    bool focusNextPrevChild(bool next) override;

private:
    SidebarChrome::Fields sidebarFields(qreal width) const;
    QWidget* buildSidebar(qreal width, QWidget* parent);
    QWidget* buildColumn(QWidget* parent);
    // Where the focus of a notice's control that went goes: the first
    // control below the notice, else the sidebar's current item; null for
    // a control that is no notice's. The controls below that a save of the
    // settings disables for a moment (the answer to the background-scan
    // question) are not passed over: the column holds the focus until the
    // save has returned and the screens below have followed it.
    QWidget* noticeSuccessor(const FocusLoss& lost);
    // The first control of `below`, else the sidebar's item of the route.
    QWidget* firstControlBelow(const std::vector<QWidget*>& below) const;
    bool settingsBusy() const;
    // Gives the focus the column holds for a notice that went to the first
    // control below it, once the screens have followed the change; to
    // `meanwhile` (the first one when the notice went) if none is left.
    void passNoticeFocusOnceSettled(QWidget* meanwhile = nullptr);
    QWidget* buildOverlays(QWidget* parent);
    // Asks for a render on the next turn, once however often it is asked.
    void scheduleRender();
    // Reactions that follow each change of the store at once.
    void storeChanged();
    void routeChanged();
    void renderToolbar();
    void renderNotices();
    void renderPrompt();
    // The question starts again from the saved interval.
    void reloadBackgroundScanInterval();
    void renderContent();
    void renderOverlays();
    // The overlay layer shows while a host shows a sheet or the question
    // is open.
    void showOverlays();
    // Puts the Tab chain in the order the parts stand on screen: the main
    // column from the toolbar down to the screen, then the sidebar, then
    // the sheets; within each part, the order its layouts read it in.
    // Parts built anew join the chain at its end, so without this a toolbar
    // rebuilt for a new screen would come after the screen, and a screen's
    // status line or list rows after the foot of its page.
    void orderTabChain();
    QWidget* routedContent(mvcore::Route route, const QString& kind);
    QString contentKind() const;

    mvcore::LiveAppStore& store_;
    mvcore::LiveShellViewModel& shell_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    ShellStoreCalls calls_;
    mvcore::AppIconProviding* appIcons_ = nullptr;

    bool confirmsHistoryClear_ = false;
    mvcore::BackgroundScanInterval backgroundScanInterval_ = mvcore::BackgroundScanInterval::everyTwoHours;
    bool renderPending_ = false;
    bool appeared_ = false;
    bool lastSheetBusy_ = false;
    // A sheet closed: focus goes back to its invoker once a render has made
    // the background live again (a disabled control takes no focus).
    bool returnsFocus_ = false;
    int lastScanPhase_ = 0;

    SheetFocusHost* focus_;
    ShellFrame* frame_ = nullptr;
    SidebarChrome* sidebar_ = nullptr;
    ModalBackground* sidebarBackground_ = nullptr;
    ModalBackground* columnBackground_ = nullptr;
    QWidget* overlays_ = nullptr;
    SheetLayer* sheetHosts_[3] = {};
    SheetLayer* historyLayer_ = nullptr;
    QShortcut* escape_ = nullptr;

    // The column's slots, each emptied and refilled as its inputs change.
    QVBoxLayout* column_ = nullptr;
    QWidget* toolbarSlot_ = nullptr;
    QWidget* statusSlot_ = nullptr;
    QWidget* journalSlot_ = nullptr;
    QWidget* accessSlot_ = nullptr;
    QWidget* promptSlot_ = nullptr;
    QPointer<BackgroundScanPromptView> prompt_;
    QWidget* contentSlot_ = nullptr;
    // The focus of a notice that went, held by the content while the
    // settings save, and the slots it goes to then.
    FocusHold noticeFocus_{nullptr};
    std::vector<QWidget*> noticeBelow_;
    QWidget* historySheetSlot_ = nullptr;
    QPointer<QWidget> sheetHostSlot_;
    // What each part shows, as last rendered; nothing rendered yet at first.
    QString toolbarKey_ = unrendered();
    QPointer<LiveToolbar> toolbar_;
    QString journalKey_ = unrendered();
    QString accessKey_ = unrendered();
    QString promptKey_ = unrendered();
    std::optional<BackgroundScanStatusBar::Fields> shownStatus_;
    QPointer<BackgroundScanStatusBar> statusBar_;
    QString contentKey_ = unrendered();
    // The route the content was last built for, and whether the content
    // built last replaced one of the same route (the overview by the scan
    // it started) rather than follow a change of route.
    std::optional<mvcore::Route> contentRoute_;
    bool contentKeptRoute_ = false;
    QString overlayKey_ = unrendered();
    static QString unrendered() { return QStringLiteral("\x01"); }
};

}  // namespace mvfeatures
