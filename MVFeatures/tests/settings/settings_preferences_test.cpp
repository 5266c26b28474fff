// The settings window's permissions and setup preferences over a store
// whose settings live in a temporary folder, with an access provider and a
// reminder centre the test scripts: the permission rows in each state,
// Check Again and the re-check on appearing, the goals and pickers saving
// through the controller, the reminder applied only after its save took,
// and every control of the setup preferences disabled while a scan holds
// the preferences. Each state is grabbed in the three appearances.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/preferences/ScanReminders.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/settings/LiveSettingsPreferences.h"
#include "MVFeatures/settings/LiveSettingsView.h"
#include "root/RootFixture.h"
#include "store/StoreTestSupport.h"
#include "support/appearances.h"

namespace mvfeatures {
namespace {

using mvcore::FullDiskAccessStatus;
using mvcore::ReminderAuthorization;
using mvcore::ReminderFrequency;
using mvcore::testing::finish;
using mvcore::testing::settle;

// Answers the status a test sets; counts the probes and the openings.
class ScriptedAccessProvider final : public mvcore::AccessProvider {
public:
    FullDiskAccessStatus status = FullDiskAccessStatus::Granted;
    int refreshes = 0;
    int opens = 0;
    // Derived from the same status as the full answer, so the two can't disagree.
    bool hasFullDiskAccess() const override { return status == FullDiskAccessStatus::Granted; }
    FullDiskAccessStatus fullDiskAccessStatus() const override { return status; }
    // The callback is dropped and no handle is returned: a test that wants a new status sets it
    // itself and refreshes the model.
    std::shared_ptr<mvcore::MVCancellable> openFullDiskAccessSettings(std::function<void()>) override {
        ++opens;
        return nullptr;
    }
    // Leaves `status` alone, so a re-check finds whatever the test last set.
    void refresh() override { ++refreshes; }
};

// Answers the authorization a test sets; records what it was asked.
class ScriptedReminderCenter final : public mvcore::ScanReminderCenter {
public:
    ReminderAuthorization current = ReminderAuthorization::granted;
    // Counts calls of `authorization` only; asking for permission through `requestAuthorization`
    // leaves it unchanged.
    int reads = 0;
    int schedules = 0;
    int cancels = 0;
    QCoro::Task<ReminderAuthorization> authorization() override {
        ++reads;
        co_return current;
    }
    QCoro::Task<ReminderAuthorization> requestAuthorization() override { co_return current; }
    // Reports success each time, so a test tells whether a reminder was set up by the count and
    // not by the result.
    QCoro::Task<bool> schedule(mvcore::ReminderSchedule) override {
        ++schedules;
        co_return true;
    }
    QCoro::Task<> cancel() override {
        ++cancels;
        co_return;
    }
};

// Keeps the panes it is asked for, in order, and answers false without opening anything on the
// machine that runs the tests.
class RecordingSettingsOpener final : public mvcore::SystemSettingsOpener {
public:
    QList<QUrl> opened;
    bool open(const QUrl& pane) override {
        opened.append(pane);
        return false;
    }
};

// Chooses which models the view is given. The fixture builds both either way, so a test can still
// read the counters of a provider or centre whose model was withheld.
struct Models {
    bool access = true;
    bool reminders = true;
};

// Puts the settings view in a shown window over scripted models. The view gets the models as raw
// pointers and the controller as an lvalue, so all of them have to outlive the window; the
// destructor sees to that order. With a controller passed in, the view works on that one, while
// `stored` still reads the fixture's own store.
struct PreferencesFixture {
    mvcore::testing::StoreWithSettings store;
    std::shared_ptr<ScriptedAccessProvider> provider = std::make_shared<ScriptedAccessProvider>();
    std::shared_ptr<ScriptedReminderCenter> center = std::make_shared<ScriptedReminderCenter>();
    std::shared_ptr<RecordingSettingsOpener> opener = std::make_shared<RecordingSettingsOpener>();
    std::shared_ptr<mvcore::InMemoryFullDiskAccessMemory> memory =
        std::make_shared<mvcore::InMemoryFullDiskAccessMemory>(false);
    std::unique_ptr<mvcore::LiveAccessModel> access;
    std::unique_ptr<mvcore::LiveReminderModel> reminders;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // Owned by `host` once the layout takes it in, so it must not be used after the host is reset.
    LiveSettingsView* view = nullptr;

