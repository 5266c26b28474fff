// The one-run-per-key guard of the searches that run over a finished scan
// session: duplicates, claims and standalone large searches per session, the
// applications and developer-files listings per engine.
//
// Taking an admission registers the run's cancel flag under its key, so that
// the matching cancel call reaches the running search and a second run of the
// same key is refused with `Busy`. Releasing it removes exactly that
// registration (never a later run's) and records in a shared acknowledgement
// that the admission has closed, for holders that must learn when it did.
//
// Taking only tries the registry's lock (a concurrent caller gets `Busy`
// instead of waiting); release and the cancel calls wait for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "MVEngine/EngineError.h"
#include "common/poisonable_mutex.h"

namespace mvengine::derived_admission {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Runs registered per session identifier.
struct RunMap {
    PoisonableMutex mutex;
    std::unordered_map<std::string, CancelFlag> runs;  // guarded by mutex
};

// The one run an engine allows of its kind.
struct RunSlot {
    PoisonableMutex mutex;
    CancelFlag run;  // guarded by mutex
};

// How far the release of an admission has come; moves Open, Closing, then
// Removed or NotFound, once.
enum class DeriveCloseAck : std::uint8_t {
    Open = 0,
    // Its registration was found and removed.
    Removed = 1,
    // The registry no longer held its own flag.
    NotFound = 2,
    Closing = 3,
};

using CloseAck = std::shared_ptr<std::atomic<DeriveCloseAck>>;

// The token of one admitted run; move-only, released when destroyed.
class OwnedDeriveAdmission {
public:
    // Registers a run for `key`: `Busy` when the map is held by another
    // thread, its holder failed, or a run of the key is still registered.
    static std::expected<OwnedDeriveAdmission, EngineError> map(std::shared_ptr<RunMap> registry,
                                                                std::string key);
    // The same for a slot registry: `Busy` when the slot is occupied.
    static std::expected<OwnedDeriveAdmission, EngineError> slot(std::shared_ptr<RunSlot> registry);

    // A moved-from admission holds nothing and releases nothing.
    OwnedDeriveAdmission(OwnedDeriveAdmission&& other) noexcept
        : target_(std::exchange(other.target_, std::monostate{})),
          cancelFlag_(std::move(other.cancelFlag_)),
          closeAck_(std::move(other.closeAck_)) {}
    OwnedDeriveAdmission& operator=(OwnedDeriveAdmission&& other) noexcept;
    OwnedDeriveAdmission(const OwnedDeriveAdmission&) = delete;
    OwnedDeriveAdmission& operator=(const OwnedDeriveAdmission&) = delete;
    ~OwnedDeriveAdmission() { release(); }

    // The flag the run polls; the registry holds a second reference to it.
    const CancelFlag& cancel_flag() const noexcept { return cancelFlag_; }
    const CloseAck& close_ack() const noexcept { return closeAck_; }

private:
    struct MapTarget {
        std::shared_ptr<RunMap> registry;
        std::string key;
    };
    struct SlotTarget {
        std::shared_ptr<RunSlot> registry;
    };
    using Target = std::variant<std::monostate, MapTarget, SlotTarget>;

    OwnedDeriveAdmission(Target target, CancelFlag cancel_flag, CloseAck close_ack) noexcept
        : target_(std::move(target)), cancelFlag_(std::move(cancel_flag)), closeAck_(std::move(close_ack)) {}

    void release() noexcept;

    Target target_;  // empty once released or moved from
    CancelFlag cancelFlag_;
    CloseAck closeAck_;
};

// Raises the cancel flag of the run registered for `key`, or of the slot's
// run. Nothing happens when no run is registered or when a previous holder of
// the registry failed.
void cancel(RunMap& registry, const std::string& key);
void cancel(RunSlot& registry);

}  // namespace mvengine::derived_admission
