/*
 * Drives the preferences controller over a real store in a temporary folder, through loading,
 * edits, failures, the onboarding gate and the queued time of the last scan. An edit takes the
 * controller from ready to saving and back to ready, or to a failed phase that a reload leaves
 * again. Saves name the revision they were made on, so a second handle on the store can stand in
 * for another writer and cause a conflict. To look at the controller in the middle of a write, a
 * test holds the repository, starts the task, checks the state, and then releases the repository
 * before it finishes the task.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include <QCoro/QCoroTask>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/preferences/LivePreferencesController.h"
#include "PreferencesTestSupport.h"

namespace mvcore {
namespace {

using mvengine::PersistenceError;
using mvengine::SavedScanError;
using testing::finish;
using testing::FinishingEngineCalls;
using testing::RecordingRepository;
using testing::settle;
using testing::TemporaryStore;

// A controller over a real store in a temporary folder, its calls counted.
struct Fixture {
    FinishingEngineCalls calls;
    TemporaryStore store;
    std::shared_ptr<RecordingRepository> repository = std::make_shared<RecordingRepository>(store.repository());
    // Held by pointer so that a test can destroy the controller while the store and the repository
    // live on.
    std::unique_ptr<LivePreferencesController> controller = std::make_unique<LivePreferencesController>(repository);

    // Stores `preferences` as another window would, before the first load.
    void storeFirst(const mvengine::Preferences& preferences) {
        // Works only on a store without a document, whose revision is 0. A failed ASSERT leaves
        // just this helper, and the calling test goes on.
        ASSERT_TRUE(store.otherHandle().save(0, preferences).has_value());
    }
    void load() {
        // Runs the reload to its end, so a test starts from the ready phase with a snapshot in
        // hand. This counts as one load in the repository.
        finish(controller->reload());
        ASSERT_TRUE(std::holds_alternative<PreferencesReady>(controller->phase()));
    }
    // Wraps the failure in the phase variant, so that a check compares the kind of phase and the
    // reason at once.
    PreferencesPhase failed(PreferencesFailure failure) const { return PreferencesFailed{failure}; }
};

TEST(LivePreferencesControllerTest, ANewControllerIsIdleBehindTheLoadingGate) {
    Fixture fixture;
    const LivePreferencesController& controller = *fixture.controller;
    EXPECT_EQ(controller.phase(), PreferencesPhase(PreferencesIdle{}));
    EXPECT_EQ(controller.snapshot(), std::nullopt);
    EXPECT_EQ(controller.onboardingGate(), LiveOnboardingGate::loading);
    EXPECT_FALSE(controller.scanActive());
    EXPECT_FALSE(controller.isBusy());
    // Not being busy is not enough to edit: before the first load the controller is neither busy
    // nor editable.
    EXPECT_FALSE(controller.canEdit());
    EXPECT_FALSE(controller.canChangeBackgroundScanSchedule());
    EXPECT_EQ(fixture.repository->loads, 0) << "nothing is read before a reload";
    EXPECT_EQ(fixture.store.opens, 0);
}

TEST(LivePreferencesControllerTest, AFirstRunLoadsIntoTheWelcomeGateAndCompletingOnboardingOpensTheShell) {
    Fixture fixture;
    fixture.load();
    EXPECT_EQ(fixture.controller->onboardingGate(), LiveOnboardingGate::welcome);
    ASSERT_TRUE(fixture.controller->snapshot().has_value());
    // Revision 0 means that no document exists yet; the controller still offers a snapshot to work
    // with.
    EXPECT_EQ(fixture.controller->snapshot()->revision, 0u);

    // The argument is stored as skippedSetup, apart from onboardingCompleted, which is set as
    // well.
    finish(fixture.controller->completeOnboarding(true));
    EXPECT_EQ(fixture.controller->onboardingGate(), LiveOnboardingGate::shell);
    EXPECT_TRUE(fixture.store.stored().preferences.onboardingCompleted);
    EXPECT_TRUE(fixture.store.stored().preferences.skippedSetup);

    // Running it again also clears the mark for a skipped setup, so an earlier skip does not
    // outlive the new run.
    finish(fixture.controller->rerunOnboarding());
    EXPECT_EQ(fixture.controller->onboardingGate(), LiveOnboardingGate::welcome);
    EXPECT_FALSE(fixture.store.stored().preferences.skippedSetup);
}

// A store that cannot be opened opens the shell with the failure, and the
// shell stays through the reload that follows.
TEST(LivePreferencesControllerTest, AnOpenFailureFailsUnavailableBehindTheShellUntilAReloadSucceeds) {
    Fixture fixture;
    // Only the first open is refused, which lets the second reload succeed without further
    // preparation.
    fixture.store.refusedOpens = 1;
    std::vector<LiveOnboardingGate> gates;
    // Records the gate at every change, so that a brief return to loading would show up as an
    // extra entry.
    QObject::connect(fixture.controller.get(), &LivePreferencesController::onboardingGateChanged,
                     [&] { gates.push_back(fixture.controller->onboardingGate()); });

    finish(fixture.controller->reload());
    EXPECT_EQ(fixture.controller->phase(), fixture.failed(PreferencesFailure::unavailable));
    EXPECT_EQ(message(PreferencesFailure::unavailable),
              QStringLiteral("Settings are unavailable. Check access, then reload. No change was confirmed."));
    EXPECT_EQ(fixture.controller->snapshot(), std::nullopt);
    EXPECT_EQ(fixture.controller->onboardingGate(), LiveOnboardingGate::shell);

    finish(fixture.controller->reload());
    EXPECT_EQ(fixture.controller->phase(), PreferencesPhase(PreferencesReady{}));
    // The second entry is the welcome gate because the store, once open, holds no completed
    // onboarding.
    EXPECT_EQ(gates, (std::vector{LiveOnboardingGate::shell, LiveOnboardingGate::welcome}))
        << "never back to loading";
}

TEST(LivePreferencesControllerTest, EveryEngineErrorMapsToItsFailure) {
    // The two engine enums share some names but not their mapping: a LocationUnavailable from the
    // store becomes the general unavailable failure, while the one from a saved scan has a failure
    // of its own. Both kinds convert to PreferencesError, as does the catch-all in the last row.
    const std::pair<PreferencesError, PreferencesFailure> cases[] = {
        {PersistenceError::Unavailable, PreferencesFailure::unavailable},
        {PersistenceError::LifecycleBusy, PreferencesFailure::unavailable},
        {PersistenceError::UnsafeStorage, PreferencesFailure::unsafeStorage},
        {PersistenceError::Corrupt, PreferencesFailure::corrupt},
        {PersistenceError::UnsupportedVersion, PreferencesFailure::unsupportedVersion},
        {PersistenceError::Conflict, PreferencesFailure::conflict},
        {PersistenceError::Invalid, PreferencesFailure::invalid},
        {PersistenceError::WriteUncertain, PreferencesFailure::writeUncertain},
        {PersistenceError::CleanupUncertain, PreferencesFailure::unavailable},
        {PersistenceError::LocationUnavailable, PreferencesFailure::unavailable},
        {PersistenceError::LocationUnreadable, PreferencesFailure::unavailable},
        {PersistenceError::LocationUnresolvable, PreferencesFailure::unavailable},
        {PersistenceError::LocationNotAFolder, PreferencesFailure::invalid},
        {PersistenceError::LocationNotAFolderOrFile, PreferencesFailure::invalid},
        {SavedScanError::LifecycleBusy, PreferencesFailure::unavailable},
        {SavedScanError::SettingsChanged, PreferencesFailure::conflict},
        {SavedScanError::SettingsUnavailable, PreferencesFailure::unavailable},
        {SavedScanError::LocationUnavailable, PreferencesFailure::locationUnavailable},
        {SavedScanError::LocationChanged, PreferencesFailure::locationChanged},
        {SavedScanError::IdentityUnavailable, PreferencesFailure::identityUnavailable},
        {SavedScanError::InvalidScope, PreferencesFailure::invalid},
        {SavedScanError::ScopeOff, PreferencesFailure::scopeOff},
        {SavedScanError::ResourceLimit, PreferencesFailure::scopeLimit},
        {SavedScanError::SessionRejected, PreferencesFailure::sessionRejected},
        {OtherPreferencesError{}, PreferencesFailure::unavailable},
    };
    for (const auto& [error, failure] : cases) {
        EXPECT_EQ(preferencesFailure(error), failure) << rawValue(failure).toString().toStdString();
    }
    // The text names the limits of 32 folders and 128 exclusions itself, so it has to change along
    // with them.
    EXPECT_EQ(message(preferencesFailure(SavedScanError::ResourceLimit)),
              QStringLiteral("Saved scope exceeds the scan limit of 32 folders or 128 exclusions. Reload settings and "
                             "remove some locations; existing settings were preserved."));
    // A set drops repeated texts, so two failures sharing one message would bring the count below
    // 13. A newly added failure also has to be counted here.
    std::set<QString> texts;
    for (const PreferencesFailure failure : allCases<PreferencesFailure>()) texts.insert(message(failure));
    EXPECT_EQ(texts.size(), 13u) << "one text per failure";
}

TEST(LivePreferencesControllerTest, ARejectedScanStartFailsWithoutASnapshot) {
    Fixture fixture;
    fixture.load();
    // Stands for a scan that was announced before its start was refused; rejectScan has to take
    // this back as well as set the failure.
    fixture.controller->setScanActive(true);
    fixture.controller->rejectScan(SavedScanError::ScopeOff);
    EXPECT_FALSE(fixture.controller->scanActive());
    EXPECT_EQ(fixture.controller->snapshot(), std::nullopt);
    EXPECT_EQ(fixture.controller->phase(), fixture.failed(PreferencesFailure::scopeOff));
    EXPECT_EQ(message(PreferencesFailure::scopeOff),
              QStringLiteral("Every saved scan folder is in a scan area that is turned off. Turn an area on in "
                             "Settings, or choose another folder."));
}

TEST(LivePreferencesControllerTest, AReloadWhileAScanRunsOrWorkIsInFlightCallsNothing) {
    Fixture fixture;
    fixture.load();
    // The one load made by the fixture; the checks below compare against it.
    ASSERT_EQ(fixture.repository->loads, 1);

    // The refused reload leaves the phase at ready, so asking at the wrong moment does not count
    // as a failure.
    fixture.controller->setScanActive(true);
    finish(fixture.controller->reload());
    EXPECT_EQ(fixture.repository->loads, 1);
    EXPECT_EQ(fixture.controller->phase(), PreferencesPhase(PreferencesReady{}));
    fixture.controller->setScanActive(false);

    fixture.repository->hold();
    // A QCoro task begins to run when it is called, so the controller is already saving here
    // although nobody has awaited the task.
    QCoro::Task<> saving = fixture.controller->setTheme(ThemePreference::dark);
    ASSERT_EQ(fixture.controller->phase(), PreferencesPhase(PreferencesSaving{}));
    // Ends while the save is still held, which shows that the reload returns and does not queue up
    // behind the save.
    finish(fixture.controller->reload());
    EXPECT_EQ(fixture.repository->loads, 1);
    fixture.repository->release();
    finish(std::move(saving));
    EXPECT_EQ(fixture.store.stored().preferences.theme, "dark");
}

// The epoch moves with every assignment of the phase or the snapshot, so a
// capture sees any step in between, while observers hear only real changes.
TEST(LivePreferencesControllerTest, TheEpochCountsAssignmentsWhileObserversHearOnlyChanges) {
    Fixture fixture;
    fixture.load();
    int snapshotSignals = 0;
    QObject::connect(fixture.controller.get(), &LivePreferencesController::snapshotChanged,
                     [&snapshotSignals] { ++snapshotSignals; });
    // Taken after the first load, so only the steps of the second one are counted.
    const std::uint64_t before = fixture.controller->pickerEpoch();

    finish(fixture.controller->reload());  // the same document again
    EXPECT_EQ(snapshotSignals, 0);
    // More than two steps means at least three assignments, even though the document read is the
    // same and no snapshot signal was sent.
    EXPECT_GT(fixture.controller->pickerEpoch(), before + 2);

    const std::uint64_t idle = fixture.controller->pickerEpoch();
    fixture.controller->setScanActive(true);
    // Setting the same value again is no change, so the two calls move the epoch by one step in
    // total.
    fixture.controller->setScanActive(true);
    EXPECT_EQ(fixture.controller->pickerEpoch(), idle + 1);
    EXPECT_FALSE(fixture.controller->canEdit());
    // A running scan blocks ordinary edits but not the schedule, which has its own permission.
    EXPECT_TRUE(fixture.controller->canChangeBackgroundScanSchedule());
}

TEST(LivePreferencesControllerTest, AnEditDuringAScanIsIgnoredButTheScheduleIsWritten) {
    Fixture fixture;
    fixture.load();
    fixture.controller->setScanActive(true);
    // The edit is dropped without a failure: nothing is saved and the phase stays ready.
    finish(fixture.controller->setTheme(ThemePreference::dark));
    EXPECT_EQ(fixture.repository->saves, 0);
    EXPECT_EQ(fixture.controller->phase(), PreferencesPhase(PreferencesReady{}));

    finish(fixture.controller->setBackgroundScanSchedule(std::nullopt, BackgroundScanInterval::daily));
    const mvengine::Preferences stored = fixture.store.stored().preferences;
    EXPECT_EQ(stored.backgroundScanIntervalHours, 24u);
    EXPECT_EQ(stored.backgroundScanChoice, "not_asked") << "no choice given keeps the stored one";
    // The theme is still the default, so the dropped edit was not kept back and written along with
    // the schedule.
    EXPECT_EQ(stored.theme, "light");
    EXPECT_EQ(fixture.controller->phase(), PreferencesPhase(PreferencesReady{}));
    EXPECT_FALSE(fixture.controller->isWritingSchedule());
}

TEST(LivePreferencesControllerTest, ASelectedGoalIsStoredInSortedOrder) {
    Fixture fixture;
    mvengine::Preferences preferences;
    // Stored out of order on purpose, so that the sorting has to come from the controller's write.
    preferences.setupGoals = {"media", "apps"};
    fixture.storeFirst(preferences);
    fixture.load();
    // Adding dups to media and apps must give apps, dups, media; appending it would leave media in
    // front.
    finish(fixture.controller->setGoal(SetupGoal::dups, true));
    EXPECT_EQ(fixture.store.stored().preferences.setupGoals, (std::vector<std::string>{"apps", "dups", "media"}));
    finish(fixture.controller->setGoal(SetupGoal::media, false));
    EXPECT_EQ(fixture.store.stored().preferences.setupGoals, (std::vector<std::string>{"apps", "dups"}));
}

TEST(LivePreferencesControllerTest, AStaleDaysValueOutsideTheOfferedOnesFailsInvalidUnwritten) {
    // 10 is a plausible number that is not offered. -7 shows that a negative value is refused
    // before it can turn into a large unsigned one, the form in which the days are stored.
    for (const int days : {10, -7}) {
        // Each value gets a fresh fixture, because the failed phase left by the first would
        // otherwise affect the second.
        Fixture fixture;
        fixture.load();
        finish(fixture.controller->setStaleDays(days));
        EXPECT_EQ(fixture.controller->phase(), fixture.failed(PreferencesFailure::invalid)) << days;
        EXPECT_EQ(fixture.repository->saves, 0) << days;
        // Loading a first run writes nothing either, so the document is still missing after the
        // refused edit.
        EXPECT_EQ(fixture.store.documentBytes(), QByteArrayLiteral("<missing>")) << days;
    }
    Fixture fixture;
    fixture.load();
    finish(fixture.controller->setStaleDays(14));
    EXPECT_EQ(fixture.store.stored().preferences.staleDays, 14u);
}

TEST(LivePreferencesControllerTest, SavedSetupAnswersKeepOnboardingUnlessItIsCompleted) {
    Fixture fixture;
    fixture.load();
    const SetupAnswers answers{{SetupGoal::dev, SetupGoal::caches}, CleanupLevel::all, ReminderFrequency::weekly};
    // With false the answers are saved but neither onboarding flag is touched, which allows saving
    // them before the setup is finished.
    finish(fixture.controller->saveSetup(answers, false));
    mvengine::Preferences stored = fixture.store.stored().preferences;
    EXPECT_EQ(stored.setupGoals, (std::vector<std::string>{"caches", "dev"}));
    EXPECT_FALSE(stored.onboardingCompleted);
    EXPECT_FALSE(stored.skippedSetup);
    // The goals come back from the store as caches, dev and were given as dev, caches; they
    // compare equal because their order does not count in the answers.
    EXPECT_EQ(fixture.controller->setupAnswers(), answers);

    finish(fixture.controller->saveSetup(answers, true));
    EXPECT_TRUE(fixture.store.stored().preferences.onboardingCompleted);
}

TEST(LivePreferencesControllerTest, StoredAnswersDecodeLeniently) {
    mvengine::Preferences preferences;
    // Three unknown values, each handled in its own way: "lint" is left out while the goals around
    // it stay, "extreme" is read as balanced and "daily" as monthly.
    preferences.setupGoals = {"media", "lint", "apps"};
    preferences.cleanupLevel = "extreme";
    preferences.reminder = "daily";
    EXPECT_EQ(setupAnswers(preferences),
              (SetupAnswers{{SetupGoal::media, SetupGoal::apps}, CleanupLevel::balanced, ReminderFrequency::monthly}));
    // Known values pass through unchanged, so the results above come from the fallback and not
    // from a fixed answer.
    preferences.cleanupLevel = "all";
    preferences.reminder = "never";
    EXPECT_EQ(setupAnswers(preferences).level, CleanupLevel::all);
    EXPECT_EQ(setupAnswers(preferences).remind, ReminderFrequency::never);
}

TEST(LivePreferencesControllerTest, AWriteOverAChangeMadeElsewhereConflictsAndDropsTheSnapshot) {
    Fixture fixture;
    fixture.load();
    mvengine::Preferences elsewhere;
    elsewhere.theme = "system";
    // Moves the store on while the controller still holds the snapshot of revision 0, so its next
    // save is made on an outdated one.
    ASSERT_TRUE(fixture.store.otherHandle().save(0, elsewhere).has_value());
    const QByteArray before = fixture.store.documentBytes();

    finish(fixture.controller->setTheme(ThemePreference::dark));
    EXPECT_EQ(fixture.controller->phase(), fixture.failed(PreferencesFailure::conflict));
    // Without a snapshot there is no outdated revision left to save on; the controller has to
    // reload first.
    EXPECT_EQ(fixture.controller->snapshot(), std::nullopt);
    // Comparing the raw bytes shows that the refused save did not touch the document at all, not
    // merely that the theme is the same.
    EXPECT_EQ(fixture.store.documentBytes(), before);
}

// The Old Files filters are saved beside the preferences by a store of their
// own: the controller follows that write only when its snapshot is the
// document the write was made on, so that its next save is not refused.
TEST(LivePreferencesControllerTest, ASectionWriteOnTheSnapshotsRevisionMovesItAndNothingElse) {
    Fixture fixture;
    fixture.load();
    // This first save takes the revision off 0, so that `read.revision - 1` below does not wrap
    // round to a huge unsigned number.
    finish(fixture.controller->setTheme(ThemePreference::dark));
    const mvengine::PreferencesSnapshot read = *fixture.controller->snapshot();
    mvengine::LocalPreferencesStore other = fixture.store.otherHandle();
    mvengine::OldFilesSettings filters = mvengine::defaultOldFilesSettings();
    filters.ageDays = 30;
    const auto written = other.saveOldFilesSettings(read.revision, filters);
    ASSERT_TRUE(written.has_value());

    // Revisions that are not the snapshot's change nothing.
    for (const auto& [from, to] : {std::pair{read.revision + 1, read.revision + 2},
                                   std::pair{read.revision - 1, read.revision}}) {
        // The first pair starts beyond the snapshot. The second ends on the snapshot's own
        // revision, a write it already contains.
        fixture.controller->followSectionWrite(from, to);
        EXPECT_EQ(fixture.controller->snapshot(), read);
    }
    fixture.controller->followSectionWrite(read.revision, written->revision);
    // A copy that differs only in its revision; comparing it whole shows that following a write
    // leaves the preferences alone.
    mvengine::PreferencesSnapshot followed = read;
    followed.revision = written->revision;
    EXPECT_EQ(fixture.controller->snapshot(), followed);

    // This save is made on the followed revision. On the old one the store would refuse it as a
    // conflict.
    finish(fixture.controller->setTheme(ThemePreference::system));
    EXPECT_EQ(fixture.controller->phase(), PreferencesPhase(PreferencesReady{})) << "no conflict";
    EXPECT_EQ(fixture.store.stored().preferences.theme, "system");
    EXPECT_EQ(other.loadOldFilesSettings()->settings, filters) << "the filters stay";
}

TEST(LivePreferencesControllerTest, ASectionWriteDuringAnEditOfTheControllersIsLeftToItsConflict) {
    Fixture fixture;
    fixture.load();
    const std::uint64_t revision = fixture.controller->snapshot()->revision;
    fixture.repository->hold();
    QCoro::Task<> saving = fixture.controller->setTheme(ThemePreference::dark);
    ASSERT_TRUE(std::holds_alternative<PreferencesSaving>(fixture.controller->phase()));
    // The store has seen no such write; only the controller's reaction is tested. The save in
    // flight was made on `revision`, so the snapshot must not move on underneath it.
    fixture.controller->followSectionWrite(revision, revision + 1);
    EXPECT_EQ(fixture.controller->snapshot()->revision, revision);
    fixture.repository->release();
    finish(std::move(saving));
}

// --- the last-scan time ---

TEST(LivePreferencesControllerTest, TheLaterOfTwoTimesQueuedDuringAScheduleWriteIsWrittenAfterIt) {
    Fixture fixture;
    fixture.load();
    // Keeps the schedule write open, so that both times arrive while it is still going on.
    fixture.repository->hold();
    QCoro::Task<> schedule = fixture.controller->setBackgroundScanSchedule(true, BackgroundScanInterval::everyFourHours);
    ASSERT_TRUE(fixture.controller->isWritingSchedule());
    QCoro::Task<> first = fixture.controller->enqueueLastScan(1000);
    // The smaller time comes second on purpose: the queue keeps the larger of 1000 and 900, not
    // the latest arrival.
    QCoro::Task<> second = fixture.controller->enqueueLastScan(900);
    EXPECT_EQ(fixture.controller->queuedLastScanSecs(), 1000u);

    fixture.repository->release();
    finish(std::move(schedule));
    finish(std::move(first));
    finish(std::move(second));
    // Two writes were made: the schedule without a time, since it was put together before one was
    // queued, and then 1000. The 900 is never written.
    EXPECT_EQ(*fixture.repository->writtenLastScans, (std::vector<std::optional<std::uint64_t>>{std::nullopt, 1000}));
    const mvengine::Preferences stored = fixture.store.stored().preferences;
    EXPECT_EQ(stored.lastScanSecs, 1000u);
    EXPECT_EQ(stored.backgroundScanIntervalHours, 4u);
    EXPECT_EQ(stored.backgroundScanChoice, "enabled");
    EXPECT_EQ(fixture.controller->queuedLastScanSecs(), std::nullopt);
    EXPECT_EQ(fixture.controller->phase(), PreferencesPhase(PreferencesReady{}));
}

// A scan that completes while an edit saves must not lose its time: it is
// written as soon as the controller is ready again.
TEST(LivePreferencesControllerTest, ATimeEnqueuedWhileAnEditSavesIsWrittenOnceReadyAgain) {
    Fixture fixture;
    fixture.load();
    fixture.repository->hold();
    QCoro::Task<> theme = fixture.controller->setTheme(ThemePreference::dark);
    // This task ends although the save is still held: it only leaves the time in the queue and
    // does not wait for the write.
    finish(fixture.controller->enqueueLastScan(1234));
    EXPECT_EQ(fixture.controller->queuedLastScanSecs(), 1234u);

    fixture.repository->release();
    finish(std::move(theme));
    // The write of the queued time belongs to no task held here, so the pending work has to be
    // given its turn before the store is read.
    settle();
    const mvengine::Preferences stored = fixture.store.stored().preferences;
    EXPECT_EQ(stored.lastScanSecs, 1234u);
    EXPECT_EQ(stored.theme, "dark");
    EXPECT_EQ(fixture.controller->queuedLastScanSecs(), std::nullopt);
    EXPECT_EQ(fixture.controller->phase(), PreferencesPhase(PreferencesReady{}));
}

TEST(LivePreferencesControllerTest, ATimeEnqueuedDuringAReloadIsWrittenAtItsEnd) {
    Fixture fixture;
    // The fixture is not loaded first, so the time arrives before there is any snapshot to write
    // it on.
    QCoro::Task<> reload = fixture.controller->reload();
    finish(fixture.controller->enqueueLastScan(77));
    finish(std::move(reload));
    // No settling is needed: the reload's own task includes the write of the queued time.
    EXPECT_EQ(fixture.store.stored().preferences.lastScanSecs, 77u);
    EXPECT_EQ(fixture.controller->phase(), PreferencesPhase(PreferencesReady{}));
}

// After a location check the queued time is written at once only when the
// check withheld the scope: a scope it answers names the revision its scan
// starts from, which the write would make stale. It then waits for the next
// write.
TEST(LivePreferencesControllerTest, ATimeEnqueuedDuringALocationCheckWaitsWhileItsScopeIsInUse) {
    for (const bool withheld : {false, true}) {
        Fixture fixture;
        fixture.load();
        const QString root = fixture.store.folder(QStringLiteral("root"));
        finish(fixture.controller->addExclusions({fixture.store.folder(QStringLiteral("cache"))}));
        // Remembering a root and removing it again makes the check answer no scope, while the
        // exclusion alone still lets it answer one.
        if (withheld) {
            finish(fixture.controller->rememberRoots({root}));
            // The canonical path can differ from the one the root was added by, for example when
            // the temporary folder lies behind a symbolic link.
            finish(fixture.controller->removeRoot(QFileInfo(root).canonicalFilePath()));
        }
        QCoro::Task<std::optional<LiveScopeCandidate>> check = fixture.controller->scopeCandidate();
        ASSERT_TRUE(std::holds_alternative<PreferencesValidating>(fixture.controller->phase()));
        // Queued while the check is validating, so that its end has to decide whether the time may
        // be written.
        finish(fixture.controller->enqueueLastScan(300));
        const std::optional<LiveScopeCandidate> candidate = finish(std::move(check));
        testing::settle();
        EXPECT_EQ(candidate.has_value(), !withheld);
        if (withheld) {
            EXPECT_EQ(fixture.store.stored().preferences.lastScanSecs, 300u);
            continue;
        }
        // The stored revision is still the one the candidate names, so the scan can start from it
        // without a conflict.
        EXPECT_EQ(fixture.store.stored().revision, candidate->revision);
        EXPECT_EQ(fixture.controller->queuedLastScanSecs(), 300u);
        // Any ordinary edit will do as the next write; afterwards both the edit and the waiting
        // time are in the store.
        finish(fixture.controller->setConfirmExpanded(true));
        testing::settle();
        EXPECT_EQ(fixture.store.stored().preferences.lastScanSecs, 300u);
        EXPECT_TRUE(fixture.store.stored().preferences.confirmExpanded);
    }
}

// A conflict or an unavailable store returns to ready and keeps the time
// for the next reload instead of dropping it.
TEST(LivePreferencesControllerTest, ALastScanWriteRefusedForNowStaysQueuedForTheNextReload) {
    for (const PersistenceError refusal : {PersistenceError::Conflict, PersistenceError::Unavailable}) {
        Fixture fixture;
        fixture.load();
        // One refusal is enough: it hits the write of the time, and the write after the reload
        // goes through.
        fixture.repository->refuseSaves.push_back(refusal);
        finish(fixture.controller->enqueueLastScan(500));
        // Unlike an edit, which ends in a failed phase on a conflict, the write of the time fails
        // without showing it to the user.
        EXPECT_EQ(fixture.controller->phase(), PreferencesPhase(PreferencesReady{}));
        EXPECT_EQ(fixture.controller->queuedLastScanSecs(), 500u);
        EXPECT_EQ(fixture.store.stored().preferences.lastScanSecs, std::nullopt);

        // The reload brings a fresh revision, and the time still in the queue is then written on
        // it.
        finish(fixture.controller->reload());
        EXPECT_EQ(fixture.store.stored().preferences.lastScanSecs, 500u);
        EXPECT_EQ(fixture.controller->queuedLastScanSecs(), std::nullopt);
    }
}

TEST(LivePreferencesControllerTest, ATimeAlreadyStoredIsNotWrittenAgain) {
    Fixture fixture;
    mvengine::Preferences preferences;
    preferences.lastScanSecs = 42;
    fixture.storeFirst(preferences);
    fixture.load();
    // An unchanged epoch is stronger than a ready phase at the end: it rules out that the
    // controller went through saving in between.
    const std::uint64_t epoch = fixture.controller->pickerEpoch();
    finish(fixture.controller->enqueueLastScan(42));
    EXPECT_EQ(fixture.repository->saves, 0);
    EXPECT_EQ(fixture.controller->pickerEpoch(), epoch);
}

// A started write is never cancelled: the controller going away drops only
// the write's result.
TEST(LivePreferencesControllerTest, AWriteRunsToItsEndAfterTheControllerIsGone) {
    Fixture fixture;
    fixture.load();
    fixture.repository->hold();
    QCoro::Task<> schedule = fixture.controller->setBackgroundScanSchedule(false, BackgroundScanInterval::hourly);
    // Destroys the controller while its write is held, so the rest of the coroutine must not use
    // it once the write returns.
    fixture.controller.reset();
    fixture.repository->release();
    // The task must still come to its end without the controller; otherwise whoever awaits it
    // would wait forever.
    finish(std::move(schedule));
    EXPECT_EQ(fixture.store.stored().preferences.backgroundScanIntervalHours, 1u);
    EXPECT_EQ(fixture.store.stored().preferences.backgroundScanChoice, "disabled");
}

}  // namespace
}  // namespace mvcore
