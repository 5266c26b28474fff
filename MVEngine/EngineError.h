// The error of every fallible engine operation, and the failure the boundary
// raises when the engine itself faulted while serving a call.
//
// Only the case crosses the boundary. The message is the engine's own text
// form of the case; the application side describes an error by its qualified
// case name ("MVEngine.EngineError.Busy") and shows neither to the user.
#pragma once

#include <cstdint>
#include <expected>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mvengine {

enum class EngineError : std::uint8_t {
    InvalidRoot,
    RootUnavailable,
    UnknownRoot,
    InvalidSession,
    Unsupported,
    InvalidPlan,
    NotConfirmed,
    PlanChanged,
    ByteOverflow,
    Busy,
    JournalUnavailable,
    ResourceLimit,
    NotReady,
    InvalidCursor,
    UnknownEntry,
    InvalidQuery,
    Cancelled,
    DeadlineExceeded,
    StaleScan,
    // The exclusions saved in the preferences could not be read, so nothing
    // that might lie in one is planned.
    ExclusionsUnreadable,
};

// Every case in declaration order, for tables and exhaustive tests.
inline constexpr EngineError allEngineErrors[] = {
    EngineError::InvalidRoot,        EngineError::RootUnavailable, EngineError::UnknownRoot,
    EngineError::InvalidSession,     EngineError::Unsupported,     EngineError::InvalidPlan,
    EngineError::NotConfirmed,       EngineError::PlanChanged,     EngineError::ByteOverflow,
    EngineError::Busy,               EngineError::JournalUnavailable,
    EngineError::ResourceLimit,      EngineError::NotReady,        EngineError::InvalidCursor,
    EngineError::UnknownEntry,       EngineError::InvalidQuery,    EngineError::Cancelled,
    EngineError::DeadlineExceeded,   EngineError::StaleScan,       EngineError::ExclusionsUnreadable,
};

// The fixed English text of the case.
std::string_view message(EngineError error) noexcept;

// The bare case name, e.g. "NotReady".
std::string_view caseName(EngineError error) noexcept;

// "MVEngine.EngineError.<case>": how the application describes the error.
std::string qualifiedName(EngineError error);

// Result of a fallible engine operation.
template <class T>
using EngineResult = std::expected<T, EngineError>;

// Raised at the boundary when the engine faulted while serving a call. It is
// never one of the declared cases and the only exception that leaves the
// engine; the caller treats it as a failed operation and the engine stays
// usable.
class EngineInternalError : public std::runtime_error {
public:
    explicit EngineInternalError(const std::string& faultText) : std::runtime_error(faultText) {}
    std::string faultText() const { return what(); }
};

namespace detail {
// "MVEngine.<type>.<case>", shared by every error type of the interface.
std::string qualify(std::string_view typeName, std::string_view caseName);
}  // namespace detail

}  // namespace mvengine
