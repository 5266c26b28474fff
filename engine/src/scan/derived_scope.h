// Derived scopes: how the sections re-read the disk inside a finished scan.
//
// Claims, developer files, large and old files, duplicates and the
// application features never trust a path string. They capture the finished
// session's roots and exclusions (or, for the application folders, fresh
// directories), pin the capture (every root is opened, proven to be the
// directory the scan saw, and held open), and from then on reach every object
// relative to those pinned descriptors: each access re-opens the recorded
// chain of directories from the pinned root, checking every directory's
// identity on the way, and touches the object by name relative to its
// parent. Whatever differs from what the scope recorded is `StaleScan`, and
// a result is published only after the evidence it was computed from (the
// directory listings, the nodes met, the absences and the pruned subtrees)
// has been checked again.
//
// Everything a derived operation keeps (descriptors, bytes of derived state,
// path nodes, roots, property-list reading) is charged to one lock-free
// `ScopeBudget` with fixed limits, through leases that return their amount
// when released, so a failure at any step leaves nothing behind.
//
// A pinned scope may be used from several threads of one operation; its
// three maps (path index, denied identities, absences) each have their own
// mutex, taken only for one lookup or insertion and never across I/O or a
// check callable.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "MVEngine/EngineError.h"
#include "common/poisonable_mutex.h"
#include "platform/descriptors.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/status.h"
#include "scan/scan_scope.h"

namespace mvengine::derived_scope {

using platform::ObjectIdentity;

// ---------------------------------------------------------------------------
// Budget and leases

// Limits of one derived operation, inclusive.
inline constexpr std::uint64_t maxScopeFds = 512;
inline constexpr std::uint64_t maxRetainedBytes = 33'554'432;
inline constexpr std::uint64_t maxScopeNodes = 250'000;
inline constexpr std::uint64_t maxScopeRoots = 128;
inline constexpr std::uint64_t maxPlistReadWork = 67'108'864;
inline constexpr std::uint64_t maxPlistDebit = 32'768;

// Limits of a capture and of a scoped path.
inline constexpr std::size_t maxCapturedRoots = 32;
inline constexpr std::size_t maxCapturedExclusions = 128;
inline constexpr std::size_t maxPathBytes = 4096;
inline constexpr std::size_t maxAncestors = 256;

class ScopeBudget;
class PathNodeCharge;
using BudgetRef = std::shared_ptr<ScopeBudget>;

// The counters of a budget, in their order.
enum class Counter : std::uint8_t { Fds, RetainedBytes, Nodes, Roots, PlistReadWork };

// What a live node stands for; the budget counts them by kind besides the
// one `nodes` counter that bounds them all.
enum class NodeKind : std::uint8_t { PathNode, CensusMember, AbsenceWitness, PruneWitness };
inline constexpr std::size_t nodeKinds = 4;

// The fullest a budget has been: the retained bytes and the live nodes at
// their peaks, and the nodes of each kind live when the nodes peaked. A
// reading for the benchmarks beside the process's resident size.
struct BudgetPeaks {
    std::uint64_t retainedBytes = 0;
    std::uint64_t nodes = 0;
    std::array<std::uint64_t, nodeKinds> nodesByKind{};
};

// An amount reserved on one counter of a budget, returned exactly when the
// lease is released (destroyed). Move-only; a moved-from lease holds nothing.
class Lease {
public:
    Lease() noexcept = default;
    Lease(Lease&& other) noexcept
        : budget_(std::move(other.budget_)),
          counter_(other.counter_),
          kind_(other.kind_),
          amount_(std::exchange(other.amount_, 0)) {}
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { release(); }

