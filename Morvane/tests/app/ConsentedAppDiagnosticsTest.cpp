// The application's crash diagnostics behind the consent model: built from
// the build's information table and the user's settings file.
#include "Morvane/app/ConsentedAppDiagnostics.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

#include "AsyncTestSupport.h"
#include "MVCore/consent/ConsentBacking.h"
#include "MVCore/consent/UsageAnalytics.h"
#include "MVCore/consent/UsageDataConsentStore.h"
#include "MVCore/foundation/AppLifecycleCoordinator.h"

namespace morvane {
namespace {

// Points the user's cache location somewhere else for one test.
class CacheHome {
public:
    // Both members are filled in the initialiser list, before the body overwrites the variable, so
    // they hold what the process had before the test.
    explicit CacheHome(const QString& path)
        : saved_(qgetenv("XDG_CACHE_HOME")), had_(qEnvironmentVariableIsSet("XDG_CACHE_HOME")) {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(path));
    }
    // A copy would restore the variable a second time, at its own end of life, so the guard cannot
    // be copied.
    CacheHome(const CacheHome&) = delete;
    CacheHome& operator=(const CacheHome&) = delete;
    ~CacheHome() {
        // An unset variable and one set to nothing both read as an empty byte array, so `saved_`
        // alone can't tell them apart. `had_` does, and a variable that was absent is removed
        // again instead of being left behind empty.
        if (had_) {
            qputenv("XDG_CACHE_HOME", saved_);
        } else {
            qunsetenv("XDG_CACHE_HOME");
        }
    }

private:
    QByteArray saved_;
    bool had_;
};

TEST(ConsentedAppDiagnosticsTest, WithAStoredGrantTheDefaultBuildSendsNothingAndConsentStaysOn) {
    // The expectations below, such as the empty `dsn`, hold only for a build whose information
    // table lacks this key; with the key the test is skipped instead of failing.
    if (mvcore::AppVersion::information().contains(QStringLiteral("MorvaneDiagnosticsDSN"))) {
        GTEST_SKIP() << "this build names a diagnostics endpoint";
    }
    QTemporaryDir home;
    // A fresh account: the cache location does not exist yet.
    const QString cache = home.filePath(QStringLiteral("missing/cache"));
    // Set before `production` runs, because the cache path checked below has to start in the
    // temporary folder. Declared after `home`, it is destroyed first, so the variable is restored
    // before the folder is removed.
    const CacheHome cacheHome(cache);
    const QString file = home.filePath(QStringLiteral("Morvane.ini"));
    mvcore::SettingsConsentBacking backing(file);
    // The grant goes into the same file that both `production` calls below receive; that file is
    // how the consent model comes to start switched on.
    ASSERT_TRUE(mvcore::UserDefaultsUsageDataConsentStore::saveThrough(
                    backing, mvcore::UsageDataConsentRecord{.granted = true,
                                                            .date = mvcore::Date(std::chrono::sys_days{
                                                                std::chrono::year{2026} / 1 / 2}),
                                                            .policyVersion = 2})
                    .has_value());

    const std::shared_ptr<ConsentedAppDiagnostics> diagnostics = ConsentedAppDiagnostics::production(file);
    EXPECT_EQ(diagnostics->module().cachePath(),
              cache + QStringLiteral("/tessaryn-diagnostics/com.tessaryn.morvane"));
    EXPECT_EQ(diagnostics->module().configuration(),
              tessaryn_diagnostics::DiagnosticConfiguration::fromInfo(mvcore::AppVersion::information()));
    EXPECT_EQ(diagnostics->module().configuration().dsn, "");

    std::unique_ptr<mvcore::UsageAnalytics> analytics = mvcore::UsageAnalytics::production(file, diagnostics);
    EXPECT_TRUE(analytics->consent().isOn());
    // Consent and sending are separate: the user's grant reads as on while the module stays
    // disabled, and even an explicit `setEnabled(true)` is refused. The reported failure after
    // that must not switch the consent off either.
    EXPECT_FALSE(diagnostics->module().isEnabled());
    EXPECT_FALSE(diagnostics->setEnabled(true));
    analytics->consent().reportDiagnosticFailure();
    EXPECT_TRUE(analytics->consent().isOn());

    EXPECT_FALSE(QFileInfo::exists(cache)) << "nothing creates the cache location";
    // A new settings object looks at the file itself, so the check doesn't depend on what the
    // objects above hold in memory.
    EXPECT_FALSE(QSettings(file, QSettings::IniFormat)
                     .contains(QStringLiteral("com.tessaryn.morvane.diagnostics-consent-epoch")));
    // The analytics go first and the events are drained afterwards, while the temporary folder and
    // the redirected cache location are still in place for whatever runs then.
    analytics.reset();
    mvcore::testing::drainEvents();
}

}  // namespace
}  // namespace morvane
