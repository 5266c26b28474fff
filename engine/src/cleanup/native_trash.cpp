// The freedesktop.org Trash mover.
#include "cleanup/native_trash.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <span>

#include "cleanup/trash_location.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/services.h"
#include "storage/persistence.h"

namespace mvengine::execute {

namespace {

// The longest name a Linux file system stores.
constexpr std::size_t nameLimit = 255;
// Names tried for one object before the move gives up.
constexpr unsigned nameAttempts = 1000;

std::unexpected<MoveError> failed(MoveErrorKind kind, std::string message = {}) {
    return std::unexpected(MoveError{kind, std::move(message)});
}

std::unexpected<MoveError> failed(const platform::PlatformError& error) {
    return std::unexpected(move_error_for(error));
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool is_unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// The location as the Trash records it: relative to the volume's top folder
// when the object lies below it, else absolute.
std::string_view recorded_location(std::string_view path, std::string_view topdir) {
    if (topdir.empty()) return path;
    if (topdir == "/") return path.substr(1);
    if (path.size() > topdir.size() + 1 && path.starts_with(topdir) && path[topdir.size()] == '/') {
        return path.substr(topdir.size() + 1);
    }
    return path;
}

// Writes the whole info text into the new file; false when it could not.
platform::PlatformResult<void> write_info(int infoFolder, const std::string& infoName, std::string_view text) {
    auto file = platform::open_private_at(infoFolder, infoName, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!file) return std::unexpected(file.error());
    auto written = platform::write_all(file->get(), std::as_bytes(std::span(text.data(), text.size())));
    if (!written) {
        (void)platform::discard_temp_at(infoFolder, infoName);
        return written;
    }
    return {};
}

}  // namespace

MoveError move_error_for(const platform::PlatformError& error) {
    const std::optional<int> number = error.error_number();
    if (!number) return MoveError{MoveErrorKind::Other, platform::describe(error)};
    switch (*number) {
    case ENOENT: return MoveError{MoveErrorKind::NotFound, {}};
    case EPERM:
    case EACCES: return MoveError{MoveErrorKind::PermissionDenied, {}};
    case EBUSY:
    case ETXTBSY: return MoveError{MoveErrorKind::Busy, {}};
    case EROFS:
    case EXDEV:
    case ENOTSUP:
    case ENOSYS: return MoveError{MoveErrorKind::Unsupported, {}};
    default: return MoveError{MoveErrorKind::Other, "errno " + std::to_string(*number)};
    }
}

std::string percent_encoded(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size());
    for (char raw : bytes) {
        const auto byte = static_cast<unsigned char>(raw);
        if (is_unreserved(byte) || byte == '/') {
            encoded.push_back(raw);
        } else {
            encoded.push_back('%');
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 0xF]);
        }
    }
    return encoded;
}

std::string trash_info_text(std::string_view path, std::string_view topdir, std::string_view deletionDate) {
    std::string text = "[Trash Info]\nPath=";
    text += percent_encoded(recorded_location(path, topdir));
    text += "\nDeletionDate=";
    text += deletionDate;
    text += '\n';
    return text;
}

std::string trash_name(std::string_view name, unsigned attempt) {
    const std::string suffix = attempt <= 1 ? std::string() : "." + std::to_string(attempt);
    const std::size_t room = nameLimit - trash_location::infoSuffix.size() - suffix.size();
    std::size_t cut = std::min(name.size(), room);
    // Never split a character: back off to the start of the one cut through.
    if (cut < name.size()) {
        std::size_t start = cut;
        while (start > 0 && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) --start;
        if (start > 0) cut = start;
    }
    return std::string(name.substr(0, cut)) + suffix;
}

std::optional<std::string> NativeTrash::home_locked() {
    if (home_) return home_;
    if (!looked_up_home_) {
        auto found = persistence::account_home();
        if (!found) return std::nullopt;
        looked_up_home_ = std::move(*found);
    }
    return looked_up_home_;
}

namespace {

// The folders of a Trash opened earlier in the run can still take objects:
// neither was removed meanwhile.
bool still_linked(const trash_location::OpenTrash& trash) {
    for (int fd : {trash.files.get(), trash.info.get()}) {
        auto status = platform::metadata(fd);
        if (!status || !status->is_directory() || status->nlink == 0) return false;
    }
    return true;
}

}  // namespace

