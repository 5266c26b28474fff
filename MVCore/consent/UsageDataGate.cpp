/*
 * Keeps the open flag, the agreed version and the calls to the sink under one mutex, so checking
 * the flag and delivering an event form one step that a close cannot split.
 */
#include "MVCore/consent/UsageDataGate.h"

#include <utility>

namespace mvcore {

UsageDataGate::UsageDataGate(std::shared_ptr<UsageEventSink> sink) : sink_(std::move(sink)) {}

bool UsageDataGate::isOpen() const {
    const std::lock_guard guard(lock_);
    return open_;
}

std::optional<std::int64_t> UsageDataGate::agreedPolicyVersion() const {
    const std::lock_guard guard(lock_);
    return open_ ? policy_ : std::nullopt;
}

bool UsageDataGate::submit(const UsageEvent& event) {
    const std::lock_guard guard(lock_);
    // Reads the flag directly: isOpen() would lock the same non-recursive mutex a second time.
    if (!open_) return false;
    sink_->deliver(event);
    return true;
}

void UsageDataGate::openForPolicy(std::int64_t version) {
    const std::lock_guard guard(lock_);
    open_ = true;
    policy_ = version;
}

void UsageDataGate::closeAndDiscard() {
    const std::lock_guard guard(lock_);
    open_ = false;
    policy_.reset();
    sink_->discardPending();
}

}  // namespace mvcore
