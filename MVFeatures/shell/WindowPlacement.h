// Where the main window opens: the saved frame read back, checked and fitted
// to the screens that exist now. Pure functions of rectangles, in screen
// coordinates with the origin at the bottom left and y growing upwards, so
// the top of a rectangle is its larger y (ShellWindow converts from Qt's).
#pragma once

#include <optional>
#include <vector>

#include <QtCore/QString>

namespace mvfeatures {

struct PlacementRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double left() const { return x; }
    double right() const { return x + width; }
    double bottom() const { return y; }
    double top() const { return y + height; }
    // x, y, width and height are all finite numbers.
    bool isFiniteRect() const;

    bool operator==(const PlacementRect&) const = default;
};

namespace WindowPlacement {

inline constexpr double minimumWidth = 1100;
inline constexpr double minimumHeight = 760;
inline constexpr double preferredWidth = 1440;
inline constexpr double preferredHeight = 960;

// The saved text "x y w h …": white-space separated numbers, of which the
// first four count. Any piece that is not a number, fewer than four numbers,
// a value that is not finite or a size of 0 or less give nothing.
std::optional<PlacementRect> parseAutosavedFrame(const std::optional<QString>& text);

// The frame to open with: the saved one on the screen it overlaps most (at
// least the minimum size, at most the screen's), else the preferred size
// centred on the first usable screen; always fitted into that screen.
PlacementRect resolve(const std::optional<PlacementRect>& saved, const std::vector<PlacementRect>& visibleFrames);

// The text a frame is saved as: "x y w h".
QString autosavedText(const PlacementRect& frame);

}  // namespace WindowPlacement

}  // namespace mvfeatures
