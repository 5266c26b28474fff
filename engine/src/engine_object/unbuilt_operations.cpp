// The engine operations that are not built yet, in one place so it is plain
// which remain. Each answers as the engine does for a capability it does not
// have: `Unsupported` (the lifecycle's own `Unsupported` for operations that
// answer lifecycle errors), and the operations that cannot fail do nothing or
// report an idle state.
#include <type_traits>

#include "engine_object/lib.h"

namespace mvengine {

namespace {

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <class E>
constexpr E not_built_error();
template <>
constexpr EngineError not_built_error<EngineError>() {
    return EngineError::Unsupported;
}
template <>
constexpr LifecycleError not_built_error<LifecycleError>() {
    return LifecycleError::Unsupported;
}

template <class R>
R not_built() {
    if constexpr (IsExpected<R>::value) {
        return std::unexpected(not_built_error<typename R::error_type>());
    } else if constexpr (!std::is_void_v<R>) {
        return R{};
    }
}

}  // namespace

EngineResult<void> Engine::cancelUninstall(const std::string&) const {
    return not_built<EngineResult<void>>();
}
EngineResult<UninstallConfirmation> Engine::confirmUninstall(const UninstallAck&) const {
    return not_built<EngineResult<UninstallConfirmation>>();
}
EngineResult<UninstallResult> Engine::executeUninstall(
    const std::string&, const std::string&, const std::optional<std::vector<RunningAppInput>>&) const {
    return not_built<EngineResult<UninstallResult>>();
}
EngineResult<UninstallPlanResult> Engine::planUninstall(
    const std::string&, const std::optional<std::vector<RunningAppInput>>&) const {
    return not_built<EngineResult<UninstallPlanResult>>();
}
EngineResult<void> Engine::releaseUninstall(const std::string&) const {
    return not_built<EngineResult<void>>();
}
EngineResult<MutationReceipt> Engine::startUninstall(
    const std::string&, const std::string&, const std::optional<std::vector<RunningAppInput>>&) const {
    return not_built<EngineResult<MutationReceipt>>();
}
EngineResult<MutationReceipt> Engine::startUninstallOwned(
    const LifecycleReservation&, const std::string&, const std::string&,
    const std::optional<std::vector<RunningAppInput>>&) const {
    return not_built<EngineResult<MutationReceipt>>();
}
}  // namespace mvengine
