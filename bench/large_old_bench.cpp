// Large-and-old search benchmark: scans one folder through the engine the
// way the application does, then runs one engine search over the finished
// session and prints "key=value" lines for bench/large_old_compare.sh: the
// scan's time (reported, not compared), the search's wall and processor
// time, what it matched and the peak memory of the process.
//
// Usage: large_old_bench FOLDER MODE HELPER [PATHS_FILE]
//   MODE size    files of 20 MiB and more (no date rule)
//   MODE old     the Old Files bounds (20 MiB to 2 GiB) and 180 days under
//                `BothAtimeMtime`, with no exclusions
//   MODE claims  the claims of every section (caches, developer files,
//                leftovers, large and old files with the Old Files bounds,
//                duplicates of 1 byte and more)
// HELPER is the metadata program the search starts (the compare script
// passes a wrapper that counts its runs). With PATHS_FILE, the rows' paths
// are written there, one a line (not for claims).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <variant>

#include "MVEngine/MVEngine.h"
#include "engine_object/lib.h"

namespace {

using mvengine::Engine;
using mvengine::EngineError;

constexpr std::uint64_t twentyMiB = 20'971'520;

double processor_seconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool scan(const Engine& engine, const std::string& folder) {
    auto root = engine.authorizeRoot(folder);
    if (!root) {
        std::cerr << "cannot authorize " << folder << ": " << mvengine::qualifiedName(root.error()) << "\n";
        return false;
    }
    auto roots = engine.beginSession({.sessionId = "bench", .rootIds = {root->id}, .exclusions = {}});
    if (!roots) {
        std::cerr << "cannot begin: " << mvengine::qualifiedName(roots.error()) << "\n";
        return false;
    }
    for (;;) {
        auto batch = engine.pollScan("bench");
        if (!batch) {
            if (batch.error() == EngineError::Busy) continue;
            std::cerr << "poll failed: " << mvengine::qualifiedName(batch.error()) << "\n";
            return false;
        }
        if (!batch->terminal) continue;
        if (!std::holds_alternative<mvengine::ScanTerminalCompleted>(*batch->terminal)) {
            std::cerr << "the scan did not complete\n";
            return false;
        }
        return true;
    }
}

mvengine::LargeOldQuery query_for(const std::string& mode) {
    mvengine::LargeOldQuery query;
    query.minBytes = twentyMiB;
    query.maxResults = 1000;
    if (mode != "size") {
        query.maxBytes = 2'147'483'648;
        query.minAgeDays = 180;
        query.dateRule = mvengine::OldDateRule::BothAtimeMtime;
        query.exclusions = std::vector<std::string>{};
    }
    return query;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::cerr << "usage: large_old_bench FOLDER size|old|claims HELPER [PATHS_FILE]\n";
        return 2;
    }
    const std::string mode = argv[2];
    if (mode != "size" && mode != "old" && mode != "claims") {
        std::cerr << "unknown mode " << mode << "\n";
        return 2;
    }
    const Engine engine;
    engine.impl()->metadata_helper = argv[3];
    const auto scanStart = std::chrono::steady_clock::now();
    if (!scan(engine, argv[1])) return 1;
    const double scanSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - scanStart).count();

    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    const double cpuBefore = processor_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t matched = 0;
    std::uint64_t rows = 0;
    bool complete = false;
    if (mode == "claims") {
        mvengine::ClaimsQuery query;
        query.caches = true;
        query.devFiles = true;
        query.largeOld = query_for("old");
        query.duplicates = mvengine::DuplicatesQuery{.minBytes = 1, .maxGroups = 1000};
        query.leftovers = mvengine::LeftoversQuery{.running = std::vector<mvengine::RunningAppInput>{},
                                                   .removed = {},
                                                   .cleanupLevel = "all",
                                                   .maxResults = 1000};
        auto result = engine.findClaims("bench", query);
        if (!result) {
            std::cerr << "claims failed: " << mvengine::qualifiedName(result.error()) << "\n";
            return 1;
        }
        for (const auto& total : result->totals) matched += total.items;
        rows = result->skipped.size();
        complete = result->complete;
    } else {
        auto result = engine.findLargeOld("bench", query_for(mode));
        if (!result) {
            std::cerr << "search failed: " << mvengine::qualifiedName(result.error()) << "\n";
            return 1;
        }
        matched = result->matched;
        rows = result->items.size();
        complete = result->complete;
        if (argc == 5) {
            std::ofstream out(argv[4]);
            for (const mvengine::LargeOldRow& row : result->items) out << row.displayPath << "\n";
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processor_seconds() - cpuBefore;

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("mode=%s\n", mode.c_str());
    std::printf("scan_seconds=%.6f\n", scanSeconds);
    std::printf("seconds=%.6f\n", seconds);
    std::printf("cpu_seconds=%.6f\n", cpu);
    std::printf("matched=%llu\n", static_cast<unsigned long long>(matched));
    std::printf("rows=%llu\n", static_cast<unsigned long long>(rows));
    std::printf("complete=%s\n", complete ? "yes" : "no");
    std::printf("within_30s=%s\n", seconds < 30.0 ? "yes" : "no");
    std::printf("peak_rss_kib=%ld\n", usage.ru_maxrss);
    std::printf("peak_rss_growth_kib=%ld\n", usage.ru_maxrss - before.ru_maxrss);
    return 0;
}
