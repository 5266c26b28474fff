// The engine's journal slot: opens the durable operation journal lazily,
// once per engine, keeps the report of that first opening, and serialises
// every use of the journal behind one lock. The engine's journal-open,
// history and clear-history operations are thin calls into it; cleanup,
// uninstall and Empty Trash runs hold its lock for their whole run and reach
// the journal through `ensure_open`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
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

    // The slot held: the lock and access to the state. Releasing it (by
    // destruction, or by moving another holder in) forgets the holder first.
    class Locked {
    public:
        Locked(Locked&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
        Locked& operator=(Locked&& other) noexcept {
            if (this != &other) {
                release();
                slot_ = std::exchange(other.slot_, nullptr);
            }
            return *this;
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        ~Locked() { release(); }

        State& operator*() const noexcept { return slot_->state_; }
        State* operator->() const noexcept { return &slot_->state_; }

    private:
        friend class JournalSlot;
        // Called with the mutex just taken by this thread.
        explicit Locked(JournalSlot& slot) noexcept : slot_(&slot) {
            slot.holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        }
        void release() noexcept;
        JournalSlot* slot_;
    };

    JournalSlot() = default;
    JournalSlot(const JournalSlot&) = delete;
    JournalSlot& operator=(const JournalSlot&) = delete;

    // Waits for the slot. The calling thread must not hold it already.
    Locked lock();
    // The slot when it is free at once; nothing when another thread holds
    // it, and nothing when this thread does: a call back into the journal
    // from inside a run that holds the slot is answered as busy rather than
    // left to the undefined behaviour of taking a standard mutex twice.
    std::optional<Locked> try_lock();

private:
    bool held_by_this_thread() const noexcept {
        return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // A holder that failed leaves the state as it was; it stays usable.
    std::mutex mutex_;
    // The thread holding mutex_, or no thread. Only the holder writes its own
    // id, so a thread that reads its own id back is certain it holds the lock.
    std::atomic<std::thread::id> holder_{};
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