    const BudgetRef& budget() const noexcept { return budget_; }
    std::uint64_t amount() const noexcept { return amount_; }
    // Takes over `other`'s amount (same budget and counter).
    void absorb(Lease&& other) noexcept;
    // Returns `amount` of the lease early (at most what it holds).
    void give_back(std::uint64_t amount) noexcept;
    void release() noexcept;
    // Drops the amount without returning it: what is spent stays spent.
    void forget() noexcept {
        amount_ = 0;
        budget_.reset();
    }

protected:
    friend class ScopeBudget;
    Lease(BudgetRef budget, Counter counter, std::uint64_t amount, NodeKind kind = NodeKind::PathNode) noexcept
        : budget_(std::move(budget)), counter_(counter), kind_(kind), amount_(amount) {}

private:
    BudgetRef budget_;
    Counter counter_ = Counter::Fds;
    NodeKind kind_ = NodeKind::PathNode;  // read for `Nodes` only
    std::uint64_t amount_ = 0;
};

// Descriptor slots.
class FdLease : public Lease {
public:
    FdLease() noexcept = default;
    explicit FdLease(Lease&& lease) noexcept : Lease(std::move(lease)) {}
};

// Bytes of derived state kept.
class RetainedBytesLease : public Lease {
public:
    RetainedBytesLease() noexcept = default;
    explicit RetainedBytesLease(Lease&& lease) noexcept : Lease(std::move(lease)) {}
};

// One live node (path node, census member, absence witness, retained prune
// witness).
class NodeLease : public Lease {
public:
    NodeLease() noexcept = default;
    explicit NodeLease(Lease&& lease) noexcept : Lease(std::move(lease)) {}
};

// One admitted root; shared, the last holder returns it.
class RootAdmissionLease {
public:
    RootAdmissionLease() noexcept = default;
    explicit RootAdmissionLease(Lease&& lease) : shared_(std::make_shared<Lease>(std::move(lease))) {}
    // The budget it is drawn on; null for an empty lease.
    ScopeBudget* budget() const noexcept { return shared_ ? shared_->budget().get() : nullptr; }

private:
    std::shared_ptr<Lease> shared_;
};

// An open descriptor and its slot: the descriptor is closed before the slot
// is returned.
struct LeasedFd {
    FdLease lease;
    platform::UniqueFd fd;

    int get() const noexcept { return fd.get(); }
};

// The budget of one derived operation: five counters, each reserved with a
// lock-free compare-and-swap and released by an atomic subtraction.
class ScopeBudget : public std::enable_shared_from_this<ScopeBudget> {
public:
    static BudgetRef create();

    EngineResult<FdLease> reserve_fds(std::uint64_t count);
    EngineResult<RootAdmissionLease> reserve_root();
    EngineResult<RetainedBytesLease> reserve_retained_bytes(std::uint64_t bytes);
    EngineResult<NodeLease> reserve_node(NodeKind kind);
    // `bytes` retained bytes and one path node unit, held as one charge.
    EngineResult<PathNodeCharge> reserve_path_node(std::uint64_t bytes);
    // 1 to 32,768 bytes of property lists read; never returned.
    EngineResult<void> debit_plist_read_work(std::uint64_t bytes);

    std::uint64_t value(Counter counter) const noexcept;
    // Live nodes of one kind.
    std::uint64_t live_nodes(NodeKind kind) const noexcept;
    BudgetPeaks peaks() const noexcept;

    ScopeBudget(const ScopeBudget&) = delete;
    ScopeBudget& operator=(const ScopeBudget&) = delete;

private:
    friend class Lease;
    friend class PathNodeCharge;
    ScopeBudget() = default;
    EngineResult<Lease> reserve(Counter counter, std::uint64_t amount);
    void release(Counter counter, std::uint64_t amount, NodeKind kind) noexcept;
    void note_peak(Counter counter, std::uint64_t reached) noexcept;

