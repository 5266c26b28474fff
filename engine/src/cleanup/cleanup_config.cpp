// The cleanup configuration's production values and lookups.
#include "cleanup/cleanup_config.h"

#include "MVEngine/JournalHistory.h"
#include "cleanup/journal.h"
#include "cleanup/native_trash.h"
#include "platform/storage_calls.h"
#include "storage/persistence.h"

namespace mvengine::cleanup {

std::string resolved_home(std::string home) {
    // Only an absolute home is resolved: a relative one would be made
    // absolute against whatever folder the process is in, which is a guess.
    if (!home.starts_with('/')) return home;
    auto canonical = platform::canonical_path(home);
    if (!canonical) return home;
    return std::move(*canonical);
}

CleanupConfig CleanupConfig::production() {
    return CleanupConfig{.max_age_secs = std::nullopt,
                         .max_completed = historyRetentionLimitValue,
                         .fixed_now_secs = std::nullopt,
                         .home = std::nullopt,
                         .volumes_root = "/Volumes",
                         .watchdog = std::chrono::seconds(60),
                         .mover = std::make_shared<execute::NativeTrash>(),
                         .sampler = std::make_shared<accounting::StatfsSampler>()};
}

CleanupConfig CleanupConfig::with_home(std::string home) {
    auto mover = std::make_shared<execute::NativeTrash>(home);
    return with_home(std::move(home), std::move(mover));
}

CleanupConfig CleanupConfig::with_home(std::string home, std::shared_ptr<execute::TrashMover> mover) {
    CleanupConfig config = production();
    config.home = std::move(home);
    config.volumes_root.reset();
    config.mover = std::move(mover);
    return config;
}

CleanupConfig CleanupConfig::with_sampler(std::shared_ptr<accounting::FreeSpaceSampler> sampler) const {
    CleanupConfig config = *this;
    config.sampler = std::move(sampler);
    return config;
}

EngineResult<std::string> CleanupConfig::account_home() const {
    if (home) return resolved_home(*home);
    auto found = persistence::account_home();
    if (!found) return std::unexpected(EngineError::Unsupported);
    return resolved_home(std::move(*found));
}

std::uint64_t CleanupConfig::now_secs() const {
    return fixed_now_secs ? *fixed_now_secs : journal::system_clock();
}

}  // namespace mvengine::cleanup
