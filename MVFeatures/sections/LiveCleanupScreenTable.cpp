/*
 * Shows the cleanup candidates as a list whose rows are painted, not built from widgets. The table
 * puts sort captions over a view; the view reads a flat model, and a delegate paints each row from
 * the model's data. One column calculation serves both the painting and the test for a click on
 * the checkbox, and the captions use the same width constants. Space, a click or an accessibility
 * action ends in the toggle callback, and a tick changes only when `setRows` brings new rows.
 * Since rows can move, focus and accessible elements are tied to item ids and not to positions.
 */
#include "MVFeatures/sections/LiveCleanupScreenTable.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <utility>

#include "MVCore/foundation/TableSortSession.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVTable.h"
#include "MVDesignSystem/tokens/MVAccessibilityId.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/TableScrolling.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// The label of a row's accessibility action.
QString actionOf(bool selected) {
    // Names what the action would do now, so it flips with the tick. `performRowAction` compares
    // against it.
    return selected ? QStringLiteral("Deselect") : QStringLiteral("Select");
}

// The size text with every digit in a cell of the widest digit's width, so
// that sizes line up down the column; drawn at the trailing edge.
void drawEqualDigits(QPainter& painter, const QRect& cell, const QString& text) {
    // Uses the painter's current font, so the caller must set the font first.
    const QFontMetricsF metrics(painter.font());
    qreal widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    const auto advance = [&](QChar character) {
        // Only the digits 0 to 9 were measured, so digits of other scripts keep their own width,
        // as do points, spaces and units.
        return character.isDigit() && character.unicode() < 128 ? widest
                                                                : metrics.horizontalAdvance(character);
    };
    qreal width = 0;
    for (const QChar character : text) width += advance(character);
    // Text that does not fit is drawn in one piece and cut at its end; its digits are then not
    // aligned.
    if (width > cell.width()) {
        painter.drawText(cell, Qt::AlignTrailing | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(text, Qt::ElideRight, cell.width()));
        return;
    }
    // `QRect::right()` is the last pixel inside the cell, hence the 1. In a cell from 0 to 83 with
    // digits 7 wide and a point 3 wide, "12.5" takes 24 and starts at 60; its characters stand at
    // 60, 67, 74 and 77, and it ends at 84.
    qreal x = cell.right() + 1 - width;
    for (const QChar character : text) {
        const QRectF place(x, cell.top(), advance(character), cell.height());
        painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, QString(character));
        x += advance(character);
    }
}

class CleanupRowDelegate final : public QStyledItemDelegate {
public:
    // The view is also the parent, so the delegate does not outlive the pointer it keeps.
    explicit CleanupRowDelegate(CleanupRowsView* view) : QStyledItemDelegate(view), view_(view) {}

    // No width of its own: a row is as wide as the view, so the columns
    // follow the window when it narrows.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, int(MVSize::row)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Read straight from the model by position, which holds because the view is set on that
        // model with no proxy between them.
        const mvcore::LiveCleanupRow* row = view_->rowsModel()->row(index.row());
        if (row == nullptr) return;
        // "Selected" here is the tick for cleaning; the view's own selection is switched off.
        // Every second row gets the alternate look, and the focus look appears only while the view
        // has keyboard focus.
        const MVTableRowLook look = MVTableRow::look(
            row->selected ? MVRowState::selected : MVRowState::normal, index.row() % 2 == 1,
            view_->focusedRow() == row->id, bool(option.state & QStyle::State_MouseOver), std::nullopt);
        const QRectF bounds(option.rect);
        painter->save();
        MVTableRow::paintBackground(*painter, bounds, look, view_);

        const CleanupColumns cells = CleanupColumns::of(option.rect);
        const qreal box = MVSize::checkbox;
        // The centre of a `QRect` is a whole pixel. In a cell from 0 to 40 it is 20, and the added
        // half gives 20.5, the true middle of its 41 pixels.
        const QRectF boxRect(QPointF(cells.checkboxCell.center()) + QPointF(0.5, 0.5) - QPointF(box, box) / 2,
                             QSizeF(box, box));
        MVCheckbox::paint(*painter, boxRect, row->selected ? MVCheckState::on : MVCheckState::off, false,
                          view_);

