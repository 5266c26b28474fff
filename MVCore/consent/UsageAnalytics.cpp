/*
 * Builds the objects that hold the consent choice, count usage and send the counts, and connects
 * them. `production` chooses the parts that work on the settings file and passes them to `make`,
 * which creates recorder, gate, sender and consent model in the order they need each other, then
 * clears leftovers if consent is not on. Afterwards an event goes from `record` through the gate
 * towards the recorder, which the sender shares.
 */
#include "MVCore/consent/UsageAnalytics.h"

#include <QLocale>
#include <QSettings>

#include <utility>

#include "MVCore/consent/AnalyticsEnvironment.h"
#include "MVCore/consent/AnalyticsInstallID.h"
#include "MVCore/consent/ConsentBacking.h"
#include "MVCore/consent/ConsentEvidence.h"
#include "MVCore/consent/ConsentEvidenceFactories.h"
#include "MVCore/foundation/AppLifecycleCoordinator.h"

namespace mvcore {

std::unique_ptr<UsageAnalytics> UsageAnalytics::make(
    std::shared_ptr<UsageDataConsentStore> consentStore, std::shared_ptr<InstallIDStore> installIDs,
    std::shared_ptr<AnalyticsScheduleStore> scheduleStore, std::shared_ptr<AnalyticsTransport> transport,
    AggregateUsageSender::EnvironmentSource environment, AggregateUsageRecorder::MonotonicClock monotonicNow,
    AggregateUsageSender::WallClock wallNow, AggregateUsageSender::RandomOffset randomOffset,
    AggregateUsageSender::Sleep sleep, std::int64_t maxEventsPerWindow,
    std::shared_ptr<ConsentEvidenceRecording> evidence, std::shared_ptr<AppDiagnostics> diagnostics) {
    auto recorder =
        std::make_shared<AggregateUsageRecorder>(std::move(installIDs), std::move(monotonicNow), maxEventsPerWindow);
    auto gate = std::make_shared<UsageDataGate>(recorder);
    // The gate takes the recorder in its constructor, so the recorder can learn of the gate only
    // afterwards. It must not own the gate, or the two would keep each other alive.
    recorder->setGate(gate);
    // `scheduleStore` is copied here, not moved like its neighbours, because the reset below still
    // uses it.
    auto sender = std::make_unique<AggregateUsageSender>(gate, recorder, std::move(transport), scheduleStore,
                                                         std::move(environment), std::move(wallNow),
                                                         std::move(randomOffset), std::move(sleep));
    auto consent = std::make_unique<UsageDataConsentModel>(std::move(consentStore), gate, recorder,
                                                           std::move(evidence), std::move(diagnostics));
    // Counts and retry bookkeeping of an earlier run never outlive a launch
    // without current consent.
    if (!consent->isOn()) {
        // Runs before the graph is handed to the caller, so no event submitted through it can be
        // among the counts dropped.
        recorder->discardPending();
        scheduleStore->setState(AnalyticsScheduleState{});
    }
    // The constructor is private, which `std::make_unique` cannot call.
    return std::unique_ptr<UsageAnalytics>(
        new UsageAnalytics(std::move(gate), std::move(recorder), std::move(sender), std::move(consent)));
}

std::unique_ptr<UsageAnalytics> UsageAnalytics::production(const QString& defaultsFile,
                                                           std::shared_ptr<AppDiagnostics> diagnostics) {
    auto consentStore =
        std::make_shared<UserDefaultsUsageDataConsentStore>(std::make_shared<SettingsConsentBacking>(defaultsFile));
    auto installIDs =
        std::make_shared<UserDefaultsInstallIDStore>(defaultsFile, std::make_shared<SystemRandomSource>());
    auto scheduleStore = std::make_shared<UserDefaultsAnalyticsScheduleStore>(defaultsFile);
    auto transport = std::make_shared<NoEndpointAnalyticsTransport>();
    // This build has no evidence configuration, so there is no client and
    // the consent model records no evidence.
    std::shared_ptr<ConsentEvidenceRecording> evidence = makeProductionConsentEvidenceClient(
        ConsentEvidence::configuration, std::make_shared<UserDefaultsConsentIDStore>(defaultsFile),
        defaultConsentEvidenceLanguage(AppVersion::information()));
    // Read afresh at every flush, on the flush's thread.
    AggregateUsageSender::EnvironmentSource environment = [] {
        // Captures nothing, so it can run long after `production` has returned and on another
        // thread.
        return AnalyticsEnvironment::current(AppVersion::information(), QLocale::system().uiLanguages());
    };
    // The five arguments from the clock to the event limit equal the declared defaults. They are
    // spelled out because evidence and diagnostics follow them, and C++ cannot skip a default
    // argument.
    return make(std::move(consentStore), std::move(installIDs), std::move(scheduleStore), std::move(transport),
                std::move(environment), AggregateUsageRecorder::steadyNow, AggregateUsageSender::systemNow,
                AggregateUsageSender::uniformRandomOffset, AggregateUsageSender::stoppableSleep,
                AggregateUsageRecorder::defaultMaxEventsPerWindow, std::move(evidence), std::move(diagnostics));
}

QString UsageAnalytics::standardDefaultsFile() {
    // The temporary settings object only serves to ask Qt for the path; no value is set through
    // it.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tessaryn"), QStringLiteral("Morvane"))
        .fileName();
}

UsageAnalytics::UsageAnalytics(std::shared_ptr<UsageDataGate> gate, std::shared_ptr<AggregateUsageRecorder> recorder,
                               std::unique_ptr<AggregateUsageSender> sender,
                               std::unique_ptr<UsageDataConsentModel> consent)
    : gate_(std::move(gate)), recorder_(std::move(recorder)), sender_(std::move(sender)), consent_(std::move(consent)) {}

// Members go in reverse order of declaration: the consent model first, then the sender, both while
// this object still holds the recorder and the gate. Whoever copied one of those two shared
// pointers can keep its object alive beyond this one.
UsageAnalytics::~UsageAnalytics() = default;

// Submits to the gate although the recorder is at hand, since a direct call would pass by the
// consent decision. The event is converted first, even if the gate then drops it.
void UsageAnalytics::record(const AnalyticsEvent& event) {
    gate_->submit(usageEvent(event));
}

bool UsageAnalytics::resetInstallID() {
    // Goes straight to the recorder without asking the gate, and returns the recorder's own
    // answer.
    return recorder_->resetInstallID();
}

}  // namespace mvcore
