/*
 * Computes what the Old Files screen shows from the model, the scan context and a few display
 * inputs. The constructor does it in one pass: it derives the phase first, lets the phase decide
 * whether a result may be shown, then builds rows, groups, notes, banners and the state view from
 * that. The helpers before it take all they need as arguments and hold only constant tables, so
 * the order of steps matters only in the constructor. Sorting and sums work on raw numbers and
 * dates; texts are made last, for display.
 */
#include "MVCore/old_files_treemap/OldFilesViewModel.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <utility>
#include <variant>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/Overloaded.h"
#include "MVCore/foundation/TextComparison.h"
#include "MVCore/store/RestoredScanPresentation.h"
#include "MVCore/view_models/SectionViewModels.h"

namespace mvcore {

namespace old_files_view_model {
namespace {

using Phases = OldFilesModel::Phases;
using Freshness = OldFilesFreshness;
using Health = OldFilesScanHealth;

const QString draftIcon = QStringLiteral("draft");

QString sizeText(std::uint64_t bytes) {
    return MVFormat::size(ByteSize{bytes});
}

// "1 file - 25 MB", "2 files - 50 MB".
QString filesAndSize(std::uint64_t count, std::uint64_t bytes) {
    return SectionViewModels::counted(count, QStringLiteral(" file"), QStringLiteral(" files")) +
           QStringLiteral(" - ") + sizeText(bytes);
}

// A sum of row sizes; a real result never comes near the limit, a forged
// one stops there rather than wrapping to a small size.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
    // Tests against the room left above `a`, since testing `a + b` itself would already have
    // wrapped. With `a` 5 below the limit and `b` 10, the room is 5, so the limit is returned.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// Adds the raw `bytes` of the rows, not their rounded size texts, so a total may differ slightly
// from the sum of the sizes on screen. No rows give 0.
std::uint64_t bytesOf(const std::vector<OldFilesTableRow>& rows) {
    std::uint64_t sum = 0;
    for (const OldFilesTableRow& row : rows) sum = plus(sum, row.bytes);
    return sum;
}

// A date counts in nanoseconds: seconds beyond its range would wrap.
Date dateOf(std::int64_t secs) {
    using std::chrono::seconds;
    // Both limits are rounded toward zero to whole seconds, so they lie inside the range and can
    // be turned back without overflow. Unlike `oldFilesDate`, this takes signed seconds and keeps
    // dates before the epoch.
    constexpr std::int64_t latest = std::chrono::duration_cast<seconds>(Date::duration::max()).count();
    constexpr std::int64_t earliest = std::chrono::duration_cast<seconds>(Date::duration::min()).count();
    return Date(seconds(std::clamp(secs, earliest, latest)));
}

// The display path without empty pieces, as the path splits at "/".
QStringList pieces(QStringView path) {
    // "/srv//x/" gives "srv" and "x": doubled and trailing slashes do not count. A leading "~" is
    // a piece of its own, which `folderKey` relies on when it counts.
    QStringList result;
    for (const QStringView piece : path.split(u'/', Qt::SkipEmptyParts)) result << piece.toString();
    return result;
}

// The last piece of the display path; the path itself when it has none.
QString nameOf(QStringView path) {
    // A trailing slash does not hide the name: "/srv/x/" gives "x". Only a path without pieces,
    // such as "/", is returned whole, so that the name column is not left blank.
    const QStringList all = pieces(path);
    return all.isEmpty() ? path.toString() : all.last();
}

// The home folder written "~". An empty home or "/" would turn every
// absolute path into "~…", so then paths stay as they are.
QString locationOf(QStringView path, const QString& home) {
    if (home.isEmpty() || home == u"/") return path.toString();
    return SectionViewModels::tilde(path, home);
}

// --- file types ---

bool inDeveloperCache(QStringView path) {
    // The slashes on both sides make each fragment match whole folder names, and only for files
    // below that folder. "/srv/node_modules/a.js" matches, "/srv/my_node_modules/a.js" does not,
    // and neither does a file that is itself called "DerivedData". A new entry needs both slashes,
    // and its case has to be exact.
    static constexpr QStringView fragments[] = {
        u"/Library/Developer/",
        u"/DerivedData/",
        u"/node_modules/",
        u"/.gradle/",
        u"/.cache/",
        u"/.npm/",
        u"/.cargo/",
        u"/.m2/",
        u"/.cocoapods/",
        u"/.pnpm-store/",
        u"/.yarn/",
    };
    return std::ranges::any_of(
        fragments, [&](QStringView fragment) { return path.contains(fragment, Qt::CaseSensitive); });
}

// The text after the last "." of the last component, in lower case; empty
// without one.
QString extensionOf(QStringView path) {
    // Cutting to the last component first keeps a dot in a folder name out of it:
    // "/srv/v1.2/readme" has no extension. Without a slash the search gives -1, and the added 1
    // makes the slice start at 0.
    const QStringView last = path.sliced(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot < 0) return {};
    // Only the last part counts: "a.tar.gz" gives "gz". A leading dot counts like any other, so
    // ".zip" gives "zip", and a name ending in a dot gives an empty text.
    return TextComparison::lowercased(last.sliced(dot + 1));
}

// Built once, on first use. Entries in this and the next two sets must be in lower case and
// without the dot, because they are looked up with what `extensionOf` returns. An extension should
// be in one set only; otherwise the order of checks in `classifyOldFilesType` decides.
const QSet<QString>& videoExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("mp4"),  QStringLiteral("mov"), QStringLiteral("mkv"),  QStringLiteral("avi"),
        QStringLiteral("m4v"),  QStringLiteral("wmv"), QStringLiteral("webm"), QStringLiteral("mpg"),
        QStringLiteral("mpeg"), QStringLiteral("flv"),
    };
    return extensions;
}

const QSet<QString>& archiveExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("zip"), QStringLiteral("tar"), QStringLiteral("gz"),  QStringLiteral("tgz"),
        QStringLiteral("bz2"), QStringLiteral("xz"),  QStringLiteral("7z"),  QStringLiteral("rar"),
        QStringLiteral("zst"), QStringLiteral("tbz"), QStringLiteral("txz"),
    };
    return extensions;
}

