// What a render of the large files, developer files, duplicates and apps
// screens costs the main thread: each view model is rebuilt on every render,
// so a build must fit well inside one 60 Hz frame (16.7 ms); the target is
// 2 ms for the large and developer files, 5 ms for the duplicates and apps.
// Fills a store with the largest results the sections ask for: 1,000 large
// files (a quarter of them in the claims' skipped list, which holds its
// 1,000 rows) searched by a query and sorted by name, 1,000 developer rows in
// the eight kinds, each group sorted by its own column, 1,000 duplicate
// groups of three copies with every group's detail (some copies selected,
// some counted in another section by the claims), and 500 installed apps
// with 1,000 leftovers searched by a query, each table sorted. Then times N
// builds of each view model. Prints `key=value` lines: the median and slowest
// build in milliseconds of wall time and of the thread's processor time,
// the rows shown, and the peak resident memory before and after the builds.
//
// Usage: section_view_models_bench [--builds N]
#include <sys/resource.h>
#include <time.h>

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveAppsViewModel.h"
#include "MVCore/view_models/LiveDeveloperViewModel.h"
#include "MVCore/view_models/LiveDuplicatesViewModel.h"
#include "MVCore/view_models/LiveLargeViewModel.h"
#include "MVEngine/Engine.h"
#include "MVEngine/Lifecycle.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int itemCount = 1'000;
constexpr std::int64_t day = 86'400;
const QString session = QStringLiteral("bench");

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The processor time this thread has used: wall time also counts the moments
// a busy machine gives the processor to other work.
double threadProcessorMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Figures {
    double median = 0;
    double slowest = 0;
};

Figures figures(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, times.back()};
}

// 1,000 files of 50 MB to 10 GB in the home's well-known folders and
// elsewhere, of every kind, largest first as the engine lists them.
mvengine::LargeOldResult largeFiles(const std::string& home, std::int64_t nowSecs) {
    static const char* const folders[] = {
        "/Downloads/",  "/Documents/Projects/", "/Movies/Holidays/",
        "/Music/",      "/Parallels/",          "/Library/Mobile Documents/com~apple~CloudDocs/",
        "/archive/old/"};
    static const struct {
        const char* extension;
        const char* uti;
    } types[] = {{".mov", "com.apple.quicktime-movie"},
                 {".zip", "public.zip-archive"},
                 {".dmg", "com.apple.disk-image-udif"},
                 {".jpg", "public.jpeg"},
                 {".mp3", "public.mp3"},
                 {".bin", nullptr},
                 {".pvm", nullptr}};
    mvengine::LargeOldResult result;
    for (int i = 0; i < itemCount; ++i) {
        const auto& type = types[i % 7];
        mvengine::LargeOldRow row;
        row.selectionId = "sel-" + std::to_string(i);
        row.displayPath =
            home + folders[(i / 7) % 7] + "File " + std::to_string(itemCount - i) + type.extension;
        row.allocatedBytes = 10'000'000'000ULL - static_cast<std::uint64_t>(i) * 9'950'000ULL;
        row.mtimeSecs = nowSecs - (i % 900) * day;
        if (i % 3 != 0) row.lastUsedSecs = nowSecs - (i % 400) * day;
        row.ageDays = static_cast<std::uint32_t>(i % 400);
        if (type.uti) row.uti = type.uti;
        result.items.push_back(std::move(row));
    }
    result.matched = itemCount;
    result.complete = true;
    return result;
}

// The claims' full skipped list: every fourth large file counted in the
// duplicates, the rest other sections' items.
mvengine::ClaimsResult claims(const mvengine::LargeOldResult& large, const std::string& home) {
    mvengine::ClaimsResult result;
    for (int i = 0; i < itemCount; ++i) {
        mvengine::ClaimSkip skip;
        if (i % 4 == 0) {
            skip = {.displayPath = large.items[static_cast<std::size_t>(i)].displayPath,
                    .offeredBy = mvengine::Section::LargeOld,
                    .owner = mvengine::Section::Duplicates};
        } else {
            skip = {.displayPath = home + "/.cache/item-" + std::to_string(i),
                    .offeredBy = mvengine::Section::Duplicates,
                    .owner = mvengine::Section::Caches};
        }
        result.skipped.push_back(std::move(skip));
    }
    result.complete = true;
    return result;
}

