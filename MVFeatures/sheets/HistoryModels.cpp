/*
 * Turns one recorded operation into the texts, icons and colours that the table and the detail
 * panel show as they are. Both constructors take the status look from the same function, so a row
 * and its details agree. The detail model also chooses its wording by whether the entry was
 * permanent, scan-only or completed, and gathers skipped and failed lines into one list.
 */
#include "MVFeatures/sheets/HistoryModels.h"

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/RawValues.h"

namespace mvfeatures {

using mvcore::HistoryEntry;
using mvcore::HistoryLine;
using mvcore::HistoryStatus;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;

namespace historymodels {

const QString scanOnlyCell = QStringLiteral("-");
const QString itemsJoiner = QStringLiteral(" items \u00B7 ");
const QString confirmedItemsJoiner = QStringLiteral(" confirmed items \u00B7 ");

// Gives one issue for each line, in the same order. A missing reason becomes an empty text, unlike
// the unconfirmed items below, which get a standard wording.
std::vector<HistoryDetailModel::Issue> issuesOf(const std::vector<HistoryLine>& lines, MVIcon icon,
                                                MVColorToken color) {
    std::vector<HistoryDetailModel::Issue> issues;
    issues.reserve(lines.size());
    for (const HistoryLine& line : lines) {
        issues.push_back({line.name, line.reason.value_or(QString()), icon, color, line.recovery});
    }
    return issues;
}

}  // namespace historymodels

using namespace historymodels;

HistoryStatusLook HistoryStatusLook::of(HistoryStatus status) {
    const QString text = QString(mvcore::rawValue(status));
    switch (status) {
        case HistoryStatus::completed: return {text, MVIcon::check_circle, MVColorToken::ok};
        case HistoryStatus::completedWithIssues: return {text, MVIcon::error, MVColorToken::warn};
        case HistoryStatus::stopped: return {text, MVIcon::pause_circle, MVColorToken::warn};
        case HistoryStatus::cancelled: return {text, MVIcon::cancel, MVColorToken::text2};
        case HistoryStatus::interrupted: return {text, MVIcon::error, MVColorToken::warn};
    }
    // Reached only by a value that is none of the enumerators above; it gets the warning look.
    return {text, MVIcon::error, MVColorToken::warn};
}

// A scan-only entry shows a dash for both count and size, rather than a zero that could read as a
// result.
HistoryRowModel::HistoryRowModel(const HistoryEntry& entry)
    : id(entry.id),
      date(entry.date),
      type(entry.type),
      icon(mvdesign::iconFromRawValue(entry.icon.toStdString())),
      count(entry.scanOnly ? scanOnlyCell : mvcore::MVFormat::number(entry.count)),
      size(entry.scanOnly ? scanOnlyCell : entry.allocation.text()),
      whereNow(entry.where) {
    const HistoryStatusLook look = HistoryStatusLook::of(entry.status);
    status = look.text;
    statusIcon = look.icon;
    statusColor = look.color;
}

HistoryDetailModel::HistoryDetailModel(const HistoryEntry& entry)
    : type(entry.type),
      date(entry.date),
      skippedCount(QString::number(entry.skipped.size())),
      errorsCount(QString::number(entry.errors.size())),
      whereNow(entry.where),
      inTrash(entry.inTrash),
      deletionNotice(entry.deletionNotice()) {
    const HistoryStatusLook look = HistoryStatusLook::of(entry.status);
    status = look.text;
    statusIcon = look.icon;
    statusColor = look.color;

    // The flags are tried in order, so permanent decides before scanOnly.
    verb = entry.permanent  ? QStringLiteral("Deleted")
           : entry.scanOnly ? QStringLiteral("Changed")
                            : QStringLiteral("Moved to Trash");
    if (entry.scanOnly) {
        moved = QStringLiteral("Nothing");
    } else {
        // Until a permanent deletion completes, only the confirmed items
        // are known to be gone.
        const bool confirmedOnly = entry.permanent && entry.status != HistoryStatus::completed;
        // With a count of 3 this begins “3 items · ”, or “3 confirmed items · ” for a permanent
        // deletion that was stopped; the size follows.
        moved = mvcore::MVFormat::number(entry.count) + (confirmedOnly ? confirmedItemsJoiner : itemsJoiner) +
                entry.allocation.text();
    }
    errorsLabel = entry.permanent ? QStringLiteral("Deletion issues") : QStringLiteral("Not moved");
    issuesHeading =
        entry.permanent ? QStringLiteral("DELETION ISSUES") : QStringLiteral("SKIPPED AND NOT MOVED");

    for (const HistoryLine& line : entry.unconfirmed) {
        unconfirmed.push_back({line.name,
                               line.reason.value_or(QStringLiteral("Outcome unknown")),
                               MVIcon::error,
                               MVColorToken::warn,
                               {}});
    }
    // The entry's own note wins, and an empty one counts as missing. Failing that, four items not
    // done give “4 items were not processed…”. With neither, `note` stays unset and the panel
    // shows none.
    if (entry.note && !entry.note->isEmpty()) {
        note = entry.note;
    } else if (!entry.notDone.empty()) {
        note = QString::number(entry.notDone.size()) +
               QStringLiteral(
                   " items were not processed because you stopped the operation. They are still in place.");
    }
    for (const HistoryLine& line : entry.items) items.push_back({line.name, line.allocation.text()});
    issues = issuesOf(entry.skipped, MVIcon::skip_next, MVColorToken::text2);
    // The temporary list lives until the loop ends, so its elements can be moved out.
    for (Issue& failed : issuesOf(entry.errors, MVIcon::error, MVColorToken::danger))
        issues.push_back(std::move(failed));
    // A completed permanent deletion counts only if it removed something: with a count of 0,
    // `gone` stays false unless the entry was emptied.
    gone = entry.emptied || (entry.permanent && entry.status == HistoryStatus::completed && entry.count > 0);
}

}  // namespace mvfeatures
