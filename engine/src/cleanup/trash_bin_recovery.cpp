// Recovery of an Empty Trash cut off while it removed an item.
#include "cleanup/trash_bin_recovery.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "cleanup/native_trash.h"
#include "cleanup/trash_bin_removal.h"
#include "cleanup/trash_bin_support.h"
#include "cleanup/trash_location.h"
#include "common/path_fold.h"
#include "platform/durable_files.h"
#include "platform/opens.h"

namespace mvengine::trash_bin {

namespace {

// Names tried for an object whose listed name was taken meanwhile, as many as
// the mover tries.
constexpr unsigned nameAttempts = 1000;

std::string record_name(std::string_view name) {
    return std::string(name) + std::string(trash_location::infoSuffix);
}

// The object is the one the user confirmed, as journalled: device, inode and
// birth time (without one nothing is proven), kind, and for anything but a
// folder (which a cut-off removal may have half emptied) the modification
// time and size.
bool confirmed_object(const platform::Stat& status, const journal::IdentRec& planned,
                      const journal::EmptyingRec& emptying) {
    if (emptying.birth == journal::BirthTime{}) return false;
    if (status.device != planned.dev || status.inode != planned.ino ||
        status.creation_seconds != emptying.birth.secs ||
        status.creation_nanoseconds != emptying.birth.nsec || status.is_directory() != emptying.folder) {
        return false;
    }
    return emptying.folder ||
           (status.mtime_seconds == planned.mtime_secs && status.mtime_nanoseconds == planned.mtime_nsec &&
            status.size >= 0 && static_cast<std::uint64_t>(status.size) == planned.size);
}

// The record `name` in `infoFd` is the one the run journalled, by its full
// identity (a record without a birth time proves nothing).
bool journalled_record(int infoFd, const std::string& name, const journal::EmptyingRec& emptying) {
    if (!emptying.record || !emptying.record->birth || *emptying.record->birth == journal::BirthTime{})
        return false;
    auto status = platform::metadata_at(infoFd, name);
    if (!status || !status->is_regular()) return false;
    const journal::DestIdentity& record = *emptying.record;
    return status->device == record.dev && status->inode == record.ino &&
           status->creation_seconds == record.birth->secs &&
           status->creation_nanoseconds == record.birth->nsec;
}

// The Trash folder that holds the item: its "files" folder and, beside it,
// its "info" folder (absent when it cannot be opened).
struct TrashFolders {
    platform::UniqueFd files;
    platform::Stat files_status;
    std::optional<platform::UniqueFd> info;
};

std::optional<TrashFolders> open_folders(const std::string& filesPath) {
    auto files = platform::open_directory(filesPath);
    if (!files) return std::nullopt;
    auto status = platform::metadata(files->get());
    if (!status) return std::nullopt;
    TrashFolders folders{std::move(*files), *status, std::nullopt};
    const std::string trash(platform::parent_and_name(filesPath).first);
    if (auto info = platform::open_directory(platform::child_path(trash, trash_location::infoFolderName))) {
        folders.info = std::move(*info);
    }
    return folders;
}

// Gives what lies under the temporary name its listed name back, never
// replacing anything. When the listed name was taken meanwhile by something
// other than the confirmed object, the object takes the next free name as the
// mover names them, and the journalled record goes with it; when the
// confirmed object itself holds the listed name, what is under the temporary
// name never had that name and stays as it is.
void give_back(const TrashFolders& folders, const std::string& listed, const journal::IdentRec& planned,
               const journal::EmptyingRec& emptying) {
    const int files = folders.files.get();
    auto back = platform::rename_noreplace_at(files, emptying.name, listed);
    if (back || back.error().error_number() != EEXIST || !folders.info) return;
    auto there = platform::metadata_at(files, listed);
    if (!there || confirmed_object(*there, planned, emptying)) return;

    const int info = folders.info->get();
    const std::string record = record_name(listed);
    const bool withRecord = journalled_record(info, record, emptying);
    for (unsigned attempt = 2; attempt <= nameAttempts; ++attempt) {
        const std::string name = execute::trash_name(listed, attempt);
        const std::string nameRecord = record_name(name);
        if (withRecord) {
            auto moved = platform::rename_noreplace_at(info, record, nameRecord);
            if (!moved) {
                if (moved.error().error_number() == EEXIST) continue;
                return;
            }
        } else if (auto taken = platform::metadata_at(info, nameRecord); taken || !not_found(taken.error())) {
            // The journalled record already moved there by a recovery cut
            // off before the object followed it: the object joins it.
            if (!journalled_record(info, nameRecord, emptying)) continue;
        }
        auto renamed = platform::rename_noreplace_at(files, emptying.name, name);
        if (renamed) return;
        if (withRecord) (void)platform::rename_noreplace_at(info, nameRecord, record);
        if (renamed.error().error_number() != EEXIST) return;
    }
}

// Removes the journalled record of the listed name when nothing lies under
// that name any more: the record the interrupted removal left without its
// item.
void remove_orphan_record(const TrashFolders& folders, const std::string& listed,
                          const journal::EmptyingRec& emptying) {
    if (!folders.info) return;
    auto item = platform::metadata_at(folders.files.get(), listed);
    if (item || !not_found(item.error())) return;
    const std::string record = record_name(listed);
    if (!journalled_record(folders.info->get(), record, emptying)) return;
    (void)platform::discard_temp_at(folders.info->get(), record);
}

}  // namespace

Recovered recover_removal(const std::vector<std::string>& roots, const std::string& path,
                          const journal::IdentRec& planned, const journal::EmptyingRec& emptying) {
    if (!is_emptying_name(emptying.name) || !platform::strict_path(path) || path == "/")
        return Recovered::Kept;
    const auto [parent, name] = platform::parent_and_name(path);
    const std::string listed(name);
    if (listed == emptying.name || std::none_of(roots.begin(), roots.end(), [&](const std::string& root) {
            return same_components(root, parent);
        })) {
        return Recovered::Kept;
    }
    std::optional<TrashFolders> folders = open_folders(std::string(parent));
    if (!folders) return Recovered::Kept;
    const int files = folders->files.get();

    Recovered recovered = Recovered::Kept;
    auto status = platform::metadata_at(files, emptying.name);
    if (status) {
        if (!platform::on_same_volume(folders->files_status, *status) ||
            !confirmed_object(*status, planned, emptying)) {
            give_back(*folders, listed, planned, emptying);
            return Recovered::Kept;
        }
        const platform::PlatformResult<void> removed = emptying.folder
                                                           ? remove_tree(files, emptying.name, *status)
                                                           : platform::discard_temp_at(files, emptying.name);
        auto left = platform::metadata_at(files, emptying.name);
        if (!removed || left || !not_found(left.error())) {
            // What could not be removed is the user's to see: under its name,
            // beside its record.
            give_back(*folders, listed, planned, emptying);
            return Recovered::Kept;
        }
        recovered = Recovered::Finished;
    } else if (!not_found(status.error())) {
        // What is there cannot be told: nothing is touched.
        return Recovered::Kept;
    }
    remove_orphan_record(*folders, listed, emptying);
    return recovered;
}

}  // namespace mvengine::trash_bin