    explicit PreferencesFixture(Models models = {}, mvcore::LivePreferencesController* controller = nullptr) {
        access = std::make_unique<mvcore::LiveAccessModel>(provider, nullptr, nullptr, memory, 2.0,
                                                           std::make_shared<mvcore::ManualScheduler>());
        // The clock is fixed, so what the model works out from the current time doesn't depend on
        // when the tests run.
        reminders = std::make_unique<mvcore::LiveReminderModel>(
            center, [] { return mvcore::Date(std::chrono::milliseconds(1'766'000'000'000)); }, opener,
            nullptr, nullptr);
        // A withheld model reaches the view as a null pointer, which is how the tests get the
        // window without permissions or without reminder scheduling.
        view = new LiveSettingsView(controller != nullptr ? *controller : store.controller(), false, nullptr,
                                    models.reminders ? reminders.get() : nullptr,
                                    models.access ? access.get() : nullptr, nullptr, nullptr, {}, {}, {});
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        host->resize(1208, 907);
        // Coming on screen makes the view check both permissions. The settle below lets that
        // finish, so every test starts with one refresh and one read already counted when both
        // models are given.
        host->show();
        QApplication::setActiveWindow(host.get());
        settle();
    }
    ~PreferencesFixture() {
        // The window goes first because its widgets still point at the models. The settle after
        // each step runs work already queued while the remaining objects exist; the reminder model
        // is destroyed afterwards with the other members.
        host.reset();
        settle();
        access.reset();
        settle();
    }

    // The access model as a provider in `status` leaves it, with a grant
    // remembered from an earlier run or not.
    void setAccess(FullDiskAccessStatus status, bool remembered) {
        // The memory and the status have to be in place before the refresh, which is what makes
        // the model take them in. The settle then lets the rows follow.
        memory->setWasGranted(remembered);
        provider->status = status;
        access->refresh();
        settle();
    }
    void setNotifications(ReminderAuthorization authorization) {
        center->current = authorization;
        // `finish` runs the refresh to its end, and the settle lets the widgets catch up with the
        // new authorization.
        finish(reminders->refresh());
        settle();
    }

