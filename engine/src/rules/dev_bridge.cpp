// The developer-files listing; see dev_bridge.h.
#include "rules/dev_bridge.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/blake3_hash.h"
#include "common/checked_arithmetic.h"
#include "common/utf8.h"
#include "protection/protect.h"
#include "rules/registry.h"

namespace mvengine::dev_bridge {

namespace {

struct PairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& key) const noexcept {
        return std::hash<std::uint64_t>()(key.first) ^
               (std::hash<std::uint64_t>()(key.second) * 0x9E3779B97F4A7C15ULL);
    }
};

bool cancelled(const std::atomic<bool>& cancel) {
    return cancel.load(std::memory_order_acquire);
}

void put_u64(blake3_hash::Hasher& hasher, std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    hasher.update(std::string_view(bytes, 8));
}

// Whether `path` lies at or below `base`, component-wise and byte for byte.
bool within(std::string_view base, std::string_view path) {
    return rules::components_below(base, path).has_value();
}

// The rule's units that pass `inScope`, sorted by path: its candidates
// admitted as the rule's enumeration admits them, except that a unit whose
// contents could not be read through is kept. The listing only shows what it
// finds, and a unit that vanished because a folder inside it is closed would
// hide its size from the user altogether; such a unit is listed without a
// size instead. Cleaning it still goes through a plan, which checks its
// contents again and refuses what it cannot verify. A unit found to hold
// something protected stays out.
std::vector<std::string> listed_units(const rules::CleaningRule& rule, std::string_view home,
                                      const protect::DenyList& denyList,
                                      const std::function<bool(std::string_view)>& inScope) {
    std::vector<std::string> kept;
    for (std::string& candidate : rule.candidates(home)) {
        // The scope first: nothing outside it is matched or walked.
        if (!inScope(candidate)) continue;
        if (!rule.matches(home, candidate)) continue;
        if (denyList.check(candidate)) continue;
        if (rule.contents_must_be_unprotected()) {
            const protect::Judgement contents =
                denyList.check_contents_allowing(candidate, rules::contents_tolerated(rule));
            if (contents && *contents != protect::ProtectedClass::Unverifiable) continue;
        }
        kept.push_back(std::move(candidate));
    }
    rules::sort_by_path(kept);
    return kept;
}

}  // namespace

std::string row_id(std::string_view ruleId, std::uint64_t device, std::uint64_t inode) {
    blake3_hash::Hasher hasher;
    constexpr std::string_view tag = "developer";
    put_u64(hasher, tag.size());
    hasher.update(tag);
    put_u64(hasher, ruleId.size());
    hasher.update(ruleId);
    // A device is one 64-bit value on this system, written whole.
    put_u64(hasher, 8);
    put_u64(hasher, device);
    put_u64(hasher, 8);
    put_u64(hasher, inode);
    return hasher.finalize_hex().substr(0, 32);
}

bool recently_used(const rules::CleaningRule& rule, std::optional<rules::Timestamp> lastUse,
                   rules::Timestamp now) {
    const std::optional<rules::Duration> window = rule.stale_after();
    if (!window) return false;
    if (!lastUse || now < *lastUse) return true;
    // now − lastUse < window, as seconds and nanoseconds.
    std::int64_t seconds = now.seconds - lastUse->seconds;
    std::int64_t nanos = now.nanoseconds - lastUse->nanoseconds;
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --seconds;
    }
    return rules::Timestamp{seconds, nanos} < *window;
}

std::optional<std::uint64_t> measure(std::string_view path, const std::atomic<bool>& cancel) {
    const std::optional<platform::Stat> start = rules::rule_fs::status_no_follow(path);
    if (!start || start->is_symlink()) return std::nullopt;
    std::vector<std::pair<std::string, platform::Stat>> stack;
    stack.emplace_back(std::string(path), *start);
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, PairHash> linked;
    std::uint64_t total = 0;
    while (!stack.empty()) {
        const std::string current = std::move(stack.back().first);
        const platform::Stat status = stack.back().second;
        stack.pop_back();
        if (cancelled(cancel)) return std::nullopt;
        if (status.device != start->device) continue;
        if (status.nlink > 1 && !linked.emplace(status.device, status.inode).second) continue;
        const std::uint64_t blocks = status.blocks > 0 ? static_cast<std::uint64_t>(status.blocks) : 0;
        total = checked::saturating_add(total, checked::saturating_multiply(blocks, 512));
        if (!status.is_directory()) continue;
        bool whole = true;
        const bool listed = rules::rule_fs::visit_entries(
            current, [&](std::string_view name, const platform::PlatformResult<platform::Stat>& child) {
                if (!child) {
                    // An entry gone since the listing holds nothing any more;
                    // one that is there but cannot be examined (a folder that
                    // can be listed but not entered) would leave its size out
                    // of a total shown as whole.
                    if (child.error().kind() == platform::PlatformErrorKind::NotFound) return true;
                    whole = false;
                    return false;
                }
                if (child->is_symlink()) return true;
                stack.emplace_back(rules::rule_fs::join(current, name), *child);
                return true;
            });
        if (!listed || !whole) return std::nullopt;
    }
    return total;
}

