// The cleaning rules' file-system reads; see rule_fs.h.
#include "rules/rule_fs.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/directory.h"
#include "platform/durable_files.h"
#include "platform/opens.h"

namespace mvengine::rules::rule_fs {

std::optional<platform::Stat> status_no_follow(std::string_view path) {
    auto status = platform::status_of_final_name(path);
    if (!status) return std::nullopt;
    return *status;
}

bool is_real_directory(std::string_view path) {
    const std::optional<platform::Stat> status = status_no_follow(path);
    return status && status->is_directory();
}

bool chain_is_real_dirs(std::string_view base, std::span<const std::string_view> names) {
    std::string path(base);
    for (std::string_view name : names) {
        path = join(path, name);
        if (!is_real_directory(path)) return false;
    }
    return true;
}

Timestamp mtime_of(const platform::Stat& status) noexcept {
    return {status.mtime_seconds, status.mtime_nanoseconds};
}

namespace {

std::optional<platform::Directory> open_listing(std::string_view path) {
    auto fd = platform::open_directory(path);
    if (!fd) return std::nullopt;
    auto directory = platform::Directory::create(std::move(*fd));
    if (!directory) return std::nullopt;
    return std::move(*directory);
}

}  // namespace

std::optional<std::vector<std::string>> list_names(std::string_view path) {
    std::optional<platform::Directory> directory = open_listing(path);
    if (!directory) return std::nullopt;
    std::vector<std::string> names;
    platform::DirectoryEntry entry;
    while (true) {
        auto more = directory->next_entry_into(entry);
        if (!more || !*more) break;
        names.push_back(entry.name);
    }
    return names;
}

bool visit_entries(std::string_view path, const EntryVisitor& visit) {
    std::optional<platform::Directory> directory = open_listing(path);
    if (!directory) return false;
    platform::DirectoryEntry entry;
    while (true) {
        auto more = directory->next_entry_into(entry);
        if (!more) return false;
        if (!*more) return true;
        const platform::PlatformResult<platform::Stat> status =
            entry.status ? platform::PlatformResult<platform::Stat>(*entry.status)
                         : platform::metadata_at(directory->fd(), entry.name);
        if (!visit(entry.name, status)) return true;
    }
}

bool regular_file_begins_with(std::string_view path, std::string_view prefix) {
    // Opened without following a link at any level; the open descriptor's own
    // status decides, so nothing can be swapped in between.
    auto fd = platform::open_read_nofollow_nonblock(path);
    if (!fd) return false;
    auto status = platform::metadata(fd->get());
    if (!status || !status->is_regular()) return false;
    std::vector<std::byte> head(prefix.size());
    if (!platform::read_exact_at(fd->get(), head, 0)) return false;
    return std::memcmp(head.data(), prefix.data(), prefix.size()) == 0;
}

std::string join(std::string_view directory, std::string_view name) {
    return platform::child_path(directory, name);
}

}  // namespace mvengine::rules::rule_fs
