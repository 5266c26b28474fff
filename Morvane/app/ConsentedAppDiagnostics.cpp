/*
 * Passes the consent switch and the recorded errors on to the diagnostics module it owns, and
 * returns the module's own answer to the switch; `production` builds that module from the
 * application's information table and the settings file.
 */
#include "Morvane/app/ConsentedAppDiagnostics.h"

#include <utility>

#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "diagnostics/consented/DiagnosticConfiguration.h"

namespace morvane {

// The module must not be null: the member is const, so none can be set later, and the calls below
// use it unchecked.
ConsentedAppDiagnostics::ConsentedAppDiagnostics(
    std::unique_ptr<tessaryn_diagnostics::ConsentedDiagnostics> diagnostics)
    : diagnostics_(std::move(diagnostics)) {}

std::shared_ptr<ConsentedAppDiagnostics> ConsentedAppDiagnostics::production(const QString& settingsFile) {
    using tessaryn_diagnostics::ConsentedDiagnostics;
    using tessaryn_diagnostics::DiagnosticConfiguration;
    return std::make_shared<ConsentedAppDiagnostics>(std::make_unique<ConsentedDiagnostics>(
        DiagnosticConfiguration::fromInfo(mvcore::AppVersion::information()), settingsFile));
}

bool ConsentedAppDiagnostics::setEnabled(bool enabled) {
    return diagnostics_->setEnabled(enabled);
}

void ConsentedAppDiagnostics::recordError(const QStringList& addresses) {
    diagnostics_->recordError(addresses);
}

}  // namespace morvane
