// Derived scopes: the census of directory listings, the root observation
// partition, the validations a section runs right before it publishes, and
// prune witnesses.
#include <algorithm>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "common/checked_arithmetic.h"
#include "common/engine_failure.h"
#include "platform/directory.h"
#include "platform/opens.h"
#include "scan/derived_scope.h"
#include "scan/derived_scope_folders.h"

namespace mvengine::derived_scope {

using platform::PlatformErrorKind;

namespace {

using failure::fail;

// Charged per slot of capacity, not per member; the bytes of the names are charged separately in
// push_named.
constexpr std::uint64_t censusSlotCharge = 64;
constexpr std::uint64_t censusShareCharge = 56;
constexpr std::uint64_t snapshotPathCharge = 24;
constexpr std::uint64_t snapshotAbsenceCharge = 32;
// Keeps the charge of validate_absences within 64 bits: (2^59 - 1) * 32 is 2^64 - 32, while one
// more absence would wrap to 0.
constexpr std::uint64_t maxSnapshotAbsences = (std::uint64_t{1} << 59) - 1;
// The reader buffer of one re-listing.
constexpr std::uint64_t relistingCharge = 65'536;

// The listings are sorted by this order and census_current searches them by it. Changing one
// without the other breaks the binary search.
bool names_less(const CensusMember& left, const CensusMember& right) { return left.name < right.name; }

// A status read of a node's name still shows the node as recorded.
EngineResult<void> observation_matches(const Lineage& node, const platform::Stat& status) {
    // The facts are derived afresh from the status and compared whole, together with the kind. An
    // object that kept its identity but changed in a recorded fact is therefore stale too.
    auto facts = ScopedFacts::from_status(status);
    if (!facts) return fail(facts.error());
    const ScopedFacts& recorded = node.facts;
    if (facts->device != recorded.device || facts->inode != recorded.inode ||
        facts->identity != recorded.identity || scoped_kind(status) != node.kind || !(*facts == recorded)) {
        return fail(EngineError::StaleScan);
    }
    return {};
}

// `validate_observation_current` of a node that is not a root, read through
// its parent folder already opened and proven.
EngineResult<void> observation_current_in(const ScopedPath& path, int folder, const Check& control) {
    // The descriptor must be that of the node's own parent, because only the last name is read
    // through it. The checks run on both sides of the system call so that a stop is noticed before
    // and after it.
    if (auto passed = path.run_checks(control); !passed) return passed;
    auto status = platform::metadata_at(folder, path.lineage->name());
    if (!status) return fail(io_error(status.error()));
    if (auto valid = observation_matches(*path.lineage, *status); !valid) return valid;
    return path.run_checks(control);
}

// Evidence whose root a partition holds is not re-checked path by path: the
// partition itself proves the root is still unreachable.
struct PartitionView {
    const PinnedDerivedScope& scope;
    const RootObservationPartition* partition;

