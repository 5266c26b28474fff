// The duplicate finder over the live file system; see duplicates.h.
#include "search/duplicates.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include "common/checked_arithmetic.h"
#include "platform/directory.h"
#include "platform/held_folders.h"
#include "platform/opens.h"
#include "platform/status.h"
#include "protection/protect.h"
#include "scan/chunked_array.h"

namespace mvengine::duplicates {

namespace {

using blake3_hash::Digest;
using parallel::Fail;

constexpr std::size_t groupIdBytes = 16;
constexpr std::int64_t largestBlockCount = (std::int64_t{1} << 55) - 1;

struct DeviceInode {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const DeviceInode&) const = default;
};

struct DeviceInodeHash {
    std::size_t operator()(const DeviceInode& key) const noexcept {
        return std::hash<std::uint64_t>()(key.device * 0x9E3779B97F4A7C15ull ^ key.inode);
    }
};

// Both the allowed verdict and "protected places lie below" let a walk
// enter a folder; only the first lets a file take part.
bool enterable(const protect::Judgement& judgement) noexcept {
    return !judgement || *judgement == protect::ProtectedClass::ContainsProtected;
}

Identity identity_of(const platform::Stat& status) noexcept {
    return Identity{.device = status.device,
                    .inode = status.inode,
                    .mtime_secs = status.mtime_seconds,
                    .mtime_nanos = status.mtime_nanoseconds,
                    .size = static_cast<std::uint64_t>(std::max<std::int64_t>(status.size, 0))};
}

// The walk's names, copied into blocks that never move, so that a name kept
// is a view that stays valid until `clear`.
class Names {
public:
    std::string_view add(std::string_view name) {
        if (blocks_.empty() || blockBytes - used_ < name.size()) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(blockBytes, name.size())));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::copy(name.begin(), name.end(), at);
        used_ += name.size();
        return {at, name.size()};
    }
    void clear() noexcept {
        blocks_.clear();
        blocks_.shrink_to_fit();
        used_ = 0;
    }

private:
    static constexpr std::size_t blockBytes = 65536;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
};

// A folder waiting on the walk's stack: reached by name from its parent's
// descriptor, which stays open while any of its children wait.
struct Pending {
    std::string path;
    std::shared_ptr<const platform::UniqueFd> parent;
    std::string name;
    platform::Stat status;
};

class Finder {
public:
    Finder(std::string_view home, const Config& config, const Excluded& excluded, std::atomic<bool>& cancel,
           const CloneIds& cloneIds, Observer& observer)
        : deny_(home), config_(config), excluded_(excluded), cancel_(cancel), cloneIds_(cloneIds),
          observer_(observer) {}

    std::expected<Report, DupError> run(std::span<const std::string> roots) {
        if (cancel_.load()) return std::unexpected(DupError{});
        for (const std::string& root : roots) {
            if (!walk_root(root)) return std::unexpected(DupError{});
        }
        if (cancel_.load()) return std::unexpected(DupError{});
        make_nodes();
        if (!hash_passes()) return std::unexpected(DupError{});
        report_.bytes_read = bytesRead_.load();
        report_.complete = report_.omitted_over_cap == 0 && report_.unreadable == 0 &&
                           report_.changed_during_scan == 0 && report_.unreadable_roots == 0;
        return std::move(report_);
    }

private:
    // False once the walk saw the stop flag.
    bool walk_root(const std::string& root) {
        auto status = platform::status_of_final_name(root);
        if (!status || !status->is_directory()) {
            ++report_.unreadable_roots;
            return true;
        }
        if (!enterable(deny_.check(root))) {
            ++report_.skipped_protected;
            return true;
        }
        if (!visited_.insert({status->device, status->inode}).second) return true;
        const auto [parentPath, name] = platform::parent_and_name(root);
        auto parent = platform::open_directory(parentPath);
        if (!parent) {
            ++report_.unreadable_roots;
            return true;
        }
        const platform::Stat rootStatus = *status;
        std::vector<Pending> stack;
        stack.push_back(Pending{.path = root,
                                .parent = std::make_shared<const platform::UniqueFd>(std::move(*parent)),
                                .name = std::string(name),
                                .status = rootStatus});
        while (!stack.empty()) {
            Pending directory = std::move(stack.back());
            stack.pop_back();
            if (cancel_.load()) return false;
            observer_.dir_visited();
            list(directory, rootStatus, stack);
        }
        return true;
    }

