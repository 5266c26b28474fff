// The squarified treemap layout: lays a list of areas out as rectangles that
// fill a width × height rectangle, gathering consecutive areas into a row
// along the shorter free side for as long as that keeps the row's worst
// aspect ratio from getting worse. The treemap panel view model and the
// readable layout both lay their tiles out with it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace mvcore {

struct AnalysisViewModel {
    // One laid-out area: `index` is its position in the input.
    struct Rect {
        std::size_t index = 0;
        double x = 0;
        double y = 0;
        double w = 0;
        double h = 0;

        bool operator==(const Rect&) const = default;
    };

    // An area while it is laid out: its input position and its value.
    struct Pair {
        std::size_t k = 0;
        double v = 0;
    };

    // The values are areas in the units of width × height, laid out in the
    // order given (callers pass them largest first; nothing is sorted). They
    // fill the rectangle exactly when they add up to width × height. A value
    // that is not positive and finite gets no rectangle, and neither does
    // anything on a width or height that is not positive and finite, nor a
    // value left when rounding has used the space up; the others keep their
    // input positions in `index`. The result is in input order.
    static std::vector<Rect> squarify(std::span<const double> values, double width, double height);

    // The worst aspect ratio of a row (never empty) laid along a side of
    // this length: the larger of side² × vmax / s² and s² / (side² × vmin).
    static double worst(std::span<const Pair> row, double side);
};

}  // namespace mvcore
