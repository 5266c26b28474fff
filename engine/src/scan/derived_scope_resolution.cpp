// Derived scopes: resolving paths inside a pinned scope, absence witnesses,
// root claims and the auxiliary scope of the application folders.
#include <algorithm>

#include "common/checked_arithmetic.h"
#include "common/engine_failure.h"
#include "platform/opens.h"
#include "scan/derived_scope.h"

namespace mvengine::derived_scope {

using platform::PlatformErrorKind;

namespace {

using failure::fail;

// Counts separators, so "/data/media" gives 2. The path "/" also holds one separator but has no
// component, hence the correction to 0. Without it, "/" would tie with "/data" and could win as
// the later root.
std::size_t component_count(std::string_view path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) - (path == "/" ? 1 : 0);
}

// The index of the root whose spelling leads `path` with the most
// components; on a tie the later root.
template <class Spelling>
std::optional<std::size_t> deepest_root(const std::vector<PinnedRootRef>& roots, std::string_view path,
                                        Spelling spelling) {
    std::optional<std::size_t> chosen;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const std::string& leading = spelling(*roots[i]);
        if (!strip_leading(path, leading)) continue;
        const std::size_t components = component_count(leading);
        // With roots "/data" and "/data/media" and the path "/data/media/x", the depths are 1 and
        // 2, so the second root is chosen whichever order they are listed in.
        if (!chosen || components >= depth) {
            chosen = i;
            depth = components;
        }
    }
    return chosen;
}

}  // namespace

// Resolution

EngineResult<ScopedResolution> PinnedDerivedScope::resolve_with_partition(const RootObservationPartition* partition,
                                                                          std::string_view path,
                                                                          const Check& control) {
    // A path in the wrong form is answered as outside the scope, not as an error.
    if (!platform::strict_path(path) || roots.empty()) return resolution::OutsideScope{};
    const auto chosen = deepest_root(roots, path, [](const PinnedRoot& root) -> const std::string& {
        return *root.path;
    });
    if (!chosen) return resolution::OutsideScope{};
    const PinnedRootRef& root = roots[*chosen];

    // The choice above compared strings only. The roots are proven before the first status is
    // read, so a path is not resolved below a root that has since been replaced.
    if (auto valid = validate_roots_with_partition(partition, control); !valid) return fail(valid.error());
    // The partition holds this root as inaccessible, so nothing below it can be looked up. The
    // answer is a normal result, not a failure.
    if (partition != nullptr && partition->entry_for(*chosen)) return resolution::Unavailable{};

    // Read from the pinned descriptor, not by path. The status is kept for the whole walk, because
    // each component's volume is compared with it.
    auto rootStatus = platform::metadata(root->descriptor.get());
    if (!rootStatus) return fail(io_error(rootStatus.error()));
    auto current = entry_with_index(root, std::nullopt, "", *rootStatus, true);
    if (!current) return fail(current.error());
    // Two grounds for refusal: the exclusion list, then the identities the scope has already
    // denied. It is asked of the root first and then of each child, so an excluded ancestor hides
    // everything below it.
    const auto refused = [this](const ScopedEntry& entry) -> EngineResult<bool> {
        if (excluded(exclusions, entry)) return true;
        return identity_denied(entry);
    };
    auto rootRefused = refused(*current);
    if (!rootRefused) return fail(rootRefused.error());
    if (*rootRefused) return resolution::Excluded{};

    auto rest = strip_leading(path, *root->path);
    if (!rest) return fail(EngineError::InvalidQuery);
    // One component per round: its status is read through the parent's descriptor, an entry is
    // made from it, and that entry becomes the parent of the next round. For root "/data" and path
    // "/data/a/b", "a" is read in "/data", then "b" in "/data/a".
    for (std::string_view component : *rest) {
        if (component.empty() || component == "." || component == "..") return resolution::OutsideScope{};
        // Components remain but the current node cannot hold them. This is not reported as absent,
        // and no witness is recorded for it.
        if (current->kind != ScopedKind::Directory) return resolution::Unavailable{};
        if (auto passed = run_checks(control); !passed) return fail(passed.error());
        // Declared outside the block so that the parent's descriptor is released at the closing
        // brace, before the entry is built and the next round opens another.
        platform::PlatformResult<platform::Stat> status;
        {
            auto directory = current->path.directory_fd(control);
            if (!directory) return fail(directory.error());
            status = platform::metadata_at(directory->get(), component);
        }
        if (!status) {
            switch (status.error().kind()) {
                case PlatformErrorKind::NotFound: {
                    // The witness comes before the answer: validate_absences can later prove that
                    // the name is still missing. If the witness cannot be stored, the call fails
                    // instead of returning an absence without evidence.
                    if (auto recorded = record_absence(current->path, component); !recorded) {
                        return fail(recorded.error());
                    }
                    return resolution::Absent{};
                }
                case PlatformErrorKind::PermissionDenied: return resolution::Unavailable{};
                default: return fail(io_error(status.error()));
            }
        }
        if (auto passed = run_checks(control); !passed) return fail(passed.error());
        // Nested or repeated roots share the path index, so the current node
        // may belong to another root than the chosen one: its children are
        // made under the root its own chain hangs from.
        auto child = entry_with_index(current->path.root, current->path, component, *status, true);
        if (!child) return fail(child.error());
        auto childRefused = refused(*child);
        if (!childRefused) return fail(childRefused.error());
        if (*childRefused) return resolution::Excluded{};
        // Another mount, even of the same file system, is not this root's
        // volume; a subvolume inside the root's mount is.
        if (child->facts.dataless || !platform::on_same_volume(*status, *rootStatus)) {
            return resolution::Unavailable{};
        }
        current = std::move(child);
    }

    // Repeats the check on the end node, since it may have changed after its status was read. A
    // dataless child has already returned Unavailable in the loop, so only the root itself can
    // still be dataless here.
    if (auto valid = current->path.validate_observation_current(control); !valid) return fail(valid.error());
    if (current->facts.dataless) return fail(EngineError::StaleScan);
    return resolution::Found{std::move(*current)};
}

