// The duplicate search inside a pinned derived scope, for the claims: the
// finder's core walked over the frozen scope instead of the live file
// system, every byte read through scoped paths, and the first failure ending
// the search with an engine error instead of being counted. With its groups
// it hands back a `ScopePublication`: the proof that every file it reports
// lay inside the scope, unprotected and unchanged, which is checked again
// right before anything is published.
//
// It differs from the live finder in that it has no sample pass, reads the
// clone id from the open file in both passes (they must agree), leaves out
// any inode with names outside the scope (and says the result is
// incomplete), and charges every output byte to the scope's shared budget.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protection/scoped_protection.h"
#include "scan/derived_scope.h"
#include "search/duplicates.h"

namespace mvengine::duplicates {

inline constexpr std::uint64_t maxContributors = 250'000;
inline constexpr std::uint64_t maxOutputCharges = 8'192;
inline constexpr std::uint64_t outputUnit = 4096;

// The files a scoped search reports, kept provable until publication. Its
// output charges go back to the scope budget when it is dropped.
class ScopePublication {
public:
    // Builds the scope's protection over the validated home and checks an
    // empty publication.
    static EngineResult<ScopePublication> create(derived_scope::PinnedScopeRef scope, std::string_view home,
                                                 derived_scope::Check check);

    // An empty publication over this one's scope, protection and check: a
    // second search of one run proves its files against the home the run
    // has already captured, rather than capturing (and charging) it again.
    ScopePublication sharing_protection() const;

    // Adds regular files that are still neither protected nor uncertain and
    // lie under the scope's roots.
    EngineResult<void> accept_contributors(const std::vector<derived_scope::ScopedEntry>& entries);
    // Charges `bytes` of output, in whole 4096-byte units. The home is
    // validated first unless `homeValidated`: the caller validated it for
    // the same group moments ago and has read nothing from the disk since.
    EngineResult<void> reserve_output_bytes(std::uint64_t bytes, bool homeValidated = false);

    EngineResult<void> validate_publication() const;
    EngineResult<void> validate_physical_publication() const;
    EngineResult<void> validate_eligibility_last() const;

    const derived_scope::PinnedScopeRef& scope() const noexcept { return scope_; }
    const std::shared_ptr<scoped_protection::ScopedProtection>& protection() const noexcept { return protection_; }
    const derived_scope::Check& check() const noexcept { return check_; }
    std::size_t contributor_count() const noexcept { return entries_.size(); }

    ScopePublication(ScopePublication&&) noexcept = default;
    ScopePublication& operator=(ScopePublication&&) noexcept = default;

private:
    ScopePublication() = default;
    EngineResult<void> consult() const;

    std::vector<derived_scope::ScopedPath> paths_;
    std::vector<derived_scope::ScopedEntry> entries_;
    std::vector<derived_scope::RetainedBytesLease> charges_;
    derived_scope::PinnedScopeRef scope_;
    std::shared_ptr<scoped_protection::ScopedProtection> protection_;
    derived_scope::Check check_;
    std::uint64_t remainder_ = 0;
};

// The physical check before publication that every scoped search shares:
// each entry is still neither protected nor uncertain, each path lies under
// one of the scope's own pinned roots (the root object, not an equal path),
// and the paths still hold in the scope, checked between two validations of
// the home.
EngineResult<void> validate_published_entries(const scoped_protection::ScopedProtection& protection,
                                              const derived_scope::PinnedDerivedScope& scope,
                                              std::span<const derived_scope::ScopedEntry> entries,
                                              std::span<const derived_scope::ScopedPath> paths);

// The entries of one inode, sorted by path; never empty.
struct ScopedNode {
    std::vector<derived_scope::ScopedEntry> entries;
};

struct ScopedHash {
    std::optional<std::uint64_t> clone_id;
    blake3_hash::Digest digest{};
    bool whole = false;
};

struct ScopedReport {
    Report report;  // unreadable and changed counts stay 0: those end the search
    ScopePublication publication;
};

// Searches the publication's scope; any failure ends the search with its
// error and discards every partial group.
EngineResult<ScopedReport> find_with_publication(ScopePublication publication, const Config& config,
                                                 const CloneIds& cloneIds, Observer& observer,
                                                 const parallel::Spawner& spawn = parallel::default_spawner());

// Fingerprints (head and tail) or hashes (whole) one node's first entry.
EngineResult<ScopedHash> hash_scoped(const derived_scope::ScopedEntry& entry, std::uint64_t prefix,
                                     std::uint64_t chunk, bool full, const derived_scope::Check& check,
                                     const derived_scope::BudgetRef& budget, const CloneIds& cloneIds,
                                     std::atomic<std::uint64_t>& bytesRead, Observer& observer);

}  // namespace mvengine::duplicates
