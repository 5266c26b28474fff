// The uninstall plan: which installed application a host named, every reason
// it must not be removed (tested in a fixed order, the first failing gate
// ends planning with its block), the bundle measured, and the data it left
// under the account's Library folder collected and turned into plan entries
// by the shared plan builder. Planning mutates nothing; `recheck` runs the
// same gates again just before the bundle moves.
//
// A bundle is found by its exact path, component by component: on Linux
// "Foo.app" and "foo.app" are two bundles side by side, and folding the
// names alike could plan (and move) the wrong one. Folding stays only where
// taking more names alike refuses more (the exclusion test).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/Uninstall.h"
#include "apps/app_fs.h"
#include "apps/leftovers.h"
#include "cleanup/plan.h"

namespace mvengine::uninstall {

using apps::FileIdentity;
using apps::UninstallFs;
using leftovers::AppRoot;
using leftovers::LeftoverLocation;
using leftovers::RunningApp;

// The file flags that forbid removal: user and system immutable and
// append-only, restricted and dataless.
inline constexpr std::uint32_t unremovableFlagsMask = 0x400e0006;

// Why an item under the Library folder belongs to the application.
enum class RelatedBasis : std::uint8_t {
    ExactBundleId,   // its identifier is the application's
    NestedBundleId,  // the application's identifier followed by "." and more
    Name,            // named like the application (three locations only)
};

struct RelatedItem {
    std::string path;
    std::uint64_t allocated_bytes = 0;
    FileIdentity identity;
    bool is_folder = false;
    bool preselected = false;  // exact identifier only
    RelatedBasis basis = RelatedBasis::ExactBundleId;
    LeftoverLocation location = LeftoverLocation::ApplicationSupport;

    bool operator==(const RelatedItem&) const = default;
};

// What a confirmation binds: the plan and the very bundle it was made for.
struct AppBundleToken {
    std::string plan_id;
    std::string bundle_path;
    FileIdentity bundle_identity;

    AppBundleToken rollback_copy() const { return *this; }
    bool operator==(const AppBundleToken&) const = default;
};

struct UninstallPlan {
    std::string plan_id;      // random version-4 UUID, lower case
    std::string bundle_path;  // as the inventory found it
    std::string bundle_id;    // as read
    std::string app_name;     // the bundle folder's name without ".app"
    std::uint64_t bundle_bytes = 0;
    FileIdentity bundle_identity;
    std::vector<RelatedItem> related;  // by path, component by component
    plan::BuiltPlan related_plan;
    // Another installed copy shares the bundle identifier; `related` is then
    // empty, because that data may be the other copy's.
    bool withheld = false;

    // The bundle and every related item, saturating.
    std::uint64_t total_bytes() const;
    // The bundle and the preselected related items, saturating.
    std::uint64_t preselected_bytes() const;
    // The bundle as a plan entry below its parent folder; none without one.
    std::optional<plan::PlanEntry> bundle_entry() const;
    // The related plan entry at exactly `path`.
    std::optional<plan::PlanEntry> related_entry(std::string_view path) const;
    // The token when the echo matches the plan exactly.
    std::optional<AppBundleToken> confirm(std::string_view planId, std::uint64_t bundleBytes,
                                          std::uint32_t relatedCount) const;

    bool operator==(const UninstallPlan&) const = default;
};

using PlanOutcome = std::expected<UninstallPlan, UninstallBlock>;

// Plans the uninstall of the application at `bundlePath`.
PlanOutcome plan_uninstall(UninstallFs& fs, const std::string& home, const std::vector<AppRoot>& roots,
                           const std::optional<std::vector<RunningApp>>& running,
                           const std::vector<std::string>& exclusions, const std::string& bundlePath);

// Nothing when every gate of the planned bundle still holds and it is the
// very bundle the token names; otherwise the block.
std::optional<UninstallBlock> recheck(UninstallFs& fs, const std::string& home, const std::vector<AppRoot>& roots,
                                      const std::optional<std::vector<RunningApp>>& running,
                                      const std::vector<std::string>& exclusions, const AppBundleToken& token,
                                      bool withheld);

// Another installed application, folded.
struct OtherInstall {
    std::string bundle_id;
    std::string name;
};

// What the related search found: the plan builder's candidates, and for each
// candidate's path where it was found and why.
struct RelatedCandidates {
    struct Recorded {
        std::string path;
        LeftoverLocation location = LeftoverLocation::ApplicationSupport;
        RelatedBasis basis = RelatedBasis::ExactBundleId;
    };
    std::vector<plan::Candidate> candidates;
    std::vector<Recorded> recorded;
};

// The items of the ten Library locations that belong to the application
// whose folded identifier is `f` and folded name `n`; never the items of
// one of `others`.
RelatedCandidates collect_related(UninstallFs& fs, const std::string& library,
                                  const std::vector<apps::FolderEntry>& libraryListing, std::string_view f,
                                  std::string_view n, const std::vector<OtherInstall>& others);

// Whether `path` begins with the pieces of `prefix` (or equals them).
bool is_prefix(std::span<const std::string> prefix, std::span<const std::string> path);

// The item identifier of the related item at `index`: "r0", "r1", ...
std::string related_id(std::size_t index);

}  // namespace mvengine::uninstall
