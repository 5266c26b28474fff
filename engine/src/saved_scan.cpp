#include "saved_scan.h"

#include "MVEngine/RememberedLocations.h"

namespace mvengine::saved_scan {
namespace {

struct AreaRoot {
    std::string_view root;
    std::string_view area;
};

// Checked in order; the first root that is the path or an ancestor of it
// decides.
constexpr AreaRoot areaRoots[] = {
    {"/Applications", "apps"},
    {"/Library/Caches", "lib"},
    {"/Volumes", "ext"},
    // Where Linux mounts external and removable volumes.
    {"/media", "ext"},
    {"/run/media", "ext"},
    {"/mnt", "ext"},
};

constexpr std::string_view homeArea = "home";

// `path` is `root` or lies below it: the next byte after the root must end a
// component, so "/mnt2" is not below "/mnt".
bool atOrBelow(std::string_view path, std::string_view root) noexcept {
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::string_view scanArea(std::string_view path) noexcept {
    for (const AreaRoot& entry : areaRoots) {
        if (atOrBelow(path, entry.root)) return entry.area;
    }
    return homeArea;
}

}  // namespace mvengine::saved_scan

namespace mvengine {

std::string scanScopeOf(const std::string& path) {
    return std::string(saved_scan::scanArea(path));
}

}  // namespace mvengine
