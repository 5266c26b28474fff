// The engine's only door to the operating system (Linux).
//
// Every file-system question the engine asks goes through here: bulk
// directory reads, opens relative to an already open directory that never
// follow a symbolic link, identity re-checks of what was opened, private
// (unshared) sizes, volume sampling, durable writes, advisory locks, the
// account database and the start of the metadata helper process.
//
// Three rules hold for every operation:
//  1. Paths are resolved one component at a time from an open directory
//     descriptor, never handed whole to the system for an open, and no open
//     follows a symbolic link (whole absolute paths must be in strict form).
//  2. What is opened is compared with the status taken just before the open
//     (device, inode, birth time), so an object swapped in between is
//     refused rather than used.
//  3. An object carrying the dataless flag is never opened. Linux has no
//     cloud-only placeholders, so the flag only appears when a test injects
//     it (see fault_injection.h); the checks stay so the rule cannot rot.
//
// The layer keeps no state beyond the descriptors it hands out, which the
// caller owns. Every function may be called from any thread; a `Directory`
// is used by one thread at a time. Failures are `PlatformError` values whose
// error number is taken immediately after the failing call, and nothing a
// failed call opened is left open.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mvengine::platform {

// ---------------------------------------------------------------------------
// Errors

// How callers classify a failure.
enum class PlatformErrorKind : std::uint8_t {
    NotFound,          // ENOENT
    PermissionDenied,  // EPERM, EACCES
    NotADirectory,     // ENOTDIR, or a directory was expected and is not one
    InvalidInput,      // EINVAL, or refused before any system call
    InvalidData,       // what was opened is not what was examined, malformed data
    Unsupported,       // ENOSYS, EOPNOTSUPP (= ENOTSUP on Linux), dataless objects
    Other,             // every other error number
};

// The failure of a platform operation: an operating-system error number, or
// one of the conditions the layer raises itself.
class PlatformError {
public:
    enum class Condition : std::uint8_t { InvalidInput, InvalidData, Unsupported, NotADirectory };

    static PlatformError from_errno(int errorNumber) noexcept;
    static PlatformError condition(Condition condition) noexcept;
    static PlatformError invalid_input() noexcept { return condition(Condition::InvalidInput); }
    static PlatformError invalid_data() noexcept { return condition(Condition::InvalidData); }
    static PlatformError unsupported() noexcept { return condition(Condition::Unsupported); }
    static PlatformError not_a_directory() noexcept { return condition(Condition::NotADirectory); }

    PlatformErrorKind kind() const noexcept;
    // The error number, or nothing for a condition of the layer.
    std::optional<int> error_number() const noexcept;
    // The layer's own condition, or nothing for an error number.
    std::optional<Condition> own_condition() const noexcept;
    // ENFILE or EMFILE: callers report a resource limit rather than a change.
    bool is_descriptor_exhaustion() const noexcept;

    bool operator==(const PlatformError&) const = default;

private:
    PlatformError(int errorNumber, std::uint8_t condition) noexcept
        : errorNumber_(errorNumber), condition_(condition) {}

    int errorNumber_ = 0;          // 0 for a condition of the layer
    std::uint8_t condition_ = 0;   // 0 for an error number, else Condition + 1
};

// Short text for diagnostics and test output ("errno 2 (No such file or
// directory)", "invalidData"); never shown to the user.
std::string describe(const PlatformError& error);

template <class T>
using PlatformResult = std::expected<T, PlatformError>;

// ---------------------------------------------------------------------------
// Descriptors

// An owned file descriptor, closed when destroyed. Move-only.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Closes the held descriptor (its result is of no use to anyone) and
    // takes `fd` instead.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// ---------------------------------------------------------------------------
// Status and identity

