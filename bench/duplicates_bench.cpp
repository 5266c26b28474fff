// Duplicate search benchmark: scans one folder through the engine the way
// the application does, then runs the engine's duplicate search over the
// finished session, and prints "key=value" lines for
// bench/duplicates_compare.sh: the scan's time (reported, not compared), the
// search's wall and processor time (all threads), its groups, the bytes it
// read and the peak memory of the process.
//
// Usage: duplicates_bench FOLDER [GROUPS_FILE]
// With GROUPS_FILE, the returned groups are written there as blocks of
// paths (every name of every copy) separated by blank lines, the form the
// comparison script maps to inodes.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <variant>

#include "MVEngine/MVEngine.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: duplicates_bench FOLDER [GROUPS_FILE]\n";
        return 2;
    }
    const Engine engine;
    const auto scanStart = std::chrono::steady_clock::now();
    if (!scan(engine, argv[1])) return 1;
    const double scanSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - scanStart).count();

    const double cpuBefore = processor_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto result = engine.findDuplicates("bench", mvengine::DuplicatesQuery{.minBytes = 1, .maxGroups = 1000});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processor_seconds() - cpuBefore;
    if (!result) {
        std::cerr << "search failed: " << mvengine::qualifiedName(result.error()) << "\n";
        return 1;
    }

    if (argc == 3) {
        std::ofstream out(argv[2]);
        for (const mvengine::DuplicateSet& set : result->groups) {
            for (const mvengine::DuplicateCopyRow& copy : set.copies) {
                for (const std::string& path : copy.displayPaths) out << path << "\n";
            }
            out << "\n";
        }
    }

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("scan_seconds=%.6f\n", scanSeconds);
    std::printf("seconds=%.6f\n", seconds);
    std::printf("cpu_seconds=%.6f\n", cpu);
    std::printf("groups=%llu\n", static_cast<unsigned long long>(result->groups.size()));
    std::printf("matched_groups=%llu\n", static_cast<unsigned long long>(result->matchedGroups));
    std::printf("examined=%llu\n", static_cast<unsigned long long>(result->examined));
    std::printf("bytes_read=%llu\n", static_cast<unsigned long long>(result->bytesRead));
    std::printf("complete=%s\n", result->complete ? "yes" : "no");
    std::printf("peak_rss_kib=%ld\n", usage.ru_maxrss);
    return 0;
}
