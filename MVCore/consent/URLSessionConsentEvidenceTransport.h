// The HTTPS transport of consent evidence: it posts one body to the consent
// service's "/api/v1/consent-events" and sorts the answer into the two
// failures the evidence client tells apart.
//
// A send blocks the delivery task's worker thread: it builds its own
// `QNetworkAccessManager` on that thread (a manager belongs to the thread it
// was made on) and runs a local event loop until the answer arrives, the
// request times out or the task is cancelled.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>

#include "MVCore/consent/ConsentEvidenceClient.h"

namespace mvcore {

// How every request of a transport is made: nothing is stored between
// requests (no cookie is kept or sent, nothing is cached), and a request that
// stalls or drags on ends as `unavailable`.
struct ConsentEvidenceSessionConfiguration {
    // A request that receives nothing for this long is ended.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(20);
    // A request still under way after this long is ended.
    std::chrono::milliseconds resourceTimeout = std::chrono::seconds(30);
    QNetworkRequest::CacheLoadControl cacheLoadControl = QNetworkRequest::AlwaysNetwork;
    // The certificates trusted and the TLS settings: the system's.
    QSslConfiguration sslConfiguration = QSslConfiguration::defaultConfiguration();
};

// A request as it is sent: the method, the request with its headers and the
// body unchanged.
struct ConsentEvidenceRequest {
    QByteArray method;
    QNetworkRequest request;
    QByteArray body;
};

class URLSessionConsentEvidenceTransport final : public ConsentEvidenceTransport {
public:
    static QString userAgent();  // "Morvane-consent/1"
    static QString path();       // "/api/v1/consent-events"

    // No cookies, no cache, 20 s without data or 30 s in all end a request,
    // the system's TLS settings.
    static ConsentEvidenceSessionConfiguration makeConfiguration();

    // Nothing unless the base URL's scheme is exactly "https" as written and
    // the URL parses; the endpoint keeps scheme, host and port, replaces one
    // trailing slash of the path by `path()` and drops query and fragment.
    static std::optional<URLSessionConsentEvidenceTransport> make(const QString& apiBaseURL,
                                                                  ConsentEvidenceSessionConfiguration configuration);

    // A POST of `body` with "Content-Type: application/json" and the user
    // agent; cookies are left out of it.
    static ConsentEvidenceRequest makeRequest(const QUrl& url, const QByteArray& body);

    // 200 and 201 succeed; 400, 413 and 415 are `rejected`; anything else is
    // `unavailable`.
    static std::expected<void, ConsentEvidenceTransportError> check(int status);

    // Fails with cancellation, before anything is sent, when `token` has
    // already stopped, and when it stops during the request; any failure on
    // the way (no network, a refused connection, a time-out, a TLS failure,
    // an answer that is not HTTP) is `unavailable`. The answer's body is
    // ignored.
    ConsentEvidenceSendResult send(const QByteArray& body, std::stop_token token) override;

    const QUrl& endpoint() const { return endpoint_; }
    const ConsentEvidenceSessionConfiguration& session() const { return session_; }

    // How many access managers sends have made in this process.
    static int networkManagersMade();

private:
    URLSessionConsentEvidenceTransport(QUrl endpoint, ConsentEvidenceSessionConfiguration session);

    QUrl endpoint_;
    ConsentEvidenceSessionConfiguration session_;
};

}  // namespace mvcore
