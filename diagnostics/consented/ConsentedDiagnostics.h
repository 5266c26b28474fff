// The diagnostics module as the rest of the application sees it. Crash
// reports may leave the machine only while the user's usage-data consent
// stands, only for that period of consent, and only rebuilt from scratch out
// of crash-relevant, non-identifying facts.
//
// Enabling starts one consent epoch (a random identifier and its start,
// stored in the user's settings file), registers that epoch's gate and
// starts the crash client on a client session that reaches only that gate.
// Withdrawing retires the gate, forgets the epoch, closes the client and
// removes its cache folder, so the next enable starts a new epoch. The
// before-send rebuild (`beforeSend`, `safeEvent`) is the first line of
// defence; the envelope rewrite applies the same rules again to what is
// actually sent.
//
// Called by the usage-data consent model on the main thread, one call at a
// time; it takes no lock of its own. The callbacks it gives the client hold
// copies of the epoch and the configuration, never the module.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/client/ClientEvent.h"
#include "diagnostics/client/DiagnosticTime.h"
#include "diagnostics/consented/CrashReporting.h"
#include "diagnostics/consented/DiagnosticConfiguration.h"
#include "diagnostics/loading/DiagnosticsLoading.h"

namespace tessaryn_diagnostics {

class DiagnosticsClientSession;
class DiagnosticsHTTPGate;

class ConsentedDiagnostics final {
public:
    // The service's regional ingest hosts: a reserved name that never
    // resolves, so this build sends nothing whatever endpoint it is given.
    static constexpr std::string_view ingestHostSuffix = ".ingest.invalid";
    // Appended to the identifier to form the settings key of the epoch.
    static constexpr std::string_view epochKeySuffix = ".diagnostics-consent-epoch";

    // What the module drives; each is made by default as the application
    // uses it.
    struct Collaborators {
        // The crash client.
        std::shared_ptr<CrashReporting> client{};
        // Makes each epoch's forwarding session: the one way out of the
        // machine.
        std::function<std::shared_ptr<DiagnosticsSession>()> forwardingSession{};
        // The user's cache folder; Qt's generic cache location when absent.
        std::optional<QString> cacheRoot{};
    };

    // Creates no file and touches no setting. The cache folder is computed
    // whether or not it exists (a fresh account has none); the client makes
    // it when it first writes. An identifier outside "^[a-z0-9.-]+$", or
    // one that names a folder's own or parent entry, stops the program.
    ConsentedDiagnostics(DiagnosticConfiguration configuration, QString settingsFile,
                         Collaborators collaborators);
    // With the module's own client and forwarding session, under the user's
    // cache location.
    ConsentedDiagnostics(DiagnosticConfiguration configuration, QString settingsFile);
    ConsentedDiagnostics(const ConsentedDiagnostics&) = delete;
    ConsentedDiagnostics& operator=(const ConsentedDiagnostics&) = delete;
    // Does not withdraw: the module lives as long as the process.
    ~ConsentedDiagnostics();

    const DiagnosticConfiguration& configuration() const { return configuration_; }
    // The client's cache folder, ".../tessaryn-diagnostics/<identifier>";
    // empty when the user has no absolute cache location.
    const QString& cachePath() const { return cache_; }
    const QString& epochKey() const { return epochKey_; }
    // True while the crash client runs under a consent epoch.
    bool isEnabled() const { return isEnabled_; }

    // With false, withdraws and answers false. With true, starts (or keeps)
    // a consent epoch and answers whether the client now runs: false for an
    // endpoint that is not "https://<key>@<host><ingestHostSuffix>/<number>"
    // (and then it withdraws), or when the epoch cannot be stored.
    bool setEnabled(bool enabled);
    // Ends the current epoch and all that belongs to it. Idempotent.
    void withdraw();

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
    // One uninterrupted period of consent.
    struct Epoch {
        std::string id;
        // Seconds since 2001-01-01 00:00:00 UTC.
        double since = 0;
        std::int64_t policy = 0;

        DiagnosticTime sinceTime() const;
    };

    bool enable();
    // The stored epoch of the configured policy, or a new one stored in its
    // place (after a purge); nothing when the new one cannot be stored.
    std::optional<Epoch> currentEpoch();
    static std::optional<Epoch> decode(const QByteArray& bytes);
    static QByteArray encode(const Epoch& epoch);
    // The client's settings for `epoch`, sending through `session`.
    client::CrashClient::SettingsCallback clientSettings(const Epoch& epoch,
                                                         std::shared_ptr<DiagnosticsSession> session) const;
    // Removes the cache folder with all it holds; errors are ignored.
    void purgeCache() const;

    static std::optional<client::StackTrace> stack(const std::optional<client::StackTrace>& incoming);

    const DiagnosticConfiguration configuration_;
    const QString defaults_;
    const QString cacheRoot_;
    const QString cache_;
    const QString epochKey_;
    const std::shared_ptr<CrashReporting> client_;
    const std::function<std::shared_ptr<DiagnosticsSession>()> forwardingSession_;
    std::shared_ptr<DiagnosticsHTTPGate> gate_;
    std::shared_ptr<DiagnosticsClientSession> sdkSession_;
    bool isEnabled_ = false;
};

}  // namespace tessaryn_diagnostics
