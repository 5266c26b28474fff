// Taking, releasing and cancelling the one-run-per-key admissions of the
// derived searches.
#include "lifecycle/derived_admission.h"

#include <utility>

namespace mvengine::derived_admission {

namespace {

std::unexpected<EngineError> busy() {
    return std::unexpected(EngineError::Busy);
}

CancelFlag new_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

CloseAck new_ack() {
    return std::make_shared<std::atomic<DeriveCloseAck>>(DeriveCloseAck::Open);
}

}  // namespace

std::expected<OwnedDeriveAdmission, EngineError> OwnedDeriveAdmission::map(std::shared_ptr<RunMap> registry,
                                                                           std::string key) {
    // Both shared objects are made before the lock is tried, so the lock is held briefly and a
    // failed allocation leaves nothing registered.
    CancelFlag flag = new_flag();
    CloseAck ack = new_ack();
    {
        auto [result, guard] = registry->mutex.try_lock();
        if (result != PoisonableMutex::TryResult::Acquired) return busy();
        // The test and the registration share one hold of the lock, so two callers cannot both
        // find the key free. The key is copied into the map because the token needs its own to
        // find the entry again on release.
        if (registry->runs.contains(key)) return busy();
        registry->runs.emplace(key, flag);
    }
    return OwnedDeriveAdmission(MapTarget{std::move(registry), std::move(key)}, std::move(flag),
                                std::move(ack));
}

std::expected<OwnedDeriveAdmission, EngineError> OwnedDeriveAdmission::slot(
    std::shared_ptr<RunSlot> registry) {
    CancelFlag flag = new_flag();
    CloseAck ack = new_ack();
    {
        auto [result, guard] = registry->mutex.try_lock();
        if (result != PoisonableMutex::TryResult::Acquired) return busy();
        if (registry->run) return busy();
        registry->run = flag;
    }
    return OwnedDeriveAdmission(SlotTarget{std::move(registry)}, std::move(flag), std::move(ack));
}

OwnedDeriveAdmission& OwnedDeriveAdmission::operator=(OwnedDeriveAdmission&& other) noexcept {
    if (this != &other) {
        // The admission held so far is released first, while its own flag and acknowledgement are
        // still in place; release() needs both.
        release();
        target_ = std::exchange(other.target_, std::monostate{});
        cancelFlag_ = std::move(other.cancelFlag_);
        closeAck_ = std::move(other.closeAck_);
    }
    return *this;
}

void OwnedDeriveAdmission::release() noexcept {
    // Emptying the target first makes a repeated release do nothing. It also protects a moved-from
    // token, whose closeAck_ is null and must not be reached.
    Target target = std::exchange(target_, std::monostate{});
    if (std::holds_alternative<std::monostate>(target)) return;
    closeAck_->store(DeriveCloseAck::Closing, std::memory_order_release);

    // The removed reference is dropped only after the registry's lock is
    // released.
    CancelFlag removed;
    if (auto* onMap = std::get_if<MapTarget>(&target)) {
        // A previous holder's failure is ignored: leaving our registration
        // behind would block the key for ever.
        auto guard = onMap->registry->mutex.lock();
        auto found = onMap->registry->runs.find(onMap->key);
        // Compares pointers, not flag values: a later run of the same key has a flag object of its
        // own, so its entry stays.
        if (found != onMap->registry->runs.end() && found->second == cancelFlag_) {
            removed = std::move(found->second);
            onMap->registry->runs.erase(found);
        }
    } else if (auto* onSlot = std::get_if<SlotTarget>(&target)) {
        auto guard = onSlot->registry->mutex.lock();
        if (onSlot->registry->run == cancelFlag_) removed = std::exchange(onSlot->registry->run, nullptr);
    }
    // Noted before the reset, which makes `removed` null. The final state is stored last, so
    // whoever reads Removed knows that the entry is already gone.
    const bool wasRegistered = removed != nullptr;
    removed.reset();
    closeAck_->store(wasRegistered ? DeriveCloseAck::Removed : DeriveCloseAck::NotFound,
                     std::memory_order_release);
}

void cancel(RunMap& registry, const std::string& key) {
    auto guard = registry.mutex.lock();
    if (registry.mutex.failed()) return;
    if (auto found = registry.runs.find(key); found != registry.runs.end()) {
        // Only the flag changes. The entry stays until the run's token is released, so the key
        // remains busy after a cancel.
        found->second->store(true, std::memory_order_release);
    }
}

void cancel(RunSlot& registry) {
    auto guard = registry.mutex.lock();
    if (registry.mutex.failed()) return;
    if (registry.run) registry.run->store(true, std::memory_order_release);
}

}  // namespace mvengine::derived_admission