    std::atomic<std::uint64_t> counters_[5] = {};
    std::atomic<std::uint64_t> kinds_[nodeKinds] = {};
    std::atomic<std::uint64_t> peakBytes_{0};
    std::atomic<std::uint64_t> peakNodes_{0};
    std::atomic<std::uint64_t> peakKinds_[nodeKinds] = {};
};

// ---------------------------------------------------------------------------
// Checks and error maps

// A check callable: success, or the error that ends the operation (such as
// `Cancelled`). Shared, and compared by reference identity where a caller
// must prove it belongs to a scope. An empty check always succeeds.
using CheckFn = std::function<EngineResult<void>()>;
using Check = std::shared_ptr<const CheckFn>;

Check make_check(CheckFn function);
// Runs `checkpoint`, then `control`; the first failure is returned unchanged.
EngineResult<void> run_checks(const Check& checkpoint, const Check& control);

// Unsupported is `Unsupported`, ENFILE or EMFILE `ResourceLimit`, everything
// else `StaleScan`.
EngineError io_error(const platform::PlatformError& error) noexcept;
// For fresh captures: not found, permission denied or not a directory is
// `RootUnavailable`, invalid input `InvalidRoot`, the rest `io_error`.
EngineError capture_error(const platform::PlatformError& error) noexcept;

// Why a root cannot be observed.
namespace root_observation {
struct Inaccessible {
    platform::PlatformErrorKind kind;  // NotFound or PermissionDenied
    bool operator==(const Inaccessible&) const = default;
};
struct Changed {
    bool operator==(const Changed&) const = default;
};
struct Failed {
    EngineError error;
    bool operator==(const Failed&) const = default;
};
}  // namespace root_observation
using RootObservationError =
    std::variant<root_observation::Inaccessible, root_observation::Changed, root_observation::Failed>;

RootObservationError observation_error(const platform::PlatformError& error) noexcept;

// ---------------------------------------------------------------------------
// Capture and pinning

using SharedPath = std::shared_ptr<const std::string>;

// One captured root.
struct ScopeRoot {
    SharedPath path;          // canonical path of the root directory
    ObjectIdentity identity;  // as captured
    SharedPath input;         // the caller's spelling (fresh captures only)
    SharedPath absolute_input;  // that spelling made absolute (present with `input`)
    std::optional<RootAdmissionLease> admission;  // fresh captures only

    // Opens the root directory, proving that it (and its input spelling,
    // when it has one) still leads to the captured directory.
    static std::expected<platform::UniqueFd, RootObservationError> observation_open(const ScopeRoot& root,
                                                                                    const BudgetRef& budget);
};

class PinnedDerivedScope;
using PinnedScopeRef = std::shared_ptr<PinnedDerivedScope>;

// A capture, consumed by `pin`.
struct DerivedScope {
    std::vector<ScopeRoot> roots;
    std::vector<scan_scope::Exclusion> exclusions;
    std::optional<RetainedBytesLease> lease;

    // The roots and exclusions of a finished scan.
    static EngineResult<DerivedScope> capture(std::span<const scan_scope::RootGrant> roots,
                                              std::span<const scan_scope::Exclusion> exclusions);
    // Directories named by the caller, spelled absolute or relative.
    static EngineResult<DerivedScope> capture_fresh(std::span<const std::string> paths, const Check& checkpoint,
                                                    const BudgetRef& budget);
    // Opens and proves every root, re-validates every exclusion, and holds
    // the roots open for the life of the pinned scope.
    static EngineResult<PinnedScopeRef> pin(DerivedScope scope, const Check& checkpoint, const BudgetRef& budget);
};

// A pinned root, shared by every node below it.
struct PinnedRoot {
    ScopeRoot root;  // its admission moved into `admission`
    LeasedFd descriptor;
    SharedPath path;
    Check checkpoint;
    std::shared_ptr<RetainedBytesLease> retained;
    RootAdmissionLease admission;
};
using PinnedRootRef = std::shared_ptr<const PinnedRoot>;

// A token with no data, fresh for each pin; compared by reference identity.
struct ScopeOrigin {};
using ScopeOriginRef = std::shared_ptr<const ScopeOrigin>;

// ---------------------------------------------------------------------------
// Scoped paths and entries

enum class ScopedKind : std::uint8_t { File = 0, Directory = 1, Symlink = 2, Other = 3 };

ScopedKind scoped_kind(const platform::Stat& status) noexcept;

// The facts of an object as first observed.
struct ScopedFacts {
    std::uint32_t tag = 0;  // 0 for facts read from a status record
    std::uint32_t flags = 0;
    std::int64_t accessed_secs = 0;  // recorded, never compared
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_secs = 0;
    std::int64_t modified_nanos = 0;
    std::int64_t size = 0;
    ObjectIdentity identity;
    std::uint64_t allocated = 0;
    std::uint64_t link_count = 0;
    bool dataless = false;

    // A negative block count is `StaleScan`, one of 2^55 or more
    // `ByteOverflow`.
    static EngineResult<ScopedFacts> from_status(const platform::Stat& status);
    // The status of an open regular file still shows these facts.
    EngineResult<bool> matches_file(const platform::Stat& status) const;

