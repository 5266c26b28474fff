/*
 * Condenses the journal's opening report into plain counts, then words those counts as a title and
 * a message. The wording methods read only the counts, so the report is not needed once make() has
 * run. The scripted last-scan store below is separate: one mutex guards its changing answer and
 * counter, and an optional semaphore holds loads back.
 */
#include "MVCore/operations/JournalNotice.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace mvcore {

namespace {

// "1 item " and the singular ending, or the count, " items " and the plural.
QString itemPhrase(std::int64_t count, const char* singular, const char* plural) {
    if (count == 1) return QStringLiteral("1 item ") + QLatin1String(singular);
    return QString::number(count) + QStringLiteral(" items ") + QLatin1String(plural);
}

}  // namespace

std::optional<InterruptedOperationsNotice> InterruptedOperationsNotice::make(
    const mvengine::JournalOpenReport& report) {
    if (report.reconciled.empty() && report.corruptRecords == 0 && report.truncatedTailBytes == 0) {
        return std::nullopt;
    }
    InterruptedOperationsNotice notice;
    // Operations are counted even when they list no items, which is how message() can come to say
    // that no item was recorded.
    notice.operationCount = static_cast<std::int64_t>(report.reconciled.size());
    for (const mvengine::ReconciledOperation& operation : report.reconciled) {
        for (const mvengine::ReconciledItem& item : operation.items) {
            switch (item.state) {
                case mvengine::ReconciledState::InPlace: ++notice.inPlace; break;
                case mvengine::ReconciledState::Missing: ++notice.missing; break;
                case mvengine::ReconciledState::Replaced: ++notice.replaced; break;
                case mvengine::ReconciledState::Unverifiable: ++notice.unverifiable; break;
            }
        }
    }
    notice.corruptRecords = report.corruptRecords;
    // The journal never tears more than it holds; a count past the signed
    // range still reads as "some".
    constexpr auto maxCount = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    notice.truncatedTailBytes = static_cast<std::int64_t>(std::min(report.truncatedTailBytes, maxCount));
    return notice;
}

QString InterruptedOperationsNotice::title() const {
    // A notice from make() with no operations exists only because of corrupt records or a torn
    // tail, so the title speaks of the history instead.
    if (operationCount == 0) return QStringLiteral("Some cleanup history could not be read");
    if (operationCount == 1) return QStringLiteral("A cleanup was interrupted");
    return QString::number(operationCount) + QStringLiteral(" cleanups were interrupted");
}

QString InterruptedOperationsNotice::message() const {
    QStringList phrases;
    if (inPlace >= 1) phrases << itemPhrase(inPlace, "is still in place", "are still in place");
    if (missing >= 1) {
        phrases << itemPhrase(missing, "is no longer at its original location",
                              "are no longer at their original location");
    }
    if (replaced >= 1) {
        phrases << itemPhrase(replaced, "has a different file at its location now",
                              "have a different file at their location now");
    }
    if (unverifiable >= 1)
        phrases << itemPhrase(unverifiable, "could not be checked", "could not be checked");

    QString first;
    if (!phrases.isEmpty()) {
        // With inPlace 2 and missing 1 this gives "2 items are still in place; 1 item is no longer
        // at its original location."
        first = phrases.join(QStringLiteral("; ")) + QLatin1Char('.');
    } else if (operationCount >= 1) {
        first = QStringLiteral("No item was recorded for it.");
    }
    if (corruptRecords < 1 && truncatedTailBytes < 1) return first;
    const QString unreadable = QStringLiteral(
        "Some of the cleanup history could not be read, so an interrupted cleanup may not be listed.");
    return first.isEmpty() ? unreadable : first + QLatin1Char(' ') + unreadable;
}

MockLastScanStore::MockLastScanStore(std::optional<mvengine::LastScanRecord> record, bool recording,
                                     bool gated)
    : record_(std::move(record)), recording_(recording) {
    // The semaphore starts with no permits, so a gated load blocks until release(); a release that
    // comes first leaves a permit for the next load.
    if (gated) gate_.emplace(0);
}

int MockLastScanStore::loadCount() const {
    const std::lock_guard guard(lock_);
    return loads_;
}

void MockLastScanStore::fail(bool failing) {
    const std::lock_guard guard(lock_);
    failing_ = failing;
}

void MockLastScanStore::release() {
    if (gate_) gate_->release();
}

bool MockLastScanStore::recordsLastScan() const {
    return recording_;
}

mvengine::EngineResult<std::optional<mvengine::LastScanRecord>> MockLastScanStore::lastScanLoad() const {
    {
        // This lock ends before the wait below. Held across it, loadCount() and fail() would block
        // for as long as the load does.
        const std::lock_guard guard(lock_);
        ++loads_;
    }
    if (gate_) gate_->acquire();
    const std::lock_guard guard(lock_);
    // The flag is read after the gate, so a fail() made while the load waits still decides its
    // answer.
    if (failing_) return std::unexpected(mvengine::EngineError::Unsupported);
    return record_;
}

}  // namespace mvcore
