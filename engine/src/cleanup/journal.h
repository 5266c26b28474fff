// The durable operation journal of one account: "journal.jsonl" with its
// writer lock "journal.lock" in the journal folder of the engine's data
// folder.
//
// `DurableJournal` opens the files privately and under an exclusive advisory
// lock, cuts off a torn tail, appends records so that what the caller was
// told is durable really is on stable storage, lets the owner of a failed
// transaction finish or undo exactly the bytes it tried to write, and
// rewrites the file without chosen operations. On top of that sit the
// projection of records into operations, the reconciliation of operations a
// crash left open, retention and the clearing of History.
//
// The engine keeps at most one open journal, in its journal slot, and every
// call here runs under that slot's lock; the object holds no lock of its own
// besides the file lock.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cleanup/journal_format.h"
#include "common/blake3_hash.h"
#include "platform/descriptors.h"
#include "platform/errors.h"

namespace mvengine::journal {

inline constexpr std::string_view journalFileName = "journal.jsonl";
inline constexpr std::string_view lockFileName = "journal.lock";
inline constexpr std::string_view rewriteFileName = "journal.jsonl.tmp";

// Room kept free, per planned item, for the records the rest of an operation
// will write (its outcomes, or the reconciliation after a crash, and its
// end): an operation only begins when its whole life fits under the size
// limit, so the journal never grows past what can be read back.
inline constexpr std::uint64_t reservedBytesPerItem = 4096;

// Seconds since the Unix epoch for the ts of appended records.
using Clock = std::function<std::uint64_t()>;

// Whole seconds of the system time since the epoch; 0 before the epoch.
std::uint64_t system_clock();

// The failure of an append or of a retry: a system call's error, or one of
// the journal's own refusals (whose message says which).
struct IoError {
    std::string message;
    std::optional<platform::PlatformError> cause;
};
std::string describe(const IoError& error);
using IoResult = std::expected<void, IoError>;

// The failure of opening the journal and of its whole-file operations.
struct JournalError {
    enum class Kind : std::uint8_t { Io, Locked, Insecure, TooLarge, UnsupportedVersion };
    Kind kind = Kind::Io;
    // The I/O error's text for `Io`, the reason for `Insecure`.
    std::string detail;

    // The display text.
    std::string message() const;
};

// Retention: ended operations older than `max_age_secs`, and completed
// operations beyond the newest `max_completed`, are dropped at each open.
struct RetentionPolicy {
    std::optional<std::uint64_t> max_age_secs;
    std::optional<std::uint64_t> max_completed;
};

// An interrupted operation and what a look found for each of its items that
// had neither an outcome nor an earlier reconciliation, in plan order.
struct ReconciledOperation {
    std::string op;
    std::vector<std::pair<std::string, ReconState>> items;

    bool operator==(const ReconciledOperation&) const = default;
};

struct OpenReport {
    std::vector<ReconciledOperation> reconciled;
    std::uint64_t truncated_tail_bytes = 0;
    std::uint64_t corrupt_records = 0;
    std::uint64_t dropped_by_retention = 0;
};

// One planned item with what became of it.
struct ItemRecord {
    std::string item;
    std::string path;  // raw bytes
    IdentRec planned;
    std::optional<std::uint64_t> bytes;
    std::optional<ItemOutcome> outcome;
    std::optional<IdentRec> observed;
    std::optional<DestIdentity> dest_identity;
    std::optional<DestinationKind> destination_kind;
    std::optional<allocation::FrozenObservation> allocation;
    std::optional<ReconState> state;
    // The exact bytes of a moved outcome's destination, when recorded.
    std::optional<std::string> dest_path;
    // How a permanent delete removes the item, when its plan says.
    std::optional<EmptyingRec> emptying;

    bool operator==(const ItemRecord&) const = default;
};

// One operation folded from its records. Completed: an end that was not
// written by reconciliation. Interrupted: an end written by reconciliation.
// Without an end it is running, or was cut off and not reconciled yet.
struct OperationRecord {
    std::string op;
    OperationKind kind = OperationKind::Cleanup;
    std::uint64_t started = 0;
    std::optional<std::uint64_t> ended;
    bool reconciled = false;
    std::vector<ItemRecord> items;

    bool completed() const noexcept { return ended.has_value() && !reconciled; }
};

// An operation while it is being folded, with the lookup of its items.
struct OpAcc {
    OperationRecord record;
    std::unordered_map<std::string, std::size_t> index;
};

// Folds records into operations, in the order of their begin records.
// Records of unknown operations or items, undecodable outcome tags and
// undecodable paths are left out.
std::vector<OpAcc> project(const std::vector<Rec>& records);

class DurableJournal {
public:
    struct Opened {
        std::unique_ptr<DurableJournal> journal;
        OpenReport report;
    };

