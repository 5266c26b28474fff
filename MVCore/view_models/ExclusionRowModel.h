// One row of the settings' list of locations left out of scans, shared by
// the live and the preset settings: the path as displayed, where the user
// excluded it, the icon of a file or a folder, and whether it is the row
// selected for removal. A row is identified by its path.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>

namespace mvcore {

struct ExclusionRowModel {
    QString path{};
    QString from{};  // "Added in Settings", "Added from Cleanup"
    QString icon{};
    bool isSelected = false;

    const QString& id() const { return path; }

    bool operator==(const ExclusionRowModel&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::ExclusionRowModel> {
    std::size_t operator()(const mvcore::ExclusionRowModel& row) const noexcept {
        return qHashMulti(0, row.path, row.from, row.icon, row.isSelected);
    }
};