// Accepts a path in the spelling the roots were given in and rewrites it to the canonical one
// before resolving. With a root given as "/in" whose canonical path is "/real", "/in/a/b" is
// resolved as "/real/a/b".
EngineResult<ScopedResolution> PinnedDerivedScope::resolve_input(std::string_view path, const Check& control) {
    const auto spelling = [](const PinnedRoot& root) -> const std::string& {
        return root.root.input ? *root.root.input : *root.path;
    };
    const auto chosen = deepest_root(roots, path, spelling);
    if (!chosen) return resolution::OutsideScope{};
    const PinnedRoot& root = *roots[*chosen];
    auto rest = strip_leading(path, spelling(root));
    if (!rest) return fail(EngineError::InvalidQuery);
    if (!plain_names(*rest)) return resolution::OutsideScope{};

    // The components are joined with single separators and none in front: "a", "b" become "a/b".
    // An empty remainder means that the root itself was asked for.
    std::string remainder;
    for (std::string_view component : *rest) {
        if (!remainder.empty()) remainder.push_back('/');
        remainder.append(component);
    }
    // Root, remainder and one separator: "/data" and "a/b" need 5 + 3 + 1 = 9 bytes. The sum is
    // checked including the last 1, so the reservation below cannot wrap. The charge is a local
    // and covers the resolution that follows.
    const auto bytes = checked::add(root.path->size(), remainder.size());
    if (!bytes || !checked::add(*bytes, 1)) return fail(EngineError::ResourceLimit);
    auto charge = budget->reserve_retained_bytes(*bytes + 1);
    if (!charge) return fail(charge.error());
    // The root itself is named by its canonical path, not by a joined one
    // that would end in a separator.
    const std::string physical = remainder.empty() ? *root.path : platform::child_path(*root.path, remainder);
    return resolve_with_partition(nullptr, physical, control);
}

// Stores one witness per physical path. The charge covers the key, which is parent, separator and
// name, and the witness's own copy of the name: parent "/data" and name "abc" cost 2 * 3 + 5 + 1 =
// 12 bytes.
EngineResult<void> PinnedDerivedScope::record_absence(const ScopedPath& parent, std::string_view name) {
    const auto doubled = checked::multiply(name.size(), 2);
    const auto withParent =
        doubled ? checked::add(*doubled, parent.lineage->physical_path.size()) : std::nullopt;
    const auto bytes = withParent ? checked::add(*withParent, 1) : std::nullopt;
    if (!bytes) return fail(EngineError::ResourceLimit);
    auto charge = budget->reserve_retained_bytes(*bytes);
    if (!charge) return fail(charge.error());

    std::string key = platform::child_path(parent.lineage->physical_path, name);
    auto guard = absencesMutex_.lock();
    if (absencesMutex_.failed()) return fail(EngineError::StaleScan);
    // A repeated absence succeeds without a second witness. Its byte charge is dropped on return,
    // and the node unit is reserved only after this test, so asking again does not use up the node
    // budget.
    if (absences_.contains(key)) return {};
    auto unit = budget->reserve_node(NodeKind::AbsenceWitness);
    if (!unit) return fail(unit.error());
    absences_.emplace(std::move(key),
                      AbsenceWitness{parent, std::string(name), std::move(*charge), std::move(*unit)});
    return {};
}

// Auxiliary application roots

namespace {

// The folder to capture for an application folder's parent: the parent
// itself, or, when it does not exist, its nearest existing ancestor, so that
// the application folder resolves as absent (with a witness that publication
// re-checks) instead of failing the whole capture.
std::string capturable_parent(std::string_view parent) {
    // If only "/a" exists, "/a/b/c" climbs through "/a/b" to "/a". An error other than NotFound
    // ends the climb at that folder, and "/" is returned without being read.
    std::string candidate(parent);
    while (candidate != "/") {
        auto status = platform::path_metadata(candidate);
        if (status || status.error().kind() != PlatformErrorKind::NotFound) break;
        candidate = std::string(platform::parent_and_name(candidate).first);
    }
    return candidate;
}

}  // namespace

