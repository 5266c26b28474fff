// What the preset first-run pages render: which of welcome, setup and access
// the state shows, the setup page's heading and buttons (other labels when
// the questions are answered again from the settings), the setup form, and
// the access page's folder rows, Full Disk Access state and foot note. The
// setup form and the access content are the values the live onboarding
// renders too; the pages send every choice to the preset store.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/view_models/AccessViewModels.h"
#include "MVCore/view_models/OptionModel.h"
#include "MVCore/view_models/PresentationModels.h"
#include "MVCore/view_models/SetupFormModel.h"

namespace mvcore::preset {

struct OnboardingViewModel {
    bool isWelcome = false;
    bool isSetup = false;
    bool isAccess = false;
    QString stepLabel{};  // the eyebrow above the setup form
    bool showsSkip = false;
    QString backLabel{};
    QString nextLabel{};
    std::vector<GoalModel> goals{};
    std::vector<LevelCardModel> levels{};
    std::vector<OptionModel<ReminderFrequency>> reminds{};
    QString setupNote{};
    std::vector<AccessFolderModel> folders{};
    QString fdaStatus{};
    bool fdaWaiting = false;
    QString fdaIcon{};
    Tone fdaTone = Tone::secondary;
    bool needsFullDiskAccess = true;
    bool showsLimited = true;  // continuing with limited access is offered
    bool continueDisabled = true;
    QString footNote{};

    // Never fails.
    explicit OnboardingViewModel(const AppState& state);

    // The access page's content as the access step view takes it.
    AccessStepContent accessContent() const;

    bool operator==(const OnboardingViewModel&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::OnboardingViewModel> {
    std::size_t operator()(const mvcore::preset::OnboardingViewModel& model) const noexcept;
};
