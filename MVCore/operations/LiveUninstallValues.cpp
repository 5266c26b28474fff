/*
 * Turns an uninstall plan into display rows and byte totals, and a finished result into a title
 * and a summary sentence. Everything is computed on demand from the plan or the result, and
 * nothing is cached or changed. The result side rests on two tests of an item's outcome, moved and
 * timed out, which split the items into moved, unconfirmed and not moved. The title and the
 * summary are then chosen from those groups, with unknown outcomes taking precedence over plain
 * failures.
 */
#include "MVCore/operations/LiveUninstallValues.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/Overloaded.h"

namespace mvcore {

namespace {

// The last component of a path read as a file path: trailing separators do
// not count, and a path of separators only is the root "/".
QString uninstallRowName(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/')) --end;
    if (end == 0) return path.isEmpty() ? QString() : QStringLiteral("/");
    // The search starts at the last kept character, so trailing separators are not found again.
    // For "/Users/a/Foo/" `end` is 12 and `start` is 9, giving "Foo". Without a separator
    // lastIndexOf returns -1, so `start` is 0 and the whole text is kept.
    const qsizetype start = path.lastIndexOf(QLatin1Char('/'), end - 1) + 1;
    return path.mid(start, end - start);
}

std::uint64_t addUninstallBytes(std::uint64_t sum, std::uint64_t bytes) {
    // The room left is computed before adding, because an unsigned sum would wrap to a small
    // number. With 10 bytes of room, adding 11 gives the maximum, while adding 10 still gives the
    // exact sum.
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - sum;
    return bytes > room ? std::numeric_limits<std::uint64_t>::max() : sum + bytes;
}

bool isBundleItem(const mvengine::ItemResult& item) {
    return item.itemId == JournalIds::bundle;
}

bool movementTimedOut(const mvengine::ItemOutcome& outcome) {
    return std::holds_alternative<mvengine::ItemOutcomeTimedOut>(outcome);
}

QString uninstallItemCount(std::uint64_t count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

}  // namespace

std::vector<LiveUninstallRow> LiveUninstallPlan::rows() const {
    std::vector<LiveUninstallRow> rows;
    rows.reserve(plan.related.size() + 1);
    rows.push_back(LiveUninstallRow{.id = JournalIds::bundle,
                                    .name = QString::fromStdString(plan.appName),
                                    .path = QString::fromStdString(plan.bundleDisplayPath),
                                    .bytes = plan.bundleBytes,
                                    .confidence = std::nullopt});
    for (const mvengine::UninstallRelatedRow& related : plan.related) {
        const QString path = QString::fromStdString(related.displayPath);
        rows.push_back(LiveUninstallRow{.id = related.itemId,
                                        .name = uninstallRowName(path),
                                        .path = path,
                                        .bytes = related.allocatedBytes,
                                        .confidence = related.confidence});
    }
    return rows;
}

std::uint64_t LiveUninstallPlan::selectedBytes() const {
    // The sum starts from the bundle without looking in `selected`. That set is only searched by
    // the ids of related rows, so an id in it that matches no row adds nothing.
    std::uint64_t sum = plan.bundleBytes;
    for (const mvengine::UninstallRelatedRow& related : plan.related)
        if (selected.contains(related.itemId)) sum = addUninstallBytes(sum, related.allocatedBytes);
    return sum;
}

bool LiveUninstallOutcome::moved(const mvengine::ItemOutcome& outcome) {
    return std::holds_alternative<mvengine::ItemOutcomeTrashed>(outcome) ||
           std::holds_alternative<mvengine::ItemOutcomeChangedDuringClean>(outcome);
}

bool LiveUninstallOutcome::appRemoved() const {
    const auto bundle = std::find_if(result.items.begin(), result.items.end(), isBundleItem);
    // A result without a bundle item counts as not removed, even if related items were moved.
    return bundle != result.items.end() && moved(bundle->outcome);
}

std::uint64_t LiveUninstallOutcome::movedCount() const {
    return static_cast<std::uint64_t>(std::count_if(result.items.begin(), result.items.end(),
                                                    [](const auto& item) { return moved(item.outcome); }));
}

std::vector<mvengine::ItemResult> LiveUninstallOutcome::unconfirmedItems() const {
    std::vector<mvengine::ItemResult> items;
    for (const mvengine::ItemResult& item : result.items)
        if (movementTimedOut(item.outcome)) items.push_back(item);
    return items;
}

std::vector<mvengine::ItemResult> LiveUninstallOutcome::notMovedItems() const {
    std::vector<mvengine::ItemResult> items;
    // Together with the moved and the timed-out items these cover the whole result, each item
    // falling in exactly one group.
    for (const mvengine::ItemResult& item : result.items)
        if (!moved(item.outcome) && !movementTimedOut(item.outcome)) items.push_back(item);
    return items;
}

QString LiveUninstallOutcome::resultTitle() const {
    const bool bundleTimedOut = std::any_of(result.items.begin(), result.items.end(), [](const auto& item) {
        return isBundleItem(item) && movementTimedOut(item.outcome);
    });
    // Tested first because a timed-out bundle does not count as moved: without this it would reach
    // the last line and be reported as not removed, though its outcome is unknown.
    if (bundleTimedOut) return appName + QStringLiteral(": removal outcome unknown");
    // Unknown outcomes come before failed ones, so a result with both gets this title.
    if (appRemoved() && !unconfirmedItems().empty())
        return appName + QStringLiteral(" was moved to the Trash; some data outcomes are unknown");
    if (appRemoved() && !notMovedItems().empty())
        return appName + QStringLiteral(" was moved to the Trash; some data was not moved");
    if (appRemoved()) return appName + QStringLiteral(" was moved to the Trash");
    return appName + QStringLiteral(" was not removed");
}

QString LiveUninstallOutcome::movedSummary() const {
    const std::uint64_t count = movedCount();
    const std::uint64_t unconfirmed = unconfirmedItems().size();
    // One unknown outcome is enough to leave out the size, whatever `movedAllocation` holds. Two
    // moved items and one timed out give "2 items confirmed as moved to the Trash. 1 item has an
    // unknown movement outcome. Total moved allocation is unavailable."
    if (unconfirmed > 0) {
        QString text;
        if (count > 0)
            text = uninstallItemCount(count) + QStringLiteral(" confirmed as moved to the Trash. ");
        text += QString::number(unconfirmed);
        text += unconfirmed == 1 ? QStringLiteral(" item has an unknown movement outcome. ")
                                 : QStringLiteral(" items have unknown movement outcomes. ");
        return text + QStringLiteral("Total moved allocation is unavailable.");
    }
    if (count == 0) return QStringLiteral("Nothing was moved.");
    // Begins with a space because it is appended to a formatted size. The unavailable case below
    // has no size to lead with, so it builds its own sentence starting from the count.
    const QString trashed = QStringLiteral(" moved to the Trash (") + uninstallItemCount(count) +
                            QStringLiteral("). Empty the Trash to free the space.");
    return std::visit(
        Overloaded{
            [&](const mvengine::AllocationAmountMeasured& measured) {
                return MVFormat::size(ByteSize{measured.bytes}) + trashed;
            },
            [&](const mvengine::AllocationAmountEstimated& estimated) {
                return QStringLiteral("Estimated ") + MVFormat::size(ByteSize{estimated.bytes}) + trashed;
            },
            [&](const mvengine::AllocationAmountUnavailable&) {
                return uninstallItemCount(count) +
                       QStringLiteral(
                           " moved to the Trash. Allocation unavailable. Empty the Trash to free the "
                           "space.");
            },
        },
        result.movedAllocation);
}

}  // namespace mvcore
