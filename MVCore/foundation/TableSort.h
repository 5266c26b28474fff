// The shared sorting of every result table: which tables and columns can be
// sorted, the user's choice of column and direction, the sort key of one
// cell, and the one ordering that every table applies. Text keys compare
// case-, accent- and number-aware, rows without a key go last in both
// directions, and equal keys keep a stable order by row id.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/RawValues.h"

namespace mvcore {

enum class ResultTable : std::uint8_t {
    apps,
    leftovers,
    large,
    cleanup,
    developer,
    duplicateCopies,
    analysis,
    history,
    oldFiles,
};

template <>
struct RawValueTable<ResultTable> {
    static constexpr RawValueCase<ResultTable> cases[] = {
        {ResultTable::apps, "apps"},           {ResultTable::leftovers, "leftovers"},
        {ResultTable::large, "large"},         {ResultTable::cleanup, "cleanup"},
        {ResultTable::developer, "developer"}, {ResultTable::duplicateCopies, "duplicateCopies"},
        {ResultTable::analysis, "analysis"},   {ResultTable::history, "history"},
        {ResultTable::oldFiles, "oldFiles"},
    };
};

enum class ResultTableColumn : std::uint8_t {
    name,
    size,
    status,
    location,
    app,
    match,
    kind,
    modified,
    opened,
    installed,
    created,
    date,
    operation,
    count,
    result,
    percent,
};

template <>
struct RawValueTable<ResultTableColumn> {
    static constexpr RawValueCase<ResultTableColumn> cases[] = {
        {ResultTableColumn::name, "name"},
        {ResultTableColumn::size, "size"},
        {ResultTableColumn::status, "status"},
        {ResultTableColumn::location, "location"},
        {ResultTableColumn::app, "app"},
        {ResultTableColumn::match, "match"},
        {ResultTableColumn::kind, "kind"},
        {ResultTableColumn::modified, "modified"},
        {ResultTableColumn::opened, "opened"},
        {ResultTableColumn::installed, "installed"},
        {ResultTableColumn::created, "created"},
        {ResultTableColumn::date, "date"},
        {ResultTableColumn::operation, "operation"},
        {ResultTableColumn::count, "count"},
        {ResultTableColumn::result, "result"},
        {ResultTableColumn::percent, "percent"},
    };
};

// Sizes, dates, counts and percentages start with the largest or newest
// first; names and other texts start from A.
bool startsDescending(ResultTableColumn column);

struct TableSort {
    ResultTableColumn column = ResultTableColumn::name;
    bool descending = false;

    // Without a direction the column's own: `startsDescending`.
    explicit TableSort(ResultTableColumn column, std::optional<bool> descending = std::nullopt);

    bool operator==(const TableSort&) const = default;
};

// The sort key of one cell: text, number or date. Within one column of one
// table every key has the same case.
using TableSortValue = std::variant<QString, std::uint64_t, Date>;

namespace TableOrdering {

// A row's key and id, computed once per sort.
struct DecoratedRow {
    std::optional<TableSortValue> key{};
    QString id{};
};

// The positions of the decorated rows in sorted order (a stable sort).
std::vector<std::size_t> sortedOrder(const std::vector<DecoratedRow>& rows, const TableSort& sort);

// The rows in the order of `sort`; unchanged without a sort. `id` and
// `value` run exactly once per row.
template <class Row>
std::vector<Row> sort(std::vector<Row> rows, const std::optional<TableSort>& sort,
                      const std::function<QString(const std::type_identity_t<Row>&)>& id,
                      const std::function<std::optional<TableSortValue>(const std::type_identity_t<Row>&,
                                                                        ResultTableColumn)>& value) {
    if (!sort) return rows;
    std::vector<DecoratedRow> decorated;
    decorated.reserve(rows.size());
    for (const Row& row : rows) decorated.push_back({value(row, sort->column), id(row)});
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (const std::size_t position : sortedOrder(decorated, *sort)) {
        sorted.push_back(std::move(rows[position]));
    }
    return sorted;
}

}  // namespace TableOrdering

}  // namespace mvcore
