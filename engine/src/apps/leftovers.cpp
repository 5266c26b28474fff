// The inventory walk, the folding of the scan's inputs and the matching of
// one Library entry against them.
#include "apps/leftovers.h"

#include <algorithm>
#include <array>

#include "common/path_fold.h"
#include "platform/status.h"
#include "protection/protect.h"

namespace mvengine::leftovers {
namespace {

// Folders are entered at most this many levels below a root.
constexpr std::size_t maxInventoryDepth = 4;

// How one Library folder is read: the kind of entry that counts, the suffix cut off to get an
// identifier, and whether a folder whose name is not shaped like an identifier may be matched by
// application name instead.
struct LocationRule {
    LeftoverLocation location;
    std::string_view folder;
    EntryKind kind;
    std::string_view suffix;  // empty: the whole name
    bool by_name;
};

// Rows must stay in the order of the LeftoverLocation enumerators, because rule_of uses the
// enumerator's value as the index: Preferences has value 4 and is the fifth row. Suffixes must be
// written in lower case, since ends_with_lowered lowers the name but not the suffix.
constexpr std::array<LocationRule, 10> locationRules{{
    {LeftoverLocation::ApplicationSupport, "Application Support", EntryKind::Folder, "", true},
    {LeftoverLocation::Caches, "Caches", EntryKind::Folder, "", true},
    {LeftoverLocation::Containers, "Containers", EntryKind::Folder, "", false},
    {LeftoverLocation::Logs, "Logs", EntryKind::Folder, "", true},
    {LeftoverLocation::Preferences, "Preferences", EntryKind::RegularFile, ".plist", false},
    {LeftoverLocation::SavedApplicationState, "Saved Application State", EntryKind::Folder, ".savedstate", false},
    {LeftoverLocation::HTTPStorages, "HTTPStorages", EntryKind::Folder, "", false},
    {LeftoverLocation::WebKit, "WebKit", EntryKind::Folder, "", false},
    {LeftoverLocation::ApplicationScripts, "Application Scripts", EntryKind::Folder, "", false},
    {LeftoverLocation::Cookies, "Cookies", EntryKind::RegularFile, ".binarycookies", false},
}};

const LocationRule& rule_of(LeftoverLocation location) { return locationRules[static_cast<std::size_t>(location)]; }

// Changes A to Z and leaves other bytes alone, so the result does not depend on the locale and
// multi-byte UTF-8 characters stay intact.
char ascii_lower(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

// The name must be longer than the suffix, so something is left once it is cut off: "a.PLIST" ends
// with ".plist", but ".plist" alone does not count.
bool ends_with_lowered(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return ascii_lower(a) == b; });
}

bool named_like_app(std::string_view name) { return ends_with_lowered(name, ".app"); }

// Collects the applications below each root. One object serves all roots in turn, so trusted_ and
// location_ describe the root being walked and root() must set them before walk() starts.
class InventoryWalk {
public:
    InventoryWalk(AppFs& fs, AppInventory& inventory) : fs_(fs), inventory_(inventory) {}

    void root(const AppRoot& root) {
        const apps::Listing listing = fs_.list_dir(root.path);
        if (!listing) {
            // A missing root counts only when it is required, an unreadable one in either case.
            // The counter is raised directly, not through unreadable(), because trusted_ still
            // holds the previous root's value here.
            const bool missingRequired = root.required && listing.error() == apps::ListFailure::NotFound;
            if (listing.error() == apps::ListFailure::Unreadable || missingRequired) ++inventory_.unreadable;
            return;
        }
        trusted_ = root.location == AppLocation::System && fs_.trusted_system_root(root.path);
        location_ = root.location;
        walk(root.path, *listing, 0);
    }

private:
    void unreadable() {
        // In a trusted system root, unreadable items are ignored. In any other root a single one
        // makes the inventory incomplete, which ends a scan before it looks for leftovers.
        if (!trusted_) ++inventory_.unreadable;
    }

