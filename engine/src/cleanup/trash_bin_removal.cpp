// Empty Trash plans and the permanent removal of their items.
#include "cleanup/trash_bin_removal.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "cleanup/trash_bin_support.h"
#include "cleanup/trash_location.h"
#include "common/checked_arithmetic.h"
#include "common/path_fold.h"
#include "common/uuid.h"
#include "platform/directory.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "rules/dev_rules.h"

namespace mvengine::trash_bin {

namespace {

using checked::saturating_add;

constexpr std::uint32_t immutableFlags = platform::flagUserImmutable | platform::flagSystemImmutable;

// The object's status shows the listed object: kind, device, inode, birth
// time, modification time and, for anything but a folder, the size.
bool same_as_listed(const platform::Stat& status, const journal::IdentRec& identity, const journal::BirthTime& birth,
                    bool folder) {
    return status.is_directory() == folder && status.device == identity.dev && status.inode == identity.ino &&
           status.creation_seconds == birth.secs && status.creation_nanoseconds == birth.nsec &&
           status.mtime_seconds == identity.mtime_secs && status.mtime_nanoseconds == identity.mtime_nsec &&
           (folder || (status.size >= 0 && logical_size(status) == identity.size));
}

// A folder being removed: its stream (for its descriptor), its name in its
// parent, and the names it held when it was read.
struct Frame {
    platform::Directory directory;
    std::string name;
    std::vector<std::string> children;
    std::size_t next = 0;
};

platform::PlatformResult<Frame> read_frame(int parentFd, const std::string& name, const platform::Stat& status) {
    auto opened = platform::open_examined_directory_at(parentFd, name, status);
    if (!opened) return std::unexpected(opened.error());
    auto directory = platform::Directory::create(std::move(*opened));
    if (!directory) return std::unexpected(directory.error());
    Frame frame{std::move(*directory), name, {}, 0};
    platform::DirectoryEntry entry;
    for (;;) {
        auto next = frame.directory.next_entry_into(entry);
        if (!next) return std::unexpected(next.error());
        if (!*next) break;
        frame.children.push_back(entry.name);
    }
    return frame;
}

}  // namespace

// Each folder is read whole before anything in it is removed, so that
// removing never disturbs the reading.
platform::PlatformResult<void> remove_tree(int parentFd, const std::string& name, const platform::Stat& top) {
    std::vector<Frame> stack;
    auto first = read_frame(parentFd, name, top);
    if (!first) return std::unexpected(first.error());
    stack.push_back(std::move(*first));
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            const std::string done = std::move(frame.name);
            stack.pop_back();
            const int holder = stack.empty() ? parentFd : stack.back().directory.fd();
            if (auto removed = platform::remove_directory_at(holder, done); !removed) return removed;
            continue;
        }
        const std::string child = frame.children[frame.next++];
        const int fd = frame.directory.fd();
        auto status = platform::metadata_at(fd, child);
        if (!status) {
            if (not_found(status.error())) continue;
            return std::unexpected(status.error());
        }
        if (status->is_directory()) {
            if (!platform::on_same_volume(top, *status)) {
                return std::unexpected(platform::PlatformError::from_errno(EXDEV));
            }
            if (stack.size() >= depthLimit) return std::unexpected(platform::PlatformError::from_errno(ELOOP));
            auto next = read_frame(fd, child, *status);
            if (!next) return std::unexpected(next.error());
            stack.push_back(std::move(*next));
            continue;
        }
        auto removed = platform::discard_temp_at(fd, child);
        if (!removed && !not_found(removed.error())) return removed;
    }
    return {};
}