const QSet<QString>& diskImageExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("dmg"),  QStringLiteral("iso"),   QStringLiteral("img"),
        QStringLiteral("cdr"),  QStringLiteral("toast"), QStringLiteral("vhd"),
        QStringLiteral("vhdx"), QStringLiteral("vmdk"),  QStringLiteral("qcow2"),
    };
    return extensions;
}

// --- rows and groups ---

OldFilesTableRow tableRow(const OldFilesRow& row, const QString& home, const QTimeZone& zone) {
    const QString path = QString::fromStdString(row.displayPath);
    OldFilesTableRow result;
    result.id = QString::fromStdString(row.selectionId);
    result.name = nameOf(path);
    result.location = locationOf(path, home);
    result.size = sizeText(row.allocatedBytes);
    // The exact count stays beside its text, because group and table totals are added up from the
    // finished rows.
    result.bytes = row.allocatedBytes;
    // The source is set only together with a date, so "Unknown" is never shown or read out with
    // "Last opened" beside it.
    if (row.dateSecs) {
        result.date = oldFilesDayText(*row.dateSecs, zone);
        result.dateSource = row.dateLabel;
    } else {
        result.date = QStringLiteral("Unknown");
    }
    result.isCloudOnly = false;
    // The type comes from the display path, not from the shortened location, so it does not depend
    // on which home folder was passed in.
    result.type = classifyOldFilesType(path);
    // The spoken text joins name, size, date and place, with the source in lower case because it
    // stands in mid-sentence: "a.mov, 25 MB, last opened 3 Jan 24, in ~/Movies/a.mov". The
    // location is the whole path, so the name is heard twice.
    QString spokenDate = result.date;
    if (result.dateSource) spokenDate = TextComparison::lowercased(*result.dateSource) + u' ' + spokenDate;
    result.accessibilityLabel = result.name + QStringLiteral(", ") + result.size + QStringLiteral(", ") +
                                spokenDate + QStringLiteral(", in ") + result.location;
    return result;
}

// Gives the table ordering the raw value behind a cell. Sorting the shown texts would put "9 MB"
// after "25 MB" and order dates by their day number. A row without a date, and a column not
// handled here, yield no value.
std::optional<TableSortValue> sortValue(const OldFilesRow& row, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::size: return row.allocatedBytes;
        case ResultTableColumn::date:
            if (!row.dateSecs) return std::nullopt;
            return dateOf(*row.dateSecs);
        // The ordering folds texts case- and accent-insensitively itself.
        case ResultTableColumn::location: return QString::fromStdString(row.displayPath);
        default: return std::nullopt;
    }
}

