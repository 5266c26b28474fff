// Section ownership of a finished scan (claims) and the developer-files
// listing. A claims computation gives every physical item to exactly one
// section, so the section totals add up to the Overview total and a file with
// several hard links counts once. Both computations are read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MVEngine/Applications.h"
#include "MVEngine/LargeOldDuplicates.h"

namespace mvengine {

// A section that can claim items. The declaration order is the claim
// priority: an item found by several sections belongs to the first of them.
enum class Section : std::uint8_t {
    Caches,
    DevFiles,
    Leftovers,
    LargeOld,
    Duplicates,
};

// Every section in claim order; a claims result reports one total for each.
inline constexpr Section allSections[] = {
    Section::Caches, Section::DevFiles, Section::Leftovers, Section::LargeOld, Section::Duplicates,
};

// Which sections take part in a claims computation. A section left out
// claims nothing and its items fall through to the next section that finds
// them. The row caps of the nested queries do not apply here, since every
// match must count; their thresholds and filters do.
struct ClaimsQuery {
    std::optional<LargeOldQuery> largeOld;
    std::optional<DuplicatesQuery> duplicates;
    bool caches = false;
    bool devFiles = false;
    std::optional<LeftoversQuery> leftovers;

    bool operator==(const ClaimsQuery&) const = default;
};

// What one section owns after resolution.
struct SectionClaimTotal {
    Section section{};
    std::uint64_t allocatedBytes = 0;
    std::uint64_t items = 0;

    bool operator==(const SectionClaimTotal&) const = default;
};

// An item a later section offered that an earlier section owns (itself or
// through a directory it owns).
struct ClaimSkip {
    std::string displayPath;
    Section offeredBy{};
    Section owner{};

    bool operator==(const ClaimSkip&) const = default;
};

// The resolved ownership. When `complete` is false a section hit its ceiling
// and the totals are a lower bound, never exact.
struct ClaimsResult {
    // Always all five sections in claim order.
    std::vector<SectionClaimTotal> totals;
    std::uint64_t overviewBytes = 0;
    // At most 1000 rows; the rest are counted in `skippedOmitted`.
    std::vector<ClaimSkip> skipped;
    std::uint64_t skippedOmitted = 0;
    bool complete = false;
    // Absent when the large-and-old section did not take part.
    std::optional<LargeMetadataCoverage> largeOldMetadata;

    bool operator==(const ClaimsResult&) const = default;
};

// One issued claims computation: the session, a copy of the query, the
// captured roots and exclusions, its run registrations and lifecycle
// reservations. It runs exactly the computation captured when it was issued,
// once; it is freed when the last copy is dropped.
class ClaimsOperationHandle {
public:
    struct Impl;

    explicit ClaimsOperationHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    const std::shared_ptr<Impl>& impl() const noexcept { return impl_; }

    // Copies share one computation; two issues are never equal.
    bool operator==(const ClaimsOperationHandle& other) const noexcept { return impl_ == other.impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

// What a developer row is, so it can be named without parsing paths. Each
// case belongs to exactly one developer cleaning rule.
enum class DeveloperKind : std::uint8_t {
    XcodeDerivedData,
    XcodeArchive,
    NpmCache,
    PnpmStore,
    GradleCaches,
    CargoRegistry,
    CargoTarget,
    GradleBuild,
};

// Every case in declaration order.
inline constexpr DeveloperKind allDeveloperKinds[] = {
    DeveloperKind::XcodeDerivedData, DeveloperKind::XcodeArchive, DeveloperKind::NpmCache,
    DeveloperKind::PnpmStore,        DeveloperKind::GradleCaches, DeveloperKind::CargoRegistry,
    DeveloperKind::CargoTarget,      DeveloperKind::GradleBuild,
};

// The id of the cleaning rule the kind belongs to, e.g. "dev.xcode.derived".
std::string_view ruleId(DeveloperKind kind) noexcept;

// The kind of a developer rule id; absent for any other rule ("caches.user")
// and for unknown text. Exact, case-sensitive match.
std::optional<DeveloperKind> developerKindForRuleId(std::string_view id) noexcept;

// The name under which the kind is stored, e.g. "XcodeDerivedData".
std::string_view storedName(DeveloperKind kind) noexcept;

// The kind of a stored name; absent for any other text. Exact,
// case-sensitive match, so a stored record with a foreign name fails to read.
std::optional<DeveloperKind> developerKindFromStoredName(std::string_view name) noexcept;

// One item a developer rule claims inside the scanned roots.
struct DeveloperRow {
    // A digest of rule, device and inode; no path or name goes into it.
    std::string id;
    std::string ruleId;
    DeveloperKind kind{};
    std::string displayPath;
    // Absent when the tree could not be measured fully; never zero instead.
    std::optional<std::uint64_t> allocatedBytes;
    std::optional<std::int64_t> lastUsedSecs;
    bool recentlyUsed = false;
    bool review = false;

    bool operator==(const DeveloperRow&) const = default;
};

// The developer-files listing: measured rows largest first, unmeasured rows
// last, at most 1000; counts and totals cover every match.
struct DeveloperFilesResult {
    std::vector<DeveloperRow> items;
    std::uint64_t matched = 0;
    std::uint64_t omitted = 0;
    // Saturating sum over every measured match.
    std::uint64_t totalAllocatedBytes = 0;
    std::uint64_t unmeasured = 0;
    // Always false: cleaning goes through a cleanup plan.
    bool preselected = false;

    bool operator==(const DeveloperFilesResult&) const = default;
};

}  // namespace mvengine
