#include "MVCore/foundation/TableSortKeys.h"

#include "MVCore/foundation/SourceDates.h"

namespace mvcore::TableSortKeys {

namespace {

using namespace Qt::Literals::StringLiterals;

QString matchText(bool confirmed) {
    return confirmed ? u"Confirmed"_s : u"Possible"_s;
}

QStringView withoutTrailingSlashes(QStringView path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

// The folder that holds the path: "/a/b" gives "/a", "/a" gives "/", and a
// name without a folder gives "".
QString parentFolder(QStringView path) {
    const QStringView trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0) return {};
    if (slash == 0) return u"/"_s;
    return trimmed.first(slash).toString();
}

}  // namespace

QString lastPathComponent(QStringView path) {
    const QStringView trimmed = withoutTrailingSlashes(path);
    if (trimmed == u"/") return trimmed.toString();
    return trimmed.sliced(trimmed.lastIndexOf(u'/') + 1).toString();
}

QString cleanupLocation(QStringView displayPath, QStringView home) {
    const QString folder = parentFolder(displayPath);
    if (folder == home) return u"~"_s;
    if (folder.startsWith(home) && folder.sliced(home.size()).startsWith(u'/')) {
        return u"~"_s + folder.sliced(home.size());
    }
    return folder;
}

std::optional<TableSortValue> presetAnalysis(const TreeNode& node, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::name: return node.name;
        case ResultTableColumn::size:
        case ResultTableColumn::percent: return node.size.bytes;
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> presetApps(const InstalledApp& app, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::name: return app.name;
        case ResultTableColumn::size: return app.size.bytes;
        case ResultTableColumn::location: return u"Applications"_s;
        case ResultTableColumn::opened: {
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
    const auto date = [](const std::optional<Date>& value) -> std::optional<TableSortValue> {
        if (!value) return std::nullopt;
        return *value;
    };
    switch (column) {
        case ResultTableColumn::created: return date(copy.createdDate);
        case ResultTableColumn::modified: return date(copy.modifiedDate);
        case ResultTableColumn::location: return copy.path.first(copy.path.lastIndexOf(u'/') + 1);
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> liveAnalysis(const mvengine::ScanItem& item, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::size:
            if (!item.allocatedBytes) return std::nullopt;
            return *item.allocatedBytes;
        case ResultTableColumn::location: return QString::fromStdString(item.displayPath);
        default: return std::nullopt;
    }
}

std::optional<TableSortValue> liveLeftovers(const mvengine::LeftoverRow& row, ResultTableColumn column) {
    switch (column) {
        case ResultTableColumn::name: return lastPathComponent(QString::fromStdString(row.displayPath));
        case ResultTableColumn::size: return row.allocatedBytes;
        case ResultTableColumn::app:
            if (row.appName) return QString::fromStdString(*row.appName);
            if (row.matchedBundleId) return QString::fromStdString(*row.matchedBundleId);
            return u"Unknown app"_s;
        case ResultTableColumn::match:
            return matchText(row.confidence == mvengine::AppsLeftoverConfidence::Confirmed);
        default: return std::nullopt;
    }
}

}  // namespace mvcore::TableSortKeys
