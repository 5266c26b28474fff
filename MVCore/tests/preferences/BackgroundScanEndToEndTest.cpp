// An hourly background schedule over the real engine: when the hour comes
// and nothing holds it back, the saved folder is scanned in the background
// and the next scan is due an hour after it ends; while the user works in
// the application, nothing starts and the question is asked again every
// minute until the answer changes.
#include <gtest/gtest.h>

#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <variant>
#include <vector>

#include "MVCore/preferences/BackgroundScans.h"
#include "MVCore/store/LiveAppStore.h"
#include "QtPrinting.h"
#include "view_models/RealEngineStore.h"

namespace mvcore {
namespace {

using testing::finish;
using testing::settle;

TEST(BackgroundScanEndToEnd, AnHourlyScheduleScansTheSavedFolderAndWaitsWhileTheUserWorks) {
    testing::RealEngineStore fixture;
    // The store's wall clock stands still unless the test moves it with the
    // scheduler.
    Date now = Date(std::chrono::hours(24 * 365 * 56));
    const auto advance = [&](double span) {
        now += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(span));
        fixture.clock->advance(span);
        settle();
    };
    fixture.relaunch([&now] { return now; });
    LiveAppStore& store = *fixture.app;
    finish(store.preferences()->reload());
    const QString root = fixture.fixtureFolder(QStringLiteral("scheduled"), 300'000);
    fixture.saveScope({root});
    BackgroundScanCoordinator& scans = store.backgroundScans();
    const auto status = [&] { return scans.statusText(QTimeZone::utc(), QLocale::c()); };
    // A small folder's scan may begin and end within one turn of the loop:
    // the states it passed through are kept as they come.
    std::vector<bool> running;
    QStringList statuses;
    const QObject listening;  // goes before what it records
    QObject::connect(&scans, &BackgroundScanCoordinator::changed, &listening, [&] {
        if (running.empty() || running.back() != scans.isRunning()) running.push_back(scans.isRunning());
        if (statuses.isEmpty() || statuses.back() != status()) statuses.push_back(status());
    });
    const auto ranOnce = [&] { return std::count(running.begin(), running.end(), true) == 1; };
    finish(scans.respond(true, BackgroundScanInterval::hourly));
    settle();
    ASSERT_TRUE(scans.isEnabled());
    ASSERT_EQ(scans.nextScanAt(), now + std::chrono::hours(1));
    EXPECT_FALSE(store.isScanning());

    fixture.activity->asked = 0;
    advance(3599);
    EXPECT_FALSE(store.preparing() || store.isScanning()) << "not due yet";
    EXPECT_EQ(fixture.activity->asked, 0);
    advance(1);
    EXPECT_GT(fixture.activity->asked, 0) << "the due scan asked to start";
    EXPECT_TRUE(statuses.contains(QStringLiteral("Background scan in progress."))) << statuses.join(u'|').toStdString();
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); }, 4000);
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    const std::optional<LiveScanState::Counters> counters = store.state().counters();
    ASSERT_TRUE(counters.has_value());
    EXPECT_GE(counters->files, 1u);
    ASSERT_TRUE(counters->allocatedBytes.has_value());
    EXPECT_GE(*counters->allocatedBytes, 300'000u) << "the engine's totals, not an estimate";
    EXPECT_TRUE(scans.newCompletion());
    EXPECT_TRUE(ranOnce()) << "one background scan ran";
    EXPECT_FALSE(scans.isRunning());
    EXPECT_EQ(scans.nextScanAt(), now + std::chrono::hours(1));

    // The sections' work on the results holds the next scan back until it
    // is done.
    const auto settled = [&] {
        return std::holds_alternative<BackgroundScanAdmission::Ready>(store.backgroundScanAdmission().value);
    };
    fixture.runWhile([&] { return !settled(); }, 8000);
    ASSERT_TRUE(settled());

    // The user is in the application when the next hour comes.
    fixture.activity->reason = QStringLiteral("Waiting while you use Morvane.");
    fixture.activity->asked = 0;
    running.clear();
    advance(3600);
    EXPECT_FALSE(store.preparing() || store.isScanning());
    EXPECT_EQ(status(), QStringLiteral("Waiting while you use Morvane."));
    const int askedOnce = fixture.activity->asked;
    EXPECT_GT(askedOnce, 0);
    advance(59);
    EXPECT_EQ(fixture.activity->asked, askedOnce) << "not asked again within the minute";
    advance(1);
    EXPECT_GT(fixture.activity->asked, askedOnce) << "asked again a minute on";
    EXPECT_FALSE(store.preparing() || store.isScanning());
    EXPECT_EQ(status(), QStringLiteral("Waiting while you use Morvane."));
    EXPECT_EQ(std::count(running.begin(), running.end(), true), 0) << "nothing started meanwhile";

    // Once the user leaves, the next minute's question starts it.
    fixture.activity->reason.reset();
    advance(60);
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); }, 4000);
    EXPECT_TRUE(ranOnce()) << statuses.join(u'|').toStdString();
    EXPECT_FALSE(scans.isRunning());
    EXPECT_EQ(scans.nextScanAt(), now + std::chrono::hours(1));
}

}  // namespace
}  // namespace mvcore