// File flag bits carried in `Stat::flags`. The values are those of the file
// flags the rest of the engine tests. Linux sets only `flagSystemImmutable`
// and `flagSystemAppend` (from the immutable and append-only attributes, which
// only a privileged process may set or clear, as with the system flags);
// the user flags, `flagRestricted` and `flagDataless` are never set by Linux
// and appear only when a test injects them.
inline constexpr std::uint32_t flagUserImmutable = 0x2;
inline constexpr std::uint32_t flagUserAppend = 0x4;
inline constexpr std::uint32_t flagSystemImmutable = 0x20000;
inline constexpr std::uint32_t flagSystemAppend = 0x40000;
inline constexpr std::uint32_t flagRestricted = 0x80000;
inline constexpr std::uint32_t flagDataless = 0x40000000;
// Any of the flags that forbid removal (immutable, append-only, restricted).
inline constexpr std::uint32_t lockingFlagsMask =
    flagUserImmutable | flagUserAppend | flagSystemImmutable | flagSystemAppend | flagRestricted;

// Object type bits of `Stat::mode` (the top four bits).
inline constexpr std::uint16_t modeTypeMask = 0xF000;
inline constexpr std::uint16_t modeDirectory = 0x4000;
inline constexpr std::uint16_t modeRegular = 0x8000;
inline constexpr std::uint16_t modeSymlink = 0xA000;

// The identity of a file-system object. Two statuses denote the same object
// when all four values agree. A file system that records no birth time gives
// 0 and 0, which compare like any other value.
struct ObjectIdentity {
    std::uint64_t device = 0;  // makedev(major, minor)
    std::uint64_t inode = 0;
    std::int64_t creation_seconds = 0;
    std::int64_t creation_nanoseconds = 0;

    bool operator==(const ObjectIdentity&) const = default;
};

// The status of a file-system object, from one `statx` call.
struct Stat {
    std::uint64_t device = 0;     // makedev(major, minor)
    std::uint16_t mode = 0;       // type bits and permission bits
    std::uint16_t nlink = 0;      // link count; 65535 and above read 65535
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_seconds = 0;
    std::int64_t mtime_nanoseconds = 0;
    std::int64_t creation_seconds = 0;      // birth time; 0 when not recorded
    std::int64_t creation_nanoseconds = 0;  // birth time; 0 when not recorded
    std::int64_t size = 0;                  // logical bytes
    std::int64_t blocks = 0;                // allocated 512-byte blocks
    std::uint32_t flags = 0;                // the flag bits above
    // The mount the object was reached through (STATX_MNT_ID); another mount
    // is another volume. 0 when the kernel did not report it.
    std::uint64_t mount_id = 0;

    ObjectIdentity identity() const noexcept {
        return {device, inode, creation_seconds, creation_nanoseconds};
    }
    std::uint16_t type() const noexcept { return mode & modeTypeMask; }
    bool is_directory() const noexcept { return type() == modeDirectory; }
    bool is_regular() const noexcept { return type() == modeRegular; }
    bool is_symlink() const noexcept { return type() == modeSymlink; }
    bool is_dataless() const noexcept { return (flags & flagDataless) != 0; }

    bool operator==(const Stat&) const = default;
};

// Whether two statuses lie on one volume. Another mount is another volume,
// even of the same file system; a btrfs subvolume has a device of its own
// but lies in the same mount, so it is not. Without mount ids (an old
// kernel) the device decides.
bool on_same_volume(const Stat& first, const Stat& second) noexcept;

// The status of an open descriptor (any kind, including O_PATH).
PlatformResult<Stat> metadata(int fd);

// The status of `name` relative to `dirfd` without following a final symbolic
// link. A name holding a NUL byte is `InvalidInput`. `name` may hold several
// components (the system then resolves the leading ones); callers that must
// not follow links at any level pass single names.
PlatformResult<Stat> metadata_at(int dirfd, std::string_view name);

// The status of `name` relative to `dirfd`, following a final symbolic link
// only when `follow` is set.
PlatformResult<Stat> stat_at(int dirfd, std::string_view name, bool follow);

