// Derived scopes: the budget and its leases, the error maps, capture and
// pinning.
#include "scan/derived_scope.h"

#include <algorithm>
#include <cerrno>

#include "common/checked_arithmetic.h"
#include "common/engine_failure.h"
#include "platform/opens.h"
#include "platform/storage_calls.h"

namespace mvengine::derived_scope {

using platform::PlatformError;
using platform::PlatformErrorKind;
using platform::UniqueFd;

namespace {

// A reservation that reaches the limit exactly still fits. A value outside the enumerators falls
// through to a limit of 0, which refuses everything but a reservation of 0.
constexpr std::uint64_t limit_of(Counter counter) noexcept {
    switch (counter) {
        case Counter::Fds: return maxScopeFds;
        case Counter::RetainedBytes: return maxRetainedBytes;
        case Counter::Nodes: return maxScopeNodes;
        case Counter::Roots: return maxScopeRoots;
        case Counter::PlistReadWork: return maxPlistReadWork;
    }
    return 0;
}

// What a fresh capture charges per path: its spelling and canonical form,
// plus room for the records around them.
constexpr std::uint64_t freshPathOverhead = 8192;
// Charged while the current directory is held.
constexpr std::uint64_t currentDirectoryCharge = 4096;

using failure::fail;

}  // namespace

// Budget and leases

Lease& Lease::operator=(Lease&& other) noexcept {
    // Without the self-move guard, `release` would give back the amount this lease is meant to
    // keep. The old amount is returned before the new one is taken over, and `other` ends with
    // amount 0 and no budget, so its destructor returns nothing.
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        counter_ = other.counter_;
        kind_ = other.kind_;
        amount_ = std::exchange(other.amount_, 0);
    }
    return *this;
}

// Both leases must be drawn on the same budget, counter and kind. The sum is later returned under
// this lease's own counter and kind, and nothing here checks that they agree with those of
// `other`.
void Lease::absorb(Lease&& other) noexcept {
    if (other.amount_ == 0) return;
    // A lease without a budget has no counter of its own yet, so it takes over `other` whole,
    // including counter and kind. This lets an empty member lease grow from its first charge.
    if (!budget_) {
        *this = std::move(other);
        return;
    }
    // The budget's counter stays untouched, because the amount only changes holder. Setting
    // `other` to 0 is what prevents a second return when it is destroyed.
    amount_ += std::exchange(other.amount_, 0);
    other.budget_.reset();
}

// A request above what the lease holds is cut down to it: giving back 10 from a lease of 4 returns
// 4 and leaves 0. The budget reference stays even at 0, so the lease can still absorb more for the
// same counter.
void Lease::give_back(std::uint64_t amount) noexcept {
    if (amount > amount_) amount = amount_;
    if (budget_ && amount > 0) budget_->release(counter_, amount, kind_);
    amount_ -= amount;
}

// Calling this again is harmless, since the first call leaves amount 0 and no budget. The
// destructor relies on that after an explicit early release.
void Lease::release() noexcept {
    if (budget_ && amount_ > 0) budget_->release(counter_, amount_, kind_);
    amount_ = 0;
    budget_.reset();
}

// The constructor is private, so `make_shared` could not reach it. The budget must be owned by a
// `shared_ptr` from the start, because reservations call `shared_from_this` to keep it alive for
// as long as a lease refers to it.
BudgetRef ScopeBudget::create() { return BudgetRef(new ScopeBudget()); }