    void list(const Pending& directory, const platform::Stat& rootStatus, std::vector<Pending>& stack) {
        auto fd = platform::open_examined_directory_at(directory.parent->get(), directory.name, directory.status);
        if (!fd) {
            ++report_.unreadable;
            return;
        }
        auto stream = platform::Directory::create(std::move(*fd));
        if (!stream) {
            ++report_.unreadable;
            return;
        }
        // The descriptor was proven to be the folder of this status, so the
        // names examined through it were examined in that folder.
        const auto folder = static_cast<std::uint32_t>(listedFolders_.size());
        listedFolders_.push_back(directory.status.identity());
        folderPaths_.push_back(directory.path);
        // Opened once the folder turns out to have subfolders to enter.
        std::shared_ptr<const platform::UniqueFd> self;
        // Resolved once the folder turns out to have subfolders to judge.
        std::optional<protect::CheckedFolder> checked;
        platform::DirectoryEntry entry;
        while (true) {
            auto next = stream->next_entry_into(entry);
            if (!next) {
                ++report_.unreadable;
                return;
            }
            if (!*next) break;
            // A full path is made only where something needs it: the
            // exclusions, a subfolder to enter, and (after the walk) the
            // names whose size another name shares.
            if (excluded_) {
                scratch_.assign(directory.path);
                if (scratch_.empty() || scratch_.back() != '/') scratch_.push_back('/');
                scratch_.append(entry.name);
                if (excluded_(scratch_)) continue;
            }
            platform::Stat status;
            if (entry.status) {
                status = *entry.status;
            } else {
                auto examined = platform::metadata_at(stream->fd(), entry.name);
                if (!examined) {
                    ++report_.unreadable;
                    continue;
                }
                status = *examined;
            }
            if (status.is_regular()) {
                keep_file(folder, entry.name, status);
            } else if (status.is_directory()) {
                if (!platform::on_same_volume(rootStatus, status)) continue;
                if (!checked) checked.emplace(deny_.folder(directory.path, folders_));
                const protect::ListedName seen{.folder = listedFolders_[folder], .flags = status.flags};
                if (!enterable(deny_.check_in(*checked, entry.name, seen, folders_))) {
                    ++report_.skipped_protected;
                    continue;
                }
                if (visited_.contains({status.device, status.inode})) continue;
                if (!self) {
                    auto again = platform::dup_directory_fd(stream->fd());
                    if (!again) {
                        ++report_.unreadable;
                        continue;
                    }
                    self = std::make_shared<const platform::UniqueFd>(std::move(*again));
                }
                visited_.insert({status.device, status.inode});
                stack.push_back(Pending{.path = platform::child_path(directory.path, entry.name),
                                        .parent = self,
                                        .name = entry.name,
                                        .status = status});
            }
        }
        checked.reset();
        folders_.trim();
    }

    void keep_file(std::uint32_t folder, std::string_view name, const platform::Stat& status) {
        ++report_.examined;
        const Identity identity = identity_of(status);
        if (identity.size == 0 || identity.size < config_.min_size) return;
        if (kept_ >= config_.cap) {
            ++report_.omitted_over_cap;
            return;
        }
        ++kept_;
        entries_.push_back(Kept{.identity = identity,
                                .allocated = allocated_of(status.blocks),
                                .link_count = status.nlink,
                                .name = names_.add(name),
                                .folder = folder,
                                .flags = status.flags});
    }

