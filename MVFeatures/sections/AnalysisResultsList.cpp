/*
 * Shows analysis results as a two-column list with a sortable header, keyboard and mouse handling,
 * and accessible rows. Rows and the selected id enter through setRows() on the outer widget, pass
 * to the model, and are painted by the delegate. User input goes the other way: the view asks
 * canSelect_ and reports an id through select_, and the selected look changes only when setRows()
 * brings the new id back. The current row, which carries the focus, is separate from the selection
 * and is restored by id after a reset. Accessible elements use the same view methods, so they
 * follow the same rules.
 */
#include "MVFeatures/sections/AnalysisResultsList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

#include "MVCore/foundation/ListNavigation.h"
#include "MVCore/foundation/TableSortSession.h"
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

constexpr int rowPadding = 10;
// Used both between the cells of a row and between the two header titles, so a change here keeps
// the columns aligned.
constexpr int cellSpacing = 8;

// The two cells of a row inside its padding: the path takes what the
// allocation's fixed column leaves.
struct RowCells {
    QRect path;
    QRect allocation;
};
// QRect::right() is left + width - 1, hence the + 1 when the allocation is placed against the
// right edge. In a narrow row the allocation wins: a row 60 wide at x 0 leaves 40 inside the
// padding, and if the fixed column is wider than that, the allocation takes all 40 from x 10. The
// path would then be 10 - 8 - 10 = -8 wide, which the clamp turns into 0.
RowCells cellsOf(const QRect& row) {
    const QRect inner = row.adjusted(rowPadding, 0, -rowPadding, 0);
    const int allocationWidth = std::min(AnalysisResultsList::allocatedColumnWidth, inner.width());
    const QRect allocation(inner.right() + 1 - allocationWidth, inner.top(), allocationWidth, inner.height());
    const QRect path(inner.left(), inner.top(), std::max(0, allocation.left() - cellSpacing - inner.left()),
                     inner.height());
    return {path, allocation};
}

class ResultRowDelegate final : public QStyledItemDelegate {
public:
    explicit ResultRowDelegate(AnalysisResultsView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // One height for every row, which setUniformItemSizes(true) in the view relies on: Qt
        // measures a single item and applies the result to the others.
        return {option.rect.width(), int(MVSize::row)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Selection comes from the model's role and not from option.state, because the view runs
        // with NoSelection and Qt's own selected flag is not used.
        const bool selected = index.data(AnalysisResultsModel::selectedRole).toBool();
        const QString id = index.data(AnalysisResultsModel::idRole).toString();
        // Rows with odd indexes (1, 3, 5) get the alternate look. focusedRow() is empty while the
        // view lacks the focus, and an empty optional never equals an id, so no row is then drawn
        // as focused.
        const MVTableRowLook look = MVTableRow::look(
            selected ? MVRowState::selected : MVRowState::normal, index.row() % 2 == 1,
            view_->focusedRow() == id, bool(option.state & QStyle::State_MouseOver), std::nullopt);
        const QRectF bounds(option.rect);
        // The painter is shared by all rows of a paint pass; without the save and restore pair
        // this row's font and pen would carry over to the next.
        painter->save();
        MVTableRow::paintBackground(*painter, bounds, look, view_);

        const RowCells cells = cellsOf(option.rect);
        const QFont font = mvdesign::font(MVTextStyle::body);
        painter->setFont(font);
        painter->setPen(MVAdaptiveStyle{MVTableRow::foreground(look.state)}.resolve(view_));
        const QFontMetrics metrics(font);
        // Elided on the left, so the end of a long path, with the item's own name, stays readable.
        const QString path =
            metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideLeft, cells.path.width());
        painter->drawText(cells.path, Qt::AlignLeading | Qt::AlignVCenter, path);
        const QString allocation =
            metrics.elidedText(index.data(AnalysisResultsModel::allocationRole).toString(), Qt::ElideRight,
                               cells.allocation.width());
        painter->drawText(cells.allocation, Qt::AlignTrailing | Qt::AlignVCenter, allocation);

        MVTableRow::paintOverlay(*painter, bounds, look, view_);
        painter->restore();
    }

private:
    AnalysisResultsView* view_;
};

}  // namespace

