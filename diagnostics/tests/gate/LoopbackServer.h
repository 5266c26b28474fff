// A TLS server on 127.0.0.1 for the gate's tests, so that nothing reaches the
// network. Its certificate (MVCore/tests/fixtures/loopback-cert.pem, a
// self-signed P-256 certificate for 127.0.0.1 and localhost) is trusted only
// through the TLS configuration a test hands the forwarding session.
//
// It runs its own event loop on a thread of its own, joined at the end so
// that the thread has wholly ended (the TLS library's per-thread state
// included) before the test goes on. Only standard-library locks and atomics
// and the event dispatcher's wake-up cross between the threads.
#pragma once

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tessaryn_diagnostics::testing {

inline QByteArray certificateFixture(const char* name) {
    QFile file(QStringLiteral(DIAGNOSTICS_TEST_CERTIFICATES "/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline QSslCertificate loopbackCertificate() {
    return QSslCertificate(certificateFixture("loopback-cert.pem"), QSsl::Pem);
}

// The system's TLS configuration, trusting the loopback server as well.
inline QSslConfiguration trustingLoopback() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(loopbackCertificate());
    return configuration;
}

struct ReceivedRequest {
    QByteArray method;
    QByteArray target;
    std::map<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;

    std::optional<QByteArray> header(const char* name) const {
        const auto found = headers.find(QByteArray(name));
        if (found == headers.end()) return std::nullopt;
        return found->second;
    }
};

// What the server answers; `hold` keeps the connection open without a word.
struct LoopbackAnswer {
    int status = 200;
    QByteArray body = QByteArrayLiteral("accepted");
    QList<std::pair<QByteArray, QByteArray>> headers{};
    bool hold = false;
};

// Parses one request once it is complete: the head, then as many body bytes
// as "Content-Length" says.
inline std::optional<ReceivedRequest> parseRequest(const QByteArray& data) {
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0) return std::nullopt;
    const QList<QByteArray> lines = data.first(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    if (requestLine.size() < 2) return std::nullopt;
    ReceivedRequest request{.method = requestLine[0], .target = requestLine[1], .headers = {}, .body = {}};
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const qsizetype colon = lines[index].indexOf(':');
        if (colon < 0) continue;
        request.headers[lines[index].first(colon).trimmed().toLower()] =
            lines[index].sliced(colon + 1).trimmed();
    }
    const qsizetype length = request.headers["content-length"].toLongLong();
    if (data.size() < headEnd + 4 + length) return std::nullopt;
    request.body = data.sliced(headEnd + 4, length);
    return request;
}

class LoopbackServer {
public:
    LoopbackServer() {
        std::promise<void> listening;
        thread_ = std::thread([this, &listening] {
            QEventLoop loop;
            QObject anchor;
            dispatcher_ = QAbstractEventDispatcher::instance();
            listen(&anchor);
            listening.set_value();
            while (!stopping_) loop.processEvents(QEventLoop::WaitForMoreEvents);
        });
        listening.get_future().wait();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() {
        stopping_ = true;
        dispatcher_->wakeUp();
        thread_.join();
    }

    quint16 port() const { return port_; }
    // A URL of this server at `path`, under the host name `host`.
    QUrl url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const {
        return QUrl(QStringLiteral("https://%1:%2%3").arg(host).arg(port_).arg(path));
    }

    void answerWith(LoopbackAnswer answer) {
        const std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    std::vector<ReceivedRequest> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    // Blocks until `count` requests have arrived.
    void waitForRequests(std::size_t count) const {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this, count] { return requests_.size() >= count; });
    }

private:
    void listen(QObject* anchor) {
        auto* server = new QSslServer(anchor);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(loopbackCertificate());
        configuration.setPrivateKey(QSslKey(certificateFixture("loopback-key.pem"), QSsl::Ec, QSsl::Pem));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this, server] {
            while (server->hasPendingConnections()) serve(server->nextPendingConnection());
        });
        if (server->listen(QHostAddress::LocalHost)) port_ = server->serverPort();
    }

    void serve(QTcpSocket* socket) {
        auto received = std::make_shared<QByteArray>();
        auto read = [this, socket, received] {
            received->append(socket->readAll());
            // Each connection may carry several requests one after another.
            while (const std::optional<ReceivedRequest> request = parseRequest(*received)) {
                const qsizetype used = received->indexOf("\r\n\r\n") + 4 + request->body.size();
                received->remove(0, used);
                LoopbackAnswer answer;
                {
                    const std::lock_guard lock(mutex_);
                    requests_.push_back(*request);
                    answer = answer_;
                }
                arrived_.notify_all();
                if (answer.hold) return;
                QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
                head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
                head += "Set-Cookie: session=kept\r\n";
                for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
                socket->write(head + "\r\n" + answer.body);
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, read);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        read();
    }

    std::thread thread_;
    QAbstractEventDispatcher* dispatcher_ = nullptr;
    std::atomic<bool> stopping_ = false;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    LoopbackAnswer answer_;
    std::vector<ReceivedRequest> requests_;
};

}  // namespace tessaryn_diagnostics::testing