    // False without a partition and for a root that is not in this scope, so in both cases the
    // caller goes on to check the evidence itself.
    bool records(const PinnedRoot* root) const noexcept {
        if (partition == nullptr) return false;
        const auto index = scope.root_index(root);
        return index && partition->entry_for(*index).has_value();
    }
};

}  // namespace

// Census

EngineResult<CensusTicket> CensusStorage::prepare_next() {
    // Call before each push_named: it reserves the node unit and makes sure a slot is free, so
    // that the push does not reallocate. The ticket carries the unit to push_named.
    auto node = budget_->reserve_node(NodeKind::CensusMember);
    if (!node) return fail(node.error());
    if (members_.size() >= slots_) {
        // Capacity starts at 4 and then doubles: 4, 8, 16.
        const std::uint64_t capacity = std::max<std::uint64_t>(4, members_.size() * 2);
        const auto bytes = checked::multiply(capacity, censusSlotCharge);
        if (!bytes || !checked::add(charge_.amount(), *bytes)) return fail(EngineError::ResourceLimit);
        // The new buffer is charged in full before the old one is refunded, because both exist
        // while the members move. Growing from 4 to 8 slots holds 256 + 512 = 768 bytes for a
        // moment, then 512.
        auto extra = budget_->reserve_retained_bytes(*bytes);
        if (!extra) return fail(extra.error());
        try {
            members_.reserve(static_cast<std::size_t>(capacity));
        } catch (const std::exception&) {
            // The extra charge is dropped on this return, and the slot count still describes the
            // old buffer.
            return fail(EngineError::ResourceLimit);
        }
        charge_.absorb(std::move(*extra));
        // Uses the old slot count, so it has to come before the assignment below.
        charge_.give_back(slots_ * censusSlotCharge);
        slots_ = capacity;
    }
    return CensusTicket{std::move(*node)};
}

static_assert(sizeof(CensusMember) <= censusSlotCharge, "a member slot costs no more than it is charged");

// Uses up a ticket from prepare_next, which has already paid for the slot. Only the name's bytes
// are reserved here, and the size is read before the string is moved into the member.
EngineResult<void> CensusStorage::push_named(std::string name, const ObjectIdentity& identity, CensusTicket ticket) {
    // Tested first so that absorbing the new charge cannot overflow the total.
    if (!checked::add(charge_.amount(), name.size())) return fail(EngineError::ResourceLimit);
    auto bytes = budget_->reserve_retained_bytes(name.size());
    if (!bytes) return fail(bytes.error());
    charge_.absorb(std::move(*bytes));
    members_.push_back(CensusMember{std::move(name), identity});
    nodes_.absorb(std::move(ticket.node));
    return {};
}

// Claims the listing of a directory. A null result means that this is the first listing and it is
// now marked as running; a non-null result is the finished census that the new listing has to
// match.
EngineResult<std::shared_ptr<const CensusStorage>> PinnedDerivedScope::begin_directory_census(
    const Lineage& node) {
    if (!node.directory) return fail(EngineError::InvalidQuery);
    const DirectoryCensus& directory = *node.directory;
    auto guard = directory.observation_mutex.lock();
    if (directory.observation_mutex.failed()) return fail(EngineError::StaleScan);
    if (std::holds_alternative<observation::NotStarted>(directory.observation)) {
        directory.observation = observation::InProgress{};
        return std::shared_ptr<const CensusStorage>();
    }
    if (const auto* complete = std::get_if<observation::Complete>(&directory.observation)) return complete->census;
    // Two listings of one directory at once in one scope.
    return fail(EngineError::StaleScan);
}

// Turns a finished listing into evidence. The first listing of a directory is stored as its
// census, a later one is only compared with it. If the first one fails here, the directory stays
// marked as running and later validation rejects it.
EngineResult<void> PinnedDerivedScope::finish_directory_census(CensusStorage storage, const ScopedEntry& directory,
                                                               const std::shared_ptr<const CensusStorage>& earlier) {
    std::vector<CensusMember>& members = storage.members_;
    // Both branches give ascending names; up to 20 members are sorted in place by swapping
    // neighbours. The sorting has to come before the steps below, which all rely on the order.
    if (members.size() > 20) {
        std::sort(members.begin(), members.end(), names_less);
    } else {
        for (std::size_t i = 1; i < members.size(); ++i) {
            for (std::size_t j = i; j > 0 && names_less(members[j], members[j - 1]); --j) {
                std::swap(members[j], members[j - 1]);
            }
        }
    }
    const auto repeated = std::adjacent_find(members.begin(), members.end(),
                                             [](const CensusMember& a, const CensusMember& b) { return a.name == b.name; });
    // A name met twice: the directory changed while it was listed.
    if (repeated != members.end()) return fail(EngineError::StaleScan);

    // Both lists are sorted without repeats, so comparing them position by position is enough. The
    // new storage and its charges are dropped; the earlier census remains the evidence.
    if (earlier) {
        const std::vector<CensusMember>& before = earlier->members();
        if (before.size() != members.size()) return fail(EngineError::StaleScan);
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (before[i].name != members[i].name || before[i].identity != members[i].identity) {
                return fail(EngineError::StaleScan);
            }
        }
        return {};
    }

    // Kept until the scope is released: the slots the doubling left empty
    // are given back first.
    members.shrink_to_fit();
    // Shrinking is only a request, so the refund follows the capacity really left. With 5 members
    // in 8 slots and a buffer shrunk to 5, 3 * 64 = 192 bytes go back.
    if (storage.slots_ > members.capacity()) {
        storage.charge_.give_back((storage.slots_ - members.capacity()) * censusSlotCharge);
        storage.slots_ = members.capacity();
    }
    if (!checked::add(storage.charge_.amount(), censusShareCharge)) return fail(EngineError::ResourceLimit);
    auto share = storage.budget_->reserve_retained_bytes(censusShareCharge);
    if (!share) return fail(share.error());
    storage.charge_.absorb(std::move(*share));
    if (!directory.path.lineage->directory) return fail(EngineError::StaleScan);
    const DirectoryCensus& node = *directory.path.lineage->directory;
    auto guard = node.observation_mutex.lock();
    // Only a listing opened by begin_directory_census can be completed, and only once.
    if (node.observation_mutex.failed() || !std::holds_alternative<observation::InProgress>(node.observation)) {
        return fail(EngineError::StaleScan);
    }
    // The census is immutable from here on, so readers copy the pointer under the mutex and read
    // the members without it.
    node.observation = observation::Complete{std::make_shared<const CensusStorage>(std::move(storage))};
    return {};
}