// The flags of the path's status without following a final link; nothing when
// the path holds a NUL byte or cannot be examined.
std::optional<std::uint32_t> file_flags(std::string_view path);

// The target of the symbolic link `name` in `dirfd`, written into `buffer`;
// answers the number of bytes written. The name must be one component (not
// empty, ".", "..", no "/", no NUL, at most 4096 bytes) and the buffer must
// hold 1 to 4096 bytes, else `InvalidInput`.
PlatformResult<std::size_t> readlink_at(int dirfd, std::string_view name, std::span<char> buffer);

// True when `path` is in strict form: absolute; exactly "/" or neither ending
// with "/" nor containing "//"; no "." or ".." component; no NUL byte.
bool strict_path(std::string_view path) noexcept;

// The parent and final name of the strict `path`. "/" has the parent "/" and
// the name ".", so that both can be handed to an open and a status query
// relative to it.
std::pair<std::string_view, std::string_view> parent_and_name(std::string_view path) noexcept;

// The path of `name` inside the directory at `directory`: one "/" between
// them unless `directory` already ends with one ("/" + `name` when
// `directory` is empty).
std::string child_path(std::string_view directory, std::string_view name);

// ---------------------------------------------------------------------------
// Opens relative to a descriptor. Every open carries O_CLOEXEC and
// O_NOFOLLOW. Names are single components: empty names, names with "/" or a
// NUL byte, and ".." are `InvalidInput` (a name with "/" would let the system
// follow a link in its leading components); "." is accepted where a
// directory is opened.

// Extra open flags for a directory that is only searched or used as the base
// of further *at calls: execute permission suffices, read permission is not
// needed. Such a descriptor cannot be read as a stream or flushed.
int search_open_flags() noexcept;

// Opens the absolute, strict `path` from "/" one directory at a time with
// `open_directory_at_mode` (no expected identity, no extra flags), closing
// each step's descriptor as it goes. Not strict: `InvalidInput`.
PlatformResult<UniqueFd> open_directory(std::string_view path);

// `open_directory_at_mode` with no extra flags.
PlatformResult<UniqueFd> open_directory_at(int dirfd, std::string_view name,
                                           const std::optional<ObjectIdentity>& expected);

// Status of `name` without following (a failure is returned); dataless is
// `Unsupported` and anything but a directory `NotADirectory`, with no open
// attempted; then opens read-only, directory, no-follow, non-blocking,
// close-on-exec plus `extraFlags`; the descriptor's status must show the same
// identity, no dataless flag, and the `expected` identity when one is given,
// else the descriptor is closed and the call is `InvalidData`.
PlatformResult<UniqueFd> open_directory_at_mode(int dirfd, std::string_view name,
                                                const std::optional<ObjectIdentity>& expected,
                                                int extraFlags);

// `open_directory_at_mode` (no extra flags, `examined`'s identity expected)
// for a walker that has just taken the status of `name` itself: that status
// stands in for the layer's own status query before the open. A dataless or
// non-directory `examined` is refused without an open; the descriptor's
// status must still show `examined`'s identity and no dataless flag, else
// `InvalidData`.
PlatformResult<UniqueFd> open_examined_directory_at(int dirfd, std::string_view name, const Stat& examined);

// Splits the strict `path` into parent and final name (either missing:
// `InvalidInput`), opens the parent with `open_directory`, then the final name
// with `open_directory_at_mode` and `search_open_flags()`.
PlatformResult<UniqueFd> open_directory_search(std::string_view path);

// An independent open of the directory `fd` (its own read position): opens
// "." relative to it, expecting the identity of `fd`.
PlatformResult<UniqueFd> dup_directory_fd(int fd);

// Opens `name` with `extraFlags` plus non-blocking, no-follow and
// close-on-exec, creating it with `mode` when the flags ask for creation.
PlatformResult<UniqueFd> open_private_at(int dirfd, std::string_view name, int extraFlags,
                                         ::mode_t mode);

