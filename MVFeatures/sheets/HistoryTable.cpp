/*
 * Draws history entries as a pinned caption row over a scrolling list of custom-painted rows, and
 * exposes those rows to assistive technology. One width calculation in the table feeds both the
 * captions and the row painter, so the two line up. Rows are shown in the order the caller hands
 * them over; nothing here sorts them. The list keeps two separate positions, both tracked by entry
 * id: the selected entry, which the caller sets and which gets the highlight, and Qt's current
 * row, which the keyboard moves. A click, Return or an accessibility press only reports an id
 * through the select callback, and the highlight changes when the caller passes that id back.
 */
#include "MVFeatures/sheets/HistoryTable.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "MVCore/foundation/TableSortSession.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/tokens/MVAccessibilityId.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/ResultSortHeader.h"

namespace mvfeatures {

using namespace mvdesign;

namespace historytable {

// Pixels. Text after an operation icon starts 17 + 8 = 25 into its column, and status text 15 + 4
// = 19 into its own.
constexpr int operationIconSize = 17;
constexpr int operationIconSpacing = 8;
constexpr int statusIconSize = 15;
constexpr int statusIconSpacing = 4;

// Digits of equal width, so counts and sizes line up down their column;
// drawn at the trailing edge of `cell`.
void drawTrailingDigits(QPainter& painter, const QRectF& cell, const QString& text) {
    // Every ASCII digit takes the width of the widest one, while separators, letters and other
    // scripts' digits keep their natural width. If the widest digit is 8 wide and a comma 3,
    // "1,204" measures 8 + 3 + 3 * 8 = 35 and its last digit ends at the cell's right edge.
    const QFontMetricsF metrics(painter.font());
    qreal widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    const auto advance = [&](QChar character) {
        return character.isDigit() && character.unicode() < 128 ? widest
                                                                : metrics.horizontalAdvance(character);
    };
    qreal width = 0;
    for (const QChar character : text) width += advance(character);
    // Text that does not fit gives up the equal-width digits: it is drawn in one piece with
    // natural widths and an ellipsis.
    if (width > cell.width()) {
        painter.drawText(cell, Qt::AlignTrailing | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideRight, cell.width()));
        return;
    }
    // Characters are placed one at a time from the left, each aligned left in a slot of its own
    // advance. The slots use the same advance as the measurement above; if the two differed, the
    // text would no longer end at the cell's edge.
    qreal x = cell.right() - width;
    for (const QChar character : text) {
        painter.drawText(QRectF(x, cell.top(), advance(character), cell.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QString(character));
        x += advance(character);
    }
}

void drawLine(QPainter& painter, const QRectF& cell, const QString& text, Qt::TextElideMode elide) {
    // The width can be zero, when a flexible column has no room, or negative, when an icon and its
    // spacing took more than the column had.
    if (cell.width() <= 0) return;
    const QFontMetricsF metrics(painter.font());
    painter.drawText(cell, Qt::AlignLeading | Qt::AlignVCenter,
                     metrics.elidedText(text, elide, cell.width()));
}

// An icon of `side` pixels centred on the cell's middle line at `x`.
QRectF iconFrame(const QRectF& cell, qreal x, qreal side) {
    // The vertical position may be fractional: a 17 pixel icon on a middle line at 20 starts at
    // 11.5.
    return QRectF(x, cell.center().y() - side / 2, side, side);
}

}  // namespace historytable

// Columns --------------------------------------------------------------

std::vector<qreal> HistoryColumns::widths(qreal width, bool compact) {
    // The fixed compact columns take 150 + 48 + 70 + 150 = 418, and the other 76 of the 494 is
    // held back for insets and gaps. The operation column gets the rest, so a width of 1000 gives
    // it 506. Below 494 it stays at zero and the fixed columns keep their widths.
    if (compact) {
        const qreal free = std::max<qreal>(0, width - 494);
        return {150, free, 48, 70, 150};
    }
    // Here 452 goes to fixed columns and 86 is held back. The rest is shared 1 to 0.9 between the
    // operation and the last column: at a width of 918, free is 380, split into 200 and 180. The
    // order of the returned widths must match the order of the captions and the cell numbers used
    // in paint.
    const qreal free = std::max<qreal>(0, width - 538);
    return {160, free / 1.9, 56, 76, 160, 0.9 * free / 1.9};
}

// Lays the columns out from left to right with the same spacing after each. A column of zero width
// still takes up its spacing, so the later columns do not move onto each other. Works for the
// header and for a row alike, since only bounds differs.
std::vector<QRectF> HistoryColumns::cells(const QRectF& bounds, const std::vector<qreal>& widths) {
    std::vector<QRectF> cells;
    cells.reserve(widths.size());
    qreal x = bounds.left() + leadingInset;
    for (const qreal width : widths) {
        cells.emplace_back(x, bounds.top(), width, bounds.height());
        x += width + spacing;
    }
    return cells;
}

// Model ----------------------------------------------------------------

void HistoryRowsModel::setRows(std::vector<HistoryRowModel> rows) {
    // The same ids in the same order count as unchanged; the four-iterator std::equal also
    // compares the lengths. An added, removed or reordered row therefore takes the reset path,
    // which makes the view restore its current row by id and drops the accessible row elements.
    const bool sameIDs =
        std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                   [](const HistoryRowModel& a, const HistoryRowModel& b) { return a.id == b.id; });
    if (!sameIDs) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // With the ids unchanged, only contents can differ. dataChanged repaints them while the
    // current index and the accessible elements stay valid, which a reset would not allow.
    if (rows == rows_) return;
    rows_ = std::move(rows);
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

// A linear search that gives -1 for an unknown id and the first match if an id occurs twice. The
// result can go straight to row(), which turns -1 into null.
int HistoryRowsModel::rowOf(const QString& id) const {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [&](const HistoryRowModel& row) { return row.id == id; });
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

const HistoryRowModel* HistoryRowsModel::row(int position) const {
    if (position < 0 || position >= int(rows_.size())) return nullptr;
    return &rows_[std::size_t(position)];
}

int HistoryRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant HistoryRowsModel::data(const QModelIndex& index, int role) const {
    const HistoryRowModel* shown = index.isValid() ? row(index.row()) : nullptr;
    if (shown == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole: return shown->type;
        case Qt::AccessibleTextRole: {
            // What a screen reader speaks for the row, joined with commas. The location is added
            // whenever there is one, even in the compact layout, where it is not painted; leaving
            // out an empty one avoids a dangling comma.
            QStringList parts{shown->date, shown->type, shown->count, shown->size, shown->status};
            if (!shown->whereNow.isEmpty()) parts.append(shown->whereNow);
            return parts.join(QStringLiteral(", "));
        }
        case MVAccessibilityIdRole: return QStringLiteral("live.history.row");
        case idRole: return shown->id;
        default: return {};
    }
}

// Row ------------------------------------------------------------------

HistoryRow::HistoryRow(HistoryRowsView* view) : QStyledItemDelegate(view), view_(view) {}

QSize HistoryRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The row and the hairline's own pixel below it.
    return {0, HistoryColumns::rowHeight + 1};
}

