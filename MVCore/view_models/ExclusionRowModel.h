// One row of the settings' list of locations left out of scans, shared by
// the live and the preset settings: the path as displayed, where the user
// excluded it, the icon of a file or a folder, and whether it is the row
// selected for removal. A row is identified by its path.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "MVEngine/RememberedLocations.h"

namespace mvcore {

struct ExclusionRowModel {
    QString path{};
    QString from{};  // "Added in Settings", "Added from Cleanup"
    QString icon{};
    bool isSelected = false;

    const QString& id() const { return path; }

    // The icon of a path known only by its text: "draft" when its last part
    // ends in a dot and two to five letters or digits, else "folder".
    static QString iconOf(const QString& path);

    bool operator==(const ExclusionRowModel&) const = default;
};

// The live settings' exclusions, in stored order: each path with the icon
// of what it was when chosen (a folder or a file) and no origin (the live
// preferences keep none); the one whose removal awaits confirmation is the
// selected row.
std::vector<ExclusionRowModel> liveExclusionRows(const std::vector<mvengine::RememberedLocation>& exclusions,
                                                 const std::optional<QString>& removal);

}  // namespace mvcore

template <>
struct std::hash<mvcore::ExclusionRowModel> {
    std::size_t operator()(const mvcore::ExclusionRowModel& row) const noexcept {
        return qHashMulti(0, row.path, row.from, row.icon, row.isSelected);
    }
};
