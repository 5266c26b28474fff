// The tables of the apps screen: a header strip of sort captions over a
// keyboard-operable list of rows, the columns measured from the table's own
// width (`D2Col::widths` over the width less the rows' padding, 10 apart).
// Rows are widgets, one accessible element each with the screen's label,
// value and one action; the table only lays them out and keeps each cell at
// its column's width. What a row shows, and what a click, a key or an
// action does, is the screen's.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "MVCore/foundation/ListNavigation.h"
#include "MVFeatures/kit/GridLayouts.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/TableRows.h"

class QVBoxLayout;

namespace mvfeatures {

// A row of an apps table: read as one element, its cells not on their own.
class AppsListRow : public D2Row {
    Q_OBJECT

public:
    struct Reading {
        QString label{};
        QString value{};
        // The one accessibility action: its name and what it does.
        QString actionName{};
        std::function<void()> action{};
        // Further actions, offered after the first.
        std::vector<std::pair<QString, std::function<void()>>> moreActions{};
    };

    static constexpr qreal leading = 20;
    static constexpr qreal trailing = 16;

    // `cells` are given in column order, each becomes a child of the row.
    AppsListRow(bool isCurrent, qreal minHeight, std::function<void()> onSelect, QString navID,
                const std::vector<QWidget*>& cells, Reading reading, QWidget* parent = nullptr);

    const Reading& reading() const { return reading_; }
    const std::vector<QWidget*>& cells() const { return cells_; }
    void performAction();
    // Runs the action named `name`, the first or a further one.
    void performAction(const QString& name);
    // The names of every action offered, the first one first.
    QStringList actionNames() const;

private:
    std::vector<QWidget*> cells_;
    Reading reading_;
};

class AppsTable : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal gap = 10;

    // What the list's keys do; an empty callback leaves its keys alone.
    struct Keys {
        std::function<void(const QString&)> onMove;
        std::function<void(const QString&)> onToggle;
        std::function<void(const QString&)> onOpen;
        std::function<void(const std::vector<QString>&)> onSelectAll;
    };

    // `headerCells` are in column order; a null one is a clear spacer.
    // `footer` (may be null) follows the rows and scrolls with them.
    AppsTable(std::vector<D2Col> columns, std::vector<QWidget*> headerCells, KeyboardListScroll::Clock now,
              std::function<void(const QString&)> onMove, std::function<void(const QString&)> onToggle,
              QWidget* footer, QWidget* parent = nullptr);
    // As above, with every key's callback given.
    AppsTable(std::vector<D2Col> columns, std::vector<QWidget*> headerCells, KeyboardListScroll::Clock now,
              Keys keys, QWidget* footer, QWidget* parent = nullptr);

    // The widths of the columns at a table width.
    static std::vector<qreal> columnWidths(const std::vector<D2Col>& columns, qreal tableWidth);

    KeyboardListScroll* list() const { return list_; }
    QWidget* header() const { return header_; }
    const std::vector<AppsListRow*>& rows() const { return rows_; }
    const std::vector<qreal>& widths() const { return widths_; }

    // Puts the rows in place of the shown ones, in order.
    void setRows(std::vector<AppsListRow*> rows, std::vector<mvcore::ListNavRow> navigation,
                 std::optional<QString> cursor);
    // Puts one row in place of the one at `index`.
    void replaceRow(std::size_t index, AppsListRow* row);
    void setCursor(std::optional<QString> cursor) { list_->setCursorID(std::move(cursor)); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyWidths();
    void sizeCells(const std::vector<QWidget*>& cells) const;

    std::vector<D2Col> columns_;
    std::vector<qreal> widths_;
    std::vector<QWidget*> headerCells_;
    QWidget* header_ = nullptr;
    KeyboardListScroll* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<AppsListRow*> rows_;
};

}  // namespace mvfeatures
