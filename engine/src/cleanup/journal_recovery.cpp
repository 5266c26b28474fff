// The journal's records folded into operations, and what rests on that:
// reconciliation of interrupted operations at open, retention, clearing
// History and the operation list that History is computed from.
#include <fcntl.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cleanup/journal.h"
#include "cleanup/native_trash.h"
#include "cleanup/trash_bin.h"
#include "cleanup/trash_bin_recovery.h"
#include "cleanup/trash_location.h"
#include "common/utf8.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/services.h"
#include "platform/status.h"

namespace mvengine::journal {

namespace {

struct Projector {
    std::vector<OpAcc>& operations;
    std::unordered_map<std::string, std::size_t>& byId;
    const Rec& record;

    OpAcc* find(const std::string& op) const {
        auto found = byId.find(op);
        return found == byId.end() ? nullptr : &operations[found->second];
    }
    ItemRecord* find_item(OpAcc& operation, const std::string& item) const {
        auto found = operation.index.find(item);
        return found == operation.index.end() ? nullptr : &operation.record.items[found->second];
    }

    void operator()(const BeginBody& body) const {
        // A second begin of a known operation changes nothing.
        if (byId.contains(body.op)) return;
        byId.emplace(body.op, operations.size());
        OpAcc operation;
        operation.record.op = body.op;
        operation.record.kind = body.op_kind;
        operation.record.started = record.ts;
        operations.push_back(std::move(operation));
    }
    void operator()(const PlanBody& body) const {
        OpAcc* operation = find(body.op);
        if (operation == nullptr) return;
        for (const PlanRec& plan : body.items) {
            auto path = unhex(plan.path_hex);
            if (!path) continue;
            operation->index[plan.item] = operation->record.items.size();
            ItemRecord item;
            item.item = plan.item;
            item.path = std::move(*path);
            item.planned = plan.planned;
            item.bytes = plan.bytes;
            item.emptying = plan.emptying;
            operation->record.items.push_back(std::move(item));
        }
    }
    void operator()(const OutcomeBody& body) const {
        OpAcc* operation = find(body.op);
        if (operation == nullptr) return;
        ItemRecord* item = find_item(*operation, body.item);
        if (item == nullptr) return;
        auto outcome = decode_outcome(body.outcome);
        if (!outcome) return;
        item->outcome = std::move(*outcome);
        item->observed = body.observed;
        item->dest_identity = body.dest_identity;
        item->destination_kind = body.destination_kind;
        item->allocation = body.allocation;
        item->dest_path = body.dest_path;
    }
    void operator()(const ReconciledBody& body) const {
        OpAcc* operation = find(body.op);
        if (operation == nullptr) return;
        if (ItemRecord* item = find_item(*operation, body.item)) item->state = body.state;
    }
    void operator()(const EndBody& body) const {
        OpAcc* operation = find(body.op);
        if (operation == nullptr) return;
        operation->record.ended = record.ts;
        operation->record.reconciled = body.reconciled;
    }
};

// What is at an unfinished item's planned path now, looked at without
// following a final symbolic link.
ReconState look_at(const ItemRecord& item) {
    // Planned paths are absolute; anything else would be looked up relative
    // to wherever the process happens to be.
    if (!item.path.starts_with('/')) return ReconState::Unverifiable;
    auto status = platform::metadata_at(AT_FDCWD, item.path);
    if (!status) {
        return status.error().kind() == platform::PlatformErrorKind::NotFound ? ReconState::Missing
                                                                              : ReconState::Unverifiable;
    }
    const bool sameIdentity = status->device == item.planned.dev && status->inode == item.planned.ino &&
                              status->mtime_seconds == item.planned.mtime_secs &&
                              status->mtime_nanoseconds == item.planned.mtime_nsec;
    const bool sameSize = status->is_directory() || static_cast<std::uint64_t>(status->size) == item.planned.size;
    return sameIdentity && sameSize ? ReconState::InPlace : ReconState::Replaced;
}

// Names tried for one object in a Trash, as many as the mover tries.
constexpr unsigned trashNameAttempts = 1000;
// A Trash record is a few lines; anything longer is not one the mover wrote.
constexpr std::size_t trashInfoLimit = 64 * 1024;

// The Trash that a move of `path` used: the one of its parent folder's
// volume. Nothing when that folder is gone or its volume has no usable Trash.
std::optional<trash_location::OpenTrash> trash_for(const std::string& home, std::string_view parent) {
    auto folder = platform::open_directory(parent);
    if (!folder || !trash_location::trash_usable_for(home, folder->get())) return std::nullopt;
    return trash_location::open_trash_for(home, folder->get());
}

// The Trash of each folder that held unfinished items, found once per folder:
// a cut-off cleanup of one large folder leaves thousands of items there.
class TrashLookups {
public:
    explicit TrashLookups(std::string home) : home_(std::move(home)) {}

