// The background-scan schedule over a real preferences store: what the
// coordinator takes from the saved document, when the first-run question may
// show, the status line, the timer on a manual clock, and the answers saved
// back.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/preferences/BackgroundScans.h"
#include "MVCore/preferences/LivePreferencesController.h"
#include "PreferencesTestSupport.h"

namespace mvcore {
namespace {

using testing::finish;
using testing::FinishingEngineCalls;
using testing::RecordingRepository;
using testing::TemporaryStore;

// A coordinator over a controller of a temporary store, on a manual clock:
// the wall clock runs with the scheduler's clock (`advance`), and `jump`
// moves it alone, as setting the clock by hand does.
struct Schedule {
    // Members are built in the order they are declared: the repository needs the store, the
    // controller needs the repository, and the coordinator needs the controller and the scheduler.
    // Destruction runs the other way, so the coordinator goes before the controller it points to.
    // Keep this order when adding members.
    FinishingEngineCalls calls;
    TemporaryStore store;
    std::shared_ptr<RecordingRepository> repository = std::make_shared<RecordingRepository>(store.repository());
    LivePreferencesController controller{repository};
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // An arbitrary fixed start, 50 years of 365 days after the epoch, so that no result depends on
    // the real date.
    Date start = Date(std::chrono::hours(24 * 365 * 50));
    // How far the wall clock has been moved apart from the scheduler's clock; negative once it was
    // set back.
    Date::duration jumped{0};
    // The clock callback captures `this`, so a Schedule has to stay where it was built. What now()
    // reads is declared above, which makes the callback usable as soon as the coordinator exists.
    BackgroundScanCoordinator coordinator{&controller, scheduler, [this] { return now(); }};
    // The callbacks in the order they were called. An empty list shows that a scan was not even
    // considered, and "admission" alone that it was turned away.
    std::vector<std::string> asked;
    // What the admission callback returns; a test may change it between two steps of the clock.
    BackgroundScanAdmission answer = BackgroundScanAdmission{BackgroundScanAdmission::Ready{}};
    // The result of the start callback; false stands for a scan that was admitted but could not
    // begin.
    bool starts = true;

