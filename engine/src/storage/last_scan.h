// The last-scan store: the record of the most recent completed scan, kept in
// the engine directory so the application can show it after a relaunch. It
// is display-only: nothing in it is an identifier any cleanup accepts.
//
// Three private files: the record "last-scan.json", the generation file
// "last-scan.generation" and the lock file "last-scan.lock". A monotonic
// generation decides which scan may write: admitting a new scan session
// advances it, so a writer of an older scan can never overwrite a newer one,
// and the new scan's writes never build on the old record. The old record
// stays until the new scan's first section write replaces it in one rename:
// a scan that never completes (cancelled, failed, given up) leaves the last
// completed one to be shown. A load shows a record of the stored generation
// or an earlier one of the same chain; a clear removes the record before it
// advances the generation, and a new chain starts only after the record is
// removed, so a record never outlives the clear or the chain that made it.
// An exclusive advisory lock on "last-scan.lock" keeps a second instance of
// the application out: loads and invalidations try it 20 times 5 ms apart,
// a section write tries it once and never waits.
//
// Only an engine built with recording on reads or writes any of it; for every
// other engine each operation here is a no-op. No failure of the store fails
// a section operation or a scan: a failed admission leaves the session
// unstamped, a failed write is dropped, a failed load reads as no record.
// While an invalidation has failed (the stored record may belong to a
// superseded scan) the state is untrusted: loads and writes do nothing until
// the next invalidation succeeds. A record or generation that cannot be
// read safely is left alone; an invalid record is removed only when the file
// is still the one read, and a record of a newer schema only by a clear.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

#include "MVEngine/LastScan.h"
#include "common/poisonable_mutex.h"
#include "storage/last_scan_sections.h"

namespace mvengine {

// The engine's memory of the last-scan record; one per engine, shared by its
// clones.
struct LastScanState {
    explicit LastScanState(bool recording);

    // Only the application's engine records; fixed at construction.
    const bool recording;
    // Set while an invalidation of the record has failed: loads report no
    // record and section writes write nothing.
    std::atomic<bool> untrusted{false};
    // Each session of a recording engine takes the next ticket.
    std::atomic<std::uint64_t> ticketCounter{0};
    // Serialises admitting and clearing within the process, file work
    // included.
    PoisonableMutex mutex;
    std::uint64_t admittedTicket = 0;  // guarded by mutex

    // How a lock wait pauses between its tries; tests replace it before use
    // so that they count pauses instead of sleeping.
    std::function<void(std::chrono::milliseconds)> pause;
    // 64 random bits for a generation chain that starts afresh; nothing when
    // the entropy source fails. Replaceable before use, as `pause`.
    std::function<std::optional<std::uint64_t>()> random_generation;
};

namespace last_scan {

inline constexpr std::string_view recordName = "last-scan.json";
inline constexpr std::string_view recordTempName = ".last-scan.json.tmp";
inline constexpr std::string_view generationName = "last-scan.generation";
inline constexpr std::string_view generationTempName = ".last-scan.generation.tmp";
inline constexpr std::string_view lockName = "last-scan.lock";

// Tries of the record lock: loads and invalidations wait a little for
// another instance; a section write never waits.
inline constexpr unsigned waitingTries = 20;
inline constexpr unsigned writeTries = 1;
inline constexpr std::chrono::milliseconds retryPause{5};

// What a scan session may write under: set at most once, when its ticket is
// admitted. A session without one never writes the record.
struct SessionStamp {
    std::uint64_t generation = 0;
    // Probed when the ticket was admitted.
    FullDiskAccessStatus fullDiskAccess = FullDiskAccessStatus::Unknown;

    bool operator==(const SessionStamp&) const = default;
};

// A write-once `SessionStamp`.
class StampCell {
public:
    // Sets the stamp when none is set yet; false otherwise.
    bool set(const SessionStamp& stamp);
    std::optional<SessionStamp> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<SessionStamp> stamp_;  // guarded by mutex_
};

// Why a clear or an invalidation did not succeed.
enum class StoreFailure : std::uint8_t {
    Busy,    // another instance held the record lock through every try
    Failed,  // anything else: home, directory, files, I/O
};

// The answers of `decode`.
struct DecodedNewerSchema {};
struct DecodedInvalid {};
using Decoded = std::variant<LastScanRecord, DecodedNewerSchema, DecodedInvalid>;

// Reads a complete "last-scan.json": a `schema_version` above 1 is a newer
// schema (whatever else the document holds); a valid record needs version 1,
// the expected generation, a completion time, at most 8 MiB of strings and
// every section's invariants (`is_valid`). Anything else is invalid. This is
// how a section write judges the record it would build on.
Decoded decode(std::string_view bytes, std::uint64_t expectedGeneration);

// As `decode`, but a record of any generation up to the stored one is
// valid: the last completed scan's record, kept while later scans that
// wrote nothing were admitted. This is how a load and an admission judge it.
Decoded decode_retained(std::string_view bytes, std::uint64_t storedGeneration);

// Judges a record that exceeded the read cap from its first bytes: false
// only when they open an object whose first key is "schema_version" with the
// unsigned value 0 or 1 (an optional "+", within 32 bits) followed by white
// space, "," or "}". Every other beginning may belong to a newer schema.
bool peek_oversize_schema(std::string_view prefix);

// Admits a session's ticket: unless a newer session or a clear has taken
// over (a ticket not above the admitted one), advances the generation. The
// last completed scan's record stays. The stamp to set on the session, or
// nothing.
std::optional<SessionStamp> admit(LastScanState& state, std::string_view home, std::uint64_t ticket);

// The stored record when it is valid for the stored generation or an
// earlier one of its chain.
std::optional<LastScanRecord> load(const LastScanState& state, std::string_view home);

// Retires every ticket issued so far, advances the generation and removes
// the record whatever its schema.
std::expected<void, StoreFailure> clear(LastScanState& state, std::string_view home);

// Removes the record, then writes the new generation (the stored one plus
// one, or a random one when none is stored, it is damaged, or it cannot be
// advanced). The record is removed always when `removing`; otherwise it is
// kept when it may belong to a newer schema, or when it is valid and the
// chain goes on. Sets the untrusted flag on failure and clears it on success.
std::expected<std::uint64_t, StoreFailure> invalidate(LastScanState& state, std::string_view home,
                                                      bool removing);

// Stores the facts and one section under `generation`, keeping the other
// sections of a valid stored record of that generation. Dropped silently
// when the lock is held, the generation is not the writer's, the stored
// record is of a newer schema, or anything fails.
void write_section(const LastScanState& state, std::string_view home, std::uint64_t generation,
                   const ScanFacts& facts, const SectionUpdate& update);

}  // namespace last_scan
}  // namespace mvengine
