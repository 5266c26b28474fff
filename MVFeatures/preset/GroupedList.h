// The pieces of the preset screens' grouped lists (cleanup, developer files,
// leftovers): a column header pinned above the keyboard-navigable rows, on
// the same tracks; the row keys and the cursor rule; a grid cell over the
// tracks; the chevron of a group row; and what a group or item row offers
// to assistive technology. The screens own the rows' data and the cursor;
// the list owns nothing but its widgets.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/ListNavigation.h"
#include "MVFeatures/kit/GridLayouts.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {
class D2Row;
}

namespace mvfeatures::preset {

// The cursor a grouped list shows: the keyboard's, else the inspected item,
// so the inspected row carries the cursor until the keyboard moves it.
std::optional<QString> shownCursor(const std::optional<QString>& cursor,
                                   const std::optional<QString>& current);

// One cell of a track grid: it covers `span` tracks and, when `shift` is
// not 0, keeps its own size that far from its track's start.
struct TrackCell {
    QWidget* widget = nullptr;
    int span = 1;
    qreal shift = 0;
};

// A widget laying `cells` over `tracks`, `gap` apart.
QWidget* trackGrid(const std::vector<GridTrack>& tracks, qreal gap, const std::vector<TrackCell>& cells);

// Lays `cells` over `tracks` in `grid`, which has no layout yet.
void layTracks(QWidget* grid, const std::vector<GridTrack>& tracks, qreal gap,
               const std::vector<TrackCell>& cells);

// A row of a grouped list is a D2Row whose one cell is a track grid: that
// cell, made to take the row's whole width.
QWidget* rowGrid(D2Row& row);

// The disclosure chevron of a group row: `chevron_right`, turned a quarter
// clockwise while the group is open.
class GroupChevron : public QWidget {
    Q_OBJECT

public:
    GroupChevron(bool open, qreal size, QWidget* parent = nullptr);

    bool open() const { return open_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool open_;
    qreal size_;
};

// What a group row offers: "Collapse" or "Expand", and unless its check
// box is disabled (`allSelected` none) "Deselect All" when all its items
// are selected, else "Select All".
std::vector<AccessibleAction> groupRowActions(bool isOpen, std::optional<bool> allSelected,
                                              std::function<void()> onFlip, std::function<void()> onCheck);
// What an item row offers: "Show details", and unless it cannot be
// selected (`selected` none) "Deselect" or "Select".
std::vector<AccessibleAction> itemRowActions(std::optional<bool> selected, std::function<void()> onInspect,
                                             std::function<void()> onToggle);

// The list: the header's cells on the tracks, pinned above the scrolled
// rows; all rows built at once. One accessibility element labelled
// `label` that holds its header and rows.
class GroupedList : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal leading = 20;
    static constexpr qreal trailing = 16;
    static constexpr qreal gap = 10;

    struct Keys {
        std::function<void(const QString&)> onMove;
        std::function<void(const QString&)> onToggle;
        std::function<void(const QString&)> onOpen;
        std::function<void(const std::vector<QString>&)> onSelectAll;
    };

    GroupedList(const QString& label, Keys keys, KeyboardListScroll::Clock now, QWidget* parent = nullptr);

    // The header's grid over the tracks; replaced when the tracks change.
    void setHeader(QWidget* cells);
    // Replaces the rows (the old ones go at the next turn, so a row may
    // rebuild the list from its own click) and the keyboard's rows and
    // cursor.
    void setRows(const std::vector<QWidget*>& rows, std::vector<mvcore::ListNavRow> navRows,
                 std::optional<QString> cursor);

    QWidget* header() const { return header_; }
    KeyboardListScroll* scroll() const { return scroll_; }
    const std::vector<QWidget*>& rows() const { return rows_; }
    // The row whose key is `key`, or null.
    QWidget* row(const QString& key) const;

private:
    QWidget* header_ = nullptr;
    KeyboardListScroll* scroll_;
    QWidget* content_;
    std::vector<QWidget*> rows_;
};

}  // namespace mvfeatures::preset