    // Gives null when no child has that name and that type, so asking for the wrong type looks the
    // same as a missing widget.
    template <class W = QWidget>
    W* find(const QString& identifier) const {
        return host->findChild<W*>(identifier);
    }
    // A missing widget counts as not shown, so an expectation of false accepts both a hidden
    // widget and one that was never built. Visibility is asked relative to the host, so a widget
    // inside a hidden section is not shown either, while one merely scrolled out of view is.
    bool shows(const QString& identifier) const {
        QWidget* widget = find(identifier);
        return widget != nullptr && widget->isVisibleTo(host.get());
    }
    // Returns a marker for a missing text, so the comparison fails with a readable message instead
    // of a crash.
    QString text(const QString& identifier) const {
        auto* view = find<mvdesign::MVText>(identifier);
        return view != nullptr ? view->text() : QStringLiteral("<none>");
    }
    // The text has to exist: the found widget is used without a null check, unlike in `text`.
    mvdesign::MVColorToken color(const QString& identifier) const {
        return find<mvdesign::MVText>(identifier)->color();
    }
    void click(const QString& identifier) {
        auto* button = find<QAbstractButton>(identifier);
        // A fatal assertion leaves only this helper; the calling test goes on with its next line.
        // A disabled button ignores `click`, so the effect has to be checked by the caller.
        ASSERT_NE(button, nullptr) << identifier.toStdString();
        button->click();
        settle();
    }
    SettingsPreferencesSection& preferences() const { return *view->preferences(); }
    // Reads the document in the fixture's folder and not the controller's snapshot, so an
    // expectation on it shows that the change was really saved.
    const mvengine::Preferences stored() const { return store.folders.stored().preferences; }
    // Scrolls the window so that `widget` is on screen for a grab.
    void reveal(QWidget* widget) {
        // Goes through all scroll areas because the widget may lie inside more than one, and skips
        // those that don't contain it: `ensureWidgetVisible` works only for a descendant of the
        // area's content.
        for (QScrollArea* area : host->findChildren<QScrollArea*>()) {
            if (area->isAncestorOf(widget)) area->ensureWidgetVisible(widget, 0, 24);
        }
        settle();
    }
    // The result is dropped on purpose: a grab takes pictures of the state and decides nothing
    // about the test.
    void grab(const QString& name) { static_cast<void>(testing::grabAppearances(*host, name)); }
};

TEST(LiveSettingsPermissions, RowsShowEachStateWithTheirHintsAndButtons) {
    PreferencesFixture fixture;
    // Both rows name their parts alike, with "-status", "-hint" and "-open" added to the row's
    // identifier.
    const QString fda = QStringLiteral("live-settings-permission-fda");
    const QString notes = QStringLiteral("live-settings-permission-notifications");

    // Both granted: "On" in the secondary text colour, no buttons.
    fixture.setAccess(FullDiskAccessStatus::Granted, false);
    fixture.setNotifications(ReminderAuthorization::granted);
    EXPECT_EQ(fixture.text(fda + "-status"), QStringLiteral("On"));
    EXPECT_EQ(fixture.color(fda + "-status"), mvdesign::MVColorToken::text2);
    EXPECT_EQ(fixture.text(notes + "-status"), QStringLiteral("On"));
    EXPECT_EQ(fixture.color(notes + "-status"), mvdesign::MVColorToken::text2);
    // Full disk access keeps a hint even when it is on, as some locations can still be skipped;
    // granted notifications have none.
    EXPECT_TRUE(fixture.shows(fda + "-hint"));
    EXPECT_EQ(
        fixture.text(fda + "-hint"),
        QStringLiteral("Access is on. Unreadable and excluded locations can still be skipped; scan results "
                       "report coverage."));
    EXPECT_FALSE(fixture.shows(notes + "-hint"));
    EXPECT_FALSE(fixture.shows(fda + "-open"));
    EXPECT_FALSE(fixture.shows(notes + "-open"));
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-permissions-recheck")));
    fixture.grab(QStringLiteral("live-settings-permissions-granted"));

    // Turned off since a remembered grant; notifications never asked.
    fixture.setAccess(FullDiskAccessStatus::Denied, true);
    fixture.setNotifications(ReminderAuthorization::notDetermined);
    EXPECT_EQ(fixture.text(fda + "-status"), QStringLiteral("Off"));
    EXPECT_EQ(fixture.color(fda + "-status"), mvdesign::MVColorToken::warn);
    // The remembered grant is what brings this opening sentence. Only the beginning is compared,
    // so the advice after it can change without touching this test.
    EXPECT_TRUE(fixture.text(fda + "-hint")
                    .startsWith(QStringLiteral("Access was turned off since Morvane last ran. ")));
    // Has to be fatal, because the next line uses the button that was found.
    ASSERT_TRUE(fixture.shows(fda + "-open"));
    EXPECT_EQ(fixture.find<mvdesign::MVButton>(fda + "-open")->text(),
              QStringLiteral("Open Full Disk Access Settings"));
    EXPECT_EQ(fixture.text(notes + "-status"), QStringLiteral("Not asked yet"));
    EXPECT_EQ(fixture.color(notes + "-status"), mvdesign::MVColorToken::warn);
    EXPECT_EQ(fixture.text(notes + "-hint"),
              QStringLiteral("macOS asks the first time a reminder is turned on."));
    // The opener is for a permission the user has refused. One that was never asked for shows only
    // the hint, and the denied state further down does show the button.
    EXPECT_FALSE(fixture.shows(notes + "-open"));
    fixture.grab(QStringLiteral("live-settings-permissions-revoked"));
    fixture.click(fda + "-open");
    EXPECT_EQ(fixture.provider->opens, 1);

    // As inside a sandbox: unknown, still with its opener; no notification
    // service: not available, no button.
    fixture.setAccess(FullDiskAccessStatus::Unknown, false);
    // `unavailable` differs from `denied`: there is nothing to turn on in the system's settings,
    // so no button is offered.
    fixture.setNotifications(ReminderAuthorization::unavailable);
    EXPECT_EQ(fixture.text(fda + "-status"), QStringLiteral("Unknown"));
    EXPECT_TRUE(fixture.shows(fda + "-open"));
    EXPECT_EQ(fixture.text(notes + "-status"), QStringLiteral("Not available"));
    EXPECT_EQ(fixture.text(notes + "-hint"),
              QStringLiteral("Notifications are not available in this build."));
    EXPECT_FALSE(fixture.shows(notes + "-open"));
    fixture.grab(QStringLiteral("live-settings-permissions-unavailable"));

    // Notifications turned off: the button opens their settings.
    fixture.setNotifications(ReminderAuthorization::denied);
    EXPECT_EQ(fixture.text(notes + "-status"), QStringLiteral("Off"));
    ASSERT_TRUE(fixture.shows(notes + "-open"));
    fixture.click(notes + "-open");
    // Stops the test when nothing was recorded, since `front` on an empty list is undefined.
    ASSERT_EQ(fixture.opener->opened.size(), 1);
    EXPECT_EQ(fixture.opener->opened.front(), mvcore::LiveReminderModel::notificationSettingsURL());
}

// Follows the two counters through each way of asking. Both have to move together and by exactly
// one, so a doubled or a lost check shows up at the step that caused it.
TEST(LiveSettingsPermissions, CheckAgainAndEachAppearanceReadBothPermissionsOnce) {
    PreferencesFixture fixture;
    EXPECT_EQ(fixture.provider->refreshes, 1) << "coming on screen";
    EXPECT_EQ(fixture.center->reads, 1);
    // No test code has refreshed the reminder model so far, so "On" can only come from the check
    // made on appearing.
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-permission-notifications-status")),
              QStringLiteral("On"));

