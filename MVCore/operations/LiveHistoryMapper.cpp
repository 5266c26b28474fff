/*
 * Turns journal operations into the values the history shows, without changing state outside the
 * call. entries() sends the operations through entry(), whose single pass over the items files
 * them by result into the moved, skipped, error or unconfirmed list and keeps tallies; a cancelled
 * item is only counted. The tallies then become the where text and the note, so both are built
 * after the loop. Permanent deletes get their where text from deletionText(), which walks the
 * items a second time, while other kinds use whereText() on the tallies.
 */
#include "MVCore/operations/LiveHistoryMapper.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/operations/UninstallRecovery.h"

namespace mvcore::LiveHistoryMapper {

namespace {

using namespace mvengine;

// The item of an uninstall that is the application itself.
constexpr const char* bundleItemId = "bundle";

// The visitor has one lambda per alternative and no catch-all, so a new kind of amount stops the
// build here instead of being shown as unavailable. Used both for single items and for the
// operation's moved total.
AllocationPresentation presentation(const AllocationAmount& amount) {
    return std::visit(
        Overloaded{
            [](const AllocationAmountMeasured& measured) {
                return AllocationPresentation{AllocationPresentation::Measured{ByteSize{measured.bytes}}};
            },
            [](const AllocationAmountEstimated& estimated) {
                return AllocationPresentation{AllocationPresentation::Estimated{ByteSize{estimated.bytes}}};
            },
            [](const AllocationAmountUnavailable&) { return AllocationPresentation{}; },
        },
        amount);
}

// Saturates where the clock's range ends (the year 2262 in nanoseconds).
Date dateOf(std::uint64_t epochSeconds) {
    // The cast truncates toward zero, so this is the last whole second that converts back without
    // overflow: 9,223,372,036 with 64-bit nanoseconds.
    constexpr auto latest = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count();
    // The clamp runs on unsigned values, before the cast to signed. The other way round, an input
    // of 2^64 - 1 would turn into -1 and pass as a date just before 1970; this way it becomes
    // `latest`.
    const auto seconds = static_cast<std::int64_t>(std::min<std::uint64_t>(epochSeconds, latest));
    return Date{std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds))};
}

// There is no default label, so a compiler that checks switches can point out a reason added
// without a text. A value outside the enum ends in the empty string after the switch.
QString skipText(SkipReason reason) {
    switch (reason) {
        case SkipReason::UserExcluded: return QStringLiteral("Excluded by you");
        case SkipReason::RuleNoLongerMatches: return QStringLiteral("No longer matches the cleaning rule");
        case SkipReason::OtherVolume: return QStringLiteral("On another volume");
        case SkipReason::SymlinkInPath: return QStringLiteral("Reached through a symbolic link");
        case SkipReason::TrashUnavailable: return QStringLiteral("Trash is unavailable for this item");
        case SkipReason::JournalUnavailable:
            return QStringLiteral("Not cleaned - the cleanup history could not be saved");
        case SkipReason::BundleNotRemoved:
            return QStringLiteral("Left in place - the app itself was not removed");
        case SkipReason::UninstallBlocked:
            return QStringLiteral("Not removed - the app changed or was opened");
        case SkipReason::ExclusionsNotChecked:
            return QStringLiteral("Not cleaned - your exclusions could not be checked");
    }
    return {};
}

// QString::number ignores the locale and adds no group separators, so 1200 reads "1200".
QString number(std::uint64_t value) {
    return QString::number(value);
}

