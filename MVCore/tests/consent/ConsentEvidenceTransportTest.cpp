// The HTTPS transport of consent evidence and the production factories. The
// requests go to a TLS server on the loopback interface, run on a thread of
// its own so that a blocking send never stalls it; its certificate
// (tests/fixtures/loopback-cert.pem: a self-signed P-256 certificate made
// with openssl for 127.0.0.1 and localhost, valid from 2000 to 2099) is
// trusted through the session configuration only. Nothing reaches the
// network.
#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QUrl>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "MVCore/consent/ConsentEvidence.h"
#include "MVCore/consent/ConsentEvidenceClient.h"
#include "MVCore/consent/ConsentEvidenceFactories.h"
#include "MVCore/consent/URLSessionConsentEvidenceTransport.h"
#include "QtPrinting.h"
#include "diagnostics/tests/AccessManagerThreads.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives empty bytes, so a wrong fixture path does not fail here but
// later, as a null certificate or key in the TLS setup.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(MVCORE_TEST_FIXTURES "/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The server presents this certificate and the client adds it as an authority. One file can serve
// both ends because a self-signed certificate is its own issuer.
QSslCertificate loopbackCertificate() {
    return QSslCertificate(fixture("loopback-cert.pem"), QSsl::Pem);
}

// HTTP header names ignore case, so they are stored in lower case and must be looked up that way.
// Values keep their case, and a repeated header keeps its last value.
struct ReceivedRequest {
    QByteArray method;
    QByteArray target;
    std::map<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
};

// Parses one request once it is complete: the head, then as many body bytes
// as "Content-Length" says.
std::optional<ReceivedRequest> parseRequest(const QByteArray& data) {
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    // An unfinished head is no error: the caller keeps its bytes and parses again from the start
    // when more arrive.
    if (headEnd < 0) return std::nullopt;
    // Splitting at the line feed leaves a carriage return at the end of each line, which the
    // trimming below removes.
    const QList<QByteArray> lines = data.first(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    if (requestLine.size() < 2) return std::nullopt;
    ReceivedRequest request{.method = requestLine[0], .target = requestLine[1], .headers = {}, .body = {}};
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const qsizetype colon = lines[index].indexOf(':');
        if (colon < 0) continue;
        request.headers[lines[index].first(colon).trimmed().toLower()] = lines[index].sliced(colon + 1).trimmed();
    }
    // A missing header becomes an empty entry in the map, which converts to 0, so a request
    // without a length counts as complete with an empty body.
    const qsizetype length = request.headers["content-length"].toLongLong();
    // The 4 is the length of the blank-line separator. With the separator at 100 and a length of
    // 50, at least 154 bytes are needed; bytes beyond that are ignored.
    if (data.size() < headEnd + 4 + length) return std::nullopt;
    request.body = data.sliced(headEnd + 4, length);
    return request;
}

// A TLS server on 127.0.0.1 that answers every request with the status set
// last (0: no answer at all), and a cookie the client must not keep. It runs
// its own event loop on a thread of its own, joined at the end so that the
// thread has wholly ended (the TLS library's per-thread state included)
// before the test goes on. Only standard-library atomics and the event
// dispatcher's wake-up cross between the threads.
class LoopbackServer {
public:
    // The constructor returns only after the server thread has called listen() and fulfilled the
    // promise. That order lets the test thread read the port and the dispatcher, which are plain
    // members, without a lock.
    LoopbackServer() {
        std::promise<void> listening;
        thread_ = std::thread([this, &listening] {
            // The loop has to come first: this thread was not started by Qt, and making the loop
            // gives it the event dispatcher that is fetched below.
            QEventLoop loop;
            // The anchor owns the server, and the server its sockets, so all of them are destroyed
            // on the thread they belong to when this function ends.
            QObject anchor;
            dispatcher_ = QAbstractEventDispatcher::instance();
            listen(&anchor);
            listening.set_value();
            while (!stopping_) loop.processEvents(QEventLoop::WaitForMoreEvents);
        });
        listening.get_future().wait();
    }
    // The thread and the signal handlers hold this object's address, so it must neither be copied
    // nor moved.
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() {
        // The flag is set before the wake-up. The other way round, the loop could wake, find the
        // flag still false and go back to waiting, and the join would hang.
        stopping_ = true;
        dispatcher_->wakeUp();
        thread_.join();
    }

