#include "MVFeatures/kit/ReadingOrder.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <tuple>
#include <utility>

namespace mvfeatures {

namespace {

// The widgets a layout places, in the order it reads them: a grid or a
// form by row and then by column, any other layout in its own order (a box
// or a flow places its items in that order), nested layouts in their turn.
void appendLaidOut(const QLayout* layout, std::vector<QWidget*>& widgets) {
    struct Placed {
        int row;
        int column;
        int index;
        QLayoutItem* item;
    };
    std::vector<Placed> items;
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (item == nullptr) continue;
        int row = 0;
        int column = 0;
        if (const auto* grid = qobject_cast<const QGridLayout*>(layout)) {
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        } else if (const auto* form = qobject_cast<const QFormLayout*>(layout)) {
            QFormLayout::ItemRole role{};
            form->getItemPosition(index, &row, &role);
            column = role == QFormLayout::FieldRole ? 1 : 0;
        }
        items.push_back({row, column, index, item});
    }
    std::stable_sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.row, a.column, a.index) < std::tie(b.row, b.column, b.index);
    });
    for (const Placed& placed : items) {
        if (QWidget* widget = placed.item->widget()) {
            widgets.push_back(widget);
        } else if (const QLayout* nested = placed.item->layout()) {
            appendLaidOut(nested, widgets);
        }
    }
}

// Where a widget that no layout places stands in the chain: a container that
// takes no focus itself (a canvas of tiles) stands where its first control
// does. Only the controls are ever moved in the chain, so the container's own
// place there falls behind the controls moved before it (a button below the
// canvas, ordered after its tiles, would otherwise be read first).
int chainPosition(const QWidget* widget, const QHash<const QWidget*, int>& chained) {
    const int own = chained.value(widget, -1);
    if (widget->focusPolicy() != Qt::NoFocus) return own;
    int first = -1;
    for (const QWidget* inside : widget->findChildren<QWidget*>()) {
        if (inside->focusPolicy() == Qt::NoFocus || inside->isWindow()) continue;
        const int position = chained.value(inside, -1);
        if (position >= 0 && (first < 0 || position < first)) first = position;
    }
    return first >= 0 ? first : own;
}

void appendInReadingOrder(QWidget* widget, const QHash<const QWidget*, int>& chained,
                          std::vector<QWidget*>& order) {
    if (widget->focusPolicy() != Qt::NoFocus) order.push_back(widget);
    std::vector<QWidget*> children;
    if (const QLayout* layout = widget->layout()) appendLaidOut(layout, children);
    const auto laidOut = children.size();
    const QSet<const QWidget*> placed(children.begin(), children.end());
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child == nullptr || child->isWindow() || placed.contains(child)) continue;
        children.push_back(child);
    }
    // What no layout places keeps the order the chain gives it.
    std::vector<std::pair<int, QWidget*>> unplaced;
    for (auto child = children.begin() + std::ptrdiff_t(laidOut); child != children.end(); ++child)
        unplaced.emplace_back(chainPosition(*child, chained), *child);
    std::stable_sort(unplaced.begin(), unplaced.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t index = 0; index < unplaced.size(); ++index)
        children[laidOut + index] = unplaced[index].second;
    for (QWidget* child : children) {
        // A layout may hold a widget of another parent only while it moves.
        if (child->parentWidget() == widget) appendInReadingOrder(child, chained, order);
    }
}

}  // namespace

std::vector<QWidget*> mvReadingOrder(std::initializer_list<QWidget*> parts) {
    std::vector<QWidget*> order;
    // Where each widget stands in its window's chain now.
    QHash<const QWidget*, int> chained;
    QSet<const QWidget*> windows;
    for (QWidget* part : parts) {
        if (part == nullptr || windows.contains(part->window())) continue;
        QWidget* window = part->window();
        windows.insert(window);
        int position = 0;
        for (QWidget* each = window->nextInFocusChain(); each != nullptr && each != window;
             each = each->nextInFocusChain()) {
            chained.insert(each, position++);
        }
    }
    for (QWidget* part : parts) {
        if (part != nullptr) appendInReadingOrder(part, chained, order);
    }
    return order;
}

}  // namespace mvfeatures
