// The preferences store: construction over a private directory, the common
// frame of its operations, the document read and the durable write, the Old
// Files and language operations, and the folder-picker transaction.
#include "storage/preferences_store.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <span>

#include "common/blake3_hash.h"
#include "common/utf8.h"
#include "common/uuid.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/storage_calls.h"
#include "storage/locations.h"
#include "storage/old_files_settings.h"
#include "storage/persistence.h"

namespace mvengine::preferences_store {

namespace {

using Impl = LocalPreferencesStore::Impl;
using preferences_document::Json;
using preferences_document::LoadedDocument;

// The engine directory below the account's home.
constexpr std::string_view engineDirectoryBelowHome = ".local/share/Morvane";

// Wrapping the error in std::unexpected lets one return statement serve functions with different
// Result value types, because the conversion happens at the return.
std::unexpected<PersistenceError> fail(PersistenceError error) {
    return std::unexpected(error);
}

// Entry for the operations that carry no reservation. The caller keeps the lease in a local
// declared before its locks, so on return the locks are released first and the admission ends
// last. The cause of a refusal is reduced to Unavailable here, whereas admit_tracked translates
// it.
Result<lifecycle::WorkerLease> admit_scoped(const LifecycleDomain& lifecycle) {
    // A domain handle may hold no implementation; lifecycleDomain() returns such a handle when
    // there is no store. This test is also what allows with_lifecycle and
    // in_account_home_with_lifecycle to dereference lifecycle.impl() once they are admitted.
    if (!lifecycle.impl()) return fail(PersistenceError::Unavailable);
    auto lease = lifecycle::scoped(lifecycle.impl(), LifecycleOperationKind::Preferences);
    if (!lease) return fail(PersistenceError::Unavailable);
    return std::move(*lease);
}

// The caller's reservation in place of a scoped entry. A reservation of the
// store's own domain that could not be entered is retired, so that it does
// not stay queued for ever; one of another domain is not the store's to
// touch.
Result<lifecycle::WorkerLease> admit_tracked(const Impl& store, const LifecycleReservation& context) {
    const auto& reservation = context.impl();
    // Both pointers are tested before the slot's kind is read. An empty reservation is the
    // caller's mistake and therefore Invalid, not Unavailable.
    if (!reservation || !reservation->slot) return fail(PersistenceError::Invalid);
    const LifecycleOperationKind kind = reservation->slot->kind;
    // Two kinds may enter, and the reservation's own kind is passed on to the domain, so a
    // LastScanWrite reservation enters as LastScanWrite and is not turned into Preferences.
    if (kind != LifecycleOperationKind::Preferences && kind != LifecycleOperationKind::LastScanWrite) {
        return fail(PersistenceError::Invalid);
    }
    auto lease = lifecycle::enter(store.lifecycle.impl(), context, kind);
    if (lease) return std::move(*lease);
    // Busy is the one refusal that leaves the reservation alone. After any other error it is
    // abandoned, and the caller still receives the reason given by the entry, not the result of
    // abandoning.
    if (lease.error() != LifecycleError::Busy) lifecycle::abandon_private(*store.lifecycle.impl(), context);
    return fail(persistence::claim_refusal(lease.error()));
}

// Lets ordinary saves and the picker share one write path: with `claims` false this succeeds
// without looking at the lease, so the checkpoints in the writer cost an ordinary save nothing.
Result<void> claim_if(bool claims, const lifecycle::WorkerLease& lease) {
    if (!claims) return {};
    return persistence::claim(lease);
}

// ---------------------------------------------------------------------------
// Construction

// A created directory or lock file whose holding directory could not be
// flushed: the creation may or may not survive a crash. The lane keeps the
// evidence (and the descriptors) for the life of the domain.
PersistenceError constructor_uncertain(const lifecycle::WorkerLease& lease, platform::UniqueFd holding,
                                       platform::UniqueFd entry, std::string_view entryName,
                                       const std::string& anchorPath, lifecycle::StorageLane& lane,
                                       lifecycle::WitnessStep step) {
    lease.mark_uncertain();
    // The identities must be taken before the descriptors are moved into the witness below.
    // `entry` may be an empty descriptor, when the new directory could not be opened again.
    auto directory = persistence::identity_of(holding);
    auto entryIdentity = persistence::identity_of(entry);
    // No document is being written during construction, so the witness has no target revision; the
    // step and the two identities say what was in progress.
    auto witness = std::make_shared<lifecycle::StorageWriteWitness>(lifecycle::StorageWriteWitness{
        .anchorPath = anchorPath,
        .directory = directory,
        .entryName = std::string(entryName),
        .entry = entryIdentity,
        .targetRevision = std::nullopt,
        .targetDigest = blake3_hash::digest(std::string_view()),
        .step = step,
        .openDescriptors = persistence::witness_descriptors(std::move(holding), std::move(entry)),
    });
    // The lane takes the evidence, and the function hands back the error value so that a caller
    // can retain the witness and fail in a single return statement.
    lane.retain_uncertainty(std::move(witness));
    return PersistenceError::WriteUncertain;
}

// Creates the directory `name` in `parent`, unless the lane is in doubt (a
// construction then only opens what exists). An existing entry is fine; the
// caller checks what it is when it opens it. On an uncertain creation the
// parent's descriptor goes to the witness.
Result<void> create_directory(const lifecycle::WorkerLease& lease, platform::UniqueFd& parent,
                             std::string_view name, const std::string& anchorPath,
                             lifecycle::StorageLane& lane) {
    // Success here does not promise that the directory exists. The caller opens it next, and a
    // missing one is reported by that open.
    if (lane.uncertain()) return {};
    // The creation is attempted without looking first. Whether the entry already existed is
    // learned from the same call, which leaves no gap between a test and the creation in which
    // another process could act.
    auto made = platform::mkdir_at(parent.get(), name, persistence::createdDirectoryMode);
    if (!made) {
        // EEXIST also covers a file or a link of that name. It counts as success only because both
        // callers go on to open the entry as a directory and check its metadata.
        if (made.error().error_number() == EEXIST) return {};
        return fail(PersistenceError::Unavailable);
    }
    // A new entry is durable only once its parent is flushed.
    if (persistence::flush(parent.get())) return {};
    // The new directory is opened only to record its identity; if that fails an empty descriptor
    // stands in. This comes before `parent` is moved away, and the caller must not use its parent
    // descriptor after this error.
    auto created = platform::open_directory_at(parent.get(), name, std::nullopt);
    return fail(constructor_uncertain(lease, std::move(parent),
                                      created ? std::move(*created) : platform::UniqueFd(), name, anchorPath,
                                      lane, lifecycle::WitnessStep::DirectoryCreation));
}

// Holds its own copies, so the parts stay valid independently of the path they were cut from.
struct ParentAndName {
    std::string parent;
    std::string name;
};

// The parent and final name of a checked path; "/" has neither.
std::optional<ParentAndName> split_parent(std::string_view path) {
    // For "/a/b" the last slash is at 2, giving parent "/a" and name "b". For "/" the slash is at
    // 0 and 0 + 1 reaches the size 1, so there is no name and the result is empty. A path ending
    // in a slash is refused the same way.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 >= path.size()) return std::nullopt;
    // A slash at position 0 is kept as the parent: "/a" gives "/" and "a". Cutting before it would
    // leave an empty parent path.
    return ParentAndName{.parent = std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash)),
                         .name = std::string(path.substr(slash + 1))};
}

