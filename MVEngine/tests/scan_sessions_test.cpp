/*
 * Pins the fixed strings of the saved-scan errors and the scan record enums, the starting values
 * of a snapshot, and how the terminal and staleness variants compare. The error tests work from
 * one expected table, walked in step with allSavedScanErrors, and from a set that shows the
 * messages to be distinct. The tests change no shared state, so they can run in any order.
 */
#include "MVEngine/ScanSessions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mvengine {
namespace {

// One expected row. The name and the text are compared in full, so a reworded message fails until
// its row changes with it.
struct SavedScanErrorCase {
    SavedScanError error;
    const char* name;
    const char* text;
};

// Every case with its exact name and message, in declaration order.
constexpr SavedScanErrorCase savedScanErrorCases[] = {
    {SavedScanError::LifecycleBusy, "LifecycleBusy",
     "The scan reservation is queued; retry after lifecycle contention"},
    {SavedScanError::SettingsChanged, "SettingsChanged", "Saved settings changed; reload before scanning"},
    {SavedScanError::SettingsUnavailable, "SettingsUnavailable",
     "Saved settings are unavailable; preserve them and reload"},
    {SavedScanError::LocationUnavailable, "LocationUnavailable",
     "A saved location is unavailable; restore access or review settings"},
    {SavedScanError::LocationChanged, "LocationChanged", "A saved location was replaced; choose it again"},
    {SavedScanError::IdentityUnavailable, "IdentityUnavailable",
     "Saved identity cannot be proven; choose the location again"},
    {SavedScanError::InvalidScope, "InvalidScope", "Choose a valid scan scope in settings"},
    {SavedScanError::ScopeOff, "ScopeOff",
     "Every saved scan folder is in a turned-off scan area; turn one on in Settings"},
    {SavedScanError::ResourceLimit, "ResourceLimit",
     "Reduce saved scan scope to at most 32 roots and 128 exclusions"},
    {SavedScanError::SessionRejected, "SessionRejected", "The scan session could not be started"},
};

TEST(SavedScanErrorTest, EveryCaseHasItsMessageAndQualifiedName) {
    // This must stop the test rather than just record a failure: the loop uses one index for both
    // arrays, and a shorter allSavedScanErrors would be read past its end.
    ASSERT_EQ(std::size(allSavedScanErrors), std::size(savedScanErrorCases));
    for (std::size_t i = 0; i < std::size(savedScanErrorCases); ++i) {
        const auto& expected = savedScanErrorCases[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(allSavedScanErrors[i], expected.error) << "declaration order";
        EXPECT_EQ(caseName(expected.error), expected.name);
        EXPECT_EQ(message(expected.error), expected.text);
        // The prefix is a std::string so that + joins the two texts; two C string pointers can't
        // be added.
        EXPECT_EQ(qualifiedName(expected.error), std::string("MVEngine.SavedScanError.") + expected.name);
    }
}

TEST(SavedScanErrorTest, DescribesItselfByQualifiedNameNotMessage) {
    EXPECT_EQ(qualifiedName(SavedScanError::ScopeOff), "MVEngine.SavedScanError.ScopeOff");
    // A case shared in name with EngineError stays distinguishable by its type.
    EXPECT_NE(qualifiedName(SavedScanError::ResourceLimit), qualifiedName(EngineError::ResourceLimit));
    // The set drops duplicates: ten distinct messages give size 10, while two cases sharing a text
    // would give 9. Its views own no characters, so the text behind message() has to outlive each
    // call.
    std::set<std::string_view> messages;
    for (auto error : allSavedScanErrors) messages.insert(message(error));
    EXPECT_EQ(messages.size(), std::size(allSavedScanErrors)) << "messages must tell the cases apart";
}

// Unknown is a case of both Accounting and FullDiskAccessStatus, so the enum's type picks the
// overload, and both must give the same text.
TEST(ScanRecordsTest, StoredNamesOfMeasuredFacts) {
    EXPECT_EQ(storedName(Accounting::Unknown), "Unknown");
    EXPECT_EQ(storedName(Accounting::AllocatedUpperBound), "AllocatedUpperBound");
    EXPECT_EQ(storedName(Accounting::Exact), "Exact");
    EXPECT_EQ(storedName(Coverage::Unavailable), "Unavailable");
    EXPECT_EQ(storedName(Coverage::Partial), "Partial");
    EXPECT_EQ(storedName(Coverage::Complete), "Complete");
    EXPECT_EQ(storedName(FullDiskAccessStatus::Granted), "Granted");
    EXPECT_EQ(storedName(FullDiskAccessStatus::Denied), "Denied");
    EXPECT_EQ(storedName(FullDiskAccessStatus::Unknown), "Unknown");
}

TEST(ScanRecordsTest, DefaultSnapshotIsTheEmptySnapshotOfAnUnpolledSession) {
    // A const object without an initialiser compiles only if the type supplies its own starting
    // values, through a constructor or member defaults.
    const ScanSnapshot empty;
    // An empty optional means that no amount is known, which differs from an amount of 0 bytes.
    EXPECT_FALSE(empty.allocatedBytes.has_value());
    EXPECT_FALSE(empty.reclaimableBytes.has_value());
    EXPECT_FALSE(empty.sharedBytes.has_value());
    EXPECT_EQ(empty.accounting, Accounting::Unknown);
    EXPECT_EQ(empty.coverage, Coverage::Unavailable);
    EXPECT_EQ(empty.reclaimableConfidence, ReclaimConfidence::Unknown);
}

TEST(ScanRecordsTest, TerminalsCompareCaseAndFields) {
    const ScanTerminal failed = ScanTerminalFailed{.sessionId = "s", .kind = IssueKind::Unsupported};
    // The outer parentheses are needed because the preprocessor would take the comma inside the
    // braces as a separator between macro arguments.
    EXPECT_EQ(failed, (ScanTerminal{ScanTerminalFailed{.sessionId = "s", .kind = IssueKind::Unsupported}}));
    EXPECT_NE(failed, (ScanTerminal{ScanTerminalFailed{.sessionId = "s", .kind = IssueKind::Io}}));
    EXPECT_NE(failed, (ScanTerminal{ScanTerminalCancelled{.sessionId = "s"}}));
    // Both sides hold 3 days, so only the variant's case can make them differ.
    EXPECT_NE((ScanStaleness{ScanStalenessFresh{.ageDays = 3}}), (ScanStaleness{ScanStalenessStale{.ageDays = 3}}));
}

}  // namespace
}  // namespace mvengine
