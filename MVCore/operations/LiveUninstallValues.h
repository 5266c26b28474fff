// The values of one uninstall as its sheets show them: the rows of the plan
// (the application bundle first, then the related data the engine found in
// the user's Library), the plan with the user's selection of related rows,
// and the finished uninstall with its title and summary.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MVEngine/Applications.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/Uninstall.h"

namespace mvcore {

namespace JournalIds {
// The item id of the application bundle in an uninstall result, and the id
// of the bundle's row in a plan.
inline constexpr char bundle[] = "bundle";
}  // namespace JournalIds

// One line of the confirmation sheet and of the result.
struct LiveUninstallRow {
    // "bundle" for the application bundle, else the related item's
    // plan-scoped id.
    std::string id{};
    // The application's name for the bundle, else the last component of the
    // related item's path.
    QString name{};
    QString path{};
    std::uint64_t bytes = 0;  // allocated
    // Absent for the bundle.
    std::optional<mvengine::AppsLeftoverConfidence> confidence{};

    bool operator==(const LiveUninstallRow&) const = default;
};

// A plan waiting for confirmation, with the related items still selected.
struct LiveUninstallPlan {
    mvengine::UninstallPlanInfo plan{};
    std::set<std::string> selected{};

    // The bundle first, then every related row in the engine's order,
    // selected or not.
    std::vector<LiveUninstallRow> rows() const;
    // The bundle, which always goes, plus the selected related rows;
    // saturating.
    std::uint64_t selectedBytes() const;

    bool operator==(const LiveUninstallPlan&) const = default;
};

// A finished uninstall: the application's name, the engine's result and the
// plan's rows as they were confirmed.
struct LiveUninstallOutcome {
    QString appName{};
    mvengine::UninstallResult result{};
    std::vector<LiveUninstallRow> rows{};

    // Moved to the Trash: trashed, or moved though changed on the way.
    static bool moved(const mvengine::ItemOutcome& outcome);

    // The first bundle item of the result moved.
    bool appRemoved() const;
    // Moved items, the bundle included.
    std::uint64_t movedCount() const;
    // Items whose movement timed out, in result order.
    std::vector<mvengine::ItemResult> unconfirmedItems() const;
    // Items neither moved nor timed out, in result order.
    std::vector<mvengine::ItemResult> notMovedItems() const;
    QString resultTitle() const;
    QString movedSummary() const;

    bool operator==(const LiveUninstallOutcome&) const = default;
};

}  // namespace mvcore
