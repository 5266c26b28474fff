// The deny list of protected locations: what the engine never offers, plans,
// moves or measures. Every feature that touches items asks it first.
//
// `DenyList` judges real paths and may look at the file system (symbolic
// links, status queries, folder listings); `PureDenyPolicy` judges paths
// alone and takes whatever needs the file system from its caller. Both compare
// paths component by component after folding (canonical decomposition, then
// full lower-case mapping), never by string prefix, and both fail closed: what
// cannot be resolved or verified is refused. Folding only ever widens a
// refusal: the two exceptions that allow (the account's own home below a
// folder of homes, and "/usr/local" below "/usr") compare the spelling
// exactly, because on Linux names that differ in case or composition are
// different folders.
//
// The tables hold the locations of the desktop system the rules were first
// written for, and beside them, in one marked table, their Linux
// counterparts (system roots, "/home" and "/root", keys, mail, the
// freedesktop Trash folders, this application's own data and settings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/status.h"

namespace mvengine::platform {
class HeldFolders;
}

namespace mvengine::protect {

// Why a location is refused. The numeric values are the codes callers store
// and compare; they never change.
enum class ProtectedClass : std::uint8_t {
    SystemLocation = 0,      // inside a protected system location
    UserData = 1,            // the user's documents, or another account's home
    MailData = 2,            // mail data
    PhotosLibrary = 3,       // a photo library bundle
    MusicLibrary = 4,        // music libraries
    CloudDocuments = 5,      // the cloud documents folder, or a dataless placeholder
    ApplicationBundle = 6,   // inside an application bundle
    Keychains = 7,           // the keychains folder
    OwnData = 8,             // this system's own data and cache folders
    TrashFolder = 9,         // a Trash folder
    Locked = 10,             // immutable, append-only or restricted file flag
    ContainsProtected = 11,  // the root, a folder of account homes, or an ancestor of a protected location
    Unresolvable = 12,       // not absolute, or cannot be resolved
    Unverifiable = 13,       // contents could not be verified completely (contents checks only)
};

// The answer of a judgement: nothing when the path is allowed, otherwise the
// class that refuses it.
using Judgement = std::optional<ProtectedClass>;

// Bounds of a contents check.
inline constexpr std::size_t contentsEntryLimit = 1'000'000;
inline constexpr std::size_t contentsDepthLimit = 256;
// More symbolic-link hops than this make a path unresolvable.
inline constexpr std::size_t symbolicLinkHopLimit = 40;

// --- Path operations -------------------------------------------------------

// Decodes bytes as UTF-8 (invalid sequences become U+FFFD), decomposes them
// canonically and lower-cases them with the full mapping.
std::string fold(std::string_view bytes);

// The folded components of a path: split at "/", empty pieces dropped, "." and
// ".." kept as they are. "/" yields no components.
std::vector<std::string> folded(std::string_view path);

// The absolute path without "." and ".." (".." at the root stays at the root),
// or nothing when the path is not absolute. Looks at no file system.
std::optional<std::string> lexical(std::string_view path);

// The absolute path with every symbolic link resolved, the last component's
// too; missing components stay as written. Nothing when the path is not
// absolute, holds a NUL byte, a link cannot be read, or more than 40 links are
// followed.
std::optional<std::string> resolve(std::string_view path);

// `resolve` through folders held for the caller's run (they are examined
// again on the way, never trusted by name).
std::optional<std::string> resolve(std::string_view path, platform::HeldFolders& folders);

// Whether `path` begins with the components of `prefix`.
bool starts_with(std::span<const std::string> path, std::span<const std::string> prefix);

// --- The deny list over real paths -------------------------------------------

// The allowed-or-refused answer of a contents check together with the
// allocated bytes of the contents (0 when refused).
struct SizedJudgement {
    Judgement judgement;
    std::uint64_t allocatedBytes = 0;

    bool operator==(const SizedJudgement&) const = default;
};

// The rule tables of one home folder, folded once.
struct RuleTables;

// A folder resolved once for judging many names inside it with
// `DenyList::check_in`. It keeps the resolved folder open, so the names are
// examined in the folder the resolution reached, wherever it is moved
// meanwhile.
class CheckedFolder {
public:
    CheckedFolder(CheckedFolder&&) noexcept;
    CheckedFolder& operator=(CheckedFolder&&) noexcept;
    ~CheckedFolder();

    // The path it was made for, as given.
    const std::string& path() const noexcept;

private:
    friend class DenyList;
    struct Spellings;
    explicit CheckedFolder(std::unique_ptr<Spellings> spellings);

