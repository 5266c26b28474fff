#include "MVEngine/EngineError.h"

namespace mvengine {

std::string_view message(EngineError error) noexcept {
    switch (error) {
    case EngineError::InvalidRoot: return "Invalid root";
    case EngineError::RootUnavailable: return "Root is unavailable";
    case EngineError::UnknownRoot: return "Unknown root identity";
    case EngineError::InvalidSession: return "Invalid or already used session";
    case EngineError::Unsupported: return "This capability is not available";
    case EngineError::InvalidPlan: return "Unknown, released or already used cleanup plan";
    case EngineError::NotConfirmed: return "The cleanup plan has not been confirmed with this token";
    case EngineError::PlanChanged: return "An item in the cleanup plan changed since it was planned";
    case EngineError::ByteOverflow: return "Byte total exceeds UInt64";
    case EngineError::Busy: return "A previous metadata operation is still finishing";
    case EngineError::JournalUnavailable: return "The operation journal is unavailable";
    case EngineError::ResourceLimit: return "Resource limit reached";
    case EngineError::NotReady: return "The scan has not completed";
    case EngineError::InvalidCursor: return "Invalid or stale cursor";
    case EngineError::UnknownEntry: return "Unknown directory";
    case EngineError::InvalidQuery: return "The query needs at least one criterion";
    case EngineError::Cancelled: return "The operation was cancelled";
    case EngineError::DeadlineExceeded: return "Operation deadline exceeded";
    case EngineError::StaleScan: return "The scan behind this cleanup plan is out of date; scan again";
    }
    return {};
}

std::string_view caseName(EngineError error) noexcept {
    switch (error) {
    case EngineError::InvalidRoot: return "InvalidRoot";
    case EngineError::RootUnavailable: return "RootUnavailable";
    case EngineError::UnknownRoot: return "UnknownRoot";
    case EngineError::InvalidSession: return "InvalidSession";
    case EngineError::Unsupported: return "Unsupported";
    case EngineError::InvalidPlan: return "InvalidPlan";
    case EngineError::NotConfirmed: return "NotConfirmed";
    case EngineError::PlanChanged: return "PlanChanged";
    case EngineError::ByteOverflow: return "ByteOverflow";
    case EngineError::Busy: return "Busy";
    case EngineError::JournalUnavailable: return "JournalUnavailable";
    case EngineError::ResourceLimit: return "ResourceLimit";
    case EngineError::NotReady: return "NotReady";
    case EngineError::InvalidCursor: return "InvalidCursor";
    case EngineError::UnknownEntry: return "UnknownEntry";
    case EngineError::InvalidQuery: return "InvalidQuery";
    case EngineError::Cancelled: return "Cancelled";
    case EngineError::DeadlineExceeded: return "DeadlineExceeded";
    case EngineError::StaleScan: return "StaleScan";
    }
    return {};
}

std::string qualifiedName(EngineError error) {
    return detail::qualify("EngineError", caseName(error));
}

namespace detail {
std::string qualify(std::string_view typeName, std::string_view caseName) {
    std::string text = "MVEngine.";
    text.append(typeName).append(".").append(caseName);
    return text;
}
}  // namespace detail

}  // namespace mvengine
