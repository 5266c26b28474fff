// A first run through the onboarding flow over real collaborators: the
// preferences controller over a store in a temporary folder, the consent
// model over a settings file there, and the reminder model over a
// notification centre that grants when asked.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "MVCore/consent/ConsentBacking.h"
#include "MVCore/view_models/LiveOnboardingFlow.h"
#include "store/StoreTestSupport.h"

namespace mvfeatures {
namespace {

using mvcore::LiveOnboardingFlow;
using mvcore::testing::finish;

// Undecided until asked, then granted; counts what it is asked.
class GrantOnRequestCenter final : public mvcore::ScanReminderCenter {
public:
    // A request changes this for good, so a later look at the authorization finds it granted
    // without asking again.
    mvcore::ReminderAuthorization current = mvcore::ReminderAuthorization::notDetermined;
    int requests = 0;
    std::vector<mvcore::ReminderSchedule> scheduled;

    // Reports without counting, so requests holds just the times the user would have been asked.
    QCoro::Task<mvcore::ReminderAuthorization> authorization() override { co_return current; }
    QCoro::Task<mvcore::ReminderAuthorization> requestAuthorization() override {
        ++requests;
        current = mvcore::ReminderAuthorization::granted;
        co_return current;
    }
    QCoro::Task<bool> schedule(mvcore::ReminderSchedule schedule) override {
        scheduled.push_back(schedule);
        co_return true;
    }
    // Leaves no trace, so scheduled lists what was scheduled even if it was cancelled later.
    QCoro::Task<> cancel() override { co_return; }
};

// The settings-file store, refusing every save while `failing` is set.
class SwitchableConsentStore final : public mvcore::UsageDataConsentStore {
public:
    // Shares the real store with this wrapper, which keeps it alive for as long as saves are
    // passed on.
    explicit SwitchableConsentStore(std::shared_ptr<mvcore::UsageDataConsentStore> inner)
        : inner_(std::move(inner)) {}
    bool failing = false;

    // Loading isn't affected by failing: what was saved earlier stays readable while saves are
    // refused.
    mvcore::UsageDataConsentLoad load() override { return inner_->load(); }
    QCoro::Task<mvcore::UsageDataConsentSave> save(mvcore::UsageDataConsentRecord record) override {
        // Read when the save is called, so a change of the switch counts from the next save on.
        // This is a plain function that hands on a task: co_return and return can't be mixed in
        // one body, hence the separate coroutine for the refusal.
        if (failing) return refuse();
        return inner_->save(std::move(record));
    }

private:
    static QCoro::Task<mvcore::UsageDataConsentSave> refuse() {
        co_return std::unexpected(mvcore::UsageDataConsentStoreError::notSaved);
    }
    std::shared_ptr<mvcore::UsageDataConsentStore> inner_;
};

// Order matters here: each member uses those above it, from the folder to the settings file, the
// consent store, the model and finally the flow, which is destroyed first.
struct FirstRun {
    mvcore::testing::StoreWithSettings store{false};
    // The folder and the settings file in it are deleted with the fixture, so no consent carries
    // over from one test to the next.
    QTemporaryDir settingsFolder;
    QString settingsFile = settingsFolder.filePath(QStringLiteral("settings.ini"));
    // A save goes from the switch to the consent store and on to the settings file; with the
    // switch on, it ends at the first of these.
    std::shared_ptr<SwitchableConsentStore> consentStore =
        std::make_shared<SwitchableConsentStore>(std::make_shared<mvcore::UserDefaultsUsageDataConsentStore>(
            std::make_shared<mvcore::SettingsConsentBacking>(settingsFile)));
    mvcore::UsageDataConsentModel consent{
        consentStore,
        std::make_shared<mvcore::UsageDataGate>(std::make_shared<mvcore::DiscardingUsageEventSink>()),
        nullptr,
        nullptr,
        nullptr,
        [] { return std::chrono::system_clock::now(); }};
    std::shared_ptr<GrantOnRequestCenter> center = std::make_shared<GrantOnRequestCenter>();
    // Shares the centre with the fixture, so a test can read the requests and schedules that the
    // flow caused through the model.
    mvcore::LiveReminderModel reminders{center, nullptr, nullptr, nullptr, nullptr};
    std::shared_ptr<mvcore::testing::ScriptedPicker> picker =
        std::make_shared<mvcore::testing::ScriptedPicker>();
    LiveOnboardingFlow flow{
        store.controller(),
        store.app->access(),
        picker,
        consent,
        [this](mvcore::ReminderFrequency frequency) { return reminders.apply(frequency); },
        store.app->home()};

    // Loads the preferences and goes through the setup and access pages
    // with goal dev, a weekly reminder and one chosen folder.
    void throughAccess() {
        // The gate and the steps are asserted on the way, so a break in the setup shows here and
        // not as a puzzling failure later. A failed assertion leaves this function, not the
        // calling test.
        finish(store.controller().reload());
        ASSERT_EQ(store.controller().onboardingGate(), mvcore::LiveOnboardingGate::welcome);
        flow.getStarted();
        flow.toggleGoal(mvcore::SetupGoal::dev);
        flow.chooseReminder(mvcore::ReminderFrequency::weekly);
        finish(flow.continueFromSetup());
        ASSERT_EQ(flow.step(), LiveOnboardingFlow::Step::access);

        const QString projects = store.folders.folder(QStringLiteral("Projects"));
        // The picker answers from this value, so it has to be set before chooseFolders asks.
        picker->answer = mvcore::FolderPickerChosen{{projects}};
        finish(flow.chooseFolders());
        flow.continueFromAccess();
        ASSERT_EQ(flow.step(), LiveOnboardingFlow::Step::analytics);
    }

