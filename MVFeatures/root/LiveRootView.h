// The content of the main window. With a preferences controller in the
// store it shows the plain surface until the saved preferences are known,
// the first-run onboarding until onboarding is completed, and the live shell
// afterwards; without one, the shell at once.
//
// When it is first shown it restores the saved preferences, then the last
// completed scan, then re-arms the scan reminder, and beside that it checks
// the operation journal once. It keeps the shell view model's reachability
// and the store's folder-picker root true exactly while the shell is on
// screen, hands its window to the window configurer once, and passes the
// saved theme to the appearance reconciler whenever it changes. Apart from
// the onboarding flow it holds no state of its own. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "MVCore/foundation/Routes.h"
#include "MVCore/preferences/PreferencesValues.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVFeatures/kit/FocusHandOff.h"

class QMainWindow;
class QStackedLayout;
class QVBoxLayout;

namespace mvcore {
class AppIconProviding;
class FolderPicking;
class LiveOnboardingFlow;
class LiveShellViewModel;
}  // namespace mvcore

namespace mvfeatures {

class FullDiskAccessGuideModifier;
class LiveShellView;
class SetupForm;
class ShellFrame;

// What the root passes to the appearance reconciler: the loaded theme
// (none before a snapshot) and whether the controller failed.
struct AppearanceInput {
    std::optional<QString> theme;
    bool failed = false;

    bool operator==(const AppearanceInput&) const = default;
};

class LiveRootView final : public QWidget {
    Q_OBJECT

public:
    // Called once with the window that hosts the root, after it was styled.
    using WindowConfigurer = std::function<void(QMainWindow&)>;
    // Applies the saved theme to the whole application.
    using AppearanceReconciler = std::function<void(const std::optional<QString>& theme, bool failed)>;
    // Re-arms the scan reminder for the saved frequency; awaited.
    using ReminderSync = std::function<QCoro::Task<>(mvcore::ReminderFrequency)>;

    // What the window shows.
    enum class Content { bareShell, loading, welcome, shell };

    // The store and the view model outlive the root. `pickerOwner` is the
    // identity the store compares with its own picker owner.
    LiveRootView(mvcore::LiveAppStore& store, mvcore::LiveShellViewModel& shell,
                 std::shared_ptr<mvcore::FolderPicking> folderPicker,
                 std::shared_ptr<const mvcore::LiveAppStore::PickerOwner> pickerOwner,
                 WindowConfigurer windowConfigurer, AppearanceReconciler appearanceReconciler,
                 QWidget* parent = nullptr);
    // The same with the store's own picker owner.
    LiveRootView(mvcore::LiveAppStore& store, mvcore::LiveShellViewModel& shell,
                 std::shared_ptr<mvcore::FolderPicking> folderPicker, WindowConfigurer windowConfigurer,
                 AppearanceReconciler appearanceReconciler, QWidget* parent = nullptr);
    ~LiveRootView() override;

    // The reminder model cannot re-arm a reminder yet; the application
    // plugs that in here. Without it the restore's last step does nothing.
    void setReminderSync(ReminderSync sync) { reminderSync_ = std::move(sync); }
    // Opens an address outside the application (the usage-data page's
    // "Learn More"); `QDesktopServices::openUrl` unless one is set.
    using URLOpener = std::function<void(const QUrl&)>;
    void setURLOpener(URLOpener opener) { urlOpener_ = std::move(opener); }
    // The application's icons, handed on to the shell (now and whenever it
    // is built); none draws letter tiles. The provider outlives the root.
    void setAppIconProvider(mvcore::AppIconProviding* provider);

    Content content() const { return content_; }
    // The shell while it shows; none otherwise.
    LiveShellView* shellView() const { return shellView_; }
    // The onboarding flow; none in the bare shell.
    mvcore::LiveOnboardingFlow* flow() const { return flow_.get(); }
    // Opens the Full Disk Access guide while the root is on screen.
    FullDiskAccessGuideModifier* accessGuide() const { return guide_; }

    // The input the reconciler is given for the controller as it stands.
    static AppearanceInput appearanceInput(const mvcore::LivePreferencesController& preferences);
    // The saved reminder text as a frequency: exactly "weekly", "monthly" or
    // "never", nothing otherwise.
    static std::optional<mvcore::ReminderFrequency> savedReminder(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void configureWindow();
    // The controller published a change: the watches, in their order.
    void preferencesChanged();
    // Runs the store's selection refresh in a later turn of the event loop,
    // once for any number of snapshots published before it.
    void scheduleSelectionRefresh();
    void showGate(mvcore::LiveOnboardingGate gate);
    void setReachable(bool reachable);
    void renderOnboarding();
    // The setup page over the flow's draft, which must be there.
    SetupForm* makeSetupForm();
    // Shows the flow's current content on the access or usage-data page in
    // place; whether that page is the one showing.
    bool refreshOnboardingContent();
    QWidget* makeAccessPage();
    QWidget* makeAnalyticsPage();
    void openURL(const QUrl& url);
    void firstAppearance();
    // The first control of what the window shows now (an onboarding page,
    // the shell) that can take the focus; null while none can (a page
    // disabled while its answer is saved).
    QWidget* firstControlShown() const;
    // A page that goes with the focus in it: the root holds the focus, which
    // Qt would leave on the hidden page when nothing else in the window can
    // take it.
    void holdFocusOf(const QWidget* leaving);
    // Gives a focus the root holds to the first control shown, once what was
    // built now is shown.
    void passPageFocus();

    mvcore::LiveAppStore& store_;
    mvcore::LiveShellViewModel& shell_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    std::shared_ptr<const mvcore::LiveAppStore::PickerOwner> pickerOwner_;
    WindowConfigurer windowConfigurer_;
    AppearanceReconciler appearanceReconciler_;
    ReminderSync reminderSync_;
    URLOpener urlOpener_;
    mvcore::AppIconProviding* appIcons_ = nullptr;

    QPointer<mvcore::LivePreferencesController> preferences_;
    std::unique_ptr<mvcore::LiveOnboardingFlow> flow_;

    Content content_ = Content::bareShell;
    bool appeared_ = false;
    bool onScreen_ = false;
    QPointer<QMainWindow> configured_;
    // The watched values as last seen.
    mvcore::LiveOnboardingGate gate_ = mvcore::LiveOnboardingGate::loading;
    // The controller published a new snapshot (it compares them whole).
    bool snapshotMoved_ = false;
    bool selectionRefreshPending_ = false;
    std::optional<AppearanceInput> appearance_;

    FullDiskAccessGuideModifier* guide_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    ShellFrame* welcomePage_ = nullptr;
    QWidget* onboardingHolder_ = nullptr;
    QVBoxLayout* onboardingLayout_ = nullptr;
    QWidget* onboardingPage_ = nullptr;
    LiveShellView* shellView_ = nullptr;
    // A control of a page that went had the focus: the root holds it until
    // the page that follows can take it.
    FocusHold pageFocus_{this};
};

}  // namespace mvfeatures