    // Every field but the access time; the flags only when `tag` is 0.
    bool operator==(const ScopedFacts& other) const noexcept;
};

class CensusStorage;
namespace observation {
struct NotStarted {};
struct InProgress {};
struct Complete {
    std::shared_ptr<const CensusStorage> census;
};
}  // namespace observation
using DirectoryObservation = std::variant<observation::NotStarted, observation::InProgress, observation::Complete>;

// The census state of a directory node: only directories are listed, so
// only their nodes carry the lock and the state.
struct DirectoryCensus {
    mutable PoisonableMutex observation_mutex;
    mutable DirectoryObservation observation;  // guarded by observation_mutex
};

// What one path node holds of the budget: its retained bytes and its one
// node unit, returned together when the node goes. One reference to the
// budget for both keeps every node 40 bytes smaller than two leases would.
class PathNodeCharge {
public:
    PathNodeCharge() noexcept = default;
    PathNodeCharge(PathNodeCharge&& other) noexcept
        : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}
    PathNodeCharge& operator=(PathNodeCharge&& other) noexcept;
    PathNodeCharge(const PathNodeCharge&) = delete;
    PathNodeCharge& operator=(const PathNodeCharge&) = delete;
    ~PathNodeCharge() { release(); }

    std::uint64_t bytes() const noexcept { return bytes_; }
    bool holds_node() const noexcept { return budget_ != nullptr; }
    void release() noexcept;

private:
    friend class ScopeBudget;
    PathNodeCharge(BudgetRef budget, std::uint64_t bytes) noexcept
        : budget_(std::move(budget)), bytes_(bytes) {}

    BudgetRef budget_;
    std::uint64_t bytes_ = 0;
};

// One path node: an object as first met in the scope. Immutable but for its
// directory observation. It keeps its physical path in itself, so that the
// path needs no shared block of its own: an entry's physical path shares the
// node's block and keeps the node alive, as the entry's scoped path does
// anyway. Its name is the last component of that path (empty for a root
// node) and is read from there rather than kept twice; its coordinate path
// is kept only when it is spelled otherwise than the physical one (fresh
// captures of a relative or linked spelling).
struct Lineage {
    ScopedFacts facts;
    std::string physical_path;
    SharedPath coordinate_path;  // null: the physical path
    PathNodeCharge charge;
    std::shared_ptr<Lineage> parent;  // absent exactly for a root node
    // Present exactly for a directory; any other node is never listed, so
    // its observation stays not started.
    std::unique_ptr<DirectoryCensus> directory;
    std::uint16_t name_length = 0;
    std::uint8_t root_index = 0;  // its pinned root among the scope's roots
    ScopedKind kind = ScopedKind::Other;

    bool is_root() const noexcept { return parent == nullptr; }
    std::string_view name() const noexcept {
        const std::string_view path = physical_path;
        return path.substr(path.size() - name_length);
    }
    const std::string& coordinate() const noexcept {
        return coordinate_path ? *coordinate_path : physical_path;
    }
};
using LineageRef = std::shared_ptr<Lineage>;

class ScopedHandle;
class ScopedRead;
class ScopedMetadataFd;
struct DeniedDirectoryParent;

namespace admission {
struct Opened {
    LeasedFd directory;
};
struct Denied {
    std::shared_ptr<DeniedDirectoryParent> parent;
};
}  // namespace admission
using DirectoryAdmission = std::variant<admission::Opened, admission::Denied>;

// A node with its pinned root and budget. Every operation re-opens the
// node's ancestry from the pinned root and acts by name relative to the
// parent; `control` is the caller's check, run after the root's checkpoint.
struct ScopedPath {
    PinnedRootRef root;
    LineageRef lineage;
    BudgetRef budget;

    EngineResult<LeasedFd> parent_fd(const Check& control) const;
    EngineResult<DirectoryAdmission> directory_admission(const Check& control) const;
    EngineResult<LeasedFd> directory_fd(const Check& control) const;
    EngineResult<void> validate_observation_current(const Check& control) const;
    EngineResult<void> validate_current(const Check& control) const;
    EngineResult<ScopedRead> open_read(const Check& control) const;
    EngineResult<ScopedMetadataFd> open_metadata(const Check& control) const;
    EngineResult<std::string> read_link(const Check& control) const;

    EngineResult<void> run_checks(const Check& control) const;

private:
    // The handle of a descriptor opened for this node.
    ScopedHandle handle(FdLease lease) const;
};

// What walks and resolutions hand to the sections.
struct ScopedEntry {
    ScopedFacts facts;
    SharedPath physical_path;
    SharedPath coordinate_path;
    ScopedPath path;
    ScopedKind kind = ScopedKind::Other;

