// The environment every usage report carries: the policy it is sent under,
// the application's version, the running system's major version, the
// program's architecture and the interface language. The sender asks for it
// each time it needs one; when one cannot be formed there is simply none.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

#include "MVCore/consent/AnalyticsEvents.h"

namespace mvcore {

// The contents of an os-release file, or none when it cannot be read. The
// system one reads the file; tests give their own texts.
using OsReleaseReader = std::function<std::optional<QByteArray>(const QString& path)>;

std::optional<QByteArray> readSystemOsRelease(const QString& path);

struct AnalyticsEnvironment {
    // The usage-data policy version in force.
    static constexpr std::int64_t currentConsentPolicy = 2;

    std::int64_t consentPolicy = 0;
    QString appVersion;
    // Keeps its name on every platform: the major number of the running
    // system's version (on Linux, of VERSION_ID in os-release).
    std::int64_t macosMajor = 0;
    AnalyticsArch arch{};
    AnalyticsLanguage uiLanguage{};

    bool operator==(const AnalyticsEnvironment&) const = default;

    // `info` holds the application's information keys; the short version is
    // read under "CFBundleShortVersionString". Only the first preferred
    // language is looked at.
    static std::optional<AnalyticsEnvironment> current(
        const std::optional<QVariantMap>& info, const QStringList& preferredLanguages,
        const OsReleaseReader& osRelease = readSystemOsRelease);
};

// The major number of VERSION_ID in /etc/os-release, else in
// /usr/lib/os-release; none when it is missing or not a number.
std::optional<std::int64_t> operatingSystemMajor(const OsReleaseReader& osRelease);

// The architecture the program was built for; none outside the two the
// report admits.
std::optional<AnalyticsArch> builtArchitecture();

}  // namespace mvcore