// Root observation partition

std::optional<PlatformErrorKind> RootObservationPartition::entry_for(std::uint64_t rootIndex) const {
    // No value means that the root could be opened when the partition was observed.
    for (const auto& [index, kind] : entries) {
        if (index == rootIndex) return kind;
    }
    return std::nullopt;
}

// Tries to open each root and notes the index and error kind of those that are inaccessible. Any
// other failure ends the observation, so an entry stands for one specific kind of unreachability.
EngineResult<RootObservationPartition> RootObservationPartition::observe(const PinnedScopeRef& scope,
                                                                         const Check& control) {
    if (!scope) return fail(EngineError::InvalidQuery);
    RootObservationPartition partition;
    // Entries are plain indexes into this scope's roots. The reference lets
    // validate_roots_with_partition turn away a partition of another scope.
    partition.scope = scope;
    for (std::size_t i = 0; i < scope->roots.size(); ++i) {
        if (auto passed = scope->run_checks(control); !passed) return fail(passed.error());
        // Reserved anew for each root, so the need does not grow with their number. Declared
        // before the opened descriptor, the slots are returned after it is closed.
        auto slots = scope->budget->reserve_fds(2);
        if (!slots) return fail(slots.error());
        auto opened = ScopeRoot::observation_open(scope->roots[i]->root, scope->budget);
        if (opened) continue;
        if (const auto* inaccessible = std::get_if<root_observation::Inaccessible>(&opened.error())) {
            partition.entries.emplace_back(i, inaccessible->kind);
        } else if (const auto* failed = std::get_if<root_observation::Failed>(&opened.error())) {
            return fail(failed->error);
        } else {
            return fail(EngineError::StaleScan);
        }
    }
    return partition;
}

// Repeats the observation and demands the same outcome for each root: reachable ones must still
// open, recorded ones must still fail with the same kind. Either direction of change makes the
// scan stale.
EngineResult<void> RootObservationPartition::validate(const Check& control) const {
    if (!scope) return fail(EngineError::InvalidQuery);
    for (std::size_t i = 0; i < scope->roots.size(); ++i) {
        const PinnedRoot& root = *scope->roots[i];
        if (auto passed = scope->run_checks(control); !passed) return passed;
        auto slots = scope->budget->reserve_fds(2);
        if (!slots) return fail(slots.error());
        const std::optional<PlatformErrorKind> recorded = entry_for(i);
        auto opened = ScopeRoot::observation_open(root.root, scope->budget);
        if (!opened) {
            const auto* inaccessible = std::get_if<root_observation::Inaccessible>(&opened.error());
            // Either a root that used to open no longer does, or a recorded one now fails in a way
            // that is not inaccessibility. A concrete error is passed on; otherwise the scan
            // counts as stale.
            if (!recorded || inaccessible == nullptr) {
                const auto* failed = std::get_if<root_observation::Failed>(&opened.error());
                return fail(failed != nullptr ? failed->error : EngineError::StaleScan);
            }
            // Still unreachable, but for another reason: the root changed.
            if (inaccessible->kind != *recorded) return fail(EngineError::StaleScan);
        } else {
            // Only the fact that it opened matters here, so the descriptor is closed before the
            // next steps.
            opened->reset();
            // A root that was unreachable became reachable.
            if (recorded) return fail(EngineError::StaleScan);
        }
        // Done for recorded roots as well: the held descriptor can be asked for its identity even
        // when the path cannot be opened.
        auto pinned = platform::metadata(root.descriptor.get());
        if (!pinned) return fail(io_error(pinned.error()));
        if (pinned->identity() != root.root.identity) return fail(EngineError::StaleScan);
        if (auto passed = scope->run_checks(control); !passed) return passed;
    }
    return {};
}

// Validations

bool PinnedDerivedScope::partition_records(const RootObservationPartition* partition,
                                           const PinnedRoot* root) const noexcept {
    return PartitionView{*this, partition}.records(root);
}

