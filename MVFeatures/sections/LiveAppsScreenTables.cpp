/*
 * Builds a table from a header and, below it, a scrolling list driven by the keyboard, and
 * describes its rows to assistive technology. The caller creates the rows and hands them over
 * through setRows, with a navigation list for the keyboard, or one at a time through replaceRow;
 * the table lays them out and retires those they replace. One set of column widths, recomputed on
 * resize, sizes header cells and row cells alike, matched by index. A row holds its label, value
 * and actions, and its accessibility element reads them from the row on each request.
 */
#include "MVFeatures/sections/LiveAppsScreenTables.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QVBoxLayout>

#include <mutex>

#include "MVFeatures/kit/TableAccessibility.h"

namespace mvfeatures {

namespace {

// A row reads as one list item with the screen's label and value, selected
// while current, and with the screen's one action; its cells are not
// reached on their own.
class AppsListRowElement : public QAccessibleWidget {
public:
    explicit AppsListRowElement(AppsListRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return row()->reading().label;
        if (kind == QAccessible::Value) return row()->reading().value;
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->isCurrent();
        return state;
    }
    // Replaces the actions a plain widget would offer, so only those the row names are announced.
    QStringList actionNames() const override { return row()->actionNames(); }
    void doAction(const QString& action) override { row()->performAction(action); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    AppsListRow* row() const { return static_cast<AppsListRow*>(widget()); }
};

// Qt asks with the object's own class name first and then with those of its base classes; the name
// check answers only for the first, and null passes the request on.
QAccessibleInterface* appsRowInterface(const QString& className, QObject* object) {
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* row = qobject_cast<AppsListRow*>(object)) return new AppsListRowElement(row);
    return nullptr;
}

void installAppsRowAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Asked before the kit's, which reads rows as containers.
        installTableAccessibility();
        // Qt asks the factory installed last first, so this must follow the kit's installation.
        QAccessible::installFactory(appsRowInterface);
    });
}

QList<QWidget*> appsCellList(const std::vector<QWidget*>& cells) {
    return QList<QWidget*>(cells.begin(), cells.end());
}

}  // namespace

AppsListRow::AppsListRow(bool isCurrent, qreal minHeight, std::function<void()> onSelect, QString navID,
                         const std::vector<QWidget*>& cells, Reading reading, QWidget* parent)
    : D2Row(isCurrent, minHeight, mvdesign::MVAdaptiveStyle::clear(), leading, trailing, 0,
            std::move(onSelect), std::nullopt, std::move(navID), appsCellList(cells), parent),
      cells_(cells),
      reading_(std::move(reading)) {
    installAppsRowAccessibility();
}

void AppsListRow::performAction() {
    if (reading_.action) reading_.action();
}

// An empty actionName means the row has no main action, so an empty request is dropped before it
// could match one. The main action wins over a further one of the same name, and an unknown name
// does nothing.
void AppsListRow::performAction(const QString& name) {
    if (name.isEmpty()) return;
    if (name == reading_.actionName) {
        performAction();
        return;
    }
    for (const auto& [named, action] : reading_.moreActions) {
        if (named != name) continue;
        if (action) action();
        return;
    }
}

QStringList AppsListRow::actionNames() const {
    QStringList names;
    if (!reading_.actionName.isEmpty()) names.append(reading_.actionName);
    for (const auto& more : reading_.moreActions) names.append(more.first);
    return names;
}

AppsTable::AppsTable(std::vector<D2Col> columns, std::vector<QWidget*> headerCells,
                     KeyboardListScroll::Clock now, std::function<void(const QString&)> onMove,
                     std::function<void(const QString&)> onToggle, QWidget* footer, QWidget* parent)
    // Move and open both make a row current.
    : AppsTable(
          std::move(columns), std::move(headerCells), std::move(now),
          Keys{.onMove = onMove, .onToggle = std::move(onToggle), .onOpen = onMove, .onSelectAll = nullptr},
          footer, parent) {}

