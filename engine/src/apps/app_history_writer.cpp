// The writer of the known-applications store: one observation enters the
// lifecycle, opens ".local/share/Morvane/apps" below the home relative to
// descriptors (creating what is missing when it may write), locks the
// history directory, advances the document and replaces it durably, then
// publishes exactly one result.
//
// Every step that could leave something on disk is preceded by a check that
// the directories are still the ones opened, that no earlier write of this
// directory is in doubt, and that the owning operation is still admitted;
// a write is renamed only when the document is still what it was before the
// write began, so a writer that ignores the lock is never overwritten.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>

#include "apps/app_history.h"
#include "common/uuid.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/services.h"
#include "platform/status.h"
#include "storage/persistence.h"

namespace mvengine::app_history {

namespace {

using SharedFd = std::shared_ptr<platform::UniqueFd>;
using LanePtr = std::shared_ptr<lifecycle::StorageLane>;

// Passes the no_group_or_other test that open_chain applies to "Morvane" and "apps"; a wider mode
// would make the next observation refuse folders this writer had made.
constexpr ::mode_t createdMode = 0700;
constexpr ::mode_t documentMode = 0600;
constexpr std::size_t verifyChunk = 8192;

SharedFd shared(platform::UniqueFd fd) {
    return std::make_shared<platform::UniqueFd>(std::move(fd));
}

// Device and inode together name one object on disk, so comparing two of these tells whether a
// name still leads to the object opened earlier, whatever its path.
lifecycle::DeviceInode identity_of(const platform::Stat& status) {
    return {status.device, status.inode};
}

// The mask looks at the group and other bits alone: 0600 & 077 is 0 and passes, while 0640 & 077
// is 040 and fails.
bool no_group_or_other(const platform::Stat& status) {
    return (status.mode & 077) == 0;
}

bool owned(const platform::Stat& status) {
    return status.uid == platform::effective_uid();
}

std::vector<RemovedAppRecord> removed_of(const std::vector<Record>& records) {
    std::vector<RemovedAppRecord> removed;
    removed.reserve(records.size());
    for (const Record& record : records) removed.push_back(RemovedAppRecord{record.bundle_id, record.name});
    return removed;
}

// One component of the chain as it was opened: its parent, kept open, and
// the identity the component had.
struct HistoryAnchorStep {
    // Looking the name up again through this descriptor tests the same parent directory even if
    // that directory has since been moved or its path replaced.
    SharedFd parent;
    std::string name;
    lifecycle::DeviceInode identity;
};

struct OwnedHistoryDirectory {
    std::string path;
    std::vector<HistoryAnchorStep> anchors;
    // Lanes of ".local", "share" and "Morvane", in chain order; the lane of "apps" is kept apart
    // in history_lane because write doubts are retained there.
    std::vector<LanePtr> ancestor_lanes;
    LanePtr history_lane;
    SharedFd descriptor;

    // Every component still opens, without following links, as the object
    // that was opened before.
    bool validate_anchor() const {
        // Walks from the home downwards. The home itself is not looked up by path again: the first
        // step starts from its kept descriptor. A component that cannot be opened or examined
        // counts as changed, and the descriptors opened here close at the end of each pass.
        for (const HistoryAnchorStep& step : anchors) {
            auto opened = platform::open_directory_at(step.parent->get(), step.name, std::nullopt);
            if (!opened) return false;
            auto status = platform::metadata(opened->get());
            if (!status || identity_of(*status) != step.identity) return false;
        }
        return true;
    }

    // Some lane of the chain is in doubt about a directory it created.
    bool namespace_doubt() const {
        // A lane that cannot answer counts as doubtful, so an error stops a write just as a known
        // doubt does.
        const auto doubtful = [](const LanePtr& lane) {
            auto uncertain = lane->namespace_uncertain();
            return !uncertain || *uncertain;
        };
        return std::any_of(ancestor_lanes.begin(), ancestor_lanes.end(), doubtful) ||
               (history_lane && doubtful(history_lane));
    }