    fixture.click(QStringLiteral("live-settings-permissions-recheck"));
    EXPECT_EQ(fixture.provider->refreshes, 2);
    EXPECT_EQ(fixture.center->reads, 2);

    // Hiding and showing again is a new appearance, so the counters go from 2 to 3 although the
    // view is the same object.
    fixture.host->hide();
    fixture.host->show();
    settle();
    EXPECT_EQ(fixture.provider->refreshes, 3);
    EXPECT_EQ(fixture.center->reads, 3);

    // Hidden before its turn: the re-check stops unstarted.
    fixture.host->hide();
    fixture.host->show();
    fixture.host->hide();
    settle();
    // The check is left for a later turn of the event loop. Here the last hide comes before
    // `settle` gives it that turn, so both counters stay at 3.
    EXPECT_EQ(fixture.provider->refreshes, 3);
    EXPECT_EQ(fixture.center->reads, 3);

    // While a scan holds the preferences the permission buttons stay usable.
    fixture.host->show();
    settle();
    // Sets the controller's flag directly; no scan has to run.
    fixture.store.controller().setScanActive(true);
    // The button that opens the access settings is on show only while access isn't granted, so the
    // status is changed before it is looked up.
    fixture.setAccess(FullDiskAccessStatus::Denied, false);
    // `isEnabledTo` also takes in the ancestors up to the host, so the buttons would fail here if
    // a section around them were disabled.
    EXPECT_TRUE(
        fixture.find(QStringLiteral("live-settings-permissions-recheck"))->isEnabledTo(fixture.host.get()));
    EXPECT_TRUE(
        fixture.find(QStringLiteral("live-settings-permission-fda-open"))->isEnabledTo(fixture.host.get()));
}

TEST(LiveSettingsPermissions, NeedBothModels) {
    // Each entry leaves out one model and keeps the other at its default of true, so either one
    // missing has to remove the whole section.
    for (const Models models : {Models{.access = false}, Models{.reminders = false}}) {
        PreferencesFixture fixture(models);
        EXPECT_EQ(fixture.view->permissions(), nullptr);
        EXPECT_EQ(fixture.find(QStringLiteral("live-settings-permissions-recheck")), nullptr);
        EXPECT_EQ(fixture.find(QStringLiteral("live-settings-permission-fda-status")), nullptr);
        // The fixture still builds both models, so zero also shows that neither building them nor
        // showing the window checks anything without the section.
        EXPECT_EQ(fixture.provider->refreshes, 0);
        EXPECT_EQ(fixture.center->reads, 0);
    }
}

TEST(LiveSettingsPreferences, GoalsAndPickersShowAndSaveTheStoredValues) {
    PreferencesFixture fixture;
    SettingsPreferencesSection& section = fixture.preferences();
    const std::vector<QString> labels = {"Media", "Downloads", "Caches", "Dups", "Apps", "Dev"};
    // The order matters below, where goals are reached by index: 0 is Media, 2 is Caches and 5 is
    // Dev.
    for (std::size_t index = 0; index < labels.size(); ++index) {
        EXPECT_EQ(section.goals()[index]->box()->label(), labels[index]);
    }
    // These two changes go through the controller and not the boxes, so the ticks read next show
    // that the view follows the store.
    finish(fixture.store.controller().setGoal(mvcore::SetupGoal::caches, true));
    finish(fixture.store.controller().setGoal(mvcore::SetupGoal::dev, true));
    settle();
    std::vector<bool> ticked;
    for (const SettingsCheckboxRow* row : section.goals()) ticked.push_back(row->isOn());
    EXPECT_EQ(ticked, (std::vector<bool>{false, false, true, false, false, true}));

    // Ticking Media: the box follows once the save comes back.
    section.goals()[0]->toggle();
    settle();
    // The comparison includes the order of the names, so the saved list has to come out exactly
    // like this.
    EXPECT_EQ(fixture.stored().setupGoals, (std::vector<std::string>{"caches", "dev", "media"}));
    EXPECT_TRUE(section.goals()[0]->isOn());
    // Goes through the box itself, where Media was toggled through its row: both ways have to
    // save. Dev was ticked before, so this takes it out of the list.
    section.goals()[5]->box()->toggle();
    settle();
    EXPECT_EQ(fixture.stored().setupGoals, (std::vector<std::string>{"caches", "media"}));

    mvdesign::MVSegmentedControlWidget* cleanup = section.cleanupPicker();
    // Fatal, because the segments are reached by index from here on.
    ASSERT_EQ(cleanup->count(), 3);
    EXPECT_EQ(cleanup->segment(2)->title(), QStringLiteral("All eligible"));
    EXPECT_TRUE(cleanup->isSegmentSelected(1)) << "balanced";
    // Index 2 is the segment titled "All eligible", stored as "all". The selection is read only
    // after the settle, when the save has come back.
    cleanup->choose(2);
    settle();
    EXPECT_EQ(fixture.stored().cleanupLevel, "all");
    EXPECT_TRUE(cleanup->isSegmentSelected(2));

    mvdesign::MVSegmentedControlWidget* stale = section.stalePicker();
    ASSERT_EQ(stale->count(), 4);
    EXPECT_TRUE(stale->isSegmentSelected(1)) << "7 days";
    // The choices are 3, 7, 14 and 30 days, so index 3 has to store 30: the number of days and not
    // the index.
    stale->choose(3);
    settle();
    EXPECT_EQ(fixture.stored().staleDays, 30u);

    // Turns the flag on first, so that Run Setup Again below has something to clear.
    section.skippedToggle()->toggle();
    settle();
    EXPECT_TRUE(fixture.stored().skippedSetup);
    EXPECT_TRUE(section.skippedToggle()->isOn());
    // Brings the section into view first, as a grab shows only what the scroll area has on screen.
    fixture.reveal(fixture.view->preferences());
    fixture.grab(QStringLiteral("live-settings-preferences"));

    // Run Setup Again clears both flags; the toggle shows off.
    fixture.click(QStringLiteral("live-settings-run-setup-again"));
    EXPECT_FALSE(fixture.stored().skippedSetup);
    EXPECT_FALSE(fixture.stored().onboardingCompleted);
    EXPECT_FALSE(section.skippedToggle()->isOn());
}

// The day counts are part of fixed English labels, so they must not pick up a locale's digits or
// separators.
TEST(LiveSettingsPreferences, StaleDayLabelsAreDigitsWhateverTheLocale) {
    PreferencesFixture fixture;
    mvdesign::MVSegmentedControlWidget* stale = fixture.preferences().stalePicker();
    QStringList titles;
    for (int index = 0; index < stale->count(); ++index) titles.append(stale->segment(index)->title());
    EXPECT_EQ(titles, (QStringList{"3 days", "7 days", "14 days", "30 days"}));
    // No picker offers 1000. It is used because a number of four digits is where a group separator
    // would appear, as in "1,000".
    EXPECT_EQ(SettingsPreferencesSection::staleDaysLabel(1000), QStringLiteral("1000 days"));
}

// Reads the store's document but shows a reminder text none of the pickers
// knows, as a newer version might have written it.
class ForeignReminderRepository final : public mvcore::LivePreferencesRepository {
public:
    explicit ForeignReminderRepository(std::shared_ptr<mvcore::LivePreferencesRepository> inner)
        : inner_(std::move(inner)) {}
    QCoro::Task<mvcore::PreferencesResult<mvengine::PreferencesSnapshot>> load() override {
        // Only what is loaded gets rewritten; the document on disk keeps its real reminder.
        return rewrite(inner_->load());
    }
    QCoro::Task<mvcore::PreferencesResult<mvengine::PreferencesSnapshot>> save(
        std::uint64_t revision, mvengine::Preferences preferences) override {
        // Passes the result on unchanged, so after a save the caller would see the reminder that
        // was really stored and no longer the foreign one.
        return inner_->save(revision, std::move(preferences));
    }
    QCoro::Task<mvcore::PreferencesResult<mvengine::PreferencesSnapshot>> setAppLanguage(
        std::uint64_t revision, std::optional<mvcore::AppTextLanguage> language) override {
        return inner_->setAppLanguage(revision, language);
    }
    QCoro::Task<mvcore::PreferencesResult<mvengine::RememberedLocation>> remember(
        QString path, mvcore::ChosenLocation chosen) override {
        return inner_->remember(std::move(path), chosen);
    }
    QCoro::Task<mvengine::LocationValidity> revalidate(mvengine::RememberedLocation location,
                                                       mvcore::ChosenLocation kept) override {
        return inner_->revalidate(std::move(location), kept);
    }
    QCoro::Task<mvcore::PreferencesResult<void>> beginScan(mvengine::Engine engine, std::uint64_t revision,
                                                           QString sessionID,
                                                           std::function<void()> afterBegun) override {
        return inner_->beginScan(std::move(engine), revision, std::move(sessionID), std::move(afterBegun));
    }

private:
    // Takes the task by value, so the coroutine owns it until it has finished. Being static, it
    // uses nothing of the repository object while it waits.
    static QCoro::Task<mvcore::PreferencesResult<mvengine::PreferencesSnapshot>> rewrite(
        QCoro::Task<mvcore::PreferencesResult<mvengine::PreferencesSnapshot>> loading) {
        auto loaded = co_await std::move(loading);
        // A failed load has no preferences to change and goes on to the caller as it is.
        if (loaded) loaded->preferences.reminder = "fortnightly";
        co_return loaded;
    }
    std::shared_ptr<mvcore::LivePreferencesRepository> inner_;
};

// Covers a stored text that matches no option: the picker must not pretend that one was chosen,
// while the status line still needs a frequency to describe and takes monthly.
TEST(LiveSettingsPreferences, AStoredValueNamingNoOptionSelectsNoneAndReadsAsMonthly) {
    mvcore::testing::StoreWithSettings seed;
    // The seed store and this controller are declared before the fixture, so they are destroyed
    // after it: the view uses the controller for as long as its window lives.
    mvcore::LivePreferencesController controller(
        std::make_shared<ForeignReminderRepository>(seed.folders.repository()));
    finish(controller.reload());
    // Makes sure that the foreign text got as far as the controller. Without it the checks below
    // would be about an ordinary stored value.
    ASSERT_EQ(controller.snapshot()->preferences.reminder, "fortnightly");
    PreferencesFixture fixture({}, &controller);
    mvdesign::MVSegmentedControlWidget* reminder = fixture.preferences().reminderPicker();
    for (int index = 0; index < reminder->count(); ++index) EXPECT_FALSE(reminder->isSegmentSelected(index));
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-reminder-status")),
              QStringLiteral(
                  "Morvane sends a monthly reminder notification. It never contains file names or paths."));

