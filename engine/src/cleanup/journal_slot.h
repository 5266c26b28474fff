// The engine's journal slot: opens the durable operation journal lazily,
// once per engine, keeps the report of that first opening, and serialises
// every use of the journal behind one lock. The engine's journal-open,
// history and clear-history operations are thin calls into it; cleanup,
// uninstall and Empty Trash runs hold its lock for their whole run and reach
// the journal through `ensure_open`.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "MVEngine/JournalHistory.h"
#include "cleanup/cleanup_config.h"
#include "cleanup/journal.h"

namespace mvengine::cleanup {

class JournalSlot {
public:
    // What the lock guards: empty until the first successful opening.
    struct State {
        std::optional<JournalOpenReport> report;
        std::unique_ptr<journal::DurableJournal> journal;
    };

    // The slot held: the lock and access to the state.
    class Locked {
    public:
        State& operator*() const noexcept { return *state_; }
        State* operator->() const noexcept { return state_; }

    private:
        friend class JournalSlot;
        Locked(std::unique_lock<std::mutex> lock, State& state) : lock_(std::move(lock)), state_(&state) {}
        std::unique_lock<std::mutex> lock_;
        State* state_;
    };

    // Waits for the slot.
    Locked lock();
    // The slot when it is free at once.
    std::optional<Locked> try_lock();

private:
    // A holder that failed leaves the state as it was; it stays usable.
    std::mutex mutex_;
    State state_;
};

// The open journal, opening it on first use: `Unsupported` when the home
// cannot be found, `JournalUnavailable` when the journal cannot be opened
// (the slot then stays empty and the next call tries again). A journal whose
// writer failed and that holds no transaction for its owner to retry is
// closed and opened again, so one failed write does not refuse every later
// operation. The report of the first opening is kept.
EngineResult<journal::DurableJournal*> ensure_open(JournalSlot::Locked& slot, const CleanupConfig& config);

// The report of the first successful opening.
EngineResult<JournalOpenReport> open_journal(JournalSlot& slot, const CleanupConfig& config);

// Every journalled operation as History rows, newest first.
EngineResult<std::vector<HistoryOperation>> history(JournalSlot& slot, const CleanupConfig& config);

// Removes the completed operations; answers how many (saturated to 32 bits).
EngineResult<std::uint32_t> clear_history(JournalSlot& slot, const CleanupConfig& config);

// Whether the open journal holds an owned transaction not yet durable.
bool commit_pending(const JournalSlot::Locked& slot);

// Commits or undoes the pending owned transaction of `op`; "closed journal"
// when nothing is open.
journal::IoResult retry_pending_commit(JournalSlot::Locked& slot, std::string_view op);

// The folder of the journal under the account home `home`.
std::string journal_directory(std::string_view home);

}  // namespace mvengine::cleanup
