// The built-in data set the preset mode runs over instead of a scan: the
// tables of the six reclaimable-space sections, the startup disk's folder
// tree and usage categories, the stages of the simulated scan, the failures
// simulated operations report, the history, and the disk and Trash figures.
// Beside the tables it keeps a registry of every reclaimable item by path,
// with the sections that list it, so the preset state, its store and the
// view models treat every item alike. Paths begin with "~/" (the demo
// user's home folder, "demo" in the tree) or "/".
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <vector>

#include "MVCore/foundation/HistoryValues.h"
#include "MVCore/foundation/PresetRecords.h"

namespace mvcore::preset {

struct DemoData {
    std::vector<CleanupCategory> cleanup;
    std::vector<LargeFile> large;
    std::vector<DuplicateGroup> duplicates;
    std::vector<Leftover> leftovers;
    std::vector<DevCategory> dev;
    std::vector<InstalledApp> apps;  // with their related items resolved against the registry
    TreeNode tree;
    std::vector<DiskCategory> categories;
    std::vector<ScanStage> stages;
    QHash<QString, ItemFailure> failures;  // by path
    std::vector<HistoryEntry> history;     // newest first
    QHash<QString, RegistryEntry> registry;  // by path
    std::vector<QString> registryOrder;      // the registry's keys in the order they were first listed
    std::vector<QString> cleanupPaths;
    std::vector<QString> largePaths;
    std::vector<QString> leftoverPaths;
    std::vector<QString> devPaths;
    DiskInfo disk;
    TrashTotals trashBase;  // what the Trash holds before any operation

    // The whole data set, built from the tables below.
    DemoData();

    // One data set for the process, built on first use.
    static const DemoData& shared();

    // The first application or duplicate group with exactly this
    // identifier; null when there is none.
    const InstalledApp* app(QStringView id) const;
    const DuplicateGroup* duplicateGroup(QStringView id) const;

    // The hand-written tables, each built once on first use. The
    // applications' related items are here only where they are written by
    // hand (`rawRelated`); `related` is filled in by the constructor.
    static const std::vector<CleanupCategory>& rawCleanup();
    static const std::vector<LargeFile>& rawLarge();
    static const std::vector<DuplicateGroup>& rawDuplicates();
    static const std::vector<Leftover>& rawLeftovers();
    static const std::vector<DevCategory>& rawDev();
    static const std::vector<InstalledApp>& rawApps();
    static const TreeNode& rawTree();
    static const std::vector<DiskCategory>& rawCategories();
    static const std::vector<ScanStage>& rawStages();
    static const QHash<QString, ItemFailure>& rawFailures();
    static const std::vector<HistoryEntry>& rawHistory();

    bool operator==(const DemoData&) const = default;
};

}  // namespace mvcore::preset
