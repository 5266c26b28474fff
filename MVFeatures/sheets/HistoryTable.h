// The history's table: a pinned header of sort captions over one 40-pixel
// row per recorded operation. The history can hold many operations, so the
// rows are not widgets: a `QListView` over a model of finished row values
// paints only the rows in view (`HistoryRow` is its painting routine).
//
// The table decides nothing: the presentation gives it the rows, already
// sorted, and the id of the highlighted row, and hears from it which row was
// selected (a click, Return on the focused row, or the row's accessible
// press). The column widths follow the table's width.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVFeatures/sheets/HistoryModels.h"

namespace mvcore {
class TableSortSession;
}

namespace mvfeatures {

class ResultSortHeader;

// The widths of the columns for a table `width` wide: Date, Operation,
// Items, Size, Result and, unless compact, Where now.
struct HistoryColumns {
    static constexpr int leadingInset = 20;
    static constexpr int trailingInset = 16;
    static constexpr int spacing = 10;
    static constexpr int rowHeight = 40;
    static constexpr int headerHeight = 28;

    static std::vector<qreal> widths(qreal width, bool compact);
    // The cells of a row or header lying in `bounds`, leading to trailing.
    static std::vector<QRectF> cells(const QRectF& bounds, const std::vector<qreal>& widths);
};

// `MVAccessibilityIdRole` answers "live.history.row" for every row; the
// display text is the operation's title.
class HistoryRowsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    const std::vector<HistoryRowModel>& rows() const { return rows_; }
    // Rows with the same ids in the same order are updated in place.
    void setRows(std::vector<HistoryRowModel> rows);
    int rowOf(const QString& id) const;
    const HistoryRowModel* row(int position) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<HistoryRowModel> rows_;
};

class HistoryRowsView;

// Paints one row: its cells over the selection or hover fill, the focus
// border inside its edge, a hairline along its bottom.
class HistoryRow final : public QStyledItemDelegate {
public:
    explicit HistoryRow(HistoryRowsView* view);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    HistoryRowsView* view_;
};

class HistoryRowsView final : public QListView {
    Q_OBJECT

public:
    HistoryRowsView(HistoryRowsModel* model, std::function<void(const QString&)> select,
                    QWidget* parent = nullptr);

    HistoryRowsModel* rowsModel() const { return model_; }
    const std::vector<qreal>& columnWidths() const { return widths_; }
    void setColumnWidths(std::vector<qreal> widths);
    bool isCompact() const { return compact_; }
    void setCompact(bool compact) { compact_ = compact; }
    const QString& selectedID() const { return selectedID_; }
    void setSelectedID(const QString& id);
    // The row with keyboard focus: the current row while the view has focus.
    std::optional<QString> focusedID() const;
    std::optional<QString> currentID() const;
    void setCurrentID(const std::optional<QString>& id);
    // Runs the table's selection for the row at `position`.
    void selectRow(int position);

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
    HistoryRowsModel* model_;
    std::function<void(const QString&)> select_;
    std::vector<qreal> widths_;
    bool compact_ = false;
    QString selectedID_;
    std::optional<QString> keptCurrent_;
};

class HistoryTable final : public QWidget {
    Q_OBJECT

public:
    HistoryTable(mvcore::TableSortSession& sorts, bool compact, std::function<void(const QString&)> select,
                 QWidget* parent = nullptr);

    // The rows in their order and the id of the highlighted one.
    void setRows(std::vector<HistoryRowModel> rows, const QString& selectedID);

    bool isCompact() const { return compact_; }
    HistoryRowsView* view() const { return view_; }
    HistoryRowsModel* model() const { return model_; }
    QWidget* header() const { return header_; }
    // Date, Operation, Items, Size, Result and, unless compact, Where now.
    const std::vector<ResultSortHeader*>& captions() const { return captions_; }
    // The widths in use, from the last measured width.
    const std::vector<qreal>& columnWidths() const { return view_->columnWidths(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeColumns();

    bool compact_;
    HistoryRowsModel* model_;
    HistoryRowsView* view_;
    QWidget* header_;
    std::vector<ResultSortHeader*> captions_;
};

// Installs, once, the accessible elements of the rows: each row one
// element with a press action that selects it.
void installHistoryTableAccessibility();

}  // namespace mvfeatures