// Model ----------------------------------------------------------------

void AnalysisResultsModel::setRows(std::vector<AnalysisResultRow> rows, std::optional<QString> selected) {
    // The same ids in the same order mean that every index still points at its item, so a data
    // change is enough. Anything else resets: [a, b] to [b, a] differs in order, and [a, b] to [a,
    // b, c] differs in length, which the four-iterator form of std::equal checks too.
    const bool sameIDs =
        std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                   [](const AnalysisResultRow& a, const AnalysisResultRow& b) { return a.id == b.id; });
    if (!sameIDs) {
        // Rows and selection are replaced between the two calls, so the view can still read the
        // old current id when the reset is announced and finds the new rows when it ends.
        beginResetModel();
        rows_ = std::move(rows);
        selected_ = std::move(selected);
        endResetModel();
        return;
    }
    if (rows == rows_ && selected == selected_) return;
    rows_ = std::move(rows);
    selected_ = std::move(selected);
    // Reached with equal ids, so the row count is unchanged. An empty list can get here when just
    // the selected id differs, and it has no first or last index to report.
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

// A linear search that returns the first match, or -1 for an unknown id. Focus, accessibility and
// selection all identify rows by id, so ids need to be unique: a second row with the same id could
// not be reached this way.
int AnalysisResultsModel::rowOf(const QString& id) const {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [&](const AnalysisResultRow& row) { return row.id == id; });
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

std::vector<QString> AnalysisResultsModel::ids() const {
    std::vector<QString> ids;
    ids.reserve(rows_.size());
    for (const AnalysisResultRow& row : rows_) ids.push_back(row.id);
    return ids;
}

int AnalysisResultsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant AnalysisResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    const AnalysisResultRow& row = rows_[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole: return row.path;
        case Qt::AccessibleTextRole: return row.path + QStringLiteral(", ") + row.allocation;
        case MVAccessibilityIdRole: return QStringLiteral("live.result.row");
        case idRole: return row.id;
        case allocationRole: return row.allocation;
        // With nothing selected the optional is empty and the comparison is false for every row.
        case selectedRole: return selected_ == row.id;
        default: return {};
    }
}

// View -----------------------------------------------------------------

AnalysisResultsView::AnalysisResultsView(AnalysisResultsModel* model,
                                         std::function<void(const std::optional<QString>&)> select,
                                         std::function<bool()> canSelect, QWidget* parent)
    : QListView(parent), model_(model), select_(std::move(select)), canSelect_(std::move(canSelect)) {
    // The factory has to be in place before Qt first asks for this view's accessible interface,
    // since Qt keeps the interface it creates for an object.
    installAnalysisResultsAccessibility();
    setModel(model_);
    setItemDelegate(new ResultRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    // The model holds the selection. Qt's own selection would be a second state that could
    // disagree with it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Makes the viewport receive the hover events on which viewportEvent() repaints.
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // The rows draw their own focus; the row with focus is kept by id when
    // the rows change (a re-sort, a new render).
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { keptCurrent_ = currentID(); });
    // Connected after setModel(), so the base view's own reset handling runs first and cannot
    // clear the current row restored here. If the kept id is no longer in the model,
    // setCurrentID() leaves no current row.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (keptCurrent_) setCurrentID(keptCurrent_);
        keptCurrent_.reset();
        takesFocusWhileItHasRows();
    });
    takesFocusWhileItHasRows();
}

