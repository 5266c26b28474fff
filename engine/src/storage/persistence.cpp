// The private-file layer: the engine directory under the account's home,
// bounded reads of private files, durable replaces and lock files.
#include "storage/persistence.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "common/blake3_hash.h"
#include "common/utf8.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/storage_calls.h"

namespace mvengine::persistence {

namespace {

constexpr ::mode_t permissionBits = 07777;
constexpr ::mode_t groupOrOtherWrite = 0022;

std::unexpected<PersistenceError> fail(PersistenceError error) {
    return std::unexpected(error);
}

std::unexpected<PersistenceError> fail(const platform::PlatformError& error) {
    return std::unexpected(persistence_error(error));
}

bool interrupted(const platform::PlatformError& error) noexcept {
    return error.error_number() == EINTR;
}

bool owned_by_effective_user(const platform::Stat& status) noexcept {
    return status.uid == platform::effective_uid();
}

::mode_t permissions(const platform::Stat& status) noexcept {
    return static_cast<::mode_t>(status.mode) & permissionBits;
}

bool is_exact_private_directory(const platform::Stat& status) noexcept {
    return status.is_directory() && owned_by_effective_user(status) &&
           permissions(status) == createdDirectoryMode;
}

// Reads from the start of `fd` until `limit` bytes arrived or the file ended.
// Reads at most `limit` bytes from the start of `fd`. The buffer starts at
// `expected` bytes (what the file's status said, plus the byte that tells a
// file that grew) and doubles, never past `limit`, only while the file keeps
// giving more: a small file costs its own size, not the whole bound.
Result<std::string> read_up_to(int fd, std::size_t limit, std::size_t expected) {
    std::string bytes(std::min(std::max<std::size_t>(expected, 1), limit), '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        if (filled == bytes.size()) {
            const std::size_t room = limit - bytes.size();
            bytes.resize(bytes.size() + std::min(room, std::max<std::size_t>(bytes.size(), 4096)));
        }
        auto count = platform::read_at(
            fd, std::as_writable_bytes(std::span<char>(bytes.data() + filled, bytes.size() - filled)), filled);
        if (!count) {
            if (interrupted(count.error())) continue;
            return fail(PersistenceError::Unavailable);
        }
        if (*count == 0) break;
        filled += *count;
    }
    bytes.resize(filled);
    return bytes;
}

// Writes all of `contents` at the file position. With a claims lease, each
// write call carries at most one chunk and is preceded by a claim.
Result<void> write_all(int fd, std::string_view contents, const lifecycle::WorkerLease* claimsLease) {
    auto remaining = std::as_bytes(std::span<const char>(contents.data(), contents.size()));
    while (!remaining.empty()) {
        std::span<const std::byte> piece = remaining;
        if (claimsLease != nullptr) {
            if (auto claimed = claim(*claimsLease); !claimed) return claimed;
            piece = remaining.first(std::min(remaining.size(), claimedWriteChunk));
        }
        auto written = platform::write_some(fd, piece);
        if (!written) {
            if (interrupted(written.error())) continue;
            return fail(PersistenceError::Unavailable);
        }
        // A write that makes no progress would loop for ever.
        if (*written == 0) return fail(PersistenceError::Unavailable);
        remaining = remaining.subspan(*written);
    }
    return {};
}

// Removes the temporary file of a replace that did not rename it, but only
// when the name still refers to the file written: false when the entry had to
// be left alone or its removal could not be confirmed.
bool remove_own_temporary(int dirfd, std::string_view tempName,
                        const std::optional<lifecycle::DeviceInode>& written) {
    auto opened = platform::open_readonly_nofollow_at(dirfd, tempName);
    if (!opened) return false;
    auto status = platform::metadata(opened->get());
    if (!status || !written) return false;
    if (status->device != written->device || status->inode != written->inode) return false;
    if (!platform::discard_temp_at(dirfd, tempName)) return false;
    return flush(dirfd).has_value();
}

// The descriptors a durability witness keeps open while it lives.
struct WitnessDescriptors {
    platform::UniqueFd directory;
    platform::UniqueFd entry;
};

}  // namespace

PersistenceError persistence_error(const platform::PlatformError& error) noexcept {
    if (auto own = error.own_condition()) {
        switch (*own) {
            case platform::PlatformError::Condition::InvalidInput: return PersistenceError::Invalid;
            case platform::PlatformError::Condition::NotADirectory: return PersistenceError::UnsafeStorage;
            case platform::PlatformError::Condition::InvalidData:
            case platform::PlatformError::Condition::Unsupported: return PersistenceError::Unavailable;
        }
    }
    const std::optional<int> number = error.error_number();
    if (number == ENOTDIR || number == ELOOP) return PersistenceError::UnsafeStorage;
    return PersistenceError::Unavailable;
}

