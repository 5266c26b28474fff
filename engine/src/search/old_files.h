// What the large-and-old searches share with the Old Files settings: the
// compiled form of exclusion patterns that every walk applies to the entries
// it meets, and the rule that turns a file's timestamps into the one date
// its age is measured from.
//
// Patterns are matched on paths relative to the root being searched. A
// pattern the compiler cannot read is dropped without a report: the settings
// screen validates what it saves, and a search must not fail over a stale or
// hand-edited list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/RememberedLocations.h"

namespace mvengine::old_files {

// A folder whose final name ends with `suffix` (it begins with a dot).
struct SuffixRule {
    std::string suffix;
    bool operator==(const SuffixRule&) const = default;
};

// A path whose last components are `components`, compared from the end.
struct ComponentsRule {
    std::vector<std::string> components;
    bool operator==(const ComponentsRule&) const = default;
};

using Rule = std::variant<SuffixRule, ComponentsRule>;

// Compiled exclusion patterns, one rule per accepted pattern, in order. Both
// forms compare ASCII letters without case and every other byte as it is:
// no Unicode folding, so a pattern never excludes more than its bytes say.
class ExclusionSet {
public:
    static ExclusionSet compile(std::span<const std::string> patterns);

    // Whether the entry at `path` (relative to its root) is excluded. Suffix
    // rules apply to directories only: a regular file named "X.app" stays.
    bool matches(std::string_view path, bool directory) const;

    const std::vector<Rule>& rules() const noexcept { return rules_; }

private:
    std::vector<Rule> rules_;
};

// A file's effective date: the chosen timestamp, capped at `now`, and which
// timestamp it was (absent under the legacy rule of a query without one).
struct EffectiveDate {
    std::int64_t secs = 0;
    std::optional<OldDateSource> source;
    bool operator==(const EffectiveDate&) const = default;
};

// Ties between access and modification time count as the modification
// time. Without a rule, a known last-used date wins even when it is earlier
// than the modification time; `WithSpotlight` takes it only when it is later
// than both.
EffectiveDate effective_date(std::optional<OldDateRule> rule, std::int64_t atime, std::int64_t mtime,
                             std::optional<std::int64_t> lastUsed, std::int64_t now) noexcept;

}  // namespace mvengine::old_files