// Read-only, non-blocking, no-follow.
PlatformResult<UniqueFd> open_readonly_nofollow_at(int dirfd, std::string_view name);

// Read-only, non-blocking, no-follow open of the strict absolute `path`: its
// parent is opened with `open_directory` and the final name relative to it,
// so no link is followed at any level.
PlatformResult<UniqueFd> open_read_nofollow_nonblock(std::string_view path);

// The status of the strict `path`'s final name, reached from "/" without
// following a link at any level: the parent from `parent_and_name` is opened
// with `open_directory` and the name examined with `metadata_at` ("/" is
// therefore examined as "." inside itself).
PlatformResult<Stat> status_of_final_name(std::string_view path);

// ---------------------------------------------------------------------------
// Directory streams

// One entry of a directory: its name as stored (never "." or ".."), and its
// status when the read delivered the complete status of a regular file. Every
// other entry (directories, links, special files, files whose status could
// not be taken) carries the name alone and the caller queries it itself.
struct DirectoryEntry {
    std::string name;
    std::optional<Stat> status;

    bool operator==(const DirectoryEntry&) const = default;
};

// An open directory stream read in bulk: `getdents64` fills a 16 KiB buffer
// with many records, and the status of each regular file is taken with
// `statx` relative to the directory's descriptor without following links, for
// up to `statusWindow` records at a time (shared with the process's status
// workers, so that a large directory is examined in parallel). The buffer is
// allocated at the first read and released at the end of the stream; the
// descriptor is closed when the stream is destroyed. Move-only; used by one
// thread at a time.
class Directory {
public:
    static constexpr std::size_t bulkBufferSize = 16384;
    // Records whose statuses are taken together, ahead of their delivery.
    static constexpr std::size_t statusWindow = 64;

    // Takes ownership of an open directory descriptor (read access, not a
    // search-only open); a negative descriptor is `InvalidInput`.
    static PlatformResult<Directory> create(UniqueFd fd);

    // The next entry, nothing at the end of the stream, or the failure.
    // A malformed record ends the call with `InvalidData` once the records
    // before it have been delivered.
    PlatformResult<std::optional<DirectoryEntry>> next_entry();

    // The same, written into `entry` so that a walk reuses one entry's
    // storage instead of allocating a name per entry: true with the next
    // entry, false at the end of the stream (`entry` is then unspecified).
    PlatformResult<bool> next_entry_into(DirectoryEntry& entry);

    // The directory descriptor, still owned by the stream.
    int fd() const noexcept { return fd_.get(); }

    Directory(Directory&&) noexcept;
    Directory& operator=(Directory&&) noexcept;
    ~Directory();

private:
    struct Window;

    explicit Directory(UniqueFd fd) noexcept;
    // Parses the next records of the buffer into the window and examines
    // them.
    void fill_window();

    UniqueFd fd_;
    std::unique_ptr<std::byte[]> buffer_;
    std::unique_ptr<Window> window_;
    std::size_t offset_ = 0;       // next record in the buffer
    std::size_t filled_ = 0;       // bytes of records from the last read
    std::size_t windowNext_ = 0;   // next record of the window to deliver
    std::size_t windowCount_ = 0;  // records in the window
    // A malformed record met while filling the window, reported once the
    // records before it have been delivered.
    std::optional<PlatformError> malformed_;
};

// One record of a `getdents64` buffer, before its status is taken.
struct DirectoryRecord {
    std::uint64_t inode = 0;
    unsigned char type = 0;  // DT_* value
    std::string_view name;   // without the terminating NUL; refers into the buffer
    std::size_t length = 0;  // bytes of the record
};

// Parses the record at `offset` of `buffer` (the `filled` bytes of the last
// read). The record's length must cover its header and a terminated name and
// lie wholly inside the buffer; the name must not be empty; else
// `InvalidData`.
PlatformResult<DirectoryRecord> parse_directory_record(std::span<const std::byte> buffer,
                                                       std::size_t offset);