// The check for directories above the engine directory, which must pass validate_parent; the
// engine directory itself has to pass validate_private. It works on the open descriptor, so what
// is checked is the directory that will be used, even if its path changes meanwhile.
Result<void> checked_parent(int descriptor) {
    auto status = platform::metadata(descriptor);
    if (!status) return fail(PersistenceError::Unavailable);
    return persistence::validate_parent(*status);
}

// ---------------------------------------------------------------------------
// The frame

// The two store locks, released file lock first.
struct StoreLocks {
    // The order of these two members matters: members are destroyed in reverse order of
    // declaration, so the file lock goes first and the mutex last. Swapping them would reverse the
    // release.
    PoisonableMutex::Guard storeGuard;
    std::optional<persistence::ProcessLock> fileLock;
};

// Store mutex and file lock, waiting for both, then the anchor check.
Result<StoreLocks> lock_waiting(Impl& store) {
    StoreLocks locks;
    // The mutex is taken before the file lock here and in the picker transaction. Keeping that one
    // order prevents two threads from each holding the lock the other waits for.
    locks.storeGuard = store.storeMutex.lock();
    // A holder that failed may have left the store's state half-changed.
    if (store.storeMutex.failed()) return fail(PersistenceError::Unavailable);
    // The mutex orders the threads that share this Impl; the file lock orders the other holders of
    // the same lock file. Both are needed before the document may be read or replaced.
    auto fileLock = persistence::ProcessLock::acquire(store.lock_descriptor.get());
    if (!fileLock) return fail(PersistenceError::Unavailable);
    locks.fileLock.emplace(std::move(*fileLock));
    // The check comes after both waits because the directory or lock file could have been replaced
    // while this thread was waiting. On failure the local `locks` releases both on the way out.
    if (auto anchored = validate_anchor(store); !anchored) return fail(anchored.error());
    return locks;
}

// The locks and the document they guard, for the operations that write.
struct LockedDocument {
    // The locks travel with the document, so its revision stays the current one for as long as
    // this struct lives. A writer must keep the struct until its write has finished.
    StoreLocks locks;
    LoadedDocument document;
};

// The locks and the read, when the stored revision is `expectedRevision`;
// `Conflict` otherwise.
Result<LockedDocument> lock_at_revision(Impl& store, std::uint64_t expectedRevision) {
    // The read happens under the locks that are then handed to the caller, so no other writer that
    // honours them can slip in between the comparison of revisions and the write.
    auto locks = lock_waiting(store);
    if (!locks) return fail(locks.error());
    auto document = read_document_full(store);
    if (!document) return fail(document.error());
    // An absent document reads as revision 0, so the first save must expect 0 and writes revision
    // 1. A second caller still expecting 0 then gets Conflict and has to load again.
    if (document->revision != expectedRevision) return fail(PersistenceError::Conflict);
    return LockedDocument{.locks = std::move(*locks), .document = std::move(*document)};
}

// The locks and the read, for the operations that only read.
Result<LoadedDocument> read_locked(Impl& store) {
    // The result is built before `locks` is destroyed, so the read is covered completely.
    // Afterwards the document is a plain copy that another save may already have overtaken.
    auto locks = lock_waiting(store);
    if (!locks) return fail(locks.error());
    return read_document_full(store);
}

// Leaves out "old_files", which callers reach through the Old Files operations. The revision is
// what the caller passes back as the expected one in its next save.
PreferencesSnapshot snapshot_of(const LoadedDocument& document) {
    return PreferencesSnapshot{
        .revision = document.revision, .preferences = document.preferences, .origin = document.origin};
}

// ".preferences-<random version-4 UUID>.tmp".
std::string temporary_name() {
    // A new random name for each write keeps a temporary file left by an interrupted write from
    // standing in the way of the next one.
    return std::string(temporaryPrefix) + uuid::random_text() + std::string(temporarySuffix);
}

