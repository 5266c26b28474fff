// The token table as the design writes it, checked row by row against the
// compiled-in tokens: raw name, group, both values and the use text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVTheme.h"

namespace mvdesign {
namespace {

// Compares a hand-kept copy of the colour tokens with the library's own table, so that changing a
// token means changing it in two places. The first test walks both tables by index and takes a row
// through the lookups in both directions: token to name, group, values and use, then name back to
// token. The second pins down how strict the name lookup is. The third walks the enum's numeric
// values from a group's first token to its last, so it leans on the enumerators being numbered in
// table order.
struct DesignedToken {
    MVColorToken token;
    // Hyphenated where the enumerator cannot be: surface2 is "surface-2" here, sepStrong is
    // "sep-strong".
    std::string_view rawName;
    // The group's raw name, not its enumerator, so a row covers both the token's group and the
    // text of that group.
    std::string_view group;
    // Kept as text and compared as text: "rgba(0,0,0,0.10)" and "rgba(0,0,0,0.1)" are the same
    // colour but would not match. Components run from 0 to 255, alpha from 0 to 1.
    std::string_view light;
    std::string_view dark;
    std::string_view use;
};

// Row order is part of the check, since row i is held against allColorTokens[i]. A new token needs
// its row at the same position as in the library, and inside the run of its group, because the
// group test below walks from first to last token.
constexpr DesignedToken designedTokens[] = {
    {MVColorToken::surface, "surface", "surfaces", "#FFFFFF", "#1E1E20", "Main content area"},
    {MVColorToken::surface2, "surface-2", "surfaces", "#F7F7F8", "#252528", "Detail panels, secondary areas"},
    {MVColorToken::sidebar, "sidebar", "surfaces", "#EDEDEF", "#2A2A2D", "Sidebar background"},
    {MVColorToken::toolbar, "toolbar", "surfaces", "#FBFBFC", "#232326", "Toolbar, bottom bar, table header"},
    {MVColorToken::sheet, "sheet", "surfaces", "#FFFFFF", "#2A2A2D", "Modal sheet"},
    {MVColorToken::zebra, "zebra", "surfaces", "#F9F9FA", "#222225", "Alternate table rows"},
    {MVColorToken::ctl, "ctl", "surfaces", "#FFFFFF", "#3A3A3E", "Button face"},
    {MVColorToken::field, "field", "surfaces", "#FFFFFF", "#2C2C2F", "Search and text fields"},
    {MVColorToken::overlay, "overlay", "surfaces", "rgba(0,0,0,0.16)", "rgba(0,0,0,0.38)", "Dimming behind sheets"},
    {MVColorToken::text, "text", "textAndLines", "#1D1D1F", "#F2F2F5", "Primary text"},
    {MVColorToken::text2, "text-2", "textAndLines", "#4F4F55", "#C4C4CA", "Secondary text, descriptions"},
    {MVColorToken::text3, "text-3", "textAndLines", "#6B6B71", "#A3A3AA", "Tertiary text, captions, badges"},
    {MVColorToken::sep, "sep", "textAndLines", "rgba(0,0,0,0.08)", "rgba(255,255,255,0.08)", "Separators"},
    {MVColorToken::sepStrong, "sep-strong", "textAndLines", "rgba(0,0,0,0.14)", "rgba(255,255,255,0.15)", "Stronger separators, group edges"},
    {MVColorToken::ctlBorder, "ctl-border", "textAndLines", "rgba(0,0,0,0.15)", "rgba(255,255,255,0.10)", "Button and field outline"},
    {MVColorToken::checkBorder, "check-border", "textAndLines", "rgba(0,0,0,0.34)", "rgba(255,255,255,0.36)", "Unchecked checkbox outline (3:1)"},
    {MVColorToken::accent, "accent", "accent", "#0A66D8", "#1273EA", "Primary button, checked checkbox, progress"},
    {MVColorToken::accentText, "accent-text", "accent", "#0A5CC2", "#6FA8FF", "Links, sidebar icons, accent text"},
    {MVColorToken::accentSoft, "accent-soft", "accent", "rgba(10,102,216,0.10)", "rgba(46,124,246,0.20)", "Soft accent fill"},
    {MVColorToken::onAccent, "on-accent", "accent", "#FFFFFF", "#FFFFFF", "Text on accent"},
    {MVColorToken::hover, "hover", "accent", "rgba(0,0,0,0.04)", "rgba(255,255,255,0.05)", "Row and item hover"},
    {MVColorToken::sel, "sel", "accent", "rgba(10,102,216,0.12)", "rgba(46,124,246,0.28)", "Selected table row"},
    {MVColorToken::selSide, "sel-side", "accent", "rgba(0,0,0,0.075)", "rgba(255,255,255,0.10)", "Selected sidebar item"},
    {MVColorToken::focus, "focus", "accent", "#0A66D8", "#6FA8FF", "Focus ring (3 px)"},
    {MVColorToken::ok, "ok", "status", "#1B7A3D", "#62D18D", "Completed, Confirmed, On"},
    {MVColorToken::okBg, "ok-bg", "status", "#E9F5EC", "rgba(98,209,141,0.12)", "Success background"},
    {MVColorToken::warn, "warn", "status", "#8A5300", "#F2B866", "Limited access, stale results, Possible match"},
    {MVColorToken::warnBg, "warn-bg", "status", "#FDF4E3", "rgba(242,184,102,0.12)", "Warning background"},
    {MVColorToken::danger, "danger", "status", "#B42318", "#FF8074", "Errors, permanent deletion"},
    {MVColorToken::dangerBg, "danger-bg", "status", "#FDEDEB", "rgba(255,128,116,0.12)", "Error background"},
    {MVColorToken::infoBg, "info-bg", "status", "#EEF4FC", "rgba(46,124,246,0.14)", "Neutral information"},
    {MVColorToken::c1, "c1", "chart", "#3D7BE0", "#5B93F0", "Applications"},
    {MVColorToken::c2, "c2", "chart", "#2E9E9A", "#3FB5B0", "Photos & video"},
    {MVColorToken::c3, "c3", "chart", "#7A62D6", "#957EEA", "Documents"},
    {MVColorToken::c4, "c4", "chart", "#C58024", "#E3A049", "Virtual machines"},
    {MVColorToken::c5, "c5", "chart", "#CF5A71", "#E47489", "Developer"},
    {MVColorToken::c6, "c6", "chart", "#5E9F4B", "#76B863", "Music"},
    {MVColorToken::c7, "c7", "chart", "#8B8E98", "#8E919B", "App data & caches"},
    {MVColorToken::c8, "c8", "chart", "#6D7078", "#71737C", "macOS & system data"},
    {MVColorToken::desk, "desk", "prototype", "#CBCED5", "#18191C", "Desktop behind the window (prototype canvas)"},
    {MVColorToken::track, "track", "prototype", "rgba(0,0,0,0.08)", "rgba(255,255,255,0.10)", "Progress tracks, segmented control and switch background"},
    {MVColorToken::skel, "skel", "prototype", "rgba(0,0,0,0.06)", "rgba(255,255,255,0.07)", "Loading skeleton blocks"},
    {MVColorToken::popShadowRing, "pop-shadow-ring", "prototype", "rgba(0,0,0,0.18)", "rgba(255,255,255,0.14)", "Popover shadow: 0.5 px ring"},
    {MVColorToken::popShadow, "pop-shadow", "prototype", "rgba(0,0,0,0.18)", "rgba(0,0,0,0.5)", "Popover shadow: 0 10 30 blur"},
    {MVColorToken::winShadowRing, "win-shadow-ring", "prototype", "rgba(0,0,0,0.22)", "rgba(255,255,255,0.14)", "Window shadow: 0.5 px ring"},
    {MVColorToken::winShadow, "win-shadow", "prototype", "rgba(0,0,0,0.28)", "rgba(0,0,0,0.6)", "Window shadow: 0 22 70 blur"},
    {MVColorToken::sheetShadow, "sheet-shadow", "prototype", "rgba(0,0,0,0.3)", "rgba(0,0,0,0.3)", "Sheet shadow: 0 18 50 blur"},
    {MVColorToken::controlShadow, "control-shadow", "prototype", "rgba(0,0,0,0.08)", "rgba(0,0,0,0.08)", "Button and checkbox drop shadow 0 0.5 1"},
    {MVColorToken::segThumb, "seg-thumb", "prototype", "#FFFFFF", "#68686C", "Segmented control selected pill"},
    {MVColorToken::thumbShadow, "thumb-shadow", "prototype", "rgba(0,0,0,0.18)", "rgba(0,0,0,0.18)", "Segmented control thumb shadow 0 0.5 1.5"},
    {MVColorToken::knob, "knob", "prototype", "#FFFFFF", "#FFFFFF", "Switch knob and glyphs drawn on accent fills"},
    {MVColorToken::knobShadow, "knob-shadow", "prototype", "rgba(0,0,0,0.3)", "rgba(0,0,0,0.3)", "Switch knob shadow 0 1 2"},
};

TEST(ColorTokens, MatchTheDesignedTableRowByRowInCaseOrder) {
    // Stops the test when the sizes differ: the loop is bounded by the library's table but also
    // indexes this one, and would read past its end if the library had more tokens.
    ASSERT_EQ(std::size(designedTokens), allColorTokens.size());
    for (std::size_t index = 0; index < allColorTokens.size(); ++index) {
        const DesignedToken& row = designedTokens[index];
        // Puts the token's name on each failure in this pass, as the compared values alone do not
        // tell which row they came from.
        SCOPED_TRACE(std::string(row.rawName));
        // The only check on position. Those below ask about row.token, so two swapped tokens fail
        // here while their own values are still tested correctly.
        EXPECT_EQ(allColorTokens[index], row.token);
        EXPECT_EQ(rawValue(row.token), row.rawName);
        // Two steps: token to group enumerator, then that enumerator to its raw name.
        EXPECT_EQ(rawValue(group(row.token)), row.group);
        EXPECT_EQ(lightSpec(row.token), row.light);
        EXPECT_EQ(darkSpec(row.token), row.dark);
        EXPECT_EQ(use(row.token), row.use);
        // The way back from name to token. The lookup returns an optional, and an empty one is
        // unequal to any token, so an unknown name fails here too.
        EXPECT_EQ(colorTokenFromRawValue(row.rawName), row.token);
        // Every compiled-in value parses in both themes.
        EXPECT_TRUE(MVRGBA::fromSpec(row.light).has_value());
        // Asks only whether the text parses, not what it yields; "rgba(98,209,141,0.12)" would
        // pass with any numbers in it.
        EXPECT_TRUE(MVRGBA::fromSpec(row.dark).has_value());
    }
}

// The lookup takes the exact raw name and gives an empty optional for the rest: no case folding,
// no default token.
TEST(ColorTokens, AreCreatedFromRawNamesOnly) {
    EXPECT_EQ(colorTokenFromRawValue("surface-2"), MVColorToken::surface2);
    // The C++ spelling of the enumerator, without the hyphen, is not a raw name.
    EXPECT_EQ(colorTokenFromRawValue("surface2"), std::nullopt);
    EXPECT_EQ(colorTokenFromRawValue("Surface"), std::nullopt);
    EXPECT_EQ(colorTokenFromRawValue(""), std::nullopt);
}

// Shows that a group's tokens form one unbroken run. For surfaces it visits the nine values from
// surface to overlay and asks for the group of each; a token of another group placed between them
// would fail.
TEST(ColorTokens, GroupsHaveTheirRawValuesTitlesAndContiguousMembers) {
    struct GroupRow {
        MVColorTokenGroup group;
        std::string_view rawValue;
        std::string_view title;
        // First and last are both members of the group; the token after one row's last is the next
        // row's first.
        MVColorToken first;
        MVColorToken last;
    };
    // In the order of allColorTokenGroups. When a token is added at either end of a group, the end
    // named here has to move with it, or the new token goes unvisited.
    const GroupRow groups[] = {
        {MVColorTokenGroup::surfaces, "surfaces", "Surfaces", MVColorToken::surface, MVColorToken::overlay},
        {MVColorTokenGroup::textAndLines, "textAndLines", "Text and lines", MVColorToken::text, MVColorToken::checkBorder},
        {MVColorTokenGroup::accent, "accent", "Accent and interaction", MVColorToken::accent, MVColorToken::focus},
        {MVColorTokenGroup::status, "status", "Status", MVColorToken::ok, MVColorToken::infoBg},
        {MVColorTokenGroup::chart, "chart", "Chart categories", MVColorToken::c1, MVColorToken::c8},
        {MVColorTokenGroup::prototype, "prototype", "Prototype", MVColorToken::desk, MVColorToken::knobShadow},
    };
    // Has to hold before the loop, which uses one index for both arrays.
    ASSERT_EQ(std::size(groups), allColorTokenGroups.size());
    for (std::size_t index = 0; index < std::size(groups); ++index) {
        const GroupRow& row = groups[index];
        EXPECT_EQ(allColorTokenGroups[index], row.group);
        EXPECT_EQ(rawValue(row.group), row.rawValue);
        EXPECT_EQ(title(row.group), row.title);
        EXPECT_EQ(colorTokenGroupFromRawValue(row.rawValue), row.group);
        // Counts in std::size_t because an enum has no ++, and uses <= because last belongs to the
        // group.
        for (auto token = std::size_t(row.first); token <= std::size_t(row.last); ++token) {
            EXPECT_EQ(group(MVColorToken(token)), row.group) << rawValue(MVColorToken(token));
        }
    }
    // "Surfaces" is the title shown for the group; only the raw name "surfaces" finds it.
    EXPECT_EQ(colorTokenGroupFromRawValue("Surfaces"), std::nullopt);
}

}  // namespace
}  // namespace mvdesign
