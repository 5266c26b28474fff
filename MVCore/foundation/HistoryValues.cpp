/*
 * Builds history lines and entries from loose arguments and derives what the table and the detail
 * view need from them: size text, deletion warning, sort keys. Both make() functions settle the
 * allocation by the same rule, and later size answers come from that allocation alone. An entry's
 * flags, count and status then decide its deletion notice and which columns have a sort key.
 */
#include "MVCore/foundation/HistoryValues.h"

#include <algorithm>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/Overloaded.h"
#include "MVCore/foundation/SourceDates.h"

namespace mvcore {

namespace {

using namespace Qt::Literals::StringLiterals;

// An explicit allocation wins even over a given size: Unavailable together with a size stays
// Unavailable. A size on its own counts as measured, never as estimated.
AllocationPresentation allocationFrom(const std::optional<AllocationPresentation>& given,
                                      std::optional<ByteSize> size) {
    if (given) return *given;
    if (size) return {AllocationPresentation::Measured{*size}};
    return {AllocationPresentation::Unavailable{}};
}

}  // namespace

// The lambdas spell out their return type because std::visit needs the same one from each
// alternative, and nullopt alone would not give it.
std::optional<ByteSize> AllocationPresentation::size() const {
    return std::visit(
        Overloaded{
            [](const Measured& measured) -> std::optional<ByteSize> { return measured.size; },
            [](const Estimated& estimated) -> std::optional<ByteSize> { return estimated.size; },
            [](const Unavailable&) -> std::optional<ByteSize> { return std::nullopt; },
        },
        value);
}

QString AllocationPresentation::text() const {
    return std::visit(
        Overloaded{
            [](const Measured& measured) { return MVFormat::size(measured.size); },
            [](const Estimated& estimated) { return u"Estimated "_s + MVFormat::size(estimated.size); },
            [](const Unavailable&) { return u"Unavailable"_s; },
        },
        value);
}

// ConfirmedAll and ExplicitlyEmptied share one text; only a subset states its number, with
// separate wording for exactly 1. deletionNotice() creates a subset only for a count of at least
// 1.
QString HistoryDeletionNotice::text() const {
    static const QString allDeleted =
        u"These items were permanently deleted and can\u2019t be restored by Morvane. Use a backup, such as "
        u"Time "
        u"Machine, if you need them."_s;
    if (const auto* subset = std::get_if<ConfirmedSubset>(&value)) {
        if (subset->count == 1) {
            return u"1 item is confirmed permanently deleted and can\u2019t be restored by Morvane. Use a "
                   u"backup, "
                   u"such as Time Machine, if you need this item."_s;
        }
        return QString::number(subset->count) +
               u" items are confirmed permanently deleted and can\u2019t be restored by Morvane. Use a "
               u"backup, "
               u"such as Time Machine, if you need these items."_s;
    }
    return allDeleted;
}

HistoryLine HistoryLine::make(Arguments arguments) {
    return HistoryLine{
        .name = std::move(arguments.name),
        .allocation = allocationFrom(arguments.allocation, arguments.size),
        .reason = std::move(arguments.reason),
        .path = std::move(arguments.path),
        .recovery = std::move(arguments.recovery),
    };
}

HistoryEntry HistoryEntry::make(Arguments arguments) {
    // Worked out before the initializer below moves arguments.date away. An explicit sort date
    // takes precedence over the one parsed from the display text.
    const std::optional<Date> sortDate =
        arguments.sortDate ? arguments.sortDate : DemoSourceDate::parse(arguments.date);
    // Designated initializers must follow the declaration order in the header, so a field added or
    // moved there has to take the same place here. freedNow starts absent because Arguments has no
    // counterpart for it.
    return HistoryEntry{
        .sortDate = sortDate,
        .id = std::move(arguments.id),
        .date = std::move(arguments.date),
        .type = std::move(arguments.type),
        .icon = std::move(arguments.icon),
        .count = arguments.count,
        .allocation = allocationFrom(arguments.allocation, arguments.size),
        .status = arguments.status,
        .where = std::move(arguments.where),
        .note = std::move(arguments.note),
        .permanent = arguments.permanent,
        .emptied = arguments.emptied,
        .scanOnly = arguments.scanOnly,
        .inTrash = arguments.inTrash,
        .items = std::move(arguments.items),
        .skipped = std::move(arguments.skipped),
        .errors = std::move(arguments.errors),
        .unconfirmed = std::move(arguments.unconfirmed),
        .notDone = std::move(arguments.notDone),
        .total = arguments.total,
        .freedNow = std::nullopt,
    };
}

// An emptied Trash takes precedence over the permanent flag and needs no count. Otherwise a
// permanent entry with count 3 gives ConfirmedAll when completed and ConfirmedSubset with 3 for
// any other status, as some items may remain. A permanent entry with count 0 gives no notice.
std::optional<HistoryDeletionNotice> HistoryEntry::deletionNotice() const {
    if (emptied) return HistoryDeletionNotice{HistoryDeletionNotice::ExplicitlyEmptied{}};
    if (permanent && count >= 1) {
        if (status == HistoryStatus::completed)
            return HistoryDeletionNotice{HistoryDeletionNotice::ConfirmedAll{}};
        return HistoryDeletionNotice{HistoryDeletionNotice::ConfirmedSubset{count}};
    }
    return std::nullopt;
}

// Returning no value differs from returning zero: an unknown size, a missing date, or the size and
// count of a scan-only entry have no key at all.
std::optional<TableSortValue> HistoryEntry::sortValue(const HistoryEntry& entry, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::size: {
            const auto bytes = entry.allocation.size();
            if (!bytes || entry.scanOnly) return std::nullopt;
            return bytes->bytes;
        }
        case ResultTableColumn::location: return entry.where;
        case ResultTableColumn::date:
            if (!entry.sortDate) return std::nullopt;
            return *entry.sortDate;
        case ResultTableColumn::operation: return entry.type;
        case ResultTableColumn::count:
            if (entry.scanOnly) return std::nullopt;
            // A negative count is raised to 0 before the cast; -2 would otherwise become a huge
            // unsigned number and sort as the largest.
            return static_cast<std::uint64_t>(std::max<std::int64_t>(entry.count, 0));
        // The key is the displayed text, such as "Completed", not the position in the enum, so
        // rewording a status can change the order.
        case ResultTableColumn::result: return QString(rawValue(entry.status));
        default: return std::nullopt;
    }
}

// Takes the list by value, so a caller that passes a copy keeps its own order.
std::vector<HistoryEntry> HistoryEntry::sorted(std::vector<HistoryEntry> entries,
                                               const std::optional<TableSort>& sort) {
    return TableOrdering::sort<HistoryEntry>(
        std::move(entries), sort, [](const HistoryEntry& entry) { return entry.id; },
        &HistoryEntry::sortValue);
}

}  // namespace mvcore
