/*
 * Builds a page of three setup questions from a form model and keeps its controls in step with
 * later models. User input does not alter the stored model: a card or the reminder control calls
 * one of the owner's callbacks, and the page changes when setForm brings the next model. That
 * method compares the old and new models, then either updates the existing controls in place or
 * builds them anew. The bindings read form_ when asked, so form_ has to be replaced before a
 * control is refreshed.
 */
#include "MVFeatures/onboarding/SetupForm.h"

#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

#include "MVCore/foundation/RawValues.h"
#include "MVDesignSystem/controls/MVBinding.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCard.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVFeatures/kit/DefaultButton.h"
#include "MVFeatures/kit/GridLayouts.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

namespace {

using mvcore::CleanupLevel;
using mvcore::ReminderFrequency;
using mvcore::SetupGoal;
using ReminderControl = mvdesign::MVSegmentedControl<ReminderFrequency>;

const QString introText = QStringLiteral(
    "Three quick questions help Morvane decide which sections to show first and how much to suggest. Nothing "
    "is "
    "removed based on these answers. You can change them later in Settings.");

QWidget* block(QWidget* parent, QVBoxLayout*& layout) {
    auto* made = new QWidget(parent);
    layout = new QVBoxLayout(made);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SetupForm::blockSpacing);
    return made;
}

// The layout of a holder, emptied of the cards it held.
QVBoxLayout* cleared(QWidget* holder) {
    auto* layout = static_cast<QVBoxLayout*>(holder->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater waits for the event loop, so the old widget is hidden at once to keep it
            // from showing beside its replacement. The delay matters too: a card's own click can
            // lead through the owner to setForm and back here while that card's handler is still
            // running.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    return layout;
}

// The four-iterator form of std::equal also compares lengths, so an added or missing entry counts
// as a different shape, as do two entries with different keys that swap places. Two empty lists
// are the same.
template <typename Item, typename Key>
bool sameShape(const std::vector<Item>& left, const std::vector<Item>& right, Key key) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [&key](const Item& a, const Item& b) { return key(a) == key(b); });
}

mvdesign::MVButton* footerButton(const QString& title, mvdesign::MVButtonKind kind, qreal padding,
                                 const QString& identifier) {
    auto* button = new mvdesign::MVButton(
        title, mvdesign::MVButtonStyle{kind, mvdesign::MVButtonSize::regular, padding}, nullptr);
    button->setObjectName(identifier);
    return button;
}

void call(const std::function<void()>& action) {
    if (action) action();
}

}  // namespace

// form_ and actions_ are filled before the body runs, because the block builders read form_ at
// once. The button handlers look up actions_ at click time, and an empty action is skipped.
SetupForm::SetupForm(QString eyebrow, bool showsSkip, mvcore::SetupFormModel form, QString backLabel,
                     QString nextLabel, Actions actions, QWidget* parent)
    : OnboardingPage(pageGap, parent), form_(std::move(form)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("onboarding.setup"));

    OnboardingLinkButton* skip = nullptr;
    if (showsSkip) {
        skip = new OnboardingLinkButton(QStringLiteral("Skip"), 22, [this] { call(actions_.skip); });
        skip->setObjectName(QStringLiteral("setup.skip"));
    }
    header_ =
        new OnboardingHeader(eyebrow, QStringLiteral("What would you like to free up?"), introText, skip);
    addBlock(header_);
    addBlock(goalsBlock());
    addBlock(levelsBlock());
    addBlock(reminderBlock());

    auto* back = footerButton(backLabel, mvdesign::MVButtonKind::secondary, 14, QStringLiteral("setup.back"));
    auto* next = footerButton(nextLabel, mvdesign::MVButtonKind::primary, 18, QStringLiteral("setup.next"));
    connect(back, &QAbstractButton::clicked, this, [this] { call(actions_.back); });
    connect(next, &QAbstractButton::clicked, this, [this] { call(actions_.next); });
    mvDefaultButton(next);
    back_ = back;
    next_ = next;
    footer_ = new OnboardingFooter(form_.setupNote, {back, next});
    addBlock(footer_);
}

mvdesign::MVIcon SetupForm::goalIcon(const QString& name) {
    return mvdesign::iconFromRawValue(name.toStdString()).value_or(mvdesign::MVIcon::folder);
}

