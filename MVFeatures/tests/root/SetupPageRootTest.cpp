// The root's welcome and setup pages over a real preferences controller on
// a temporary store, with the store's reminder model over a notification
// centre that grants when asked: Get Started shows the default answers, a
// goal toggled from the keyboard keeps its focus, Back, Skip and Continue
// go where the flow says, and Return does nothing while the controller
// saves.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>

#include <memory>
#include <vector>

#include "MVCore/preferences/ScanReminders.h"
#include "MVCore/view_models/LiveOnboardingFlow.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVCard.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/onboarding/SetupForm.h"
#include "MVFeatures/root/LiveRootView.h"
#include "kit/kit_test_support.h"
#include "store/StoreTestSupport.h"
#include "support/appearances.h"
#include "support/input.h"

namespace mvfeatures {
namespace {

using mvcore::LiveOnboardingFlow;
using mvcore::testing::settle;
using Content = LiveRootView::Content;

// Undecided until asked, then granted; keeps what it is asked to schedule.
class GrantingCenter final : public mvcore::ScanReminderCenter {
public:
    // Only requestAuthorization() changes this, so a value still at notDetermined proves that
    // permission was never asked for.
    mvcore::ReminderAuthorization current = mvcore::ReminderAuthorization::notDetermined;
    // One entry for each call of schedule(), so its size shows whether a reminder was applied
    // twice.
    std::vector<mvcore::ReminderSchedule> scheduled;

    QCoro::Task<mvcore::ReminderAuthorization> authorization() override { co_return current; }
    QCoro::Task<mvcore::ReminderAuthorization> requestAuthorization() override {
        current = mvcore::ReminderAuthorization::granted;
        co_return current;
    }
    QCoro::Task<bool> schedule(mvcore::ReminderSchedule schedule) override {
        scheduled.push_back(schedule);
        co_return true;
    }
    QCoro::Task<> cancel() override { co_return; }
};

// A root view like the one in RootFixture, but with the store's app made again so that its
// reminders go to `center`. The window owns `root` as its central widget, so the plain pointer is
// good only while the window lives. `shell` is a pointer because it refers to the app and can be
// made only after the app has been replaced.
struct SetupRoot {
    mvcore::testing::StoreWithSettings store{false};
    std::shared_ptr<GrantingCenter> center = std::make_shared<GrantingCenter>();
    std::unique_ptr<mvcore::LiveShellViewModel> shell;
    std::shared_ptr<mvcore::testing::ScriptedPicker> picker =
        std::make_shared<mvcore::testing::ScriptedPicker>();
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    LiveRootView* root = nullptr;

    SetupRoot() {
        // The store again, with the centre under its reminder model.
        mvcore::LiveAppStore::Options options =
            mvcore::testing::quietOptions(store.folders.repository(), store.activity);
        // The centre has to be in the options before they are moved into the new app. The shared
        // pointer is kept here as well, so tests can read what was scheduled.
        options.reminderCenter = center;
        // This assignment destroys the app that `store` came with. Whatever holds a reference to
        // the app, here the shell model and the root view, must therefore be made after this line.
        store.app = std::make_unique<mvcore::LiveAppStore>(store.engine, std::move(options));
        shell = std::make_unique<mvcore::LiveShellViewModel>(*store.app);
        // The two empty arguments are where RootFixture passes its window configurer and
        // appearance reconciler; no test here looks at either.
        root = new LiveRootView(*store.app, *shell, picker, {}, {});
        window->setCentralWidget(root);
        window->resize(1440, 960);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
    }
    // The window goes first, and the root view with it, while the app and the shell model it
    // refers to are still alive. The settle then lets work that is still queued run before the
    // store goes too.
    ~SetupRoot() {
        window.reset();
        settle();
    }

