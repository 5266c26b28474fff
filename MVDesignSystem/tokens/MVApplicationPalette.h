// The palette of the widgets Qt draws itself: the menu bar and its menus,
// scroll bars, message boxes, file dialogs and tool tips. The design
// system's own controls draw their tokens in their environment's theme;
// these widgets know only the application's `QPalette`, so it is built from
// the same tokens and set whenever the application's theme or its
// accessibility settings change.
#pragma once

#include <QtGui/QPalette>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVTheme.h"

namespace mvdesign {

// Every role of every colour group, opaque, from the tokens adapted to the
// settings (increased contrast makes the line roles `text3`):
//
//   Window `toolbar`, WindowText, Text and ButtonText `text`, Base `field`,
//   AlternateBase `zebra`, Button `ctl`, Highlight `accent`,
//   HighlightedText and BrightText `on-accent`, Link and LinkVisited
//   `accent-text`, PlaceholderText `text3`, ToolTipBase `sheet`, ToolTipText
//   `text`, Mid `sep-strong` and Dark `check-border` over the window; the
//   texts of the disabled group are `text3`.
QPalette mvApplicationPalette(MVTheme theme, MVAccessibility settings);

// Sets the application's palette to `mvApplicationPalette(theme, settings)`
// unless it already is that one. Widgets only: without a QApplication it
// does nothing.
void applyApplicationPalette(MVTheme theme, MVAccessibility settings);

// The application palette as the platform gave it, before the design
// system first replaced it: where following the system reads the desktop's
// lightness, which the replaced palette no longer tells.
QPalette platformPalette();

}  // namespace mvdesign
