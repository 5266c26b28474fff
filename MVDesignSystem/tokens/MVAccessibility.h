// Adaptation to the accessibility settings that change how the design
// system draws: increased contrast, reduced transparency and differentiate
// without colour; and reduce motion, which stills its animations
// (MVMotion.h).
//
// A widget reads them from its environment (MVEnvironment.h): an override
// set on an enclosing widget (the gallery and tests use it) replaces the
// system's settings for that subtree. Adapted colours are computed from the
// compiled-in token values, so they stay right even when the palette failed.
#pragma once

#include <array>
#include <optional>

#include <QtGui/QColor>

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVTheme.h"

class QWidget;

namespace mvdesign {

struct MVAccessibility {
    bool increaseContrast = false;
    bool reduceTransparency = false;
    bool differentiateWithoutColor = false;
    bool reduceMotion = false;

    // All four off.
    static constexpr MVAccessibility standard() { return {}; }

    bool operator==(const MVAccessibility&) const = default;
};

// The system's settings. The desktop on Linux reports none of them by
// default, so this is `standard()` until the application passes on what the
// desktop portal says; a change repaints every widget.
MVAccessibility systemAccessibility();
void setSystemAccessibility(MVAccessibility settings);

// The override set on the widget or the nearest enclosing widget.
std::optional<MVAccessibility> mvAccessibilityOverride(const QWidget* widget);
// Sets (or, with nothing, removes) the override of a widget's subtree.
void setAccessibilityOverride(QWidget* widget, std::optional<MVAccessibility> settings);
// The settings a widget draws with: the override when one is set,
// otherwise the system's.
MVAccessibility mvAccessibility(const QWidget* widget);

// The rules that adapt colours, strokes and status outlines.
namespace MVAccessibilityPolicy {
// Separators and outlines: opaque `text3` values under increased contrast.
inline constexpr std::array lineTokens = {
    MVColorToken::sep, MVColorToken::sepStrong, MVColorToken::ctlBorder, MVColorToken::checkBorder};
// Translucent fills: made opaque over `surface` under reduced transparency.
inline constexpr std::array translucentFills = {
    MVColorToken::hover, MVColorToken::sel,    MVColorToken::selSide, MVColorToken::accentSoft,
    MVColorToken::track, MVColorToken::skel,   MVColorToken::okBg,    MVColorToken::warnBg,
    MVColorToken::dangerBg, MVColorToken::infoBg,
};

// The token's adapted colour in a theme.
MVRGBA color(MVColorToken token, MVTheme theme, MVAccessibility settings);
// Hairlines of 1 pixel or less become 1 pixel under increased contrast.
qreal strokeWidth(qreal width, MVAccessibility settings);
// Status outlines show under increased contrast or differentiate without colour.
bool showsToneOutline(MVAccessibility settings);
// Selected table rows draw a selection bar under differentiate without colour.
bool showsSelectionBar(MVAccessibility settings);
}  // namespace MVAccessibilityPolicy

// A fill that resolves, when drawn, to the token's adapted colour in the
// drawing widget's theme and settings; without a token, the clear colour.
struct MVAdaptiveStyle {
    std::optional<MVColorToken> token;

    static constexpr MVAdaptiveStyle clear() { return {}; }

    QColor resolve(const QWidget* drawing) const;

    bool operator==(const MVAdaptiveStyle&) const = default;
};

}  // namespace mvdesign
