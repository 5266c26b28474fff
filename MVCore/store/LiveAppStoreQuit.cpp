// The store as the quit coordinator's source of work: the three destructive
// flows and the scan, combined. The store reports; the coordinator decides.
#include <algorithm>
#include <vector>

#include "MVCore/store/LiveAppStore.h"

namespace mvcore {

bool LiveAppStore::scanQuitStopLatched() const {
    return quitScanLatchedSession_.has_value() && quitScanLatchedSession_ == state_->sessionID();
}

// Destructive work comes before the scan: it is what a quit must not cut off
// unannounced.
QuitWork LiveAppStore::currentQuitWork() {
    if (const std::optional<QuitWorkPhase> phase = cleanup_->quitPhase())
        return QuitWork::running(QuitWorkKind::trashMove, *phase);
    if (const std::optional<QuitWorkPhase> phase = trash_->quitPhase())
        return QuitWork::running(QuitWorkKind::emptyTrash, *phase);
    if (const std::optional<QuitWorkPhase> phase = uninstall_->quitPhase())
        return QuitWork::running(QuitWorkKind::uninstall, *phase);
    // A session still being begun counts even after a stop was latched: the
    // engine may not know it yet, so it cannot be abandoned for sure.
    if (pendingPreparation_.get()) return QuitWork::running(QuitWorkKind::scan, QuitWorkPhase::preparing);
    if (isScanning() && !scanQuitStopLatched()) return QuitWork::running(QuitWorkKind::scan, QuitWorkPhase::active);
    return QuitWork::none();
}

void LiveAppStore::setQuitPending(bool pending) {
    backgroundScans_->setQuitPending(pending);
}

void LiveAppStore::latchQuitStop() {
    cleanup_->latchQuitStop();
    trash_->latchQuitStop();
    uninstall_->latchQuitStop();
    if (!pendingPreparation_.get() && !isScanning()) return;
    // Kept afterwards: a later scan has another session and counts again.
    quitScanLatchedSession_ = state_->sessionID();
    cancel();
}

bool LiveAppStore::isQuitQuiescent() const {
    if (!cleanup_->quitQuiescent()) return false;
    if (trash_->holdsMutationControl() || std::holds_alternative<LiveTrashModel::Flows::Running>(trash_->flow()) ||
        std::holds_alternative<LiveTrashModel::Flows::Preparing>(trash_->flow())) {
        return false;
    }
    if (uninstall_->holdsMutationControl() ||
        std::holds_alternative<LiveUninstallModel::Flows::Planning>(uninstall_->flow()) ||
        std::holds_alternative<LiveUninstallModel::Flows::Running>(uninstall_->flow())) {
        return false;
    }
    if (pendingPreparation_.get()) return false;
    // A scan whose stop was latched is as good as ended: its session is
    // cancelled and the engine stops it on its own.
    return !isScanning() || scanQuitStopLatched();
}

// Only flows that still have work report; the scan's stop cannot fail.
QuitStopHealth LiveAppStore::quitStopHealth() const {
    std::vector<QuitStopHealth> collected;
    if (cleanup_->quitPhase()) collected.push_back(cleanup_->quitHealth());
    if (trash_->quitPhase()) collected.push_back(trash_->quitHealth());
    if (uninstall_->quitPhase()) collected.push_back(uninstall_->quitHealth());
    const auto any = [&collected](QuitStopHealth health) {
        return std::find(collected.begin(), collected.end(), health) != collected.end();
    };
    if (any(QuitStopHealth::stopFailed)) return QuitStopHealth::stopFailed;
    if (any(QuitStopHealth::uncertain)) return QuitStopHealth::uncertain;
    return QuitStopHealth::ok;
}

}  // namespace mvcore
