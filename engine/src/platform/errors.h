// How the platform layer reports a failure: an operating-system error number or a condition of its
// own.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mvengine::platform {

// Errors

// How callers classify a failure.
enum class PlatformErrorKind : std::uint8_t {
    NotFound,          // ENOENT
    PermissionDenied,  // EPERM, EACCES
    NotADirectory,     // ENOTDIR, or a directory was expected and is not one
    InvalidInput,      // EINVAL, or refused before any system call
    InvalidData,       // what was opened is not what was examined, malformed data
    Unsupported,       // ENOSYS, EOPNOTSUPP (= ENOTSUP on Linux), dataless objects
    Other,             // every other error number
};

// The failure of a platform operation: an operating-system error number, or
// one of the conditions the layer raises itself.
class PlatformError {
public:
    enum class Condition : std::uint8_t { InvalidInput, InvalidData, Unsupported, NotADirectory };

    static PlatformError from_errno(int errorNumber) noexcept;
    static PlatformError condition(Condition condition) noexcept;
    static PlatformError invalid_input() noexcept { return condition(Condition::InvalidInput); }
    static PlatformError invalid_data() noexcept { return condition(Condition::InvalidData); }
    static PlatformError unsupported() noexcept { return condition(Condition::Unsupported); }
    static PlatformError not_a_directory() noexcept { return condition(Condition::NotADirectory); }

    PlatformErrorKind kind() const noexcept;
    // The error number, or nothing for a condition of the layer.
    std::optional<int> error_number() const noexcept;
    // The layer's own condition, or nothing for an error number.
    std::optional<Condition> own_condition() const noexcept;
    // ENFILE or EMFILE: callers report a resource limit rather than a change.
    bool is_descriptor_exhaustion() const noexcept;

    bool operator==(const PlatformError&) const = default;

private:
    PlatformError(int errorNumber, std::uint8_t condition) noexcept
        : errorNumber_(errorNumber), condition_(condition) {}

    int errorNumber_ = 0;          // 0 for a condition of the layer
    std::uint8_t condition_ = 0;   // 0 for an error number, else Condition + 1
};

// Short text for diagnostics and test output ("errno 2 (No such file or
// directory)", "invalidData"); never shown to the user.
std::string describe(const PlatformError& error);

template <class T>
using PlatformResult = std::expected<T, PlatformError>;

}  // namespace mvengine::platform
