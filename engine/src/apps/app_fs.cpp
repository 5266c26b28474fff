// The live application file-system view. Every walk and open goes from "/"
// without following a symbolic link; only `resolve_system_app` and
// `trusted_system_root` resolve links, to compare where a path really leads.
#include "apps/app_fs.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "apps/bounded_app_plist.h"
#include "common/path_fold.h"
#include "common/utf8.h"
#include "platform/directory.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/services.h"
#include "platform/storage_calls.h"

namespace mvengine::apps {
namespace {

// Answers questions about application bundles from the live disk: what a folder lists, which
// identifier a bundle carries, where a system link leads, how much space a tree occupies and who
// may change it. SystemFs keeps no state, so its calls need no order and each one asks the
// platform layer afresh. Platform errors end here, turned into nothing, false or a ListFailure.
// The path helpers work on text alone; resolve_system_app combines them with canonical paths,
// while the inode key and the saturating sums serve the tree walk in allocated_bytes.
EntryKind kind_of(const platform::Stat& status) {
    if (status.is_directory()) return EntryKind::Folder;
    if (status.is_regular()) return EntryKind::RegularFile;
    if (status.is_symlink()) return EntryKind::SymbolicLink;
    return EntryKind::Other;
}

// Works on the text alone. "/Applications/Foo.app/" gives "/Applications" and "/Foo.app" gives
// "/"; the root itself and a bare "Foo.app" have no parent to name.
std::optional<std::string> parent_of(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path == "/") return std::nullopt;
    return std::string(slash == 0 ? std::string_view("/") : path.substr(0, slash));
}

// The result is a view into the argument, so it must not outlive the caller's string. Trailing
// slashes are dropped first: "/a/b/" gives "b", while "/" gives an empty name.
std::string_view file_name(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The test subtracts from the maximum because total + more could wrap round and then look small.
std::uint64_t saturating_add(std::uint64_t total, std::uint64_t more) {
    return total > std::numeric_limits<std::uint64_t>::max() - more ? std::numeric_limits<std::uint64_t>::max()
                                                                     : total + more;
}

std::uint64_t allocated_of(const platform::Stat& status) {
    // 2^55 blocks of 512 bytes are 2^64 bytes, one more than the result can hold. One block fewer
    // gives 2^64 - 512, which still fits.
    static constexpr std::int64_t saturatingBlocks = std::int64_t{1} << 55;
    // Without this a negative count would become a huge unsigned number in the cast below.
    if (status.blocks <= 0) return 0;
    if (status.blocks >= saturatingBlocks) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(status.blocks) * 512;
}

// Inode numbers are unique within one device only, so the device is part of the key.
struct InodeKey {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const InodeKey&) const = default;
};
struct InodeHash {
    std::size_t operator()(const InodeKey& key) const noexcept {
        // A collision costs time, not correctness, since the set still compares both fields.
        return std::hash<std::uint64_t>{}(key.device * 1'000'003 ^ key.inode);
    }
};

}  // namespace

// The leading slash is compared separately so that "/a/b" and the relative "a/b" stay different.
bool same_components(std::string_view first, std::string_view second) {
    return path_fold::split_components(first) == path_fold::split_components(second) &&
           first.starts_with('/') == second.starts_with('/');
}

// Asks through the virtual list_dir, so it works over whichever view implements it. A listing that
// fails counts as no receipt, and the entry's kind is not considered.
bool UninstallFs::has_app_store_receipt(const std::string& bundle) {
    const Listing contents = list_dir(platform::child_path(bundle, "Contents"));
    if (!contents) return false;
    return std::any_of(contents->begin(), contents->end(),
                       [](const FolderEntry& entry) { return entry.name == "_MASReceipt"; });
}