    // Writes the document through a second handle and leaves the controller unloaded, so a test
    // decides with load() when the coordinator first sees the settings.
    explicit Schedule(std::string choice = "not_asked", std::uint32_t hours = 2) {
        mvengine::Preferences preferences;
        preferences.backgroundScanChoice = choice;
        preferences.backgroundScanIntervalHours = hours;
        // Revision 0 is that of a store without a document. This has to be EXPECT, because the
        // ASSERT macros return from the function and cannot be used in a constructor.
        EXPECT_TRUE(store.otherHandle().save(0, preferences).has_value());
        coordinator.admission = [this] {
            asked.push_back("admission");
            return answer;
        };
        coordinator.start = [this] {
            asked.push_back("start");
            return starts;
        };
    }
    void load() { finish(controller.reload()); }
    Date now() const { return start + jumped + span(scheduler->now()); }
    void advance(double seconds) { scheduler->advance(seconds); }
    void jump(double seconds) { jumped += span(seconds); }
    Date in(double seconds) const { return now() + span(seconds); }
    // The cast is needed because a floating-point duration does not convert to the clock's ticks
    // by itself; fractions finer than a tick are cut off.
    static Date::duration span(double seconds) {
        return std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    }
    // UTC and the C locale keep the text the same on every machine.
    QString status() const { return coordinator.statusText(QTimeZone::utc(), QLocale::c()); }
};

TEST(BackgroundScanCoordinator, StoredHoursOutsideTheOfferedOnesReadAsTwoHours) {
    // The engine's store refuses such a document; one written by another
    // version is still read without an error.
    for (const std::uint32_t hours : {2u, 3u, 0u, 12u, 48u}) {
        // Of these values only 2 is an offered interval; the other four reach two hours through
        // the fallback.
        EXPECT_EQ(storedBackgroundScanInterval(hours), BackgroundScanInterval::everyTwoHours) << hours;
    }
    // The strict conversion has no fallback: it answers nothing for 3, where the one for stored
    // values gives two hours.
    EXPECT_EQ(backgroundScanInterval(3), std::nullopt);
    EXPECT_EQ(backgroundScanInterval(8), BackgroundScanInterval::everyEightHours);

    struct Case {
        std::uint32_t stored;
        BackgroundScanInterval expected;
        const char* label;
    };
    for (const Case& each : std::vector<Case>{{2, BackgroundScanInterval::everyTwoHours, "Every 2 hours"},
                                              {1, BackgroundScanInterval::hourly, "Every hour"},
                                              {24, BackgroundScanInterval::daily, "Daily"}}) {
        SCOPED_TRACE(each.stored);
        // With "enabled" stored, loading is enough to arm the timer, without an answer to the
        // question. For the row with 24, the first scan is due 24 * 3600 = 86400 seconds after the
        // load.
        Schedule schedule("enabled", each.stored);
        schedule.load();
        EXPECT_EQ(schedule.coordinator.interval(), each.expected);
        EXPECT_EQ(label(schedule.coordinator.interval()), QString::fromUtf8(each.label));
        // The first scan is due one interval after the settings were loaded.
        EXPECT_EQ(schedule.coordinator.nextScanAt(), schedule.in(seconds(each.expected)));
        EXPECT_TRUE(schedule.coordinator.isArmed());
    }
}

TEST(BackgroundScanCoordinator, TheQuestionShowsAfterASuccessfulScanOnlyWhileNothingElseGoesOn) {
    Schedule schedule;
    BackgroundScanCoordinator& scans = schedule.coordinator;
    int shown = 0;
    // Adds 1 only when the signal arrives with the question visible, so `shown` counts appearances
    // and not disappearances.
    QObject::connect(&scans, &BackgroundScanCoordinator::promptVisibleChanged, [&] { shown += scans.promptVisible(); });
    // The scan ends before the settings are loaded. Its success has to be remembered, because the
    // load that follows is what brings the question up.
    scans.scanBegan(false);
    scans.scanFinished(true, std::nullopt);
    EXPECT_FALSE(scans.promptVisible()) << "no snapshot seen yet";
    schedule.load();
    EXPECT_TRUE(scans.promptVisible());
    EXPECT_EQ(shown, 1);

    scans.setInterfaceBusy(true);
    EXPECT_FALSE(scans.promptVisible());
    scans.setInterfaceBusy(false);
    scans.setQuitPending(true);
    EXPECT_FALSE(scans.promptVisible());
    scans.setQuitPending(false);
    scans.scanBegan(false);
    EXPECT_FALSE(scans.promptVisible());
    scans.scanFinished(false, std::nullopt);
    EXPECT_TRUE(scans.promptVisible()) << "one success since start-up is enough";
    // The four appearances: after the load, after the dialog closed, after quitting was called off
    // and after the failed scan ended.
    EXPECT_EQ(shown, 4);

    // The counterpart with loaded settings but no success at all: a failed scan by itself does not
    // bring up the question.
    Schedule failedOnly;
    failedOnly.load();
    failedOnly.coordinator.scanBegan(false);
    failedOnly.coordinator.scanFinished(false, std::nullopt);
    EXPECT_FALSE(failedOnly.coordinator.promptVisible());
}

TEST(BackgroundScanCoordinator, AnsweringTheQuestionSavesTheChoiceAndTheIntervalAndArmsTheSchedule) {
    Schedule schedule;
    BackgroundScanCoordinator& scans = schedule.coordinator;
    schedule.load();
    scans.scanBegan(false);
    scans.scanFinished(true, std::nullopt);
    ASSERT_TRUE(scans.promptVisible());
    EXPECT_EQ(schedule.status(), QStringLiteral("Background scans off."));

    // The answer goes through the controller into the store, and the coordinator then takes its
    // state from what was saved.
    finish(scans.respond(true, BackgroundScanInterval::everyFourHours));
    EXPECT_EQ(schedule.store.stored().preferences.backgroundScanChoice, "enabled");
    EXPECT_EQ(schedule.store.stored().preferences.backgroundScanIntervalHours, 4u);
    EXPECT_FALSE(scans.promptVisible());
    EXPECT_TRUE(scans.isEnabled());
    EXPECT_EQ(scans.interval(), BackgroundScanInterval::everyFourHours);
    // The clock has not moved since the answer, so the due time is exactly 14400 seconds from now.
    EXPECT_EQ(scans.nextScanAt(), schedule.in(4 * 3600));
    EXPECT_TRUE(scans.isArmed());
    // The expected time is formatted by Qt with the same zone and locale as status(), so the check
    // does not depend on how Qt writes a short time.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(schedule.in(4 * 3600).time_since_epoch()).count(),
        QTimeZone::utc());
    EXPECT_EQ(schedule.status(),
              QStringLiteral("Next background scan at ") + QLocale::c().toString(at.time(), QLocale::ShortFormat) +
                  QLatin1Char('.'));