// Checks and adds in one atomic exchange, so threads reserving at once cannot pass the limit
// together. With 510 descriptor slots taken, a request for 2 reaches 512 and succeeds, while one
// for 3 is refused and leaves the counter as it was.
EngineResult<Lease> ScopeBudget::reserve(Counter counter, std::uint64_t amount) {
    std::atomic<std::uint64_t>& value = counters_[static_cast<std::size_t>(counter)];
    const std::uint64_t limit = limit_of(counter);
    std::uint64_t current = value.load(std::memory_order_acquire);
    while (true) {
        // The checked addition comes first because a wrapped sum could look smaller than the
        // limit.
        const std::optional<std::uint64_t> next = checked::add(current, amount);
        if (!next || *next > limit) return fail(EngineError::ResourceLimit);
        // A failed exchange writes the counter's present value into `current`, so the next round
        // computes the sum and tests the limit afresh.
        if (value.compare_exchange_weak(current, *next, std::memory_order_seq_cst, std::memory_order_acquire)) {
            note_peak(counter, *next);
            break;
        }
    }
    return Lease(shared_from_this(), counter, amount);
}

// Raises the stored peak to `reached` unless another thread has already recorded one at least as
// high. Retained bytes and nodes have a peak; the other counters return at once.
void ScopeBudget::note_peak(Counter counter, std::uint64_t reached) noexcept {
    std::atomic<std::uint64_t>* peak = nullptr;
    if (counter == Counter::RetainedBytes) peak = &peakBytes_;
    if (counter == Counter::Nodes) peak = &peakNodes_;
    if (peak == nullptr) return;
    std::uint64_t seen = peak->load(std::memory_order_relaxed);
    while (seen < reached) {
        // On failure `seen` receives the newer peak, and the loop ends by itself once that is no
        // longer below `reached`.
        if (!peak->compare_exchange_weak(seen, reached, std::memory_order_relaxed)) continue;
        // The kinds at a new peak of nodes: a reading, not a bound, so a
        // race with another thread's reservation only blurs it by one.
        if (counter == Counter::Nodes) {
            for (std::size_t kind = 0; kind < nodeKinds; ++kind) {
                peakKinds_[kind].store(kinds_[kind].load(std::memory_order_relaxed),
                                       std::memory_order_relaxed);
            }
        }
        break;
    }
}

// `kind` matters for `Nodes` alone. The caller must return exactly what it reserved, because the
// unsigned subtraction has no guard and would wrap below zero.
void ScopeBudget::release(Counter counter, std::uint64_t amount, NodeKind kind) noexcept {
    if (counter == Counter::Nodes)
        kinds_[static_cast<std::size_t>(kind)].fetch_sub(amount, std::memory_order_relaxed);
    counters_[static_cast<std::size_t>(counter)].fetch_sub(amount, std::memory_order_seq_cst);
}

// May briefly include a node that is about to be refused, because `reserve_node` counts the kind
// before it tests the limit.
std::uint64_t ScopeBudget::live_nodes(NodeKind kind) const noexcept {
    return kinds_[static_cast<std::size_t>(kind)].load(std::memory_order_acquire);
}

// Each figure is loaded separately, so while other threads reserve nodes the kinds need not add up
// to the node peak.
BudgetPeaks ScopeBudget::peaks() const noexcept {
    BudgetPeaks peaks;
    peaks.retainedBytes = peakBytes_.load(std::memory_order_acquire);
    peaks.nodes = peakNodes_.load(std::memory_order_acquire);
    for (std::size_t kind = 0; kind < nodeKinds; ++kind) {
        peaks.nodesByKind[kind] = peakKinds_[kind].load(std::memory_order_acquire);
    }
    return peaks;
}

std::uint64_t ScopeBudget::value(Counter counter) const noexcept {
    return counters_[static_cast<std::size_t>(counter)].load(std::memory_order_acquire);
}

// Moving the general lease into the typed one leaves the local lease empty, so its destructor
// returns nothing. The other typed reservations work the same way.
EngineResult<FdLease> ScopeBudget::reserve_fds(std::uint64_t count) {
    auto lease = reserve(Counter::Fds, count);
    if (!lease) return fail(lease.error());
    return FdLease(std::move(*lease));
}