    // Reads through a new store over the same file, so the answer comes from what was saved and
    // not from the state of the consent model. A failed load and a file without a record both give
    // an empty result.
    std::optional<mvcore::UsageDataConsentRecord> storedConsent() const {
        mvcore::UserDefaultsUsageDataConsentStore reader(
            std::make_shared<mvcore::SettingsConsentBacking>(settingsFile));
        const mvcore::UsageDataConsentLoad loaded = reader.load();
        return loaded ? *loaded : std::nullopt;
    }
};

TEST(OnboardingEndToEndTest, AFirstRunStoresTheAnswersTheFolderAndTheGrant) {
    FirstRun run;
    finish(run.store.controller().reload());
    run.flow.getStarted();
    run.flow.toggleGoal(mvcore::SetupGoal::dev);
    run.flow.chooseReminder(mvcore::ReminderFrequency::weekly);
    finish(run.flow.continueFromSetup());

    // A copy taken before the folder is chosen; the later stage is read anew into its own copy.
    const mvengine::Preferences saved = run.store.folders.stored().preferences;
    EXPECT_EQ(saved.setupGoals, std::vector<std::string>{"dev"});
    // The level was not touched, so this is the default that the draft carried into the save.
    EXPECT_EQ(saved.cleanupLevel, "balanced");
    EXPECT_EQ(saved.reminder, "weekly");
    EXPECT_FALSE(saved.onboardingCompleted);
    // The centre starts undecided, so applying the chosen reminder has to ask once before it can
    // schedule.
    EXPECT_EQ(run.center->requests, 1);
    ASSERT_EQ(run.center->scheduled.size(), 1u) << "the reminder is applied once";
    EXPECT_EQ(run.center->scheduled[0].kind, mvcore::ReminderSchedule::Kind::weekly);
    EXPECT_EQ(run.reminders.authorization(), mvcore::ReminderAuthorization::granted);
    EXPECT_EQ(run.flow.step(), LiveOnboardingFlow::Step::access);

    const QString projects = run.store.folders.folder(QStringLiteral("Projects"));
    run.picker->answer = mvcore::FolderPickerChosen{{projects}};
    finish(run.flow.chooseFolders());
    const mvengine::Preferences chosen = run.store.folders.stored().preferences;
    // Choosing a folder changes the mode along with the roots, and both are on disk before
    // Continue is pressed.
    EXPECT_EQ(chosen.scanMode, "custom_folders");
    ASSERT_EQ(chosen.roots.size(), 1u);
    EXPECT_EQ(QString::fromStdString(chosen.roots[0].path), projects);
    const mvcore::AccessStepContent access = run.flow.accessViewModel().content;
    ASSERT_EQ(access.folders.size(), 2u);
    EXPECT_EQ(access.folders[0].name, "Projects");
    EXPECT_EQ(access.folders[0].path, projects) << "the temporary folder is outside the home";
    EXPECT_FALSE(access.continueDisabled);

    run.flow.continueFromAccess();
    finish(run.flow.allowUsageData());
    // Asserted because the next line reads through the optional.
    ASSERT_TRUE(run.storedConsent());
    EXPECT_TRUE(run.storedConsent()->granted);
    EXPECT_TRUE(run.consent.isOn());
    EXPECT_TRUE(run.store.folders.stored().preferences.onboardingCompleted);
    EXPECT_FALSE(run.store.folders.stored().preferences.skippedSetup);
    EXPECT_EQ(run.store.controller().onboardingGate(), mvcore::LiveOnboardingGate::shell);
    // Still one after the last page: neither the folder nor the grant applies the reminder again.
    EXPECT_EQ(run.center->scheduled.size(), 1u);
}

TEST(OnboardingEndToEndTest, AFailedGrantStaysOnTheUsageDataPageUntilARetrySavesIt) {
    FirstRun run;
    run.throughAccess();
    // Switched on after the earlier pages are done. Preferences go through another store, so this
    // stops the consent and nothing else.
    run.consentStore->failing = true;
    finish(run.flow.allowUsageData());
    EXPECT_EQ(run.flow.step(), LiveOnboardingFlow::Step::analytics);
    EXPECT_EQ(run.consent.phase(),
              mvcore::UsageDataConsentModel::Phase(mvcore::UsageDataConsentModel::Failed{true}));
    EXPECT_TRUE(run.flow.analyticsViewModel().content().showsRetry);
    // The model knows that a grant was wanted, but the file must not hold one that wasn't saved.
    EXPECT_FALSE(run.storedConsent());
    // Onboarding waits for the grant to be stored. Completing it now would open the shell and take
    // away the page with the retry.
    EXPECT_EQ(run.store.controller().onboardingGate(), mvcore::LiveOnboardingGate::welcome);

    run.consentStore->failing = false;
    // The grant isn't given again: the failed phase remembers it, and the retry saves it and then
    // completes onboarding.
    finish(run.flow.retryUsageData());
    ASSERT_TRUE(run.storedConsent());
    EXPECT_TRUE(run.storedConsent()->granted);
    EXPECT_EQ(run.store.controller().onboardingGate(), mvcore::LiveOnboardingGate::shell);
}

}  // namespace
}  // namespace mvfeatures