    // Ancestor lanes are asked only about directory creation, while the history lane is also asked
    // about its general doubt, which retain_write_uncertainty feeds.
    bool in_doubt() const { return (history_lane && history_lane->uncertain()) || namespace_doubt(); }
};

// The exclusive lock on the history directory, through a descriptor of its
// own; dropping it unlocks and closes.
class HistoryLock {
public:
    static std::optional<HistoryLock> acquire(int dirfd) {
        auto opened = platform::dup_directory_fd(dirfd);
        if (!opened) return std::nullopt;
        // A signal that interrupts the wait for the lock is no failure, so EINTR tries again; any
        // other error gives no lock, and advance_locked then ends before it reads the document.
        while (true) {
            auto locked = platform::lock_exclusive(opened->get());
            if (locked) return HistoryLock(std::move(*opened));
            if (locked.error().error_number() != EINTR) return std::nullopt;
        }
    }
    // The move must leave the source without a descriptor, because its destructor still runs and
    // would otherwise release the lock under the new owner. The test of fd_ in the destructor
    // relies on this.
    HistoryLock(HistoryLock&&) noexcept = default;
    HistoryLock& operator=(HistoryLock&&) = delete;
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;
    ~HistoryLock() {
        // Runs before the member fd_ is destroyed, so the descriptor is still open when it is
        // unlocked.
        if (fd_) platform::unlock(fd_.get());
    }

private:
    explicit HistoryLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    platform::UniqueFd fd_;
};

// What a retained doubt keeps open while the domain keeps it.
struct WitnessHold {
    // Open descriptors keep the inodes from being reused, so the identities recorded in the
    // witness go on meaning the same objects. The entry is null for a doubt about a created
    // directory.
    SharedFd directory;
    SharedFd entry;
};

// The facts of an object that the verification compares.
struct HistoryNativeFacts {
    // Compared as a whole before and after the payload is read back: a changed size, time, link
    // count, owner, mode or immutable flag makes the two snapshots unequal.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_seconds = 0;
    std::int64_t mtime_nanoseconds = 0;
    std::int64_t size = 0;
    std::uint16_t nlink = 0;
    std::uint32_t uid = 0;
    std::uint16_t mode = 0;
    bool immutable = false;
    bool operator==(const HistoryNativeFacts&) const = default;
};

HistoryNativeFacts facts_of(const platform::Stat& status) {
    return {status.device,
            status.inode,
            status.mtime_seconds,
            status.mtime_nanoseconds,
            status.size,
            status.nlink,
            status.uid,
            status.mode,
            (status.flags & (platform::flagUserImmutable | platform::flagSystemImmutable)) != 0};
}

// The written file as it must be: ours, private, one link, the payload's
// length, the recorded identity.
std::optional<HistoryNativeFacts> written_facts(int fd, const HistoryWriteWitness& witness) {
    // A negative size is ruled out before the cast, which would turn it into a huge unsigned
    // number, and temp_identity is tested before it is dereferenced. The order of these conditions
    // matters.
    auto status = platform::metadata(fd);
    if (!status || !status->is_regular() || !owned(*status) || !no_group_or_other(*status) ||
        status->nlink != 1 || status->size < 0 ||
        static_cast<std::size_t>(status->size) != witness.payload_length || !witness.temp_identity ||
        identity_of(*status) != *witness.temp_identity) {
        return std::nullopt;
    }
    return facts_of(*status);
}

// The facts include the directory's modification time, so an entry added, removed or renamed
// between two calls shows up as a difference even though the identity is the same.
std::optional<HistoryNativeFacts> directory_facts(int fd, const HistoryWriteWitness& witness) {
    auto status = platform::metadata(fd);
    if (!status || !status->is_directory() || identity_of(*status) != witness.directory_identity ||
        !owned(*status) || !no_group_or_other(*status)) {
        return std::nullopt;
    }
    return facts_of(*status);
}

// The bytes in place under "known-apps.json" are the payload, read through
// the very inode written, and nothing changed while they were read.
bool verify_installed_payload(int dirfd, int fileFd, const HistoryWriteWitness& witness) {
    // Expects to run after the rename, since it looks for the temporary file's inode under the
    // document's name. The length limit bounds how much is read back.
    if (witness.payload_length > maxDocumentBytes || !witness.temp_identity) return false;
    const auto directory = directory_facts(dirfd, witness);
    if (!directory) return false;
    const auto file = written_facts(fileFd, witness);
    if (!file) return false;
    auto byName = platform::open_readonly_nofollow_at(dirfd, documentName);
    if (!byName) return false;
    // Compares optionals: file holds a value here, so an empty result for the opened name also
    // counts as a mismatch.
    if (written_facts(byName->get(), witness) != file) return false;

    blake3_hash::Hasher hasher;
    std::array<char, verifyChunk> chunk{};
    std::size_t offset = 0;
    while (offset < witness.payload_length) {
        // For a payload of 10000 bytes the first pass asks for 8192 and the second for 1808. A
        // short read only advances offset by what arrived, and the next pass asks for the rest.
        const std::size_t want = std::min(chunk.size(), witness.payload_length - offset);
        auto count = platform::read_at(fileFd, std::as_writable_bytes(std::span(chunk.data(), want)), offset);
        if (!count) {
            if (count.error().error_number() == EINTR) continue;
            return false;
        }
        // End of file before the expected length means the file shrank after its size was checked;
        // without this return the loop would never end.
        if (*count == 0) return false;
        hasher.update(std::string_view(chunk.data(), *count));
        offset += *count;
    }
    // Asks for one byte past the payload. Anything but end of file means the file has grown, which
    // the digest of the first payload_length bytes could not reveal.
    auto beyond = platform::read_at(fileFd, std::as_writable_bytes(std::span(chunk.data(), 1)), offset);
    if (!beyond || *beyond != 0) return false;

    // The name is opened afresh because byName goes on referring to the old inode even if another
    // file has taken the name during the read.
    auto again = platform::open_readonly_nofollow_at(dirfd, documentName);
    if (!again) return false;
    if (written_facts(fileFd, witness) != file || written_facts(byName->get(), witness) != file ||
        written_facts(again->get(), witness) != file || directory_facts(dirfd, witness) != directory) {
        return false;
    }
    return hasher.finalize() == witness.payload_digest;
}

// Removes the attempt's own temporary file when the name still names it.
HistoryOutcome settle_failed_temp(int dirfd, const SharedFd& tempFd, HistoryWriteWitness& witness) {
    // Opening by name and comparing identities keeps a file that someone else put under this name
    // from being deleted. If the name is gone, or the identity was never learned, nothing is
    // removed and the result is CleanupUncertain.
    auto opened = platform::open_readonly_nofollow_at(dirfd, witness.temp_name);
    if (opened && witness.temp_identity) {
        auto status = platform::metadata(opened->get());
        if (status && status->is_regular() && identity_of(*status) == *witness.temp_identity &&
            no_group_or_other(*status) && status->nlink == 1 && owned(*status) &&
            platform::discard_temp_at(dirfd, witness.temp_name)) {
            witness.temp_removed = true;
            // Removing a name changes the directory, so the directory must be flushed; otherwise a
            // crash could bring the temporary file back. NotWritten is reported only when both the
            // removal and this flush succeeded.
            witness.removal_flushed = persistence::flush(dirfd).has_value();
        }
    }
    witness.file = tempFd;
    return witness.temp_removed && witness.removal_flushed ? HistoryOutcome::NotWritten
                                                           : HistoryOutcome::CleanupUncertain;
}

struct Attempt {
    // An attempt returned as {} has this outcome and a null witness: it ended before the temporary
    // file was created, so there is nothing to clean up or retain.
    HistoryOutcome outcome = HistoryOutcome::NotWritten;
    std::shared_ptr<HistoryWriteWitness> witness;
};

// The durable replace of the document by `payload`, under the lock.
Attempt write_attempt(const OwnedHistoryDirectory& directory, const OwnedHistoryContext& context,
                      std::string_view payload) {
    // The result depends on how far the attempt got. Failures before the temporary file exists
    // return {}, failures from there up to and including the rename go through settle, and
    // failures after the rename give WriteUncertain, because the document's name has already
    // changed hands.
    const int dirfd = directory.descriptor->get();
    // Taken before anything is created, as the baseline that the check just before the rename
    // compares with.
    auto previous = previous_target(dirfd);
    if (!previous) return {};
    // The witness gets a descriptor of its own because it outlives this call, in the observation
    // and possibly in the lane.
    auto reopened = platform::dup_directory_fd(dirfd);
    if (!reopened) return {};
    auto directoryStatus = platform::metadata(reopened->get());
    if (!directoryStatus) return {};

    auto witness = std::make_shared<HistoryWriteWitness>();
    witness->previous = *previous;
    witness->temp_name = std::string(tempPrefix) + uuid::random_text() + std::string(tempSuffix);
    witness->directory = shared(std::move(*reopened));
    witness->directory_identity = identity_of(*directoryStatus);
    witness->payload_length = payload.size();

    // Repeated before each step that changes the disk, since the folders, the lanes and the
    // admission can all change while the attempt runs. One success says nothing about the next
    // step.
    const auto step_check = [&] {
        return directory.validate_anchor() && !directory.in_doubt() && context.ordinary().has_value();
    };
    if (!step_check()) return {};

    // O_EXCL makes an existing file of this name a failure instead of something to write into.
    // O_RDWR is needed because verify_installed_payload later reads the bytes back through this
    // same descriptor.
    auto created =
        platform::open_private_at(dirfd, witness->temp_name, O_RDWR | O_CREAT | O_EXCL, documentMode);
    if (!created) return {};
    const SharedFd temp = shared(std::move(*created));
    const auto settle = [&] { return Attempt{settle_failed_temp(dirfd, temp, *witness), witness}; };

    // Recorded before the first byte is written, so that each later failure can prove the file its
    // own. If the identity cannot be read, settle removes nothing and reports CleanupUncertain.
    if (auto status = platform::metadata(temp->get())) witness->temp_identity = identity_of(*status);
    // Computed from the bytes in memory, so the later comparison tests what reached the file
    // against what was meant.
    witness->payload_digest = blake3_hash::digest(payload);
    auto status = platform::metadata(temp->get());
    if (!status || !status->is_regular() || !owned(*status) || !no_group_or_other(*status) ||
        status->nlink != 1) {
        return settle();
    }

    auto remaining = std::as_bytes(std::span(payload.data(), payload.size()));
    // One write may take only part of the data: if 4096 of 5000 bytes are accepted, the next pass
    // offers the remaining 904. After EINTR the step check runs again too, so a stop request takes
    // effect between pieces.
    while (!remaining.empty()) {
        if (!step_check()) return settle();
        auto count = platform::write_some(temp->get(), remaining);
        if (!count) {
            if (count.error().error_number() == EINTR) continue;
            return settle();
        }
        // A write that accepts nothing would repeat the same request forever, so it is treated as
        // a failure.
        if (*count == 0) return settle();
        remaining = remaining.subspan(*count);
    }
    // The content must be flushed before the rename; in the other order a crash could leave the
    // document's name on a file whose bytes never arrived.
    if (!persistence::flush(temp->get())) return settle();
    witness->written = true;

    // Variants of different kinds are unequal, so a document that appeared where none was before
    // stops the write, as does a new inode or digest. An empty result, from a document that can no
    // longer be examined, stops it as well.
    auto unchanged = previous_target(dirfd);
    if (!unchanged || *unchanged != *previous) return settle();
    if (!step_check()) return settle();
    // Both names lie in the same directory, so the rename swaps the document in one step and a
    // reader finds either the old one or the new one whole.
    if (!platform::rename_at(dirfd, witness->temp_name, documentName)) return settle();
    witness->renamed = true;
    witness->file = temp;
    // Only a note for the witness. When it fails the attempt goes on, and retain_write_uncertainty
    // falls back on the temporary file's identity.
    if (auto installed = platform::open_readonly_nofollow_at(dirfd, documentName)) {
        if (auto installedStatus = platform::metadata(installed->get())) {
            witness->installed_identity = identity_of(*installedStatus);
        }
    }
    // The new document is visible but its name may not survive a crash. The rename is not undone;
    // the caller gets the witness and marks the doubt.
    if (!persistence::flush(dirfd)) return {HistoryOutcome::WriteUncertain, witness};
    if (!verify_installed_payload(dirfd, temp->get(), *witness))
        return {HistoryOutcome::WriteUncertain, witness};
    return {HistoryOutcome::Durable, witness};
}

// Hands the history lane the doubt of a write attempt.
void retain_write_uncertainty(const OwnedHistoryDirectory& directory, const HistoryWriteWitness& witness) {
    // Describes one of two leftovers. After a rename the doubt concerns the document itself;
    // before it, the temporary file that could not be shown to be gone. The caller must have a
    // history_lane, which open_chain sets on success.
    auto kept = std::make_shared<lifecycle::StorageWriteWitness>();
    kept->anchorPath = directory.path;
    kept->directory = witness.directory_identity;
    kept->entryName = witness.renamed ? std::string(documentName) : witness.temp_name;
    // The rename keeps the inode, so the temporary file's identity still describes the document
    // when the installed one could not be read.
    kept->entry =
        witness.renamed && witness.installed_identity ? witness.installed_identity : witness.temp_identity;
    kept->targetDigest = witness.payload_digest;
    kept->step =
        witness.renamed ? lifecycle::WitnessStep::DocumentWrite : lifecycle::WitnessStep::TempRemoval;
    kept->openDescriptors = std::make_shared<WitnessHold>(WitnessHold{witness.directory, witness.file});
    directory.history_lane->retain_uncertainty(std::move(kept));
}

// A directory was created but is not known to be durably in its parent.
void retain_namespace_uncertainty(const lifecycle::WorkerLease& lease, const LanePtr& lane,
                                  const SharedFd& parent, const lifecycle::DeviceInode& parentIdentity,
                                  std::string_view name, const std::optional<lifecycle::DeviceInode>& created,
                                  const std::string& path) {
    // The doubt is marked on the lease of this operation and retained by the lane as well, which
    // is what in_doubt and create_component ask in later observations.
    lease.mark_uncertain();
    auto kept = std::make_shared<lifecycle::StorageWriteWitness>();
    kept->anchorPath = path;
    kept->directory = parentIdentity;
    kept->entryName = std::string(name);
    // Empty when the new directory could not be opened or examined after it was made.
    kept->entry = created;
    kept->step = lifecycle::WitnessStep::DirectoryCreation;
    kept->openDescriptors = std::make_shared<WitnessHold>(WitnessHold{parent, nullptr});
    lane->retain_uncertainty(std::move(kept));
}

// Where opening the chain stopped early, with the outcome to publish.
using OpenedChain = std::variant<OwnedHistoryDirectory, HistoryOutcome>;

// Creates the missing component `name` in `parent` for a writing
// observation: the open directory, or the outcome that ends the observation.
std::variant<platform::UniqueFd, HistoryOutcome> create_component(
    const OwnedHistoryContext& context, const lifecycle::WorkerLease& lease,
    const std::vector<LanePtr>& ancestors, const LanePtr& lane, const SharedFd& parent,
    const lifecycle::DeviceInode& parentIdentity, std::string_view name, const std::string& path) {
    // Reached only when the component was absent. The checks run from here to the mkdir, and each
    // refusal before it leaves the disk untouched.
    if (lane->uncertain()) return HistoryOutcome::NotWritten;
    // A claims computation reads a tree it has just scanned, which may hold
    // the home: a folder made here would change a folder it observed, and
    // its own publication (and every later one of the session) would find
    // the scan stale. It records into an existing store only; the
    // applications listing makes the store.
    if (std::holds_alternative<BoundClaims>(context.purpose)) return HistoryOutcome::NotWritten;
    // A new folder lasts only as long as the folders above it, so nothing is built below an
    // ancestor whose own creation is in doubt. A lane that cannot answer counts as in doubt.
    for (const LanePtr& ancestor : ancestors) {
        auto uncertain = ancestor->namespace_uncertain();
        if (!uncertain || *uncertain) return HistoryOutcome::NotWritten;
    }
    // Stays in scope until the function returns, and so spans the mkdir, the open and the flush.
    auto creation = lane->begin_namespace_creation();
    if (!creation) return HistoryOutcome::NotWritten;
    if (!context.ordinary()) return HistoryOutcome::NotWritten;
    auto made = platform::mkdir_at(parent->get(), name, createdMode);
    if (!made) {
        // Something else may have made the directory between the failed open and this call. That
        // one is then used as it stands, and open_chain still checks the owner and mode of
        // "Morvane" and "apps".
        if (made.error().error_number() != EEXIST) return HistoryOutcome::NotWritten;
        auto existing = platform::open_directory_at(parent->get(), name, std::nullopt);
        if (!existing) return HistoryOutcome::NotWritten;
        return std::move(*existing);
    }
    auto opened = platform::open_directory_at(parent->get(), name, std::nullopt);
    std::optional<lifecycle::DeviceInode> identity;
    if (opened) {
        if (auto status = platform::metadata(opened->get())) identity = identity_of(*status);
    }
    // Flushes the parent even when the new directory could not be opened, because the new entry is
    // recorded in the parent. Success needs both the flush and the open; if either fails, the
    // directory exists but is retained as a doubt.
    const bool flushed = persistence::flush(parent->get()).has_value();
    if (!flushed || !opened) {
        retain_namespace_uncertainty(lease, lane, parent, parentIdentity, name, identity, path);
        return HistoryOutcome::NamespaceUncertain;
    }
    return std::move(*opened);
}

OpenedChain open_chain(const std::string& home, const OwnedHistoryContext& context,
                       const lifecycle::WorkerLease& lease, bool writing) {
    // The domain is not null here: observe_owned_with_parent_sync returns earlier without one.
    LifecycleDomain::Impl& domain = *context.domain;
    auto opened = platform::open_directory(home);
    if (!opened) return HistoryOutcome::NotWritten;
    SharedFd parent = shared(std::move(*opened));
    std::string path = home;
    OwnedHistoryDirectory directory;

    // Each pass opens one name inside the directory the previous pass opened, so no path is
    // resolved again from the root and a folder swapped higher up cannot redirect the walk.
    for (std::size_t index = 0; index < historyChain.size(); ++index) {
        const std::string_view name = historyChain[index];
        if (!context.ordinary()) return HistoryOutcome::NotWritten;
        path = platform::child_path(path, name);
        // Only whether a lane can be had matters here; the ones used are those bound below.
        if (!lifecycle::storage_lane(domain, path)) return HistoryOutcome::NotWritten;

        auto reopened = platform::dup_directory_fd(parent->get());
        if (!reopened) return HistoryOutcome::NotWritten;
        auto parentStatus = platform::metadata(reopened->get());
        if (!parentStatus) return HistoryOutcome::NotWritten;
        const SharedFd anchorParent = shared(std::move(*reopened));
        const lifecycle::DeviceInode parentIdentity = identity_of(*parentStatus);
        // Bound by the parent's identity and the name, which are known even when the component
        // does not exist yet, so create_component already has a lane to record a doubt in.
        auto lane = lifecycle::bind_storage_anchor(domain, path, parentIdentity.device, parentIdentity.inode,
                                                   std::string(name));
        if (!lane) return HistoryOutcome::NotWritten;

        auto component = platform::open_directory_at(anchorParent->get(), name, std::nullopt);
        platform::UniqueFd componentFd;
        if (component) {
            // Only a missing component may be created. Any other error, such as a plain file in
            // the folder's place, ends the walk without touching it.
            componentFd = std::move(*component);
        } else if (component.error().error_number() != ENOENT) {
            return HistoryOutcome::NotWritten;
        } else if (!writing) {
            // An observation that may not write makes no folders; with no store there is no
            // removed list to give either.
            return HistoryOutcome::ReadOnly;
        } else {
            auto created = create_component(context, lease, directory.ancestor_lanes, *lane, anchorParent,
                                            parentIdentity, name, path);
            if (auto* outcome = std::get_if<HistoryOutcome>(&created)) return *outcome;
            componentFd = std::get<platform::UniqueFd>(std::move(created));
        }

        auto self = platform::dup_directory_fd(componentFd.get());
        if (!self) return HistoryOutcome::NotWritten;
        auto status = platform::metadata(self->get());
        if (!status) return HistoryOutcome::NotWritten;
        // Only our own folders must be ours alone; ".local" and "share" are
        // the desktop's and may be shared as the user chooses.
        if (index >= 2 && (!owned(*status) || !no_group_or_other(*status))) return HistoryOutcome::NotWritten;
        // Now that the component exists, its path is bound again by its own device and inode, and
        // this is the lane kept for later checks.
        auto bound = lifecycle::bind_storage_directory(domain, path, status->device, status->inode);
        if (!bound) return HistoryOutcome::NotWritten;
        // The chain has four names: indexes 0 to 2 go to the ancestors and index 3, "apps",
        // becomes the history lane.
        if (index + 1 < historyChain.size()) {
            directory.ancestor_lanes.push_back(*bound);
        } else {
            directory.history_lane = *bound;
        }
        directory.anchors.push_back(HistoryAnchorStep{anchorParent, std::string(name), identity_of(*status)});
        parent = shared(std::move(*self));
    }
    directory.path = std::move(path);
    // After the last pass, parent is the descriptor of "apps".
    directory.descriptor = std::move(parent);
    return directory;
}

struct Finished {
    // Returning {} from the functions below therefore means NotWritten with an empty removed list
    // and no witness.
    HistoryOutcome outcome = HistoryOutcome::NotWritten;
    std::vector<RemovedAppRecord> removed;
    std::shared_ptr<const HistoryWriteWitness> witness;
};

// The locked path of a writing observation.
Finished advance_locked(const OwnedHistoryDirectory& directory, const leftovers::AppInventory& inventory,
                        const OwnedHistoryContext& context, const lifecycle::WorkerLease& lease) {
    if (!context.ordinary()) return {};
    auto lock = HistoryLock::acquire(directory.descriptor->get());
    if (!lock) return {};
    // Checked again because the wait for the lock can be long, and the folder or the admission may
    // have changed meanwhile.
    if (!directory.validate_anchor() || !context.ordinary()) return {};

    const Loaded loaded = load_in(directory.descriptor->get());
    // Unreadable ends here, so that file is left alone. Missing and Invalid both go on with no
    // previous store, and advance starts afresh.
    if (std::holds_alternative<Unreadable>(loaded)) return {};
    std::optional<Store> previous;
    if (const auto* store = std::get_if<Store>(&loaded)) previous = *store;
    const std::vector<RemovedAppRecord> previousRemoved =
        previous ? removed_of(previous->removed) : std::vector<RemovedAppRecord>{};

    const Store next = app_history::advance(previous, inventory);
    // The lists are compared in order, so the same applications listed in another order count as a
    // change and are written. Without a previous store a write is always attempted.
    if (previous && previous->installed == next.installed && previous->removed == next.removed) {
        return {HistoryOutcome::Unchanged, removed_of(next.removed), nullptr};
    }
    const std::string payload = serialise(next);
    if (payload.size() > maxDocumentBytes) return {HistoryOutcome::NotWritten, previousRemoved, nullptr};

    Attempt attempt = write_attempt(directory, context, payload);
    // NotWritten needs no mark, since it means that no temporary file was made or that its removal
    // was flushed.
    if (attempt.outcome == HistoryOutcome::WriteUncertain ||
        attempt.outcome == HistoryOutcome::CleanupUncertain) {
        lease.mark_uncertain();
        if (attempt.witness) retain_write_uncertainty(directory, *attempt.witness);
    }
    // The new removed list is handed out only once it is durable; otherwise the caller gets the
    // list from the document as it was read. The outcome is read before the witness is moved
    // because braced initialisers are evaluated from left to right.
    return {attempt.outcome,
            attempt.outcome == HistoryOutcome::Durable ? removed_of(next.removed) : previousRemoved,
            std::move(attempt.witness)};
}

SharedObservation publish(const OwnedHistoryContext& context, Finished finished) {
    auto observation = std::make_shared<const HistoryObservation>(
        HistoryObservation{std::move(finished.removed), std::move(finished.witness), finished.outcome});
    // What comes back is the record's choice, which is an earlier observation if one was already
    // published there.
    if (context.status) return context.status->publish(std::move(observation));
    return observation;
}

Finished observe_entered(const std::string& home, const leftovers::AppInventory& inventory,
                         const OwnedHistoryContext& context, const lifecycle::WorkerLease& lease) {
    // An incomplete inventory must not advance the store: an application that merely could not be
    // read would look absent and move to the removed list. An empty inventory would do the same to
    // all of them, so with 40 recorded, all 40 would count as removed.
    const bool writing = inventory.unreadable == 0 && !inventory.apps.empty();
    auto canonical = persistence::canonical_home(home);
    if (!canonical) return {};
    std::string path = *canonical;
    for (const std::string_view name : historyChain) path = platform::child_path(path, name);
    // Asks for the lane of the full path before any folder is opened or created, so a refusal
    // costs nothing on disk.
    if (!lifecycle::storage_lane(*context.domain, path)) return {};

    OpenedChain chain = open_chain(*canonical, context, lease, writing);
    if (auto* outcome = std::get_if<HistoryOutcome>(&chain)) return {*outcome, {}, nullptr};
    const OwnedHistoryDirectory& directory = std::get<OwnedHistoryDirectory>(chain);
    // An earlier doubt stops readers as well as writers: the document is not read and the removed
    // list is empty.
    if (directory.in_doubt()) return {HistoryOutcome::WriteUncertain, {}, nullptr};

    // Reads without the lock. The writer replaces the document by rename, so a concurrent write
    // cannot show this reader half a document.
    if (!writing) {
        const Loaded loaded = load_in(directory.descriptor->get());
        if (const auto* store = std::get_if<Store>(&loaded)) {
            return {HistoryOutcome::ReadOnly, removed_of(store->removed), nullptr};
        }
        return {HistoryOutcome::ReadOnly, {}, nullptr};
    }
    return advance_locked(directory, inventory, context, lease);
}

}  // namespace

std::expected<void, AdmissionRefusal> OwnedHistoryContext::ordinary() const {
    if (const auto* bound = std::get_if<BoundClaims>(&purpose)) {
        // A bound claims context without a binding is refused like one whose binding has failed.
        // Pending claims fall to the next branch and get PermissionDenied instead.
        if (!bound->binding || !binding_holds(*bound->binding)) return std::unexpected(AdmissionRefusal::Interrupted);
    } else if (!is_ordinary()) {
        return std::unexpected(AdmissionRefusal::PermissionDenied);
    }
    if (!domain) return std::unexpected(AdmissionRefusal::Interrupted);
    // The empty callback does no work; the call only asks whether the reservation is still
    // admitted. The answer holds for that moment, which is why the write steps ask again.
    if (!lifecycle::with_admission(*domain, reservation, [] {})) {
        return std::unexpected(AdmissionRefusal::Interrupted);
    }
    // A null stop flag means that nothing can stop the operation this way.
    if (stop && stop->load(std::memory_order_acquire)) return std::unexpected(AdmissionRefusal::Interrupted);
    return {};
}

SharedObservation observe_owned_with_parent_sync(const std::string& home,
                                                 const leftovers::AppInventory& inventory,
                                                 const OwnedHistoryContext& context) {
    // Even an observation that cannot start publishes a result, so a status query finds NotWritten
    // instead of nothing.
    if (!context.domain) return publish(context, {});
    auto lease =
        lifecycle::enter_inner(context.domain, context.reservation, LifecycleOperationKind::AppHistoryWrite,
                               lifecycle::EntryMode::Ordinary, lifecycle::EntryTicket{});
    if (!lease) return publish(context, {});
    // The lease is held until the result is published.
    return publish(context, observe_entered(home, inventory, context, *lease));
}

SharedObservation observe_owned(const std::string& home, const leftovers::AppInventory& inventory,
                                const OwnedHistoryContext& context) {
    // Turns away bound claims too, although ordinary() can admit them; they reach the writer only
    // through observe_owned_with_parent_sync, which does not test the purpose itself but leaves
    // that to the step checks.
    if (!context.is_ordinary()) return publish(context, {});
    return observe_owned_with_parent_sync(home, inventory, context);
}

}  // namespace mvengine::app_history