// Copies of the resulting lease share one unit, which goes back when the last copy is gone.
EngineResult<RootAdmissionLease> ScopeBudget::reserve_root() {
    auto lease = reserve(Counter::Roots, 1);
    if (!lease) return fail(lease.error());
    return RootAdmissionLease(std::move(*lease));
}

EngineResult<RetainedBytesLease> ScopeBudget::reserve_retained_bytes(std::uint64_t bytes) {
    auto lease = reserve(Counter::RetainedBytes, bytes);
    if (!lease) return fail(lease.error());
    return RetainedBytesLease(std::move(*lease));
}

EngineResult<NodeLease> ScopeBudget::reserve_node(NodeKind kind) {
    // Counted by kind first, so that a peak's reading includes this node.
    std::atomic<std::uint64_t>& ofKind = kinds_[static_cast<std::size_t>(kind)];
    // This increment has to be undone by hand if the reservation below fails, since no lease
    // covers it yet.
    ofKind.fetch_add(1, std::memory_order_relaxed);
    auto lease = reserve(Counter::Nodes, 1);
    if (!lease) {
        ofKind.fetch_sub(1, std::memory_order_relaxed);
        return fail(lease.error());
    }
    // `reserve` labels its lease `PathNode` by default. Were that lease released here, it would
    // return the unit just taken and lower the wrong kind, for example when a `CensusMember` is
    // being reserved.
    lease->forget();  // handed over to the lease of its kind
    return NodeLease(Lease(shared_from_this(), Counter::Nodes, 1, kind));
}

// Either both the bytes and the node unit are held afterwards, or neither is.
EngineResult<PathNodeCharge> ScopeBudget::reserve_path_node(std::uint64_t bytes) {
    auto charge = reserve(Counter::RetainedBytes, bytes);
    if (!charge) return fail(charge.error());
    auto unit = reserve_node(NodeKind::PathNode);
    if (!unit) return fail(unit.error());  // the bytes go back with `charge`
    // Both leases drop their amounts without returning them, because the single charge built below
    // now owes them to the budget. If either kept its amount, that amount would be returned twice.
    charge->forget();
    unit->forget();
    return PathNodeCharge(shared_from_this(), bytes);
}

