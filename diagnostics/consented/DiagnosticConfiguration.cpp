#include "diagnostics/consented/DiagnosticConfiguration.h"

#include <QMetaType>
#include <QString>

#include <string_view>

namespace tessaryn_diagnostics {

namespace {

// The information keys that name the service endpoint and the environment.
constexpr const char* dsnKey = "MorvaneDiagnosticsDSN";
constexpr const char* environmentKey = "MorvaneDiagnosticsEnvironment";
// The program's executable: the one binary whose debug image may be sent.
constexpr std::string_view executableName = "morvane";
// Equal to the usage-data policy version under which consent is given.
constexpr std::int64_t policyVersion = 2;

std::string text(const QVariantMap& info, const char* key, const std::string& fallback) {
    const QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString) return fallback;
    return value.toString().toStdString();
}

}  // namespace

DiagnosticConfiguration DiagnosticConfiguration::fromInfo(const QVariantMap& info) {
    return DiagnosticConfiguration{
        .identifier = "com.tessaryn.morvane",
        .product = "Morvane",
        .dsn = text(info, dsnKey, ""),
        .release = "morvane@" + text(info, "CFBundleShortVersionString", "unknown") + "+" +
                   text(info, "CFBundleVersion", "0"),
        .environment = text(info, environmentKey, "development"),
        .binaries = {std::string(executableName)},
        .policy = policyVersion,
    };
}

}  // namespace tessaryn_diagnostics
