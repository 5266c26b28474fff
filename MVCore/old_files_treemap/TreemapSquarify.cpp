#include "MVCore/old_files_treemap/TreemapSquarify.h"

#include <algorithm>
#include <cmath>

namespace mvcore {

namespace treemap_squarify {
namespace {

bool positiveAndFinite(double x) {
    return std::isfinite(x) && x > 0;
}

// A row's worst ratio from its sum and its extremes. The layout keeps these
// as it grows a row, so that trying one more value costs the same however
// long the row already is.
double worstRatio(double sum, double smallest, double largest, double side) {
    const double sideSquared = side * side;
    const double sumSquared = sum * sum;
    return std::max(sideSquared * largest / sumSquared, sumSquared / (sideSquared * smallest));
}

}  // namespace
}  // namespace treemap_squarify

double AnalysisViewModel::worst(std::span<const Pair> row, double side) {
    using treemap_squarify::worstRatio;
    double sum = 0;
    double smallest = row.front().v;
    double largest = row.front().v;
    for (const Pair& pair : row) {
        sum += pair.v;
        smallest = std::min(smallest, pair.v);
        largest = std::max(largest, pair.v);
    }
    return worstRatio(sum, smallest, largest, side);
}

std::vector<AnalysisViewModel::Rect> AnalysisViewModel::squarify(std::span<const double> values, double width,
                                                                 double height) {
    using treemap_squarify::positiveAndFinite;
    using treemap_squarify::worstRatio;
    std::vector<Rect> result;
    if (!positiveAndFinite(width) || !positiveAndFinite(height)) return result;

    std::vector<Pair> pairs;
    pairs.reserve(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (positiveAndFinite(values[k])) pairs.push_back({k, values[k]});
    }
    result.reserve(pairs.size());

    double freeX = 0;
    double freeY = 0;
    double freeWidth = width;
    double freeHeight = height;
    std::size_t start = 0;
    while (start < pairs.size()) {
        // Rounding can use the space up before the last values, when they
        // are many orders of magnitude below the first: dividing by the
        // empty side would give them infinite or negative rectangles.
        if (!(freeWidth > 0 && freeHeight > 0)) break;
        const double side = std::min(freeWidth, freeHeight);
        double sum = pairs[start].v;
        double smallest = sum;
        double largest = sum;
        double rowWorst = worstRatio(sum, smallest, largest, side);
        std::size_t end = start + 1;
        // Equal ratios extend the row.
        for (; end < pairs.size(); ++end) {
            const double v = pairs[end].v;
            const double longerSum = sum + v;
            const double longerSmallest = std::min(smallest, v);
            const double longerLargest = std::max(largest, v);
            const double longerWorst = worstRatio(longerSum, longerSmallest, longerLargest, side);
            if (!(longerWorst <= rowWorst)) break;
            sum = longerSum;
            smallest = longerSmallest;
            largest = longerLargest;
            rowWorst = longerWorst;
        }

        if (freeHeight <= freeWidth) {
            // A column at the left edge, stacked from the top.
            const double columnWidth = sum / freeHeight;
            double y = freeY;
            for (std::size_t i = start; i < end; ++i) {
                const double h = pairs[i].v / columnWidth;
                result.push_back({pairs[i].k, freeX, y, columnWidth, h});
                y += h;
            }
            freeWidth -= columnWidth;
            freeX += columnWidth;
        } else {
            // A strip along the top edge, from left to right.
            const double stripHeight = sum / freeWidth;
            double x = freeX;
            for (std::size_t i = start; i < end; ++i) {
                const double w = pairs[i].v / stripHeight;
                result.push_back({pairs[i].k, x, freeY, w, stripHeight});
                x += w;
            }
            freeHeight -= stripHeight;
            freeY += stripHeight;
        }
        start = end;
    }
    return result;
}

}  // namespace mvcore
