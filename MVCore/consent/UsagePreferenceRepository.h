// The values of a usage-data preference kept in a revisioned repository,
// and the repository's interface: a snapshot of the confirmed choice, a
// mutation that replaces it only at the revision it was based on, and the
// receipt that proves what was written. Only the inactive preference
// controller uses them; no repository is implemented in this build.
#pragma once

#include <cstdint>
#include <exception>
#include <variant>

#include <QCoro/QCoroTask>

namespace mvcore {

enum class UsagePreferenceChoice : std::uint8_t { unset, off, on };

enum class UsagePreferenceWriteReadiness : std::uint8_t { available, recoveryRequired };

struct UsagePreferenceSnapshot {
    UsagePreferenceChoice choice = UsagePreferenceChoice::unset;
    std::uint32_t choiceVersion = 0;
    std::uint64_t revision = 0;
    UsagePreferenceWriteReadiness writeReadiness = UsagePreferenceWriteReadiness::available;

    bool operator==(const UsagePreferenceSnapshot&) const = default;
};

struct UsagePreferenceMutation {
    std::uint64_t requestID = 0;
    UsagePreferenceChoice choice = UsagePreferenceChoice::unset;
    std::uint32_t choiceVersion = 0;
    // The revision the write is based on; the repository refuses it at any
    // other.
    std::uint64_t expectedRevision = 0;

    bool operator==(const UsagePreferenceMutation&) const = default;
};

struct UsagePreferenceMutationReceipt {
    std::uint64_t requestID = 0;
    UsagePreferenceSnapshot snapshot;

    bool operator==(const UsagePreferenceMutationReceipt&) const = default;
};

enum class UsagePreferenceRepositoryFailure : std::uint8_t {
    definitelyNotApplied,
    cancelledBeforeEntry,
    unavailable,
    conflict,
    durabilityUncertain,
    recoveryRequired,
    invalidStoredChoice,
    unsupportedVersion,
    invalidReceipt,
};

// What a repository throws to name its failure. Anything else it throws
// leaves the outcome of a write unknown.
class UsagePreferenceRepositoryError final : public std::exception {
public:
    explicit UsagePreferenceRepositoryError(UsagePreferenceRepositoryFailure failure) : failure(failure) {}
    const char* what() const noexcept override { return "usage preference repository failure"; }

    UsagePreferenceRepositoryFailure failure;
};

// Where the controller stands.
struct UsagePreferenceSaving {
    std::uint64_t requestID = 0;
    bool operator==(const UsagePreferenceSaving&) const = default;
};
struct UsagePreferenceFailed {
    UsagePreferenceRepositoryFailure failure = UsagePreferenceRepositoryFailure::unavailable;
    bool operator==(const UsagePreferenceFailed&) const = default;
};
struct UsagePreferenceIdle {
    bool operator==(const UsagePreferenceIdle&) const = default;
};
struct UsagePreferenceLoading {
    bool operator==(const UsagePreferenceLoading&) const = default;
};
struct UsagePreferenceReady {
    bool operator==(const UsagePreferenceReady&) const = default;
};
struct UsagePreferenceRecoveryRequired {
    bool operator==(const UsagePreferenceRecoveryRequired&) const = default;
};
// Never entered by the controller.
struct UsagePreferenceRetired {
    bool operator==(const UsagePreferenceRetired&) const = default;
};
using UsagePreferencePhase =
    std::variant<UsagePreferenceSaving, UsagePreferenceFailed, UsagePreferenceIdle, UsagePreferenceLoading,
                 UsagePreferenceReady, UsagePreferenceRecoveryRequired, UsagePreferenceRetired>;

// The answer to a request of the user.
struct UsagePreferenceAccepted {
    std::uint64_t requestID = 0;
    bool operator==(const UsagePreferenceAccepted&) const = default;
};
struct UsagePreferenceAlreadyConfirmed {
    bool operator==(const UsagePreferenceAlreadyConfirmed&) const = default;
};
struct UsagePreferenceBlocked {
    bool operator==(const UsagePreferenceBlocked&) const = default;
};
struct UsagePreferenceRequestCapacityExhausted {
    bool operator==(const UsagePreferenceRequestCapacityExhausted&) const = default;
};
using UsagePreferenceRequestResult = std::variant<UsagePreferenceAccepted, UsagePreferenceAlreadyConfirmed,
                                                  UsagePreferenceBlocked, UsagePreferenceRequestCapacityExhausted>;

// Both operations run on the main thread and fail by throwing, preferably a
// `UsagePreferenceRepositoryError`.
class UsagePreferenceRepository {
public:
    virtual ~UsagePreferenceRepository() = default;
    virtual QCoro::Task<UsagePreferenceSnapshot> readSnapshot() = 0;
    virtual QCoro::Task<UsagePreferenceMutationReceipt> applyMutation(UsagePreferenceMutation mutation) = 0;
};

}  // namespace mvcore
