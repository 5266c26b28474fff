// What every live section view model writes the same way: the label of the
// scan button, paths with the home folder as "~", counts and nouns, and its
// rows in the order the user chose for the section's table. The cleanup,
// developer files, duplicates and large files view models and the sheets
// built from them take these from here, so the sections read alike.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "MVCore/foundation/TableSort.h"
#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore {
class LiveAppStore;
}

namespace mvcore::SectionViewModels {

// The steps of the phase that the scan decides, before a section's own
// model has a say: no session is `notScanned`, a running scan or one whose
// session has not ended `scanning`, one that ended cancelled or failed
// `incomplete`. None once the scan completed.
std::optional<LiveSectionPhase> scanPhase(const LiveAppStore& store);

// A section's sidebar badge: "Scanning…" while scanning, "Finding…" while
// the section works, the count of what it shows in `empty` and `results`
// when that is above 0, and nothing otherwise.
QString badge(LiveSectionPhase phase, std::uint64_t shown);

// "Scan Disk" for the startup disk, "Scan Selected Folders" otherwise.
QString scanButtonLabel(bool isStartupDisk);

// The path with the account's home folder written "~" (the home the store
// holds: the account database's, never `$HOME`).
QString tilde(QStringView path, QStringView home);

// The folder holding a display path, home-shortened: where a row "lies".
QString location(QStringView displayPath, QStringView home);

// The last component of a display path.
QString name(QStringView displayPath);

// A count as the screens write it; counts beyond the largest signed 64-bit
// value are written as that value.
QString count(std::uint64_t n);

// The count followed by the singular noun when it is exactly 1, by the plural
// otherwise: counted(3, u" item"_s, u" items"_s) is "3 items".
QString counted(std::uint64_t n, const QString& singular, const QString& plural);

// The rows in the order of the user's sort choice for `table` (and `group`),
// through the one ordering every table shares; the given order without one.
template <class Row>
std::vector<Row> sortRows(std::vector<Row> rows, const TableSortSession& sorts, ResultTable table,
                          const std::optional<QString>& group,
                          const std::function<QString(const std::type_identity_t<Row>&)>& id,
                          const std::function<std::optional<TableSortValue>(const std::type_identity_t<Row>&,
                                                                            ResultTableColumn)>& value) {
    return TableOrdering::sort(std::move(rows), sorts.sort(table, group), id, value);
}

}  // namespace mvcore::SectionViewModels