// ---------------------------------------------------------------------------
// Metadata helper descriptors and process

// An open descriptor of a regular file, to be passed to the metadata helper.
// Opened for status only (O_PATH): it gives no read access.
class MetadataDescriptor {
public:
    explicit MetadataDescriptor(UniqueFd fd) noexcept : fd_(std::move(fd)) {}

    int fd() const noexcept { return fd_.get(); }
    PlatformResult<Stat> metadata() const { return platform::metadata(fd_.get()); }
    PlatformResult<bool> is_cloexec() const;

private:
    UniqueFd fd_;
};

// Status of `name` without following; it must be a regular file without the
// dataless flag whose identity equals `expected`. Opens it for status only,
// no-follow, close-on-exec; the descriptor's status must still be a regular
// file without the dataless flag with the same device, inode, birth time,
// size and modification time. Any mismatch is `InvalidData` and closes the
// descriptor.
PlatformResult<MetadataDescriptor> open_metadata_at(int dirfd, std::string_view name,
                                                    const ObjectIdentity& expected);

// A started child process with the engine's ends of its output pipes. The
// child is killed and reaped when the object is destroyed while it still
// runs. Move-only.
class ChildProcess {
public:
    ChildProcess(::pid_t pid, UniqueFd standardOutput, UniqueFd standardError) noexcept
        : pid_(pid), standardOutput_(std::move(standardOutput)),
          standardError_(std::move(standardError)) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    ::pid_t pid() const noexcept { return pid_; }
    int standard_output() const noexcept { return standardOutput_.get(); }
    int standard_error() const noexcept { return standardError_.get(); }
    bool reaped() const noexcept { return reaped_; }

    // Reaps the child when it has ended: its wait status, or nothing while it
    // runs (or when it was already reaped). Never blocks.
    PlatformResult<std::optional<int>> try_wait();
    // Waits for the child to end and reaps it: its wait status.
    PlatformResult<int> wait();

private:
    friend void terminate_owned_metadata_child(ChildProcess& child) noexcept;
    // Kills and reaps a child that was not reaped yet.
    void discard() noexcept;

    ::pid_t pid_ = -1;
    UniqueFd standardOutput_;
    UniqueFd standardError_;
    bool reaped_ = false;
};

// Starts `program` with `arguments` (argv[1...]); standard input is the null
// device, standard output and standard error are pipes to the engine. In the
// child, between fork and exec, each descriptor of `passed` has its
// close-on-exec flag cleared and every other descriptor above 2 is closed, so
// exactly these survive into the program. 0 or more than 128 descriptors, or
// a negative one, is EINVAL; a failure in the child before the program runs
// (a flag call, the exec itself) makes the start fail with its error number.
PlatformResult<ChildProcess> spawn_with_descriptors(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::span<const int> passed);

// A prepared invocation of the metadata helper: one "/dev/fd/<n>" argument
// per descriptor, in order, and the descriptor numbers to pass.
class MetadataHelper {
public:
    static constexpr std::size_t maxDescriptors = 128;

    // The arguments that precede the descriptor paths.
    static const std::vector<std::string>& fixed_arguments();

    // 1 to 128 descriptors, each above 2 with its close-on-exec flag set,
    // else `InvalidInput`; a failing flag query is returned. The descriptors
    // stay owned by the caller and must stay open until `spawn` returns.
    static PlatformResult<MetadataHelper> prepare(std::span<const int> descriptors);

    const std::vector<std::string>& descriptor_arguments() const noexcept { return arguments_; }
    const std::vector<int>& descriptors() const noexcept { return descriptors_; }

    // Starts `program` (the installed metadata helper) with the fixed
    // arguments followed by the descriptor arguments, through
    // `spawn_with_descriptors`. Consumes the prepared helper.
    PlatformResult<ChildProcess> spawn(const std::string& program) &&;

private:
    std::vector<std::string> arguments_;
    std::vector<int> descriptors_;
};

