// The large-and-old search inside a pinned derived scope: the producer of
// the claims computation and the whole search of the standalone large
// operation. It walks the scope's roots sparsely (small files never cost a
// system call), filters by size, date and kind, asks the metadata helper
// for last-use dates and content types in batches of descriptors of the
// walked files, and returns the matches with the scoped entries and prune
// witnesses that prove, just before publication, that nothing changed.
//
// Everything it keeps is charged to the scope budget through
// `ScopedStorage`. The first failure of a producer is kept in the sources'
// metadata acquisition slot, so every later metadata step of the same run
// fails with that same code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "search/large_old.h"
#include "search/producer_sources.h"

namespace mvengine::strict_large {

using producer_sources::SourcesRef;

inline constexpr std::uint64_t storageChunk = 32'768;
inline constexpr std::size_t maxStorageCharges = 1024;
inline constexpr std::size_t metadataBatch = 128;

// Memory of one search charged to the scope budget in whole 32 KiB chunks;
// every charge returns when the storage is dropped.
class ScopedStorage {
public:
    static EngineResult<ScopedStorage> create(const SourcesRef& sources);
    EngineResult<void> reserve(std::uint64_t bytes);

    ScopedStorage(ScopedStorage&&) noexcept = default;
    ScopedStorage& operator=(ScopedStorage&&) noexcept = default;

private:
    ScopedStorage() = default;

    derived_scope::BudgetRef budget_;
    derived_scope::RetainedBytesLease base_;
    std::vector<derived_scope::RetainedBytesLease> ledger_;
    std::uint64_t available_ = 0;
};

// The metadata facts of one file.
struct Attributes {
    std::optional<std::int64_t> last_used_secs;
    std::optional<std::string> content_type;
    bool known = false;
    bool operator==(const Attributes&) const = default;
};

class ScopedMetadataCache {
public:
    // The facts of 1 to 128 entries in order, or nothing when the helper's
    // answer cannot be used ("malformed"). A failed helper start or exit
    // leaves every entry unknown.
    static EngineResult<std::optional<std::vector<Attributes>>> query_batch(
        const SourcesRef& sources, std::span<const derived_scope::ScopedEntry> entries);
};

enum class MarkerState : std::uint8_t { NotRequested, Seen, NotSeen };

struct Counters {
    std::uint64_t excluded = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t roots_total = 0;
    std::uint64_t roots_without_readable = 0;
    std::uint64_t cloud_only = 0;
    std::uint64_t cloud_only_logical_bytes = 0;
    std::uint64_t omitted = 0;
    std::uint64_t examined = 0;
    std::uint64_t protected_entries = 0;
    std::uint64_t metadata_expected = 0;
    std::uint64_t metadata_examined = 0;
    std::uint64_t metadata_unknown = 0;
    std::uint64_t unopened_roots = 0;  // always 0 here: a root that cannot be opened fails the pin
    bool operator==(const Counters&) const = default;
};

struct ScopedLargeReport {
    std::vector<large_old::LargeOldItem> items;  // largest first
    Counters counters;
    bool complete = false;
    std::optional<OldScanState> scan_state;
    MarkerState marker = MarkerState::NotRequested;
    std::vector<derived_scope::ScopedEntry> entries;  // one per item, in item order
    std::vector<derived_scope::RetainedPruneWitness> witnesses;
    std::optional<ScopedStorage> candidate_storage;
    std::optional<ScopedStorage> witness_storage;
    SourcesRef sources;

    // Just before publishing: every prune witness still holds, every entry
    // is still unprotected and lies under the scope's own roots, and the
    // paths still hold in the scope.
    EngineResult<void> validate_physical_for_publication() const;
};

// Runs the search of `request`, which must ask what the sources' issued
// query asks. A walk stopped early (the deadline close, or the progress
// record's `cancelled`) is not an error: the report says how far it got.
EngineResult<ScopedLargeReport> detect_with_scope(const SourcesRef& sources, const large_old::Query& request);

}  // namespace mvengine::strict_large