    // The entry of `path`'s node: its facts, kind and paths, the physical
    // one sharing the node's block.
    static ScopedEntry of(ScopedPath path);

    // Proves that the entry was produced by its node's scope: paths, facts
    // and kind agree with the node, else `InvalidQuery`.
    EngineResult<void> validate_anchor_binding() const;
};

// A directory that permission kept closed; its parent stays open for the
// prune witness that later proves the denial still holds.
inline constexpr std::uint64_t deniedParentCharge = 56;
struct DeniedDirectoryParent {
    LeasedFd parent;
    RetainedBytesLease charge;
};

// What an open descriptor of the scope keeps alive: its slot, its node with
// the node's pinned root, the budget and the root's checkpoint.
class ScopedHandle {
public:
    const LineageRef& lineage() const noexcept { return lineage_; }

protected:
    friend struct ScopedPath;
    ScopedHandle(FdLease lease, PinnedRootRef root, LineageRef lineage, BudgetRef budget, Check checkpoint) noexcept
        : lease_(std::move(lease)), root_(std::move(root)), lineage_(std::move(lineage)),
          budget_(std::move(budget)), checkpoint_(std::move(checkpoint)) {}

    FdLease lease_;
    PinnedRootRef root_;
    LineageRef lineage_;
    BudgetRef budget_;
    Check checkpoint_;
};

// An open regular file of the scope. The descriptor is closed before its
// slot is returned.
class ScopedRead : public ScopedHandle {
public:
    ScopedRead(ScopedHandle handle, platform::UniqueFd fd) noexcept
        : ScopedHandle(std::move(handle)), fd_(std::move(fd)) {}

    int fd() const noexcept { return fd_.get(); }
    // The file still shows `expected` (used before bytes read are trusted).
    EngineResult<void> validate(const ScopedFacts& expected) const;

private:
    platform::UniqueFd fd_;
};

// A status-only descriptor of a regular file of the scope, for the metadata
// helper process.
class ScopedMetadataFd : public ScopedHandle {
public:
    ScopedMetadataFd(ScopedHandle handle, platform::MetadataDescriptor descriptor) noexcept
        : ScopedHandle(std::move(handle)), descriptor_(std::move(descriptor)) {}

    int fd() const noexcept { return descriptor_.fd(); }
    const platform::MetadataDescriptor& descriptor() const noexcept { return descriptor_; }
    bool belongs_to(const PinnedDerivedScope& scope, const ScopedFacts& expected) const;
    EngineResult<void> validate_source(const PinnedDerivedScope& scope, const ScopedFacts& expected) const;

private:
    platform::MetadataDescriptor descriptor_;
};

// ---------------------------------------------------------------------------
// Census, partitions and prune witnesses

struct CensusMember {
    std::string name;
    ObjectIdentity identity;
};

// One reserved member slot (a node unit) for the next listed name.
struct CensusTicket {
    NodeLease node;
};

// The listing of one directory, charged to the budget while it lives.
class CensusStorage {
public:
    explicit CensusStorage(BudgetRef budget) noexcept : budget_(std::move(budget)) {}

    EngineResult<CensusTicket> prepare_next();
    EngineResult<void> push_named(std::string name, const ObjectIdentity& identity, CensusTicket ticket);

    const std::vector<CensusMember>& members() const noexcept { return members_; }
    std::uint64_t charged() const noexcept { return charge_.amount(); }

private:
    friend class PinnedDerivedScope;
    std::vector<CensusMember> members_;
    BudgetRef budget_;
    RetainedBytesLease charge_;
    // One node unit per member, held together: a lease in each member
    // would make every member a third larger.
    NodeLease nodes_;
    std::uint64_t slots_ = 0;  // member slots charged for
};

// Which roots were unreachable (not found or permission denied) when a
// phase began.
struct RootObservationPartition {
    std::vector<std::pair<std::uint64_t, platform::PlatformErrorKind>> entries;
    std::shared_ptr<const PinnedDerivedScope> scope;

    // Observes every root of `scope` in order: an inaccessible root is
    // entered with its kind; a changed root is `StaleScan`.
    static EngineResult<RootObservationPartition> observe(const PinnedScopeRef& scope, const Check& control);
    EngineResult<void> validate(const Check& control) const;
    std::optional<platform::PlatformErrorKind> entry_for(std::uint64_t rootIndex) const;
};

