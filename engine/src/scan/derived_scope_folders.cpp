// Derived scopes: the store of proven folders and the parent folder of a
// node proven through it.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "common/engine_failure.h"
#include "platform/opens.h"
#include "scan/derived_scope_folders.h"

namespace mvengine::derived_scope {

namespace {

using failure::fail;

thread_local ProvenFolders* threadStore = nullptr;

// A held folder is still the one met at its name: read relative to its
// parent without following a link, the name shows a directory, not dataless,
// of the recorded identity. The refusals are those of opening the name
// afresh: a dataless directory is `Unsupported`, anything else `StaleScan`.
EngineResult<void> still_at_its_name(int parent, const Lineage& node) {
    auto status = platform::metadata_at(parent, node.name());
    if (!status) return fail(io_error(status.error()));
    if (status->is_dataless()) return fail(EngineError::Unsupported);
    if (!status->is_directory() || status->identity() != node.facts.identity) return fail(EngineError::StaleScan);
    return {};
}

}  // namespace

// The store

ProvenFolders* ProvenFolders::current() noexcept { return threadStore; }

ProvenFolders::Use::Use(ProvenFolders& store) noexcept : previous_(threadStore) { threadStore = &store; }

ProvenFolders::Use::~Use() { threadStore = previous_; }

std::size_t ProvenFolders::held() const {
    const std::lock_guard guard(mutex_);
    return folders_.size();
}

std::shared_ptr<const LeasedFd> ProvenFolders::find(const Lineage& node, const PinnedRoot& root) {
    const std::lock_guard guard(mutex_);
    const auto found = folders_.find(&node);
    if (found == folders_.end() || found->second.root.get() != &root) return nullptr;
    found->second.used = ++clock_;
    return found->second.fd;
}

void ProvenFolders::keep(const LineageRef& node, const PinnedRootRef& root, std::shared_ptr<const LeasedFd> folder,
                         const ScopeBudget& budget) {
    if (capacity_ == 0 || budget.value(Counter::Fds) > keepWithinFds) return;
    const std::lock_guard guard(mutex_);
    if (!folders_.contains(node.get()) && folders_.size() >= capacity_) {
        const auto oldest = std::min_element(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        });
        folders_.erase(oldest);
    }
    folders_.insert_or_assign(node.get(), Folder{node, root, std::move(folder), ++clock_});
}

void ProvenFolders::forget(const Lineage& node) {
    const std::lock_guard guard(mutex_);
    folders_.erase(&node);
}

ReuseFolders::ReuseFolders() : store_(ProvenFolders::current()) {
    if (store_ != nullptr) return;
    own_.emplace();
    use_.emplace(*own_);
    store_ = &*own_;
}

// The parent folder

EngineResult<ParentFolder> parent_folder(const ScopedPath& path, const Check& control) {
    ProvenFolders* store = ProvenFolders::current();
    if (store == nullptr) {
        auto owned = path.parent_fd(control);
        if (!owned) return fail(owned.error());
        return ParentFolder{std::move(*owned), nullptr};
    }
    if (path.lineage->is_root()) return fail(EngineError::InvalidQuery);
    // The checks run before the way is proven, after each folder opened on
    // it and at its end: a status read of a held folder takes less time
    // than the checks themselves.
    if (auto passed = path.run_checks(control); !passed) return fail(passed.error());

    // The way starts at the pinned root's own descriptor: held since the
    // root was proven, it is the directory pinned (the system never marks
    // one dataless here), so a status read of it would prove nothing more.

    // The directories strictly between the root and the node, nearest first;
    // most ways are short enough to be kept without an allocation.
    std::array<const LineageRef*, 32> nearby{};
    std::vector<const LineageRef*> far;
    std::size_t depth = 0;
    for (const LineageRef* above = &path.lineage->parent; *above && !(*above)->is_root(); above = &(*above)->parent) {
        if (depth == maxAncestors) return fail(EngineError::ResourceLimit);
        if (depth < nearby.size()) {
            nearby[depth] = above;
        } else {
            if (far.empty()) far.assign(nearby.begin(), nearby.end());
            far.push_back(above);
        }
        ++depth;
    }
    const std::span<const LineageRef* const> ancestors =
        far.empty() ? std::span<const LineageRef* const>(nearby.data(), depth) : std::span<const LineageRef* const>(far);
    std::shared_ptr<const LeasedFd> current(path.root, &path.root->descriptor);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        const LineageRef& node = **it;
        std::shared_ptr<const LeasedFd> next = store->find(*node, *path.root);
        if (next) {
            if (auto proven = still_at_its_name(current->get(), *node); !proven) {
                store->forget(*node);
                return fail(proven.error());
            }
        } else {
            auto slot = path.budget->reserve_fds(1);
            if (!slot) return fail(slot.error());
            auto opened =
                platform::open_directory_at_mode(current->get(), node->name(), node->facts.identity, 0);
            if (!opened) return fail(io_error(opened.error()));
            next = std::make_shared<const LeasedFd>(LeasedFd{std::move(*slot), std::move(*opened)});
            store->keep(node, path.root, next, *path.budget);
            if (auto passed = path.run_checks(control); !passed) return fail(passed.error());
        }
        current = std::move(next);
    }
    if (auto passed = path.run_checks(control); !passed) return fail(passed.error());
    return ParentFolder{LeasedFd{}, std::move(current)};
}

}  // namespace mvengine::derived_scope