// Writes the document at the stored revision plus one, inside the frame.
Result<PreferencesSnapshot> write_loaded_snapshot_entered(Impl& store, std::uint64_t storedRevision,
                                                          const Preferences& preferences,
                                                          const std::optional<Json>& oldFiles,
                                                          const lifecycle::WorkerLease& lease,
                                                          PreferencesWritePurpose purpose) {
    // Adding one to the largest value would wrap to 0, the revision of an absent document, and
    // callers with very old snapshots could match again. The save is refused instead.
    if (storedRevision == std::numeric_limits<std::uint64_t>::max()) return fail(PersistenceError::Invalid);
    const std::uint64_t nextRevision = storedRevision + 1;
    // Encoding and the size check come before the first file is touched, so a path that is not
    // UTF-8 or a document that is too large leaves the stored one unchanged.
    auto bytes = preferences_document::encode(preferences, nextRevision, oldFiles);
    if (!bytes) return fail(bytes.error());
    // encode leaves the size to its caller. Reads are bounded by the same limit, so a larger
    // document would be written once and then refused by later loads. Exactly 1,048,576 bytes
    // still passes.
    if (bytes->size() > preferences_document::maxDocumentBytes) return fail(PersistenceError::Invalid);
    // While an earlier creation or write in this directory has an unknown outcome, nothing further
    // is written. Loading does not ask the lane and so goes on working.
    if (store.directory_lane->uncertain()) return fail(PersistenceError::WriteUncertain);

    // Only the picker's write is bound to its lease at every step. For an ordinary write the
    // claim_if calls below do nothing, and the lease is merely passed along with the lane write.
    const bool claims = purpose == PreferencesWritePurpose::OriginalPicker;
    if (auto claimed = claim_if(claims, lease); !claimed) return fail(claimed.error());
    const std::string tempName = temporary_name();
    // The claim is repeated after each step because it can start to be refused while the
    // transaction runs; the sooner that is seen, the less has been done.
    if (auto claimed = claim_if(claims, lease); !claimed) return fail(claimed.error());

    // Tells the lane which revision is being attempted and from which path, so that a write with
    // an unknown outcome can be described. The lease is given here for both purposes, unlike in
    // the options below.
    const persistence::LaneWrite laneWrite{
        .lane = store.directory_lane.get(),
        .anchorPath = store.directory,
        .targetRevision = nextRevision,
        .lease = &lease,
    };
    // A null claimsLease tells the replacement to make no claims of its own, matching claim_if in
    // this function.
    const persistence::WriteOptions options{.claimsLease = claims ? &lease : nullptr,
                                            .backupExclusion = false};
    // Just before the rename: the directory and lock are still ours, and the
    // document in place is still one this store may replace.
    const persistence::CommitCheck commit_check = [&]() -> Result<void> {
        // The lambda refers to locals of this function and is meant to run during the replacement
        // call below; it must not be kept beyond it.
        if (auto claimed = claim_if(claims, lease); !claimed) return claimed;
        if (auto anchored = validate_anchor(store); !anchored) return anchored;
        if (auto claimed = claim_if(claims, lease); !claimed) return claimed;
        // The content is dropped; what counts is that the read succeeds. A damaged document or one
        // of a later version stops the rename and stays in place, while an absent one reads as the
        // defaults and passes.
        if (auto current = read_document_full(store); !current) return fail(current.error());
        return claim_if(claims, lease);
    };
    // The bytes are written under the temporary name and then renamed over the document. A reader
    // without the locks, such as saved_exclusions_now, therefore finds either the whole old
    // document or the whole new one.
    auto outcome = persistence::replace_entry_in_lane(laneWrite, store.directory_descriptor.get(), tempName,
                                                      documentName, *bytes, options, commit_check);
    if (!outcome.outcome) return fail(outcome.outcome.error());
    // Built from the values just written, without another read. The origin is Loaded even when the
    // settings came from defaults or a migration, because a document in the written version now
    // exists.
    return PreferencesSnapshot{
        .revision = nextRevision, .preferences = preferences, .origin = PreferencesOrigin::Loaded};
}

// ---------------------------------------------------------------------------
// Operations after admission

Result<PreferencesSnapshot> load_entered(Impl& store) {
    // Loading never writes. A version 1 document is migrated in memory on every load and stays
    // version 1 on disk until some save replaces it.
    auto document = read_locked(store);
    if (!document) return fail(document.error());
    return snapshot_of(*document);
}

// Replaces all the preferences with the caller's set and carries the "old_files" member over as it
// was stored.
Result<PreferencesSnapshot> save_entered(Impl& store, std::uint64_t expectedRevision,
                                         const Preferences& preferences,
                                         const lifecycle::WorkerLease& lease) {
    // Checked before the locks are waited for, so bad settings are answered with Invalid even when
    // the expected revision is out of date as well.
    if (auto valid = preferences_document::validate_preferences(preferences); !valid)
        return fail(valid.error());
    auto locked = lock_at_revision(store, expectedRevision);
    if (!locked) return fail(locked.error());
    // A reference into `locked`, which holds the locks until this function returns; the write
    // below still runs under them.
    LoadedDocument& document = locked->document;
    return write_loaded_snapshot_entered(store, document.revision, preferences, document.oldFiles, lease,
                                         PreferencesWritePurpose::Ordinary);
}

// The counterpart of save_entered: here the preferences are carried over and "old_files" is
// replaced. Both share one revision. If two callers have read revision 7 and one saves Old Files
// settings, the document becomes 8 and the other's save of preferences at 7 is a Conflict.
Result<OldFilesSettingsLoad> save_old_files_entered(Impl& store, std::uint64_t expectedRevision,
                                                    const OldFilesSettings& settings,
                                                    const lifecycle::WorkerLease& lease) {
    if (auto valid = old_files_settings::validate(settings); !valid) return fail(valid.error());
    auto locked = lock_at_revision(store, expectedRevision);
    if (!locked) return fail(locked.error());
    LoadedDocument& document = locked->document;
    // The whole document is encoded again, not only the changed member, so this save also brings a
    // migrated document to the written version.
    auto written = write_loaded_snapshot_entered(store, document.revision, document.preferences,
                                                 old_files_settings::to_value(settings), lease,
                                                 PreferencesWritePurpose::Ordinary);
    if (!written) return fail(written.error());
    // The settings passed validation above and are now stored, so they are returned as given, with
    // a report that nothing was missing or repaired.
    return OldFilesSettingsLoad{
        .revision = written->revision, .settings = settings, .report = OldFilesLoadReportLoaded{}};
}

