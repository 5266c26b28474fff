// The application features' view of the file system. The inventory, the
// leftovers scan and the uninstall plan never touch the disk themselves:
// they ask an `AppFs` (and the uninstall plan an `UninstallFs`), so the same
// walk and matching run over the live disk (`SystemFs`) and over the pinned
// scope of a finished scan. No operation fails with an error: each answers
// nothing, false or a listing failure, and the caller decides what that
// means.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/plan.h"

namespace mvengine::apps {

// A file's identity as the engine's plans record it.
using FileIdentity = plan::FileIdentity;

// The entry's own type: a link is a link, never what it points to.
enum class EntryKind : std::uint8_t { Folder, RegularFile, SymbolicLink, Other };

struct FolderEntry {
    std::string name;  // valid UTF-8
    EntryKind kind = EntryKind::Other;

    bool operator==(const FolderEntry&) const = default;
};

// `ParentMissing`: the folder is absent and so is its parent. A platform
// folder of another system ("/System/Applications" where no "/System"
// exists) is then simply not there, which says nothing about what could be
// read; every caller but the inventory's required roots takes it as
// `NotFound`.
enum class ListFailure : std::uint8_t { NotFound, Unreadable, ParentMissing };
using Listing = std::expected<std::vector<FolderEntry>, ListFailure>;

// The macOS system applications folder inside its cryptex, whose linked
// applications count as system applications.
inline constexpr std::string_view cryptexApplications = "/System/Cryptexes/App/System/Applications";
// The largest Info.plist that is ever opened.
inline constexpr std::uint64_t maxInfoPlistBytes = 4'194'304;

class AppFs {
public:
    virtual ~AppFs() = default;

    // The folder's entries sorted by name bytes, or why not.
    virtual Listing list_dir(const std::string& folder) = 0;
    // The trimmed top-level `CFBundleIdentifier` of the bundle's
    // "Contents/Info.plist".
    virtual std::optional<std::string> bundle_id(const std::string& bundle) = 0;
    // The real bundle in the cryptex's applications folder that a link of
    // the same name leads to.
    virtual std::optional<std::string> resolve_system_app(const std::string& path) = 0;
    virtual bool trusted_system_root(const std::string& root) = 0;
    // The bytes the path occupies on its volume.
    virtual std::optional<std::uint64_t> allocated_bytes(const std::string& path) = 0;
    virtual std::optional<FileIdentity> identity(const std::string& path) = 0;
};

// The checks the uninstall plan makes of a bundle and its parent folder.
class UninstallFs : public AppFs {
public:
    virtual bool bundle_writable(const std::string& bundle) = 0;
    virtual bool parent_writable(const std::string& bundle) = 0;
    virtual bool bundle_owned_by_user(const std::string& bundle) = 0;
    virtual std::optional<std::uint32_t> st_flags(const std::string& bundle) = 0;
    // Whether "Contents" holds an entry named exactly "_MASReceipt".
    bool has_app_store_receipt(const std::string& bundle);
};

// The live view over the real file system; stateless.
class SystemFs final : public UninstallFs {
public:
    Listing list_dir(const std::string& folder) override;
    std::optional<std::string> bundle_id(const std::string& bundle) override;
    std::optional<std::string> resolve_system_app(const std::string& path) override;
    bool trusted_system_root(const std::string& root) override;
    std::optional<std::uint64_t> allocated_bytes(const std::string& path) override;
    std::optional<FileIdentity> identity(const std::string& path) override;
    bool bundle_writable(const std::string& bundle) override;
    bool parent_writable(const std::string& bundle) override;
    bool bundle_owned_by_user(const std::string& bundle) override;
    std::optional<std::uint32_t> st_flags(const std::string& bundle) override;
};

// Whether two paths have the same components ("/a//b/" equals "/a/b").
bool same_components(std::string_view first, std::string_view second);

}  // namespace mvengine::apps
