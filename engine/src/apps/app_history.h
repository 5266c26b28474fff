// The store of known applications: which applications the engine has seen
// installed, so that once one has gone its leftovers can be recognised as
// belonging to an application that really was here.
//
// The memory is one small JSON document, "known-apps.json", in the directory
// "apps" of the engine's data folder. Every installed-applications listing
// and leftovers search observes its inventory against it: applications
// installed now are recorded as installed, those recorded earlier and absent
// now move to the removed list, and the caller gets the removed list with an
// outcome that says what became of the document. An observation never fails:
// a document that cannot be trusted is never read or replaced, and a write
// whose durability is unknown is remembered in the lifecycle domain's storage
// lane of the directory, which then refuses every later write.
//
// The store (`load_in`, `valid`, `plain`, `dedup`, `advance`) is in
// app_history.cpp; the writer that opens the directory chain, locks the
// directory and replaces the document durably is in app_history_writer.cpp.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "MVEngine/Applications.h"
#include "apps/leftovers.h"
#include "common/blake3_hash.h"
#include "common/poisonable_mutex.h"
#include "lifecycle/lifecycle.h"
#include "platform/descriptors.h"

namespace mvengine::app_history {

// The directory chain below the account's home; the last two are ours and
// must be the user's alone.
inline constexpr std::array<std::string_view, 4> historyChain = {".local", "share", "Morvane", "apps"};
inline constexpr std::string_view documentName = "known-apps.json";
inline constexpr std::string_view tempPrefix = ".known-apps-";
inline constexpr std::string_view tempSuffix = ".tmp";
inline constexpr std::size_t maxDocumentBytes = 1'048'576;
inline constexpr std::size_t maxRecords = 2000;
inline constexpr std::size_t maxPlainBytes = 512;
inline constexpr std::uint32_t storeVersion = 1;

struct Record {
    std::string bundle_id;
    std::string name;
    bool operator==(const Record&) const = default;
};

struct Store {
    std::uint32_t version = storeVersion;
    std::vector<Record> installed;  // inventory order
    std::vector<Record> removed;    // oldest first
    bool operator==(const Store&) const = default;
};

struct Missing {};
struct Invalid {};
struct Unreadable {};
using Loaded = std::variant<Missing, Invalid, Unreadable, Store>;

// Reads "known-apps.json" in the open history directory `dirfd`. A file that
// is not the user's own private regular file with one link is `Unreadable`
// and never read.
Loaded load_in(int dirfd);
// Version 1, at most 2000 records a list, every string plain.
bool valid(const Store& store);
// 1 to 512 bytes of UTF-8 without U+0000, "/" or "\".
bool plain(std::string_view text);
// The first record of each folded bundle identifier, in order.
std::vector<Record> dedup(std::vector<Record> records);
// The next document from the previous one (none when missing or invalid) and
// the current, complete inventory.
Store advance(const std::optional<Store>& previous, const leftovers::AppInventory& inventory);
// The compact JSON of `store`, keys in the document's order.
std::string serialise(const Store& store);
// The document in `bytes`, or nothing when it is not a valid store.
std::optional<Store> parse(std::string_view bytes);

// ---------------------------------------------------------------------------
// Observations

// What became of the document; the interface's persistence facts without
// `pending`.
enum class HistoryOutcome : std::uint8_t {
    ReadOnly,
    Unchanged,
    Durable,
    NotWritten,
    WriteUncertain,
    CleanupUncertain,
    NamespaceUncertain,
};
AppHistoryPersistenceFact fact_of(HistoryOutcome outcome) noexcept;
// The outcomes after which nobody knows what is on disk.
bool durability_unknown(HistoryOutcome outcome) noexcept;

// What "known-apps.json" was before a write, to notice another writer.
struct TargetMissing {
    bool operator==(const TargetMissing&) const = default;
};
struct TargetOversized {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_seconds = 0;
    std::int64_t mtime_nanoseconds = 0;
    std::int64_t size = 0;
    bool operator==(const TargetOversized&) const = default;
};
struct TargetContent {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    blake3_hash::Digest digest{};
    bool operator==(const TargetContent&) const = default;
};
using HistoryPreviousTarget = std::variant<TargetMissing, TargetOversized, TargetContent>;

// Nothing when the document cannot be opened or is not the user's private
// file.
std::optional<HistoryPreviousTarget> previous_target(int dirfd);

// One write attempt, kept with its observation so that the descriptors of
// the directory and of the written file stay open while it lives.
struct HistoryWriteWitness {
    std::optional<lifecycle::DeviceInode> temp_identity;
    HistoryPreviousTarget previous;
    std::string temp_name;
    std::shared_ptr<platform::UniqueFd> directory;
    lifecycle::DeviceInode directory_identity;
    std::size_t payload_length = 0;
    blake3_hash::Digest payload_digest{};
    bool written = false;
    bool renamed = false;
    bool temp_removed = false;
    bool removal_flushed = false;
    std::shared_ptr<platform::UniqueFd> file;
    std::optional<lifecycle::DeviceInode> installed_identity;
};

struct HistoryObservation {
    std::vector<RemovedAppRecord> removed;
    std::shared_ptr<const HistoryWriteWitness> witness;
    HistoryOutcome outcome = HistoryOutcome::NotWritten;
};
using SharedObservation = std::shared_ptr<const HistoryObservation>;

// Where one observation context publishes its result: the first publication
// stays, a status query never waits behind one.
class HistoryStatusRecord {
public:
    SharedObservation publish(SharedObservation observation);
    // The stored observation (null before the first), or `Busy` while the
    // record is held by another thread or was left failed.
    EngineResult<SharedObservation> snapshot();
    // For tests: the record as a failed holder leaves it.
    void mark_failed() noexcept { mutex_.mark_failed(); }

private:
    PoisonableMutex mutex_;
    SharedObservation stored_;  // guarded by mutex_
};

// On whose behalf an observation runs. Only ordinary app observations (the
// listing and the leftovers search) may read or write the store; a claims
// computation that has not yet bound its inventory may not.
struct Ordinary {};
// A claims computation that was issued the right to record history but has
// not yet named the inventory it records (claims_history.h).
struct IssuedClaimsHistoryProof;
struct PendingClaims {
    std::shared_ptr<const IssuedClaimsHistoryProof> proof;
};
// A claims computation bound to one captured inventory: every write step
// validates the binding first (claims_history.h).
class ClaimsHistorySourceBinding;
struct BoundClaims {
    std::shared_ptr<ClaimsHistorySourceBinding> binding;
};
using HistoryPurpose = std::variant<Ordinary, PendingClaims, BoundClaims>;

// Whether a claims binding still holds; a binding that failed once never
// holds again.
bool binding_holds(ClaimsHistorySourceBinding& binding);

// Why the admission check refused a step.
enum class AdmissionRefusal : std::uint8_t { PermissionDenied, Interrupted };

struct OwnedHistoryContext {
    HistoryPurpose purpose;
    lifecycle::DomainPtr domain;
    // The observation's known-apps write, a child of the observation; the
    // writer enters it and holds it while it works.
    LifecycleReservation reservation;
    lifecycle::StopFlag stop;
    std::shared_ptr<HistoryStatusRecord> status;

    bool is_ordinary() const noexcept { return std::holds_alternative<Ordinary>(purpose); }
    // Whether the next write step may run: the purpose allows it, the
    // operation is still admitted and the stop flag is clear.
    std::expected<void, AdmissionRefusal> ordinary() const;
};

// Observes `inventory` against the store below `home` and publishes the
// result into the context's status record; for a purpose other than
// ordinary, touches nothing and publishes `NotWritten`.
SharedObservation observe_owned(const std::string& home, const leftovers::AppInventory& inventory,
                                const OwnedHistoryContext& context);
// The observation itself, for an ordinary context.
SharedObservation observe_owned_with_parent_sync(const std::string& home,
                                                 const leftovers::AppInventory& inventory,
                                                 const OwnedHistoryContext& context);

}  // namespace mvengine::app_history