    // The address has a path of its own, so the tests can see that the transport extends "/base/"
    // rather than replacing it.
    QString baseURL() const { return QStringLiteral("https://127.0.0.1:%1/base/").arg(port_); }
    void answerWith(int status) { status_ = status; }
    // Gives a copy made under the lock, as the server thread may append while the test looks at
    // the list.
    std::vector<ReceivedRequest> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void listen(QObject* anchor) {
        auto* server = new QSslServer(anchor);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(loopbackCertificate());
        configuration.setPrivateKey(QSslKey(fixture("loopback-key.pem"), QSsl::Ec, QSsl::Pem));
        // The server asks for no client certificate; this setting does not weaken the client's
        // check of the server.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        // A QSslServer queues a connection once its TLS handshake is done. A client that refuses
        // the certificate therefore never reaches serve(), and no request is noted for it.
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this, server] {
            while (server->hasPendingConnections()) serve(server->nextPendingConnection());
        });
        // No port is given, so the system picks a free one and test runs side by side do not
        // collide. If listening fails, the port stays 0.
        if (server->listen(QHostAddress::LocalHost)) port_ = server->serverPort();
    }

    void serve(QTcpSocket* socket) {
        // The handler outlives this function, so the buffer and the flag are shared with it and
        // live as long as the connection does.
        auto received = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        auto read = [this, socket, received, answered] {
            received->append(socket->readAll());
            // At most one request is noted per connection; whatever arrives after it is read and
            // dropped.
            if (*answered) return;
            const std::optional<ReceivedRequest> request = parseRequest(*received);
            if (!request) return;
            *answered = true;
            {
                // The request is noted before the answer is written. A test whose send() has
                // received a status can thus count on finding the request in the list.
                const std::lock_guard lock(mutex_);
                requests_.push_back(*request);
            }
            const int status = status_;
            // With status 0 the request is already noted but the connection stays open and silent,
            // which holds the client in the middle of its request.
            if (status == 0) return;
            socket->write(QStringLiteral("HTTP/1.1 %1 Answer\r\nContent-Length: 2\r\nSet-Cookie: session=kept\r\n"
                                         "Connection: close\r\n\r\nok")
                              .arg(status)
                              .toLatin1());
            // Closing this way still sends the bytes waiting to be written, so the answer is not
            // cut off.
            socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, read);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Data may have arrived before the handler was connected, and no further signal need come
        // for it, so the handler runs once by hand. With nothing to read it finds no complete
        // request and returns.
        read();
    }

    // The thread is started in the constructor's body, not in an initializer, so the members
    // declared below it are already set up when it begins to use them.
    std::thread thread_;
    // Belongs to the server thread and is written before the constructor returns. The destructor
    // uses it for wakeUp(), which Qt allows from other threads.
    QAbstractEventDispatcher* dispatcher_ = nullptr;
    std::atomic<bool> stopping_ = false;
    quint16 port_ = 0;
    std::atomic<int> status_ = 201;
    // Guards the list of requests alone. It is mutable because requests() is const and still has
    // to lock it.
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
};

// A test of the transport ends only once the threads that its access
// managers started have wholly ended, their TLS state freed.
class URLSessionConsentEvidenceTransportTest : public ::testing::Test {
private:
    // As a member of the fixture it is destroyed after the test body's own variables, so the
    // transport and the server are gone by the time it does its work.
    tessaryn_diagnostics::testing::AccessManagerThreadsEnded threadsEnded_;
};

// The production session configuration, trusting the loopback certificate.
ConsentEvidenceSessionConfiguration trustingConfiguration() {
    // Starting from the production configuration keeps its timeouts and cache rule in force here;
    // the added certificate is the one difference.
    ConsentEvidenceSessionConfiguration configuration = URLSessionConsentEvidenceTransport::makeConfiguration();
    configuration.sslConfiguration.addCaCertificate(loopbackCertificate());
    return configuration;
}

