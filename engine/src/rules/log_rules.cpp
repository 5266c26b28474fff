// The user logs rule; see log_rules.h.
#include "rules/log_rules.h"

#include <array>

#include "common/path_fold.h"
#include "common/utf8.h"

namespace mvengine::log_rules {

namespace {

// Decides whether a path is a log file or folder sitting directly in the home's "Library/Logs".
// `matches` works from a plain path: it tests the text, then reads the file system itself, then
// asks the deny list. `shape_scoped` and `matches_scoped` give the same kind of answer for an
// entry a scoped walk has handed over, taking its kind from the entry and their proofs from the
// scoped file system. Both ways share the name tests below.
constexpr std::array<std::string_view, 1> logRoots = {"Library/Logs"};
// The components of the folder in `logRoots`, so the two must change together: `matches` joins
// them to the home and `shape_scoped` compares them one by one.
constexpr std::array<std::string_view, 2> logRootNames = {"Library", "Logs"};

// Compared after lower-casing: this application's own log folder, and Mail's.
constexpr std::array<std::string_view, 2> excludedNames = {"morvane", "mail"};

constexpr std::string_view logSuffix = ".log";

// A name with broken UTF-8 still gets a text to compare, and one that cannot be lower-cased is
// compared as decoded, so the exclusion test has an answer for either.
std::string lower_case_lossy(std::string_view bytes) {
    const std::string text = utf8::decode_lossy(bytes);
    return path_fold::lower_case(text).value_or(text);
}

}  // namespace

rules::RuleMeta UserLogs::meta() const {
    return {ruleId, logRoots, rules::RuleLevel::Review};
}

bool is_log_name(std::string_view name) {
    // The size test is strict: ".log" has 4 bytes and fails, "a.log" has 5 and goes on to the
    // suffix test.
    if (!utf8::valid(name) || name.size() <= logSuffix.size()) return false;
    const std::optional<std::string> lower = path_fold::lower_case(name);
    return lower && lower->ends_with(logSuffix);
}

bool is_real_dir(std::string_view path) {
    return rules::rule_fs::is_real_directory(path);
}

std::optional<platform::Stat> kind(std::string_view path) {
    return rules::rule_fs::status_no_follow(path);
}

bool UserLogs::matches(std::string_view home, std::string_view path) const {
    if (!home.starts_with('/')) return false;
    // Refused before the comparison with the log folder, because the text of a path with such a
    // component need not show where it leads.
    for (std::string_view component : path_fold::split_components(path)) {
        if (component == "." || component == "..") return false;
    }
    std::string folder(home);
    for (std::string_view name : logRootNames) folder = rules::rule_fs::join(folder, name);
    const std::optional<std::vector<std::string_view>> relative = rules::components_below(folder, path);
    if (!relative || relative->size() != 1 || !rules::plain_name(relative->front())) return false;
    const std::string_view name = relative->front();

    const std::string lowered = lower_case_lossy(name);
    for (std::string_view excluded : excludedNames) {
        if (lowered == excluded) return false;
    }

    // The file system is read from here on, once the text alone has passed.
    if (!is_real_dir(home) || !rules::rule_fs::chain_is_real_dirs(home, logRootNames)) return false;

    const std::optional<platform::Stat> status = kind(path);
    if (!status) return false;
    // A file needs a log name while a folder may have any name not excluded. A symbolic link is
    // neither, as its status is read without following it.
    if (status->is_regular()) {
        if (!is_log_name(name)) return false;
    } else if (!status->is_directory()) {
        return false;
    }
    return !protect::DenyList(home).check(path);
}

EngineResult<bool> UserLogs::shape_scoped(const rules::scoped_contract::ScopedRuleFs& fs,
                                          const rules::scoped_contract::ScopedEntry& entry) const {
    auto below = rules::scoped_contract::home_components(fs, entry);
    if (!below) return std::unexpected(below.error());
    if (!*below) return false;
    const std::vector<std::string_view>& components = **below;
    if (components.size() != 3 || components[0] != logRootNames[0] || components[1] != logRootNames[1] ||
        !rules::plain_name(components[2])) {
        return false;
    }
    const std::string_view name = components[2];
    // The name is converted and lower-cased under a charge of its worst
    // case.
    if (auto charged = rules::scoped_contract::charge_name(fs, name, 12); !charged) {
        return std::unexpected(charged.error());
    }
    const std::string lowered = lower_case_lossy(name);
    for (std::string_view excluded : excludedNames) {
        if (lowered == excluded) return false;
    }
    if (entry.kind == derived_scope::ScopedKind::File) return is_log_name(name);
    return entry.kind == derived_scope::ScopedKind::Directory;
}

rules::scoped_contract::ScopedMatch UserLogs::matches_scoped(const rules::scoped_contract::ScopedRuleFs& fs,
                                                             const rules::scoped_contract::ScopedEntry& entry) const {
    using rules::scoped_contract::ScopedMatch;
    auto shaped = shape_scoped(fs, entry);
    if (!shaped) return ScopedMatch::failure(shaped.error());
    if (!*shaped) return ScopedMatch::not_matched();
    const std::optional<std::string> parent = rules::parent_path(*entry.physical_path);
    if (!parent) return ScopedMatch::not_matched();
    // The way down to the parent is proved before the entry itself. A result other than a match is
    // handed on unchanged, so a failure or a protection keeps its detail.
    if (const ScopedMatch chain = fs.directory_chain(*parent); chain != ScopedMatch::matched()) return chain;
    const ScopedMatch own = fs.allowed(entry);
    if (own != ScopedMatch::matched()) return own;
    return ScopedMatch::matched();
}

}  // namespace mvengine::log_rules
