// The cleanup screen's table ("live.cleanup.results"): sortable captions
// over one row per cleanup candidate, each with its checkbox, name (and the
// "Review" tag), category, size and location. The candidates can be many,
// so the rows are not widgets: a `QListView` over a model of the view
// model's rows paints only the rows in view, each with the table row's
// drawing routine around its cells and the checkbox's routine in its first
// cell. The column widths are fixed at every window size.
//
// The table decides nothing. The screen gives it the rows, already sorted,
// and hears from it which row to toggle: a click on a row's checkbox cell,
// Space on the focused row, or a row's "Select" or "Deselect" action. A
// click elsewhere only gives the row focus. Every other key goes on to the
// screen: the table has no arrow movement, no Return action and no
// type-to-select.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/view_models/LiveCleanupViewModel.h"

namespace mvcore {
class TableSortSession;
}

namespace mvfeatures {

class ResultSortHeader;

// Where the cells of a row (or the captions of the header) lie inside its
// padding, leading to trailing: the checkbox, the name taking what is left,
// the category, the size, and the location after its gap.
struct CleanupColumns {
    static constexpr int padding = 10;
    static constexpr int checkbox = 32;
    static constexpr int category = 150;
    static constexpr int size = 90;
    static constexpr int locationGap = 12;
    static constexpr int location = 220;

    QRect checkboxCell;
    QRect nameCell;
    QRect categoryCell;
    QRect sizeCell;
    QRect locationCell;

    static CleanupColumns of(const QRect& row);
};

// How the name cell of a row is filled: the name, whole whenever it fits,
// then the "Review" tag on a row that needs review. The texts end
// `trailingGap` before the Category column, so a long name never runs into
// it; only a name wider than its room is cut, in its middle.
struct CleanupNameCell {
    static constexpr qreal trailingGap = 12;
    static constexpr qreal tagSpacing = 8;

    QString shownName;
    QRectF nameRect;
    // Empty on a row that needs no review.
    QRectF tagRect;

    // In `cell` (a row's `CleanupColumns::nameCell`), measured with the
    // faces the row draws in.
    static CleanupNameCell of(const QRect& cell, const QString& name, bool review);
    // The tag's text.
    static QString tag();
};

// The rows; `MVAccessibilityIdRole` answers "live.cleanup.row" for every
// row, the display text is the name and the accessible text the row's
// accessibility label.
class CleanupRowsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, selectedRole };

    using QAbstractListModel::QAbstractListModel;

    const std::vector<mvcore::LiveCleanupRow>& rows() const { return rows_; }
    // Rows with the same ids in the same order are updated in place; any
    // other change resets the model.
    void setRows(std::vector<mvcore::LiveCleanupRow> rows);
    // The position of the row with `id`, or -1.
    int rowOf(const QString& id) const;
    const mvcore::LiveCleanupRow* row(int position) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<mvcore::LiveCleanupRow> rows_;
};

// The list view: paints the rows, turns checkbox clicks, Space and the
// rows' actions into the screen's toggle calls, and moves the current row
// with Up, Down, Home, End and the page keys.
class CleanupRowsView final : public QListView {
    Q_OBJECT

public:
    CleanupRowsView(CleanupRowsModel* model, std::function<void(const QString&)> toggle,
                    QWidget* parent = nullptr);

    CleanupRowsModel* rowsModel() const { return model_; }
    // The id of the row with keyboard focus: the current row while the view
    // has focus.
    std::optional<QString> focusedRow() const;
    std::optional<QString> currentID() const;
    void setCurrentID(const std::optional<QString>& id);
    // A row's accessibility action: "Deselect" on a selected row, else
    // "Select".
    QStringList rowActions(int row) const;
    void performRowAction(int row, const QString& action);

    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool viewportEvent(QEvent* event) override;

private:
    void toggleRow(int row);

    CleanupRowsModel* model_;
    std::function<void(const QString&)> toggle_;
    std::optional<QString> keptCurrent_;
};

// The bordered table: the header of captions and the rows, taking the
// height it is given.
class CleanupTable final : public QWidget {
    Q_OBJECT

public:
    CleanupTable(mvcore::TableSortSession& sorts, std::function<void(const QString&)> toggle,
                 QWidget* parent = nullptr);

    void setRows(std::vector<mvcore::LiveCleanupRow> rows);

    CleanupRowsView* view() const { return view_; }
    CleanupRowsModel* model() const { return model_; }
    // Name, Category, Size and Location, in that order.
    std::vector<ResultSortHeader*> captions() const { return captions_; }

private:
    CleanupRowsModel* model_;
    CleanupRowsView* view_ = nullptr;
    std::vector<ResultSortHeader*> captions_;
};

// Installs, once, the accessible elements of the rows view: the list, and
// each row as one element with its value and action.
void installCleanupTableAccessibility();

}  // namespace mvfeatures
