// Derived scopes: the walks that the sections share to re-read a finished
// scan's roots (the rule census and rule facts, leftovers and their units,
// duplicates, the application inventory).
//
// A walk is a loop over an explicit stack of open directories. Each
// iteration either admits the one pending entry (the start entry, or the
// child just read) or reads the next child of the top directory; a directory
// whose stream has ended is checked against what was recorded for it and its
// listing is recorded as the scope's census, which every later listing of the
// same directory in the scope must reproduce. Every directory is admitted by
// re-opening its recorded ancestry from the pinned root, so a moved or
// replaced ancestor can never redirect the walk.
#include "common/engine_failure.h"
#include "platform/directory.h"
#include "platform/opens.h"
#include "scan/derived_scope.h"
#include "scan/derived_scope_walks.h"

namespace mvengine::derived_scope {

namespace {

using failure::fail;

// One directory being read. The stream is declared after the leases so that
// its descriptor is closed before the slot is returned.
struct WalkFrame {
    FdLease lease;
    RetainedBytesLease charge;
    platform::Directory directory;
    ScopedEntry entry;
    std::shared_ptr<const CensusStorage> earlier;
    CensusStorage census;
};

EngineResult<platform::Stat> root_status(const PinnedRoot& root) {
    auto status = platform::metadata(root.descriptor.get());
    if (!status) return fail(io_error(status.error()));
    return *status;
}

// The walk of one start entry with the caller's visited set and pruned flag.
class Walk {
public:
    // `everyRoot`: the walk goes on to walk every root of the scope, so a
    // root met below another may be left to its own walk.
    Walk(PinnedDerivedScope& scope, const Check& control, const VisitHook& visit, const PruneHook& prune,
         VisitedPaths& visited, bool& pruned, const platform::Stat& rootStatus, bool everyRoot)
        : scope_(scope),
          control_(control),
          visit_(visit),
          prune_(prune),
          visited_(visited),
          pruned_(pruned),
          rootStatus_(rootStatus),
          everyRoot_(everyRoot) {}

    EngineResult<void> run(ScopedEntry start) {
        pending_ = std::move(start);
        while (pending_ || !stack_.empty()) {
            EngineResult<void> step;
            if (pending_) {
                ScopedEntry entry = std::move(*pending_);
                pending_.reset();
                step = admit(std::move(entry));
            } else {
                step = advance();
            }
            if (!step) return step;
        }
        return {};
    }

private:
    EngineResult<void> checks() const { return scope_.run_checks(control_); }

    EngineResult<void> refuse(const ScopedEntry& entry, PruneReason reason,
                              std::shared_ptr<DeniedDirectoryParent> parent = nullptr) {
        pruned_ = true;
        if (auto emitted = scope_.emit_prune_with_parent(entry, reason, std::move(parent), control_, prune_);
            !emitted) {
            return emitted;
        }
        // A mount point is refused for where it is, not for what it is:
        // through a bind mount it shows folders of this very volume, which
        // denying its identity would refuse wherever they are met.
        if (reason == PruneReason::OtherDevice) return {};
        return scope_.record_denied(entry);
    }

    EngineResult<void> admit(ScopedEntry entry) {
        if (auto passed = checks(); !passed) return passed;
        // Reached a second time (under another root): dropped silently.
        auto first = visited_.insert(entry.physical_path);
        if (!first) return fail(first.error());
        if (!*first) return {};
        if (PinnedDerivedScope::excluded(scope_.exclusions, entry)) return refuse(entry, PruneReason::Excluded);
        auto denied = scope_.identity_denied(entry);
        if (!denied) return fail(denied.error());
        if (*denied) return refuse(entry, PruneReason::IdentityDenied);
        if (entry.facts.dataless) return refuse(entry, PruneReason::Dataless);
        if (auto current = entry.path.validate_current(control_); !current) return current;

        auto descend = visit_(entry);
        if (!descend) return fail(descend.error());
        // A visit hook may deny the entry itself; the walk still does what
        // the hook answered, but no longer reports a complete walk.
        auto deniedNow = scope_.identity_denied(entry);
        if (!deniedNow) return fail(deniedNow.error());
        if (*deniedNow) pruned_ = true;
        if (auto passed = checks(); !passed) return passed;

        // Links are never directories here, so they are never followed.
        if (entry.kind != ScopedKind::Directory || !*descend) return {};
        if (stack_.size() >= maxFrames) return fail(EngineError::ResourceLimit);
        auto admitted = entry.path.directory_admission(control_);
        if (!admitted) return fail(admitted.error());
        if (auto* denial = std::get_if<admission::Denied>(&*admitted)) {
            return refuse(entry, PruneReason::AccessDenied, std::move(denial->parent));
        }
        LeasedFd opened = std::move(std::get<admission::Opened>(*admitted).directory);
        auto charge = scope_.budget->reserve_retained_bytes(frameCharge);
        if (!charge) return fail(charge.error());
        auto earlier = PinnedDerivedScope::begin_directory_census(*entry.path.lineage);
        if (!earlier) return fail(earlier.error());
        FdLease lease = std::move(opened.lease);
        auto stream = platform::Directory::create(std::move(opened.fd));
        if (!stream) return fail(io_error(stream.error()));
        stack_.push_back(WalkFrame{std::move(lease), std::move(*charge), std::move(*stream), std::move(entry),
                                   std::move(*earlier), CensusStorage(scope_.budget)});
        return {};
    }

