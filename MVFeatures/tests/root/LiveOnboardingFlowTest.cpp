/*
 * Drives the onboarding flow from welcome through setup and access to the usage data page without
 * widgets, checking what the flow reports and what is stored. A test builds a fixture, calls the
 * flow as the pages would, runs each coroutine to its end with finish, then reads the step, the
 * draft, the view models and the stored preferences. FlowFixture lends the flow the store's own
 * controller and consent model, while EditingFixture gives it separate ones whose saves can be
 * refused, held or failed. A save needs loaded preferences, so tests that expect one reload the
 * controller first.
 */
#include "MVCore/view_models/LiveOnboardingFlow.h"

#include <gtest/gtest.h>

#include <QDir>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "consent/ConsentFakes.h"
#include "store/StoreTestSupport.h"

namespace mvfeatures {
namespace {

using mvcore::LiveOnboardingFlow;
using mvcore::SetupAnswers;
using mvcore::testing::finish;

// Members are built in order and destroyed in reverse, so the store has to stand before the flow,
// which is handed its controller, access and consent models. The null argument is the folder
// picker, and the reminder callback does nothing because these tests don't look at it.
struct FlowFixture {
    mvcore::testing::StoreWithSettings store{false};
    int changes = 0;
    LiveOnboardingFlow flow{store.controller(),
                            store.app->access(),
                            nullptr,
                            store.app->consent(),
                            [](mvcore::ReminderFrequency) -> QCoro::Task<> { co_return; },
                            QStringLiteral("/home/u")};

    FlowFixture() {
        // The handler writes through this, so the fixture has to stay where it was built. The
        // counter is declared before the flow and therefore outlives the sender of the signal.
        QObject::connect(&flow, &LiveOnboardingFlow::changed, [this] { ++changes; });
    }
};

TEST(LiveOnboardingFlowTest, GettingStartedDraftsTheSavedAnswersOrTheDefaults) {
    FlowFixture fixture;
    EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::welcome);
    EXPECT_FALSE(fixture.flow.draft());

    // Nothing loaded: the defaults.
    fixture.flow.getStarted();
    EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::setup);
    EXPECT_EQ(fixture.flow.draft(), SetupAnswers::defaults);
    // One count for the whole move: the new step and the new draft are announced together.
    EXPECT_EQ(fixture.changes, 1);

    // Going back drops the draft, so the next start has to build a new one; that lets the same
    // flow pick up answers saved in between.
    fixture.flow.back();
    EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::welcome);
    EXPECT_FALSE(fixture.flow.draft());

    SetupAnswers saved;
    saved.goals = {mvcore::SetupGoal::dups, mvcore::SetupGoal::dev};
    saved.level = mvcore::CleanupLevel::all;
    saved.remind = mvcore::ReminderFrequency::weekly;
    // The first start ran on a controller with nothing loaded. Without this reload saveSetup would
    // have no preferences to change, and the draft below would be the defaults again.
    finish(fixture.store.controller().reload());
    finish(fixture.store.controller().saveSetup(saved, false));
    fixture.flow.getStarted();
    EXPECT_EQ(fixture.flow.draft(), saved);

    // Resetting is going back; doing it twice announces nothing more.
    fixture.flow.reset();
    // Counted after the first reset, which may announce the loss of the draft; the second has
    // nothing left to drop and must add nothing.
    const int changes = fixture.changes;
    fixture.flow.reset();
    EXPECT_EQ(fixture.changes, changes);
    EXPECT_FALSE(fixture.flow.draft());
}