// 1,000 developer rows spread over the eight kinds, some without a size or a
// last use, some recently used or to be looked at.
mvengine::DeveloperFilesResult developerFiles(const std::string& home, std::int64_t nowSecs) {
    mvengine::DeveloperFilesResult result;
    const auto& catalogue = mvcore::LiveDeveloperViewModel::catalogue();
    for (int i = 0; i < itemCount; ++i) {
        mvengine::DeveloperRow row;
        row.id = "dev-" + std::to_string(i);
        row.kind = catalogue[static_cast<std::size_t>(i) % catalogue.size()].kind;
        row.displayPath = home + "/code/project-" + std::to_string(i) + "/build";
        if (i % 11 != 0) row.allocatedBytes = 5'000'000'000ULL / static_cast<std::uint64_t>(i + 1);
        if (i % 5 != 0) row.lastUsedSecs = nowSecs - (i % 800) * day;
        row.recentlyUsed = i % 13 == 0;
        row.review = i % 7 == 0;
        result.totalAllocatedBytes += row.allocatedBytes.value_or(0);
        result.items.push_back(std::move(row));
    }
    result.matched = itemCount;
    result.unmeasured = itemCount / 11 + 1;
    return result;
}

// 1,000 groups of three copies of 1 to 1,000 MB, most reclaimable first; a
// copy in seven has a second name, one in eleven shares its data with the
// kept copy.
mvengine::DuplicatesResult duplicateGroups(const std::string& home, std::int64_t nowSecs) {
    mvengine::DuplicatesResult result;
    for (int i = 0; i < itemCount; ++i) {
        mvengine::DuplicateSet group;
        group.id = "group-" + std::to_string(i);
        group.allocatedBytes = 1'000'000'000ULL - static_cast<std::uint64_t>(i) * 999'000ULL;
        for (int c = 0; c < 3; ++c) {
            mvengine::DuplicateCopyRow copy;
            copy.id = group.id + "-copy-" + std::to_string(c);
            copy.displayPaths = {home + "/Pictures/Folder " + std::to_string(c) + "/Photo " +
                                 std::to_string(i) + ".jpg"};
            if ((i + c) % 7 == 0)
                copy.displayPaths.push_back(home + "/Links/Photo " + std::to_string(i) + ".jpg");
            copy.allocatedBytes = group.allocatedBytes;
            copy.linkCount = copy.displayPaths.size();
            copy.isKept = c == 0;
            copy.sharesDataWithKept = c > 0 && (i + c) % 11 == 0;
            copy.mtimeSecs = nowSecs - (i % 900) * day - c * 3600;
            group.copies.push_back(std::move(copy));
        }
        group.redundantAllocatedBytes = group.allocatedBytes * 2;
        result.redundantAllocatedBytes += group.redundantAllocatedBytes;
        result.groups.push_back(std::move(group));
    }
    result.matchedGroups = itemCount;
    result.complete = true;
    return result;
}

// 500 apps of the three install locations, some unmeasured, and 1,000
// leftovers, confirmed ones first as the engine lists them.
mvcore::AppsPhases::Loaded appsAndLeftovers(const std::string& home, std::int64_t nowSecs) {
    mvcore::AppsPhases::Loaded loaded;
    for (int i = 0; i < itemCount / 2; ++i) {
        mvengine::InstalledAppRow app;
        app.id = "app-" + std::to_string(i);
        app.bundleId = "com.example.app" + std::to_string(i);
        app.name = "App " + std::to_string(i);
        app.location = static_cast<mvengine::AppsInstallLocation>(i % 3);
        app.displayPath = (i % 3 == 2 ? home : std::string()) + "/Applications/" + app.name + ".app";
        if (i % 9 != 0) app.allocatedBytes = 2'000'000'000ULL / static_cast<std::uint64_t>(i + 1);
        if (i % 4 != 0) app.lastOpenedUnix = nowSecs - (i % 300) * day;
        app.installedUnix = nowSecs - (i % 700) * day;
        loaded.inventory.apps.push_back(std::move(app));
    }
    loaded.inventory.matched = loaded.inventory.apps.size();
    loaded.inventory.complete = true;
    for (int i = 0; i < itemCount; ++i) {
        mvengine::LeftoverRow row;
        row.id = "leftover-" + std::to_string(i);
        row.displayPath = home + "/Library/Caches/com.gone.app" + std::to_string(i);
        row.location = "Caches";
        row.confidence = i < itemCount / 2 ? mvengine::AppsLeftoverConfidence::Confirmed
                                           : mvengine::AppsLeftoverConfidence::Possible;
        row.basis = i % 2 ? mvengine::AppsLeftoverBasis::Name : mvengine::AppsLeftoverBasis::BundleId;
        row.matchedBundleId = "com.gone.app" + std::to_string(i);
        if (i % 3 != 0) row.appName = "Gone App " + std::to_string(i);
        row.allocatedBytes = 500'000'000ULL / static_cast<std::uint64_t>(i + 1);
        loaded.leftovers.totalAllocatedBytes += row.allocatedBytes;
        loaded.leftovers.items.push_back(std::move(row));
    }
    loaded.leftovers.status = mvengine::AppsLeftoverStatus::Complete;
    loaded.leftovers.matched = loaded.leftovers.items.size();
    return loaded;
}

}  // namespace