    void walk(const std::string& folder, const std::vector<FolderEntry>& listing, std::size_t depth) {
        for (const FolderEntry& entry : listing) {
            const std::string child = platform::child_path(folder, entry.name);
            // The name is tested before the kind, so a bundle is not searched for applications
            // nested inside it, and a plain file or link named like an application also goes to
            // application().
            if (named_like_app(entry.name)) {
                application(entry, child);
            } else if (entry.kind == EntryKind::Folder) {
                // The root is depth 0. In /Applications/a/b/c/d/X.app, folder d is listed at depth
                // 4 and X.app is found; a further folder e inside d is passed over without being
                // counted as unreadable.
                if (depth >= maxInventoryDepth) continue;
                const apps::Listing inner = fs_.list_dir(child);
                if (inner) {
                    walk(child, *inner, depth + 1);
                } else if (inner.error() == apps::ListFailure::Unreadable) {
                    // A folder that has disappeared since its parent was listed (NotFound) is not
                    // counted.
                    unreadable();
                }
            } else if (entry.kind == EntryKind::SymbolicLink) {
                unreadable();  // never followed
            }
        }
    }

    void application(const FolderEntry& entry, const std::string& child) {
        // Cuts off ".app". walk() passes on names that satisfy named_like_app, so at least one
        // character remains.
        const std::string name = entry.name.substr(0, entry.name.size() - 4);
        if (entry.kind == EntryKind::Folder) {
            if (auto id = fs_.bundle_id(child)) {
                inventory_.apps.push_back({std::move(*id), name, child, location_});
            } else {
                // The application exists but its identifier is unknown, so its data could be
                // mistaken for a leftover; hence it is counted.
                unreadable();
            }
        } else if (entry.kind == EntryKind::SymbolicLink) {
            // The identifier is read from the link's target, while the recorded path stays the
            // link's own. The location is System whichever root holds the link. A link that does
            // not resolve to a system application counts as unreadable.
            const std::optional<std::string> resolved = fs_.resolve_system_app(child);
            std::optional<std::string> id = resolved ? fs_.bundle_id(*resolved) : std::nullopt;
            if (id) {
                inventory_.apps.push_back({std::move(*id), name, child, AppLocation::System});
            } else {
                unreadable();
            }
        } else {
            unreadable();
        }
    }

    AppFs& fs_;
    AppInventory& inventory_;
    bool trusted_ = false;
    AppLocation location_ = AppLocation::Applications;
};

// Works in both directions: an installed "com.foo.bar" covers "com.foo.bar.helper", and an
// installed helper covers "com.foo.bar".
bool related_to_any(std::string_view folded, const std::vector<std::string>& others) {
    return std::any_of(others.begin(), others.end(), [&](const std::string& other) { return related(folded, other); });
}

// Used for names, where the dot rule of related() has no meaning and just an exact match of the
// folded text counts.
bool equal_to_any(std::string_view folded, const std::vector<std::string>& others) {
    return std::find(others.begin(), others.end(), folded) != others.end();
}

// The scan's early statuses, tested before anything under Library is read.
std::optional<AppsLeftoverStatus> early_status(const AppInventory& inventory,
                                               const std::optional<std::vector<RunningApp>>& running) {
    // Tested before emptiness: when roots could not be read and no application was found, the
    // answer is InventoryIncomplete, not EmptyInventory.
    if (inventory.unreadable != 0) return AppsLeftoverStatus::InventoryIncomplete;
    if (inventory.apps.empty()) return AppsLeftoverStatus::EmptyInventory;
    // No list means the running applications are unknown; an empty list is a valid answer and lets
    // the scan go on. Callers dereference `running` once this function has returned nothing.
    if (!running) return AppsLeftoverStatus::RunningAppsUnknown;
    return std::nullopt;
}

LeftoverScan early(AppsLeftoverStatus status) {
    LeftoverScan scan;
    scan.status = status;
    return scan;
}

void sort_by_path(std::vector<Leftover>& items) {
    // Compares component by component, so a folder's contents stay together: "/x/a/c" comes before
    // "/x/a b", although a space sorts before "/" as a byte.
    std::stable_sort(items.begin(), items.end(), [](const Leftover& a, const Leftover& b) {
        return path_fold::split_components(a.path) < path_fold::split_components(b.path);
    });
}

}  // namespace

