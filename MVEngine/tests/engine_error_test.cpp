/*
 * Pins the public texts of the engine's errors: the message, the qualified name and the position
 * of each case in the enumeration. A table written out by hand is compared row by row with the
 * declared list through the shared helper, and a separate loop over the declared list checks that
 * the qualified names are distinct. The internal error, which carries free text, has a test of its
 * own.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MVEngine/EngineError.h"
#include "error_cases_test_support.h"

namespace mvengine {
namespace {

using interface_testing::expectCasesInDeclarationOrder;

// The shared helper is a template that reads these fields by name, so renaming one stops the test
// from compiling.
struct ErrorCase {
    EngineError error;
    const char* message;
    const char* qualified;
};

// The row index must equal the enum value: InvalidRoot is row 0 and ExclusionsUnreadable, the
// twentieth row, is 19. A case inserted in the middle of the enumeration needs its row at the same
// place, or the rows after it fail.
const ErrorCase engineErrorCases[] = {
    {EngineError::InvalidRoot, "Invalid root", "MVEngine.EngineError.InvalidRoot"},
    {EngineError::RootUnavailable, "Root is unavailable", "MVEngine.EngineError.RootUnavailable"},
    {EngineError::UnknownRoot, "Unknown root identity", "MVEngine.EngineError.UnknownRoot"},
    {EngineError::InvalidSession, "Invalid or already used session", "MVEngine.EngineError.InvalidSession"},
    {EngineError::Unsupported, "This capability is not available", "MVEngine.EngineError.Unsupported"},
    {EngineError::InvalidPlan, "Unknown, released or already used cleanup plan", "MVEngine.EngineError.InvalidPlan"},
    {EngineError::NotConfirmed, "The cleanup plan has not been confirmed with this token",
     "MVEngine.EngineError.NotConfirmed"},
    {EngineError::PlanChanged, "An item in the cleanup plan changed since it was planned",
     "MVEngine.EngineError.PlanChanged"},
    {EngineError::ByteOverflow, "Byte total exceeds UInt64", "MVEngine.EngineError.ByteOverflow"},
    {EngineError::Busy, "A previous metadata operation is still finishing", "MVEngine.EngineError.Busy"},
    {EngineError::JournalUnavailable, "The operation journal is unavailable", "MVEngine.EngineError.JournalUnavailable"},
    {EngineError::ResourceLimit, "Resource limit reached", "MVEngine.EngineError.ResourceLimit"},
    {EngineError::NotReady, "The scan has not completed", "MVEngine.EngineError.NotReady"},
    {EngineError::InvalidCursor, "Invalid or stale cursor", "MVEngine.EngineError.InvalidCursor"},
    {EngineError::UnknownEntry, "Unknown directory", "MVEngine.EngineError.UnknownEntry"},
    {EngineError::InvalidQuery, "The query needs at least one criterion", "MVEngine.EngineError.InvalidQuery"},
    {EngineError::Cancelled, "The operation was cancelled", "MVEngine.EngineError.Cancelled"},
    {EngineError::DeadlineExceeded, "Operation deadline exceeded", "MVEngine.EngineError.DeadlineExceeded"},
    {EngineError::StaleScan, "The scan behind this cleanup plan is out of date; scan again",
     "MVEngine.EngineError.StaleScan"},
    {EngineError::ExclusionsUnreadable, "The saved exclusions could not be read",
     "MVEngine.EngineError.ExclusionsUnreadable"},
};

TEST(EngineErrorTest, EveryCaseHasItsMessageAndQualifiedNameInDeclarationOrder) {
    // Fatal on purpose: the helper indexes the declared list with the table's row numbers, so a
    // longer table would read past its end.
    ASSERT_EQ(std::size(engineErrorCases), std::size(allEngineErrors));
    expectCasesInDeclarationOrder(engineErrorCases, allEngineErrors);
}

TEST(EngineErrorTest, DescriptionIsTheQualifiedNameNeverTheMessage) {
    std::set<std::string> names;
    for (EngineError error : allEngineErrors) {
        EXPECT_NE(qualifiedName(error), message(error));
        names.insert(qualifiedName(error));
    }
    // A set drops duplicates, so two cases sharing a qualified name would leave it smaller than
    // the list.
    EXPECT_EQ(names.size(), std::size(allEngineErrors));
}

TEST(EngineErrorTest, InternalErrorCarriesTheFaultText) {
    EngineInternalError fault("registry lock failed");
    EXPECT_EQ(fault.faultText(), "registry lock failed");
}

}  // namespace
}  // namespace mvengine
