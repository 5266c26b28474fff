// The second page of the first run: three optional questions (which kinds
// of files take space, how much to suggest, how often to remind) over a
// form model. The page keeps no answers of its own: it shows the model it
// is given and reports every change through a callback, so a change shows
// only once its owner renders the page again (`setForm`). Rendering a new
// model keeps the page and its controls, so a card keeps keyboard focus and
// the page its scroll position.
#pragma once

#include <QtWidgets/QAbstractButton>

#include <functional>
#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/view_models/SetupFormModel.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"

namespace mvdesign {
class MVRadioCard;
class MVSegmentedControlWidget;
class MVSetupCard;
}  // namespace mvdesign

namespace mvfeatures {

class SetupForm final : public OnboardingPage {
    Q_OBJECT

public:
    static constexpr int pageGap = 28;
    static constexpr int blockSpacing = 10;
    static constexpr int gridSpacing = 8;

    struct Actions {
        std::function<void(mvcore::SetupGoal)> toggleGoal;
        std::function<void(mvcore::CleanupLevel)> setLevel;
        std::function<void(mvcore::ReminderFrequency)> setRemind;
        std::function<void()> skip;
        std::function<void()> back;
        std::function<void()> next;
    };

    // The page is "onboarding.setup".
    SetupForm(QString eyebrow, bool showsSkip, mvcore::SetupFormModel form, QString backLabel,
              QString nextLabel, Actions actions, QWidget* parent = nullptr);

    const mvcore::SetupFormModel& form() const { return form_; }
    // Shows another model in the same controls. A model with other goals
    // or levels than the page was built with is shown too: its cards are
    // built again.
    void setForm(mvcore::SetupFormModel form);

    // The reminder the control shows for a model: the first option that is
    // on, or monthly when none is.
    static mvcore::ReminderFrequency shownReminder(const mvcore::SetupFormModel& form);
    // The icon a goal card draws: the one the model names, or the folder
    // when it names none.
    static mvdesign::MVIcon goalIcon(const QString& name);

    OnboardingHeader* header() const { return header_; }
    OnboardingFooter* footer() const { return footer_; }
    const std::vector<mvdesign::MVSetupCard*>& goalCards() const { return goalCards_; }
    const std::vector<mvdesign::MVRadioCard*>& levelCards() const { return levelCards_; }
    mvdesign::MVSegmentedControlWidget* reminderControl() const { return reminder_; }
    QAbstractButton* backButton() const { return back_; }
    QAbstractButton* nextButton() const { return next_; }

private:
    QWidget* goalsBlock();
    QWidget* levelsBlock();
    QWidget* reminderBlock();
    mvdesign::MVSegmentedControlWidget* makeReminderControl(QWidget* parent);
    // Builds the cards of the model's goals and levels into their holders.
    void buildGoalCards();
    void buildLevelCards();
    bool sameGoals(const mvcore::SetupFormModel& form) const;
    bool sameLevels(const mvcore::SetupFormModel& form) const;

    mvcore::SetupFormModel form_;
    Actions actions_;
    OnboardingHeader* header_ = nullptr;
    OnboardingFooter* footer_ = nullptr;
    QWidget* goalGrid_ = nullptr;
    QWidget* levelStack_ = nullptr;
    std::vector<mvdesign::MVSetupCard*> goalCards_;
    std::vector<mvdesign::MVRadioCard*> levelCards_;
    mvdesign::MVSegmentedControlWidget* reminder_ = nullptr;
    QAbstractButton* back_ = nullptr;
    QAbstractButton* next_ = nullptr;
};

}  // namespace mvfeatures