    // Judges the names at `positions` of `entries_` and marks the protected
    // ones in `refused`. They are judged folder by folder, so that each
    // folder is resolved once.
    void judge(std::span<const std::size_t> positions, std::vector<char>& refused) {
        // In listing order, that is folder by folder.
        std::vector<std::size_t> named(positions.begin(), positions.end());
        std::sort(named.begin(), named.end());
        std::optional<protect::CheckedFolder> checked;
        for (std::size_t position : named) {
            const Kept& kept = entries_[position];
            const std::string& folder = folderPaths_[kept.folder];
            if (!checked || checked->path() != folder) {
                checked.reset();
                folders_.trim();
                checked.emplace(deny_.folder(folder, folders_));
            }
            // The walk examined the name in the folder it listed: the deny
            // list need not examine it again when it resolved to that folder.
            const protect::ListedName seen{.folder = listedFolders_[kept.folder], .flags = kept.flags};
            if (deny_.check_in(*checked, kept.name, seen, folders_)) refused[position] = 1;
        }
        checked.reset();
        folders_.trim();
    }

    void make_nodes() {
        // The names by size, in walk order within one size.
        std::vector<std::size_t> order(entries_.size());
        for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const std::uint64_t sizeA = entries_[a].identity.size;
            const std::uint64_t sizeB = entries_[b].identity.size;
            return sizeA != sizeB ? sizeA < sizeB : a < b;
        });
        // Runs of one size; only sizes shared by several names are judged.
        std::vector<std::pair<std::size_t, std::size_t>> shared;
        std::vector<std::size_t> candidates;
        // At most every name, and never regrown on the way.
        candidates.reserve(order.size());
        for (std::size_t begin = 0; begin < order.size();) {
            std::size_t end = begin + 1;
            while (end < order.size() && entries_[order[end]].identity.size == entries_[order[begin]].identity.size) {
                ++end;
            }
            if (end - begin >= 2) {
                shared.emplace_back(begin, end);
                candidates.insert(candidates.end(), order.begin() + static_cast<std::ptrdiff_t>(begin),
                                  order.begin() + static_cast<std::ptrdiff_t>(end));
            }
            begin = end;
        }
        std::vector<char> refused(entries_.size(), 0);
        judge(candidates, refused);
        nodes_.reserve(candidates.size());

        // Reused from one size to the next.
        std::vector<Entry> entries;
        std::vector<Node> sized;
        for (const auto& [begin, end] : shared) {
            entries.clear();
            sized.clear();
            for (std::size_t slot = begin; slot < end; ++slot) {
                const std::size_t position = order[slot];
                if (refused[position]) {
                    ++report_.skipped_protected;
                    continue;
                }
                const Kept& kept = entries_[position];
                entries.push_back(Entry{.path = platform::child_path(folderPaths_[kept.folder], kept.name),
                                        .identity = kept.identity,
                                        .allocated = kept.allocated,
                                        .link_count = kept.link_count});
            }
            if (entries.size() < 2) continue;
            std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                if (a.identity.device != b.identity.device) return a.identity.device < b.identity.device;
                if (a.identity.inode != b.identity.inode) return a.identity.inode < b.identity.inode;
                return compare_paths(a.path, b.path) < 0;
            });
            for (Entry& entry : entries) {
                if (!sized.empty() && sized.back().identity.device == entry.identity.device &&
                    sized.back().identity.inode == entry.identity.inode) {
                    if (compare_paths(sized.back().names.back(), entry.path) != 0) {
                        sized.back().names.push_back(std::move(entry.path));
                    }
                    continue;
                }
                // Not `.names = {...}`: a list's elements are copied, and
                // the path would be allocated twice.
                Node& node = sized.emplace_back();
                node.names.push_back(std::move(entry.path));
                node.identity = entry.identity;
                node.allocated = entry.allocated;
                node.link_count = entry.link_count;
            }
            std::sort(sized.begin(), sized.end(),
                      [](const Node& a, const Node& b) { return compare_paths(a.names[0], b.names[0]) < 0; });
            if (sized.size() < 2) continue;
            std::move(sized.begin(), sized.end(), std::back_inserter(nodes_));
        }
        entries_.clear();
        names_.clear();
        listedFolders_.clear();
        listedFolders_.shrink_to_fit();
        folderPaths_.clear();
        folderPaths_.shrink_to_fit();
    }

    // Runs `job` over the nodes at `positions` (ascending); counts the
    // failures and answers the successes by position.
    template <class Value, class Job>
    std::vector<std::optional<Value>> pass(std::span<const std::size_t> positions, const Job& job) {
        // The files are handed out folder by folder, so that each worker's
        // files in a row mostly lie in the folder it opened last.
        std::vector<std::size_t> order(positions.size());
        std::vector<std::string_view> folders(positions.size());
        for (std::size_t index = 0; index < order.size(); ++index) {
            order[index] = index;
            folders[index] = platform::parent_and_name(nodes_[positions[index]].names[0]).first;
        }
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return folders[a] != folders[b] ? folders[a] < folders[b] : a < b;
        });
        std::vector<parallel::HashItem> items;
        items.reserve(order.size());
        for (std::size_t index : order) {
            const Node& node = nodes_[positions[index]];
            items.push_back(parallel::HashItem{.path = node.names[0], .identity = node.identity});
        }
        const parallel::ReadContext context{.stop = cancel_, .observer = observer_, .bytes_read = bytesRead_};
        const std::size_t workers = static_cast<std::size_t>(config_.workers);
        const auto openers = std::make_unique<parallel::FolderOpener[]>(std::max<std::size_t>(workers, 1));
        auto slots = parallel::parallel<parallel::HashItem, std::expected<Value, Fail>>(
            std::span<const parallel::HashItem>(items), workers, cancel_,
            [&](const parallel::HashItem& item, std::size_t worker) { return job(item, context, &openers[worker]); });
        std::vector<std::optional<Value>> values(slots.size());
        for (std::size_t slot = 0; slot < slots.size(); ++slot) {
            const std::size_t index = order[slot];
            if (!slots[slot]) continue;
            if (*slots[slot]) {
                values[index] = std::move(**slots[slot]);
                continue;
            }
            switch (slots[slot]->error()) {
                case Fail::Unreadable: ++report_.unreadable; break;
                case Fail::Changed: ++report_.changed_during_scan; break;
                case Fail::Stopped: break;
            }
        }
        return values;
    }

    // Splits `group` by the value each of its nodes got; parts of one node
    // are dropped.
    template <class Value>
    static void split(const std::vector<std::size_t>& group, const std::map<std::size_t, Value>& values,
                      std::vector<std::pair<Value, std::vector<std::size_t>>>& into) {
        std::map<Value, std::vector<std::size_t>> parts;
        for (std::size_t position : group) {
            const auto found = values.find(position);
            if (found != values.end()) parts[found->second].push_back(position);
        }
        for (auto& [value, members] : parts) {
            if (members.size() >= 2) into.emplace_back(value, std::move(members));
        }
    }

    bool hash_passes() {
        const std::uint64_t prefix = config_.prefix;
        std::vector<std::size_t> all(nodes_.size());
        for (std::size_t index = 0; index < all.size(); ++index) all[index] = index;

        // Head and tail.
        auto first = pass<parallel::HeadTail>(all, [&](const parallel::HashItem& item, const auto& context, auto* opener) {
            return parallel::head_tail_job(item, prefix, context, opener);
        });
        std::map<std::pair<std::uint64_t, Digest>, std::vector<std::size_t>> byFingerprint;
        for (std::size_t position = 0; position < first.size(); ++position) {
            if (first[position]) {
                byFingerprint[{nodes_[position].identity.size, first[position]->fingerprint}].push_back(position);
            }
        }
        if (cancel_.load()) return false;
        std::vector<std::pair<Digest, std::vector<std::size_t>>> finals;
        std::vector<std::vector<std::size_t>> open;
        for (auto& [key, members] : byFingerprint) {
            if (members.size() < 2) continue;
            if (first[members.front()]->whole) {
                finals.emplace_back(key.second, std::move(members));
            } else {
                open.push_back(std::move(members));
            }
        }

        // Samples, for large files only.
        if (config_.samples != 0) {
            const std::uint64_t threshold =
                checked::saturating_multiply(checked::saturating_multiply(4, config_.samples), prefix);
            std::vector<std::vector<std::size_t>> sampled;
            std::vector<std::vector<std::size_t>> below;
            for (auto& members : open) {
                (nodes_[members.front()].identity.size >= threshold ? sampled : below).push_back(std::move(members));
            }
            if (!sampled.empty()) {
                std::vector<std::size_t> positions;
                for (const auto& members : sampled) positions.insert(positions.end(), members.begin(), members.end());
                std::sort(positions.begin(), positions.end());
                const std::uint64_t samples = config_.samples;
                auto values = pass<Digest>(positions, [&](const parallel::HashItem& item, const auto& context, auto* opener) {
                    return parallel::sample_job(item, prefix, samples, context, opener);
                });
                if (cancel_.load()) return false;
                std::map<std::size_t, Digest> byPosition;
                for (std::size_t index = 0; index < positions.size(); ++index) {
                    if (values[index]) byPosition.emplace(positions[index], *values[index]);
                }
                std::vector<std::pair<Digest, std::vector<std::size_t>>> parts;
                for (const auto& members : sampled) split(members, byPosition, parts);
                for (auto& part : parts) below.push_back(std::move(part.second));
            }
            open = std::move(below);
        }

        // Whole content.
        if (!open.empty()) {
            std::vector<std::size_t> positions;
            for (const auto& members : open) positions.insert(positions.end(), members.begin(), members.end());
            std::sort(positions.begin(), positions.end());
            const std::uint64_t chunk = config_.chunk;
            auto values = pass<Digest>(positions, [&](const parallel::HashItem& item, const auto& context, auto* opener) {
                return parallel::full_job(item, chunk, context, opener);
            });
            if (cancel_.load()) return false;
            std::map<std::size_t, Digest> byPosition;
            for (std::size_t index = 0; index < positions.size(); ++index) {
                if (values[index]) byPosition.emplace(positions[index], *values[index]);
            }
            for (const auto& members : open) split(members, byPosition, finals);
        }

        report_.groups.reserve(finals.size());
        for (const auto& [content, positions] : finals) {
            report_.groups.push_back(build_group(content, positions, nodes_, cloneIds_));
        }
        sort_groups(report_.groups);
        return true;
    }

    protect::DenyList deny_;
    // The folders the deny list's resolutions pass through, held for the
    // walk and the checks after it.
    platform::HeldFolders folders_{16};
    const Config& config_;
    const Excluded& excluded_;
    std::atomic<bool>& cancel_;
    const CloneIds& cloneIds_;
    Observer& observer_;

    Report report_;
    std::unordered_set<DeviceInode, DeviceInodeHash> visited_;
    // Every name kept by the walk, in walk order: its facts, where the walk
    // examined it, and its name as kept in `names_` (most names never need a
    // path of their own, so none is made while walking).
    struct Kept {
        Identity identity;
        std::uint64_t allocated = 0;
        std::uint64_t link_count = 0;
        std::string_view name;
        std::uint32_t folder = 0;  // in `listedFolders_` and `folderPaths_`
        std::uint32_t flags = 0;   // of the name's status
    };
    // In blocks that never move: a walk that keeps many names copies none
    // of them as it grows and touches each page of its memory once.
    aggregate::ChunkedArray<Kept, 4096> entries_;
    Names names_;
    // The identity and path of every folder the walk listed, in listing order.
    std::vector<platform::ObjectIdentity> listedFolders_;
    std::vector<std::string> folderPaths_;
    // Reused for the paths the exclusions are asked about.
    std::string scratch_;
    std::uint64_t kept_ = 0;
    std::vector<Node> nodes_;
    std::atomic<std::uint64_t> bytesRead_{0};
};

}  // namespace

