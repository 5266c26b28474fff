#include "MVCore/foundation/TableSort.h"

#include <algorithm>
#include <numeric>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/foundation/TextComparison.h"

namespace mvcore {

namespace {

// A key ready for comparison: texts are folded once, when the row is
// decorated, not at every comparison.
using ComparableKey = std::variant<std::u32string, std::uint64_t, Date>;

struct ComparableRow {
    std::optional<ComparableKey> key;
    std::u32string id;
};

ComparableKey comparable(const TableSortValue& value) {
    return std::visit(Overloaded{
                          [](const QString& text) -> ComparableKey { return TextComparison::fold(text); },
                          [](std::uint64_t number) -> ComparableKey { return number; },
                          [](Date date) -> ComparableKey { return date; },
                      },
                      value);
}

// <0, 0 or >0. Keys of different cases never meet in one column; should they,
// the case order keeps the comparison a strict weak ordering.
int compareKeys(const ComparableKey& a, const ComparableKey& b) {
    if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
    if (const auto* text = std::get_if<std::u32string>(&a)) {
        return TextComparison::compareFolded(*text, std::get<std::u32string>(b));
    }
    if (const auto* number = std::get_if<std::uint64_t>(&a)) {
        const std::uint64_t other = std::get<std::uint64_t>(b);
        return *number < other ? -1 : *number > other ? 1 : 0;
    }
    const Date date = std::get<Date>(a);
    const Date other = std::get<Date>(b);
    return date < other ? -1 : date > other ? 1 : 0;
}

}  // namespace

bool startsDescending(ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::size:
        case ResultTableColumn::modified:
        case ResultTableColumn::opened:
        case ResultTableColumn::installed:
        case ResultTableColumn::created:
        case ResultTableColumn::date:
        case ResultTableColumn::count:
        case ResultTableColumn::percent: return true;
        case ResultTableColumn::name:
        case ResultTableColumn::status:
        case ResultTableColumn::location:
        case ResultTableColumn::app:
        case ResultTableColumn::match:
        case ResultTableColumn::kind:
        case ResultTableColumn::operation:
        case ResultTableColumn::result: return false;
    }
    return false;
}

TableSort::TableSort(ResultTableColumn column, std::optional<bool> descending)
    : column(column), descending(descending.value_or(startsDescending(column))) {}

namespace TableOrdering {

std::vector<std::size_t> sortedOrder(const std::vector<DecoratedRow>& rows, const TableSort& sort) {
    std::vector<ComparableRow> comparableRows;
    comparableRows.reserve(rows.size());
    for (const DecoratedRow& row : rows) {
        comparableRows.push_back({row.key ? std::optional(comparable(*row.key)) : std::nullopt,
                                  TextComparison::orderedScalars(row.id)});
    }

    const auto before = [&](std::size_t left, std::size_t right) {
        const ComparableRow& a = comparableRows[left];
        const ComparableRow& b = comparableRows[right];
        // Rows without a key come after every row with one, in both
        // directions; among themselves, and between equal keys, the ids
        // decide in ascending order.
        if (a.key && !b.key) return true;
        if (!a.key && b.key) return false;
        if (a.key) {
            const int order = compareKeys(*a.key, *b.key);
            if (order != 0) return sort.descending ? order > 0 : order < 0;
        }
        return a.id < b.id;
    };

    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), before);
    return order;
}

}  // namespace TableOrdering

}  // namespace mvcore
