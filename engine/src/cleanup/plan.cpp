// Plan building and the plan-related interface functions; see plan.h.
#include "cleanup/plan.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>

#include "MVEngine/CleanupPlans.h"
#include "common/checked_arithmetic.h"
#include "common/path_fold.h"
#include "platform/held_folders.h"
#include "platform/opens.h"
#include "platform/status.h"

namespace mvengine {

std::uint32_t cleanupPlanItemLimit() noexcept {
    return plan::planItemLimit;
}

std::uint32_t outcomeContractVersion() noexcept {
    return plan::outcomeVocabularyVersion;
}

ResultKind cleanupResultKind(const CleanupResult& result) noexcept {
    const auto& items = result.items;
    // A run that moved nothing because it never got to any item, or that a
    // stop (the caller's or a timed-out item's) cut short, is stopped even
    // where earlier items did move.
    if (items.empty()) return ResultKind::Stopped;
    const auto cancelled = [](const ItemResult& item) {
        return std::holds_alternative<ItemOutcomeCancelled>(item.outcome);
    };
    if (std::ranges::any_of(items, cancelled)) return ResultKind::Stopped;
    const auto trashed = [](const ItemResult& item) {
        return std::holds_alternative<ItemOutcomeTrashed>(item.outcome);
    };
    return std::ranges::all_of(items, trashed) ? ResultKind::Success : ResultKind::Partial;
}

}  // namespace mvengine

namespace mvengine::plan {

using path_fold::split_components;

ContentsAllowance allowance_for(const rules::CleaningRule& rule) {
    return rule.holds_build_products() ? ContentsAllowance::ApplicationBundles : ContentsAllowance::Nothing;
}

std::optional<std::string> real_path(std::string_view path) {
    platform::HeldFolders folders;
    return real_path(path, folders);
}

std::optional<std::string> real_path(std::string_view path, platform::HeldFolders& folders) {
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> components;
    for (std::string_view component : split_components(path)) {
        if (component == "..") return std::nullopt;
        if (component != ".") components.push_back(component);
    }
    if (components.empty()) return std::nullopt;
    std::string parent = "/";
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        parent = platform::child_path(parent, components[index]);
    }
    const std::optional<std::string> resolvedParent = protect::resolve(parent, folders);
    if (!resolvedParent) return std::nullopt;
    return platform::child_path(*resolvedParent, components.back());
}

std::vector<std::string> comps_of(std::string_view path) {
    return protect::folded(path);
}

namespace {

constexpr std::int64_t saturatingBlocks = std::int64_t{1} << 55;

// The allocated bytes of a status: its 512-byte blocks, held at the largest
// value from 2^55 blocks on.
std::uint64_t allocated_bytes_of(const platform::Stat& status) {
    if (status.blocks <= 0) return 0;
    if (status.blocks >= saturatingBlocks) return checked::largest;
    return static_cast<std::uint64_t>(status.blocks) * 512;
}

std::vector<std::string> exact_components(std::string_view path) {
    std::vector<std::string> components;
    for (std::string_view component : split_components(path)) components.emplace_back(component);
    return components;
}

bool has_prefix(const std::vector<std::string>& components, const std::vector<std::string>& prefix) {
    return protect::starts_with(components, prefix);
}

// A resolved location: a scan root or an exclusion.
struct Location {
    std::string path;
    std::vector<std::string> exact;
    std::vector<std::string> folded;
};

std::vector<Location> resolve_all(const std::vector<std::string>& paths) {
    std::vector<Location> locations;
    for (const std::string& path : paths) {
        std::optional<std::string> resolved = protect::resolve(path);
        if (!resolved) continue;
        Location location{std::move(*resolved), {}, {}};
        location.exact = exact_components(location.path);
        location.folded = comps_of(location.path);
        locations.push_back(std::move(location));
    }
    return locations;
}

// An item kept so far.
struct Kept {
    std::string path;
    std::string root;
    std::vector<std::string> rule_ids;
    platform::Stat status;
    std::uint64_t allocatedBytes = 0;
    // The components of its real path: as they are, for rebuilding a path,
    // and folded, for comparisons.
    std::vector<std::string> exact;
    std::vector<std::string> folded;
    // Its other names, each checked as the path was.
    std::vector<PlanLink> links;
};

// A resolved member of a duplicate group.
struct Member {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::vector<std::string> exact;
    std::vector<std::string> folded;
};

// Whether the object at `exact` lies at or inside `container`, whose folded
// components are a leading part of `folded`. Folding takes names that differ
// only in case alike, which on most Linux file systems are different
// objects; so unless the spelling matches exactly, the folder that the
// object's path passes through at the container's depth must be the
// container itself. When that cannot be read, the object counts as inside:
// the answer only ever refuses more.
bool lies_within(const std::vector<std::string>& exact, const Kept& container) {
    if (has_prefix(exact, container.exact)) return true;
    if (exact.size() < container.exact.size()) return true;
    std::string path = "/";
    for (std::size_t index = 0; index < container.exact.size(); ++index) {
        path = platform::child_path(path, exact[index]);
    }
    auto status = platform::status_of_final_name(path);
    if (!status) return true;
    return status->device == container.status.device && status->inode == container.status.inode;
}

struct DeviceInode {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const DeviceInode&) const = default;
};