// Sets O_NONBLOCK on a pipe of the child.
PlatformResult<void> set_nonblocking(int fd);

// Kills the child (SIGKILL) unless it was already reaped; the caller (or the
// destructor) reaps it.
void terminate_owned_metadata_child(ChildProcess& child) noexcept;

// ---------------------------------------------------------------------------
// Sizes, clones and volumes

// The bytes of `name` (a regular file, not followed) that no other file or
// snapshot shares: allocated bytes minus the bytes of extents that
// FS_IOC_FIEMAP flags shared. Nothing whenever that cannot be known: the file
// cannot be opened for reading, is not the object examined, the file system
// has no extent map, a shared extent is encoded (its stored size is not its
// length), or the shared bytes exceed the allocated ones. Never a guessed 0.
std::optional<std::uint64_t> private_size_at(int dirfd, std::string_view name);

// Clone identity of a file. Linux file systems expose none: always nothing.
std::optional<std::uint64_t> clone_id(std::string_view path);
std::optional<std::uint64_t> clone_id_fd(int fd);

struct VolumeSpace {
    std::uint64_t device = 0;           // the path's status device
    std::uint64_t available_bytes = 0;  // blocks free to unprivileged users x block size
    // The volume's file system can share extents between files (copy-on-write
    // clones): "apfs" or one of the Linux file systems with reflinks, from
    // `extentSharingFileSystems` in profile.h.
    bool is_apfs = false;

    bool operator==(const VolumeSpace&) const = default;
};

// Samples the volume of `path` (opened for status only; a final link is
// followed, as a volume query does). The file-system type comes from the
// mount the path is on. A product that overflows 64 bits is `InvalidData`.
PlatformResult<VolumeSpace> volume_space(std::string_view path);

// Whether the volume of the descriptor can share extents (see `is_apfs`).
PlatformResult<bool> volume_is_apfs_fd(int fd);

// available blocks x block size, or `InvalidData` when it overflows 64 bits.
PlatformResult<std::uint64_t> available_bytes(std::uint64_t availableBlocks,
                                              std::uint64_t blockSize);

// The raw file-system statistics of the volume an open descriptor lies on.
struct VolumeStatistics {
    std::uint64_t total_blocks = 0;
    std::uint64_t available_blocks = 0;  // blocks free to unprivileged users
    std::uint64_t block_size = 0;        // the fragment size the counts are in

    bool operator==(const VolumeStatistics&) const = default;
};

// File-system statistics (fstatvfs) of the volume `fd` lies on; the caller
// multiplies, so it decides how an overflowing product is treated.
PlatformResult<VolumeStatistics> volume_statistics_fd(int fd);

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::uint64_t mount_id = 0;
    std::uint64_t parent_id = 0;
    std::uint64_t device = 0;     // makedev(major, minor)
    std::string root;             // the root of the mount within its file system
    std::string mount_point;      // unescaped
    std::string file_system_type; // as the kernel lists it: "ext4", "btrfs", "fuse.sshfs"
    std::string source;           // unescaped; "none" and the like for pseudo file systems

    bool operator==(const MountEntry&) const = default;
};

// Parses the text of a mountinfo file. Octal escapes (\040 and the like) are
// decoded. A line that does not have the kernel's shape is `InvalidData`.
PlatformResult<std::vector<MountEntry>> parse_mountinfo(std::string_view text);

// The mounts of this process's mount namespace.
PlatformResult<std::vector<MountEntry>> read_mounts();

// The mount the descriptor's object was reached through (by its mount id);
// `NotFound` when the mount is no longer listed.
PlatformResult<MountEntry> mount_of_fd(int fd);

// The mount `path` is on, without following a final link.
PlatformResult<MountEntry> mount_of_path(std::string_view path);