// The note of an operation a crash cut short, from what the look after the
// crash found of its items.
QString interruptedNote(const std::vector<ReconciledState>& states) {
    const auto count = [&](ReconciledState state) {
        return static_cast<std::uint64_t>(std::count(states.begin(), states.end(), state));
    };
    // The fragments are collected first and joined at the end, so a state that does not occur
    // leaves no stray comma. The order of the add() calls below is the order in the sentence.
    QStringList parts;
    const auto add = [&](ReconciledState state, const char* text) {
        const std::uint64_t n = count(state);
        if (n > 0) parts << number(n) + QLatin1String(text);
    };
    // With the states InPlace, Missing, InPlace the note ends in "Items: 2 still in place, 1 no
    // longer at their original location."
    add(ReconciledState::InPlace, " still in place");
    add(ReconciledState::Missing, " no longer at their original location");
    add(ReconciledState::Replaced, " replaced by a different file");
    add(ReconciledState::Unverifiable, " could not be checked");
    const QString lead =
        QStringLiteral("This cleanup was interrupted. Some item outcomes could not be confirmed.");
    // An interrupted operation can have no reconciled state at all, for example when its items are
    // all NotRecorded. The lead sentence then stands alone.
    if (parts.isEmpty()) return lead;
    return lead + QStringLiteral(" Items: ") + parts.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// Cancelled items get no line in entry(), so besides the entry's total this sentence is what
// accounts for them. The singular needs its own text because the verb and the pronoun change too.
QString stoppedNote(std::uint64_t cancelled) {
    if (cancelled == 1) {
        return QStringLiteral(
            "1 item was not processed because you stopped the operation. It is still in place.");
    }
    return number(cancelled) +
           QStringLiteral(
               " items were not processed because you stopped the operation. They are still in place.");
}

// What a permanent delete left: how many items are gone for good, and
// whether some may be partly gone or unknown.
QString deletionText(const HistoryOperation& operation) {
    std::uint64_t deleted = 0;
    bool partial = false;
    // An interrupted operation without items says nothing about what was deleted. Starting as
    // uncertain keeps it from reaching "Nothing was deleted" below.
    bool uncertain = operation.items.empty() && operation.status == HistoryOperationStatus::Interrupted;
    for (const HistoryItem& item : operation.items) {
        // Unlike the visitor in entry(), this one ends in a catch-all: a result not named here
        // neither counts as deleted nor raises doubt. A new result type compiles without a change,
        // so decide by hand whether it belongs in one of the cases.
        std::visit(
            Overloaded{
                [&](const HistoryItemResultDeleted&) { ++deleted; },
                [&](const HistoryItemResultDeleteFailed& failed) { partial = partial || failed.partial; },
                [&](const HistoryItemResultTimedOut&) { uncertain = true; },
                [&](const HistoryItemResultNotRecorded&) { uncertain = true; },
                [&](const HistoryItemResultInterrupted&) { uncertain = true; },
                [](const auto&) {},
            },
            item.result);
    }
    const auto total = static_cast<std::uint64_t>(operation.items.size());
    // Stays empty when nothing was deleted; otherwise it ends in a space so that a sentence can
    // follow it directly.
    QString prefix;
    if (deleted == 1) prefix = QStringLiteral("1 item permanently deleted. ");
    if (deleted > 1) prefix = number(deleted) + QStringLiteral(" items permanently deleted. ");
    // Doubt outranks the plain counts, and a partial deletion outranks an unknown outcome. Of 5
    // items with 3 deleted, 1 partly deleted and 1 timed out, the text is "3 items permanently
    // deleted. Some items may have been partially deleted".
    if (partial) return prefix + QStringLiteral("Some items may have been partially deleted");
    if (uncertain) return prefix + QStringLiteral("Deletion outcome unknown");
    // Has to come before the comparison with `total`: for an operation without items both are 0,
    // and the next line would claim "Permanently deleted".
    if (deleted == 0) return QStringLiteral("Nothing was deleted");
    if (deleted == total) return QStringLiteral("Permanently deleted");
    return number(deleted) + QStringLiteral(" of ") + number(total) +
           QStringLiteral(" items permanently deleted");
}

// Where the moved items of a cleanup or uninstall are now.
QString whereText(std::uint64_t moved, std::uint64_t inTrash, std::uint64_t gone, std::uint64_t unknown,
                  bool anyUnconfirmed) {
    // The two checks for zero come first because the equalities below also hold at zero: with
    // nothing moved, `inTrash == moved` would say "In the Trash".
    if (moved == 0 && anyUnconfirmed) return QStringLiteral("Outcome unknown");
    if (moved == 0) return QStringLiteral("Nothing was moved");
    if (inTrash == moved) return QStringLiteral("In the Trash");
    if (gone == moved) return QStringLiteral("No longer in the Trash");
    if (unknown == moved) return QStringLiteral("Could not be checked");
    // The case of all items gone is already answered above, so this one is for moved items whose
    // whereNow none of the three counters took up.
    if (inTrash == 0 && unknown == 0) return QStringLiteral("No longer in the Trash");
    // Covers a mix of gone and unknown items. With 2 gone and 1 unknown, the unknown one might
    // still be in the Trash, so the text does not claim that they have all left it.
    if (inTrash == 0) return QStringLiteral("Could not be checked");
    // The remainder may be gone or unknown; the text does not tell which. 3 moved with 2 found
    // gives "2 of 3 still in the Trash".
    return number(inTrash) + QStringLiteral(" of ") + number(moved) + QStringLiteral(" still in the Trash");
}

// A value outside the enum maps to interrupted, so it is not shown as a success.
// LiveHistoryModel::canClear() does not count interrupted entries as clearable.
HistoryStatus statusOf(HistoryOperationStatus status) {
    switch (status) {
        case HistoryOperationStatus::Completed: return HistoryStatus::completed;
        case HistoryOperationStatus::CompletedWithIssues: return HistoryStatus::completedWithIssues;
        case HistoryOperationStatus::Stopped: return HistoryStatus::stopped;
        case HistoryOperationStatus::Interrupted: return HistoryStatus::interrupted;
    }
    return HistoryStatus::interrupted;
}

}  // namespace