// Paints from the model's row struct and the view's state, bypassing the data roles and Qt's
// selection state. The order matters: background, hairline, cells, then the focus border on top.
void HistoryRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
    using namespace historytable;
    const HistoryRowModel* row = view_->rowsModel()->row(index.row());
    if (row == nullptr) return;
    const QRectF bounds(option.rect.left(), option.rect.top(), option.rect.width(),
                        HistoryColumns::rowHeight);
    const bool selected = row->id == view_->selectedID();
    const bool hovering = bool(option.state & QStyle::State_MouseOver);
    const bool focused = view_->focusedID() == row->id;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The highlight wins over hover, so the selected row does not change under the pointer.
    if (selected) {
        painter->fillRect(bounds, color(MVColorToken::sel).resolve(view_));
    } else if (hovering) {
        painter->fillRect(bounds, color(MVColorToken::hover).resolve(view_));
    }
    // For a QRectF, bottom() is top plus height, so this is the pixel just below the row, the
    // extra one that sizeHint reserves.
    painter->fillRect(QRectF(bounds.left(), bounds.bottom(), bounds.width(), 1),
                      color(MVColorToken::sep).resolve(view_));

    const std::vector<QRectF> cells = HistoryColumns::cells(bounds, view_->columnWidths());
    const QColor text = color(MVColorToken::text).resolve(view_);
    const QColor text2 = color(MVColorToken::text2).resolve(view_);
    const QFont body = MVFont::system(13, QFont::Normal);
    const QFont small = MVFont::system(12, QFont::Normal);
    // A position beyond the laid-out columns gives an empty rectangle, for which drawLine draws
    // nothing. This covers the time before any widths are set and the sixth cell in the compact
    // layout.
    const auto cell = [&](std::size_t position) {
        return position < cells.size() ? cells[position] : QRectF();
    };

    painter->setFont(body);
    painter->setPen(text2);
    drawLine(*painter, cell(0), row->date, Qt::ElideRight);

    QRectF operation = cell(1);
    if (row->icon && operation.width() > 0) {
        // The icon shrinks with a narrow column. At a width of 10 it is drawn 10 wide, and moving
        // the left edge by 10 + 8 leaves a width of -8, so drawLine skips the text.
        const qreal side = std::min<qreal>(operationIconSize, operation.width());
        MVIconView::paint(*painter, *row->icon, iconFrame(operation, operation.left(), side),
                          color(MVColorToken::accentText).resolve(view_), false);
        operation.setLeft(operation.left() + side + operationIconSpacing);
    }
    painter->setPen(text);
    drawLine(*painter, operation, row->type, Qt::ElideRight);
    drawTrailingDigits(*painter, cell(2), row->count);
    drawTrailingDigits(*painter, cell(3), row->size);

    QRectF result = cell(4);
    const QColor statusColor = color(row->statusColor).resolve(view_);
    // The result column has a fixed width, so its icon needs no clamping: 160 - 15 - 4 leaves 141
    // for the text, or 131 in the compact layout. Icon and text share the status colour.
    MVIconView::paint(*painter, row->statusIcon, iconFrame(result, result.left(), statusIconSize),
                      statusColor, false);
    result.setLeft(result.left() + statusIconSize + statusIconSpacing);
    painter->setFont(small);
    painter->setPen(statusColor);
    drawLine(*painter, result, row->status, Qt::ElideRight);

    if (!view_->isCompact()) {
        painter->setPen(text2);
        drawLine(*painter, cell(5), row->whereNow, Qt::ElideRight);
    }
    if (focused) {
        // Drawn inside the row's edge, over the cells.
        const qreal half = 1;  // half the border's width
        // A pen of width 2 is centred on its path, so insetting by 1 keeps the whole stroke inside
        // the row and off the hairline.
        painter->setPen(QPen(color(MVColorToken::focus).resolve(view_), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(bounds.adjusted(half, half, -half, -half));
    }
    painter->restore();
}

// View -----------------------------------------------------------------

HistoryRowsView::HistoryRowsView(HistoryRowsModel* model, std::function<void(const QString&)> select,
                                 QWidget* parent)
    : QListView(parent), model_(model), select_(std::move(select)) {
    // Comes first so that the factory is in place before Qt looks up an accessible interface for
    // this view.
    installHistoryTableAccessibility();
    setObjectName(QStringLiteral("live.history.rows"));
    setAccessibleName(QStringLiteral("Operations"));
    // Must come before the reset handlers below are connected. setModel connects the view's own
    // reset slot, and slots run in the order they were connected, so the view clears its current
    // index first and the handler then restores it.
    setModel(model_);
    setItemDelegate(new HistoryRow(this));
    setFrameShape(QFrame::NoFrame);
    // The list measures one row and uses that size for all, which holds because sizeHint ignores
    // the index. Rows of differing height would need this turned off.
    setUniformItemSizes(true);
    // Qt's selection model holds only the current index here. The highlight comes from
    // selectedID_, so moving with the arrow keys does not select anything.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    // The rows are one Tab stop: the ring goes round the whole list.
    mvdesign::mvFocusRing(this, [this] {
        mvdesign::MVControlDecoration decoration;
        decoration.ring = {.isOn = mvdesign::mvHasKeyboardFocus(this) && isEnabled(),
                           .cornerRadius = 0,
                           .width = mvdesign::MVSize::focusRing,
                           .color = mvdesign::MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
    setMouseTracking(true);
    // Delivers the hover events to the viewport that viewportEvent relies on for repainting.
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // A reset invalidates the current index, so its id is saved beforehand and looked up again
    // afterwards. If the entry is gone, the lookup gives -1 and there is no current row.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { keptCurrent_ = currentID(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (keptCurrent_) setCurrentID(keptCurrent_);
        keptCurrent_.reset();
    });
}

void HistoryRowsView::setColumnWidths(std::vector<qreal> widths) {
    if (widths == widths_) return;
    widths_ = std::move(widths);
    // Widths affect only where cells are painted, not the size of a row, so a repaint is enough
    // and no new item layout is needed.
    viewport()->update();
}

void HistoryRowsView::setSelectedID(const QString& id) {
    if (id == selectedID_) return;
    selectedID_ = id;
    viewport()->update();
}

std::optional<QString> HistoryRowsView::currentID() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return std::nullopt;
    return current.data(HistoryRowsModel::idRole).toString();
}

std::optional<QString> HistoryRowsView::focusedID() const {
    // The current row outlives a loss of focus, but it counts as focused only while the list
    // itself has focus. Both the painted border and the accessibility state follow this.
    return hasFocus() ? currentID() : std::nullopt;
}

void HistoryRowsView::setCurrentID(const std::optional<QString>& id) {
    // No id and an unknown id both clear the current row. NoUpdate moves the current index without
    // touching the selection.
    const int row = id ? model_->rowOf(*id) : -1;
    selectionModel()->setCurrentIndex(row < 0 ? QModelIndex() : model_->index(row),
                                      QItemSelectionModel::NoUpdate);
}

void HistoryRowsView::selectRow(int position) {
    const HistoryRowModel* row = model_->row(position);
    // The shared end of click, Return and accessibility press. It leaves selectedID_ alone; the
    // highlight moves only when setSelectedID is called.
    if (row != nullptr && select_) select_(row->id);
}

void HistoryRowsView::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric keypad carries the keypad modifier, so that one is masked out; any
    // other modifier sends the key on to QListView. So does Return without a current row, and so
    // do the arrow keys, which move the current row there.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        const QModelIndex current = currentIndex();
        if (current.isValid()) {
            selectRow(current.row());
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void HistoryRowsView::mousePressEvent(QMouseEvent* event) {
    // Every button's press is accepted and none reaches QListView, so neither its selection and
    // drag handling nor the parent widget sees it. A left click on empty space still takes the
    // focus but changes no row.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    setFocus(Qt::MouseFocusReason);
    if (!index.isValid()) return;
    setCurrentID(index.data(HistoryRowsModel::idRole).toString());
    // Last on purpose for whoever edits this: the callback is free to replace the rows, after
    // which index must not be used.
    selectRow(index.row());
}

void HistoryRowsView::mouseReleaseEvent(QMouseEvent* event) {
    // QListView never saw the press, so it is not given the release either.
    event->accept();
}

void HistoryRowsView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a double click in place of the second press. Treating it as a press keeps quick
    // clicks on two different rows from losing the second one.
    mousePressEvent(event);
}

void HistoryRowsView::mouseMoveEvent(QMouseEvent* event) {
    // Hover only: no drag selection.
    event->accept();
}

void HistoryRowsView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Focus arriving by the keyboard lands on the highlighted row.
    if (!currentIndex().isValid() && !selectedID_.isEmpty()) setCurrentID(selectedID_);
    viewport()->update();
}

