// The first-run pages of the live application as a flow: which page shows
// and the setup answers being edited. The root view builds one when it is
// first shown and keeps it while it shows; it picks the page from `step`.
// The flow never leaves onboarding by itself: it marks onboarding completed
// in the preferences, and the controller's gate then switches the window to
// the shell.
//
// The asynchronous operations do not guard against each other: a second
// press while a save is pending starts a second call, and each checks its
// own result. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "MVCore/consent/UsageDataScreenModels.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/view_models/AccessViewModels.h"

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

    // The collaborators outlive the flow; `home` is the user's home folder
    // as the platform reports it. It starts at `welcome` without a draft.
    LiveOnboardingFlow(LivePreferencesController& preferences, LiveAccessModel& access,
                       std::shared_ptr<FolderPicking> folderPicker, UsageDataConsentModel& consent,
                       ApplyReminder applyReminder, QString home, QObject* parent = nullptr);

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

    // --- the setup page; each edit does nothing without a draft ---

    // Adds the goal to the draft, or removes it when it is there.
    void toggleGoal(SetupGoal goal);
    void chooseLevel(CleanupLevel level);
    void chooseReminder(ReminderFrequency frequency);
    // Saves the draft without completing onboarding. Only a save that
    // completed (the controller ready with a new snapshot that holds the
    // draft) opens the access page with a fresh access state, and applies
    // the reminder when the user chose one on this page; otherwise the setup
    // page and its draft stay, and the controller's phase tells what failed.
    // The reminder shown before any choice is stored but not applied: no
    // desktop asks before showing notifications, so applying it would turn
    // on a reminder nobody chose.
    QCoro::Task<> continueFromSetup();

    // --- the access page ---

    // The picked folders become the remembered roots, as chosen folders; the
    // controller reports its own refusals. Nothing without a picker.
    QCoro::Task<> chooseFolders();
    // Opens the Full Disk Access pane and waits for the grant.
    void openSystemSettings();
    void recheckAccess();
    void continueFromAccess();
    // The access page's content from the current roots, scan mode and access
    // state.
    LiveOnboardingAccessViewModel accessViewModel() const;

    // --- the usage-data page ---

    // The page's content in English with the consent model's phase.
    LiveAnalyticsStepViewModel analyticsViewModel() const;
    // Grants usage data; onboarding completes only once the grant is saved.
    QCoro::Task<> allowUsageData();
    // Completes onboarding without deciding anything about usage data.
    QCoro::Task<> declineUsageData();
    // Repeats a failed consent save as it was wanted, then completes
    // onboarding once it is saved; nothing unless the consent failed.
    QCoro::Task<> retryUsageData();
    QCoro::Task<> finish();

signals:
    void stepChanged();
    void draftChanged();
    // After every change of an observed field, after its own signal.
    void changed();

private:
    // Applies `edit` to the draft, when there is one.
    void editDraft(const std::function<void(SetupAnswers&)>& edit);

    LivePreferencesController& preferences_;
    // The later pages' collaborators, held from the start so that the root
    // builds the flow once.
    LiveAccessModel& access_;
    std::shared_ptr<FolderPicking> folderPicker_;
    UsageDataConsentModel& consent_;
    ApplyReminder applyReminder_;
    QString home_;
    ObservationBatch observation_;
    ObservedProperty<Step> step_;
    ObservedProperty<std::optional<SetupAnswers>> draft_;
    // The user chose a reminder since the draft was made.
    bool reminderChosen_ = false;
};

}  // namespace mvcore