// Proves the partition first, then each root it does not hold, then the exclusions. The other
// validations run this at their start and again at their end, so that their own reads lie between
// two proofs of the roots.
EngineResult<void> PinnedDerivedScope::validate_roots_with_partition(const RootObservationPartition* partition,
                                                                     const Check& control) const {
    if (partition != nullptr) {
        // Must be the very same scope object, since the entries are indexes into its roots.
        if (partition->scope.get() != this) return fail(EngineError::InvalidQuery);
        if (auto valid = partition->validate(control); !valid) return valid;
    }
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // The partition's own validation has just proven this root unreachable; opening it again
        // here would only fail.
        if (partition != nullptr && partition->entry_for(i)) continue;
        const PinnedRoot& root = *roots[i];
        if (auto passed = run_checks(control); !passed) return passed;
        auto slots = budget->reserve_fds(2);
        if (!slots) return fail(slots.error());
        auto opened = ScopeRoot::observation_open(root.root, budget);
        if (!opened) {
            const auto* failed = std::get_if<root_observation::Failed>(&opened.error());
            return fail(failed != nullptr ? failed->error : EngineError::StaleScan);
        }
        // Read from the newly opened descriptor, not the pinned one. The pinned one would keep
        // showing the old object after another directory had taken over the path.
        auto status = platform::metadata(opened->get());
        if (!status) return fail(io_error(status.error()));
        if (status->identity() != root.root.identity) return fail(EngineError::StaleScan);
        if (auto passed = run_checks(control); !passed) return passed;
    }
    // The exclusions decided what was left out of the scan, so they have to hold just as the roots
    // do.
    for (const scan_scope::Exclusion& exclusion : exclusions) {
        if (auto passed = run_checks(control); !passed) return passed;
        auto slots = budget->reserve_fds(2);
        if (!slots) return fail(slots.error());
        if (auto valid = exclusion.validate_typed(); !valid) return valid;
        if (auto passed = run_checks(control); !passed) return passed;
    }
    return {};
}

namespace {

// A folder's census checked against a fresh listing of it. `children` are
// the folder's own nodes of the index, sorted by name: each is proven
// current from the status read for its name in this listing (the one read
// the census needs), instead of by a second read of the same name.
EngineResult<void> census_current(const PinnedDerivedScope& scope, const ScopedPath& path,
                                  std::span<const LineageRef> children, const Check& control) {
    const auto run_checks = [&](const Check& checks) { return scope.run_checks(checks); };
    const BudgetRef& budget = scope.budget;
    if (auto passed = run_checks(control); !passed) return passed;
    std::shared_ptr<const CensusStorage> census;
    {
        // Nothing to prove for a node without directory state, nor below for a directory that was
        // not listed: both count as success. validate_observed_with_partition can therefore call
        // this for files too.
        if (!path.lineage->directory) return {};
        const DirectoryCensus& node = *path.lineage->directory;
        auto guard = node.observation_mutex.lock();
        if (node.observation_mutex.failed()) return fail(EngineError::StaleScan);
        if (std::holds_alternative<observation::NotStarted>(node.observation)) return {};
        const auto* complete = std::get_if<observation::Complete>(&node.observation);
        // A listing still running, or abandoned by an error.
        if (complete == nullptr) return fail(EngineError::StaleScan);
        // Only the pointer is taken under the mutex. The listing below can be slow and runs
        // without holding it.
        census = complete->census;
    }
    // Run before and after the listing, so that a folder replaced or altered while it is being
    // read does not pass.
    const auto current = [&]() -> EngineResult<void> {
        if (auto valid = path.validate_observation_current(control); !valid) return valid;
        if (path.lineage->facts.dataless) return fail(EngineError::StaleScan);
        return {};
    };
    if (auto valid = current(); !valid) return valid;

    const std::vector<CensusMember>& members = census->members();
    auto reader = budget->reserve_retained_bytes(relistingCharge);
    if (!reader) return fail(reader.error());
    // One bit per member, rounded up to bytes: 9 members need (9 + 7) / 8 = 2.
    auto bitmapCharge = budget->reserve_retained_bytes((members.size() + 7) / 8);
    if (!bitmapCharge) return fail(bitmapCharge.error());
    std::vector<bool> seen(members.size(), false);

    auto admitted = path.directory_admission(control);
    if (!admitted) return fail(admitted.error());
    auto* opened = std::get_if<admission::Opened>(&*admitted);
    // The folder could be listed when its census was taken, so a refusal now is a change and not
    // an answer.
    if (opened == nullptr) return fail(EngineError::StaleScan);
    // Taken out before the stream is created, so that the stream is destroyed first and the slot
    // returned after it.
    FdLease slot = std::move(opened->directory.lease);
    auto directory = platform::Directory::create(std::move(opened->directory.fd));
    if (!directory) return fail(io_error(directory.error()));

    std::size_t count = 0;
    std::size_t provenChildren = 0;
    while (true) {
        if (auto passed = run_checks(control); !passed) return passed;
        auto entry = directory->next_entry();
        if (!entry) return fail(io_error(entry.error()));
        if (!entry->has_value()) break;
        const std::string& name = (*entry)->name;
        if (auto passed = run_checks(control); !passed) return passed;
        const auto found = std::lower_bound(members.begin(), members.end(), name,
                                            [](const CensusMember& member, const std::string& wanted) {
                                                return member.name < wanted;
                                            });
        // A name that the census does not hold: something was added to the folder.
        if (found == members.end() || found->name != name) return fail(EngineError::StaleScan);
        const auto index = static_cast<std::size_t>(found - members.begin());
        if (seen[index]) return fail(EngineError::StaleScan);
        // Read through the descriptor of this very listing, so name and status come from the same
        // folder.
        auto status = platform::metadata_at(directory->fd(), name);
        if (!status) return fail(io_error(status.error()));
        if (auto passed = run_checks(control); !passed) return passed;
        if (status->identity() != found->identity) return fail(EngineError::StaleScan);
        // The search needs the children sorted by name, as the snapshot order provides. A member
        // without a node in the index is normal; only its identity is compared.
        const auto child = std::lower_bound(
            children.begin(), children.end(), name,
            [](const LineageRef& node, const std::string& wanted) { return node->name() < wanted; });
        if (child != children.end() && (*child)->name() == name) {
            // Stricter than the identity test above: a node of the index must match in all its
            // recorded facts.
            if (auto valid = observation_matches(**child, *status); !valid) return valid;
            ++provenChildren;
        }
        seen[index] = true;
        ++count;
    }
    // Unknown and repeated names have already failed, so equal counts mean that each member was
    // met. With 3 members and 2 names listed, one was removed.
    if (count != members.size()) return fail(EngineError::StaleScan);
    // A node of the index whose name the listing no longer shows.
    if (provenChildren != children.size()) return fail(EngineError::StaleScan);
    if (auto valid = current(); !valid) return valid;
    return run_checks(control);
}

}  // namespace