PersistenceError claim_refusal(LifecycleError error) noexcept {
    return error == LifecycleError::Busy ? PersistenceError::LifecycleBusy : PersistenceError::Unavailable;
}

Result<void> claim(const lifecycle::WorkerLease& lease) {
    if (auto claimed = lifecycle::claim_ordinary(lease); !claimed) return fail(claim_refusal(claimed.error()));
    return {};
}

Result<void> flush(int fd) {
    while (true) {
        auto flushed = platform::full_sync(fd);
        if (flushed) return {};
        if (!interrupted(flushed.error())) return fail(PersistenceError::Unavailable);
    }
}

Result<std::string> account_home() {
    auto home = platform::account_home();
    if (home) return std::move(*home);
    if (home.error().own_condition() == platform::PlatformError::Condition::InvalidData) {
        return fail(PersistenceError::Invalid);
    }
    return fail(PersistenceError::Unavailable);
}

Result<std::string_view> checked_path(std::string_view path) {
    if (path.size() > maxPathBytes || !platform::strict_path(path)) return fail(PersistenceError::Invalid);
    return path;
}

Result<platform::UniqueFd> open_path(std::string_view path, bool wantDirectory) {
    if (auto checked = checked_path(path); !checked) return fail(checked.error());
    auto opened =
        wantDirectory ? platform::open_directory(path) : platform::open_read_nofollow_nonblock(path);
    if (!opened) return fail(opened.error());
    return std::move(*opened);
}

Result<void> validate_parent(const platform::Stat& status) {
    if (!status.is_directory() || !owned_by_effective_user(status) ||
        (permissions(status) & groupOrOtherWrite) != 0) {
        return fail(PersistenceError::UnsafeStorage);
    }
    return {};
}

Result<void> validate_private(const platform::Stat& status, bool isDirectory) {
    const bool valid = isDirectory ? is_exact_private_directory(status)
                                   : status.is_regular() && owned_by_effective_user(status) &&
                                         permissions(status) == privateFileMode && status.nlink == 1;
    if (!valid) return fail(PersistenceError::UnsafeStorage);
    return {};
}

Result<std::string> canonical_home(std::string_view home) {
    if (home.empty() || home.front() != '/') return fail(PersistenceError::Invalid);
    auto canonical = platform::canonical_path(home);
    if (!canonical) return fail(PersistenceError::Unavailable);
    return std::move(*canonical);
}

Result<OpenDirectory> open_home(std::string_view home) {
    auto opened = open_path(home, true);
    if (!opened) return fail(opened.error());
    auto status = platform::metadata(opened->get());
    if (!status) return fail(PersistenceError::Unavailable);
    if (auto valid = validate_parent(*status); !valid) return fail(valid.error());
    return OpenDirectory{.descriptor = std::move(*opened), .status = *status};
}

std::string app_directory_path(std::string_view home) {
    std::string path(home);
    for (std::string_view component : appDirectoryChain) {
        if (path.empty() || path.back() != '/') path += '/';
        path += component;
    }
    return path;
}

Result<AppDirectory> open_app_directory(std::string_view home, bool create) {
    auto canonical = canonical_home(home);
    if (!canonical) return fail(canonical.error());
    auto opened = open_home(*canonical);
    if (!opened) return fail(opened.error());
    platform::UniqueFd current = std::move(opened->descriptor);

    for (std::size_t index = 0; index < appDirectoryChain.size(); ++index) {
        const std::string_view name = appDirectoryChain[index];
        if (create) {
            auto made = platform::mkdir_at(current.get(), name, createdDirectoryMode);
            if (!made && made.error().error_number() != EEXIST) return fail(PersistenceError::Unavailable);
            // A new entry is durable only once its parent is flushed.
            if (made) {
                if (auto flushed = flush(current.get()); !flushed) return fail(flushed.error());
            }
        }
        auto next = platform::open_directory_at(current.get(), name, std::nullopt);
        if (!next) return fail(next.error());
        current = std::move(*next);

        auto status = platform::metadata(current.get());
        if (!status) return fail(PersistenceError::Unavailable);
        const bool isEngineDirectory = index + 1 == appDirectoryChain.size();
        auto valid = isEngineDirectory ? validate_private(*status, true) : validate_parent(*status);
        if (!valid) return fail(valid.error());
    }

    std::string path = app_directory_path(*canonical);
    if (!utf8::valid(path) || !checked_path(path)) return fail(PersistenceError::Invalid);
    return AppDirectory{.descriptor = std::move(current), .path = std::move(path)};
}

