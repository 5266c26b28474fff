/*
 * Tests the mock services that stand in for scanning, cleanup, access, running apps, settings,
 * reminders and the treemap, and the container that bundles them. The timed mocks get their time
 * from a shared scheduler, so with a manual clock a test starts a job, advances the clock and
 * counts the callbacks that came. Random draws come from a seeded source, which makes a scan
 * repeatable. Demo data supplies the failures and apps, and a recording process source shows what
 * the demo running-apps provider asks of the system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MVCore/preset/MockTreemapQuery.h"
#include "MVCore/preset/PresetServices.h"
#include "QtPrinting.h"

namespace mvcore::preset {
namespace {

using namespace Qt::Literals::StringLiterals;

// A fixed seed keeps the drawn file counts the same from run to run; no test here depends on one
// particular draw.
constexpr std::uint64_t seed = 0x5EEDD15C00000001ULL;

// Both lists grow together, so times[i] is the clock reading at events[i].
struct RecordedScan {
    std::vector<ScanEvent> events;
    std::vector<double> times;
};

// Runs a scan on a manual clock in steps of one tick, recording each event
// with the time it came.
RecordedScan recordScan(AccessLevel access, double seconds, std::uint64_t randomSeed = seed) {
    auto scheduler = std::make_shared<ManualScheduler>();
    MockScanService service(scheduler, std::make_shared<SeededRandom>(randomSeed));
    RecordedScan recorded;
    // The callback writes to locals by reference, which holds because the clock is advanced only
    // inside this function.
    auto job = service.startScan(access, [&](const ScanEvent& event) {
        recorded.events.push_back(event);
        recorded.times.push_back(scheduler->now());
    });
    // Adding 0.5 before the cast rounds to the nearest step. 8.4 seconds gives 84 steps even if
    // the product lands just below 84; a plain cast would then lose the last tick, which is the
    // finish.
    for (int step = 0; step < static_cast<int>(seconds * 10 + 0.5); ++step) scheduler->advance(0.1);
    // This holds for runs of at least 8.4 seconds. A shorter one would leave the timer pending and
    // fail here.
    EXPECT_EQ(scheduler->pendingCount(), 0U) << "the scan stops its own timer";
    return recorded;
}

TEST(PresetMockScanServiceTest, ScanReportsSixStagesOfFourteenTicksThenItsTotal) {
    // The total depends on the access level: limited access finds fewer files, while full and none
    // report the same number.
    const struct {
        AccessLevel access;
        std::int64_t files;
    } cases[] = {
        {AccessLevel::full, 1'284'392}, {AccessLevel::limited, 1'197'604}, {AccessLevel::none, 1'284'392}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(rawValue(c.access)).toStdString());
        const RecordedScan scan = recordScan(c.access, 10.0);
        ASSERT_EQ(scan.events.size(), 84U);
        // Ticks count from 1, so event i carries tick i + 1. The stage is that tick divided by 14
        // without remainder: tick 13 gives 0, tick 14 gives 1 and tick 83 gives 5. Tick 84 would
        // give 6, but it brings the finish event instead, leaving 83 progress events.
        for (std::size_t i = 0; i < 83; ++i) {
            const auto* progress = std::get_if<ScanProgressEvent>(&scan.events[i]);
            ASSERT_NE(progress, nullptr) << i;
            EXPECT_EQ(progress->tick, static_cast<std::int64_t>(i + 1));
            EXPECT_EQ(progress->stage, static_cast<std::int64_t>((i + 1) / 14));
            EXPECT_GE(progress->filesAdded, 2400);
            EXPECT_LE(progress->filesAdded, 7999);
        }
        const auto* first = std::get_if<ScanProgressEvent>(&scan.events[12]);
        const auto* second = std::get_if<ScanProgressEvent>(&scan.events[13]);
        const auto* last = std::get_if<ScanProgressEvent>(&scan.events[82]);
        EXPECT_EQ(first->stage, 0) << "tick 13 is still the first stage";
        EXPECT_EQ(second->stage, 1) << "tick 14 starts the second";
        EXPECT_EQ(last->stage, 5) << "tick 83 is in the last stage";
        EXPECT_EQ(scan.events.back(), (ScanEvent{ScanFinishedEvent{.tick = 84, .files = c.files}}));
        // The clock is a sum of 84 steps of 0.1, which binary fractions cannot hold exactly, hence
        // the tolerance.
        EXPECT_NEAR(scan.times.back(), 8.4, 1e-6);
    }
}

TEST(PresetMockScanServiceTest, OneSeedGivesOneSequenceAndTheDrawsVary) {
    const RecordedScan a = recordScan(AccessLevel::full, 8.4);
    const RecordedScan b = recordScan(AccessLevel::full, 8.4);
    EXPECT_EQ(a.events, b.events);
    // The next seed has to change the sequence, which shows that the draws really come from the
    // given source.
    const RecordedScan other = recordScan(AccessLevel::full, 8.4, seed + 1);
    EXPECT_NE(a.events, other.events);
    std::set<std::int64_t> added;
    for (const ScanEvent& event : a.events) {
        if (const auto* progress = std::get_if<ScanProgressEvent>(&event)) added.insert(progress->filesAdded);
    }
    // There are 83 draws, so a few repeated values are allowed, but a constant or a short cycle is
    // not.
    EXPECT_GT(added.size(), 40U) << "each step draws anew";
}

TEST(PresetMockScanServiceTest, CancellingTheHandleEndsTheScanWithoutAFinish) {
    auto scheduler = std::make_shared<ManualScheduler>();
    MockScanService service(scheduler, std::make_shared<SeededRandom>(seed));
    std::vector<ScanEvent> events;
    auto job = service.startScan(AccessLevel::full, [&](const ScanEvent& event) { events.push_back(event); });
    // Forty ticks stop the scan at 4 of its 8.4 seconds. The ten seconds after the cancel would be
    // enough to finish it, so an unchanged event count shows that neither progress nor a finish
    // got through.
    for (int step = 0; step < 40; ++step) scheduler->advance(0.1);
    ASSERT_EQ(events.size(), 40U);
    job->cancel();
    scheduler->advance(10.0);
    EXPECT_EQ(events.size(), 40U);
    EXPECT_EQ(scheduler->pendingCount(), 0U);
}

TEST(PresetMockScanServiceTest, TwoScansCountTheirOwnTicks) {
    auto scheduler = std::make_shared<ManualScheduler>();
    MockScanService service(scheduler, std::make_shared<SeededRandom>(seed));
    std::vector<std::int64_t> firstTicks;
    std::vector<std::int64_t> secondTicks;
    // Both event types have a tick member, so one generic visitor reads it without asking which
    // type came.
    auto tickOf = [](const ScanEvent& event) {
        return std::visit([](const auto& e) { return e.tick; }, event);
    };
    auto first =
        service.startScan(AccessLevel::full, [&](const ScanEvent& e) { firstTicks.push_back(tickOf(e)); });
    // The second scan starts half a second into the first, on the same service and clock. After
    // another 0.3 seconds the first has 5 + 3 = 8 ticks and the second has 3, so the tick count
    // belongs to the scan and not to the service.
    scheduler->advance(0.5);
    auto second =
        service.startScan(AccessLevel::full, [&](const ScanEvent& e) { secondTicks.push_back(tickOf(e)); });
    scheduler->advance(0.3);
    EXPECT_EQ(firstTicks, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(secondTicks, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(PresetMockCleanupServiceTest, TicksUntilCancelledAndKnowsTheDemoFailures) {
    auto scheduler = std::make_shared<ManualScheduler>();
    const DemoData data;
    MockCleanupService service(scheduler, data);
    int ticks = 0;
    auto job = service.runOperation([&] { ++ticks; });
    // The operation ticks every 0.26 seconds, with the first tick after one full interval and not
    // at the start. Nine more intervals bring the count to 10. It has no end of its own in this
    // mock, so the caller has to cancel it.
    scheduler->advance(0.25);
    EXPECT_EQ(ticks, 0);
    scheduler->advance(0.01);
    EXPECT_EQ(ticks, 1);
    scheduler->advance(0.26 * 9);
    EXPECT_EQ(ticks, 10);
    job->cancel();
    scheduler->advance(5.0);
    EXPECT_EQ(ticks, 10);

    const auto adobe = service.failure(u"~/Library/Logs/Adobe"_s);
    ASSERT_TRUE(adobe.has_value());
    EXPECT_EQ(adobe->kind, ItemFailure::Kind::error);
    EXPECT_EQ(service.failure(u"~/Library/Caches/com.apple.Safari"_s), std::nullopt);
    // Each failure in the demo data must be reachable through the service under its path; a path
    // that is not listed gives no failure.
    for (auto it = data.failures.constBegin(); it != data.failures.constEnd(); ++it) {
        EXPECT_EQ(service.failure(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(data.failures.size(), 4);
}

TEST(PresetMockAccessProviderTest, GrantArrivesAfterTheDelayBeforeTheCallback) {
    auto scheduler = std::make_shared<ManualScheduler>();
    MockAccessProvider provider(scheduler);
    EXPECT_FALSE(provider.hasFullDiskAccess());
    EXPECT_EQ(provider.fullDiskAccessStatus(), FullDiskAccessStatus::Denied);
    // The provider counts as awaiting a grant from the start, before the settings have been
    // opened.
    EXPECT_TRUE(provider.isAwaitingGrant());
    int calls = 0;
    bool sawGranted = false;
    // The callback reads the provider itself, which shows that the grant is already in place when
    // the caller is told. In the opposite order a caller refreshing its screen from the callback
    // would still see access denied.
    auto job = provider.openFullDiskAccessSettings([&] {
        ++calls;
        sawGranted =
            provider.hasFullDiskAccess() && provider.fullDiskAccessStatus() == FullDiskAccessStatus::Granted;
    });
    // The delay is 1.8 seconds: nothing has happened at 1.79, and the next hundredth brings the
    // grant.
    scheduler->advance(1.79);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(provider.hasFullDiskAccess());
    scheduler->advance(0.01);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sawGranted);
    scheduler->advance(5.0);
    EXPECT_EQ(calls, 1) << "the wait fires once";
    // Refreshing must not put the mock back to its initial denied state.
    provider.refresh();
    EXPECT_TRUE(provider.hasFullDiskAccess()) << "a grant stays";
}

TEST(PresetMockAccessProviderTest, ACancelledWaitNeverGrants) {
    auto scheduler = std::make_shared<ManualScheduler>();
    MockAccessProvider provider(scheduler);
    int calls = 0;
    auto job = provider.openFullDiskAccessSettings([&] { ++calls; });
    scheduler->advance(1.0);
    // The cancel comes at 1.0 of the 1.8 seconds, so both the callback and the change of access
    // are still outstanding and neither may follow.
    job->cancel();
    scheduler->advance(5.0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(provider.hasFullDiskAccess());
}

TEST(PresetMockAccessProviderTest, AGrantAfterTheProviderIsGoneStillCallsBack) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto provider = std::make_shared<MockAccessProvider>(scheduler);
    int calls = 0;
    auto job = provider->openFullDiskAccessSettings([&] { ++calls; });
    // This drops the last owner while the wait is pending. The timer must therefore not rely on
    // the provider being alive, yet still has to call back.
    provider.reset();
    scheduler->advance(2.0);
    EXPECT_EQ(calls, 1);
}

TEST(PresetMockRunningAppsProviderTest, QuitTakesEffectAtOnceAndResetBringsTheAppsBack) {
    MockRunningAppsProvider provider({u"slack"_s});
    EXPECT_TRUE(provider.isRunning(u"slack"_s));
    EXPECT_FALSE(provider.isRunning(u"figma"_s));
    provider.quit(u"figma"_s);
    EXPECT_TRUE(provider.isRunning(u"slack"_s)) << "quitting an app that does not run changes nothing";
    provider.quit(u"slack"_s);
    EXPECT_FALSE(provider.isRunning(u"slack"_s));
    // The provider has to keep the set it was built with apart from the current one, or the quit
    // app could not return.
    provider.resetToInitialState();
    EXPECT_TRUE(provider.isRunning(u"slack"_s));
}

TEST(PresetMockServicesTest, RemindersAndSettingsHoldWhatWasLastGiven) {
    MockReminderProvider reminders;
    EXPECT_EQ(reminders.frequency(), ReminderFrequency::monthly);
    reminders.schedule(ReminderFrequency::weekly);
    EXPECT_EQ(reminders.frequency(), ReminderFrequency::weekly);

    MockSettingsStore settings(SettingsSnapshot{});
    // The fields differ from the first-run defaults checked further down, so a store that ignored
    // the write would not pass.
    SettingsSnapshot written{.theme = ThemePreference::dark,
                             .answers = {.goals = {SetupGoal::dev},
                                         .level = CleanupLevel::all,
                                         .remind = ReminderFrequency::never},
                             .skippedSetup = true,
                             .staleDays = 14,
                             .exclusions = {{u"~/Movies"_s, u"Settings"_s}}};
    settings.setSnapshot(written);
    EXPECT_EQ(settings.snapshot(), written);
}

TEST(PresetMVServicesTest, MockContainerStartsFromTheFirstRunDefaults) {
    const DemoData data;
    auto scheduler = std::make_shared<ManualScheduler>();
    const MVServices services = MVServices::mock(scheduler, std::make_shared<SeededRandom>(seed), data);
    // The container must hold the same scheduler it was given; with another one, advancing the
    // test's clock would not move its services.
    EXPECT_EQ(services.scheduler, scheduler);
    EXPECT_NE(std::dynamic_pointer_cast<MockScanService>(services.scan), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<MockCleanupService>(services.cleanup), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<MockAccessProvider>(services.access), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<MockReminderProvider>(services.reminders), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<MockFileActions>(services.fileActions), nullptr);
    // The concrete type is needed to read the recorded announcements, so the cast is asserted
    // before it is used.
    const auto announcer = std::dynamic_pointer_cast<MockAnnouncer>(services.announcer);
    ASSERT_NE(announcer, nullptr);
    EXPECT_FALSE(announcer->isScreenReaderActive());
    EXPECT_TRUE(announcer->announcements().isEmpty());
    EXPECT_NE(std::dynamic_pointer_cast<MockUpdaterService>(services.updater), nullptr);

    const SettingsSnapshot snapshot = services.settings->snapshot();
    EXPECT_EQ(
        snapshot,
        (SettingsSnapshot{
            .theme = ThemePreference::light,
            .answers = {.goals = {}, .level = CleanupLevel::balanced, .remind = ReminderFrequency::monthly},
            .skippedSetup = false,
            .staleDays = 7,
            .exclusions = {}}));
    const auto& options = SettingsSnapshot::staleDayOptions();
    // The default of 7 days has to be one of the offered choices, or a settings screen would have
    // no matching option to show as selected.
    EXPECT_NE(std::find(options.begin(), options.end(), snapshot.staleDays), options.end());

    EXPECT_FALSE(services.access->hasFullDiskAccess());
    for (const InstalledApp& app : data.apps) {
        // Slack is the one demo app that starts out running, so the right side of the comparison
        // is true for its id alone.
        EXPECT_EQ(services.runningApps->isRunning(app.id), app.id == u"slack"_s) << app.id.toStdString();
    }
    EXPECT_FALSE(services.cleanup->failure(u"~/Library/Logs/Adobe"_s) == std::nullopt);
}

TEST(PresetMVServicesTest, MockContainerWithoutASchedulerRunsOnTimers) {
    // A null scheduler is replaced by one that runs on real timers, so this test checks just its
    // type and waits for nothing.
    const MVServices services =
        MVServices::mock(nullptr, std::make_shared<SeededRandom>(seed), DemoData::shared());
    EXPECT_NE(std::dynamic_pointer_cast<TimerScheduler>(services.scheduler), nullptr);
}

TEST(PresetMVServicesTest, GivenOptionalServicesAreKept) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto announcer = std::make_shared<MockAnnouncer>(true);
    // The file actions are passed as null and the updater is left out, and the container has to
    // fill in both. The announcer is given and must stay the same object.
    const MVServices services(
        scheduler, std::make_shared<MockScanService>(scheduler, std::make_shared<SeededRandom>(1)),
        std::make_shared<MockCleanupService>(scheduler, DemoData::shared()),
        std::make_shared<MockSettingsStore>(SettingsSnapshot{}),
        std::make_shared<MockAccessProvider>(scheduler), std::make_shared<MockReminderProvider>(),
        std::make_shared<MockRunningAppsProvider>(std::set<QString>{}), nullptr, announcer);
    EXPECT_EQ(services.announcer, announcer);
    EXPECT_NE(services.fileActions, nullptr);
    EXPECT_NE(services.updater, nullptr);
}

TEST(PresetMockTreemapQueryTest, TilesDescendByAThousandBytesUpToTheLimit) {
    const struct {
        std::int64_t count;
        std::uint32_t maxTiles;
        std::size_t tiles;
        std::optional<mvengine::TreemapRemainder> remainder;
    } cases[] = {
        {0, 0, 0, std::nullopt},
        {-5, 0, 0, std::nullopt},
        {300, 0, 64, mvengine::TreemapRemainder{.entries = 236, .allocatedBytes = 236'000}},
        {300, 1000, 256, mvengine::TreemapRemainder{.entries = 44, .allocatedBytes = 44'000}},
        {300, 10, 10, mvengine::TreemapRemainder{.entries = 290, .allocatedBytes = 290'000}},
        {5, 0, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " tiles, limit " + std::to_string(c.maxTiles));
        const MockTreemapQuery query(c.count);
        // The second argument does not change the answer: the directory is called "Mock" whatever
        // is passed.
        const auto answer = query.treemap("session-1", std::string("ignored"), c.maxTiles);
        ASSERT_TRUE(answer.has_value());
        const mvengine::Treemap& map = *answer;
        EXPECT_EQ(map.sessionId, "session-1");
        EXPECT_EQ(map.directory.name, "Mock");
        EXPECT_EQ(map.directory.allocatedBytes,
                  static_cast<std::uint64_t>(std::max<std::int64_t>(c.count, 0)) * 1000);
        ASSERT_EQ(map.tiles.size(), c.tiles);
        EXPECT_EQ(map.remainder, c.remainder);
        EXPECT_TRUE(map.unreadable.empty());
        EXPECT_EQ(map.unreadableOmitted, 0U);
        for (std::size_t i = 0; i < map.tiles.size(); ++i) {
            const mvengine::TreeEntry& entry = map.tiles[i].entry;
            const std::string name = "Folder " + std::to_string(i);
            EXPECT_EQ(entry.id, name);
            EXPECT_EQ(entry.name, name);
            EXPECT_EQ(entry.displayPath, name);
            EXPECT_EQ(entry.kind, mvengine::EntryKind::Directory);
            EXPECT_EQ(entry.extension, std::nullopt);
            // Tile i has (count - i) * 1000 bytes, so sizes fall in order. The cast is harmless
            // for the negative count, because that case has no tiles and the loop does not run.
            EXPECT_EQ(entry.allocatedBytes, (static_cast<std::uint64_t>(c.count) - i) * 1000);
            EXPECT_EQ(entry.accounting, mvengine::Accounting::Exact);
            EXPECT_EQ(entry.fileCount, 1U);
            EXPECT_EQ(entry.directoryCount, 0U);
            EXPECT_EQ(entry.modifiedSecs, std::nullopt);
        }
    }
    const auto map = *MockTreemapQuery(300).treemap("s", std::nullopt, 0);
    EXPECT_EQ(map.tiles.front().entry.allocatedBytes, 300'000U);
    // With 300 entries and 64 tiles the last index is 63, and (300 - 63) * 1000 = 237,000.
    EXPECT_EQ(map.tiles.back().entry.allocatedBytes, 237'000U);
}

// Stands in for the system's process list. Tests fill running with bundle identifiers, and the two
// logs keep each query and each quit request in order. A quit request is merely recorded: the app
// stays in running until the test removes it.
class CountingProcessSource final : public RunningProcessSource {
public:
    std::size_t runningInstanceCount(const std::string& bundleId) override {
        asked.push_back(bundleId);
        return running.contains(bundleId) ? 1 : 0;
    }
    void requestTerminate(const std::string& bundleId) override { terminated.push_back(bundleId); }

    std::set<std::string> running;
    std::vector<std::string> asked;
    std::vector<std::string> terminated;
};

TEST(PresetDemoRunningAppsTest, MapsTheDemoAppsToTheirBundleIdentifiers) {
    const DemoData& data = DemoData::shared();
    auto source = std::make_shared<CountingProcessSource>();
    source->running = {"com.tinyspeck.slackmacgap"};
    const auto provider = demoRunningAppsProvider(data, source);
    EXPECT_EQ(provider->bundleIDs().size(), static_cast<qsizetype>(data.apps.size()));
    EXPECT_EQ(provider->bundleIDs().value(u"slack"_s), u"com.tinyspeck.slackmacgap"_s);
    EXPECT_TRUE(provider->isRunning(u"slack"_s));
    EXPECT_FALSE(provider->isRunning(u"blender"_s));
    // Clears the queries made for the two demo apps above, so that the next check sees just what
    // the unknown id causes.
    source->asked.clear();
    EXPECT_FALSE(provider->isRunning(u"not-a-demo-app"_s));
    EXPECT_TRUE(source->asked.empty()) << "an id outside the demo data is never asked about";
    provider->quit(u"not-a-demo-app"_s);
    EXPECT_TRUE(source->terminated.empty());
    provider->quit(u"slack"_s);
    // The provider takes the short app id, and the process source receives the bundle identifier
    // it maps to.
    EXPECT_EQ(source->terminated, (std::vector<std::string>{"com.tinyspeck.slackmacgap"}));
}

TEST(PresetDemoRunningAppsTest, ARepeatedIdKeepsItsFirstBundleIdentifier) {
    DemoData data;
    // Taken by value, because adding to the list below may move its elements and leave a reference
    // dangling. The copy keeps the id and changes just the bundle identifier, so the mapping meets
    // one id with two candidates and must keep the earlier.
    InstalledApp copy = data.apps.front();
    copy.bundleID = u"com.example.other"_s;
    data.apps.push_back(copy);
    const auto provider = demoRunningAppsProvider(data, std::make_shared<CountingProcessSource>());
    EXPECT_EQ(provider->bundleIDs().value(data.apps.front().id), data.apps.front().bundleID);
}

}  // namespace
}  // namespace mvcore::preset