namespace {

// Whether a node of the subtree at `path` carries an immutable flag, looking
// at no more than the node limit.
bool holds_immutable(const std::string& path, const platform::Stat& listed) {
    if ((listed.flags & immutableFlags) != 0) return true;
    auto top = platform::status_of_final_name(path);
    if (!top) return false;
    if ((top->flags & immutableFlags) != 0) return true;
    if (!top->is_directory()) return false;
    auto opened = platform::open_directory(path);
    if (!opened) return false;
    auto root = platform::Directory::create(std::move(*opened));
    if (!root) return false;

    std::vector<platform::Directory> stack;
    stack.push_back(std::move(*root));
    std::uint64_t visited = 1;
    platform::DirectoryEntry child;
    while (!stack.empty()) {
        auto next = stack.back().next_entry_into(child);
        if (!next || !*next) {
            stack.pop_back();
            continue;
        }
        if (++visited > subtreeNodeLimit) return false;
        const int fd = stack.back().fd();
        std::optional<platform::Stat> status = child.status;
        if (!status) {
            auto examined = platform::metadata_at(fd, child.name);
            if (!examined) continue;
            status = *examined;
        }
        if ((status->flags & immutableFlags) != 0) return true;
        if (!status->is_directory() || stack.size() >= depthLimit) continue;
        auto folder = platform::open_examined_directory_at(fd, child.name, *status);
        if (!folder) continue;
        auto directory = platform::Directory::create(std::move(*folder));
        if (directory) stack.push_back(std::move(*directory));
    }
    return false;
}

// The ".trashinfo" record of an item, found before the item is deleted, so
// that only that very record goes with it.
struct TrashInfo {
    platform::UniqueFd folder;
    std::string name;
    platform::ObjectIdentity identity;
};

// The "info" folder beside the Trash root (a "files" folder) `root`.
std::optional<platform::UniqueFd> open_info_folder(const std::string& root) {
    if (!platform::strict_path(root) || root == "/") return std::nullopt;
    const auto [trash, files] = platform::parent_and_name(root);
    if (files != trash_location::filesFolderName) return std::nullopt;
    auto folder = platform::open_directory(platform::child_path(trash, trash_location::infoFolderName));
    if (!folder) return std::nullopt;
    return std::move(*folder);
}

// The identity of the record of the item `name` in the info folder `infoFd`,
// when it has one (a regular file).
std::optional<platform::ObjectIdentity> record_in(int infoFd, const std::string& name) {
    auto status = platform::metadata_at(infoFd, name + std::string(trash_location::infoSuffix));
    if (!status || !status->is_regular()) return std::nullopt;
    return status->identity();
}

std::optional<TrashInfo> find_trash_info(const std::string& root, const std::string& name) {
    std::optional<platform::UniqueFd> folder = open_info_folder(root);
    if (!folder) return std::nullopt;
    const std::optional<platform::ObjectIdentity> identity = record_in(folder->get(), name);
    if (!identity) return std::nullopt;
    return TrashInfo{std::move(*folder), name + std::string(trash_location::infoSuffix), *identity};
}

// How each item of `plan` will be removed: a fresh temporary name, and its
// record as it is now. Each root's info folder is opened once.
std::vector<Emptying> settle_emptying(const EmptyPlan& plan) {
    std::vector<std::optional<platform::UniqueFd>> infoFolders(plan.roots.size());
    std::vector<bool> opened(plan.roots.size(), false);
    std::vector<Emptying> emptying;
    emptying.reserve(plan.items.size());
    for (const EmptyItem& item : plan.items) {
        Emptying step{.temporary_name = emptying_name(), .record = std::nullopt};
        if (item.root_index < plan.roots.size()) {
            if (!opened[item.root_index]) {
                infoFolders[item.root_index] = open_info_folder(plan.roots[item.root_index]);
                opened[item.root_index] = true;
            }
            if (const auto& folder = infoFolders[item.root_index]) {
                step.record = record_in(folder->get(), item.name);
            }
        }
        emptying.push_back(std::move(step));
    }
    return emptying;
}

void remove_trash_info(const TrashInfo& info) {
    auto status = platform::metadata_at(info.folder.get(), info.name);
    if (status && status->is_regular() && status->identity() == info.identity) {
        (void)platform::discard_temp_at(info.folder.get(), info.name);
    }
}

// The item still lies directly in its root, under its listed name, and the
// root is one the plan was registered with and still a real folder reached
// without a link.
const std::string* intact_root(const EmptyPlan& plan, const std::vector<std::string>& registered,
                               const EmptyItem& item) {
    if (item.root_index >= plan.roots.size()) return nullptr;
    const std::string& root = plan.roots[item.root_index];
    if (std::none_of(registered.begin(), registered.end(),
                     [&](const std::string& known) { return same_components(known, root); })) {
        return nullptr;
    }
    if (!platform::strict_path(item.path) || item.path == "/") return nullptr;
    const auto [parent, name] = platform::parent_and_name(item.path);
    if (!same_components(parent, root) || name != item.name) return nullptr;
    if (!dev_rules::is_symlink_free_dir(root)) return nullptr;
    return &root;
}

bool contents_unchanged(const EmptyItem& item, const std::string& root, const platform::Stat& status) {
    if (!item.contents_bound) return false;
    auto folder = platform::open_directory(root);
    if (!folder) return false;
    return contents_unchanged_since(folder->get(), item.name, status, *item.contents_bound);
}

// An item that passed every check and may be removed.
struct Checked {
    platform::Stat status;
    std::optional<TrashInfo> info;
};

std::expected<Checked, EmptyTrashOutcome> check_item(const EmptyPlan& plan, const std::vector<std::string>& registered,
                                                     const EmptyItem& item, const Emptying& emptying) {
    const std::string* root = intact_root(plan, registered, item);
    if (root == nullptr) return std::unexpected(EmptyTrashOutcomeRootChanged{});
    auto status = platform::status_of_final_name(item.path);
    if (!status) {
        if (not_found(status.error())) return std::unexpected(EmptyTrashOutcomeGone{});
        return std::unexpected(map_error(status.error(), item.path, std::nullopt, item.folder));
    }
    if (!same_as_listed(*status, item.identity, item.birth, item.folder)) {
        return std::unexpected(EmptyTrashOutcomeChangedSinceListing{});
    }
    if (item.folder && !contents_unchanged(item, *root, *status)) {
        return std::unexpected(EmptyTrashOutcomeChangedSinceListing{});
    }

    // Only the record journalled with the plan may go with the item: a record
    // made or replaced since then would be left behind by a crash.
    std::optional<TrashInfo> info = find_trash_info(*root, item.name);
    if ((info ? std::optional(info->identity) : std::nullopt) != emptying.record) {
        return std::unexpected(EmptyTrashOutcomeChangedSinceListing{});
    }
    return Checked{*status, std::move(info)};
}

EmptyTrashOutcome remove_checked(const EmptyItem& item, const Emptying& emptying, const Checked& checked,
                                 PermanentRemover& remover) {
    const RemoveResult removed =
        remover.remove(item.path, emptying.temporary_name, item.identity, item.birth, item.folder);
    if (!removed) return map_error(removed.error(), item.path, checked.status, item.folder);
    if (*removed == Removal::Changed) return EmptyTrashOutcomeChangedSinceListing{};
    auto after = platform::status_of_final_name(item.path);
    if (after || !not_found(after.error())) return EmptyTrashOutcomeFailed{item.folder};
    if (checked.info) remove_trash_info(*checked.info);
    return EmptyTrashOutcomeDeleted{};
}

platform::ObjectIdentity identity_of(const EmptyItem& item) {
    return platform::ObjectIdentity{item.identity.dev, item.identity.ino, item.birth.secs, item.birth.nsec};
}

// Why the items holding names of one file that passed their checks may not
// be deleted, when they may not: they are deleted whole or not at all. An
// item that no longer is as listed (other than one already gone) leaves them
// as they are; so does a file item's link count other than the number of
// the file's names that the items still there hold, since the file then has
// a name that the plan does not hold. That count differs from the listed one
// when a name was added or taken away since the listing; otherwise the file
// had that other name already, outside the Trash or not proven own, and
// cannot be deleted. (A folder's inside cannot change unseen: any new or
// removed name changes a status below it, which its check refuses.)
std::optional<EmptyTrashOutcome> whole_object_refusal(const std::vector<const EmptyItem*>& items,
                                                      const std::vector<std::optional<EmptyTrashOutcome>>& refused,
                                                      const std::vector<std::optional<Checked>>& ready) {
    const bool nameChanged = std::any_of(refused.begin(), refused.end(), [](const auto& outcome) {
        return outcome && !std::holds_alternative<EmptyTrashOutcomeGone>(*outcome);
    });
    if (nameChanged) return EmptyTrashOutcomeChangedSinceListing{};
    std::unordered_map<platform::ObjectIdentity, std::uint64_t> held;
    for (std::size_t member = 0; member < items.size(); ++member) {
        if (!ready[member]) continue;
        for (const LinkedNode& node : items[member]->linked) {
            held[node.identity] = saturating_add(held[node.identity], node.names);
        }
    }
    for (std::size_t member = 0; member < items.size(); ++member) {
        const EmptyItem& item = *items[member];
        if (!ready[member] || item.folder) continue;
        // A file listed with a single name holds only that one.
        const std::uint64_t names = item.linked.empty() ? 1 : held[identity_of(item)];
        const std::uint64_t links = ready[member]->status.nlink;
        if (links == names) continue;
        if (item.link_count != 0 && links != item.link_count) return EmptyTrashOutcomeChangedSinceListing{};
        return EmptyTrashOutcomeFailed{false};
    }
    return std::nullopt;
}

// One run over a plan.
class EmptyRunner {
public:
    EmptyRunner(const std::vector<std::string>& registered, const std::atomic<bool>& stop, const EmptyPlan& plan,
                EmptyJournal& journal, PermanentRemover& remover, const std::vector<Emptying>& emptying)
        : registered_(registered),
          stop_(stop),
          plan_(plan),
          journal_(journal),
          remover_(remover),
          emptying_(emptying),
          outcomes_(plan.items.size()) {}

