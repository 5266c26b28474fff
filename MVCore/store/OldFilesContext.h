// Where the scan stands, as the Old Files screen and the sidebar read it in
// one value: the session, whether it runs or completed and what it covered,
// the stale-days threshold, the label of the scan action and whether a
// search waits for the sections of a just-completed scan.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "MVCore/old_files_treemap/OldFilesValues.h"

namespace mvcore {

struct OldFilesContext {
    std::optional<QString> sessionID{};
    bool scanRunning = false;
    bool scanCompleted = false;
    std::uint32_t staleDays = 7;
    QString scanLabel{};
    bool searchQueued = false;
    OldFilesScanScope scope{};

    bool operator==(const OldFilesContext&) const = default;
};

}  // namespace mvcore
