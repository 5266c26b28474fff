// The line format of the operation journal: the records that make the
// write-ahead record of every destructive operation (begin, plan, outcome,
// reconciled, end), their encoding as checksummed compact JSON lines, and
// the scan that reads a file image back.
//
// One line is the first 16 lower-case hexadecimal digits of the BLAKE3 hash
// of the JSON text, a TAB, the JSON object, and an LF. A line that fails any
// check is skipped and counted, never fatal; only a record of a newer schema
// version fails a read, so that an older engine never rewrites a journal it
// does not understand. Bytes after the last LF (a write cut short by a
// crash) are never parsed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "MVEngine/CleanupPlans.h"
#include "MVEngine/JournalHistory.h"
#include "scan/allocation.h"

namespace mvengine::journal {

// The schema version every record is written with.
inline constexpr std::uint32_t schemaVersion = 1;
// Planned items per plan record.
inline constexpr std::size_t planChunkItems = 128;
// The largest journal file that is read at all.
inline constexpr std::uint64_t maxJournalBytes = 64ull * 1024 * 1024;
inline constexpr std::size_t checksumLength = 16;

// A file identity as the journal stores it.
struct IdentRec {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::int64_t mtime_secs = 0;
    std::int64_t mtime_nsec = 0;
    std::uint64_t size = 0;

    bool operator==(const IdentRec&) const = default;
};

// What sits at the Trash destination after a move.
enum class DestinationKind : std::uint8_t { RegularFile, Directory, Symlink };

// What a read-only look after a crash found at an item's planned path.
enum class ReconState : std::uint8_t { InPlace, Missing, Replaced, Unverifiable };

// The birth time of an object, seconds and nanoseconds; 0 and 0 where the
// file system records none.
struct BirthTime {
    std::int64_t secs = 0;
    std::int64_t nsec = 0;

    bool operator==(const BirthTime&) const = default;
};

// The object at a Trash destination. The birth time tells it from a later
// object that was given the same inode number; records written before it
// was kept have none, and nothing of theirs can be proven the same object.
struct DestIdentity {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::optional<BirthTime> birth = std::nullopt;

    bool operator==(const DestIdentity&) const = default;
};

// How an Empty Trash run removes one planned item, journalled with the plan
// before anything is touched, so that the recovery after a crash can tell
// whether an object under the temporary name is the one the user confirmed
// (and finish its removal) or not (and give it its name back), and which
// ".trashinfo" record the removal may leave without its item. Plans written
// before it was kept have none.
struct EmptyingRec {
    // The temporary name the object has while it is being deleted, in the
    // folder that holds it.
    std::string name;
    // The rest of the listed identity: birth time and kind.
    BirthTime birth;
    bool folder = false;
    // The item's ".trashinfo" record when the run began; absent when it had
    // none.
    std::optional<DestIdentity> record = std::nullopt;

    bool operator==(const EmptyingRec&) const = default;
};

// One planned item. The path is kept as the stored hexadecimal text of its
// bytes, so that a path which is not UTF-8 survives; a text that does not
// decode leaves the item out when operations are projected.
struct PlanRec {
    std::string item;
    std::string path_hex;
    IdentRec planned;
    std::optional<std::uint64_t> bytes;
    // Items of a permanent delete only.
    std::optional<EmptyingRec> emptying = std::nullopt;

    bool operator==(const PlanRec&) const = default;
};

// An item outcome as stored: its tag and, for the two moved outcomes, the
// display text of the Trash destination.
struct OutcomeRec {
    std::string tag;
    std::optional<std::string> dest;

    bool operator==(const OutcomeRec&) const = default;
};

struct BeginBody {
    std::string op;
    std::uint32_t items = 0;
    OperationKind op_kind = OperationKind::Cleanup;

    bool operator==(const BeginBody&) const = default;
};

struct PlanBody {
    std::string op;
    std::vector<PlanRec> items;

    bool operator==(const PlanBody&) const = default;
};

struct OutcomeBody {
    std::string op;
    std::string item;
    OutcomeRec outcome;
    std::optional<IdentRec> observed = std::nullopt;
    std::optional<DestIdentity> dest_identity = std::nullopt;
    std::optional<DestinationKind> destination_kind = std::nullopt;
    std::optional<allocation::FrozenObservation> allocation = std::nullopt;
    // The exact bytes of the Trash destination, which the outcome's display
    // text loses when they are not UTF-8. Stored beside that text as the
    // hexadecimal text of the bytes; records written before it was kept have
    // none.
    std::optional<std::string> dest_path = std::nullopt;

    bool operator==(const OutcomeBody&) const = default;
};

struct ReconciledBody {
    std::string op;
    std::string item;
    ReconState state = ReconState::Unverifiable;

    bool operator==(const ReconciledBody&) const = default;
};

struct EndBody {
    std::string op;
    bool reconciled = false;

    bool operator==(const EndBody&) const = default;
};

using Body = std::variant<BeginBody, PlanBody, OutcomeBody, ReconciledBody, EndBody>;

// The operation id every body carries.
const std::string& op_of(const Body& body) noexcept;

// One record: the schema version, its sequence number, the time of its
// append (seconds since the epoch) and its body.
struct Rec {
    std::uint32_t v = schemaVersion;
    std::uint64_t seq = 0;
    std::uint64_t ts = 0;
    Body body;

    bool operator==(const Rec&) const = default;
};

// The stored texts of the enumerations.
std::string_view operation_kind_name(OperationKind kind) noexcept;
std::string_view recon_state_name(ReconState state) noexcept;
std::string_view destination_kind_name(DestinationKind kind) noexcept;

// The lower-case hexadecimal text of `bytes`, two digits a byte.
std::string hex(std::string_view bytes);
// The bytes of a hexadecimal text (either case); nothing for an odd length
// or a pair that is not two hexadecimal digits.
std::optional<std::string> unhex(std::string_view text);

// The 16-character checksum of `json`.
std::string checksum(std::string_view json);

// One complete line: checksum, TAB, compact JSON, LF. Cannot fail.
std::string encode(const Rec& record);

// An item outcome as stored, and back. Decoding answers nothing for an
// unknown tag and for a moved tag without a destination.
OutcomeRec outcome_rec(const ItemOutcome& outcome);
std::optional<ItemOutcome> decode_outcome(const OutcomeRec& stored);

// Where one accepted record lies in the image, its LF included.
struct LineSpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

struct Scan {
    std::vector<Rec> records;        // accepted, in file order
    std::vector<LineSpan> spans;     // one per accepted record
    std::uint64_t valid_end = 0;     // just past the last complete line
    std::uint64_t last_seq = 0;      // of the last accepted record, 0 when none
    std::uint64_t corrupt = 0;       // complete lines that were not accepted
};

struct UnsupportedVersion {};

// Reads a whole file image. Every complete line is either accepted or
// counted as corrupt; a corrupt line is kept where it is (the valid end lies
// past it), so that a damaged record stays available as evidence. Fails only
// when a line whose checksum matches carries a newer schema version.
std::expected<Scan, UnsupportedVersion> scan(std::string_view image);

}  // namespace mvengine::journal