Result<LockFile> open_lock(int dirfd, std::string_view name, bool create) {
    if (create) {
        auto made = platform::open_private_at(dirfd, name, O_RDWR | O_CREAT | O_EXCL, privateFileMode);
        if (made) return LockFile{.descriptor = std::move(*made), .created = true};
    }
    auto opened = platform::open_private_at(dirfd, name, O_RDWR, 0);
    if (!opened) return fail(opened.error());
    return LockFile{.descriptor = std::move(*opened), .created = false};
}

ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void ProcessLock::release() noexcept {
    if (fd_ >= 0) platform::unlock(std::exchange(fd_, -1));
}

Result<ProcessLock> ProcessLock::acquire(int fd) {
    while (true) {
        auto locked = platform::lock_exclusive(fd);
        if (locked) return ProcessLock(fd);
        if (!interrupted(locked.error())) return fail(PersistenceError::Unavailable);
    }
}

Result<std::optional<ProcessLock>> ProcessLock::try_acquire(int fd) {
    while (true) {
        auto locked = platform::try_lock_exclusive(fd);
        if (locked) return std::optional<ProcessLock>(ProcessLock(fd));
        if (locked.error().error_number() == EWOULDBLOCK) return std::optional<ProcessLock>();
        if (!interrupted(locked.error())) return fail(PersistenceError::Unavailable);
    }
}

Result<PrivateRead> read_private_inspected(int dirfd, std::string_view name, std::size_t maxLength) {
    auto opened = platform::open_readonly_nofollow_at(dirfd, name);
    if (!opened) {
        if (opened.error().error_number() == ENOENT) return PrivateMissing{};
        return fail(opened.error());
    }
    auto status = platform::metadata(opened->get());
    if (!status) return fail(PersistenceError::Unavailable);
    if (auto valid = validate_private(*status, false); !valid) return fail(valid.error());

    if (static_cast<std::uint64_t>(status->size) > maxLength) {
        auto prefix = read_up_to(opened->get(), oversizedPrefixBytes, oversizedPrefixBytes);
        if (!prefix) return fail(prefix.error());
        return PrivateTooLarge{.prefix = std::move(*prefix), .status = *status};
    }
    // One byte past the bound tells a file that grew since its status.
    const std::size_t limit =
        maxLength == std::numeric_limits<std::size_t>::max() ? maxLength : maxLength + 1;
    // The status's size plus the byte that tells growth is what the read
    // expects; a file that grew meanwhile only makes the buffer grow.
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(status->size, 0));
    auto contents = read_up_to(opened->get(), limit, size == limit ? size : size + 1);
    if (!contents) return fail(contents.error());
    if (contents->size() > maxLength) {
        contents->resize(std::min(contents->size(), oversizedPrefixBytes));
        return PrivateTooLarge{.prefix = std::move(*contents), .status = *status};
    }
    return PrivateFound{.contents = std::move(*contents), .status = *status};
}

Result<std::optional<PrivateFound>> read_private_bounded(int dirfd, std::string_view name,
                                                         std::size_t maxLength) {
    auto read = read_private_inspected(dirfd, name, maxLength);
    if (!read) return fail(read.error());
    if (std::holds_alternative<PrivateMissing>(*read)) return std::optional<PrivateFound>();
    if (std::holds_alternative<PrivateTooLarge>(*read)) return fail(PersistenceError::Corrupt);
    return std::optional<PrivateFound>(std::move(std::get<PrivateFound>(*read)));
}

Result<void> validate_anchor(std::string_view anchorPath, int dirfd, int lockfd, std::string_view lockName) {
    auto atPath = open_path(anchorPath, true);
    if (!atPath) return fail(atPath.error());
    auto pathStatus = platform::metadata(atPath->get());
    auto heldStatus = platform::metadata(dirfd);
    if (!pathStatus || !heldStatus) return fail(PersistenceError::Unavailable);
    if (!is_exact_private_directory(*pathStatus) || pathStatus->device != heldStatus->device ||
        pathStatus->inode != heldStatus->inode) {
        return fail(PersistenceError::UnsafeStorage);
    }

    auto lockAtName = open_lock(dirfd, lockName, false);
    if (!lockAtName) return fail(lockAtName.error());
    auto nameStatus = platform::metadata(lockAtName->descriptor.get());
    if (!nameStatus) return fail(PersistenceError::Unavailable);
    if (auto valid = validate_private(*nameStatus, false); !valid) return fail(valid.error());
    auto lockStatus = platform::metadata(lockfd);
    if (!lockStatus) return fail(PersistenceError::Unavailable);
    if (lockStatus->device != nameStatus->device || lockStatus->inode != nameStatus->inode) {
        return fail(PersistenceError::UnsafeStorage);
    }
    return {};
}

