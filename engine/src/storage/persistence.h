// The private-file layer: the only way the engine creates, reads, replaces
// and locks its own files.
//
// Every file the engine keeps lives in one directory under the account's
// home, "<home>/.local/share/Morvane", reached so that nobody else can write
// into it: the chain is created owner-only and checked on every open, paths
// are checked before use, and files are opened relative to directory
// descriptors without following symbolic links. A private file must be a
// plain file with mode 0600, one link and the effective user as owner; it is
// read only up to a caller's bound. A file is replaced durably through a
// temporary file, a full flush, a checked rename and a flushed directory, and
// a temporary file is removed only when it is provably the one written.
//
// Failures are `PersistenceError` cases: a symbolic link or a non-directory
// on the way (ELOOP, ENOTDIR) and every failed ownership, mode, type or
// link-count check is `UnsafeStorage`; a malformed path or name is
// `Invalid`; any other system failure is `Unavailable`. The functions hold no
// locks of their own: the stores built on them serialise their writers with
// their lock files.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "MVEngine/Preferences.h"
#include "lifecycle/lifecycle.h"
#include "platform/errors.h"
#include "platform/descriptors.h"
#include "platform/status.h"
#include "platform/services.h"

namespace mvengine::persistence {

template <class T>
using Result = std::expected<T, PersistenceError>;

// The engine directory, one component at a time below the account's home.
inline constexpr std::array<std::string_view, 3> appDirectoryChain = {".local", "share", "Morvane"};
inline constexpr ::mode_t createdDirectoryMode = 0700;
inline constexpr ::mode_t privateFileMode = 0600;
inline constexpr std::size_t maxPathBytes = 16384;
// A write whose purpose asks for claims stops at the next boundary of this
// size when its operation is stopped or drained.
inline constexpr std::size_t claimedWriteChunk = 8192;
// What is kept of a file found longer than its bound.
inline constexpr std::size_t oversizedPrefixBytes = 256;

// The persistence case of a failed platform call.
PersistenceError persistence_error(const platform::PlatformError& error) noexcept;

// The case of a refused lifecycle claim: a busy registry is
// `LifecycleBusy`, every other refusal `Unavailable`.
PersistenceError claim_refusal(LifecycleError error) noexcept;

// `claim_ordinary` on the lease, mapped as `claim_refusal` says.
Result<void> claim(const lifecycle::WorkerLease& lease);

// A full flush of `fd`; an interrupted flush is retried, since it says nothing
// about the data. Any other failure is `Unavailable`.
Result<void> flush(int fd);

// The home folder of the effective user as the account database reports it.
// The environment (HOME, XDG_DATA_HOME) is never read. No entry is
// `Unavailable`; a home that is empty or not absolute is `Invalid`.
Result<std::string> account_home();

// `path` unchanged when it is absolute, at most 16384 bytes, free of NUL,
// without ".", ".." or empty components and without a trailing "/" ("/"
// itself passes); else `Invalid`.
Result<std::string_view> checked_path(std::string_view path);

// Opens the checked absolute `path` from "/" one component at a time without
// following links: as a directory, or (when `wantDirectory` is false) with the
// last component opened read-only as whatever it is.
Result<platform::UniqueFd> open_path(std::string_view path, bool wantDirectory);

// A directory must be owned by the effective user and be writable by nobody
// else (neither group- nor other-write) to hold the engine directory.
Result<void> validate_parent(const platform::Stat& status);

// The engine directory: owned by the effective user, mode exactly 0700. A
// private file: owned by the effective user, a regular file with mode
// exactly 0600 and one link.
Result<void> validate_private(const platform::Stat& status, bool isDirectory);

// The canonical form of the home folder `home`. A relative home is `Invalid`,
// since it would be resolved against whatever the working directory happens
// to be; one that cannot be resolved is `Unavailable`.
Result<std::string> canonical_home(std::string_view home);

// An open directory with the status read from its descriptor.
struct OpenDirectory {
    platform::UniqueFd descriptor;
    platform::Stat status;
};

// Opens the canonical home `home` as a directory that passes
// `validate_parent`.
Result<OpenDirectory> open_home(std::string_view home);

// "<home>/.local/share/Morvane" for the canonical home `home`.
std::string app_directory_path(std::string_view home);

// The open engine directory and its absolute path (the anchor path).
struct AppDirectory {
    platform::UniqueFd descriptor;
    std::string path;
};

// Opens "<home>/.local/share/Morvane", creating missing components with
// mode 0700 when `create` is set. The home is taken in its canonical form and
// must pass `validate_parent`, as must ".local" and "share"; "Morvane" must
// have mode exactly 0700 (a stricter mode is refused too). Without `create`
// a missing component is `Unavailable`.
Result<AppDirectory> open_app_directory(std::string_view home, bool create);

// A lock file opened read-write: with `create`, created exclusively with mode
// 0600 when it is missing (`created` then set), otherwise the existing file.
struct LockFile {
    platform::UniqueFd descriptor;
    bool created = false;
};
Result<LockFile> open_lock(int dirfd, std::string_view name, bool create);

// Holds an advisory exclusive lock on an open lock file; dropping it releases
// the lock. The descriptor stays owned (and is closed) by whoever opened it,
// and must outlive the lock.
class ProcessLock {
public:
    // Waits for the lock; an interrupted wait is retried.
    static Result<ProcessLock> acquire(int fd);
    // Takes the lock if it is free: nothing when another holder has it.
    static Result<std::optional<ProcessLock>> try_acquire(int fd);