// The second argument means descending: the oldest date is the smallest, so oldest first is
// ascending. Sorting by name uses the location column, and thus the whole path, not just the file
// name.
TableSort sortOf(mvengine::OldFilesSort sort) {
    using mvengine::OldFilesSort;
    switch (sort) {
        case OldFilesSort::SizeDescending: return TableSort(ResultTableColumn::size, true);
        case OldFilesSort::SizeAscending: return TableSort(ResultTableColumn::size, false);
        case OldFilesSort::OldestFirst: return TableSort(ResultTableColumn::date, false);
        case OldFilesSort::NewestFirst: return TableSort(ResultTableColumn::date, true);
        case OldFilesSort::Name: return TableSort(ResultTableColumn::location, false);
    }
    return TableSort(ResultTableColumn::size, true);
}

// The top-level folder a location lies in: "~/Movies" for "~/Movies/a",
// "~" for a file directly in the home folder, "/srv" for "/srv/x/y".
QString folderKey(const QString& location) {
    const QStringList all = pieces(location);
    if (location.startsWith(u"~/")) {
        // The count includes the "~" itself. "~/Movies/a" has three pieces and belongs to
        // "~/Movies"; "~/a" has two, so its second piece is the file and the key is "~".
        return all.size() < 3 ? QStringLiteral("~") : QStringLiteral("~/") + all[1];
    }
    if (location == u"~") return QStringLiteral("~");
    // Outside the home folder there is no such extra piece, so two are enough: "/srv/x" gives
    // "/srv", while "/x" lies directly in the root and gives "/".
    return all.size() < 2 ? QStringLiteral("/") : QStringLiteral("/") + all[0];
}

OldFilesGroupSection section(QString title, std::vector<OldFilesTableRow> rows) {
    const std::uint64_t bytes = bytesOf(rows);
    // The subtitle must be made before the rows are moved away. Braced initialisers are evaluated
    // from left to right, so `rows.size()` still sees the full list; the sum is taken on the line
    // above.
    return {std::move(title), filesAndSize(rows.size(), bytes), std::move(rows)};
}

std::vector<OldFilesGroupSection> groupedByFolder(const std::vector<OldFilesTableRow>& rows) {
    // Rows are appended in the order they arrive, so each group keeps the sort order of the table.
    std::map<QString, std::vector<OldFilesTableRow>> byKey;
    for (const OldFilesTableRow& row : rows) byKey[folderKey(row.location)].push_back(row);
    std::vector<OldFilesGroupSection> sections;
    sections.reserve(byKey.size());
    // The map hands the keys over in ascending order, so a stable sort by
    // size leaves equal sums ordered by key.
    std::vector<std::pair<std::uint64_t, QString>> order;
    for (const auto& [key, members] : byKey) order.emplace_back(bytesOf(members), key);
    // Largest group first. For "~/A" with 50 bytes, "~/B" with 80 and "~/C" with 50 the order is
    // "~/B", "~/A", "~/C". An unstable sort could swap the last two from one build of the view to
    // the next.
    std::ranges::stable_sort(order, [](const auto& a, const auto& b) { return a.first > b.first; });
    // The rows are moved out of the map, which leaves empty lists behind. That works because each
    // key occurs once in `order` and the map is not read again.
    for (auto& [bytes, key] : order) sections.push_back(section(key, std::move(byKey[key])));
    return sections;
}

std::vector<OldFilesGroupSection> groupedByType(const std::vector<OldFilesTableRow>& rows) {
    std::vector<OldFilesGroupSection> sections;
    // Groups follow the fixed order of the types, not their size, and keep the row order inside. A
    // type without rows gets no section, so no heading stands above an empty list.
    for (const OldFilesType type : allCases<OldFilesType>()) {
        std::vector<OldFilesTableRow> members;
        for (const OldFilesTableRow& row : rows) {
            if (row.type == type) members.push_back(row);
        }
        if (!members.empty()) sections.push_back(section(englishTitle(type), std::move(members)));
    }
    return sections;
}

// --- summaries ---

QString sizeBoundText(const OldFilesSize& size) {
    switch (size.unit) {
        case OldFilesSizeUnit::byte: return sizeText(size.amount);
        case OldFilesSizeUnit::mb: return SectionViewModels::count(size.amount) + QStringLiteral(" MB");
        case OldFilesSizeUnit::gb: return SectionViewModels::count(size.amount) + QStringLiteral(" GB");
    }
    return {};
}

