// What the item executor writes to the journal, and the interface it writes
// through. The executor knows nothing of the journal's format: it hands the
// planned items to `begin` before touching anything, one entry per finished
// item to `record`, and closes with `finish`. The operation sink implements
// the interface over the durable journal; a stand-in that refuses `begin`
// makes the executor move nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVEngine/CleanupPlans.h"
#include "cleanup/journal.h"

namespace mvengine::execute {

// One planned item as the plan records hold it, written before anything
// moves.
struct JournalPlanItem {
    std::string item_id;
    std::string path;  // absolute, raw bytes
    journal::IdentRec planned;
    // Absent when the item could not be measured.
    std::optional<std::uint64_t> planned_bytes;
};

// One finished item as its outcome record holds it.
struct JournalEntry {
    std::string item_id;
    ItemOutcome outcome;
    // The identity the pre-move walk found, when it reached the item.
    std::optional<journal::IdentRec> observed = std::nullopt;
    // What sits at the Trash destination after a move, when it could be read.
    std::optional<journal::DestIdentity> dest_identity = std::nullopt;
    std::optional<journal::DestinationKind> destination_kind = std::nullopt;
    std::optional<allocation::FrozenObservation> allocation = std::nullopt;
    // The Trash destination's exact bytes, when the mover reported where the
    // item went; the outcome carries only their display text.
    std::optional<std::string> dest_path = std::nullopt;
};

// Held while one item is processed and its outcome recorded; dropping it
// tells whoever watches the item (the running mutation's watchdog) that the
// item is done.
class ItemGuard {
public:
    virtual ~ItemGuard() = default;
    // The item's step, its outcome record included, has returned: true when
    // the watchdog's deadline had passed first, so that the caller was
    // already told the item timed out.
    virtual bool finish_step() noexcept { return false; }
};

class Journal {
public:
    virtual ~Journal() = default;
    // A guard for the next item, or none when nothing watches the run.
    virtual std::unique_ptr<ItemGuard> item_guard() = 0;
    // Durably journals the start of the operation and its whole plan.
    virtual journal::IoResult begin(const std::vector<JournalPlanItem>& items) = 0;
    // Journals the outcome of one item.
    virtual journal::IoResult record(const JournalEntry& entry) = 0;
    // Journals the end of the operation.
    virtual journal::IoResult finish() = 0;
};

}  // namespace mvengine::execute
