// Helpers for the derived-scope tests: a temporary tree pinned as a scope,
// shortcuts for resolving paths in it, a census run over a directory as a
// walk would run it, and a snapshot of the budget's counters.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/directory.h"
#include "platform/platform_test_support.h"
#include "scan/derived_scope.h"
#include "scan/scanner_test_support.h"

namespace mvengine::derived_scope::testing {

using platform::testing::open_descriptor_count;
using platform::testing::TempDir;
using scanner::testing::exclusion_for;
using scanner::testing::grant_for;

// The five counters of a budget.
using Counters = std::array<std::uint64_t, 5>;
inline Counters counters_of(const ScopeBudget& budget) {
    return {budget.value(Counter::Fds), budget.value(Counter::RetainedBytes), budget.value(Counter::Nodes),
            budget.value(Counter::Roots), budget.value(Counter::PlistReadWork)};
}

// Captures the grants of `roots` with `exclusions` and pins them.
inline EngineResult<PinnedScopeRef> pin_paths(const std::vector<std::string>& roots, const BudgetRef& budget,
                                              const Check& checkpoint = nullptr,
                                              std::vector<scan_scope::Exclusion> exclusions = {}) {
    std::vector<scan_scope::RootGrant> grants;
    for (const std::string& root : roots) grants.push_back(grant_for(root));
    auto captured = DerivedScope::capture(grants, exclusions);
    if (!captured) return std::unexpected(captured.error());
    return DerivedScope::pin(std::move(*captured), checkpoint, budget);
}

inline PinnedScopeRef pinned_or_throw(const std::vector<std::string>& roots, const BudgetRef& budget,
                                      std::vector<scan_scope::Exclusion> exclusions = {}) {
    auto pinned = pin_paths(roots, budget, nullptr, std::move(exclusions));
    if (!pinned) throw std::runtime_error("pin failed: " + std::string(caseName(pinned.error())));
    return *pinned;
}

// The entry a resolution found, or a failed test.
inline ScopedEntry found(const EngineResult<ScopedResolution>& resolved) {
    if (!resolved) throw std::runtime_error("resolution failed: " + std::string(caseName(resolved.error())));
    const auto* hit = std::get_if<resolution::Found>(&*resolved);
    if (hit == nullptr) throw std::runtime_error("resolution did not find the path");
    return hit->entry;
}

// The case a resolution answered, as text for table tests.
inline std::string answer_of(const EngineResult<ScopedResolution>& resolved) {
    if (!resolved) return std::string(caseName(resolved.error()));
    static constexpr std::array<const char*, 5> names = {"Found", "Absent", "OutsideScope", "Excluded",
                                                         "Unavailable"};
    return names[resolved->index()];
}

// Lists `directory` the way a walk does and records its census.
inline EngineResult<void> run_census(const ScopedEntry& directory, const BudgetRef& budget) {
    auto earlier = PinnedDerivedScope::begin_directory_census(*directory.path.lineage);
    if (!earlier) return std::unexpected(earlier.error());
    auto fd = directory.path.directory_fd(nullptr);
    if (!fd) return std::unexpected(fd.error());
    auto listing = platform::Directory::create(std::move(fd->fd));
    if (!listing) throw std::runtime_error("cannot list");
    CensusStorage storage(budget);
    while (true) {
        auto entry = listing->next_entry();
        if (!entry) throw std::runtime_error("listing failed");
        if (!entry->has_value()) break;
        auto status = platform::metadata_at(listing->fd(), (*entry)->name);
        if (!status) throw std::runtime_error("status failed");
        auto ticket = storage.prepare_next();
        if (!ticket) return std::unexpected(ticket.error());
        if (auto pushed = storage.push_named((*entry)->name, status->identity(), std::move(*ticket)); !pushed) {
            return pushed;
        }
    }
    return PinnedDerivedScope::finish_directory_census(std::move(storage), directory, *earlier);
}

// A check that answers `Cancelled` once `cancelled` is set.
inline Check cancellable(const std::shared_ptr<bool>& cancelled) {
    return make_check([cancelled]() -> EngineResult<void> {
        if (*cancelled) return std::unexpected(EngineError::Cancelled);
        return {};
    });
}

}  // namespace mvengine::derived_scope::testing