// Called at construction and after each reset. That covers every change between empty and filled,
// because the model's other update path keeps the row count.
void AnalysisResultsView::takesFocusWhileItHasRows() {
    // A list without rows has no row to show the focus on: no Tab stop,
    // and one that had the focus hands it on as Tab would.
    const bool rows = model_->rowCount() > 0;
    setFocusPolicy(rows ? Qt::StrongFocus : Qt::NoFocus);
    if (!rows && hasFocus()) focusNextChild();
}

std::optional<QString> AnalysisResultsView::currentID() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return std::nullopt;
    return current.data(AnalysisResultsModel::idRole).toString();
}

// The one answer to "which row has the focus" for both the delegate and the accessible elements,
// so what is drawn and what is announced agree. A current row in an unfocused list does not count.
std::optional<QString> AnalysisResultsView::focusedRow() const {
    return hasFocus() ? currentID() : std::nullopt;
}

// No id and an unknown id both clear the current row. NoUpdate moves the current index without
// touching Qt's selection.
void AnalysisResultsView::setCurrentID(const std::optional<QString>& id) {
    const int row = id ? model_->rowOf(*id) : -1;
    selectionModel()->setCurrentIndex(row < 0 ? QModelIndex() : model_->index(row),
                                      QItemSelectionModel::NoUpdate);
}

QStringList AnalysisResultsView::rowActions(int row) const {
    const QModelIndex index = model_->index(row);
    if (!index.isValid()) return {};
    return {index.data(AnalysisResultsModel::selectedRole).toBool() ? QStringLiteral("Deselect")
                                                                    : QStringLiteral("Select")};
}

void AnalysisResultsView::performRowAction(int row, const QString& action) {
    // The action must be one the row offers now. A client that still holds "Deselect" for a row
    // that has since lost the selection is ignored, and so cannot clear the selection of another
    // row.
    if (!rowActions(row).contains(action) || !canSelect_()) return;
    if (action == QLatin1String("Deselect")) {
        select_(std::nullopt);
    } else {
        selectRow(row);
    }
}

// Only reports the id; the row gets its selected look when setRows() delivers the new selection.
void AnalysisResultsView::selectRow(int row) {
    const QModelIndex index = model_->index(row);
    if (!index.isValid() || !canSelect_()) return;
    // Selecting the selected item keeps it selected: there is no toggle.
    select_(index.data(AnalysisResultsModel::idRole).toString());
}

void AnalysisResultsView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    switch (event->key()) {
        case Qt::Key_Space:
            // Without a current row the key does nothing, but it is still consumed and does not
            // reach the page.
            if (current.isValid()) selectRow(current.row());
            event->accept();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // Always handled, so the arrows never scroll the page around the
            // list; beyond the first or last row nothing changes.
            event->accept();
            if (!current.isValid()) return;
            const qsizetype step = event->key() == Qt::Key_Up ? -1 : 1;
            const std::optional<QString> target =
                mvcore::LiveRowNavigation::target(current.row(), step, model_->ids());
            if (!target) return;
            // The focus moves even when selecting is refused. The target is held as an id, not as
            // a row number, so setCurrentID() still finds it if the callback has already replaced
            // or re-sorted the rows.
            if (canSelect_()) select_(*target);
            setCurrentID(*target);
            return;
        }
        default:
            // Not the list's key: it travels on to the page.
            QWidget::keyPressEvent(event);
    }
}

void AnalysisResultsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    // setFocus() works regardless of the focus policy, so the check is what keeps an empty list
    // from taking the focus. A press below the last row does focus a filled list, but leaves the
    // current row and the selection as they are.
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    if (!index.isValid()) return;
    setCurrentID(index.data(AnalysisResultsModel::idRole).toString());
    selectRow(index.row());
    event->accept();
}

void AnalysisResultsView::mouseReleaseEvent(QMouseEvent* event) {
    // Kept from the base class, which would otherwise emit its click signals; the press has
    // already done the work.
    event->accept();
}
void AnalysisResultsView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void AnalysisResultsView::mouseMoveEvent(QMouseEvent* event) {
    // Hover only: no drag selection.
    event->accept();
}

