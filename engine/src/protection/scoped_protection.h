// The deny list inside a pinned derived scope: how the sections refuse
// protected locations among the entries they walk and resolve.
//
// The account's home folder is resolved once from "/", one component at a
// time relative to open descriptors, following at most 40 symbolic links and
// recording every step with the identities met (`ValidatedHome`); "/" and the
// home stay open. Each scoped entry is then judged by the path-only
// `PureDenyPolicy` with two spellings of its path and, for each, evidence
// whether it lies in a real application bundle, found by resolving
// "Contents" folders inside the scope. Before and after every judgement the
// entry and the home are checked again: fully (the whole resolution is
// repeated and must match) on the first judgement in a folder and every
// 1,025th judgement in the same folder, by the identities of "/" and the
// home otherwise. Publication is wrapped the same way.
//
// Used by the claims and the standalone large-and-old operations, which
// build one protection for their pinned scope, and by their producers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/EngineError.h"
#include "common/poisonable_mutex.h"
#include "protection/protect.h"
#include "scan/derived_scope.h"

namespace mvengine::scoped_protection {

using derived_scope::BudgetRef;
using derived_scope::Check;
using derived_scope::LeasedFd;
using derived_scope::ObjectIdentity;
using derived_scope::PinnedScopeRef;
using derived_scope::RootObservationPartition;
using derived_scope::ScopedEntry;
using derived_scope::ScopedPath;
using derived_scope::SharedPath;
using protect::BundleEvidence;
using protect::PolicyVerdict;

// Bounds of a home resolution.
inline constexpr std::size_t maxHomeSteps = 256;
inline constexpr std::size_t maxHomeLinks = 40;
// Everything one resolution may keep.
inline constexpr std::uint64_t homeResolutionCharge = 3'538'944;
// Consecutive judgements in one folder between two full home validations.
inline constexpr std::uint32_t identityValidationsPerFull = 1024;

// One step of the home resolution.
struct HomeRecord {
    std::string name;
    std::optional<std::string> target;  // the link target, for a link
    ObjectIdentity parent_identity;      // of the directory the name was looked up in
    ObjectIdentity identity;             // of the link itself, or of the directory

    bool operator==(const HomeRecord&) const = default;
};

// The account's home folder, resolved component by component from "/".
struct ValidatedHome {
    std::vector<HomeRecord> records;
    LeasedFd home_descriptor;
    LeasedFd root_descriptor;
    SharedPath given_path;
    SharedPath resolved_path;  // real directory names only
    BudgetRef budget;
    std::array<derived_scope::RootAdmissionLease, 2> admissions;  // the home and "/"
    derived_scope::RetainedBytesLease charge;
    Check check;
    ObjectIdentity root_identity;
    ObjectIdentity home_identity;

    static EngineResult<ValidatedHome> capture(std::string_view homePath, const BudgetRef& budget,
                                               const Check& check);
    // Resolves the home again: the same identities, records and path, else
    // `StaleScan`.
    EngineResult<void> validate() const;
    // "/" and the home are still the objects captured.
    EngineResult<void> validate_identities() const;
    // The plain-name and ".." components of a path, in order.
    static std::vector<std::string_view> components(std::string_view path);
};

class ScopedProtection {
public:
    // Resolves and validates `homePath` (from the account database) inside
    // `scope`'s budget; `control` is checked after the scope's checkpoint.
    static EngineResult<std::shared_ptr<ScopedProtection>> create(PinnedScopeRef scope, std::string_view homePath,
                                                                  const Check& control);

    EngineResult<PolicyVerdict> classify(const ScopedEntry& entry) const;
    // For an entry whose observation the caller has just validated: the
    // entry is not re-checked, and the home counts as outside any folder.
    EngineResult<PolicyVerdict> classify_observed(const ScopedEntry& entry) const;
    EngineResult<PolicyVerdict> classify_with_partition(const ScopedEntry& entry,
                                                        const RootObservationPartition& partition) const;
    // Both: an entry just validated by the caller, judged with a partition.
    EngineResult<PolicyVerdict> classify_observed_with_partition(const ScopedEntry& entry,
                                                                 const RootObservationPartition& partition) const;

    // Whether `path` lies in a real application bundle: each component that
    // ends in ".app" is looked at as `base` joined with what follows
    // `prefix`, joined with "Contents".
    EngineResult<BundleEvidence> bundle_marker(std::string_view path, std::string_view prefix,
                                               std::string_view base,
                                               const RootObservationPartition* partition) const;

    // Whether a judgement of an entry in `directory` (nothing for an observed
    // judgement) needs the full home validation.
    EngineResult<bool> home_needs_full_validation(std::optional<std::string_view> directory) const;
    // Whether the home's identities were proven by the last judgement's
    // closing check, with no judgement begun since; taking it clears it.
    EngineResult<bool> take_home_proven() const;

    EngineResult<void> validate_publication(std::span<const ScopedPath> published) const;
    EngineResult<void> validate_publication_with_partition(std::span<const ScopedPath> published,
                                                           const RootObservationPartition& partition) const;
    // The home's path of real directory names, validated before and after.
    EngineResult<std::string> validated_home_coordinate() const;

    const ValidatedHome& home() const noexcept { return home_; }
    const PinnedScopeRef& scope() const noexcept { return scope_; }
    // For tests: how many judgements validated the home fully.
    std::uint64_t full_validations() const noexcept { return fullValidations_.load(std::memory_order_relaxed); }

    ScopedProtection(const ScopedProtection&) = delete;
    ScopedProtection& operator=(const ScopedProtection&) = delete;

private:
    ScopedProtection(ValidatedHome home, protect::PureDenyPolicy policy, PinnedScopeRef scope,
                     derived_scope::RetainedBytesLease charge, Check check);

    EngineResult<PolicyVerdict> classify_inner(const ScopedEntry& entry, const RootObservationPartition* partition,
                                               bool observed) const;
    EngineResult<void> validate_home(bool full) const;
    EngineResult<void> require_roots(std::span<const ScopedPath> published) const;

    ValidatedHome home_;
    protect::PureDenyPolicy policy_;
    PinnedScopeRef scope_;
    derived_scope::RetainedBytesLease charge_;
    Check check_;

    // When the next judgement needs the full home validation.
    struct HomeEpoch {
        std::optional<std::string> last_directory;
        std::uint32_t count = 0;
        // The last judgement ended by proving the home's identities.
        bool proven = false;
    };
    mutable PoisonableMutex epochMutex_;
    mutable HomeEpoch epoch_;
    mutable std::atomic<std::uint64_t> fullValidations_{0};
};

}  // namespace mvengine::scoped_protection