// With several options on, the earliest in the list wins. For an empty list the search ends at
// once and gives monthly as well, so the result need not be a value the control offers.
ReminderFrequency SetupForm::shownReminder(const mvcore::SetupFormModel& form) {
    const auto chosen =
        std::find_if(form.reminds.begin(), form.reminds.end(),
                     [](const mvcore::OptionModel<ReminderFrequency>& option) { return option.isOn; });
    return chosen != form.reminds.end() ? chosen->value : ReminderFrequency::monthly;
}

QWidget* SetupForm::goalsBlock() {
    QVBoxLayout* layout = nullptr;
    QWidget* made = block(column(), layout);
    layout->addWidget(new OnboardingSectionTitle(QStringLiteral("What do you think is taking up space?"),
                                                 QStringLiteral("Choose any that apply."), made));
    goalGrid_ = new QWidget(made);
    auto* rows = new QVBoxLayout(goalGrid_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(gridSpacing);
    buildGoalCards();
    layout->addWidget(goalGrid_);
    return made;
}

void SetupForm::buildGoalCards() {
    QVBoxLayout* rows = cleared(goalGrid_);
    goalCards_.clear();
    // Two columns that share the width equally, filled row by row.
    GridTrackLayout* row = nullptr;
    for (const mvcore::GoalModel& model : form_.goals) {
        // A new row starts at the first card and whenever the current row holds two: five goals
        // give rows of two, two and one.
        if (row == nullptr || row->count() == 2) {
            auto* rowWidget = new QWidget(goalGrid_);
            row = new GridTrackLayout({GridTrack::fr(1), GridTrack::fr(1)}, gridSpacing, rowWidget);
            rows->addWidget(rowWidget);
        }
        // Copied out of the model because the lambdas below outlive both the loop and the current
        // entries of form_, which setForm replaces.
        const SetupGoal goal = model.goal;
        mvdesign::MVBinding<bool> isOn{
            [this, goal] {
                // Looked up by goal on each read instead of keeping a pointer into form_.goals,
                // which a later setForm would leave dangling. A goal no longer in the form reads
                // as off.
                const auto found =
                    std::find_if(form_.goals.begin(), form_.goals.end(),
                                 [goal](const mvcore::GoalModel& item) { return item.goal == goal; });
                return found != form_.goals.end() && found->isOn;
            },
            [this, goal](const bool& value) {
                const auto found =
                    std::find_if(form_.goals.begin(), form_.goals.end(),
                                 [goal](const mvcore::GoalModel& item) { return item.goal == goal; });
                // Writing the value the card already shows changes nothing.
                if (found == form_.goals.end() || found->isOn == value) return;
                // The callback carries the goal but not the wanted value. Without the check above,
                // writing true to a goal that is already on would be reported just like a real
                // change.
                if (actions_.toggleGoal) actions_.toggleGoal(goal);
            }};
        auto* card = new mvdesign::MVSetupCard(goalIcon(model.icon), model.label, model.hint, std::move(isOn),
                                               row->parentWidget());
        card->setObjectName(QStringLiteral("setup.goal.") + mvcore::rawValue(goal));
        row->addWidget(card);
        // Kept in the order of form_.goals, since setForm pairs cards and goals by index.
        goalCards_.push_back(card);
    }
}

QWidget* SetupForm::levelsBlock() {
    QVBoxLayout* layout = nullptr;
    QWidget* made = block(column(), layout);
    layout->addWidget(
        new OnboardingSectionTitle(QStringLiteral("How much should Morvane suggest?"), std::nullopt, made));
    levelStack_ = new QWidget(made);
    auto* cards = new QVBoxLayout(levelStack_);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(gridSpacing);
    mvAccessibilityContainer(levelStack_, localized("How much should Morvane suggest?"));
    buildLevelCards();
    layout->addWidget(levelStack_);
    return made;
}

// A radio card is given its state as a plain value and not as a binding, so setForm has to push
// later states through setSelected.
void SetupForm::buildLevelCards() {
    QVBoxLayout* cards = cleared(levelStack_);
    levelCards_.clear();
    for (const mvcore::LevelCardModel& model : form_.levels) {
        const CleanupLevel level = model.level;
        // An empty tag becomes no note at all, instead of a note with empty text.
        const std::optional<QString> note =
            model.tag.isEmpty() ? std::nullopt : std::optional<QString>(model.tag);
        // Every run of a card's action is passed on, also for the card that
        // is already selected.
        auto* card = new mvdesign::MVRadioCard(
            model.label, note, model.text, model.isOn,
            [this, level] {
                if (actions_.setLevel) actions_.setLevel(level);
            },
            levelStack_);
        card->setObjectName(QStringLiteral("setup.level.") + mvcore::rawValue(level));
        cards->addWidget(card);
        levelCards_.push_back(card);
    }
}

QWidget* SetupForm::reminderBlock() {
    QVBoxLayout* layout = nullptr;
    QWidget* made = block(column(), layout);
    layout->addWidget(new OnboardingSectionTitle(
        QStringLiteral("Remind me to scan"),
        QStringLiteral("A notification only. Morvane never scans or removes anything on "
                       "its own."),
        made));
    reminder_ = makeReminderControl(made);
    layout->addWidget(reminder_, 0, Qt::AlignLeading);
    return made;
}

mvdesign::MVSegmentedControlWidget* SetupForm::makeReminderControl(QWidget* parent) {
    std::vector<ReminderControl::Option> options;
    for (const mvcore::OptionModel<ReminderFrequency>& option : form_.reminds)
        options.push_back({option.value, option.label});
    // The getter reads form_ when called, so once setForm has replaced the model a refresh is
    // enough to show the new choice. The setter reports the value and leaves form_ alone, so until
    // then the getter still gives the old one.
    mvdesign::MVBinding<ReminderFrequency> selection{[this] { return shownReminder(form_); },
                                                     [this](const ReminderFrequency& value) {
                                                         // Every write is passed on.
                                                         if (actions_.setRemind) actions_.setRemind(value);
                                                     }};
    return new ReminderControl(localized("Remind me to scan"), std::move(options), std::move(selection),
                               mvdesign::MVSegmentedSize::regular, parent);
}

// The key covers what a goal card receives once, at construction, and leaves out isOn. A model in
// which just one goal has been switched on therefore compares equal and keeps its cards, while a
// changed hint forces new ones.
bool SetupForm::sameGoals(const mvcore::SetupFormModel& form) const {
    return sameShape(form_.goals, form.goals, [](const mvcore::GoalModel& goal) {
        return std::make_tuple(goal.goal, goal.label, goal.icon, goal.hint);
    });
}

bool SetupForm::sameLevels(const mvcore::SetupFormModel& form) const {
    return sameShape(form_.levels, form.levels, [](const mvcore::LevelCardModel& level) {
        return std::make_tuple(level.level, level.label, level.tag, level.text);
    });
}

void SetupForm::setForm(mvcore::SetupFormModel form) {
    // The three comparisons need the old model, so they come before form_ is overwritten.
    const bool goalsStay = sameGoals(form);
    const bool levelsStay = sameLevels(form);
    const bool remindsStay =
        sameShape(form_.reminds, form.reminds, [](const mvcore::OptionModel<ReminderFrequency>& option) {
            return std::make_pair(option.value, option.label);
        });
    form_ = std::move(form);

    if (goalsStay) {
        // Equal shape means equal length and order, so goalCards_[index] belongs to
        // form_.goals[index].
        for (std::size_t index = 0; index < goalCards_.size(); ++index)
            goalCards_[index]->setOn(form_.goals[index].isOn);
    } else {
        buildGoalCards();
    }
    if (levelsStay) {
        for (std::size_t index = 0; index < levelCards_.size(); ++index)
            levelCards_[index]->setSelected(form_.levels[index].isOn);
    } else {
        buildLevelCards();
    }
    if (remindsStay) {
        // The cast holds because reminder_ is assigned from makeReminderControl alone, and that
        // builds a ReminderControl.
        static_cast<ReminderControl*>(reminder_)->refresh();
    } else {
        QWidget* holder = reminder_->parentWidget();
        auto* layout = static_cast<QVBoxLayout*>(holder->layout());
        mvdesign::MVSegmentedControlWidget* replacement = makeReminderControl(holder);
        layout->replaceWidget(reminder_, replacement);
        reminder_->hide();
        reminder_->deleteLater();
        reminder_ = replacement;
        replacement->show();
    }
    // Set on each call, since the note is not part of the comparisons above.
    footer_->note()->setText(form_.setupNote);
}

}  // namespace mvfeatures
