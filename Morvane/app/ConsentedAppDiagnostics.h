// The core's diagnostics switch over the consent-gated crash diagnostics
// module. The desktop services build one at start-up, from the
// application's information table and the user's settings file, and hand it
// to the usage-data composition; the consent model alone calls it, on the
// main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "MVCore/consent/ConsentCollaborators.h"
#include "diagnostics/consented/ConsentedDiagnostics.h"

namespace morvane {

class ConsentedAppDiagnostics final : public mvcore::AppDiagnostics {
public:
    explicit ConsentedAppDiagnostics(std::unique_ptr<tessaryn_diagnostics::ConsentedDiagnostics> diagnostics);

    // The module configured from `mvcore::AppVersion::information()`, with
    // its consent epoch in `settingsFile` and its cache under the user's
    // cache location (which need not exist yet).
    static std::shared_ptr<ConsentedAppDiagnostics> production(const QString& settingsFile);

    bool setEnabled(bool enabled) override;
    void recordError(const QStringList& addresses) override;

    const tessaryn_diagnostics::ConsentedDiagnostics& module() const { return *diagnostics_; }

private:
    const std::unique_ptr<tessaryn_diagnostics::ConsentedDiagnostics> diagnostics_;
};

}  // namespace morvane
