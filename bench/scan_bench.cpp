// Scan benchmark: scans one folder through the engine the way the
// application does (authorize the root, begin a session, poll it to its
// terminal state; a busy answer is polled again at once) and prints the
// entries per second, the total time, the peak memory of the process and the
// walk's own totals, one "key=value" per line so that bench/compare.sh can
// read them. With --startup it scans the whole startup disk instead: the
// smoke run of the startup-disk session on a real machine.
//
// Usage: scan_bench FOLDER [RUNS]
//        scan_bench --startup
// With several runs, the fastest is reported (the memory figure is the
// process's peak over all of them).
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>

#include "MVEngine/MVEngine.h"

namespace {

using mvengine::Engine;
using mvengine::EngineError;

struct RunFigures {
    double seconds = 0;
    double walkSeconds = 0;  // processor time of the thread that polls, which walks
    std::uint64_t polls = 0;
    mvengine::ScanSnapshot snapshot;
    bool completed = false;
};

// Polls the session to its end. Answers false (with a message) when a poll
// fails for any reason but a busy engine.
bool poll_to_end(const Engine& engine, const std::string& sessionId, RunFigures& figures) {
    for (;;) {
        auto batch = engine.pollScan(sessionId);
        ++figures.polls;
        if (!batch) {
            if (batch.error() == EngineError::Busy) continue;
            std::cerr << "poll failed: " << mvengine::qualifiedName(batch.error()) << "\n";
            return false;
        }
        if (!batch->terminal) continue;
        if (const auto* completed = std::get_if<mvengine::ScanTerminalCompleted>(&*batch->terminal)) {
            figures.snapshot = completed->snapshot;
            figures.completed = true;
        } else if (batch->snapshot) {
            figures.snapshot = *batch->snapshot;
        }
        return true;
    }
}

double thread_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool run_once(const std::string& folder, bool startupDisk, RunFigures& figures) {
    const auto start = std::chrono::steady_clock::now();
    const double walkStart = thread_seconds();
    const Engine engine;
    if (startupDisk) {
        auto roots = engine.beginStartupSession("bench", {});
        if (!roots) {
            std::cerr << "cannot begin: " << mvengine::qualifiedName(roots.error()) << "\n";
            return false;
        }
    } else {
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
    }
    if (!poll_to_end(engine, "bench", figures)) return false;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.walkSeconds = thread_seconds() - walkStart;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: scan_bench FOLDER [RUNS] | scan_bench --startup\n";
        return 2;
    }
    const bool startupDisk = std::string_view(argv[1]) == "--startup";
    const int runs = argc == 3 ? std::atoi(argv[2]) : 1;
    if (runs < 1 || (startupDisk && argc == 3)) {
        std::cerr << "RUNS must be a positive number, and --startup takes none\n";
        return 2;
    }

    RunFigures best;
    for (int run = 0; run < runs; ++run) {
        RunFigures figures;
        if (!run_once(argv[1], startupDisk, figures)) return 1;
        if (run == 0 || figures.seconds < best.seconds) best = std::move(figures);
    }

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const mvengine::ScanSnapshot& snapshot = best.snapshot;
    const double perSecond =
        best.seconds > 0 ? static_cast<double>(snapshot.examinedItems) / best.seconds : 0;
    std::printf("entries=%llu\n", static_cast<unsigned long long>(snapshot.examinedItems));
    std::printf("files=%llu\n", static_cast<unsigned long long>(snapshot.fileCount));
    if (snapshot.allocatedBytes) {
        std::printf("allocated_bytes=%llu\n", static_cast<unsigned long long>(*snapshot.allocatedBytes));
    } else {
        std::printf("allocated_bytes=unknown\n");
    }
    std::printf("issues=%llu\n", static_cast<unsigned long long>(snapshot.skippedCount));
    std::printf("completed=%s\n", best.completed ? "yes" : "no");
    std::printf("polls=%llu\n", static_cast<unsigned long long>(best.polls));
    std::printf("seconds=%.6f\n", best.seconds);
    std::printf("walk_thread_seconds=%.6f\n", best.walkSeconds);
    std::printf("entries_per_second=%.0f\n", perSecond);
    std::printf("peak_rss_kib=%ld\n", usage.ru_maxrss);
    return 0;
}
