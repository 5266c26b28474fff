// The setup page over fixed answers at the window's size: what is shown as
// chosen, the note's count, every action reported once and nothing changed
// until the owner renders again, Return on the next button only, the Skip
// link only when asked for, and a new model rendered into the same cards.
// Grabbed in the three appearances.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <vector>

#include "MVCore/foundation/RawValues.h"
#include "MVDesignSystem/controls/MVCard.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/onboarding/SetupForm.h"
#include "kit/kit_test_support.h"
#include "support/appearances.h"
#include "support/input.h"

namespace mvfeatures {
namespace {

using mvcore::CleanupLevel;
using mvcore::ReminderFrequency;
using mvcore::SetupAnswers;
using mvcore::SetupFormModel;
using mvcore::SetupGoal;
using testing::grabAppearances;
using testing::sendKey;

// Records what the form reports. The vectors keep the argument and the order of each call, so an
// action reported twice shows up as an extra entry; the counters serve the actions without an
// argument.
struct Calls {
    std::vector<SetupGoal> toggled;
    std::vector<CleanupLevel> levels;
    std::vector<ReminderFrequency> reminds;
    int skips = 0;
    int backs = 0;
    int nexts = 0;
};

struct FormWindow {
    // The callbacks capture `this` and write into `calls`, so a FormWindow has to stay at the
    // address where it was built. They only record and never render, which lets the tests see that
    // the form does not change its own answers.
    explicit FormWindow(const SetupAnswers& answers, bool showsSkip = true) {
        form = new SetupForm(
            QStringLiteral("STEP 1 OF 3 · OPTIONAL"), showsSkip, SetupFormModel(answers),
            QStringLiteral("Back"), QStringLiteral("Continue"),
            SetupForm::Actions{
                .toggleGoal = [this](SetupGoal goal) { calls.toggled.push_back(goal); },
                .setLevel = [this](CleanupLevel level) { calls.levels.push_back(level); },
                .setRemind = [this](ReminderFrequency frequency) { calls.reminds.push_back(frequency); },
                .skip = [this] { ++calls.skips; },
                .back = [this] { ++calls.backs; },
                .next = [this] { ++calls.nexts; },
            },
            window.get());
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the form fills the whole window, so it is laid out at the full 1440 ×
        // 960.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(form);
        window->resize(1440, 960);
        window->show();
        // The window must be active for setFocus() to give a widget the keyboard focus, which the
        // Return test uses.
        QApplication::setActiveWindow(window.get());
        // A few turns of the event loop let pending show and layout events run before a test reads
        // positions and sizes.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    }

    // Gives null when no child has both this name and this type. Hidden children are found too, so
    // a null result means that the widget does not exist, not merely that it is out of sight.
    template <typename Widget = QWidget>
    Widget* find(const QString& identifier) const {
        return window->findChild<Widget*>(identifier);
    }
    // The names come in the order of the cards, not in the order in which the goals were given, so
    // the expected lists have to follow the card order.
    QStringList checkedGoals() const {
        QStringList checked;
        for (mvdesign::MVSetupCard* card : form->goalCards())
            if (card->isOn()) checked.append(card->objectName());
        return checked;
    }
    // Returns a list although one level is expected, so that two selected cards, or none, would
    // fail the comparison.
    QStringList selectedLevels() const {
        QStringList selected;
        for (mvdesign::MVRadioCard* card : form->levelCards())
            if (card->isSelected()) selected.append(card->objectName());
        return selected;
    }
    // Gives the title of the first selected segment, or an empty string when none is selected.
    QString shownReminder() const {
        mvdesign::MVSegmentedControlWidget* control = form->reminderControl();
        for (int index = 0; index < control->count(); ++index)
            if (control->isSegmentSelected(index)) return control->segment(index)->title();
        return {};
    }

    // Owns the form through Qt's parent relation, so the plain `form` pointer must not be deleted
    // separately.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SetupForm* form;
    Calls calls;
};

SetupAnswers answers(std::set<SetupGoal> goals, CleanupLevel level, ReminderFrequency remind) {
    return SetupAnswers{std::move(goals), level, remind};
}

TEST(SetupForm, ShowsTheAnswersItIsGiven) {
    FormWindow shown(
        answers({SetupGoal::caches, SetupGoal::dev}, CleanupLevel::safe, ReminderFrequency::never));
    EXPECT_EQ(shown.checkedGoals(),
              (QStringList{QStringLiteral("setup.goal.caches"), QStringLiteral("setup.goal.dev")}));
    EXPECT_EQ(shown.selectedLevels(), QStringList{QStringLiteral("setup.level.safe")});
    EXPECT_EQ(shown.shownReminder(), QStringLiteral("Never"));
    // Two goals were given, caches and dev, hence "2 areas".
    EXPECT_EQ(shown.form->footer()->note()->text(),
              QStringLiteral("2 areas will be shown first on the Overview."));
    EXPECT_EQ(shown.form->header()->eyebrow()->text(), QStringLiteral("STEP 1 OF 3 · OPTIONAL"));
    EXPECT_EQ(shown.form->header()->title()->text(), QStringLiteral("What would you like to free up?"));

    // Six cards in two equal columns, three rows, 8 apart.
    const auto& cards = shown.form->goalCards();
    // Must stop the test when it fails, because the checks below index the cards and the six
    // expected names directly.
    ASSERT_EQ(cards.size(), 6u);
    const QStringList expected = {"setup.goal.media", "setup.goal.downloads", "setup.goal.caches",
                                  "setup.goal.dups",  "setup.goal.apps",      "setup.goal.dev"};
    for (std::size_t index = 0; index < cards.size(); ++index)
        EXPECT_EQ(cards[index]->objectName(), expected[int(index)]);
    EXPECT_EQ(cards[0]->width(), cards[1]->width());
    EXPECT_EQ(cards[1]->x() - cards[0]->geometry().right() - 1, SetupForm::gridSpacing);
    EXPECT_EQ(cards[0]->y(), cards[1]->y());
    // With two columns, card 2 is the first card of the second row. Both positions are mapped to
    // the form, so the difference holds whichever widgets contain the rows; it is one card's
    // height plus the gap.
    EXPECT_EQ(cards[2]->mapTo(shown.form, QPoint()).y() - cards[0]->mapTo(shown.form, QPoint()).y(),
              cards[0]->height() + SetupForm::gridSpacing);
    // Two cards and the gap of 8 fill the 640 wide column, which makes each card (640 - 8) / 2 =
    // 316 wide.
    EXPECT_EQ(cards[0]->width() * 2 + SetupForm::gridSpacing, 640);

    // Only "Balanced" carries a note.
    for (mvdesign::MVRadioCard* card : shown.form->levelCards())
        EXPECT_EQ(card->note().has_value(), card->objectName() == QStringLiteral("setup.level.balanced"));
    EXPECT_EQ(shown.form->levelCards()[1]->note(), QStringLiteral("Recommended"));
    EXPECT_EQ(shown.form->reminderControl()->segmentedSize(), mvdesign::MVSegmentedSize::regular);
    EXPECT_EQ(shown.form->reminderControl()->label(), QStringLiteral("Remind me to scan"));
    grabAppearances(*shown.window, QStringLiteral("setup_form"));
}

// Covers the three wordings of the note: none chosen has a sentence of its own, one takes the
// singular "1 area", and more take the plural.
TEST(SetupForm, TheNoteCountsTheChosenGoals) {
    const struct {
        std::set<SetupGoal> goals;
        const char* note;
    } cases[] = {
        {{}, "Nothing chosen: all sections are shown in the default order."},
        {{SetupGoal::apps}, "1 area will be shown first on the Overview."},
        {{SetupGoal::media, SetupGoal::downloads, SetupGoal::caches, SetupGoal::dups, SetupGoal::apps,
          SetupGoal::dev},
         "6 areas will be shown first on the Overview."},
    };
    for (const auto& entry : cases) {
        FormWindow shown(answers(entry.goals, CleanupLevel::balanced, ReminderFrequency::monthly));
        EXPECT_EQ(shown.form->footer()->note()->text(), QString::fromUtf8(entry.note));
        // Also checks that as many cards are on as goals were given, so the note and the cards
        // cannot disagree.
        EXPECT_EQ(shown.checkedGoals().size(), qsizetype(entry.goals.size()));
    }
}

TEST(SetupForm, EachActionIsReportedOnceAndNothingChangesUntilTheOwnerRendersAgain) {
    const SetupAnswers given =
        answers({SetupGoal::caches, SetupGoal::dev}, CleanupLevel::safe, ReminderFrequency::never);
    FormWindow shown(given);
    // Kept to the end of the test, where it shows that setForm() updates this card and does not
    // replace it.
    auto* caches = shown.find<mvdesign::MVSetupCard>(QStringLiteral("setup.goal.caches"));
    mvdesign::testing::click(caches);
    EXPECT_EQ(shown.calls.toggled, std::vector<SetupGoal>{SetupGoal::caches});
    EXPECT_TRUE(caches->isOn()) << "stays checked until the owner renders";

    // The selected level runs its action again.
    mvdesign::testing::click(shown.find(QStringLiteral("setup.level.safe")));
    // "All" is reported as well, but the selection stays on "safe", because only the owner's next
    // render may move it.
    mvdesign::testing::click(shown.find(QStringLiteral("setup.level.all")));
    EXPECT_EQ(shown.calls.levels, (std::vector<CleanupLevel>{CleanupLevel::safe, CleanupLevel::all}));
    EXPECT_EQ(shown.selectedLevels(), QStringList{QStringLiteral("setup.level.safe")});

    // Index 0 is the weekly segment. The choice is reported, yet the control goes on showing
    // "Never".
    shown.form->reminderControl()->choose(0);
    EXPECT_EQ(shown.calls.reminds, std::vector<ReminderFrequency>{ReminderFrequency::weekly});
    EXPECT_EQ(shown.shownReminder(), QStringLiteral("Never"));

    mvdesign::testing::click(shown.find(QStringLiteral("setup.skip")));
    mvdesign::testing::click(shown.find(QStringLiteral("setup.back")));
    mvdesign::testing::click(shown.find(QStringLiteral("setup.next")));
    EXPECT_EQ(shown.calls.skips, 1);
    EXPECT_EQ(shown.calls.backs, 1);
    EXPECT_EQ(shown.calls.nexts, 1);

    // The owner renders the changed answers into the same cards.
    SetupAnswers changed = given;
    // Caches is among the given goals, so toggling takes it out and leaves only dev. The note
    // therefore goes from "2 areas" to "1 area".
    changed.toggle(SetupGoal::caches);
    changed.level = CleanupLevel::all;
    changed.remind = ReminderFrequency::weekly;
    shown.form->setForm(SetupFormModel(changed));
    EXPECT_EQ(shown.find<mvdesign::MVSetupCard>(QStringLiteral("setup.goal.caches")), caches);
    EXPECT_FALSE(caches->isOn());
    EXPECT_EQ(shown.checkedGoals(), QStringList{QStringLiteral("setup.goal.dev")});
    EXPECT_EQ(shown.selectedLevels(), QStringList{QStringLiteral("setup.level.all")});
    EXPECT_EQ(shown.shownReminder(), QStringLiteral("Weekly"));
    EXPECT_EQ(shown.form->footer()->note()->text(),
              QStringLiteral("1 area will be shown first on the Overview."));
}

TEST(SetupForm, ReturnActivatesTheNextButtonOnly) {
    FormWindow shown(SetupAnswers::defaults);
    auto* back = shown.find(QStringLiteral("setup.back"));
    // Puts the focus on the button that would be the likeliest to take Return by mistake.
    back->setFocus();
    sendKey(back, Qt::Key_Return);
    // The second key is the keypad's Enter, which Qt reports as a different key from Return, and
    // it goes to a goal card. Two next calls, no back call and no toggled goal show that both keys
    // passed by the widget they were sent to.
    sendKey(shown.find(QStringLiteral("setup.goal.media")), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(shown.calls.nexts, 2);
    EXPECT_EQ(shown.calls.backs, 0);
    EXPECT_TRUE(shown.calls.toggled.empty());
}

TEST(SetupForm, WithoutSkipThereIsNoSkipLink) {
    FormWindow shown(SetupAnswers::defaults, false);
    // The link is not created at all, and the header has no trailing control in its place.
    EXPECT_EQ(shown.find(QStringLiteral("setup.skip")), nullptr);
    EXPECT_EQ(shown.form->header()->trailing(), nullptr);
    // Also pins what the default answers look like on the page: monthly, balanced and no goal
    // chosen.
    EXPECT_EQ(shown.shownReminder(), QStringLiteral("Monthly"));
    EXPECT_EQ(shown.selectedLevels(), QStringList{QStringLiteral("setup.level.balanced")});
    EXPECT_TRUE(shown.checkedGoals().isEmpty());
}

TEST(SetupForm, OddModelsShowTheFolderIconNoNoteAndMonthly) {
    SetupFormModel model(SetupAnswers::defaults);
    model.goals[0].icon = QStringLiteral("no_such_icon");
    // With every option off the model names no reminder, so shownReminder() has to fall back to
    // monthly.
    for (auto& option : model.reminds) option.isOn = false;
    // Index 1 is the balanced level, the only one whose card carries a note. An empty tag must
    // give no note at all, not an empty one.
    model.levels[1].tag.clear();
    EXPECT_EQ(SetupForm::goalIcon(QStringLiteral("no_such_icon")), mvdesign::MVIcon::folder);
    EXPECT_EQ(SetupForm::goalIcon(QStringLiteral("terminal")), mvdesign::MVIcon::terminal);
    EXPECT_EQ(SetupForm::shownReminder(model), ReminderFrequency::monthly);

    FormWindow shown(SetupAnswers::defaults);
    // The odd model goes into a form that already shows the defaults, so the "Recommended" note
    // must be removed from an existing card and not merely left out of a new one.
    shown.form->setForm(model);
    EXPECT_EQ(shown.shownReminder(), QStringLiteral("Monthly"));
    for (mvdesign::MVRadioCard* card : shown.form->levelCards()) EXPECT_FALSE(card->note().has_value());
    EXPECT_EQ(shown.form->goalCards().size(), 6u);
}

}  // namespace
}  // namespace mvfeatures
