// What the cleanup machinery takes from its surroundings, one per engine:
// where the account's home is, how the operation journal prunes itself,
// which clock decides staleness, where mounted volumes are found and how
// long one item of a running mutation may take.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "MVEngine/EngineError.h"

namespace mvengine::cleanup {

struct CleanupConfig {
    // Journal retention: ended operations older than this are pruned at open.
    std::optional<std::uint64_t> max_age_secs;
    // Journal retention: at most this many completed operations are kept.
    std::optional<std::uint64_t> max_completed;
    // A fixed "now" for the staleness test of confirmation; none is the
    // system clock.
    std::optional<std::uint64_t> fixed_now_secs;
    // The account home; none means it is looked up at every use.
    std::optional<std::string> home;
    // The folder under which mounted volumes are found.
    std::optional<std::string> volumes_root;
    // The bound on one item of a running mutation.
    std::chrono::nanoseconds watchdog = std::chrono::seconds(60);

    // No age limit, 100 completed operations, the system clock, the looked-up
    // home, "/Volumes" and a 60-second watchdog.
    static CleanupConfig production();
    // The production values with `home` set and no volumes root.
    static CleanupConfig with_home(std::string home);

    // `home` when set, else the account database's home of the effective
    // user; `Unsupported` when that lookup fails.
    EngineResult<std::string> account_home() const;
    // `fixed_now_secs` when set, else whole seconds of the system clock (0
    // before the epoch).
    std::uint64_t now_secs() const;
};

}  // namespace mvengine::cleanup
