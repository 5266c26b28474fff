// The undo notice the store shows after the user excluded items or a folder
// from the results: what was asked for, where it was asked, and the paths the
// save really added, which are what an undo takes back. Its announcement is
// what a screen reader hears when the notice appears.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mvcore {

struct LiveExclusionToast {
    // How many paths the user asked to exclude.
    int count = 0;
    // The excluded folder's name when exactly one path was asked for.
    std::optional<QString> name{};
    // "Added from " and the screen the user excluded from.
    QString from{};
    // Only these go again on undo: a path that was excluded already stays.
    QStringList addedPaths{};

    // What was excluded: "“Movies” is excluded", "3 items are excluded".
    QString subject() const;
    // What an exclusion means for the item, the same for every notice.
    static QString consequence();
    QString announcement() const;

    bool operator==(const LiveExclusionToast&) const = default;
};

}  // namespace mvcore
