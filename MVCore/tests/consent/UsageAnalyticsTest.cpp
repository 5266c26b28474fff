/*
 * Runs the production analytics graph against a real INI file in a temporary folder and checks
 * what start-up, recording, flushing and an identifier reset leave behind. Each launch seeds the
 * file with an identifier, a schedule and perhaps a consent record, then builds a fresh graph
 * whose consent state decides whether those seeds survive. The tests compare two views of the
 * outcome: the live objects reached through the graph, and the raw keys read back from the file.
 * The last test needs no graph and checks the version information carried by the build.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "AsyncTestSupport.h"
#include "ConsentFakes.h"
#include "MVCore/consent/AnalyticsInstallID.h"
#include "MVCore/consent/AnalyticsReport.h"
#include "MVCore/consent/AnalyticsSchedule.h"
#include "MVCore/consent/ConsentBacking.h"
#include "MVCore/consent/UsageAnalytics.h"
#include "MVCore/consent/UsageDataConsentStore.h"
#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using testing::RecordingDiagnostics;

// A known value, so that a test can tell a kept identifier from a removed or replaced one.
const QString installID = QStringLiteral("0123456789abcdef0123456789abcdef");

// The production graph over a settings file in a temporary folder that
// already holds an identifier, a schedule and, per case, a consent record.
class UsageAnalyticsTest : public ::testing::Test {
protected:
    // The graph goes first and the event loop is drained after it, so events still pending at its
    // destruction are handled while the temporary folder exists.
    void TearDown() override {
        analytics.reset();
        testing::drainEvents();
    }

    // Stands for one start of the application. Clearing the file first keeps a later call in the
    // same test from inheriting the keys of an earlier one.
    void launch(std::optional<UsageDataConsentRecord> stored) {
        {
            // The inner scope destroys this object, which writes its pending values out before the
            // stores below open the same file.
            QSettings settings(file, QSettings::IniFormat);
            settings.clear();
            settings.setValue(UserDefaultsInstallIDStore::key(), installID);
        }
        UserDefaultsAnalyticsScheduleStore(file).setState(schedule);
        if (stored) {
            // Goes through the store's own write path, so the case starts from a record in the
            // form the store itself produces.
            SettingsConsentBacking backing(file);
            ASSERT_TRUE(UserDefaultsUsageDataConsentStore::saveThrough(backing, *stored).has_value());
        }
        diagnostics = std::make_shared<RecordingDiagnostics>();
        // Without this reset the assignment below would build the new graph before destroying the
        // old one, and for a moment both would work on one file.
        analytics.reset();
        analytics = UsageAnalytics::production(file, diagnostics);
    }

    // A key that is absent comes back as an invalid QVariant, which is how the tests recognise a
    // removed value.
    QVariant raw(const QString& key) const { return QSettings(file, QSettings::IniFormat).value(key); }

    QTemporaryDir folder;
    // Must stay below folder: members are initialised in declaration order, and this one asks
    // folder for its path.
    const QString file = folder.filePath(QStringLiteral("Morvane.ini"));
    const AnalyticsScheduleState schedule{.nextEligible = Date(std::chrono::sys_days{std::chrono::year{2026} / 5 / 1}),
                                          .pendingSince = std::nullopt,
                                          .attempts = 2};
    std::shared_ptr<RecordingDiagnostics> diagnostics;
    std::unique_ptr<UsageAnalytics> analytics;
};

UsageDataConsentRecord grant(std::int64_t policy) {
    return {.granted = true, .date = Date(std::chrono::sys_days{std::chrono::year{2026} / 1 / 2}),
            .policyVersion = policy};
}

// No stored choice and a grant of policy 1 end alike, with the gate closed and the identifier and
// schedule gone. They differ in needsReask, which is set for the outdated grant alone.
TEST_F(UsageAnalyticsTest, OnlyAStoredGrantOfTheCurrentPolicyKeepsCollectionState) {
    struct Case {
        const char* name;
        std::optional<UsageDataConsentRecord> stored;
        bool on;
        bool needsReask;
    };
    const std::vector<Case> cases = {
        {"no stored choice", std::nullopt, false, false},
        {"grant of policy 2", grant(2), true, false},
        {"grant of policy 1", grant(1), false, true},
    };
    for (const Case& test : cases) {
        launch(test.stored);
        EXPECT_EQ(analytics->gate()->isOpen(), test.on) << test.name;
        EXPECT_EQ(analytics->gate()->agreedPolicyVersion(),
                  test.on ? std::optional<std::int64_t>(2) : std::nullopt)
            << test.name;
        EXPECT_EQ(analytics->consent().isOn(), test.on) << test.name;
        EXPECT_EQ(analytics->consent().needsReask(), test.needsReask) << test.name;
        EXPECT_EQ(diagnostics->switches, std::vector<bool>{test.on}) << test.name;
        if (test.on) {
            // The generation goes up by one when pending counts are discarded, so 0 shows that
            // start-up left them alone.
            EXPECT_EQ(analytics->recorder()->currentGeneration(), 0) << test.name;
            EXPECT_EQ(UserDefaultsAnalyticsScheduleStore(file).state(), schedule) << test.name;
            EXPECT_EQ(raw(UserDefaultsInstallIDStore::key()).toString(), installID) << test.name;
        } else {
            // The pending counts were discarded with the identifier.
            EXPECT_EQ(analytics->recorder()->currentGeneration(), 1) << test.name;
            EXPECT_FALSE(raw(UserDefaultsInstallIDStore::key()).isValid()) << test.name;
            EXPECT_FALSE(raw(UserDefaultsAnalyticsScheduleStore::key()).isValid()) << test.name;
        }
    }
}

TEST_F(UsageAnalyticsTest, EventsCountOnlyWhileConsentIsOn) {
    launch(std::nullopt);
    analytics->record(ScanStartedEvent{});
    EXPECT_EQ(analytics->recorder()->acceptedEvents(), 0);
    EXPECT_EQ(analytics->recorder()->counters(), AggregateUsageRecorder::Counters{});

    // This second launch builds a new recorder, so the count of 1 below comes from the event
    // recorded after the grant.
    launch(grant(2));
    analytics->record(ScanStartedEvent{});
    EXPECT_EQ(analytics->recorder()->counters().scansStarted, 1);
    // The shipped transport has no endpoint: nothing is read or sent.
    QCoro::Task<AnalyticsFlushOutcome> flush = analytics->sender().flushIfDue();
    EXPECT_EQ(QCoro::waitFor(flush), AnalyticsFlushOutcome::skippedNoEndpoint);

    // A reset replaces the identifier and clears the schedule.
    EXPECT_TRUE(analytics->resetInstallID());
    // Both checks are needed: the old identifier would pass the form check, and a damaged one
    // would pass the comparison.
    EXPECT_TRUE(InstallIDHex::isValid(raw(UserDefaultsInstallIDStore::key()).toString()));
    EXPECT_NE(raw(UserDefaultsInstallIDStore::key()).toString(), installID);
    EXPECT_FALSE(raw(UserDefaultsAnalyticsScheduleStore::key()).isValid());
}

TEST(AppInformation, ADefaultBuildCarriesItsVersionAndNoDiagnosticsKeys) {
    const QVariantMap information = AppVersion::information();
    const QVariant version = information.value(QStringLiteral("CFBundleShortVersionString"));
    // A missing key yields an invalid QVariant, whose type is not QString, so the test stops here
    // before judging the text.
    ASSERT_EQ(version.typeId(), QMetaType::QString);
    EXPECT_TRUE(AnalyticsReportValidator::isVersion(version.toString())) << version.toString().toStdString();
#if MORVANE_DIAGNOSTICS_KEYS_SET
    // The skip returns from the test. It stands after the version checks so that those also run in
    // a build that sets the keys.
    GTEST_SKIP() << "this build sets the diagnostics keys";
#endif
    EXPECT_FALSE(information.contains(QStringLiteral("MorvaneDiagnosticsDSN")));
    EXPECT_FALSE(information.contains(QStringLiteral("MorvaneDiagnosticsEnvironment")));
    EXPECT_TRUE(AppVersion::footer().startsWith(QStringLiteral("Morvane ") + version.toString()));
}

}  // namespace
}  // namespace mvcore
