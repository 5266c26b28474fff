// A minimal crash-reporting client of our own, started, fed and closed by
// the diagnostics module. It knows addresses and build identifiers only: it
// never symbolicates, and it has no network of its own; every envelope goes
// through the session its settings name.
//
// At start it prepares everything the fatal-signal handler needs (the record
// path in the cache folder, the scope's tags, the loaded ELF images) and
// installs the handler, then turns each crash record left by an earlier run
// into one captured event. `capture` completes an event (identifier, time,
// release, environment, the scope's tags), runs the before-send callback
// and queues the gzip-compressed envelope for its one sending thread, which
// makes one attempt per envelope, naming the project by the DSN's public key. `close` waits at most the shutdown time
// for what is queued or in flight, then cancels the rest and puts the
// previous signal actions back.
//
// Known limit: only the thread that calls `start` gets an alternate signal
// stack, so a stack overflow on any other thread leaves no record.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "diagnostics/client/ClientEvent.h"
#include "diagnostics/client/CrashClientClock.h"
#include "diagnostics/client/CrashClientSettings.h"

namespace tessaryn_diagnostics::client {

class CrashClient final {
public:
    using SettingsCallback = std::function<void(CrashClientSettings&)>;

    explicit CrashClient(std::shared_ptr<CrashClientClock> clock = steadyCrashClientClock());
    CrashClient(const CrashClient&) = delete;
    CrashClient& operator=(const CrashClient&) = delete;
    // Closes.
    ~CrashClient();

    // False when this client runs already, or another one holds the
    // process's crash handler. A cache folder that cannot be made leaves the
    // client without crash records, nothing more. `start` and `close` are
    // called one at a time; `capture` from any thread.
    bool start(const SettingsCallback& configure);
    bool isStarted() const;
    // Does nothing unless started.
    void capture(Event event);
    void close();

private:
    struct Sending;
    // What one start fixes: read by capturing threads and the sending thread
    // and never changed until the next start.
    struct Running;

    std::shared_ptr<const Running> running() const;
    void readRecords(const std::string& folder);
    static void send(const std::shared_ptr<const Running>& running,
                     const std::shared_ptr<CrashClientClock>& clock);

    const std::shared_ptr<CrashClientClock> clock_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Running> running_;
    std::thread sender_;
};

}  // namespace tessaryn_diagnostics::client