    EngineResult<void> advance() {
        WalkFrame& frame = stack_.back();
        if (auto passed = checks(); !passed) return passed;
        auto ticket = frame.census.prepare_next();
        if (!ticket) return fail(ticket.error());
        auto read = frame.directory.next_entry_into(read_);
        if (!read) return fail(io_error(read.error()));
        if (!*read) return finish();

        const std::string& name = read_.name;
        if (auto passed = checks(); !passed) return passed;
        auto status = platform::metadata_at(frame.directory.fd(), name);
        if (!status) return fail(io_error(status.error()));
        if (auto passed = checks(); !passed) return passed;
        // Every child read is in the census, the refused ones included.
        const bool otherVolume = on_other_volume(*status, rootStatus_);
        if (otherVolume && everyRoot_ && scope_.pins_root(status->identity())) {
            // Another pinned root mounted here (a separate "/home" below "/"):
            // left to its own walk, as a nested root on this volume is, and
            // kept out of the index so that its nodes hang from that root. A
            // walk of one entry does not reach it, so there it is refused.
            return frame.census.push_named(name, status->identity(), std::move(*ticket));
        }
        auto child = scope_.entry_with_index(frame.entry.path.root, frame.entry.path, name, *status, true);
        if (!child) return fail(child.error());
        if (auto pushed = frame.census.push_named(name, status->identity(), std::move(*ticket)); !pushed) {
            return pushed;
        }
        if (otherVolume) return refuse(*child, PruneReason::OtherDevice);
        pending_ = std::move(*child);
        return {};
    }

    // The top directory's stream has ended: it must not have changed while
    // it was read, and its listing becomes (or must equal) the census.
    EngineResult<void> finish() {
        {
            WalkFrame frame = std::move(stack_.back());
            stack_.pop_back();
            auto status = platform::metadata(frame.directory.fd());
            if (!status) return fail(io_error(status.error()));
            auto now = ScopedFacts::from_status(*status);
            if (!now) return fail(now.error());
            const ScopedFacts& recorded = frame.entry.facts;
            if (now->device != recorded.device || now->inode != recorded.inode ||
                now->identity.device != recorded.identity.device || now->identity.inode != recorded.identity.inode ||
                now->modified_secs != recorded.modified_secs || now->modified_nanos != recorded.modified_nanos ||
                now->size != recorded.size || now->identity.creation_seconds != recorded.identity.creation_seconds ||
                now->identity.creation_nanoseconds != recorded.identity.creation_nanoseconds) {
                return fail(EngineError::StaleScan);
            }
            if (auto current = frame.entry.path.validate_current(control_); !current) return current;
            if (auto recordedCensus =
                    PinnedDerivedScope::finish_directory_census(std::move(frame.census), frame.entry, frame.earlier);
                !recordedCensus) {
                return recordedCensus;
            }
        }
        return checks();
    }

