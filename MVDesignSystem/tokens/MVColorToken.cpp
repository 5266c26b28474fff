/*
 * Holds the design table of the colour tokens and answers lookups in it. Both tables are indexed
 * by the numeric value of their enumeration, so going from a case to its data is a plain array
 * read, and row order is the only link between the two. The way back, from a raw name to a case,
 * goes through a shared helper that gets the list of cases and a function naming each one. The
 * tables are constexpr and the returned views point at string literals, so results stay valid for
 * the whole run and callers own nothing.
 */
#include "MVDesignSystem/tokens/MVColorToken.h"

#include "MVDesignSystem/tokens/MVRawValue.h"

namespace mvdesign {

namespace {

// One line of the design table. The colours stay as text, `#RRGGBB` where opaque and
// `rgba(r,g,b,a)` with an alpha from 0 to 1 where translucent, and nothing here parses or checks
// them. The initialisers are positional, and four of the five fields are string views, so swapping
// two of them, such as the light and dark values, still compiles.
struct TokenRow {
    std::string_view rawValue;
    MVColorTokenGroup group;
    std::string_view lightSpec;
    std::string_view darkSpec;
    std::string_view use;
};

// In the order of the enumeration.
constexpr std::array<TokenRow, colorTokenCount> tokenRows = {{
    {"surface", MVColorTokenGroup::surfaces, "#FFFFFF", "#1E1E20", "Main content area"},
    {"surface-2", MVColorTokenGroup::surfaces, "#F7F7F8", "#252528", "Detail panels, secondary areas"},
    {"sidebar", MVColorTokenGroup::surfaces, "#EDEDEF", "#2A2A2D", "Sidebar background"},
    {"toolbar", MVColorTokenGroup::surfaces, "#FBFBFC", "#232326", "Toolbar, bottom bar, table header"},
    {"sheet", MVColorTokenGroup::surfaces, "#FFFFFF", "#2A2A2D", "Modal sheet"},
    {"zebra", MVColorTokenGroup::surfaces, "#F9F9FA", "#222225", "Alternate table rows"},
    {"ctl", MVColorTokenGroup::surfaces, "#FFFFFF", "#3A3A3E", "Button face"},
    {"field", MVColorTokenGroup::surfaces, "#FFFFFF", "#2C2C2F", "Search and text fields"},
    {"overlay", MVColorTokenGroup::surfaces, "rgba(0,0,0,0.16)", "rgba(0,0,0,0.38)", "Dimming behind sheets"},
    {"text", MVColorTokenGroup::textAndLines, "#1D1D1F", "#F2F2F5", "Primary text"},
    {"text-2", MVColorTokenGroup::textAndLines, "#4F4F55", "#C4C4CA", "Secondary text, descriptions"},
    {"text-3", MVColorTokenGroup::textAndLines, "#6B6B71", "#A3A3AA", "Tertiary text, captions, badges"},
    {"sep", MVColorTokenGroup::textAndLines, "rgba(0,0,0,0.08)", "rgba(255,255,255,0.08)", "Separators"},
    {"sep-strong", MVColorTokenGroup::textAndLines, "rgba(0,0,0,0.14)", "rgba(255,255,255,0.15)", "Stronger separators, group edges"},
    {"ctl-border", MVColorTokenGroup::textAndLines, "rgba(0,0,0,0.15)", "rgba(255,255,255,0.10)", "Button and field outline"},
    {"check-border", MVColorTokenGroup::textAndLines, "rgba(0,0,0,0.34)", "rgba(255,255,255,0.36)", "Unchecked checkbox outline (3:1)"},
    {"accent", MVColorTokenGroup::accent, "#0A66D8", "#1273EA", "Primary button, checked checkbox, progress"},
    {"accent-text", MVColorTokenGroup::accent, "#0A5CC2", "#6FA8FF", "Links, sidebar icons, accent text"},
    {"accent-soft", MVColorTokenGroup::accent, "rgba(10,102,216,0.10)", "rgba(46,124,246,0.20)", "Soft accent fill"},
    {"on-accent", MVColorTokenGroup::accent, "#FFFFFF", "#FFFFFF", "Text on accent"},
    {"hover", MVColorTokenGroup::accent, "rgba(0,0,0,0.04)", "rgba(255,255,255,0.05)", "Row and item hover"},
    {"sel", MVColorTokenGroup::accent, "rgba(10,102,216,0.12)", "rgba(46,124,246,0.28)", "Selected table row"},
    {"sel-side", MVColorTokenGroup::accent, "rgba(0,0,0,0.075)", "rgba(255,255,255,0.10)", "Selected sidebar item"},
    {"focus", MVColorTokenGroup::accent, "#0A66D8", "#6FA8FF", "Focus ring (3 px)"},
    {"ok", MVColorTokenGroup::status, "#1B7A3D", "#62D18D", "Completed, Confirmed, On"},
    {"ok-bg", MVColorTokenGroup::status, "#E9F5EC", "rgba(98,209,141,0.12)", "Success background"},
    {"warn", MVColorTokenGroup::status, "#8A5300", "#F2B866", "Limited access, stale results, Possible match"},
    {"warn-bg", MVColorTokenGroup::status, "#FDF4E3", "rgba(242,184,102,0.12)", "Warning background"},
    {"danger", MVColorTokenGroup::status, "#B42318", "#FF8074", "Errors, permanent deletion"},
    {"danger-bg", MVColorTokenGroup::status, "#FDEDEB", "rgba(255,128,116,0.12)", "Error background"},
    {"info-bg", MVColorTokenGroup::status, "#EEF4FC", "rgba(46,124,246,0.14)", "Neutral information"},
    {"c1", MVColorTokenGroup::chart, "#3D7BE0", "#5B93F0", "Applications"},
    {"c2", MVColorTokenGroup::chart, "#2E9E9A", "#3FB5B0", "Photos & video"},
    {"c3", MVColorTokenGroup::chart, "#7A62D6", "#957EEA", "Documents"},
    {"c4", MVColorTokenGroup::chart, "#C58024", "#E3A049", "Virtual machines"},
    {"c5", MVColorTokenGroup::chart, "#CF5A71", "#E47489", "Developer"},
    {"c6", MVColorTokenGroup::chart, "#5E9F4B", "#76B863", "Music"},
    {"c7", MVColorTokenGroup::chart, "#8B8E98", "#8E919B", "App data & caches"},
    {"c8", MVColorTokenGroup::chart, "#6D7078", "#71737C", "macOS & system data"},
    {"desk", MVColorTokenGroup::prototype, "#CBCED5", "#18191C", "Desktop behind the window (prototype canvas)"},
    {"track", MVColorTokenGroup::prototype, "rgba(0,0,0,0.08)", "rgba(255,255,255,0.10)", "Progress tracks, segmented control and switch background"},
    {"skel", MVColorTokenGroup::prototype, "rgba(0,0,0,0.06)", "rgba(255,255,255,0.07)", "Loading skeleton blocks"},
    {"pop-shadow-ring", MVColorTokenGroup::prototype, "rgba(0,0,0,0.18)", "rgba(255,255,255,0.14)", "Popover shadow: 0.5 px ring"},
    {"pop-shadow", MVColorTokenGroup::prototype, "rgba(0,0,0,0.18)", "rgba(0,0,0,0.5)", "Popover shadow: 0 10 30 blur"},
    {"win-shadow-ring", MVColorTokenGroup::prototype, "rgba(0,0,0,0.22)", "rgba(255,255,255,0.14)", "Window shadow: 0.5 px ring"},
    {"win-shadow", MVColorTokenGroup::prototype, "rgba(0,0,0,0.28)", "rgba(0,0,0,0.6)", "Window shadow: 0 22 70 blur"},
    {"sheet-shadow", MVColorTokenGroup::prototype, "rgba(0,0,0,0.3)", "rgba(0,0,0,0.3)", "Sheet shadow: 0 18 50 blur"},
    {"control-shadow", MVColorTokenGroup::prototype, "rgba(0,0,0,0.08)", "rgba(0,0,0,0.08)", "Button and checkbox drop shadow 0 0.5 1"},
    {"seg-thumb", MVColorTokenGroup::prototype, "#FFFFFF", "#68686C", "Segmented control selected pill"},
    {"thumb-shadow", MVColorTokenGroup::prototype, "rgba(0,0,0,0.18)", "rgba(0,0,0,0.18)", "Segmented control thumb shadow 0 0.5 1.5"},
    {"knob", MVColorTokenGroup::prototype, "#FFFFFF", "#FFFFFF", "Switch knob and glyphs drawn on accent fills"},
    {"knob-shadow", MVColorTokenGroup::prototype, "rgba(0,0,0,0.3)", "rgba(0,0,0,0.3)", "Switch knob shadow 0 1 2"},
}};

// The raw value is the key for lookups and the title is the wording for display, so a title can be
// reworded without affecting colorTokenGroupFromRawValue. Group keys are spelled like their
// enumerators, unlike token names, which use hyphens.
struct GroupRow {
    std::string_view rawValue;
    std::string_view title;
};

// Rows follow the order of MVColorTokenGroup, because the lookups index by its value. The size
// comes from allColorTokenGroups: one row too many does not compile, but one too few does, and
// leaves an empty name and title at the end. The token table behaves the same way with
// colorTokenCount.
constexpr std::array<GroupRow, allColorTokenGroups.size()> groupRows = {{
    {"surfaces", "Surfaces"},
    {"textAndLines", "Text and lines"},
    {"accent", "Accent and interaction"},
    {"status", "Status"},
    {"chart", "Chart categories"},
    {"prototype", "Prototype"},
}};

// The enumerator's value is the row index: `surface` is 0 and `text` is 9, the tenth row. There is
// no range check, so a token cast from an integer must be below colorTokenCount. A token inserted
// in the enumeration needs its row at the same position, or every later token reads its
// neighbour's data.
const TokenRow& row(MVColorToken token) noexcept { return tokenRows[static_cast<std::size_t>(token)]; }

}  // namespace

// MVColor.cpp looks up the loaded palette by this name. If the name has no entry there, the token
// draws its compiled-in values, so a rename here has to be matched in the palette file.
std::string_view rawValue(MVColorToken token) noexcept { return row(token).rawValue; }

std::optional<MVColorToken> colorTokenFromRawValue(std::string_view rawValue) noexcept {
    // The lambda reads the row directly because the parameter `rawValue` hides the function of
    // that name here. The name "text-2" gives `text2`.
    return detail::caseWithRawValue(allColorTokens, [](MVColorToken token) { return row(token).rawValue; }, rawValue);
}

// Read from the row and not worked out from the token's position, so a token can change group
// without moving in the enumeration.
MVColorTokenGroup group(MVColorToken token) noexcept { return row(token).group; }
// The design value before any accessibility adaptation. The notation can differ between themes:
// `okBg` is the opaque #E9F5EC in light but rgba(98,209,141,0.12) in dark, so a caller cannot
// conclude from one theme that a token is opaque in the other.
std::string_view lightSpec(MVColorToken token) noexcept { return row(token).lightSpec; }
std::string_view darkSpec(MVColorToken token) noexcept { return row(token).darkSpec; }
std::string_view use(MVColorToken token) noexcept { return row(token).use; }

// The argument's type picks the table: `accent` is both a token and a group, and both have the raw
// name "accent".
std::string_view rawValue(MVColorTokenGroup group) noexcept {
    return groupRows[static_cast<std::size_t>(group)].rawValue;
}

std::optional<MVColorTokenGroup> colorTokenGroupFromRawValue(std::string_view rawValue) noexcept {
    // Here the parameter hides the function too, so the call is qualified with the namespace; the
    // group argument then selects the group overload.
    return detail::caseWithRawValue(
        allColorTokenGroups, [](MVColorTokenGroup group) { return mvdesign::rawValue(group); }, rawValue);
}

// For display only: no lookup leads back from a title, so store or compare the raw value instead.
std::string_view title(MVColorTokenGroup group) noexcept {
    return groupRows[static_cast<std::size_t>(group)].title;
}

}  // namespace mvdesign
