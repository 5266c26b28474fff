/*
 * Splits a row's width into tracks or equal columns, measures the cells at those widths and places
 * them on whole pixels. In both layouts heightForWidth and setGeometry take the margins off and
 * then call the same helper, framesFor or rowsFor, so the height asked for and the placement rest
 * on one calculation for a given width. Cell positions stay fractional until pixelRect turns them
 * into widget geometry. GridTrackLayout keeps and frees its own items together with their span and
 * shift, while AutoFillGrid reads its items from its base class.
 */
#include "MVFeatures/kit/GridLayouts.h"

#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mvfeatures {

namespace {

// Qt places widgets on whole pixels; a frame's edges are rounded, not its
// width, so neighbouring cells neither overlap nor leave a seam.
QRect pixelRect(qreal x, qreal y, qreal width, qreal height) {
    const int left = qRound(x);
    const int top = qRound(y);
    // The width is the difference of two rounded edges: cells of 33.4 laid side by side from 0
    // span 0 to 33 and 33 to 67, so the second is 34 wide and starts exactly where the first ends.
    return QRect(left, top, qRound(x + width) - left, qRound(y + height) - top);
}

// Reduces GridTrack and D2Col alike to their bare sizes, so that both go through the one
// calculation in trackWidths.
std::vector<TrackSize> sizesOf(const auto& tracks) {
    std::vector<TrackSize> sizes;
    sizes.reserve(tracks.size());
    for (const auto& track : tracks) sizes.push_back(track.size);
    return sizes;
}

}  // namespace

// Takes the fixed widths and gaps off the total first, then divides the rest by weight. With a
// fixed 100, weights 1 and 3, a total of 500 and gaps of 20, 360 remain and the widths are 100, 90
// and 270. The early return for no tracks also keeps the unsigned size() - 1 below from wrapping.
std::vector<qreal> trackWidths(const std::vector<TrackSize>& tracks, qreal total, qreal gap) {
    if (tracks.empty()) return {};
    qreal fixedSum = 0;
    qreal frSum = 0;
    for (const TrackSize& track : tracks) {
        if (const auto* fixed = std::get_if<FixedTrack>(&track)) fixedSum += fixed->width;
        else frSum += std::get<FractionTrack>(track).weight;
    }
    qreal remaining = total - fixedSum - gap * qreal(tracks.size() - 1);
    if (!(remaining >= 0)) remaining = 0;  // also catches not-a-number
    std::vector<qreal> widths;
    widths.reserve(tracks.size());
    for (const TrackSize& track : tracks) {
        if (const auto* fixed = std::get_if<FixedTrack>(&track)) {
            widths.push_back(fixed->width);
        } else {
            widths.push_back(frSum > 0 ? remaining * std::get<FractionTrack>(track).weight / frSum : 0);
        }
    }
    return widths;
}

std::vector<qreal> D2Col::widths(const std::vector<D2Col>& columns, qreal total, qreal gap) {
    return trackWidths(sizesOf(columns), total, gap);
}

qreal heightAtWidth(const QLayoutItem* item, qreal width) {
    if (item->hasHeightForWidth()) return item->heightForWidth(qRound(width));
    return item->sizeHint().height();
}

// ---- GridTrackLayout

GridTrackLayout::GridTrackLayout(std::vector<GridTrack> tracks, qreal spacing, QWidget* parent)
    : QLayout(parent), tracks_(std::move(tracks)), spacing_(spacing) {
    // Without explicit margins Qt would fall back to the style's, and those would come off the
    // width shared among the tracks.
    setContentsMargins(0, 0, 0, 0);
}

// The items belong to this layout, and the base destructor can no longer reach them through the
// overrides. Deleting a widget's item leaves the widget itself alone.
GridTrackLayout::~GridTrackLayout() {
    for (const Cell& cell : cells_) delete cell.item;
}

