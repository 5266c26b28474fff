// Enabling and withdrawing crash diagnostics: the endpoint checks, the
// consent epoch in the user's settings file, the settings the crash client
// starts with, the cache folder's removal, and one error report travelling
// through the real client and gate to a recording forwarding session.
#include "diagnostics/consented/ConsentedDiagnostics.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/CrashClientTestSupport.h"
#include "diagnostics/consented/CrashReporting.h"
#include "diagnostics/envelope/DiagnosticRules.h"

namespace tessaryn_diagnostics {
namespace {

using namespace tessaryn_diagnostics::testing;

// Has the parts the endpoint check asks for: https, a key (pub), no password, a name in front of
// the ingest host and a numeric project (42).
const std::string acceptedDsn = "https://pub@o1.ingest.invalid/42";
const QString epochKey = QStringLiteral("com.tessaryn.morvane.diagnostics-consent-epoch");

// Records each start with the settings its callback fills, and each event.
class RecordingReporting final : public CrashReporting {
public:
    // Runs the callback on fresh settings and keeps the result even when the answer is false, so
    // the list of starts counts attempts, not running clients.
    bool start(const client::CrashClient::SettingsCallback& configure) override {
        client::CrashClientSettings settings;
        configure(settings);
        started.push_back(std::move(settings));
        return starts;
    }
    void capture(client::Event event) override { captured.push_back(std::move(event)); }
    void close() override { ++closed; }

    // False: another client holds the process's crash handler.
    bool starts = true;
    std::vector<client::CrashClientSettings> started;
    std::vector<client::Event> captured;
    int closed = 0;
};

DiagnosticConfiguration configured(std::string dsn) {
    DiagnosticConfiguration c = configuration();
    c.dsn = std::move(dsn);
    return c;
}

// One client, settings file and cache root serve the modules a test builds, so a second module
// behaves like the next launch of the program, and the recorded counts add up over them. The
// folder member comes first because the settings and cache paths are initialised from it, in order
// of declaration.
class ConsentEpochTest : public ::testing::Test {
protected:
    // Reads the cache root when called, so a test that changes it must do so before. The
    // forwarding session is looked up through the fixture when the module asks for it, so the
    // module must not outlive the fixture.
    std::unique_ptr<ConsentedDiagnostics> module(const std::string& dsn = acceptedDsn) {
        return std::make_unique<ConsentedDiagnostics>(
            configured(dsn), settingsFile_,
            ConsentedDiagnostics::Collaborators{.client = client_,
                                                .forwardingSession = [this] { return forwarding_; },
                                                .cacheRoot = cacheRoot_});
    }

    QString cachePath() const {
        return cacheRoot_ + QStringLiteral("/tessaryn-diagnostics/com.tessaryn.morvane");
    }

    // A record the client left in its cache folder.
    void fillCache() const {
        // A failed assertion here returns from this helper only; the calling test runs on with the
        // failure recorded.
        ASSERT_TRUE(QDir().mkpath(cachePath()));
        QFile record(cachePath() + QStringLiteral("/left.record"));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("record");
    }
    bool cacheExists() const { return QFileInfo::exists(cachePath()); }

    // No value means the key is absent, which is what a withdrawal must leave; an empty value
    // would still count as stored.
    std::optional<QByteArray> storedEpoch() const {
        const QSettings settings(settingsFile_, QSettings::IniFormat);
        if (!settings.contains(epochKey)) return std::nullopt;
        return settings.value(epochKey).toByteArray();
    }
    void storeEpoch(const QByteArray& bytes) const {
        QSettings settings(settingsFile_, QSettings::IniFormat);
        settings.setValue(epochKey, bytes);
        settings.sync();
    }
    // Throws, and so fails the test, when no epoch is stored or it is not JSON with a text id.
    // Call it only after a step that should have stored one.
    std::string storedId() const {
        return nlohmann::json::parse(storedEpoch().value().toStdString()).at("id");
    }

