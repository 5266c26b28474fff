// The gate, the URL protocol and the client session against a TLS server on
// the loopback interface: what leaves the machine, what the crash client
// gets back, and every refusal.
#include "diagnostics/gate/DiagnosticsHTTPGate.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GateTestSupport.h"
#include "LoopbackServer.h"
#include "AccessManagerThreads.h"
#include "diagnostics/forwarding/DiagnosticsForwardingSession.h"
#include "diagnostics/gate/DiagnosticsClientSession.h"
#include "diagnostics/gate/DiagnosticsURLProtocol.h"

namespace tessaryn_diagnostics {
namespace {

using namespace tessaryn_diagnostics::testing;

const QString endpointPath = QStringLiteral("/api/42/envelope/");

// The server, and the gate of the test epoch whose endpoint it is, registered
// for the test and forwarding through a session that trusts the server.
class GateOverLoopback : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration: the server must be listening
    // before its port can go into the endpoint, and the gate must exist before it is registered.
    GateOverLoopback()
        : endpoint_(server_.url(endpointPath)),
          gate_(
              DiagnosticsHTTPGate::make(epoch, endpoint_, boundRewrite(),
                                        std::make_shared<DiagnosticsForwardingSession>(trustingLoopback()))),
          registration_(epoch, gate_) {}
    // Runs before the members are destroyed, so the gate is retired first, then unregistered, and
    // the server stops last of the three. A test may have retired the gate already, so retire()
    // has to bear a second call.
    ~GateOverLoopback() override { gate_->retire(); }

    // One load through a new protocol object, as the client session starts it.
    Outcome load(const DiagnosticsRequest& request) {
        const OutcomeProbe probe;
        // Nothing adds the epoch header on this path: the request must carry it already, or the
        // load ends as cancelled.
        const auto protocol = DiagnosticsURLProtocol::make(
            request, std::make_shared<RecordingProtocolClient>(probe.completion()));
        protocol->startLoading();
        return probe.wait();
    }

    // One load through a client session of the test epoch.
    Outcome loadThroughClientSession(DiagnosticsClientSession& session, DiagnosticsRequest request) {
        // The request needs no epoch header here, because the session stands for its own epoch.
        const OutcomeProbe probe;
        const auto task = session.dataTask(std::move(request), probe.completion());
        task->resume();
        return probe.wait();
    }

