// Running an uninstall as a destructive operation: the engine's side of the
// uninstall executor. It resolves the home and its deny list, turns the
// host's running applications into the in-use gate, and runs the bundle and
// the selected related items under the engine's journal slot, journalled
// write-ahead as an uninstall (a journal that cannot be opened moves
// nothing). What it is given was re-checked by the caller just before.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/cleanup_config.h"
#include "cleanup/journal_slot.h"
#include "cleanup/operation_sink.h"
#include "cleanup/uninstall_execution.h"

namespace mvengine::cleanup {

// One uninstall run.
struct UninstallRun {
    std::string operation_id;  // the plan's identifier
    // The bundle as planned, and the identifier the plan was made for.
    execute::BundleToken token;
    std::string expected_bundle_id;
    plan::PlanEntry bundle;
    std::vector<execute::UninstallRelated> related;  // the selected ones, in plan order
    // A gate that no longer held at the re-check: nothing moves.
    bool blocked = false;
    // The host's running bundle identifiers; none: no in-use checks.
    std::optional<std::vector<std::string>> running_bundle_ids;
    std::vector<std::string> exclusions;
    std::shared_ptr<std::atomic<bool>> stop;
    // The running mutation, when the run is one.
    std::shared_ptr<journal::RunningOperation> observer;
};

// `Unsupported` without a home or a mover; otherwise the executor's report.
EngineResult<execute::RunResult> run_uninstall(JournalSlot& slot, const CleanupConfig& config,
                                               const UninstallRun& run);

}  // namespace mvengine::cleanup
