// The three operations through which the diagnostics module drives the
// crash client: start it with a settings callback, hand it events, close
// it. The module owns one for the life of the process; tests give it one
// that records what it is asked.
#pragma once

#include <memory>

#include "diagnostics/client/ClientEvent.h"
#include "diagnostics/client/CrashClient.h"

namespace tessaryn_diagnostics {

class CrashReporting {
public:
    virtual ~CrashReporting() = default;
    // False when the client does not start (another client of the process
    // holds the crash handler).
    virtual bool start(const client::CrashClient::SettingsCallback& configure) = 0;
    virtual void capture(client::Event event) = 0;
    virtual void close() = 0;
};

// The module's own crash client.
std::shared_ptr<CrashReporting> makeCrashClientReporting();

}  // namespace tessaryn_diagnostics
