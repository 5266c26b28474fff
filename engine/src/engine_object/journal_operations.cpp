// The engine's journal operations: opening the journal (which reconciles
// what a crash left unfinished), History and Clear History. Each runs while
// no mutation runs, so the journal is never opened, read or rewritten here
// while a mutation's worker appends to it.
#include <utility>

#include "cleanup/journal_slot.h"
#include "engine_object/last_scan_hooks.h"
#include "engine_object/lib.h"
#include "lifecycle/mutation_lifecycle.h"

namespace mvengine {

namespace {

// Holds the mutation domain idle: no mutation starts while it is out.
class IdlePermit {
public:
    explicit IdlePermit(MutationDomain& domain) noexcept : domain_(&domain) {}
    IdlePermit(IdlePermit&& other) noexcept : domain_(std::exchange(other.domain_, nullptr)) {}
    IdlePermit& operator=(IdlePermit&&) = delete;
    ~IdlePermit() {
        if (domain_ == nullptr) return;
        auto guard = domain_->mutex.lock();
        domain_->idleHeld = false;
    }

private:
    MutationDomain* domain_;
};

// Refused while a mutation holds the domain, while another idle call runs
// and while the domain's lock is contended or was left failed.
EngineResult<IdlePermit> take_idle_permit(MutationDomain& domain) {
    auto [result, guard] = domain.mutex.try_lock();
    if (result != PoisonableMutex::TryResult::Acquired) return std::unexpected(EngineError::Busy);
    if (domain.activeOperation || domain.idleHeld) return std::unexpected(EngineError::Busy);
    domain.idleHeld = true;
    return IdlePermit(domain);
}

// The frame every journal operation shares: the idle permit, then the
// configuration check, then the body with the engine's journal slot.
template <class Body>
auto with_journal(const Engine::Impl& engine, Body&& body) -> decltype(body(*engine.journal, *engine.cleanup)) {
    auto permit = take_idle_permit(*engine.mutation);
    if (!permit) return std::unexpected(permit.error());
    if (!engine.cleanup) return std::unexpected(EngineError::Unsupported);
    return body(*engine.journal, *engine.cleanup);
}

}  // namespace

EngineResult<JournalOpenReport> Engine::openJournal() const {
    return at_boundary([&] { return with_journal(*impl_, cleanup::open_journal); });
}

EngineResult<std::vector<HistoryOperation>> Engine::history() const {
    return at_boundary([&] { return with_journal(*impl_, cleanup::history); });
}

EngineResult<std::uint32_t> Engine::clearHistory() const {
    return at_boundary([&] {
        return with_journal(*impl_, [&](cleanup::JournalSlot& slot, const cleanup::CleanupConfig& config) {
            auto cleared = cleanup::clear_history(slot, config);
            // Whatever the journal answered, the record of the last scan goes
            // with the history.
            last_scan_hooks::clear_quietly(*impl_);
            return cleared;
        });
    });
}

}  // namespace mvengine