TEST(LiveOnboardingFlowTest, SkippingCompletesOnboardingAsSkippedAndLeavesThePage) {
    FlowFixture fixture;
    finish(fixture.store.controller().reload());
    // Establishes that the gate starts at welcome, so that the shell seen afterwards can be put
    // down to skip.
    ASSERT_EQ(fixture.store.controller().onboardingGate(), mvcore::LiveOnboardingGate::welcome);

    finish(fixture.flow.skip());
    EXPECT_EQ(fixture.store.controller().onboardingGate(), mvcore::LiveOnboardingGate::shell);
    EXPECT_TRUE(fixture.store.folders.stored().preferences.onboardingCompleted);
    // This flag is what tells skipping from declining usage data on the last page: both complete
    // onboarding, but declining leaves it false.
    EXPECT_TRUE(fixture.store.folders.stored().preferences.skippedSetup);
    // The flow has no step for being done. The controller's gate says that onboarding is over, and
    // the flow rests at welcome.
    EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::welcome);
}

// A flow over its own controller, whose saves a test can refuse, a consent
// model whose saves a test can hold or fail, and a reminder that records
// what it was asked to apply.
struct EditingFixture {
    mvcore::testing::TemporaryStore folders;
    // Wraps the repository of the temporary folder: saves that aren't refused still reach the
    // disk, so folders.stored() shows what was really written.
    std::shared_ptr<mvcore::testing::RecordingRepository> repository =
        std::make_shared<mvcore::testing::RecordingRepository>(folders.repository());
    mvcore::LivePreferencesController controller{repository};
    // Only its access model is used, and its engine calls finishing.
    mvcore::testing::StoreWithSettings store{false};
    std::shared_ptr<mvcore::testing::ScriptedStore> consentStore =
        std::make_shared<mvcore::testing::ScriptedStore>();
    // The model shares consentStore with the fixture, so a test can flip its switches while the
    // model is using it. The time comes from the test helper instead of the system clock.
    mvcore::UsageDataConsentModel consent{
        consentStore,
        std::make_shared<mvcore::UsageDataGate>(std::make_shared<mvcore::DiscardingUsageEventSink>()),
        nullptr,
        nullptr,
        nullptr,
        [] { return mvcore::testing::at(); }};
    // Declared before the flow because the reminder callback below appends to it; its order is the
    // order of the calls.
    std::vector<mvcore::ReminderFrequency> applied;
    LiveOnboardingFlow flow{controller,
                            store.app->access(),
                            nullptr,
                            consent,
                            [this](mvcore::ReminderFrequency frequency) -> QCoro::Task<> {
                                applied.push_back(frequency);
                                co_return;
                            },
                            QStringLiteral("/home/u")};

    // Loads the preferences up front, so tests begin with a snapshot and the gate at welcome.
    EditingFixture() { finish(controller.reload()); }
};

TEST(LiveOnboardingFlowTest, SetupEditsChangeTheDraftAndNothingWithoutOne) {
    EditingFixture fixture;
    int drafts = 0;
    QObject::connect(&fixture.flow, &LiveOnboardingFlow::draftChanged, [&] { ++drafts; });
    // No draft exists before getStarted, so these three edits have nothing to change. They must
    // neither create a draft nor announce one.
    fixture.flow.toggleGoal(mvcore::SetupGoal::dev);
    fixture.flow.chooseLevel(mvcore::CleanupLevel::all);
    fixture.flow.chooseReminder(mvcore::ReminderFrequency::never);
    EXPECT_FALSE(fixture.flow.draft());
    EXPECT_EQ(drafts, 0);

    fixture.flow.getStarted();
    // Toggling adds a missing goal and removes a present one. From the default, which has none,
    // the goals go from {} to {dev}, then {dev, media}, then {media}.
    fixture.flow.toggleGoal(mvcore::SetupGoal::dev);
    fixture.flow.toggleGoal(mvcore::SetupGoal::media);
    fixture.flow.toggleGoal(mvcore::SetupGoal::dev);
    fixture.flow.chooseLevel(mvcore::CleanupLevel::safe);
    fixture.flow.chooseReminder(mvcore::ReminderFrequency::weekly);
    EXPECT_EQ(fixture.flow.draft(), (SetupAnswers{{mvcore::SetupGoal::media},
                                                  mvcore::CleanupLevel::safe,
                                                  mvcore::ReminderFrequency::weekly}));
    // Taken after the real edits, so the comparison sees just the repeated choice of safe.
    const int before = drafts;
    fixture.flow.chooseLevel(mvcore::CleanupLevel::safe);
    EXPECT_EQ(drafts, before) << "choosing the level already chosen announces nothing";
}

