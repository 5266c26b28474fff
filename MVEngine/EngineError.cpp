/*
 * Turns an EngineError into its fixed message, its bare case name or its qualified name, with the
 * first two read from one constant table indexed by the case's numeric value and the third built
 * on the case name.
 */
#include "MVEngine/EngineError.h"

#include "MVEngine/EnumText.h"

namespace mvengine {

namespace {

// Row position must equal the enumerator's value, because lookups index the table without
// searching: Busy has value 9 and is read from row 9.
constexpr enum_text::Table<EngineError, 20> engineErrors = {{
    {EngineError::InvalidRoot, "InvalidRoot", "Invalid root"},
    {EngineError::RootUnavailable, "RootUnavailable", "Root is unavailable"},
    {EngineError::UnknownRoot, "UnknownRoot", "Unknown root identity"},
    {EngineError::InvalidSession, "InvalidSession", "Invalid or already used session"},
    {EngineError::Unsupported, "Unsupported", "This capability is not available"},
    {EngineError::InvalidPlan, "InvalidPlan", "Unknown, released or already used cleanup plan"},
    {EngineError::NotConfirmed, "NotConfirmed", "The cleanup plan has not been confirmed with this token"},
    {EngineError::PlanChanged, "PlanChanged", "An item in the cleanup plan changed since it was planned"},
    {EngineError::ByteOverflow, "ByteOverflow", "Byte total exceeds UInt64"},
    {EngineError::Busy, "Busy", "A previous metadata operation is still finishing"},
    {EngineError::JournalUnavailable, "JournalUnavailable", "The operation journal is unavailable"},
    {EngineError::ResourceLimit, "ResourceLimit", "Resource limit reached"},
    {EngineError::NotReady, "NotReady", "The scan has not completed"},
    {EngineError::InvalidCursor, "InvalidCursor", "Invalid or stale cursor"},
    {EngineError::UnknownEntry, "UnknownEntry", "Unknown directory"},
    {EngineError::InvalidQuery, "InvalidQuery", "The query needs at least one criterion"},
    {EngineError::Cancelled, "Cancelled", "The operation was cancelled"},
    {EngineError::DeadlineExceeded, "DeadlineExceeded", "Operation deadline exceeded"},
    {EngineError::StaleScan, "StaleScan", "The scan behind this cleanup plan is out of date; scan again"},
    {EngineError::ExclusionsUnreadable, "ExclusionsUnreadable", "The saved exclusions could not be read"},
}};
// Stops the build when rows are out of order or the size exceeds the rows given, since a row left
// out is zero-filled and its value 0 differs from its index. A case added only to the enum passes
// this check and gets empty texts.
static_assert(enum_text::in_declaration_order(engineErrors));

}  // namespace

// The view points into string literals, so it stays valid for the whole run.
std::string_view message(EngineError error) noexcept {
    return enum_text::text_of(engineErrors, error);
}

std::string_view caseName(EngineError error) noexcept {
    return enum_text::name_of(engineErrors, error);
}

// A value outside the table has an empty case name, which leaves "MVEngine.EngineError." with its
// trailing dot.
std::string qualifiedName(EngineError error) {
    return detail::qualify("EngineError", caseName(error));
}

namespace detail {
std::string qualify(std::string_view typeName, std::string_view caseName) {
    std::string text = "MVEngine.";
    // Appending takes the views directly, with no temporary strings; "EngineError" and "Busy" give
    // "MVEngine.EngineError.Busy".
    text.append(typeName).append(".").append(caseName);
    return text;
}
}  // namespace detail

}  // namespace mvengine
