// The deny list of protected locations; see protect.h.
#include "protection/protect.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "common/checked_arithmetic.h"
#include "common/path_fold.h"
#include "platform/errors.h"
#include "platform/status.h"
#include "platform/opens.h"
#include "platform/directory.h"
#include "platform/held_folders.h"

namespace mvengine::protect {

// --- The tables -----------------------------------------------------------
//
// Texts as stored; folded before use.

namespace {

struct HomeLocation {
    std::string_view location;  // joined below the home folder
    ProtectedClass protectedClass;
    bool inAncestorList;  // whether `check` refuses the folders above it
};

struct SuffixRule {
    std::string_view suffix;
    ProtectedClass protectedClass;
    bool needsRealBundle;
};

// System locations, refused with SystemLocation.
constexpr std::array<std::string_view, 11> systemRoots = {
    "/System",
    "/usr",
    "/bin",
    "/sbin",
    "/Library",
    "/etc",
    "/cores",
    "/private/etc",
    "/private/var/db",
    "/private/var/root",
    "/private/var/vm",
};

// Below this the system-root rule does not apply at all.
constexpr std::string_view systemRootException = "/usr/local";

// Where Linux mounts removable volumes for the user, below the system root
// "/run": the volumes themselves are the user's, as they are below "/Volumes".
constexpr std::string_view linuxSystemRootException = "/run/media";

// The folder that holds the accounts' homes.
constexpr std::string_view usersFolder = "/Users";

// The caches rows come last and stay out of the ancestor list, so that the
// caches folder itself can be cleaned entry by entry; a contents check of it
// still refuses.
constexpr std::array<HomeLocation, 11> homeLocations = {{
    {"Documents", ProtectedClass::UserData, true},
    {"Library/Mail", ProtectedClass::MailData, true},
    {"Library/Containers/com.apple.mail", ProtectedClass::MailData, true},
    {"Library/Mobile Documents", ProtectedClass::CloudDocuments, true},
    {"Library/Keychains", ProtectedClass::Keychains, true},
    {"Library/Application Support/Morvane", ProtectedClass::OwnData, true},
    {"Music/Music", ProtectedClass::MusicLibrary, true},
    {"Music/iTunes", ProtectedClass::MusicLibrary, true},
    {".Trash", ProtectedClass::TrashFolder, true},
    {"Library/Caches/com.apple.mail", ProtectedClass::MailData, false},
    {"Library/Caches/com.tessaryn.morvane", ProtectedClass::OwnData, false},
}};

// Matched against every component; a component equal to the suffix does not match.
constexpr std::array<SuffixRule, 3> suffixRules = {{
    {".photoslibrary", ProtectedClass::PhotosLibrary, false},
    {".musiclibrary", ProtectedClass::MusicLibrary, false},
    {".app", ProtectedClass::ApplicationBundle, true},
}};

// Matched against every component as a whole.
constexpr std::string_view trashesName = ".Trashes";

// --- The Linux table -------------------------------------------------------
//
// The same concerns on Linux, tried after the rows above.

// System locations after the ones above.
constexpr std::array<std::string_view, 13> linuxSystemRoots = {
    "/boot", "/dev", "/lib",  "/lib32", "/lib64", "/libx32", "/opt",
    "/proc", "/run", "/snap", "/srv",   "/sys",   "/var",
};

// Behaves as the folder of accounts' homes.
constexpr std::string_view linuxUsersFolder = "/home";

// The administrator's home: another account's user data unless it is ours.
constexpr std::string_view linuxAdministratorHome = "/root";

// Every one of these is in the ancestor list: the folders above them
// (".local", ".local/share", ".config") are never one item.
constexpr std::array<HomeLocation, 8> linuxHomeLocations = {{
    {".ssh", ProtectedClass::Keychains, true},
    {".gnupg", ProtectedClass::Keychains, true},
    {".local/share/keyrings", ProtectedClass::Keychains, true},
    {".password-store", ProtectedClass::Keychains, true},
    {".thunderbird", ProtectedClass::MailData, true},
    {".local/share/Trash", ProtectedClass::TrashFolder, true},
    {".local/share/Morvane", ProtectedClass::OwnData, true},
    {".config/Tessaryn/Morvane.conf", ProtectedClass::OwnData, true},
}};

// Trash folders on other volumes: "$topdir/.Trash" (holding one folder per
// user id) and "$topdir/.Trash-<uid>". Whichever volume holds them, and
// whichever account owns them, they are refused by name.
constexpr std::string_view linuxSharedTrashName = ".Trash";
constexpr std::string_view linuxUserTrashPrefix = ".Trash-";

}  // namespace

// --- Folding and path operations -------------------------------------------

namespace {

using path_fold::split_components;

std::string join_components(std::span<const std::string> components) {
    if (components.empty()) return "/";
    std::string path;
    for (const std::string& component : components) {
        path += '/';
        path += component;
    }
    return path;
}

bool ends_with_longer(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.ends_with(suffix);
}

}  // namespace

std::string fold(std::string_view bytes) { return path_fold::fold_lossy(bytes); }

std::vector<std::string> folded(std::string_view path) { return path_fold::lossy_components(path); }

std::optional<std::string> lexical(std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;
    std::vector<std::string> components;
    for (std::string_view piece : split_components(path)) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.emplace_back(piece);
    }
    return join_components(components);
}

