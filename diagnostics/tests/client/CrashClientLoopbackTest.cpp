// The crash client's requests as they reach a TLS server of the test's own
// on the loopback interface: straight from the client, and through the
// module's client session and gate as the module wires them.
#include "diagnostics/client/CrashClient.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "CrashClientTestSupport.h"
#include "diagnostics/envelope/DiagnosticEnvelope.h"
#include "diagnostics/forwarding/DiagnosticsForwardingSession.h"
#include "diagnostics/gate/DiagnosticsClientSession.h"
#include "diagnostics/gate/DiagnosticsHTTPGate.h"
#include "diagnostics/gate/DiagnosticsURLProtocol.h"
#include "gate/GateTestSupport.h"
#include "gate/LoopbackServer.h"
#include "AccessManagerThreads.h"

namespace tessaryn_diagnostics {
namespace {

using namespace tessaryn_diagnostics::testing;

// Forwards every request to the loopback server instead of the host it
// names (which never resolves), path and all, over a forwarding session that
// trusts the server; it keeps the URLs it was asked for.
class LoopbackRedirect final : public DiagnosticsSession {
public:
    explicit LoopbackRedirect(const LoopbackServer& server)
        : server_(server), forwarding_(std::make_shared<DiagnosticsForwardingSession>(trustingLoopback())) {}

    std::shared_ptr<DiagnosticsTask> dataTask(DiagnosticsRequest request,
                                              DiagnosticsCompletion completion) override {
        {
            const std::lock_guard lock(mutex_);
            asked_.push_back(request.url.value_or(QUrl()));
        }
        request.url = server_.url(request.url ? request.url->path() : QString());
        return forwarding_->dataTask(std::move(request), std::move(completion));
    }
    void invalidateAndCancel() override { forwarding_->invalidateAndCancel(); }

    std::vector<QUrl> asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    const LoopbackServer& server_;
    std::shared_ptr<DiagnosticsForwardingSession> forwarding_;
    mutable std::mutex mutex_;
    std::vector<QUrl> asked_;
};

client::Event aCrash() {
    client::Event event{.level = client::Level::fatal};
    event.exceptions = std::vector<client::Exception>{
        {.value = "Fatal signal 11",
         .type = "SIGSEGV",
         .mechanism = client::Mechanism{.type = "signalhandler", .handled = false}}};
    event.threads = std::vector<client::Thread>{
        {.threadId = 7,
         .crashed = true,
         .current = true,
         .stacktrace = client::StackTrace{.frames = {{.instructionAddress = "0x5581"}}}}};
    event.debugImages = std::vector<client::DebugImage>{{.type = "elf",
                                                         .debugId = ownDebugId,
                                                         .codeFile = "/opt/morvane/bin/Morvane",
                                                         .imageAddress = "0x5000",
                                                         .imageSize = 0x2000}};
    return event;
}

class CrashClientOverLoopback : public ::testing::Test {
protected:
    // Ends last, once every connection's thread has wholly ended.
    tessaryn_diagnostics::testing::AccessManagerThreadsEnded threadsEnded_;
    LoopbackServer server_;
    QTemporaryDir home_;
    std::string cache_ = (home_.path() + QStringLiteral("/cache")).toStdString();
};

TEST_F(CrashClientOverLoopback, TheClientPostsOneGzipEnvelopeOfOneEventToTheEndpoint) {
    auto redirect = std::make_shared<LoopbackRedirect>(server_);
    client::CrashClient client(std::make_shared<ManualCrashClientClock>());
    ASSERT_TRUE(client.start(
        [&](client::CrashClientSettings& settings) { moduleSettings(settings, redirect, cache_); }));
    client.capture(aCrash());
    server_.waitForRequests(1);
    client.close();

    EXPECT_EQ(redirect->asked(), std::vector<QUrl>{testEndpoint});
    const std::vector<ReceivedRequest> requests = server_.requests();
    ASSERT_EQ(requests.size(), 1U);
    const ReceivedRequest& sent = requests.front();
    EXPECT_EQ(sent.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(sent.target, QByteArrayLiteral("/api/42/envelope/"));
    EXPECT_EQ(sent.header("content-encoding"), QByteArrayLiteral("gzip"));
    EXPECT_EQ(sent.header("content-type"), QByteArrayLiteral("application/x-envelope"));
    // A gzip stream begins with its magic bytes.
    EXPECT_TRUE(sent.body.startsWith("\x1f\x8b"));

    const std::optional<QByteArray> body = inflated(sent.body);
    ASSERT_TRUE(body.has_value());
    const QList<QByteArray> lines = body->split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].isEmpty());
    const auto header = nlohmann::json::parse(lines[0].toStdString());
    const auto item = nlohmann::json::parse(lines[1].toStdString());
    const auto payload = nlohmann::json::parse(lines[2].toStdString());
    ASSERT_EQ(header.size(), 1U);
    EXPECT_EQ(header.at("event_id"), payload.at("event_id"));
    EXPECT_EQ(item, (nlohmann::json{{"type", "event"}, {"length", lines[2].size()}}));
    EXPECT_EQ(payload.at("level"), "fatal");
    EXPECT_EQ(payload.at("tags"), (nlohmann::json{{"consent_epoch", epoch}}));
    EXPECT_EQ(
        payload.at("threads").at("values").at(0).at("stacktrace").at("frames").at(0).at("instruction_addr"),
        "0x5581");
    EXPECT_EQ(payload.at("debug_meta").at("images").at(0).at("code_file"), "Morvane");

    const DiagnosticConfiguration c = configuration();
    EXPECT_TRUE(DiagnosticEnvelope::project(sent.body, true, epoch, since, c.product, c.release,
                                            c.environment, c.binaries)
                    .has_value());
}

TEST_F(CrashClientOverLoopback, ThroughTheModulesClientSessionOnlyTheGatesRewriteLeaves) {
    auto redirect = std::make_shared<LoopbackRedirect>(server_);
    const auto gate = DiagnosticsHTTPGate::make(epoch, testEndpoint, boundRewrite(), redirect);
    const Registration registration(epoch, gate);
    auto session = std::make_shared<DiagnosticsClientSession>(epoch);

    client::CrashClient client(std::make_shared<ManualCrashClientClock>());
    ASSERT_TRUE(client.start(
        [&](client::CrashClientSettings& settings) { moduleSettings(settings, session, cache_); }));
    client.capture(aCrash());
    server_.waitForRequests(1);
    client.close();
    gate->retire();

    const std::vector<ReceivedRequest> requests = server_.requests();
    ASSERT_EQ(requests.size(), 1U);
    const ReceivedRequest& sent = requests.front();
    EXPECT_EQ(sent.target, QByteArrayLiteral("/api/42/envelope/"));
    EXPECT_EQ(sent.header("content-encoding"), std::nullopt);
    EXPECT_EQ(sent.header("x-tessaryn-diagnostics-epoch"), std::nullopt);
    const QList<QByteArray> lines = sent.body.split('\n');
    ASSERT_EQ(lines.size(), 4);
    const auto payload = nlohmann::json::parse(lines[2].toStdString());
    EXPECT_EQ(payload.at("level"), "fatal");
    EXPECT_EQ(payload.at("message"), "Morvane application error (private details omitted)");
    EXPECT_EQ(payload.at("exception").at("values").at(0).at("mechanism"),
              (nlohmann::json{{"type", "generic"}, {"handled", false}}));
}

}  // namespace
}  // namespace tessaryn_diagnostics
