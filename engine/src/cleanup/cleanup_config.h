// What the cleanup machinery takes from its surroundings, one per engine:
// where the account's home is, how the operation journal prunes itself,
// which clock decides staleness, where mounted volumes are found, how long
// one item of a running mutation may take, how items reach the Trash and how
// free space is sampled.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "MVEngine/EngineError.h"
#include "cleanup/trash_mover.h"
#include "scan/freed_space.h"

namespace mvengine::cleanup {

// The account home `home` with its links resolved, as the cleaning rules,
// the candidates and the deny list need it: they walk below the home without
// following any link, so a home reached through one ("/home" a link to
// another disk) would refuse every unit, while links below the home must
// stay refused. A home that cannot be resolved (missing, a loop) or that is
// not absolute is answered as given: no guess is made.
std::string resolved_home(std::string home);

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
    // How one item is moved to the Trash.
    std::shared_ptr<execute::TrashMover> mover;
    // How free space is measured before and after an execution.
    std::shared_ptr<accounting::FreeSpaceSampler> sampler;

    // No age limit, 100 completed operations, the system clock, the looked-up
    // home, "/Volumes", a 60-second watchdog, the freedesktop Trash of the
    // looked-up home and the volume query as sampler.
    static CleanupConfig production();
    // The production values with `home` set, the Trash of that home, and no
    // volumes root.
    static CleanupConfig with_home(std::string home);
    // The same with `mover` in place of the Trash of the home.
    static CleanupConfig with_home(std::string home, std::shared_ptr<execute::TrashMover> mover);
    // This configuration with `sampler` in place of its sampler.
    CleanupConfig with_sampler(std::shared_ptr<accounting::FreeSpaceSampler> sampler) const;

    // `home` when set, else the account database's home of the effective
    // user, resolved (`resolved_home`); `Unsupported` when that lookup fails.
    EngineResult<std::string> account_home() const;
    // `fixed_now_secs` when set, else whole seconds of the system clock (0
    // before the epoch).
    std::uint64_t now_secs() const;
};

}  // namespace mvengine::cleanup
