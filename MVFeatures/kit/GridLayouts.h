// Layout arithmetic that lines up the cells of tables and tiles: the column
// widths of the table screens (`D2Col::widths`), a row of cells on fixed and
// fractional tracks (`GridTrackLayout`) and rows of equal columns that fill
// the width (`AutoFillGrid`). Neither layout keeps anything between passes:
// every size and placement is recomputed from the arrangement functions,
// which are pure so that their numbers can be checked alone.
#pragma once

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtWidgets/QLayout>

#include <cstddef>
#include <functional>
#include <variant>
#include <vector>

#include "MVDesignSystem/controls/MVItemLayout.h"

namespace mvfeatures {

// A track of exactly this many pixels.
struct FixedTrack {
    qreal width = 0;
    bool operator==(const FixedTrack&) const = default;
};
// A track sharing what the fixed tracks and gaps leave, by its weight.
struct FractionTrack {
    qreal weight = 0;
    bool operator==(const FractionTrack&) const = default;
};
using TrackSize = std::variant<FixedTrack, FractionTrack>;

// One width per track, in order. Fixed tracks keep their width even past the
// total; fractional ones share the rest (never below 0, and 0 when the
// weights add up to nothing). Widths are not rounded.
std::vector<qreal> trackWidths(const std::vector<TrackSize>& tracks, qreal total, qreal gap);

// A track of a `GridTrackLayout`.
struct GridTrack {
    TrackSize size;

    static GridTrack fixed(qreal width) { return {FixedTrack{width}}; }
    static GridTrack fr(qreal weight) { return {FractionTrack{weight}}; }

    bool operator==(const GridTrack&) const = default;
};

// A column of the table screens.
struct D2Col {
    TrackSize size;

    static D2Col fixed(qreal width) { return {FixedTrack{width}}; }
    static D2Col fr(qreal weight) { return {FractionTrack{weight}}; }

    static std::vector<qreal> widths(const std::vector<D2Col>& columns, qreal total, qreal gap);

    bool operator==(const D2Col&) const = default;
};

// Where a cell sits along the row.
struct HorizontalFrame {
    qreal x = 0;
    qreal width = 0;
    bool operator==(const HorizontalFrame&) const = default;
};

// One row of cells on tracks; each cell covers `span` tracks and may be
// shifted sideways. A shifted cell keeps its own size; the others fill
// their tracks and the row's height. A width-less proposal (the size hint)
// is 600 wide.
class GridTrackLayout : public QLayout {
    Q_OBJECT

public:
    static constexpr qreal unspecifiedWidth = 600;

    GridTrackLayout(std::vector<GridTrack> tracks, qreal spacing, QWidget* parent = nullptr);
    ~GridTrackLayout() override;

    // A span of 0 or less covers one track; a span past the last track stops
    // there.
    void addWidget(QWidget* widget, int span = 1, qreal shift = 0);

    const std::vector<GridTrack>& tracks() const { return tracks_; }
    qreal trackSpacing() const { return spacing_; }

    // One frame per cell of the given spans; cells after the last track get
    // (x, 0) at the x where the tracks ended.
    static std::vector<HorizontalFrame> frames(const std::vector<GridTrack>& tracks, qreal spacing,
                                               const std::vector<int>& spans, qreal total);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Cell {
        QLayoutItem* item;
        int span;
        qreal shift;
    };
    std::vector<HorizontalFrame> framesFor(qreal width) const;

    std::vector<GridTrack> tracks_;
    qreal spacing_;
    std::vector<Cell> cells_;
};

// Equal columns of at least `minColumn`, as many as the width holds, with
// the cells flowing into rows. A width-less proposal is `minColumn` wide.
// `minColumn` + `columnGap` must be above 0.
class AutoFillGrid : public mvdesign::MVItemLayout {
    Q_OBJECT

public:
    struct Rows {
        int cols = 1;
        qreal cell = 0;
        std::vector<qreal> heights;
        bool operator==(const Rows&) const = default;
    };

    AutoFillGrid(qreal minColumn, qreal columnGap, qreal rowGap, QWidget* parent = nullptr);

    qreal minColumn() const { return minColumn_; }
    qreal columnGap() const { return columnGap_; }
    qreal rowGap() const { return rowGap_; }

    // The column count and width for a width; an infinite or undefined width
    // (or a quotient beyond any count) gives one column.
    static Rows columns(qreal minColumn, qreal columnGap, qreal width);
    // The rows of `count` cells, each measured at the cell width.
    static Rows rows(qreal minColumn, qreal columnGap, qreal width, std::size_t count,
                     const std::function<qreal(std::size_t index, qreal cellWidth)>& heightOf);

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    Rows rowsFor(qreal width) const;

    qreal minColumn_;
    qreal columnGap_;
    qreal rowGap_;
};

// The height a layout item takes at a width: its height for that width
// where it has one, else its preferred height.
qreal heightAtWidth(const QLayoutItem* item, qreal width);

}  // namespace mvfeatures
