/*
 * Reads a saved window frame and works out where the window should open. The parser turns the text
 * into a rectangle or nothing; resolve then picks a screen, limits the size and lets fit shift the
 * result into that screen. Writing a frame produces text that the parser accepts again, so a
 * finite frame with a positive size survives the round trip.
 */
#include "MVFeatures/shell/WindowPlacement.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

namespace mvfeatures {

bool PlacementRect::isFiniteRect() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
}

namespace WindowPlacement {

namespace {

bool usable(const PlacementRect& frame) { return frame.isFiniteRect() && frame.width > 0 && frame.height > 0; }

double intersectionArea(const PlacementRect& a, const PlacementRect& b) {
    const double width = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double height = std::min(a.top(), b.top()) - std::max(a.bottom(), b.bottom());
    // Both sides need the test: for rectangles apart in both directions, say by 10 and 5, the
    // product of the two negatives would be a false area of 50.
    if (width <= 0 || height <= 0) return 0;
    return width * height;
}

// Moves the rectangle into the screen without changing its size: a window
// wider than the screen starts at its left edge, one higher than the screen
// hangs out below with its top at the screen's top.
PlacementRect fit(PlacementRect frame, const PlacementRect& screen) {
    // On a screen from 0 to 1440, a frame 1100 wide at x = 600 moves to 340, the last position
    // where it still fits.
    frame.x = std::min(std::max(screen.left(), screen.right() - frame.width), std::max(frame.x, screen.left()));
    if (frame.height > screen.height) {
        frame.y = screen.top() - frame.height;
    } else {
        frame.y =
            std::min(std::max(screen.bottom(), screen.top() - frame.height), std::max(frame.y, screen.bottom()));
    }
    return frame;
}

PlacementRect centred(double width, double height, const PlacementRect& screen) {
    return {screen.x + screen.width / 2 - width / 2, screen.y + screen.height / 2 - height / 2, width, height};
}

}  // namespace

std::optional<PlacementRect> parseAutosavedFrame(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QStringList pieces = text->split(whiteSpace, Qt::SkipEmptyParts);
    std::vector<double> numbers;
    for (const QString& piece : pieces) {
        bool ok = false;
        // The C locale's reading: the saved text never follows the user's.
        const double value = piece.toDouble(&ok);
        if (ok) numbers.push_back(value);
    }
    // Comparing with the number of pieces rejects text such as "1 2 3 4 abc", which has four
    // numbers but five pieces. Extra numbers after the fourth are ignored.
    if (numbers.size() < 4 || numbers.size() != static_cast<std::size_t>(pieces.size())) return std::nullopt;
    const PlacementRect frame{numbers[0], numbers[1], numbers[2], numbers[3]};
    if (!frame.isFiniteRect() || frame.width <= 0 || frame.height <= 0) return std::nullopt;
    return frame;
}

PlacementRect resolve(const std::optional<PlacementRect>& saved, const std::vector<PlacementRect>& visibleFrames) {
    std::vector<PlacementRect> screens;
    // Screens with an empty or non-finite area are dropped, so front() below is the first usable
    // one, not necessarily the first given.
    std::ranges::copy_if(visibleFrames, std::back_inserter(screens), usable);
    if (screens.empty()) return {0, 0, preferredWidth, preferredHeight};

    if (!saved || !saved->isFiniteRect() || saved->width <= 0 || saved->height <= 0) {
        const PlacementRect& screen = screens.front();
        // The minimum is applied last and so wins over the screen: on one 1024 wide the width
        // becomes 1100, and fit then aligns the left edges.
        const double width = std::max(std::min(screen.width, preferredWidth), minimumWidth);
        const double height = std::max(std::min(screen.height, preferredHeight), minimumHeight);
        return fit(centred(width, height, screen), screen);
    }

    PlacementRect screen = screens.front();
    double best = intersectionArea(screen, *saved);
    for (std::size_t index = 1; index < screens.size(); ++index) {
        const double area = intersectionArea(screens[index], *saved);
        // The strict comparison leaves a tie with the earlier screen.
        if (area > best) {
            best = area;
            screen = screens[index];
        }
    }
    const bool overlaps = best > 0;
    if (!overlaps) screen = screens.front();

    const double width = std::max(std::min(screen.width, saved->width), minimumWidth);
    const double height = std::max(std::min(screen.height, saved->height), minimumHeight);
    const PlacementRect placed = overlaps ? PlacementRect{saved->x, saved->y, width, height}
                                          : centred(width, height, screen);
    return fit(placed, screen);
}

QString autosavedText(const PlacementRect& frame) {
    // Seventeen significant digits are enough to read the identical double back; 0.1 is written as
    // 0.10000000000000001.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(frame.x, 0, 'g', 17)
        .arg(frame.y, 0, 'g', 17)
        .arg(frame.width, 0, 'g', 17)
        .arg(frame.height, 0, 'g', 17);
}

}  // namespace WindowPlacement

}  // namespace mvfeatures
