// The analysis screen's results list ("live.results"): a header with the
// sortable "Path" and "Allocated" captions over a list of the scanned items,
// one row per item, keyed by the item's id. The list may hold many thousands
// of items, so its rows are not widgets: a `QListView` over a model of rows
// paints only the rows in view, each with the table row's drawing routine
// around its two cells.
//
// The list decides nothing. The screen gives it the rows in their order and
// the selected id, and hears from it which item to select: a click or Space
// on a row, an arrow key onto a neighbour, or a row's accessibility action.
// Only those keys are the list's; every other key goes on to the page. The
// row with keyboard focus is the view's current row, kept by id when the
// rows change.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace mvcore {
class TableSortSession;
}

namespace mvfeatures {

class ResultSortHeader;

// One row as drawn: the item's id, its path and its allocation text.
struct AnalysisResultRow {
    QString id{};
    QString path{};
    QString allocation{};

    bool operator==(const AnalysisResultRow&) const = default;
};

// The rows and the selected id; `MVAccessibilityIdRole` answers
// "live.result.row" for every row.
class AnalysisResultsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, allocationRole, selectedRole };

    using QAbstractListModel::QAbstractListModel;

    const std::vector<AnalysisResultRow>& rows() const { return rows_; }
    const std::optional<QString>& selectedID() const { return selected_; }
    // Rows with the same ids in the same order are updated in place; any
    // other change resets the model.
    void setRows(std::vector<AnalysisResultRow> rows, std::optional<QString> selected);
    // The position of the row with `id`, or -1.
    int rowOf(const QString& id) const;
    std::vector<QString> ids() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<AnalysisResultRow> rows_;
    std::optional<QString> selected_;
};

// The list view: paints the rows and turns clicks, Space, Up and Down into
// the screen's selection calls.
class AnalysisResultsView final : public QListView {
    Q_OBJECT

public:
    // `select` is called with the item to select, or none to clear the
    // selection; `canSelect` says whether a selection can be made now (a
    // session is on screen). Arrows move focus either way.
    AnalysisResultsView(AnalysisResultsModel* model,
                        std::function<void(const std::optional<QString>&)> select,
                        std::function<bool()> canSelect, QWidget* parent = nullptr);

    AnalysisResultsModel* resultsModel() const { return model_; }
    // The id of the row with keyboard focus: the current row while the view
    // has focus.
    std::optional<QString> focusedRow() const;
    // The current row's id, focused or not.
    std::optional<QString> currentID() const;
    void setCurrentID(const std::optional<QString>& id);
    // A row's accessibility actions: "Deselect" on the selected row, else
    // "Select".
    QStringList rowActions(int row) const;
    void performRowAction(int row, const QString& action);

    // The list decides its own least height (140 with rows, none without);
    // the view under its header can shrink to nothing.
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
    void selectRow(int row);
    void takesFocusWhileItHasRows();

    AnalysisResultsModel* model_;
    std::function<void(const std::optional<QString>&)> select_;
    std::function<bool()> canSelect_;
    std::optional<QString> keptCurrent_;
};

// The bordered list: header and rows. At least 140 high while it has rows;
// only its header while it has none; it takes the height the page leaves.
class AnalysisResultsList final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumHeightWithRows = 140;
    static constexpr int allocatedColumnWidth = 160;

    AnalysisResultsList(mvcore::TableSortSession& sorts,
                        std::function<void(const std::optional<QString>&)> select,
                        std::function<bool()> canSelect, QWidget* parent = nullptr);

    void setRows(std::vector<AnalysisResultRow> rows, std::optional<QString> selected);

    AnalysisResultsView* view() const { return view_; }
    AnalysisResultsModel* model() const { return model_; }
    ResultSortHeader* pathHeader() const { return path_; }
    ResultSortHeader* sizeHeader() const { return size_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int compactHeight() const;

    AnalysisResultsModel* model_;
    AnalysisResultsView* view_ = nullptr;
    ResultSortHeader* path_ = nullptr;
    ResultSortHeader* size_ = nullptr;
};

// Installs, once, the accessible elements of the results view: the list,
// and each row as one element with its actions.
void installAnalysisResultsAccessibility();

}  // namespace mvfeatures
