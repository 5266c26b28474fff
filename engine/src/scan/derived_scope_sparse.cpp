// Derived scopes: the sparse walk of the strict large-file search.
//
// A lighter variant of the shared walk for a search that looks only at large
// regular files: a child directory is opened through its parent's open
// descriptor (one open per directory, checked against the child's recorded
// identity) instead of being re-admitted from the pinned root; no census is
// recorded and a finished directory is not re-checked; children are not kept
// in the scope's path index; a size pre-filter drops small files straight
// from the bulk directory read, before any entry is built or any further
// system call is made; and a stop hook may end the walk early without an
// error. Nested pinned roots are walked once, through a list of claimed
// roots instead of a visited set.
#include "common/engine_failure.h"
#include "platform/directory.h"
#include "platform/opens.h"
#include "scan/derived_scope.h"
#include "scan/derived_scope_walks.h"

namespace mvengine::derived_scope {

namespace {

using failure::fail;

// One directory being read; its descriptor is the parent of the opens of its
// child directories. The stream is closed before the slot is returned.
struct SparseFrame {
    FdLease lease;
    RetainedBytesLease charge;
    platform::Directory directory;
    ScopedEntry entry;
};

EngineResult<std::uint64_t> allocated_bytes(const platform::Stat& status) {
    if (status.blocks < 0) return fail(EngineError::StaleScan);
    if (status.blocks >= blockLimit) return fail(EngineError::ByteOverflow);
    return static_cast<std::uint64_t>(status.blocks) * 512;
}

class SparseWalk {
public:
    SparseWalk(PinnedDerivedScope& scope, const Check& control, const SizePrefilter& prefilter,
               const StopHook& stop, const SparseEntryHook& hook, const PruneHook& prune)
        : scope_(scope), control_(control), prefilter_(prefilter), stop_(stop), hook_(hook), prune_(prune) {}

    // Every root not already claimed, in the scope's order, until the stop
    // hook ends the walk.
    EngineResult<void> run() {
        for (const PinnedRootRef& root : scope_.roots) claims_.emplace_back(root->path, false);
        for (std::size_t index = 0; index < scope_.roots.size() && !result_.stopped; ++index) {
            if (claims_[index].second) continue;
            const PinnedRootRef& root = scope_.roots[index];
            if (auto passed = checks(); !passed) return passed;
            auto status = platform::metadata(root->descriptor.get());
            if (!status) return fail(io_error(status.error()));
            auto entry = scope_.entry_with_index(root, std::nullopt, "", *status, true);
            if (!entry) return fail(entry.error());
            // The root, and any other root of the same path, is walked here.
            claim_root(claims_, *root->path);
            rootStatus_ = *status;
            pending_ = std::move(*entry);
            if (auto walked = loop(); !walked) return walked;
        }
        return {};
    }

    const SparseWalkResult& result() const noexcept { return result_; }

private:
    EngineResult<void> checks() const { return scope_.run_checks(control_); }

    EngineResult<void> loop() {
        while (true) {
            if (auto passed = checks(); !passed) return passed;
            if (stop_ && stop_()) {
                // Not an error: what the hooks collected stands.
                result_.stopped = true;
                pending_.reset();
                stack_.clear();
                return {};
            }
            EngineResult<void> step;
            if (pending_) {
                ScopedEntry entry = std::move(*pending_);
                pending_.reset();
                step = admit(std::move(entry));
            } else if (stack_.empty()) {
                return {};
            } else {
                step = advance();
            }
            if (!step) return step;
        }
    }

    // A refusal leaves a witness and denies the identity for the rest of
    // the scope.
    EngineResult<void> refuse(const ScopedEntry& entry, PruneReason reason,
                              std::shared_ptr<DeniedDirectoryParent> parent = nullptr) {
        if (auto emitted = scope_.emit_prune_with_parent(entry, reason, std::move(parent), control_, prune_);
            !emitted) {
            return emitted;
        }
        // A mount point is refused for where it is, not for what it is: its
        // identity may be a folder of this volume seen through a bind mount.
        if (reason == PruneReason::OtherDevice) return {};
        return scope_.record_denied(entry);
    }

    EngineResult<void> admit(ScopedEntry entry) {
        if (PinnedDerivedScope::excluded(scope_.exclusions, entry)) return refuse(entry, PruneReason::Excluded);
        auto denied = scope_.identity_denied(entry);
        if (!denied) return fail(denied.error());
        if (*denied) return refuse(entry, PruneReason::IdentityDenied);
        if (entry.facts.dataless) return refuse(entry, PruneReason::Dataless);

        auto answer = hook_(entry);
        if (!answer) return fail(answer.error());
        if (auto passed = checks(); !passed) return passed;
        if (*answer == SparseAnswer::Skip || entry.kind != ScopedKind::Directory) return {};
        if (stack_.size() >= maxFrames) return fail(EngineError::ResourceLimit);

        LeasedFd opened;
        if (stack_.empty()) {
            auto admitted = entry.path.directory_admission(control_);
            if (!admitted) return fail(admitted.error());
            if (auto* denial = std::get_if<admission::Denied>(&*admitted)) {
                return refuse(entry, PruneReason::AccessDenied, std::move(denial->parent));
            }
            opened = std::move(std::get<admission::Opened>(*admitted).directory);
        } else {
            auto child = open_child(entry);
            if (!child) return fail(child.error());
            if (auto* denial = std::get_if<admission::Denied>(&*child)) {
                return refuse(entry, PruneReason::AccessDenied, std::move(denial->parent));
            }
            opened = std::move(std::get<admission::Opened>(*child).directory);
        }

        auto charge = scope_.budget->reserve_retained_bytes(frameCharge);
        if (!charge) return fail(charge.error());
        FdLease lease = std::move(opened.lease);
        auto stream = platform::Directory::create(std::move(opened.fd));
        if (!stream) return fail(io_error(stream.error()));
        stack_.push_back(SparseFrame{std::move(lease), std::move(*charge), std::move(*stream), std::move(entry)});
        return {};
    }

