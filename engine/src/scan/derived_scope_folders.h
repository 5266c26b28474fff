// Derived scopes: proven folders lent to later accesses. See the store's
// comment below; a node's parent folder proven through the calling thread's
// store, when it uses one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "scan/derived_scope.h"

namespace mvengine::derived_scope {

// A node's parent folder, proven on its way from the pinned root: the
// caller's own descriptor, or one lent by a store of proven folders (or the
// pinned root's own) that stays open after the caller is done with it.
struct ParentFolder {
    LeasedFd owned;
    std::shared_ptr<const LeasedFd> lent;

    int get() const noexcept { return lent ? lent->get() : owned.get(); }
};

// Folders of a scope opened and proven once, lent to the later accesses of
// the threads that use the store. Re-opening a node's ancestry from its
// pinned root costs an open, two status reads and a close per folder, and
// a section that judges every file of a large home pays it several times
// per file. With a store in use, a folder the store holds is proven again
// where it lies instead: the status of its name, read without following a
// link relative to its parent (the pinned root, or a folder proven just
// before on the same way), must still show a directory, not dataless, of
// the recorded identity. The way is proven at every access as before, so a
// folder renamed away with another put in its place, or a link put on the
// way, is still `StaleScan`; only the opens are saved.
//
// The store keeps at most `capacity` folders, the least recently used
// leaving first, and keeps one only while its budget holds few descriptors,
// so it never takes the slots a walk or an open needs. Their descriptors
// stay charged to their budget while the store holds them and are closed
// when it goes (or when the last access lent one ends). Thread-safe: the
// hashing jobs of one search share a store.
class ProvenFolders {
public:
    static constexpr std::size_t defaultCapacity = 64;
    // A folder is kept only while its budget holds at most this many
    // descriptors (of 512).
    static constexpr std::uint64_t keepWithinFds = 96;

    explicit ProvenFolders(std::size_t capacity = defaultCapacity) noexcept : capacity_(capacity) {}
    ProvenFolders(const ProvenFolders&) = delete;
    ProvenFolders& operator=(const ProvenFolders&) = delete;

    // The store the calling thread's scoped accesses use, or null.
    static ProvenFolders* current() noexcept;

    // Makes `store` the calling thread's store for the life of the guard,
    // then restores the one before it.
    class Use {
    public:
        explicit Use(ProvenFolders& store) noexcept;
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        ProvenFolders* previous_;
    };

    // Folders held now.
    std::size_t held() const;

    // The folder kept for `node` under `root`, or null.
    std::shared_ptr<const LeasedFd> find(const Lineage& node, const PinnedRoot& root);
    // Keeps `folder`, just opened and proven for `node`, if the budget
    // allows it.
    void keep(const LineageRef& node, const PinnedRootRef& root, std::shared_ptr<const LeasedFd> folder,
              const ScopeBudget& budget);
    void forget(const Lineage& node);

private:
    struct Folder {
        LineageRef node;  // kept alive, so its address names no other node
        PinnedRootRef root;
        std::shared_ptr<const LeasedFd> fd;
        std::uint64_t used = 0;
    };

    mutable std::mutex mutex_;
    std::unordered_map<const Lineage*, Folder> folders_;
    std::size_t capacity_;
    std::uint64_t clock_ = 0;
};

// Makes the calling thread reuse proven folders for the life of the guard:
// the thread's store when it has one, else a store of the guard's own,
// closed with it.
class ReuseFolders {
public:
    ReuseFolders();
    ReuseFolders(const ReuseFolders&) = delete;
    ReuseFolders& operator=(const ReuseFolders&) = delete;

    ProvenFolders& store() noexcept { return *store_; }

private:
    std::optional<ProvenFolders> own_;
    std::optional<ProvenFolders::Use> use_;
    ProvenFolders* store_ = nullptr;
};

// The parent folder of `path` proven as `ScopedPath::parent_fd` proves it;
// while the calling thread uses a `ProvenFolders` store, the folders on the
// way are the store's, each proven again where it lies instead of re-opened.
EngineResult<ParentFolder> parent_folder(const ScopedPath& path, const Check& control);

}  // namespace mvengine::derived_scope
