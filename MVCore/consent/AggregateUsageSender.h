// Decides when the usage report is due, has the recorder build it, checks
// it, and hands it to the transport, retrying a few times per flush and
// dropping a report that stayed pending too long. Its schedule survives
// restarts in the schedule store.
//
// The shipped transport has no endpoint, so every flush ends at its first
// step and no report is ever built; nothing in the application calls
// `flushIfDue()` either. The sender is still built, so that a withdrawal or
// an identifier reset clears its schedule.
//
// A flush runs on a worker thread of its own with its own stop source: it
// blocks in the transport and in its pauses, which must not hold up the
// main thread or a lane of engine calls. The reset hook, which the
// recorder calls after every discard and every identifier reset, requests
// that stop and writes the empty schedule; a schedule write of the flush
// counts only while the recorder's collection period is still the one the
// flush began in, so an old flush never writes over the new period.
//
// Lock order: the gate's lock, then the sender's, then the recorder's, then
// the schedule store's. The sender never holds its lock while it waits for
// the transport, a pause or the recorder's report.
#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "MVCore/consent/AggregateUsageRecorder.h"
#include "MVCore/consent/AnalyticsEnvironment.h"
#include "MVCore/consent/AnalyticsReport.h"
#include "MVCore/consent/AnalyticsSchedule.h"
#include "MVCore/consent/UsageDataGate.h"
#include "MVCore/foundation/Date.h"

namespace mvcore {

enum class AnalyticsFlushOutcome : std::uint8_t {
    skippedNoEndpoint,     // the transport is not enabled
    skippedGateClosed,     // no consent
    skippedNoEnvironment,  // no environment could be formed
    notDue,
    busy,             // another flush is running
    sent,
    failedWillRetry,  // every send of this flush failed; the report stays pending
    dropped,          // the report was discarded
    cancelled,        // cut short by cancellation, a closed gate or a new collection period
};

class AggregateUsageSender {
public:
    static constexpr int retriesPerFlush = 3;
    static constexpr std::int64_t maxAttemptsPerReport = 6;
    // Seconds of spread for due times: [0, maxRandomOffset).
    static constexpr double maxRandomOffset = 14'400;

    // Called once per flush, on the flush's thread.
    using EnvironmentSource = std::function<std::optional<AnalyticsEnvironment>()>;
    using WallClock = std::function<Date()>;
    using RandomOffset = std::function<double()>;
    // Pauses the flush's thread for the seconds given, ending early once
    // `stop` is requested.
    using Sleep = std::function<void(double seconds, std::stop_token stop)>;

    static Date systemNow();
    // Uniform in [0, maxRandomOffset).
    static double uniformRandomOffset();
    // A condition-variable wait that a stop request ends.
    static void stoppableSleep(double seconds, std::stop_token stop);

    // Registers the reset hook with the recorder; the hook reaches the
    // sender weakly.
    AggregateUsageSender(std::shared_ptr<UsageDataGate> gate, std::shared_ptr<AggregateUsageRecorder> recorder,
                         std::shared_ptr<AnalyticsTransport> transport,
                         std::shared_ptr<AnalyticsScheduleStore> schedule, EnvironmentSource environment,
                         WallClock wallNow = systemNow, RandomOffset randomOffset = uniformRandomOffset,
                         Sleep sleep = stoppableSleep);

    // A flush still running is asked to stop; the hook does nothing from
    // now on.
    ~AggregateUsageSender();
    AggregateUsageSender(const AggregateUsageSender&) = delete;
    AggregateUsageSender& operator=(const AggregateUsageSender&) = delete;

    // Runs one flush unless one is running already (`busy`). Await it on
    // the main thread; it never fails.
    QCoro::Task<AnalyticsFlushOutcome> flushIfDue();

private:
    struct Shared;
    class Flush;

    std::shared_ptr<Shared> shared_;
};

}  // namespace mvcore