        const QColor rowColor = color(MVTableRow::foreground(look.state)).resolve(view_);
        const QColor secondary = MVColor::text2().resolve(view_);
        const QFont body = mvdesign::font(MVTextStyle::body);
        const QFontMetrics bodyMetrics(body);
        const CleanupNameCell name = CleanupNameCell::of(cells.nameCell, row->name, row->review);
        // The tag's rectangle is empty when the row needs no review, and also when the cell has no
        // room left for it.
        if (!name.tagRect.isEmpty()) {
            painter->setFont(mvdesign::font(MVTextStyle::caption));
            painter->setPen(secondary);
            painter->drawText(name.tagRect, Qt::AlignLeading | Qt::AlignVCenter, CleanupNameCell::tag());
        }
        // This font stays set for the category, the location and the size. The tag's caption font
        // must not leak into them, and `drawEqualDigits` measures with whatever is set.
        painter->setFont(body);
        painter->setPen(rowColor);
        painter->drawText(name.nameRect, Qt::AlignLeading | Qt::AlignVCenter, name.shownName);
        painter->setPen(secondary);
        painter->drawText(cells.categoryCell, Qt::AlignLeading | Qt::AlignVCenter,
                          bodyMetrics.elidedText(row->category, Qt::ElideRight, cells.categoryCell.width()));
        // The end of a path says most: it is cut at its head.
        painter->drawText(cells.locationCell, Qt::AlignLeading | Qt::AlignVCenter,
                          bodyMetrics.elidedText(row->location, Qt::ElideLeft, cells.locationCell.width()));
        painter->setPen(rowColor);
        drawEqualDigits(*painter, cells.sizeCell, row->size);

        // Drawn last because it lies over the cells' content, as the background lies under it.
        MVTableRow::paintOverlay(*painter, bounds, look, view_);
        painter->restore();
    }

private:
    CleanupRowsView* view_;
};

}  // namespace

// Columns --------------------------------------------------------------

CleanupColumns CleanupColumns::of(const QRect& row) {
    // Laid out from both ends: the checkbox from the left, then location, size and category from
    // the right at fixed widths. The name gets what remains between them, so it alone grows and
    // shrinks with the window. In a row too narrow for the fixed columns its width stops at 0
    // instead of going negative.
    const QRect inner = row.adjusted(padding, 0, -padding, 0);
    const auto cell = [&](int left, int width) {
        return QRect(left, inner.top(), std::max(0, width), inner.height());
    };
    CleanupColumns columns;
    // One past the last pixel, so that each left edge is a plain subtraction of widths.
    const int right = inner.right() + 1;
    columns.locationCell = cell(right - location, location);
    columns.sizeCell = cell(columns.locationCell.left() - locationGap - size, size);
    columns.categoryCell = cell(columns.sizeCell.left() - category, category);
    columns.checkboxCell = cell(inner.left(), checkbox);
    const int nameLeft = inner.left() + checkbox;
    columns.nameCell = cell(nameLeft, columns.categoryCell.left() - nameLeft);
    return columns;
}

