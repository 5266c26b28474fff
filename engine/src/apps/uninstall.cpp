// The uninstall plan's gates, its related items and the re-check.
#include "apps/uninstall.h"

#include <algorithm>
#include <limits>

#include "cleanup/uninstall_execution.h"
#include "common/path_fold.h"
#include "common/uuid.h"
#include "platform/status.h"
#include "protection/protect.h"
#include "rules/rules.h"

namespace mvengine::uninstall {

namespace {

using leftovers::AppInventory;
using leftovers::AppLocation;
using leftovers::InstalledApp;

// Lower case on purpose: it is compared with an identifier that has already been folded.
constexpr std::string_view appleIdPrefix = "com.apple.";
// Serves both to find the folder in the home listing, byte for byte, and to build its path, so the
// folder tested and the folder used have the same name. A folder spelled "library" does not count.
constexpr std::string_view libraryName = "Library";

// Subtracts from the maximum instead of adding first, so the test itself cannot wrap. With total
// at max - 5 and more at 10, total exceeds max - 10 and the result is max. Once a sum has reached
// max it stays there through further additions.
std::uint64_t saturating_add(std::uint64_t total, std::uint64_t more) {
    return total > std::numeric_limits<std::uint64_t>::max() - more ? std::numeric_limits<std::uint64_t>::max()
                                                                     : total + more;
}

// The path's pieces exactly as written: what finds a bundle and what the
// roots test compares, since two names that differ only in case are two
// objects here.
std::vector<std::string> exact_pieces(std::string_view path) {
    std::vector<std::string> pieces;
    // Each piece is copied into a string of its own, so the result stays valid after the text
    // behind `path` is gone.
    for (const std::string_view piece : path_fold::split_components(path)) pieces.emplace_back(piece);
    return pieces;
}

// Compares text only and never asks the file system: two spellings that reach one object through a
// link are different paths here.
bool same_pieces(std::string_view a, std::string_view b) {
    return path_fold::split_components(a) == path_fold::split_components(b);
}

// Takes the identity the plan builder recorded, without reading the disk again. The values are
// passed by position, so their order must follow the field order of FileIdentity; a swap between
// fields of compatible types would still compile.
FileIdentity identity_of(const plan::PlanEntry& entry) {
    return FileIdentity{entry.device, entry.inode, entry.mtimeSeconds, entry.mtimeNanoseconds, entry.size};
}

// The locations where a plain display name is enough evidence of ownership. In the others
// collect_related accepts an item by its identifier or not at all.
bool named_only_by_name(LeftoverLocation location) {
    return location == LeftoverLocation::ApplicationSupport || location == LeftoverLocation::Caches ||
           location == LeftoverLocation::Logs;
}

// Gates 1 and 2: the application the path names, found by exact pieces.
std::expected<const InstalledApp*, UninstallBlock> find_target(const AppInventory& inventory,
                                                               const std::string& bundlePath) {
    // One unreadable application is enough to refuse. Later steps decide whose data an item is by
    // the absence of other installs, and that conclusion needs a full list. This is tested before
    // the path, so an incomplete inventory is reported even when the path is wrong as well.
    if (inventory.unreadable != 0 || inventory.apps.empty()) return std::unexpected(UninstallBlock::InventoryIncomplete);
    if (!bundlePath.starts_with('/')) return std::unexpected(UninstallBlock::NotInstalled);
    const auto found = std::find_if(inventory.apps.begin(), inventory.apps.end(),
                                    [&](const InstalledApp& app) { return same_pieces(app.path, bundlePath); });
    if (found == inventory.apps.end()) return std::unexpected(UninstallBlock::NotInstalled);
    // The pointer refers into `inventory.apps`, so the inventory must stay alive and unchanged for
    // as long as the target is used.
    return &*found;
}

// Gates 4 to 8: who the application is and whether it runs.
std::optional<UninstallBlock> identity_gates(const InstalledApp& target, std::string_view f, std::string_view n,
                                             const std::optional<std::vector<RunningApp>>& running) {
    // `f` and `n` must arrive folded, since only the other side of each comparison is folded here.
    // The order of the tests decides which block the user sees when several apply.
    if (leftovers::related(f, protect::fold(leftovers::ownBundleId))) return UninstallBlock::OwnApp;
    // The prefix is 10 characters long and ends in a dot, so "com.apple.notes" is blocked while
    // "com.applesauce.notes" is not.
    if (f.size() >= 10 && f.starts_with(appleIdPrefix)) return UninstallBlock::AppleApp;
    if (target.location == AppLocation::System) return UninstallBlock::SystemApp;
    // No list means that what runs could not be found out, which refuses. An empty list is an
    // answer and passes.
    if (!running) return UninstallBlock::RunningUnknown;
    for (const RunningApp& app : *running) {
        // Either match blocks: a running application with the same folded name is enough, even
        // when its identifier has nothing in common with the target's.
        if (leftovers::related(protect::fold(app.bundle_id), f) || protect::fold(app.name) == n) {
            return UninstallBlock::Running;
        }
    }
    return std::nullopt;
}

// Gate 10: the real path lies below one of the application folders that are
// not system folders, compared byte for byte.
bool inside_roots(const std::vector<AppRoot>& roots, const std::vector<std::string>& real) {
    for (const AppRoot& root : roots) {
        if (root.location == AppLocation::System) continue;
        // The root is resolved as well, because the bundle's path already is; comparing a root as
        // configured with a real path would miss a root that is spelled through a link. A root
        // that does not resolve admits nothing, and without a matching root the answer is a
        // refusal.
        const std::optional<std::string> resolved = protect::resolve(root.path);
        if (resolved && is_prefix(exact_pieces(*resolved), real)) return true;
    }
    return false;
}

// Gate 11: the real path lies inside an exclusion or holds one. Folded: an
// exclusion spelled in another case refuses rather than lets through.
bool excluded(const std::vector<std::string>& exclusions, const std::string& real) {
    const std::vector<std::string> folded = protect::folded(real);
    for (const std::string& exclusion : exclusions) {
        const std::optional<std::string> resolved = protect::resolve(exclusion);
        if (!resolved) continue;
        const std::vector<std::string> pieces = protect::folded(*resolved);
        // Both directions matter. An exclusion of "/data/apps" covers "/data/apps/Foo.app", and an
        // exclusion of "/data/apps/Foo.app/Contents/notes" refuses too, because moving the bundle
        // would take the excluded item with it.
        if (is_prefix(folded, pieces) || is_prefix(pieces, folded)) return true;
    }
    return false;
}

// Gate 12: the deny list lets the bundle (as an application bundle at most)
// and its real parent folder pass.
bool deny_list_passes(const protect::DenyList& denyList, const std::string& path, const std::string& real) {
    // An empty verdict means that no protected class applies. ApplicationBundle is tolerated
    // because the target is itself such a bundle; any other class refuses.
    const protect::Judgement verdict = denyList.check(path);
    if (verdict && *verdict != protect::ProtectedClass::ApplicationBundle) return false;
    // The parent comes from the real path, since the folder that loses an entry is the one that
    // really holds the bundle. It gets no allowance: any class on it refuses, ApplicationBundle
    // included, and so does having no parent.
    const std::optional<std::string> parent = rules::parent_path(real);
    return parent && !denyList.check(*parent);
}

// Gates 13 to 15: whether the user may remove the bundle.
std::optional<UninstallBlock> removal_gates(UninstallFs& fs, const std::string& real) {
    // Absent flags do not block; the decision then rests on the write tests below. When flags are
    // present, a single bit of the mask is enough to refuse.
    if (const std::optional<std::uint32_t> flags = fs.st_flags(real)) {
        if ((*flags & unremovableFlagsMask) != 0) return UninstallBlock::NotRemovable;
    }
    // Moving the bundle away changes its parent folder's entries, so write access to the parent is
    // needed whatever the bundle's own permissions are.
    if (!fs.parent_writable(real)) return UninstallBlock::NotRemovable;
    // For a bundle that cannot be written, ownership picks the reason: the user's own is
    // NotRemovable, anyone else's is AppStore with a receipt and RootOwned without one.
    if (!fs.bundle_writable(real)) {
        if (fs.bundle_owned_by_user(real)) return UninstallBlock::NotRemovable;
        return fs.has_app_store_receipt(real) ? UninstallBlock::AppStore : UninstallBlock::RootOwned;
    }
    return std::nullopt;
}

// A failed listing gives the same answer as a missing folder. The entry must be a folder itself; a
// symbolic link named "Library" is not accepted.
bool has_library(const apps::Listing& home) {
    return home && std::any_of(home->begin(), home->end(), [](const apps::FolderEntry& entry) {
               return entry.name == libraryName && entry.kind == apps::EntryKind::Folder;
           });
}

// The pointer refers into `found` and is null when no candidate was recorded at that path.
const RelatedCandidates::Recorded* recorded_at(const RelatedCandidates& found, std::string_view path) {
    for (const RelatedCandidates::Recorded& recorded : found.recorded) {
        if (same_pieces(recorded.path, path)) return &recorded;
    }
    return nullptr;
}

// Gates 19 to 21: the related candidates as plan entries whose contents the
// deny list admits, and the related items they become.
std::optional<UninstallBlock> plan_related(const RelatedCandidates& found, const std::string& library,
                                           const std::vector<std::string>& exclusions,
                                           const protect::DenyList& denyList, UninstallPlan& plan) {
    // The Library folder is the only root, and no byte budget limits the result. A builder failure
    // ends planning with SizeUnknown instead of yielding a plan without related items.
    auto built = plan::build_plan(
        plan::PlanScope{.byteBudget = std::nullopt,
                        .roots = {library},
                        .exclusions = exclusions,
                        .denyList = denyList,
                        .duplicateGroups = {}},
        found.candidates);
    if (!built) return UninstallBlock::SizeUnknown;

    // The rule needs the paths of all entries before the first one is judged, and it owns copies
    // because the loop below moves the entries away.
    std::vector<std::string> paths;
    paths.reserve(built->entries.size());
    for (const plan::PlanEntry& entry : built->entries) paths.push_back(entry.path);
    const execute::UninstallRelatedRule rule(std::move(paths));

    // The byte total starts again from zero, so that entries refused below do not count. The
    // builder's own drops are carried over, and later refusals are appended to them.
    plan::BuiltPlan kept{.entries = {}, .dropped = std::move(built->dropped), .totalBytes = 0};
    for (plan::PlanEntry& entry : built->entries) {
        // The returned number has two meanings: the admitted value, or else the protected class
        // that refused. The cast below is therefore valid only after the comparison. A refusal
        // drops this one item and leaves the rest of the plan standing.
        const std::uint8_t admission = rules::admit_contents(rule, denyList, entry.path);
        if (admission != rules::admissionAdmitted) {
            kept.dropped.push_back(plan::DroppedItem{.path = entry.path,
                                                     .reason = plan::DropReason::Denied,
                                                     .deniedClass = static_cast<protect::ProtectedClass>(admission),
                                                     .coveredBy = std::nullopt});
            continue;
        }
        // The plan entry carries neither basis nor location, so both are fetched from the search's
        // record by path.
        const RelatedCandidates::Recorded* recorded = recorded_at(found, entry.path);
        if (recorded == nullptr) continue;
        // Overflow refuses the plan here, while the totals shown to the host saturate. The
        // subtraction keeps the test itself from wrapping.
        if (entry.allocatedBytes > std::numeric_limits<std::uint64_t>::max() - kept.totalBytes) {
            return UninstallBlock::SizeUnknown;
        }
        kept.totalBytes += entry.allocatedBytes;
        plan.related.push_back(RelatedItem{.path = entry.path,
                                           .allocated_bytes = entry.allocatedBytes,
                                           .identity = identity_of(entry),
                                           .is_folder = entry.folder,
                                           .preselected = recorded->basis == RelatedBasis::ExactBundleId,
                                           .basis = recorded->basis,
                                           .location = recorded->location});
        // Has to come last, because the move empties the entry that the related item above copies
        // from. Each pass that gets here adds one element to both lists, so they hold the same
        // items.
        kept.entries.push_back(std::move(entry));
    }
    // Whole components are compared, not raw text: as text "/a/b.x" sorts before "/a/b/c" because
    // '.' precedes '/', but by component "b" precedes "b.x". Only `related` is sorted, so an index
    // into it does not fit `related_plan.entries`.
    std::stable_sort(plan.related.begin(), plan.related.end(), [](const RelatedItem& a, const RelatedItem& b) {
        return path_fold::split_components(a.path) < path_fold::split_components(b.path);
    });
    plan.related_plan = std::move(kept);
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// The plan

std::uint64_t UninstallPlan::total_bytes() const {
    // The bundle counts in full even when nothing related was found.
    std::uint64_t total = bundle_bytes;
    for (const RelatedItem& item : related) total = saturating_add(total, item.allocated_bytes);
    return total;
}

std::uint64_t UninstallPlan::preselected_bytes() const {
    std::uint64_t total = bundle_bytes;
    for (const RelatedItem& item : related) {
        if (item.preselected) total = saturating_add(total, item.allocated_bytes);
    }
    return total;
}

std::optional<plan::PlanEntry> UninstallPlan::bundle_entry() const {
    // The root is the bundle's own parent folder, unlike the related entries, whose root is the
    // Library. Identity and size are those measured at planning time, not fresh ones.
    std::optional<std::string> parent = rules::parent_path(bundle_path);
    if (!parent) return std::nullopt;
    return plan::PlanEntry{.path = bundle_path,
                           .root = std::move(*parent),
                           .rule_ids = {std::string(execute::UninstallRule::ruleId)},
                           .device = bundle_identity.device,
                           .inode = bundle_identity.inode,
                           .mtimeSeconds = bundle_identity.mtimeSeconds,
                           .mtimeNanoseconds = bundle_identity.mtimeNanoseconds,
                           .size = bundle_identity.size,
                           .allocatedBytes = bundle_bytes,
                           .folder = true};
}

std::optional<plan::PlanEntry> UninstallPlan::related_entry(std::string_view path) const {
    // Searched by path, since the order here may differ from that of `related`. The caller gets a
    // copy.
    for (const plan::PlanEntry& entry : related_plan.entries) {
        if (same_pieces(entry.path, path)) return entry;
    }
    return std::nullopt;
}

std::optional<AppBundleToken> UninstallPlan::confirm(std::string_view planId, std::uint64_t bundleBytes,
                                                     std::uint32_t relatedCount) const {
    // The count is that of all related items, not just the preselected ones. The token takes its
    // identity from the plan, so a bundle replaced since planning is noticed by `recheck`, not
    // here.
    if (planId != plan_id || bundleBytes != bundle_bytes || relatedCount != related.size()) return std::nullopt;
    return AppBundleToken{.plan_id = plan_id, .bundle_path = bundle_path, .bundle_identity = bundle_identity};
}

// ---------------------------------------------------------------------------
// Planning

PlanOutcome plan_uninstall(UninstallFs& fs, const std::string& home, const std::vector<AppRoot>& roots,
                           const std::optional<std::vector<RunningApp>>& running,
                           const std::vector<std::string>& exclusions, const std::string& bundlePath) {
    // Must outlive `app`, which refers into it.
    const AppInventory inventory = leftovers::build_inventory(fs, roots);
    const auto target = find_target(inventory, bundlePath);
    if (!target) return std::unexpected(target.error());
    const InstalledApp& app = **target;
    const std::string f = protect::fold(app.bundle_id);
    const std::string n = protect::fold(app.name);
    if (auto blocked = identity_gates(app, f, n, running)) return std::unexpected(*blocked);

    // From here the tests of place and permission use the real path, while measuring and the
    // finished plan keep the path the inventory found.
    const std::optional<std::string> real = plan::real_path(app.path);
    if (!real) return std::unexpected(UninstallBlock::Protected);
    if (!inside_roots(roots, exact_pieces(*real))) return std::unexpected(UninstallBlock::OutsideRoots);
    if (excluded(exclusions, *real)) return std::unexpected(UninstallBlock::Excluded);
    const protect::DenyList denyList(home);
    if (!deny_list_passes(denyList, app.path, *real)) return std::unexpected(UninstallBlock::Protected);
    if (auto blocked = removal_gates(fs, *real)) return std::unexpected(*blocked);

    // An unknown size or identity refuses: the host echoes the size back in `confirm`, and
    // `recheck` compares the identity.
    const std::optional<std::uint64_t> bytes = fs.allocated_bytes(app.path);
    const std::optional<FileIdentity> identity = fs.identity(app.path);
    if (!bytes || !identity) return std::unexpected(UninstallBlock::SizeUnknown);

    // An unreadable Library blocks the uninstall even though the bundle could be measured, because
    // what it left behind would be unknown. A readable but empty one passes with no related items.
    if (!has_library(fs.list_dir(home))) return std::unexpected(UninstallBlock::LibraryUnavailable);
    const std::string library = platform::child_path(home, libraryName);
    const apps::Listing libraryListing = fs.list_dir(library);
    if (!libraryListing) return std::unexpected(UninstallBlock::LibraryUnavailable);

    UninstallPlan plan;
    std::vector<OtherInstall> others;
    // Every install except the target is kept for the ownership tests. With
    // "/Applications/Foo.app" and "/data/apps/Foo.app" sharing one identifier, planning either of
    // them sets `withheld`.
    for (const InstalledApp& other : inventory.apps) {
        if (same_pieces(other.path, app.path)) continue;
        others.push_back(OtherInstall{protect::fold(other.bundle_id), protect::fold(other.name)});
        if (others.back().bundle_id == f) plan.withheld = true;
    }
    // A withheld plan skips the search but still passes through plan_related with no candidates,
    // so its related part is built the same way as any other.
    const RelatedCandidates found =
        plan.withheld ? RelatedCandidates{} : collect_related(fs, library, *libraryListing, f, n, others);
    if (auto blocked = plan_related(found, library, exclusions, denyList, plan)) return std::unexpected(*blocked);

    // Each planning draws a new identifier, so two plans for the same bundle never compare by it;
    // `recheck` uses the bundle's identity instead.
    plan.plan_id = uuid::random_text();
    plan.bundle_path = app.path;
    plan.bundle_id = app.bundle_id;
    plan.app_name = app.name;
    plan.bundle_bytes = *bytes;
    plan.bundle_identity = *identity;
    return plan;
}

RelatedCandidates collect_related(UninstallFs& fs, const std::string& library,
                                  const std::vector<apps::FolderEntry>& libraryListing, std::string_view f,
                                  std::string_view n, const std::vector<OtherInstall>& others) {
    RelatedCandidates found;
    for (const LeftoverLocation location : leftovers::allLeftoverLocations) {
        const std::string_view folderName = leftovers::folder_name(location);
        const auto folder = std::find_if(libraryListing.begin(), libraryListing.end(),
                                         [&](const apps::FolderEntry& entry) { return entry.name == folderName; });
        // The location's folder must be present under its exact name and be a real folder. A
        // missing, linked or unreadable location adds nothing and does not stop the search.
        if (folder == libraryListing.end() || folder->kind != apps::EntryKind::Folder) continue;
        const std::string folderPath = platform::child_path(library, folderName);
        const apps::Listing entries = fs.list_dir(folderPath);
        if (!entries) continue;

        for (const apps::FolderEntry& entry : *entries) {
            // Skipped before the name is looked at, so a link is never offered, however well its
            // name fits.
            if (entry.kind == apps::EntryKind::SymbolicLink) continue;
            const std::optional<std::string> id = leftovers::id_of(location, entry.name, entry.kind);
            if (!id) continue;
            RelatedBasis basis{};
            // The shape of the identifier chooses the evidence. A name shaped like a bundle
            // identifier is judged as one and never falls back to the display name.
            if (leftovers::is_bundle_id_shaped(*id)) {
                // With `f` as "org.example.foo", 15 characters, "org.example.foo.helper" has a dot
                // at index 15 and is nested, while "org.example.foobar" has 'b' there and is
                // passed over. The size test comes first so that the index names a real character.
                const std::string g = protect::fold(*id);
                if (g == f) {
                    basis = RelatedBasis::ExactBundleId;
                } else if (g.size() > f.size() && g.starts_with(f) && g[f.size()] == '.') {
                    // A helper that is installed on its own is that application's.
                    const bool another = std::any_of(others.begin(), others.end(), [&](const OtherInstall& other) {
                        return leftovers::related(g, other.bundle_id);
                    });
                    if (another) continue;
                    basis = RelatedBasis::NestedBundleId;
                } else {
                    continue;
                }
            } else {
                // The whole entry name must equal the folded application name; `id` only decided
                // the shape. For "Foo", a folder "foo" matches and "Foo Data" does not.
                if (!named_only_by_name(location) || protect::fold(entry.name) != n) continue;
                const bool shared = std::any_of(others.begin(), others.end(),
                                                [&](const OtherInstall& other) { return other.name == n; });
                // When two installs have the same name, the name no longer tells whose item this
                // is, so neither gets it.
                if (shared) continue;
                basis = RelatedBasis::Name;
            }
            const std::string path = platform::child_path(folderPath, entry.name);
            const std::optional<std::uint64_t> bytes = fs.allocated_bytes(path);
            const std::optional<FileIdentity> identity = fs.identity(path);
            // An item that cannot be measured is left out, whereas the same failure on the bundle
            // ends planning.
            if (!bytes || !identity) continue;
            // Both lists are filled together with the same path, which is the key plan_related
            // later uses to join them.
            found.recorded.push_back(RelatedCandidates::Recorded{path, location, basis});
            found.candidates.push_back(plan::Candidate{.allocatedBytes = *bytes,
                                                       .identity = *identity,
                                                       .path = path,
                                                       .rule_id = std::string(execute::UninstallRule::ruleId),
                                                       .contents = plan::ContentsAllowance::Nothing});
        }
    }
    return found;
}

std::optional<UninstallBlock> recheck(UninstallFs& fs, const std::string& home, const std::vector<AppRoot>& roots,
                                      const std::optional<std::vector<RunningApp>>& running,
                                      const std::vector<std::string>& exclusions, const AppBundleToken& token,
                                      bool withheld) {
    // Runs the whole planning again, Library search included, so a failure there blocks as well.
    // The caller has to pass a current list of running applications for that gate to mean
    // anything. Of the new plan only `withheld` and the bundle's identity are used.
    const PlanOutcome again = plan_uninstall(fs, home, roots, running, exclusions, token.bundle_path);
    if (!again) return again.error();
    // A second copy with the same identifier has appeared since planning, so the related data may
    // now be that copy's. A plan that was already withheld has no related items and may go on.
    if (!withheld && again->withheld) return UninstallBlock::NotInstalled;
    // Another inode or modification time: a copy put in the bundle's place.
    if (again->bundle_identity != token.bundle_identity) return UninstallBlock::NotInstalled;
    return std::nullopt;
}

bool is_prefix(std::span<const std::string> prefix, std::span<const std::string> path) {
    // The size test must come first, since std::equal would otherwise read past the end of a
    // shorter `path`. Whole pieces are compared, so "/a/Foo" is no prefix of "/a/Foobar". An empty
    // prefix matches every path.
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string related_id(std::size_t index) {
    // The number is not padded, so as text "r10" sorts before "r2".
    return "r" + std::to_string(index);
}

}  // namespace mvengine::uninstall
