/*
 * Sends one body of consent evidence as a blocking POST and reduces whatever happens to success,
 * `rejected`, `unavailable` or cancelled. `make` turns a base URL into the endpoint once; each
 * `send` then takes a request from `makeRequest`, adds the session's limits, waits in a local
 * event loop and passes the finished reply to `classify`, which leaves the status code to `check`.
 * Every send has its own manager and cookie jar, so sends share only the endpoint, the session
 * settings and a process-wide atomic counter.
 */
#include "MVCore/consent/URLSessionConsentEvidenceTransport.h"

#include <QEventLoop>
#include <QList>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <memory>
#include <utility>

namespace mvcore {

namespace {

std::atomic<int> managersMade{0};

// Neither keeps nor hands out a cookie: no request of the session carries
// one, whatever an answer sets.
class KeepNothingCookieJar final : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Failures below HTTP: the connection, TLS, a proxy. An answer with a status
// code otherwise comes with an error of its own (400 as a protocol error,
// 404 as a content error), which the status code decides instead.
bool failedBelowHTTP(QNetworkReply::NetworkError error) {
    // Relies on the numeric order of Qt's error codes: connection errors come first, then proxy
    // errors, then content errors from `ContentAccessDenied` on. A refused connection (1) counts
    // as below HTTP, content not found (203) does not.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

ConsentEvidenceSendResult classify(const QNetworkReply& reply, const std::stop_token& token) {
    // A stop and both time limits end the reply with the same cancel error, so only the token
    // tells them apart. This has to come before the next test, whose range includes that error. An
    // answer that completed before a late stop is still judged by its status.
    if (reply.error() == QNetworkReply::OperationCanceledError && token.stop_requested()) {
        return std::unexpected(ConsentEvidenceCancelled{});
    }
    if (failedBelowHTTP(reply.error())) return std::unexpected(ConsentEvidenceTransportError::unavailable);
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return std::unexpected(ConsentEvidenceTransportError::unavailable);
    const auto checked = URLSessionConsentEvidenceTransport::check(status.toInt());
    if (!checked) return std::unexpected(checked.error());
    return {};
}

}  // namespace

QString URLSessionConsentEvidenceTransport::userAgent() {
    return QStringLiteral("Morvane-consent/1");
}

QString URLSessionConsentEvidenceTransport::path() {
    return QStringLiteral("/api/v1/consent-events");
}

ConsentEvidenceSessionConfiguration URLSessionConsentEvidenceTransport::makeConfiguration() {
    return ConsentEvidenceSessionConfiguration{};
}

URLSessionConsentEvidenceTransport::URLSessionConsentEvidenceTransport(QUrl endpoint,
                                                                       ConsentEvidenceSessionConfiguration session)
    : endpoint_(std::move(endpoint)), session_(std::move(session)) {}

std::optional<URLSessionConsentEvidenceTransport> URLSessionConsentEvidenceTransport::make(
    const QString& apiBaseURL, ConsentEvidenceSessionConfiguration configuration) {
    // Tests the text as written, because `QUrl` turns the scheme into lower case when it parses.
    if (!ConsentEvidenceConfig::isHTTPS(apiBaseURL)) return std::nullopt;
    QUrl url(apiBaseURL, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;

    // Only one trailing slash goes: "/a//" keeps the empty segment it ends
    // with.
    QString basePath = url.path(QUrl::FullyEncoded);
    if (basePath.endsWith(u'/')) basePath.chop(1);
    url.setPath(basePath + path(), QUrl::StrictMode);
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid()) return std::nullopt;
    return URLSessionConsentEvidenceTransport(std::move(url), std::move(configuration));
}

ConsentEvidenceRequest URLSessionConsentEvidenceTransport::makeRequest(const QUrl& url, const QByteArray& body) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return ConsentEvidenceRequest{.method = QByteArrayLiteral("POST"), .request = std::move(request), .body = body};
}

std::expected<void, ConsentEvidenceTransportError> URLSessionConsentEvidenceTransport::check(int status) {
    switch (status) {
    case 200:
    case 201:
        return {};
    case 400:
    case 413:
    case 415:
        return std::unexpected(ConsentEvidenceTransportError::rejected);
    // Also reached by other 2xx codes: 204 is no success here.
    default:
        return std::unexpected(ConsentEvidenceTransportError::unavailable);
    }
}

ConsentEvidenceSendResult URLSessionConsentEvidenceTransport::send(const QByteArray& body, std::stop_token token) {
    if (token.stop_requested()) return std::unexpected(ConsentEvidenceCancelled{});

    QNetworkAccessManager manager;
    ++managersMade;
    manager.setCookieJar(new KeepNothingCookieJar);  // the manager owns it

    ConsentEvidenceRequest request = makeRequest(endpoint_, body);
    request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, session_.cacheLoadControl);
    request.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Counts time without progress, while `wholeRequest` below counts from the start. With the
    // default limits, an answer that trickles in every 10 s never meets the 20 s limit but is
    // aborted at 30 s.
    request.request.setTransferTimeout(static_cast<int>(session_.requestTimeout.count()));
    request.request.setSslConfiguration(session_.sslConfiguration);

    // Declared after `manager` so that it is destroyed first; the manager is the reply's parent
    // and would otherwise delete it a second time.
    const std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(request.request, request.method, request.body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer wholeRequest;
    wholeRequest.setSingleShot(true);
    QObject::connect(&wholeRequest, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    wholeRequest.start(session_.resourceTimeout);
    {
        // Ended before the reply goes, so a stop on another thread never
        // reaches a reply that is gone.
        const std::stop_callback onStop(token, [target = reply.get()] {
            // The callback runs on whichever thread requests the stop, but the reply may only be
            // touched on its own, so the abort is queued for the event loop below. A stop that
            // came after the check at the top runs the callback right in this constructor, and the
            // loop then delivers the abort.
            QMetaObject::invokeMethod(target, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        // A reply that has already finished would not emit `finished` again, and the loop would
        // have nothing to quit it.
        if (!reply->isFinished()) loop.exec();
    }
    return classify(*reply, token);
}

int URLSessionConsentEvidenceTransport::networkManagersMade() {
    return managersMade.load();
}

}  // namespace mvcore
