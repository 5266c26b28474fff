/*
 * Builds the engine's shared state and answers the queries that read it directly. Each way of
 * making an engine here goes through Impl, which installs the production cleanup configuration, so
 * the engines differ only in their lifecycle domain and in whether they record the last scan. The
 * test fixture openers refuse with Unsupported.
 */
#include "lib.h"

#include <utility>

#include "journal.h"

namespace mvengine {

CleanupConfig CleanupConfig::production() {
    return CleanupConfig{.homeOverride = std::nullopt,
                         .volumesRoot = "/Volumes",
                         .watchdogSeconds = 60,
                         .historyRetention = historyRetentionLimitValue};
}

Engine::Impl::Impl(LifecycleDomain domain, bool recordsLastScan)
    : lifecycle(std::move(domain)), cleanup(CleanupConfig::production()), recordsLastScan(recordsLastScan) {}

Engine::Engine() : impl_(std::make_shared<Impl>(LifecycleDomain(), false)) {}

Engine Engine::withLastScanRecording() {
    return Engine(std::make_shared<Impl>(LifecycleDomain(), true));
}

// Keeps the given domain, where the default constructor and withLastScanRecording each make a new
// one with its own id.
Engine Engine::withLifecycle(const LifecycleDomain& domain) {
    return Engine(std::make_shared<Impl>(domain, false));
}

EngineResult<Engine> Engine::openHistoryTestFixture(const std::string&) {
    return std::unexpected(EngineError::Unsupported);
}

EngineResult<Engine> Engine::openHistoryTestFixtureWithLifecycle(const std::string&, const LifecycleDomain&) {
    return std::unexpected(EngineError::Unsupported);
}

EngineResult<Engine> Engine::openStartupTestFixture(const std::string&) {
    return std::unexpected(EngineError::Unsupported);
}

Capabilities Engine::capabilities() const {
    // Trash and permanent delete are both offered exactly when a cleanup configuration is present;
    // scanning does not depend on it.
    const bool canMutate = impl_->cleanup.has_value();
    return Capabilities{.scan = true, .trash = canMutate, .permanentDelete = canMutate};
}

LifecycleDomain Engine::lifecycleDomain() const {
    return impl_->lifecycle;
}

bool Engine::sharesLifecycle(const LifecycleDomain& domain) const {
    return impl_->lifecycle == domain;
}

bool Engine::recordsLastScan() const {
    return impl_->recordsLastScan;
}

std::uint32_t Engine::historyRetentionLimit() const {
    return historyRetentionLimitValue;
}

}  // namespace mvengine
