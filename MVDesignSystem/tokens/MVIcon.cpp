#include "MVDesignSystem/tokens/MVIcon.h"

#include <utility>

#include "MVDesignSystem/tokens/MVRawValue.h"

namespace mvdesign {

namespace {

// In the order of the enumeration.
constexpr std::array<std::string_view, iconCount> iconNames = {
    "album",
    "apps",
    "arrow_downward",
    "arrow_forward",
    "arrow_upward",
    "block",
    "bookmark",
    "build",
    "cancel",
    "check",
    "check_circle",
    "checklist",
    "chevron_left",
    "chevron_right",
    "cleaning_services",
    "close",
    "cloud",
    "code_off",
    "computer",
    "construction",
    "dashboard",
    "delete",
    "delete_forever",
    "deployed_code",
    "description",
    "devices",
    "donut_small",
    "download",
    "draft",
    "error",
    "expand_more",
    "file_copy",
    "folder",
    "folder_data",
    "folder_open",
    "folder_zip",
    "hard_drive",
    "help",
    "history",
    "home",
    "image",
    "info",
    "inventory_2",
    "language",
    "laptop_mac",
    "lock",
    "mail",
    "more_horiz",
    "movie",
    "music_note",
    "notifications",
    "pause_circle",
    "picture_as_pdf",
    "radar",
    "radio_button_unchecked",
    "receipt_long",
    "remove",
    "rss_feed",
    "rule",
    "schedule",
    "search",
    "search_off",
    "settings",
    "shield",
    "skip_next",
    "slideshow",
    "smartphone",
    "table",
    "terminal",
    "tune",
    "unfold_more",
    "verified",
    "warning",
};

// The names the icon font has no glyph for, and the glyph drawn instead.
constexpr std::array<std::pair<MVIcon, std::string_view>, 5> substitutions = {{
    {MVIcon::deployed_code, "widgets"},
    {MVIcon::draft, "insert_drive_file"},
    {MVIcon::folder_data, "snippet_folder"},
    {MVIcon::hard_drive, "storage"},
    {MVIcon::table, "table_chart"},
}};

// The font's outline design of an icon, for the icons that have one. Each
// ligature is in the font's codepoint list and shapes to a glyph of its
// own (a test checks both). `folder` stays filled in both designs.
constexpr std::array<std::pair<MVIcon, std::string_view>, 12> outlines = {{
    {MVIcon::bookmark, "bookmark_border"},
    {MVIcon::check_circle, "check_circle_outline"},
    {MVIcon::cloud, "cloud_queue"},
    {MVIcon::delete_, "delete_outline"},
    {MVIcon::error, "error_outline"},
    {MVIcon::help, "help_outline"},
    {MVIcon::info, "info_outline"},
    {MVIcon::lock, "lock_outline"},
    {MVIcon::mail, "mail_outline"},
    {MVIcon::notifications, "notifications_none"},
    {MVIcon::pause_circle, "pause_circle_outline"},
    {MVIcon::warning, "warning_amber"},
}};

}  // namespace

std::string_view rawValue(MVIcon icon) noexcept { return iconNames[std::size_t(icon)]; }

std::optional<MVIcon> iconFromRawValue(std::string_view rawValue) noexcept {
    return detail::caseWithRawValue(allIcons, [](MVIcon icon) { return mvdesign::rawValue(icon); }, rawValue);
}

std::string_view symbol(MVIcon icon) noexcept {
    for (const auto& [substituted, glyph] : substitutions) {
        if (substituted == icon) return glyph;
    }
    return rawValue(icon);
}

std::string_view symbol(MVIcon icon, bool filled) noexcept {
    if (!filled) {
        for (const auto& [outlined, glyph] : outlines) {
            if (outlined == icon) return glyph;
        }
    }
    return symbol(icon);
}

}  // namespace mvdesign