const QByteArray sampleBody = QByteArrayLiteral(
    "{\"action\":\"save_preferences\",\"bannerVersion\":\"b1\","
    "\"categories\":{\"analytics\":true,\"marketing\":false,\"necessary\":true},"
    "\"consentId\":\"3f2a6c1e-8b4d-4e7f-9a21-0c5d7e8f9a1b\",\"eventId\":\"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d\","
    "\"eventType\":\"grant\",\"language\":\"en\",\"site\":\"morvane-app\"}");

// Wraps a transport error in the result type for comparison. Cancellation is an error of another
// type, so the tests for it build their result directly.
ConsentEvidenceSendResult failure(ConsentEvidenceTransportError error) {
    return std::unexpected(error);
}

TEST_F(URLSessionConsentEvidenceTransportTest, TheEndpointReplacesOneTrailingSlashAndDropsQueryAndFragment) {
    struct Case {
        const char* base;
        std::optional<const char*> endpoint;
    };
    // One trailing slash is removed and the fixed path added: "/a//" becomes "/a/" and then
    // "/a//api/v1/consent-events". Port and path are kept, while "?q=1#top" is dropped. A scheme
    // in capitals, a missing scheme and a space in the host give no transport at all.
    const Case cases[] = {
        {"https://consent.example", "https://consent.example/api/v1/consent-events"},
        {"https://consent.example/", "https://consent.example/api/v1/consent-events"},
        {"https://consent.example:8443/a//", "https://consent.example:8443/a//api/v1/consent-events"},
        {"https://consent.example/a", "https://consent.example/a/api/v1/consent-events"},
        {"https://consent.example:8443/base/?q=1#top", "https://consent.example:8443/base/api/v1/consent-events"},
        {"http://consent.example/", std::nullopt},
        {"HTTPS://consent.example/", std::nullopt},
        {"consent.example/base/", std::nullopt},
        {"https://consent example/", std::nullopt},
    };
    for (const Case& item : cases) {
        const auto transport = URLSessionConsentEvidenceTransport::make(
            QString::fromLatin1(item.base), URLSessionConsentEvidenceTransport::makeConfiguration());
        // Fatal on a mismatch, so the expected endpoint is read below only when the case has one.
        ASSERT_EQ(transport.has_value(), item.endpoint.has_value()) << item.base;
        if (transport) {
            EXPECT_EQ(transport->endpoint().toString(), QString::fromLatin1(*item.endpoint)) << item.base;
        }
    }
}

TEST_F(URLSessionConsentEvidenceTransportTest, TheProductionConfigurationBoundsEachRequestAndSkipsTheCache) {
    const ConsentEvidenceSessionConfiguration configuration = URLSessionConsentEvidenceTransport::makeConfiguration();
    EXPECT_EQ(configuration.requestTimeout, 20s);
    EXPECT_EQ(configuration.resourceTimeout, 30s);
    EXPECT_EQ(configuration.cacheLoadControl, QNetworkRequest::AlwaysNetwork);
    // The production configuration adds no trust of its own, which is why the loopback server is
    // refused unless a test adds the certificate.
    EXPECT_EQ(configuration.sslConfiguration, QSslConfiguration::defaultConfiguration());
}

