// The settings screen of the live application, shown by the shell for the
// settings route. A view over observable models that edits nothing itself:
// the status line of the preferences (not loaded, loading, ready, saving,
// checking saved locations, failed) with Reload Settings, the privacy card,
// and, once a preferences snapshot exists, the appearance choice and the
// background-scan block; then a note and the version line. Every change goes
// through the models.
//
// It renders at most once per turn after any of its models changed, in
// place: the parts that stay keep their widgets, so hover, focus and scroll
// survive a save. Its only state is the path of the exclusion whose removal
// awaits confirmation; the confirmation is a window-modal message box, and
// its opening and closing are reported through `onModalChange`.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/preferences/PreferencesValues.h"
#include "MVCore/view_models/ExclusionRowModel.h"

class QVBoxLayout;

namespace mvcore {
class BackgroundScanCoordinator;
class FolderPicking;
class LiveAccessModel;
class LivePreferencesController;
class LiveReminderModel;
class UsageDataConsentModel;
}  // namespace mvcore

namespace mvdesign {
class MVButton;
}

namespace mvfeatures {

class BackgroundScanSettingsSection;
class PrivacyCardView;
class SettingsAppearanceSection;
class SettingsLocationRow;
class SettingsScopeParts;
class SettingsPermissionsSection;
class SettingsPreferencesSection;

class LiveSettingsView final : public QWidget {
    Q_OBJECT

public:
    // The models outlive the view; the optional ones (null) hide the parts
    // that need them.
    LiveSettingsView(mvcore::LivePreferencesController& controller, bool automaticallyLoad,
                     std::shared_ptr<mvcore::FolderPicking> folderPicker,
                     mvcore::LiveReminderModel* reminders, mvcore::LiveAccessModel* access,
                     mvcore::UsageDataConsentModel* consent,
                     mvcore::BackgroundScanCoordinator* backgroundScans,
                     std::function<void()> cancelBackgroundScan, std::function<void()> onClose,
                     std::function<void(bool)> onModalChange, QWidget* parent = nullptr);
    ~LiveSettingsView() override;

    // The exclusion whose removal awaits confirmation.
    const std::optional<QString>& removal() const { return removal_; }
    // Asks to confirm the removal of a saved exclusion; ignored while a
    // confirmation is pending.
    void requestExclusionRemoval(const QString& path);
    // The open confirmation, or null.
    QMessageBox* confirmation() const { return confirmation_; }
    // The exclusions the last render listed (none before a snapshot).
    std::vector<mvcore::ExclusionRowModel> exclusionRows() const;

    // The theme the appearance choice shows for the stored theme text: the
    // text's theme when it is "light", "dark" or "system", Light otherwise
    // and without a snapshot.
    static mvcore::ThemePreference shownTheme(const std::optional<QString>& stored);

    // Renders now what changed since the last render.
    void render();
    // How many renders ran: for tests that count them.
    int renders() const { return renders_; }

    // Places in the window's order for the sections that need more models
    // (permissions) or the snapshot (setup preferences, scan scope,
    // locations); empty until those sections fill them.
    QVBoxLayout* permissionsPlace() const { return permissionsPlace_; }
    QVBoxLayout* preferencesPlace() const { return preferencesPlace_; }
    QVBoxLayout* scanAreasPlace() const { return scanAreasPlace_; }
    QVBoxLayout* locationsPlace() const { return locationsPlace_; }
    const std::shared_ptr<mvcore::FolderPicking>& folderPicker() const { return folderPicker_; }

    // A saved location's row: the path over the result of the latest check
    // of that kind and path.
    SettingsLocationRow* locationRow(const QString& path, mvcore::LiveLocationCheck::Kind kind,
                                     QWidget* parent = nullptr) const;
    // Saves the frequency, then hands it to the reminder model only when
    // the saved preferences hold it and the window has a reminder model.
    QCoro::Task<> setReminder(mvcore::ReminderFrequency frequency);
    // "Permissions" (null without both the access and the reminder model)
    // and "Setup preferences".
    SettingsPermissionsSection* permissions() const { return permissions_; }
    SettingsPreferencesSection* preferences() const { return preferences_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRender();
    void renderStatus();
    void renderPrivacy();
    void renderSettingGroup();
    QWidget* buildStatus();
    QWidget* buildReloadButton(QWidget* parent);
    void setRemoval(std::optional<QString> path);
    void openConfirmation(const QString& path);
    // Keeps keyboard focus on a control of `part` across a spell of being
    // disabled (a save): disabling moves focus away, enabling brings it back.
    void setPartEnabled(QWidget* part, bool enabled);
    void restoreParkedFocus();
    // The scan scope, remembered folders and exclusions: built once into
    // their places, brought up to date by each render.
    void buildScope();
    QWidget* buildScanAreas();
    void buildLocations();
    void renderScope();
    void renderLocationLines(const QStringList& paths, mvcore::LiveLocationCheck::Kind kind);
    void buildPreferenceSections();
    void renderPreferenceSections();
    void startPermissionsRecheck();

    static QCoro::Task<> loadOnAppearing(std::stop_token token,
                                         QPointer<mvcore::LivePreferencesController> controller);
    static QCoro::Task<> removeThenClear(QPointer<LiveSettingsView> view,
                                         QPointer<mvcore::LivePreferencesController> controller,
                                         QString path);
    static QCoro::Task<> saveReminderThenApply(QPointer<mvcore::LivePreferencesController> controller,
                                               QPointer<mvcore::LiveReminderModel> reminders,
                                               mvcore::ReminderFrequency frequency);
    static QCoro::Task<> recheckOnAppearing(std::stop_token token, QPointer<mvcore::LiveAccessModel> access,
                                            QPointer<mvcore::LiveReminderModel> reminders);

    mvcore::LivePreferencesController& controller_;
    const bool automaticallyLoad_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    QPointer<mvcore::LiveReminderModel> reminders_;
    QPointer<mvcore::LiveAccessModel> access_;
    QPointer<mvcore::UsageDataConsentModel> consent_;
    QPointer<mvcore::BackgroundScanCoordinator> backgroundScans_;
    std::function<void()> cancelBackgroundScan_;
    std::function<void()> onClose_;
    std::function<void(bool)> onModalChange_;

    std::optional<QString> removal_;
    QPointer<QMessageBox> confirmation_;
    mvcore::CancellableTask load_;
    mvcore::CancellableTask recheck_;
    bool renderPending_ = false;
    int renders_ = 0;

    QVBoxLayout* statusPlace_ = nullptr;
    QString statusKey_;
    QPointer<QWidget> status_;
    QPointer<mvdesign::MVButton> reload_;
    QVBoxLayout* permissionsPlace_ = nullptr;
    PrivacyCardView* privacy_ = nullptr;
    QWidget* settingGroup_ = nullptr;
    SettingsAppearanceSection* appearance_ = nullptr;
    BackgroundScanSettingsSection* background_ = nullptr;
    QVBoxLayout* preferencesPlace_ = nullptr;
    QVBoxLayout* scanAreasPlace_ = nullptr;
    QVBoxLayout* locationsPlace_ = nullptr;
    QPointer<QWidget> parkedFocus_;
    // The scrolled page: held at its height while the controller is busy.
    QWidget* content_ = nullptr;
    SettingsScopeParts* scope_ = nullptr;
    SettingsPermissionsSection* permissions_ = nullptr;
    SettingsPreferencesSection* preferences_ = nullptr;
};

}  // namespace mvfeatures
