/*
 * Maps the child sort, the kind of top list and the content category to fixed strings, through
 * compile-time tables with one lookup function for each. The first two strings go into paging
 * cursors, the third into the last-scan record.
 */
#include "MVEngine/TreeBrowsing.h"

#include "MVEngine/EnumText.h"

namespace mvengine {

namespace {

constexpr enum_text::Table<ChildSort, 3> childSorts = {{
    {ChildSort::Size, "size"},
    {ChildSort::Name, "name"},
    {ChildSort::Modified, "modified"},
}};
static_assert(enum_text::in_declaration_order(childSorts));

// A cursor handed out earlier still holds the old key after a respelling here.
constexpr enum_text::Table<TopKind, 2> topKinds = {{
    {TopKind::Files, "top-files"},
    {TopKind::Directories, "top-dirs"},
}};
static_assert(enum_text::in_declaration_order(topKinds));

// A new category needs a row here, in enum order, and an entry in allContentCategories.
constexpr enum_text::Table<ContentCategory, 10> categories = {{
    {ContentCategory::System, "System"},
    {ContentCategory::Apps, "Apps"},
    {ContentCategory::Caches, "Caches"},
    {ContentCategory::Developer, "Developer"},
    {ContentCategory::Documents, "Documents"},
    {ContentCategory::Media, "Media"},
    {ContentCategory::Downloads, "Downloads"},
    {ContentCategory::Trash, "Trash"},
    {ContentCategory::AppData, "AppData"},
    {ContentCategory::Unclassified, "Unclassified"},
}};
static_assert(enum_text::in_declaration_order(categories));

}  // namespace

std::string_view sortName(ChildSort sort) noexcept {
    return enum_text::name_of(childSorts, sort);
}

std::string_view scopeKey(TopKind kind) noexcept {
    return enum_text::name_of(topKinds, kind);
}

std::string_view storedName(ContentCategory category) noexcept {
    return enum_text::name_of(categories, category);
}

}  // namespace mvengine