TEST_F(URLSessionConsentEvidenceTransportTest, TheRequestIsAPostOfTheBodyWithTwoHeaders) {
    const QUrl url(QStringLiteral("https://consent.example/api/v1/consent-events"));
    const ConsentEvidenceRequest request = URLSessionConsentEvidenceTransport::makeRequest(url, sampleBody);
    EXPECT_EQ(request.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(request.body, sampleBody);
    EXPECT_EQ(request.request.url(), url);
    // Comparing the whole list also catches an additional header and a change of order, which the
    // two checks of single values below would miss.
    EXPECT_EQ(request.request.rawHeaderList(),
              (QList<QByteArray>{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("User-Agent")}));
    EXPECT_EQ(request.request.rawHeader("Content-Type"), QByteArrayLiteral("application/json"));
    EXPECT_EQ(request.request.rawHeader("User-Agent"), QByteArrayLiteral("Morvane-consent/1"));
}

TEST_F(URLSessionConsentEvidenceTransportTest, StatusCodesAreSortedIntoSuccessRejectionAndUnavailability) {
    struct Case {
        int status;
        ConsentEvidenceSendResult result;
    };
    // An empty result means success. Success is limited to 200 and 201, so 204 counts as
    // unavailable although it is a 2xx status.
    const Case cases[] = {
        {200, {}},
        {201, {}},
        {204, failure(ConsentEvidenceTransportError::unavailable)},
        {500, failure(ConsentEvidenceTransportError::unavailable)},
        {400, failure(ConsentEvidenceTransportError::rejected)},
        {413, failure(ConsentEvidenceTransportError::rejected)},
        {415, failure(ConsentEvidenceTransportError::rejected)},
    };
    LoopbackServer server;
    auto transport = URLSessionConsentEvidenceTransport::make(server.baseURL(), trustingConfiguration());
    ASSERT_TRUE(transport.has_value());
    // One transport sends every case. The count must grow by exactly one each time, so a repeated
    // attempt after a 500, for instance, would fail the test.
    std::size_t sent = 0;
    for (const Case& item : cases) {
        server.answerWith(item.status);
        EXPECT_EQ(transport->send(sampleBody, {}), item.result) << item.status;
        ++sent;

        const std::vector<ReceivedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), sent) << item.status;
        const ReceivedRequest& request = requests.back();
        EXPECT_EQ(request.method, QByteArrayLiteral("POST"));
        EXPECT_EQ(request.target, QByteArrayLiteral("/base/api/v1/consent-events"));
        EXPECT_EQ(request.body, sampleBody);
        auto header = [&request](const char* name) {
            const auto found = request.headers.find(QByteArray(name));
            return found == request.headers.end() ? QByteArray("<none>") : found->second;
        };
        EXPECT_EQ(header("content-type"), QByteArrayLiteral("application/json"));
        EXPECT_EQ(header("user-agent"), QByteArrayLiteral("Morvane-consent/1"));
        // Every answer set a cookie; none is ever sent back.
        EXPECT_EQ(header("cookie"), QByteArrayLiteral("<none>"));
    }
    // Sorts all 500 codes from 100 to 599 by calling the check directly, without the server. Codes
    // that are neither a success nor one of the three rejections must come out as unavailable.
    for (int status = 100; status < 600; ++status) {
        const auto checked = URLSessionConsentEvidenceTransport::check(status);
        const bool succeeds = status == 200 || status == 201;
        const bool rejected = status == 400 || status == 413 || status == 415;
        EXPECT_EQ(checked.has_value(), succeeds) << status;
        if (!checked) {
            EXPECT_EQ(checked.error(), rejected ? ConsentEvidenceTransportError::rejected
                                                : ConsentEvidenceTransportError::unavailable)
                << status;
        }
    }
}

TEST_F(URLSessionConsentEvidenceTransportTest, AServerNotTrustedByTheConfigurationIsUnavailable) {
    LoopbackServer server;
    auto transport = URLSessionConsentEvidenceTransport::make(server.baseURL(),
                                                              URLSessionConsentEvidenceTransport::makeConfiguration());
    ASSERT_TRUE(transport.has_value());
    EXPECT_EQ(transport->send(sampleBody, {}), failure(ConsentEvidenceTransportError::unavailable));
    // The TLS handshake fails before any HTTP is sent, so the consent identifier in the body does
    // not reach a server that is not trusted.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(URLSessionConsentEvidenceTransportTest, ARefusedConnectionIsUnavailable) {
    // The system picks a free port for the probe. The probe is closed at the end of the block, so
    // nothing listens on that port when the transport connects.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    auto transport = URLSessionConsentEvidenceTransport::make(
        QStringLiteral("https://127.0.0.1:%1/").arg(closedPort), trustingConfiguration());
    ASSERT_TRUE(transport.has_value());
    EXPECT_EQ(transport->send(sampleBody, {}), failure(ConsentEvidenceTransportError::unavailable));
}