TEST(LiveOnboardingFlowTest, ContinueStaysOnSetupWhenTheSaveWritesNothing) {
    const SetupAnswers wanted{
        {mvcore::SetupGoal::dups}, mvcore::CleanupLevel::all, mvcore::ReminderFrequency::weekly};
    // prepare runs on a fixture whose preferences are already loaded, so what blocks the save is
    // the case's own obstacle and not a missing snapshot.
    struct Case {
        const char* name;
        std::function<void(EditingFixture&)> prepare;
    };
    const std::vector<Case> cases{
        {"a running scan", [](EditingFixture& fixture) { fixture.controller.setScanActive(true); }},
        {"a refused write",
         [](EditingFixture& fixture) {
             // One entry refuses one save; the next save goes through again, which the second half
             // of this test relies on.
             fixture.repository->refuseSaves.push_back(
                 mvcore::PreferencesError(mvengine::PersistenceError::Unavailable));
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new fixture for each case, since a running scan or a failed controller would carry
        // over into the next one.
        EditingFixture fixture;
        test.prepare(fixture);
        fixture.flow.getStarted();
        fixture.flow.toggleGoal(mvcore::SetupGoal::dups);
        fixture.flow.chooseLevel(mvcore::CleanupLevel::all);
        fixture.flow.chooseReminder(mvcore::ReminderFrequency::weekly);
        finish(fixture.flow.continueFromSetup());
        EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::setup);
        EXPECT_EQ(fixture.flow.draft(), wanted) << "the draft is kept for another try";
        // The reminder is applied after a successful save, so a refused one must not leave a
        // schedule that the stored preferences don't know of.
        EXPECT_TRUE(fixture.applied.empty());
        // Monthly is the default. Still finding it here shows that the weekly choice never reached
        // the disk.
        EXPECT_EQ(fixture.folders.stored().preferences.reminder, "monthly");
    }

    // The refused write shows the controller's failure; once the preferences
    // are loaded again, a second press saves.
    EditingFixture fixture;
    fixture.repository->refuseSaves.push_back(
        mvcore::PreferencesError(mvengine::PersistenceError::Unavailable));
    fixture.flow.getStarted();
    fixture.flow.chooseReminder(mvcore::ReminderFrequency::monthly);
    finish(fixture.flow.continueFromSetup());
    // A refused write puts the whole controller into its failed phase, which is why a reload has
    // to come before the second press.
    EXPECT_TRUE(std::holds_alternative<mvcore::PreferencesFailed>(fixture.controller.phase()));
    finish(fixture.controller.reload());
    // Nothing is chosen again here: the draft, and the fact that the user picked its reminder,
    // both outlived the failure and the reload.
    finish(fixture.flow.continueFromSetup());
    EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::access);
    // One entry for two presses: the refused press applied nothing.
    EXPECT_EQ(fixture.applied, std::vector{mvcore::ReminderFrequency::monthly});
}