    // Ends last, once every connection's thread has wholly ended.
    tessaryn_diagnostics::testing::AccessManagerThreadsEnded threadsEnded_;
    LoopbackServer server_;
    QUrl endpoint_;
    std::shared_ptr<DiagnosticsHTTPGate> gate_;
    // Declared after the gate and the server so that it is destroyed before them, and no lookup
    // can find the gate once they go.
    Registration registration_;
};

TEST_F(GateOverLoopback, TheClientSessionForwardsOnlyTheRewrittenEnvelope) {
    DiagnosticsClientSession session(epoch);
    // The envelope goes in gzip-compressed, the default of envelopeRequest(), and with no epoch
    // header.
    const Outcome first = loadThroughClientSession(session, envelopeRequest(endpoint_, crashEnvelope()));
    ASSERT_FALSE(first.error.has_value());
    ASSERT_TRUE(first.response.has_value());
    EXPECT_EQ(first.response->status, 200);
    EXPECT_EQ(first.data, QByteArrayLiteral("accepted"));

    const std::vector<ReceivedRequest> requests = server_.requests();
    ASSERT_EQ(requests.size(), 1U);
    const ReceivedRequest& sent = requests.front();
    EXPECT_EQ(sent.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(sent.target, endpointPath.toLatin1());
    // The expected body comes from the uncompressed envelope, although the client sent gzip: the
    // rewrite must give the same bytes for both.
    EXPECT_EQ(sent.body, boundRewrite()(crashEnvelope(), false));
    // Checked apart from the comparison above, which would also hold if the rewrite itself let
    // these through. "secret" is in the exception's value and "private log" is the attachment.
    EXPECT_FALSE(sent.body.contains("secret")) << sent.body.toStdString();
    EXPECT_FALSE(sent.body.contains("private log"));
    EXPECT_EQ(sent.header("content-length"), QByteArray::number(sent.body.size()));
    // The epoch header serves the routing inside the process only, and the encoding header has to
    // go because the rewritten body leaves uncompressed. The server stores header names in lower
    // case, hence the spelling.
    EXPECT_EQ(sent.header("x-tessaryn-diagnostics-epoch"), std::nullopt);
    EXPECT_EQ(sent.header("content-encoding"), std::nullopt);
    EXPECT_EQ(sent.header("authorization"), QByteArrayLiteral("Key public-key"));
    EXPECT_EQ(sent.header("content-type"), QByteArrayLiteral("application/x-envelope"));

    // The answer set a cookie; the next request does not carry it.
    const Outcome second =
        loadThroughClientSession(session, envelopeRequest(endpoint_, crashEnvelope(), false));
    ASSERT_TRUE(second.response.has_value());
    ASSERT_EQ(server_.requests().size(), 2U);
    // This envelope went in uncompressed, yet the same bytes leave as for the gzip one.
    EXPECT_EQ(server_.requests().back().body, sent.body);
    EXPECT_EQ(server_.requests().back().header("cookie"), std::nullopt);
}

TEST_F(GateOverLoopback, EveryRefusalIsACancelledLoadAndNothingLeaves) {
    // A gate of another epoch that has been retired.
    const std::string retiredEpoch = "0E7B2A55-1C3D-4F6E-8A9B-0C1D2E3F4A5B";
    const auto retired =
        DiagnosticsHTTPGate::make(retiredEpoch, endpoint_, boundRewrite(),
                                  std::make_shared<DiagnosticsForwardingSession>(trustingLoopback()));
    retired->retire();
    // Registered although retired, so that the lookup by epoch succeeds and the refusal has to
    // come from the gate itself.
    const Registration retiredRegistration(retiredEpoch, retired);

    // Sets the header by hand for requests that do not pass through a client session.
    const auto withEpoch = [](DiagnosticsRequest request, const std::string& id) {
        request.setValue(DiagnosticsHTTPGate::epochHeader, QByteArray::fromStdString(id));
        return request;
    };
    const auto valid = [&](const QUrl& url) {
        return withEpoch(envelopeRequest(url, crashEnvelope()), epoch);
    };
    DiagnosticsRequest noBody = valid(endpoint_);
    noBody.body.reset();
    DiagnosticsRequest deflate = valid(endpoint_);
    // The body is still gzip. A gate treats "deflate" as not compressed, so the rewrite is given
    // gzip bytes as though they were a plain envelope and refuses them.
    deflate.setValue("Content-Encoding", "deflate");
    QUrl withQuery = endpoint_;
    withQuery.setQuery(QStringLiteral("sentry_key=1"));

    // A client session of an earlier epoch, whose gate is gone.
    const std::string earlierEpoch = "7D444840-9DC0-11D1-B245-5FFDCE74FAD2";
    // No gate is registered under this id at any point in the test, which gives the same lookup
    // result as one that was unregistered.
    DiagnosticsClientSession earlier(earlierEpoch);

    // How a case is sent. `protocol` looks the gate up by the header; `gate` calls gate_ directly,
    // since the lookup would take a header with another epoch to that epoch's gate;
    // `earlierSession` uses the client session above.
    enum class Route { protocol, gate, earlierSession };
    struct Case {
        const char* name;
        DiagnosticsRequest request;
        Route route = Route::protocol;
    };
    // Each case departs from a valid request in one respect. "localhost" is the same server and is
    // covered by its certificate, so TLS is not what stops it. The earlier session is given a
    // header with the current epoch, which must not open the current gate to it.
    const Case cases[] = {
        {"an extra query item", valid(withQuery)},
        {"another path", valid(server_.url(QStringLiteral("/api/42/store/")))},
        {"another host", valid(server_.url(endpointPath, QStringLiteral("localhost")))},
        {"another epoch in the header", withEpoch(envelopeRequest(endpoint_, crashEnvelope()), retiredEpoch),
         Route::gate},
        {"no header", envelopeRequest(endpoint_, crashEnvelope())},
        {"an epoch with no registered gate",
         withEpoch(envelopeRequest(endpoint_, crashEnvelope()), earlierEpoch)},
        {"a client session of an earlier epoch", valid(endpoint_), Route::earlierSession},
        {"no body", noBody},
        {"a body the rewrite refuses",
         withEpoch(envelopeRequest(endpoint_, envelope({eventItem(crashEvent()), eventItem(crashEvent())})),
                   epoch)},
        {"deflate on a gzip body", deflate},
        {"a retired gate", withEpoch(envelopeRequest(endpoint_, crashEnvelope()), retiredEpoch)},
    };
    for (const Case& item : cases) {
        if (item.route == Route::earlierSession) {
            EXPECT_TRUE(loadThroughClientSession(earlier, item.request).cancelled()) << item.name;
        } else if (item.route == Route::gate) {
            const OutcomeProbe probe;
            // A refusing gate returns null and leaves the completion uncalled; reporting the load
            // as cancelled is up to the protocol object, as the other cases show.
            EXPECT_EQ(gate_->send(item.request, probe.completion()), nullptr) << item.name;
            EXPECT_EQ(probe.calls(), 0) << item.name;
        } else {
            EXPECT_TRUE(load(item.request).cancelled()) << item.name;
        }
    }
    // Accepted as it stands, the same request does leave: the refusals above
    // were the gate's and the protocol's, not the server's.
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(load(valid(endpoint_)).response.has_value());
    EXPECT_EQ(server_.requests().size(), 1U);
}

TEST_F(GateOverLoopback, TheServersAnswerReachesTheCallerUnchangedAndNoRedirectIsFollowed) {
    struct Case {
        LoopbackAnswer answer;
        std::optional<QByteArray> location;
    };
    // The target is on this same server, so a redirect that was followed would show up among its
    // requests.
    const QByteArray elsewhere = server_.url(QStringLiteral("/elsewhere")).toEncoded();
    const Case cases[] = {
        {{.status = 500, .body = "overloaded"}, std::nullopt},
        {{.status = 429, .body = "slow down", .headers = {{"Retry-After", "60"}}}, std::nullopt},
        {{.status = 302, .body = "moved", .headers = {{"Location", elsewhere}}}, elsewhere},
    };
    DiagnosticsClientSession session(epoch);
    // The server's list grows over the whole test, so the expected count is carried from case to
    // case.
    std::size_t sent = 0;
    for (const Case& item : cases) {
        server_.answerWith(item.answer);
        const Outcome outcome =
            loadThroughClientSession(session, envelopeRequest(endpoint_, crashEnvelope()));
        ++sent;
        ASSERT_FALSE(outcome.error.has_value()) << item.answer.status;
        ASSERT_TRUE(outcome.response.has_value()) << item.answer.status;
        EXPECT_EQ(outcome.response->status, item.answer.status);
        // Error statuses are answers, not failures: the body must come through, and `error` stays
        // empty even for 500.
        EXPECT_EQ(outcome.data, item.answer.body);
        for (const auto& [name, value] : item.answer.headers) {
            EXPECT_EQ(outcome.response->value(name), value) << item.answer.status;
        }
        // One request for each load: a retry after 500 or 429, or a followed 302, would make it
        // more.
        EXPECT_EQ(server_.requests().size(), sent) << item.answer.status;
    }
    EXPECT_EQ(server_.requests().back().target, endpointPath.toLatin1());
}

TEST_F(GateOverLoopback, RetiringCancelsTheRequestsInFlightAndRefusesEveryLaterOne) {
    // The server records held requests but writes nothing back, so both stay in flight until the
    // gate is retired.
    server_.answerWith({.hold = true});
    const OutcomeProbe first;
    const OutcomeProbe second;
    // Sent straight to the gate, so the epoch header has to be set here.
    const DiagnosticsRequest request = [&] {
        DiagnosticsRequest made = envelopeRequest(endpoint_, crashEnvelope());
        made.setValue(DiagnosticsHTTPGate::epochHeader, QByteArray::fromStdString(epoch));
        return made;
    }();
    // The returned task is not resumed: send() starts the request itself, as the wait for two
    // arrivals below confirms.
    ASSERT_NE(gate_->send(request, first.completion()), nullptr);
    ASSERT_NE(gate_->send(request, second.completion()), nullptr);
    // Without this wait the gate could be retired before the requests had left, and the test would
    // not cover requests in flight.
    server_.waitForRequests(2);

    gate_->retire();
    EXPECT_TRUE(first.wait().cancelled());
    EXPECT_TRUE(second.wait().cancelled());
    const OutcomeProbe later;
    EXPECT_EQ(gate_->send(request, later.completion()), nullptr);
    EXPECT_EQ(later.calls(), 0);
    // Read after the later send, so a second completion made by then would be counted.
    EXPECT_EQ(first.calls(), 1);
    EXPECT_EQ(second.calls(), 1);
}

TEST_F(GateOverLoopback, AServerTheSystemDoesNotTrustIsANetworkFailure) {
    const std::string systemEpoch = "1B4E28BA-2FA1-41D2-883F-0016D3CCA427";
    // The rewrite passes every body and the endpoint matches, so the gate approves the request.
    // The session lacks the loopback certificate, which leaves the TLS handshake as the point of
    // failure.
    const auto gate = DiagnosticsHTTPGate::make(
        systemEpoch, endpoint_, [](const QByteArray& body, bool) { return std::optional<QByteArray>(body); },
        std::make_shared<DiagnosticsForwardingSession>());
    const Registration registration(systemEpoch, gate);
    DiagnosticsClientSession session(systemEpoch);
    const Outcome outcome = loadThroughClientSession(session, envelopeRequest(endpoint_, crashEnvelope()));
    ASSERT_TRUE(outcome.error.has_value());
    // Must differ from a refusal, which would be reported as cancelled.
    EXPECT_TRUE(std::holds_alternative<DiagnosticsLoadErrorNetworkFailure>(*outcome.error));
    // The handshake fails before any HTTP is sent, so not even the request line reaches the
    // server.
    EXPECT_TRUE(server_.requests().empty());
    // Comes before `registration` is destroyed, which keeps the order of retiring first and
    // unregistering second.
    gate->retire();
}

// Approval alone, without a session: what the rewrite is given and what the
// approved request keeps.
class GateApproval : public ::testing::Test {
protected:
    // What the rewrite was given last, and how often it has been called since `seen` was last
    // reset.
    struct Seen {
        QByteArray body;
        bool compressed = false;
        int calls = 0;
    };

    // The rewrite writes to this fixture through `this`, so the gate must not outlive the test.
    // The session is null because approvedRequest() decides without sending; a gate made here must
    // not be used to send.
    std::shared_ptr<DiagnosticsHTTPGate> recordingGate() {
        return DiagnosticsHTTPGate::make(
            epoch, endpoint,
            [this](const QByteArray& body, bool compressed) {
                // The body and the flag are replaced on each call, while the count carries on from
                // the old value.
                seen = Seen{body, compressed, seen.calls + 1};
                return std::optional<QByteArray>(QByteArrayLiteral("rewritten"));
            },
            nullptr);
    }

    // A fresh request that the gate approves, for each test to change in one place. Its body is
    // not really gzip, which does no harm because the recording rewrite never unpacks it.
    DiagnosticsRequest request() const {
        DiagnosticsRequest made{
            .method = QByteArrayLiteral("POST"),
            .url = endpoint,
            .headers = {{"X-Tessaryn-Diagnostics-Epoch", QByteArray::fromStdString(epoch)},
                        {"Content-Type", "application/x-envelope"},
                        {"Content-Encoding", "gzip"},
                        {"Authorization", "Key public-key"}},
            .body = QByteArrayLiteral("body"),
            .timeout = std::chrono::seconds(15),
            .cachePolicy = DiagnosticsCachePolicy::reloadIgnoringLocalCacheData};
        return made;
    }

    const QUrl endpoint{QStringLiteral("https://o1.ingest.invalid/api/42/envelope/")};
    Seen seen;
};

TEST_F(GateApproval, TheApprovedRequestKeepsAllButTheBodyAndTheInternalHeaders) {
    const auto gate = recordingGate();
    const std::optional<DiagnosticsRequest> approved = gate->approvedRequest(request());
    ASSERT_TRUE(approved.has_value());
    DiagnosticsRequest expected = request();
    // The epoch and encoding headers are gone, and the length is that of the new body: "rewritten"
    // has 9 bytes, where "body" had 4.
    expected.headers = {{"Content-Type", "application/x-envelope"},
                        {"Authorization", "Key public-key"},
                        {"Content-Length", "9"}};
    expected.body = QByteArrayLiteral("rewritten");
    EXPECT_EQ(*approved, expected);
    // The gate hands the bytes over as they came, without unpacking them in spite of the gzip
    // header.
    EXPECT_EQ(seen.body, QByteArrayLiteral("body"));
}

TEST_F(GateApproval, OnlyTheEndpointItselfIsApproved) {
    struct Case {
        const char* url;
        bool approved;
    };
    // Only the case of the scheme and the host is forgiven. An empty query, a written-out default
    // port, a trailing dot on the host or a missing final slash each make it another URL, even
    // where a server might treat them alike.
    const Case cases[] = {
        {"https://o1.ingest.invalid/api/42/envelope/", true},
        // The same place, written in capitals where URLs ignore case.
        {"HTTPS://O1.INGEST.INVALID/api/42/envelope/", true},
        {"https://o1.ingest.invalid/api/42/envelope/?", false},
        {"https://o1.ingest.invalid/api/42/envelope/#top", false},
        {"https://o1.ingest.invalid:443/api/42/envelope/", false},
        {"https://pub@o1.ingest.invalid/api/42/envelope/", false},
        {"https://o1.ingest.invalid./api/42/envelope/", false},
        {"https://o1.ingest.invalid/api/42/envelope", false},
        {"https://o1.ingest.invalid/API/42/envelope/", false},
        {"http://o1.ingest.invalid/api/42/envelope/", false},
    };
    const auto gate = recordingGate();
    for (const Case& item : cases) {
        DiagnosticsRequest made = request();
        // QUrl puts the scheme and the host in lower case as it parses, but keeps the path's case,
        // an explicit port and an empty query, so those differences reach the gate.
        made.url = QUrl(QString::fromLatin1(item.url));
        EXPECT_EQ(gate->approvedRequest(made).has_value(), item.approved) << item.url;
    }
    DiagnosticsRequest noURL = request();
    noURL.url.reset();
    EXPECT_FALSE(gate->approvedRequest(noURL).has_value());
}

TEST_F(GateApproval, OnlyContentEncodingGzipInAnyCaseCountsAsCompressed) {
    struct Case {
        std::optional<QByteArray> encoding;
        bool compressed;
    };
    const Case cases[] = {
        {"gzip", true},           {"GZIP", true}, {"GZip", true},        {"deflate", false},
        {"gzip, deflate", false}, {"", false},    {std::nullopt, false},
    };
    const auto gate = recordingGate();
    for (const Case& item : cases) {
        DiagnosticsRequest made = request();
        // request() already says gzip, so the header is removed first; with no encoding in the
        // case it stays absent. The odd spellings here check that header names match in any case.
        made.removeValue("content-encoding");
        if (item.encoding) made.setValue("content-ENCODING", *item.encoding);
        // An encoding other than gzip is no ground for refusal by the gate itself; it only changes
        // the flag the rewrite receives.
        ASSERT_TRUE(gate->approvedRequest(made).has_value());
        EXPECT_EQ(seen.compressed, item.compressed) << item.encoding.value_or("<none>").toStdString();
    }
}

// A stream that hands out `good` bytes, then fails.
class FailingStream final : public QIODevice {
public:
    explicit FailingStream(qint64 good) : good_(good) {}

protected:
    qint64 readData(char* data, qint64 size) override {
        // For a QIODevice -1 means an error, while 0 would only mean that no data came. With 24576
        // good bytes and reads of 16384, the calls give 16384, then 8192, then -1.
        if (good_ == 0) return -1;
        const qint64 count = std::min(size, good_);
        std::fill_n(data, count, 'x');
        good_ -= count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 good_;
};

TEST_F(GateApproval, ABodyStreamIsReadWhollyUpToTwoMebibytesAndClosed) {
    // The buffer is returned unopened, since opening the stream is the gate's task.
    const auto buffer = [](qsizetype size) {
        auto stream = std::make_shared<QBuffer>();
        stream->setData(QByteArray(size, 'e'));
        return stream;
    };
    const qsizetype limit = 2'097'152;
    struct Case {
        const char* name;
        std::shared_ptr<QIODevice> stream;
        // The size of the body the rewrite should see, or nothing where the request must be
        // refused.
        std::optional<qsizetype> read;
    };
    // The limit is inclusive: 2097152 bytes pass and 2097153 do not. An empty stream is approved
    // with an empty body, unlike a request with no body at all. The failing stream gives 24576
    // bytes, far below the limit, so its refusal can only come from the error.
    const Case cases[] = {
        {"exactly 2 MiB", buffer(limit), limit},
        {"one byte more", buffer(limit + 1), std::nullopt},
        {"empty", buffer(0), 0},
        {"a read that fails", std::make_shared<FailingStream>(3 * 8'192), std::nullopt},
    };
    const auto gate = recordingGate();
    for (const Case& item : cases) {
        DiagnosticsRequest made = request();
        made.body.reset();
        made.bodyStream = item.stream;
        // Reset so that the call count below belongs to this case alone.
        seen = {};
        const std::optional<DiagnosticsRequest> approved = gate->approvedRequest(made);
        EXPECT_EQ(approved.has_value(), item.read.has_value()) << item.name;
        // A body that is too long or broken off never reaches the rewrite, not even in part.
        EXPECT_EQ(seen.calls, item.read ? 1 : 0) << item.name;
        if (item.read) {
            EXPECT_EQ(seen.body.size(), *item.read) << item.name;
            // The rewritten bytes take the stream's place; a stream left in the request could
            // still carry the original content.
            EXPECT_EQ(approved->bodyStream, nullptr) << item.name;
        }
        // Holds for refused streams too: the gate closes what it opened on every way out.
        EXPECT_FALSE(item.stream->isOpen()) << item.name;
    }

    // Body bytes win over a stream.
    DiagnosticsRequest both = request();
    // This stream is one byte over the limit and would be refused if read, so the approval shows
    // that it was ignored.
    both.bodyStream = buffer(limit + 1);
    ASSERT_TRUE(gate->approvedRequest(both).has_value());
    EXPECT_EQ(seen.body, QByteArrayLiteral("body"));
}

}  // namespace
}  // namespace tessaryn_diagnostics
