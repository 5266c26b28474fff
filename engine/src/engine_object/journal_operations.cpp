// The engine's journal operations: opening the journal (which reconciles
// what a crash left unfinished), History and Clear History. Each runs while
// no mutation runs, so the journal is never opened, read or rewritten here
// while a mutation's worker appends to it.
#include "cleanup/journal_slot.h"
#include "engine_object/last_scan_hooks.h"
#include "engine_object/lib.h"
#include "lifecycle/mutation_lifecycle.h"

namespace mvengine {

namespace {

// The frame every journal operation shares: the idle permit, then the
// configuration check, then the body with the engine's journal slot.
template <class Body>
auto with_journal(const Engine::Impl& engine, Body&& body) -> decltype(body(*engine.journal, *engine.cleanup)) {
    auto permit = mutation_lifecycle::mutation_idle(engine.mutation);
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