CleanupNameCell CleanupNameCell::of(const QRect& cell, const QString& name, bool review) {
    // Measured and cut in fractions of a pixel, as the text is drawn: a
    // width rounded to whole pixels would cut a name that fits.
    const QFontMetricsF bodyMetrics(mvdesign::font(MVTextStyle::body));
    // The gap is kept free at the trailing end, so that neither name nor tag touches the category.
    const QRectF room = QRectF(cell).adjusted(0, 0, -trailingGap, 0);
    qreal nameRoom = std::max<qreal>(0, room.width());
    qreal tagWidth = 0;
    if (review) {
        // The tag keeps its width; the name gives way.
        tagWidth = std::min(QFontMetricsF(mvdesign::font(MVTextStyle::caption)).horizontalAdvance(tag()),
                            nameRoom);
        // With 100 pixels of room and a tag 40 wide, the name keeps 60 less the spacing. If the
        // tag alone fills the room, the name gets 0.
        nameRoom = std::max<qreal>(0, nameRoom - tagSpacing - tagWidth);
    }
    CleanupNameCell filled;
    const qreal nameWidth = bodyMetrics.horizontalAdvance(name);
    filled.shownName = nameWidth <= nameRoom ? name : bodyMetrics.elidedText(name, Qt::ElideMiddle, nameRoom);
    // Capped, so that a cut name that measures slightly wider than its room cannot push the tag
    // along.
    const qreal shownWidth = std::min(bodyMetrics.horizontalAdvance(filled.shownName), nameRoom);
    filled.nameRect = QRectF(room.left(), room.top(), nameRoom, room.height());
    if (review) {
        // The tag follows right after a short name; after a long one it is held at the end of the
        // room. `nameRect` spans all the room a name may use, so it can overlap the tag's
        // rectangle, though the drawn name ends before the tag.
        const qreal tagLeft = std::min(room.left() + shownWidth + tagSpacing, room.right() - tagWidth);
        filled.tagRect = QRectF(tagLeft, room.top(), tagWidth, room.height());
    }
    return filled;
}

QString CleanupNameCell::tag() {
    return localized("Review");
}

// Model ----------------------------------------------------------------

void CleanupRowsModel::setRows(std::vector<mvcore::LiveCleanupRow> rows) {
    // Compares ids in order, and the lengths too. Going from A, B to B, A or to A alone is a
    // reset; the same A, B with a new tick on A is only a data change, which leaves the current
    // row and the accessible elements in place.
    const bool sameIDs = std::equal(
        rows.begin(), rows.end(), rows_.begin(), rows_.end(),
        [](const mvcore::LiveCleanupRow& a, const mvcore::LiveCleanupRow& b) { return a.id == b.id; });
    if (!sameIDs) {
        // The old rows must still be in place when this signal goes out, because the view then
        // reads the id of its current row from them.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // Equal rows send no signal, so a render that changed something else on the screen costs no
    // repaint here.
    if (rows == rows_) return;
    rows_ = std::move(rows);
    // Reports the whole list as one range, without working out which rows differ.
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

// Searches from the top and gives the first match, or -1, which `row` in turn answers with null.
int CleanupRowsModel::rowOf(const QString& id) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [&](const mvcore::LiveCleanupRow& row) { return row.id == id; });
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

// The pointer leads into the stored rows, so it holds only until the next `setRows`.
const mvcore::LiveCleanupRow* CleanupRowsModel::row(int position) const {
    if (position < 0 || position >= int(rows_.size())) return nullptr;
    return &rows_[std::size_t(position)];
}

int CleanupRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CleanupRowsModel::data(const QModelIndex& index, int role) const {
    const mvcore::LiveCleanupRow* shown = index.isValid() ? row(index.row()) : nullptr;
    if (shown == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole: return shown->name;
        case Qt::AccessibleTextRole: return shown->accessibilityLabel;
        case MVAccessibilityIdRole: return QStringLiteral("live.cleanup.row");
        // The view identifies its rows by this role when it reads the current or the clicked one.
        case idRole: return shown->id;
        case selectedRole: return shown->selected;
        default: return {};
    }
}

// View -----------------------------------------------------------------

CleanupRowsView::CleanupRowsView(CleanupRowsModel* model, std::function<void(const QString&)> toggle,
                                 QWidget* parent)
    : QListView(parent), model_(model), toggle_(std::move(toggle)) {
    // Done before anything can ask for this view's accessible element, or Qt could make and keep a
    // plain list element for it.
    installCleanupTableAccessibility();
    setModel(model_);
    setItemDelegate(new CleanupRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // Holds because the delegate gives one height for all rows; Qt then need not measure each of
    // them.
    setUniformItemSizes(true);
    // The tick is part of the row's data. The view keeps only a current row, which marks where the
    // keyboard is.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // The row with focus is kept by id when the rows change (a re-sort).
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { keptCurrent_ = currentID(); });
    // Connected after `setModel`, so it runs after the view's own handling of the reset, which
    // drops the current row. If the kept id is gone from the new rows, no row is current.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (keptCurrent_) setCurrentID(keptCurrent_);
        keptCurrent_.reset();
    });
}

