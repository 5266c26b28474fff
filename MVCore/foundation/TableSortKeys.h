// The sort keys of the result tables whose rows are already known to the
// core: the preset tables over the preset records, and the live analysis and
// leftovers tables over the engine's rows. The models of those tables pass
// these to TableOrdering::sort with their row ids. A column a table does not
// list has no key there.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

#include "MVCore/foundation/PresetRecords.h"
#include "MVCore/foundation/TableSort.h"
#include "MVEngine/Applications.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/ScanSessions.h"

namespace mvcore::TableSortKeys {

// Preset analysis rows, identified by `name`.
std::optional<TableSortValue> presetAnalysis(const TreeNode& node, ResultTableColumn column);
// Preset installed apps, identified by `id`.
std::optional<TableSortValue> presetApps(const InstalledApp& app, ResultTableColumn column);
// Preset leftovers, identified by `path`.
std::optional<TableSortValue> presetLeftovers(const Leftover& leftover, ResultTableColumn column);
// The copies of one preset duplicate group, identified by `path`.
std::optional<TableSortValue> presetDuplicateCopies(const DuplicateCopy& copy, ResultTableColumn column);

// Live analysis rows, identified by `id`.
std::optional<TableSortValue> liveAnalysis(const mvengine::ScanItem& item, ResultTableColumn column);
// Live installed apps, identified by `id`. `status` and `location` are the
// texts the row shows (their wording lies above this layer).
std::optional<TableSortValue> liveApps(const mvengine::InstalledAppRow& app, ResultTableColumn column,
                                       const QString& status, const QString& location);
// Live leftovers, identified by `id`.
std::optional<TableSortValue> liveLeftovers(const mvengine::LeftoverRow& row, ResultTableColumn column);

// The last component of a path, ignoring a trailing "/".
QString lastPathComponent(QStringView path);

// The folder that holds the path: "/a/b" gives "/a", "/a" gives "/", and a
// name without a folder gives "".
QString parentFolder(QStringView path);

// The path as the user reads it: the home folder itself is "~", a path
// inside it "~/…"; every other path (and every path when the home is not
// known) stays as it is. `home` is the account database's, never `$HOME`, so
// it matches the engine's display paths.
QString tilde(QStringView path, QStringView home);

// The `location` key of a cleanup candidate: the folder holding the path,
// with the home folder written "~".
QString cleanupLocation(QStringView displayPath, QStringView home);

// The display name of the cleaning rule an offered item came from, which is
// also the `kind` key of the cleanup table; "Other" for a rule not listed.
QString cleanupKind(std::string_view ruleId);

// Live cleanup candidates, identified by `itemId`.
std::optional<TableSortValue> liveCleanup(const mvengine::CleanupCandidate& candidate, ResultTableColumn column,
                                          QStringView home);

// Live large files, identified by `selectionId`. `kind` is the kind the row
// shows (its classification lies above this layer); `opened` is the last use,
// or the modification when the file has no last-use date.
std::optional<TableSortValue> liveLarge(const mvengine::LargeOldRow& row, ResultTableColumn column,
                                        QStringView home, const QString& kind);

}  // namespace mvcore::TableSortKeys