    // Only the exact texts are recognised: "weekly" gives weekly, but "Weekly" with a capital
    // falls back to monthly, as does no value at all.
    const std::vector<std::pair<std::optional<QString>, ReminderFrequency>> cases = {
        {QStringLiteral("weekly"), ReminderFrequency::weekly},
        {QStringLiteral("never"), ReminderFrequency::never},
        {QStringLiteral("monthly"), ReminderFrequency::monthly},
        {QStringLiteral("Weekly"), ReminderFrequency::monthly},
        {QStringLiteral(""), ReminderFrequency::monthly},
        {std::nullopt, ReminderFrequency::monthly},
    };
    for (const auto& [stored, shown] : cases) {
        EXPECT_EQ(SettingsPreferencesSection::shownFrequency(stored), shown)
            << stored.value_or("<none>").toStdString();
    }
}

TEST(LiveSettingsPreferences, NeverSavesThenRemovesTheReminder) {
    PreferencesFixture fixture;
    // Index 2 is Never; index 0, used in the tests below, is Weekly.
    fixture.preferences().reminderPicker()->choose(2);
    settle();
    EXPECT_EQ(fixture.stored().reminder, "never");
    EXPECT_EQ(fixture.reminders->frequency(), ReminderFrequency::never);
    // Choosing Never has to cancel what the centre holds. Saving the preference alone would leave
    // an earlier reminder in place.
    EXPECT_EQ(fixture.center->cancels, 1);
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-reminder-status")), QStringLiteral("No reminders."));
    EXPECT_EQ(fixture.color(QStringLiteral("live-settings-reminder-status")), mvdesign::MVColorToken::text2);
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-reminder-open-system")));

    // Calls the view's own step and waits for it, without the picker. It has to do both parts as
    // well: store the value and schedule once.
    finish(fixture.view->setReminder(ReminderFrequency::weekly));
    settle();
    EXPECT_EQ(fixture.stored().reminder, "weekly");
    EXPECT_EQ(fixture.center->schedules, 1);
    fixture.reveal(fixture.find(QStringLiteral("live-settings-reminder-status")));
    fixture.grab(QStringLiteral("live-settings-reminder-weekly"));
}