// The switch has no default, so a compiler can warn about an enumerator without a text; the empty
// result is for values outside the enum.
std::string_view location_name(AppLocation location) {
    switch (location) {
        case AppLocation::System: return "System";
        case AppLocation::Applications: return "Applications";
        case AppLocation::UserApplications: return "UserApplications";
    }
    return "";
}

// Just the account's own Applications folder may be missing without making the inventory
// incomplete. The order of the roots also decides the order of applications that share an
// identifier.
std::vector<AppRoot> AppRoot::standard(std::string_view home) {
    return {
        {"/System/Applications", true, AppLocation::System},
        {"/System/Library/CoreServices", true, AppLocation::System},
        {"/Applications", true, AppLocation::Applications},
        {platform::child_path(home, "Applications"), false, AppLocation::UserApplications},
    };
}

AppInventory build_inventory(AppFs& fs, const std::vector<AppRoot>& roots) {
    AppInventory inventory;
    InventoryWalk walk(fs, inventory);
    for (const AppRoot& root : roots) walk.root(root);
    // Stable, so copies with the same identifier keep the order in which the roots and listings
    // gave them. The comparison uses the identifier as read, not folded.
    std::stable_sort(inventory.apps.begin(), inventory.apps.end(),
                     [](const InstalledApp& a, const InstalledApp& b) { return a.bundle_id < b.bundle_id; });
    return inventory;
}

// Folds every text once, up front, so match_unit can compare plain strings. Entries looked up
// against these lists must go through protect::fold as well.
Folded folded_inputs(const std::vector<InstalledApp>& installed, const std::vector<RunningApp>& running,
                     const std::vector<KnownApp>& known) {
    Folded folded;
    for (const InstalledApp& app : installed) {
        folded.installed_ids.push_back(protect::fold(app.bundle_id));
        folded.installed_names.push_back(protect::fold(app.name));
    }
    for (const RunningApp& app : running) {
        folded.running_ids.push_back(protect::fold(app.bundle_id));
        folded.running_names.push_back(protect::fold(app.name));
    }
    // The unfolded application is kept beside the folded texts because a leftover reports the
    // original spelling.
    for (const KnownApp& app : known) folded.known.push_back({protect::fold(app.bundle_id), protect::fold(app.name), app});
    folded.own = protect::fold(ownBundleId);
    return folded;
}

// Accepts three or more pieces separated by dots, made of ASCII letters, digits, "-" and "_".
// "com.foo.bar" passes; "com.foo" has too few pieces and "com..bar" has an empty one.
bool is_bundle_id_shaped(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // The last piece runs to the end of the text. An empty text or a trailing dot therefore
        // yields an empty piece, not a missing one.
        pieces.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() < 3) return false;
    for (const std::string_view piece : pieces) {
        if (piece.empty()) return false;
        for (const char byte : piece) {
            const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
            if (!letter && !(byte >= '0' && byte <= '9') && byte != '-' && byte != '_') return false;
        }
    }
    // The first piece is held to a stricter rule, letters alone and at least two of them, so
    // "a.foo.bar" and "x1.foo.bar" are refused.
    const std::string_view first = pieces.front();
    if (first.size() < 2) return false;
    for (const char byte : first) {
        if (!((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))) return false;
    }
    std::string lowered(first);
    for (char& byte : lowered) byte = ascii_lower(byte);
    // "group.com.foo" meets every other condition but is still refused, in upper or lower case.
    // match_unit then treats it as a plain name.
    return lowered != "group";
}

bool related(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const std::string_view shorter = a.size() < b.size() ? a : b;
    const std::string_view longer = a.size() < b.size() ? b : a;
    // "com.foo" is related to "com.foo.bar" but not to "com.foobar". The index stays in range:
    // texts of equal length that reach this line differ, so starts_with is already false for them.
    return longer.starts_with(shorter) && longer[shorter.size()] == '.';
}

