/*
 * Walks the first run from the welcome page through setup and access to the usage-data page,
 * holding the page in `step_` and the answers being edited in `draft_`. Edits go through
 * `editDraft` and reach the preferences only in `continueFromSetup`, which opens the access page
 * once the save is confirmed. Skipping and the usage-data page both end in the controller's
 * `completeOnboarding`. Code that runs after a suspension uses local copies or checks that the
 * flow still exists, since the flow may be destroyed while it waits.
 */
#include "MVCore/view_models/LiveOnboardingFlow.h"

#include <QPointer>

#include <variant>
#include <vector>

#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/preferences/LivePreferencesController.h"

namespace mvcore {

// `step_` and `draft_` are built on `observation_`, so it has to stay declared before them in the
// class: members are initialised in declaration order, not in the order of this list.
LiveOnboardingFlow::LiveOnboardingFlow(LivePreferencesController& preferences, LiveAccessModel& access,
                                       std::shared_ptr<FolderPicking> folderPicker,
                                       UsageDataConsentModel& consent, ApplyReminder applyReminder,
                                       QString home, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      access_(access),
      folderPicker_(std::move(folderPicker)),
      consent_(consent),
      applyReminder_(std::move(applyReminder)),
      home_(std::move(home)),
      observation_([this] { emit changed(); }),
      step_(Step::welcome, observation_, [this] { emit stepChanged(); }),
      draft_(std::nullopt, observation_, [this] { emit draftChanged(); }) {}

void LiveOnboardingFlow::getStarted() {
    // Taken before the first write and held to the end of the method, so that it spans the draft
    // and the step together.
    const ObservationBatch::Scope step = observation_.scope();
    draft_.set(preferences_.setupAnswers().value_or(SetupAnswers::defaults));
    reminderChosen_ = false;
    step_.set(Step::setup);
}

void LiveOnboardingFlow::back() {
    const ObservationBatch::Scope step = observation_.scope();
    draft_.set(std::nullopt);
    reminderChosen_ = false;
    step_.set(Step::welcome);
}

QCoro::Task<> LiveOnboardingFlow::skip() {
    return preferences_.completeOnboarding(true);
}

void LiveOnboardingFlow::editDraft(const std::function<void(SetupAnswers&)>& edit) {
    if (!draft()) return;
    SetupAnswers answers = *draft();
    edit(answers);
    draft_.set(answers);
}

void LiveOnboardingFlow::toggleGoal(SetupGoal goal) {
    editDraft([goal](SetupAnswers& answers) { answers.toggle(goal); });
}

void LiveOnboardingFlow::chooseLevel(CleanupLevel level) {
    editDraft([level](SetupAnswers& answers) { answers.level = level; });
}

void LiveOnboardingFlow::chooseReminder(ReminderFrequency frequency) {
    // Tested here as well as in `editDraft`, so that a call without a draft leaves
    // `reminderChosen_` as it was. Picking the frequency already shown still counts as a choice.
    if (!draft()) return;
    reminderChosen_ = true;
    editDraft([frequency](SetupAnswers& answers) { answers.remind = frequency; });
}

QCoro::Task<> LiveOnboardingFlow::continueFromSetup() {
    if (!draft()) co_return;
    // The answers as they are saved: later edits of the draft while the save
    // runs do not count as saved.
    const SetupAnswers saving = *draft();
    // Copied before the first suspension, because `back` or `getStarted` may clear the field while
    // the save runs.
    const bool reminderChosen = reminderChosen_;
    const QPointer<LiveOnboardingFlow> self(this);
    LivePreferencesController& preferences = preferences_;
    // With no snapshot there is no revision to compare, and any snapshot after the save passes
    // that part of the check. With revision 7 before, a 7 afterwards means nothing was written.
    const std::optional<std::uint64_t> revisionBefore =
        preferences.snapshot() ? std::optional(preferences.snapshot()->revision) : std::nullopt;
    co_await preferences.saveSetup(saving, false);
    if (!self) co_return;
    // A save that wrote nothing (nothing loaded, editing not allowed, a
    // failed write) leaves the revision as it was, or the controller failed.
    const bool saved = std::holds_alternative<PreferencesReady>(preferences.phase()) &&
                       preferences.snapshot() &&
                       (!revisionBefore || preferences.snapshot()->revision != *revisionBefore) &&
                       preferences.setupAnswers() == saving;
    if (!saved) co_return;
    if (applyReminder_ && reminderChosen) {
        // The local copy keeps the callable and its captures alive until the awaited task ends,
        // even when the flow is destroyed meanwhile.
        const ApplyReminder apply = applyReminder_;
        co_await apply(saving.remind);
        if (!self) co_return;
    }
    step_.set(Step::access);
    access_.refresh();
}

QCoro::Task<> LiveOnboardingFlow::chooseFolders() {
    if (!folderPicker_) co_return;
    // The access page reads the new roots through `accessViewModel`.
    static_cast<void>(co_await preferences_.chooseScanFolders(folderPicker_));
}

void LiveOnboardingFlow::openSystemSettings() {
    access_.openSystemSettings();
}

void LiveOnboardingFlow::recheckAccess() {
    access_.refresh();
}

void LiveOnboardingFlow::continueFromAccess() {
    step_.set(Step::analytics);
}

LiveOnboardingAccessViewModel LiveOnboardingFlow::accessViewModel() const {
    const std::optional<mvengine::PreferencesSnapshot>& snapshot = preferences_.snapshot();
    std::vector<QString> roots;
    if (snapshot) {
        for (const mvengine::RememberedLocation& root : snapshot->preferences.roots)
            roots.push_back(QString::fromStdString(root.path));
    }
    // Without a snapshot the page assumes the startup disk; only the mode "custom_folders" turns
    // this off.
    const bool startupDisk = !snapshot || snapshot->preferences.scanMode != "custom_folders";
    LiveOnboardingAccessViewModel model(roots, access_.status(), access_.waitingForSystemSettings(), startupDisk,
                                        home_);
    model.content.refusal = preferences_.locationRefusal();
    return model;
}

LiveAnalyticsStepViewModel LiveOnboardingFlow::analyticsViewModel() const {
    return {ConsentCopy{.language = ConsentLanguage::en}, consent_.phase()};
}

QCoro::Task<> LiveOnboardingFlow::allowUsageData() {
    // Bound before the wait: the controller outlives the flow, so completing onboarding after the
    // grant needs no access to `this`.
    LivePreferencesController& preferences = preferences_;
    if (co_await consent_.grant()) co_await preferences.completeOnboarding(false);
}

QCoro::Task<> LiveOnboardingFlow::declineUsageData() {
    return preferences_.completeOnboarding(false);
}

QCoro::Task<> LiveOnboardingFlow::retryUsageData() {
    const auto* failed = std::get_if<UsageDataConsentModel::Failed>(&consent_.phase());
    if (failed == nullptr) co_return;
    LivePreferencesController& preferences = preferences_;
    bool saved = false;
    // `wantedOn` is read before either call suspends; `failed` points into the consent model's
    // phase, which may be replaced while the save runs.
    if (failed->wantedOn)
        saved = co_await consent_.grant();
    else
        saved = co_await consent_.withdraw();
    if (saved) co_await preferences.completeOnboarding(false);
}

QCoro::Task<> LiveOnboardingFlow::finish() {
    return preferences_.completeOnboarding(false);
}

}  // namespace mvcore
