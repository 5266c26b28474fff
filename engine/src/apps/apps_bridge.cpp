// Reads of Info.plist files and folder listings inside a pinned scope, with
// the evidence that proves them again before publication.
#include "apps/apps_bridge.h"

#include <algorithm>

#include "apps/bounded_app_plist.h"
#include "common/path_fold.h"
#include "common/utf8.h"
#include "platform/durable_files.h"

namespace mvengine::apps_bridge {
namespace {

using derived_scope::ScopedKind;
using derived_scope::ScopedResolution;
namespace resolution = derived_scope::resolution;

// Every enumerator returns inside the switch, so the last return serves only a value outside them,
// which would otherwise run off the end of the function.
apps::EntryKind kind_of(ScopedKind kind) {
    switch (kind) {
        case ScopedKind::File: return apps::EntryKind::RegularFile;
        case ScopedKind::Directory: return apps::EntryKind::Folder;
        case ScopedKind::Symlink: return apps::EntryKind::SymbolicLink;
        case ScopedKind::Other: return apps::EntryKind::Other;
    }
    return apps::EntryKind::Other;
}

// Whether the components of `prefix` lead those of `path` (or equal them).
bool leads(std::string_view prefix, std::string_view path) {
    // The length test has to come first: the three-iterator std::equal reads as many items from
    // `all` as `head` holds. Whole components are compared, so "/App" does not lead "/Apple/X",
    // while "/Apple" does.
    const auto head = path_fold::split_components(prefix);
    const auto all = path_fold::split_components(path);
    return head.size() <= all.size() && std::equal(head.begin(), head.end(), all.begin());
}

// Drops the last component and rebuilds the rest with leading slashes: "/A/B" gives "/A", "/A"
// gives "/", and a path without components gives nothing.
std::optional<std::string> parent_of(std::string_view path) {
    auto components = path_fold::split_components(path);
    if (components.empty()) return std::nullopt;
    components.pop_back();
    std::string parent;
    for (const std::string_view component : components) {
        parent += '/';
        parent += component;
    }
    return parent.empty() ? std::string("/") : parent;
}

// The view borrows the characters of `path`, so it must not outlive the caller's string.
std::optional<std::string_view> last_component(std::string_view path) {
    const auto components = path_fold::split_components(path);
    if (components.empty()) return std::nullopt;
    return components.back();
}

}  // namespace

// Hashes the file chunk by chunk between two rounds of validation, so the digest belongs to the
// observed file. `bundle_id` passes `retain` as true to get the text for parsing; evidence
// validation passes false and gets only size and digest.
EngineResult<RetainedPlistRead> read_scoped_plist(const Check& check, const ScopedPath& path,
                                                  const ScopedFacts& observed, bool retain) {
    if (auto passed = path.run_checks(check); !passed) return std::unexpected(passed.error());
    if (auto current = path.validate_observation_current(check); !current) return std::unexpected(current.error());
    // A negative size must go before the cast: -1 would become the largest unsigned value, and
    // `size + 1` below would wrap to 0.
    if (observed.size < 0) return std::unexpected(EngineError::StaleScan);
    const auto size = static_cast<std::uint64_t>(observed.size);
    if (size > apps::maxInfoPlistBytes) return std::unexpected(EngineError::InvalidQuery);

    const BudgetRef& budget = path.budget;
    // Reserved before the chunk is allocated and held until the function returns, so buffer and
    // retained content count against the budget together.
    auto buffer = budget->reserve_retained_bytes(plistReadBuffer);
    if (!buffer) return std::unexpected(buffer.error());
    RetainedPlistRead result;
    if (retain) {
        // Reserving ahead of `content.reserve` lets the budget refuse before the memory is taken.
        // The lease travels in the result beside the content it pays for.
        auto lease = budget->reserve_retained_bytes(size);
        if (!lease) return std::unexpected(lease.error());
        result.lease = std::move(*lease);
    }
    auto file = path.open_read(check);
    if (!file) return std::unexpected(file.error());
    // The opened descriptor is compared with the observation as well, since the path could have
    // come to name another file between the check above and the open.
    if (auto same = file->validate(observed); !same) return std::unexpected(same.error());
    if (retain) result.content.reserve(size);

    blake3_hash::Hasher hasher;
    std::string chunk(plistReadBuffer, '\0');
    std::uint64_t offset = 0;
    while (true) {
        if (auto passed = path.run_checks(check); !passed) return std::unexpected(passed.error());
        if (offset == size + 1) return std::unexpected(EngineError::StaleScan);
        // Asks for up to one byte more than is expected. With size 40,000 and full reads, the
        // requests are 32,768, then 7,233 (which yields 7,232), then 1, which yields 0 and ends
        // the loop. A file that grew delivers the extra byte and fails below.
        const std::uint64_t want = std::min<std::uint64_t>(size + 1 - offset, plistReadBuffer);
        // The debit is for the bytes requested, not those received, and comes before the read. The
        // 40,000-byte example above costs 40,002, and short reads cost more because the remainder
        // is requested again.
        if (auto debited = budget->debit_plist_read_work(want); !debited) return std::unexpected(debited.error());
        auto got = platform::read_at(file->fd(), std::as_writable_bytes(std::span(chunk.data(), want)), offset);
        if (!got) return std::unexpected(EngineError::StaleScan);
        if (auto passed = path.run_checks(check); !passed) return std::unexpected(passed.error());
        if (*got == 0) break;
        offset += *got;
        // Tested before hashing and appending, so the retained content cannot outgrow its lease.
        if (offset > size) return std::unexpected(EngineError::StaleScan);
        const std::string_view bytes(chunk.data(), *got);
        hasher.update(bytes);
        if (retain) result.content.append(bytes);
    }
    // Repeats the opening validations now that the bytes are in, to notice a file changed or
    // replaced while it was being read.
    if (auto same = file->validate(observed); !same) return std::unexpected(same.error());
    if (auto current = path.validate_observation_current(check); !current) return std::unexpected(current.error());
    if (auto passed = path.run_checks(check); !passed) return std::unexpected(passed.error());
    // Growth was caught in the loop; this catches a file that ended early, such as 480 bytes read
    // where 500 were observed.
    if (offset != size) return std::unexpected(EngineError::StaleScan);
    result.size = size;
    result.digest = hasher.finalize();
    return result;
}

bool belongs_to(const PinnedAppInventoryScope& inventory, const derived_scope::PinnedDerivedScope& derived) {
    // Without the null test, two scopes that both lack an origin would compare as coming from one
    // pin.
    return inventory.origin != nullptr && inventory.origin == derived.origin && inventory.budget == derived.budget;
}

EngineResult<std::optional<SystemAppScope>> pin_system_apps(const PinnedScopeRef& derived, const Check& check) {
    const std::vector<std::string> folders{std::string(apps::cryptexApplications)};
    auto pinned = derived_scope::pin_auxiliary_app_roots(*derived, folders, check);
    if (!pinned) {
        // These two errors mean the system folder cannot be offered here, which is an ordinary
        // answer: the caller gets an empty optional and can build the view without it. Other
        // errors are passed on.
        if (pinned.error() == EngineError::InvalidRoot || pinned.error() == EngineError::RootUnavailable) {
            return std::optional<SystemAppScope>();
        }
        return std::unexpected(pinned.error());
    }
    // The size test guards the access to `roots[0]`. A root that is missing or unavailable also
    // gives the empty optional, not an error.
    if (!belongs_to(*pinned, *derived) || pinned->roots.size() != 1 ||
        !std::holds_alternative<derived_scope::auxiliary::Found>(pinned->roots[0].second)) {
        return std::optional<SystemAppScope>();
    }
    return std::optional<SystemAppScope>(SystemAppScope{
        std::string(apps::cryptexApplications), std::make_shared<const PinnedAppInventoryScope>(std::move(*pinned))});
}

// ---------------------------------------------------------------------------
// The view

EngineResult<ScopedInventoryFs> ScopedInventoryFs::create(PinnedScopeRef derived,
                                                          std::shared_ptr<const PinnedAppInventoryScope> inventory,
                                                          std::optional<SystemAppScope> system, Check check) {
    // The null tests stand before `belongs_to`, which takes references and reads through them.
    if (!derived || !inventory || !belongs_to(*inventory, *derived) ||
        (system && (!system->scope || !belongs_to(*system->scope, *derived)))) {
        return std::unexpected(EngineError::InvalidQuery);
    }
    if (auto passed = derived_scope::run_checks(check, nullptr); !passed) return std::unexpected(passed.error());
    ScopedInventoryFs fs;
    fs.derived_ = std::move(derived);
    fs.inventory_ = std::move(inventory);
    fs.system_ = std::move(system);
    fs.check_ = std::move(check);
    return fs;
}

bool ScopedInventoryFs::fail(EngineError error) {
    if (!sticky_) sticky_ = error;
    return false;
}

bool ScopedInventoryFs::usable() {
    if (sticky_) return false;
    if (!belongs_to(*inventory_, *derived_)) return fail(EngineError::InvalidQuery);
    return true;
}

// Answers from the recorded state when `folder` is an unusable root, and otherwise walks the
// inventory for its direct children. A folder that is no root and never turns up in the walk gives
// an empty listing, not a failure.
apps::Listing ScopedInventoryFs::list_dir(const std::string& folder) {
    const auto unreadable = std::unexpected(apps::ListFailure::Unreadable);
    if (!usable()) return unreadable;
    if (auto passed = derived_scope::run_checks(check_, nullptr); !passed) {
        fail(passed.error());
        return unreadable;
    }
    for (const auto& [root, state] : inventory_->roots) {
        if (!apps::same_components(*root, folder)) continue;
        // An unavailable or missing root is an answer about the disk, so it does not become the
        // sticky error; the view stays usable and can still be frozen.
        if (std::holds_alternative<derived_scope::auxiliary::Unavailable>(state)) return unreadable;
        if (const auto* missing = std::get_if<derived_scope::auxiliary::Missing>(&state)) {
            return std::unexpected(missing->parent_missing ? apps::ListFailure::ParentMissing
                                                           : apps::ListFailure::NotFound);
        }
    }
    if (auto passed = derived_scope::run_checks(check_, nullptr); !passed) {
        fail(passed.error());
        return unreadable;
    }
    std::vector<apps::FolderEntry> entries;
    const BudgetRef& budget = derived_->budget;
    // The callback's result tells the walk whether to descend. For "/Applications", an entry
    // "/Applications" is entered, "/Applications/A.app" is recorded but not entered, and
    // "/Library" is skipped with all below it.
    auto walked = inventory_->walk(check_, [&](const ScopedEntry& entry) -> EngineResult<bool> {
        const std::string& path = *entry.physical_path;
        // The folder and its ancestors are only passed through.
        if (leads(path, folder)) return entry.kind == ScopedKind::Directory;
        const std::optional<std::string> parent = parent_of(path);
        if (!parent || !apps::same_components(*parent, folder)) return false;
        const std::optional<std::string_view> name = last_component(path);
        // A name that is not valid UTF-8 is left out without failing the listing.
        if (!name || !utf8::valid(*name)) return false;
        // Each entry costs its name plus a flat 32 bytes, so a 10-byte name reserves 42. The
        // leases stay with the view and later the evidence, so listing a folder twice charges
        // twice.
        auto lease = budget->reserve_retained_bytes(name->size() + 32);
        if (!lease) return std::unexpected(lease.error());
        listingLeases_.push_back(std::move(*lease));
        entries.push_back({std::string(*name), kind_of(entry.kind)});
        return false;
    });
    // Entries gathered before the error are dropped, so a partial listing is never returned as a
    // complete one.
    if (!walked) {
        fail(walked.error());
        return unreadable;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const apps::FolderEntry& a, const apps::FolderEntry& b) { return a.name < b.name; });
    return entries;
}