ReplaceOutcome replace_entry(int dirfd, std::string_view tempName, std::string_view targetName,
                             std::string_view contents, const WriteOptions& options,
                             const CommitCheck& commit_check) {
    ReplaceOutcome result;
    auto created = platform::open_private_at(dirfd, tempName, O_WRONLY | O_CREAT | O_EXCL, privateFileMode);
    if (!created) {
        // Nothing of ours exists; in particular a left-over file of the same
        // name is not ours to remove.
        result.outcome = fail(created.error());
        return result;
    }
    result.writtenFile = std::move(*created);
    const int fd = result.writtenFile.get();

    result.outcome = [&]() -> Result<void> {
        if (auto written = write_all(fd, contents, options.claimsLease); !written) return written;
        if (options.backupExclusion) (void)platform::exclude_from_backup(fd);
        if (auto flushed = flush(fd); !flushed) return flushed;
        if (commit_check) {
            if (auto committed = commit_check(); !committed) return committed;
        }
        if (!platform::rename_at(dirfd, tempName, targetName)) return fail(PersistenceError::Unavailable);
        // From here on the new file is in the target's place, whatever the
        // flush below reports.
        result.replaced = true;
        if (!flush(dirfd)) return fail(PersistenceError::WriteUncertain);
        return {};
    }();

    result.writtenIdentity = identity_of(result.writtenFile);
    if (!result.replaced && !remove_own_temporary(dirfd, tempName, result.writtenIdentity)) {
        result.cleanupUncertain = true;
    }
    return result;
}

lifecycle::DeviceInode identity_of(const platform::Stat& status) noexcept {
    return lifecycle::DeviceInode{.device = status.device, .inode = status.inode};
}

std::optional<lifecycle::DeviceInode> identity_of(const platform::UniqueFd& descriptor) {
    if (!descriptor) return std::nullopt;
    auto status = platform::metadata(descriptor.get());
    if (!status) return std::nullopt;
    return identity_of(*status);
}

std::shared_ptr<void> witness_descriptors(platform::UniqueFd directory, platform::UniqueFd entry) {
    return std::make_shared<WitnessDescriptors>(
        WitnessDescriptors{.directory = std::move(directory), .entry = std::move(entry)});
}

ReplaceOutcome replace_entry_in_lane(const LaneWrite& lane, int dirfd, std::string_view tempName,
                                     std::string_view targetName, std::string_view contents,
                                     const WriteOptions& options, const CommitCheck& commit_check) {
    ReplaceOutcome refused;
    // A write after a doubtful one could bury the evidence of what the
    // doubtful one left on disk.
    if (lane.lane == nullptr || lane.lane->uncertain()) {
        refused.outcome = fail(PersistenceError::WriteUncertain);
        return refused;
    }
    auto directoryStatus = platform::metadata(dirfd);
    if (!directoryStatus) {
        refused.outcome = fail(PersistenceError::Unavailable);
        return refused;
    }
    auto directoryCopy = platform::dup_directory_fd(dirfd);
    if (!directoryCopy) {
        refused.outcome = fail(PersistenceError::Unavailable);
        return refused;
    }

    ReplaceOutcome result = replace_entry(dirfd, tempName, targetName, contents, options, commit_check);
    const bool writeUncertain = !result.outcome && result.outcome.error() == PersistenceError::WriteUncertain;
    if (!writeUncertain && !result.cleanupUncertain) return result;

    if (lane.lease != nullptr) lane.lease->mark_uncertain();
    auto descriptors = witness_descriptors(std::move(*directoryCopy), std::move(result.writtenFile));
    auto witness = std::make_shared<lifecycle::StorageWriteWitness>(lifecycle::StorageWriteWitness{
        .anchorPath = lane.anchorPath,
        .directory = identity_of(*directoryStatus),
        .entryName = std::string(result.replaced ? targetName : tempName),
        .entry = result.writtenIdentity,
        .targetRevision = lane.targetRevision,
        .targetDigest = blake3_hash::digest(contents),
        .step = result.cleanupUncertain ? lifecycle::WitnessStep::TempRemoval
                                        : lifecycle::WitnessStep::DocumentWrite,
        .openDescriptors = std::move(descriptors),
    });
    lane.lane->retain_uncertainty(std::move(witness));
    result.outcome =
        fail(result.cleanupUncertain ? PersistenceError::CleanupUncertain : PersistenceError::WriteUncertain);
    return result;
}

}  // namespace mvengine::persistence
