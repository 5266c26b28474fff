// The sources every producer of one scoped run reads: the query the run was
// issued for, the pinned scope with its protection and the duplicate
// search's publication, the scope budget, the run's stop check and large
// operation context, and the slot that keeps the first failure of metadata
// acquisition, so that every later metadata step and the publication claim
// fail with that same first code.
//
// The standalone large operation makes its sources here; the claims
// operation makes its own when it enters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/Applications.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "common/poisonable_mutex.h"
#include "search/duplicates_scoped.h"
#include "search/large_old.h"

namespace mvengine::standalone_large_operation {
class EnteredStandaloneLargeContext;
}

namespace mvengine::producer_sources {

enum class SourcePurpose : std::uint8_t { Claims, StandaloneLarge };

class EnteredProducerSources {
public:
    // For tests: sources over `publication`'s scope and protection. The stop
    // check is the context's owned check; `extraStop`, when given, runs
    // after it.
    static std::shared_ptr<EnteredProducerSources> for_test(
        SourcePurpose purpose, std::optional<LargeOldQuery> largeQuery, duplicates::ScopePublication publication,
        std::shared_ptr<large_old::LargeOperationContext> context, derived_scope::Check extraStop = nullptr);

    // The sources of an entered standalone large search: its captured scope
    // pinned (once), the scope's publication over the validated `home`, the
    // operation's context and `stop`.
    static EngineResult<std::shared_ptr<EnteredProducerSources>> for_standalone(
        const standalone_large_operation::EnteredStandaloneLargeContext& context, derived_scope::Check stop,
        std::string_view home);

    SourcePurpose purpose() const noexcept { return purpose_; }
    // The issued large-and-old query; absent for a claims run that asked for
    // none.
    const std::optional<LargeOldQuery>& large_query() const noexcept { return largeQuery_; }
    const derived_scope::PinnedScopeRef& scope() const noexcept { return publication_.scope(); }
    const std::shared_ptr<scoped_protection::ScopedProtection>& protection() const noexcept {
        return publication_.protection();
    }
    const duplicates::ScopePublication& publication() const noexcept { return publication_; }
    const derived_scope::BudgetRef& budget() const noexcept { return publication_.scope()->budget; }
    const derived_scope::Check& stop_check() const noexcept { return stop_; }
    const std::shared_ptr<large_old::LargeOperationContext>& context() const noexcept { return context_; }
    const std::string& helper_program() const noexcept { return helperProgram_; }
    void set_helper_program(std::string program) { helperProgram_ = std::move(program); }

    // The scope's checkpoint, then the run's stop check.
    EngineResult<void> consult() const;

    // Keeps `code` unless a code was sealed before; answers the code the
    // slot holds. A poisoned slot answers `Busy`.
    EngineError seal_metadata_acquisition(EngineError code);
    // The sealed code, if any; `Busy` when the slot is poisoned.
    std::optional<EngineError> check_metadata_acquisition() const;
    // For tests: a slot whose holder failed.
    void poison_metadata_slot() noexcept { slotMutex_.mark_failed(); }

    EnteredProducerSources(SourcePurpose purpose, std::optional<LargeOldQuery> largeQuery,
                           duplicates::ScopePublication publication,
                           std::shared_ptr<large_old::LargeOperationContext> context, derived_scope::Check stop)
        : purpose_(purpose), largeQuery_(std::move(largeQuery)), publication_(std::move(publication)),
          context_(std::move(context)), stop_(std::move(stop)) {}

    // --- What a claims run adds (empty for a standalone search) -----------
    // The context that prepared the sources, compared by identity.
    std::shared_ptr<const void> owner;
    // The leftovers query of the run and the account's application folders.
    std::optional<LeftoversQuery> leftovers_query;
    std::vector<std::string> app_roots;
    // The leftovers' working memory, reserved when the sources are made.
    derived_scope::RetainedBytesLease working_memory;
    // Set by a run that must not hand its sources to the apps producer.
    bool refused = false;

private:
    SourcePurpose purpose_;
    std::optional<LargeOldQuery> largeQuery_;
    duplicates::ScopePublication publication_;
    std::shared_ptr<large_old::LargeOperationContext> context_;
    derived_scope::Check stop_;
    std::string helperProgram_;
    mutable PoisonableMutex slotMutex_;
    std::optional<EngineError> sealed_;  // guarded by slotMutex_
};

using SourcesRef = std::shared_ptr<EnteredProducerSources>;

}  // namespace mvengine::producer_sources
