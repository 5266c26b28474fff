// The diagnostics module as the rest of the application sees it. Crash
// reports may leave the machine only while the user's usage-data consent
// stands, only for that period of consent, and only rebuilt from scratch out
// of crash-relevant, non-identifying facts.
//
// This part holds the rebuild the crash client runs on every event before it
// sends it (`beforeSend`, `safeEvent`), and the one way the application
// reports an error of its own (`recordError`). The before-send rebuild is the
// first line of defence; the envelope rewrite applies the same rules again to
// what is actually sent.
#pragma once

#include <QStringList>

#include <functional>
#include <optional>
#include <string>

#include "diagnostics/client/ClientEvent.h"
#include "diagnostics/client/DiagnosticTime.h"
#include "diagnostics/consented/DiagnosticConfiguration.h"

namespace tessaryn_diagnostics {

class ConsentedDiagnostics final {
public:
    // Hands an event to the crash client for capture; the client adds the
    // scope's epoch tag and its own timestamp, then runs `beforeSend`.
    using Capture = std::function<void(client::Event)>;

    ConsentedDiagnostics(DiagnosticConfiguration configuration, Capture capture);

    const DiagnosticConfiguration& configuration() const { return configuration_; }
    // True while the crash client runs under a consent epoch.
    bool isEnabled() const { return isEnabled_; }

    // Reports one handled error, whose stack trace is the valid ones of the
    // first 128 `addresses` (instruction addresses in hexadecimal). Does
    // nothing while disabled. Main thread only.
    void recordError(const QStringList& addresses);

    // The event `recordError` hands to the client for `addresses`.
    static client::Event errorEvent(const QStringList& addresses,
                                    const DiagnosticConfiguration& configuration);

    // The before-send filter: nothing for an event without the tag of the
    // epoch `epoch`, without a timestamp, or older than the whole second in
    // which the epoch began (`since`); otherwise its rebuild. Runs on the
    // client's threads and reads only its arguments.
    static std::optional<client::Event> beforeSend(const client::Event& event, const std::string& epoch,
                                                   DiagnosticTime since,
                                                   const DiagnosticConfiguration& configuration);

    // A new event holding only the level, identifier, time, a checked release,
    // the configured environment, the epoch tag, the fixed message, and
    // exceptions, threads and debug images reduced to addresses and the
    // program's own binaries.
    static client::Event safeEvent(const client::Event& event, const std::string& epoch,
                                   const DiagnosticConfiguration& configuration);

private:
    static std::optional<client::StackTrace> stack(const std::optional<client::StackTrace>& incoming);

    DiagnosticConfiguration configuration_;
    Capture capture_;
    bool isEnabled_ = false;
};

}  // namespace tessaryn_diagnostics
