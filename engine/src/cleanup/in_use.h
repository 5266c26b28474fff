// The running-application gate of cleanup and uninstall runs. Moving a file
// to the Trash while the application that owns it runs can corrupt that
// application's state, so the item executor asks, item by item, whether a
// running application owns the item; such an item is reported in use and
// left untouched. The engine never asks the system which applications run:
// the host hands over a snapshot of their bundle identifiers, and this gate
// holds it for one run.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/execute.h"

namespace mvengine::in_use {

// The bundle identifier (lower case) of the application that owns the item
// at `path` below the account Library of `home`: the third component below
// the home under one of the Library folders that carry an owner, with a
// saved-state, property-list or cookies suffix removed and a group-container
// prefix or team identifier dropped. Nothing when the path has no owner.
std::optional<std::string> owning_bundle_id(std::string_view home, std::string_view path);

class RunningAppGate final : public execute::InUseGate {
public:
    // Keeps the identifiers in lower case; repeats collapse.
    explicit RunningAppGate(const std::vector<std::string>& bundleIds);

    // The running identifier that owns the item, or a helper of it, or whose
    // helper owns it: the first in ascending order; nothing when none does.
    std::optional<std::string> check(std::string_view home, std::string_view path) const;

    std::optional<ItemOutcomeInUse> outcome(std::string_view home, std::string_view path) const override;

private:
    std::set<std::string> running_;  // ascending byte order
};

}  // namespace mvengine::in_use