PathNodeCharge& PathNodeCharge::operator=(PathNodeCharge&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void PathNodeCharge::release() noexcept {
    // The budget reference, not the byte count, shows whether anything is held: a charge of 0
    // bytes still owns one node unit.
    if (!budget_) return;
    if (bytes_ > 0) budget_->release(Counter::RetainedBytes, bytes_, NodeKind::PathNode);
    budget_->release(Counter::Nodes, 1, NodeKind::PathNode);
    bytes_ = 0;
    budget_.reset();
}

EngineResult<void> ScopeBudget::debit_plist_read_work(std::uint64_t bytes) {
    // A single debit of 0 bytes or of more than 32,768 is refused before the counter is touched.
    // The total of 67,108,864 allows 2,048 debits of the largest size, and the next one fails.
    if (bytes < 1 || bytes > maxPlistDebit) return fail(EngineError::ResourceLimit);
    auto lease = reserve(Counter::PlistReadWork, bytes);
    if (!lease) return fail(lease.error());
    // Property-list reading is debited for the whole operation: the amount
    // stays spent.
    Lease spent = std::move(*lease);
    spent.forget();
    return {};
}

// Checks and error maps

Check make_check(CheckFn function) { return std::make_shared<const CheckFn>(std::move(function)); }

// An absent pointer and a pointer to an empty function both count as passed. When the checkpoint
// fails, `control` is not called.
EngineResult<void> run_checks(const Check& checkpoint, const Check& control) {
    if (checkpoint && *checkpoint) {
        if (auto passed = (*checkpoint)(); !passed) return passed;
    }
    if (control && *control) {
        if (auto passed = (*control)(); !passed) return passed;
    }
    return {};
}

// Running out of descriptors says nothing about whether the disk changed, so it is kept apart from
// `StaleScan`.
EngineError io_error(const PlatformError& error) noexcept {
    if (error.kind() == PlatformErrorKind::Unsupported) return EngineError::Unsupported;
    if (error.is_descriptor_exhaustion()) return EngineError::ResourceLimit;
    return EngineError::StaleScan;
}

// Kinds not listed here go through `io_error`, so running out of descriptors during a capture is
// still reported as `ResourceLimit`.
EngineError capture_error(const PlatformError& error) noexcept {
    switch (error.kind()) {
        case PlatformErrorKind::NotFound:
        case PlatformErrorKind::PermissionDenied:
        case PlatformErrorKind::NotADirectory: return EngineError::RootUnavailable;
        case PlatformErrorKind::InvalidInput: return EngineError::InvalidRoot;
        default: return io_error(error);
    }
}

// Unlike `capture_error`, `NotADirectory` does not count as inaccessible here; it becomes a
// `Failed` carrying whatever `io_error` gives.
RootObservationError observation_error(const PlatformError& error) noexcept {
    const PlatformErrorKind kind = error.kind();
    if (kind == PlatformErrorKind::NotFound || kind == PlatformErrorKind::PermissionDenied) {
        return root_observation::Inaccessible{kind};
    }
    return root_observation::Failed{io_error(error)};
}

// Path helpers

std::optional<std::vector<std::string_view>> strip_leading(std::string_view path, std::string_view prefix) {
    // Both texts must start with a slash, which also makes the `remove_prefix(1)` in `split`
    // valid.
    if (path.empty() || path.front() != '/' || prefix.empty() || prefix.front() != '/') return std::nullopt;
    // "/" gives no components, "/a/b" gives "a" and "b", and "/a/" gives "a" and an empty one.
    // Doubled separators also leave an empty component, so nothing is normalized. The views point
    // into the caller's text and must not outlive it.
    const auto split = [](std::string_view text) {
        std::vector<std::string_view> parts;
        text.remove_prefix(1);
        while (!text.empty()) {
            const std::size_t slash = text.find('/');
            parts.push_back(text.substr(0, slash));
            if (slash == std::string_view::npos) break;
            text.remove_prefix(slash + 1);
            // A trailing separator leaves an empty last component.
            if (text.empty()) parts.emplace_back();
        }
        return parts;
    };
    std::vector<std::string_view> pathParts = split(path);
    const std::vector<std::string_view> prefixParts = split(prefix);
    if (prefixParts.size() > pathParts.size()) return std::nullopt;
    // Comparing whole components keeps "/ab" from counting as lying below "/a", which a plain text
    // prefix test would accept.
    for (std::size_t i = 0; i < prefixParts.size(); ++i) {
        if (prefixParts[i] != pathParts[i]) return std::nullopt;
    }
    pathParts.erase(pathParts.begin(), pathParts.begin() + static_cast<std::ptrdiff_t>(prefixParts.size()));
    return pathParts;
}

// An empty list passes, which is the case of a path equal to its prefix. The empty component that
// `strip_leading` leaves for "/a/" or "/a//b" makes the test fail.
bool plain_names(std::span<const std::string_view> components) noexcept {
    for (std::string_view component : components) {
        if (component.empty() || component == "." || component == "..") return false;
    }
    return true;
}

RootClaim claim_root(RootClaims& claims, std::string_view path) {
    bool matched = false;
    bool earlier = false;
    for (auto& [root, claimed] : claims) {
        auto rest = strip_leading(path, *root);
        // An empty remainder means the path is the root itself; one below it, or one with a
        // trailing separator, does not claim the root.
        if (!rest || !rest->empty()) continue;
        matched = true;
        earlier = earlier || claimed;
        // The loop goes on after a match so that equal roots listed twice are all marked by one
        // claim. `AlreadyClaimed` is the answer if at least one of them had been marked before.
        claimed = true;
    }
    if (!matched) return RootClaim::NoRoot;
    return earlier ? RootClaim::AlreadyClaimed : RootClaim::NewlyClaimed;
}

// Capture

EngineResult<DerivedScope> DerivedScope::capture(std::span<const scan_scope::RootGrant> roots,
                                                 std::span<const scan_scope::Exclusion> exclusions) {
    // The counts and the summed path lengths are tested before anything is copied. No budget is
    // charged here, so the scope carries no lease and `pin` reserves the bytes itself.
    if (roots.size() > maxCapturedRoots || exclusions.size() > maxCapturedExclusions) {
        return fail(EngineError::ResourceLimit);
    }
    std::uint64_t total = 0;
    const auto add = [&total](std::size_t bytes) {
        const auto sum = checked::add(total, bytes);
        if (!sum) return false;
        total = *sum;
        return true;
    };
    for (const scan_scope::RootGrant& root : roots) {
        if (!add(root.path.size())) return fail(EngineError::ResourceLimit);
    }
    for (const scan_scope::Exclusion& exclusion : exclusions) {
        if (!add(exclusion.path().size())) return fail(EngineError::ResourceLimit);
    }
    if (total > maxRetainedBytes) return fail(EngineError::ResourceLimit);

    DerivedScope scope;
    scope.roots.reserve(roots.size());
    for (const scan_scope::RootGrant& root : roots) {
        // The identity is the one the scan recorded, not read again here; `observation_open` later
        // proves it. With no input spelling stored, that proof skips re-resolving a spelling.
        scope.roots.push_back(ScopeRoot{std::make_shared<const std::string>(root.path), root.identity, nullptr,
                                        nullptr, std::nullopt});
    }
    scope.exclusions.assign(exclusions.begin(), exclusions.end());
    return scope;
}

namespace {

// One fresh root: its spelling made absolute, checked to be a directory,
// canonicalized and opened, and its identity read through the descriptor.
EngineResult<ScopeRoot> capture_fresh_root(const std::string& input, const std::optional<std::string>& current,
                                           const Check& checkpoint, const BudgetRef& budget) {
    if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());
    // The leases are locals, so each early return below gives back the root unit and the slots. On
    // success the admission moves into the `ScopeRoot`, and `pin` takes it from there instead of
    // reserving a second unit.
    auto admission = budget->reserve_root();
    if (!admission) return fail(admission.error());
    // A relative spelling lies in the working folder; the empty one is the
    // working folder itself.
    std::string absolute = input;
    if (!input.starts_with('/')) {
        if (!current) return fail(EngineError::InvalidRoot);
        absolute = input.empty() ? *current : platform::child_path(*current, input);
    }
    // Declared before `directory`, so on an early return the descriptor is closed before its slots
    // go back.
    auto slots = budget->reserve_fds(2);
    if (!slots) return fail(slots.error());

    auto status = platform::path_metadata(absolute);
    if (!status) return fail(capture_error(status.error()));
    // A link to a directory is refused rather than followed: the root must
    // be what the caller named.
    if (!status->is_directory()) return fail(EngineError::InvalidRoot);
    if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());
    auto canonical = platform::canonical_path(absolute);
    if (!canonical) return fail(capture_error(canonical.error()));
    if (canonical->size() > maxPathBytes) return fail(EngineError::ResourceLimit);
    if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());
    auto directory = platform::open_directory(*canonical);
    if (!directory) return fail(capture_error(directory.error()));
    // Reading the identity from the open descriptor ties it to the directory actually opened, even
    // if the path is made to lead elsewhere in the meantime.
    auto opened = platform::metadata(directory->get());
    if (!opened) return fail(capture_error(opened.error()));
    if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());
    // The descriptor is closed before the slots are released, so the budget does not count fewer
    // descriptors than are open. The root is not held open from here on; `pin` opens it again.
    directory->reset();
    slots->release();

    return ScopeRoot{std::make_shared<const std::string>(std::move(*canonical)), opened->identity(),
                     std::make_shared<const std::string>(input),
                     std::make_shared<const std::string>(std::move(absolute)), std::move(*admission)};
}

}  // namespace