std::string_view folder_name(LeftoverLocation location) { return rule_of(location).folder; }

// Gives nothing for the wrong kind or suffix. In Preferences a file "com.foo.bar.PLIST" gives
// "com.foo.bar". The result is not checked for shape; match_unit does that.
std::optional<std::string> id_of(LeftoverLocation location, std::string_view name, EntryKind kind) {
    const LocationRule& rule = rule_of(location);
    if (kind != rule.kind) return std::nullopt;
    if (rule.suffix.empty()) return std::string(name);
    if (!ends_with_lowered(name, rule.suffix)) return std::nullopt;
    return std::string(name.substr(0, name.size() - rule.suffix.size()));
}

// Judges one entry in stages: link, kind and suffix, then identifier or name, then protection, and
// finally size and identity. An entry becomes an item when it passes all of them; the counters in
// `scan` record several of the ways it can drop out.
void match_unit(AppFs& fs, const ProtectionCheck& allowed, const Folded& folded, LeftoverScan& scan,
                LeftoverLocation location, const FolderEntry& entry, const std::string& path) {
    if (entry.kind == EntryKind::SymbolicLink) {
        ++scan.skipped_symlinks;
        return;
    }
    const std::optional<std::string> id = id_of(location, entry.name, entry.kind);
    if (!id) return;

    enum class Verdict { NoMatch, Installed, Running, Candidate };
    Verdict verdict = Verdict::NoMatch;
    Leftover candidate;
    candidate.path = path;
    candidate.location = location;
    if (is_bundle_id_shaped(*id)) {
        const std::string f = protect::fold(*id);
        // Tested before the running applications, so an entry that fits both counts as installed.
        // The prefix is 10 characters long; identifiers under it count as installed even when the
        // inventory lacks them.
        if ((f.size() >= 10 && f.starts_with("com.apple.")) || related(f, folded.own) ||
            related_to_any(f, folded.installed_ids)) {
            verdict = Verdict::Installed;
        } else if (related_to_any(f, folded.running_ids)) {
            verdict = Verdict::Running;
        } else {
            // An identifier needs no entry in the known list to become a candidate; that list
            // merely supplies a display name, from the first exact match.
            verdict = Verdict::Candidate;
            candidate.basis = AppsLeftoverBasis::BundleId;
            candidate.matched_bundle_id = *id;
            for (const FoldedKnown& known : folded.known) {
                if (known.bundle_id == f) {
                    candidate.app_name = known.app.name;
                    break;
                }
            }
        }
    } else {
        // Leaves before `examined` is raised, so such entries show up in no counter.
        if (!rule_of(location).by_name) return;
        const std::string n = protect::fold(entry.name);
        // A bare folder name says little about its owner, so it must equal the name of a known
        // application. An unknown name is counted as examined and nothing more.
        const auto known = std::find_if(folded.known.begin(), folded.known.end(),
                                        [&](const FoldedKnown& k) { return k.name == n; });
        if (known == folded.known.end()) {
            verdict = Verdict::NoMatch;
        } else if (related_to_any(known->bundle_id, folded.installed_ids) || equal_to_any(n, folded.installed_names)) {
            // Either the known identifier or the name still being installed is enough to keep the
            // folder, so an application that returned under a new identifier keeps its data.
            verdict = Verdict::Installed;
        } else if (related_to_any(known->bundle_id, folded.running_ids) || equal_to_any(n, folded.running_names)) {
            verdict = Verdict::Running;
        } else {
            verdict = Verdict::Candidate;
            candidate.basis = AppsLeftoverBasis::Name;
            candidate.matched_bundle_id = known->app.bundle_id;
            candidate.app_name = known->app.name;
        }
    }
    ++scan.examined;
    switch (verdict) {
        case Verdict::NoMatch: return;
        case Verdict::Installed: ++scan.skipped_installed; return;
        case Verdict::Running: ++scan.skipped_running; return;
        case Verdict::Candidate: break;
    }
    // Asked for candidates alone, after the verdict, so skipped_protected counts entries that
    // would otherwise have gone on to be measured.
    if (!allowed(path)) {
        ++scan.skipped_protected;
        return;
    }
    const std::optional<std::uint64_t> bytes = fs.allocated_bytes(path);
    const std::optional<FileIdentity> identity = fs.identity(path);
    // An entry whose size or identity cannot be read is dropped; it remains visible only in
    // `examined`.
    if (!bytes || !identity) return;
    candidate.allocated_bytes = *bytes;
    candidate.identity = *identity;
    scan.items.push_back(std::move(candidate));
}