    QTemporaryDir home_;
    QString settingsFile_ = home_.path() + QStringLiteral("/Morvane.ini");
    QString cacheRoot_ = home_.path() + QStringLiteral("/cache");
    std::shared_ptr<RecordingReporting> client_ = std::make_shared<RecordingReporting>();
    std::shared_ptr<RecordingSession> forwarding_ = std::make_shared<RecordingSession>();
};

TEST_F(ConsentEpochTest, AnEndpointOtherThanAKeyedHttpsProjectOnTheIngestHostIsRefusedAndWithdrawn) {
    // In order: nothing at all, plain http, the scheme in capitals, no key, an empty password, a
    // password, another host, a project that is not a number, no project, and the ingest host
    // without a name in front.
    const std::vector<std::string> refused = {
        "",
        "http://pub@o1.ingest.invalid/42",
        "HTTPS://pub@o1.ingest.invalid/42",
        "https://o1.ingest.invalid/42",
        "https://pub:@o1.ingest.invalid/42",
        "https://pub:pw@o1.ingest.invalid/42",
        "https://pub@o1.elsewhere.invalid/42",
        "https://pub@o1.ingest.invalid/abc",
        "https://pub@o1.ingest.invalid/",
        "https://pub@ingest.invalid/42",
    };
    for (const std::string& dsn : refused) {
        SCOPED_TRACE(dsn);
        // Gives the refused endpoint an epoch to withdraw, and with the next line a filled cache.
        // It also adds one recorded start per round, which is the whole count expected after the
        // loop.
        ASSERT_TRUE(module(acceptedDsn)->setEnabled(true));
        fillCache();
        const auto diagnostics = module(dsn);
        // The answer is the state reached; asking to enable under a refused endpoint has the
        // effect of a withdrawal.
        EXPECT_FALSE(diagnostics->setEnabled(true));
        EXPECT_FALSE(diagnostics->isEnabled());
        EXPECT_FALSE(storedEpoch());
        EXPECT_FALSE(cacheExists());
        diagnostics->recordError({QStringLiteral("0x1a2b")});
    }
    EXPECT_EQ(client_->started.size(), refused.size()) << "only the accepted endpoint started a client";
    EXPECT_TRUE(client_->captured.empty());
}

TEST_F(ConsentEpochTest, EnablingTwiceStartsTheClientOnceWithTheModulesSettings) {
    const auto diagnostics = module();
    EXPECT_TRUE(diagnostics->setEnabled(true));
    EXPECT_TRUE(diagnostics->setEnabled(true));
    EXPECT_TRUE(diagnostics->isEnabled());
    ASSERT_EQ(client_->started.size(), 1u);
    const client::CrashClientSettings& s = client_->started.front();

    EXPECT_EQ(s.dsn, acceptedDsn);
    EXPECT_EQ(s.releaseName, "morvane@1.0.0+1");
    EXPECT_EQ(s.environment, "production");
    EXPECT_EQ(s.cacheDirectoryPath, cachePath().toStdString());
    EXPECT_EQ(diagnostics->cachePath(), cachePath());
    EXPECT_NE(s.urlSession, nullptr);
    // A new switch of this kind has to be added here by hand to be checked. The list is compared
    // as a whole with one of the same length that is all false.
    const std::vector<bool> off = {s.sendDefaultPii,
                                   s.debug,
                                   s.enableAutoSessionTracking,
                                   s.sendClientReports,
                                   s.enableLogs,
                                   s.enableMetrics,
                                   s.enableAutoBreadcrumbTracking,
                                   s.enableNetworkBreadcrumbs,
                                   s.enableNetworkTracking,
                                   s.enableCaptureFailedRequests,
                                   s.enableFileIOTracing,
                                   s.enableCoreDataTracing,
                                   s.enableSwizzling,
                                   s.enableAutoPerformanceTracing,
                                   s.enableAppHangTracking};
    EXPECT_EQ(off, std::vector<bool>(off.size(), false));
    EXPECT_EQ(s.maxBreadcrumbs, 0u);
    EXPECT_EQ(s.tracesSampleRate, 0.0);
    EXPECT_EQ(s.shutdownTimeInterval, std::chrono::seconds(1));
    ASSERT_TRUE(s.initialScope);
    // Applied to an empty scope, the callback must yield the epoch tag and nothing else; the
    // filter later compares this tag with the stored epoch.
    EXPECT_EQ(s.initialScope(client::Scope{}).tags,
              (std::map<std::string, std::string>{{"consent_epoch", storedId()}}));
    ASSERT_TRUE(s.beforeBreadcrumb);
    EXPECT_FALSE(s.beforeBreadcrumb(client::Breadcrumb{.category = "ui", .message = "click"}));

    // The filter is bound to the stored epoch: an event of another epoch is
    // dropped, one of this epoch stamped now is rebuilt.
    ASSERT_TRUE(s.beforeSend);
    client::Event event = ConsentedDiagnostics::errorEvent({}, configuration());
    event.timestamp =
        std::chrono::time_point_cast<DiagnosticTime::duration>(std::chrono::system_clock::now());
    // This is the fixed epoch of the test support, not the id just generated and stored.
    event.tags = {{"consent_epoch", epoch}};
    EXPECT_FALSE(s.beforeSend(event));
    event.tags = {{"consent_epoch", storedId()}};
    EXPECT_TRUE(s.beforeSend(event));
}

// The epoch is stored even though the client fails to start, and the next attempt takes it up
// instead of making a new id. That attempt is the second recorded start, because the failed one
// counts too.
TEST_F(ConsentEpochTest, AClientThatDoesNotStartLeavesDiagnosticsOffUnderTheStoredEpoch) {
    client_->starts = false;
    const auto diagnostics = module();
    EXPECT_FALSE(diagnostics->setEnabled(true));
    EXPECT_FALSE(diagnostics->isEnabled());
    const std::string id = storedId();
    diagnostics->recordError({QStringLiteral("0x1a2b")});
    EXPECT_TRUE(client_->captured.empty());

    client_->starts = true;
    EXPECT_TRUE(diagnostics->setEnabled(true));
    EXPECT_EQ(client_->started.size(), 2u);
    EXPECT_EQ(storedId(), id);
    diagnostics->recordError({QStringLiteral("0x1a2b")});
    EXPECT_EQ(client_->captured.size(), 1u);
}

TEST_F(ConsentEpochTest, TheEpochIsStoredAsJsonWithAnUpperCaseVersion4Id) {
    ASSERT_TRUE(module()->setEnabled(true));
    const std::optional<QByteArray> bytes = storedEpoch();
    ASSERT_TRUE(bytes);
    QSettings settings(settingsFile_, QSettings::IniFormat);
    EXPECT_EQ(settings.value(epochKey).typeId(), QMetaType::QByteArray);

    const auto json = nlohmann::json::parse(bytes->toStdString());
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json.size(), 3u);
    const std::string id = json.at("id");
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(rules::isUUID(id));
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
    // The 36 characters are groups of 8, 4, 4, 4 and 12 digits joined by hyphens. Index 14 opens
    // the third group with the version, and index 19 opens the fourth, whose first digit is 8, 9,
    // A or B in a version 4 identifier.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
    EXPECT_EQ(json.at("policy"), 2);
    ASSERT_TRUE(json.at("since").is_number());
    // Seconds since 2001-01-01 UTC: now, within a day.
    const double now2001 =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        978'307'200;
    // The 978,307,200 s taken off are the 11,323 days from 1970 to 2001 (31 years of 365 days and
    // 8 leap days) at 86,400 s. A time counted from 1970 by mistake would miss the tolerance by
    // far.
    EXPECT_NEAR(json.at("since").get<double>(), now2001, 86'400);
}

TEST_F(ConsentEpochTest, ACurrentEpochIsKeptAcrossLaunchesAndAWithdrawalStartsANewOne) {
    ASSERT_TRUE(module()->setEnabled(true));
    const std::string first = storedId();

    // The next launch finds the epoch current: same id, and what the client
    // cached under it stays.
    fillCache();
    const auto relaunched = module();
    ASSERT_TRUE(relaunched->setEnabled(true));
    EXPECT_EQ(storedId(), first);
    EXPECT_TRUE(cacheExists());

    EXPECT_FALSE(relaunched->setEnabled(false));
    // One close, although two modules have enabled: the first was destroyed without withdrawing,
    // and that neither closes the client nor forgets the epoch.
    EXPECT_EQ(client_->closed, 1);
    EXPECT_FALSE(storedEpoch());
    EXPECT_FALSE(cacheExists());

    // Records found while no epoch is stored belong to no current consent, so enabling has to
    // remove them when it makes the new id.
    fillCache();
    ASSERT_TRUE(relaunched->setEnabled(true));
    EXPECT_NE(storedId(), first);
    EXPECT_FALSE(cacheExists());
    EXPECT_EQ(client_->started.size(), 3u);
}

TEST_F(ConsentEpochTest, AnEpochOfAnotherPolicyOrUnreadableBytesIsReplacedAfterAPurge) {
    const std::string old = "2C1A4F62-0E1B-4D5A-9C3E-7B8D6F5A4E3D";
    // One reason to reject per entry: another policy, no JSON, text after the JSON, no start time,
    // a start time that is text, and a policy of 2.5, which would pass as 2 if it were cut to a
    // whole number.
    const std::vector<QByteArray> stored = {
        QByteArray::fromStdString(R"({"id":")" + old + R"(","since":787000000.5,"policy":1})"),
        QByteArray("not json"),
        QByteArray::fromStdString(R"({"id":")" + old + R"(","since":787000000.5,"policy":2} x)"),
        QByteArray::fromStdString(R"({"id":")" + old + R"(","policy":2})"),
        QByteArray::fromStdString(R"({"id":")" + old + R"(","since":"yesterday","policy":2})"),
        QByteArray::fromStdString(R"({"id":")" + old + R"(","since":787000000.5,"policy":2.5})"),
    };
    for (const QByteArray& bytes : stored) {
        SCOPED_TRACE(bytes.toStdString());
        storeEpoch(bytes);
        fillCache();
        const auto diagnostics = module();
        ASSERT_TRUE(diagnostics->setEnabled(true));
        EXPECT_NE(storedId(), old);
        EXPECT_FALSE(cacheExists());
        diagnostics->withdraw();
    }

    // A readable epoch of the current policy is taken as it is, other keys
    // and all.
    storeEpoch(
        QByteArray::fromStdString(R"({"policy":2,"since":787000000.5,"id":")" + old + R"(","more":[1]})"));
    ASSERT_TRUE(module()->setEnabled(true));
    EXPECT_EQ(storedId(), old);
    EXPECT_EQ(client_->started.back().initialScope(client::Scope{}).tags.at("consent_epoch"), old);
}

// Runs `body` in a child process without the privileges of root (which
// writes whatever the mode says), and answers its exit status.
int runUnprivileged(const std::function<int()>& body) {
    // The child is a copy of the test process, so assertions failing in it would not be recorded
    // in the parent; the body reports through the exit status instead. Leaving by _exit skips the
    // fixture's destructor, which would delete the temporary folder the parent still uses.
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups go first and the user id last, because a process that has given up root may no
        // longer change its groups.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0)) {
            ::_exit(100);
        }
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    // 200 stands for a child ended by a signal, which has no exit status, and 100 for privileges
    // that could not be dropped. Both lie outside the codes 0 to 5 that the body below answers.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(ConsentEpochTest, AnEpochThatCannotBeWrittenLeavesDiagnosticsOff) {
    {
        // The destructor writes the file at the end of this block, so it exists when its mode is
        // changed.
        QSettings settings(settingsFile_, QSettings::IniFormat);
        settings.setValue(QStringLiteral("other"), 1);
    }
    // A temporary folder is open to its owner only, so without this the unprivileged child could
    // not even reach the settings file.
    ASSERT_EQ(::chmod(QFile::encodeName(home_.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(settingsFile_).constData(), 0444), 0);
    const int status = runUnprivileged([&] {
        const auto diagnostics = module();
        if (diagnostics->setEnabled(true)) return 1;
        if (diagnostics->isEnabled()) return 2;
        // The client may start only once the epoch is in the file, or its events would carry an id
        // that the next launch could not find.
        if (!client_->started.empty()) return 3;
        // The change that could not be written is not read as stored either.
        if (diagnostics->setEnabled(true)) return 4;
        if (QSettings(settingsFile_, QSettings::IniFormat).contains(epochKey)) return 5;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(ConsentEpochTest, WithdrawingWhileDisabledStillForgetsTheEpochAndPurges) {
    // An object without an id is no usable epoch; the withdrawal must remove it all the same.
    storeEpoch(QByteArray("{}"));
    fillCache();
    const auto diagnostics = module();
    EXPECT_FALSE(diagnostics->setEnabled(false));
    EXPECT_FALSE(storedEpoch());
    EXPECT_FALSE(cacheExists());
    EXPECT_EQ(client_->closed, 0) << "no client was started, none is closed";
    diagnostics->withdraw();
    diagnostics->recordError({QStringLiteral("0x1a2b")});
    EXPECT_TRUE(client_->started.empty());
    EXPECT_TRUE(client_->captured.empty());
}

TEST_F(ConsentEpochTest, ALinkInPlaceOfEitherCacheFolderIsRemovedAsALink) {
    const QString target = home_.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    QFile kept(target + QStringLiteral("/kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    const QString products = cacheRoot_ + QStringLiteral("/tessaryn-diagnostics");

    struct Case {
        const char* name;
        QString link;
    };
    for (const Case& c :
         {Case{"the product's folder", cachePath()}, Case{"the products' folder", products}}) {
        SCOPED_TRACE(c.name);
        // Clears what the round before left, so that the link can take the place of the folder
        // itself.
        QDir(products).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(cacheRoot_));
        // A link at the product's own folder needs its parent to exist. In the other case the link
        // is that parent, so the path has to stay free.
        if (c.link == cachePath()) {
            ASSERT_TRUE(QDir().mkpath(products));
        }
        ASSERT_TRUE(QFile::link(target, c.link));
        module()->withdraw();
        // Both checks are needed: the existence check follows a link and answers false for one
        // that points nowhere, while this one looks at the link itself.
        EXPECT_FALSE(QFileInfo(c.link).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(c.link));
        EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/kept")));
    }
}

TEST_F(ConsentEpochTest, AMissingCacheLocationStopsNothingAndIsNotCreated) {
    // Two parent folders are absent as well; enabling must still succeed, and neither it nor the
    // withdrawal may create the location.
    cacheRoot_ = home_.path() + QStringLiteral("/no/such/cache");
    const auto diagnostics = module();
    EXPECT_EQ(diagnostics->cachePath(), cachePath());
    EXPECT_TRUE(diagnostics->setEnabled(true));
    diagnostics->withdraw();
    EXPECT_FALSE(QFileInfo::exists(cacheRoot_));

    // Without an absolute cache location there is no cache folder at all.
    cacheRoot_ = QStringLiteral("relative/cache");
    EXPECT_TRUE(module()->cachePath().isEmpty());
    cacheRoot_.clear();
    EXPECT_TRUE(module()->cachePath().isEmpty());
}

TEST(ConsentEpochDeathTest, AnIdentifierThatIsNoFolderNameStopsTheProgram) {
    // This style starts the test program anew for the child instead of only forking it, which
    // makes death tests more reliable when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The identifier names the cache folder, so .. would point at the parent, a/b at a nested
    // folder and an empty text at the shared folder itself.
    for (const std::string_view identifier : {"..", "Com.Tessaryn", "a/b", ""}) {
        SCOPED_TRACE(identifier);
        DiagnosticConfiguration c = configuration();
        c.identifier = std::string(identifier);
        EXPECT_DEATH(ConsentedDiagnostics(c, QStringLiteral("/nonexistent/settings.ini")), "identifier");
    }
}

// The forwarded request of one error report, through the module's own crash
// client, client session and gate; only the forwarding session is replaced.
class ConsentedDiagnosticsEndToEnd : public ConsentEpochTest {
protected:
    std::unique_ptr<ConsentedDiagnostics> realModule(const std::string& dsn) {
        return std::make_unique<ConsentedDiagnostics>(
            configured(dsn), settingsFile_,
            ConsentedDiagnostics::Collaborators{.forwardingSession = [this] { return forwarding_; },
                                                .cacheRoot = cacheRoot_});
    }
};

TEST_F(ConsentedDiagnosticsEndToEnd, AnErrorReportLeavesAsOneRewrittenRequestToTheEndpoint) {
    // The port of the second endpoint is accepted but does not appear in the forwarded address, so
    // both rounds expect the same request.
    for (const std::string& dsn : {acceptedDsn, std::string("https://pub@o1.ingest.invalid:8443/42")}) {
        SCOPED_TRACE(dsn);
        // A new session per round keeps the expected count at one request.
        forwarding_ = std::make_shared<RecordingSession>();
        const auto diagnostics = realModule(dsn);
        ASSERT_TRUE(diagnostics->setEnabled(true));
        // The middle entry is no hexadecimal address and is left out, so two frames are expected
        // below, in the order given.
        diagnostics->recordError({QStringLiteral("0x1a2b"), QStringLiteral("zz"), QStringLiteral("0x3c4d")});
        // Delivery may finish after the report call has returned, so the requests are read only
        // after this wait.
        forwarding_->waitForResumed(1);

        const std::vector<DiagnosticsRequest> requests = forwarding_->requests();
        ASSERT_EQ(requests.size(), 1u);
        const DiagnosticsRequest& sent = requests.front();
        // The project moves from the end of the endpoint into the path, and the key from its user
        // part into the Authorization header.
        EXPECT_EQ(sent.url, QUrl(QStringLiteral("https://o1.ingest.invalid/api/42/envelope/")));
        EXPECT_EQ(sent.value("Authorization"), QByteArrayLiteral("Key pub"));
        EXPECT_EQ(sent.value("X-Tessaryn-Diagnostics-Epoch"), std::nullopt);
        EXPECT_EQ(sent.value("Content-Encoding"), std::nullopt);
        ASSERT_TRUE(sent.body);
        const QList<QByteArray> lines = sent.body->split('\n');
        // Two lines come before the event, which is the third; the fourth piece is what follows
        // the event's line break. A line break inside the event would add pieces.
        ASSERT_EQ(lines.size(), 4);
        const auto event = nlohmann::json::parse(lines[2].toStdString());
        EXPECT_EQ(event.at("message"), "Morvane application error (private details omitted)");
        EXPECT_EQ(event.at("platform"), "native");
        EXPECT_EQ(event.at("level"), "error");
        EXPECT_EQ(event.at("release"), "morvane@1.0.0+1");
        EXPECT_EQ(event.at("environment"), "production");
        const auto& exceptions = event.at("exception").at("values");
        ASSERT_EQ(exceptions.size(), 1u);
        EXPECT_EQ(exceptions[0].at("type"), "MorvaneError");
        EXPECT_EQ(exceptions[0].at("stacktrace").at("frames"),
                  (nlohmann::json{{{"instruction_addr", "0x1a2b"}}, {{"instruction_addr", "0x3c4d"}}}));

        diagnostics->withdraw();
        diagnostics->recordError({QStringLiteral("0x1a2b")});
        EXPECT_EQ(forwarding_->requests().size(), 1u);
        EXPECT_FALSE(cacheExists());
    }
}

}  // namespace
}  // namespace tessaryn_diagnostics