EngineResult<DerivedScope> DerivedScope::capture_fresh(std::span<const std::string> paths, const Check& checkpoint,
                                                       const BudgetRef& budget) {
    if (paths.size() > maxCapturedRoots) return fail(EngineError::ResourceLimit);
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        // Doubled for the spelling and its canonical form: a path of 10 bytes is charged 20 +
        // 8,192 = 8,212. Each step is checked, and one overflow refuses the whole capture.
        const auto doubled = checked::multiply(path.size(), 2);
        const auto withOverhead = doubled ? checked::add(*doubled, freshPathOverhead) : std::nullopt;
        const auto sum = withOverhead ? checked::add(total, *withOverhead) : std::nullopt;
        if (!sum) return fail(EngineError::ResourceLimit);
        total = *sum;
    }
    auto lease = budget->reserve_retained_bytes(total);
    if (!lease) return fail(lease.error());
    if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());

    // Held until this function returns, while the lease above moves into the scope and lives on.
    auto currentCharge = budget->reserve_retained_bytes(currentDirectoryCharge);
    if (!currentCharge) return fail(currentCharge.error());
    std::optional<std::string> current;
    // An empty path counts as relative too. When all paths are absolute, the working folder is not
    // read, so a failure to read it cannot spoil the capture.
    const bool anyRelative =
        std::any_of(paths.begin(), paths.end(), [](const std::string& path) { return !path.starts_with('/'); });
    if (anyRelative) {
        auto directory = platform::current_directory();
        if (!directory) return fail(capture_error(directory.error()));
        if (directory->size() > maxPathBytes) return fail(EngineError::ResourceLimit);
        current = std::move(*directory);
    }

    DerivedScope scope;
    scope.roots.reserve(paths.size());
    for (const std::string& path : paths) {
        auto root = capture_fresh_root(path, current, checkpoint, budget);
        if (!root) return fail(root.error());
        scope.roots.push_back(std::move(*root));
    }
    if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());
    scope.lease = std::move(*lease);
    return scope;
}

