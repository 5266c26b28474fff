// The sort keys of the result tables whose rows are already known to the
// core: the preset tables over the preset records, and the live analysis and
// leftovers tables over the engine's rows. The models of those tables pass
// these to TableOrdering::sort with their row ids. A column a table does not
// list has no key there.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

#include "MVCore/foundation/PresetRecords.h"
#include "MVCore/foundation/TableSort.h"
#include "MVEngine/Applications.h"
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
// Live leftovers, identified by `id`.
std::optional<TableSortValue> liveLeftovers(const mvengine::LeftoverRow& row, ResultTableColumn column);

// The last component of a path, ignoring a trailing "/".
QString lastPathComponent(QStringView path);

// The `location` key of a cleanup candidate: the folder holding the path,
// with the home folder written "~".
QString cleanupLocation(QStringView displayPath, QStringView home);

}  // namespace mvcore::TableSortKeys
