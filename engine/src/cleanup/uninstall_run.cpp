// The uninstall run under the journal slot.
#include "cleanup/uninstall_run.h"

#include "cleanup/in_use.h"
#include "cleanup/journalled_run.h"

namespace mvengine::cleanup {

EngineResult<execute::RunResult> run_uninstall(JournalSlot& slot, const CleanupConfig& config,
                                               const UninstallRun& run) {
    auto home = config.account_home();
    if (!home) return std::unexpected(EngineError::Unsupported);
    // The mover and the stop flag are dereferenced for the context below, so a missing one ends
    // the run here, before the journal slot is used.
    if (!config.mover || !run.stop) return std::unexpected(EngineError::Unsupported);
    const protect::DenyList denyList(*home);
    // A missing list leaves the gate empty and `in_use` null, while an empty list still builds a
    // gate. The context keeps a pointer into this optional, which must therefore live until the
    // run returns.
    std::optional<in_use::RunningAppGate> gate;
    if (run.running_bundle_ids) gate.emplace(*run.running_bundle_ids);

    const execute::ExecContext context{.home = *home,
                                       .deny_list = denyList,
                                       .exclusions = run.exclusions,
                                       .mover = *config.mover,
                                       .stop = *run.stop,
                                       .in_use = gate ? &*gate : nullptr};
    // Built by the same function as in `execute_uninstall`, so the bundle stays first when the run
    // goes through the journal slot.
    const std::vector<execute::ExecItem> items = execute::uninstall_items(run.bundle, run.related);
    const execute::UninstallContext uninstall{
        .token = run.token, .expected_bundle_id = run.expected_bundle_id, .blocked = run.blocked};
    const JournalledRun journalled{
        .operation_id = run.operation_id, .kind = OperationKind::Uninstall, .observer = run.observer};
    return run_journalled(slot, config, journalled, context, items, &uninstall);
}

}  // namespace mvengine::cleanup
