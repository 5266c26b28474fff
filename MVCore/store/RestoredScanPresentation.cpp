/*
 * Turns the saved record of the last scan into the texts and rows that show it again: an overview,
 * an optional staleness banner and four sections. The constructor builds everything in one pass.
 * Three sections ask the exclusion filter which saved rows to leave out, recount their totals and
 * format the rest, while duplicates are rebuilt as an engine result and filtered as a whole.
 * `stateOf` then picks the state of each section from the rows left and the remaining count. The
 * banner for live results comes from the same `bannerOf`, so both are worded alike.
 */
#include "MVCore/store/RestoredScanPresentation.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/Overloaded.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/store/LiveScanState.h"
#include "MVCore/view_models/LiveLargeViewModel.h"
#include "MVCore/view_models/SectionViewModels.h"

namespace mvcore {

namespace {

// The formatter is given a signed number, so larger counts are held at the signed maximum; a plain
// cast would turn the largest unsigned value into -1.
QString countText(std::uint64_t n) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return MVFormat::number(static_cast<std::int64_t>(std::min(n, largest)));
}

// A missing size is handed on as missing, not as 0 bytes.
QString size(std::optional<std::uint64_t> bytes) {
    if (!bytes) return MVFormat::size(std::nullopt);
    return MVFormat::size(ByteSize{*bytes});
}

// "3 items", "1 item".
QString countedText(std::uint64_t n, const char* singular, const char* plural) {
    return countText(n) + QLatin1Char(' ') + QLatin1StringView(n == 1 ? singular : plural);
}

// The last component of a display path, a trailing "/" aside; "-" for an
// empty path.
QString name(const std::string& path) {
    QString text = QString::fromStdString(path);
    if (text.isEmpty()) return QStringLiteral("-");
    while (text.size() > 1 && text.endsWith(QLatin1Char('/'))) text.chop(1);
    // The root is returned as it is, since the text after its only slash would be empty. Otherwise
    // "/a/b/" gives "b", and a bare "Movies" stays whole because a search that finds no slash
    // returns -1, which makes the start 0.
    if (text == QLatin1String("/")) return text;
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

// The path without its last component: "/a" for "/a/b", "/" for "/a", ""
// for a bare name.
QString parent(const std::string& path) {
    QString text = QString::fromStdString(path);
    while (text.size() > 1 && text.endsWith(QLatin1Char('/'))) text.chop(1);
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    // A slash at position 0 is the root itself, and `left(0)` would lose it. The root therefore
    // counts as its own parent, while "/a/b/" gives "/a".
    if (slash == 0) return QStringLiteral("/");
    return text.left(slash);
}

// `unit` is passed in the singular: 1 and "day" give "1 day ago", 2 and "day" give "2 days ago".
QString ago(std::uint64_t n, const char* unit) {
    return QString::number(n) + QLatin1Char(' ') + QLatin1StringView(unit) +
           (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" ago");
}

// How long ago, from whole elapsed seconds; months are 30 days and years
// 365.
QString agePhrase(std::uint64_t elapsed) {
    if (elapsed < 60) return QStringLiteral("less than a minute ago");
    if (elapsed < 3'600) return ago(elapsed / 60, "minute");
    if (elapsed < 86'400) return ago(elapsed / 3'600, "hour");
    // Days run on to 60 days and months to 730 days, so the coarser units start at 2: 59 days stay
    // "59 days ago", 60 days become "2 months ago", and 730 days become "2 years ago" where one
    // second less still gives "24 months ago".
    if (elapsed < 5'184'000) return ago(elapsed / 86'400, "day");
    if (elapsed < 63'072'000) return ago(elapsed / 2'592'000, "month");
    return ago(elapsed / 31'536'000, "year");
}

// How long ago a file was last used, from whole days.
QString dayAgePhrase(std::uint32_t days) {
    return LiveLargeViewModel::age(days);
}

// The same date text as the live duplicates and apps lists write.
QString modifiedDate(std::int64_t secs, const QTimeZone& zone) {
    return SectionViewModels::date(secs, zone);
}

QString omittedNote(std::uint64_t omitted) {
    return countText(omitted) + QStringLiteral(" more not shown");
}

// The state of a saved section from its rows and its total count.
template <class Row>
RestoredSectionState<Row> stateOf(std::vector<Row> rows, std::uint64_t totalCount) {
    using State = RestoredSectionState<Row>;
    // Rows win whatever the total says. Without rows the total decides: if both saved rows of 5
    // items are excluded, 3 remain that cannot be listed, so the section is not available rather
    // than empty.
    if (!rows.empty()) return {typename State::Rows{std::move(rows)}};
    if (totalCount == 0) return {typename State::Empty{}};
    return {typename State::NotAvailable{}};
}

// What a section counts once the rows `hidden` marks leave it: the saved
// totals while nothing leaves, else the rows shown and the part of the
// saved total that the saved rows do not explain. Nothing tells what of
// that part (the rows beyond the saved ones) an exclusion covers, so it
// stays, as its count does.
struct Recount {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
};

template <class Row, class Bytes>
Recount recount(std::uint64_t totalCount, std::uint64_t totalBytes, const std::vector<Row>& rows,
                const std::vector<bool>& hidden, Bytes bytesOf) {
    // `hidden` needs one entry for each row, in the same order. With 10 items of 1000 bytes in
    // total, saved rows of 300, 200 and 100 and the 200 hidden, `saved` is 600 and `shown` 400;
    // the unexplained 400 is added back, which gives 9 items and 800 bytes.
    ByteSize saved;
    ByteSize shown;
    std::uint64_t hiddenCount = 0;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const ByteSize bytes{bytesOf(rows[index])};
        saved += bytes;
        if (hidden[index]) {
            ++hiddenCount;
        } else {
            shown += bytes;
        }
    }
    // With nothing hidden the saved totals are returned untouched, even if the rows do not add up
    // to them.
    if (hiddenCount == 0) return {totalCount, totalBytes};
    // The `min` keeps the unsigned count from wrapping when more rows are hidden than the total
    // admits.
    return {totalCount - std::min(totalCount, hiddenCount), (shown + (ByteSize{totalBytes} - saved)).bytes};
}

// The display paths of `rows`, in order.
template <class Row, class Path>
std::vector<std::string> displayPaths(const std::vector<Row>& rows, Path path) {
    // The order matters because the filter's answers are read back by row index.
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (const Row& row : rows) paths.push_back(path(row));
    return paths;
}

RestoredSectionSummary<RestoredDuplicateRow> duplicatesSummary(
    const std::optional<mvengine::LastScanDuplicates>& saved, const QTimeZone& zone, const ExclusionFilter& exclusions) {
    if (!saved) return {};
    // The saved groups go through the filter the live section uses, as a
    // result of the engine's shape: a copy goes when one of its names is
    // excluded, a group left with one copy goes, and the totals are counted
    // again from what is left. The saved copies are oldest first, so the
    // first is the one the engine kept; whether a copy shared its data
    // with it is not saved.
    mvengine::DuplicatesResult found;
    // Leads from a copy's made-up identifier back to its saved form, which also holds the number
    // of omitted paths that the engine's row is not given. The pointers refer into `saved`, so
    // moving `found` into the filter does not disturb them.
    std::map<std::string, const mvengine::LastScanDuplicateCopy*> copies;
    for (std::size_t group = 0; group < saved->groups.size(); ++group) {
        const mvengine::LastScanDuplicateGroup& source = saved->groups[group];
        // Numbered by the place in the saved record before anything is filtered, so a group keeps
        // its identifier when an earlier one is excluded. Its copies add their own index, as in
        // "restored-dup-0-1".
        const std::string groupID = "restored-dup-" + std::to_string(group);
        mvengine::DuplicateSet set{.id = groupID,
                                   .allocatedBytes = source.allocatedBytes,
                                   .copies = {},
                                   .redundantAllocatedBytes = source.redundantAllocatedBytes};
        for (std::size_t index = 0; index < source.copies.size(); ++index) {
            const mvengine::LastScanDuplicateCopy& copy = source.copies[index];
            std::string copyID = groupID + "-" + std::to_string(index);
            // The map copies the identifier here, before the next statement moves it into the row.
            copies.emplace(copyID, &copy);
            set.copies.push_back(mvengine::DuplicateCopyRow{.id = std::move(copyID),
                                                            .displayPaths = copy.displayPaths,
                                                            .allocatedBytes = copy.allocatedBytes,
                                                            .isKept = index == 0,
                                                            .mtimeSecs = copy.mtimeSecs});
        }
        found.groups.push_back(std::move(set));
    }
    // These are the totals of the whole saved section and not sums over the groups above, so the
    // filter starts from figures that may include groups without saved rows.
    found.matchedGroups = saved->totalCount;
    found.redundantAllocatedBytes = saved->totalBytes;
    const mvengine::DuplicatesResult shown = withoutExcluded(std::move(found), exclusions).result;

    std::vector<RestoredDuplicateRow> rows;
    for (const mvengine::DuplicateSet& set : shown.groups) {
        const QString groupID = QString::fromStdString(set.id);
        RestoredDuplicateRow row{groupID, {}, size(set.allocatedBytes), size(set.redundantAllocatedBytes)};
        for (const mvengine::DuplicateCopyRow& shownCopy : set.copies) {
            // `at` throws for an unknown identifier, so this relies on the filter leaving the
            // identifiers of the remaining copies unchanged.
            const mvengine::LastScanDuplicateCopy& copy = *copies.at(shownCopy.id);
            // The first path supplies the name and folder of the copy, and the others become its
            // aliases. A copy without paths shows "-" and an empty folder.
            const std::string first = copy.displayPaths.empty() ? std::string() : copy.displayPaths.front();
            std::vector<QString> aliases;
            for (std::size_t alias = 1; alias < copy.displayPaths.size(); ++alias) {
                const QString path = QString::fromStdString(copy.displayPaths[alias]);
                aliases.push_back(path.isEmpty() ? QStringLiteral("-") : path);
            }
            std::optional<QString> morePaths;
            // These paths are known only by their number, as in "+1 more location" or "+3 more
            // locations".
            if (copy.omittedPaths > 0) {
                morePaths = QStringLiteral("+") + QString::number(copy.omittedPaths) + QStringLiteral(" more ") +
                            (copy.omittedPaths == 1 ? QStringLiteral("location") : QStringLiteral("locations"));
            }
            row.copies.push_back({QString::fromStdString(shownCopy.id), name(first), parent(first),
                                  size(copy.allocatedBytes), modifiedDate(copy.mtimeSecs, zone), std::move(aliases),
                                  std::move(morePaths)});
        }
        rows.push_back(std::move(row));
    }
    // The state and the count line use the figures left after the exclusions. The note on omitted
    // groups keeps the saved number, because nothing is known about what those groups contain.
    return {
        stateOf(std::move(rows), shown.matchedGroups), saved->complete,
        countedText(shown.matchedGroups, "group", "groups") + QStringLiteral(", ") + size(shown.redundantAllocatedBytes),
        saved->omittedCount > 0 ? std::optional(omittedNote(saved->omittedCount)) : std::nullopt};
}

RestoredSectionSummary<RestoredFileRow> largeOldSummary(const std::optional<mvengine::LastScanLargeOld>& saved,
                                                        const ExclusionFilter& exclusions) {
    if (!saved) return {};
    // A row goes when an exclusion covers its own path. The wider test for developer and cleanup
    // items, which also removes an item that holds an exclusion, is not applied here.
    const std::vector<bool> hidden = exclusions.covered(
        displayPaths(saved->rows, [](const mvengine::LastScanLargeOldRow& row) { return row.displayPath; }));
    const auto bytesOf = [](const mvengine::LastScanLargeOldRow& row) { return row.allocatedBytes; };
    const auto [count, bytes] = recount(saved->totalCount, saved->totalBytes, saved->rows, hidden, bytesOf);
    std::vector<RestoredFileRow> rows;
    for (std::size_t index = 0; index < saved->rows.size(); ++index) {
        if (hidden[index]) continue;
        const mvengine::LastScanLargeOldRow& row = saved->rows[index];
        // The identifier uses the index in the saved rows: if row 0 is hidden, the first row shown
        // is "restored-large-1". A row so keeps its identifier when the exclusions change.
        rows.push_back({QStringLiteral("restored-large-%1").arg(index), name(row.displayPath),
                        parent(row.displayPath), size(row.allocatedBytes),
                        QStringLiteral("Last used ") + dayAgePhrase(row.ageDays)});
    }
    return {stateOf(std::move(rows), count), saved->complete,
            countedText(count, "file", "files") + QStringLiteral(", ") + size(bytes),
            saved->omittedCount > 0 ? std::optional(omittedNote(saved->omittedCount)) : std::nullopt};
}

RestoredSectionSummary<RestoredFileRow> developerSummary(
    const std::optional<mvengine::LastScanDeveloperFiles>& saved, const ExclusionFilter& exclusions) {
    if (!saved) return {};
    // As in the live section, an item that holds an exclusion goes too.
    const std::vector<bool> hidden = exclusions.reached(
        displayPaths(saved->rows, [](const mvengine::LastScanDeveloperRow& row) { return row.displayPath; }));
    // An item without a measured size adds 0 to the sums, though its row says "Size unknown".
    const auto bytesOf = [](const mvengine::LastScanDeveloperRow& row) { return row.allocatedBytes.value_or(0); };
    const auto [count, bytes] = recount(saved->totalCount, saved->totalBytes, saved->rows, hidden, bytesOf);
    std::vector<RestoredFileRow> rows;
    std::uint64_t hiddenUnmeasured = 0;
    for (std::size_t index = 0; index < saved->rows.size(); ++index) {
        const mvengine::LastScanDeveloperRow& row = saved->rows[index];
        if (hidden[index]) {
            // Counted so that the "not measured" note falls with the rows that leave: 5 unmeasured
            // items with 2 of them hidden leave 3.
            if (!row.allocatedBytes) ++hiddenUnmeasured;
            continue;
        }
        rows.push_back({QStringLiteral("restored-dev-%1").arg(index), name(row.displayPath),
                        parent(row.displayPath),
                        row.allocatedBytes ? size(row.allocatedBytes) : QStringLiteral("Size unknown"),
                        row.recentlyUsed ? QStringLiteral("Used recently") : QString()});
    }
    // The saved number may include items that have no saved row, so it is reduced by the hidden
    // ones and not counted again from the rows; the `min` keeps it from wrapping below 0.
    const std::uint64_t unmeasured = saved->unmeasuredCount - std::min(saved->unmeasuredCount, hiddenUnmeasured);
    // Both notes can apply at once and then share a line, as in "12 more not shown, 3 not
    // measured".
    QStringList notes;
    if (saved->omittedCount > 0) notes << omittedNote(saved->omittedCount);
    if (unmeasured > 0) notes << countText(unmeasured) + QStringLiteral(" not measured");
    // The second value, which duplicates and large files take from the saved `complete` flag, is
    // fixed at true for developer files and cleanup.
    return {stateOf(std::move(rows), count), true,
            countedText(count, "item", "items") + QStringLiteral(", ") + size(bytes),
            notes.isEmpty() ? std::nullopt : std::optional(notes.join(QStringLiteral(", ")))};
}

RestoredSectionSummary<RestoredCleanupRow> cleanupSummary(const std::optional<mvengine::LastScanCleanup>& saved,
                                                          const ExclusionFilter& exclusions) {
    if (!saved) return {};
    // As in the live section, an item that holds an exclusion goes too.
    const std::vector<bool> hidden = exclusions.reached(
        displayPaths(saved->rows, [](const mvengine::LastScanCleanupRow& row) { return row.displayPath; }));
    const auto bytesOf = [](const mvengine::LastScanCleanupRow& row) { return row.allocatedBytes; };
    // The recount needs the sizes of the hidden rows as well, so it runs over all saved rows
    // before the loop below skips any.
    const auto [count, bytes] = recount(saved->totalCount, saved->totalBytes, saved->rows, hidden, bytesOf);
    std::vector<RestoredCleanupRow> rows;
    for (std::size_t index = 0; index < saved->rows.size(); ++index) {
        if (hidden[index]) continue;
        const mvengine::LastScanCleanupRow& row = saved->rows[index];
        rows.push_back({QStringLiteral("restored-cleanup-%1").arg(index), name(row.displayPath),
                        parent(row.displayPath), size(row.allocatedBytes), row.review});
    }
    return {stateOf(std::move(rows), count), true,
            countedText(count, "item", "items") + QStringLiteral(", ") + size(bytes),
            saved->omittedCount > 0 ? std::optional(omittedNote(saved->omittedCount)) : std::nullopt};
}

// Seconds are capped at 9,223,372,036, the most that still fits a signed 64-bit count once
// multiplied into nanoseconds. A larger saved value yields that latest date instead of
// overflowing.
Date dateOf(std::uint64_t secs) {
    return Date(std::chrono::seconds(static_cast<std::int64_t>(
        std::min(secs, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000'000)))));
}

// Only a stale verdict and a clock that is behind produce a banner; any other verdict gives none.
// `since`, `zone` and `locale` matter for the stale text alone.
std::optional<StaleBannerText> bannerOf(const mvengine::ScanStaleness& verdict, std::optional<Date> since,
                                        const QTimeZone& zone, const QLocale& locale) {
    if (const auto* stale = std::get_if<mvengine::ScanStalenessStale>(&verdict)) {
        return StaleBannerText{StaleCopy::title(stale->ageDays), StaleCopy::text(since, zone, locale)};
    }
    if (std::holds_alternative<mvengine::ScanStalenessClockBehind>(verdict)) {
        return StaleBannerText{StaleCopy::clockBehindTitle(), StaleCopy::clockBehindText()};
    }
    return std::nullopt;
}

}  // namespace

QString RestoredScanPresentation::scanAgainNote() {
    return QStringLiteral(
        "Results are from an earlier scan, so nothing can be moved to Trash from here. Scan again to clean.");
}

QString RestoredScanPresentation::notAvailable() {
    return QStringLiteral("Not available - scan again");
}

QString RestoredScanPresentation::earlierSettings() {
    return QStringLiteral("Scanned with earlier settings");
}

RestoredScanPresentation::RestoredScanPresentation(const mvengine::LastScanRecord& record, bool scopeChanged,
                                                   Date now, std::uint32_t staleDays, const QTimeZone& zone,
                                                   const QLocale& locale, const ExclusionFilter& exclusions) {
    const std::uint64_t nowSecs = LiveScanState::secs(now);
    // Set before the banner and the age line, which both read this verdict.
    staleness = mvengine::scanStaleness(record.completedAtSecs, nowSecs, staleDays);
    banner = bannerOf(staleness, dateOf(record.completedAtSecs), zone, locale);

    overview.title = QStringLiteral("Last scan");
    // With the clock behind, an elapsed time would mean nothing, so the age line repeats the
    // banner's title.
    if (std::holds_alternative<mvengine::ScanStalenessClockBehind>(staleness)) {
        overview.ageLine = StaleCopy::clockBehindTitle();
    } else {
        // An end later than `now` that did not get that verdict counts as 0 seconds, since the
        // unsigned subtraction would wrap to a huge age. An end at 1,000 seen at 4,700 gives 3,700
        // seconds, "1 hour ago".
        const std::uint64_t elapsed = nowSecs >= record.completedAtSecs ? nowSecs - record.completedAtSecs : 0;
        overview.ageLine = QStringLiteral("Results from ") + agePhrase(elapsed);
    }
    if (record.scope.mode == mvengine::LastScanMode::StartupDisk) {
        overview.scopeLine = QStringLiteral("Scanned: startup disk");
    } else if (record.scope.roots.empty()) {
        overview.scopeLine = QStringLiteral("Scanned: selected folders");
    } else {
        QStringList names;
        // Only the last component of each root is shown: "/data/Movies" and "/data/Work/" give
        // "Scanned: Movies, Work".
        for (const std::string& root : record.scope.roots) names << name(root);
        overview.scopeLine = QStringLiteral("Scanned: ") + names.join(QStringLiteral(", "));
    }
    if (scopeChanged) overview.scopeNote = earlierSettings();
    // The size and file count of the overview come straight from the record. Exclusions change the
    // section totals below but not these.
    overview.scanned = size(record.totals.allocatedBytes);
    overview.files = countedText(record.totals.fileCount, "file", "files");

    const mvengine::LastScanCoverage& coverage = record.coverage;
    // The tests from here on are independent, so several notes can stand together, in this order.
    // A count of 0 adds none.
    if (coverage.coverage != mvengine::Coverage::Complete) {
        overview.coverageNotes.push_back(QStringLiteral(
            "Some locations could not be fully scanned, so these totals may be lower than the real figures."));
    }
    // One location has its own sentence because the verb changes along with the noun.
    if (coverage.skippedCount == 1) {
        overview.coverageNotes.push_back(QStringLiteral("1 location was skipped."));
    } else if (coverage.skippedCount > 1) {
        overview.coverageNotes.push_back(countText(coverage.skippedCount) +
                                         QStringLiteral(" locations were skipped."));
    }
    if (coverage.unreadableCount == 1) {
        overview.coverageNotes.push_back(QStringLiteral("1 item could not be read."));
    } else if (coverage.unreadableCount > 1) {
        overview.coverageNotes.push_back(countText(coverage.unreadableCount) +
                                         QStringLiteral(" items could not be read."));
    }
    // Every status other than `Granted` brings the note.
    if (coverage.fullDiskAccess != mvengine::FullDiskAccessStatus::Granted) {
        overview.coverageNotes.push_back(QStringLiteral("Full Disk Access was not available for this scan."));
    }
    overview.scanAgainNote = scanAgainNote();

    // The exclusions passed in now are applied to the old record, so a path excluded since that
    // scan leaves its sections too. Only duplicates need the zone, as theirs are the only rows
    // that show a date.
    duplicates = duplicatesSummary(record.duplicates, zone, exclusions);
    largeOld = largeOldSummary(record.largeOld, exclusions);
    developerFiles = developerSummary(record.developerFiles, exclusions);
    cleanup = cleanupSummary(record.cleanup, exclusions);
}

namespace StaleCopy {

QString title(std::uint32_t days) {
    // Only 1 takes the singular: "Results are 1 day old", but "0 days old".
    return QStringLiteral("Results are ") + countText(days) +
           (days == 1 ? QStringLiteral(" day old") : QStringLiteral(" days old"));
}

QString text(std::optional<Date> since, const QTimeZone& zone, const QLocale& locale) {
    QString result = QStringLiteral("Files may have changed");
    if (since) {
        // `QDateTime` counts in milliseconds from the epoch; the zone decides only which local
        // time is written. Without a date the sentence simply ends at "changed".
        const auto msecs = std::chrono::duration_cast<std::chrono::milliseconds>(since->time_since_epoch()).count();
        result += QStringLiteral(" since ") +
                  locale.toString(QDateTime::fromMSecsSinceEpoch(msecs, zone), QLocale::ShortFormat);
    }
    return result + QStringLiteral(". Scan again before removing anything.");
}

QString clockBehindTitle() {
    return QStringLiteral("Results are dated in the future");
}

QString clockBehindText() {
    return QStringLiteral(
        "The clock on this Mac moved back since the scan, so its age cannot be trusted. Scan again before "
        "removing anything.");
}

QString confirmNote() {
    return QStringLiteral("The scan results are out of date, so nothing will be moved. Scan again first.");
}

}  // namespace StaleCopy

namespace LiveStaleBanner {

std::optional<StaleBannerText> make(const LiveAppStore& store, const QTimeZone& zone, const QLocale& locale) {
    std::optional<Date> since;
    // Before a completed scan there is no time to give, and `since` stays absent instead of
    // showing the epoch as a date.
    if (const std::optional<std::uint64_t> completed = store.state().completedAtSecs()) since = dateOf(*completed);
    return bannerOf(store.staleness(), since, zone, locale);
}

// The system's zone and locale are looked up on each call and not kept; the overload above takes
// them from the caller.
std::optional<StaleBannerText> make(const LiveAppStore& store) {
    return make(store, QTimeZone::systemTimeZone(), QLocale::system());
}

}  // namespace LiveStaleBanner

}  // namespace mvcore