    ProcessLock(ProcessLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ProcessLock& operator=(ProcessLock&& other) noexcept;
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;
    ~ProcessLock() { release(); }

private:
    explicit ProcessLock(int fd) noexcept : fd_(fd) {}
    void release() noexcept;

    int fd_ = -1;
};

// A private file read whole, with the status of the descriptor it was read
// from, so that a caller can later prove a name still refers to that file.
struct PrivateMissing {};
struct PrivateTooLarge {
    std::string prefix;  // at most the first 256 bytes
    platform::Stat status;
};
struct PrivateFound {
    std::string contents;
    platform::Stat status;
};
using PrivateRead = std::variant<PrivateMissing, PrivateTooLarge, PrivateFound>;

// Reads the private file `name` in `dirfd` if it is at most `maxLength`
// bytes long; never reads more than `maxLength` + 1 bytes, and only 256 of a
// file already known to be longer.
Result<PrivateRead> read_private_inspected(int dirfd, std::string_view name, std::size_t maxLength);

// As `read_private_inspected`, with a missing file as nothing and an
// oversized one as `Corrupt`.
Result<std::optional<PrivateFound>> read_private_bounded(int dirfd, std::string_view name,
                                                         std::size_t maxLength);

// Proves, before a rename into the engine directory, that the directory at
// `anchorPath` is still the open `dirfd` (mode 0700, owned by the effective
// user) and that `lockName` in it is still the locked `lockfd`.
Result<void> validate_anchor(std::string_view anchorPath, int dirfd, int lockfd, std::string_view lockName);

struct WriteOptions {
    // When set, the bytes go in chunks of at most 8192 bytes with a claim on
    // this lease before every write call; a refused claim stops the write.
    const lifecycle::WorkerLease* claimsLease = nullptr;
    // Marks the temporary file as not to be backed up; failing to is ignored.
    bool backupExclusion = false;
};

// Runs just before the rename; its failure is the outcome and leaves the
// target as it was.
using CommitCheck = std::function<Result<void>()>;

struct ReplaceOutcome {
    // Device and inode of the temporary file written; absent when its status
    // could not be read.
    std::optional<lifecycle::DeviceInode> writtenIdentity;
    // That file's descriptor, handed to the caller (empty when it was never
    // created).
    platform::UniqueFd writtenFile;
    // The rename put the temporary file in the target's place.
    bool replaced = false;
    // The temporary file may have been left behind.
    bool cleanupUncertain = false;
    Result<void> outcome;
};

// Replaces `targetName` in `dirfd` with `contents`: exclusive creation of
// `tempName` (mode 0600), the write, a full flush, `commit_check`, the rename,
// a flush of the directory. A failure before the rename leaves the target
// untouched and removes the temporary file when it is still the one written;
// a failed directory flush after the rename is `WriteUncertain`.
ReplaceOutcome replace_entry(int dirfd, std::string_view tempName, std::string_view targetName,
                             std::string_view contents, const WriteOptions& options,
                             const CommitCheck& commit_check);

// The device and inode of a status, and of an open descriptor (nothing when
// the descriptor is empty or its status cannot be read).
lifecycle::DeviceInode identity_of(const platform::Stat& status) noexcept;
std::optional<lifecycle::DeviceInode> identity_of(const platform::UniqueFd& descriptor);

// What a durability witness holds in `openDescriptors`: the directory's and
// the entry's descriptors, kept open for as long as the witness lives.
std::shared_ptr<void> witness_descriptors(platform::UniqueFd directory, platform::UniqueFd entry);

// A replace in a directory that belongs to a storage lane of the lifecycle
// domain: refused with `WriteUncertain` before anything is written while the
// lane is in doubt, and leaving a durability witness in the lane (which puts
// it in doubt for the life of the domain) when the write's durability or the
// removal of its temporary file cannot be confirmed.
struct LaneWrite {
    lifecycle::StorageLane* lane = nullptr;
    std::string anchorPath;  // the store's directory path, for the witness
    std::optional<std::uint64_t> targetRevision;
    // Marked uncertain together with the lane.
    const lifecycle::WorkerLease* lease = nullptr;
};

// `replace_entry` under `lane`. An uncertain cleanup is `CleanupUncertain`,
// an uncertain write `WriteUncertain`; the witness then keeps the written
// file's descriptor, which the outcome no longer holds.
ReplaceOutcome replace_entry_in_lane(const LaneWrite& lane, int dirfd, std::string_view tempName,
                                     std::string_view targetName, std::string_view contents,
                                     const WriteOptions& options, const CommitCheck& commit_check);

}  // namespace mvengine::persistence