void HistoryRowsView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

void HistoryRowsView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    viewport()->update();
    // Tells assistive technology that focus moved to another row inside the list. The child number
    // is the model row, the same numbering HistoryRowsElement::child uses, so the two must stay in
    // step.
    if (hasFocus() && current.isValid() && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
}

bool HistoryRowsView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave ||
        event->type() == QEvent::HoverEnter) {
        // Repaints the whole viewport so that the row the pointer left loses its hover fill as the
        // new one gains it.
        viewport()->update();
    }
    return QListView::viewportEvent(event);
}

// Table ----------------------------------------------------------------

namespace historytable {

// The pinned caption row: the surface colour, a hairline along its bottom
// and a pixel of space under it.
class HeaderRow final : public QWidget {
public:
    explicit HeaderRow(QWidget* parent) : QWidget(parent) {
        setFixedHeight(HistoryColumns::headerHeight + 1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), HistoryColumns::headerHeight),
                         color(MVColorToken::surface).resolve(this));
        painter.fillRect(QRect(0, HistoryColumns::headerHeight, width(), 1),
                         color(MVColorToken::sep).resolve(this));
    }
};

}  // namespace historytable

// Builds the captions before the list and places the columns last, because placeColumns uses both.
// Qt's parent links own the widgets and the model.
HistoryTable::HistoryTable(mvcore::TableSortSession& sorts, bool compact,
                           std::function<void(const QString&)> select, QWidget* parent)
    : QWidget(parent), compact_(compact), model_(new HistoryRowsModel(this)) {
    setObjectName(QStringLiteral("live.history.table"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new historytable::HeaderRow(this);
    header_->setObjectName(QStringLiteral("live.history.header"));
    mvAccessibilityContainer(header_);
    struct Column {
        mvcore::ResultTableColumn column;
        const char* label;
        bool trailing;
    };
    // Same order as HistoryColumns::widths, since captions are matched to cells by position. The
    // location comes last, so skipping it in the compact layout leaves the other positions
    // unchanged.
    static constexpr Column columns[] = {
        {mvcore::ResultTableColumn::date, "Date", false},
        {mvcore::ResultTableColumn::operation, "Operation", false},
        {mvcore::ResultTableColumn::count, "Items", true},
        {mvcore::ResultTableColumn::size, "Size", true},
        {mvcore::ResultTableColumn::result, "Result", false},
        {mvcore::ResultTableColumn::location, "Where now", false},
    };
    for (const Column& column : columns) {
        if (compact_ && column.column == mvcore::ResultTableColumn::location) continue;
        captions_.push_back(new ResultSortHeader(sorts, mvcore::ResultTable::history, column.column,
                                                 localized(column.label), std::nullopt, column.trailing, 11,
                                                 {}, header_));
    }
    stack->addWidget(header_);
    view_ = new HistoryRowsView(model_, std::move(select), this);
    view_->setCompact(compact_);
    stack->addWidget(view_, 1);
    mvAccessibilityContainer(this, QStringLiteral("Operations"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    placeColumns();
}

void HistoryTable::setRows(std::vector<HistoryRowModel> rows, const QString& selectedID) {
    // Rows go in before the selected id. If that id names none of them, no row is highlighted. The
    // current row is not changed by the selection.
    model_->setRows(std::move(rows));
    view_->setSelectedID(selectedID);
}

void HistoryTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeColumns();
}

void HistoryTable::placeColumns() {
    // Uses the table's own width and not the viewport's, so a vertical scroll bar appearing in the
    // list does not shift the cells away from their captions.
    const std::vector<qreal> widths = HistoryColumns::widths(width(), compact_);
    view_->setColumnWidths(widths);
    const std::vector<QRectF> cells =
        HistoryColumns::cells(QRectF(0, 0, width(), HistoryColumns::headerHeight), widths);
    for (std::size_t position = 0; position < captions_.size() && position < cells.size(); ++position) {
        const QRectF& cell = cells[position];
        // Captions take whole pixels, so a left edge of 200.5 becomes 201. Their height stops at
        // headerHeight, leaving the header's hairline pixel uncovered.
        captions_[position]->setGeometry(QRect(int(std::lround(cell.left())), 0,
                                               int(std::lround(cell.width())), HistoryColumns::headerHeight));
    }
}

// Accessibility ----------------------------------------------------------

namespace historytable {

class HistoryRowElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    HistoryRowElement(HistoryRowsView* view, QString id) : view_(view), id_(std::move(id)) {}

    bool isValid() const override { return view_ && shown() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid() || kind != QAccessible::Name) return {};
        return view_->rowsModel()->index(position()).data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // visualRect is relative to the viewport, while accessibility expects screen coordinates.
        const QRect local = view_->visualRect(view_->rowsModel()->index(position()));
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.focused = view_->focusedID() == id_;
        state.selectable = true;
        state.selected = view_->selectedID() == id_;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The explicit cast matters because the result is a void pointer: the action interface is
        // the second base class, so its address differs from that of this object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        return isValid() ? QStringList{pressAction()} : QStringList();
    }
    QString localizedActionDescription(const QString& action) const override { return action; }
    void doAction(const QString& action) override {
        // Selects as a click does, but without moving the keyboard focus or the current row.
        if (isValid() && action == pressAction()) view_->selectRow(position());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const QString& id() const { return id_; }

private:
    int position() const { return view_ ? view_->rowsModel()->rowOf(id_) : -1; }
    const HistoryRowModel* shown() const { return view_ ? view_->rowsModel()->row(position()) : nullptr; }

    QPointer<HistoryRowsView> view_;
    QString id_;
};

// The accessible list. It creates row elements when they are first asked for and keeps their
// registration ids by entry id, so repeated queries get the same element. A model reset discards
// them all; a mere change of contents keeps them, since they read the model live.
class HistoryRowsElement final : public QAccessibleWidget {
public:
    explicit HistoryRowsElement(HistoryRowsView* view) : QAccessibleWidget(view, QAccessible::List) {
        reset_ = QObject::connect(view->rowsModel(), &QAbstractItemModel::modelReset, view,
                                  [this] { forgetRows(); });
    }
    ~HistoryRowsElement() override {
        // The connection's context object is the view, which can outlive this element. Without the
        // disconnect, a later reset would call into a destroyed object.
        QObject::disconnect(reset_);
        forgetRows();
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? QStringLiteral("Operations") : QAccessibleWidget::text(kind);
    }
    int childCount() const override { return view()->rowsModel()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        const HistoryRowModel* row = view()->rowsModel()->row(index);
        if (row == nullptr) return nullptr;
        if (const auto found = rows_.constFind(row->id); found != rows_.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* element = new HistoryRowElement(view(), row->id);
        // Registering hands the element to Qt, which keeps it until deleteAccessibleInterface is
        // called with this id in forgetRows. The map is mutable because child() is const.
        rows_.insert(row->id, QAccessible::registerAccessibleInterface(element));
        return element;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // A null pointer or an element of another type fails the cast and gives -1.
        const auto* row = dynamic_cast<const HistoryRowElement*>(child);
        return row != nullptr ? view()->rowsModel()->rowOf(row->id()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates and indexAt wants viewport ones. Space below the
        // last row belongs to no child.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const std::optional<QString> focused = view()->focusedID();
        return focused ? child(view()->rowsModel()->rowOf(*focused)) : nullptr;
    }

private:
    // The static cast holds because the constructor accepts nothing but a HistoryRowsView.
    HistoryRowsView* view() const { return static_cast<HistoryRowsView*>(widget()); }
    void forgetRows() {
        for (const QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    QMetaObject::Connection reset_;
    mutable QHash<QString, QAccessible::Id> rows_;
};

QAccessibleInterface* historyTableFactory(const QString& className, QObject* object) {
    // Qt offers the class name as text, so this literal must follow any renaming of the class or
    // its namespace. Returning null lets Qt go on to other factories.
    if (className == QLatin1String("mvfeatures::HistoryRowsView")) {
        if (auto* view = qobject_cast<HistoryRowsView*>(object)) return new HistoryRowsElement(view);
    }
    return nullptr;
}

}  // namespace historytable

void installHistoryTableAccessibility() {
    // Every list calls this from its constructor; the function-local static runs the installation
    // on the first call only.
    static const bool installed = [] {
        QAccessible::installFactory(historytable::historyTableFactory);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace mvfeatures
