// The apps screen's tests: a store over the scripted engine whose apps
// section lists what the test gives it (through the section's own load, so
// that running applications and the leftover selection are the model's),
// and a screen whose calls to the store are recorded before they are made.
#pragma once

#include <QtCore/QString>

#include <memory>
#include <string>
#include <vector>

#include "MVCore/sections/LiveAppsModel.h"
#include "MVFeatures/sections/LiveAppsScreen.h"
#include "sections/AppsTestSupport.h"
#include "sections/section_screens_support.h"

namespace mvfeatures::testing {

// The bundle id and the path are built from the arguments: "notes" and "Notes" give
// "com.example.notes" and "~/Applications/Notes.app". AppsStore relies on that bundle id to make
// Notes the running app.
inline mvengine::InstalledAppRow appsRow(
    const std::string& id, const std::string& name, std::uint64_t bytes,
    mvengine::AppsInstallLocation location = mvengine::AppsInstallLocation::UserApplications) {
    const std::string folder =
        location == mvengine::AppsInstallLocation::UserApplications ? "~/Applications/" : "/Applications/";
    return {.id = id,
            .bundleId = "com.example." + id,
            .name = name,
            .location = location,
            .displayPath = folder + name + ".app",
            .allocatedBytes = bytes,
            .lastOpenedUnix = std::nullopt,
            .installedUnix = std::nullopt};
}

// The matched bundle id comes from `id`, not from the path: "l1" gives "com.gone.l1" even where
// the path names another. The location is "Caches" for every row, and no row is preselected, so a
// test starts with nothing ticked by the engine.
inline mvengine::LeftoverRow leftoverOf(
    const std::string& id, const std::string& path, std::optional<std::string> app, std::uint64_t bytes,
    mvengine::AppsLeftoverBasis basis = mvengine::AppsLeftoverBasis::BundleId,
    mvengine::AppsLeftoverConfidence confidence = mvengine::AppsLeftoverConfidence::Confirmed) {
    return {.id = id,
            .displayPath = path,
            .location = "Caches",
            .basis = basis,
            .confidence = confidence,
            .matchedBundleId = "com.gone." + id,
            .appName = std::move(app),
            .allocatedBytes = bytes,
            .preselected = false};
}

// Three applications (Notes runs), and three leftovers of a complete
// search.
inline mvengine::InstalledAppsResult sampleApps(bool complete = false) {
    mvengine::InstalledAppsResult result;
    result.apps = {appsRow("notes", "Notes", 48'200'000), appsRow("atlas", "Atlas", 912'000'000),
                   appsRow("editor", "Editor", 3'100'000, mvengine::AppsInstallLocation::Applications)};
    // Equal to the number of rows, so the listing does not claim more matches than it holds.
    result.matched = result.apps.size();
    // False unless asked for, which is what brings up the banner about an incomplete list.
    result.complete = complete;
    return result;
}

// The rows differ on purpose: l1 is a confirmed match with an app name, l2 only a possible match
// by name, and l3 has no app name.
inline mvengine::LeftoversResult sampleLeftovers() {
    mvengine::LeftoversResult result;
    result.status = mvengine::AppsLeftoverStatus::Complete;
    result.items = {
        leftoverOf("l1", "~/Library/Caches/com.gone.Painter", "Painter", 120'000'000),
        leftoverOf("l2", "~/Library/Application Support/Sketchbook", "Sketchbook", 8'000'000,
                   mvengine::AppsLeftoverBasis::Name, mvengine::AppsLeftoverConfidence::Possible),
        leftoverOf("l3", "~/Library/Preferences/com.gone.Clock.plist", std::nullopt, 4'000),
    };
    result.matched = result.items.size();
    // The three sizes come to 128,004,000 bytes.
    for (const mvengine::LeftoverRow& item : result.items) result.totalAllocatedBytes += item.allocatedBytes;
    return result;
}

// A store whose apps section loads the given listing, on a manual clock.
struct AppsStore {
    mvcore::testing::FinishingEngineCalls calls;
    std::shared_ptr<mvcore::testing::ScriptedEngine> engine =
        std::make_shared<mvcore::testing::ScriptedEngine>();
    // Shared with the store, whose scheduled work waits until a test advances this clock.
    std::shared_ptr<mvcore::ManualScheduler> scheduler = std::make_shared<mvcore::ManualScheduler>();
    std::shared_ptr<mvcore::apps_testing::ControlledProcessSource> processes =
        std::make_shared<mvcore::apps_testing::ControlledProcessSource>();
    std::unique_ptr<mvcore::LiveAppStore> app;

    explicit AppsStore(mvengine::InstalledAppsResult apps = sampleApps(),
                       mvengine::LeftoversResult leftovers = sampleLeftovers()) {
        // The key has to equal the bundle id that appsRow() builds for "notes". Change one without
        // the other and no sample app runs.
        processes->instances = {{"com.example.notes", 1}};
        // Set before the store is built, so the store cannot read the answer without it.
        engine->capabilitiesAnswer.trash = true;
        mvcore::LiveAppStore::Options options =
            mvcore::testing::quietOptions(nullptr, std::make_shared<mvcore::testing::ScriptedActivity>());
        options.scheduler = scheduler;
        options.processSource = processes;
        // The finder takes both outcomes by move, so the listing is fixed for the life of the
        // store. Tests that need another pass it to the constructor.
        options.appsFinder = std::make_shared<mvcore::apps_testing::ScriptedAppsFinder>(
            "f", std::make_shared<mvcore::apps_testing::AppsEngineLog>(),
            mvcore::apps_testing::AppsFinderScript{.inventoryOutcome = std::move(apps),
                                                   .leftoversOutcome = std::move(leftovers)});
        options.runningSnapshot = std::make_shared<mvcore::apps_testing::FixedRunningSnapshot>(
            std::vector<mvengine::RunningAppInput>{});
        app = std::make_unique<mvcore::LiveAppStore>(engine, std::move(options));
    }
    ~AppsStore() {
        // The store goes first, so that what it leaves queued is settled while the engine, the
        // clock and the process source still exist.
        app.reset();
        mvcore::testing::settle();
    }
    mvcore::LiveAppStore& store() { return *app; }
    mvcore::LiveAppsModel& apps() { return app->apps(); }

    // Loads the listing and waits for it on the manual clock.
    void load() {
        // Called on the store itself, so a test's RecordedAppsCalls does not log it.
        app->loadApps();
        mvcore::testing::settle();
        // Time stands still on the manual clock, so a retry is reached only by advancing past its
        // pause. The limit of 200 steps keeps a listing that never ends from hanging the test;
        // load() then returns with the model still loading.
        for (int step = 0; step < 200 && apps().isLoading(); ++step) {
            scheduler->advance(mvcore::appsRetryPause);
            mvcore::testing::settle();
        }
    }
};

// The screen's calls, as they were made; each still reaches the store.
struct RecordedAppsCalls {
    // In the order the calls were made, with the arguments after a colon.
    std::vector<QString> log;

    // The returned functions hold a pointer to this recorder, so it must outlive the screen that
    // gets them. The real calls are copied into each function and need no such care. Only calls
    // made through the returned set are logged, not those a test makes on the store.
    LiveAppsScreenCalls over(mvcore::LiveAppStore& store) {
        LiveAppsScreenCalls real = LiveAppsScreenCalls::of(store);
        return LiveAppsScreenCalls{
            .loadApps =
                [this, real] {
                    // Here and below the entry is logged before the real call, so it comes ahead
                    // of the entries of any calls that the real one sets off.
                    log.push_back(QStringLiteral("loadApps"));
                    real.loadApps();
                },
            .refreshRunning =
                [this, real] {
                    log.push_back(QStringLiteral("refreshRunning"));
                    real.refreshRunning();
                },
            .quit =
                [this, real](const QString& id) {
                    log.push_back(QStringLiteral("quit:") + id);
                    real.quit(id);
                },
            .toggleLeftover =
                [this, real](const QString& id) {
                    log.push_back(QStringLiteral("toggle:") + id);
                    real.toggleLeftover(id);
                },
            .startUninstall =
                [this, real](const QString& id, const QString& name, const QString& path) {
                    // The id, name and path are joined by bars: "a", "Atlas" and "/p" give
                    // "uninstall:a|Atlas|/p".
                    log.push_back(QStringLiteral("uninstall:") + id + u'|' + name + u'|' + path);
                    real.startUninstall(id, name, path);
                },
        };
    }
    // Compares whole entries, so "quit" does not count "quit:a".
    int count(const QString& entry) const { return int(std::count(log.begin(), log.end(), entry)); }
};

}  // namespace mvfeatures::testing