// The reminder the page shows before any choice is stored, but only a
// choice on the page is applied: nothing on this desktop asks the user
// before a notification shows. A choice counts until the draft is dropped.
TEST(LiveOnboardingFlowTest, ContinueAppliesOnlyAReminderTheUserChose) {
    // applied lists what the reminder callback received, stored is the text found in the
    // preferences afterwards. The two differ when the reminder was merely shown.
    struct Case {
        const char* name;
        std::function<void(LiveOnboardingFlow&)> edit;
        std::vector<mvcore::ReminderFrequency> applied;
        const char* stored;
    };
    // "untouched" and "the shown one chosen" both store monthly, but just the second applies it,
    // so the flow has to remember that a choice was made and can't compare the value with the
    // default.
    const std::vector<Case> cases{
        {"untouched", [](LiveOnboardingFlow&) {}, {}, "monthly"},
        {"another goal only", [](LiveOnboardingFlow& flow) { flow.toggleGoal(mvcore::SetupGoal::media); }, {},
         "monthly"},
        {"the shown one chosen",
         [](LiveOnboardingFlow& flow) { flow.chooseReminder(mvcore::ReminderFrequency::monthly); },
         {mvcore::ReminderFrequency::monthly},
         "monthly"},
        {"weekly chosen",
         [](LiveOnboardingFlow& flow) { flow.chooseReminder(mvcore::ReminderFrequency::weekly); },
         {mvcore::ReminderFrequency::weekly},
         "weekly"},
        {"chosen, then back and started again",
         [](LiveOnboardingFlow& flow) {
             // Weekly is chosen, then back drops the draft together with that choice. The new
             // draft shows monthly again and counts as untouched, so monthly is stored and nothing
             // is applied.
             flow.chooseReminder(mvcore::ReminderFrequency::weekly);
             flow.back();
             flow.getStarted();
         },
         {},
         "monthly"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EditingFixture fixture;
        fixture.flow.getStarted();
        test.edit(fixture.flow);
        finish(fixture.flow.continueFromSetup());
        EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::access);
        EXPECT_EQ(fixture.folders.stored().preferences.reminder, test.stored);
        EXPECT_EQ(fixture.applied, test.applied);
    }
}

TEST(LiveOnboardingFlowTest, ContinueWithoutLoadedPreferencesOrDraftDoesNothing) {
    // Left unloaded on purpose: there is no snapshot in this test, and the two guards of
    // continueFromSetup are met one after the other.
    mvcore::testing::StoreWithSettings store{false};
    int applied = 0;
    LiveOnboardingFlow flow{store.controller(),
                            store.app->access(),
                            nullptr,
                            store.app->consent(),
                            [&](mvcore::ReminderFrequency) -> QCoro::Task<> {
                                ++applied;
                                co_return;
                            },
                            QString()};
    finish(flow.continueFromSetup());
    EXPECT_EQ(flow.step(), LiveOnboardingFlow::Step::welcome) << "no draft";
    // Starting works without loaded preferences, as the draft falls back to the defaults. That
    // passes the first guard and leaves the missing snapshot as the reason to stay.
    flow.getStarted();
    finish(flow.continueFromSetup());
    EXPECT_EQ(flow.step(), LiveOnboardingFlow::Step::setup) << "nothing loaded, nothing written";
    EXPECT_EQ(applied, 0);

    // Without a snapshot the access page covers the startup disk.
    EXPECT_TRUE(flow.accessViewModel().content.startupDisk);
    // Without a picker choosing folders does nothing.
    finish(flow.chooseFolders());
}

TEST(LiveOnboardingFlowTest, TheAccessPageReadsTheScanModeAndLeadsToTheUsageDataPage) {
    EditingFixture fixture;
    const QString projects = fixture.folders.folder(QStringLiteral("Projects"));
    // Remembering a root also switches the scan mode to custom folders, which is what takes the
    // startup disk off the page.
    finish(fixture.controller.rememberRoots({projects}));
    const mvcore::AccessStepContent chosen = fixture.flow.accessViewModel().content;
    EXPECT_FALSE(chosen.startupDisk);
    // One remembered root gives two rows, with the root first. The assertion stops the test before
    // the index below could run past the end.
    ASSERT_EQ(chosen.folders.size(), 2u);
    EXPECT_EQ(chosen.folders[0].name, "Projects");

    // Chosen folders without any root: Continue is disabled.
    finish(fixture.controller.removeRoot(projects));
    // Removing the last root doesn't bring the mode back to the startup disk. That leaves the one
    // state in which the page has no scope to offer.
    ASSERT_EQ(fixture.controller.snapshot()->preferences.scanMode, "custom_folders");
    EXPECT_TRUE(fixture.flow.accessViewModel().content.continueDisabled);

    // The step goes to analytics straight from welcome here, as getStarted was never called.
    fixture.flow.continueFromAccess();
    EXPECT_EQ(fixture.flow.step(), LiveOnboardingFlow::Step::analytics);
    EXPECT_EQ(fixture.flow.analyticsViewModel().phase,
              mvcore::UsageDataConsentModel::Phase(mvcore::UsageDataConsentModel::Idle{}));
    EXPECT_EQ(fixture.flow.analyticsViewModel().copy.language, mvcore::ConsentLanguage::en);
}