    std::unique_ptr<Spellings> spellings_;
};

// What a walker saw of a name in a folder it listed itself: the identity of
// the folder it listed (through its own descriptor), and the status flags of
// the name there, which was no symbolic link.
struct ListedName {
    platform::ObjectIdentity folder;
    std::uint32_t flags = 0;
};

class DenyList {
public:
    // Builds the tables for the account whose home folder is `home` (resolved
    // first; used as given when it cannot be resolved).
    explicit DenyList(std::string_view home);

    // Whether `path` itself may be offered, planned, moved or measured: its
    // lexical and its resolved spelling must both pass the rules, and the
    // resolved object must not be dataless or locked.
    Judgement check(std::string_view path) const;
    // The same check, its walks through folders held for the caller's run.
    Judgement check(std::string_view path, platform::HeldFolders& folders) const;

    // `check` of many names of one folder: the folder's path is resolved and
    // its spellings folded once, in `folder`, and `check_in` then judges the
    // folder's path joined with `name` by the same rules, examining only the
    // name. A name that is a link, is no plain name, or lies in a folder that
    // could not be opened gets the whole `check`.
    CheckedFolder folder(std::string_view path, platform::HeldFolders& folders) const;
    Judgement check_in(CheckedFolder& folder, std::string_view name, platform::HeldFolders& folders) const;
    // `check_in` of a name the caller has just examined in the folder it
    // listed: when `folder` resolved to that very folder, the caller's status
    // stands in for examining the name again; otherwise the name is examined
    // as `check_in` does.
    Judgement check_in(CheckedFolder& folder, std::string_view name, const ListedName& listed,
                       platform::HeldFolders& folders) const;

    // Whether everything below a folder may be treated as one item: nothing
    // protected inside, read completely, unchanged while read.
    Judgement check_contents(std::string_view path) const;

    // `check_contents` in which application bundles inside the folder pass
    // when `tolerated` holds `ApplicationBundle`; other tolerated classes are
    // ignored.
    Judgement check_contents_allowing(std::string_view path, std::span<const ProtectedClass> tolerated) const;

    // The same check, also summing the allocated bytes of the contents: every
    // singly linked regular file, and once each multiply linked file whose
    // every link lies inside. Saturates instead of overflowing.
    SizedJudgement check_contents_allowing_sized(std::string_view path,
                                                 std::span<const ProtectedClass> tolerated) const;

    // The judgement of one entry met while walking a tree whose root was
    // already checked: its name against the suffix and exact-name rules, then
    // its file flags.
    Judgement entry_class(std::string_view name, std::string_view path, std::uint32_t flags,
                          std::span<const ProtectedClass> tolerated) const;

private:
    // The location rules on the folder's spellings with `name` appended, then
    // the flag rules on `flags` (the name examined again when not given).
    Judgement judged_in(CheckedFolder& folder, std::string_view name, std::optional<std::uint32_t> flags,
                        platform::HeldFolders& folders) const;
    SizedJudgement contents(std::string_view path, std::span<const ProtectedClass> tolerated,
                            bool sized) const;

    std::shared_ptr<const RuleTables> rules_;
};

// --- The deny policy over paths alone ----------------------------------------

// Whether a path lies inside a real application bundle, as the caller found
// out. The numeric values are fixed codes.
enum class BundleEvidence : std::uint8_t {
    InsideBundle = 0,
    NoBundle = 1,
    UnverifiableBundle = 2,
};

// Why a path-only judgement could not decide.
enum class UndecidedReason : std::uint8_t {
    NotAbsolute = 1,         // not an absolute path in plain form
    UnverifiableBundle = 2,  // whether it lies in a bundle could not be verified
};

struct PolicyAllowed {
    bool operator==(const PolicyAllowed&) const = default;
};
struct PolicyProtected {
    ProtectedClass protectedClass;
    bool operator==(const PolicyProtected&) const = default;
};
struct PolicyUndecided {
    UndecidedReason reason;
    bool operator==(const PolicyUndecided&) const = default;
};
using PolicyVerdict = std::variant<PolicyAllowed, PolicyProtected, PolicyUndecided>;

class PureDenyPolicy {
public:
    // The policy of the account whose home folder was validated to be at
    // `homePath` (a path of real directory names).
    static PureDenyPolicy from_validated_home(std::string_view homePath);

    // The judgement of `DenyList::check` on paths alone: `path` and then
    // `second`, each with the caller's bundle evidence; when both pass, the
    // entry's flags decide unless `skipFlags` is set.
    PolicyVerdict classify(std::string_view path, std::optional<std::string_view> second,
                           BundleEvidence evidence, BundleEvidence secondEvidence, bool skipFlags,
                           std::uint32_t flags) const;

private:
    explicit PureDenyPolicy(std::shared_ptr<const RuleTables> rules);

    std::shared_ptr<const RuleTables> rules_;
};

}  // namespace mvengine::protect
