// The crash client's capture, its sending and its close, through sessions
// that record what it sends, on a clock the tests move by hand.
#include "diagnostics/client/CrashClient.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <array>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CrashClientTestSupport.h"
#include "diagnostics/client/DiagnosticsEndpoint.h"
#include "diagnostics/envelope/DiagnosticEnvelope.h"
#include "diagnostics/envelope/DiagnosticRules.h"

namespace tessaryn_diagnostics {
namespace {

using namespace tessaryn_diagnostics::testing;

// The events the before-send callback saw, then handed to the module's filter.
struct SeenEvents {
    std::mutex mutex;
    std::vector<client::Event> events;

    std::function<std::optional<client::Event>(client::Event)> filter(bool sendNothing = false) {
        return [this, sendNothing](client::Event event) -> std::optional<client::Event> {
            {
                const std::lock_guard lock(mutex);
                events.push_back(event);
            }
            if (sendNothing) return std::nullopt;
            return ConsentedDiagnostics::beforeSend(event, epoch, since, configuration());
        };
    }
    std::vector<client::Event> all() {
        const std::lock_guard lock(mutex);
        return events;
    }
};

client::Event anError() {
    client::Event event{.level = client::Level::error};
    event.exceptions = std::vector<client::Exception>{
        {.value = "at /home/someone/secret.txt",
         .type = "Failure",
         .stacktrace = client::StackTrace{.frames = {{.instructionAddress = "0x1a2b"}}},
         .mechanism = client::Mechanism{.type = "generic", .handled = true}}};
    return event;
}

bool isLowerHex(const std::string& text, std::size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

struct SignalActions {
    std::array<struct sigaction, 5> actions{};

    static SignalActions now() {
        SignalActions current;
        const std::array<int, 5> fatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
        for (std::size_t index = 0; index < fatalSignals.size(); ++index) {
            ::sigaction(fatalSignals[index], nullptr, &current.actions[index]);
        }
        return current;
    }
    bool operator==(const SignalActions& other) const {
        for (std::size_t index = 0; index < actions.size(); ++index) {
            if (actions[index].sa_sigaction != other.actions[index].sa_sigaction ||
                actions[index].sa_flags != other.actions[index].sa_flags)
                return false;
        }
        return true;
    }
};

TEST(DiagnosticsEndpoint, IsTheHostWithTheProjectsEnvelopePathAndNothingElse) {
    const struct {
        const char* dsn;
        std::optional<QUrl> endpoint;
    } cases[] = {
        {"https://public-key@o1.ingest.invalid/42", testEndpoint},
        {"https://public-key@o1.ingest.invalid:8443/42", testEndpoint},
        {"https://public-key:secret@o1.ingest.invalid/42", testEndpoint},
        {"https://public-key@o1.ingest.invalid/7",
         QUrl(QStringLiteral("https://o1.ingest.invalid/api/7/envelope/"))},
        {"", std::nullopt},
        {"/42", std::nullopt},
        {"https://public-key@/42", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(envelopeEndpoint(c.dsn), c.endpoint) << c.dsn;
    }
}

class CrashClientCapture : public ::testing::Test {
protected:
    QTemporaryDir home_;
    std::string cache_ = (home_.path() + QStringLiteral("/cache")).toStdString();
    std::shared_ptr<ManualCrashClientClock> clock_ = std::make_shared<ManualCrashClientClock>();
    std::shared_ptr<RecordingSession> session_ = std::make_shared<RecordingSession>();
    SeenEvents seen_;
};

TEST_F(CrashClientCapture, AnEventIsCompletedFromTheScopeAndPostedOnceAsAGzipEnvelope) {
    for (const std::string& dsn : {testDsn, std::string("https://public-key@o1.ingest.invalid:8443/42")}) {
        SCOPED_TRACE(dsn);
        auto session = std::make_shared<RecordingSession>();
        SeenEvents seen;
        client::CrashClient client(clock_);
        ASSERT_TRUE(client.start([&](client::CrashClientSettings& settings) {
            moduleSettings(settings, session, cache_, seen.filter());
            settings.dsn = dsn;
        }));
        client.capture(anError());
        client.close();

        const std::vector<client::Event> events = seen.all();
        ASSERT_EQ(events.size(), 1U);
        const client::Event& event = events.front();
        EXPECT_EQ(event.tags, (std::map<std::string, std::string>{{"consent_epoch", epoch}}));
        EXPECT_TRUE(isLowerHex(event.eventId, 32)) << event.eventId;
        ASSERT_TRUE(event.timestamp.has_value());
        EXPECT_GT(secondsSince1970(*event.timestamp), secondsSince1970(since));
        EXPECT_EQ(event.releaseName, configuration().release);
        EXPECT_EQ(event.environment, configuration().environment);

        const std::vector<DiagnosticsRequest> requests = session->requests();
        ASSERT_EQ(requests.size(), 1U);
        const DiagnosticsRequest& request = requests.front();
        EXPECT_EQ(request.method, QByteArrayLiteral("POST"));
        EXPECT_EQ(request.url, testEndpoint);
        EXPECT_EQ(request.value("Content-Encoding"), QByteArrayLiteral("gzip"));
        ASSERT_TRUE(request.body.has_value());
        const std::optional<QByteArray> body = inflated(*request.body);
        ASSERT_TRUE(body.has_value());
        EXPECT_TRUE(
            body->startsWith("{\"event_id\":\"" + QByteArray::fromStdString(event.eventId) + "\"}\n"));
        const DiagnosticConfiguration c = configuration();
        EXPECT_TRUE(DiagnosticEnvelope::project(*body, false, epoch, since, c.product, c.release,
                                                c.environment, c.binaries)
                        .has_value())
            << body->toStdString();
        EXPECT_FALSE(body->contains("secret"));
    }
}

TEST_F(CrashClientCapture, WhatTheBeforeSendCallbackDropsIsNeverSent) {
    client::CrashClient client(clock_);
    ASSERT_TRUE(client.start([&](client::CrashClientSettings& settings) {
        moduleSettings(settings, session_, cache_, seen_.filter(true));
    }));
    client.capture(anError());
    client::Event ofAnotherEpoch = anError();
    ofAnotherEpoch.tags = std::map<std::string, std::string>{{"consent_epoch", "another"}};
    client.capture(ofAnotherEpoch);
    client.close();

    ASSERT_EQ(seen_.all().size(), 2U);
    EXPECT_EQ(seen_.all().back().tags->at("consent_epoch"), "another");
    EXPECT_TRUE(session_->requests().empty());
}

TEST_F(CrashClientCapture, CloseCancelsWhatIsUnansweredOnceTheShutdownTimeHasPassedOnItsClock) {
    const SignalActions before = SignalActions::now();
    auto silent = std::make_shared<RecordingSession>(false);
    client::CrashClient client(clock_);
    ASSERT_TRUE(client.start([&](client::CrashClientSettings& settings) {
        moduleSettings(settings, silent, cache_, seen_.filter());
    }));
    EXPECT_FALSE(SignalActions::now() == before);
    client.capture(anError());
    silent->waitForResumed(1);

    std::thread closing([&] { client.close(); });
    clock_->waitForWaiter();
    clock_->advance(std::chrono::milliseconds(999));
    EXPECT_EQ(silent->cancelled(), 0);
    clock_->advance(std::chrono::milliseconds(1));
    closing.join();
    EXPECT_EQ(silent->cancelled(), 1);

    client.capture(anError());
    EXPECT_EQ(silent->requests().size(), 1U);
    EXPECT_EQ(seen_.all().size(), 1U);
    EXPECT_TRUE(SignalActions::now() == before);
}

TEST_F(CrashClientCapture, OneClientAtATimeHoldsTheCrashHandler) {
    client::CrashClient first(clock_);
    client::CrashClient second(clock_);
    ASSERT_TRUE(first.start(
        [&](client::CrashClientSettings& settings) { moduleSettings(settings, session_, cache_); }));
    EXPECT_FALSE(first.start(
        [&](client::CrashClientSettings& settings) { moduleSettings(settings, session_, cache_); }));
    EXPECT_FALSE(second.start(
        [&](client::CrashClientSettings& settings) { moduleSettings(settings, session_, cache_); }));
    EXPECT_FALSE(second.isStarted());
    first.close();
    EXPECT_TRUE(second.start(
        [&](client::CrashClientSettings& settings) { moduleSettings(settings, session_, cache_); }));
    second.close();
}

}  // namespace
}  // namespace tessaryn_diagnostics
