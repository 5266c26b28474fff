#include "MVCore/view_models/LiveOnboardingFlow.h"

#include <QPointer>

#include "MVCore/preferences/LivePreferencesController.h"

namespace mvcore {

LiveOnboardingFlow::LiveOnboardingFlow(LivePreferencesController& preferences, LiveAccessModel& access,
                                       std::shared_ptr<FolderPicking> folderPicker, UsageDataConsentModel& consent,
                                       ApplyReminder applyReminder, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      access_(access),
      folderPicker_(std::move(folderPicker)),
      consent_(consent),
      applyReminder_(std::move(applyReminder)),
      observation_([this] { emit changed(); }),
      step_(Step::welcome, observation_, [this] { emit stepChanged(); }),
      draft_(std::nullopt, observation_, [this] { emit draftChanged(); }) {}

void LiveOnboardingFlow::getStarted() {
    const ObservationBatch::Scope step = observation_.scope();
    draft_.set(preferences_.setupAnswers().value_or(SetupAnswers::defaults));
    step_.set(Step::setup);
}

void LiveOnboardingFlow::back() {
    const ObservationBatch::Scope step = observation_.scope();
    draft_.set(std::nullopt);
    step_.set(Step::welcome);
}

QCoro::Task<> LiveOnboardingFlow::skip() { return preferences_.completeOnboarding(true); }

}  // namespace mvcore