// Resolves the chosen paths under the commit's lease, in order, each folder
// once.
Result<std::vector<RememberedLocation>> resolve_chosen_folders(const std::vector<std::string>& paths,
                                                             const lifecycle::WorkerLease& lease) {
    // Reserved for the longest case; duplicates make the result shorter.
    std::vector<RememberedLocation> accepted;
    accepted.reserve(paths.size());
    for (const std::string& path : paths) {
        // A file, or a folder this account cannot read, is refused here: a
        // scan could never enter it.
        auto location = locations::remember_selected_folder_entered(path, lease);
        // One refused folder fails the entire choice. The caller then saves nothing, so the user's
        // selection is never stored in part.
        if (!location) return fail(location.error());
        // Compares the resolved path, not the text the caller passed, so two spellings that
        // resolve alike count as one folder. Paths resolving to A, B, A give A, B: the first
        // occurrence keeps its place. The linear search is acceptable because the picker limits
        // the number of paths.
        const bool seen = std::any_of(
            accepted.begin(), accepted.end(),
            [&location](const RememberedLocation& earlier) { return earlier.path == location->path; });
        if (!seen) accepted.push_back(std::move(*location));
    }
    return accepted;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

Result<LocalPreferencesStore> init(const std::string& directory) {
    // Uses the same construction as a caller with its own domain, so the checks cannot differ
    // between the two.
    return with_lifecycle(directory, LifecycleDomain());
}

// Goes from the outside in: path, parent, directory, lock file. Each entry is opened relative to
// the descriptor of the one before and checked on its own descriptor, so a path swapped during
// construction cannot redirect a later step.
Result<LocalPreferencesStore> with_lifecycle(const std::string& directory, const LifecycleDomain& lifecycle) {
    auto lease = admit_scoped(lifecycle);
    if (!lease) return fail(lease.error());
    LifecycleDomain::Impl& domain = *lifecycle.impl();

    if (!persistence::checked_path(directory)) return fail(PersistenceError::Invalid);
    // Only success matters here and the result is dropped; the lanes used below come from the two
    // bind calls. Asking now refuses the path before the file system is touched.
    if (!lifecycle::storage_lane(domain, directory)) return fail(PersistenceError::Unavailable);
    auto split = split_parent(directory);
    // The root directory passes as a path but has no final name to create, so it cannot hold a
    // store.
    if (!split) return fail(PersistenceError::Invalid);
    auto parent = persistence::open_path(split->parent, true);
    if (!parent) return fail(parent.error());
    auto parentStatus = platform::metadata(parent->get());
    if (!parentStatus) return fail(PersistenceError::Unavailable);
    if (!utf8::valid(split->name)) return fail(PersistenceError::Invalid);

    // The directory may not exist yet, so its anchor is known by the parent's device and inode
    // plus the name. This lane covers creating the directory; the second one, bound below to the
    // directory's own identity, covers the lock file and later document writes.
    auto anchorLane = lifecycle::bind_storage_anchor(domain, directory, parentStatus->device,
                                                   parentStatus->inode, split->name);
    if (!anchorLane) return fail(PersistenceError::Unavailable);
    // A second construction over the same anchor in this domain would race
    // this one's creations; it is refused rather than made to wait.
    auto creation = (*anchorLane)->begin_namespace_creation();
    // `creation` is kept in a local until the function returns, so it spans the creation of the
    // directory and of the lock file.
    if (!creation) return fail(PersistenceError::Unavailable);

    if (auto created = create_directory(*lease, *parent, split->name, directory, **anchorLane); !created) {
        return fail(created.error());
    }
    auto opened = platform::open_directory_at(parent->get(), split->name, std::nullopt);
    if (!opened) return fail(persistence::persistence_error(opened.error()));
    auto status = platform::metadata(opened->get());
    if (!status) return fail(PersistenceError::Unavailable);
    // A directory that was already there has to meet the same private rules as a new one. The flag
    // is true for a directory and false for the lock file further down.
    if (auto valid = persistence::validate_private(*status, true); !valid) return fail(valid.error());

    auto directory_lane = lifecycle::bind_storage_directory(domain, directory, status->device, status->inode);
    if (!directory_lane) return fail(PersistenceError::Unavailable);

    // The lock file may be created only while the lane is not in doubt; otherwise an existing one
    // has to be found.
    auto lock = persistence::open_lock(opened->get(), lockName, !(*directory_lane)->uncertain());
    if (!lock) return fail(lock.error());
    // A lock file that already existed needs no flush. For a new one a failed flush yields no
    // store, and both descriptors move into the witness.
    if (lock->created && !persistence::flush(opened->get())) {
        return fail(constructor_uncertain(*lease, std::move(*opened), std::move(lock->descriptor), lockName,
                                          directory, **directory_lane, lifecycle::WitnessStep::LockCreation));
    }
    auto lockStatus = platform::metadata(lock->descriptor.get());
    if (!lockStatus) return fail(PersistenceError::Unavailable);
    if (auto valid = persistence::validate_private(*lockStatus, false); !valid) return fail(valid.error());

    // The Impl takes over both descriptors for its lifetime. The path is kept beside them because
    // validate_anchor later compares the two.
    return LocalPreferencesStore(std::make_shared<Impl>(directory, lifecycle, std::move(*directory_lane),
                                                        std::move(*opened), std::move(lock->descriptor)));
}

Result<LocalPreferencesStore> open_default() {
    return open_default_with_lifecycle(LifecycleDomain());
}

Result<LocalPreferencesStore> open_default_with_lifecycle(const LifecycleDomain& lifecycle) {
    // Each layer of construction takes its own scoped entry while the outer one is still held, so
    // this route has three at once when with_lifecycle runs. The domain has to admit such nested
    // entries.
    auto lease = admit_scoped(lifecycle);
    if (!lease) return fail(lease.error());
    auto home = persistence::account_home();
    if (!home) return fail(home.error());
    return in_account_home_with_lifecycle(*home, lifecycle);
}

Result<LocalPreferencesStore> in_account_home(const std::string& home) {
    return in_account_home_with_lifecycle(home, LifecycleDomain());
}

Result<LocalPreferencesStore> in_account_home_with_lifecycle(const std::string& home,
                                                             const LifecycleDomain& lifecycle) {
    auto lease = admit_scoped(lifecycle);
    if (!lease) return fail(lease.error());
    LifecycleDomain::Impl& domain = *lifecycle.impl();

    // The application path is built from the canonical form, so lanes and the stored path do not
    // depend on how the caller spelled the home.
    auto canonical = persistence::canonical_home(home);
    if (!canonical) return fail(canonical.error());
    std::string appPath = persistence::app_directory_path(*canonical);
    if (!utf8::valid(appPath)) return fail(PersistenceError::Invalid);
    if (!lifecycle::storage_lane(domain, appPath)) return fail(PersistenceError::Unavailable);

    auto opened = persistence::open_home(*canonical);
    if (!opened) return fail(opened.error());
    platform::UniqueFd current = std::move(opened->descriptor);

    // At this point only the home is known to exist, so the anchor is the home's identity with the
    // full relative path as its name. with_lifecycle later binds one to the immediate parent and
    // the last component.
    auto anchorLane = lifecycle::bind_storage_anchor(
        domain, appPath, opened->status.device, opened->status.inode, std::string(engineDirectoryBelowHome));
    if (!anchorLane) return fail(PersistenceError::Unavailable);

    // The components above the engine directory; the store creates that one
    // itself.
    const auto aboveEngineDirectory =
        std::span(persistence::appDirectoryChain).first(persistence::appDirectoryChain.size() - 1);
    // `current` is the directory opened last, and each component is created in it and opened from
    // it. Moving the next descriptor in closes the previous one.
    for (std::string_view component : aboveEngineDirectory) {
        if (auto created = create_directory(*lease, current, component, appPath, **anchorLane); !created) {
            return fail(created.error());
        }
        auto next = platform::open_directory_at(current.get(), component, std::nullopt);
        if (!next) return fail(persistence::persistence_error(next.error()));
        current = std::move(*next);
        // Checked before the next component is created inside it, so nothing is added below a
        // directory that fails the rules.
        if (auto valid = checked_parent(current.get()); !valid) return fail(valid.error());
    }
    // Starts again from the path and repeats the opening and checking for the last component,
    // which keeps that logic in one place.
    return with_lifecycle(appPath, lifecycle);
}

// ---------------------------------------------------------------------------
// Reading and checking

Result<std::vector<RememberedLocation>> saved_exclusions_now(const std::string& home) {
    // Only a home, a folder or a document that is not there holds no
    // exclusions: nothing could have been saved. Whatever else stops the
    // read (a folder that cannot be opened, a link or a file in place of a
    // folder, a folder the store itself would refuse) leaves the exclusions
    // unknown, which is not the same as none.
    const auto absent = [](const platform::PlatformError& error) {
        return error.kind() == platform::PlatformErrorKind::NotFound;
    };
    // The empty list is a successful answer, so a caller can tell "no exclusions" from an error
    // that leaves them unknown.
    const std::vector<RememberedLocation> none;
    // The test for an empty string must come first, since front() requires at least one character.
    if (home.empty() || home.front() != '/') return fail(PersistenceError::Invalid);
    // The platform call is used directly because its error still tells NotFound from other
    // failures, and that distinction decides between an empty list and an error.
    auto canonical = platform::canonical_path(home);
    if (!canonical) {
        if (absent(canonical.error())) return none;
        return fail(persistence::persistence_error(canonical.error()));
    }
    if (!persistence::checked_path(*canonical)) return fail(PersistenceError::Invalid);
    auto current = platform::open_directory(*canonical);
    if (!current) {
        if (absent(current.error())) return none;
        return fail(persistence::persistence_error(current.error()));
    }
    if (auto valid = checked_parent(current->get()); !valid) return fail(valid.error());
    // Walks down without creating anything and without a lease or a lock. If a component is
    // missing at any level, no document can lie below it and the answer is the empty list.
    for (std::size_t index = 0; index < persistence::appDirectoryChain.size(); ++index) {
        auto next = platform::open_directory_at(current->get(), persistence::appDirectoryChain[index], std::nullopt);
        if (!next) {
            if (absent(next.error())) return none;
            return fail(persistence::persistence_error(next.error()));
        }
        *current = std::move(*next);
        auto status = platform::metadata(current->get());
        if (!status) return fail(PersistenceError::Unavailable);
        // The last component is the engine directory and must be private; those above it need only
        // pass the parent rules. The constructors apply the same division.
        const bool engineDirectory = index + 1 == persistence::appDirectoryChain.size();
        auto valid = engineDirectory ? persistence::validate_private(*status, true)
                                     : persistence::validate_parent(*status);
        if (!valid) return fail(valid.error());
    }
    // Read without the store's locks, which is possible because a save replaces the document by a
    // rename. The list may already be superseded by a newer save when it is returned.
    auto read =
        persistence::read_private_bounded(current->get(), documentName, preferences_document::maxDocumentBytes);
    if (!read) return fail(read.error());
    // A successful read with no value means that the document is not there; every other obstacle
    // was returned as an error just above.
    if (!*read) return none;
    // The entire document is decoded and validated, so damage in an unrelated setting also makes
    // the exclusions unknown instead of empty.
    auto document = preferences_document::decode((*read)->contents);
    if (!document) return fail(document.error());
    return std::move(document->preferences.exclusions);
}

// Gives callers the domain to pass back as `expectedDomain`, which both picker operations compare
// with the store's own.
LifecycleDomain lifecycle_domain(const Impl& store) {
    return store.lifecycle;
}

// Takes no lock itself; its callers in this store already hold both. It reads through the held
// directory descriptor, and validate_anchor is what ties that descriptor to the configured path.
Result<LoadedDocument> read_document_full(const Impl& store) {
    auto read = persistence::read_private_bounded(store.directory_descriptor.get(), documentName,
                                                  preferences_document::maxDocumentBytes);
    if (!read) return fail(read.error());
    // A missing document is not an error: it becomes the defaults at revision 0, from which the
    // first save starts.
    if (!*read) return preferences_document::absent_document();
    return preferences_document::decode((*read)->contents);
}

// Holding descriptors does not prove that the path still leads to them. This runs once after
// locking and again just before a rename, since the directory or lock file could be replaced in
// between.
Result<void> validate_anchor(const Impl& store) {
    return persistence::validate_anchor(store.directory, store.directory_descriptor.get(),
                                        store.lock_descriptor.get(), lockName);
}

// ---------------------------------------------------------------------------
// Operations

Result<PreferencesSnapshot> load(Impl& store) {
    // The lease outlives load_entered, so the operation stays admitted until its locks have been
    // released and the snapshot is built.
    auto lease = admit_scoped(store.lifecycle);
    if (!lease) return fail(lease.error());
    return load_entered(store);
}

Result<PreferencesSnapshot> load_tracked(Impl& store, const LifecycleReservation& context) {
    // Differs from load only in how it is admitted: the caller's reservation is used in place of a
    // new scoped entry.
    auto lease = admit_tracked(store, context);
    if (!lease) return fail(lease.error());
    return load_entered(store);
}

Result<PreferencesSnapshot> save(Impl& store, std::uint64_t expectedRevision,
                                 const Preferences& preferences) {
    auto lease = admit_scoped(store.lifecycle);
    if (!lease) return fail(lease.error());
    return save_entered(store, expectedRevision, preferences, *lease);
}

Result<PreferencesSnapshot> save_tracked(Impl& store, std::uint64_t expectedRevision,
                                         const Preferences& preferences,
                                         const LifecycleReservation& context) {
    auto lease = admit_tracked(store, context);
    if (!lease) return fail(lease.error());
    return save_entered(store, expectedRevision, preferences, *lease);
}

// Lets a caller examine the settings at a known revision while nobody who honours the locks can
// change them. On a refusal or a Conflict `check` is not called.
Result<void> with_revision_locked(Impl& store, std::uint64_t expectedRevision,
                                  const std::function<void(const Preferences&)>& check) {
    auto lease = admit_scoped(store.lifecycle);
    if (!lease) return fail(lease.error());
    auto locked = lock_at_revision(store, expectedRevision);
    if (!locked) return fail(locked.error());
    // Runs with the lease and both locks held, so the callback should be short and must not call
    // store operations that take these locks again. The reference is valid only during the call.
    check(locked->document.preferences);
    return {};
}

// The read runs under the locks and the admission; the hand-over to the Old
// Files settings runs after all of them are released.
Result<OldFilesSettingsLoad> load_old_files_settings(Impl& store) {
    const Result<LoadedDocument> read = [&store]() -> Result<LoadedDocument> {
        auto lease = admit_scoped(store.lifecycle);
        if (!lease) return fail(lease.error());
        return read_locked(store);
    }();
    // A refused admission or failed read also passes through here. A damaged document therefore
    // gives default Old Files settings with a Corrupted report, although load() returns an error
    // for the same bytes; other failures come back unchanged.
    return preferences_document::old_files_load(read);
}

Result<OldFilesSettingsLoad> load_old_files_settings_tracked(Impl& store,
                                                             const LifecycleReservation& context) {
    // The lambda is called at once and exists for its scope: when it ends, the locks and the
    // reservation's lease are gone and only the decoded copy or the error remains.
    const Result<LoadedDocument> read = [&store, &context]() -> Result<LoadedDocument> {
        auto lease = admit_tracked(store, context);
        if (!lease) return fail(lease.error());
        return read_locked(store);
    }();
    return preferences_document::old_files_load(read);
}

Result<OldFilesSettingsLoad> save_old_files_settings(Impl& store, std::uint64_t expectedRevision,
                                                     const OldFilesSettings& settings) {
    auto lease = admit_scoped(store.lifecycle);
    if (!lease) return fail(lease.error());
    return save_old_files_entered(store, expectedRevision, settings, *lease);
}

Result<OldFilesSettingsLoad> save_old_files_settings_tracked(Impl& store, std::uint64_t expectedRevision,
                                                             const OldFilesSettings& settings,
                                                             const LifecycleReservation& context) {
    auto lease = admit_tracked(store, context);
    if (!lease) return fail(lease.error());
    return save_old_files_entered(store, expectedRevision, settings, *lease);
}

// Changes one setting on top of what is stored, so the caller needs the current revision but not
// the full preferences. An empty `language` clears the saved choice.
Result<PreferencesSnapshot> set_app_language(Impl& store, std::uint64_t expectedRevision,
                                             std::optional<SavedAppLanguage> language) {
    auto lease = admit_scoped(store.lifecycle);
    if (!lease) return fail(lease.error());
    auto locked = lock_at_revision(store, expectedRevision);
    if (!locked) return fail(locked.error());
    LoadedDocument& document = locked->document;
    // The stored settings passed validation when they were read, and a
    // language is one of four values or none: nothing to check again.
    Preferences merged = std::move(document.preferences);
    merged.appLanguage = language;
    // Only the preferences member was moved out of the document; its revision and "old_files" are
    // still intact and are passed on.
    return write_loaded_snapshot_entered(store, document.revision, merged, document.oldFiles, *lease,
                                         PreferencesWritePurpose::Ordinary);
}

// First half of the picker transaction. The caller takes the generation before the panel opens and
// gives it back to save_selected_roots_for_original_revision, which is admitted only for that
// generation.
Result<std::uint64_t> picker_selection_generation(Impl& store, const LifecycleDomain& expectedDomain) {
    // A generation has meaning only within its own domain, so one requested for another domain is
    // refused.
    if (!(expectedDomain == store.lifecycle)) return fail(PersistenceError::Invalid);
    // Asked already at this point because the later write would be refused for the same reason,
    // after the user had gone to the trouble of choosing folders.
    if (store.directory_lane->uncertain()) return fail(PersistenceError::WriteUncertain);
    auto generation = lifecycle::selection_generation(*store.lifecycle.impl());
    if (!generation) return fail(persistence::claim_refusal(generation.error()));
    return *generation;
}

Result<PreferencesSnapshot> save_selected_roots_for_original_revision(Impl& store,
                                                                      const LifecycleDomain& expectedDomain,
                                                                      std::uint64_t expectedGeneration,
                                                                      std::uint64_t expectedRevision,
                                                                      const std::vector<std::string>& paths) {
    // Everything that needs no file system is refused first.
    if (!(expectedDomain == store.lifecycle) || paths.empty() || paths.size() > maxPickerPaths) {
        return fail(PersistenceError::Invalid);
    }
    // The whole list is checked before admission, so one malformed path refuses the call without a
    // lease, a lock or a file access.
    for (const std::string& path : paths) {
        if (!persistence::checked_path(path)) return fail(PersistenceError::Invalid);
    }

    auto lease =
        lifecycle::preferences_worker_for_original_generation(store.lifecycle.impl(), expectedGeneration);
    // The lease is tied to the captured generation. If the domain no longer grants one for it, the
    // choice is refused before any lock is tried.
    if (!lease) return fail(persistence::claim_refusal(lease.error()));
    // The panel may have been open for minutes; contention is answered at
    // once and the core retries with the same capture.
    auto [tried, storeGuard] = store.storeMutex.try_lock();
    // Any result other than Acquired is reported as busy, without distinguishing the cause.
    if (tried != PoisonableMutex::TryResult::Acquired) return fail(PersistenceError::LifecycleBusy);
    if (auto claimed = persistence::claim(*lease); !claimed) return fail(claimed.error());
    // The outer value tells whether the attempt worked, the inner one whether the lock was
    // obtained; both failures are reported as busy. Being declared after the mutex guard, the file
    // lock is also released before it.
    auto fileLock = persistence::ProcessLock::try_acquire(store.lock_descriptor.get());
    if (!fileLock || !*fileLock) return fail(PersistenceError::LifecycleBusy);

    // The claim is renewed between the anchor check, the read and the later steps, so a selection
    // that has lost its claim stops at the next step instead of at the write.
    if (auto claimed = persistence::claim(*lease); !claimed) return fail(claimed.error());
    if (auto anchored = validate_anchor(store); !anchored) return fail(anchored.error());
    if (auto claimed = persistence::claim(*lease); !claimed) return fail(claimed.error());
    auto document = read_document_full(store);
    if (!document) return fail(document.error());
    if (document->revision != expectedRevision) return fail(PersistenceError::Conflict);
    // The writer refuses this revision too, but only after the chosen folders had been touched;
    // here it is answered before that.
    if (document->revision == std::numeric_limits<std::uint64_t>::max())
        return fail(PersistenceError::Invalid);

    // Only now, with the revision proven under the real lock, are the chosen
    // paths touched.
    auto roots = resolve_chosen_folders(paths, *lease);
    if (!roots) return fail(roots.error());
    Preferences preferences = std::move(document->preferences);
    // The chosen folders replace the former roots and are not added to them. The scan mode is set
    // with them, and the other settings, exclusions included, stay as stored.
    preferences.roots = std::move(*roots);
    preferences.scanMode = "custom_folders";
    // Validated after the merge, because the rules have to hold for the resolved folders together
    // with the stored settings, and neither was checked in this combination before.
    if (auto valid = preferences_document::validate_preferences(preferences); !valid)
        return fail(valid.error());

    if (auto claimed = persistence::claim(*lease); !claimed) return fail(claimed.error());
    // The picker purpose switches on the claims inside the writer, up to the last one just before
    // the rename.
    return write_loaded_snapshot_entered(store, document->revision, preferences, document->oldFiles, *lease,
                                         PreferencesWritePurpose::OriginalPicker);
}

}  // namespace mvengine::preferences_store