const trash_location::OpenTrash* NativeTrash::trash_locked(const std::string& home, int folderFd,
                                                           std::uint64_t mountId) {
    // Mount id 0 (not reported) names no volume: such a Trash is not kept.
    std::erase_if(opened_, [&](const OpenedTrash& opened) {
        return opened.mount_id == 0 || (opened.mount_id == mountId && !still_linked(opened.trash));
    });
    for (const OpenedTrash& opened : opened_) {
        if (mountId != 0 && opened.mount_id == mountId) return &opened.trash;
    }
    std::optional<trash_location::OpenTrash> trash = trash_location::open_trash_for(home, folderFd);
    if (!trash) return nullptr;
    opened_.push_back(OpenedTrash{mountId, std::move(*trash)});
    return &opened_.back().trash;
}

bool NativeTrash::trash_available(std::string_view path) {
    if (!platform::strict_path(path) || path == "/") return false;
    std::lock_guard lock(mutex_);
    const std::optional<std::string> account = home_locked();
    if (!account) return false;
    const auto [parentPath, name] = platform::parent_and_name(path);
    // Only a question: the move itself acts on the folder the executor
    // walks, so the statuses here may be taken by whole path.
    auto parentStatus = platform::path_metadata(parentPath);
    if (!parentStatus) return false;
    // A volume mounted on the object itself cannot be moved out of its
    // mount point, and its Trash would be that volume's.
    auto status = platform::path_metadata(path);
    if (status && !platform::on_same_volume(*parentStatus, *status)) return false;
    for (const OpenedTrash& opened : opened_) {
        if (parentStatus->mount_id != 0 && opened.mount_id == parentStatus->mount_id && still_linked(opened.trash)) {
            return true;
        }
    }
    auto parent = platform::open_directory(parentPath);
    if (!parent) return false;
    return trash_location::trash_usable_for(*account, parent->get());
}

MoveResult NativeTrash::trash(const MoveSubject& subject) {
    std::lock_guard lock(mutex_);
    const std::optional<std::string> account = home_locked();
    if (!account) return failed(MoveErrorKind::Unsupported, "no account home");
    auto parentStatus = platform::metadata(subject.parent_fd);
    if (!parentStatus) return failed(parentStatus.error());
    auto status = platform::metadata_at(subject.parent_fd, subject.name);
    if (!status) return failed(status.error());
    if (!platform::on_same_volume(*parentStatus, *status)) {
        return failed(MoveErrorKind::Unsupported, "a mount point");
    }

    const trash_location::OpenTrash* trash = trash_locked(*account, subject.parent_fd, parentStatus->mount_id);
    if (trash == nullptr) return failed(MoveErrorKind::Unsupported, "no usable Trash on the item's volume");
    const std::optional<std::string> date = platform::local_time_text(now_seconds());
    if (!date) return failed(MoveErrorKind::Other, "no local time");
    const std::string text = trash_info_text(subject.path, trash->topdir, *date);

    for (unsigned attempt = 1; attempt <= nameAttempts; ++attempt) {
        const std::string name = trash_name(subject.name, attempt);
        const std::string infoName = name + std::string(trash_location::infoSuffix);
        // The record of where the object came from exists before the object
        // appears in the Trash.
        if (auto written = write_info(trash->info.get(), infoName, text); !written) {
            if (written.error().error_number() == EEXIST) continue;
            return failed(written.error());
        }
        auto moved = platform::rename_noreplace_at(subject.parent_fd, subject.name, trash->files.get(), name);
        if (moved) {
            return Destination{
                .path = platform::child_path(platform::child_path(trash->path, trash_location::filesFolderName), name),
                .folder_fd = trash->files.get()};
        }
        (void)platform::discard_temp_at(trash->info.get(), infoName);
        if (moved.error().error_number() != EEXIST) return failed(moved.error());
    }
    return failed(MoveErrorKind::Other, "no free name in the Trash");
}

void NativeTrash::run_ended() {
    std::lock_guard lock(mutex_);
    opened_.clear();
    looked_up_home_.reset();
}

}  // namespace mvengine::execute
