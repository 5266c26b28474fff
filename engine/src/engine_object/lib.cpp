// Construction of the engine instance, its shared tables and the operations
// that only read its configuration or its registries.
#include "engine_object/lib.h"

#include <utility>

#include "apps/uninstall_bridge.h"  // uninstall
#include "cleanup/cleanup.h"
#include "cleanup/journal_slot.h"
#include "cleanup/trash_bridge.h"
#include "engine_object/mutation_runs.h"
#include "engine_object/plan_runs.h"
#include "engine_object/sessions.h"
#include "engine_object/uninstall_operations.h"  // uninstall
#include "lifecycle/lifecycle.h"
#include "lifecycle/mutation_lifecycle.h"
#include "search/owned_mdls.h"
#include "storage/persistence.h"

namespace mvengine {

// Members are initialized in the order the struct declares them, and mutation stands before
// lifecycle there. That order matters: mutation is read from the domain before lifecycle moves the
// domain away.
Engine::Impl::Impl(LifecycleDomain domain, bool recordsLastScan)
    : cleanup(CleanupConfig::production()),
      journal(std::make_shared<cleanup::JournalSlot>()),
      cleanup_plans(std::make_shared<cleanup::Plans>()),
      trash_plans(std::make_shared<trash_bridge::TrashPlans>()),
      root_grants(std::make_shared<RootGrantTable>()),
      sessions(std::make_shared<SessionTable>()),
      walker_busy(std::make_shared<std::atomic<bool>>(false)),
      duplicate_runs(std::make_shared<derived_admission::RunMap>()),
      claims_runs(std::make_shared<derived_admission::RunMap>()),
      apps_run(std::make_shared<derived_admission::RunSlot>()),
      developer_run(std::make_shared<derived_admission::RunSlot>()),
      mutation(domain.impl()->mutation),
      engine_token(std::make_shared<const EngineToken>()),
      mutation_runner(std::make_shared<mutation_runs::MutationRunner>()),
      lifecycle(std::move(domain)),
      last_scan(std::make_shared<LastScanState>(recordsLastScan)),
      scan_clock(scanner::system_scan_clock()),
      metadata_helper(owned_mdls::default_program()) {
    // Shares this engine's plan table and journal slot, both built by now. The cleanup and
    // uninstall executors have to wait for the Engine constructor, since they take a shared
    // pointer to this instance.
    mutation_runner->empty_trash = std::make_shared<trash_bridge::EmptyTrashExecutor>(trash_plans, journal);
    // --- Uninstall
    uninstall_plans = std::make_shared<uninstall_bridge::UninstallPlans>();
    // --- end uninstall
}

// Hands out a shared reference and lets go of the table's lock on return, so the session may be
// cancelled or leave the table while the caller uses it. Callers must check its state themselves.
EngineResult<std::shared_ptr<Session>> Engine::Impl::session(const std::string& sessionId) const {
    auto guard = sessions->mutex.lock();
    if (sessions->mutex.failed()) return std::unexpected(EngineError::InvalidSession);
    auto found = sessions->sessions.find(sessionId);
    if (found == sessions->sessions.end()) return std::unexpected(EngineError::InvalidSession);
    return found->second;
}

EngineResult<std::string> Engine::Impl::account_home() const {
    if (cleanup) return cleanup->account_home();
    return accountHome();
}

// Every failure of the account lookup becomes Unsupported; a home that is found still goes through
// resolved_home, whose answer is returned as it is.
EngineResult<std::string> accountHome() {
    auto home = persistence::account_home();
    if (!home) return std::unexpected(EngineError::Unsupported);
    return cleanup::resolved_home(std::move(*home));
}

Engine::Engine() : Engine(std::make_shared<Impl>(LifecycleDomain(), false)) {}

// Meant for a freshly made instance: it assigns the cleanup and uninstall executors, so passing an
// instance already in use would replace them. Copying the handle shares the instance without
// coming here.
Engine::Engine(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {
    // The executor reaches the engine weakly: the engine owns it.
    impl_->mutation_runner->cleanup = plan_runs::plan_executor(impl_);
    impl_->mutation_runner->uninstall = uninstall_operations::uninstall_executor(impl_);  // uninstall
}

// Recording is fixed at construction, and this engine gets a lifecycle domain of its own.
Engine Engine::withLastScanRecording() {
    return Engine(std::make_shared<Impl>(LifecycleDomain(), true));
}

// The new engine takes its mutation state from the given domain, so its destructive operations
// exclude those of the other engines on that domain. Its tables, journal slot and token are its
// own, and it does not record the last scan.
Engine Engine::withLifecycle(const LifecycleDomain& domain) {
    return Engine(std::make_shared<Impl>(domain, false));
}

// Answers Unsupported whatever the path, as do the two fixture openers below.
EngineResult<Engine> Engine::openHistoryTestFixture(const std::string&) {
    return std::unexpected(EngineError::Unsupported);
}

EngineResult<Engine> Engine::openHistoryTestFixtureWithLifecycle(const std::string&, const LifecycleDomain&) {
    return std::unexpected(EngineError::Unsupported);
}

EngineResult<Engine> Engine::openStartupTestFixture(const std::string&) {
    return std::unexpected(EngineError::Unsupported);
}

// Trash and permanent delete depend on a cleanup configuration being there, the same condition
// without which a mutation start is refused with Unsupported.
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
    return impl_->last_scan->recording;
}

std::uint32_t Engine::historyRetentionLimit() const {
    return historyRetentionLimitValue;
}

MutationReadiness Engine::mutationReadiness() const {
    return at_boundary([&] { return mutation_lifecycle::mutation_readiness(*impl_->mutation); });
}

// Duplicate runs are kept per session, so the id picks the run; the developer and apps scans below
// have one slot per engine and need no key.
void Engine::cancelDuplicates(const std::string& sessionId) const {
    derived_admission::cancel(*impl_->duplicate_runs, sessionId);
}

void Engine::cancelDeveloperScan() const {
    derived_admission::cancel(*impl_->developer_run);
}

void Engine::cancelAppsScan() const {
    derived_admission::cancel(*impl_->apps_run);
}

}  // namespace mvengine
