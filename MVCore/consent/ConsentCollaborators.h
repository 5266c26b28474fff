// What the usage-data consent model reaches besides its store and gate: the
// replacement of the analytics install identifier, the consent-gated crash
// diagnostics and the recording of consent evidence. The model calls them on
// the main thread only.
#pragma once

#include <QStringList>

#include <cstdint>

namespace mvcore {

class UsageInstallIDResetting {
public:
    virtual ~UsageInstallIDResetting() = default;
    // True when a new install identifier replaced the old one.
    virtual bool resetInstallID() = 0;
};

class AppDiagnostics {
public:
    virtual ~AppDiagnostics() = default;
    // Switches diagnostics on or off; answers whether they are on afterwards.
    virtual bool setEnabled(bool enabled) = 0;
    // Sends one handled-error report; `addresses` are instruction addresses
    // in hexadecimal.
    virtual void recordError(const QStringList& addresses) = 0;
};

enum class ConsentEvidenceDecision : std::uint8_t { grant, withdraw };

class ConsentEvidenceRecording {
public:
    virtual ~ConsentEvidenceRecording() = default;
    // Fire and forget.
    virtual void record(ConsentEvidenceDecision decision) = 0;
};

}  // namespace mvcore