// Worded for the middle of the filter summary, hence in lower case; the titles of the same rules
// are in `englishTitle` and have to be changed separately.
QString dateRuleText(mvengine::OldDateRule rule) {
    using mvengine::OldDateRule;
    switch (rule) {
        case OldDateRule::BothAtimeMtime: return QStringLiteral("last opened and last modified");
        case OldDateRule::Mtime: return QStringLiteral("last modified");
        case OldDateRule::Atime: return QStringLiteral("last opened");
        case OldDateRule::WithSpotlight: return QStringLiteral("last used (Spotlight)");
    }
    return {};
}

// The default filters read "20 MB to 2 GB, older than 180 days, last opened and last modified".
// The constructor adds the scope after this.
QString filterSummaryOf(const OldFilesFilters& filters, const QTimeZone& zone) {
    QStringList parts;
    parts << sizeBoundText(filters.minSize) + QStringLiteral(" to ") + sizeBoundText(filters.maxSize);
    parts << QStringLiteral("older than ") + MVFormat::number(filters.age.days) +
                 (filters.age.days == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
    parts << dateRuleText(filters.dateRule);
    // One end is enough for this part to appear, and the open end is put into words: a start alone
    // gives "used 3 Jan 24 to now", an end alone "used any time to 3 Jan 24".
    if (filters.usedFromSecs || filters.usedToSecs) {
        const QString from =
            filters.usedFromSecs ? oldFilesDayText(*filters.usedFromSecs, zone) : QStringLiteral("any time");
        const QString to =
            filters.usedToSecs ? oldFilesDayText(*filters.usedToSecs, zone) : QStringLiteral("now");
        parts << QStringLiteral("used ") + from + QStringLiteral(" to ") + to;
    }
    return parts.join(QStringLiteral(", "));
}

// The size here is the logical one, whereas the rows count allocated bytes, so it is reported
// apart and not added to the total. The noun and the verb both follow the count: "1 cloud-only
// file ... is", "2 cloud-only files ... are".
std::optional<QString> cloudOnlyLineOf(const OldFilesResult& result) {
    const std::uint32_t count = result.cloudOnlySkipped;
    if (count == 0) return std::nullopt;
    const bool one = count == 1;
    return MVFormat::number(count) +
           (one ? QStringLiteral(" cloud-only file (") : QStringLiteral(" cloud-only files (")) +
           sizeText(result.cloudOnlyLogicalBytes) + QStringLiteral(" online) ") +
           (one ? QStringLiteral("is") : QStringLiteral("are")) +
           QStringLiteral(" not counted in this total.");
}

std::optional<QString> scanLineOf(const OldFilesResult& result) {
    // Only a search that failed to read something gets this line. A cancelled or unreported one
    // has none, since the text blames missing permission. For the same reason the figure is
    // `skippedUnreadable` and not all that was skipped.
    const bool readingFailed = std::holds_alternative<Health::Partial>(result.health.value) ||
                               std::holds_alternative<Health::Blind>(result.health.value);
    if (!readingFailed) return std::nullopt;
    return QStringLiteral("Scanned ") +
           SectionViewModels::counted(result.examined, QStringLiteral(" file"), QStringLiteral(" files")) +
           QStringLiteral(", skipped ") + SectionViewModels::count(result.skippedUnreadable) +
           QStringLiteral(" (no permission)");
}

// --- phase, state views and banners ---

OldFilesPhase phaseOf(const OldFilesModel& model, const OldFilesContext& context,
                      const std::optional<OldFilesResult>& displayed) {
    // The order of these checks is the precedence. A running scan hides everything else, then a
    // running or queued search, then a failure, and only after those does a result count, so an
    // older result is not shown as if it answered the current request.
    if (context.scanRunning) return OldFilesPhase::scanning;
    if (model.isRefreshing() || context.searchQueued) return OldFilesPhase::searching;
    if (model.is<Phases::Failed>()) return OldFilesPhase::failed;
    if (displayed) {
        if (!displayed->rows.empty()) return OldFilesPhase::results;
        // Reached only with no rows. Only a healthy search may say that nothing was found;
        // partial, cancelled and unreported ones share the last lambda. An empty result restored
        // from the last scan is unreported and so becomes `incompleteEmpty`.
        return std::visit(Overloaded{
                              [](const Health::Healthy&) { return OldFilesPhase::empty; },
                              [](const Health::Blind&) { return OldFilesPhase::blind; },
                              [](const auto&) { return OldFilesPhase::incompleteEmpty; },
                          },
                          displayed->health.value);
    }
    // No result at all: what remains is how far the scan got. With a session the question is
    // whether it completed, and without one there is nothing to search yet.
    if (context.sessionID) {
        return context.scanCompleted ? OldFilesPhase::notSearched : OldFilesPhase::incompleteScan;
    }
    return OldFilesPhase::notScanned;
}

// Decides whether the constructor may use the displayed result at all. A phase added later falls
// into the default and shows no rows until it is listed here.
bool showsResult(OldFilesPhase phase) {
    switch (phase) {
        case OldFilesPhase::empty:
        case OldFilesPhase::incompleteEmpty:
        case OldFilesPhase::blind:
        case OldFilesPhase::results: return true;
        default: return false;
    }
}

OldFilesStateView stateView(QString title, QString text, std::optional<QString> button = std::nullopt,
                            std::optional<OldFilesAction> action = std::nullopt, bool isBusy = false) {
    return {draftIcon, std::move(title), std::move(text), std::move(button), action, isBusy};
}

// Gives what stands in place of the table. Each button comes with the action it triggers, and both
// are absent while a scan runs, as it cannot be stopped from this view. Only `results` has no
// state view, because there the rows speak for themselves.
std::optional<OldFilesStateView> stateViewOf(OldFilesPhase phase, const OldFilesContext& context,
                                             const std::optional<QString>& progress,
                                             const std::optional<QString>& scanLine) {
    const QString reviewAccessButton = QStringLiteral("Review Access");
    switch (phase) {
        case OldFilesPhase::scanning:
            return stateView(QStringLiteral("Scanning your Mac"),
                             QStringLiteral("Old files can be searched when the scan is finished."),
                             std::nullopt, std::nullopt, true);
        case OldFilesPhase::notScanned:
            return stateView(
                QStringLiteral("Scan to find old files"),
                QStringLiteral("See files you have not opened in a long time, with their size, date "
                               "and location, so you can decide what to keep."),
                context.scanLabel, OldFilesAction::scan);
        case OldFilesPhase::incompleteScan:
            return stateView(
                QStringLiteral("The scan did not finish"),
                QStringLiteral("Old files are listed from a finished scan. Scan again to see them."),
                context.scanLabel, OldFilesAction::scan);
        case OldFilesPhase::notSearched:
            return stateView(
                QStringLiteral("Find old files"),
                QStringLiteral("Search the scanned folders for files you have not opened in a long "
                               "time. Nothing is changed."),
                QStringLiteral("Search"), OldFilesAction::refresh);
        case OldFilesPhase::searching:
            return stateView(
                QStringLiteral("Looking for old files"),
                progress.value_or(QStringLiteral("Checking the scanned folders. This can take a moment.")),
                QStringLiteral("Cancel"), OldFilesAction::cancel, true);
        case OldFilesPhase::failed:
            return stateView(
                QStringLiteral("Old files could not be listed"),
                QStringLiteral("Morvane could not search the scanned folders. Nothing was changed. "
                               "Try again."),
                QStringLiteral("Try Again"), OldFilesAction::refresh);
        case OldFilesPhase::empty:
            return stateView(
                QStringLiteral("No old files found"),
                QStringLiteral("No file in the scanned folders matches the filters, apart from files "
                               "Morvane never lists."),
                QStringLiteral("Search Again"), OldFilesAction::refresh);
        case OldFilesPhase::incompleteEmpty: {
            QString text = QStringLiteral(
                "Some folders could not be read, so this does not mean there are no old files. Allow Full "
                "Disk Access, then search again.");
            // The line exists here only for a partial search; cancelled and unreported ones reach
            // this phase without it. It is put in brackets so that the full stop closes the whole
            // sentence.
            if (scanLine) text += QStringLiteral(" (") + *scanLine + QStringLiteral(").");
            return stateView(QStringLiteral("Nothing found, but the search was incomplete"), std::move(text),
                             reviewAccessButton, OldFilesAction::reviewAccess);
        }
        case OldFilesPhase::blind:
            return stateView(
                QStringLiteral("Old files could not be checked"),
                QStringLiteral("No folder could be read, so Morvane cannot tell whether old files "
                               "exist. Allow Full Disk Access, then search again."),
                reviewAccessButton, OldFilesAction::reviewAccess);
        case OldFilesPhase::results: return std::nullopt;
    }
    return std::nullopt;
}

OldFilesBanner warning(QString title, QString text, std::optional<QString> button = std::nullopt,
                       std::optional<OldFilesAction> action = std::nullopt) {
    return {Tone::warn,      QStringLiteral("warning"), std::move(title),
            std::move(text), std::move(button),         action};
}

std::optional<OldFilesBanner> savedSettingsBanner(const OldFilesModel& model) {
    std::optional<QString> text;
    // A failure to open the settings is asked first and replaces the load report, so there is one
    // banner at most. Without a failure the report decides, and a set that was loaded in full or
    // is simply missing gives no banner.
    if (model.loadFailure()) {
        text =
            QStringLiteral("Your saved Old Files settings could not be opened, so the defaults are shown.");
    } else {
        text = notice(model.loadReport());
    }
    if (!text) return std::nullopt;
    return warning(QStringLiteral("Saved settings need attention"), *text);
}

OldFilesBanner savedFoldersBanner() {
    return {Tone::info,
            QStringLiteral("info"),
            QStringLiteral("Saved folders are not this scan scope"),
            QStringLiteral("Old Files searches the completed scan folders. Saved folder preferences do not "
                           "change this scope, and Refresh keeps the same folders."),
            std::nullopt,
            std::nullopt};
}

std::optional<OldFilesBanner> coverageBanner(const OldFilesResult& shown, bool searchedThisRun) {
    // With no rows the state view already explains the gap and offers the same button, so a banner
    // would say it twice.
    if (shown.rows.empty()) return std::nullopt;
    const QString unreadable = QStringLiteral("Some folders could not be read");
    const QString reviewAccess = QStringLiteral("Review Access");
    return std::visit(
        Overloaded{
            [&](const Health::Partial&) -> std::optional<OldFilesBanner> {
                return warning(unreadable,
                               QStringLiteral("Morvane could not read every folder, so this list may be "
                                              "incomplete. Allow Full Disk Access to include them."),
                               reviewAccess, OldFilesAction::reviewAccess);
            },
            [&](const Health::Blind&) -> std::optional<OldFilesBanner> {
                return OldFilesBanner{Tone::danger,
                                      QStringLiteral("warning"),
                                      unreadable,
                                      QStringLiteral("No folder could be read reliably. Allow Full Disk "
                                                     "Access, then search again."),
                                      reviewAccess,
                                      OldFilesAction::reviewAccess};
            },
            // A restored result never reports its completeness; only a search
            // of this run that did not is worth a word.
            [&](const Health::Unreported&) -> std::optional<OldFilesBanner> {
                if (!searchedThisRun) return std::nullopt;
                return warning(QStringLiteral("The search did not report whether it was complete"),
                               QStringLiteral("This list may be incomplete. Search again to check."));
            },
            [](const auto&) -> std::optional<OldFilesBanner> { return std::nullopt; },
        },
        shown.health.value);
}

std::optional<OldFilesBanner> freshnessBanner(const Freshness& verdict, const QTimeZone& zone,
                                              const QLocale& locale) {
    const QString refresh = QStringLiteral("Refresh");
    // Adds the same button and action to each banner, overwriting the empty ones it was built
    // with, so that the cases below differ in tone and text only. Current results and a scan that
    // never ran get no banner and bypass it.
    const auto withRefresh = [&](OldFilesBanner banner) -> std::optional<OldFilesBanner> {
        banner.button = refresh;
        banner.action = OldFilesAction::refresh;
        return banner;
    };
    return std::visit(
        Overloaded{
            [&](const Freshness::FoldersUnknown&) {
                return withRefresh(
                    {Tone::info, QStringLiteral("info"), QStringLiteral("Folders may have changed"),
                     QStringLiteral("The folders these results searched are not recorded. Refresh "
                                    "uses the current completed scan folders."),
                     std::nullopt, std::nullopt});
            },
            [&](const Freshness::OutOfDate&) {
                return withRefresh(
                    warning(QStringLiteral("These results are out of date"),
                            QStringLiteral("The search filters changed after this search. Refresh "
                                           "applies them to the completed scan folders.")));
            },
            [&](const Freshness::Aged& aged) {
                return withRefresh(
                    warning(StaleCopy::title(aged.ageDays), StaleCopy::text(aged.scannedAt, zone, locale)));
            },
            [&](const Freshness::ClockBehind&) {
                return withRefresh(warning(StaleCopy::clockBehindTitle(), StaleCopy::clockBehindText()));
            },
            [&](const Freshness::Unknown&) {
                return withRefresh(warning(QStringLiteral("These results may not match your filters"),
                                           QStringLiteral("The last search used filters that are not known. "
                                                          "Refresh to search with the current ones.")));
            },
            [](const Freshness::Current&) -> std::optional<OldFilesBanner> { return std::nullopt; },
            [](const Freshness::NeverScanned&) -> std::optional<OldFilesBanner> { return std::nullopt; },
        },
        verdict.value);
}

}  // namespace
}  // namespace old_files_view_model

