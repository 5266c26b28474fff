// The registry of the ten cleaning rules, always in one order: the user
// caches, the user logs, the six fixed developer locations and the two
// project output rules. The order decides everywhere rules overlap (cleanup
// candidates, the rule census, the developer-files section).
#pragma once

#include <string_view>
#include <vector>

#include "rules/rules.h"

namespace mvengine::rules {

// A new list of the ten rules on every call, in registry order; the rules
// themselves are static values.
std::vector<const CleaningRule*> registry();

// The first rule whose id equals `id` byte for byte; nothing when none does.
const CleaningRule* rule_by_id(std::string_view id);

// The first rule in registry order that matches `path` for `home`; nothing
// when none does.
const CleaningRule* rule_matching(std::string_view home, std::string_view path);

}  // namespace mvengine::rules