    EmptyRun run();

private:
    bool stopped() const { return stop_.load(std::memory_order_seq_cst); }
    // The plan indices of the items deleted together, each in plan order:
    // an item with every other item that holds a name of one of its files.
    std::vector<std::vector<std::size_t>> objects() const;
    void delete_object(const std::vector<std::size_t>& members);
    void record(std::size_t index, EmptyTrashOutcome outcome);

    const std::vector<std::string>& registered_;
    const std::atomic<bool>& stop_;
    const EmptyPlan& plan_;
    EmptyJournal& journal_;
    PermanentRemover& remover_;
    const std::vector<Emptying>& emptying_;
    std::vector<std::optional<EmptyTrashOutcome>> outcomes_;
    EmptyRun run_;
};

std::vector<std::vector<std::size_t>> EmptyRunner::objects() const {
    // Each item points at an earlier item it is deleted with, or at itself:
    // the first item of a deletion points at itself.
    std::vector<std::size_t> with(plan_.items.size());
    std::iota(with.begin(), with.end(), std::size_t{0});
    const auto first = [&](std::size_t index) {
        while (with[index] != index) index = with[index] = with[with[index]];
        return index;
    };
    std::unordered_map<platform::ObjectIdentity, std::size_t> holder;
    for (std::size_t index = 0; index < plan_.items.size(); ++index) {
        for (const LinkedNode& node : plan_.items[index].linked) {
            const auto [found, added] = holder.emplace(node.identity, index);
            if (added) continue;
            const std::size_t a = first(found->second);
            const std::size_t b = first(index);
            with[std::max(a, b)] = std::min(a, b);
        }
    }
    std::vector<std::vector<std::size_t>> objects;
    std::unordered_map<std::size_t, std::size_t> objectOf;
    for (std::size_t index = 0; index < plan_.items.size(); ++index) {
        const auto [found, added] = objectOf.emplace(first(index), objects.size());
        if (added) objects.emplace_back();
        objects[found->second].push_back(index);
    }
    return objects;
}

void EmptyRunner::record(std::size_t index, EmptyTrashOutcome outcome) {
    if (!journal_.record(plan_.items[index].item_id, outcome)) ++run_.journal_errors;
    outcomes_[index] = std::move(outcome);
}

void EmptyRunner::delete_object(const std::vector<std::size_t>& members) {
    std::unique_ptr<execute::ItemGuard> guard = stopped() ? nullptr : journal_.item_guard();
    if (stopped()) {
        for (const std::size_t index : members) record(index, EmptyTrashOutcomeCancelled{});
        if (guard) (void)guard->finish_step();
        return;
    }
    std::vector<std::optional<EmptyTrashOutcome>> decided(members.size());
    std::vector<std::optional<Checked>> ready(members.size());
    for (std::size_t member = 0; member < members.size(); ++member) {
        const std::size_t index = members[member];
        auto checked = check_item(plan_, registered_, plan_.items[index], emptying_[index]);
        if (checked) {
            ready[member] = std::move(*checked);
        } else {
            decided[member] = std::move(checked.error());
        }
    }
    std::vector<const EmptyItem*> items;
    items.reserve(members.size());
    for (const std::size_t index : members) items.push_back(&plan_.items[index]);
    if (std::optional<EmptyTrashOutcome> refusal = whole_object_refusal(items, decided, ready)) {
        for (std::size_t member = 0; member < members.size(); ++member) {
            if (ready[member]) decided[member] = *refusal;
        }
    }

    bool deleted = false;
    bool whole = true;
    std::uint64_t alone = 0;
    std::uint64_t shared = 0;
    for (std::size_t member = 0; member < members.size(); ++member) {
        const std::size_t index = members[member];
        const EmptyItem& item = plan_.items[index];
        // Each name's removal is a step the watchdog bounds; the first name's
        // step also covered the checks of all of them.
        if (member > 0) guard = journal_.item_guard();
        EmptyTrashOutcome outcome = decided[member]
                                        ? std::move(*decided[member])
                                        : remove_checked(item, emptying_[index], *ready[member], remover_);
        deleted = deleted || std::holds_alternative<EmptyTrashOutcomeDeleted>(outcome);
        whole = whole && (std::holds_alternative<EmptyTrashOutcomeDeleted>(outcome) ||
                          std::holds_alternative<EmptyTrashOutcomeGone>(outcome));
        // What an item frees by itself comes free with it; the space of
        // files with names in other items, with the last of them.
        const std::uint64_t itemBytes = item.allocated_bytes.value_or(0);
        const std::uint64_t itemShared = std::min(item.shared_bytes, itemBytes);
        if (std::holds_alternative<EmptyTrashOutcomeDeleted>(outcome)) {
            alone = saturating_add(alone, itemBytes - itemShared);
        }
        shared = saturating_add(shared, itemShared);
        // The record is part of the item's step: its watchdog also covers a
        // write that hangs.
        record(index, std::move(outcome));
        if (guard) (void)guard->finish_step();
        guard.reset();
    }
    run_.freed_bytes = saturating_add(run_.freed_bytes, alone);
    if (deleted && whole) run_.freed_bytes = saturating_add(run_.freed_bytes, shared);
}

EmptyRun EmptyRunner::run() {
    run_.results.reserve(plan_.items.size());
    std::vector<std::vector<std::size_t>> groups = objects();
    std::vector<const std::vector<std::size_t>*> objectOf(plan_.items.size(), nullptr);
    for (const std::vector<std::size_t>& group : groups) {
        for (const std::size_t index : group) objectOf[index] = &group;
    }
    for (std::size_t index = 0; index < plan_.items.size(); ++index) {
        // Items deleted together are deleted at the first of them.
        if (!outcomes_[index]) delete_object(*objectOf[index]);
        run_.results.push_back(EmptyTrashItemResult{plan_.items[index].item_id, std::move(*outcomes_[index])});
    }
    if (!journal_.finish()) ++run_.journal_errors;
    return std::move(run_);
}

}  // namespace

