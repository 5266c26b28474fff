// Colours the tests expect to find drawn in the light theme, written out as
// numbers rather than read from the tokens, so that a wrong token shows.
#pragma once

#include <QtGui/QColor>

namespace mvdesign::testing {

inline const QColor white(255, 255, 255);
// The sidebar's window colour.
inline const QColor sidebarGrey(0xED, 0xED, 0xEF);
inline const QColor accent(0x0A, 0x66, 0xD8);
// The focus ring.
inline const QColor focusBlue(0x0A, 0x66, 0xD8);
inline const QColor text3(0x6B, 0x6B, 0x71);
// The track of a switch or segmented control.
inline const QColor trackGrey(235, 235, 235);
// `sel` and `sepStrong` over white.
inline const QColor selOverWhite(226, 237, 250);
inline const QColor sepStrongOverWhite(219, 219, 219);

}  // namespace mvdesign::testing
