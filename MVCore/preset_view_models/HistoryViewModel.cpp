/*
 * Turns recorded operations into display text, icons and flags: one row model for each entry in
 * the requested order, and a detail model for the current entry. The constructor settles the
 * current id first, builds the rows from the sorted entries, then looks the same id up in the
 * unsorted ones for the detail. Rows and detail both translate the outcome through
 * HistoryStatusModel, so the two show one operation alike. The entries are only read.
 */
#include "MVCore/preset_view_models/HistoryViewModel.h"

#include <utility>

#include "MVCore/foundation/MVFormat.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

// Named inside the anonymous namespace: the view models share a unity build
// unit, and their helpers carry the same names.
namespace {
namespace preset_history_view {

// The current mark comes from comparing ids, so an id that matches no entry leaves every row
// unmarked.
HistoryRowModel row(const HistoryEntry& entry, const std::optional<QString>& current) {
    return HistoryRowModel{.id = entry.id,
                           .date = entry.date,
                           .type = entry.type,
                           .icon = entry.icon,
                           .count = entry.scanOnly ? u"-"_s : MVFormat::number(entry.count),
                           .size = entry.scanOnly ? u"-"_s : entry.allocation.text(),
                           .status = HistoryStatusModel(entry.status),
                           .location = entry.where,
                           .isCurrent = current == entry.id};
}

// A permanent deletion that did not complete confirms only part of its
// count.
QString movedSummary(const HistoryEntry& entry) {
    // With a count of 12, a stopped permanent deletion reads "12 confirmed items", while a
    // completed one, or a stopped move to the Trash, reads "12 items".
    const bool partlyConfirmed = entry.permanent && entry.status != HistoryStatus::completed;
    return MVFormat::number(entry.count) + (partlyConfirmed ? u" confirmed items · "_s : u" items · "_s) +
           entry.allocation.text();
}

QString note(const HistoryEntry& entry) {
    // A recorded note wins over the generated sentence, even when it is empty. Without one, three
    // items left undone give "3 items were not processed…", and none give an empty text.
    if (entry.note) return *entry.note;
    if (entry.notDone.empty()) return {};
    return QString::number(entry.notDone.size()) +
           u" items were not processed because you stopped the operation. They are still in place."_s;
}

HistoryDetailModel detail(const HistoryEntry& entry) {
    // The items count as gone once the entry is marked emptied, or after a permanent deletion that
    // completed with a count above zero. A permanent deletion that stopped after five items does
    // not set the flag by itself.
    HistoryDetailModel model{
        .type = entry.type,
        .date = entry.date,
        .status = HistoryStatusModel(entry.status),
        .location = entry.where,
        .note = note(entry),
        .skippedCount = QString::number(entry.skipped.size()),
        .errorCount = QString::number(entry.errors.size()),
        .inTrash = entry.inTrash,
        .gone =
            entry.emptied || (entry.permanent && entry.status == HistoryStatus::completed && entry.count > 0),
        .deletionNotice = entry.deletionNotice()};
    // A scan-only entry has nothing to count, so its summary is the fixed "Nothing" and its size
    // is left out.
    if (entry.scanOnly) {
        model.verb = entry.permanent ? u"Deleted"_s : u"Changed"_s;
        model.moved = u"Nothing"_s;
    } else {
        model.verb = entry.permanent ? u"Deleted"_s : u"Moved to Trash"_s;
        model.moved = movedSummary(entry);
    }
    for (const HistoryLine& line : entry.items) {
        model.items.push_back(HistoryItemModel{.name = line.name, .size = line.allocation.text()});
    }
    // Skipped items go in before errors, the order the model promises. They carry no recovery
    // actions, whereas an error passes on its own.
    for (const HistoryLine& line : entry.skipped) {
        model.issues.push_back(HistoryIssueModel{.name = line.name,
                                                 .reason = line.reason.value_or(QString()),
                                                 .icon = u"skip_next"_s,
                                                 .tone = Tone::secondary,
                                                 .recovery = {}});
    }
    for (const HistoryLine& line : entry.errors) {
        model.issues.push_back(HistoryIssueModel{.name = line.name,
                                                 .reason = line.reason.value_or(QString()),
                                                 .icon = u"error"_s,
                                                 .tone = Tone::danger,
                                                 .recovery = line.recovery});
    }
    return model;
}

}  // namespace preset_history_view
}  // namespace

// Completed with issues and interrupted share an icon and a tone, so only the label tells them
// apart. With no default case, a compiler that checks enum switches can point out a newly added
// status.
HistoryStatusModel::HistoryStatusModel(HistoryStatus status) {
    switch (status) {
        case HistoryStatus::completed:
            label = u"Completed"_s;
            icon = u"check_circle"_s;
            tone = Tone::ok;
            break;
        case HistoryStatus::completedWithIssues:
            label = u"Completed with issues"_s;
            icon = u"error"_s;
            tone = Tone::warn;
            break;
        case HistoryStatus::stopped:
            label = u"Stopped"_s;
            icon = u"pause_circle"_s;
            tone = Tone::warn;
            break;
        case HistoryStatus::cancelled:
            label = u"Cancelled"_s;
            icon = u"cancel"_s;
            tone = Tone::secondary;
            break;
        case HistoryStatus::interrupted:
            label = u"Interrupted"_s;
            icon = u"error"_s;
            tone = Tone::warn;
            break;
    }
}

HistoryViewModel::HistoryViewModel(const std::vector<HistoryEntry>& entries, const HistoryUI& ui,
                                   bool compact, const std::optional<TableSort>& sort) {
    namespace view = preset_history_view;
    // Taken before sorting, so a sort never moves the default current entry.
    std::optional<QString> current = ui.current;
    // The first entry is only the fallback for an absent id. An id that is set but matches nothing
    // is kept as it is.
    if (!current && !entries.empty()) current = entries.front().id;

    for (const HistoryEntry& entry : HistoryEntry::sorted(entries, sort))
        rows.push_back(view::row(entry, current));
    // Stops at the first match. If the id is not among the entries, the detail stays absent
    // although rows exist.
    if (current) {
        for (const HistoryEntry& entry : entries) {
            if (entry.id != *current) continue;
            detail = view::detail(entry);
            break;
        }
    }
    isEmpty = entries.empty();
    isWide = !compact;
    if (!entries.empty()) subtitle = QString::number(entries.size()) + u" operations"_s;
}

HistoryViewModel::HistoryViewModel(const AppState& state, const HistoryUI& ui, bool compact,
                                   const std::optional<TableSort>& sort)
    : HistoryViewModel(state.history, ui, compact, sort) {}

}  // namespace mvcore::preset