// Checks one folder's listing on its own. With no children passed, the recorded facts of its nodes
// are not compared, only the identities in the census.
EngineResult<void> PinnedDerivedScope::validate_census(const ScopedPath& path, const Check& control) const {
    return census_current(*this, path, {}, control);
}

// Proves that each name recorded as absent is still absent. The witnesses are copied under the
// mutex and checked without it, as the checks open folders.
EngineResult<void> PinnedDerivedScope::validate_absences(const RootObservationPartition* partition,
                                                         const Check& control) const {
    struct Copied {
        ScopedPath parent;
        std::string name;
    };
    // The size is read first so that charging and allocating happen outside the mutex. If
    // witnesses are added in between, the second lock notices it and the validation fails; so the
    // copy stays within the reserved space.
    std::size_t size = 0;
    {
        auto guard = absencesMutex_.lock();
        if (absencesMutex_.failed()) return fail(EngineError::StaleScan);
        size = absences_.size();
    }
    if (size > maxSnapshotAbsences) return fail(EngineError::ResourceLimit);
    auto charge = budget->reserve_retained_bytes(size * snapshotAbsenceCharge);
    if (!charge) return fail(charge.error());
    std::vector<Copied> snapshot;
    try {
        snapshot.reserve(size);
    } catch (const std::exception&) {
        return fail(EngineError::ResourceLimit);
    }
    {
        auto guard = absencesMutex_.lock();
        if (absencesMutex_.failed() || absences_.size() > size) return fail(EngineError::StaleScan);
        for (const auto& [key, witness] : absences_) snapshot.push_back(Copied{witness.parent, witness.name});
    }

    const PartitionView view{*this, partition};
    for (const Copied& witness : snapshot) {
        if (view.records(witness.parent.root.get())) continue;
        if (auto passed = run_checks(control); !passed) return passed;
        // The parent folder itself must still open. If it has become unreadable, the absence can
        // no longer be proven and the witness fails.
        auto admitted = witness.parent.directory_admission(control);
        if (!admitted) return fail(admitted.error());
        const auto* opened = std::get_if<admission::Opened>(&*admitted);
        if (opened == nullptr) return fail(EngineError::StaleScan);
        auto status = platform::metadata_at(opened->directory.get(), witness.name);
        // Only NotFound proves the absence. A status means that the name has appeared, and another
        // error, such as permission denied, leaves the question open.
        if (status || status.error().kind() != PlatformErrorKind::NotFound) return fail(EngineError::StaleScan);
        if (auto passed = run_checks(control); !passed) return passed;
    }
    return {};
}