std::optional<QString> CleanupRowsView::currentID() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return std::nullopt;
    return current.data(CleanupRowsModel::idRole).toString();
}

std::optional<QString> CleanupRowsView::focusedRow() const {
    // The current row survives when focus moves elsewhere, but it counts as focused only while the
    // view has focus.
    return hasFocus() ? currentID() : std::nullopt;
}

// No id, or one that is not in the model, clears the current row.
void CleanupRowsView::setCurrentID(const std::optional<QString>& id) {
    const int row = id ? model_->rowOf(*id) : -1;
    selectionModel()->setCurrentIndex(row < 0 ? QModelIndex() : model_->index(row),
                                      QItemSelectionModel::NoUpdate);
}

QStringList CleanupRowsView::rowActions(int row) const {
    const mvcore::LiveCleanupRow* shown = model_->row(row);
    if (shown == nullptr) return {};
    return {actionOf(shown->selected)};
}

void CleanupRowsView::performRowAction(int row, const QString& action) {
    // Checks the name against what is offered now: "Select" sent to a row that is already ticked
    // does nothing, where a bare toggle would untick it. A position out of range offers no action
    // and is refused as well.
    if (!rowActions(row).contains(action)) return;
    toggleRow(row);
}

// Only reports the id. The view does not change the row itself, so a toggle that the receiver
// ignores leaves the tick as it was.
void CleanupRowsView::toggleRow(int row) {
    const mvcore::LiveCleanupRow* shown = model_->row(row);
    if (shown != nullptr && toggle_) toggle_(shown->id);
}

void CleanupRowsView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Held down, the key repeats; the row toggles once per press.
        const QModelIndex current = currentIndex();
        // Repeats, and a press with no current row, are still accepted below, so they neither
        // toggle nor scroll the list.
        if (current.isValid() && !event->isAutoRepeat()) toggleRow(current.row());
        event->accept();
        return;
    }
    // The list is one stop of the Tab chain: the arrows reach its other rows.
    if (movesCurrentRow(event)) {
        // Accepted whatever the base class made of it, so an arrow pressed on the last row does
        // not travel on to the screen.
        QListView::keyPressEvent(event);
        event->accept();
        return;
    }
    // Not the table's key: it travels on to the screen.
    QWidget::keyPressEvent(event);
}

void CleanupRowsView::mousePressEvent(QMouseEvent* event) {
    // Other buttons are swallowed: they move neither the focus nor the current row.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // Comes before the check of the index, so a click below the last row also gives the list
    // focus. `currentChanged` tells assistive tools about the new row only if focus is already
    // here.
    setFocus(Qt::MouseFocusReason);
    event->accept();
    if (!index.isValid()) return;
    setCurrentID(index.data(CleanupRowsModel::idRole).toString());
    // The whole checkbox cell takes the click, not just the drawn box. A click elsewhere in the
    // row only makes it current.
    if (CleanupColumns::of(visualRect(index)).checkboxCell.contains(at)) toggleRow(index.row());
}

// The base class never saw the press, so it is not given the release either.
void CleanupRowsView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

// Qt sends the second press of a double click here instead of to `mousePressEvent`.
void CleanupRowsView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second click on the checkbox is a second toggle, not an
    // activation.
    mousePressEvent(event);
}

void CleanupRowsView::mouseMoveEvent(QMouseEvent* event) {
    // Hover only: no drag selection.
    event->accept();
}

void CleanupRowsView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The focus look depends on the view's focus and not on the model, so no data change would
    // repaint it.
    viewport()->update();
}

void CleanupRowsView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

void CleanupRowsView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    viewport()->update();
    // Sent only while the list has focus, so that a row restored in the background does not draw a
    // screen reader to it.
    if (hasFocus() && current.isValid() && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        // The child number is the row's position, the same numbering that
        // `CleanupRowsElement::child` uses.
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
}

