// Derived scopes: scoped facts, path nodes and their entries, the re-opening
// of a node's ancestry from its pinned root, and the opens, reads and
// re-validations that act on a node by name relative to its parent.
#include <algorithm>
#include <initializer_list>
#include <limits>

#include "common/checked_arithmetic.h"
#include "common/engine_failure.h"
#include "platform/opens.h"
#include "scan/derived_scope.h"
#include "scan/derived_scope_folders.h"
#include "scan/derived_scope_walks.h"

namespace mvengine::derived_scope {

using platform::PlatformErrorKind;
using platform::Stat;
using platform::UniqueFd;

namespace {

using failure::fail;

// Serves as the charge, the buffer size and the cut-off in `read_link`, so the longest target
// accepted is 4095 bytes.
constexpr std::size_t linkBufferBytes = 4096;

// A directory's census state lives beside its node, with its count block:
// it grows with the directories walked, so it is charged with the node.
constexpr std::uint64_t directoryStateFootprint = sizeof(DirectoryCensus) + 2 * sizeof(void*);
// A node with its count block, and its slot in the scope's index (the slot's
// link, the node reference it keeps, and a bucket).
constexpr std::uint64_t nodeFootprint = sizeof(Lineage) + 2 * sizeof(void*);
constexpr std::uint64_t indexSlotFootprint = sizeof(LineageRef) + 2 * sizeof(void*);

// A string's own bytes when they do not fit inside it.
std::uint64_t string_bytes(const std::string& text) noexcept {
    // An empty string's capacity is what fits inside the object; a larger one means a heap block,
    // counted with one more byte for the terminator. If 22 characters fit inside, a capacity of 22
    // counts 0 and a capacity of 47 counts 48.
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

// A shared path: its string and count block, and the string's own bytes.
std::uint64_t string_footprint(const std::string& text) noexcept {
    return sizeof(std::string) + 2 * sizeof(void*) + string_bytes(text);
}

// Moves the next descriptor of a chain in: the previous one is closed before
// its slot is returned, so the count never shows fewer than are open.
void replace_descriptor(LeasedFd& current, LeasedFd next) noexcept {
    current.fd.reset();
    current.lease.release();
    current = std::move(next);
}

// Empty when the sum overflows 64 bits, so a charge can't wrap round to a small number;
// `entry_with_index` turns that into `ResourceLimit`.
std::optional<std::uint64_t> checked_sum(std::initializer_list<std::uint64_t> values) noexcept {
    std::uint64_t total = 0;
    for (std::uint64_t value : values) {
        const auto sum = checked::add(total, value);
        if (!sum) return std::nullopt;
        total = *sum;
    }
    return total;
}

// A single name that a node may carry under its parent.
bool child_name(std::string_view name) noexcept {
    // A slash would cross several directories in one lookup, and "." or ".." would lead to the
    // parent itself or out of it. The empty name is left to roots.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

// Facts

ScopedKind scoped_kind(const Stat& status) noexcept {
    if (status.is_regular()) return ScopedKind::File;
    if (status.is_directory()) return ScopedKind::Directory;
    if (status.is_symlink()) return ScopedKind::Symlink;
    // Sockets, devices and pipes end up here; they can be recorded as nodes, but neither file open
    // accepts them.
    return ScopedKind::Other;
}

EngineResult<ScopedFacts> ScopedFacts::from_status(const Stat& status) {
    // Both limits are tested before the multiplication below: a negative count would turn into a
    // huge unsigned one, and a count at the limit or above is reported as an overflow instead of
    // being stored.
    if (status.blocks < 0) return fail(EngineError::StaleScan);
    if (status.blocks >= blockLimit) return fail(EngineError::ByteOverflow);
    ScopedFacts facts;
    facts.flags = status.flags;
    facts.accessed_secs = status.access_seconds;
    facts.device = status.device;
    facts.inode = status.inode;
    facts.modified_secs = status.mtime_seconds;
    facts.modified_nanos = status.mtime_nanoseconds;
    facts.size = status.size;
    facts.identity = status.identity();
    // Blocks are counted in units of 512 bytes, whatever the file system's own block size: 8
    // blocks give 4096 bytes allocated.
    facts.allocated = static_cast<std::uint64_t>(status.blocks) * 512;
    facts.link_count = status.nlink;
    facts.dataless = status.is_dataless();
    return facts;
}

// The access time is left out, so merely reading a file does not make its facts differ. Flags
// count only when both tags are 0; with equal tags of another value they are ignored.
bool ScopedFacts::operator==(const ScopedFacts& other) const noexcept {
    if (tag != other.tag) return false;
    if (tag == 0 && flags != other.flags) return false;
    return device == other.device && inode == other.inode && modified_secs == other.modified_secs &&
           modified_nanos == other.modified_nanos && size == other.size && identity == other.identity &&
           allocated == other.allocated && link_count == other.link_count && dataless == other.dataless;
}

// False means the status was readable but shows something else; an error means its block count
// could not be turned into facts at all. Dataless files and facts with a tag other than 0 don't
// match, even when every other field agrees.
EngineResult<bool> ScopedFacts::matches_file(const Stat& status) const {
    auto observed = from_status(status);
    if (!observed) return fail(observed.error());
    return status.is_regular() && !status.is_dataless() && tag == 0 && flags == status.flags && *observed == *this;
}

// Entries

EngineResult<ScopedEntry> PinnedDerivedScope::entry_with_index(const PinnedRootRef& root,
                                                               const std::optional<ScopedPath>& parent,
                                                               std::string_view name, const Stat& status,
                                                               bool indexed) {
    if (!root) return fail(EngineError::InvalidQuery);
    if (parent) {
        // The parent must hang from the very same pinned root object, compared by address; another
        // pin of the same directory is refused. A node without a parent is the root itself and
        // must come with an empty name.
        if (parent->root != root || !child_name(name)) return fail(EngineError::InvalidQuery);
    } else if (!name.empty()) {
        return fail(EngineError::InvalidQuery);
    }
    const std::string& rootPath = *root->path;
    const SharedPath& input = root->root.input;

    std::string physical = parent ? platform::child_path(parent->lineage->physical_path, name) : rootPath;
    std::string coordinate;
    if (input) {
        // The place below the root is respelled under the input. With root "/data", an empty input
        // and the physical path "/data/a/b", the remainder and so the coordinate are "a/b".
        auto rest = strip_leading(physical, rootPath);
        if (!rest || !plain_names(*rest)) return fail(EngineError::InvalidQuery);
        std::string remainder;
        for (std::string_view component : *rest) {
            if (!remainder.empty()) remainder.push_back('/');
            remainder.append(component);
        }
        // The empty spelling names the working folder: its places are
        // spelled relative to it, never as if they lay below "/".
        coordinate = input->empty() ? std::move(remainder) : platform::child_path(*input, remainder);
    }
    // Without an input spelling (every scope of a finished scan) the
    // coordinate is the physical path itself: the node keeps one string for
    // both, and it is charged once.
    const bool oneSpelling = !input || coordinate == physical;
    const ScopedKind kind = scoped_kind(status);
    // The length is kept in 16 bits, so names over 65535 bytes are refused here, before the cast
    // further down could cut the number.
    if (name.size() > std::numeric_limits<std::uint16_t>::max()) return fail(EngineError::ResourceLimit);
    std::uint8_t rootIndex = 0;
    if (parent) {
        // The node is found again through this scope's roots: its parent must
        // hang below one of them.
        rootIndex = parent->lineage->root_index;
        // The bound is tested before the slot is read. The slot must also hold the caller's root,
        // since a parent taken from another scope could carry an index that is valid here but
        // names a different root.
        if (rootIndex >= roots.size() || roots[rootIndex] != root) return fail(EngineError::InvalidQuery);
    } else {
        // A root entry has no parent to copy the index from, so its place is searched by address.
        // The node keeps the index in 8 bits, hence the refusal above 255.
        const std::optional<std::size_t> index = root_index(root.get());
        if (!index || *index > std::numeric_limits<std::uint8_t>::max())
            return fail(EngineError::InvalidQuery);
        rootIndex = static_cast<std::uint8_t>(*index);
    }
    // Everything the node keeps is charged with it: the node itself (its
    // physical path's string inside it), that path's bytes, the coordinate
    // path's block when it has one, and its slot in the index.
    const std::optional<std::uint64_t> bytes = checked_sum(
        {nodeFootprint, string_bytes(physical), oneSpelling ? 0 : string_footprint(coordinate),
         indexed ? indexSlotFootprint : 0, kind == ScopedKind::Directory ? directoryStateFootprint : 0});
    if (!bytes) return fail(EngineError::ResourceLimit);

    // Facts are worked out before the lock is taken, so a status that can't be converted fails
    // without touching the index.
    auto facts = ScopedFacts::from_status(status);
    if (!facts) return fail(facts.error());

    // Declared out here so that the lock, taken only for indexed nodes, lasts from the lookup to
    // the insertion at the end. Were it dropped in between, two threads could both miss the same
    // path and each build a node for it.
    PoisonableMutex::Guard guard;
    if (indexed) {
        guard = indexMutex_.lock();
        if (indexMutex_.failed()) return fail(EngineError::StaleScan);
        if (auto found = pathIndex_.find(std::string_view(physical)); found != pathIndex_.end()) {
            const LineageRef& node = *found;
            // One path has one set of facts per scope: meeting it again with other facts or
            // another kind means that it changed during the scan, and the first record is not
            // overwritten.
            if (!(node->facts == *facts) || node->kind != kind) return fail(EngineError::StaleScan);
            // The known node is shared and nothing more is charged. The root comes from the node's
            // own index, so path and node agree even if the caller came by another root.
            return ScopedEntry::of(ScopedPath{roots[node->root_index], node, budget});
        }
    }

    // Charged before anything is allocated; a refusal leaves the index as it was.
    auto charge = budget->reserve_path_node(*bytes);
    if (!charge) return fail(charge.error());
    auto lineage = std::make_shared<Lineage>();
    lineage->facts = *facts;
    lineage->physical_path = std::move(physical);
    // A null coordinate path stands for "same as the physical one"; `ScopedEntry::of` fills it in
    // from there.
    if (!oneSpelling) lineage->coordinate_path = std::make_shared<const std::string>(std::move(coordinate));
    // The charge moves into the node, so the budget counts these bytes for as long as the node
    // keeps it, not just for this call.
    lineage->charge = std::move(*charge);
    // Each node holds its parent, which keeps the whole chain up to the root alive for `parent_fd`
    // and `parent_folder` to walk.
    lineage->parent = parent ? parent->lineage : nullptr;
    if (kind == ScopedKind::Directory) lineage->directory = std::make_unique<DirectoryCensus>();
    lineage->name_length = static_cast<std::uint16_t>(name.size());
    lineage->root_index = rootIndex;
    lineage->kind = kind;
    // Inserted last: the index finds nodes by their physical path, so that must be in place, and
    // other threads should meet only a complete node.
    if (indexed) pathIndex_.insert(lineage);
    return ScopedEntry::of(ScopedPath{root, std::move(lineage), budget});
}

ScopedEntry ScopedEntry::of(ScopedPath path) {
    // The node outlives the move of `path` into the entry: the physical path
    // shares it.
    const Lineage* node = path.lineage.get();
    // This pointer shares ownership of the node but points at the string inside it. No text is
    // copied, and holding the path alone keeps the whole node alive.
    SharedPath physical(path.lineage, &node->physical_path);
    SharedPath coordinate = node->coordinate_path ? node->coordinate_path : physical;
    return ScopedEntry{node->facts, std::move(physical), std::move(coordinate), std::move(path), node->kind};
}

// Entries are plain values whose fields can drift from their node. This compares every copied
// field with the node, paths by their text, and reads nothing from disk; whether the node is still
// current is for `validate_current` to tell.
EngineResult<void> ScopedEntry::validate_anchor_binding() const {
    const LineageRef& node = path.lineage;
    if (!node || !physical_path || !coordinate_path) return fail(EngineError::InvalidQuery);
    if (*physical_path != node->physical_path || *coordinate_path != node->coordinate() ||
        !(facts == node->facts) || kind != node->kind) {
        return fail(EngineError::InvalidQuery);
    }
    return {};
}

EngineResult<void> PinnedDerivedScope::record_denied(const ScopedEntry& entry) {
    auto guard = deniedMutex_.lock();
    if (deniedMutex_.failed()) return fail(EngineError::StaleScan);
    // Kept by identity, not by path, so an entry that reaches the same object under another name
    // is found denied as well.
    denied_.insert(entry.facts.identity);
    return {};
}

EngineResult<bool> PinnedDerivedScope::identity_denied(const ScopedEntry& entry) const {
    auto guard = deniedMutex_.lock();
    if (deniedMutex_.failed()) return fail(EngineError::StaleScan);
    return denied_.contains(entry.facts.identity);
}

bool PinnedDerivedScope::excluded(std::span<const scan_scope::Exclusion> exclusions, const ScopedEntry& entry) {
    // Either test is enough: the path catches what lies at an excluded place, the identity catches
    // the excluded object met under another spelling. An empty list excludes nothing.
    return std::any_of(exclusions.begin(), exclusions.end(), [&entry](const scan_scope::Exclusion& exclusion) {
        return exclusion.matches(*entry.physical_path) || exclusion.identity() == entry.facts.identity;
    });
}

// Compares addresses, so it asks whether this pin belongs to the scope; `pins_root` asks instead
// whether some pin has the given identity.
std::optional<std::size_t> PinnedDerivedScope::root_index(const PinnedRoot* root) const noexcept {
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (roots[i].get() == root) return i;
    }
    return std::nullopt;
}

bool PinnedDerivedScope::pins_root(const ObjectIdentity& identity) const noexcept {
    return std::any_of(roots.begin(), roots.end(),
                       [&identity](const PinnedRootRef& root) { return root->root.identity == identity; });
}

EngineResult<void> PinnedDerivedScope::run_checks(const Check& control) const {
    return derived_scope::run_checks(checkpoint, control);
}

std::size_t PinnedDerivedScope::indexed_paths() const {
    // The count holds only for the moment of the lock; other threads may add nodes as soon as it
    // is released.
    auto guard = indexMutex_.lock();
    return pathIndex_.size();
}

std::size_t PinnedDerivedScope::recorded_absences() const {
    auto guard = absencesMutex_.lock();
    return absences_.size();
}

// The chain from the pinned root

EngineResult<void> ScopedPath::run_checks(const Check& control) const {
    return derived_scope::run_checks(root->checkpoint, control);
}

// Opens the way afresh and returns a descriptor that belongs to the caller. For a node a/b/c below
// the root it opens ".", then a, then b; for a node directly below the root the first open is
// already the parent.
EngineResult<LeasedFd> ScopedPath::parent_fd(const Check& control) const {
    if (lineage->is_root()) return fail(EngineError::InvalidQuery);
    if (auto passed = run_checks(control); !passed) return fail(passed.error());

    auto slot = budget->reserve_fds(1);
    if (!slot) return fail(slot.error());
    auto rootStatus = platform::metadata(root->descriptor.get());
    if (!rootStatus) return fail(io_error(rootStatus.error()));
    // Opening "." yields a directory position of its own, where a plain duplicate would share one
    // with the pinned descriptor. The identity just read makes the open prove that it reached the
    // same directory.
    auto fresh = platform::open_directory_at_mode(root->descriptor.get(), ".", rootStatus->identity(), 0);
    if (!fresh) return fail(io_error(fresh.error()));
    LeasedFd current{std::move(*slot), std::move(*fresh)};

    // The directories strictly between the root and the node, nearest first.
    std::vector<const Lineage*> ancestors;
    for (const Lineage* above = lineage->parent.get(); above != nullptr && !above->is_root();
         above = above->parent.get()) {
        // Tested before the push, so a chain of exactly `maxAncestors` directories passes and one
        // more is refused.
        if (ancestors.size() == maxAncestors) return fail(EngineError::ResourceLimit);
        ancestors.push_back(above);
    }
    // The list was gathered upwards from the node, so it is walked backwards to open from the root
    // down.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        if (auto passed = run_checks(control); !passed) return fail(passed.error());
        // The next slot is taken while the current folder is still open, so a way of any depth
        // needs at most two slots at once.
        auto next = budget->reserve_fds(1);
        if (!next) return fail(next.error());
        // Each name is looked up in the folder proven just before and must have its recorded
        // identity, so a folder swapped anywhere along the way stops the walk.
        auto opened =
            platform::open_directory_at_mode(current.get(), (*it)->name(), (*it)->facts.identity, 0);
        if (!opened) return fail(io_error(opened.error()));
        replace_descriptor(current, LeasedFd{std::move(*next), std::move(*opened)});
        if (auto passed = run_checks(control); !passed) return fail(passed.error());
    }
    return current;
}

// Separates a directory that can be opened from one that the system refuses to open. Only a
// permission refusal gives `Denied`, and only after the node is shown to be unchanged; other
// failures are errors.
EngineResult<DirectoryAdmission> ScopedPath::directory_admission(const Check& control) const {
    if (lineage->kind != ScopedKind::Directory) return fail(EngineError::InvalidQuery);
    if (lineage->is_root()) {
        if (auto passed = run_checks(control); !passed) return fail(passed.error());
        auto slot = budget->reserve_fds(1);
        if (!slot) return fail(slot.error());
        auto second = platform::dup_directory_fd(root->descriptor.get());
        if (!second) return fail(io_error(second.error()));
        if (auto passed = run_checks(control); !passed) return fail(passed.error());
        return admission::Opened{LeasedFd{std::move(*slot), std::move(*second)}};
    }

    auto parent = parent_folder(*this, control);
    if (!parent) return fail(parent.error());
    // Reserved before the open, so a full budget refuses while there is no descriptor to account
    // for yet.
    auto slot = budget->reserve_fds(1);
    if (!slot) return fail(slot.error());
    auto opened =
        platform::open_directory_at_mode(parent->get(), lineage->name(), lineage->facts.identity, 0);
    if (opened) return admission::Opened{LeasedFd{std::move(*slot), std::move(*opened)}};
    if (opened.error().kind() != PlatformErrorKind::PermissionDenied) return fail(io_error(opened.error()));

    // Nothing was opened, so the slot goes back before the validation, which may need slots to
    // prove the way again.
    slot->release();
    // A refusal is evidence about the recorded directory only if the name still shows that
    // directory with the same facts.
    if (auto current = validate_observation_current(control); !current) return fail(current.error());
    auto charge = budget->reserve_retained_bytes(deniedParentCharge);
    if (!charge) return fail(charge.error());
    // The witness holds its parent open for as long as it lives: a folder
    // lent by a store is not the caller's to keep, so the way is proven once
    // more into a descriptor of the witness's own.
    LeasedFd kept = std::move(parent->owned);
    if (parent->lent) {
        // The loan ends first, so this call no longer holds the folder open while `parent_fd`
        // reserves slots for the new way.
        parent->lent.reset();
        auto own = parent_fd(control);
        if (!own) return fail(own.error());
        kept = std::move(*own);
    }
    return admission::Denied{
        std::make_shared<DeniedDirectoryParent>(DeniedDirectoryParent{std::move(kept), std::move(*charge)})};
}

EngineResult<LeasedFd> ScopedPath::directory_fd(const Check& control) const {
    auto admitted = directory_admission(control);
    if (!admitted) return fail(admitted.error());
    if (auto* opened = std::get_if<admission::Opened>(&*admitted)) return std::move(opened->directory);
    // For callers that must have a descriptor, a denied directory is a failure; the witness is
    // dropped here. Callers that need to tell the two apart use `directory_admission`.
    return fail(EngineError::StaleScan);
}

// Looks at the node where it lies and compares it with what was recorded. A dataless node passes
// if it was recorded as dataless, which `validate_current` refuses.
EngineResult<void> ScopedPath::validate_observation_current(const Check& control) const {
    if (auto passed = run_checks(control); !passed) return fail(passed.error());
    platform::PlatformResult<Stat> status;
    if (lineage->is_root()) {
        // A root has no parent to look its name up in, so its pinned descriptor is asked. Other
        // nodes are read by name, which shows an object put in their place.
        status = platform::metadata(root->descriptor.get());
    } else {
        auto parent = parent_folder(*this, control);
        if (!parent) return fail(parent.error());
        status = platform::metadata_at(parent->get(), lineage->name());
    }
    if (!status) return fail(io_error(status.error()));
    auto facts = ScopedFacts::from_status(*status);
    if (!facts) return fail(facts.error());
    const ScopedFacts& recorded = lineage->facts;
    // The kind is compared separately because equal facts don't cover it.
    if (facts->device != recorded.device || facts->inode != recorded.inode || facts->identity != recorded.identity ||
        scoped_kind(*status) != lineage->kind || !(*facts == recorded)) {
        return fail(EngineError::StaleScan);
    }
    // The checks run once more so that a stop raised during the reads above is reported instead of
    // a success.
    return run_checks(control);
}

EngineResult<void> ScopedPath::validate_current(const Check& control) const {
    // Refused from the record alone, before any read of the file system.
    if (lineage->facts.dataless) return fail(EngineError::StaleScan);
    return validate_observation_current(control);
}

// Files and links

namespace {

// The checks shared by the two opens of a file: kind, dataless, and a name
// that can be handed to the system.
EngineResult<void> openable_file(const Lineage& node) {
    if (node.kind != ScopedKind::File) return fail(EngineError::InvalidQuery);
    if (node.facts.dataless) return fail(EngineError::StaleScan);
    // System calls end a name at its first null byte: "a", a null and "b" would open the file "a"
    // instead.
    if (node.name().find('\0') != std::string::npos) return fail(EngineError::StaleScan);
    return {};
}

// Turns a mismatch into `StaleScan`, while a status that can't be converted keeps its own error.
EngineResult<void> require_file_facts(const ScopedFacts& recorded, const Stat& status) {
    auto matches = recorded.matches_file(status);
    if (!matches) return fail(matches.error());
    if (!*matches) return fail(EngineError::StaleScan);
    return {};
}

}  // namespace

ScopedHandle ScopedPath::handle(FdLease lease) const {
    return ScopedHandle(std::move(lease), root, lineage, budget, root->checkpoint);
}

// Proves the way, opens the file by name and only then compares the facts. On a failure after the
// open, locals go in reverse order, so the file is closed before its slot is given back.
EngineResult<ScopedRead> ScopedPath::open_read(const Check& control) const {
    if (auto openable = openable_file(*lineage); !openable) return fail(openable.error());
    auto parent = parent_folder(*this, control);
    if (!parent) return fail(parent.error());
    auto slot = budget->reserve_fds(1);
    if (!slot) return fail(slot.error());
    // This open is given no recorded identity, so what it reached is not yet known to be the node.
    // The status is therefore read from the descriptor itself, which a later swap of the name
    // can't affect.
    auto file = platform::open_readonly_nofollow_at(parent->get(), lineage->name());
    if (!file) return fail(io_error(file.error()));
    if (auto passed = run_checks(control); !passed) return fail(passed.error());
    auto status = platform::metadata(file->get());
    if (!status) return fail(io_error(status.error()));
    if (auto passed = run_checks(control); !passed) return fail(passed.error());
    if (auto same = require_file_facts(lineage->facts, *status); !same) return fail(same.error());
    return ScopedRead(handle(std::move(*slot)), std::move(*file));
}

// Asks the open descriptor, not the name: a change to the file's size or modification time is
// caught, but a rename is not, since facts hold no name.
EngineResult<void> ScopedRead::validate(const ScopedFacts& expected) const {
    if (auto passed = derived_scope::run_checks(checkpoint_, nullptr); !passed) return passed;
    auto status = platform::metadata(fd_.get());
    if (!status) return fail(io_error(status.error()));
    if (auto same = require_file_facts(expected, *status); !same) return fail(same.error());
    return derived_scope::run_checks(checkpoint_, nullptr);
}

EngineResult<ScopedMetadataFd> ScopedPath::open_metadata(const Check& control) const {
    if (auto openable = openable_file(*lineage); !openable) return fail(openable.error());
    auto parent = parent_folder(*this, control);
    if (!parent) return fail(parent.error());
    auto slot = budget->reserve_fds(1);
    if (!slot) return fail(slot.error());
    // Here the open already demands the recorded identity; the status below adds the facts that
    // can change while the identity stays, such as size and times.
    auto descriptor = platform::open_metadata_at(parent->get(), lineage->name(), lineage->facts.identity);
    if (!descriptor) return fail(io_error(descriptor.error()));
    if (auto passed = run_checks(control); !passed) return fail(passed.error());
    auto status = descriptor->metadata();
    if (!status) return fail(io_error(status.error()));
    if (auto same = require_file_facts(lineage->facts, *status); !same) return fail(same.error());
    return ScopedMetadataFd(handle(std::move(*slot)), std::move(*descriptor));
}

// Reads nothing from disk: it tells whether this handle came from the given scope and still stands
// for the expected facts. `validate_source` requires it first, since its checks of the scope's
// roots would say nothing about a handle from elsewhere.
bool ScopedMetadataFd::belongs_to(const PinnedDerivedScope& scope, const ScopedFacts& expected) const {
    return scope.root_index(root_.get()).has_value() && budget_ == scope.budget &&
           checkpoint_ == scope.checkpoint && checkpoint_ == root_->checkpoint &&
           lineage_->kind == ScopedKind::File && !lineage_->facts.dataless && lineage_->facts == expected;
}

EngineResult<void> ScopedMetadataFd::validate_source(const PinnedDerivedScope& scope,
                                                     const ScopedFacts& expected) const {
    if (!belongs_to(scope, expected)) return fail(EngineError::InvalidQuery);
    // Rebuilt from the references the handle keeps, so the node can be validated by name without
    // the entry it was opened from.
    const ScopedPath path{root_, lineage_, budget_};
    const auto checkpoint = [this] { return derived_scope::run_checks(checkpoint_, nullptr); };
    const auto observation = [&]() -> EngineResult<void> {
        if (auto current = path.validate_observation_current(checkpoint_); !current) return current;
        if (lineage_->facts.dataless) return fail(EngineError::StaleScan);
        return {};
    };

    if (auto passed = checkpoint(); !passed) return passed;
    // The checks are nested: roots, name, descriptor, then name and roots again. The descriptor's
    // status is thus read between two proofs that the name still leads to the recorded file, and
    // those lie between two proofs of the roots.
    if (auto roots = scope.validate_roots_with_partition(nullptr, checkpoint_); !roots) return roots;
    if (auto current = observation(); !current) return current;
    if (auto passed = checkpoint(); !passed) return passed;
    auto status = descriptor_.metadata();
    if (!status) return fail(io_error(status.error()));
    if (auto same = require_file_facts(expected, *status); !same) return same;
    if (auto passed = checkpoint(); !passed) return passed;
    if (auto current = observation(); !current) return current;
    if (auto roots = scope.validate_roots_with_partition(nullptr, checkpoint_); !roots) return roots;
    return checkpoint();
}

EngineResult<std::string> ScopedPath::read_link(const Check& control) const {
    if (lineage->kind != ScopedKind::Symlink || lineage->is_root()) return fail(EngineError::InvalidQuery);
    // Validated before and after the read, so a link replaced in between doesn't pass its target
    // off as that of the recorded one.
    if (auto current = validate_observation_current(control); !current) return fail(current.error());
    // Held until the method returns, so the budget covers the buffer for its whole life.
    auto charge = budget->reserve_retained_bytes(linkBufferBytes);
    if (!charge) return fail(charge.error());
    std::string target;
    {
        // The inner block lets go of the parent and the buffer before the second validation proves
        // the way again.
        auto parent = parent_folder(*this, control);
        if (!parent) return fail(parent.error());
        std::vector<char> buffer(linkBufferBytes, '\0');
        auto length = platform::readlink_at(parent->get(), lineage->name(), buffer);
        if (!length) return fail(io_error(length.error()));
        // A target that fills the whole buffer may have been cut.
        if (*length == 0 || *length >= linkBufferBytes) return fail(EngineError::StaleScan);
        // The system writes no terminator after a link's target, so the returned length sets the
        // end.
        target.assign(buffer.data(), *length);
    }
    if (auto current = validate_observation_current(control); !current) return fail(current.error());
    return target;
}

}  // namespace mvengine::derived_scope
