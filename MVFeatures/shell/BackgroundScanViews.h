// The views of scheduled background scans: the shell's status bar below the
// toolbar, which always says in one line what the schedule does (with
// Settings and, while a background scan runs, Cancel Scan); the one-time
// question whether to scan in the background, shown after a successful scan
// until the user has answered; and the settings window's "Background scans"
// block. None keeps state: every value comes from the host and every action
// goes back to it.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "MVCore/preferences/BackgroundScans.h"
#include "MVDesignSystem/controls/MVBinding.h"

#include "MVDesignSystem/controls/MVText.h"

namespace mvdesign {
class MVButton;
class MVSegmentedControlWidget;
class MVSwitch;
}  // namespace mvdesign

namespace mvfeatures {

class BackgroundScanStatusBar final : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        QString statusText{};
        bool isRunning = false;
        bool canOpenSettings = false;
        bool operator==(const Fields&) const = default;
    };

    BackgroundScanStatusBar(Fields fields, std::function<void()> openSettings,
                            std::function<void()> cancelScan, QWidget* parent = nullptr);

    const Fields& fields() const { return fields_; }
    // Takes new fields in place while the buttons stay the same (the scan
    // runs, or not, as before): the text and the Settings button's enabling
    // change, the row keeps its focus. False, with nothing changed, when
    // the Cancel Scan button would come or go; the bar is then built anew.
    bool apply(const Fields& next);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fields fields_;
    mvdesign::MVText* text_;
    QWidget* settings_;
};

// The interval choices of a schedule, a caption over a segmented picker
// carrying `identifier`.
QWidget* makeBackgroundScanIntervalPicker(mvdesign::MVBinding<mvcore::BackgroundScanInterval> selection,
                                          const QString& identifier, QWidget* parent);

// The line of a failed save of the schedule, in the danger colour. Without
// a message it is hidden, so it takes no space and no spacing in its stack.
class BackgroundScanSaveError final : public mvdesign::MVText {
    Q_OBJECT

public:
    explicit BackgroundScanSaveError(const std::optional<QString>& message, QWidget* parent = nullptr);

    const std::optional<QString>& message() const { return message_; }
    void setMessage(const std::optional<QString>& message);

private:
    std::optional<QString> message_;
};

// The settings window's "Background scans" block: the on/off switch, the
// interval, the schedule's status, three fixed explanations, the last save
// error and, while a background scan runs, Cancel Scan. The switch and the
// picker read their bindings, so after a failed save they still show what
// is stored.
class BackgroundScanSettingsSection final : public QWidget {
    Q_OBJECT

public:
    // What the host passes besides the two bindings and the cancel action.
    struct State {
        bool canChangeSchedule = false;
        QString statusText{};
        bool isRunning = false;
        std::optional<QString> saveErrorText{};
        bool operator==(const State&) const = default;
    };

    BackgroundScanSettingsSection(mvdesign::MVBinding<bool> isEnabled,
                                  mvdesign::MVBinding<mvcore::BackgroundScanInterval> interval, State state,
                                  std::function<void()> cancelScan, QWidget* parent = nullptr);

    const State& state() const { return state_; }
    // Shows new values in place, the bindings read again: the controls stay
    // and keep their focus.
    void apply(const State& next);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void present(const State& state);

    mvdesign::MVBinding<bool> isEnabled_;
    State state_;
    mvdesign::MVSwitch* switch_;
    mvdesign::MVText* switchLabel_;
    QWidget* picker_;
    mvdesign::MVText* status_;
    BackgroundScanSaveError* error_;
    mvdesign::MVText* runningNote_;
    mvdesign::MVButton* cancel_;
};

class BackgroundScanPromptView final : public QWidget {
    Q_OBJECT

public:
    using Respond = std::function<void(bool enable, mvcore::BackgroundScanInterval interval)>;

    BackgroundScanPromptView(mvdesign::MVBinding<mvcore::BackgroundScanInterval> interval,
                             bool canChangeSchedule, const std::optional<QString>& saveErrorText,
                             Respond respond, QWidget* parent = nullptr);

    // Shows the bound interval again after the host changed it by itself.
    void refreshInterval();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> picker_;
};

}  // namespace mvfeatures
