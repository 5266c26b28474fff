// The undoable notice the store shows after the user excluded locations from
// scanning; the exclusion flow fills it in and closes it after a while.
#pragma once

#include <QString>
#include <QStringList>

namespace mvcore {

struct LiveExclusionToast {
    QString message{};
    QStringList paths{};  // what an undo gives back

    bool operator==(const LiveExclusionToast&) const = default;
};

}  // namespace mvcore