// ---------------------------------------------------------------------------
// Durable writes, removals and locks

// A full flush of the file to the storage medium (fsync).
PlatformResult<void> full_sync(int fd);

// Renames within one directory, or from one directory to another, replacing
// an existing target.
PlatformResult<void> rename_at(int dirfd, std::string_view oldName, std::string_view newName);
PlatformResult<void> rename_at(int fromDirfd, std::string_view oldName, int toDirfd,
                               std::string_view newName);

// Renames and fails (EEXIST) when the target exists (renameat2 with
// RENAME_NOREPLACE). Where the file system refuses the flag the call fails
// with that error; it never falls back to a rename that could replace.
PlatformResult<void> rename_noreplace_at(int dirfd, std::string_view oldName,
                                         std::string_view newName);
PlatformResult<void> rename_noreplace_at(int fromDirfd, std::string_view oldName, int toDirfd,
                                         std::string_view newName);

// Removes the named file (not a directory) relative to `dirfd`.
PlatformResult<void> discard_temp_at(int dirfd, std::string_view name);

// Removes the named empty directory relative to `dirfd`.
PlatformResult<void> remove_directory_at(int dirfd, std::string_view name);

// Creates a directory relative to `dirfd`.
PlatformResult<void> mkdir_at(int dirfd, std::string_view name, ::mode_t mode);

// Creates the strict absolute `path` and every missing ancestor, each with
// mode 0700, one component at a time from "/" without following links.
PlatformResult<void> create_private_dir_all(std::string_view path);

// Marks the file as not to be backed up: the extended attribute
// "user.xdg.robots.backup" = "false". A file system without user attributes
// is not an error.
PlatformResult<void> exclude_from_backup(int fd);

// Blocking exclusive advisory lock; an interrupted call is reported, not retried.
PlatformResult<void> lock_exclusive(int fd);
// Non-blocking exclusive lock; a held lock fails with EWOULDBLOCK.
PlatformResult<void> try_lock_exclusive(int fd);
// Releases the lock; its result is ignored.
void unlock(int fd) noexcept;

// Positional reads that leave the file position alone. `read_at` answers the
// bytes read (0 at the end of the file); `read_exact_at` reads until the
// buffer is full, and an early end of file is `InvalidData`.
PlatformResult<std::size_t> read_at(int fd, std::span<std::byte> buffer, std::uint64_t offset);
PlatformResult<void> read_exact_at(int fd, std::span<std::byte> buffer, std::uint64_t offset);

// One write at the file position: the bytes written.
PlatformResult<std::size_t> write_some(int fd, std::span<const std::byte> bytes);

// ---------------------------------------------------------------------------
// The process and small services

::uid_t effective_uid() noexcept;

// True when the path's owner (not following a final link) is the effective
// user; false on any failure.
bool owned_by_current_user(std::string_view path);

// True when the process may write and search the path; false on any failure
// and for a path holding a NUL byte.
bool can_write_and_search(std::string_view path);

// Fills the buffer from the system's entropy source; more than 256 bytes is
// `InvalidInput`.
inline constexpr std::size_t maxRandomBytes = 256;
PlatformResult<void> random_bytes(std::span<std::byte> buffer);

// The home folder of the effective user, from the account database (never
// from the environment): `NotFound` when the account has no entry,
// `InvalidData` when its home is empty or not absolute.
PlatformResult<std::string> account_home();

// Linux keeps at most 15 bytes of a thread's name.
inline constexpr std::size_t maxThreadNameBytes = 15;
// The name as the system keeps it: cut to 15 bytes.
std::string system_thread_name(std::string_view name);
// Names the calling thread (cut to 15 bytes).
PlatformResult<void> set_current_thread_name(std::string_view name);

}  // namespace mvengine::platform

template <>
struct std::hash<mvengine::platform::ObjectIdentity> {
    std::size_t operator()(const mvengine::platform::ObjectIdentity& identity) const noexcept;
};