// Proves what the scope has observed, in this order: roots, nodes of the path index, directory
// listings, absences, roots again. The index is copied first and then sorted, so that nodes of one
// folder can share the work.
EngineResult<void> PinnedDerivedScope::validate_observed_with_partition(const RootObservationPartition* partition,
                                                                        const Check& control) const {
    if (auto valid = validate_roots_with_partition(partition, control); !valid) return valid;
    // Deferred to the full validation that follows (see DeferredObservation).
    if (observationDeferrals_.load(std::memory_order_acquire) > 0) return {};

    std::size_t size = 0;
    {
        auto guard = indexMutex_.lock();
        if (indexMutex_.failed()) return fail(EngineError::StaleScan);
        size = pathIndex_.size();
    }
    const auto bytes = checked::multiply(size, snapshotPathCharge);
    if (!bytes) return fail(EngineError::ResourceLimit);
    auto charge = budget->reserve_retained_bytes(*bytes);
    if (!charge) return fail(charge.error());
    // The nodes alone: each knows its root, and a path is made of a node,
    // its root and the budget only while it is checked.
    std::vector<LineageRef> snapshot;
    // Reserving the whole size here means that the copy under the mutex does not allocate.
    try {
        snapshot.reserve(size);
    } catch (const std::exception&) {
        return fail(EngineError::ResourceLimit);
    }
    {
        auto guard = indexMutex_.lock();
        // Grown since it was sized: fail rather than chase a moving index.
        if (indexMutex_.failed() || pathIndex_.size() > size) return fail(EngineError::StaleScan);
        for (const LineageRef& node : pathIndex_) snapshot.push_back(node);
    }
    const auto path_of = [this](const LineageRef& node) {
        return ScopedPath{roots[node->root_index], node, budget};
    };

    const PartitionView view{*this, partition};
    // Names of one folder are checked through that folder opened once: the
    // folder's way from the root is proven as each name's own check would
    // prove it, then every name is read relative to it. One proof per folder
    // instead of one per name keeps a pass over a large scope linear in its
    // names rather than in names times depth.
    const auto order = [](const Lineage& a, const Lineage& b) {
        // Sorts by parent folder, then root, then name, which puts the nodes of one folder side by
        // side. The name order within a group is what census_current searches by. std::less is
        // used because plain comparison of unrelated pointers has no guaranteed order.
        const Lineage* left = a.parent.get();
        const Lineage* right = b.parent.get();
        if (left != right) return std::less<const Lineage*>()(left, right);
        if (a.root_index != b.root_index) return a.root_index < b.root_index;
        return a.name() < b.name();
    };
    std::sort(snapshot.begin(), snapshot.end(),
              [&](const LineageRef& a, const LineageRef& b) { return order(*a, *b); });
    // A folder whose census is checked below is listed again anyway, and
    // each name it lists is read for its identity: that read proves the
    // folder's own nodes current too, so they are left to it. Whether the
    // folder is itself a node of the snapshot is asked of the sorted
    // snapshot, rather than of a set copied from it.
    const auto in_snapshot = [&](const Lineage* folder) {
        // Searches with the same order the snapshot was sorted by, then compares addresses, so a
        // different node with the same parent, root and name does not count as the folder.
        const auto found =
            std::lower_bound(snapshot.begin(), snapshot.end(), folder,
                             [&](const LineageRef& a, const Lineage* b) { return order(*a, *b); });
        return found != snapshot.end() && found->get() == folder;
    };
    const auto listed_again = [&](const Lineage* folder) -> EngineResult<bool> {
        // A folder outside the snapshot is not reached by the census loop below. Leaving its nodes
        // to that loop would leave them unchecked, so the answer is false and they are read here.
        if (folder == nullptr || !folder->directory || !in_snapshot(folder)) return false;
        const DirectoryCensus& state = *folder->directory;
        auto guard = state.observation_mutex.lock();
        if (state.observation_mutex.failed()) return fail(EngineError::StaleScan);
        // Only a finished census leads to another listing. For a directory not yet listed,
        // census_current returns at once without looking at the children.
        return std::holds_alternative<observation::Complete>(state.observation);
    };
    // The spans point into the snapshot, so it must not be resized or reordered from here on.
    std::unordered_map<const Lineage*, std::span<const LineageRef>> children;
    // Each round handles one group with the same parent and root. A root holding "a" and "b", with
    // "c" inside "a", gives the groups {root}, {a, b} and {c}, in whatever order the parent
    // addresses fall.
    for (std::size_t first = 0; first < snapshot.size();) {
        const LineageRef& leader = snapshot[first];
        std::size_t end = first + 1;
        while (end < snapshot.size() && snapshot[end]->parent == leader->parent &&
               snapshot[end]->root_index == leader->root_index) {
            ++end;
        }
        if (view.records(roots[leader->root_index].get())) {
            first = end;
            continue;
        }
        // A root has no parent folder to be read through, so it is validated by its own path.
        if (leader->is_root()) {
            for (std::size_t index = first; index < end; ++index) {
                if (auto valid = path_of(snapshot[index]).validate_observation_current(control); !valid)
                    return valid;
            }
            first = end;
            continue;
        }
        auto again = listed_again(leader->parent.get());
        if (!again) return fail(again.error());
        // Nodes of one folder may carry different root indexes and then form separate groups. Only
        // the first can be left to the folder's listing, as its count must match a single span; a
        // further group is checked right here.
        if (*again && !children.contains(leader->parent.get())) {
            children.emplace(leader->parent.get(),
                             std::span<const LineageRef>(snapshot.data() + first, end - first));
            first = end;
            continue;
        }
        // Opened once for the group and released at the end of the round, so only one such folder
        // is held at a time.
        auto folder = parent_folder(path_of(leader), control);
        if (!folder) return fail(folder.error());
        for (std::size_t index = first; index < end; ++index) {
            if (auto valid = observation_current_in(path_of(snapshot[index]), folder->get(), control);
                !valid) {
                return valid;
            }
        }
        first = end;
    }
    // Second pass, over the listings. The nodes set aside above are proven here, together with the
    // census of their folder.
    for (const LineageRef& node : snapshot) {
        const ScopedPath path = path_of(node);
        if (view.records(path.root.get())) continue;
        const auto own = children.find(node.get());
        // An empty span for a folder whose nodes were already checked above, or which has none in
        // the index.
        const std::span<const LineageRef> listed =
            own != children.end() ? own->second : std::span<const LineageRef>();
        if (auto valid = census_current(*this, path, listed, control); !valid) return valid;
    }
    if (auto valid = validate_absences(partition, control); !valid) return valid;
    return validate_roots_with_partition(partition, control);
}