// A folder the settings cannot keep, chosen on the access page (its name is
// not UTF-8; it was removed, replaced by a file or by links in a loop while
// the picker was open; this account cannot read it): the page stays with the
// scope it showed, never listing the folder as allowed, and says why;
// onboarding goes on, where a failed controller would have opened the shell
// at once.
TEST(LiveOnboardingFlowTest, AFolderTheSettingsCannotKeepIsExplainedOnTheAccessPage) {
    // Each case names how to make the folder, what may happen to it while the picker is open, and
    // the reason the page must give.
    for (const mvcore::testing::RefusedScanFolder& c : mvcore::testing::refusedScanFolders()) {
        SCOPED_TRACE(c.name);
        mvcore::testing::StoreWithSettings store{false};
        finish(store.controller().reload());
        const auto picker = std::make_shared<mvcore::testing::ScriptedPicker>();
        LiveOnboardingFlow flow{store.controller(),
                                store.app->access(),
                                picker,
                                store.app->consent(),
                                [](mvcore::ReminderFrequency) -> QCoro::Task<> { co_return; },
                                QStringLiteral("/home/u")};
        // Kept whole, so that later every field of the page can be compared, not just the ones
        // this test thinks of.
        const mvcore::AccessStepContent before = flow.accessViewModel().content;
        EXPECT_EQ(before.refusal, std::nullopt);

        const QString chosen = c.make(store.folders);
        picker->answer = mvcore::FolderPickerChosen{{chosen}};
        // Some folders must be sound when picked and change before the settings look at them, so
        // the change runs inside the picker call. The lambda refers to chosen, which lives for
        // this pass of the loop.
        if (c.whileOpen) picker->whileOpen = [&] { c.whileOpen(chosen); };
        {
            // Left empty unless the case asks for it. The block ends right after the choice, so
            // that the account has its usual rights back when the Projects folder is made and read
            // below.
            std::optional<mvcore::testing::WithoutPermissionOverride> withoutOverride;
            if (c.closedToRoot) {
                ASSERT_TRUE(withoutOverride.emplace().holds());
            }
            finish(flow.chooseFolders());
        }
        // Removed before the picker is used again; otherwise the second choice would repeat the
        // change to the first folder.
        picker->whileOpen = nullptr;
        EXPECT_EQ(picker->opened, 1);
        EXPECT_EQ(store.controller().onboardingGate(), mvcore::LiveOnboardingGate::welcome);
        mvcore::AccessStepContent refused = flow.accessViewModel().content;
        EXPECT_EQ(refused.refusal, c.reason);
        // With the reason taken out, the rest has to equal the page from before the choice.
        refused.refusal.reset();
        EXPECT_EQ(refused, before) << "the scope shown stays";

        // A folder that can be kept clears the old reason and moves the scope from the startup
        // disk to chosen folders.
        picker->answer = mvcore::FolderPickerChosen{{store.folders.folder(QStringLiteral("Projects"))}};
        finish(flow.chooseFolders());
        EXPECT_EQ(flow.accessViewModel().content.refusal, std::nullopt);
        EXPECT_FALSE(flow.accessViewModel().content.startupDisk);
    }
}