bool starts_with(std::span<const std::string> path, std::span<const std::string> prefix) {
    if (path.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), path.begin());
}

// --- Rule tables of one home ------------------------------------------------

struct HomeRule {
    std::vector<std::string> components;
    ProtectedClass protectedClass;
};

namespace {

// A path as the rules see it: its components as written, for the exceptions
// that allow, and folded, for the rules that refuse. On Linux two names that
// differ only in case or composition are two folders, so folding may only
// ever widen a refusal: the own-home and "/usr/local" exceptions compare the
// spelling exactly.
struct Candidate {
    std::vector<std::string> written;
    std::vector<std::string> folded;

    static Candidate of(std::string_view path) {
        Candidate candidate;
        for (std::string_view piece : split_components(path)) {
            candidate.written.emplace_back(piece);
            candidate.folded.push_back(fold(piece));
        }
        return candidate;
    }
};

}  // namespace

struct RuleTables {
    std::vector<std::string> home;
    std::vector<std::string> writtenHome;
    // Every home-relative rule, in table order.
    std::vector<HomeRule> homeRules;
    // System roots in table order, and the exception that disables them all.
    std::vector<std::vector<std::string>> rootRules;
    std::vector<std::vector<std::string>> writtenRootExceptions;
    // Folders of accounts' homes, and homes of other accounts by path.
    std::vector<std::vector<std::string>> usersFolders;
    std::vector<std::vector<std::string>> otherAccountHomes;
    // What `check` refuses the ancestors of.
    std::vector<std::vector<std::string>> ancestors;
    // What a contents check refuses the ancestors of: every home-relative
    // rule and every system root.
    std::vector<std::vector<std::string>> contentsAncestors;

    explicit RuleTables(std::string_view homePath);
};

RuleTables::RuleTables(std::string_view homePath) {
    Candidate homeCandidate = Candidate::of(homePath);
    home = std::move(homeCandidate.folded);
    writtenHome = std::move(homeCandidate.written);
    auto home_relative = [this](std::string_view location) {
        std::vector<std::string> components = home;
        for (std::string& component : folded(location)) components.push_back(std::move(component));
        return components;
    };
    std::vector<std::vector<std::string>> homeAncestors;
    auto add_home_rows = [&](std::span<const HomeLocation> rows) {
        for (const HomeLocation& row : rows) {
            homeRules.push_back({home_relative(row.location), row.protectedClass});
            if (row.inAncestorList) homeAncestors.push_back(homeRules.back().components);
        }
    };
    add_home_rows(homeLocations);
    add_home_rows(linuxHomeLocations);

    for (std::string_view root : systemRoots) rootRules.push_back(folded(root));
    for (std::string_view root : linuxSystemRoots) rootRules.push_back(folded(root));
    for (std::string_view exception : {systemRootException, linuxSystemRootException}) {
        auto& pieces = writtenRootExceptions.emplace_back();
        for (std::string_view piece : split_components(exception)) pieces.emplace_back(piece);
    }

    usersFolders = {folded(usersFolder), folded(linuxUsersFolder)};
    otherAccountHomes = {folded(linuxAdministratorHome)};

    ancestors = rootRules;
    ancestors.insert(ancestors.end(), homeAncestors.begin(), homeAncestors.end());
    contentsAncestors = rootRules;
    for (const HomeRule& rule : homeRules) contentsAncestors.push_back(rule.components);
}