struct RetainedPruneWitness;

enum class PruneReason : std::uint8_t { Excluded = 0, AccessDenied = 1, IdentityDenied = 2, Dataless = 3, OtherDevice = 4 };

struct ScopedPruneWitness {
    PinnedRootRef root;
    LineageRef lineage;
    BudgetRef budget;
    ScopeOriginRef origin;
    std::shared_ptr<DeniedDirectoryParent> parent;  // present for AccessDenied
    PruneReason reason = PruneReason::Excluded;

    EngineResult<RetainedPruneWitness> retain() const;
};

inline constexpr std::uint64_t retainedWitnessCharge = 72;
struct RetainedPruneWitness {
    RetainedBytesLease charge;
    NodeLease node;
    ScopedPruneWitness witness;
};

// ---------------------------------------------------------------------------
// Resolution

struct AbsenceWitness {
    ScopedPath parent;
    std::string name;
    RetainedBytesLease charge;
    NodeLease node_lease;
};

namespace resolution {
struct Found {
    ScopedEntry entry;
};
struct Absent {};
struct OutsideScope {};
struct Excluded {};
struct Unavailable {};
}  // namespace resolution
using ScopedResolution = std::variant<resolution::Found, resolution::Absent, resolution::OutsideScope,
                                      resolution::Excluded, resolution::Unavailable>;

// Roots claimed by the strict large-and-old walk.
using RootClaims = std::vector<std::pair<SharedPath, bool>>;
enum class RootClaim : std::uint8_t { NoRoot, NewlyClaimed, AlreadyClaimed };
RootClaim claim_root(RootClaims& claims, std::string_view path);

// ---------------------------------------------------------------------------
// Walks
//
// A walk goes depth first through descriptor-relative opens only, never
// follows a symbolic link, never leaves its pinned root's volume, refuses
// excluded, denied and dataless places with a witness, and either finishes
// or stops with exactly one error: never a partial success. A consumer takes
// part only through hooks, called on the walking thread.

// Whether to descend into an admitted entry (only directories are entered),
// or the error that stops the walk.
using VisitHook = std::function<EngineResult<bool>(const ScopedEntry&)>;
// Receives a witness of every place the walk refused; an error stops the
// walk. An empty hook keeps nothing.
using PruneHook = std::function<EngineResult<void>(const ScopedPruneWitness&)>;

// The physical paths of the entries a walk admitted. Scoped physical paths
// are strict, so equal text is equal components.
class VisitedPaths {
public:
    // Keeps every path, uncharged.
    VisitedPaths() = default;
    // For a walk of `roots` roots, charged to `budget`: only a walk of
    // several roots can meet one place twice (a walk of one root follows
    // no link and meets each path once), so with one root nothing is kept.
    VisitedPaths(BudgetRef budget, std::size_t roots) : budget_(std::move(budget)), keeps_(roots > 1) {}

    // False when the path was already there; `ResourceLimit` when the
    // budget refuses what keeping it costs.
    EngineResult<bool> insert(const SharedPath& path);
    bool contains(std::string_view path) const { return paths_.contains(path); }
    std::size_t size() const noexcept { return paths_.size(); }

private:
    // Keyed by views into the paths the values keep alive.
    std::unordered_map<std::string_view, SharedPath> paths_;
    BudgetRef budget_;
    RetainedBytesLease charge_;
    bool keeps_ = true;
};

// The sparse walk's hooks: a size pre-filter on the allocated bytes of
// regular files (applied before any entry is built), a stop hook that ends
// the walk without an error, and an entry hook that answers skip or
// descend.
enum class SparseAnswer : std::uint8_t { Skip, Descend };
using SparseEntryHook = std::function<EngineResult<SparseAnswer>(const ScopedEntry&)>;
using StopHook = std::function<bool()>;

struct SizePrefilter {
    std::optional<std::uint64_t> minimum_allocated;

    bool skips(std::uint64_t allocated) const noexcept {
        return minimum_allocated.has_value() && allocated < *minimum_allocated;
    }
};

struct SparseWalkResult {
    std::uint64_t skipped = 0;  // regular files the pre-filter skipped
    bool stopped = false;       // the stop hook ended the walk

