// The engine's journal slot.
#include "cleanup/journal_slot.h"

#include <limits>

#include "cleanup/history.h"
#include "storage/persistence.h"

namespace mvengine::cleanup {

namespace {

// The name is shared by journal_directory, which reports the path, and ensure_open, which opens
// the folder. Changing it makes the next opening look in a different folder from the one that
// holds the existing records.
constexpr std::string_view journalFolderName = "journal";

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t saturated(std::uint64_t count) {
    return count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(count);
}

ReconciledState interface_state(journal::ReconState state) {
    switch (state) {
        case journal::ReconState::InPlace: return ReconciledState::InPlace;
        case journal::ReconState::Missing: return ReconciledState::Missing;
        case journal::ReconState::Replaced: return ReconciledState::Replaced;
        case journal::ReconState::Unverifiable: return ReconciledState::Unverifiable;
    }
    // Reached only by a value outside the enumerators. With no default label in the switch, a
    // compiler that warns about unhandled enumerators can point here when a state is added.
    return ReconciledState::Unverifiable;
}

JournalOpenReport interface_report(const journal::OpenReport& report) {
    JournalOpenReport converted;
    converted.truncatedTailBytes = report.truncated_tail_bytes;
    converted.corruptRecords = saturated(report.corrupt_records);
    converted.droppedByRetention = saturated(report.dropped_by_retention);
    for (const journal::ReconciledOperation& operation : report.reconciled) {
        ReconciledOperation reconciled{operation.op, {}};
        for (const auto& [item, state] : operation.items) {
            reconciled.items.push_back(ReconciledItem{item, interface_state(state)});
        }
        converted.reconciled.push_back(std::move(reconciled));
    }
    return converted;
}

}  // namespace

void JournalSlot::Locked::release() noexcept {
    // A moved-from holder has no slot, so its destructor must not unlock a mutex that now belongs
    // to another holder.
    if (!slot_) return;
    // Cleared while the mutex is still held. After the unlock, another thread could already have
    // stored its own id, and this store would erase it; that thread's try_lock would then no
    // longer notice that it holds the slot.
    slot_->holder_.store(std::thread::id{}, std::memory_order_relaxed);
    slot_->mutex_.unlock();
    slot_ = nullptr;
}

JournalSlot::Locked JournalSlot::lock() {
    mutex_.lock();
    return Locked(*this);
}

std::optional<JournalSlot::Locked> JournalSlot::try_lock() {
    // The holder test has to come first, because short-circuiting keeps the owning thread away
    // from the mutex. A standard try_lock may also fail spuriously, so an empty answer does not
    // prove that the slot is held.
    if (held_by_this_thread() || !mutex_.try_lock()) return std::nullopt;
    return Locked(*this);
}

std::string journal_directory(std::string_view home) {
    return persistence::app_directory_path(home) + "/" + std::string(journalFolderName);
}

// The slot keeps ownership of the returned journal, and a later call may destroy it, so the
// pointer must not outlive the caller's hold on the slot. The configuration is read only when a
// journal is opened; a call that finds a usable one ignores it.
EngineResult<journal::DurableJournal*> ensure_open(JournalSlot::Locked& slot, const CleanupConfig& config) {
    if (slot->journal) {
        const journal::DurableJournal& open = *slot->journal;
        // A poisoned journal with a pending commit is handed out as it is: closing it would take
        // away the object on which retry_pending_commit works.
        if (!open.poisoned() || open.commit_pending()) return slot->journal.get();
        // Nothing of the failed write is left for an owner to retry: close
        // the journal (releasing its lock) and open it afresh, which cuts
        // what the failure may have left and reconciles its operation.
        slot->journal.reset();
    }
    auto home = config.account_home();
    if (!home) return std::unexpected(EngineError::Unsupported);
    auto appDirectory = persistence::open_app_directory(*home, true);
    if (!appDirectory) return std::unexpected(EngineError::JournalUnavailable);
    auto opened = journal::DurableJournal::open(appDirectory->path + "/" + std::string(journalFolderName),
                                                journal::RetentionPolicy{config.max_age_secs, config.max_completed},
                                                journal::system_clock, *home);
    if (!opened) return std::unexpected(EngineError::JournalUnavailable);
    // Set before the journal, so an open journal implies a report; open_journal dereferences the
    // report without a test on the strength of that. After a reopening the older report stays, and
    // what this opening reconciled is not added to it.
    if (!slot->report) slot->report = interface_report(opened->report);
    slot->journal = std::move(opened->journal);
    return slot->journal.get();
}

EngineResult<JournalOpenReport> open_journal(JournalSlot& slot, const CleanupConfig& config) {
    auto locked = slot.lock();
    if (auto opened = ensure_open(locked, config); !opened) return std::unexpected(opened.error());
    return *locked->report;
}

EngineResult<std::vector<HistoryOperation>> history(JournalSlot& slot, const CleanupConfig& config) {
    auto locked = slot.lock();
    auto opened = ensure_open(locked, config);
    if (!opened) return std::unexpected(opened.error());
    auto operations = (*opened)->operations();
    if (!operations) return std::unexpected(EngineError::JournalUnavailable);
    return history::project(std::move(*operations));
}

EngineResult<std::uint32_t> clear_history(JournalSlot& slot, const CleanupConfig& config) {
    auto locked = slot.lock();
    auto opened = ensure_open(locked, config);
    if (!opened) return std::unexpected(opened.error());
    auto removed = (*opened)->clear_completed();
    if (!removed) return std::unexpected(EngineError::JournalUnavailable);
    return saturated(*removed);
}

// Asks without opening anything: an empty slot answers false.
bool commit_pending(const JournalSlot::Locked& slot) {
    return slot->journal && slot->journal->commit_pending();
}

// Does not go through ensure_open, since a pending transaction can only belong to the journal
// already open.
journal::IoResult retry_pending_commit(JournalSlot::Locked& slot, std::string_view op) {
    if (!slot->journal) return std::unexpected(journal::IoError{"closed journal", std::nullopt});
    return slot->journal->retry_pending_commit(op);
}

}  // namespace mvengine::cleanup