Listing SystemFs::list_dir(const std::string& folder) {
    auto fd = platform::open_directory(folder);
    if (!fd) {
        if (fd.error().kind() != platform::PlatformErrorKind::NotFound) return std::unexpected(ListFailure::Unreadable);
        const auto parent = platform::path_metadata(platform::parent_and_name(folder).first);
        // Reported only when the parent is known to be absent; a parent that cannot be examined
        // for another reason leaves the answer at NotFound.
        const bool parentMissing = !parent && parent.error().kind() == platform::PlatformErrorKind::NotFound;
        return std::unexpected(parentMissing ? ListFailure::ParentMissing : ListFailure::NotFound);
    }
    auto directory = platform::Directory::create(std::move(*fd));
    if (!directory) return std::unexpected(ListFailure::Unreadable);
    std::vector<FolderEntry> entries;
    while (true) {
        auto next = directory->next_entry();
        // An error midway discards the entries gathered so far, so a partial listing cannot pass
        // for a complete one.
        if (!next) return std::unexpected(ListFailure::Unreadable);
        if (!next->has_value()) break;
        platform::DirectoryEntry& entry = **next;
        if (!utf8::valid(entry.name)) continue;
        std::optional<platform::Stat> status = entry.status;
        if (!status) {
            // Looked up relative to the open folder, so the status belongs to an entry of the
            // folder being read even if its path has since been renamed.
            auto examined = platform::metadata_at(directory->fd(), entry.name);
            if (!examined) continue;  // its type cannot be determined
            status = *examined;
        }
        entries.push_back({std::move(entry.name), kind_of(*status)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<std::string> SystemFs::bundle_id(const std::string& bundle) {
    const std::string path = platform::child_path(bundle, "Contents/Info.plist");
    // Judged before opening, so a link, a device or an oversized file is turned away unopened.
    auto status = platform::status_of_final_name(path);
    if (!status || !status->is_regular() || status->size < 0 ||
        static_cast<std::uint64_t>(status->size) > maxInfoPlistBytes) {
        return std::nullopt;
    }
    // The path may have been replaced since the check: a link is not followed, and a pipe put
    // there cannot block the open.
    auto fd = platform::open_read_nofollow_nonblock(path);
    if (!fd) return std::nullopt;
    // Up to one byte more than the limit, so that a file grown past it is
    // noticed; the buffer starts at the file's size (plus the byte that
    // tells growth) and doubles only while the file keeps giving more, so a
    // small list costs its own size, not the whole bound.
    const std::size_t limit = maxInfoPlistBytes + 1;
    std::string bytes(static_cast<std::size_t>(status->size) + 1, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        if (filled == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2));
        // A read may return less than asked for, so each one continues at `filled`. A 1000-byte
        // file gets a 1001-byte buffer: one read fills 1000, the next returns 0 and ends the loop
        // without any growth.
        auto got = platform::read_at(fd->get(), std::as_writable_bytes(std::span(bytes.data() + filled,
                                                                                  bytes.size() - filled)),
                                     filled);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        filled += *got;
    }
    if (filled > maxInfoPlistBytes) return std::nullopt;
    // Cuts off the unused zero bytes, which would otherwise reach the extractor as part of the
    // list.
    bytes.resize(filled);
    // A budget of this read's own: the reader's limits hold for a hostile
    // file here exactly as they do inside a finished scan's scope. The bytes
    // read are not charged to it.
    const auto extracted =
        bounded_app_plist::extract(bytes, nullptr, derived_scope::ScopeBudget::create(), 0);
    if (!extracted) return std::nullopt;
    if (const auto* found = std::get_if<bounded_app_plist::BundleIdentifier>(&*extracted)) return found->value;
    return std::nullopt;
}

std::optional<std::string> SystemFs::resolve_system_app(const std::string& path) {
    auto status = platform::path_metadata(path);
    if (!status || !status->is_symlink()) return std::nullopt;
    auto target = platform::canonical_path(path);
    if (!target) return std::nullopt;
    // The cryptex folder is resolved too, as its own path may contain links; both sides of the
    // comparison are then canonical.
    auto folder = platform::canonical_path(cryptexApplications);
    if (!folder) return std::nullopt;
    const std::optional<std::string> parent = parent_of(*target);
    // The target must lie directly in the cryptex folder under the link's own name: a link
    // "Foo.app" leading to "Bar.app", or to something deeper inside, is refused.
    if (!parent || !same_components(*parent, *folder) || file_name(*target) != file_name(path)) {
        return std::nullopt;
    }
    auto examined = platform::path_metadata(*target);
    if (!examined || !examined->is_directory()) return std::nullopt;
    return *target;
}

bool SystemFs::trusted_system_root(const std::string& root) {
    // The spelling must match exactly, so even "/System/Applications/" is refused.
    if (!utf8::valid(root) || (root != "/System/Library/CoreServices" && root != "/System/Applications")) {
        return false;
    }
    auto resolved = platform::canonical_path(root);
    // A root that is a link, or is reached through one, resolves to other components and fails
    // here.
    if (!resolved || !same_components(*resolved, root)) return false;
    auto status = platform::path_metadata(root);
    return status && status->is_directory();
}

// Walks the tree with its own stack, so depth does not use up the call stack. A folder that cannot
// be read voids the whole answer, since the sum would be too small.
std::optional<std::uint64_t> SystemFs::allocated_bytes(const std::string& path) {
    auto start = platform::path_metadata(path);
    if (!start || start->is_symlink()) return std::nullopt;
    std::vector<std::pair<std::string, platform::Stat>> stack{{path, *start}};
    std::unordered_set<InodeKey, InodeHash> linked;
    std::uint64_t total = 0;
    while (!stack.empty()) {
        auto [current, status] = std::move(stack.back());
        stack.pop_back();
        // Entries on another volume, such as a mount point inside the tree, are neither counted
        // nor entered.
        if (!platform::on_same_volume(*start, status)) continue;
        // A file with several hard links occupies its blocks once, so only its first name is
        // counted. Entries with a single link stay out of the set to keep it small.
        if (status.nlink >= 2 && !linked.insert({status.device, status.inode}).second) continue;
        total = saturating_add(total, allocated_of(status));
        if (!status.is_directory()) continue;
        auto fd = platform::open_directory(current);
        if (!fd) return std::nullopt;
        auto opened = platform::metadata(fd->get());
        // The folder may have been swapped between its examination and the open; its contents must
        // belong to the entry already counted.
        if (!opened || opened->identity() != status.identity()) return std::nullopt;
        auto directory = platform::Directory::create(std::move(*fd));
        if (!directory) return std::nullopt;
        while (true) {
            auto next = directory->next_entry();
            if (!next) return std::nullopt;
            if (!next->has_value()) break;
            auto child = platform::metadata_at(directory->fd(), (*next)->name);
            // Unlike an unreadable folder, a child that has vanished or cannot be examined is
            // merely left out, and so is a link.
            if (!child || child->is_symlink()) continue;
            stack.emplace_back(platform::child_path(current, (*next)->name), *child);
        }
    }
    return total;
}

std::optional<FileIdentity> SystemFs::identity(const std::string& path) {
    auto status = platform::path_metadata(path);
    if (!status) return std::nullopt;
    return FileIdentity{.device = status->device,
                        .inode = status->inode,
                        .mtimeSeconds = status->mtime_seconds,
                        .mtimeNanoseconds = status->mtime_nanoseconds,
                        .size = static_cast<std::uint64_t>(std::max<std::int64_t>(status->size, 0))};
}

bool SystemFs::bundle_writable(const std::string& bundle) { return platform::can_write_and_search(bundle); }

bool SystemFs::parent_writable(const std::string& bundle) {
    const std::optional<std::string> parent = parent_of(bundle);
    return parent && platform::can_write_and_search(*parent);
}

bool SystemFs::bundle_owned_by_user(const std::string& bundle) { return platform::owned_by_current_user(bundle); }

std::optional<std::uint32_t> SystemFs::st_flags(const std::string& bundle) { return platform::file_flags(bundle); }

}  // namespace mvengine::apps