    bool operator==(const SparseWalkResult&) const = default;
};

// ---------------------------------------------------------------------------
// The pinned scope

class PinnedDerivedScope {
public:
    std::vector<PinnedRootRef> roots;
    std::vector<scan_scope::Exclusion> exclusions;
    ScopeOriginRef origin;
    Check checkpoint;
    BudgetRef budget;
    std::shared_ptr<RetainedBytesLease> retained;

    // The index of `root` among the scope's roots (reference identity).
    std::optional<std::size_t> root_index(const PinnedRoot* root) const noexcept;
    // Whether `identity` is the directory of one of the scope's roots.
    bool pins_root(const ObjectIdentity& identity) const noexcept;
    EngineResult<void> run_checks(const Check& control) const;

    // Entries and denied identities.
    EngineResult<ScopedEntry> entry_with_index(const PinnedRootRef& root, const std::optional<ScopedPath>& parent,
                                               std::string_view name, const platform::Stat& status, bool indexed);
    EngineResult<void> record_denied(const ScopedEntry& entry);
    EngineResult<bool> identity_denied(const ScopedEntry& entry) const;
    static bool excluded(std::span<const scan_scope::Exclusion> exclusions, const ScopedEntry& entry);

    // Resolution.
    EngineResult<ScopedResolution> resolve_with_partition(const RootObservationPartition* partition,
                                                          std::string_view path, const Check& control);
    EngineResult<ScopedResolution> resolve(std::string_view path, const Check& control) {
        return resolve_with_partition(nullptr, path, control);
    }
    EngineResult<ScopedResolution> resolve_input(std::string_view path, const Check& control);
    EngineResult<void> record_absence(const ScopedPath& parent, std::string_view name);

    // Census of directory listings. `begin_directory_census` answers null
    // when this walk performs the first listing, else the earlier census.
    static EngineResult<std::shared_ptr<const CensusStorage>> begin_directory_census(const Lineage& directory);
    static EngineResult<void> finish_directory_census(CensusStorage storage, const ScopedEntry& directory,
                                                      const std::shared_ptr<const CensusStorage>& earlier);

    // Validation before publication.
    EngineResult<void> validate_roots_with_partition(const RootObservationPartition* partition,
                                                     const Check& control) const;
    EngineResult<void> validate_observed_with_partition(const RootObservationPartition* partition,
                                                        const Check& control) const;
    EngineResult<void> validate_publication_with_partition(const RootObservationPartition* partition,
                                                           std::span<const ScopedPath> published,
                                                           const Check& control) const;
    EngineResult<void> validate_prune_witness_with_partition(const RootObservationPartition* partition,
                                                             const RetainedPruneWitness& witness,
                                                             const Check& control) const;
    EngineResult<void> validate_prune_witness(const RetainedPruneWitness& witness, const Check& control) const {
        return validate_prune_witness_with_partition(nullptr, witness, control);
    }

    // Walks. The pruned flag answered is set when the walk refused any
    // place or met an entry whose identity a hook denied.
    EngineResult<bool> walk(const Check& control, const VisitHook& visit);
    EngineResult<bool> walk_with_pruned(const Check& control, const VisitHook& visit, const PruneHook& prune);
    EngineResult<bool> walk_at_with_pruned(const ScopedEntry& entry, const Check& control, const VisitHook& visit,
                                           const PruneHook& prune);
    // Walks `entry` with the caller's visited set and pruned flag; the caller
    // validates the entry and the roots before and after.
    EngineResult<void> walk_entry(const ScopedEntry& entry, const Check& control, const VisitHook& visit,
                                  const PruneHook& prune, VisitedPaths& visited, bool& pruned);
    // The strict large-file walk: children opened through their parent's
    // descriptor, no census, no visited set, children not indexed.
    EngineResult<SparseWalkResult> walk_sparse(const Check& control, const SizePrefilter& prefilter,
                                               const StopHook& stop, const SparseEntryHook& entry,
                                               const PruneHook& prune);
    // Hands the prune hook the witness of one refused place.
    EngineResult<void> emit_prune_with_parent(const ScopedEntry& entry, PruneReason reason,
                                              std::shared_ptr<DeniedDirectoryParent> parent, const Check& control,
                                              const PruneHook& prune) const;