// The last check before results go out: the whole scope is proven first, then each published path
// once more, then the roots.
EngineResult<void> PinnedDerivedScope::validate_publication_with_partition(
    const RootObservationPartition* partition, std::span<const ScopedPath> published, const Check& control) const {
    if (roots.empty()) return fail(EngineError::InvalidQuery);
    // Tested before the expensive validation, since a path from another scope is a wrong call and
    // not a sign of change.
    for (const ScopedPath& path : published) {
        if (!root_index(path.root.get())) return fail(EngineError::InvalidQuery);
    }
    if (auto valid = validate_observed_with_partition(partition, control); !valid) return valid;
    const PartitionView view{*this, partition};
    for (const ScopedPath& path : published) {
        // Evidence below an unreachable root is skipped elsewhere, but a result cannot be: a path
        // to be published must be proven current itself.
        if (view.records(path.root.get())) return fail(EngineError::StaleScan);
        if (auto valid = path.validate_observation_current(control); !valid) return valid;
        if (path.lineage->facts.dataless) return fail(EngineError::StaleScan);
    }
    return validate_roots_with_partition(partition, control);
}

// Prune witnesses

EngineResult<RetainedPruneWitness> ScopedPruneWitness::retain() const {
    // Both reservations come before the copy. If the second fails, the first is dropped on return
    // and nothing stays charged.
    auto node = budget->reserve_node(NodeKind::PruneWitness);
    if (!node) return fail(node.error());
    auto charge = budget->reserve_retained_bytes(retainedWitnessCharge);
    if (!charge) return fail(charge.error());
    return RetainedPruneWitness{std::move(*charge), std::move(*node), *this};
}