// A second handle on the same folder saves first, which leaves the fixture's controller with an
// outdated revision. Its next save is refused, and the reminder must then stay untouched, or the
// system would follow a choice that was never stored.
TEST(LiveSettingsPreferences, ARefusedSaveNeverReachesTheReminderModel) {
    PreferencesFixture fixture;
    mvengine::LocalPreferencesStore other = fixture.store.folders.otherHandle();
    mvengine::PreferencesSnapshot current = other.load().value();
    // Changes a field that has nothing to do with reminders: the revision belongs to the whole
    // document, so any change made elsewhere is enough for a conflict.
    current.preferences.staleDays = 14;
    // Without this save there would be no conflict, and the rest of the test would mean nothing.
    ASSERT_TRUE(other.save(current.revision, current.preferences).has_value());

    fixture.preferences().reminderPicker()->choose(0);
    settle();
    EXPECT_EQ(fixture.center->schedules, 0);
    EXPECT_EQ(fixture.center->cancels, 0);
    // This is the value the model has before any frequency is applied to it, so weekly never got
    // there.
    EXPECT_EQ(fixture.reminders->frequency(), ReminderFrequency::never) << "never applied";
    // After the conflict the preferences give way to the error text, so no further change can be
    // made on outdated values.
    EXPECT_FALSE(fixture.view->preferences()->isVisibleTo(fixture.host.get()));
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-error")),
              QStringLiteral("Settings changed elsewhere. Reload before making another change."));
    fixture.grab(QStringLiteral("live-settings-reminder-refused"));
}