std::strong_ordering compare_paths(std::string_view a, std::string_view b) noexcept {
    // Component by component is byte order with the separator below every
    // other byte (names hold no separator, and strict paths no empty name).
    const auto rank = [](char c) { return c == '/' ? 0u : static_cast<unsigned>(static_cast<unsigned char>(c)) + 1; };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t index = 0; index < common; ++index) {
        if (a[index] != b[index]) return rank(a[index]) <=> rank(b[index]);
    }
    return a.size() <=> b.size();
}

std::uint64_t allocated_of(std::int64_t blocks) noexcept {
    if (blocks <= 0) return 0;
    if (blocks > largestBlockCount) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(blocks) * 512;
}

Group build_group(const Digest& content, std::span<const std::size_t> positions, std::span<const Node> nodes,
                  const CloneIds& cloneIds) {
    std::vector<FileCopy> copies;
    copies.reserve(positions.size());
    for (std::size_t position : positions) {
        const Node& node = nodes[position];
        copies.push_back(FileCopy{.clone_id = cloneIds.clone_id(node.names[0]),
                                  .names = node.names,
                                  .identity = node.identity,
                                  .allocated = node.allocated,
                                  .link_count = node.link_count,
                                  .has_links_outside_scan = node.link_count > node.names.size(),
                                  .shares_data_with_kept = false,
                                  .kept = false});
    }
    return finish_group(content, std::move(copies));
}