namespace {

std::shared_ptr<const RuleTables> make_tables(std::string_view home) {
    return std::make_shared<const RuleTables>(home);
}

// The suffix rules' suffixes, folded once, in table order.
const std::array<std::string, suffixRules.size()>& folded_suffixes() {
    static const std::array<std::string, suffixRules.size()> suffixes = [] {
        std::array<std::string, suffixRules.size()> folded;
        for (std::size_t index = 0; index < suffixRules.size(); ++index)
            folded[index] = fold(suffixRules[index].suffix);
        return folded;
    }();
    return suffixes;
}

// How the ".app" rule finds out whether a candidate lies in a real bundle.
enum class BundleAnswer : std::uint8_t { Inside, NotInside, Unverifiable };

// Rule 1: another account's home, or a folder that holds accounts' homes.
Judgement account_rule(const RuleTables& rules, const Candidate& candidate) {
    const std::span<const std::string> writtenHome = rules.writtenHome;
    for (const auto& users : rules.usersFolders) {
        if (!starts_with(candidate.folded, users)) continue;
        if (candidate.folded.size() == users.size()) return ProtectedClass::ContainsProtected;
        // Below the account's own home folder, spelled exactly as it is.
        const bool ownHome = writtenHome.size() > users.size() &&
                             starts_with(candidate.written, writtenHome.first(users.size() + 1));
        if (!ownHome) return ProtectedClass::UserData;
    }
    for (const auto& otherHome : rules.otherAccountHomes) {
        if (starts_with(candidate.folded, otherHome) && !starts_with(candidate.written, writtenHome)) {
            return ProtectedClass::UserData;
        }
    }
    return std::nullopt;
}

bool is_trash_name(std::string_view foldedName) {
    static const std::string trashes = fold(trashesName);
    static const std::string sharedTrash = fold(linuxSharedTrashName);
    static const std::string userTrashPrefix = fold(linuxUserTrashPrefix);
    if (foldedName == trashes || foldedName == sharedTrash) return true;
    if (!foldedName.starts_with(userTrashPrefix)) return false;
    const std::string_view uid = foldedName.substr(userTrashPrefix.size());
    return !uid.empty() && std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The location rules on one spelling of a path, in order: accounts' homes,
// name suffixes, exact names, home-relative rows, system roots, ancestors.
// The first that fires decides. `bundle` is asked (with whether a component
// carries the ".app" suffix) only when the ".app" rule is reached.
template <class BundleProbe>
PolicyVerdict location_rules(const RuleTables& rules, const Candidate& spelling, BundleProbe&& bundle) {
    if (Judgement account = account_rule(rules, spelling)) return PolicyProtected{*account};
    const std::span<const std::string> candidate = spelling.folded;

    for (std::size_t index = 0; index < suffixRules.size(); ++index) {
        const SuffixRule& rule = suffixRules[index];
        const std::string& suffix = folded_suffixes()[index];
        const bool named = std::any_of(candidate.begin(), candidate.end(), [&](const std::string& component) {
            return ends_with_longer(component, suffix);
        });
        if (!rule.needsRealBundle) {
            if (named) return PolicyProtected{rule.protectedClass};
            continue;
        }
        switch (bundle(named)) {
            case BundleAnswer::Inside: return PolicyProtected{rule.protectedClass};
            case BundleAnswer::Unverifiable: return PolicyUndecided{UndecidedReason::UnverifiableBundle};
            case BundleAnswer::NotInside: break;
        }
    }

    if (std::any_of(candidate.begin(), candidate.end(),
                    [](const std::string& c) { return is_trash_name(c); })) {
        return PolicyProtected{ProtectedClass::TrashFolder};
    }

    for (const HomeRule& rule : rules.homeRules) {
        if (starts_with(candidate, rule.components)) return PolicyProtected{rule.protectedClass};
    }

    const bool exempt =
        std::any_of(rules.writtenRootExceptions.begin(), rules.writtenRootExceptions.end(),
                    [&](const auto& exception) { return starts_with(spelling.written, exception); });
    if (!exempt) {
        for (const auto& root : rules.rootRules) {
            if (starts_with(candidate, root)) return PolicyProtected{ProtectedClass::SystemLocation};
        }
    }

    if (candidate.empty()) return PolicyProtected{ProtectedClass::ContainsProtected};
    for (const auto& protectedLocation : rules.ancestors) {
        if (protectedLocation.size() > candidate.size() && starts_with(protectedLocation, candidate)) {
            return PolicyProtected{ProtectedClass::ContainsProtected};
        }
    }
    return PolicyAllowed{};
}

Judgement flag_rules(std::uint32_t flags) {
    if (flags & platform::flagDataless) return ProtectedClass::CloudDocuments;
    if (flags & platform::lockingFlagsMask) return ProtectedClass::Locked;
    return std::nullopt;
}

bool tolerates(std::span<const ProtectedClass> tolerated, ProtectedClass protectedClass) {
    // Only bundles may be tolerated inside contents; every other class in the
    // list is ignored.
    return protectedClass == ProtectedClass::ApplicationBundle &&
           std::find(tolerated.begin(), tolerated.end(), protectedClass) != tolerated.end();
}

}  // namespace

// --- File-system questions ---------------------------------------------------
//
// Every query goes through the platform layer: the parent folder is opened
// from "/" one component at a time without following links, and the final
// name is examined relative to it.

namespace {

constexpr std::size_t linkTargetBufferSize = 4096;

}  // namespace

// `resolve`, also answering in `examined` the status of the object the answer
// names when the resolution examined it last (nothing otherwise), and in
// `finalFolder` (when given) the held descriptor of that object when it is a
// folder that could be opened (-1 otherwise).
std::optional<std::string> resolve_examined(std::string_view path, platform::HeldFolders& folders,
                                            std::optional<platform::Stat>* examined, int* finalFolder = nullptr);

namespace {

// The status of `path` (absolute, made of plain names) without following its
// final link. The root is examined through its own descriptor, not as "."
// inside itself.
platform::PlatformResult<platform::Stat> status_no_follow(const std::string& path, platform::HeldFolders& folders) {
    if (path == "/") {
        auto root = folders.root();
        if (!root) return std::unexpected(root.error());
        return platform::metadata(*root);
    }
    return folders.status_of_final_name(path);
}

platform::PlatformResult<platform::Stat> status_no_follow(const std::string& path) {
    platform::HeldFolders folders;
    return status_no_follow(path, folders);
}

// Whether `path` (absolute) holds a directory "Contents", following links.
bool holds_contents_directory(std::string_view path, platform::HeldFolders& folders) {
    const std::optional<std::string> resolved = resolve(platform::child_path(path, "Contents"), folders);
    if (!resolved) return false;
    auto status = status_no_follow(*resolved, folders);
    return status && status->is_directory();
}

bool holds_contents_directory(std::string_view path) {
    platform::HeldFolders folders;
    return holds_contents_directory(path, folders);
}

}  // namespace

std::optional<std::string> resolve(std::string_view path) {
    platform::HeldFolders folders;
    return resolve(path, folders);
}

std::optional<std::string> resolve(std::string_view path, platform::HeldFolders& folders) {
    return resolve_examined(path, folders, nullptr);
}

std::optional<std::string> resolve_examined(std::string_view path, platform::HeldFolders& folders,
                                            std::optional<platform::Stat>* examined, int* finalFolder) {
    if (examined != nullptr) examined->reset();
    if (finalFolder != nullptr) *finalFolder = -1;
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return std::nullopt;
    // Pending components, the next one last.
    std::vector<std::string> pending;
    for (std::string_view piece : split_components(path)) pending.emplace_back(piece);
    std::reverse(pending.begin(), pending.end());

    // The components resolved so far, and the folder they name while every
    // one of them is a folder that could be opened; once one is not, the
    // names after it stay as written (nothing can be found below it).
    std::vector<std::string> current;
    int folder = -1;
    const auto reopen = [&] {
        auto opened = folders.open_directory(join_components(current));
        folder = opened ? *opened : -1;
    };
    reopen();
    // The status of the last component examined, while it is the last one
    // of the answer.
    std::optional<platform::Stat> last;
    std::size_t hops = 0;
    while (!pending.empty()) {
        last.reset();
        if (pending.back() == "." || pending.back() == "..") {
            const bool up = pending.back() == "..";
            pending.pop_back();
            if (up) {
                if (!current.empty()) current.pop_back();
                reopen();
            }
            continue;
        }
        current.push_back(std::move(pending.back()));
        pending.pop_back();
        if (folder < 0) continue;
        const int parent = folder;
        const std::string& name = current.back();
        auto status = platform::metadata_at(parent, name);
        // Nothing there at all: the name stays as written.
        if (!status) {
            folder = -1;
            continue;
        }
        if (!status->is_symlink()) {
            last = *status;
            // Opened only when something is to be looked up inside it.
            folder = -1;
            if (status->is_directory() && (!pending.empty() || finalFolder != nullptr)) {
                if (auto opened = folders.open_examined_at(parent, name, *status)) folder = *opened;
            }
            continue;
        }

        std::array<char, linkTargetBufferSize> buffer{};
        auto length = platform::readlink_at(parent, name, buffer);
        // A target that fills the buffer may have been cut short.
        if (!length || *length == 0 || *length >= buffer.size()) return std::nullopt;
        const std::string target(buffer.data(), *length);
        if (++hops > symbolicLinkHopLimit) return std::nullopt;
        current.pop_back();
        if (target.starts_with('/')) {
            current.clear();
            reopen();
        }
        const std::vector<std::string_view> targetPieces = split_components(target);
        for (auto piece = targetPieces.rbegin(); piece != targetPieces.rend(); ++piece)
            pending.emplace_back(*piece);
    }
    if (finalFolder != nullptr && (last || current.empty())) *finalFolder = folder;
    if (examined != nullptr) *examined = std::move(last);
    return join_components(current);
}

// --- The deny list over real paths ---------------------------------------------

DenyList::DenyList(std::string_view home) {
    const std::optional<std::string> resolved = resolve(home);
    rules_ = make_tables(resolved ? std::string_view(*resolved) : home);
}

Judgement DenyList::check(std::string_view path) const {
    platform::HeldFolders folders;
    return check(path, folders);
}

namespace {

// The location rules on one spelling of a path, the ".app" rule probing the
// file system for a real bundle through `folders`.
std::optional<ProtectedClass> spelling_refused(const RuleTables& rules, const Candidate& candidate,
                                               platform::HeldFolders& folders) {
    const PolicyVerdict verdict = location_rules(rules, candidate, [&](bool named) {
        if (!named) return BundleAnswer::NotInside;
        static const std::string appSuffix = fold(".app");
        static const std::string contentsName = fold("Contents");
        const std::vector<std::string>& components = candidate.folded;
        std::string built;
        for (std::size_t index = 0; index < components.size(); ++index) {
            built += '/';
            built += candidate.written[index];
            if (!ends_with_longer(components[index], appSuffix)) continue;
            if (index + 1 < components.size() && components[index + 1] == contentsName) {
                return BundleAnswer::Inside;
            }
            if (holds_contents_directory(built, folders)) return BundleAnswer::Inside;
        }
        return BundleAnswer::NotInside;
    });
    if (const auto* refused = std::get_if<PolicyProtected>(&verdict)) return refused->protectedClass;
    return std::nullopt;
}

}  // namespace

Judgement DenyList::check(std::string_view path, platform::HeldFolders& folders) const {
    const std::optional<std::string> lexicalPath = lexical(path);
    // The resolution examines the object it ends at; that status gives its
    // flags below.
    std::optional<platform::Stat> examined;
    const std::optional<std::string> resolvedPath = resolve_examined(path, folders, &examined);
    if (!lexicalPath || !resolvedPath) return ProtectedClass::Unresolvable;

    std::vector<std::string_view> candidates = {*lexicalPath};
    if (*resolvedPath != *lexicalPath) candidates.push_back(*resolvedPath);
    for (std::string_view spelling : candidates) {
        if (auto refused = spelling_refused(*rules_, Candidate::of(spelling), folders)) return refused;
    }

    if (examined) return flag_rules(examined->flags);
    auto status = status_no_follow(*resolvedPath, folders);
    if (!status) return std::nullopt;
    return flag_rules(status->flags);
}

// What `check` works out for the folder itself before it reaches a name
// inside it: both spellings split and folded, and the resolved folder open.
struct CheckedFolder::Spellings {
    std::string path;
    std::string resolved;
    Candidate lexical;
    Candidate resolvedCandidate;
    bool differ = false;
    platform::UniqueFd fd;
    // The identity of the folder `fd` holds, when the resolution examined it.
    std::optional<platform::ObjectIdentity> identity;
};

CheckedFolder::CheckedFolder(std::unique_ptr<Spellings> spellings) : spellings_(std::move(spellings)) {}
CheckedFolder::CheckedFolder(CheckedFolder&&) noexcept = default;
CheckedFolder& CheckedFolder::operator=(CheckedFolder&&) noexcept = default;
CheckedFolder::~CheckedFolder() = default;

const std::string& CheckedFolder::path() const noexcept {
    return spellings_->path;
}

CheckedFolder DenyList::folder(std::string_view path, platform::HeldFolders& folders) const {
    auto spellings = std::make_unique<CheckedFolder::Spellings>();
    spellings->path = std::string(path);
    const std::optional<std::string> lexicalPath = lexical(path);
    int opened = -1;
    std::optional<platform::Stat> examined;
    const std::optional<std::string> resolvedPath = resolve_examined(path, folders, &examined, &opened);
    // A folder that cannot be resolved to an open folder leaves every name
    // inside it to the whole check.
    if (!lexicalPath || !resolvedPath || opened < 0) return CheckedFolder(std::move(spellings));
    auto own = platform::dup_directory_fd(opened);
    if (!own) return CheckedFolder(std::move(spellings));
    spellings->fd = std::move(*own);
    if (examined && examined->is_directory()) spellings->identity = examined->identity();
    spellings->resolved = *resolvedPath;
    spellings->lexical = Candidate::of(*lexicalPath);
    spellings->differ = *resolvedPath != *lexicalPath;
    if (spellings->differ) spellings->resolvedCandidate = Candidate::of(*resolvedPath);
    return CheckedFolder(std::move(spellings));
}

namespace {

bool plain_name(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

Judgement DenyList::check_in(CheckedFolder& folder, std::string_view name, platform::HeldFolders& folders) const {
    CheckedFolder::Spellings& spellings = *folder.spellings_;
    if (!plain_name(name) || spellings.fd.get() < 0) return check(platform::child_path(spellings.path, name), folders);

    // The resolution of the whole path passes through the folder and ends at
    // the name; only a link there would lead it elsewhere.
    std::optional<std::uint32_t> flags;
    if (auto status = platform::metadata_at(spellings.fd.get(), name)) {
        if (status->is_symlink()) return check(platform::child_path(spellings.path, name), folders);
        flags = status->flags;
    }
    return judged_in(folder, name, flags, folders);
}

Judgement DenyList::check_in(CheckedFolder& folder, std::string_view name, const ListedName& listed,
                             platform::HeldFolders& folders) const {
    const CheckedFolder::Spellings& spellings = *folder.spellings_;
    // The caller's status was taken in the folder the resolution reached,
    // exactly where examining the name again would look.
    if (!plain_name(name) || spellings.fd.get() < 0 || spellings.identity != listed.folder) {
        return check_in(folder, name, folders);
    }
    return judged_in(folder, name, listed.flags, folders);
}

Judgement DenyList::judged_in(CheckedFolder& folder, std::string_view name, std::optional<std::uint32_t> flags,
                              platform::HeldFolders& folders) const {
    CheckedFolder::Spellings& spellings = *folder.spellings_;
    const std::string foldedName = fold(name);
    const auto judged = [&](Candidate& candidate) {
        candidate.written.emplace_back(name);
        candidate.folded.push_back(foldedName);
        auto refused = spelling_refused(*rules_, candidate, folders);
        candidate.written.pop_back();
        candidate.folded.pop_back();
        return refused;
    };
    if (auto refused = judged(spellings.lexical)) return refused;
    if (spellings.differ) {
        if (auto refused = judged(spellings.resolvedCandidate)) return refused;
    }

    if (flags) return flag_rules(*flags);
    auto status = status_no_follow(platform::child_path(spellings.resolved, name), folders);
    if (!status) return std::nullopt;
    return flag_rules(status->flags);
}

Judgement DenyList::entry_class(std::string_view name, std::string_view path, std::uint32_t flags,
                                std::span<const ProtectedClass> tolerated) const {
    const std::string foldedName = fold(name);
    for (std::size_t index = 0; index < suffixRules.size(); ++index) {
        const SuffixRule& rule = suffixRules[index];
        if (!ends_with_longer(foldedName, folded_suffixes()[index])) continue;
        if (tolerates(tolerated, rule.protectedClass)) continue;
        if (!rule.needsRealBundle) return rule.protectedClass;
        if (holds_contents_directory(path)) return rule.protectedClass;
    }
    if (is_trash_name(foldedName)) return ProtectedClass::TrashFolder;
    return flag_rules(flags);
}

Judgement DenyList::check_contents(std::string_view path) const {
    return contents(path, {}, false).judgement;
}

Judgement DenyList::check_contents_allowing(std::string_view path,
                                            std::span<const ProtectedClass> tolerated) const {
    return contents(path, tolerated, false).judgement;
}

SizedJudgement DenyList::check_contents_allowing_sized(std::string_view path,
                                                       std::span<const ProtectedClass> tolerated) const {
    return contents(path, tolerated, true);
}

namespace {

// What must not change while a folder's contents are read.
struct DirectoryStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    bool directory = false;

    static DirectoryStamp of(const platform::Stat& status) {
        return {status.device, status.inode, status.mtime_seconds, status.mtime_nanoseconds,
                status.is_directory()};
    }
    bool operator==(const DirectoryStamp&) const = default;
};

// A folder waiting to be read.
struct PendingDirectory {
    std::string path;
    DirectoryStamp stamp;
    std::size_t depth = 0;
};

struct ReadDirectory {
    std::string path;
    DirectoryStamp stamp;
};

// A file with several links, until the walk knows whether all of them are inside.
struct LinkedFile {
    std::uint32_t links = 0;
    std::uint32_t linksMet = 0;
    std::uint64_t allocatedBytes = 0;
};

std::uint64_t allocated_bytes_of(const platform::Stat& status) {
    constexpr std::int64_t saturatingBlocks = std::int64_t{1} << 55;
    if (status.blocks <= 0) return 0;
    if (status.blocks >= saturatingBlocks) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(status.blocks) * 512;
}

}  // namespace

SizedJudgement DenyList::contents(std::string_view path, std::span<const ProtectedClass> tolerated,
                                  bool sized) const {
    const SizedJudgement unverifiable{ProtectedClass::Unverifiable, 0};
    // Only bundles may be tolerated; anything else in the list is ignored.
    std::vector<ProtectedClass> bundlesTolerated;
    if (tolerates(tolerated, ProtectedClass::ApplicationBundle))
        bundlesTolerated.push_back(ProtectedClass::ApplicationBundle);

    const std::optional<std::string> lexicalPath = lexical(path);
    const std::optional<std::string> resolvedPath = resolve(path);
    if (!lexicalPath || !resolvedPath) return {ProtectedClass::Unresolvable, 0};
    for (const std::string* spelling : {&*lexicalPath, &*resolvedPath}) {
        const Candidate candidate = Candidate::of(*spelling);
        const std::vector<std::string>& components = candidate.folded;
        // A folder of accounts' homes holds protected locations whichever
        // account is asking, even when its own home lies elsewhere.
        if (Judgement account = account_rule(*rules_, candidate)) return {account, 0};
        for (const auto& protectedLocation : rules_->contentsAncestors) {
            if (protectedLocation.size() > components.size() && starts_with(protectedLocation, components)) {
                return {ProtectedClass::ContainsProtected, 0};
            }
        }
    }

    auto rootStatus = status_no_follow(*resolvedPath);
    if (!rootStatus) {
        if (rootStatus.error().kind() == platform::PlatformErrorKind::NotFound) return {std::nullopt, 0};
        return unverifiable;
    }
    if (!rootStatus->is_directory()) return {std::nullopt, 0};

    std::vector<PendingDirectory> stack = {{*resolvedPath, DirectoryStamp::of(*rootStatus), 0}};
    std::vector<ReadDirectory> read;
    std::unordered_map<platform::ObjectIdentity, LinkedFile> linkedFiles;
    std::size_t entries = 0;
    std::uint64_t singlyLinkedBytes = 0;

    while (!stack.empty()) {
        PendingDirectory current = std::move(stack.back());
        stack.pop_back();

        auto fd = platform::open_directory(current.path);
        if (!fd) return unverifiable;
        auto opened = platform::metadata(fd->get());
        if (!opened || DirectoryStamp::of(*opened) != current.stamp) return unverifiable;
        auto directory = platform::Directory::create(std::move(*fd));
        if (!directory) return unverifiable;

        while (true) {
            auto next = directory->next_entry();
            if (!next) return unverifiable;
            if (!*next) break;
            const platform::DirectoryEntry& entry = **next;
            // Entries one level below the deepest admitted folder would nest
            // too deep: only an empty folder may sit at the bottom.
            if (current.depth + 1 > contentsDepthLimit) return unverifiable;
            if (++entries > contentsEntryLimit) return unverifiable;

            platform::Stat status;
            if (entry.status) {
                status = *entry.status;
            } else {
                auto queried = platform::metadata_at(directory->fd(), entry.name);
                if (!queried) return unverifiable;
                status = *queried;
            }
            const std::string entryPath = platform::child_path(current.path, entry.name);
            if (Judgement refused = entry_class(entry.name, entryPath, status.flags, bundlesTolerated)) {
                return {refused, 0};
            }
            if (status.is_directory()) {
                if (!platform::on_same_volume(*rootStatus, status)) return unverifiable;
                stack.push_back({entryPath, DirectoryStamp::of(status), current.depth + 1});
            } else if (status.is_regular()) {
                if (status.nlink > 1) {
                    LinkedFile& file = linkedFiles[status.identity()];
                    file.links = status.nlink;
                    ++file.linksMet;
                    file.allocatedBytes = allocated_bytes_of(status);
                } else {
                    singlyLinkedBytes =
                        checked::saturating_add(singlyLinkedBytes, allocated_bytes_of(status));
                }
            }
        }
        read.push_back({std::move(current.path), current.stamp});
    }

    for (const ReadDirectory& directory : read) {
        auto now = status_no_follow(directory.path);
        if (!now || DirectoryStamp::of(*now) != directory.stamp) return unverifiable;
    }

    std::uint64_t total = singlyLinkedBytes;
    for (const auto& [identity, file] : linkedFiles) {
        if (file.linksMet >= file.links) total = checked::saturating_add(total, file.allocatedBytes);
    }
    return {std::nullopt, sized ? total : 0};
}

// --- The path-only policy -----------------------------------------------------

PureDenyPolicy::PureDenyPolicy(std::shared_ptr<const RuleTables> rules) : rules_(std::move(rules)) {}

PureDenyPolicy PureDenyPolicy::from_validated_home(std::string_view homePath) {
    return PureDenyPolicy(make_tables(homePath));
}

PolicyVerdict PureDenyPolicy::classify(std::string_view path, std::optional<std::string_view> second,
                                       BundleEvidence evidence, BundleEvidence secondEvidence, bool skipFlags,
                                       std::uint32_t flags) const {
    auto judge = [this](std::string_view path, BundleEvidence bundleEvidence) -> PolicyVerdict {
        // Scoped paths are plain absolute paths; "." or ".." would let a
        // spelling slip past the tables, so such a path is not judged.
        if (!path.starts_with('/')) return PolicyUndecided{UndecidedReason::NotAbsolute};
        const Candidate candidate = Candidate::of(path);
        for (const std::string& component : candidate.written) {
            if (component == "." || component == "..") return PolicyUndecided{UndecidedReason::NotAbsolute};
        }
        // The evidence stands for the ".app" rule: the caller looked for
        // "Contents" folders the way the deny list would.
        return location_rules(*rules_, candidate, [bundleEvidence](bool) {
            switch (bundleEvidence) {
                case BundleEvidence::InsideBundle: return BundleAnswer::Inside;
                case BundleEvidence::UnverifiableBundle: return BundleAnswer::Unverifiable;
                case BundleEvidence::NoBundle: break;
            }
            return BundleAnswer::NotInside;
        });
    };
    PolicyVerdict verdict = judge(path, evidence);
    if (!std::holds_alternative<PolicyAllowed>(verdict)) return verdict;
    if (second) {
        verdict = judge(*second, secondEvidence);
        if (!std::holds_alternative<PolicyAllowed>(verdict)) return verdict;
    }
    if (skipFlags) return PolicyAllowed{};
    if (Judgement byFlags = flag_rules(flags)) return PolicyProtected{*byFlags};
    return PolicyAllowed{};
}

}  // namespace mvengine::protect
