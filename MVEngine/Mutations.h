// Mutations: the shared way a cleanup, an uninstall or an Empty Trash runs on
// the engine's worker and is watched to the end. A start returns a receipt;
// polls answer with the run's status or its settled result; the caller hands
// a settled run back explicitly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "MVEngine/CleanupPlans.h"
#include "MVEngine/Trash.h"
#include "MVEngine/Uninstall.h"

namespace mvengine {

enum class MutationKind : std::uint8_t {
    Cleanup,
    Uninstall,
    EmptyTrash,
};

// The identity of one started mutation.
struct MutationReceipt {
    // The plan's operationId for a cleanup or uninstall, the plan id for an
    // Empty Trash; the same id names the run in the journal and History.
    std::string operationId;
    MutationKind kind{};

    bool operator==(const MutationReceipt&) const = default;
};

// The latest thing that happened in a run.
enum class MutationStage : std::uint8_t {
    Admitting,        // admitted, no item begun
    Executing,        // an item's move or delete has begun
    StopRequested,    // a stop was requested before any watchdog fired
    PhysicalPending,  // an item's watchdog deadline passed before its step returned
    Reconciling,      // the step returned; its outcome is being checked and journalled
};

// A snapshot of a run.
struct MutationStatus {
    MutationReceipt receipt;
    MutationStage stage{};
    bool stopRequested = false;  // by the caller, a plan cancel or the watchdog
    bool deadlineExceeded = false;
    // Engine threads still working for the run: the larger of the worker (1
    // until it ends) and the waiting item watchdogs, plus 1 during a
    // finalization retry.
    std::uint32_t pendingWorkers = 0;

    bool operator==(const MutationStatus&) const = default;
};

// Why a run was rejected before any item was touched.
enum class MutationStartFailure : std::uint8_t {
    InvalidSession,
    InvalidPlan,
    NotConfirmed,
    StaleScan,
    PlanChanged,
    JournalUnavailable,
    Unsupported,
    WorkerUnavailable,
    CancelledBeforeMutation,
    ExclusionsUnreadable,  // the saved exclusions could not be read
};

// The settled result, by the kind of plan that ran.
struct MutationFinalResultCleanup {
    CleanupResult result;

    bool operator==(const MutationFinalResultCleanup&) const = default;
};
struct MutationFinalResultUninstall {
    UninstallResult result;

    bool operator==(const MutationFinalResultUninstall&) const = default;
};
struct MutationFinalResultEmptyTrash {
    EmptyTrashResult result;

    bool operator==(const MutationFinalResultEmptyTrash&) const = default;
};

using MutationFinalResult = std::variant<MutationFinalResultCleanup, MutationFinalResultUninstall,
                                         MutationFinalResultEmptyTrash>;

// The answer of a poll.
//
// Admitted or running: poll again later.
struct MutationPollPending {
    MutationStatus status;

    bool operator==(const MutationPollPending&) const = default;
};
// The physical work ended but the journal's end record is not durable; the
// result is held back until retryMutationFinalization succeeds.
struct MutationPollDurabilityUncertain {
    MutationStatus status;

    bool operator==(const MutationPollDurabilityUncertain&) const = default;
};
// Files may have changed and the physical outcome cannot be established now.
struct MutationPollPhysicalOutcomeUncertain {
    MutationStatus status;

    bool operator==(const MutationPollPhysicalOutcomeUncertain&) const = default;
};
// The run ended before any file was touched.
struct MutationPollRejected {
    MutationStartFailure reason{};

    bool operator==(const MutationPollRejected&) const = default;
};
// The run settled; per-item outcomes are in the result.
struct MutationPollFinal {
    MutationFinalResult result;

    bool operator==(const MutationPollFinal&) const = default;
};

using MutationPoll =
    std::variant<MutationPollPending, MutationPollDurabilityUncertain,
                 MutationPollPhysicalOutcomeUncertain, MutationPollRejected, MutationPollFinal>;

// Whether the engine's mutation domain is quiet.
struct MutationReadiness {
    std::optional<MutationReceipt> activeReceipt;  // the run holding the mutation slot
    std::uint32_t pendingWorkers = 0;              // of that run; 0 when none
    bool durabilityPending = false;  // that run waits for a successful finalization retry
    // True only when no run holds the slot and no plan operation holds the
    // idle permit.
    bool mutationQuiescent = false;

    bool operator==(const MutationReadiness&) const = default;
};

}  // namespace mvengine