// An empty answer has two meanings: the bundle has no usable identifier, or an operation failed.
// Only the second sets the sticky error, which is how a caller tells them apart.
std::optional<std::string> ScopedInventoryFs::bundle_id(const std::string& bundle) {
    if (!usable()) return std::nullopt;
    const BudgetRef& budget = derived_->budget;
    auto call = budget->reserve_retained_bytes(bundle.size() + 32);
    if (!call) return fail_none(call.error());

    const std::string path = platform::child_path(bundle, "Contents/Info.plist");
    // The system scope is used only for bundles that `resolve_system_app` has already returned, so
    // that call must come first; otherwise the path is looked up in the ordinary inventory scope.
    const bool system = system_ && std::any_of(resolved_.begin(), resolved_.end(), [&](const std::string& resolved) {
                            return apps::same_components(resolved, bundle);
                        });
    auto resolved = system ? system_->scope->resolve(path, check_) : inventory_->resolve(path, check_);
    if (!resolved) return fail_none(resolved.error());
    if (std::holds_alternative<resolution::OutsideScope>(*resolved)) return fail_none(EngineError::InvalidQuery);
    const auto* found = std::get_if<resolution::Found>(&*resolved);
    // The size is tested here although `read_scoped_plist` tests it too: there it is an error,
    // which would become sticky and end the whole view because of one bundle. Such a bundle leaves
    // no evidence.
    if (found == nullptr || found->entry.kind != ScopedKind::File || found->entry.facts.size < 0 ||
        static_cast<std::uint64_t>(found->entry.facts.size) > apps::maxInfoPlistBytes) {
        return std::nullopt;
    }
    auto read = read_scoped_plist(check_, found->entry.path, found->entry.facts, true);
    if (!read) return fail_none(read.error());
    auto extracted = bounded_app_plist::extract(read->content, check_, budget, read->lease.amount());
    if (!extracted) return fail_none(extracted.error());
    // A file too large for any budget is one bundle's problem, as a file
    // above the size limit is: the bundle has no identifier and the bytes
    // it would have kept go back at once; its evidence still notices a
    // later change.
    if (std::holds_alternative<bounded_app_plist::Oversized>(*extracted)) read->lease.release();
    std::optional<std::string> id;
    if (const auto* captured = std::get_if<bounded_app_plist::BundleIdentifier>(&*extracted)) id = captured->value;

    auto charge = budget->reserve_retained_bytes(plistEvidenceCharge);
    if (!charge) return fail_none(charge.error());
    // The text is no longer needed, because validation reads the file again and compares size and
    // digest. A plist without an identifier is recorded too, so a later change to it is still
    // noticed.
    read->content = std::string();
    plists_.push_back(ScopedPlistEvidence{found->entry, read->size, read->digest, id, std::move(*charge),
                                          std::move(read->lease)});
    return id;
}