HistoryEntry entry(const HistoryOperation& operation, const HistoryDateFormatter& dates, Date now) {
    HistoryEntry result;
    std::vector<QString> changedNotes;
    std::vector<ReconciledState> reconciled;
    std::uint64_t cancelled = 0;
    std::uint64_t moved = 0;
    std::uint64_t inTrash = 0;
    std::uint64_t gone = 0;
    std::uint64_t unknown = 0;

    for (const HistoryItem& item : operation.items) {
        // The id marks the application only within an uninstall; an item with the same id in
        // another kind of operation is treated as an ordinary one. The flag selects the recovery
        // actions and the permission text.
        const bool isBundle = operation.kind == OperationKind::Uninstall && item.itemId == bundleItemId;
        // Builds the display line of the current item. It captures `item` and `isBundle` by
        // reference, so it must not outlive this turn of the loop.
        const auto line = [&](std::optional<QString> reason) {
            std::vector<RecoveryAction> recovery;
            if (operation.kind == OperationKind::Uninstall) {
                recovery = UninstallRecovery::actions(item.result, isBundle);
            }
            return HistoryLine{.name = QString::fromStdString(item.name),
                               .allocation = presentation(item.allocatedAmount),
                               .reason = std::move(reason),
                               .path = std::nullopt,
                               .recovery = std::move(recovery)};
        };
        // Adds one to `moved` and one line to result.items together, so the two stay equal.
        // Deleted items pass through here as well, which puts them in the entry's count; their
        // Trash tallies go unused, since a permanent delete takes its text from deletionText().
        const auto movedItem = [&] {
            ++moved;
            if (item.whereNow == WhereNow::InTrash) ++inTrash;
            if (item.whereNow == WhereNow::Gone) ++gone;
            if (item.whereNow == WhereNow::Unknown) ++unknown;
            result.items.push_back(line(std::nullopt));
        };
        // Without a catch-all, a new result type fails to compile until someone decides which list
        // it belongs in.
        std::visit(
            Overloaded{
                [&](const HistoryItemResultMoved&) { movedItem(); },
                [&](const HistoryItemResultMovedChanged&) {
                    // Still a moved item in lists and tallies; the warning goes into the entry's
                    // note, because lines of moved items carry no reason.
                    movedItem();
                    changedNotes.push_back(
                        QString::fromStdString(item.name) +
                        QStringLiteral(
                            ": Moved to Trash, but the file changed while cleaning - check it in the Trash"));
                },
                [&](const HistoryItemResultDeleted&) { movedItem(); },
                [&](const HistoryItemResultSkipped& skipped) {
                    result.skipped.push_back(line(skipText(skipped.reason)));
                },
                [&](const HistoryItemResultDeleteFailed& failed) {
                    result.errors.push_back(line(
                        failed.partial
                            ? QStringLiteral("Could not be fully deleted - part of it may already be gone")
                            : QStringLiteral("Could not be deleted")));
                },
                [&](const HistoryItemResultInUse&) {
                    result.errors.push_back(
                        line(QStringLiteral("In use by an app - close it and try again")));
                },
                [&](const HistoryItemResultPermissionDenied&) {
                    // macOS guards app bundles with App Management, a permission separate from
                    // Full Disk Access, so the bundle needs different advice from other files.
                    result.errors.push_back(line(
                        isBundle
                            ? QStringLiteral(
                                  "Permission denied - allow Morvane under App Management in Privacy & "
                                  "Security, or remove the app in Finder")
                            : QStringLiteral("Permission denied - check folder access or Full Disk Access")));
                },
                [&](const HistoryItemResultGone&) {
                    result.errors.push_back(line(QStringLiteral("Already gone")));
                },
                [&](const HistoryItemResultChangedSinceScan&) {
                    result.errors.push_back(line(QStringLiteral("Changed since the scan - scan again")));
                },
                [&](const HistoryItemResultProtected&) {
                    result.errors.push_back(line(QStringLiteral("Protected - never offered for cleaning")));
                },
                [&](const HistoryItemResultCancelled&) { ++cancelled; },
                [&](const HistoryItemResultTimedOut&) {
                    // Filed as unconfirmed rather than as an error, since the move may have
                    // happened without an answer. A filled unconfirmed list also turns the where
                    // text into "Outcome unknown" when nothing is known to have moved.
                    result.unconfirmed.push_back(line(
                        QStringLiteral("No answer from the disk - check the Trash before trying again")));
                },
                [&](const HistoryItemResultInterrupted& interrupted) {
                    reconciled.push_back(interrupted.state);
                    result.unconfirmed.push_back(line(QStringLiteral("Outcome unknown")));
                },
                [&](const HistoryItemResultNotRecorded&) {
                    // No reconciled state comes with this result, so the item gets a line but is
                    // missing from the counts in interruptedNote().
                    result.unconfirmed.push_back(line(QStringLiteral("Outcome unknown")));
                },
            },
            item.result);
    }

    const bool permanent = operation.kind == OperationKind::PermanentDelete;
    result.sortDate = dateOf(operation.startedSecs);
    result.id = QString::fromStdString(operation.operationId);
    // The label is made from the raw seconds; only sortDate goes through the clamp in dateOf().
    result.date = dates.label(operation.startedSecs, now);
    switch (operation.kind) {
        case OperationKind::Cleanup:
            result.type = QStringLiteral("Cleanup");
            result.icon = QStringLiteral("cleaning_services");
            break;
        case OperationKind::Uninstall:
            result.type = QStringLiteral("Uninstall");
            result.icon = QStringLiteral("apps");
            break;
        case OperationKind::PermanentDelete:
            result.type = QStringLiteral("Permanent delete");
            result.icon = QStringLiteral("delete_forever");
            break;
    }
    // Counts moved or deleted items only, while `total` below takes in all of them. 10 items with
    // 6 moved, 2 skipped, 1 failed and 1 cancelled give a count of 6 and a total of 10.
    result.count = static_cast<std::int64_t>(result.items.size());
    result.allocation = presentation(operation.movedAllocation);
    result.status = statusOf(operation.status);
    result.where = permanent ? deletionText(operation)
                             : whereText(moved, inTrash, gone, unknown, !result.unconfirmed.empty());

    std::optional<QString> note;
    if (operation.status == HistoryOperationStatus::Stopped) note = stoppedNote(cancelled);
    if (operation.status == HistoryOperationStatus::Interrupted) note = interruptedNote(reconciled);
    // The sentence about the status comes first, then one per changed file, separated by spaces. A
    // completed operation can therefore have a note too, made of the changed files alone.
    if (!changedNotes.empty()) {
        QStringList parts;
        if (note) parts << *note;
        for (const QString& changed : changedNotes) parts << changed;
        note = parts.join(QLatin1Char(' '));
    }
    result.note = std::move(note);
    result.permanent = permanent;
    // One item found in the Trash is enough. The check on `permanent` is needed because deleted
    // items run through the same tallies.
    result.inTrash = !permanent && inTrash > 0;
    result.total = static_cast<std::int64_t>(operation.items.size());
    return result;
}

// All entries get the same `now`, so the date labels within one list agree with each other.
std::vector<HistoryEntry> entries(const std::vector<HistoryOperation>& operations,
                                  const HistoryDateFormatter& dates, Date now) {
    std::vector<HistoryEntry> result;
    result.reserve(operations.size());
    for (const HistoryOperation& operation : operations) result.push_back(entry(operation, dates, now));
    return result;
}

}  // namespace mvcore::LiveHistoryMapper
