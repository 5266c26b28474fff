// What the destructive-operation and history models need of the engine: the
// following of one running operation, the cleanup, Empty Trash and uninstall
// flows, the operation journal, the last-scan record and the history. Every
// call is synchronous and short unless its comment says otherwise; the
// models make them off the main thread. Errors are the engine's, passed
// through unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MVEngine/Applications.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/EngineError.h"
#include "MVEngine/JournalHistory.h"
#include "MVEngine/LastScan.h"
#include "MVEngine/Mutations.h"
#include "MVEngine/Trash.h"
#include "MVEngine/Uninstall.h"

namespace mvcore {

// Follows one run the engine started, by its operation identifier.
class MutationObserving {
public:
    virtual ~MutationObserving() = default;
    virtual mvengine::EngineResult<mvengine::MutationPoll> pollMutation(
        const std::string& operationId) const = 0;
    virtual mvengine::EngineResult<mvengine::MutationPoll> retryMutationFinalization(
        const std::string& operationId) const = 0;
    virtual mvengine::EngineResult<mvengine::MutationStatus> requestMutationStop(
        const std::string& operationId) const = 0;
    virtual mvengine::EngineResult<void> releaseMutationResult(const std::string& operationId) const = 0;
};

class CleanupRunning : public virtual MutationObserving {
public:
    virtual mvengine::EngineResult<mvengine::CleanupCandidates> cleanupCandidates(
        const std::string& sessionId, const std::string& cleanupLevel) const = 0;
    virtual mvengine::EngineResult<mvengine::CleanupPlan> prepareCleanup(
        const std::string& sessionId, const std::vector<std::string>& itemIds) const = 0;
    virtual mvengine::EngineResult<mvengine::CleanupPlan> prepareSelectedCleanup(
        const std::string& sessionId, const std::vector<std::string>& selectionIds,
        mvengine::SelectionSource source, const std::vector<std::string>& keeperIds) const = 0;
    virtual mvengine::EngineResult<mvengine::CleanupRevalidation> revalidateCleanup(
        const std::string& planId) const = 0;
    virtual mvengine::EngineResult<mvengine::CleanupConfirmation> confirmCleanup(
        const std::string& planId) const = 0;
    virtual mvengine::EngineResult<mvengine::MutationReceipt> startCleanup(
        const std::string& planId, const std::string& confirmationToken) const = 0;
    virtual mvengine::EngineResult<void> cancelCleanup(const std::string& planId) const = 0;
    virtual mvengine::EngineResult<void> releaseCleanup(const std::string& planId) const = 0;
    virtual mvengine::EngineResult<void> setRunningApps(const std::vector<std::string>& bundleIds) const = 0;
};

class TrashEmptying : public virtual MutationObserving {
public:
    virtual mvengine::EngineResult<mvengine::EmptyTrashPlan> planEmptyTrash() const = 0;
    virtual mvengine::EngineResult<mvengine::EmptyTrashConfirmation> confirmEmptyTrash(
        const mvengine::EmptyTrashAck& ack) const = 0;
    virtual mvengine::EngineResult<mvengine::MutationReceipt> startEmptyTrash(
        const std::string& planId, const std::string& token) const = 0;
    virtual mvengine::EngineResult<void> cancelEmptyTrash(const std::string& planId) const = 0;
    virtual mvengine::EngineResult<void> releaseEmptyTrash(const std::string& planId) const = 0;
};

class AppUninstalling : public virtual MutationObserving {
public:
    virtual mvengine::EngineResult<mvengine::UninstallPlanResult> planUninstall(
        const std::string& appId,
        const std::optional<std::vector<mvengine::RunningAppInput>>& running) const = 0;
    virtual mvengine::EngineResult<mvengine::UninstallConfirmation> confirmUninstall(
        const mvengine::UninstallAck& ack) const = 0;
    virtual mvengine::EngineResult<mvengine::MutationReceipt> startUninstall(
        const std::string& planId, const std::string& token,
        const std::optional<std::vector<mvengine::RunningAppInput>>& running) const = 0;
    virtual mvengine::EngineResult<void> cancelUninstall(const std::string& planId) const = 0;
    virtual mvengine::EngineResult<void> releaseUninstall(const std::string& planId) const = 0;
};

// Opens the durable operation journal, reconciling by reading only what a
// crash left unfinished.
class JournalOpening {
public:
    virtual ~JournalOpening() = default;
    virtual mvengine::EngineResult<mvengine::JournalOpenReport> openJournal() const = 0;
};

// The record of the last completed scan, shown again after a relaunch.
class LastScanStoring {
public:
    virtual ~LastScanStoring() = default;
    virtual bool recordsLastScan() const = 0;
    virtual mvengine::EngineResult<std::optional<mvengine::LastScanRecord>> lastScanLoad() const = 0;
};

class HistoryProviding {
public:
    virtual ~HistoryProviding() = default;
    // Newest first.
    virtual mvengine::EngineResult<std::vector<mvengine::HistoryOperation>> history() const = 0;
    virtual std::uint32_t historyRetentionLimit() const = 0;
    virtual mvengine::EngineResult<std::uint32_t> clearHistory() const = 0;
};

}  // namespace mvcore