    const trash_location::OpenTrash* for_item(const std::string& path) {
        const auto [parent, name] = platform::parent_and_name(path);
        if (name.empty()) return nullptr;
        std::string folder(parent);
        auto found = byFolder_.find(folder);
        if (found == byFolder_.end()) {
            std::optional<trash_location::OpenTrash> trash = trash_for(home_, folder);
            found = byFolder_.emplace(std::move(folder), std::move(trash)).first;
        }
        return found->second ? &*found->second : nullptr;
    }

private:
    std::string home_;
    std::unordered_map<std::string, std::optional<trash_location::OpenTrash>> byFolder_;
};

// The text of the Trash record `name` in `infoFolder`, when it is a regular
// file of reasonable size.
std::optional<std::string> read_trash_info(int infoFolder, const std::string& name) {
    auto file = platform::open_readonly_nofollow_at(infoFolder, name);
    if (!file) return std::nullopt;
    auto status = platform::metadata(file->get());
    if (!status || !status->is_regular() || status->size < 0 ||
        static_cast<std::uint64_t>(status->size) > trashInfoLimit) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(status->size), '\0');
    if (!platform::read_exact_at(file->get(), std::as_writable_bytes(std::span(text)), 0)) return std::nullopt;
    return text;
}

// What reconciliation found in the Trash for one unfinished item.
struct TrashFinding {
    // The item itself, under this path, moved there by the cut-off run, and
    // the identity it has there (the planned one: that is how it was known).
    std::optional<std::string> moved_to;
    DestIdentity moved_identity;
};

// Looks in the Trash for what a move of `item`, cut off before its outcome
// was journalled, left there. The mover writes the record of where an object
// came from before renaming the object, under the object's own name or the
// next free "<name>.<n>"; a record of this item's path in that exact form is
// one the move wrote when its name is one of those.
// - The item is still in place: a record of its path whose object is absent
//   was left by a move cut off before the rename, and would stay an orphan
//   for good; it is removed.
// - The item is missing: an object of the planned identity under a name whose
//   record gives the planned path is the item, moved before the cut.
TrashFinding look_in_trash(TrashLookups& trashes, const ItemRecord& item, ReconState state) {
    TrashFinding finding;
    if (state != ReconState::InPlace && state != ReconState::Missing) return finding;
    const trash_location::OpenTrash* trash = trashes.for_item(item.path);
    if (trash == nullptr) return finding;
    // The record up to its date, which the look cannot know.
    std::string expected = execute::trash_info_text(item.path, trash->topdir, "");
    expected.pop_back();
    const std::string_view name = platform::parent_and_name(item.path).second;
    for (unsigned attempt = 1; attempt <= trashNameAttempts; ++attempt) {
        const std::string trashName = execute::trash_name(name, attempt);
        const std::string infoName = trashName + std::string(trash_location::infoSuffix);
        const std::optional<std::string> info = read_trash_info(trash->info.get(), infoName);
        auto moved = platform::metadata_at(trash->files.get(), trashName);
        const bool absent = !moved && moved.error().kind() == platform::PlatformErrorKind::NotFound;
        // The mover takes the first name free in both folders: past one
        // that is, no move of this item went.
        if (!info && absent) break;
        if (!info) continue;
        // A record cut off while it was written holds the start of the text.
        const bool whole = info->starts_with(expected);
        if (!whole && !expected.starts_with(*info)) continue;
        if (state == ReconState::InPlace && absent) {
            (void)platform::discard_temp_at(trash->info.get(), infoName);
            continue;
        }
        if (state == ReconState::Missing && whole && moved && moved->device == item.planned.dev &&
            moved->inode == item.planned.ino) {
            finding.moved_to = platform::child_path(
                platform::child_path(trash->path, trash_location::filesFolderName), trashName);
            finding.moved_identity = DestIdentity{moved->device, moved->inode, std::nullopt};
            return finding;
        }
    }
    return finding;
}

}  // namespace

std::vector<OpAcc> project(const std::vector<Rec>& records) {
    std::vector<OpAcc> operations;
    std::unordered_map<std::string, std::size_t> byId;
    for (const Rec& record : records) std::visit(Projector{operations, byId, record}, record.body);
    return operations;
}

