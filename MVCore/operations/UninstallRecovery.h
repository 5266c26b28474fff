// The fixed next steps offered when an uninstall is refused or leaves the
// application or some of its data in place (open a privacy pane, show the
// application in the file manager, try again), the rules that choose them,
// and the application an uninstall is about. Values and functions only.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

#include "MVCore/foundation/HistoryValues.h"
#include "MVEngine/Applications.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/JournalHistory.h"
#include "MVEngine/Uninstall.h"

namespace mvcore {

// The button title of an action.
QString title(const RecoveryAction& action);
// The address of the settings pane to open.
QUrl url(PrivacyPane pane);

// The application an uninstall is about.
struct UninstallTarget {
    QString appID{};  // the installed row's id, which the engine plans by
    QString name{};
    std::optional<QString> path{};  // the bundle's display path, when known

    // The one installed row whose path ends in `bundleFileName`; none when no
    // row or several rows do (two installs of one name are not told apart).
    static std::optional<UninstallTarget> find(const QString& bundleFileName,
                                               const std::vector<mvengine::InstalledAppRow>& rows);

    bool operator==(const UninstallTarget&) const = default;
};

namespace UninstallRecovery {

// For a plan the engine refused.
std::vector<RecoveryAction> actions(mvengine::UninstallBlock blocked);
// For one item of a finished uninstall; `isBundle` when it is the
// application itself.
std::vector<RecoveryAction> actions(const mvengine::ItemOutcome& outcome, bool isBundle);
// For one item of an uninstall in the history.
std::vector<RecoveryAction> actions(const mvengine::HistoryItemResult& history, bool isBundle);

}  // namespace UninstallRecovery

}  // namespace mvcore
