// The one gate every usage event passes through. It is open only while the
// user's current consent is in force and remembers the policy version that
// consent was given for; while closed, a submitted event is dropped on the
// spot and never reaches the counting code. Closing it also tells the sink to
// throw away what it has collected and not yet sent.
//
// The consent model alone opens and closes the gate (from the main thread);
// any thread may submit. The sink runs while the gate's lock is held, so an
// event submitted during a close is either delivered before the pending data
// is discarded or dropped: it is never counted after the close. The gate's
// lock is always taken before the sink's own, so a sink must never wait for
// the gate while holding its lock.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace mvcore {

struct UsageEvent {
    QString name;  // the text form of an analytics event

    bool operator==(const UsageEvent&) const = default;
};

// Takes the events that passed the gate. Callable from any thread.
class UsageEventSink {
public:
    virtual ~UsageEventSink() = default;
    virtual void deliver(const UsageEvent& event) = 0;
    // Drops everything collected and not yet sent.
    virtual void discardPending() = 0;
};

// The sink of a gate that must never count anything.
class DiscardingUsageEventSink final : public UsageEventSink {
public:
    void deliver(const UsageEvent&) override {}
    void discardPending() override {}
};

class UsageDataGate {
public:
    // Closed. The gate holds its sink strongly; a sink that needs the gate
    // holds it weakly.
    explicit UsageDataGate(std::shared_ptr<UsageEventSink> sink);

    UsageDataGate(const UsageDataGate&) = delete;
    UsageDataGate& operator=(const UsageDataGate&) = delete;

    bool isOpen() const;
    // The policy version of the consent in force; absent while closed.
    std::optional<std::int64_t> agreedPolicyVersion() const;

    // Delivers the event when open; answers whether it was. A dropped event
    // is not an error: callers take the answer as advisory.
    bool submit(const UsageEvent& event);

    void openForPolicy(std::int64_t version);
    // Closes and has the sink discard its pending data, also when the gate
    // was closed already.
    void closeAndDiscard();

private:
    mutable std::mutex lock_;
    bool open_ = false;
    std::optional<std::int64_t> policy_;
    const std::shared_ptr<UsageEventSink> sink_;
};

}  // namespace mvcore