struct DeviceInodeHash {
    std::size_t operator()(const DeviceInode& key) const noexcept {
        return std::hash<std::uint64_t>{}(key.device) ^
               (std::hash<std::uint64_t>{}(key.inode) * 0x9e3779b97f4a7c15ULL);
    }
};

class PlanBuilder {
public:
    explicit PlanBuilder(const PlanScope& scope)
        : scope_(scope), roots_(resolve_all(scope.roots)), exclusions_(resolve_all(scope.exclusions)) {}

    void consider(const Candidate& candidate);
    void merge_rule_ids();
    void drop_descendants();
    void keep_a_copy_of_every_group();
    std::expected<BuiltPlan, EngineError> total();

private:
    // A proposed name resolved, inside a root, allowed, and read.
    struct Placed {
        std::string real;
        const Location* root = nullptr;
        platform::Stat status;
        std::vector<std::string> exact;
        std::vector<std::string> folded;
    };
    // Why a proposed name was refused.
    struct Refusal {
        DropReason reason{};
        std::optional<protect::ProtectedClass> deniedClass;
    };

    std::expected<Placed, Refusal> place(const std::string& path);
    // The candidate's other names, each placed and still naming `item`'s
    // object; the first refusal refuses them all.
    std::expected<std::vector<PlanLink>, Refusal> place_links(const Candidate& candidate, const Placed& item);
    void drop(const std::string& path, DropReason reason,
              std::optional<protect::ProtectedClass> deniedClass = {},
              std::optional<std::string> coveredBy = {}) {
        plan_.dropped.push_back({path, reason, deniedClass, std::move(coveredBy)});
    }
    const Location* root_of(const std::vector<std::string>& exact) const;
    std::optional<Member> resolve_member(const std::string& path) const;

    const PlanScope& scope_;
    std::vector<Location> roots_;
    std::vector<Location> exclusions_;
    std::vector<Kept> kept_;
    std::unordered_map<DeviceInode, std::size_t, DeviceInodeHash> keptByIdentity_;
    // The folders the candidates' paths pass through, examined again for
    // every candidate.
    platform::HeldFolders folders_;
    BuiltPlan plan_;
};

const Location* PlanBuilder::root_of(const std::vector<std::string>& exact) const {
    // Which root holds an item is decided on the spelling as it is: folding
    // would take a sibling that differs only in case for a folder inside the
    // root, and so act outside what the user chose to scan.
    const Location* best = nullptr;
    for (const Location& root : roots_) {
        if (!has_prefix(exact, root.exact)) continue;
        if (best == nullptr || root.exact.size() > best->exact.size()) best = &root;
    }
    return best;
}

std::expected<PlanBuilder::Placed, PlanBuilder::Refusal> PlanBuilder::place(const std::string& path) {
    const std::optional<std::string> real = real_path(path, folders_);
    if (!real) return std::unexpected(Refusal{DropReason::Unresolvable, std::nullopt});
    std::vector<std::string> exact = exact_components(*real);
    std::vector<std::string> folded = comps_of(*real);

    const Location* root = root_of(exact);
    if (root == nullptr) return std::unexpected(Refusal{DropReason::OutsideRoots, std::nullopt});
    if (exact == root->exact) return std::unexpected(Refusal{DropReason::IsRoot, std::nullopt});

    // A real path spelled as proposed gets the same answer twice.
    const std::array<const std::string*, 2> spellings = {&path, &*real};
    for (const std::string* spelling : std::span(spellings.data(), *real == path ? 1 : 2)) {
        if (const protect::Judgement refused = scope_.denyList.check(*spelling, folders_)) {
            return std::unexpected(Refusal{DropReason::Denied, refused});
        }
    }

    for (const Location& exclusion : exclusions_) {
        if (has_prefix(folded, exclusion.folded))
            return std::unexpected(Refusal{DropReason::InsideExclusion, {}});
        if (has_prefix(exclusion.folded, folded))
            return std::unexpected(Refusal{DropReason::ContainsExclusion, {}});
    }

    auto status = folders_.status_of_final_name(*real);
    if (!status) return std::unexpected(Refusal{DropReason::Vanished, std::nullopt});
    return Placed{*real, root, *status, std::move(exact), std::move(folded)};
}