void GridTrackLayout::addWidget(QWidget* widget, int span, qreal shift) {
    // Makes the widget a child of the widget this layout manages; creating the QWidgetItem alone
    // would not reparent it.
    addChildWidget(widget);
    cells_.push_back({new QWidgetItem(widget), span, shift});
    invalidate();
}

void GridTrackLayout::addItem(QLayoutItem* item) {
    cells_.push_back({item, 1, 0});
    invalidate();
}

int GridTrackLayout::count() const {
    return int(cells_.size());
}

QLayoutItem* GridTrackLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? cells_[std::size_t(index)].item : nullptr;
}

// The caller owns the returned item from here on; its span and shift are dropped with the cell.
QLayoutItem* GridTrackLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = cells_[std::size_t(index)].item;
    cells_.erase(cells_.begin() + index);
    invalidate();
    return item;
}

// Walks the cells with a running x and the index of the next free track. Tracks of 100, 50 and 50
// with spacing 10 and spans 2, 1, 1 give (0, 160), (170, 50) and, with no track left, (230, 0).
std::vector<HorizontalFrame> GridTrackLayout::frames(const std::vector<GridTrack>& tracks, qreal spacing,
                                                     const std::vector<int>& spans, qreal total) {
    const std::vector<qreal> widths = trackWidths(sizesOf(tracks), total, spacing);
    const std::size_t trackCount = widths.size();
    std::vector<HorizontalFrame> result;
    result.reserve(spans.size());
    qreal x = 0;
    std::size_t track = 0;
    for (std::size_t index = 0; index < spans.size(); ++index) {
        if (track >= trackCount) {
            result.push_back({x, 0});
            continue;
        }
        const std::size_t left = trackCount - track;
        // The sign is tested before the cast, since a negative span would turn into a huge
        // unsigned number and take all the tracks left.
        const std::size_t covered = spans[index] <= 0 ? 1 : std::min(std::size_t(spans[index]), left);
        // A spanning cell also covers the gaps between its tracks, one fewer than the tracks.
        qreal width = spacing * qreal(covered - 1);
        for (std::size_t k = 0; k < covered; ++k) width += widths[track + k];
        result.push_back({x, width});
        track += covered;
        if (index + 1 < spans.size()) x += width + spacing;
    }
    return result;
}

// The frames come in the order of cells_, which lets the callers use one index for both.
std::vector<HorizontalFrame> GridTrackLayout::framesFor(qreal width) const {
    std::vector<int> spans;
    spans.reserve(cells_.size());
    for (const Cell& cell : cells_) spans.push_back(cell.span);
    return frames(tracks_, spacing_, spans, width);
}

int GridTrackLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const std::vector<HorizontalFrame> placed = framesFor(width - margins.left() - margins.right());
    qreal height = 0;
    for (std::size_t index = 0; index < cells_.size(); ++index) {
        height = std::max(height, heightAtWidth(cells_[index].item, placed[index].width));
    }
    return qCeil(height) + margins.top() + margins.bottom();
}

QSize GridTrackLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    // The margins are added here because heightForWidth takes them off again, leaving the tracks
    // the full 600.
    const int width = int(unspecifiedWidth) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize GridTrackLayout::minimumSize() const {
    return {0, 0};
}

void GridTrackLayout::setGeometry(const QRect& rect) {
    // Stores the rectangle that contentsRect reads next, so it has to come first.
    QLayout::setGeometry(rect);
    const QRect bounds = contentsRect();
    const std::vector<HorizontalFrame> placed = framesFor(bounds.width());
    const qreal midY = bounds.y() + bounds.height() / 2.0;
    for (std::size_t index = 0; index < cells_.size(); ++index) {
        const Cell& cell = cells_[index];
        const qreal x = bounds.x() + placed[index].x + cell.shift;
        if (cell.shift == 0) {
            cell.item->setGeometry(pixelRect(x, bounds.y(), placed[index].width, bounds.height()));
        } else {
            // A shifted cell is offered nothing and takes its own size.
            const QSize ideal = cell.item->sizeHint();
            cell.item->setGeometry(pixelRect(x, midY - ideal.height() / 2.0, ideal.width(), ideal.height()));
        }
    }
}