int main(int argc, char** argv) {
    int builds = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--builds") == 0) {
            builds = std::max(1, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr, "usage: section_view_models_bench [--builds N]\n");
            return 2;
        }
    }
    QCoreApplication application(argc, argv);
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    // The view models only read the store; its engine is never called here.
    const mvengine::LifecycleDomain domain;
    auto engine = std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(domain));
    const mvcore::Date now = std::chrono::system_clock::now();
    mvcore::LiveAppStore::Options options;
    options.scheduler = std::make_shared<mvcore::ManualScheduler>();
    options.home = temporary.path();
    options.clock = [now] { return now; };
    mvcore::LiveAppStore store(engine, std::move(options));

    const std::string home = temporary.path().toStdString();
    const std::int64_t nowSecs = mvcore::secondsSinceEpoch(now);
    mvengine::ScanSnapshot snapshot;
    snapshot.sessionId = session.toStdString();
    snapshot.coverage = mvengine::Coverage::Complete;
    store.state().begin(session);
    store.state().receive(mvengine::ScanTerminalCompleted{snapshot});

    const mvengine::LargeOldResult large = largeFiles(home, nowSecs);
    const mvengine::DuplicatesResult duplicates = duplicateGroups(home, nowSecs);
    mvengine::ClaimsResult claimed = claims(large, home);
    // Every thirteenth group's last copy is counted in the large files.
    for (int i = 0; i < itemCount; i += 13) {
        claimed.skipped.push_back(
            {.displayPath = duplicates.groups[static_cast<std::size_t>(i)].copies[2].displayPaths[0],
             .offeredBy = mvengine::Section::Duplicates,
             .owner = mvengine::Section::LargeOld});
    }
    store.claims().setPhase(mvcore::LiveClaimsModel::Phases::Ready{session, claimed});
    store.duplicates().setPhase(mvcore::LiveDuplicatesModel::Phases::Ready{session, duplicates});
    for (int i = 0; i < itemCount; i += 3)
        store.duplicates().toggle("group-" + std::to_string(i) + "-copy-2");
    store.apps().setPhase(mvcore::AppsPhases::Ready{appsAndLeftovers(home, nowSecs)});
    for (int i = 0; i < itemCount; i += 5) store.apps().toggleLeftover(QStringLiteral("leftover-%1").arg(i));
    store.large().setPhase(mvcore::LiveLargeModel::Phases::Ready{session, large});
    store.large().setFilters({.size = 0});
    std::vector<std::string> selected;
    for (int i = 1; i < itemCount; i += 3) selected.push_back("sel-" + std::to_string(i));
    store.large().setSelected(selected, true);
    store.tableSorts().activate(mvcore::ResultTableColumn::name, mvcore::ResultTable::large);
    store.developer().setPhase(
        mvcore::LiveDeveloperModel::Phases::Ready{session, developerFiles(home, nowSecs)});
    const mvcore::ResultTableColumn columns[] = {
        mvcore::ResultTableColumn::size, mvcore::ResultTableColumn::name, mvcore::ResultTableColumn::opened,
        mvcore::ResultTableColumn::location};
    std::size_t column = 0;
    for (const auto& kind : mvcore::LiveDeveloperViewModel::catalogue()) {
        store.tableSorts().activate(columns[column++ % 4], mvcore::ResultTable::developer,
                                    kind.title.toString());
    }
    const QString query = QStringLiteral("  File 1");
    const long peakBefore = peakResidentKiB();

    const QString appsQuery = QStringLiteral("  App 1");
    const mvcore::TableSort appSort(mvcore::ResultTableColumn::size);
    const mvcore::TableSort leftoverSort(mvcore::ResultTableColumn::name);
    const QTimeZone zone = QTimeZone::systemTimeZone();

    std::vector<double> largeWall, largeProcessor, developerWall, developerProcessor;
    std::vector<double> duplicatesWall, duplicatesProcessor, appsWall, appsProcessor;
    std::size_t duplicateGroupsShown = 0;
    std::size_t duplicateCopies = 0;
    std::size_t appRows = 0;
    std::size_t leftoverRows = 0;
    std::size_t largeRows = 0;
    std::size_t developerRows = 0;
    std::size_t groups = 0;
    for (int i = 0; i < builds; ++i) {
        double processorStart = threadProcessorMilliseconds();
        Clock::time_point start = Clock::now();
        const mvcore::LiveLargeViewModel largeModel(store, query, now);
        largeWall.push_back(milliseconds(Clock::now() - start));
        largeProcessor.push_back(threadProcessorMilliseconds() - processorStart);
        largeRows = largeModel.rows.size();

        processorStart = threadProcessorMilliseconds();
        start = Clock::now();
        const mvcore::LiveDeveloperViewModel developerModel(store);
        developerWall.push_back(milliseconds(Clock::now() - start));
        developerProcessor.push_back(threadProcessorMilliseconds() - processorStart);
        groups = developerModel.groups.size();
        developerRows = 0;
        for (const mvcore::LiveDevGroup& group : developerModel.groups) developerRows += group.rows.size();

        processorStart = threadProcessorMilliseconds();
        start = Clock::now();
        const mvcore::LiveDuplicatesViewModel duplicatesModel(store, zone);
        duplicatesWall.push_back(milliseconds(Clock::now() - start));
        duplicatesProcessor.push_back(threadProcessorMilliseconds() - processorStart);
        duplicateGroupsShown = duplicatesModel.groups.size();
        duplicateCopies = 0;
        for (const auto& [id, detail] : duplicatesModel.details) duplicateCopies += detail.copies.size();

        processorStart = threadProcessorMilliseconds();
        start = Clock::now();
        const mvcore::LiveAppsViewModel appsModel(store.apps(), mvcore::AppsTab::apps, appsQuery,
                                                  std::nullopt, appSort, leftoverSort, store.home(), zone);
        appsWall.push_back(milliseconds(Clock::now() - start));
        appsProcessor.push_back(threadProcessorMilliseconds() - processorStart);
        appRows = appsModel.apps.size();
        leftoverRows = appsModel.leftovers.size();
    }

    const Figures lw = figures(largeWall);
    const Figures lp = figures(largeProcessor);
    const Figures dw = figures(developerWall);
    const Figures dp = figures(developerProcessor);
    std::printf("builds=%d\n", builds);
    std::printf("large_items=%d\nlarge_rows_shown=%zu\n", itemCount, largeRows);
    std::printf("large_median_ms=%.3f\nlarge_slowest_ms=%.3f\n", lw.median, lw.slowest);
    std::printf("large_cpu_median_ms=%.3f\nlarge_cpu_slowest_ms=%.3f\n", lp.median, lp.slowest);
    std::printf("developer_rows=%zu\ndeveloper_groups=%zu\n", developerRows, groups);
    std::printf("developer_median_ms=%.3f\ndeveloper_slowest_ms=%.3f\n", dw.median, dw.slowest);
    std::printf("developer_cpu_median_ms=%.3f\ndeveloper_cpu_slowest_ms=%.3f\n", dp.median, dp.slowest);
    const Figures uw = figures(duplicatesWall);
    const Figures up = figures(duplicatesProcessor);
    const Figures aw = figures(appsWall);
    const Figures ap = figures(appsProcessor);
    std::printf("duplicate_groups=%zu\nduplicate_copies=%zu\n", duplicateGroupsShown, duplicateCopies);
    std::printf("duplicates_median_ms=%.3f\nduplicates_slowest_ms=%.3f\n", uw.median, uw.slowest);
    std::printf("duplicates_cpu_median_ms=%.3f\nduplicates_cpu_slowest_ms=%.3f\n", up.median, up.slowest);
    std::printf("app_rows_shown=%zu\nleftover_rows_shown=%zu\n", appRows, leftoverRows);
    std::printf("apps_median_ms=%.3f\napps_slowest_ms=%.3f\n", aw.median, aw.slowest);
    std::printf("apps_cpu_median_ms=%.3f\napps_cpu_slowest_ms=%.3f\n", ap.median, ap.slowest);
    std::printf("peak_rss_before_builds_kib=%ld\npeak_rss_kib=%ld\n", peakBefore, peakResidentKiB());
    return 0;
}
