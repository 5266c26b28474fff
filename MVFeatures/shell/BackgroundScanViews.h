// The shell's two rows about scheduled background scans: the status bar
// below the toolbar, which always says in one line what the schedule does
// (with Settings and, while a background scan runs, Cancel Scan), and the
// one-time question whether to scan in the background, shown after a
// successful scan until the user has answered. Neither keeps state: every
// value comes from the host and every action goes back to it.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "MVCore/preferences/BackgroundScans.h"
#include "MVDesignSystem/controls/MVBinding.h"

namespace mvdesign {
class MVSegmentedControlWidget;
class MVText;
}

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

    BackgroundScanStatusBar(Fields fields, std::function<void()> openSettings, std::function<void()> cancelScan,
                            QWidget* parent = nullptr);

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

class BackgroundScanPromptView final : public QWidget {
    Q_OBJECT

public:
    using Respond = std::function<void(bool enable, mvcore::BackgroundScanInterval interval)>;

    BackgroundScanPromptView(mvdesign::MVBinding<mvcore::BackgroundScanInterval> interval, bool canChangeSchedule,
                             const std::optional<QString>& saveErrorText, Respond respond,
                             QWidget* parent = nullptr);

    // Shows the bound interval again after the host changed it by itself.
    void refreshInterval();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> picker_;
};

}  // namespace mvfeatures