    // Opens the journal in `dir` (created owner-only when missing): checks
    // that the folder and files are private, takes the writer lock, cuts a
    // torn tail, reconciles interrupted operations and applies `retention`.
    // With `trash_home` (the account home), reconciliation also looks in the
    // Trash of each unfinished item's volume for what a cut-off move left
    // there, and finishes or undoes the removal of each item that a cut-off
    // Empty Trash was deleting (trash_bin_recovery.h); without it, it looks
    // at the planned paths only.
    static std::expected<Opened, JournalError> open(std::string_view dir, const RetentionPolicy& retention,
                                                    Clock clock = system_clock,
                                                    std::optional<std::string> trash_home = std::nullopt);

    ~DurableJournal();
    DurableJournal(const DurableJournal&) = delete;
    DurableJournal& operator=(const DurableJournal&) = delete;

    // Appends the bodies as records in one write; `durable` asks for a full
    // flush before success is reported. A failed write is undone; a flush or
    // undo that fails poisons the journal, which then refuses appends.
    IoResult append(const std::vector<Body>& bodies, bool durable);

    // A durable append that its owner can finish or undo later with
    // `retry_pending_commit` when it fails: the transaction is remembered
    // until it is confirmed. Records of the same operation written since the
    // durable boundary (its outcomes, written one by one as its items
    // finished) become the start of the transaction, so that a retry
    // commits them together with the new records.
    IoResult append_owned(const std::vector<Body>& bodies);

    // Finishes (or, when it began the operation, undoes) the pending owned
    // transaction of `op`, after proving that the file holds the durable
    // prefix it was built on followed only by a prefix of its own bytes.
    IoResult retry_pending_commit(std::string_view op);

    // An owned transaction was attempted and not confirmed.
    bool commit_pending() const noexcept { return pending_.has_value(); }
    // A write could not be made durable or undone; appends are refused until
    // a successful retry or a reopen.
    bool poisoned() const noexcept { return poisoned_; }

    // Rewrites the file without the records of `ops`. Lines that were not
    // accepted are kept as they are. Answers the number of ids given.
    std::expected<std::uint64_t, JournalError> drop_operations(const std::unordered_set<std::string>& ops);

    // Drops what `retention` selects; answers how many operations went.
    std::expected<std::uint64_t, JournalError> apply_retention(const RetentionPolicy& retention);
    // Drops every completed operation; running and interrupted ones stay.
    std::expected<std::uint64_t, JournalError> clear_completed();
    // The operations of the journal as written so far, in begin order.
    std::expected<std::vector<OperationRecord>, JournalError> operations();

private:
    struct PendingTransaction {
        std::string op;
        std::string bytes;
        std::uint64_t start_len = 0;
        std::uint64_t start_seq = 0;
        std::uint64_t record_count = 0;
        blake3_hash::Digest prefix_hash{};
        bool opens_operation = false;
    };

    DurableJournal(std::string dirPath, platform::UniqueFd dir, platform::UniqueFd lockFile,
                   platform::UniqueFd file, Clock clock);

    IoResult append_records(const std::vector<Body>& bodies, bool durable, bool owned);
    IoResult write_at_end(std::string_view bytes);
    IoResult flush_file();
    void move_durable_boundary();
    void note_tail(const std::vector<Body>& bodies, std::string_view bytes);

    struct Image {
        std::string bytes;
        Scan scan;
    };
    std::expected<Image, JournalError> read_written();

    std::expected<std::vector<ReconciledOperation>, JournalError> reconcile(const std::vector<Rec>& records);
    std::expected<std::uint64_t, JournalError> rewrite_without(const Image& image,
                                                               const std::unordered_set<std::string>& ops);

    std::string dir_path_;
    platform::UniqueFd dir_;
    platform::UniqueFd lock_file_;
    platform::UniqueFd file_;
    std::uint64_t written_len_ = 0;
    std::uint64_t next_seq_ = 1;
    std::uint64_t durable_len_ = 0;
    std::uint64_t durable_next_seq_ = 1;
    blake3_hash::Hasher written_hasher_;
    blake3_hash::Hasher durable_hasher_;
    std::optional<PendingTransaction> pending_;
    bool poisoned_ = false;
    // What was written since the durable boundary, and the operation that
    // every record of it belongs to (none when it mixes operations).
    std::string tail_bytes_;
    std::optional<std::string> tail_owner_;
    Clock clock_;
    // The account home whose Trash reconciliation looks into; none: no look.
    std::optional<std::string> trash_home_;
};

}  // namespace mvengine::journal
