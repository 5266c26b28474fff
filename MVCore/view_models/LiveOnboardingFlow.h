// The first-run pages of the live application as a flow: which page shows
// and the setup answers being edited. The root view builds one when it is
// first shown and keeps it while it shows; it picks the page from `step`.
// The flow never leaves onboarding by itself: it marks onboarding completed
// in the preferences, and the controller's gate then switches the window to
// the shell.
//
// This holds the welcome page's part of the flow: getting started, going
// back, resetting and skipping. Main thread only.
#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/foundation/Routes.h"

namespace mvcore {

class FolderPicking;
class LiveAccessModel;
class LivePreferencesController;
class UsageDataConsentModel;

class LiveOnboardingFlow final : public QObject {
    Q_OBJECT

public:
    enum class Step : std::uint8_t { welcome, setup, access, analytics };
    // Applies a reminder frequency to the reminder model; awaited.
    using ApplyReminder = std::function<QCoro::Task<>(ReminderFrequency)>;

    // The collaborators outlive the flow. It starts at `welcome` without a
    // draft.
    LiveOnboardingFlow(LivePreferencesController& preferences, LiveAccessModel& access,
                       std::shared_ptr<FolderPicking> folderPicker, UsageDataConsentModel& consent,
                       ApplyReminder applyReminder, QObject* parent = nullptr);

    Step step() const { return step_.get(); }
    const std::optional<SetupAnswers>& draft() const { return draft_.get(); }

    // The draft becomes the saved setup answers, or the defaults when none
    // are saved, and the setup page shows.
    void getStarted();
    // Drops the draft and goes back to the welcome page, from any page.
    void back();
    // The same as `back`: the root calls it when the gate leaves `welcome`,
    // so a re-run onboarding starts over.
    void reset() { back(); }
    // Completes onboarding as skipped; the page stays as it is.
    QCoro::Task<> skip();

signals:
    void stepChanged();
    void draftChanged();
    // After every change of an observed field, after its own signal.
    void changed();

private:
    LivePreferencesController& preferences_;
    // The later pages' collaborators, held from the start so that the root
    // builds the flow once.
    LiveAccessModel& access_;
    std::shared_ptr<FolderPicking> folderPicker_;
    UsageDataConsentModel& consent_;
    ApplyReminder applyReminder_;
    ObservationBatch observation_;
    ObservedProperty<Step> step_;
    ObservedProperty<std::optional<SetupAnswers>> draft_;
};

}  // namespace mvcore