// Observation and pinning

std::expected<UniqueFd, RootObservationError> ScopeRoot::observation_open(const ScopeRoot& root,
                                                                          const BudgetRef& budget) {
    // Applies to fresh captures alone. The caller's spelling must still resolve to the captured
    // canonical path, otherwise a redirected parent link would go unnoticed as long as the old
    // directory still existed. Descriptor slots are not reserved here; the caller must hold them.
    if (root.absolute_input) {
        auto charge = budget->reserve_retained_bytes(currentDirectoryCharge);
        if (!charge) return std::unexpected(root_observation::Failed{charge.error()});
        auto status = platform::path_metadata(*root.absolute_input);
        if (!status) return std::unexpected(observation_error(status.error()));
        if (!status->is_directory()) return std::unexpected(root_observation::Changed{});
        auto canonical = platform::canonical_path(*root.absolute_input);
        if (!canonical) return std::unexpected(observation_error(canonical.error()));
        if (canonical->size() > maxPathBytes || *canonical != *root.path) {
            return std::unexpected(root_observation::Changed{});
        }
    }
    auto directory = platform::open_directory(*root.path);
    if (!directory) return std::unexpected(observation_error(directory.error()));
    auto status = platform::metadata(directory->get());
    if (!status) return std::unexpected(observation_error(status.error()));
    // Catches a directory that was replaced by another under the same path, which comparing paths
    // cannot show.
    if (status->identity() != root.identity) return std::unexpected(root_observation::Changed{});
    return std::move(*directory);
}

namespace {

// An inaccessible root and a changed one both become `StaleScan`; a `Failed` keeps its own error,
// such as `ResourceLimit`.
EngineError pin_error(const RootObservationError& error) noexcept {
    if (const auto* failed = std::get_if<root_observation::Failed>(&error)) return failed->error;
    return EngineError::StaleScan;
}

}  // namespace

