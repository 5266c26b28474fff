/*
 * Builds a setup form from the preset state and keeps the two in step. Each render receives a
 * Shown value: if only the answers differ from the last one, the existing form takes them in
 * place, and if a label or the Skip button differs, a new form replaces it. The form's callbacks
 * go to the store and touch none of this widget's fields.
 */
#include "MVFeatures/preset/SetupScreen.h"

#include <QPointer>
#include <QVBoxLayout>

#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/OnboardingViewModel.h"
#include "MVFeatures/onboarding/SetupForm.h"
#include "MVFeatures/overview/LiveScreenBinding.h"

namespace mvfeatures::preset {

using mvcore::preset::AppStore;

SetupScreen::Shown SetupScreen::Shown::of(const mvcore::preset::AppState& state) {
    const mvcore::preset::OnboardingViewModel model(state);
    // The form shows the state's answers, not the model's lists.
    return Shown{model.stepLabel, model.showsSkip, model.backLabel, model.nextLabel,
                 mvcore::SetupFormModel(mvcore::SetupAnswers{
                     .goals = state.goals, .level = state.level, .remind = state.remind})};
}

SetupScreen::SetupScreen(AppStore& store, QWidget* parent)
    : QWidget(parent), store_(store), shown_(Shown::of(store.state())) {
    setObjectName(QStringLiteral("preset.setup"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bindToStore<Shown>(
        this, store, [](const AppStore& from) { return Shown::of(from.state()); },
        [this](const Shown& shown) { render(shown); });
}

void SetupScreen::render(const Shown& shown) {
    // The constructor has already filled shown_, so its labels can equal the first ones rendered;
    // the null test on form_ makes that first render build a form all the same.
    const bool sameLabels = form_ != nullptr && shown.eyebrow == shown_.eyebrow &&
                            shown.showsSkip == shown_.showsSkip && shown.backLabel == shown_.backLabel &&
                            shown.nextLabel == shown_.nextLabel;
    // Replaced only after the comparison, which needs the previous labels.
    shown_ = shown;
    if (sameLabels) {
        form_->setForm(shown.form);
        return;
    }
    // The callbacks hold a guarded pointer, which turns null when the store is destroyed, where a
    // plain reference would dangle.
    const QPointer<AppStore> held(&store_);
    SetupForm::Actions actions{
        .toggleGoal =
            [held](mvcore::SetupGoal goal) {
                if (held) held->toggleGoal(goal);
            },
        .setLevel =
            [held](mvcore::CleanupLevel level) {
                if (held) held->setLevel(level);
            },
        .setRemind =
            [held](mvcore::ReminderFrequency remind) {
                if (held) held->setRemind(remind);
            },
        .skip =
            [held] {
                if (held) held->skipSetup();
            },
        .back =
            [held] {
                if (held) held->setupBack();
            },
        .next =
            [held] {
                if (held) held->setupNext();
            },
    };
    auto* form = new SetupForm(shown.eyebrow, shown.showsSkip, shown.form, shown.backLabel, shown.nextLabel,
                               std::move(actions), this);
    if (form_ != nullptr) {
        layout()->removeWidget(form_);
        form_->hide();
        // Deletion waits for the event loop, because one of the old form's own handlers may still
        // be running when its replacement is built.
        form_->deleteLater();
    }
    form_ = form;
    layout()->addWidget(form_);
    form_->show();
}

}  // namespace mvfeatures::preset