std::expected<std::vector<ReconciledOperation>, JournalError> DurableJournal::reconcile(
    const std::vector<Rec>& records) {
    std::vector<ReconciledOperation> reconciled;
    // Every interrupted operation is closed by one durable append together:
    // a flush per operation made a journal left with thousands of them take
    // minutes to open.
    std::vector<Body> bodies;
    std::optional<TrashLookups> trashes;
    if (trash_home_) trashes.emplace(*trash_home_);
    // The account's Trash folders, found once, when an Empty Trash was cut off.
    std::optional<std::vector<std::string>> trashRoots;
    for (const OpAcc& operation : project(records)) {
        if (operation.record.ended) continue;
        ReconciledOperation found{operation.record.op, {}};
        const bool permanentDelete = operation.record.kind == OperationKind::PermanentDelete;
        for (const ItemRecord& item : operation.record.items) {
            if (item.outcome || item.state) continue;
            if (trash_home_ && permanentDelete && item.emptying) {
                if (!trashRoots) {
                    trashRoots = trash_bin::resolve_trash_roots(*trash_home_, platform::effective_uid(),
                                                                trash_bin::volume_tops());
                }
                // The user confirmed this deletion; when the object was still
                // under its temporary name, its removal is finished now.
                if (trash_bin::recover_removal(*trashRoots, item.path, item.planned, *item.emptying) ==
                    trash_bin::Recovered::Finished) {
                    bodies.push_back(OutcomeBody{.op = operation.record.op,
                                                 .item = item.item,
                                                 .outcome = outcome_rec(ItemOutcomeDeleted{})});
                    continue;
                }
            }
            const ReconState state = look_at(item);
            // A permanent delete moved nothing into a Trash.
            if (trashes && !permanentDelete && item.path.starts_with('/')) {
                TrashFinding inTrash = look_in_trash(*trashes, item, state);
                if (inTrash.moved_to) {
                    // The move happened: the item has the outcome it lacked,
                    // and History can tell whether it is still in the Trash.
                    // The identity has no birth time and no destination kind
                    // is recorded: nothing saw the move arrive, so the object
                    // stays the user's rather than one this system may remove.
                    bodies.push_back(OutcomeBody{
                        .op = operation.record.op,
                        .item = item.item,
                        .outcome = outcome_rec(ItemOutcomeTrashed{utf8::decode_lossy(*inTrash.moved_to)}),
                        .dest_identity = inTrash.moved_identity,
                        .dest_path = *inTrash.moved_to});
                    continue;
                }
            }
            found.items.emplace_back(item.item, state);
            bodies.push_back(ReconciledBody{operation.record.op, item.item, state});
        }
        // Closed even when every item had an outcome, so that the operation
        // reads as interrupted rather than as still running.
        bodies.push_back(EndBody{operation.record.op, true});
        reconciled.push_back(std::move(found));
    }
    if (bodies.empty()) return reconciled;
    if (auto appended = append(bodies, true); !appended) {
        return std::unexpected(JournalError{JournalError::Kind::Io, describe(appended.error())});
    }
    return reconciled;
}

std::expected<std::uint64_t, JournalError> DurableJournal::apply_retention(const RetentionPolicy& retention) {
    if (!retention.max_age_secs && !retention.max_completed) return 0;
    auto image = read_written();
    if (!image) return std::unexpected(image.error());
    const std::vector<OpAcc> operations = project(image->scan.records);
    const std::uint64_t now = clock_();

    std::unordered_set<std::string> selected;
    if (retention.max_age_secs) {
        for (const OpAcc& operation : operations) {
            if (!operation.record.ended) continue;
            const std::uint64_t ended = *operation.record.ended;
            const std::uint64_t age = now > ended ? now - ended : 0;
            if (age > *retention.max_age_secs) selected.insert(operation.record.op);
        }
    }
    if (retention.max_completed) {
        std::vector<const std::string*> completed;
        for (const OpAcc& operation : operations) {
            if (operation.record.completed() && !selected.contains(operation.record.op)) {
                completed.push_back(&operation.record.op);
            }
        }
        if (completed.size() > *retention.max_completed) {
            const std::size_t excess = completed.size() - static_cast<std::size_t>(*retention.max_completed);
            for (std::size_t index = 0; index < excess; ++index) selected.insert(*completed[index]);
        }
    }
    return rewrite_without(*image, selected);
}

std::expected<std::uint64_t, JournalError> DurableJournal::clear_completed() {
    auto image = read_written();
    if (!image) return std::unexpected(image.error());
    std::unordered_set<std::string> selected;
    for (const OpAcc& operation : project(image->scan.records)) {
        if (operation.record.completed()) selected.insert(operation.record.op);
    }
    return rewrite_without(*image, selected);
}

std::expected<std::vector<OperationRecord>, JournalError> DurableJournal::operations() {
    auto image = read_written();
    if (!image) return std::unexpected(image.error());
    std::vector<OperationRecord> operations;
    for (OpAcc& operation : project(image->scan.records)) operations.push_back(std::move(operation.record));
    return operations;
}

}  // namespace mvengine::journal
