// The cleanup candidates of a finished scan; see cleanup.h.
#include <algorithm>
#include <limits>
#include <unordered_set>

#include "cleanup/cleanup.h"
#include "common/checked_arithmetic.h"
#include "common/utf8.h"
#include "platform/status.h"
#include "rules/registry.h"

namespace mvengine::cleanup {

namespace {

constexpr std::int64_t saturatingBlocks = std::int64_t{1} << 55;

std::uint64_t allocated_bytes_of(const platform::Stat& status) noexcept {
    if (status.blocks <= 0) return 0;
    if (status.blocks >= saturatingBlocks) return checked::largest;
    return static_cast<std::uint64_t>(status.blocks) * 512;
}

std::uint32_t saturated32(std::uint64_t value) noexcept {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

void count(std::uint32_t& counter) noexcept {
    if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

bool at_or_below(std::string_view base, std::string_view path) {
    return rules::components_below(base, path).has_value();
}

// One listing: the walk over the rules and its tallies.
class Listing {
public:
    Listing(std::string_view home, const std::string& sessionId, const scanner::CleanupScope& scope,
            const aggregate::TreeBuilder& tree, rules::CleanupLevel level, rules::Timestamp now)
        : home_(home), sessionId_(sessionId), scope_(scope), tree_(tree), level_(level), now_(now),
          denyList_(home) {
        listing_.candidates.sessionId = sessionId;
    }

    CandidatesListing run() && {
        for (const rules::CleaningRule* rule : rules::registry()) {
            std::vector<std::string> paths = rule->candidates(home_);
            rules::sort_by_path(paths);
            for (const std::string& path : paths) consider(*rule, path);
        }
        std::stable_sort(listing_.candidates.items.begin(), listing_.candidates.items.end(),
                         [](const CleanupCandidate& a, const CleanupCandidate& b) {
                             return a.displayPath < b.displayPath;
                         });
        CleanupCandidates& out = listing_.candidates;
        if (depthSeen_) {
            out.withheldBreakDepthMin = saturated32(depthMin_);
            out.withheldBreakDepthMax = saturated32(depthMax_);
        }
        return std::move(listing_);
    }

private:
    bool in_scope(std::string_view path) const {
        const bool inRoot = std::any_of(scope_.roots.begin(), scope_.roots.end(),
                                        [&](const std::string& root) { return at_or_below(root, path); });
        if (!inRoot) return false;
        return std::none_of(scope_.exclusions.begin(), scope_.exclusions.end(), [&](const std::string& excluded) {
            return at_or_below(excluded, path) || at_or_below(path, excluded);
        });
    }

    void consider(const rules::CleaningRule& rule, const std::string& path) {
        CleanupCandidates& out = listing_.candidates;
        if (!in_scope(path) || !rule.matches(home_, path)) return;
        const bool refused =
            denyList_.check(path) ||
            (rule.contents_must_be_unprotected() &&
             denyList_.check_contents_allowing(path, rules::contents_tolerated(rule)));
        if (refused) {
            if (seen_.insert(path).second) count(out.notOffered);
            return;
        }
        // The first rule in registry order offers a path; later ones pass.
        if (!seen_.insert(path).second) return;

        const platform::PlatformResult<platform::Stat> status = platform::path_metadata(path);
        if (status && status->is_regular()) {
            offer_file(rule, path, *status);
        } else {
            offer_directory(rule, path, status);
        }
    }

    CleanupCandidate candidate_of(const rules::CleaningRule& rule, std::string itemId, const std::string& path,
                                  std::uint64_t bytes, bool preselected) const {
        return CleanupCandidate{.itemId = std::move(itemId),
                                .ruleId = std::string(rule.id()),
                                .displayPath = utf8::decode_lossy(path),
                                .allocatedBytes = bytes,
                                .review = rule.meta().level == rules::RuleLevel::Review,
                                .preselected = preselected};
    }

    void offer_file(const rules::CleaningRule& rule, const std::string& path, const platform::Stat& status) {
        if (listing_.offered.size() >= maxOfferedFiles) {
            count(listing_.candidates.notOffered);
            return;
        }
        std::string id = sessionId_ + ":file:" + std::to_string(listing_.offered.size());
        const std::uint64_t bytes = allocated_bytes_of(status);
        listing_.candidates.items.push_back(
            candidate_of(rule, id, path, bytes, rules::preselected_at(rule, path, level_, now_)));
        listing_.offered.emplace(std::move(id),
                                 CleanupFile{.path = path,
                                             .device = status.device,
                                             .inode = status.inode,
                                             .mtimeSeconds = status.mtime_seconds,
                                             .mtimeNanoseconds = status.mtime_nanoseconds,
                                             .size = static_cast<std::uint64_t>(std::max<std::int64_t>(status.size, 0)),
                                             .allocatedBytes = bytes});
    }

    void offer_directory(const rules::CleaningRule& rule, const std::string& path,
                         const platform::PlatformResult<platform::Stat>& status) {
        CleanupCandidates& out = listing_.candidates;
        const auto found = tree_.find_dir(sessionId_, path);
        if (!found) {
            count(out.withheldNoNode);
            count(out.notOffered);
            const aggregate::MissingDepth depth = tree_.missing_depth(path);
            if (!depth.belowRoot) {
                count(out.withheldNoRoot);
            } else {
                depthMin_ = depthSeen_ ? std::min(depthMin_, depth.heldComponents) : depth.heldComponents;
                depthMax_ = depthSeen_ ? std::max(depthMax_, depth.heldComponents) : depth.heldComponents;
                depthSeen_ = true;
            }
            return;
        }
        const aggregate::DirRef& node = found->second;
        const bool same = status && node.modifiedSecs && status->device == node.device &&
                          status->inode == node.inode && status->mtime_seconds == *node.modifiedSecs;
        if (!same) {
            count(out.withheldChanged);
            count(out.notOffered);
            return;
        }
        if (!node.allocatedBytes) {
            count(out.withheldNoSize);
            count(out.notOffered);
            return;
        }
        out.items.push_back(candidate_of(rule, found->first, path, *node.allocatedBytes,
                                         rules::preselected_at(rule, path, level_, now_)));
    }

    std::string_view home_;
    const std::string& sessionId_;
    const scanner::CleanupScope& scope_;
    const aggregate::TreeBuilder& tree_;
    rules::CleanupLevel level_;
    rules::Timestamp now_;
    protect::DenyList denyList_;
    std::unordered_set<std::string> seen_;
    CandidatesListing listing_;
    bool depthSeen_ = false;
    std::uint64_t depthMin_ = 0;
    std::uint64_t depthMax_ = 0;
};

}  // namespace

rules::CleanupLevel cleanup_level(std::string_view text) noexcept {
    if (text == "balanced") return rules::CleanupLevel::Balanced;
    if (text == "all") return rules::CleanupLevel::All;
    return rules::CleanupLevel::Safe;
}

CandidatesListing candidates(std::string_view home, const std::string& sessionId,
                             const scanner::CleanupScope& scope, const aggregate::TreeBuilder& tree,
                             std::string_view level, rules::Timestamp now) {
    return Listing(home, sessionId, scope, tree, cleanup_level(level), now).run();
}

}  // namespace mvengine::cleanup
