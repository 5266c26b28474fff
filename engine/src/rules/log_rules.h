// "logs.user": the log files and log folders directly in the account's
// "Library/Logs", except this application's own log folder and Mail's. A
// review rule: its candidates are flagged for review and start selected only
// at the most permissive cleanup level.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "rules/rules.h"

namespace mvengine::log_rules {

class UserLogs final : public rules::ScopedCleaningRule {
public:
    static constexpr std::string_view ruleId = "logs.user";

    std::string_view id() const override { return ruleId; }
    rules::RuleMeta meta() const override;
    bool matches(std::string_view home, std::string_view path) const override;
    EngineResult<bool> shape_scoped(const rules::scoped_contract::ScopedRuleFs& fs,
                                    const rules::scoped_contract::ScopedEntry& entry) const override;
    rules::scoped_contract::ScopedMatch matches_scoped(const rules::scoped_contract::ScopedRuleFs& fs,
                                                       const rules::scoped_contract::ScopedEntry& entry) const override;
};

// Whether `name` (raw bytes) is valid UTF-8, longer than 4 bytes, and its
// lower-cased form ends with ".log".
bool is_log_name(std::string_view name);

// Whether the status of `path` without following links says directory.
bool is_real_dir(std::string_view path);

// The status of `path` without following links (its type is what the rule
// asks), or nothing on failure.
std::optional<platform::Stat> kind(std::string_view path);

}  // namespace mvengine::log_rules
