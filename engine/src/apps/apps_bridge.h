// The application features inside a finished scan's pinned scope.
//
// The claims computation must see the same installed applications as the
// Apps section, but may not trust a path string: `ScopedInventoryFs` answers
// the inventory walk through the pinned application-inventory scope, charges
// everything to the scope's budget, and records what it read (Info.plist
// digests, system-application link targets) as evidence, which `freeze`
// turns into a `ScopedInventoryEvidence` that is validated again before
// anything derived from it is published. The first error any operation
// meets is kept: from then on every answer is "nothing" and `freeze`
// returns that error.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/Applications.h"
#include "apps/app_fs.h"
#include "apps/app_history.h"
#include "apps/leftovers.h"
#include "common/blake3_hash.h"
#include "search/app_dates.h"
#include "scan/derived_scope.h"

namespace mvengine::apps_bridge {

using derived_scope::BudgetRef;
using derived_scope::Check;
using derived_scope::PinnedAppInventoryScope;
using derived_scope::PinnedScopeRef;
using derived_scope::RetainedBytesLease;
using derived_scope::ScopedEntry;
using derived_scope::ScopedFacts;
using derived_scope::ScopedPath;

inline constexpr std::uint64_t plistReadBuffer = 32'768;
inline constexpr std::uint64_t plistEvidenceCharge = 208;

// One read of an Info.plist inside a pinned scope.
struct RetainedPlistRead {
    std::string content;  // empty unless retained
    RetainedBytesLease lease;
    std::uint64_t size = 0;
    blake3_hash::Digest digest{};
};

// Reads the file at `path`, observed with `observed`, to one byte past its
// observed size so that growth is noticed; any change is `StaleScan`, a
// file above 4 MiB `InvalidQuery`.
EngineResult<RetainedPlistRead> read_scoped_plist(const Check& check, const ScopedPath& path,
                                                  const ScopedFacts& observed, bool retain);

// The macOS system applications reached through their own pinned scope.
struct SystemAppScope {
    std::string path;
    std::shared_ptr<const PinnedAppInventoryScope> scope;
};

EngineResult<std::optional<SystemAppScope>> pin_system_apps(const PinnedScopeRef& derived, const Check& check);

// An application-inventory scope belongs to a derived scope when both come
// from one pin (the same origin) and share one budget.
bool belongs_to(const PinnedAppInventoryScope& inventory, const derived_scope::PinnedDerivedScope& derived);

struct ScopedPlistEvidence {
    ScopedEntry entry;
    std::uint64_t size = 0;
    blake3_hash::Digest digest{};
    std::optional<std::string> bundle_id;
    RetainedBytesLease charge;
    RetainedBytesLease read_lease;
};

struct ScopedLinkEvidence {
    ScopedEntry entry;
    std::string target;
    RetainedBytesLease lease;
};

class ScopedInventoryEvidence {
public:
    EngineResult<void> validate() const;
    bool belongs_to(const PinnedScopeRef& derived, const std::shared_ptr<const PinnedAppInventoryScope>& inventory,
                    const BudgetRef& budget) const;

    std::vector<ScopedPlistEvidence> plists;
    std::vector<ScopedLinkEvidence> links;
    std::vector<RetainedBytesLease> listing_leases;
    std::shared_ptr<const PinnedAppInventoryScope> inventory;
    PinnedScopeRef derived;
    Check check;
    std::optional<SystemAppScope> system;
};

class ScopedInventoryFs final : public apps::AppFs {
public:
    static EngineResult<ScopedInventoryFs> create(PinnedScopeRef derived,
                                                  std::shared_ptr<const PinnedAppInventoryScope> inventory,
                                                  std::optional<SystemAppScope> system, Check check);

    apps::Listing list_dir(const std::string& folder) override;
    std::optional<std::string> bundle_id(const std::string& bundle) override;
    std::optional<std::string> resolve_system_app(const std::string& path) override;
    bool trusted_system_root(const std::string&) override { return false; }
    std::optional<std::uint64_t> allocated_bytes(const std::string&) override { return std::nullopt; }
    std::optional<apps::FileIdentity> identity(const std::string&) override { return std::nullopt; }

    const std::optional<EngineError>& sticky_error() const noexcept { return sticky_; }

private:
    friend EngineResult<std::shared_ptr<const ScopedInventoryEvidence>> freeze(ScopedInventoryFs fs);
    ScopedInventoryFs() = default;

