/*
 * Pins the texts and order of the lifecycle errors and the engine error each one turns into. One
 * table serves both tests: the shared helper reads its message and name columns, and a second loop
 * feeds each error to engineErrorFor and compares the answer with the last column.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MVEngine/Lifecycle.h"
#include "error_cases_test_support.h"

namespace mvengine {
namespace {

using interface_testing::expectCasesInDeclarationOrder;

struct LifecycleCase {
    LifecycleError error;
    const char* message;
    const char* qualified;
    // What an engine operation answers when the domain refuses it this way.
    EngineError engineError;
};

// Eleven refusals fold into three engine errors. Six become InvalidSession, CapacityExceeded
// becomes ResourceLimit, and Busy, DrainClosed, StillActive and Unsupported become Busy.
// Unsupported therefore does not map to the engine error of the same name. Rows must stay in enum
// order, since row i is expected to have the value i.
const LifecycleCase lifecycleCases[] = {
    {LifecycleError::Busy, "Lifecycle registry is busy", "MVEngine.LifecycleError.Busy", EngineError::Busy},
    {LifecycleError::CapacityExceeded, "Lifecycle capacity is exhausted", "MVEngine.LifecycleError.CapacityExceeded",
     EngineError::ResourceLimit},
    {LifecycleError::InvalidContext, "Invalid lifecycle context", "MVEngine.LifecycleError.InvalidContext",
     EngineError::InvalidSession},
    {LifecycleError::ForeignDomain, "Context belongs to another domain", "MVEngine.LifecycleError.ForeignDomain",
     EngineError::InvalidSession},
    {LifecycleError::WrongKind, "Wrong lifecycle kind", "MVEngine.LifecycleError.WrongKind",
     EngineError::InvalidSession},
    {LifecycleError::AlreadyEntered, "Worker already entered", "MVEngine.LifecycleError.AlreadyEntered",
     EngineError::InvalidSession},
    {LifecycleError::StaleGeneration, "Stale lifecycle generation", "MVEngine.LifecycleError.StaleGeneration",
     EngineError::InvalidSession},
    {LifecycleError::DrainClosed, "Lifecycle admission is draining", "MVEngine.LifecycleError.DrainClosed",
     EngineError::Busy},
    {LifecycleError::ParentStopped, "Parent was stopped", "MVEngine.LifecycleError.ParentStopped",
     EngineError::InvalidSession},
    {LifecycleError::StillActive, "Physical or durable work remains active", "MVEngine.LifecycleError.StillActive",
     EngineError::Busy},
    {LifecycleError::Unsupported, "Lifecycle adapter is not implemented", "MVEngine.LifecycleError.Unsupported",
     EngineError::Busy},
};

TEST(LifecycleErrorTest, EveryCaseHasItsMessageAndQualifiedNameInDeclarationOrder) {
    // Must stop the test on a mismatch, because the helper reads the declared list at each row's
    // index without a bounds check.
    ASSERT_EQ(std::size(lifecycleCases), std::size(allLifecycleErrors));
    const auto names = expectCasesInDeclarationOrder(lifecycleCases, allLifecycleErrors);
    // Fewer names than cases would mean that two cases share one.
    EXPECT_EQ(names.size(), std::size(allLifecycleErrors));
}

TEST(LifecycleErrorTest, RefusalsBecomeTheEngineErrorOfTheFixedTable) {
    for (const auto& expected : lifecycleCases) {
        SCOPED_TRACE(expected.qualified);
        EXPECT_EQ(engineErrorFor(expected.error), expected.engineError);
    }
}

}  // namespace
}  // namespace mvengine
