// Empty Trash plans and the permanent removal of their items: the only
// permanent deletion the engine performs, and only of the own items of a
// Trash listing (trash_bin.h).
//
// A plan is made from a fresh listing without changing anything. A run
// deletes its items one at a time, each only after proving that the object in
// the Trash is still the listed own item, under a journal written ahead. The
// deletion of one object is itself guarded: the object first gets a fresh
// temporary name in its folder, exclusively, so that what is verified is
// exactly what is deleted, and it gets its listed name back when anything
// does not match or fails. A folder is removed relative to open descriptors,
// never following a link and never entering another mount. A deleted item's
// ".trashinfo" record goes with it. The temporary name and the record of each
// item are settled before anything is touched and journalled with the plan,
// so that the recovery at the next start can finish or undo a removal that a
// crash cut off (trash_bin_recovery.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/Trash.h"
#include "cleanup/execute_journal.h"
#include "cleanup/trash_bin.h"
#include "platform/errors.h"

namespace mvengine::trash_bin {

// Prefix of the temporary name an object has while it is being deleted.
inline constexpr std::string_view emptyingPrefix = "Morvane-emptying-";

// A fresh temporary name: the prefix and a new version-4 UUID as 32
// lower-case hexadecimal digits.
std::string emptying_name();
// Whether `name` has the form of a temporary name.
bool is_emptying_name(std::string_view name) noexcept;

// One own Trash item of a plan.
struct EmptyItem {
    // What deleting it with the rest of the plan frees (`freeing`).
    std::optional<std::uint64_t> allocated_bytes;
    // Of `allocated_bytes`, what comes free only with the other items that
    // hold names of the same files.
    std::uint64_t shared_bytes = 0;
    // A folder's files that keep a name outside the plan: their space, which
    // deleting the folder does not free and `allocated_bytes` leaves out.
    std::uint64_t kept_bytes = 0;
    // "t" and the item's position among the plan's items.
    std::string item_id;
    std::string name;
    std::string path;
    std::string operation_id;  // the operation that moved it there
    std::size_t root_index = 0;
    // As listed: device, inode, modification time and logical size.
    journal::IdentRec identity;
    journal::BirthTime birth;
    // The object's link count as listed (0: not known).
    std::uint64_t link_count = 0;
    bool folder = false;
    // A folder: nothing below it may have changed status at or after this.
    std::optional<Instant> contents_bound;
    // Its files with names outside it (a file item with several names is
    // its own one node), as listed.
    std::vector<LinkedNode> linked = {};

    bool operator==(const EmptyItem&) const = default;
};

// What a confirmation allows: the run of one plan.
struct PermanentDeleteToken {
    std::string plan_id;
};

struct EmptyPlan {
    std::string plan_id;  // also the journal operation id of its run
    std::vector<std::string> roots;
    std::vector<EmptyItem> items;
    // Own entries of the listing that the plan leaves where they are.
    std::vector<EmptyTrashHeldItem> held;

    // The items' known sizes, saturating.
    std::uint64_t total_bytes() const noexcept;
    // The token when `ack` echoes this plan exactly: its id, item count and
    // total bytes.
    std::optional<PermanentDeleteToken> confirm(const EmptyTrashAck& ack) const;
};

// A plan under a fresh id over the own entries of `listing`, in listing order.
// A file whose link count is above the number of its names in the own
// entries (its own names and those inside own folders) has a name
// elsewhere: deleting the names here would free nothing, so every own name
// of it is held out of the plan. Each item counts what deleting it frees: a
// folder leaves out its files that keep a name outside the plan.
EmptyPlan plan_empty(const TrashListing& listing);

// How a run removes one item, settled before anything is touched and
// journalled with the plan, so that a crash at any step leaves enough for the
// recovery at the next start (trash_bin_recovery.h): the temporary name the
// object will have while it is deleted, and the item's ".trashinfo" record as
// the run found it then (the only record that may go with the item).
struct Emptying {
    std::string temporary_name;
    std::optional<platform::ObjectIdentity> record;

