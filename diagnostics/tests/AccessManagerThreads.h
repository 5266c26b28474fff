// For tests that connect over TLS through Qt's access managers (the consent
// evidence transport's, the diagnostics gate's and crash client's): a guard
// whose end waits until every access-manager thread started in its life has
// wholly ended.
//
// An access manager runs its connections on a thread of its own and lets it
// go when it is destroyed, but that thread frees the TLS library's
// per-thread state (its random generators, its error queue) only on its way
// out, after Qt counts it finished. On a busy machine the process could end
// first, and the leak checker would count that state as lost. The threads
// are told by the name Qt gives them, "QNetworkAccessManager thread", cut by
// the system to its first 15 bytes; the wait ends when the system has let
// each of them go, which it does only once the thread's exit is over.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace tessaryn_diagnostics::testing {

// The ids of this process's access-manager threads.
inline std::set<std::string> accessManagerThreads() {
    std::set<std::string> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "QNetworkAccessM") threads.insert(task.path().filename());
    }
    return threads;
}

class AccessManagerThreadsEnded {
public:
    AccessManagerThreadsEnded() = default;
    AccessManagerThreadsEnded(const AccessManagerThreadsEnded&) = delete;
    AccessManagerThreadsEnded& operator=(const AccessManagerThreadsEnded&) = delete;
    ~AccessManagerThreadsEnded() {
        for (;;) {
            const std::set<std::string> now = accessManagerThreads();
            if (std::includes(earlier_.begin(), earlier_.end(), now.begin(), now.end())) return;
            std::this_thread::yield();
        }
    }

private:
    const std::set<std::string> earlier_ = accessManagerThreads();
};

}  // namespace tessaryn_diagnostics::testing