namespace {

// Whether a permission-denied directory is still denied: its parent is the
// recorded one and opening the name is still refused for lack of permission.
EngineResult<bool> still_denied(const ScopedPruneWitness& witness, const ScopedPath& path, const Check& control) {
    const Lineage& node = *witness.lineage;
    // Only a witness that kept its parent's descriptor can be tested this way, and a root has no
    // parent to open it through.
    if (!witness.parent || node.is_root()) return fail(EngineError::InvalidQuery);
    if (auto passed = path.run_checks(control); !passed) return fail(passed.error());
    const int parentFd = witness.parent->parent.get();
    auto parentStatus = platform::metadata(parentFd);
    if (!parentStatus) return fail(io_error(parentStatus.error()));
    // Shows that the held descriptor belongs to the recorded parent; otherwise a refusal below
    // would say nothing about this directory.
    if (parentStatus->identity() != node.parent->facts.identity) return fail(EngineError::StaleScan);
    auto slot = witness.budget->reserve_fds(1);
    if (!slot) return fail(slot.error());
    // The same kind of open that was refused during the walk: by name, relative to the parent,
    // with the recorded identity.
    auto opened = platform::open_directory_at_mode(parentFd, node.name(), node.facts.identity, 0);
    if (!opened) {
        if (opened.error().kind() == PlatformErrorKind::PermissionDenied) return true;
        return fail(io_error(opened.error()));
    }
    opened->reset();
    // The directory can be opened now. Before saying so, the node is proven to be the recorded
    // one, so that false means its permissions changed and not that something else took its name.
    if (auto valid = path.validate_observation_current(control); !valid) return fail(valid.error());
    return false;
}

// Whether a node lies on another volume than its pinned root, as the walks
// decide it: in another mount, even of the same file system (a bind mount).
// A btrfs subvolume inside the root's mount has a device number of its own
// but is the same volume.
EngineResult<bool> path_on_other_volume(const ScopedPath& path, const Check& control) {
    const Lineage& node = *path.lineage;
    // The root sets the volume, so it cannot lie on another one.
    if (node.is_root()) return false;
    auto rootStatus = platform::metadata(path.root->descriptor.get());
    if (!rootStatus) return fail(io_error(rootStatus.error()));
    auto parent = parent_folder(path, control);
    if (!parent) return fail(parent.error());
    auto status = platform::metadata_at(parent->get(), node.name());
    if (!status) return fail(io_error(status.error()));
    // Without this, the answer could be about a different object that has taken the name since.
    if (status->identity() != node.facts.identity) return fail(EngineError::StaleScan);
    return !platform::on_same_volume(*status, *rootStatus);
}

}  // namespace

// Proves that the reason for leaving out a node still holds, by asking the walk's question again
// for the same node. A reason that no longer applies makes the scan stale, because the node would
// now have been visited.
EngineResult<void> PinnedDerivedScope::validate_prune_witness_with_partition(const RootObservationPartition* partition,
                                                                            const RetainedPruneWitness& retained,
                                                                            const Check& control) const {
    const ScopedPruneWitness& witness = retained.witness;
    // Below a root recorded as unreachable the node cannot be read again, so the witness cannot be
    // confirmed.
    if (partition_records(partition, witness.root.get())) return fail(EngineError::StaleScan);
    // A witness from another scope or budget is a wrong call, kept apart from the stale results
    // that report a change on disk.
    if (witness.origin != origin || witness.budget != budget || !root_index(witness.root.get()) || !witness.lineage) {
        return fail(EngineError::InvalidQuery);
    }
    if (auto valid = validate_roots_with_partition(partition, control); !valid) return valid;
    const ScopedPath path{witness.root, witness.lineage, witness.budget};
    // Comes before the reason is tested: an answer about a replaced node would not support the
    // witness.
    if (auto valid = path.validate_observation_current(control); !valid) return valid;

    const Lineage& node = *witness.lineage;
    // Rebuilt from the witness's path so that the exclusion and identity tests get an entry, as
    // they do in a walk.
    const ScopedEntry entry = ScopedEntry::of(path);
    bool holds = false;
    switch (witness.reason) {
        case PruneReason::Excluded: holds = excluded(exclusions, entry); break;
        case PruneReason::IdentityDenied: {
            auto denied = identity_denied(entry);
            if (!denied) return fail(denied.error());
            holds = *denied;
            break;
        }
        // The recorded fact is enough, because the node has just been proven current.
        case PruneReason::Dataless: holds = node.facts.dataless; break;
        case PruneReason::OtherDevice: {
            auto other = path_on_other_volume(path, control);
            if (!other) return fail(other.error());
            holds = *other;
            break;
        }
        case PruneReason::AccessDenied: {
            // The only reason tested by trying the operation again, through the parent descriptor
            // that the witness kept.
            auto denied = still_denied(witness, path, control);
            if (!denied) return fail(denied.error());
            holds = *denied;
            break;
        }
        // A reason without a test of its own cannot be confirmed, so it fails instead of passing
        // unchecked.
        default: return fail(EngineError::StaleScan);
    }
    if (!holds) return fail(EngineError::StaleScan);
    return validate_roots_with_partition(partition, control);
}

}  // namespace mvengine::derived_scope