    PinnedDerivedScope& scope_;
    const Check& control_;
    const VisitHook& visit_;
    const PruneHook& prune_;
    VisitedPaths& visited_;
    bool& pruned_;
    const platform::Stat rootStatus_;
    const bool everyRoot_;
    std::vector<WalkFrame> stack_;
    std::optional<ScopedEntry> pending_;
    platform::DirectoryEntry read_;  // reused for every child read
};

// What `walk_at_with_pruned` and the inventory walk require of a start
// entry: a node of this scope, still as recorded, not dataless.
EngineResult<void> require_start(const PinnedDerivedScope& scope, const ScopedEntry& entry, const Check& control) {
    if (!entry.path.root || !scope.root_index(entry.path.root.get())) return fail(EngineError::InvalidQuery);
    if (auto bound = entry.validate_anchor_binding(); !bound) return bound;
    if (auto roots = scope.validate_roots_with_partition(nullptr, control); !roots) return roots;
    if (auto current = entry.path.validate_observation_current(control); !current) return current;
    if (entry.path.lineage->facts.dataless) return fail(EngineError::StaleScan);
    return {};
}

}  // namespace

// What one kept path costs besides its text, which its node holds: the
// table's node (its link, cached hash, key and value) and a bucket.
constexpr std::uint64_t visitedPathCharge =
    2 * sizeof(void*) + sizeof(std::string_view) + sizeof(SharedPath) + 16;

EngineResult<bool> VisitedPaths::insert(const SharedPath& path) {
    if (!path) return false;
    if (!keeps_) return true;
    if (paths_.contains(std::string_view(*path))) return false;
    if (budget_) {
        auto charge = budget_->reserve_retained_bytes(visitedPathCharge);
        if (!charge) return fail(charge.error());
        charge_.absorb(std::move(*charge));
    }
    paths_.emplace(std::string_view(*path), path);
    return true;
}

EngineResult<void> PinnedDerivedScope::emit_prune_with_parent(const ScopedEntry& entry, PruneReason reason,
                                                              std::shared_ptr<DeniedDirectoryParent> parent,
                                                              const Check& control, const PruneHook& prune) const {
    if (auto bound = entry.validate_anchor_binding(); !bound) return bound;
    if (auto passed = run_checks(control); !passed) return passed;
    {
        const ScopedPruneWitness witness{entry.path.root, entry.path.lineage, entry.path.budget, origin,
                                         std::move(parent), reason};
        if (prune) {
            if (auto kept = prune(witness); !kept) return kept;
        }
    }
    return run_checks(control);
}

EngineResult<bool> PinnedDerivedScope::walk(const Check& control, const VisitHook& visit) {
    return walk_with_pruned(control, visit, PruneHook());
}

EngineResult<bool> PinnedDerivedScope::walk_with_pruned(const Check& control, const VisitHook& visit,
                                                        const PruneHook& prune) {
    if (!visit) return fail(EngineError::InvalidQuery);
    if (auto valid = validate_roots_with_partition(nullptr, control); !valid) return fail(valid.error());
    // One visited set for all roots: a place under two roots is visited once.
    VisitedPaths visited(budget, roots.size());
    bool pruned = false;
    for (const PinnedRootRef& root : roots) {
        if (auto passed = run_checks(control); !passed) return fail(passed.error());
        auto status = root_status(*root);
        if (!status) return fail(status.error());
        auto entry = entry_with_index(root, std::nullopt, "", *status, true);
        if (!entry) return fail(entry.error());
        if (auto walked =
                Walk(*this, control, visit, prune, visited, pruned, *status, true).run(std::move(*entry));
            !walked) {
            return fail(walked.error());
        }
    }
    if (auto valid = validate_roots_with_partition(nullptr, control); !valid) return fail(valid.error());
    return pruned;
}

EngineResult<bool> PinnedDerivedScope::walk_at_with_pruned(const ScopedEntry& entry, const Check& control,
                                                           const VisitHook& visit, const PruneHook& prune) {
    if (!visit) return fail(EngineError::InvalidQuery);
    if (auto ready = require_start(*this, entry, control); !ready) return fail(ready.error());
    // A walk of one start entry meets each place once.
    VisitedPaths visited(budget, 1);
    bool pruned = false;
    if (auto walked = walk_entry(entry, control, visit, prune, visited, pruned); !walked) {
        return fail(walked.error());
    }
    if (auto valid = validate_roots_with_partition(nullptr, control); !valid) return fail(valid.error());
    return pruned;
}

EngineResult<void> PinnedDerivedScope::walk_entry(const ScopedEntry& entry, const Check& control,
                                                  const VisitHook& visit, const PruneHook& prune,
                                                  VisitedPaths& visited, bool& pruned) {
    // Children are made under the entry's pinned root: it must be one of
    // this scope's, or they would be indexed here under a foreign root.
    if (!visit || !entry.path.root || !root_index(entry.path.root.get())) return fail(EngineError::InvalidQuery);
    auto status = root_status(*entry.path.root);
    if (!status) return fail(status.error());
    return Walk(*this, control, visit, prune, visited, pruned, *status, false).run(entry);
}

EngineResult<bool> PinnedAppInventoryScope::walk(const Check& control, const VisitHook& visit) const {
    if (!scope) return fail(EngineError::InvalidQuery);
    if (auto valid = scope->validate_observed_with_partition(nullptr, control); !valid) return fail(valid.error());
    bool pruned = false;
    for (const auto& [folder, state] : roots) {
        const auto* found = std::get_if<auxiliary::Found>(&state);
        if (found == nullptr) continue;
        auto walked = scope->walk_at_with_pruned(found->entry, control, visit, PruneHook());
        if (!walked) return fail(walked.error());
        pruned = pruned || *walked;
    }
    if (auto valid = scope->validate_observed_with_partition(nullptr, control); !valid) return fail(valid.error());
    return pruned;
}

}  // namespace mvengine::derived_scope
