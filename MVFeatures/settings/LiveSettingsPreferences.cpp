/*
 * Builds and updates the permission and setup preference parts of the settings window. The
 * controls are made once in the constructors; render() then fills them from the access and
 * reminder models and from the controller's snapshot. A user's change goes the other way, as a
 * request to the controller or a model, and is not written into the controls here, so what they
 * show follows the stored values at the next render. A reminder choice takes a longer path through
 * the window, which saves it first and then applies it to the reminder model. Callbacks and
 * coroutines hold the models through QPointer, since either can outlast them.
 */
#include "MVFeatures/settings/LiveSettingsPreferences.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <coroutine>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/RawValues.h"
#include "MVCore/preferences/LivePreferencesController.h"
#include "MVCore/preferences/PreferencesValues.h"
#include "MVCore/preferences/ScanReminders.h"
#include "MVCore/view_models/AccessViewModels.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/settings/LiveSettingsView.h"
#include "MVFeatures/settings/SettingsBlocks.h"
#include "MVFeatures/settings/SettingsFlowLayout.h"

namespace mvfeatures {

using mvcore::CleanupLevel;
using mvcore::ReminderFrequency;
using mvcore::SetupGoal;

namespace {

// The names below are this file's own: the screens build as one unit.
mvdesign::MVText* preferencesText(const QString& text, const QFont& font, mvdesign::MVColorToken color,
                                  QWidget* parent) {
    auto* view = new mvdesign::MVText(text, parent);
    view->setFont(font);
    view->setColor(color);
    return view;
}

mvdesign::MVText* preferencesCaption(const QString& text, QWidget* parent) {
    mvdesign::MVText* view =
        preferencesText(text, mvdesign::MVFont::caption(), mvdesign::MVColorToken::text2, parent);
    view->setWraps(true);
    return view;
}

// The goal's stored text with its first letter capitalised: "Media", "Dups".
QString goalLabel(SetupGoal goal) {
    QString label = mvcore::rawValue(goal);
    // The check comes first because an empty text has no first letter to write to.
    if (!label.isEmpty()) label[0] = label[0].toUpper();
    return label;
}

// Access first, synchronously; then the notification permission, which the
// centre answers later.
QCoro::Task<> recheckPermissions(QPointer<mvcore::LiveAccessModel> access,
                                 QPointer<mvcore::LiveReminderModel> reminders) {
    // Both pointers are parameters by value, so they live in the coroutine's own frame, and each
    // is tested right before its use. A missing access model does not stop the reminder refresh.
    if (access) access->refresh();
    if (reminders) co_await reminders->refresh();
}

}  // namespace

// --- the permission row ---

SettingsPermissionRowView::SettingsPermissionRowView(const QString& id, std::function<void()> action,
                                                     QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    title_ = preferencesText({}, mvdesign::MVFont::bodyStrong(), mvdesign::MVColorToken::text, this);
    status_ = preferencesText({}, mvdesign::MVFont::body(), mvdesign::MVColorToken::text2, this);
    // The id is the middle part of the row's object names: "fda" gives
    // "live-settings-permission-fda-status", and the hint and button names are formed the same
    // way.
    status_->setObjectName(QStringLiteral("live-settings-permission-") + id + QStringLiteral("-status"));
    line->addWidget(title_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addWidget(status_, 0, Qt::AlignVCenter);
    stack->addLayout(line);
    hint_ = preferencesCaption({}, this);
    hint_->setObjectName(QStringLiteral("live-settings-permission-") + id + QStringLiteral("-hint"));
    stack->addWidget(hint_);
    button_ =
        settingsButton({}, QStringLiteral("live-settings-permission-") + id + QStringLiteral("-open"), this);
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    stack->addWidget(button_, 0, Qt::AlignLeft);
}

// Fills the row, which the constructor leaves without texts, and can run again with new values. A
// missing hint or action title empties and hides its widget, so such a row shrinks to the title
// line.
void SettingsPermissionRowView::apply(const mvcore::PermissionRow& row) {
    title_->setText(row.title);
    // One element for the row whose parts stay reachable one by one.
    mvAccessibilityContainer(this, row.title);
    status_->setText(row.status);
    status_->setColor(row.isOK ? mvdesign::MVColorToken::text2 : mvdesign::MVColorToken::warn);
    hint_->setText(row.hint.value_or(QString()));
    hint_->setVisible(row.hint.has_value());
    button_->setText(row.actionTitle.value_or(QString()));
    button_->setVisible(row.actionTitle.has_value());
}

// --- the labelled checkbox ---

SettingsCheckboxRow::SettingsCheckboxRow(const QString& label, std::function<void(bool)> onChange,
                                         QWidget* parent)
    : QWidget(parent), onChange_(std::move(onChange)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // The box reports its click to toggle(), as does a release on the caption, so both ways pass
    // the same checks.
    box_ = new mvdesign::MVCheckbox(
        mvdesign::MVCheckState::off, label, false, {}, [this] { toggle(); }, this);
    caption_ = preferencesText(label, mvdesign::MVFont::body(), mvdesign::MVColorToken::text, this);
    line->addWidget(box_, 0, Qt::AlignVCenter);
    line->addWidget(caption_, 0, Qt::AlignVCenter);
}

// Read from the box itself; the row keeps no second copy that could drift from it.
bool SettingsCheckboxRow::isOn() const {
    return box_->state() == mvdesign::MVCheckState::on;
}

void SettingsCheckboxRow::setOn(bool on) {
    box_->setOn(on);
}

void SettingsCheckboxRow::setIsDisabled(bool disabled) {
    box_->setIsDisabled(disabled);
}

// The box keeps the stored state: it changes when the saved value comes
// back, not on the click.
void SettingsCheckboxRow::toggle() {
    // Both tests are needed. setIsDisabled() marks only the box, so the row still gets mouse
    // events then, while isEnabled() also turns false when a parent widget has been disabled.
    if (box_->isDisabled() || !isEnabled()) return;
    // Passes on the opposite of what is shown: a box that is off asks for true and stays off until
    // setOn() is called with the saved value.
    if (onChange_) onChange_(!isOn());
}

// The caption takes the press, so that its release reaches the row.
void SettingsCheckboxRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsCheckboxRow::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that took the press, even when the pointer has left it.
    // The bounds test lets the user cancel by dragging off the row before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        toggle();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// --- "Permissions" ---

SettingsPermissionsSection::SettingsPermissionsSection(mvcore::LiveAccessModel& access,
                                                       mvcore::LiveReminderModel& reminders, QWidget* parent)
    : QWidget(parent), access_(&access), reminders_(&reminders) {
    auto* frame = new SettingsSectionFrame(QStringLiteral("Permissions"), nullptr, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    QVBoxLayout* rows = frame->contentLayout();

    // Weak copies for the button callbacks, so that a click after a model is gone does nothing.
    const QPointer<mvcore::LiveAccessModel> heldAccess(&access);
    const QPointer<mvcore::LiveReminderModel> heldReminders(&reminders);
    fda_ = new SettingsPermissionRowView(
        QStringLiteral("fda"),
        [heldAccess] {
            if (heldAccess) heldAccess->openSystemSettings();
        },
        frame);
    notifications_ = new SettingsPermissionRowView(
        QStringLiteral("notifications"),
        [heldAccess, heldReminders] {
            // Opening the notification settings needs both models, because the view model is built
            // from the pair; it is made for this one call and not kept.
            if (heldAccess && heldReminders) {
                static_cast<void>(
                    mvcore::LivePermissionsViewModel{*heldAccess, *heldReminders}.openNotificationSettings());
            }
        },
        frame);
    rows->addWidget(fda_);
    rows->addWidget(notifications_);
    // Never disabled: each press starts a re-check of its own.
    mvdesign::MVButton* recheck = settingsButton(QStringLiteral("Check Again"),
                                                 QStringLiteral("live-settings-permissions-recheck"), frame);
    // The returned task is dropped on purpose. A QCoro task starts at once, so the access refresh
    // runs within the click and only the reminder refresh is awaited.
    connect(recheck, &QAbstractButton::clicked, this, [heldAccess, heldReminders] {
        static_cast<void>(recheckPermissions(heldAccess, heldReminders));
    });
    rows->addWidget(recheck, 0, Qt::AlignLeft);
    // The rows have no texts until the first render, so it runs here instead of waiting for the
    // window's next one.
    render();
}

void SettingsPermissionsSection::render() {
    // With either model gone, the rows keep what they last showed.
    if (!access_ || !reminders_) return;
    const mvcore::LivePermissionsViewModel model{*access_, *reminders_};
    fda_->apply(model.fullDiskAccess());
    notifications_->apply(model.notifications());
}

// --- "Setup preferences" ---

ReminderFrequency SettingsPreferencesSection::shownFrequency(const std::optional<QString>& stored) {
    // Every other text, and a missing one, counts as monthly: "weekly" gives weekly, while "daily"
    // or no value gives monthly. This choice only feeds the reminder status line; the picker reads
    // the stored text itself.
    if (stored == QStringLiteral("weekly")) return ReminderFrequency::weekly;
    if (stored == QStringLiteral("never")) return ReminderFrequency::never;
    return ReminderFrequency::monthly;
}

QString SettingsPreferencesSection::staleDaysLabel(int days) {
    return QString::number(days) + QStringLiteral(" days");
}

// Builds the controls in their order on screen. The pickers read through bindings to the
// controller's snapshot, the check boxes are set by render(), and a null `reminders` swaps the
// status block for a fixed text.
SettingsPreferencesSection::SettingsPreferencesSection(mvcore::LivePreferencesController& controller,
                                                       mvcore::LiveReminderModel* reminders,
                                                       std::function<void(ReminderFrequency)> setReminder,
                                                       QWidget* parent)
    : QWidget(parent), controller_(controller), reminders_(reminders) {
    auto* frame = new SettingsSectionFrame(QStringLiteral("Setup preferences"), nullptr, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    QVBoxLayout* rows = frame->contentLayout();
    const QPointer<mvcore::LivePreferencesController> held(&controller);
    // Takes a pointer to a member, so one reader serves both text pickers. The fallback is used
    // only while there is no controller or no snapshot; a stored text is returned as it is, even
    // when it matches no option.
    const auto snapshotText = [held](std::string mvengine::Preferences::*field,
                                     const QString& fallback) -> QString {
        if (!held || !held->snapshot()) return fallback;
        return QString::fromStdString((*held->snapshot()).preferences.*field);
    };

    // 1.
    rows->addWidget(preferencesCaption(
        QStringLiteral(
            "These preferences are remembered. They do not authorize removal or change the current scan."),
        frame));

    // 2. The goals wrap onto further rows when the window is narrow.
    auto* goalsHolder = new QWidget(frame);
    auto* flow = new SettingsFlowLayout(8, goalsHolder);
    for (const SetupGoal goal : mvcore::allCases<SetupGoal>()) {
        auto* row = new SettingsCheckboxRow(
            goalLabel(goal),
            [held, goal](bool selected) {
                if (held) static_cast<void>(held->setGoal(goal, selected));
            },
            goalsHolder);
        flow->addWidget(row);
        // The goal's numeric value is its place in goals_, and render() finds the row by the same
        // index. The enumerators must therefore stay within the size of goals_.
        goals_[std::size_t(goal)] = row;
    }
    rows->addWidget(goalsHolder);

    // 3. A stored text that names no option selects none; a tag that names
    // no level is ignored.
    using TextPicker = mvdesign::MVSegmentedControl<QString>;
    // The getter reads the snapshot each time it is called, and the setter only asks the
    // controller to save. A save that is refused thus leaves the getter's answer at the old level.
    auto* cleanup = new TextPicker(
        QStringLiteral("Cleanup preference"),
        {{QStringLiteral("safe"), QStringLiteral("Safe")},
         {QStringLiteral("balanced"), QStringLiteral("Balanced")},
         {QStringLiteral("all"), QStringLiteral("All eligible")}},
        mvdesign::MVBinding<QString>{[snapshotText] {
                                         return snapshotText(&mvengine::Preferences::cleanupLevel,
                                                             QStringLiteral("balanced"));
                                     },
                                     [held](const QString& tag) {
                                         const auto level = mvcore::fromRawValue<CleanupLevel>(tag);
                                         if (level && held) static_cast<void>(held->setCleanupLevel(*level));
                                     }},
        mvdesign::MVSegmentedSize::small);
    cleanup_ = cleanup;
    rows->addWidget(pickerRow(QStringLiteral("Cleanup preference"), cleanup));

    // 4.
    auto* reminder = new TextPicker(
        QStringLiteral("Reminder preference"),
        {{QStringLiteral("weekly"), QStringLiteral("Weekly")},
         {QStringLiteral("monthly"), QStringLiteral("Monthly")},
         {QStringLiteral("never"), QStringLiteral("Never")}},
        mvdesign::MVBinding<QString>{[snapshotText] {
                                         return snapshotText(&mvengine::Preferences::reminder,
                                                             QStringLiteral("monthly"));
                                     },
                                     [setReminder = std::move(setReminder)](const QString& tag) {
                                         const auto frequency = mvcore::fromRawValue<ReminderFrequency>(tag);
                                         if (frequency && setReminder) setReminder(*frequency);
                                     }},
        mvdesign::MVSegmentedSize::small);
    reminder_ = reminder;
    rows->addWidget(pickerRow(QStringLiteral("Reminder preference"), reminder));

    // 5. The reminder status block: the model's status, or the disclaimer
    // when no reminder is ever scheduled.
    if (reminders_) {
        reminderStatus_ = preferencesCaption({}, frame);
        reminderStatus_->setObjectName(QStringLiteral("live-settings-reminder-status"));
        rows->addWidget(reminderStatus_);
        openNotifications_ = settingsButton(QStringLiteral("Open Notification Settings"),
                                            QStringLiteral("live-settings-reminder-open-system"), frame);
        const QPointer<mvcore::LiveReminderModel> model = reminders_;
        connect(openNotifications_, &QAbstractButton::clicked, this, [model] {
            if (model) static_cast<void>(model->openNotificationSettings());
        });
        rows->addWidget(openNotifications_, 0, Qt::AlignLeft);
    } else {
        auto* disclaimer = preferencesCaption(
            QStringLiteral("Reminder preference only. Notifications are not scheduled in this build."),
            frame);
        disclaimer->setObjectName(QStringLiteral("live-settings-reminder-disclaimer"));
        rows->addWidget(disclaimer);
    }

    // 6.
    using DaysPicker = mvdesign::MVSegmentedControl<qint64>;
    std::vector<DaysPicker::Option> days;
    for (const int option : mvcore::SettingsSnapshot::staleDayOptions()) {
        // The value and its caption come from the same number: an option of 30 would be stored as
        // 30 and read "30 days".
        days.push_back({option, staleDaysLabel(option)});
    }
    auto* stale =
        new DaysPicker(QStringLiteral("Results become stale after"), std::move(days),
                       mvdesign::MVBinding<qint64>{[held]() -> qint64 {
                                                       // Shown while no snapshot has been loaded.
                                                       if (!held || !held->snapshot()) return 7;
                                                       return held->snapshot()->preferences.staleDays;
                                                   },
                                                   [held](const qint64& chosen) {
                                                       // The cast back to int loses nothing, since the
                                                       // options offered were ints to begin with.
                                                       if (held)
                                                           static_cast<void>(held->setStaleDays(int(chosen)));
                                                   }},
                       mvdesign::MVSegmentedSize::small);
    stale_ = stale;
    rows->addWidget(pickerRow(QStringLiteral("Results become stale after"), stale));

    // The pickers differ in value type, so one closure keeps their concrete types for render().
    // The plain pointers are sound because the pickers sit inside this section and live as long as
    // it does.
    refreshPickers_ = [cleanup, reminder, stale] {
        cleanup->refresh();
        reminder->refresh();
        stale->refresh();
    };

    // 7. and 8.
    runSetupAgain_ = settingsButton(QStringLiteral("Run Setup Again"),
                                    QStringLiteral("live-settings-run-setup-again"), frame);
    connect(runSetupAgain_, &QAbstractButton::clicked, this, [held] {
        if (held) static_cast<void>(held->rerunOnboarding());
    });
    rows->addWidget(runSetupAgain_, 0, Qt::AlignLeft);
    rows->addWidget(preferencesCaption(
        QStringLiteral("Shows the welcome screen again. Saved preferences and scan folders are kept."),
        frame));

    // 9.
    skipped_ = new SettingsCheckboxRow(
        QStringLiteral("Remember setup as skipped"),
        [held](bool skipped) {
            if (held) static_cast<void>(held->setSkippedSetup(skipped));
        },
        frame);
    rows->addWidget(skipped_, 0, Qt::AlignLeft);
    // Must stay last: render() uses every goal row, skipped_ and refreshPickers_ without testing
    // them, so all of these have to be set by now.
    render(controller_.canEdit());
}

QWidget* SettingsPreferencesSection::pickerRow(const QString& label,
                                               mvdesign::MVSegmentedControlWidget* control) {
    // Made without a parent: the layout the caller adds it to adopts it. The control, also created
    // without a parent, is taken over by the row below.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(preferencesText(label, mvdesign::MVFont::body(), mvdesign::MVColorToken::text, row), 0,
                    Qt::AlignVCenter);
    control->setParent(row);
    line->addWidget(control, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the label and the control stay together on the left.
    line->addStretch(1);
    return row;
}

// Brings the controls in line with the snapshot; with none, the goals and the skipped box are off.
// Only the check boxes are disabled here, and the window applies the same canEdit to the whole
// section after this call.
void SettingsPreferencesSection::render(bool canEdit) {
    const auto& snapshot = controller_.snapshot();
    for (const SetupGoal goal : mvcore::allCases<SetupGoal>()) {
        bool ticked = false;
        if (snapshot) {
            // Copied into a std::string because the stored goals are of that type. The explicit
            // length means the text need not end in a null character.
            const std::string stored(mvcore::rawValue(goal).data(),
                                     std::size_t(mvcore::rawValue(goal).size()));
            // A goal listed twice still ticks its box once, and a stored text that names no goal
            // ticks nothing.
            for (const std::string& chosen : snapshot->preferences.setupGoals)
                ticked = ticked || chosen == stored;
        }
        SettingsCheckboxRow* row = goals_[std::size_t(goal)];
        row->setOn(ticked);
        row->setIsDisabled(!canEdit);
    }
    skipped_->setOn(snapshot && snapshot->preferences.skippedSetup);
    skipped_->setIsDisabled(!canEdit);
    refreshPickers_();

    // The label is missing when the section was built without a reminder model. If the model goes
    // away later, the label exists but keeps its last status.
    if (reminderStatus_ != nullptr && reminders_) {
        const ReminderFrequency frequency = shownFrequency(
            snapshot ? std::optional(QString::fromStdString(snapshot->preferences.reminder)) : std::nullopt);
        const mvcore::ReminderStatus status = reminders_->status(frequency);
        reminderStatus_->setText(status.text);
        reminderStatus_->setColor(status.isDenied ? mvdesign::MVColorToken::danger
                                                  : mvdesign::MVColorToken::text2);
        // The way to the system settings is offered only when the status is denied, together with
        // the danger colour above.
        openNotifications_->setVisible(status.isDenied);
    }
}

// --- the window's side ---

void LiveSettingsView::buildPreferenceSections() {
    // The permissions part needs both models. Without them it is not built, and the render and the
    // re-check below test permissions_ for that reason.
    if (access_ && reminders_) {
        permissions_ = new SettingsPermissionsSection(*access_, *reminders_);
        permissionsPlace_->addWidget(permissions_);
    }
    // The section's callback reaches the window through this weak pointer, so a choice made after
    // the window is gone is dropped.
    const QPointer<LiveSettingsView> view(this);
    preferences_ =
        new SettingsPreferencesSection(controller_, reminders_, [view](ReminderFrequency frequency) {
            if (view) static_cast<void>(view->setReminder(frequency));
        });
    preferencesPlace_->addWidget(preferences_);
}

void LiveSettingsView::renderPreferenceSections() {
    // Comes before the snapshot test because the permission rows depend on the two models and not
    // on the stored preferences.
    if (permissions_ != nullptr) permissions_->render();
    // Until a snapshot exists, the preference controls keep the state their constructor gave them.
    if (!controller_.snapshot()) return;
    preferences_->render(controller_.canEdit());
    setPartEnabled(preferences_, controller_.canEdit());
}

QCoro::Task<> LiveSettingsView::setReminder(ReminderFrequency frequency) {
    // The work is handed weak pointers instead of relying on the window's members, so a save under
    // way can finish after the window has closed.
    return saveReminderThenApply(QPointer<mvcore::LivePreferencesController>(&controller_), reminders_,
                                 frequency);
}

// The schedule never runs ahead of the stored preference: a save that did
// not take (not editable, refused, failed) leaves the reminder as it was.
QCoro::Task<> LiveSettingsView::saveReminderThenApply(QPointer<mvcore::LivePreferencesController> controller,
                                                      QPointer<mvcore::LiveReminderModel> reminders,
                                                      ReminderFrequency frequency) {
    if (!controller) co_return;
    co_await controller->setReminder(frequency);
    // Tested again because the controller may have been destroyed while the save was awaited.
    if (!controller || !controller->snapshot()) co_return;
    // Compares the stored text with the choice. If weekly is chosen and the save is refused with
    // "monthly" stored, the texts differ and nothing is applied. Choosing the frequency already
    // stored passes the test and applies it again.
    if (QString::fromStdString(controller->snapshot()->preferences.reminder) != mvcore::rawValue(frequency)) {
        co_return;
    }
    // The reminder model may have gone away during the save as well; the preference then stays
    // saved without being applied.
    if (!reminders) co_return;
    co_await reminders->apply(frequency);
}

void LiveSettingsView::startPermissionsRecheck() {
    // One automatic re-check at a time: a call while the last is still running does nothing. The
    // Check Again button does not pass through here and is not held back by it.
    if (permissions_ == nullptr || recheck_.isRunning()) return;
    // Kept in a member, so the next call can see whether it is still running. The coroutine gets
    // its own copies of the weak pointers.
    recheck_ = mvcore::CancellableTask::start(&LiveSettingsView::recheckOnAppearing, access_, reminders_);
}

QCoro::Task<> LiveSettingsView::recheckOnAppearing(std::stop_token token,
                                                   QPointer<mvcore::LiveAccessModel> access,
                                                   QPointer<mvcore::LiveReminderModel> reminders) {
    // As a task tied to the view's appearance does, after the view is on
    // screen; at once when the view drops the task first.
    co_await mvcore::nextTurn(token);
    // The stop may have been requested during the wait, and then neither model is refreshed. From
    // here on the token is not looked at again, and only the weak pointers guard the refreshes.
    if (token.stop_requested()) co_return;
    co_await recheckPermissions(access, reminders);
}

}  // namespace mvfeatures