// Accepts `path` only if it is a symbolic link leading to the same name under the system folder.
// With system path "/S/Apps", the link "/Applications/X.app" to "../S/Apps/X.app" gives
// "/S/Apps/X.app"; a link leading elsewhere gives nothing and sets no error.
std::optional<std::string> ScopedInventoryFs::resolve_system_app(const std::string& path) {
    if (!usable() || !system_) return std::nullopt;
    const std::optional<std::string_view> name = last_component(path);
    if (!name) return std::nullopt;
    auto resolved = inventory_->resolve(path, check_);
    if (!resolved) return fail_none(resolved.error());
    if (std::holds_alternative<resolution::OutsideScope>(*resolved)) return fail_none(EngineError::InvalidQuery);
    const auto* found = std::get_if<resolution::Found>(&*resolved);
    if (found == nullptr || found->entry.kind != ScopedKind::Symlink) return std::nullopt;
    auto target = found->entry.path.read_link(check_);
    if (!target) return fail_none(target.error());
    const std::string expected = platform::child_path(system_->path, *name);
    const std::optional<std::string> parent = parent_of(path);
    const std::optional<std::string> destination = parent ? link_destination(*parent, *target) : std::nullopt;
    if (!destination || !apps::same_components(*destination, expected)) return std::nullopt;
    auto lease = derived_->budget->reserve_retained_bytes(target->size() + path.size() + 64);
    if (!lease) return fail_none(lease.error());
    links_.push_back(ScopedLinkEvidence{found->entry, std::move(*target), std::move(*lease)});
    // Remembered so that `bundle_id` reads this application through the system scope.
    resolved_.push_back(expected);
    return expected;
}