TEST(LiveOnboardingFlowTest, DecliningCompletesOnboardingWithoutAConsentDecision) {
    EditingFixture fixture;
    // Called with the flow still at welcome: declining depends on neither a draft nor the step.
    finish(fixture.flow.declineUsageData());
    EXPECT_EQ(fixture.controller.onboardingGate(), mvcore::LiveOnboardingGate::shell);
    EXPECT_FALSE(fixture.folders.stored().preferences.skippedSetup);
    EXPECT_FALSE(fixture.consent.hasDecided());
    // Declining writes no refusal. The user counts as undecided, not as someone who said no.
    EXPECT_TRUE(fixture.consentStore->saves.empty());
}

TEST(LiveOnboardingFlowTest, RetryActsOnlyOnAFailedConsentSave) {
    EditingFixture fixture;
    // Idle: nothing to repeat.
    finish(fixture.flow.retryUsageData());
    EXPECT_TRUE(fixture.consentStore->saves.empty());

    // While the grant is saving, a retry does nothing and onboarding waits.
    fixture.consentStore->holds = true;
    // holds was set first, so the save stops halfway and the task comes back unfinished. It is
    // finished further down, after the release.
    auto allowing = fixture.flow.allowUsageData();
    ASSERT_TRUE(std::holds_alternative<mvcore::UsageDataConsentModel::Saving>(fixture.consent.phase()));
    finish(fixture.flow.retryUsageData());
    // The held save is already on record, so a count of one means the retry started no second save
    // beside it.
    EXPECT_EQ(fixture.consentStore->saves.size(), 1u);
    EXPECT_EQ(fixture.controller.onboardingGate(), mvcore::LiveOnboardingGate::welcome);

    // The held grant fails: the page stays, and a retry wanting the grant
    // saves it and completes onboarding.
    fixture.consentStore->failing = true;
    // failing is set before the release, so the save that was waiting ends as a failure. Finishing
    // the task earlier would wait for a save that nothing lets go.
    fixture.consentStore->release();
    finish(std::move(allowing));
    // The value in Failed is what the save wanted: true for a grant, false for a withdrawal. A
    // retry reads it to know which to repeat.
    EXPECT_EQ(fixture.consent.phase(),
              mvcore::UsageDataConsentModel::Phase(mvcore::UsageDataConsentModel::Failed{true}));
    EXPECT_EQ(fixture.controller.onboardingGate(), mvcore::LiveOnboardingGate::welcome);
    fixture.consentStore->holds = false;
    fixture.consentStore->failing = false;
    finish(fixture.flow.retryUsageData());
    // The held save and this retry make two; the retry pressed during saving added none.
    ASSERT_EQ(fixture.consentStore->saves.size(), 2u);
    EXPECT_TRUE(fixture.consentStore->saves.back().granted);
    EXPECT_TRUE(fixture.consent.isOn());
    EXPECT_EQ(fixture.controller.onboardingGate(), mvcore::LiveOnboardingGate::shell);
}

TEST(LiveOnboardingFlowTest, ARetryAfterAFailedWithdrawalWithdrawsAgain) {
    EditingFixture fixture;
    fixture.consentStore->failing = true;
    // Withdrawn on the model itself, not through the flow, to reach a failure that wanted false.
    EXPECT_FALSE(finish(fixture.consent.withdraw()));
    ASSERT_EQ(fixture.consent.phase(),
              mvcore::UsageDataConsentModel::Phase(mvcore::UsageDataConsentModel::Failed{false}));
    fixture.consentStore->failing = false;
    finish(fixture.flow.retryUsageData());
    ASSERT_EQ(fixture.consentStore->saves.size(), 2u);
    // A retry that took each failure for a failed grant would turn usage data on here, against the
    // user's wish.
    EXPECT_FALSE(fixture.consentStore->saves.back().granted);
    EXPECT_EQ(fixture.controller.onboardingGate(), mvcore::LiveOnboardingGate::shell);
}

}  // namespace
}  // namespace mvfeatures