// Captures the parents of the folders as a scope of their own, on the main scope's budget, and
// resolves each folder inside it. The result holds one root per folder, in the order given.
EngineResult<PinnedAppInventoryScope> pin_auxiliary_app_roots(const PinnedDerivedScope& main,
                                                              std::span<const std::string> folders,
                                                              const Check& control) {
    if (auto passed = run_checks(main.checkpoint, control); !passed) return fail(passed.error());
    if (folders.size() > maxCapturedRoots) return fail(EngineError::ResourceLimit);
    std::uint64_t total = 0;
    for (const std::string& folder : folders) {
        const auto sum = checked::add(total, folder.size());
        if (!sum) return fail(EngineError::ResourceLimit);
        total = *sum;
    }
    // Folder lengths of 10 and 20 are charged as 60 bytes, before any parent or folder string is
    // copied. The charge moves into the inventory at the end and so lasts as long as the copies it
    // holds.
    const auto doubled = checked::multiply(total, 2);
    if (!doubled) return fail(EngineError::ResourceLimit);
    auto charge = main.budget->reserve_retained_bytes(*doubled);
    if (!charge) return fail(charge.error());

    std::vector<std::string> parents;
    // Runs parallel to the folders, one flag each. The list of parents does not, because repeated
    // parents are stored once.
    std::vector<bool> parentMissing;
    for (const std::string& folder : folders) {
        if (!platform::strict_path(folder) || folder == "/") return fail(EngineError::InvalidRoot);
        const std::string_view ownParent = platform::parent_and_name(folder).first;
        std::string parent = capturable_parent(ownParent);
        // A difference means that capturable_parent had to climb, so the folder's own parent is
        // missing too. It must be compared before the string is moved away on the next line.
        parentMissing.push_back(parent != ownParent);
        if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(std::move(parent));
    }

    const Check mainCheckpoint = main.checkpoint;
    // Both checks are captured by value, so the composed check does not refer back to the main
    // scope or to the parameter. Either one failing ends the capture or a resolution.
    const Check composed = make_check([mainCheckpoint, control] { return run_checks(mainCheckpoint, control); });
    auto captured = DerivedScope::capture_fresh(parents, composed, main.budget);
    if (!captured) return fail(captured.error());
    auto pinned = DerivedScope::pin(std::move(*captured), composed, main.budget);
    if (!pinned) return fail(pinned.error());

    PinnedAppInventoryScope inventory;
    inventory.scope = std::move(*pinned);
    for (std::size_t index = 0; index < folders.size(); ++index) {
        const std::string& folder = folders[index];
        // The folder is still in the caller's spelling, while the pinned roots also carry a
        // canonical path, so it goes through resolve_input.
        auto resolved = inventory.scope->resolve_input(folder, composed);
        if (!resolved) return fail(resolved.error());
        // This default stands for a folder that could not be reached and for one that was found
        // but is not a directory.
        AuxiliaryRootState state = auxiliary::Unavailable{};
        if (auto* found = std::get_if<resolution::Found>(&*resolved)) {
            if (found->entry.kind == ScopedKind::Directory) state = auxiliary::Found{std::move(found->entry)};
        } else if (std::holds_alternative<resolution::Absent>(*resolved)) {
            state = auxiliary::Missing{parentMissing[index]};
        } else if (std::holds_alternative<resolution::OutsideScope>(*resolved) ||
                   std::holds_alternative<resolution::Excluded>(*resolved)) {
            return fail(EngineError::InvalidRoot);
        }
        inventory.roots.emplace_back(std::make_shared<const std::string>(folder), std::move(state));
    }
    inventory.origin = main.origin;
    inventory.checkpoint = main.checkpoint;
    inventory.budget = main.budget;
    inventory.charge = std::move(*charge);
    return inventory;
}

// The pinned scope covers whole parents, but only paths inside a folder that was found are
// answered. With "/p/App" found, "/p/Other" is outside, and so is a path below a folder recorded
// as missing or unavailable.
EngineResult<ScopedResolution> PinnedAppInventoryScope::resolve(std::string_view path, const Check& control) const {
    for (const auto& [folder, state] : roots) {
        if (!std::holds_alternative<auxiliary::Found>(state)) continue;
        if (!strip_leading(path, *folder)) continue;
        return scope->resolve_input(path, control);
    }
    return resolution::OutsideScope{};
}

// Covers the folders recorded as missing as well, since their absence witnesses belong to this
// scope. There is no partition, so no root is exempt.
EngineResult<void> PinnedAppInventoryScope::validate_inventory(const Check& control) const {
    return scope->validate_observed_with_partition(nullptr, control);
}

}  // namespace mvengine::derived_scope