TEST(LiveSettingsPreferences, ADeniedCentreOffersItsSettingsAndNoModelShowsTheDisclaimer) {
    {
        // Each block has its own fixture, so the first window and its models are gone before the
        // second is built.
        PreferencesFixture fixture;
        fixture.setNotifications(ReminderAuthorization::denied);
        EXPECT_EQ(fixture.text(QStringLiteral("live-settings-reminder-status")),
                  QStringLiteral(
                      "Notifications are turned off for Morvane in System Settings, so no reminder can be "
                      "delivered."));
        EXPECT_EQ(fixture.color(QStringLiteral("live-settings-reminder-status")),
                  mvdesign::MVColorToken::danger);
        // Fatal, so that the steps below don't go on to reveal and click a button that isn't
        // there.
        ASSERT_TRUE(fixture.shows(QStringLiteral("live-settings-reminder-open-system")));
        fixture.reveal(fixture.find(QStringLiteral("live-settings-reminder-open-system")));
        fixture.grab(QStringLiteral("live-settings-reminder-denied"));
        fixture.click(QStringLiteral("live-settings-reminder-open-system"));
        EXPECT_EQ(fixture.opener->opened.size(), 1);
    }
    {
        // Only the view goes without the reminder model; the centre still exists, so its counter
        // can show that nothing was scheduled.
        PreferencesFixture fixture({.reminders = false});
        EXPECT_EQ(fixture.text(QStringLiteral("live-settings-reminder-disclaimer")),
                  QStringLiteral("Reminder preference only. Notifications are not scheduled in this build."));
        EXPECT_EQ(fixture.find(QStringLiteral("live-settings-reminder-status")), nullptr);
        fixture.preferences().reminderPicker()->choose(0);
        settle();
        // Saving goes through the controller and doesn't need the reminder model, so the choice is
        // kept even where nothing can be scheduled.
        EXPECT_EQ(fixture.stored().reminder, "weekly") << "the picker still saves";
        EXPECT_EQ(fixture.center->schedules, 0);
    }
}

