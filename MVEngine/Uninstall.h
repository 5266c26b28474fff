// The records of an uninstall: moving one installed application bundle and
// the related data it left in the account's Library folder to the Trash. A
// plan is either ready, with the bundle and its related items, or blocked for
// one reason; the application echoes what its sheet showed to obtain a
// single-use token, and the run is a mutation journalled as an uninstall.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "MVEngine/Applications.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvengine {

// Why an uninstall cannot go ahead. The gates are checked in an order of
// their own; this is the declaration order.
enum class UninstallBlock : std::uint8_t {
    Running,              // the app or a helper of it runs, per the host's snapshot
    RunningUnknown,       // the host gave no snapshot of running apps
    NotInstalled,         // no single install has this id, or the bundle moved
    InventoryIncomplete,  // the inventory could not be read fully, or is empty
    LibraryUnavailable,   // the Library folder could not be listed
    SystemApp,            // the app lives in a system location
    AppleApp,             // the bundle identifier begins with "com.apple."
    OwnApp,               // the app is this product itself
    Excluded,             // the bundle lies in, or contains, an excluded location
    Protected,            // unresolvable real path, or refused by the deny list
    OutsideRoots,         // the real path is not inside an application folder
    NotRemovable,         // file flags or the parent folder forbid removal
    AppStore,             // not writable, not the user's, with a store receipt
    RootOwned,            // not writable, not the user's, without a store receipt
    SizeUnknown,          // size or identity unreadable, or related sizes overflow
};

// One related item offered with a plan.
struct UninstallRelatedRow {
    // "r0", "r1", ... in listing order; never a path.
    std::string itemId;
    // For display inside the process only; it authorizes nothing.
    std::string displayPath;
    // The Library folder the item sits in.
    std::string location;
    AppsLeftoverBasis basis = AppsLeftoverBasis::Name;
    AppsLeftoverConfidence confidence = AppsLeftoverConfidence::Possible;
    std::uint64_t allocatedBytes = 0;
    bool isFolder = false;
    // Confirmed items start selected; possible ones never do.
    bool preselected = false;

    bool operator==(const UninstallRelatedRow&) const = default;
};

// A ready plan.
struct UninstallPlanInfo {
    std::string planId;
    std::string appName;
    std::string bundleId;
    // For display inside the process only.
    std::string bundleDisplayPath;
    std::uint64_t bundleBytes = 0;
    std::vector<UninstallRelatedRow> related;
    // Bundle plus every related item; saturating.
    std::uint64_t totalBytes = 0;
    // Bundle plus the preselected related items; saturating.
    std::uint64_t preselectedBytes = 0;
    // A second install shares the bundle identifier, so data both would
    // share is not offered.
    bool relatedWithheldForOtherInstall = false;

    bool operator==(const UninstallPlanInfo&) const = default;
};

struct UninstallPlanResultReady {
    UninstallPlanInfo plan;
    bool operator==(const UninstallPlanResultReady&) const = default;
};
struct UninstallPlanResultBlocked {
    UninstallBlock reason{};
    bool operator==(const UninstallPlanResultBlocked&) const = default;
};

// A gate that fails is an answer of planning, not an error.
using UninstallPlanResult = std::variant<UninstallPlanResultReady, UninstallPlanResultBlocked>;

// What the uninstall sheet showed; echoing it is the explicit confirmation.
struct UninstallAck {
    std::string planId;
    std::uint64_t bundleBytes = 0;
    // Related items the sheet listed, selected or not.
    std::uint32_t relatedCount = 0;
    // The related ids left selected; the bundle is always uninstalled and is
    // not listed.
    std::vector<std::string> selectedRelatedIds;

    bool operator==(const UninstallAck&) const = default;
};

struct UninstallConfirmation {
    std::string planId;
    // Single-use: spent by the start, replaced by a second confirmation.
    std::string token;

    bool operator==(const UninstallConfirmation&) const = default;
};

struct UninstallResult {
    std::string planId;
    // The History row of the run; equals the plan id.
    std::string operationId;
    // Set when a gate no longer held at execution time; then nothing moved.
    std::optional<UninstallBlock> blocked;
    // The bundle first, as item "bundle", then each selected related item.
    std::vector<ItemResult> items;
    // Frozen marginal allocation of what moved, an estimate from the plan, or
    // unavailable (the default: no figure is claimed).
    AllocationAmount movedAllocation = AllocationAmountUnavailable{};
    std::uint32_t journalErrors = 0;

    bool operator==(const UninstallResult&) const = default;
};

}  // namespace mvengine
