// Claims benchmark: scans a home folder through the engine the way the
// application does (the folder is the account's home for this engine), then
// runs one search over the finished session and prints "key=value" lines
// for bench/claims_compare.sh: the search's wall and processor time, the
// growth of the process's peak resident size during it, its answer in short
// and, for the claims, the peaks of the run's own scope budget (retained
// bytes and live nodes, by kind at the nodes' peak).
//
// Usage: claims_bench HOME MODE HELPER
//   MODE claims      the sections' claims: caches, developer files,
//                    leftovers, large files (50,000,000 bytes and more, any
//                    age) and duplicates of 1,000,000 bytes and more
//   MODE large       the large files section's search alone
//   MODE devfiles    the developer files alone
//   MODE duplicates  the duplicate search alone (1,000,000 bytes and more)
//   MODE cleanup     the cleanup candidates alone (level "all")
// HELPER is the metadata program the large search starts.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <variant>

#include "MVEngine/MVEngine.h"
#include "engine_object/lib.h"

namespace {

using mvengine::Engine;
using mvengine::EngineError;

double processor_seconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peak_resident_kib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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

// The large files section's query: 50,000,000 bytes and more, any age.
mvengine::LargeOldQuery large_query() {
    mvengine::LargeOldQuery query;
    query.minBytes = 50'000'000;
    query.maxResults = 1000;
    return query;
}

constexpr mvengine::DuplicatesQuery duplicates_query{.minBytes = 1'000'000, .maxGroups = 1000};

// A short, order-independent fingerprint of texts (FNV-1a of each, summed),
// so that two builds' answers can be compared line by line.
std::uint64_t fingerprint(std::uint64_t sum, const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char byte : text) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    return sum + hash;
}

// Prints the answer; false when the search failed.
bool run(const Engine& engine, const std::string& mode) {
    if (mode == "claims") {
        mvengine::ClaimsQuery query;
        query.caches = true;
        query.devFiles = true;
        query.largeOld = large_query();
        query.duplicates = duplicates_query;
        query.leftovers = mvengine::LeftoversQuery{.running = std::vector<mvengine::RunningAppInput>{},
                                                   .removed = {},
                                                   .cleanupLevel = "all",
                                                   .maxResults = 1000};
        auto result = engine.findClaims("bench", query);
        if (!result) {
            std::printf("error=%s\n", std::string(mvengine::qualifiedName(result.error())).c_str());
            return false;
        }
        std::uint64_t items = 0;
        for (const auto& total : result->totals) {
            items += total.items;
            std::printf("section_%d=%llu items, %llu bytes\n", static_cast<int>(total.section),
                        static_cast<unsigned long long>(total.items),
                        static_cast<unsigned long long>(total.allocatedBytes));
        }
        std::uint64_t skips = 0;
        for (const auto& skip : result->skipped) {
            skips =
                fingerprint(skips, skip.displayPath + "|" + std::to_string(static_cast<int>(skip.offeredBy)) +
                                       "|" + std::to_string(static_cast<int>(skip.owner)));
        }
        std::printf("matched=%llu\n", static_cast<unsigned long long>(items));
        std::printf("overview_bytes=%llu\n", static_cast<unsigned long long>(result->overviewBytes));
        std::printf("skipped=%zu (+%llu omitted), fingerprint %016llx\n", result->skipped.size(),
                    static_cast<unsigned long long>(result->skippedOmitted),
                    static_cast<unsigned long long>(skips));
        std::printf("complete=%s\n", result->complete ? "yes" : "no");
        return true;
    }
    if (mode == "large") {
        auto result = engine.findLargeOld("bench", large_query());
        if (!result) {
            std::printf("error=%s\n", std::string(mvengine::qualifiedName(result.error())).c_str());
            return false;
        }
        std::printf("matched=%llu\ncomplete=%s\n", static_cast<unsigned long long>(result->matched),
                    result->complete ? "yes" : "no");
        return true;
    }
    if (mode == "devfiles") {
        auto result = engine.findDeveloperFiles("bench");
        if (!result) {
            std::printf("error=%s\n", std::string(mvengine::qualifiedName(result.error())).c_str());
            return false;
        }
        std::printf("matched=%llu\nbytes=%llu\n", static_cast<unsigned long long>(result->matched),
                    static_cast<unsigned long long>(result->totalAllocatedBytes));
        return true;
    }
    if (mode == "duplicates") {
        auto result = engine.findDuplicates("bench", duplicates_query);
        if (!result) {
            std::printf("error=%s\n", std::string(mvengine::qualifiedName(result.error())).c_str());
            return false;
        }
        std::printf("matched=%llu\n", static_cast<unsigned long long>(result->matchedGroups));
        return true;
    }
    auto result = engine.cleanupCandidates("bench", "all");
    if (!result) {
        std::printf("error=%s\n", std::string(mvengine::qualifiedName(result.error())).c_str());
        return false;
    }
    std::printf("matched=%zu\n", result->items.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: claims_bench HOME claims|large|devfiles|duplicates|cleanup HELPER\n";
        return 2;
    }
    const std::string mode = argv[2];
    if (mode != "claims" && mode != "large" && mode != "devfiles" && mode != "duplicates" &&
        mode != "cleanup") {
        std::cerr << "unknown mode " << mode << "\n";
        return 2;
    }
    const Engine engine;
    engine.impl()->metadata_helper = argv[3];
    if (std::getenv("BENCH_NO_HOME") == nullptr) engine.impl()->cleanup->home = argv[1];
    mvengine::derived_scope::BudgetRef budget;
    engine.impl()->claims_budget_observer = [&budget](const mvengine::derived_scope::BudgetRef& running) {
        budget = running;
    };
    const auto scanStart = std::chrono::steady_clock::now();
    if (!scan(engine, argv[1])) return 1;
    const double scanSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - scanStart).count();

    const long residentBefore = peak_resident_kib();
    const double cpuBefore = processor_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::printf("mode=%s\n", mode.c_str());
    const bool answered = run(engine, mode);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processor_seconds() - cpuBefore;

    std::printf("scan_seconds=%.6f\n", scanSeconds);
    std::printf("seconds=%.6f\n", seconds);
    std::printf("cpu_seconds=%.6f\n", cpu);
    std::printf("peak_rss_kib=%ld\n", peak_resident_kib());
    std::printf("peak_rss_growth_kib=%ld\n", peak_resident_kib() - residentBefore);
    if (budget) {
        const mvengine::derived_scope::BudgetPeaks peaks = budget->peaks();
        std::printf("budget_peak_kib=%llu\n", static_cast<unsigned long long>(peaks.retainedBytes / 1024));
        std::printf("budget_peak_nodes=%llu\n", static_cast<unsigned long long>(peaks.nodes));
        std::printf(
            "nodes_at_peak=path %llu, census members %llu, absence witnesses %llu, prune witnesses %llu\n",
            static_cast<unsigned long long>(peaks.nodesByKind[0]),
            static_cast<unsigned long long>(peaks.nodesByKind[1]),
            static_cast<unsigned long long>(peaks.nodesByKind[2]),
            static_cast<unsigned long long>(peaks.nodesByKind[3]));
    }
    return answered ? 0 : 1;
}