    // While a deferral lives, `validate_observed_with_partition` proves the
    // roots only and leaves the index, the censuses and the absences to the
    // full validation its holder promises to make next: checks that run
    // back to back before one publication would otherwise each re-list the
    // whole scope and read every name again, proving the same identities
    // moments apart. Every check still proves its own published paths.
    class DeferredObservation {
    public:
        explicit DeferredObservation(const PinnedDerivedScope& scope) noexcept : scope_(&scope) {
            scope_->observationDeferrals_.fetch_add(1, std::memory_order_acq_rel);
        }
        DeferredObservation(const DeferredObservation&) = delete;
        DeferredObservation& operator=(const DeferredObservation&) = delete;
        ~DeferredObservation() { scope_->observationDeferrals_.fetch_sub(1, std::memory_order_acq_rel); }

    private:
        const PinnedDerivedScope* scope_;
    };

    // For tests: how many nodes the index and the absence map hold.
    std::size_t indexed_paths() const;
    std::size_t recorded_absences() const;

private:
    friend struct DerivedScope;
    friend class ScopedMetadataFd;
    PinnedDerivedScope() = default;

    bool partition_records(const RootObservationPartition* partition, const PinnedRoot* root) const noexcept;
    EngineResult<void> validate_census(const ScopedPath& path, const Check& control) const;
    EngineResult<void> validate_absences(const RootObservationPartition* partition, const Check& control) const;

    // The index keeps its nodes alone and finds them by their physical
    // paths: a node knows its root, so a slot needs no copy of a path's
    // three references, nor a key of its own.
    struct IndexHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const noexcept {
            return std::hash<std::string_view>()(path);
        }
        std::size_t operator()(const LineageRef& node) const noexcept {
            return (*this)(std::string_view(node->physical_path));
        }
    };
    struct IndexEqual {
        using is_transparent = void;
        static std::string_view key(std::string_view path) noexcept { return path; }
        static std::string_view key(const LineageRef& node) noexcept { return node->physical_path; }
        template <typename A, typename B>
        bool operator()(const A& left, const B& right) const noexcept {
            return key(left) == key(right);
        }
    };

    mutable PoisonableMutex indexMutex_;
    std::unordered_set<LineageRef, IndexHash, IndexEqual> pathIndex_;
    mutable std::atomic<std::uint32_t> observationDeferrals_{0};
    mutable PoisonableMutex deniedMutex_;
    std::unordered_set<ObjectIdentity> denied_;
    mutable PoisonableMutex absencesMutex_;
    std::unordered_map<std::string, AbsenceWitness> absences_;
};

// ---------------------------------------------------------------------------
// Auxiliary application roots

namespace auxiliary {
struct Found {
    ScopedEntry entry;
};
struct Missing {
    bool parent_missing = false;  // the folder's parent was absent too
};
struct Unavailable {};
}  // namespace auxiliary
using AuxiliaryRootState = std::variant<auxiliary::Found, auxiliary::Missing, auxiliary::Unavailable>;

// The application folders of an operation, pinned through their parents in
// an auxiliary scope that shares the main scope's budget and checkpoint.
struct PinnedAppInventoryScope {
    PinnedScopeRef scope;
    std::vector<std::pair<SharedPath, AuxiliaryRootState>> roots;
    ScopeOriginRef origin;
    Check checkpoint;
    BudgetRef budget;
    RetainedBytesLease charge;

    EngineResult<ScopedResolution> resolve(std::string_view path, const Check& control) const;
    EngineResult<void> validate_inventory(const Check& control) const;
    // Walks every found location with a fresh visited set; answers the
    // pruned flags of all locations combined.
    EngineResult<bool> walk(const Check& control, const VisitHook& visit) const;
};

EngineResult<PinnedAppInventoryScope> pin_auxiliary_app_roots(const PinnedDerivedScope& main,
                                                              std::span<const std::string> folders,
                                                              const Check& control);

// ---------------------------------------------------------------------------
// Path helpers shared by the derived-scope sources

// The components of `path` after the leading components `prefix`, compared
// byte for byte; nothing when `prefix` does not lead `path`. Both absolute.
std::optional<std::vector<std::string_view>> strip_leading(std::string_view path, std::string_view prefix);
// Every component is a plain name (not empty, ".", or "..").
bool plain_names(std::span<const std::string_view> components) noexcept;

}  // namespace mvengine::derived_scope