Group finish_group(const Digest& content, std::vector<FileCopy> copies) {
    std::stable_sort(copies.begin(), copies.end(), [](const FileCopy& a, const FileCopy& b) {
        if (a.identity.mtime_secs != b.identity.mtime_secs) return a.identity.mtime_secs < b.identity.mtime_secs;
        if (a.identity.mtime_nanos != b.identity.mtime_nanos) return a.identity.mtime_nanos < b.identity.mtime_nanos;
        return compare_paths(a.names.front(), b.names.front()) < 0;
    });
    Group group;
    if (!copies.empty()) {
        copies.front().kept = true;
        const std::optional<std::uint64_t> keeperClone = copies.front().clone_id;
        // Clones of one another free their shared blocks once: contributors
        // are keyed by clone id, or by their own place when they have none.
        std::map<std::pair<bool, std::uint64_t>, std::uint64_t> contributions;
        for (std::size_t index = 1; index < copies.size(); ++index) {
            FileCopy& copy = copies[index];
            copy.shares_data_with_kept = copy.clone_id && keeperClone && *copy.clone_id == *keeperClone;
            if (copy.shares_data_with_kept || copy.has_links_outside_scan) continue;
            const auto key = copy.clone_id ? std::pair(true, *copy.clone_id) : std::pair(false, std::uint64_t{index});
            std::uint64_t& largest = contributions[key];
            largest = std::max(largest, copy.allocated);
        }
        for (const auto& [key, bytes] : contributions) {
            group.redundant_allocated_bytes = checked::saturating_add(group.redundant_allocated_bytes, bytes);
        }
        group.allocated_bytes = copies.front().allocated;
    }
    group.id = hex(std::span(content.data(), groupIdBytes));
    group.copies = std::move(copies);
    return group;
}

void sort_groups(std::vector<Group>& groups) {
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.redundant_allocated_bytes != b.redundant_allocated_bytes) {
            return a.redundant_allocated_bytes > b.redundant_allocated_bytes;
        }
        return a.id < b.id;
    });
}

std::expected<Report, DupError> find_excluding(std::span<const std::string> roots, std::string_view home,
                                               const Config& config, const Excluded& excluded,
                                               std::atomic<bool>& cancel, const CloneIds& cloneIds,
                                               Observer& observer) {
    return Finder(home, config, excluded, cancel, cloneIds, observer).run(roots);
}

}  // namespace mvengine::duplicates
