// Entries of the history screen's tests, built as the store would hand
// them over.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "MVCore/foundation/HistoryValues.h"

namespace mvfeatures::testing {

using mvcore::AllocationPresentation;
using mvcore::ByteSize;
using mvcore::HistoryEntry;
using mvcore::HistoryLine;
using mvcore::HistoryStatus;
using mvcore::RecoveryAction;

// Builds history entries for tests without a store. `line` makes one row with defaults of 1,000
// bytes, no reason and no recovery actions, so a caller names just what differs. `cleanup` and
// `deletionWithIssues` gather such rows into a whole entry, whose count and size are written out
// by hand and have to agree with the rows.
inline HistoryLine line(const QString& name, std::optional<QString> reason = std::nullopt,
                        std::vector<RecoveryAction> recovery = {}, std::uint64_t bytes = 1'000) {
    return HistoryLine::make({.name = name,
                              .size = ByteSize{bytes},
                              .reason = std::move(reason),
                              .recovery = std::move(recovery)});
}

// A completed cleanup of `count` items of 1,000 bytes each, moved to the
// Trash.
inline HistoryEntry cleanup(const QString& id, const QString& date, std::int64_t count = 1) {
    // Rows are numbered from 0: a count of 3 gives Caches 0, Caches 1 and Caches 2, and a count of
    // 0 gives no rows.
    std::vector<HistoryLine> items;
    for (std::int64_t index = 0; index < count; ++index)
        items.push_back(line(QStringLiteral("Caches %1").arg(index)));
    // The size repeats the default of `line`: a count of 3 gives 3,000 bytes, the sum of its rows.
    // Changing that default means changing the factor here too.
    return HistoryEntry::make({.id = id,
                               .date = date,
                               .type = QStringLiteral("Cleanup"),
                               .icon = QStringLiteral("cleaning_services"),
                               .count = count,
                               .size = ByteSize{std::uint64_t(count) * 1'000},
                               .status = HistoryStatus::completed,
                               .where = QStringLiteral("In the Trash"),
                               .inTrash = true,
                               .items = std::move(items)});
}

// A permanent deletion that completed with issues: two deleted, one failed
// and one skipped, one unconfirmed.
inline HistoryEntry deletionWithIssues(const QString& id) {
    // Count and size cover the deleted rows alone: 2,000,000 + 500,000 = 2,500,000 bytes for 2
    // items. The skipped, failed and unconfirmed rows keep the default 1,000 bytes, which the
    // total leaves out.
    return HistoryEntry::make(
        {.id = id,
         .date = QStringLiteral("Mar 3, 2026 at 09:12"),
         .type = QStringLiteral("Empty Trash"),
         .icon = QStringLiteral("delete_forever"),
         .count = 2,
         .size = ByteSize{2'500'000},
         .status = HistoryStatus::completedWithIssues,
         .where = QStringLiteral("Deleted"),
         .permanent = true,
         .items = {line(QStringLiteral("old-build.zip"), std::nullopt, {}, 2'000'000),
                   line(QStringLiteral("notes.txt"), std::nullopt, {}, 500'000)},
         .skipped = {line(QStringLiteral("locked.db"), QStringLiteral("In use"))},
         .errors = {line(
             QStringLiteral("Secret.app"), QStringLiteral("Permission denied"),
             {RecoveryAction{RecoveryAction::ShowInFinder{}}, RecoveryAction{RecoveryAction::TryAgain{}}})},
         .unconfirmed = {line(QStringLiteral("video.mov"))}});
}

}  // namespace mvfeatures::testing