// ---------------------------------------------------------------------------
// The interface handle

namespace mvengine {

namespace {

// Runs `operation` on the store behind the handle; a handle without a store
// (which only a caller building one by hand can make) is unavailable.
template <class Operation>
auto on_store(const std::shared_ptr<LocalPreferencesStore::Impl>& impl, Operation&& operation)
    -> decltype(operation(*impl)) {
    // The return type is taken from the operation, so one helper serves snapshots, Old Files
    // results and plain numbers, and the unexpected value converts to each of them.
    if (!impl) return std::unexpected(PersistenceError::Unavailable);
    return operation(*impl);
}

}  // namespace

// The static constructors of the handle only forward; the rules for paths, creation and admission
// are in the functions of the store above.
std::expected<LocalPreferencesStore, PersistenceError> LocalPreferencesStore::init(
    const std::string& directory) {
    return preferences_store::init(directory);
}

std::expected<LocalPreferencesStore, PersistenceError> LocalPreferencesStore::withLifecycle(
    const std::string& directory, const LifecycleDomain& lifecycle) {
    return preferences_store::with_lifecycle(directory, lifecycle);
}

std::expected<LocalPreferencesStore, PersistenceError> LocalPreferencesStore::openDefault() {
    return preferences_store::open_default();
}

std::expected<LocalPreferencesStore, PersistenceError> LocalPreferencesStore::openDefaultWithLifecycle(
    const LifecycleDomain& lifecycle) {
    return preferences_store::open_default_with_lifecycle(lifecycle);
}

// The application has no test hold.
std::expected<OriginalPickerTransactionTestHold, PersistenceError>
LocalPreferencesStore::armOriginalPickerTransactionTestHold() const {
    return std::unexpected(PersistenceError::Unavailable);
}

LifecycleDomain LocalPreferencesStore::lifecycleDomain() const {
    // This method has no way to report an error, so a handle without a store gives a domain
    // without an implementation. Passing that domain to a constructor ends in Unavailable at
    // admission.
    if (!impl_) return LifecycleDomain(std::shared_ptr<LifecycleDomain::Impl>());
    return preferences_store::lifecycle_domain(*impl_);
}

std::expected<PreferencesSnapshot, PersistenceError> LocalPreferencesStore::load() const {
    // The handle's methods are const although they lock and write: the constness covers the
    // pointer, not the shared Impl behind it.
    return on_store(impl_, [](Impl& store) { return preferences_store::load(store); });
}

std::expected<OldFilesSettingsLoad, PersistenceError> LocalPreferencesStore::loadOldFilesSettings() const {
    return on_store(impl_, [](Impl& store) { return preferences_store::load_old_files_settings(store); });
}

std::expected<OldFilesSettingsLoad, PersistenceError> LocalPreferencesStore::loadOldFilesSettingsTracked(
    const LifecycleReservation& context) const {
    // Capturing by reference is enough here and in the lambdas below, because on_store runs the
    // operation before it returns.
    return on_store(impl_, [&context](Impl& store) {
        return preferences_store::load_old_files_settings_tracked(store, context);
    });
}

std::expected<PreferencesSnapshot, PersistenceError> LocalPreferencesStore::loadTracked(
    const LifecycleReservation& context) const {
    return on_store(impl_,
                   [&context](Impl& store) { return preferences_store::load_tracked(store, context); });
}

std::expected<std::uint64_t, PersistenceError> LocalPreferencesStore::pickerSelectionGeneration(
    const LifecycleDomain& expectedDomain) const {
    return on_store(impl_, [&expectedDomain](Impl& store) {
        return preferences_store::picker_selection_generation(store, expectedDomain);
    });
}

std::expected<PreferencesSnapshot, PersistenceError> LocalPreferencesStore::save(
    std::uint64_t expectedRevision, const Preferences& preferences) const {
    return on_store(
        impl_, [&](Impl& store) { return preferences_store::save(store, expectedRevision, preferences); });
}

std::expected<OldFilesSettingsLoad, PersistenceError> LocalPreferencesStore::saveOldFilesSettings(
    std::uint64_t expectedRevision, const OldFilesSettings& settings) const {
    return on_store(impl_, [&](Impl& store) {
        return preferences_store::save_old_files_settings(store, expectedRevision, settings);
    });
}

std::expected<OldFilesSettingsLoad, PersistenceError> LocalPreferencesStore::saveOldFilesSettingsTracked(
    std::uint64_t expectedRevision, const OldFilesSettings& settings,
    const LifecycleReservation& context) const {
    return on_store(impl_, [&](Impl& store) {
        return preferences_store::save_old_files_settings_tracked(store, expectedRevision, settings, context);
    });
}

std::expected<PreferencesSnapshot, PersistenceError>
LocalPreferencesStore::saveSelectedRootsForOriginalRevision(const LifecycleDomain& expectedDomain,
                                                            std::uint64_t expectedGeneration,
                                                            std::uint64_t expectedRevision,
                                                            const std::vector<std::string>& paths) const {
    return on_store(impl_, [&](Impl& store) {
        return preferences_store::save_selected_roots_for_original_revision(
            store, expectedDomain, expectedGeneration, expectedRevision, paths);
    });
}

std::expected<PreferencesSnapshot, PersistenceError> LocalPreferencesStore::saveTracked(
    std::uint64_t expectedRevision, const Preferences& preferences,
    const LifecycleReservation& context) const {
    return on_store(impl_, [&](Impl& store) {
        return preferences_store::save_tracked(store, expectedRevision, preferences, context);
    });
}

std::expected<PreferencesSnapshot, PersistenceError> LocalPreferencesStore::setAppLanguage(
    std::uint64_t expectedRevision, std::optional<SavedAppLanguage> language) const {
    return on_store(impl_, [&](Impl& store) {
        return preferences_store::set_app_language(store, expectedRevision, language);
    });
}

std::expected<void, PersistenceError> OriginalPickerTransactionTestHold::release() const {
    // A hold without a state object is refused as Unavailable, as a handle without a store is.
    if (!impl_) return std::unexpected(PersistenceError::Unavailable);
    auto guard = impl_->mutex.lock();
    // Tested after locking, as in lock_waiting: a failed earlier holder may have left the state
    // half-changed, so it is not used.
    if (impl_->mutex.failed()) return std::unexpected(PersistenceError::Unavailable);
    const auto state = impl_->state;
    // Only an armed or held hold changes. In another state the call does nothing and still
    // succeeds, so releasing twice is harmless.
    if (state == OriginalPickerTransactionTestHoldState::Armed ||
        state == OriginalPickerTransactionTestHoldState::Held) {
        impl_->state = OriginalPickerTransactionTestHoldState::Released;
    }
    return {};
}

std::expected<OriginalPickerTransactionTestHoldSnapshot, PersistenceError>
OriginalPickerTransactionTestHold::snapshot() const {
    if (!impl_) return std::unexpected(PersistenceError::Unavailable);
    auto guard = impl_->mutex.lock();
    if (impl_->mutex.failed()) return std::unexpected(PersistenceError::Unavailable);
    // The three values are copied under one guard, so the state belongs to the same moment as the
    // device and inode.
    return OriginalPickerTransactionTestHoldSnapshot{
        .state = impl_->state, .device = impl_->device, .inode = impl_->inode};
}

// The development-build fixtures do not exist in the application: they touch
// nothing and refuse.
std::expected<LocalPreferencesStore, PersistenceError> openPreferencesTestFixture(const std::string&) {
    return std::unexpected(PersistenceError::Unavailable);
}

std::expected<LocalPreferencesStore, PersistenceError> openPreferencesTestFixtureWithLifecycle(
    const std::string&, const LifecycleDomain&) {
    // The domain argument is not looked at, so the call leaves no entry or lane in it.
    return std::unexpected(PersistenceError::Unavailable);
}

std::expected<LocalPreferencesStore, PersistenceError> openOriginalPickerTransactionTestFixture(
    const std::string&, const LifecycleDomain&) {
    return std::unexpected(PersistenceError::Unavailable);
}

}  // namespace mvengine