    template <typename Widget = QWidget>
    Widget* shown(const QString& identifier) const {
        for (Widget* widget : window->findChildren<Widget*>(identifier))
            if (widget->isVisibleTo(window.get())) return widget;
        return nullptr;
    }
    // Does not settle after the press: each test does that itself, so that one of them can look at
    // the page while a save is still under way.
    void click(const QString& identifier) {
        auto* button = shown<QAbstractButton>(identifier);
        ASSERT_NE(button, nullptr) << identifier.toStdString();
        button->click();
    }
    // Finds the form whether it is showing or not, and gives null before the setup page has been
    // made. Use shown() to ask whether the page is on screen.
    SetupForm* form() const { return window->findChild<SetupForm*>(); }
    // The title of the selected segment, or an empty string when none is selected. It reads the
    // control and not the draft, so it tells what the user sees. The setup page must exist, as
    // form() is used without a check.
    QString shownReminder() const {
        mvdesign::MVSegmentedControlWidget* control = form()->reminderControl();
        for (int index = 0; index < control->count(); ++index)
            if (control->isSegmentSelected(index)) return control->segment(index)->title();
        return {};
    }
};

TEST(SetupPageRoot, GetStartedShowsTheDefaultAnswers) {
    SetupRoot fixture;
    ASSERT_EQ(fixture.root->content(), Content::welcome);
    fixture.click(QStringLiteral("welcome.getStarted"));
    settle();

    ASSERT_NE(fixture.shown(QStringLiteral("setup.next")), nullptr);
    // No goal is ticked at the start, which is why the footer note below says that nothing was
    // chosen.
    for (mvdesign::MVSetupCard* card : fixture.form()->goalCards()) EXPECT_FALSE(card->isOn());
    EXPECT_TRUE(fixture.shown<mvdesign::MVRadioCard>(QStringLiteral("setup.level.balanced"))->isSelected());
    EXPECT_EQ(fixture.shownReminder(), QStringLiteral("Monthly"));
    EXPECT_EQ(fixture.form()->footer()->note()->text(),
              QStringLiteral("Nothing chosen: all sections are shown in the default order."));
    EXPECT_EQ(fixture.form()->header()->eyebrow()->text(), QStringLiteral("STEP 1 OF 3 · OPTIONAL"));
    EXPECT_EQ(fixture.form()->backButton()->text(), QStringLiteral("Back"));
    EXPECT_EQ(fixture.form()->nextButton()->text(), QStringLiteral("Continue"));
    testing::grabAppearances(*fixture.window, QStringLiteral("root_setup_page"));
}

TEST(SetupPageRoot, SpaceOnAFocusedGoalTicksItInTheSamePageAndKeepsTheFocus) {
    SetupRoot fixture;
    fixture.click(QStringLiteral("welcome.getStarted"));
    settle();
    SetupForm* page = fixture.form();
    auto* dev = fixture.shown<mvdesign::MVSetupCard>(QStringLiteral("setup.goal.dev"));
    ASSERT_NE(dev, nullptr);
    // The card is given the focus directly, with the reason Tab would give, so the test does not
    // depend on how many stops come before it.
    dev->setFocus(Qt::TabFocusReason);
    mvdesign::testing::pressSpace(dev);
    settle();

    // The pointers are compared because a page rebuilt after the change would look the same but
    // would have lost the keyboard focus.
    EXPECT_EQ(fixture.form(), page);
    EXPECT_EQ(fixture.shown<mvdesign::MVSetupCard>(QStringLiteral("setup.goal.dev")), dev);
    EXPECT_TRUE(dev->isOn());
    EXPECT_TRUE(dev->hasFocus());
    // The draft is optional, so it is checked before the next line reads through it. One goal
    // ticked gives a set of one, and the footer counts "1 area".
    ASSERT_TRUE(fixture.root->flow()->draft().has_value());
    EXPECT_EQ(fixture.root->flow()->draft()->goals, std::set<mvcore::SetupGoal>{mvcore::SetupGoal::dev});
    EXPECT_EQ(page->footer()->note()->text(), QStringLiteral("1 area will be shown first on the Overview."));
}

TEST(SetupPageRoot, BackReturnsToTheWelcomePageWithTheDraftDropped) {
    SetupRoot fixture;
    fixture.click(QStringLiteral("welcome.getStarted"));
    settle();
    fixture.click(QStringLiteral("setup.back"));
    settle();
    EXPECT_EQ(fixture.root->flow()->step(), LiveOnboardingFlow::Step::welcome);
    // Back drops the whole draft, not just the page: nothing of the setup answers stays in the
    // flow.
    EXPECT_FALSE(fixture.root->flow()->draft().has_value());
    EXPECT_NE(fixture.shown(QStringLiteral("welcome.getStarted")), nullptr);
    EXPECT_EQ(fixture.shown(QStringLiteral("setup.next")), nullptr);
}

TEST(SetupPageRoot, SkipReachesTheShellAsSkipped) {
    SetupRoot fixture;
    fixture.click(QStringLiteral("welcome.getStarted"));
    settle();
    fixture.click(QStringLiteral("setup.skip"));
    settle();
    EXPECT_EQ(fixture.root->content(), Content::shell);
    // Skip ends the first run at once, so both flags are stored: completed, and completed by
    // skipping. Continue, in the next test, leaves the first one false.
    EXPECT_TRUE(fixture.store.folders.stored().preferences.onboardingCompleted);
    EXPECT_TRUE(fixture.store.folders.stored().preferences.skippedSetup);
}

TEST(SetupPageRoot, ContinueSavesTheAnswersAppliesTheReminderOnceAndOpensTheAccessStep) {
    SetupRoot fixture;
    fixture.click(QStringLiteral("welcome.getStarted"));
    settle();
    mvdesign::testing::click(fixture.shown(QStringLiteral("setup.goal.dev")));
    // Segment 0 is "Weekly", as the check below confirms. The default is "Monthly", so this is a
    // real change of the reminder.
    fixture.form()->reminderControl()->choose(0);
    settle();
    EXPECT_EQ(fixture.shownReminder(), QStringLiteral("Weekly"));

    fixture.click(QStringLiteral("setup.next"));
    settle();
    const mvengine::Preferences stored = fixture.store.folders.stored().preferences;
    EXPECT_EQ(stored.setupGoals, std::vector<std::string>{"dev"});
    EXPECT_EQ(stored.reminder, "weekly");
    // The access and usage-data pages are still to come, so saving the answers must not mark the
    // first run as completed.
    EXPECT_FALSE(stored.onboardingCompleted);
    // Exactly one entry: choosing the segment and then saving must not each schedule a reminder.
    // As an ASSERT it also guards the index on the next line.
    ASSERT_EQ(fixture.center->scheduled.size(), 1u);
    EXPECT_EQ(fixture.center->scheduled[0].kind, mvcore::ReminderSchedule::Kind::weekly);
    EXPECT_EQ(fixture.root->flow()->step(), LiveOnboardingFlow::Step::access);
    EXPECT_EQ(fixture.shown(QStringLiteral("setup.next")), nullptr);
}

// The page as it first shows applies no reminder: "Monthly" is shown and
// stored, but nobody chose it.
TEST(SetupPageRoot, ContinueWithTheReminderUntouchedStoresItAndSchedulesNothing) {
    SetupRoot fixture;
    fixture.click(QStringLiteral("welcome.getStarted"));
    settle();
    EXPECT_EQ(fixture.shownReminder(), QStringLiteral("Monthly"));
    // A goal is ticked so that the draft does change and there is something to save; the reminder
    // alone stays as it was.
    mvdesign::testing::click(fixture.shown(QStringLiteral("setup.goal.dev")));
    settle();
    fixture.click(QStringLiteral("setup.next"));
    settle();
    EXPECT_EQ(fixture.root->flow()->step(), LiveOnboardingFlow::Step::access);
    EXPECT_EQ(fixture.store.folders.stored().preferences.reminder, "monthly");
    EXPECT_TRUE(fixture.center->scheduled.empty());
    EXPECT_EQ(fixture.center->current, mvcore::ReminderAuthorization::notDetermined) << "nothing asked for";
}

TEST(SetupPageRoot, WhileTheControllerSavesReturnDoesNothing) {
    SetupRoot fixture;
    fixture.click(QStringLiteral("welcome.getStarted"));
    settle();
    // Choosing a reminder gives the save an effect that can be counted at the end: a second save
    // set off by Return could show up as a second schedule.
    fixture.form()->reminderControl()->choose(0);
    settle();
    // No settle here, on purpose: the checks that follow need the save to be still running.
    fixture.click(QStringLiteral("setup.next"));
    // The save is under way until the event loop turns.
    ASSERT_TRUE(fixture.store.controller().isBusy());
    QWidget* next = fixture.shown(QStringLiteral("setup.next"));
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->isEnabled());
    // The key goes to the window and not to the disabled button, so this covers Return as a
    // shortcut for the whole page.
    EXPECT_FALSE(testing::sendKey(fixture.window.get(), Qt::Key_Return));
    // Now the event loop turns, the save ends and the flow moves on by the one press of Continue.
    settle();
    EXPECT_EQ(fixture.root->flow()->step(), LiveOnboardingFlow::Step::access);
    // One save, one reminder: the ignored Return started nothing.
    EXPECT_EQ(fixture.center->scheduled.size(), 1u);
}

}  // namespace
}  // namespace mvfeatures
