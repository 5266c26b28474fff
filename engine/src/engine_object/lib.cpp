// Construction of the engine instance, its shared tables and the operations
// that only read its configuration or its registries.
#include "engine_object/lib.h"

#include <utility>

#include "engine_object/sessions.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/mutation_lifecycle.h"
#include "storage/persistence.h"

namespace mvengine {

CleanupConfig CleanupConfig::production() {
    return CleanupConfig{.homeOverride = std::nullopt,
                         .volumesRoot = "/Volumes",
                         .watchdogSeconds = 60,
                         .historyRetention = historyRetentionLimitValue};
}

Engine::Impl::Impl(LifecycleDomain domain, bool recordsLastScan)
    : cleanup(CleanupConfig::production()),
      rootGrants(std::make_shared<RootGrantTable>()),
      sessions(std::make_shared<SessionTable>()),
      walkerBusy(std::make_shared<std::atomic<bool>>(false)),
      duplicateRuns(std::make_shared<derived_admission::RunMap>()),
      claimsRuns(std::make_shared<derived_admission::RunMap>()),
      appsRun(std::make_shared<derived_admission::RunSlot>()),
      developerRun(std::make_shared<derived_admission::RunSlot>()),
      mutation(domain.impl()->mutation),
      engineToken(std::make_shared<const EngineToken>()),
      lifecycle(std::move(domain)),
      lastScan(std::make_shared<LastScanState>(recordsLastScan)),
      scanClock(scanner::system_scan_clock()) {}

EngineResult<std::shared_ptr<Session>> Engine::Impl::session(const std::string& sessionId) const {
    auto guard = sessions->mutex.lock();
    if (sessions->mutex.failed()) return std::unexpected(EngineError::InvalidSession);
    auto found = sessions->sessions.find(sessionId);
    if (found == sessions->sessions.end()) return std::unexpected(EngineError::InvalidSession);
    return found->second;
}

EngineResult<std::string> Engine::Impl::accountHome() const {
    if (cleanup && cleanup->homeOverride) return *cleanup->homeOverride;
    auto home = persistence::account_home();
    if (!home) return std::unexpected(EngineError::Unsupported);
    return std::move(*home);
}

Engine::Engine() : impl_(std::make_shared<Impl>(LifecycleDomain(), false)) {}

Engine Engine::withLastScanRecording() {
    return Engine(std::make_shared<Impl>(LifecycleDomain(), true));
}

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
    return impl_->lastScan->recording;
}

std::uint32_t Engine::historyRetentionLimit() const {
    return historyRetentionLimitValue;
}

void Engine::cancelDuplicates(const std::string& sessionId) const {
    derived_admission::cancel(*impl_->duplicateRuns, sessionId);
}

void Engine::cancelDeveloperScan() const {
    derived_admission::cancel(*impl_->developerRun);
}

void Engine::cancelAppsScan() const {
    derived_admission::cancel(*impl_->appsRun);
}

}  // namespace mvengine
