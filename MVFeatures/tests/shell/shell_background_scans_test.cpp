// The shell's rows about background scans and the scan reminder: the status
// bar, the one-time question with its interval, the reminder's clicks and
// its new date after a completed scan.
#include <gtest/gtest.h>

#include <QAccessible>

#include <memory>
#include <vector>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/shell/BackgroundScanViews.h"
#include "ShellFixture.h"
#include "support/appearances.h"
#include "support/grab.h"

namespace mvfeatures {
namespace {

using mvcore::BackgroundScanInterval;
using mvcore::Route;
using testing::ShellFixture;

// A successful scan since start-up, with the question not yet answered.
void scanSucceeded(ShellFixture& fixture) {
    mvcore::BackgroundScanCoordinator& scans = fixture.store.store().backgroundScans();
    // The flag marks a background scan, so false stands for an ordinary one; the status bar test
    // passes true where it wants the Cancel Scan button.
    scans.scanBegan(false);
    scans.scanFinished(true, std::nullopt);
    fixture.settle();
}

QString statusText(const ShellFixture& fixture) {
    auto* text = fixture.find<mvdesign::MVText>(QStringLiteral("background.status.text"));
    return text != nullptr ? text->text() : QStringLiteral("<none>");
}

// Null when no picker is found. The tests look it up again after settling, since a pointer kept
// from before may belong to a prompt that has since been replaced.
mvdesign::MVSegmentedControlWidget* promptPicker(const ShellFixture& fixture) {
    return fixture.find<mvdesign::MVSegmentedControlWidget>(QStringLiteral("background.prompt.interval"));
}

// One bar is taken through four states in turn: off, background scan running, sheet busy during
// that scan, and scan ended. The steps build on each other, so moving one changes what the later
// ones start from.
TEST(BackgroundScanStatusBar, FollowsTheScheduleAndOffersCancelOnlyForABackgroundScan) {
    ShellFixture fixture;
    ASSERT_TRUE(fixture.shows(QStringLiteral("background.status")));
    EXPECT_EQ(statusText(fixture), QStringLiteral("Background scans off."));
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.status.cancel")));
    auto* settings = fixture.find<mvdesign::MVButton>(QStringLiteral("background.status.settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->accessibleName(), QStringLiteral("Background scan settings"));
    settings->click();
    // Nothing settles between the click and this check, so the button has to change the route
    // within the click itself.
    EXPECT_EQ(fixture.shell.route(), Route::settings);

    // The schedule was never switched on in this test, which is why the running text below also
    // says that future scans are off.
    fixture.store.store().backgroundScans().scanBegan(true);
    fixture.settle();
    EXPECT_EQ(statusText(fixture), QStringLiteral("Background scan in progress. Future scans are off."));
    EXPECT_TRUE(fixture.shows(QStringLiteral("background.status.cancel")));
    mvdesign::testing::grab(*fixture.find(QStringLiteral("background.status")), QStringLiteral("background_status_running"));

    // Settings cannot open while a sheet flow is busy; the bar stays, only
    // its button changes.
    QWidget* bar = fixture.find(QStringLiteral("background.status"));
    fixture.store.sheetBusy(true);
    fixture.settle();
    // Comparing pointers shows that the same widget survived the update; finding a bar by name
    // would also pass for one built anew.
    EXPECT_EQ(fixture.find(QStringLiteral("background.status")), bar);
    EXPECT_FALSE(fixture.find<mvdesign::MVButton>(QStringLiteral("background.status.settings"))->isEnabled());
    fixture.store.sheetBusy(false);
    fixture.settle();
    EXPECT_TRUE(fixture.find<mvdesign::MVButton>(QStringLiteral("background.status.settings"))->isEnabled());

    // The end of the scan takes its Cancel Scan button away.
    fixture.store.store().backgroundScans().scanFinished(true, std::nullopt);
    fixture.settle();
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.status.cancel")));
    // The check is just that the running text has gone; what replaces it is left open.
    EXPECT_NE(statusText(fixture), QStringLiteral("Background scan in progress. Future scans are off."));
}

TEST(BackgroundScanStatusBar, IsAbsentWithoutSettings) {
    // False builds the store without settings. The view is put together by hand here because the
    // fixture used elsewhere comes with a status bar.
    mvcore::testing::ShellStore store(false);
    mvcore::LiveShellViewModel shell(store.store());
    LiveShellView view(store.store(), shell, nullptr, std::nullopt);
    view.resize(1200, 800);
    view.show();
    ShellFixture::settle();
    // This asks for no such widget at all, which is stricter than a bar that exists but is hidden.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("background.status")), nullptr);
}

// Three things cover the question in turn and are taken away again: another route, the
// history-clear request and a busy sheet. Its return after each shows that being hidden does not
// count as an answer. The running scan comes last because it is not undone.
TEST(BackgroundScanPrompt, ShowsAfterASuccessfulScanOnlyWhileNothingElseIsOpen) {
    ShellFixture fixture;
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.prompt")));
    scanSucceeded(fixture);
    ASSERT_TRUE(fixture.shows(QStringLiteral("background.prompt")));
    mvdesign::testing::grab(*fixture.view, QStringLiteral("shell_background_prompt"));

    fixture.shell.go(Route::settings);
    fixture.settle();
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.prompt")));
    fixture.shell.go(Route::history);
    fixture.settle();
    EXPECT_TRUE(fixture.shows(QStringLiteral("background.prompt")));

    fixture.view->requestHistoryClear();
    fixture.settle();
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.prompt")));
    fixture.view->cancelHistoryClear();
    fixture.settle();
    EXPECT_TRUE(fixture.shows(QStringLiteral("background.prompt")));

    fixture.store.sheetBusy(true);
    fixture.settle();
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.prompt")));
    fixture.store.sheetBusy(false);
    fixture.settle();
    EXPECT_TRUE(fixture.shows(QStringLiteral("background.prompt")));

    fixture.store.scanRuns();
    fixture.settle();
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.prompt")));
}

// Closing the main window quits Morvane on this desktop: the question and
// the settings both say the schedule runs only while Morvane stays open,
// never that it runs with the window closed.
TEST(BackgroundScanPrompt, TheQuestionAndTheSettingsSayScansRunOnlyWhileMorvaneStaysOpen) {
    // Both places must carry this text word for word as one caption, so a change of wording has to
    // be made in the prompt, the settings and here together.
    const QString note = QStringLiteral(
        "Scans run while Morvane stays open, including while it is minimised or behind other windows. "
        "Quitting stops scheduled scans.");
    ShellFixture fixture;
    scanSucceeded(fixture);
    struct Place {
        const char* identifier;
        const char* grab;
    };
    // The prompt has to come first: going to the settings route hides the question, so in the
    // reverse order it would not be there to read.
    for (const Place& place : {Place{"background.prompt", "shell_background_prompt_note"},
                               Place{"background.settings", "shell_background_settings_note"}}) {
        SCOPED_TRACE(place.identifier);
        if (QLatin1String(place.identifier) == QLatin1String("background.settings")) {
            fixture.shell.go(Route::settings);
            fixture.settle();
        }
        ASSERT_TRUE(fixture.shows(QString::fromLatin1(place.identifier)));
        QWidget* holder = fixture.find(QString::fromLatin1(place.identifier));
        QStringList captions;
        for (const mvdesign::MVText* text : holder->findChildren<mvdesign::MVText*>()) {
            // Hidden texts are left out, so the checks below judge what a reader of this card
            // would see.
            if (text->isVisibleTo(holder)) captions.append(text->text());
        }
        // The count compares whole captions, so 0 means the note is missing or altered and 2 that
        // it is repeated. On failure the captions found are printed, parted by bars.
        EXPECT_EQ(captions.count(note), 1) << captions.join(u'|').toStdString();
        // Joining with spaces also catches the phrase when it is split over two neighbouring
        // captions.
        EXPECT_FALSE(captions.join(u' ').contains(QStringLiteral("window closed")));
        testing::grabAppearances(*fixture.view, QString::fromLatin1(place.grab));
        // The grabs go through several appearances; the standard one is set again so that the next
        // place starts from it.
        testing::applyAppearance(*fixture.view, testing::Appearance::standard);
    }
}

// Two values are followed: the view's interval, which is the unsent choice, and the coordinator's,
// which is the saved one. The picker moves the first alone, while a save moves both.
TEST(BackgroundScanPrompt, TheChosenIntervalStaysLocalUntilAnsweredAndASavedOneReplacesIt) {
    ShellFixture fixture;
    mvcore::BackgroundScanCoordinator& scans = fixture.store.store().backgroundScans();
    scanSucceeded(fixture);
    EXPECT_EQ(fixture.view->backgroundScanInterval(), BackgroundScanInterval::everyTwoHours);
    auto* picker = promptPicker(fixture);
    ASSERT_NE(picker, nullptr);
    picker->choose(4);  // Daily
    EXPECT_EQ(fixture.view->backgroundScanInterval(), BackgroundScanInterval::daily);
    EXPECT_EQ(scans.interval(), BackgroundScanInterval::everyTwoHours) << "nothing is saved by the picker";

    // Saved elsewhere (the settings screen) while the question waits.
    mvcore::testing::finish(scans.setInterval(BackgroundScanInterval::everyEightHours));
    fixture.settle();
    EXPECT_EQ(fixture.view->backgroundScanInterval(), BackgroundScanInterval::everyEightHours);
    ASSERT_NE(promptPicker(fixture), nullptr);
    // Segments run from the shortest interval to the longest: 0 is hourly, 1 two hours, 2 four
    // hours, 3 eight hours and 4 daily. The eight hours just saved therefore select segment 3, in
    // place of the 4 chosen earlier.
    EXPECT_TRUE(promptPicker(fixture)->isSegmentSelected(3));

    promptPicker(fixture)->choose(0);  // Every hour
    fixture.find<mvdesign::MVButton>(QStringLiteral("background.prompt.enable"))->click();
    fixture.settle();
    // The answer is saved asynchronously, so the store's work has to finish before the snapshot is
    // read; the view is settled once more afterwards to show the result.
    mvcore::testing::settle();
    const mvengine::Preferences stored = fixture.store.store().preferences()->snapshot()->preferences;
    EXPECT_EQ(stored.backgroundScanChoice, "enabled");
    // The interval is stored as a number of hours, so segment 0, hourly, becomes 1.
    EXPECT_EQ(stored.backgroundScanIntervalHours, 1u);
    fixture.settle();
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.prompt")));
    // The time itself depends on when the test runs, so only the fixed beginning is compared.
    EXPECT_TRUE(statusText(fixture).startsWith(QStringLiteral("Next background scan at ")));
}

TEST(BackgroundScanPrompt, NotNowIsASavedRefusal) {
    ShellFixture fixture;
    scanSucceeded(fixture);
    fixture.find<mvdesign::MVButton>(QStringLiteral("background.prompt.decline"))->click();
    mvcore::testing::settle();
    fixture.settle();
    // A refusal is written as a choice of its own, "disabled", and not merely left unanswered.
    EXPECT_EQ(fixture.store.store().preferences()->snapshot()->preferences.backgroundScanChoice, "disabled");
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.prompt")));
}

TEST(BackgroundScanPrompt, TheQuestionShownAgainStartsFromTheSavedInterval) {
    ShellFixture fixture;
    mvcore::BackgroundScanCoordinator& scans = fixture.store.store().backgroundScans();
    scanSucceeded(fixture);
    promptPicker(fixture)->choose(2);
    EXPECT_EQ(fixture.view->backgroundScanInterval(), BackgroundScanInterval::everyFourHours);
    // A modal hides it; when it shows again the unsent choice is gone.
    fixture.shell.presentModal();
    fixture.settle();
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.prompt")));
    fixture.shell.dismissModal();
    fixture.settle();
    // The coordinator still wants the question answered; it was the view that hid it behind the
    // modal.
    EXPECT_TRUE(scans.promptVisible());
    // The four hours chosen above were never sent, so the view falls back to the saved two hours,
    // which is segment 1.
    EXPECT_EQ(fixture.view->backgroundScanInterval(), BackgroundScanInterval::everyTwoHours);
    EXPECT_TRUE(promptPicker(fixture)->isSegmentSelected(1));
}

TEST(BackgroundScanPrompt, TheCardWaitsWhileTheScheduleCannotChange) {
    // Both prompts below are bound to this one variable, and their callbacks write to the same
    // list, so the two must be declared before the prompts and outlive them.
    BackgroundScanInterval interval = BackgroundScanInterval::hourly;
    std::vector<std::pair<bool, BackgroundScanInterval>> answers;
    BackgroundScanPromptView prompt(mvdesign::MVBinding<BackgroundScanInterval>::to(interval), false,
                                    QStringLiteral("The settings could not be saved."),
                                    [&](bool enable, BackgroundScanInterval chosen) { answers.push_back({enable, chosen}); });
    prompt.resize(640, 320);
    EXPECT_FALSE(prompt.isEnabled());
    auto* error = prompt.findChild<mvdesign::MVText*>(QStringLiteral("background.save-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("The settings could not be saved."));
    mvdesign::testing::grab(prompt, QStringLiteral("background_prompt_disabled"));

    BackgroundScanPromptView enabled(mvdesign::MVBinding<BackgroundScanInterval>::to(interval), true, std::nullopt,
                                     [&](bool enable, BackgroundScanInterval chosen) { answers.push_back({enable, chosen}); });
    // Without an error its line is hidden and takes no room.
    auto* noError = enabled.findChild<QWidget*>(QStringLiteral("background.save-error"));
    // Neither prompt is ever shown, so isVisible would be false for any child; isVisibleTo tells
    // whether the line would appear if the card did.
    EXPECT_TRUE(noError == nullptr || !noError->isVisibleTo(&enabled));
    enabled.findChild<mvdesign::MVSegmentedControlWidget*>(QStringLiteral("background.prompt.interval"))->choose(3);
    enabled.findChild<mvdesign::MVButton*>(QStringLiteral("background.prompt.decline"))->click();
    // The binding starts at hourly, segment 3 makes it eight hours, and declining passes false
    // together with that interval. A single entry also shows that the disabled prompt reported
    // nothing.
    EXPECT_EQ(answers, (std::vector<std::pair<bool, BackgroundScanInterval>>{
                           {false, BackgroundScanInterval::everyEightHours}}));
}

TEST(ShellReminders, AReminderClickGoesToTheOverviewAtOnce) {
    ShellFixture fixture;
    // Starting away from the overview makes the change of route visible.
    fixture.shell.go(Route::dev);
    fixture.settle();
    fixture.store.store().reminders().reminderCenter()->onOpen();
    // There is no settling before this check, because the click must be routed within the call.
    EXPECT_EQ(fixture.shell.route(), Route::overview);
    fixture.shell.go(Route::history);
    fixture.settle();
    EXPECT_EQ(fixture.shell.route(), Route::history) << "the same click is routed once";
}

TEST(ShellReminders, AClickWhileTheShellIsAwayIsRoutedWhenItComesBack) {
    // The parts are built by hand so that a click can arrive before the view exists. The view uses
    // the shell and the store, so it is declared last and destroyed first.
    mvcore::testing::ShellStore store;
    mvcore::LiveShellViewModel shell(store.store());
    shell.go(Route::dev);
    store.store().reminders().opened();
    // Routed as soon as the shell exists and shows.
    LiveShellView view(store.store(), shell, nullptr, std::nullopt);
    view.show();
    ShellFixture::settle();
    EXPECT_EQ(shell.route(), Route::overview);

    view.hide();
    shell.go(Route::history);
    store.store().reminders().opened();
    // The click is held, not dropped: showing the view again is what sends the shell to the
    // overview below.
    EXPECT_EQ(shell.route(), Route::history) << "not while the shell is away";
    view.show();
    ShellFixture::settle();
    EXPECT_EQ(shell.route(), Route::overview);
}

// Answers at once: permission granted, every schedule recorded.
class GrantingCenter final : public mvcore::ScanReminderCenter {
public:
    // Entries are added and never removed, not even by cancel, so the size counts the requests
    // made and not the reminders still pending.
    std::vector<mvcore::ReminderSchedule> scheduled;
    QCoro::Task<mvcore::ReminderAuthorization> authorization() override {
        co_return mvcore::ReminderAuthorization::granted;
    }
    QCoro::Task<mvcore::ReminderAuthorization> requestAuthorization() override {
        co_return mvcore::ReminderAuthorization::granted;
    }
    QCoro::Task<bool> schedule(mvcore::ReminderSchedule schedule) override {
        scheduled.push_back(schedule);
        co_return true;
    }
    QCoro::Task<> cancel() override { co_return; }
};

TEST(ShellReminders, ACompletedScanMakesTheReminderAgainAndACancelledOneDoesNot) {
    // The centre is shared with the store, which lets the test read the record while the store
    // schedules through it.
    auto center = std::make_shared<GrantingCenter>();
    mvcore::testing::ShellStore store(true, center);
    mvcore::testing::finish(store.store().reminders().sync(mvcore::ReminderFrequency::weekly));
    // The sync makes the first entry, the baseline for the counts that follow.
    ASSERT_EQ(center->scheduled.size(), 1u);
    mvcore::LiveShellViewModel shell(store.store());
    LiveShellView view(store.store(), shell, nullptr, std::nullopt);
    view.show();
    ShellFixture::settle();

    store.scanRuns(QStringLiteral("s1"));
    store.scanCancelled();
    ShellFixture::settle();
    // Settling first gives an unwanted schedule time to arrive. With the cancelled scan done first
    // and the count still 1, the second entry at the end can only come from the completed scan.
    EXPECT_EQ(center->scheduled.size(), 1u);

    store.scanRuns(QStringLiteral("s2"));
    store.scanCompletes();
    ShellFixture::settle();
    EXPECT_EQ(center->scheduled.size(), 2u);
}

}  // namespace
}  // namespace mvfeatures