// ---------------------------------------------------------------- plans

std::string emptying_name() {
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(emptyingPrefix);
    for (std::uint8_t byte : uuid::random_bytes()) {
        name.push_back(digits[byte >> 4]);
        name.push_back(digits[byte & 0xF]);
    }
    return name;
}

bool is_emptying_name(std::string_view name) noexcept {
    constexpr std::size_t digitCount = 32;
    if (!name.starts_with(emptyingPrefix) || name.size() != emptyingPrefix.size() + digitCount) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(emptyingPrefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::uint64_t EmptyPlan::total_bytes() const noexcept {
    std::uint64_t sum = 0;
    for (const EmptyItem& item : items) sum = saturating_add(sum, item.allocated_bytes.value_or(0));
    return sum;
}

std::optional<PermanentDeleteToken> EmptyPlan::confirm(const EmptyTrashAck& ack) const {
    if (ack.planId != plan_id || ack.itemCount != items.size() || ack.totalBytes != total_bytes()) {
        return std::nullopt;
    }
    return PermanentDeleteToken{plan_id};
}

namespace {

platform::ObjectIdentity identity_of(const TrashEntry& entry) {
    return platform::ObjectIdentity{entry.device, entry.inode, entry.birth.secs, entry.birth.nsec};
}

// The names of each file with several names in the own entries of the
// listing: its own names and those inside own folders.
std::unordered_map<platform::ObjectIdentity, std::uint64_t> own_names(const TrashListing& listing) {
    std::unordered_map<platform::ObjectIdentity, std::uint64_t> names;
    for (const TrashEntry& entry : listing.entries) {
        if (!entry.own) continue;
        for (const LinkedNode& node : entry.linked) {
            names[node.identity] = saturating_add(names[node.identity], node.names);
        }
    }
    return names;
}

}  // namespace

EmptyPlan plan_empty(const TrashListing& listing) {
    EmptyPlan plan{.plan_id = uuid::random_text(), .roots = listing.roots, .items = {}, .held = {}};
    const std::unordered_map<platform::ObjectIdentity, std::uint64_t> names = own_names(listing);
    std::vector<const TrashEntry*> planned;
    for (const TrashEntry& entry : listing.entries) {
        if (!entry.own) continue;
        // A folder's link count counts its subfolders, not other names.
        if (!entry.folder && entry.link_count > 1) {
            const auto found = names.find(identity_of(entry));
            if (found == names.end() || entry.link_count > found->second) {
                plan.held.push_back(EmptyTrashHeldItem{.allocatedBytes = entry.allocated_bytes,
                                                       .isFolder = false,
                                                       .reason = EmptyTrashHoldReason::OtherNameOutsideTrash});
                continue;
            }
        }
        planned.push_back(&entry);
    }
    const std::vector<Freeing> freed = freeing(planned);
    for (std::size_t index = 0; index < planned.size(); ++index) {
        const TrashEntry& entry = *planned[index];
        plan.items.push_back(EmptyItem{
            .allocated_bytes = freed[index].bytes,
            .shared_bytes = freed[index].shared_bytes,
            .kept_bytes = freed[index].kept_bytes,
            .item_id = "t" + std::to_string(plan.items.size()),
            .name = entry.name,
            .path = entry.path,
            .operation_id = *entry.own,
            .root_index = entry.root_index,
            .identity = journal::IdentRec{entry.device, entry.inode, entry.mtime_secs, entry.mtime_nsec, entry.size},
            .birth = entry.birth,
            .link_count = entry.link_count,
            .folder = entry.folder,
            .contents_bound = entry.contents_bound,
            .linked = entry.linked});
    }
    return plan;
}

// ---------------------------------------------------------------- removal

EmptyTrashOutcome map_error(const platform::PlatformError& error, const std::string& path,
                            const std::optional<platform::Stat>& status, bool partial) {
    switch (error.kind()) {
    case platform::PlatformErrorKind::NotFound: return EmptyTrashOutcomeGone{};
    case platform::PlatformErrorKind::PermissionDenied:
        if (status && holds_immutable(path, *status)) return EmptyTrashOutcomeLocked{partial};
        return EmptyTrashOutcomePermissionDenied{partial};
    default: return EmptyTrashOutcomeFailed{partial};
    }
}

RemoveResult NativePermanentRemover::remove(const std::string& path, const std::string& temporary,
                                            const journal::IdentRec& identity,
                                            const journal::BirthTime& birth, bool folder) {
    if (!platform::strict_path(path) || path == "/" || !is_emptying_name(temporary)) {
        return std::unexpected(platform::PlatformError::invalid_input());
    }
    const auto [parentPath, listedName] = platform::parent_and_name(path);
    const std::string name(listedName);

    auto parent = platform::open_directory(parentPath);
    if (!parent) return std::unexpected(parent.error());
    const int parentFd = parent->get();
    // Never replaces anything: the listed object alone leaves its name.
    if (auto renamed = platform::rename_noreplace_at(parentFd, name, temporary); !renamed) {
        return std::unexpected(renamed.error());
    }
    // Whatever is left gets its listed name back; when that fails too, it
    // stays in the Trash under the temporary name.
    const auto restore = [&] { (void)platform::rename_noreplace_at(parentFd, temporary, name); };

    auto status = platform::metadata_at(parentFd, temporary);
    if (!status) {
        restore();
        return std::unexpected(status.error());
    }
    // What was renamed is the listed object, and the parent path still leads
    // to the folder the rename acted in.
    auto byPath = platform::status_of_final_name(platform::child_path(parentPath, temporary));
    if (!same_as_listed(*status, identity, birth, folder) || !byPath || byPath->device != status->device ||
        byPath->inode != status->inode || byPath->is_directory() != folder) {
        restore();
        return Removal::Changed;
    }

    const platform::PlatformResult<void> deleted =
        folder ? remove_tree(parentFd, temporary, *status) : platform::discard_temp_at(parentFd, temporary);
    if (!deleted) {
        restore();
        return std::unexpected(deleted.error());
    }
    auto left = platform::metadata_at(parentFd, temporary);
    if (left || !not_found(left.error())) {
        restore();
        return std::unexpected(platform::PlatformError::invalid_data());
    }
    return Removal::Removed;
}

std::optional<EmptyRun> empty_trash_with_remover(const std::vector<std::string>& registeredRoots,
                                                 const std::atomic<bool>& stop, const EmptyPlan& plan,
                                                 const PermanentDeleteToken& token, EmptyJournal& journal,
                                                 PermanentRemover& remover) {
    if (token.plan_id != plan.plan_id) return std::nullopt;
    const std::vector<Emptying> emptying = settle_emptying(plan);
    // Nothing is deleted without a journalled plan.
    if (!journal.begin(plan.items, emptying)) {
        EmptyRun run;
        run.results.reserve(plan.items.size());
        for (const EmptyItem& item : plan.items) {
            run.results.push_back(EmptyTrashItemResult{item.item_id, EmptyTrashOutcomeJournalUnavailable{}});
        }
        return run;
    }
    return EmptyRunner(registeredRoots, stop, plan, journal, remover, emptying).run();
}

std::optional<EmptyRun> empty_trash(const std::vector<std::string>& registeredRoots, const std::atomic<bool>& stop,
                                    const EmptyPlan& plan, const PermanentDeleteToken& token,
                                    EmptyJournal& journal) {
    NativePermanentRemover remover;
    return empty_trash_with_remover(registeredRoots, stop, plan, token, journal, remover);
}

}  // namespace mvengine::trash_bin
