// The application's diagnostics configuration read from its information
// table.
#include "diagnostics/consented/DiagnosticConfiguration.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <string>
#include <vector>

namespace tessaryn_diagnostics {
namespace {

// Runs information tables from complete to empty through DiagnosticConfiguration::fromInfo and
// compares the whole returned configuration with one built by hand. An entry that is missing or
// not text falls back to its own default, without affecting the other entries.
TEST(DiagnosticConfigurationTest, TheInformationTableGivesEndpointReleaseAndEnvironment) {
    struct Case {
        const char* name;
        QVariantMap info;
        std::string dsn;
        std::string release;
        std::string environment;
    };
    const std::vector<Case> cases = {
        {"every key",
         {{"MorvaneDiagnosticsDSN", "https://pub@o1.ingest.invalid/42"},
          {"MorvaneDiagnosticsEnvironment", "production"},
          {"CFBundleShortVersionString", "2.1"},
          {"CFBundleVersion", "57"}},
         "https://pub@o1.ingest.invalid/42",
         "morvane@2.1+57",
         "production"},
        {"no key", {}, "", "morvane@unknown+0", "development"},
        {"values that are not text",
         {{"MorvaneDiagnosticsDSN", 42},
          {"MorvaneDiagnosticsEnvironment", QStringList{"production"}},
          {"CFBundleShortVersionString", 2.1},
          {"CFBundleVersion", QByteArray("57")}},
         "",
         "morvane@unknown+0",
         "development"},
        {"the version alone", {{"CFBundleShortVersionString", "2.1"}}, "", "morvane@2.1+0", "development"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiagnosticConfiguration configuration = DiagnosticConfiguration::fromInfo(c.info);
        // Identifier, product, binaries and policy are the same in each case, so they do not
        // depend on the table.
        EXPECT_EQ(configuration, (DiagnosticConfiguration{.identifier = "com.tessaryn.morvane",
                                                          .product = "Morvane",
                                                          .dsn = c.dsn,
                                                          .release = c.release,
                                                          .environment = c.environment,
                                                          .binaries = {"morvane"},
                                                          .policy = 2}));
    }
}

}  // namespace
}  // namespace tessaryn_diagnostics