// ---------------------------------------------------------------------------
// Evidence

EngineResult<std::shared_ptr<const ScopedInventoryEvidence>> freeze(ScopedInventoryFs fs) {
    if (fs.sticky_) return std::unexpected(*fs.sticky_);
    auto evidence = std::make_shared<ScopedInventoryEvidence>();
    evidence->plists = std::move(fs.plists_);
    evidence->links = std::move(fs.links_);
    evidence->listing_leases = std::move(fs.listingLeases_);
    evidence->inventory = std::move(fs.inventory_);
    evidence->derived = std::move(fs.derived_);
    evidence->check = std::move(fs.check_);
    evidence->system = std::move(fs.system_);
    // Evidence is handed out only after it has passed a full validation, so freezing reads every
    // recorded link and plist again.
    if (auto valid = evidence->validate(); !valid) return std::unexpected(valid.error());
    return std::shared_ptr<const ScopedInventoryEvidence>(std::move(evidence));
}

// Validates the scopes, rereads links and plists, then validates the scopes again, so a change
// made during the rereading is also caught. The rereads debit the same budget as the first reads.
EngineResult<void> ScopedInventoryEvidence::validate() const {
    const auto scope_valid = [&](const PinnedAppInventoryScope& scope) -> EngineResult<void> {
        if (!apps_bridge::belongs_to(scope, *derived)) return std::unexpected(EngineError::InvalidQuery);
        return scope.validate_inventory(check);
    };
    if (auto valid = scope_valid(*inventory); !valid) return valid;
    if (system) {
        if (auto valid = scope_valid(*system->scope); !valid) return valid;
    }
    for (const ScopedLinkEvidence& link : links) {
        auto target = link.entry.path.read_link(check);
        if (!target) return std::unexpected(target.error());
        // The raw link text is compared, so a rewritten link is stale even if it leads to the same
        // place.
        if (*target != link.target) return std::unexpected(EngineError::StaleScan);
    }
    for (const ScopedPlistEvidence& plist : plists) {
        auto read = read_scoped_plist(check, plist.entry.path, plist.entry.facts, false);
        if (!read) return std::unexpected(read.error());
        if (read->size != plist.size || read->digest != plist.digest) return std::unexpected(EngineError::StaleScan);
    }
    if (system) {
        if (auto valid = system->scope->validate_inventory(check); !valid) return valid;
    }
    return inventory->validate_inventory(check);
}

