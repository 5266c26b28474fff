// Uninstall execution: one application bundle and the related items the
// user left selected, moved to the Trash as one journalled operation by the
// item executor. The bundle goes first, and the related items move only
// when the bundle did: there is no half uninstall.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/execute.h"

namespace mvengine::execute {

// The cleaning rule of an uninstall's bundle: it matches exactly its listed
// paths (component by component), and neither checks nor measures what lies
// inside the bundle.
class UninstallRule final : public rules::CleaningRule {
public:
    static constexpr std::string_view ruleId = "uninstall";

    explicit UninstallRule(std::vector<std::string> paths) : paths_(std::move(paths)) {}

    std::string_view id() const override { return ruleId; }
    rules::RuleMeta meta() const override { return {ruleId, {}, rules::RuleLevel::Standard}; }
    bool matches(std::string_view home, std::string_view path) const override;
    bool contents_must_be_unprotected() const override { return false; }
    bool refuses_growth_since_confirmation() const override { return false; }

private:
    std::vector<std::string> paths_;
};

// The cleaning rule of an uninstall's related items: it matches exactly its
// listed paths and requires everything inside them to pass the deny list,
// without measuring it.
class UninstallRelatedRule final : public rules::CleaningRule {
public:
    static constexpr std::string_view ruleId = "uninstall";

    explicit UninstallRelatedRule(std::vector<std::string> paths) : paths_(std::move(paths)) {}

    std::string_view id() const override { return ruleId; }
    rules::RuleMeta meta() const override { return {ruleId, {}, rules::RuleLevel::Standard}; }
    bool matches(std::string_view home, std::string_view path) const override;
    bool contents_must_be_unprotected() const override { return true; }
    bool refuses_growth_since_confirmation() const override { return false; }

private:
    std::vector<std::string> paths_;
};

// One related item of an uninstall plan.
struct UninstallRelated {
    std::string id;  // as the uninstall sheet shows it
    plan::PlanEntry entry;
};

// The identifier of the bundle item in plans, results and the journal.
inline constexpr std::string_view bundleItemId = "bundle";

// The items of an uninstall run in their order: the bundle under an
// `UninstallRule` of its own path, then the related items under one
// `UninstallRelatedRule` of all their paths.
std::vector<ExecItem> uninstall_items(const plan::PlanEntry& bundle, std::span<const UninstallRelated> related);

// Runs the uninstall: the bundle item first, then the related items in the
// given order. `blocked` says a gate of the plan no longer holds. The journal
// is the uninstall operation's sink, or one that refuses when the journal
// cannot be opened.
RunResult execute_uninstall(const ExecContext& context, std::string_view expectedBundleId,
                            const BundleToken& token, const plan::PlanEntry& bundle,
                            std::span<const UninstallRelated> related, bool blocked, Journal& journal);

}  // namespace mvengine::execute
