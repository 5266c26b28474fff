// Resolution of file actions and the application icon hint; see
// file_actions.h.
#include "engine_object/file_actions.h"

#include <fcntl.h>

#include <exception>
#include <utility>
#include <vector>

#include "MVEngine/Applications.h"
#include "common/utf8.h"
#include "platform/descriptors.h"
#include "platform/opens.h"
#include "platform/status.h"

namespace mvengine::file_actions {

namespace {

// The components of a strict path other than "/": the root and every name.
std::size_t component_count(std::string_view strictPath) {
    // Counts separators, so it needs a strict path: "/a/b" has one slash after the root and gives
    // 3, while a doubled or trailing slash would count an empty name.
    std::size_t count = 2;  // the root and the first name
    for (char c : strictPath.substr(1)) {
        if (c == '/') ++count;
    }
    return count;
}

// The plan for the presence of one path when its only use is to be shown.
template <class PresentPlan>
FileActionPlan plan_for(const Presence& found, PresentPlan present) {
    // The caller builds the plan before the presence is examined here, so it is simply dropped
    // when the item is missing or unavailable.
    if (std::holds_alternative<Present>(found)) return present;
    if (std::holds_alternative<Missing>(found)) return FileActionPlanMissing{};
    return FileActionPlanUnavailable{};
}

// Settles on one plan for the whole list. A single unavailable path refuses everything, while
// missing paths are left out as long as another one is present: two found out of three reveals
// those two.
FileActionPlan resolve_reveal(const std::vector<std::string>& paths, std::string_view home) {
    if (paths.empty() || paths.size() > maxRevealPaths) return FileActionPlanUnavailable{};
    std::size_t requestedBytes = 0;
    for (const std::string& path : paths) requestedBytes += path.size();
    // The total needs its own limit because the limits per path allow more: 17 paths of 4,096
    // bytes make 69,632, over the 65,536 allowed.
    if (requestedBytes > maxRevealBytes) return FileActionPlanUnavailable{};

    std::vector<std::string> expanded;
    expanded.reserve(paths.size());
    std::size_t expandedBytes = 0;
    for (const std::string& path : paths) {
        std::optional<std::string> full = absolute(path, home);
        if (!full) return FileActionPlanUnavailable{};
        expandedBytes += full->size();
        expanded.push_back(std::move(*full));
    }
    // Checked again because expanding "~" lengthens a path: with the home "/home/u", the 3 bytes
    // of "~/x" become the 9 of "/home/u/x".
    if (expandedBytes > maxRevealBytes) return FileActionPlanUnavailable{};

    std::vector<std::string> present;
    std::optional<std::string> firstAncestor;
    for (std::string& path : expanded) {
        Presence found = presence(path, false);
        if (std::holds_alternative<Unavailable>(found)) return FileActionPlanUnavailable{};
        if (std::holds_alternative<Present>(found)) {
            present.push_back(std::move(path));
        } else if (auto& missing = std::get<Missing>(found); !firstAncestor && missing.ancestor) {
            // Keeps the ancestor of the first missing path, in request order, that has one. It
            // matters only if no path turns out to be present, so the loop has to go on.
            firstAncestor = std::move(missing.ancestor);
        }
    }
    if (!present.empty()) return FileActionPlanReveal{std::move(present)};
    if (firstAncestor) return FileActionPlanOpenParent{std::move(*firstAncestor)};
    return FileActionPlanMissing{};
}

// Tests the request kinds in turn and treats whatever is left as opening the Trash, so a new kind
// needs its own branch above that last part.
FileActionPlan resolve(const FileActionRequest& request, std::string_view home) {
    if (const auto* reveal = std::get_if<FileActionRequestReveal>(&request)) {
        return resolve_reveal(reveal->paths, home);
    }
    if (const auto* copyPath = std::get_if<FileActionRequestCopyPath>(&request)) {
        // Copying a path's text needs no item behind it.
        std::optional<std::string> path = absolute(copyPath->path, home);
        if (!path) return FileActionPlanUnavailable{};
        return FileActionPlanCopy{std::move(*path)};
    }
    if (const auto* quickLook = std::get_if<FileActionRequestQuickLook>(&request)) {
        std::optional<std::string> path = absolute(quickLook->path, home);
        if (!path) return FileActionPlanUnavailable{};
        const Presence found = presence(*path, false);
        // Moving the path is fine at this point: the presence check is done, and its result holds
        // strings of its own, not views into the path.
        return plan_for(found, FileActionPlanPreview{std::move(*path)});
    }
    std::optional<std::string> trash = absolute(homeTrashFolder, home);
    if (!trash) return FileActionPlanUnavailable{};
    // Here a folder is required, so a regular file at the Trash's place is unavailable and is not
    // offered for opening.
    const Presence found = presence(*trash, true);
    return plan_for(found, FileActionPlanOpenTrash{std::move(*trash)});
}

}  // namespace

std::optional<std::string> absolute(std::string_view path, std::string_view home) {
    // Both inputs are bounded before anything is allocated, and the home is checked even when the
    // path does not use it.
    if (path.size() > maxPathBytes || home.size() > maxPathBytes) return std::nullopt;
    std::string result;
    if (path == "~") {
        result = home;
    } else if (path.starts_with("~/")) {
        result.reserve(home.size() + path.size());
        // With the home "/", "~/x" becomes "//x", which the strict check below turns down.
        result.append(home).append("/").append(path.substr(2));
    } else {
        result = path;
    }
    // strict_path also refuses a NUL byte, a relative path (including
    // "~name") and "//", "." or ".." components.
    if (result.size() > maxPathBytes || result == "/" || !platform::strict_path(result) ||
        component_count(result) > maxPathComponents) {
        // The tests before this run in order, so component_count sees only strict paths other than
        // "/". With 128 names the count is 129 and passes; one more name is refused.
        return std::nullopt;
    }
    return result;
}

// Walks one name at a time, asking for each name's status relative to the folder opened before it.
// The root itself is never reported as present.
Presence presence(std::string_view absolutePath, bool folderRequired) {
    if (!platform::strict_path(absolutePath) || absolutePath == "/") return Unavailable{};
    platform::PlatformResult<platform::UniqueFd> current = platform::open_directory("/");
    if (!current) return Unavailable{};
    std::size_t walkedEnd = 0;  // the folder walked so far is absolutePath[0, walkedEnd), "/" when 0
    std::string_view rest = absolutePath.substr(1);
    while (true) {
        const std::size_t slash = rest.find('/');
        const bool last = slash == std::string_view::npos;
        const std::string_view name = rest.substr(0, slash);
        const platform::PlatformResult<platform::Stat> status = platform::metadata_at(current->get(), name);
        if (!status) {
            // Absence is the one failure that counts as missing; a refused permission, for
            // example, says nothing about whether the item exists.
            if (status.error().kind() != platform::PlatformErrorKind::NotFound) return Unavailable{};
            if (walkedEnd == 0) return Missing{};
            // For "/a/b/c" with no "b", the walked part ends at 2 and the ancestor is "/a".
            return Missing{utf8::decode_lossy(absolutePath.substr(0, walkedEnd))};
        }
        // Tested at each level before the name is used, so a link in the middle of the path ends
        // the walk just as one at the end does.
        if (status->is_symlink() || status->is_dataless()) return Unavailable{};
        if (last) {
            if (status->is_directory()) return Present{};
            if (status->is_regular() && !folderRequired) return Present{};
            return Unavailable{};
        }
        platform::PlatformResult<platform::UniqueFd> next =
            platform::open_examined_directory_at(current->get(), name, *status);
        // A middle name that exists but cannot be opened as a folder makes the path unavailable,
        // not missing.
        if (!next) return Unavailable{};
        *current = std::move(*next);
        // `name` is a view into absolutePath, so the pointer difference is the offset just past
        // it: in "/a/b/c" it is 2 after "a" and 4 after "b". It moves on only once the folder is
        // open, which keeps the reported ancestor an opened folder.
        walkedEnd = static_cast<std::size_t>(name.data() + name.size() - absolutePath.data());
        rest.remove_prefix(slash + 1);
    }
}

FileActionPlan resolve_file_action(const FileActionRequest& request, std::string_view home) {
    try {
        return resolve(request, home);
    } catch (const std::exception&) {
        // Out of memory while copying paths: nothing can be offered.
        return FileActionPlanUnavailable{};
    }
}

bool app_icon_bundle_available(std::string_view path) {
    // A NUL would end the path early for a system call, so the name checked here and the item
    // queried could differ.
    if (path.size() > maxPathBytes || path.find('\0') != std::string_view::npos) return false;
    if (!path.starts_with('/')) return false;
    // A trailing "/" would make the status query follow a final link.
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
    // For "/" alone this is empty, which leaves an empty final name without a dot and ends in
    // false.
    std::string_view rest = trimmed.substr(1);
    std::string_view finalName;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        // The whole path is walked for this, not just its end. Empty and "." components pass, so
        // the check is looser than the strict one in `absolute`.
        if (component == "..") return false;
        finalName = component;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // The extension is what follows the last "." of a name that has more than
    // that dot in front of it (".app" alone is a hidden name, not an
    // extension).
    const std::size_t dot = finalName.rfind('.');
    // The comparison is exact and looks at the last dot: "Foo.app" passes, while "Foo.APP" and
    // "Foo.app.bak" do not.
    if (dot == std::string_view::npos || dot == 0 || finalName.substr(dot + 1) != "app") return false;
    try {
        // The path is absolute, so the working directory given as the base has no effect.
        const platform::PlatformResult<platform::Stat> status = platform::metadata_at(AT_FDCWD, trimmed);
        // A failed query counts as not available, and a link to a bundle does too, because the
        // status is that of the link itself.
        return status && status->is_directory();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace mvengine::file_actions

namespace mvengine {

FileActionPlan resolveFileAction(const FileActionRequest& request, const std::string& home) {
    return file_actions::resolve_file_action(request, home);
}

bool appIconBundleAvailable(const std::string& path) {
    return file_actions::app_icon_bundle_available(path);
}

}  // namespace mvengine