    Schedule declined;
    declined.load();
    // No scan has run here, so the question is not showing; the answer is saved all the same.
    // Declining still stores the chosen interval, but leaves the timer unarmed.
    finish(declined.coordinator.respond(false, BackgroundScanInterval::daily));
    EXPECT_EQ(declined.store.stored().preferences.backgroundScanChoice, "disabled");
    EXPECT_EQ(declined.coordinator.interval(), BackgroundScanInterval::daily);
    EXPECT_FALSE(declined.coordinator.isArmed());

    // Before the settings are ready nothing is saved.
    Schedule unloaded;
    // The task ends without an error, and the store keeps the choice written by the constructor.
    finish(unloaded.coordinator.respond(true, BackgroundScanInterval::hourly));
    EXPECT_EQ(unloaded.store.stored().preferences.backgroundScanChoice, "not_asked");
}

// In seconds after the load: due at 3600 but held by the dialog, refused by admission at 3660,
// failing to start at 3720 and running from 3780.
TEST(BackgroundScanCoordinator, ADueScanWaitsWhileBusyRetriesEveryMinuteAndStartsWhenAdmitted) {
    Schedule schedule("enabled", 1);
    BackgroundScanCoordinator& scans = schedule.coordinator;
    schedule.load();
    scans.setInterfaceBusy(true);
    schedule.advance(3600);
    EXPECT_EQ(schedule.status(), QStringLiteral("Waiting for the open dialog to close."));
    EXPECT_TRUE(schedule.asked.empty()) << "an open dialog is not asked past";
    scans.setInterfaceBusy(false);

    schedule.answer = BackgroundScanAdmission{BackgroundScanAdmission::Waiting{QStringLiteral("Waiting while you use Morvane.")}};
    schedule.advance(60);
    EXPECT_EQ(schedule.status(), QStringLiteral("Waiting while you use Morvane."));
    // Read while the scan is already overdue, to show below that a failed start does not move it.
    const std::optional<Date> due = scans.nextScanAt();

    schedule.answer = BackgroundScanAdmission{BackgroundScanAdmission::Ready{}};
    schedule.starts = false;
    schedule.advance(60);
    EXPECT_EQ(schedule.status(), QStringLiteral("Background scan could not start. Waiting to retry."));
    EXPECT_EQ(scans.nextScanAt(), due) << "the due time stays while retrying";

    schedule.starts = true;
    // Stopping one second short of the minute shows that the retry comes neither early nor at once
    // after the failure.
    schedule.advance(59);
    EXPECT_FALSE(scans.isRunning());
    schedule.advance(1);
    EXPECT_TRUE(scans.isRunning());
    EXPECT_EQ(schedule.status(), QStringLiteral("Background scan in progress."));
    EXPECT_FALSE(scans.isArmed());
    // The dialog left no entry, the refusal one "admission", and the failed and the successful
    // start a pair each.
    EXPECT_EQ(schedule.asked, (std::vector<std::string>{"admission", "admission", "start", "admission", "start"}));

    // A cancelled background scan: the failure shows and the next one is an
    // interval later.
    schedule.advance(30);
    // No scanBegan is needed before this: the accepted start has already put the coordinator into
    // the running state.
    scans.scanFinished(false, std::nullopt);
    EXPECT_EQ(schedule.status(), QStringLiteral("The last background scan did not finish. The next scan will retry."));
    // The interval counts from the end of the scan, so the 30 seconds it ran are not taken off the
    // hour.
    EXPECT_EQ(scans.nextScanAt(), schedule.in(3600));
    EXPECT_TRUE(scans.isArmed());
}

// The load puts the scan at 7200 seconds. The manual scan runs from 1800 to 9000 and so covers
// that time, and its end moves the due time to 9000 + 7200 = 16200.
TEST(BackgroundScanCoordinator, EveryFinishedScanPushesTheNextOneAnIntervalAway) {
    Schedule schedule("enabled", 2);
    BackgroundScanCoordinator& scans = schedule.coordinator;
    schedule.load();
    schedule.advance(1800);
    scans.scanBegan(false);
    EXPECT_FALSE(scans.isArmed());
    schedule.advance(7200);
    EXPECT_TRUE(schedule.asked.empty()) << "no background scan during a manual one";
    scans.scanFinished(true, std::nullopt);
    EXPECT_EQ(scans.nextScanAt(), schedule.in(7200));
    EXPECT_EQ(scans.lastFailure(), std::nullopt) << "a manual scan leaves no failure";

    // A pending quit only suspends the timer. The due time survives, so after the quit is called
    // off the scan still comes 7200 seconds after the manual one ended.
    scans.setQuitPending(true);
    EXPECT_EQ(schedule.status(), QStringLiteral("Background scans paused while Morvane quits."));
    EXPECT_FALSE(scans.canChangeSchedule());
    EXPECT_FALSE(scans.isArmed());
    scans.setQuitPending(false);
    EXPECT_TRUE(scans.isArmed());
    schedule.advance(7200);
    EXPECT_EQ(schedule.asked, (std::vector<std::string>{"admission", "start"}));
}

TEST(BackgroundScanCoordinator, AWallClockMovedOnAloneIsNoticedWithinAMinute) {
    // Set ahead while the machine's own clock runs on: the due time has
    // passed by 95 minutes as far as the user can tell.
    struct Case {
        BackgroundScanAdmission answer;
        std::vector<std::string> asked;
        QString status;
    };
    const QString using_ = QStringLiteral("Waiting while you use Morvane.");
    const std::vector<Case> cases = {
        {BackgroundScanAdmission{BackgroundScanAdmission::Ready{}}, {"admission", "start"},
         QStringLiteral("Background scan in progress.")},
        {BackgroundScanAdmission{BackgroundScanAdmission::Waiting{using_}}, {"admission"}, using_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        Schedule schedule("enabled", 2);
        schedule.answer = c.answer;
        schedule.load();
        // The dereference relies on the schedule being enabled and loaded, since only then is
        // there a due time.
        const Date due = *schedule.coordinator.nextScanAt();
        schedule.advance(1800);
        // 1800 of the 7200 seconds have run, so the jump is 5400 + 5700 = 11100 seconds and leaves
        // the clock 95 minutes past the due time.
        schedule.jump(std::chrono::duration<double>(due - schedule.now()).count() + 95 * 60);
        // The 1800 seconds before are a whole number of minutes, so the next step is exactly 60
        // seconds away.
        schedule.advance(59);
        EXPECT_TRUE(schedule.asked.empty()) << "read again only at the next step";
        schedule.advance(1);
        EXPECT_EQ(schedule.asked, c.asked);
        EXPECT_EQ(schedule.status(), c.status) << "the passed time is no longer shown as the next scan";
    }
}

TEST(BackgroundScanCoordinator, AWallClockSetBackNeitherStartsTheScanEarlyNorPutsItMoreThanAnIntervalAway) {
    struct Case {
        const char* name;
        std::uint32_t hours;
        // Applied with jump, so it moves the wall clock alone.
        double before;  // seconds run before the clock is set back
        double back;
        // After the clock was set back: the due time a step later, and when
        // the scan is asked to start.
        double dueFromThen;
        double startsAfter;
    };
    // First row: 14400 - 7200 leaves two hours, and setting the clock back 5700 seconds makes that
    // 12900, still under four hours, so the due time is kept. Second row: 82800 seconds were left
    // and 172800 come on top, far more than a day, so the step at 60 seconds moves the due time to
    // 60 + 86400 = 86460.
    const std::vector<Case> cases = {
        // The due time stays where the user saw it, now further away.
        {"within the interval", 4, 2 * 3600, 95 * 60, 4 * 3600 - 2 * 3600 + 95 * 60, 2 * 3600 + 95 * 60},
        // Two days back would put the daily scan three days away: it comes
        // a day after the next step read the clock.
        {"beyond the interval", 24, 3600, 2 * 24 * 3600, 60 + 24 * 3600, 60 + 24 * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Schedule schedule("enabled", c.hours);
        BackgroundScanCoordinator& scans = schedule.coordinator;
        schedule.load();
        schedule.advance(c.before);
        schedule.jump(-c.back);
        // Taken before the step, so the expected offsets include the 60 seconds until the clock is
        // read again.
        const Date setBack = schedule.now();
        schedule.advance(60);
        EXPECT_EQ(scans.nextScanAt(), setBack + Schedule::span(c.dueFromThen));
        // 60 seconds have already run since the clock was set back, so this stops one second
        // before `startsAfter` and the next advance reaches it.
        schedule.advance(c.startsAfter - 61);
        EXPECT_TRUE(schedule.asked.empty()) << "not before the clock reads the due time";
        schedule.advance(1);
        EXPECT_EQ(schedule.asked, (std::vector<std::string>{"admission", "start"}));

        // The scan ends; the next is an interval on, and setting the clock
        // back again starts no second one sooner.
        scans.scanFinished(true, std::nullopt);
        schedule.jump(-c.back);
        // One second short of a full interval of running time; two entries are the pair from the
        // first scan, so nothing new was asked.
        schedule.advance(seconds(scans.interval()) - 1);
        EXPECT_EQ(schedule.asked.size(), 2u);
    }
}

TEST(BackgroundScanCoordinator, AFailedSavePausesTheScheduleWithTheControllersMessage) {
    Schedule schedule("enabled", 2);
    BackgroundScanCoordinator& scans = schedule.coordinator;
    schedule.load();
    // Makes the next save fail, while the load before it has gone through and armed the timer.
    schedule.repository->refuseSaves.push_back(PreferencesError(mvengine::PersistenceError::Unavailable));
    finish(scans.setInterval(BackgroundScanInterval::daily));
    ASSERT_TRUE(scans.saveErrorText().has_value());
    EXPECT_EQ(schedule.status(), QStringLiteral("Background scans paused. ") + *scans.saveErrorText());
    EXPECT_FALSE(scans.canChangeSchedule());
    EXPECT_FALSE(scans.isArmed());
    // The interval follows the stored settings and not the attempted one, so the refused change to
    // daily leaves no trace.
    EXPECT_EQ(scans.interval(), BackgroundScanInterval::everyTwoHours);
}

TEST(BackgroundScanCoordinator, WithoutSettingsTheScheduleStaysOff) {
    auto scheduler = std::make_shared<ManualScheduler>();
    // Both the controller and the clock callback are null here, and the calls below have to cope
    // with that.
    BackgroundScanCoordinator scans(nullptr, scheduler, nullptr);
    EXPECT_EQ(scans.statusText(QTimeZone::utc(), QLocale::c()), QStringLiteral("Background scans off."));
    scans.scanBegan(false);
    scans.scanFinished(true, std::nullopt);
    EXPECT_FALSE(scans.promptVisible());
    EXPECT_FALSE(scans.isEnabled());
    // Not even an idle timer may be left on the scheduler.
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST(BackgroundScanCoordinator, TheUsersActivityRulesTakeTheFirstThatApplies) {
    const QString background = QStringLiteral("Waiting for Morvane to be in the background.");
    const QString using_ = QStringLiteral("Waiting while you use Morvane.");
    const QString dialog = QStringLiteral("Waiting for the open dialog to close.");
    struct Case {
        std::optional<ApplicationActivityFacts> facts;
        std::optional<QString> reason;
    };
    // The second row has all three facts set and expects the reason for an active application,
    // which shows that this rule is tried before the ones about dialogs. A modal window and a
    // sheet lead to the same text.
    const Case cases[] = {
        {std::nullopt, background},
        {ApplicationActivityFacts{.active = true, .hasModalWindow = true, .hasSheetOrOpenPanel = true},
         using_},
        {ApplicationActivityFacts{.active = false, .hasModalWindow = true}, dialog},
        {ApplicationActivityFacts{.hasSheetOrOpenPanel = true}, dialog},
        {ApplicationActivityFacts{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(activityWaitingReason(c.facts), c.reason);

    // Without a reader there is no application to ask.
    EXPECT_EQ(ApplicationBackgroundScanActivity().waitingReason(), background);
    ApplicationActivityFacts facts;
    // The reader captures `facts` by reference, so changing it below changes what the next
    // question sees without building a new object.
    const ApplicationBackgroundScanActivity activity([&facts] { return std::optional(facts); });
    EXPECT_EQ(activity.waitingReason(), std::nullopt);
    facts.active = true;
    EXPECT_EQ(activity.waitingReason(), using_) << "read again on every question";
}

}  // namespace
}  // namespace mvcore
