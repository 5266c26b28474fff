// Wires the usage-data machinery together: the consent store, the
// identifier and schedule stores, the aggregate recorder and sender, the
// gate between application and recorder, consent evidence, the crash
// diagnostics switch and the consent model that drives them all. The
// application entry calls `production` once at start-up and hands
// `consent()` to the application's store; usage events go through
// `record` or `consent().gate()`.
//
// Nothing leaves the machine of its own accord: the transport has no
// endpoint, nobody starts a flush, and no evidence or diagnostics are
// started here beyond what the stored choice asks of the consent model.
// Only a stored grant of the current policy opens the gate; any other start
// discards leftover counts and schedule state.
//
// Ownership: this object is the only strong owner of the sender; the
// recorder reaches the sender and the gate weakly, the gate holds the
// recorder, the consent model holds the gate and the recorder. Main thread.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "MVCore/consent/AggregateUsageRecorder.h"
#include "MVCore/consent/AggregateUsageSender.h"
#include "MVCore/consent/AnalyticsEvents.h"
#include "MVCore/consent/AnalyticsReport.h"
#include "MVCore/consent/AnalyticsSchedule.h"
#include "MVCore/consent/ConsentCollaborators.h"
#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/consent/UsageDataConsentStore.h"
#include "MVCore/consent/UsageDataGate.h"

namespace mvcore {

class UsageAnalytics {
public:
    // The graph from the caller's parts. The consent model's clock is the
    // system clock.
    static std::unique_ptr<UsageAnalytics> make(
        std::shared_ptr<UsageDataConsentStore> consentStore, std::shared_ptr<InstallIDStore> installIDs,
        std::shared_ptr<AnalyticsScheduleStore> scheduleStore, std::shared_ptr<AnalyticsTransport> transport,
        AggregateUsageSender::EnvironmentSource environment,
        AggregateUsageRecorder::MonotonicClock monotonicNow = AggregateUsageRecorder::steadyNow,
        AggregateUsageSender::WallClock wallNow = AggregateUsageSender::systemNow,
        AggregateUsageSender::RandomOffset randomOffset = AggregateUsageSender::uniformRandomOffset,
        AggregateUsageSender::Sleep sleep = AggregateUsageSender::stoppableSleep,
        std::int64_t maxEventsPerWindow = AggregateUsageRecorder::defaultMaxEventsPerWindow,
        std::shared_ptr<ConsentEvidenceRecording> evidence = nullptr,
        std::shared_ptr<AppDiagnostics> diagnostics = nullptr);

    // The application's graph over the user's settings file `defaultsFile`
    // (`standardDefaultsFile()` in the application). The core cannot link
    // the diagnostics module, so the entry builds the diagnostics and
    // passes them in.
    static std::unique_ptr<UsageAnalytics> production(const QString& defaultsFile,
                                                      std::shared_ptr<AppDiagnostics> diagnostics);

    // The user's settings file: "Tessaryn/Morvane.ini" in the user's
    // configuration folder.
    static QString standardDefaultsFile();

    UsageAnalytics(const UsageAnalytics&) = delete;
    UsageAnalytics& operator=(const UsageAnalytics&) = delete;
    ~UsageAnalytics();

    const std::shared_ptr<UsageDataGate>& gate() const { return gate_; }
    const std::shared_ptr<AggregateUsageRecorder>& recorder() const { return recorder_; }
    AggregateUsageSender& sender() const { return *sender_; }
    UsageDataConsentModel& consent() const { return *consent_; }

    // Dropped while the gate is closed.
    void record(const AnalyticsEvent& event);
    bool resetInstallID();

private:
    UsageAnalytics(std::shared_ptr<UsageDataGate> gate, std::shared_ptr<AggregateUsageRecorder> recorder,
                   std::unique_ptr<AggregateUsageSender> sender, std::unique_ptr<UsageDataConsentModel> consent);

    const std::shared_ptr<UsageDataGate> gate_;
    const std::shared_ptr<AggregateUsageRecorder> recorder_;
    const std::unique_ptr<AggregateUsageSender> sender_;
    const std::unique_ptr<UsageDataConsentModel> consent_;
};

}  // namespace mvcore
