// The settings window's sections over the permissions and the setup
// answers: "Permissions" (Full Disk Access and notifications, each with its
// status, hint and the button that opens its settings, and Check Again)
// and "Setup preferences" (the goals, the cleanup level, the reminder with
// its delivery status, the stale-days choice, Run Setup Again and the
// skipped flag). Both are built once and shown again in place from the
// models on every render of the window, so focus and hover survive a save.
// They edit nothing themselves: every change goes to the models.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "MVCore/foundation/Routes.h"

namespace mvcore {
class LiveAccessModel;
class LivePreferencesController;
class LiveReminderModel;
struct PermissionRow;
}  // namespace mvcore

namespace mvdesign {
class MVButton;
class MVCheckbox;
class MVSegmentedControlWidget;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class SettingsSectionFrame;

// One permission: the title and its status on one line, the hint below it
// when there is one, and the button when the row offers one. `id` makes the
// identifiers "live-settings-permission-<id>-status", "-hint" and "-open".
class SettingsPermissionRowView final : public QWidget {
    Q_OBJECT

public:
    SettingsPermissionRowView(const QString& id, std::function<void()> action, QWidget* parent = nullptr);

    void apply(const mvcore::PermissionRow& row);

    mvdesign::MVText* status() const { return status_; }
    mvdesign::MVText* hint() const { return hint_; }
    mvdesign::MVButton* button() const { return button_; }

private:
    mvdesign::MVText* title_;
    mvdesign::MVText* status_;
    mvdesign::MVText* hint_;
    mvdesign::MVButton* button_;
};

// A checkbox with its caption beside it; a click on the caption toggles
// the box as a click on the box does.
class SettingsCheckboxRow final : public QWidget {
    Q_OBJECT

public:
    SettingsCheckboxRow(const QString& label, std::function<void(bool)> onChange, QWidget* parent = nullptr);

    mvdesign::MVCheckbox* box() const { return box_; }
    bool isOn() const;
    void setOn(bool on);
    void setIsDisabled(bool disabled);
    // What a click does: asks for the other state.
    void toggle();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    mvdesign::MVCheckbox* box_;
    mvdesign::MVText* caption_;
    std::function<void(bool)> onChange_;
};

// "Permissions": shown only when the window has both models.
class SettingsPermissionsSection final : public QWidget {
    Q_OBJECT

public:
    SettingsPermissionsSection(mvcore::LiveAccessModel& access, mvcore::LiveReminderModel& reminders,
                               QWidget* parent = nullptr);

    void render();

    SettingsPermissionRowView* fullDiskAccessRow() const { return fda_; }
    SettingsPermissionRowView* notificationsRow() const { return notifications_; }

private:
    QPointer<mvcore::LiveAccessModel> access_;
    QPointer<mvcore::LiveReminderModel> reminders_;
    SettingsPermissionRowView* fda_;
    SettingsPermissionRowView* notifications_;
};

// "Setup preferences": shown while a snapshot exists.
class SettingsPreferencesSection final : public QWidget {
    Q_OBJECT

public:
    // `reminders` may be null: the disclaimer then stands for the status.
    // `setReminder` saves a frequency and applies it.
    SettingsPreferencesSection(mvcore::LivePreferencesController& controller,
                               mvcore::LiveReminderModel* reminders,
                               std::function<void(mvcore::ReminderFrequency)> setReminder,
                               QWidget* parent = nullptr);

    // Shows the stored values again; every control takes input only while
    // `canEdit`.
    void render(bool canEdit);

    // The frequency the status describes for a stored text: weekly and
    // never as written, monthly for anything else and without a snapshot.
    static mvcore::ReminderFrequency shownFrequency(const std::optional<QString>& stored);
    // "3 days": the number in plain digits whatever the locale.
    static QString staleDaysLabel(int days);

    const std::array<SettingsCheckboxRow*, 6>& goals() const { return goals_; }
    mvdesign::MVSegmentedControlWidget* cleanupPicker() const { return cleanup_; }
    mvdesign::MVSegmentedControlWidget* reminderPicker() const { return reminder_; }
    mvdesign::MVSegmentedControlWidget* stalePicker() const { return stale_; }
    SettingsCheckboxRow* skippedToggle() const { return skipped_; }

private:
    QWidget* pickerRow(const QString& label, mvdesign::MVSegmentedControlWidget* control);

    mvcore::LivePreferencesController& controller_;
    QPointer<mvcore::LiveReminderModel> reminders_;
    std::array<SettingsCheckboxRow*, 6> goals_{};
    mvdesign::MVSegmentedControlWidget* cleanup_ = nullptr;
    mvdesign::MVSegmentedControlWidget* reminder_ = nullptr;
    mvdesign::MVSegmentedControlWidget* stale_ = nullptr;
    std::function<void()> refreshPickers_;
    mvdesign::MVText* reminderStatus_ = nullptr;
    mvdesign::MVButton* openNotifications_ = nullptr;
    mvdesign::MVButton* runSetupAgain_ = nullptr;
    SettingsCheckboxRow* skipped_ = nullptr;
};

}  // namespace mvfeatures