TEST(LiveSettingsPreferences, EveryControlIsDisabledWhileAScanHoldsThePreferences) {
    PreferencesFixture fixture;
    fixture.store.controller().setScanActive(true);
    settle();
    SettingsPreferencesSection& section = fixture.preferences();
    const QWidget* host = fixture.host.get();
    // The row and its box are asked separately, because the box has a disabled state of its own
    // that has to follow the row's.
    for (const SettingsCheckboxRow* row : section.goals()) {
        EXPECT_FALSE(row->isEnabledTo(host));
        EXPECT_TRUE(row->box()->isDisabled());
    }
    EXPECT_FALSE(section.cleanupPicker()->isEnabledTo(host));
    EXPECT_FALSE(section.reminderPicker()->isEnabledTo(host));
    EXPECT_FALSE(section.stalePicker()->isEnabledTo(host));
    EXPECT_FALSE(section.skippedToggle()->isEnabledTo(host));
    EXPECT_FALSE(fixture.find(QStringLiteral("live-settings-run-setup-again"))->isEnabledTo(host));
    // Checking permissions doesn't write preferences, so this button lies outside the part that a
    // scan locks.
    EXPECT_TRUE(fixture.find(QStringLiteral("live-settings-permissions-recheck"))->isEnabledTo(host));

    // A change asked for meanwhile does nothing.
    section.goals()[0]->toggle();
    // `toggle` and `choose` are called directly and need no mouse input, so the change has to be
    // refused behind the controls and not just by greying them out. Index 0 is not the stored
    // "balanced", so a save that slipped through would show below.
    section.cleanupPicker()->choose(0);
    settle();
    EXPECT_TRUE(fixture.stored().setupGoals.empty());
    EXPECT_EQ(fixture.stored().cleanupLevel, "balanced");
    fixture.reveal(fixture.view->preferences());
    fixture.grab(QStringLiteral("live-settings-preferences-scan-active"));
}

// Runs the whole way through the real shell: skip setup on the welcome page, go to the settings,
// ask for setup again and land back on the welcome page.
TEST(LiveSettingsPreferences, RunSetupAgainInTheShellBringsBackTheWelcomePage) {
    testing::RootFixture fixture;
    fixture.show();
    settle();
    auto* skip = fixture.window->findChild<QAbstractButton*>(QStringLiteral("welcome.skipSetup"));
    ASSERT_NE(skip, nullptr);
    skip->click();
    settle();
    // Shows that the flag was really set, so that finding it cleared later means something.
    EXPECT_TRUE(fixture.store.folders.stored().preferences.skippedSetup);
    fixture.shell.go(mvcore::Route::settings);
    // Lets the settings page come up before its button is looked for.
    settle();
    auto* again =
        fixture.window->findChild<QAbstractButton*>(QStringLiteral("live-settings-run-setup-again"));
    ASSERT_NE(again, nullptr);
    again->click();
    settle();
    EXPECT_FALSE(fixture.store.folders.stored().preferences.skippedSetup);
    EXPECT_FALSE(fixture.store.folders.stored().preferences.onboardingCompleted);
    // The button only changes stored flags; the shell has to notice that and bring the welcome
    // page back without being told to go there.
    EXPECT_TRUE(fixture.shows(QStringLiteral("welcome.getStarted")));
}

}  // namespace
}  // namespace mvfeatures