QString englishTitle(OldFilesType type) {
    switch (type) {
        case OldFilesType::video: return QStringLiteral("Video");
        case OldFilesType::archives: return QStringLiteral("Archives");
        case OldFilesType::diskImages: return QStringLiteral("Disk images");
        case OldFilesType::devToolCaches: return QStringLiteral("Dev tool caches");
        case OldFilesType::other: return QStringLiteral("Other");
    }
    return {};
}

OldFilesType classifyOldFilesType(QStringView path) {
    using namespace old_files_view_model;
    // The folder is checked before the extension: "/srv/node_modules/a.zip" is a developer cache
    // and not an archive, since where the file lies says more than its format.
    if (inDeveloperCache(path)) return OldFilesType::devToolCaches;
    const QString extension = extensionOf(path);
    if (extension.isEmpty()) return OldFilesType::other;
    if (videoExtensions().contains(extension)) return OldFilesType::video;
    if (archiveExtensions().contains(extension)) return OldFilesType::archives;
    if (diskImageExtensions().contains(extension)) return OldFilesType::diskImages;
    return OldFilesType::other;
}

QString englishTitle(mvengine::OldDateRule rule) {
    using mvengine::OldDateRule;
    switch (rule) {
        case OldDateRule::BothAtimeMtime: return QStringLiteral("Last opened and modified");
        case OldDateRule::Mtime: return QStringLiteral("Last modified");
        case OldDateRule::Atime: return QStringLiteral("Last opened");
        case OldDateRule::WithSpotlight: return QStringLiteral("Last used (Spotlight)");
    }
    return {};
}