    // Keeps the first error; answers false so callers can return at once.
    bool fail(EngineError error);
    std::nullopt_t fail_none(EngineError error) {
        fail(error);
        return std::nullopt;
    }
    // The sticky error is clear and the inventory scope still belongs.
    bool usable();

    PinnedScopeRef derived_;
    std::shared_ptr<const PinnedAppInventoryScope> inventory_;
    std::optional<SystemAppScope> system_;
    Check check_;
    std::vector<ScopedPlistEvidence> plists_;
    std::vector<ScopedLinkEvidence> links_;
    std::vector<std::string> resolved_;
    std::vector<RetainedBytesLease> listingLeases_;
    std::optional<EngineError> sticky_;
};

// Consumes the view: its sticky error, or its evidence validated.
EngineResult<std::shared_ptr<const ScopedInventoryEvidence>> freeze(ScopedInventoryFs fs);

// Where a link in `parent` with `target` leads, resolved lexically: a ".."
// only before any name, "." never; nothing without a name after the last "..".
std::optional<std::string> link_destination(std::string_view parent, std::string_view target);

// ---------------------------------------------------------------------------
// The Apps section's listings over the live disk (apps_bridge_listing.cpp):
// the installed applications and the leftovers of removed ones, each
// recording its inventory in the known-applications store first. Both run on
// the caller's thread, stop when the engine's apps cancel flag is set and
// never return a partial result.

// The live view that stops touching the disk once the cancel flag is set:
// listings then fail as unreadable, and the other reads answer nothing.
class CancelAware final : public apps::AppFs {
public:
    explicit CancelAware(const std::atomic<bool>& cancel) : cancel_(cancel) {}

    apps::Listing list_dir(const std::string& folder) override;
    std::optional<std::string> bundle_id(const std::string& bundle) override;
    std::optional<std::string> resolve_system_app(const std::string& path) override;
    bool trusted_system_root(const std::string& root) override;
    std::optional<std::uint64_t> allocated_bytes(const std::string& path) override;
    std::optional<apps::FileIdentity> identity(const std::string& path) override;

private:
    bool cancelled() const noexcept { return cancel_.load(std::memory_order_acquire); }

    const std::atomic<bool>& cancel_;
    apps::SystemFs live_;
};

// The stable row identifier: the first 32 lower-case hexadecimal characters
// of a BLAKE3 hash over the parts, each preceded by its length as an unsigned
// 64-bit little-endian integer.
std::string digest(const std::vector<std::string>& parts);
// The identifier of an installed application: its folded bundle identifier
// and the name of its location; no path and no application name.
std::string app_row_id(std::string_view bundleId, leftovers::AppLocation location);

// The metadata index's dates of one application, in Unix seconds. A listing
// calls its lookup at most once with the bundle paths of the kept rows; an
// answer without one entry per path leaves every date absent.
using app_dates::AppDates;
using app_dates::AppDatesLookup;

// What every application observation carries from its creation: where its
// known-apps observation is published, and the error its run ended with
// (kept as the lifecycle's rejection code, which an abandon also writes).
struct AppObservationState {
    std::shared_ptr<app_history::HistoryStatusRecord> history;
    std::shared_ptr<lifecycle::ObservationReceipt> receipt;

    // A fresh state; reads and writes no file.
    static AppObservationState create();
};

inline constexpr std::size_t maxInstalledRows = 1000;
inline constexpr std::uint32_t maxLeftoverRows = 1000;

// The installed applications under `roots`, largest first, at most 1000.
// `InvalidQuery` for a history context that is not ordinary; `Cancelled`
// once the flag is seen.
EngineResult<InstalledAppsResult> list(const std::string& home, const std::vector<leftovers::AppRoot>& roots,
                                       const std::atomic<bool>& cancel, const app_history::OwnedHistoryContext& history,
                                       const AppDatesLookup& dates);

// The leftovers of removed applications in the home's Library folder,
// confirmed before possible, largest first, at most the query's limit.
EngineResult<LeftoversResult> leftovers(const std::string& home, const std::vector<leftovers::AppRoot>& roots,
                                        const LeftoversQuery& query, const std::atomic<bool>& cancel,
                                        const app_history::OwnedHistoryContext& history);

}  // namespace mvengine::apps_bridge
