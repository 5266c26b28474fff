// The settings of the crash client, filled by the callback given to
// `CrashClient::start`. There is one member per setting the diagnostics
// module gives the client. The client is deliberately small: it records
// crashes, captures events and sends them through the given session, and
// nothing more, so the settings of features it does not have (breadcrumbs,
// session tracking, tracing, hang tracking and the like) are kept as given
// and never acted on.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/client/ClientEvent.h"
#include "diagnostics/loading/DiagnosticsLoading.h"

namespace tessaryn_diagnostics::client {

// What every event captured after start carries unless it names a value of
// its own.
struct Scope {
    std::map<std::string, std::string> tags{};

    void setTag(std::string key, std::string value) { tags[std::move(key)] = std::move(value); }

    bool operator==(const Scope&) const = default;
};

// The client records no breadcrumbs; the type exists for the callback that
// would filter them.
struct Breadcrumb {
    std::string category{};
    std::string message{};

    bool operator==(const Breadcrumb&) const = default;
};

struct CrashClientSettings {
    // The service endpoint, carrying the project's public key as its user.
    std::string dsn{};
    std::string releaseName{};
    std::string environment{};
    // The folder of crash records; created (0700) at start when missing.
    std::string cacheDirectoryPath{};
    // The only way to the network: every envelope is sent through it.
    std::shared_ptr<DiagnosticsSession> urlSession{};
    bool sendDefaultPii = false;
    bool debug = false;
    bool enableAutoSessionTracking = false;
    bool sendClientReports = false;
    bool enableLogs = false;
    bool enableMetrics = false;
    bool enableAutoBreadcrumbTracking = false;
    std::size_t maxBreadcrumbs = 100;
    bool enableNetworkBreadcrumbs = false;
    bool enableNetworkTracking = false;
    bool enableCaptureFailedRequests = false;
    bool enableFileIOTracing = false;
    bool enableCoreDataTracing = false;
    bool enableSwizzling = false;
    bool enableAutoPerformanceTracing = false;
    bool enableAppHangTracking = false;
    double tracesSampleRate = 0;
    // How long `close` waits for envelopes still being sent.
    std::chrono::milliseconds shutdownTimeInterval = std::chrono::seconds(2);
    // Called once at start with an empty scope; its result is the scope of
    // every later event.
    std::function<Scope(Scope)> initialScope{};
    std::function<std::optional<Breadcrumb>(Breadcrumb)> beforeBreadcrumb{};
    // Called on every captured event, on the capturing thread; nothing back
    // means nothing is sent.
    std::function<std::optional<Event>(Event)> beforeSend{};
};

}  // namespace tessaryn_diagnostics::client
