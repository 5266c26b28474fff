// The registry of cleaning rules; see registry.h.
#include "rules/registry.h"

#include "rules/dev_rules.h"
#include "rules/log_rules.h"

namespace mvengine::rules {

namespace {

// Holds the two single rules as static values and lists them with the developer rules in one fixed
// order, which the lookups by id and by path walk from the front. The lists carry plain pointers
// to rules they do not own.
const UserCaches userCaches;
const log_rules::UserLogs userLogs;

}  // namespace

std::vector<const CleaningRule*> registry() {
    std::vector<const CleaningRule*> rules;
    // One caches rule, one logs rule, six fixed locations and two project outputs make 10.
    rules.reserve(10);
    rules.push_back(&userCaches);
    rules.push_back(&userLogs);
    for (const dev_rules::DevPathRule& rule : dev_rules::dev_path_rules()) rules.push_back(&rule);
    for (const dev_rules::ProjectOutputRule& rule : dev_rules::project_output_rules()) rules.push_back(&rule);
    return rules;
}

// Must add the rules in the same order as `registry`, or overlaps would be decided differently in
// the scoped census.
std::vector<const ScopedCleaningRule*> scoped_registry() {
    std::vector<const ScopedCleaningRule*> rules;
    rules.reserve(10);
    rules.push_back(&userCaches);
    rules.push_back(&userLogs);
    for (const dev_rules::DevPathRule& rule : dev_rules::dev_path_rules()) rules.push_back(&rule);
    for (const dev_rules::ProjectOutputRule& rule : dev_rules::project_output_rules()) rules.push_back(&rule);
    return rules;
}

const CleaningRule* rule_by_id(std::string_view id) {
    for (const CleaningRule* rule : registry()) {
        if (rule->id() == id) return rule;
    }
    return nullptr;
}

EngineResult<Section> rule_section(std::string_view id) {
    if (id == UserCaches::ruleId || id == log_rules::UserLogs::ruleId) return Section::Caches;
    if (developerKindForRuleId(id)) return Section::DevFiles;
    return std::unexpected(EngineError::InvalidQuery);
}

const CleaningRule* rule_matching(std::string_view home, std::string_view path) {
    // The first match wins, so a path two rules accept goes to the earlier one.
    for (const CleaningRule* rule : registry()) {
        if (rule->matches(home, path)) return rule;
    }
    return nullptr;
}

}  // namespace mvengine::rules