std::expected<std::vector<PlanLink>, PlanBuilder::Refusal> PlanBuilder::place_links(
    const Candidate& candidate, const Placed& item) {
    std::vector<PlanLink> links;
    std::vector<std::vector<std::string>> seen = {item.exact};
    for (const std::string& link : candidate.links) {
        auto placed = place(link);
        if (!placed) return std::unexpected(placed.error());
        // A name given twice, or the path itself again, is one name.
        if (std::find(seen.begin(), seen.end(), placed->exact) != seen.end()) continue;
        if (placed->status.device != item.status.device || placed->status.inode != item.status.inode) {
            return std::unexpected(Refusal{DropReason::Changed, std::nullopt});
        }
        seen.push_back(std::move(placed->exact));
        links.push_back(PlanLink{link, placed->root->path});
    }
    return links;
}

void PlanBuilder::consider(const Candidate& candidate) {
    // No descriptor handed out below outlives this candidate.
    folders_.trim();
    auto placed = place(candidate.path);
    if (!placed) return drop(candidate.path, placed.error().reason, placed.error().deniedClass);
    const std::string& real = placed->real;
    const platform::Stat& status = placed->status;
    const bool folder = status.is_directory();

    if (const std::optional<FileIdentity>& recorded = candidate.identity) {
        const bool same = recorded->device == status.device && recorded->inode == status.inode &&
                          recorded->mtimeSeconds == status.mtime_seconds &&
                          recorded->mtimeNanoseconds == status.mtime_nanoseconds &&
                          (folder || recorded->size == static_cast<std::uint64_t>(status.size));
        if (!same) return drop(candidate.path, DropReason::Changed);
    }

    std::uint64_t bytes = 0;
    if (candidate.allocatedBytes) {
        bytes = *candidate.allocatedBytes;
    } else if (folder) {
        return drop(candidate.path, DropReason::SizeUnknown);
    } else {
        bytes = allocated_bytes_of(status);
    }

    // The folder is one item only when nothing inside it is protected.
    if (folder) {
        static constexpr std::array<protect::ProtectedClass, 1> bundles = {
            protect::ProtectedClass::ApplicationBundle};
        const std::span<const protect::ProtectedClass> tolerated =
            candidate.contents == ContentsAllowance::ApplicationBundles
                ? std::span<const protect::ProtectedClass>(bundles)
                : std::span<const protect::ProtectedClass>();
        if (const protect::Judgement refused = scope_.denyList.check_contents_allowing(real, tolerated)) {
            return drop(candidate.path, DropReason::Denied, refused);
        }
    }

    auto links = place_links(candidate, *placed);
    if (!links) return drop(candidate.path, links.error().reason, links.error().deniedClass);

    const DeviceInode identity{status.device, status.inode};
    if (const auto found = keptByIdentity_.find(identity); found != keptByIdentity_.end()) {
        Kept& other = kept_[found->second];
        other.rule_ids.push_back(candidate.rule_id);
        if (candidate.path != other.path)
            drop(candidate.path, DropReason::HardLink, std::nullopt, other.path);
        return;
    }
    keptByIdentity_.emplace(identity, kept_.size());
    kept_.push_back(Kept{candidate.path,
                         placed->root->path,
                         {candidate.rule_id},
                         status,
                         bytes,
                         std::move(placed->exact),
                         std::move(placed->folded),
                         std::move(*links)});
}

void PlanBuilder::merge_rule_ids() {
    for (Kept& item : kept_) {
        std::sort(item.rule_ids.begin(), item.rule_ids.end());
        item.rule_ids.erase(std::unique(item.rule_ids.begin(), item.rule_ids.end()), item.rule_ids.end());
    }
}

void PlanBuilder::drop_descendants() {
    std::stable_sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
        return std::lexicographical_compare(a.folded.begin(), a.folded.end(), b.folded.begin(),
                                            b.folded.end());
    });
    // After sorting, every item whose folded components begin with another's
    // follows it directly or after others that do too; the chain of kept
    // items whose components lead the current item's is a stack. Names that
    // fold alike but are different objects are both kept, so the stack may
    // hold more than one possible container.
    std::vector<Kept> result;
    std::vector<std::size_t> chain;
    for (Kept& item : kept_) {
        while (!chain.empty() && !has_prefix(item.folded, result[chain.back()].folded)) chain.pop_back();
        const auto container = std::find_if(chain.begin(), chain.end(), [&](std::size_t index) {
            return lies_within(item.exact, result[index]);
        });
        if (container != chain.end()) {
            drop(item.path, DropReason::Ancestor, std::nullopt, result[*container].path);
            continue;
        }
        chain.push_back(result.size());
        result.push_back(std::move(item));
    }
    kept_ = std::move(result);
}

