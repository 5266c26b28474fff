// The sections the user's setup goals point at, shown first wherever the
// sections are listed: the live overview and the preset mode order their
// section rows with it.
#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <type_traits>
#include <vector>

#include "MVCore/foundation/Routes.h"

namespace mvcore::SetupFocus {

// The section a goal is about: media and downloads are large files, caches
// are the cleanup.
Route route(SetupGoal goal);

// The rows whose route is a goal's section, then all others; each group in
// its given order.
template <class Row>
std::vector<Row> ordered(const std::vector<Row>& rows, const std::set<SetupGoal>& goals,
                         const std::function<Route(const std::type_identity_t<Row>&)>& routeOf) {
    std::set<Route> focus;
    for (const SetupGoal goal : goals) focus.insert(route(goal));
    std::vector<Row> result;
    result.reserve(rows.size());
    std::ranges::copy_if(rows, std::back_inserter(result),
                         [&](const Row& row) { return focus.contains(routeOf(row)); });
    std::ranges::copy_if(rows, std::back_inserter(result),
                         [&](const Row& row) { return !focus.contains(routeOf(row)); });
    return result;
}

}  // namespace mvcore::SetupFocus
