// The closed icon set. Every glyph the interface draws is one of these 73
// icons, named in snake case; the name (the raw value) is stable. The glyph
// behind a name comes from the Material Icons font, drawn by its ligature
// name; five names the font lacks are drawn with its nearest glyph, and the
// icons the font also has in outline are drawn so when not filled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mvdesign {

// `delete_` stands for the icon "delete", a C++ keyword.
enum class MVIcon : std::uint8_t {
    album,
    apps,
    arrow_downward,
    arrow_forward,
    arrow_upward,
    block,
    bookmark,
    build,
    cancel,
    check,
    check_circle,
    checklist,
    chevron_left,
    chevron_right,
    cleaning_services,
    close,
    cloud,
    code_off,
    computer,
    construction,
    dashboard,
    delete_,
    delete_forever,
    deployed_code,
    description,
    devices,
    donut_small,
    download,
    draft,
    error,
    expand_more,
    file_copy,
    folder,
    folder_data,
    folder_open,
    folder_zip,
    hard_drive,
    help,
    history,
    home,
    image,
    info,
    inventory_2,
    language,
    laptop_mac,
    lock,
    mail,
    more_horiz,
    movie,
    music_note,
    notifications,
    pause_circle,
    picture_as_pdf,
    radar,
    radio_button_unchecked,
    receipt_long,
    remove,
    rss_feed,
    rule,
    schedule,
    search,
    search_off,
    settings,
    shield,
    skip_next,
    slideshow,
    smartphone,
    table,
    terminal,
    tune,
    unfold_more,
    verified,
    warning,
};

inline constexpr std::size_t iconCount = 73;

// Every icon in order.
inline constexpr std::array<MVIcon, iconCount> allIcons = [] {
    std::array<MVIcon, iconCount> icons{};
    for (std::size_t index = 0; index < iconCount; ++index) icons[index] = static_cast<MVIcon>(index);
    return icons;
}();

// The snake-case name, e.g. "arrow_forward".
std::string_view rawValue(MVIcon icon) noexcept;
// Exactly the 73 names.
std::optional<MVIcon> iconFromRawValue(std::string_view rawValue) noexcept;
// The ligature that draws the icon in the icon font: its own name, or the
// nearest glyph of the font for the five names it lacks. This is the filled
// design, the font's own.
std::string_view symbol(MVIcon icon) noexcept;
// The ligature for the filled design or the outline one. The font has an
// outline design of a dozen icons ("check_circle_outline" and the like);
// every other icon, `folder` among them, draws the same glyph either way.
std::string_view symbol(MVIcon icon, bool filled) noexcept;

}  // namespace mvdesign