EngineResult<DeveloperFilesResult> run(std::string_view home, std::span<const std::string> roots,
                                       std::span<const std::string> exclusions,
                                       const std::shared_ptr<std::atomic<bool>>& cancel,
                                       rules::Timestamp now) {
    return run_rules(rules::registry(), home, roots, exclusions, cancel, now);
}

EngineResult<DeveloperFilesResult> run_rules(std::span<const rules::CleaningRule* const> rules,
                                             std::string_view home, std::span<const std::string> roots,
                                             std::span<const std::string> exclusions,
                                             const std::shared_ptr<std::atomic<bool>>& cancel,
                                             rules::Timestamp now) {
    const std::atomic<bool> never{false};
    const std::atomic<bool>& flag = cancel ? *cancel : never;
    const protect::DenyList denyList(home);
    std::vector<DeveloperRow> rows;
    std::unordered_set<std::string> seen;

    const auto inScope = [&](std::string_view candidate) {
        const bool inRoot = std::any_of(roots.begin(), roots.end(),
                                        [&](const std::string& root) { return within(root, candidate); });
        if (!inRoot) return false;
        return std::none_of(exclusions.begin(), exclusions.end(), [&](const std::string& exclusion) {
            return within(exclusion, candidate) || within(candidate, exclusion);
        });
    };

    for (const rules::CleaningRule* rule : rules) {
        const std::optional<DeveloperKind> kind = developerKindForRuleId(rule->id());
        if (!kind) continue;
        for (const std::string& unit : listed_units(*rule, home, denyList, inScope)) {
            if (cancelled(flag)) return std::unexpected(EngineError::Cancelled);
            if (!seen.insert(unit).second) continue;
            const std::optional<std::uint64_t> size = measure(unit, flag);
            if (cancelled(flag)) return std::unexpected(EngineError::Cancelled);
            const std::optional<platform::Stat> status = rules::rule_fs::status_no_follow(unit);
            if (!status) continue;
            const std::optional<rules::Timestamp> lastUse = rule->last_use(unit);
            rows.push_back(DeveloperRow{
                .id = row_id(rule->id(), status->device, status->inode),
                .ruleId = std::string(rule->id()),
                .kind = *kind,
                .displayPath = utf8::decode_lossy(unit),
                .allocatedBytes = size,
                .lastUsedSecs = lastUse ? std::optional<std::int64_t>(lastUse->seconds) : std::nullopt,
                .recentlyUsed = recently_used(*rule, lastUse, now),
                .review = rule->meta().level == rules::RuleLevel::Review,
            });
        }
    }
    if (cancelled(flag)) return std::unexpected(EngineError::Cancelled);

    std::sort(rows.begin(), rows.end(), [](const DeveloperRow& a, const DeveloperRow& b) {
        if (a.allocatedBytes.has_value() != b.allocatedBytes.has_value()) return a.allocatedBytes.has_value();
        if (a.allocatedBytes && *a.allocatedBytes != *b.allocatedBytes)
            return *a.allocatedBytes > *b.allocatedBytes;
        return a.displayPath < b.displayPath;
    });

    DeveloperFilesResult result;
    for (const DeveloperRow& row : rows) {
        if (row.allocatedBytes) {
            result.totalAllocatedBytes =
                checked::saturating_add(result.totalAllocatedBytes, *row.allocatedBytes);
        } else {
            ++result.unmeasured;
        }
    }
    result.matched = rows.size();
    if (rows.size() > maxRows) rows.resize(maxRows);
    result.omitted = result.matched - rows.size();
    result.items = std::move(rows);
    result.preselected = false;
    return result;
}

}  // namespace mvengine::dev_bridge
