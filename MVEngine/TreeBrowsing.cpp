#include "MVEngine/TreeBrowsing.h"

namespace mvengine {

std::string_view sortName(ChildSort sort) noexcept {
    switch (sort) {
    case ChildSort::Size: return "size";
    case ChildSort::Name: return "name";
    case ChildSort::Modified: return "modified";
    }
    return {};
}

std::string_view scopeKey(TopKind kind) noexcept {
    switch (kind) {
    case TopKind::Files: return "top-files";
    case TopKind::Directories: return "top-dirs";
    }
    return {};
}

std::string_view storedName(ContentCategory category) noexcept {
    switch (category) {
    case ContentCategory::System: return "System";
    case ContentCategory::Apps: return "Apps";
    case ContentCategory::Caches: return "Caches";
    case ContentCategory::Developer: return "Developer";
    case ContentCategory::Documents: return "Documents";
    case ContentCategory::Media: return "Media";
    case ContentCategory::Downloads: return "Downloads";
    case ContentCategory::Trash: return "Trash";
    case ContentCategory::AppData: return "AppData";
    case ContentCategory::Unclassified: return "Unclassified";
    }
    return {};
}

}  // namespace mvengine