bool CleanupRowsView::viewportEvent(QEvent* event) {
    // The hovered row changes its fill: repaint as the pointer moves.
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave ||
        event->type() == QEvent::HoverEnter) {
        viewport()->update();
    }
    // The base class still gets the event: it tracks the hovered row, which the delegate sees as
    // the mouse-over state.
    return QListView::viewportEvent(event);
}

// Table ----------------------------------------------------------------

CleanupTable::CleanupTable(mvcore::TableSortSession& sorts, std::function<void(const QString&)> toggle,
                           QWidget* parent)
    : QWidget(parent), model_(new CleanupRowsModel(this)) {
    setObjectName(QStringLiteral("live.cleanup.results"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    // Both builders capture the constructor's locals by reference, so they must run before it
    // returns and not be kept for later. `view_` is set inside the outer one.
    auto* container = new MVListContainer([&](QBoxLayout* stack) {
        auto* header = new MVTableHeader([&](QBoxLayout* cells) {
            // Makes a caption tied to its column in the shared sort session and records it, so
            // `captions_` is in the order of the calls below.
            const auto caption = [&](mvcore::ResultTableColumn column, const char* label, bool trailing) {
                auto* sort = new ResultSortHeader(sorts, mvcore::ResultTable::cleanup, column,
                                                  localized(label), std::nullopt, trailing, 12, [] {});
                captions_.push_back(sort);
                return sort;
            };
            // A clear area over the checkboxes.
            auto* spacer = new QWidget;
            // As wide as the checkbox column, so that the first caption starts where the names do.
            spacer->setFixedSize(CleanupColumns::checkbox, 1);
            cells->addWidget(spacer, 0, Qt::AlignVCenter);
            // The only caption that stretches, as the name is the only column that does. The fixed
            // widths and the gap below must follow `CleanupColumns::of`, or captions and cells
            // drift apart.
            cells->addWidget(caption(mvcore::ResultTableColumn::name, "Name", false), 1);
            ResultSortHeader* category = caption(mvcore::ResultTableColumn::kind, "Category", false);
            category->setFixedWidth(CleanupColumns::category);
            cells->addWidget(category);
            ResultSortHeader* size = caption(mvcore::ResultTableColumn::size, "Size", true);
            size->setFixedWidth(CleanupColumns::size);
            cells->addWidget(size);
            cells->addSpacing(CleanupColumns::locationGap);
            ResultSortHeader* location = caption(mvcore::ResultTableColumn::location, "Location", false);
            location->setFixedWidth(CleanupColumns::location);
            cells->addWidget(location);
        });
        stack->addWidget(header);
        view_ = new CleanupRowsView(model_, std::move(toggle));
        reserveScrollBarWidth(header, view_);
        stack->addWidget(view_, 1);
    });
    frame->addWidget(container);
    mvAccessibilityContainer(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Rows appear in the order given; nothing here sorts them, not even after a click on a caption.
void CleanupTable::setRows(std::vector<mvcore::LiveCleanupRow> rows) {
    model_->setRows(std::move(rows));
}

// Accessibility ----------------------------------------------------------

namespace {

// The accessible element of one painted row. It keeps the item's id and looks the row up again on
// each call, so it shows the current tick and position without being told of changes. Once the row
// or the view is gone it reports itself invalid.
class CleanupRowElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CleanupRowElement(CleanupRowsView* view, QString id) : view_(view), id_(std::move(id)) {}

    bool isValid() const override { return view_ && shown() != nullptr; }
    // A painted row has no object of its own; the list is found through `parent`.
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
        const mvcore::LiveCleanupRow* row = shown();
        if (row == nullptr) return {};
        if (kind == QAccessible::Name) return row->accessibilityLabel;
        if (kind == QAccessible::Value)
            return row->selected ? QStringLiteral("Selected for cleaning") : QString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // The view gives the rectangle in its viewport's coordinates, and accessibility wants it
        // on the screen, so the corner is mapped from the viewport and not from the view.
        const QRect local = view_->visualRect(view_->rowsModel()->index(position()));
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const mvcore::LiveCleanupRow* row = shown();
        if (row == nullptr) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.focused = view_->focusedRow() == id_;
        state.checkable = true;
        state.checked = row->selected;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: with two base classes the action part lies at another address than the
        // element, and the caller takes the `void*` to be exactly that part.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        return isValid() ? view_->rowActions(position()) : QStringList();
    }
    QString localizedActionDescription(const QString& action) const override { return action; }
    void doAction(const QString& action) override {
        if (isValid()) view_->performRowAction(position(), action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const QString& id() const { return id_; }

private:
    // With the view gone this is -1, which `row` would answer with null, just as it does for an id
    // no longer listed.
    int position() const { return view_ ? view_->rowsModel()->rowOf(id_) : -1; }
    const mvcore::LiveCleanupRow* shown() const {
        return view_ ? view_->rowsModel()->row(position()) : nullptr;
    }

    // Turns null if the view is destroyed while something still holds the element.
    QPointer<CleanupRowsView> view_;
    QString id_;
};

// The list: one child element per row, each kept by its item id for as
// long as the row exists.
class CleanupRowsElement final : public QAccessibleWidget {
public:
    explicit CleanupRowsElement(CleanupRowsView* view) : QAccessibleWidget(view, QAccessible::List) {
        // A re-sort is a reset too, so it drops the elements, and they are made again when asked
        // for. A change of ticks alone keeps them.
        reset_ = QObject::connect(view->rowsModel(), &QAbstractItemModel::modelReset, view,
                                  [this] { forgetRows(); });
    }
    ~CleanupRowsElement() override {
        // The connection's context is the view, which can outlive this element; without the
        // disconnect a later reset would call into a destroyed object.
        QObject::disconnect(reset_);
        forgetRows();
    }

    int childCount() const override { return view()->rowsModel()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        const mvcore::LiveCleanupRow* row = view()->rowsModel()->row(index);
        if (row == nullptr) return nullptr;
        if (const auto found = rows_.constFind(row->id); found != rows_.constEnd()) {
            // The same row must give the same element on each call, so one made earlier is looked
            // up by its registered id.
            return QAccessible::accessibleInterface(*found);
        }
        auto* element = new CleanupRowElement(view(), row->id);
        // Registering hands the element over to Qt's accessibility cache, so it is never deleted
        // directly, only by its id in `forgetRows`.
        rows_.insert(row->id, QAccessible::registerAccessibleInterface(element));
        return element;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // An element of another kind is not a row of this list and gets -1.
        const auto* row = dynamic_cast<const CleanupRowElement*>(child);
        return row != nullptr ? view()->rowsModel()->rowOf(row->id()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates. Below the last row there is no index, and so no
        // child.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const std::optional<QString> focused = view()->focusedRow();
        // No child has focus while the view itself lacks it, even though a row may still be
        // current.
        return focused ? child(view()->rowsModel()->rowOf(*focused)) : nullptr;
    }

private:
    // Correct because the constructor accepts no other kind of widget.
    CleanupRowsView* view() const { return static_cast<CleanupRowsView*>(widget()); }
    void forgetRows() {
        for (const QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    QMetaObject::Connection reset_;
    // Filled as children are asked for, from the const `child`, hence mutable. Rows nobody asks
    // about cost nothing.
    mutable QHash<QString, QAccessible::Id> rows_;
};

// Qt tries the installed factories by class name, and null leaves the object to the others. The
// text must match the view's name with its namespace, so it has to change if the class is renamed
// or moved.
QAccessibleInterface* cleanupTableFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("mvfeatures::CleanupRowsView")) {
        if (auto* view = qobject_cast<CleanupRowsView*>(object)) return new CleanupRowsElement(view);
    }
    return nullptr;
}

}  // namespace

void installCleanupTableAccessibility() {
    // The static makes the installation happen once, however many views are created, since each
    // constructor calls this function.
    static const bool installed = [] {
        QAccessible::installFactory(cleanupTableFactory);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace mvfeatures
