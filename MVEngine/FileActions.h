// The small actions the screens offer on listed items (reveal, preview, copy
// the path, open the Trash). The application never decides by itself whether
// a path may be acted on: the engine turns the request into a plan after
// checking the path without following symbolic links, and the host carries out
// exactly that plan.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace mvengine {

// What the user asked for. Paths may be absolute or start with "~" (alone or
// followed by "/"), which stands for the account's home folder.
struct FileActionRequestReveal {
    std::vector<std::string> paths;
    bool operator==(const FileActionRequestReveal&) const = default;
};
struct FileActionRequestQuickLook {
    std::string path;
    bool operator==(const FileActionRequestQuickLook&) const = default;
};
struct FileActionRequestCopyPath {
    std::string path;
    bool operator==(const FileActionRequestCopyPath&) const = default;
};
struct FileActionRequestOpenTrash {
    bool operator==(const FileActionRequestOpenTrash&) const = default;
};

using FileActionRequest = std::variant<FileActionRequestReveal, FileActionRequestQuickLook,
                                       FileActionRequestCopyPath, FileActionRequestOpenTrash>;

// What the host should do. Paths in a plan are always absolute.
// Reveal the requested items that are present, in request order.
struct FileActionPlanReveal {
    std::vector<std::string> paths;
    bool operator==(const FileActionPlanReveal&) const = default;
};
// None of the items is present: open the deepest existing folder on the way
// to the first missing one.
struct FileActionPlanOpenParent {
    std::string path;
    bool operator==(const FileActionPlanOpenParent&) const = default;
};
struct FileActionPlanPreview {
    std::string path;
    bool operator==(const FileActionPlanPreview&) const = default;
};
struct FileActionPlanCopy {
    std::string path;
    bool operator==(const FileActionPlanCopy&) const = default;
};
// The account's Trash folder.
struct FileActionPlanOpenTrash {
    std::string path;
    bool operator==(const FileActionPlanOpenTrash&) const = default;
};
// The item is not there, and no folder on its way can be offered.
struct FileActionPlanMissing {
    bool operator==(const FileActionPlanMissing&) const = default;
};
// The action cannot be offered for this input.
struct FileActionPlanUnavailable {
    bool operator==(const FileActionPlanUnavailable&) const = default;
};

using FileActionPlan =
    std::variant<FileActionPlanReveal, FileActionPlanOpenParent, FileActionPlanPreview,
                 FileActionPlanCopy, FileActionPlanOpenTrash, FileActionPlanMissing,
                 FileActionPlanUnavailable>;

// Resolves `request` against the file system for the account whose home
// folder is `home` (absolute). It never fails: every problem is answered as
// missing or unavailable. It reads only the metadata of the path's components
// and changes nothing.
FileActionPlan resolveFileAction(const FileActionRequest& request, const std::string& home);

}  // namespace mvengine