    // Opens a child directory through the top frame's descriptor. Permission
    // refused is not an error: the witness keeps a duplicate of the parent's
    // descriptor as proof.
    EngineResult<DirectoryAdmission> open_child(const ScopedEntry& entry) {
        const int parentFd = stack_.back().directory.fd();
        const Lineage& node = *entry.path.lineage;
        if (node.kind != ScopedKind::Directory || node.is_root()) return fail(EngineError::InvalidQuery);
        if (auto passed = checks(); !passed) return fail(passed.error());
        auto slot = scope_.budget->reserve_fds(1);
        if (!slot) return fail(slot.error());
        auto fd = platform::open_directory_at_mode(parentFd, node.name(), node.facts.identity, 0);
        if (fd) {
            if (auto passed = checks(); !passed) return fail(passed.error());
            return admission::Opened{LeasedFd{std::move(*slot), std::move(*fd)}};
        }
        if (fd.error().kind() != platform::PlatformErrorKind::PermissionDenied) return fail(io_error(fd.error()));

        slot->release();
        if (auto current = entry.path.validate_observation_current(control_); !current) {
            return fail(current.error());
        }
        auto duplicateSlot = scope_.budget->reserve_fds(1);
        if (!duplicateSlot) return fail(duplicateSlot.error());
        auto duplicate = platform::dup_directory_fd(parentFd);
        if (!duplicate) return fail(io_error(duplicate.error()));
        LeasedFd parent{std::move(*duplicateSlot), std::move(*duplicate)};
        auto charge = scope_.budget->reserve_retained_bytes(deniedParentCharge);
        if (!charge) return fail(charge.error());
        return admission::Denied{
            std::make_shared<DeniedDirectoryParent>(DeniedDirectoryParent{std::move(parent), std::move(*charge)})};
    }

    EngineResult<void> advance() {
        SparseFrame& frame = stack_.back();
        auto read = frame.directory.next_entry_into(read_);
        if (!read) return fail(io_error(read.error()));
        if (!*read) {
            stack_.pop_back();
            return {};
        }
        const std::string& name = read_.name;

        // A small file known from the bulk read costs nothing further.
        if (read_.status) {
            auto allocated = allocated_bytes(*read_.status);
            if (!allocated) return fail(allocated.error());
            if (prefilter_.skips(*allocated)) {
                ++result_.skipped;
                return {};
            }
        }
        if (auto passed = checks(); !passed) return passed;
        auto status = platform::metadata_at(frame.directory.fd(), name);
        if (!status) return fail(io_error(status.error()));
        if (auto passed = checks(); !passed) return passed;
        if (status->is_regular()) {
            auto allocated = allocated_bytes(*status);
            if (!allocated) return fail(allocated.error());
            if (prefilter_.skips(*allocated)) {
                ++result_.skipped;
                return {};
            }
        }

        const bool otherVolume = on_other_volume(*status, rootStatus_);
        // Another pinned root mounted here is walked on its own, as an
        // unclaimed root.
        if (otherVolume && scope_.pins_root(status->identity())) return {};
        auto child = scope_.entry_with_index(frame.entry.path.root, frame.entry.path, name, *status, false);
        if (!child) return fail(child.error());
        if (otherVolume) return refuse(*child, PruneReason::OtherDevice);
        // A pinned root met inside another is walked here once; one already
        // walked on its own is left alone, without a witness.
        if (child->kind == ScopedKind::Directory &&
            claim_root(claims_, *child->physical_path) == RootClaim::AlreadyClaimed) {
            return {};
        }
        pending_ = std::move(*child);
        return {};
    }

    PinnedDerivedScope& scope_;
    const Check& control_;
    const SizePrefilter& prefilter_;
    const StopHook& stop_;
    const SparseEntryHook& hook_;
    const PruneHook& prune_;
    RootClaims claims_;
    platform::Stat rootStatus_;
    std::vector<SparseFrame> stack_;
    std::optional<ScopedEntry> pending_;
    platform::DirectoryEntry read_;  // reused for every child read
    SparseWalkResult result_;
};

}  // namespace

EngineResult<SparseWalkResult> PinnedDerivedScope::walk_sparse(const Check& control, const SizePrefilter& prefilter,
                                                               const StopHook& stop, const SparseEntryHook& entry,
                                                               const PruneHook& prune) {
    if (!entry) return fail(EngineError::InvalidQuery);
    if (auto valid = validate_roots_with_partition(nullptr, control); !valid) return fail(valid.error());
    SparseWalkResult result;
    {
        SparseWalk walk(*this, control, prefilter, stop, entry, prune);
        if (auto walked = walk.run(); !walked) return fail(walked.error());
        result = walk.result();
    }
    // Also after a stop: what was collected is published only if the roots
    // still hold.
    if (auto valid = validate_roots_with_partition(nullptr, control); !valid) return fail(valid.error());
    return result;
}

}  // namespace mvengine::derived_scope
