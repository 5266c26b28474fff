/*
 * Computes the value by which one row sorts in one column, and the path and label texts some of
 * those values are made of. Each table has a function that switches on the column and returns a
 * text, a number or a date, or nothing when the column has no key there or the row lacks the
 * value. Rows without a key are placed last by TableOrdering::sortedOrder, so returning nothing
 * differs from returning zero or an empty text. The functions keep no state.
 */
#include "MVCore/foundation/TableSortKeys.h"

#include <utility>

#include "MVCore/foundation/SourceDates.h"

namespace mvcore::TableSortKeys {

namespace {

using namespace Qt::Literals::StringLiterals;

// Shared by the preset and live leftovers, so both sort alike: as texts, "Confirmed" comes before
// "Possible" in ascending order.
QString matchText(bool confirmed) {
    return confirmed ? u"Confirmed"_s : u"Possible"_s;
}

// Keeps at least one character, so "/" and "//" both end as "/". The result is a view into the
// caller's text and must not outlive it.
QStringView withoutTrailingSlashes(QStringView path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

}  // namespace

QString parentFolder(QStringView path) {
    const QStringView trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0) return {};
    // A slash at index 0 would leave an empty text below, so the root is returned by name. "/a/"
    // is trimmed to "/a" and ends here; so does "/" itself.
    if (slash == 0) return u"/"_s;
    return trimmed.first(slash).toString();
}

QString tilde(QStringView path, QStringView home) {
    // An unknown home must not turn every absolute path into "~/…".
    if (home.isEmpty()) return path.toString();
    if (path == home) return u"~"_s;
    // The slash after the home is required: with home "/home/a", the path "/home/ab/x" also starts
    // with it but lies in another folder and stays unchanged, while "/home/a/x" becomes "~/x".
    if (path.startsWith(home) && path.sliced(home.size()).startsWith(u'/')) {
        return u"~"_s + path.sliced(home.size()).toString();
    }
    return path.toString();
}

QString lastPathComponent(QStringView path) {
    const QStringView trimmed = withoutTrailingSlashes(path);
    // The root has nothing after its slash and would come out empty. For a bare name lastIndexOf
    // gives -1, so the slice below starts at 0 and keeps all of it.
    if (trimmed == u"/") return trimmed.toString();
    return trimmed.sliced(trimmed.lastIndexOf(u'/') + 1).toString();
}

QString cleanupLocation(QStringView displayPath, QStringView home) {
    // The folder is taken before the home is shortened: with home "/home/a", "/home/a/x" gives
    // "/home/a" and then "~".
    return tilde(parentFolder(displayPath), home);
}

QString cleanupKind(std::string_view ruleId) {
    static constexpr std::pair<std::string_view, QStringView> names[] = {
        {"caches.user", u"App caches"},
        {"dev.xcode.derived", u"Xcode build data"},
        {"dev.xcode.archives", u"Xcode archives"},
        {"dev.npm.cache", u"npm cache"},
        {"dev.pnpm.store", u"pnpm store"},
        {"dev.gradle.caches", u"Gradle caches"},
        {"dev.cargo.registry", u"Cargo registry"},
        {"dev.cargo.target", u"Rust build output"},
        {"dev.gradle.build", u"Gradle build output"},
        {"selected.large_old", u"Large & old files"},
        {"selected.duplicates", u"Duplicate copies"},
    };
    for (const auto& [rule, name] : names) {
        // Ids match only as a whole; a longer id that merely begins with a listed one falls
        // through to "Other".
        if (rule == ruleId) return name.toString();
    }
    return u"Other"_s;
}

std::optional<TableSortValue> liveCleanup(const mvengine::CleanupCandidate& candidate, ResultTableColumn column,
                                          QStringView home) {
    switch (column) {
        case ResultTableColumn::name: return lastPathComponent(QString::fromStdString(candidate.displayPath));
        case ResultTableColumn::size: return candidate.allocatedBytes;
        case ResultTableColumn::location:
            return cleanupLocation(QString::fromStdString(candidate.displayPath), home);
        case ResultTableColumn::kind: return cleanupKind(candidate.ruleId);
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> liveLarge(const mvengine::LargeOldRow& row, ResultTableColumn column,
                                        QStringView home, const QString& kind) {
    switch (column) {
        case ResultTableColumn::name: return lastPathComponent(QString::fromStdString(row.displayPath));
        case ResultTableColumn::size: return row.allocatedBytes;
        case ResultTableColumn::location:
            return cleanupLocation(QString::fromStdString(row.displayPath), home);
        case ResultTableColumn::kind: return kind;
        case ResultTableColumn::opened: return dateFromSeconds(row.lastUsedSecs.value_or(row.mtimeSecs));
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> presetAnalysis(const TreeNode& node, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::name: return node.name;
        case ResultTableColumn::size:
        // Percent sorts by the byte count itself, so both columns give the same order.
        case ResultTableColumn::percent: return node.size.bytes;
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> presetApps(const InstalledApp& app, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::name: return app.name;
        case ResultTableColumn::size: return app.size.bytes;
        // Every row gets the same key here, so this column leaves the order to the row ids.
        case ResultTableColumn::location: return u"Applications"_s;
        case ResultTableColumn::opened: {
            // Zero stands for no date and gives no key. Other values are read as "yyyyMMdd"
            // digits, so 20260921 becomes 21 Sep 2026; a number that is not a valid date in that
            // form gives no key either.
            if (app.lts == 0) return std::nullopt;
            const auto date = DemoSourceDate::parse(QString::number(app.lts));
            if (!date) return std::nullopt;
            return *date;
        }
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> presetLeftovers(const Leftover& leftover, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::name: return leftover.name;
        case ResultTableColumn::size: return leftover.size.bytes;
        case ResultTableColumn::app: return leftover.app;
        case ResultTableColumn::match: return matchText(leftover.sure);
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> presetDuplicateCopies(const DuplicateCopy& copy, ResultTableColumn column) {
    // Unwraps the date so that a missing one becomes a missing key.
    const auto date = [](const std::optional<Date>& value) -> std::optional<TableSortValue> {
        if (!value) return std::nullopt;
        return *value;
    };
    switch (column) {
        case ResultTableColumn::created: return date(copy.createdDate);
        case ResultTableColumn::modified: return date(copy.modifiedDate);
        // Keeps the folder with its last slash: "/a/b.txt" gives "/a/". Without a slash the count
        // is 0 and the key is an empty text, which still sorts among the rows with keys.
        case ResultTableColumn::location: return copy.path.first(copy.path.lastIndexOf(u'/') + 1);
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> liveAnalysis(const mvengine::ScanItem& item, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::size:
            // An item without a size goes last in both directions, while a size of 0 sorts as a
            // number.
            if (!item.allocatedBytes) return std::nullopt;
            return *item.allocatedBytes;
        // The whole display path is the key, not just its folder as in the cleanup table.
        case ResultTableColumn::location: return QString::fromStdString(item.displayPath);
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> liveApps(const mvengine::InstalledAppRow& app, ResultTableColumn column,
                                       const QString& status, const QString& location) {
    switch (column) {
        case ResultTableColumn::name: return QString::fromStdString(app.name);
        case ResultTableColumn::size:
            if (!app.allocatedBytes) return std::nullopt;
            return *app.allocatedBytes;
        case ResultTableColumn::status: return status;
        case ResultTableColumn::location: return location;
        case ResultTableColumn::opened:
            if (!app.lastOpenedUnix) return std::nullopt;
            return dateFromSeconds(*app.lastOpenedUnix);
        case ResultTableColumn::installed:
            if (!app.installedUnix) return std::nullopt;
            return dateFromSeconds(*app.installedUnix);
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> liveLeftovers(const mvengine::LeftoverRow& row, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::name: return lastPathComponent(QString::fromStdString(row.displayPath));
        case ResultTableColumn::size: return row.allocatedBytes;
        case ResultTableColumn::app:
            // Falls back from the app's name to its bundle id and then to a fixed text, so every
            // row has a key: a leftover without an owner sorts among the names under "U", not at
            // the end.
            if (row.appName) return QString::fromStdString(*row.appName);
            if (row.matchedBundleId) return QString::fromStdString(*row.matchedBundleId);
            return u"Unknown app"_s;
        case ResultTableColumn::match:
            // Any confidence other than Confirmed counts as "Possible".
            return matchText(row.confidence == mvengine::AppsLeftoverConfidence::Confirmed);
        default: return std::nullopt;
    }
}

}  // namespace mvcore::TableSortKeys
