/*
 * Puts the root view into a window and checks which content it shows as the preferences load,
 * onboarding ends or is run again, and the window hides. Showing the window starts the load;
 * settle then lets the event loop turn, so that pending loads and saves finish and the view
 * switches. Besides the widgets, the tests watch two reachability flags, one on the shell model
 * and one on the app store, which must be up just while the shell is on screen. The fixture also
 * records what the view passes on: the window setup, the theme for the reconciler and the reminder
 * to sync.
 */
#include "MVFeatures/root/LiveRootView.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <atomic>

#include "MVCore/view_models/LiveOnboardingFlow.h"
#include "RootFixture.h"

namespace mvfeatures {
namespace {

using mvcore::LiveOnboardingFlow;
using mvcore::ReminderFrequency;
using mvcore::testing::finish;
using mvcore::testing::settle;
using testing::RootFixture;
using Content = LiveRootView::Content;

// Several buttons may carry one name, so the first that is visible within the window is taken. It
// returns right after the click, because the click may change the very widgets in the list. A
// disabled button counts as found, though clicking it has no effect, and a missing one fails the
// test without stopping it.
void click(RootFixture& fixture, const QString& identifier) {
    const QList<QAbstractButton*> found = fixture.window->findChildren<QAbstractButton*>(identifier);
    for (QAbstractButton* button : found) {
        if (!button->isVisibleTo(fixture.window.get())) continue;
        button->click();
        return;
    }
    ADD_FAILURE() << "no visible " << identifier.toStdString();
}

TEST(LiveRootViewTest, FirstLaunchShowsTheSurfaceUntilLoadedThenWelcomeWithTheShellUnreachable) {
    RootFixture fixture;
    fixture.show();

    // The restore has begun loading: only the surface shows.
    EXPECT_EQ(fixture.root->content(), Content::loading);
    EXPECT_TRUE(fixture.shows(QStringLiteral("live.root.loading")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("welcome.skipSetup")));
    EXPECT_EQ(fixture.root->shellView(), nullptr);

    settle();
    EXPECT_EQ(fixture.root->content(), Content::welcome);
    EXPECT_TRUE(fixture.shows(QStringLiteral("welcome.getStarted")));
    EXPECT_TRUE(fixture.shows(QStringLiteral("welcome.skipSetup")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("live.root.loading")));
    EXPECT_FALSE(fixture.shell.shellReachable());
    EXPECT_FALSE(fixture.store.app->pickerRootReachable());
    EXPECT_EQ(fixture.configured, 1);
    // Nothing was known at first; then the default theme of a new document.
    ASSERT_EQ(fixture.reconciled.size(), 2u);
    EXPECT_EQ(fixture.reconciled[0], (AppearanceInput{std::nullopt, false}));
    EXPECT_EQ(fixture.reconciled[1], (AppearanceInput{QStringLiteral("light"), false}));
    // The new document's reminder is re-armed after the restore.
    EXPECT_EQ(fixture.synced, std::vector<ReminderFrequency>{ReminderFrequency::monthly});
}

TEST(LiveRootViewTest, SkippingSetupShowsTheShellAndMakesItAndThePickerRootReachable) {
    RootFixture fixture;
    fixture.show();
    settle();
    ASSERT_EQ(fixture.root->content(), Content::welcome);

    // The click merely starts the save; the content changes once settle has let it finish.
    click(fixture, QStringLiteral("welcome.skipSetup"));
    settle();

    EXPECT_EQ(fixture.root->content(), Content::shell);
    EXPECT_TRUE(fixture.shows(QStringLiteral("live.shell")));
    EXPECT_TRUE(fixture.shows(QStringLiteral("sidebar.overview")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("welcome.skipSetup")));
    EXPECT_TRUE(fixture.shell.shellReachable());
    EXPECT_TRUE(fixture.store.app->pickerRootReachable());
    EXPECT_TRUE(fixture.store.folders.stored().preferences.onboardingCompleted);
    EXPECT_TRUE(fixture.store.folders.stored().preferences.skippedSetup);

    // Leaving the screen takes both flags down.
    fixture.window->hide();
    EXPECT_FALSE(fixture.shell.shellReachable());
    EXPECT_FALSE(fixture.store.app->pickerRootReachable());
}

TEST(LiveRootViewTest, WhileTheSettingsAreSavedTheWelcomePageTakesNoClicks) {
    RootFixture fixture;
    fixture.show();
    settle();
    click(fixture, QStringLiteral("welcome.skipSetup"));
    // The save is under way until the event loop turns.
    ASSERT_TRUE(fixture.store.controller().isBusy());
    // Looked up directly instead of through click, because the test needs the button's enabled
    // state as well.
    auto* start = fixture.window->findChild<QAbstractButton*>(QStringLiteral("welcome.getStarted"));
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(start->isEnabled());
    // Qt ignores click() on a disabled button. If the page had stayed enabled, this would move the
    // flow to setup while the skip is being saved.
    start->click();
    EXPECT_EQ(fixture.root->flow()->step(), LiveOnboardingFlow::Step::welcome);
    settle();
    EXPECT_EQ(fixture.root->content(), Content::shell);
}

TEST(LiveRootViewTest, RelaunchAfterOnboardingShowsTheSurfaceThenTheShellAndSyncsTheSavedReminder) {
    RootFixture fixture;
    // Written before the window is shown, so the load that showing starts finds these values.
    fixture.saved([](mvengine::Preferences& preferences) {
        preferences.onboardingCompleted = true;
        preferences.reminder = "weekly";
        preferences.theme = "dark";
    });
    fixture.show();
    EXPECT_EQ(fixture.root->content(), Content::loading);
    // Onboarding is already complete on disk, but the view can't know that before the load ends,
    // so the shell must stay out of reach.
    EXPECT_FALSE(fixture.shell.shellReachable());

    settle();
    EXPECT_EQ(fixture.root->content(), Content::shell);
    EXPECT_TRUE(fixture.shows(QStringLiteral("sidebar.oldFiles")));
    EXPECT_TRUE(fixture.shell.shellReachable());
    EXPECT_TRUE(fixture.store.app->pickerRootReachable());
    // Exactly one entry: the default monthly isn't synced first while the saved weekly is still
    // loading.
    EXPECT_EQ(fixture.synced, std::vector<ReminderFrequency>{ReminderFrequency::weekly});
    EXPECT_EQ(fixture.reconciled.back(), (AppearanceInput{QStringLiteral("dark"), false}));
}

TEST(LiveRootViewTest, OnlyTheExactSavedReminderTextsSync) {
    // Neither case nor blanks are forgiven: "Weekly", "weekly " and an empty text give no
    // reminder, where a lenient reading would arm a schedule for a value the settings don't
    // define.
    const struct {
        const char* saved;
        std::optional<ReminderFrequency> synced;
    } cases[] = {
        {"weekly", ReminderFrequency::weekly}, {"monthly", ReminderFrequency::monthly},
        {"never", ReminderFrequency::never},   {"Weekly", std::nullopt},
        {"weekly ", std::nullopt},             {"", std::nullopt},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(LiveRootView::savedReminder(QString::fromUtf8(entry.saved)), entry.synced) << entry.saved;
    }
}

TEST(LiveRootViewTest, ARerunOnboardingReturnsToAFreshWelcomeAndTakesTheShellOffTheScreen) {
    RootFixture fixture;
    fixture.show();
    settle();
    // Leaves a draft and the setup step behind, so that there is something to drop when the shell
    // takes over.
    click(fixture, QStringLiteral("welcome.getStarted"));
    ASSERT_EQ(fixture.root->flow()->step(), LiveOnboardingFlow::Step::setup);
    EXPECT_TRUE(fixture.shows(QStringLiteral("onboarding.setup")));

    // Completed on the controller, past the flow. The flow doesn't take part, so its return to
    // welcome has to come from the root view.
    finish(fixture.store.controller().completeOnboarding(false));
    settle();
    ASSERT_EQ(fixture.root->content(), Content::shell);
    // The move to the shell dropped the flow's draft.
    EXPECT_EQ(fixture.root->flow()->step(), LiveOnboardingFlow::Step::welcome);
    EXPECT_FALSE(fixture.root->flow()->draft().has_value());

    finish(fixture.store.controller().rerunOnboarding());
    settle();
    EXPECT_EQ(fixture.root->content(), Content::welcome);
    EXPECT_TRUE(fixture.shows(QStringLiteral("welcome.skipSetup")));
    // The shell view is gone, not just hidden behind the welcome page.
    EXPECT_EQ(fixture.root->shellView(), nullptr);
    EXPECT_FALSE(fixture.shell.shellReachable());
    EXPECT_FALSE(fixture.store.app->pickerRootReachable());
}

TEST(LiveRootViewTest, TheReconcilerHearsChangesOfThemeOrFailureOnly) {
    RootFixture fixture;
    fixture.show();
    settle();
    // The baseline is the unknown theme at first, then light after the load.
    ASSERT_EQ(fixture.reconciled.size(), 2u);

    // A new snapshot with the same theme: nothing to reconcile.
    finish(fixture.store.controller().setReminder(ReminderFrequency::never));
    settle();
    EXPECT_EQ(fixture.reconciled.size(), 2u);

    // Light to dark is a real change and adds the third entry, whereas the reminder change before
    // it added none.
    finish(fixture.store.controller().setTheme(mvcore::ThemePreference::dark));
    settle();
    ASSERT_EQ(fixture.reconciled.size(), 3u);
    EXPECT_EQ(fixture.reconciled.back(), (AppearanceInput{QStringLiteral("dark"), false}));
}

// Counts the journal's openings.
class CountingJournal final : public mvcore::JournalOpening {
public:
    mvengine::EngineResult<mvengine::JournalOpenReport> openJournal() const override {
        ++opens;
        return mvengine::JournalOpenReport{};
    }
    // Mutable because openJournal is const, and atomic so that the count also holds if the journal
    // is opened on another thread.
    mutable std::atomic<int> opens = 0;
};

TEST(LiveRootViewTest, WithoutSettingsTheShellShowsAtOnceAndTheJournalIsCheckedOnce) {
    // Declared first and so destroyed last, after the store and the window.
    mvcore::testing::FinishingEngineCalls calls;
    auto journal = std::make_shared<CountingJournal>();
    mvcore::LiveAppStore::Options options = mvcore::testing::quietOptions(
        nullptr, std::make_shared<mvcore::testing::ScriptedActivity>());
    // Has to be set before the options are moved into the store below.
    options.journal = journal;
    mvcore::LiveAppStore store(std::make_shared<mvcore::testing::ScriptedEngine>(), std::move(options));
    mvcore::LiveShellViewModel shell(store);
    int reconciled = 0;
    int configured = 0;
    auto window = std::make_unique<QMainWindow>();
    auto* root = new LiveRootView(
        store, shell, nullptr, [&configured](QMainWindow&) { ++configured; },
        [&reconciled](const std::optional<QString>&, bool) { ++reconciled; });
    // The window takes ownership of the view here, which is why the view is made with a bare new.
    window->setCentralWidget(root);
    window->resize(1200, 800);

    EXPECT_EQ(root->content(), Content::bareShell);
    // Without settings there is no onboarding to run, so no flow is made.
    EXPECT_EQ(root->flow(), nullptr);
    window->show();
    settle();
    EXPECT_TRUE(shell.shellReachable());
    EXPECT_TRUE(store.pickerRootReachable());
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("sidebar.overview")), nullptr);
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("welcome.skipSetup")), nullptr);
    EXPECT_EQ(journal->opens.load(), 1);
    // No preferences means no theme to report, not even the unknown one that other launches begin
    // with.
    EXPECT_EQ(reconciled, 0);
    EXPECT_EQ(configured, 1);

    window->hide();
    EXPECT_FALSE(shell.shellReachable());
    EXPECT_FALSE(store.pickerRootReachable());
    // Showing the window again raises both flags, but the journal check and the window setup
    // belong to the first showing and stay at one.
    window->show();
    settle();
    EXPECT_TRUE(shell.shellReachable());
    EXPECT_EQ(journal->opens.load(), 1);
    EXPECT_EQ(configured, 1);
    // Destroys the view while the store and the shell model it refers to still exist, then lets
    // events left over from it run.
    window.reset();
    settle();
}

}  // namespace
}  // namespace mvfeatures