QString englishTitle(mvengine::OldFilesGroup group) {
    using mvengine::OldFilesGroup;
    switch (group) {
        case OldFilesGroup::None: return QStringLiteral("No grouping");
        case OldFilesGroup::Folder: return QStringLiteral("Group by folder");
        case OldFilesGroup::Kind: return QStringLiteral("Group by type");
    }
    return {};
}

QString oldFilesDayText(std::int64_t secs, const QTimeZone& zone) {
    // The zone decides which day an instant falls on: 0 seconds is "1 Jan 70" in UTC but "31 Dec
    // 69" in a zone west of it. The C locale keeps the month names English whatever the system
    // language is, to match the English texts around them.
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(secs, zone), QStringLiteral("d MMM yy"));
}

OldFilesViewModel::OldFilesViewModel(const OldFilesModel& model, const OldFilesContext& context,
                                     std::optional<TableSort> sort, std::optional<Date> now,
                                     const QString& home, const QTimeZone& zone, const QLocale& locale) {
    using namespace old_files_view_model;
    // Taken once and used for the phase and for the content, so that both judge the same result.
    const std::optional<OldFilesResult> displayed = model.displayedResult();
    const Freshness verdict = model.freshness(context.staleDays, now);
    const bool refreshing = model.isRefreshing();

    // A sort passed by the caller, such as a clicked column, wins over the one in the filters;
    // without it the saved order applies.
    activeSort = sort ? *sort : sortOf(model.filters().sort);
    statusText = model.statusText(context.staleDays, now, zone, locale);
    // A cached result brings the scope it was searched under. The scope of the context is only
    // used while there is none, as it may already belong to a later scan.
    const OldFilesScanScope& scope = model.cached() ? model.cached()->scope : context.scope;
    filterSummary = filterSummaryOf(model.filters(), zone) + QStringLiteral(", in ") + scope.label();
    // Needs a finished scan to search in and nothing else running or queued. A session alone is
    // not enough, because its scan may have been broken off.
    canRefresh = !refreshing && !context.searchQueued && !context.scanRunning &&
                 context.sessionID.has_value() && context.scanCompleted;
    phase = phaseOf(model, context, displayed);

    // From here on `shown` and not `displayed` must be used. While scanning, searching or after a
    // failure it is empty, so rows, notes and result banners disappear together, even if the model
    // still holds an older result.
    const std::optional<OldFilesResult> shown = showsResult(phase) ? displayed : std::nullopt;

    if (refreshing && !context.scanRunning && model.examined() != 0) {
        progressText = QStringLiteral("Searched ") + SectionViewModels::count(model.examined()) +
                       QStringLiteral(" files so far");
    }
    // Queued but not yet started: there is no count to show, so the progress text below says what
    // the search is waiting for.
    const bool waiting = context.searchQueued && !refreshing;

    if (shown) {
        // Sorts the engine's rows before they become texts, since `sortValue` needs the numbers.
        // The conversion below keeps the order, and the groups inherit it.
        std::vector<OldFilesRow> sorted = TableOrdering::sort(
            shown->rows, activeSort,
            [](const OldFilesRow& row) { return QString::fromStdString(row.selectionId); }, sortValue);
        rows.reserve(sorted.size());
        for (const OldFilesRow& row : sorted) rows.push_back(tableRow(row, home, zone));
    }
    // Counts the rows on screen, not all matches: with a result limit it is smaller than
    // `matched`, and `omittedNote` explains the difference. Without a shown result it counts 0
    // files.
    summary = filesAndSize(rows.size(), bytesOf(rows));
    switch (model.filters().group) {
        case mvengine::OldFilesGroup::None: break;
        case mvengine::OldFilesGroup::Folder: groups = groupedByFolder(rows); break;
        case mvengine::OldFilesGroup::Kind: groups = groupedByType(rows); break;
    }

    if (shown) {
        // With 500 rows shown and 1200 matches the note says 500 of 1200. When nothing was left
        // out there is no note, as the summary already gives the full count.
        if (shown->omitted != 0) {
            omittedNote = QStringLiteral("Showing the largest ") + SectionViewModels::count(rows.size()) +
                          QStringLiteral(" of ") + SectionViewModels::count(shown->matched) +
                          QStringLiteral(" matches.");
        }
        cloudOnlyLine = cloudOnlyLineOf(*shown);
        scanLine = scanLineOf(*shown);
    }

    // The order of these blocks is the order on screen: saved settings, saved folders, coverage,
    // freshness. The first two do not depend on a result and appear in each phase.
    if (std::optional<OldFilesBanner> banner = savedSettingsBanner(model))
        banners.push_back(std::move(*banner));
    if (model.savedFoldersNotApplied()) banners.push_back(savedFoldersBanner());
    if (shown) {
        // A cached result means that a search ran in this session, and this is what tells an
        // unreported search from a restored result.
        if (std::optional<OldFilesBanner> banner = coverageBanner(*shown, model.cached().has_value())) {
            banners.push_back(std::move(*banner));
        }
    }
    // Also asked before the first search, since the verdict concerns the model and not the rows.
    // In the other phases without a result a Refresh button would compete with the one of the
    // state view.
    if (shown || phase == OldFilesPhase::notSearched) {
        if (std::optional<OldFilesBanner> banner = freshnessBanner(verdict, zone, locale)) {
            banners.push_back(std::move(*banner));
        }
    }

    const std::optional<QString> progress =
        waiting ? std::optional<QString>(QStringLiteral("Waiting for the other sections to finish."))
                : progressText;
    // Has to come last: it uses the phase, the progress and `scanLine`, which is only filled in
    // above.
    stateView = stateViewOf(phase, context, progress, scanLine);
}

// Follows the same precedence as `phaseOf` for a scan and a search, but does not look at a
// failure, so the count of a result the model still displays stays visible. It shows all matches,
// including those beyond the result limit, and nothing at all for 0.
QString OldFilesViewModel::badge(const OldFilesModel& model, const OldFilesContext& context) {
    if (context.scanRunning) return QStringLiteral("Scanning\u2026");
    if (model.isRefreshing() || context.searchQueued) return QStringLiteral("Finding\u2026");
    const std::optional<OldFilesResult> displayed = model.displayedResult();
    if (displayed && displayed->matched > 0) return SectionViewModels::count(displayed->matched);
    return {};
}

}  // namespace mvcore
