// The event sink behind the usage-data gate: takes the texts of usage
// events, throttles them, turns them into a few counters kept in memory only
// (they start from zero at every launch and are never written anywhere), and
// on request builds one usage report from the counters, the installation's
// analytics identifier and an environment. It forgets everything when consent
// is withdrawn and replaces the identifier on the user's request, telling its
// observers (the sender) after either.
//
// A generation number marks each collection period: a report, a counter
// reset or a schedule write that belongs to an earlier period is recognised
// by its generation and ignored, so counts of two periods never mix and an
// old period's report never goes out under a new identifier.
//
// Lock order: the gate's lock, then the recorder's, then the identifier
// store's own. The recorder never waits for the gate while it holds its own
// lock: it reads the gate between its locked sections and compares the
// generation afterwards. Observers run after the recorder's lock is released.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/consent/AnalyticsEnvironment.h"
#include "MVCore/consent/AnalyticsEvents.h"
#include "MVCore/consent/AnalyticsReport.h"
#include "MVCore/consent/ConsentCollaborators.h"
#include "MVCore/consent/UsageDataGate.h"

namespace mvcore {

// Where the installation's analytics identifier lives. Callable from any
// thread.
class InstallIDStore {
public:
    virtual ~InstallIDStore() = default;
    // The stored identifier when there is a valid one; never creates one.
    virtual std::optional<QString> current() = 0;
    // The stored identifier, or a newly created and stored one; none when
    // none can be created or stored.
    virtual std::optional<QString> currentOrCreate() = 0;
    virtual void remove() = 0;
};

class AggregateUsageRecorder final : public UsageEventSink, public UsageInstallIDResetting {
public:
    static constexpr std::int64_t defaultMaxEventsPerWindow = 50;
    // The length of the rate window, in seconds.
    static constexpr double windowSeconds = 1.0;
    // Counters stop growing here instead of overflowing.
    static constexpr std::int64_t counterCap = 1'000'000;

    struct Counters {
        std::int64_t scansStarted = 0;
        std::int64_t scansCompleted = 0;
        std::int64_t cleanupsTrash = 0;
        std::int64_t cleanupsPermanent = 0;
        AnalyticsReclaimableBucket reclaimable = AnalyticsReclaimableBucket::none;  // the largest seen
        std::set<AnalyticsScreen> screens;
        bool fullDiskAccess = false;  // the latest state reported

        bool operator==(const Counters&) const = default;
    };

    struct BuiltReport {
        AnalyticsReport report;
        std::int64_t generation = 0;
    };

    // Seconds that never jump with changes of the wall clock.
    using MonotonicClock = std::function<double()>;
    static double steadyNow();

    explicit AggregateUsageRecorder(std::shared_ptr<InstallIDStore> installIDs,
                                    MonotonicClock monotonicNow = steadyNow,
                                    std::int64_t maxEventsPerWindow = defaultMaxEventsPerWindow);

    AggregateUsageRecorder(const AggregateUsageRecorder&) = delete;
    AggregateUsageRecorder& operator=(const AggregateUsageRecorder&) = delete;

    // Called by the gate with its lock held. A refused event (not an event
    // text, over the rate limit, or a completion without a start) is only
    // counted as dropped.
    void deliver(const UsageEvent& event) override;
    // Ends the collection period and forgets the install identifier.
    void discardPending() override;
    // Only while the gate is open; true when a new identifier replaced the
    // old one.
    bool resetInstallID() override;

    std::optional<BuiltReport> buildReport(const AnalyticsEnvironment& environment);
    // Zeroes the counters when `generation` is still the current period.
    void resetCounters(std::int64_t ifGeneration);

    Counters counters() const;
    std::int64_t acceptedEvents() const;
    // The current collection period; the sender compares it with the one
    // its flush began in.
    std::int64_t currentGeneration() const;
    std::int64_t droppedEvents() const;

    // Wiring: the gate whose sink this recorder is, and the observers of a
    // discard or an identifier reset (nothing removes one).
    void setGate(std::weak_ptr<UsageDataGate> gate);
    void addObserver(std::function<void()> observer);

private:
    bool admitted(double now);
    void count(const UsageEvent& event);
    bool gateIsOpen() const;

    mutable std::mutex lock_;
    const std::shared_ptr<InstallIDStore> installIDs_;
    const MonotonicClock monotonicNow_;
    const std::int64_t maxEventsPerWindow_;
    Counters counters_;
    std::int64_t generation_ = 0;
    double windowStart_;
    std::int64_t windowCount_ = 0;
    std::int64_t accepted_ = 0;
    std::int64_t dropped_ = 0;
    std::vector<std::function<void()>> observers_;
    std::weak_ptr<UsageDataGate> gate_;
};

}  // namespace mvcore