bool ScopedInventoryEvidence::belongs_to(const PinnedScopeRef& derivedScope,
                                         const std::shared_ptr<const PinnedAppInventoryScope>& inventoryScope,
                                         const BudgetRef& budget) const {
    // Compares pointers, so an equal scope pinned separately does not match. The test of `derived`
    // precedes its use, since two null scopes would pass the first comparison.
    return derivedScope == derived && inventoryScope == inventory && derived && budget == derived->budget &&
           apps_bridge::belongs_to(*inventory, *derived);
}

std::optional<std::string> link_destination(std::string_view parent, std::string_view target) {
    if (!parent.starts_with('/')) return std::nullopt;
    std::vector<std::string_view> built;
    // An absolute target starts from the root and ignores `parent`. A relative one starts from the
    // parent's components: "/Applications" with "../System/X.app" gives "/System/X.app".
    if (!target.starts_with('/')) built = path_fold::split_components(parent);
    bool named = false;
    for (const std::string_view component : path_fold::split_components(target)) {
        if (component == "..") {
            // A name before ".." may itself be a link, in which case removing it lexically could
            // give a different place from the one the file system reaches.
            if (named) return std::nullopt;
            // At the root ".." stays there, as in the file system: "/A" with "../../B" gives "/B".
            if (!built.empty()) built.pop_back();
        } else if (component == ".") {
            return std::nullopt;
        } else {
            built.push_back(component);
            named = true;
        }
    }
    if (!named) return std::nullopt;
    std::string destination;
    for (const std::string_view component : built) {
        destination += '/';
        destination += component;
    }
    return destination;
}

}  // namespace mvengine::apps_bridge
