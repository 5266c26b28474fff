/*
 * Builds a full QPalette from the adapted colour tokens and installs it on the application. The
 * first install keeps a copy of the palette it found, and platformPalette returns that copy from
 * then on. The copy is static, taken once and not refreshed, so it has to be made before the first
 * setPalette call.
 */
#include "MVDesignSystem/tokens/MVApplicationPalette.h"

#include <optional>

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

namespace mvdesign {

namespace {

// Empty until applyApplicationPalette first runs with a QApplication; being empty is what marks
// the current palette as not yet replaced from here.
std::optional<QPalette>& replacedPlatformPalette() {
    static std::optional<QPalette> palette;
    return palette;
}

}  // namespace

QPalette mvApplicationPalette(MVTheme theme, MVAccessibility settings) {
    const auto adapted = [theme, settings](MVColorToken token) {
        return MVAccessibilityPolicy::color(token, theme, settings);
    };
    // The backdrop for every other role, so it is computed first and used without being laid over
    // anything.
    const MVRGBA window = adapted(MVColorToken::toolbar);
    // Qt's widgets paint roles as they are, so the translucent line tokens
    // are laid over the window they are drawn on.
    const auto opaque = [&](MVColorToken token) { return adapted(token).over(window).toQColor(); };
    const bool dark = theme == MVTheme::dark;

    QPalette palette;
    // Qt stores each role per group. Only the text colour differs between the groups here, so a
    // disabled control keeps its normal face and highlight.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = opaque(disabled ? MVColorToken::text3 : MVColorToken::text);
        palette.setColor(group, QPalette::Window, window.toQColor());
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, opaque(MVColorToken::field));
        palette.setColor(group, QPalette::AlternateBase, opaque(MVColorToken::zebra));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, opaque(MVColorToken::text3));
        palette.setColor(group, QPalette::Button, opaque(MVColorToken::ctl));
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, opaque(MVColorToken::onAccent));
        palette.setColor(group, QPalette::Highlight, opaque(MVColorToken::accent));
        palette.setColor(group, QPalette::HighlightedText, opaque(MVColorToken::onAccent));
        palette.setColor(group, QPalette::Link, opaque(MVColorToken::accentText));
        palette.setColor(group, QPalette::LinkVisited, opaque(MVColorToken::accentText));
        palette.setColor(group, QPalette::ToolTipBase, opaque(MVColorToken::sheet));
        palette.setColor(group, QPalette::ToolTipText, text);
        // The bevel roles: lighter than the window towards Light, darker
        // towards Shadow; frames and separators use Mid and Dark, which are
        // the design's lines.
        palette.setColor(group, QPalette::Light, opaque(dark ? MVColorToken::ctl : MVColorToken::surface));
        palette.setColor(group, QPalette::Midlight,
                         opaque(dark ? MVColorToken::sidebar : MVColorToken::surface2));
        // In the light theme `sepStrong`, black at 0.14 over a window of 251, gives about 216, and
        // `checkBorder` at 0.34 about 166, so Dark is darker than Mid. Under increased contrast
        // both become `text3` and look the same.
        palette.setColor(group, QPalette::Mid, opaque(MVColorToken::sepStrong));
        palette.setColor(group, QPalette::Dark, opaque(MVColorToken::checkBorder));
        // `text` is nearly black in the light theme but nearly white in the dark one, so the dark
        // theme takes `desk`, which is darker than its window.
        palette.setColor(group, QPalette::Shadow, opaque(dark ? MVColorToken::desk : MVColorToken::text));
    }
    return palette;
}

void applyApplicationPalette(MVTheme theme, MVAccessibility settings) {
    // The cast also gives null when there is no application object at all, so this one test covers
    // both cases.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    std::optional<QPalette>& platform = replacedPlatformPalette();
    // Only the first call saves; by a later call the current palette is already the design's and
    // would overwrite the platform's.
    if (!platform) platform = QGuiApplication::palette();
    const QPalette palette = mvApplicationPalette(theme, settings);
    // Setting a palette makes Qt notify the widgets, so an equal one is not set again.
    if (QGuiApplication::palette() == palette) return;
    QApplication::setPalette(palette);
}

QPalette platformPalette() {
    // Before anything is saved, the current palette has not been replaced from here, so it serves
    // as the answer.
    return replacedPlatformPalette().value_or(QGuiApplication::palette());
}

}  // namespace mvdesign
