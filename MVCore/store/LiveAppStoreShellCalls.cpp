// The store's answers to the shell: the Escape key on the sheet flows,
// loading the installed applications and clearing the history.
#include <QPointer>

#include <chrono>
#include <variant>

#include "MVCore/store/LiveAppStore.h"

namespace mvcore {

bool LiveAppStore::escapeCleanup() {
    if (!std::holds_alternative<LiveTrashModel::Flows::None>(trash_->flow())) return escapeTrash();
    using Flows = LiveCleanupModel::Flows;
    const Flows::Flow& flow = cleanup_->flow();
    if (std::holds_alternative<Flows::None>(flow)) return false;
    if (std::holds_alternative<Flows::Confirm>(flow)) {
        cleanup_->cancelReview(cleanupRunner_);
    } else if (std::holds_alternative<Flows::Failed>(flow)) {
        finishCleanup();
    }
    // A run, a result or a preparation keeps its sheet, and the key is used.
    return true;
}

bool LiveAppStore::escapeTrash() {
    using Flows = LiveTrashModel::Flows;
    const Flows::Flow& flow = trash_->flow();
    if (std::holds_alternative<Flows::None>(flow)) return false;
    if (std::holds_alternative<Flows::Confirm>(flow)) {
        // The plan awaiting confirmation goes back to the engine.
        trash_->cancelReview(trashRunner_);
    } else if (std::holds_alternative<Flows::NothingToDelete>(flow) ||
               std::holds_alternative<Flows::Failed>(flow)) {
        trash_->setFlow(Flows::None{});
    }
    return true;
}

bool LiveAppStore::escapeUninstall() {
    using Flows = LiveUninstallModel::Flows;
    const Flows::Flow& flow = uninstall_->flow();
    if (std::holds_alternative<Flows::None>(flow)) return false;
    if (std::holds_alternative<Flows::Confirm>(flow)) {
        uninstall_->cancel();
    } else if (std::holds_alternative<Flows::Blocked>(flow) || std::holds_alternative<Flows::Failed>(flow)) {
        uninstall_->setFlow(Flows::None{});
    }
    return true;
}

void LiveAppStore::loadApps() {
    apps_->load(appsFinder_, runningSnapshot_, {}, QStringLiteral("safe"));
}

QCoro::Task<> LiveAppStore::clearHistory() {
    if (isSheetBusy() || !history_->canClear()) co_return;
    const QPointer<LiveAppStore> self(this);
    restored_->supersede();
    resetOldFilesSearch();
    const std::chrono::system_clock::time_point now = clock_ ? clock_() : std::chrono::system_clock::now();
    co_await history_->clear(now);
    if (!self) co_return;
    // A restore that finished while the history was cleared is not shown.
    restored_->supersede();
}

}  // namespace mvcore
