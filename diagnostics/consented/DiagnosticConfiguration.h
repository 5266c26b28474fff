// The settings of the diagnostics module, built once by the application's
// composition and copied into every callback that needs them. Texts are
// UTF-8.
#pragma once

#include <QVariantMap>

#include <cstdint>
#include <set>
#include <string>

namespace tessaryn_diagnostics {

struct DiagnosticConfiguration {
    // Name of the module's cache folder and stem of the consent epoch's key;
    // lower-case letters, digits, "." and "-" only.
    std::string identifier;
    // Product name written into every outgoing error type and message.
    std::string product;
    // The service endpoint, carrying the project's public key as its user.
    std::string dsn;
    // The product name in lower case, "@", the version, "+", the build.
    std::string release;
    // Environment name of every outgoing event.
    std::string environment;
    // File names of the program's own binaries, the only images whose debug
    // images may be sent.
    std::set<std::string> binaries;
    // Version of the usage-data policy under which consent was given.
    std::int64_t policy = 0;

    bool operator==(const DiagnosticConfiguration&) const = default;

    // The application's configuration from its information table: the
    // endpoint under "MorvaneDiagnosticsDSN" (empty unless it is text), the
    // release "morvane@<CFBundleShortVersionString>+<CFBundleVersion>"
    // ("unknown" and "0" stand in for a missing or non-text value), the
    // environment under "MorvaneDiagnosticsEnvironment" or "development",
    // the program's own executable, and policy 2.
    static DiagnosticConfiguration fromInfo(const QVariantMap& info);
};

}  // namespace tessaryn_diagnostics
