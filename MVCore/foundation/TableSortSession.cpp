/*
 * Remembers one sort per table and group in an ordered map and works out the next one when a
 * column is activated. A table that was never activated has no entry, and `sort` then returns
 * nothing.
 */
#include "MVCore/foundation/TableSortSession.h"

#include <tuple>

namespace mvcore {

// Compares the table first, then the group; an absent group orders before any present one.
bool TableSortSession::Key::operator<(const Key& other) const {
    return std::tie(table, group) < std::tie(other.table, other.group);
}

TableSortSession::TableSortSession(QObject* parent)
    : QObject(parent), descriptors_({}, [this] { emit changed(); }) {}

std::optional<TableSort> TableSortSession::sort(ResultTable table,
                                                const std::optional<QString>& group) const {
    const auto found = descriptors_->find(Key{table, group});
    if (found == descriptors_->end()) return std::nullopt;
    return found->second;
}

void TableSortSession::activate(ResultTableColumn column, ResultTable table,
                                const std::optional<QString>& group) {
    auto descriptors = descriptors_.get();
    const Key key{table, group};
    const auto current = descriptors.find(key);
    // Only the latest column is kept: size starts descending, a second activation makes it
    // ascending, and after a switch to name, size starts descending again.
    const TableSort next = current != descriptors.end() && current->second.column == column
                               ? TableSort(column, !current->second.descending)
                               : TableSort(column);
    descriptors.insert_or_assign(key, next);
    descriptors_.set(std::move(descriptors));
}

}  // namespace mvcore
