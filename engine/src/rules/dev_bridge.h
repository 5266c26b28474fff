// The developer-files listing: what the eight developer rules find inside
// the roots and exclusions of a finished scan, one row per unit, measured in
// allocated bytes and dated by the rule's last-use judgement. The listing is
// read-only and preselects nothing: cleaning goes through cleanup plans.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "MVEngine/Claims.h"
#include "MVEngine/EngineError.h"
#include "rules/rules.h"

namespace mvengine::dev_bridge {

// Rows a listing returns; counts and totals cover every row.
inline constexpr std::size_t maxRows = 1000;

// The listing for the account whose home is `home`, over the session's
// `roots` and `exclusions`; `Cancelled` as soon as `cancel` is seen set.
// `now` is the run's one reading of the clock.
EngineResult<DeveloperFilesResult> run(std::string_view home, std::span<const std::string> roots,
                                       std::span<const std::string> exclusions,
                                       const std::shared_ptr<std::atomic<bool>>& cancel, rules::Timestamp now);

// `run` over `rules` in their order instead of the registry's; rules that
// are not developer rules are passed over.
EngineResult<DeveloperFilesResult> run_rules(std::span<const rules::CleaningRule* const> rules, std::string_view home,
                                             std::span<const std::string> roots,
                                             std::span<const std::string> exclusions,
                                             const std::shared_ptr<std::atomic<bool>>& cancel, rules::Timestamp now);

// The allocated bytes of the tree at `path`: each inode with several links
// once, nothing on another device, symbolic links neither counted nor
// followed; nothing when any folder cannot be listed, an entry that is still
// there cannot be examined, or `cancel` is set.
std::optional<std::uint64_t> measure(std::string_view path, const std::atomic<bool>& cancel);

// A row's identifier: 32 lower-case hexadecimal characters of a digest of
// the rule id, device and inode; no path or name goes in.
std::string row_id(std::string_view ruleId, std::uint64_t device, std::uint64_t inode);

// Whether a unit last used at `lastUse` counts as recently used: never for a
// rule without a stale window; otherwise when the use is unknown, later than
// `now`, or less than the window before it.
bool recently_used(const rules::CleaningRule& rule, std::optional<rules::Timestamp> lastUse, rules::Timestamp now);

}  // namespace mvengine::dev_bridge