std::optional<Member> PlanBuilder::resolve_member(const std::string& path) const {
    const std::optional<std::string> real = real_path(path);
    if (!real) return std::nullopt;
    auto status = platform::status_of_final_name(*real);
    if (!status) return std::nullopt;
    return Member{status->device, status->inode, exact_components(*real), comps_of(*real)};
}

void PlanBuilder::keep_a_copy_of_every_group() {
    std::vector<const DuplicateGroup*> groups;
    for (const DuplicateGroup& group : scope_.duplicateGroups) groups.push_back(&group);
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup* a, const DuplicateGroup* b) {
        return a->groupId < b->groupId;
    });

    std::vector<bool> emptied(kept_.size(), false);
    for (const DuplicateGroup* group : groups) {
        std::vector<Member> members;
        for (const std::string& path : group->memberPaths) {
            if (std::optional<Member> member = resolve_member(path)) members.push_back(std::move(*member));
        }
        if (members.empty()) continue;

        // The kept items (not yet dropped for another group) that cover each
        // member: the member lies at or inside one, or is one by identity.
        std::vector<std::size_t> covering;
        bool everyMemberCovered = true;
        for (const Member& member : members) {
            bool covered = false;
            for (std::size_t index = 0; index < kept_.size(); ++index) {
                if (emptied[index]) continue;
                const Kept& item = kept_[index];
                const bool sameObject =
                    item.status.device == member.device && item.status.inode == member.inode;
                const bool inside = has_prefix(member.folded, item.folded) && lies_within(member.exact, item);
                if (!sameObject && !inside) continue;
                covered = true;
                covering.push_back(index);
            }
            if (!covered) {
                everyMemberCovered = false;
                break;
            }
        }
        if (!everyMemberCovered) continue;
        std::sort(covering.begin(), covering.end());
        covering.erase(std::unique(covering.begin(), covering.end()), covering.end());
        for (std::size_t index : covering) {
            emptied[index] = true;
            drop(kept_[index].path, DropReason::GroupEmptied, std::nullopt, group->groupId);
        }
    }

    std::vector<Kept> remaining;
    for (std::size_t index = 0; index < kept_.size(); ++index) {
        if (!emptied[index]) remaining.push_back(std::move(kept_[index]));
    }
    kept_ = std::move(remaining);
}

std::expected<BuiltPlan, EngineError> PlanBuilder::total() {
    std::uint64_t total = 0;
    for (Kept& item : kept_) {
        const std::optional<std::uint64_t> sum = checked::add(total, item.allocatedBytes);
        if (!sum) {
            if (!scope_.byteBudget) return std::unexpected(EngineError::ByteOverflow);
            drop(item.path, DropReason::OverBudget);
            continue;
        }
        if (scope_.byteBudget && *sum > *scope_.byteBudget) {
            drop(item.path, DropReason::OverBudget);
            continue;
        }
        total = *sum;
        plan_.entries.push_back(PlanEntry{
            .path = std::move(item.path),
            .root = std::move(item.root),
            .rule_ids = std::move(item.rule_ids),
            .device = item.status.device,
            .inode = item.status.inode,
            .mtimeSeconds = item.status.mtime_seconds,
            .mtimeNanoseconds = item.status.mtime_nanoseconds,
            .size = static_cast<std::uint64_t>(std::max<std::int64_t>(item.status.size, 0)),
            .allocatedBytes = item.allocatedBytes,
            .folder = item.status.is_directory(),
            .links = std::move(item.links),
            .linkCount = item.status.nlink,
        });
    }
    plan_.totalBytes = total;
    return std::move(plan_);
}

}  // namespace

std::expected<BuiltPlan, EngineError> build_plan(const PlanScope& scope, std::vector<Candidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (rules::path_order_less(a.path, b.path)) return true;
        if (rules::path_order_less(b.path, a.path)) return false;
        return a.rule_id < b.rule_id;
    });
    PlanBuilder builder(scope);
    for (const Candidate& candidate : candidates) builder.consider(candidate);
    builder.merge_rule_ids();
    builder.drop_descendants();
    builder.keep_a_copy_of_every_group();
    return builder.total();
}

}  // namespace mvengine::plan
