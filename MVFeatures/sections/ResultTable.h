// The result tables of the section screens (large files, developer files,
// Old Files): a bordered list container holding a header of sort captions
// over rows drawn with the table row's routine. The lists can hold a
// thousand rows, so rows are not widgets: a `QListView` over a model of
// finished row values paints only the rows in view, and a row keeps its
// place under the pointer and the keyboard by its id when the rows change.
//
// The table decides nothing. The screen describes its columns once, gives
// it finished rows (texts, colours, state, check box, accessibility texts)
// in their order on every render, and hears from it which row to toggle.
// Odd positions are shaded; shading counts from 0 in each table.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/TableSortSession.h"
#include "MVDesignSystem/controls/MVTable.h"
#include "MVDesignSystem/tokens/MVColorToken.h"

namespace mvfeatures {

class ResultSortHeader;

// The metrics the result tables share.
namespace ResultTableMetrics {
inline constexpr int headerFontSize = 12;
inline constexpr int rowPadding = 10;
inline constexpr int checkWidth = 32;
inline constexpr int kindWidth = 100;
inline constexpr int statusWidth = 110;
inline constexpr int sizeWidth = 90;
inline constexpr int lastUseWidth = 120;
inline constexpr int lastUseLeading = 12;
inline constexpr int locationWidth = 220;
inline constexpr int checkboxSize = 14;
}  // namespace ResultTableMetrics

// One column: its caption (none for the check column), the width it takes
// (0: all the width the others leave) after some leading room, and how its
// text sits and is cut.
struct ResultColumn {
    std::optional<mvcore::ResultTableColumn> sortColumn{};
    QString label{};
    int width = 0;
    int leading = 0;
    bool trailing = false;
    Qt::TextElideMode elide = Qt::ElideRight;
    bool isCheck = false;

    // The shared columns of the large and developer files tables.
    static ResultColumn check();
    static ResultColumn name();
    static ResultColumn kind();
    static ResultColumn status();
    static ResultColumn size();
    static ResultColumn lastUse();
    static ResultColumn location();
};

// Where each column lies in a row or header of `bounds` (padding included).
std::vector<QRect> resultColumnRects(const QRect& bounds, const std::vector<ResultColumn>& columns);

// One cell as drawn: a text in the body style, and an optional note below
// it in the footnote style.
struct ResultCell {
    QString text{};
    mvdesign::MVColorToken color = mvdesign::MVColorToken::text;
    std::optional<QString> note{};
    // A quiet tag in the caption style right after the text ("Cloud only").
    std::optional<QString> tag{};
    // Where a note too long for the column is cut (a path keeps its end).
    Qt::TextElideMode noteElide = Qt::ElideRight;

    bool operator==(const ResultCell&) const = default;
};

// One row as drawn and read.
struct ResultTableRow {
    QString id{};                     // identity and focus value
    std::vector<ResultCell> cells{};  // one per column; the check column's is unused
    mvdesign::MVRowState state = mvdesign::MVRowState::normal;
    bool checked = false;
    bool checkEnabled = false;  // the check box takes a toggle
    QString accessibilityLabel{};
    QString accessibilityValue{};
    QStringList actions{};  // the accessibility actions, by name
    // A group's heading between rows: its first cell's text in the strong
    // body style with the note beside it, over the whole width, unshaded.
    bool isGroupHeader = false;
    // The position the shading counts from; -1: the row's place in the
    // table. Grouped tables start again at 0 under each heading.
    int shadingIndex = -1;
    // The row's own accessibility identifier; empty: the table's.
    QString identifier{};

    bool operator==(const ResultTableRow&) const = default;
};

// The rows; `MVAccessibilityIdRole` answers the table's row identifier for
// every row, the display role the row's label.
class ResultTableModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1 };

    ResultTableModel(QString rowIdentifier, QObject* parent = nullptr);

    const std::vector<ResultTableRow>& rows() const { return rows_; }
    // Rows with the same ids in the same order are updated in place; any
    // other change resets the model.
    void setRows(std::vector<ResultTableRow> rows);
    int rowOf(const QString& id) const;
    const ResultTableRow* row(int position) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QString rowIdentifier_;
    std::vector<ResultTableRow> rows_;
};

// The rows' view. Up, Down, Home, End and the page keys move the current
// row in every table. With `toggle`, a click on an enabled check box, Space
// on the current row and a row's action call it with the row's id, and
// Space is always consumed; without it the view handles no other keys.
class ResultTableView final : public QListView {
    Q_OBJECT

public:
    ResultTableView(ResultTableModel* model, std::vector<ResultColumn> columns,
                    std::function<void(const QString&)> toggle, QWidget* parent = nullptr);

    ResultTableModel* tableModel() const { return model_; }
    const std::vector<ResultColumn>& columns() const { return columns_; }
    // The row with keyboard focus: the current row while the view has it.
    std::optional<QString> focusedRow() const;
    std::optional<QString> currentID() const;
    void setCurrentID(const std::optional<QString>& id);
    // Runs a row's accessibility action (or the toggle of Space).
    void performRowAction(int row, const QString& action);
    // The height all rows take: for a table that does not scroll itself.
    int contentHeight() const;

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
    void revealInPage(const QModelIndex& index);

    ResultTableModel* model_;
    std::vector<ResultColumn> columns_;
    std::function<void(const QString&)> toggle_;
    std::optional<QString> keptCurrent_;
};

// The header strip of sort captions over `columns` on the session, for one
// table and group; the check column is a clear 32 × 1 spacer.
mvdesign::MVTableHeader* makeResultTableHeader(mvcore::TableSortSession& sorts, mvcore::ResultTable table,
                                               const std::optional<QString>& group,
                                               const std::vector<ResultColumn>& columns,
                                               std::vector<ResultSortHeader*>* captions = nullptr);

// The bordered table: header and rows, one accessibility container. With
// `scrolls` false the rows take the height they need and never scroll (a
// table inside a scrolling page).
class ResultTable final : public QWidget {
    Q_OBJECT

public:
    ResultTable(mvcore::TableSortSession& sorts, mvcore::ResultTable table, std::optional<QString> group,
                std::vector<ResultColumn> columns, const QString& rowIdentifier,
                std::function<void(const QString&)> toggle, bool scrolls, QWidget* parent = nullptr);

    void setRows(std::vector<ResultTableRow> rows);

    ResultTableView* view() const { return view_; }
    ResultTableModel* model() const { return model_; }
    const std::vector<ResultSortHeader*>& captions() const { return captions_; }

private:
    ResultTableModel* model_;
    ResultTableView* view_ = nullptr;
    std::vector<ResultSortHeader*> captions_;
    bool scrolls_;
};

// Paints a check box of the design system's look in `box`.
void paintResultCheckbox(QPainter& painter, const QRectF& box, bool on, bool disabled,
                         const QWidget* drawing);

// Installs, once, the accessible elements of the result views: the list,
// and each row as one element with its label, value and actions.
void installResultTableAccessibility();

}  // namespace mvfeatures