LeftoverScan scan_leftovers(AppFs& fs, const std::string& home, const std::vector<AppRoot>& roots,
                            const std::optional<std::vector<RunningApp>>& running, const std::vector<KnownApp>& known) {
    const AppInventory inventory = build_inventory(fs, roots);
    // Returns before the home folder is listed. An application missing from the inventory would
    // make its data look abandoned.
    if (auto status = early_status(inventory, running)) return early(*status);

    const apps::Listing homeListing = fs.list_dir(home);
    // The home folder is listed first to make sure Library is a real folder; a symbolic link of
    // that name gives LibraryUnavailable.
    const bool hasLibrary = homeListing && std::any_of(homeListing->begin(), homeListing->end(), [](const FolderEntry& e) {
                                return e.name == "Library" && e.kind == EntryKind::Folder;
                            });
    if (!hasLibrary) return early(AppsLeftoverStatus::LibraryUnavailable);
    const std::string library = platform::child_path(home, "Library");
    const apps::Listing libraryListing = fs.list_dir(library);
    if (!libraryListing) return early(AppsLeftoverStatus::LibraryUnavailable);

    const Folded folded = folded_inputs(inventory.apps, *running, known);
    const protect::DenyList denyList(home);
    // The deny list returns a value when it objects to a path, hence the negation. The lambda
    // refers to the local denyList and must not outlive this call.
    const ProtectionCheck allowed = [&](const std::string& path) { return !denyList.check(path).has_value(); };

    LeftoverScan scan;
    for (const LeftoverLocation location : allLeftoverLocations) {
        const std::string_view name = folder_name(location);
        const auto found = std::find_if(libraryListing->begin(), libraryListing->end(),
                                        [&](const FolderEntry& e) { return e.name == name; });
        // A location that is absent, or is not a real folder, is skipped without being counted.
        if (found == libraryListing->end() || found->kind != EntryKind::Folder) continue;
        const std::string folder = platform::child_path(library, name);
        const apps::Listing entries = fs.list_dir(folder);
        if (!entries) {
            // One unreadable location does not end the scan, and the status stays Complete;
            // callers have to look at this counter to learn of it.
            ++scan.unreadable_locations;
            continue;
        }
        for (const FolderEntry& entry : *entries) {
            match_unit(fs, allowed, folded, scan, location, entry, platform::child_path(folder, entry.name));
        }
    }
    sort_by_path(scan.items);
    return scan;
}

// Does the same matching over units gathered beforehand. It lists no folders, so
// unreadable_locations stays 0, and the caller supplies the protection check in place of a deny
// list built here. For the units it lets through, `fs` is still asked for size and identity.
LeftoverScan scan_frozen_leftover_units(AppFs& fs, const AppInventory& inventory,
                                        const std::optional<std::vector<RunningApp>>& running,
                                        const std::vector<KnownApp>& known, const std::vector<LeftoverUnit>& units,
                                        const ProtectionCheck& allowed) {
    if (auto status = early_status(inventory, running)) return early(*status);
    const Folded folded = folded_inputs(inventory.apps, *running, known);
    LeftoverScan scan;
    for (const LeftoverUnit& unit : units) match_unit(fs, allowed, folded, scan, unit.location, unit.entry, unit.path);
    sort_by_path(scan.items);
    return scan;
}

}  // namespace mvengine::leftovers
