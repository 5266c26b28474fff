// The metric scales: spacing on the 8-pixel grid, corner radii, the sizes of
// windows, bars, rows and controls, and the three shadows. Plain constants;
// spacing, radius and size also come as tables for the design gallery.
#pragma once

#include <array>
#include <string_view>

#include <QtCore/QSizeF>

#include "MVDesignSystem/tokens/MVColorToken.h"

namespace mvdesign {

// A gallery row of a scale: its name, value and use.
struct MVScaleRow {
    std::string_view name;
    qreal value;
    std::string_view use;
};

namespace MVSpacing {
inline constexpr qreal s4 = 4;
inline constexpr qreal s8 = 8;
inline constexpr qreal s12 = 12;
inline constexpr qreal s16 = 16;
inline constexpr qreal s20 = 20;
inline constexpr qreal s24 = 24;
inline constexpr qreal s32 = 32;

inline constexpr std::array<MVScaleRow, 7> all = {{
    {"space-0.5", s4, "Icon to label"},
    {"space-1", s8, "Base unit, control gaps"},
    {"space-1.5", s12, "Row padding"},
    {"space-2", s16, "Panel padding"},
    {"space-2.5", s20, "View side margin"},
    {"space-3", s24, "Section gaps"},
    {"space-4", s32, "Empty state spacing"},
}};
}  // namespace MVSpacing

namespace MVRadius {
inline constexpr qreal xs = 4;
inline constexpr qreal sm = 6;
inline constexpr qreal md = 8;
inline constexpr qreal lg = 10;
inline constexpr qreal win = 12;
inline constexpr qreal notification = 16;

inline constexpr std::array<MVScaleRow, 6> all = {{
    {"r-xs", xs, "Checkbox"},
    {"r-sm", sm, "Buttons, fields, sidebar items"},
    {"r-md", md, "Banners, list containers"},
    {"r-lg", lg, "Sheets, popovers"},
    {"r-win", win, "Window"},
    {"notification", notification, "macOS notification"},
}};
}  // namespace MVRadius

namespace MVSize {
inline constexpr QSizeF window{1440, 960};
inline constexpr QSizeF windowMin{1100, 760};
inline constexpr qreal sidebar = 232;
inline constexpr qreal sidebarCompact = 204;
inline constexpr qreal toolbar = 52;
inline constexpr qreal bottomBar = 52;
inline constexpr qreal row = 28;
inline constexpr qreal tableHeader = 26;
inline constexpr qreal control = 24;
inline constexpr qreal controlLarge = 28;
inline constexpr qreal controlSmall = 22;
inline constexpr qreal sidebarItem = 30;
inline constexpr qreal checkbox = 14;
inline constexpr qreal sheet = 540;
inline constexpr QSizeF openPanel{720, 480};
inline constexpr qreal notification = 356;
inline constexpr qreal setupCardMin = 44;
inline constexpr qreal statusLabel = 20;
inline constexpr qreal chip = 24;
inline constexpr qreal segment = 22;
inline constexpr QSizeF toggle{32, 18};
inline constexpr qreal focusRing = 3;
inline constexpr qreal focusGap = 2;

// A measure that narrows in the compact layout.
struct Responsive {
    qreal compact;
    qreal regular;
    constexpr qreal operator()(bool isCompact) const { return isCompact ? compact : regular; }
    bool operator==(const Responsive&) const = default;
};

namespace Panel {
inline constexpr Responsive details{248, 300};
inline constexpr Responsive aside{280, 340};
inline constexpr Responsive groupList{270, 340};
inline constexpr Responsive history{270, 320};
inline constexpr Responsive searchLarge{160, 220};
inline constexpr Responsive searchApps{150, 200};
inline constexpr Responsive searchCleanup{160, 200};
inline constexpr Responsive sheetList{160, 240};
inline constexpr Responsive sheetMaxHeight{640, 820};
}  // namespace Panel

// A gallery row whose value is a text ("1440 × 960", "52px").
struct Row {
    std::string_view name;
    std::string_view value;
    std::string_view use;
};

inline constexpr std::array<Row, 10> all = {{
    {"window", "1440 × 960", "Default window"},
    {"window-min", "1100 × 760", "Minimum window"},
    {"sidebar", "232 / 204", "Sidebar at 1440 / 1100"},
    {"detail-panel", "300-340", "Narrows to 248-280"},
    {"toolbar", "52px", "Title bar and toolbar"},
    {"bottom-bar", "52px", "Selection summary bar"},
    {"row", "28px", "Table row"},
    {"control", "24px", "Buttons and fields"},
    {"sidebar-item", "30px", "Sidebar row"},
    {"sheet", "540px", "Confirmation sheet width"},
}};
}  // namespace MVSize

// A shadow: a 0.5-pixel ring inside the shape in the `ring` colour, and a
// drop shadow in the `color` colour, `y` down, blurred by `blur` (the CSS
// blur of the token's use text; its Gaussian radius is half of it).
struct MVShadow {
    MVColorToken ring;
    MVColorToken color;
    qreal blur;
    qreal y;

    constexpr qreal radius() const { return blur * 0.5; }

    static constexpr MVShadow popover() { return {MVColorToken::popShadowRing, MVColorToken::popShadow, 30, 10}; }
    static constexpr MVShadow window() { return {MVColorToken::winShadowRing, MVColorToken::winShadow, 70, 22}; }
    static constexpr MVShadow sheet() { return {MVColorToken::sepStrong, MVColorToken::sheetShadow, 50, 18}; }

    bool operator==(const MVShadow&) const = default;
};

}  // namespace mvdesign