EngineResult<PinnedScopeRef> DerivedScope::pin(DerivedScope scope, const Check& checkpoint,
                                               const BudgetRef& budget) {
    if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());

    for (const scan_scope::Exclusion& exclusion : scope.exclusions) {
        if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());
        // Released at the end of each round, so validating many exclusions needs no more slots at
        // once than validating one.
        auto slots = budget->reserve_fds(2);
        if (!slots) return fail(slots.error());
        if (auto valid = exclusion.validate_typed(); !valid) return fail(valid.error());
        if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());
    }

    std::uint64_t total = 0;
    for (const ScopeRoot& root : scope.roots) {
        const auto sum = checked::add(total, root.path->size());
        if (!sum) return fail(EngineError::ResourceLimit);
        total = *sum;
    }
    for (const scan_scope::Exclusion& exclusion : scope.exclusions) {
        const auto sum = checked::add(total, exclusion.path().size());
        if (!sum) return fail(EngineError::ResourceLimit);
        total = *sum;
    }
    std::shared_ptr<RetainedBytesLease> retained;
    if (scope.lease) {
        // A lease returns its amount to the budget it came from, so a capture made on another
        // budget would leave this one uncharged. Such a mix is refused.
        if (scope.lease->budget().get() != budget.get()) return fail(EngineError::InvalidQuery);
        // Shared by the pinned scope and each of its roots, so the bytes stay charged until the
        // last of them is gone, even if a root outlives the scope.
        retained = std::make_shared<RetainedBytesLease>(std::move(*scope.lease));
    } else {
        auto lease = budget->reserve_retained_bytes(total);
        if (!lease) return fail(lease.error());
        retained = std::make_shared<RetainedBytesLease>(std::move(*lease));
    }

    PinnedScopeRef pinned(new PinnedDerivedScope());
    pinned->roots.reserve(scope.roots.size());
    for (ScopeRoot& root : scope.roots) {
        if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());
        RootAdmissionLease admission;
        if (root.admission) {
            if (root.admission->budget() != budget.get()) return fail(EngineError::InvalidQuery);
            admission = std::move(*root.admission);
            // Moving from an optional's value leaves the optional engaged, so it is reset to show
            // that the root no longer carries an admission.
            root.admission.reset();
        } else {
            auto reserved = budget->reserve_root();
            if (!reserved) return fail(reserved.error());
            admission = std::move(*reserved);
        }
        auto temporary = budget->reserve_fds(2);
        if (!temporary) return fail(temporary.error());
        auto opened = ScopeRoot::observation_open(root, budget);
        if (!opened) return fail(pin_error(opened.error()));
        // The lasting slot is taken while the two temporary ones are still held, so the open
        // descriptor is covered throughout. With 5 roots already pinned, the sixth briefly needs 5
        // + 2 + 1 = 8 slots and then settles at 6.
        auto kept = budget->reserve_fds(1);
        if (!kept) return fail(kept.error());
        temporary->release();
        if (auto passed = run_checks(checkpoint, nullptr); !passed) return fail(passed.error());
        // Copied first because `std::move(root)` in the initializer below empties `root.path`
        // before the later member is filled.
        SharedPath path = root.path;
        pinned->roots.push_back(std::make_shared<const PinnedRoot>(
            PinnedRoot{std::move(root), LeasedFd{std::move(*kept), std::move(*opened)}, std::move(path), checkpoint,
                       retained, std::move(admission)}));
    }

    pinned->exclusions = std::move(scope.exclusions);
    pinned->origin = std::make_shared<const ScopeOrigin>();
    pinned->checkpoint = checkpoint;
    pinned->budget = budget;
    pinned->retained = std::move(retained);
    return pinned;
}

}  // namespace mvengine::derived_scope