TEST_F(URLSessionConsentEvidenceTransportTest, ACancelledTaskFailsBeforeAnythingIsSent) {
    LoopbackServer server;
    auto transport = URLSessionConsentEvidenceTransport::make(server.baseURL(), trustingConfiguration());
    ASSERT_TRUE(transport.has_value());
    std::stop_source cancelled;
    cancelled.request_stop();
    // The count of managers is compared rather than set to a number, as other tests in the same
    // process may have raised it. An equal count after the send shows that the stop was noticed
    // before any network object was made.
    const int managers = URLSessionConsentEvidenceTransport::networkManagersMade();
    EXPECT_EQ(transport->send(sampleBody, cancelled.get_token()),
              ConsentEvidenceSendResult(std::unexpected(ConsentEvidenceCancelled{})));
    EXPECT_EQ(URLSessionConsentEvidenceTransport::networkManagersMade(), managers);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(URLSessionConsentEvidenceTransportTest, AStopDuringTheRequestEndsItAsCancelled) {
    LoopbackServer server;
    // Without an answer the send cannot finish by itself, so its end can be put down to the stop
    // request.
    server.answerWith(0);
    auto transport = URLSessionConsentEvidenceTransport::make(server.baseURL(), trustingConfiguration());
    ASSERT_TRUE(transport.has_value());
    std::stop_source source;
    std::optional<ConsentEvidenceSendResult> result;
    // The send blocks, so it gets its own thread. The result is written there and must not be read
    // before the join.
    std::thread sender([&] { result = transport->send(sampleBody, source.get_token()); });
    while (server.requests().empty()) std::this_thread::yield();
    // The stop is asked for only once the server has noted the request, so it falls during the
    // exchange and not before it.
    source.request_stop();
    sender.join();
    EXPECT_EQ(result, ConsentEvidenceSendResult(std::unexpected(ConsentEvidenceCancelled{})));
}

// The client's deliveries run on worker threads, each send with its own
// access manager there.
TEST_F(URLSessionConsentEvidenceTransportTest, TheClientDeliversOverTheTransportAndKeepsACancelledEntry) {
    LoopbackServer server;
    auto transport = URLSessionConsentEvidenceTransport::make(server.baseURL(), trustingConfiguration());
    ASSERT_TRUE(transport.has_value());
    // The identifier store starts empty, so the client has to make an identifier at the first
    // decision. The language comes from a callback, and "es" is looked for in the body later on.
    const auto client = ConsentEvidenceClient::make(
        std::make_shared<URLSessionConsentEvidenceTransport>(std::move(*transport)),
        std::make_shared<InMemoryConsentIDStore>(), QStringLiteral("b1"), [] { return ConsentLanguage::es; });

    server.answerWith(500);
    client->record(ConsentEvidenceDecision::grant);
    // Deliveries run on worker threads, so the client has to settle before the counts are read.
    // After the 500 the entry must still be waiting.
    client->settle();
    ASSERT_EQ(client->pendingCount(), 1U);
    ASSERT_EQ(server.requests().size(), 1U);

    std::stop_source cancelled;
    cancelled.request_stop();
    // A flush that is already cancelled must leave the entry in place and must not leave the
    // client marked as delivering, which could hold up the next delivery.
    client->flush(cancelled.get_token());
    EXPECT_EQ(client->pendingCount(), 1U);
    EXPECT_FALSE(client->isDelivering());

    server.answerWith(201);
    // The new decision also sets off delivery of the grant still waiting, so both leave the queue
    // now that the server accepts.
    client->record(ConsentEvidenceDecision::withdraw);
    client->settle();
    EXPECT_EQ(client->pendingCount(), 0U);
    const std::vector<ReceivedRequest> requests = server.requests();
    // One request for the failed grant, none for the cancelled flush, then the grant again and the
    // withdrawal: 1 + 0 + 2 = 3.
    ASSERT_EQ(requests.size(), 3U);
    // The second attempt sends the same bytes, event id included, so the service can recognise a
    // repeated event. It goes out before the withdrawal, which keeps the decisions in order.
    EXPECT_EQ(requests[1].body, requests[0].body);
    const auto grant = ConsentEvidenceEvent::decode(requests[1].body);
    const auto withdrawal = ConsentEvidenceEvent::decode(requests[2].body);
    ASSERT_TRUE(grant && withdrawal);
    EXPECT_EQ(grant->eventType, QStringLiteral("grant"));
    EXPECT_EQ(grant->language, QStringLiteral("es"));
    EXPECT_EQ(withdrawal->eventType, QStringLiteral("withdraw"));
    // The identifier made for the grant is used again for the withdrawal, which ties the two
    // events to one installation.
    EXPECT_EQ(withdrawal->consentId, grant->consentId);
}

TEST(ConsentEvidenceFactoriesTest, WithoutAUsableConfigurationNothingIsBuilt) {
    // Taken before anything is built and compared twice below: neither a refused nor a successful
    // construction may make a network manager.
    const int managers = URLSessionConsentEvidenceTransport::networkManagersMade();
    const auto ids = std::make_shared<InMemoryConsentIDStore>();
    const auto english = [] { return ConsentLanguage::en; };
    EXPECT_EQ(makeProductionConsentEvidenceClient(ConsentEvidence::configuration, ids, english), nullptr);
    EXPECT_EQ(makeProductionConsentEvidenceTransport(std::nullopt), nullptr);

    // Built past the checks of the configuration: the transport still refuses.
    const ConsentEvidenceConfig plain{.apiBaseURL = QStringLiteral("http://consent.example/"),
                                      .bannerVersion = QStringLiteral("b1")};
    EXPECT_EQ(makeProductionConsentEvidenceTransport(plain), nullptr);
    EXPECT_EQ(makeProductionConsentEvidenceClient(plain, ids, english), nullptr);
    EXPECT_EQ(URLSessionConsentEvidenceTransport::networkManagersMade(), managers);
    // The refused clients must not have put an identifier in the store, so an installation without
    // a configuration gets none.
    EXPECT_EQ(ids->load(), std::nullopt);

    const auto config = ConsentEvidenceConfig::make(QStringLiteral("https://consent.example/v2?x=1"),
                                                    QStringLiteral("b1"));
    ASSERT_TRUE(config.has_value());
    // The factory returns a more general pointer, and the endpoint can be read only from the
    // concrete class. A null from the factory or another class both end in the assertion below.
    const auto transport = std::dynamic_pointer_cast<URLSessionConsentEvidenceTransport>(
        makeProductionConsentEvidenceTransport(config));
    ASSERT_NE(transport, nullptr);
    // This base has no trailing slash, so "/v2" is kept whole and the fixed path follows it, while
    // "?x=1" is dropped.
    EXPECT_EQ(transport->endpoint().toString(), QStringLiteral("https://consent.example/v2/api/v1/consent-events"));
    EXPECT_NE(makeProductionConsentEvidenceClient(config, ids, english), nullptr);
    EXPECT_EQ(URLSessionConsentEvidenceTransport::networkManagersMade(), managers);
}

TEST(ConsentEvidenceFactoriesTest, TheLanguageIsTheEnvironmentsInterfaceLanguageElseEnglish) {
    const QVariantMap info{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.0")}};
    // The readers stand in for the system's release file, so the result does not depend on the
    // machine running the test. The second one acts as if the file could not be read.
    const OsReleaseReader debian = [](const QString&) { return std::optional<QByteArray>("VERSION_ID=\"12\"\n"); };
    const OsReleaseReader none = [](const QString&) { return std::optional<QByteArray>(); };
    struct Case {
        std::optional<QVariantMap> info;
        QStringList languages;
        OsReleaseReader osRelease;
        ConsentLanguage expected;
    };
    // The first preferred language decides: "es-MX" gives Spanish without its region, while
    // "it-IT" followed by "de" gives English, not German. Without the application info or the
    // release file the answer is English even when German comes first.
    const Case cases[] = {
        {info, {QStringLiteral("de-DE")}, debian, ConsentLanguage::de},
        {info, {QStringLiteral("fr")}, debian, ConsentLanguage::fr},
        {info, {QStringLiteral("es-MX"), QStringLiteral("de")}, debian, ConsentLanguage::es},
        {info, {QStringLiteral("it-IT"), QStringLiteral("de")}, debian, ConsentLanguage::en},
        {info, {}, debian, ConsentLanguage::en},
        {std::nullopt, {QStringLiteral("de-DE")}, debian, ConsentLanguage::en},
        {info, {QStringLiteral("de-DE")}, none, ConsentLanguage::en},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(consentEvidenceLanguage(item.info, item.languages, item.osRelease), item.expected)
            << item.languages.join(u',').toStdString();
    }
}

}  // namespace
}  // namespace mvcore