    bool operator==(const Emptying&) const = default;
};

// How one removal ended.
enum class Removal : std::uint8_t {
    Removed,
    Changed,  // the object at the path is not the listed one; nothing removed
};
using RemoveResult = std::expected<Removal, platform::PlatformError>;

// Deletes one listed object.
class PermanentRemover {
public:
    virtual ~PermanentRemover() = default;
    // `path` is the item's listed path and `temporary` the journalled name
    // it takes while it is deleted; the rest is what the listing saw.
    virtual RemoveResult remove(const std::string& path, const std::string& temporary,
                                const journal::IdentRec& identity, const journal::BirthTime& birth,
                                bool folder) = 0;
};

// The production remover. It has no state.
class NativePermanentRemover final : public PermanentRemover {
public:
    RemoveResult remove(const std::string& path, const std::string& temporary,
                        const journal::IdentRec& identity, const journal::BirthTime& birth,
                        bool folder) override;
};

// Removes the folder `name` in `parentFd` (whose status is `top`) with
// everything below it, relative to open descriptors: a link is removed as
// itself, never followed, and a folder on another volume is never entered
// (the removal stops there with EXDEV).
platform::PlatformResult<void> remove_tree(int parentFd, const std::string& name, const platform::Stat& top);

// The journal of one run, written ahead: the plan, with how each item will
// be removed, before anything is deleted; one outcome per item; the end.
class EmptyJournal {
public:
    virtual ~EmptyJournal() = default;
    virtual std::unique_ptr<execute::ItemGuard> item_guard() = 0;
    // `emptying` has one element per item, in the same order.
    virtual journal::IoResult begin(const std::vector<EmptyItem>& items,
                                    const std::vector<Emptying>& emptying) = 0;
    virtual journal::IoResult record(const std::string& itemId, const EmptyTrashOutcome& outcome) = 0;
    virtual journal::IoResult finish() = 0;
};

struct EmptyRun {
    std::vector<EmptyTrashItemResult> results;  // in plan order
    // Known sizes of the deleted items, each file counted when its last
    // name is gone.
    std::uint64_t freed_bytes = 0;
    std::uint64_t journal_errors = 0;           // writes after the plan that failed
};

// Runs the plan: nothing when `token` is not this plan's. `registeredRoots`
// are the roots the plan was registered with; `stop` is the plan's stop flag,
// read before each item.
//
// The items that hold names of one file (a file with hard links: the file's
// own names, and folders with a name of it inside) are one deletion: at the
// first of them in plan order, every one is checked, and the link count of
// each file item must be the number of the file's names that these items
// still hold; only then is each item deleted, one after the other, without a
// stop in between (deleting one of them changes what the others hold). A
// file with a name the plan does not hold (outside the Trash, or not proven
// own) is not deleted at all: deleting only some names frees nothing.
std::optional<EmptyRun> empty_trash_with_remover(const std::vector<std::string>& registeredRoots,
                                                 const std::atomic<bool>& stop, const EmptyPlan& plan,
                                                 const PermanentDeleteToken& token, EmptyJournal& journal,
                                                 PermanentRemover& remover);

// The same with the production remover.
std::optional<EmptyRun> empty_trash(const std::vector<std::string>& registeredRoots, const std::atomic<bool>& stop,
                                    const EmptyPlan& plan, const PermanentDeleteToken& token,
                                    EmptyJournal& journal);

// The outcome of a failed removal of the item at `path`: not found is
// `gone`; a refused permission is `locked` when a node of the item's subtree
// (walked when `status`, the item's, is given) carries an immutable flag, else
// `permissionDenied`; anything else `failed`. An immutable item is reported,
// never made mutable.
EmptyTrashOutcome map_error(const platform::PlatformError& error, const std::string& path,
                            const std::optional<platform::Stat>& status, bool partial);

}  // namespace mvengine::trash_bin
