// The producer sources of one scoped run; see producer_sources.h.
#include "search/producer_sources.h"

#include "search/standalone_large_operation.h"

namespace mvengine::producer_sources {

std::shared_ptr<EnteredProducerSources> EnteredProducerSources::for_test(
    SourcePurpose purpose, std::optional<LargeOldQuery> largeQuery, duplicates::ScopePublication publication,
    std::shared_ptr<large_old::LargeOperationContext> context, derived_scope::Check extraStop) {
    // Taken before `context` is moved into the sources below. Without a context this is null, and
    // the sources then have a stop check only when `extraStop` is given.
    derived_scope::Check owned = context ? large_old::LargeOperationContext::owned_scope_check(context) : nullptr;
    derived_scope::Check stop = owned;
    if (extraStop) {
        stop = derived_scope::make_check([owned, extraStop]() { return derived_scope::run_checks(owned, extraStop); });
    }
    return std::make_shared<EnteredProducerSources>(purpose, std::move(largeQuery), std::move(publication),
                                                    std::move(context), std::move(stop));
}

EngineResult<std::shared_ptr<EnteredProducerSources>> EnteredProducerSources::for_standalone(
    const standalone_large_operation::EnteredStandaloneLargeContext& context, derived_scope::Check stop,
    std::string_view home) {
    // This takes the captured scope out of the operation, so it works once per context: a failure
    // further down does not put the scope back.
    auto parts = context.prepare_original_parts();
    if (!parts) return std::unexpected(parts.error());
    auto query = context.query();
    if (!query) return std::unexpected(query.error());
    auto publication = duplicates::ScopePublication::create(parts->scope, home, stop);
    if (!publication) return std::unexpected(publication.error());
    // The commit later compares this stop check and context with those of the entered context, so
    // both are handed on as they are, without wrapping.
    auto sources = std::make_shared<EnteredProducerSources>(SourcePurpose::StandaloneLarge, std::move(*query),
                                                            std::move(*publication), parts->context, std::move(stop));
    sources->set_helper_program(context.helper_program());
    return sources;
}

EngineResult<void> EnteredProducerSources::consult() const {
    return derived_scope::run_checks(scope()->checkpoint, stop_);
}

EngineError EnteredProducerSources::seal_metadata_acquisition(EngineError code) {
    auto guard = slotMutex_.lock();
    if (slotMutex_.failed()) return EngineError::Busy;
    // Only the first code sticks: sealing `StaleScan` and then `DeadlineExceeded` answers
    // `StaleScan` both times.
    if (!sealed_) sealed_ = code;
    return *sealed_;
}

std::optional<EngineError> EnteredProducerSources::check_metadata_acquisition() const {
    // Lets a poisoned slot answer without waiting for the lock. The second test, under the lock,
    // catches a slot that was poisoned in between.
    if (slotMutex_.failed()) return EngineError::Busy;
    auto guard = slotMutex_.lock();
    if (slotMutex_.failed()) return EngineError::Busy;
    return sealed_;
}

}  // namespace mvengine::producer_sources
