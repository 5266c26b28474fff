// The registry of the ten cleaning rules, always in one order: the user
// caches, the user logs, the six fixed developer locations and the two
// project output rules. The order decides everywhere rules overlap (cleanup
// candidates, the rule census, the developer-files section).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MVEngine/Claims.h"
#include "MVEngine/EngineError.h"
#include "rules/rules.h"

namespace mvengine::rules {

// A new list of the ten rules on every call, in registry order; the rules
// themselves are static values.
std::vector<const CleaningRule*> registry();

// The same ten rules with their scoped operations, in registry order.
std::vector<const ScopedCleaningRule*> scoped_registry();

// The first rule whose id equals `id` byte for byte; nothing when none does.
const CleaningRule* rule_by_id(std::string_view id);

// The section whose totals a rule's units count in: the caches and logs for
// "caches.user" and "logs.user", the developer files for the eight "dev."
// rules; `InvalidQuery` for any other id.
EngineResult<Section> rule_section(std::string_view id);

// One item a section offers to the claims. One physical item is one
// (device, inode) pair; a directory item stands for its whole subtree, and
// its linked identities are the files inside it with more than one link.
struct Item {
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // Carried along; never part of the physical key.
        std::int64_t modifiedSecs = 0;
        std::int64_t modifiedNanos = 0;

        bool operator==(const Identity&) const = default;
    };

    std::string path;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> linkedIdentities;
    Identity identity;
    std::uint64_t logicalSize = 0;
    // The only size claim totals add.
    std::uint64_t allocatedBytes = 0;

    bool operator==(const Item&) const = default;
};

// The first rule in registry order that matches `path` for `home`; nothing
// when none does.
const CleaningRule* rule_matching(std::string_view home, std::string_view path);

}  // namespace mvengine::rules