AppsTable::AppsTable(std::vector<D2Col> columns, std::vector<QWidget*> headerCells,
                     KeyboardListScroll::Clock now, Keys keys, QWidget* footer, QWidget* parent)
    : QWidget(parent), columns_(std::move(columns)) {
    // A null header cell becomes an empty widget one pixel high, so that later cells keep the
    // index of their column.
    for (QWidget*& cell : headerCells) {
        if (cell != nullptr) continue;
        cell = new QWidget;
        cell->setFixedHeight(1);
    }
    headerCells_ = headerCells;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ =
        new D2TableHeader(AppsListRow::leading, AppsListRow::trailing, gap, appsCellList(headerCells_), this);
    stack->addWidget(header_);

    auto* content = new QWidget;
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    if (footer != nullptr) rowsLayout_->addWidget(footer);
    // The stretch takes the spare height, which keeps a short list packed at the top.
    rowsLayout_->addStretch(1);
    list_ = new KeyboardListScroll({}, std::nullopt, std::move(keys.onMove), std::move(keys.onToggle),
                                   std::move(keys.onOpen), std::move(keys.onSelectAll), content,
                                   std::move(now), this);
    // The rows lie on the screen's surface: neither the viewport nor the
    // content (which the scroll area sets to fill) paints the palette's.
    list_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    stack->addWidget(list_, 1);
}

std::vector<qreal> AppsTable::columnWidths(const std::vector<D2Col>& columns, qreal tableWidth) {
    return D2Col::widths(columns, tableWidth - AppsListRow::leading - AppsListRow::trailing, gap);
}

// Every row held so far is scheduled for deletion, so the new list must not contain any of them.
// Rows and navigation are not checked against each other here; the caller keeps them in step.
void AppsTable::setRows(std::vector<AppsListRow*> rows, std::vector<mvcore::ListNavRow> navigation,
                        std::optional<QString> cursor) {
    for (AppsListRow* row : rows_) {
        rowsLayout_->removeWidget(row);
        // Deletion waits for the event loop, so a row can finish an event it is handling; hidden,
        // it doesn't linger on screen outside the layout.
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(rows);
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        sizeCells(rows_[index]->cells());
        // Inserting by index keeps the footer and the stretch last: three rows take places 0 to 2,
        // the footer 3 and the stretch 4.
        rowsLayout_->insertWidget(int(index), rows_[index]);
    }
    list_->setRows(std::move(navigation));
    list_->setCursorID(std::move(cursor));
}

// Swaps one row in place and leaves navigation and cursor as they are. With an index out of range
// nothing happens, and the new row stays with the caller.
void AppsTable::replaceRow(std::size_t index, AppsListRow* row) {
    if (index >= rows_.size()) return;
    AppsListRow* old = rows_[index];
    rowsLayout_->removeWidget(old);
    old->hide();
    old->deleteLater();
    rows_[index] = row;
    sizeCells(row->cells());
    rowsLayout_->insertWidget(int(index), row);
}

void AppsTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidths();
}

void AppsTable::applyWidths() {
    std::vector<qreal> widths = columnWidths(columns_, width());
    // A resize that changes only the height ends here, without touching the cells.
    if (widths == widths_) return;
    widths_ = std::move(widths);
    sizeCells(headerCells_);
    for (AppsListRow* row : rows_) sizeCells(row->cells());
}

void AppsTable::sizeCells(const std::vector<QWidget*>& cells) const {
    // Before the first resize there are no widths yet; rows set by then get theirs from
    // applyWidths.
    if (widths_.empty()) return;
    // Rounding down keeps the cells within the computed widths: 120.7 gives 120, and a negative
    // width gives 0.
    for (std::size_t index = 0; index < cells.size() && index < widths_.size(); ++index)
        cells[index]->setFixedWidth(qMax(0, qFloor(widths_[index])));
}

}  // namespace mvfeatures