void AnalysisResultsView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The focused look depends on hasFocus(), which no model signal reports, so gaining and losing
    // the focus each need a repaint.
    viewport()->update();
}

void AnalysisResultsView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

void AnalysisResultsView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    viewport()->update();
    // Moving between rows leaves the widget focus where it is, so assistive tools must be told
    // separately. The child number is the row, matching the numbering of
    // ResultsListElement::child().
    if (hasFocus() && current.isValid() && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
}

bool AnalysisResultsView::viewportEvent(QEvent* event) {
    // The hovered row changes its fill: repaint as the pointer moves.
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave ||
        event->type() == QEvent::HoverEnter) {
        viewport()->update();
    }
    return QListView::viewportEvent(event);
}

// List -----------------------------------------------------------------

AnalysisResultsList::AnalysisResultsList(mvcore::TableSortSession& sorts,
                                         std::function<void(const std::optional<QString>&)> select,
                                         std::function<bool()> canSelect, QWidget* parent)
    : QWidget(parent), model_(new AnalysisResultsModel(this)) {
    setObjectName(QStringLiteral("live.results"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    // Its least height is its own (minimumSizeHint), not its content's.
    frame->setSizeConstraint(QLayout::SetNoConstraint);
    // Both nested builders capture the constructor's parameters by reference, so they must run
    // before the constructor returns; storing them for later would leave dangling references.
    auto* container = new MVListContainer([&](QBoxLayout* stack) {
        auto* header = new MVTableHeader([&](QBoxLayout* cells) {
            path_ = new ResultSortHeader(sorts, mvcore::ResultTable::analysis,
                                         mvcore::ResultTableColumn::location, localized("Path"), std::nullopt,
                                         false, 12, [] {});
            size_ =
                new ResultSortHeader(sorts, mvcore::ResultTable::analysis, mvcore::ResultTableColumn::size,
                                     localized("Allocated"), std::nullopt, true, 12, [] {});
            // The same fixed width as the allocation cell in cellsOf(), so the title stands over
            // its column.
            size_->setFixedWidth(allocatedColumnWidth);
            cells->addWidget(path_, 1);
            cells->addSpacing(cellSpacing);
            cells->addWidget(size_);
        });
        stack->addWidget(header);
        view_ = new AnalysisResultsView(model_, select, canSelect);
        reserveScrollBarWidth(header, view_);
        stack->addWidget(view_, 1);
    });
    frame->addWidget(container);
    mvAccessibilityContainer(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void AnalysisResultsList::setRows(std::vector<AnalysisResultRow> rows, std::optional<QString> selected) {
    // Read before the update, to compare afterwards. Going from 0 to 3 rows changes
    // compactHeight() and needs a new layout; going from 3 to 5 does not.
    const bool wasEmpty = model_->rows().empty();
    model_->setRows(std::move(rows), std::move(selected));
    // The minimum height follows whether there are rows.
    if (wasEmpty != model_->rows().empty()) updateGeometry();
}

int AnalysisResultsList::compactHeight() const {
    // Without rows just the header's height is asked for.
    if (model_->rows().empty()) return int(MVSize::tableHeader);
    return minimumHeightWithRows;
}

QSize AnalysisResultsList::sizeHint() const {
    return {QWidget::sizeHint().width(), compactHeight()};
}

QSize AnalysisResultsList::minimumSizeHint() const {
    return {0, compactHeight()};
}

// Accessibility ----------------------------------------------------------

namespace {

class ResultRowElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds the item's id and looks its row up on each call, so it never relies on an old row
    // number. The guarded view pointer matters because a client may keep an element after the view
    // is gone; isValid() is then false and the queries return empty or invalid results.
    ResultRowElement(AnalysisResultsView* view, QString id) : view_(view), id_(std::move(id)) {}

    bool isValid() const override { return view_ && row() >= 0; }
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
        if (kind != QAccessible::Name || !isValid()) return {};
        return view_->resultsModel()->index(row()).data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = view_->visualRect(view_->resultsModel()->index(row()));
        // visualRect() is in viewport coordinates, while accessibility expects screen coordinates.
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = true;
        state.focused = view_->focusedRow() == id_;
        state.selected = view_->resultsModel()->selectedID() == id_;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast is needed because the class has two bases: the caller treats the returned void
        // pointer as the action interface, whose address within the object can differ from this.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return isValid() ? view_->rowActions(row()) : QStringList(); }
    QString localizedActionDescription(const QString& action) const override { return action; }
    void doAction(const QString& action) override {
        // Goes through the view, so canSelect_ applies here as it does to mouse and keyboard.
        if (isValid()) view_->performRowAction(row(), action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const QString& id() const { return id_; }

private:
    int row() const { return view_ ? view_->resultsModel()->rowOf(id_) : -1; }

    QPointer<AnalysisResultsView> view_;
    QString id_;
};

// The list: one child element per row, each kept by its item id for as
// long as the row exists.
class ResultsListElement final : public QAccessibleWidget {
public:
    explicit ResultsListElement(AnalysisResultsView* view) : QAccessibleWidget(view, QAccessible::List) {
        reset_ = QObject::connect(view->resultsModel(), &QAbstractItemModel::modelReset, view,
                                  [this] { forgetRows(); });
    }
    ~ResultsListElement() override {
        // The connection's context is the view, which can outlive this element. Left connected,
        // the next reset would call forgetRows() on a destroyed object.
        QObject::disconnect(reset_);
        forgetRows();
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Results");
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return view()->resultsModel()->rowCount(); }
    // Row elements are made on first request and then reused, so a client asking twice for a row
    // gets the same object. The map is mutable because this happens in a const query.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        const QString id = view()->resultsModel()->rows()[std::size_t(index)].id;
        if (const auto found = rows_.constFind(id); found != rows_.constEnd()) {
            return QAccessible::accessibleInterface(*found);
        }
        auto* element = new ResultRowElement(view(), id);
        // Registering hands ownership to QAccessible; only the returned id is kept, and
        // forgetRows() uses it to have the element deleted.
        rows_.insert(id, QAccessible::registerAccessibleInterface(element));
        return element;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // An interface of another type, or null, fails the cast and gives -1.
        const auto* row = dynamic_cast<const ResultRowElement*>(child);
        return row != nullptr ? view()->resultsModel()->rowOf(row->id()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const std::optional<QString> focused = view()->focusedRow();
        return focused ? child(view()->resultsModel()->rowOf(*focused)) : nullptr;
    }

private:
    AnalysisResultsView* view() const { return static_cast<AnalysisResultsView*>(widget()); }
    void forgetRows() {
        // Runs on a model reset and on destruction. Deleting an interface by its id also frees the
        // element, so the map is cleared at once to leave no id of a deleted one.
        for (const QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    QMetaObject::Connection reset_;
    mutable QHash<QString, QAccessible::Id> rows_;
};

QAccessibleInterface* resultsFactory(const QString& className, QObject* object) {
    // Qt offers class names to each installed factory, so every other class must get null for the
    // search to go on. The name has to match the meta-object's, namespace included; renaming or
    // moving the class means changing this text.
    if (className == QLatin1String("mvfeatures::AnalysisResultsView")) {
        if (auto* view = qobject_cast<AnalysisResultsView*>(object)) return new ResultsListElement(view);
    }
    return nullptr;
}

}  // namespace

void installAnalysisResultsAccessibility() {
    // A function-local static is initialised once, so the constructor of each view may call this
    // and the factory is installed on the first call only.
    static const bool installed = [] {
        QAccessible::installFactory(resultsFactory);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace mvfeatures
