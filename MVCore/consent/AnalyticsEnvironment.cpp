/*
 * Gathers the facts a report states about the installation: app version, system major version,
 * architecture and interface language. The result is all or nothing, so one fact that is absent or
 * malformed yields no environment. The system version comes from os-release text, which passes
 * through a reader supplied by the caller, then a key lookup, then a strict number check.
 */
#include "MVCore/consent/AnalyticsEnvironment.h"

#include <QFile>
#include <QLatin1StringView>
#include <QMetaType>

#include <algorithm>

#include "MVCore/consent/AnalyticsReport.h"
#include "MVCore/consent/UsageDataConsentStore.h"

namespace mvcore {

static_assert(AnalyticsEnvironment::currentConsentPolicy == UsageDataPolicy::version,
              "reports are sent under the policy the user is asked to accept");

namespace {

constexpr QLatin1StringView shortVersionKey("CFBundleShortVersionString");
constexpr QLatin1StringView versionIDKey("VERSION_ID");
// The system's own file first; the vendor's copy when the system has none.
constexpr QLatin1StringView osReleasePaths[] = {QLatin1StringView("/etc/os-release"),
                                                QLatin1StringView("/usr/lib/os-release")};
// A major number longer than this is not a version.
constexpr qsizetype maxMajorDigits = 9;

// Only the first two letters count, in any case: "en-US" and "EN" both become "en". A code without
// an enumerator gives none.
std::optional<AnalyticsLanguage> languageOf(const QString& identifier) {
    return fromRawValue<AnalyticsLanguage>(identifier.left(2).toLower());
}

// The value of `key` in os-release text: shell-like assignments, the value
// possibly in single or double quotes.
std::optional<QByteArray> osReleaseValue(const QByteArray& text, QLatin1StringView key) {
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype equals = line.indexOf('=');
        // Skips lines without '=' (-1) or with an empty key (0). A commented-out assignment keeps
        // its '#' in the key and so does not match.
        if (equals <= 0 || QLatin1StringView(line.first(equals)) != key) continue;
        QByteArray value = line.sliced(equals + 1);
        // The size check keeps a lone quote character from being taken as both the opening and the
        // closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.sliced(1, value.size() - 2);
        }
        return value;
    }
    return std::nullopt;
}

// Takes the digits before the first dot: "24.04" gives 24, while "rolling" gives none.
std::optional<std::int64_t> majorOf(const QByteArray& version) {
    const QByteArray major = version.split('.').front();
    // The empty check is needed because all_of accepts an empty range. Nine digits at most also
    // mean that the conversion below cannot overflow.
    if (major.isEmpty() || major.size() > maxMajorDigits ||
        !std::ranges::all_of(major, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return major.toLongLong();
}

}  // namespace

std::optional<QByteArray> readSystemOsRelease(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// The first file that can be read decides: if it lacks the key or holds a malformed version, the
// second path is not tried.
std::optional<std::int64_t> operatingSystemMajor(const OsReleaseReader& osRelease) {
    for (const QLatin1StringView path : osReleasePaths) {
        const auto text = osRelease(QString(path));
        if (!text) continue;
        const auto versionID = osReleaseValue(*text, versionIDKey);
        if (!versionID) return std::nullopt;
        return majorOf(*versionID);
    }
    return std::nullopt;
}

// Fixed when the program is compiled, so it names the build's architecture rather than asking the
// running machine.
std::optional<AnalyticsArch> builtArchitecture() {
#if defined(__x86_64__)
    return AnalyticsArch::x86_64;
#elif defined(__aarch64__)
    return AnalyticsArch::arm64;
#else
    return std::nullopt;
#endif
}

std::optional<AnalyticsEnvironment> AnalyticsEnvironment::current(const std::optional<QVariantMap>& info,
                                                                  const QStringList& preferredLanguages,
                                                                  const OsReleaseReader& osRelease) {
    if (preferredLanguages.isEmpty()) return std::nullopt;
    // No later language is tried: the report names the language the
    // interface would be shown in, not one the user merely understands.
    const auto uiLanguage = languageOf(preferredLanguages.front());
    if (!uiLanguage) return std::nullopt;
    if (!info || info->isEmpty()) return std::nullopt;
    const QVariant version = info->value(shortVersionKey);
    // Checking the type first refuses a missing key, which gives an invalid variant, and also a
    // number, which toString() would otherwise convert to text.
    if (version.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
    const QString appVersion = version.toString();
    if (!AnalyticsReportValidator::isVersion(appVersion)) return std::nullopt;
    const auto major = operatingSystemMajor(osRelease);
    if (!major) return std::nullopt;
    const auto arch = builtArchitecture();
    if (!arch) return std::nullopt;
    return AnalyticsEnvironment{
        .consentPolicy = currentConsentPolicy,
        .appVersion = appVersion,
        .macosMajor = *major,
        .arch = *arch,
        .uiLanguage = *uiLanguage,
    };
}

}  // namespace mvcore