// ---- AutoFillGrid

AutoFillGrid::AutoFillGrid(qreal minColumn, qreal columnGap, qreal rowGap, QWidget* parent)
    : MVItemLayout(parent), minColumn_(minColumn), columnGap_(columnGap), rowGap_(rowGap) {
    setContentsMargins(0, 0, 0, 0);
}

AutoFillGrid::Rows AutoFillGrid::columns(qreal minColumn, qreal columnGap, qreal width) {
    // n columns need n - 1 gaps, so one gap is added to the width before dividing. With a minimum
    // of 200, a gap of 16 and a width of 900, 916 / 216 gives 4 columns of (900 - 48) / 4 = 213.
    // Below the minimum the quotient truncates to 0 and is raised to one column, which is then
    // narrower than minColumn.
    const qreal quotient = std::trunc((width + columnGap) / (minColumn + columnGap));
    // Past the largest count (or for an infinite or undefined width) one
    // column is as good as any, and it keeps the cell width defined.
    const bool counts = std::isfinite(quotient) && quotient < qreal(std::numeric_limits<int>::max());
    const int cols = counts ? std::max(1, int(quotient)) : 1;
    return {cols, (width - columnGap * qreal(cols - 1)) / qreal(cols), {}};
}

AutoFillGrid::Rows AutoFillGrid::rows(qreal minColumn, qreal columnGap, qreal width, std::size_t count,
                                      const std::function<qreal(std::size_t, qreal)>& heightOf) {
    Rows result = columns(minColumn, columnGap, width);
    const auto cols = std::size_t(result.cols);
    // Steps one row at a time, which ends because columns never answers fewer than one. Five cells
    // in two columns give three heights, the last from a single cell; no cells give none.
    for (std::size_t start = 0; start < count; start += cols) {
        qreal height = 0;
        for (std::size_t index = start; index < std::min(count, start + cols); ++index) {
            height = std::max(height, heightOf(index, result.cell));
        }
        result.heights.push_back(height);
    }
    return result;
}

AutoFillGrid::Rows AutoFillGrid::rowsFor(qreal width) const {
    return rows(minColumn_, columnGap_, width, std::size_t(items().size()),
                [this](std::size_t index, qreal cell) { return heightAtWidth(items()[qsizetype(index)], cell); });
}

int AutoFillGrid::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const Rows arranged = rowsFor(width - margins.left() - margins.right());
    qreal height = 0;
    for (const qreal row : arranged.heights) height += row;
    // Gaps stand only between rows: heights of 40 and 60 with a gap of 10 make 110. The check
    // keeps the unsigned size() - 1 from wrapping when there are no rows.
    if (!arranged.heights.empty()) height += rowGap_ * qreal(arranged.heights.size() - 1);
    return qCeil(height) + margins.top() + margins.bottom();
}

QSize AutoFillGrid::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int width = qCeil(minColumn_) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize AutoFillGrid::minimumSize() const {
    return {0, 0};
}

void AutoFillGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect bounds = contentsRect();
    const Rows arranged = rowsFor(bounds.width());
    qreal y = bounds.y();
    qsizetype index = 0;
    // The item index runs on across rows, and the last row may end early. Rows keep their measured
    // heights, so spare height stays below the last one.
    for (const qreal height : arranged.heights) {
        for (int column = 0; column < arranged.cols && index < items().size(); ++column, ++index) {
            const qreal x = bounds.x() + column * (arranged.cell + columnGap_);
            items()[index]->setGeometry(pixelRect(x, y, arranged.cell, height));
        }
        y += height + rowGap_;
    }
}

}  // namespace mvfeatures
