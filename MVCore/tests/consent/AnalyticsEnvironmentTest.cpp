/*
 * Checks how the environment part of a usage report is derived from the application's information
 * keys, the preferred languages and the os-release files. These inputs are passed in as plain
 * values, so the results do not depend on the machine's own settings; the architecture alone comes
 * from the build. Each test varies one input and leaves the others at valid defaults, and the
 * shared rule is that one unusable input yields no environment at all instead of a partly filled
 * one.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <optional>

#include "MVCore/consent/AnalyticsEnvironment.h"
#include "MVCore/consent/AnalyticsReport.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

// os-release files by path; a path not listed cannot be read.
OsReleaseReader files(std::map<QString, QByteArray> contents) {
    // The map is moved into the closure, so the reader stays usable after files() has returned. An
    // unlisted path gives nullopt, which keeps an unreadable file distinct from an empty one.
    return [contents = std::move(contents)](const QString& path) -> std::optional<QByteArray> {
        const auto found = contents.find(path);
        if (found == contents.end()) return std::nullopt;
        return found->second;
    };
}

const QString etc = QStringLiteral("/etc/os-release");
const QString usrLib = QStringLiteral("/usr/lib/os-release");
// Holds VERSION next to VERSION_ID, so a reader that matched the shorter key would meet the text
// "12 (bookworm)" instead of a plain number.
const QByteArray debian12 =
    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
    "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n";

// Takes a QVariant so that tests can supply a version of the wrong type. CFBundleVersion is
// present throughout, which shows that it does not step in when the short version is unusable.
QVariantMap infoWithVersion(const QVariant& version) {
    return {{QStringLiteral("CFBundleShortVersionString"), version},
            {QStringLiteral("CFBundleVersion"), QStringLiteral("140")}};
}

// The defaults form a valid environment, so a nullopt result points at the argument the test has
// changed. Passing nullopt as info stands for having no information keys, which differs from an
// empty map.
std::optional<AnalyticsEnvironment> environmentFor(
    const QStringList& languages,
    const std::optional<QVariantMap>& info = infoWithVersion(QStringLiteral("1.4.10")),
    const OsReleaseReader& osRelease = files({{etc, debian12}})) {
    return AnalyticsEnvironment::current(info, languages, osRelease);
}

TEST(AnalyticsEnvironmentTest, VersionTextsHaveThreeShortNumericPieces) {
    // Each of the three pieces needs one to three digits: 999 passes and 1000 does not. Leading
    // zeros are allowed, while an empty piece, a sign, a space or a fourth piece is refused.
    const std::pair<const char*, bool> cases[] = {
        {"1.4.10", true},    {"01.0.0", true}, {"999.999.999", true}, {"1.4", false},
        {"1.4.10.2", false}, {"1..4", false},  {"1.4.1000", false},   {"1.4.x", false},
        {"", false},         {"1.4.", false},  {" 1.4.1", false},     {"1.4.-1", false},
    };
    for (const auto& [text, passes] : cases) {
        EXPECT_EQ(AnalyticsReportValidator::isVersion(QString::fromLatin1(text)), passes) << text;
    }
    // Arabic-Indic digits are digits, but not ASCII ones.
    EXPECT_FALSE(AnalyticsReportValidator::isVersion(QStringLiteral("1.4.\u0661")));
}

// The field named macosMajor carries the major from os-release here, 12 for Debian 12. The region
// in de-CH is cut off. value() throws on a build for an architecture without a name in the
// reports, so this test needs x86_64 or arm64.
TEST(AnalyticsEnvironmentTest, AFullEnvironmentOnDebianTwelve) {
    const auto environment = environmentFor({QStringLiteral("de-CH"), QStringLiteral("en")});
    ASSERT_TRUE(environment.has_value());
    EXPECT_EQ(*environment, (AnalyticsEnvironment{.consentPolicy = 2,
                                                  .appVersion = QStringLiteral("1.4.10"),
                                                  .macosMajor = 12,
                                                  .arch = builtArchitecture().value(),
                                                  .uiLanguage = AnalyticsLanguage::de}));
}

TEST(AnalyticsEnvironmentTest, OnlyTheFirstPreferredLanguageCounts) {
    // In the first case the supported "en" in second place does not rescue the unsupported
    // "pt-BR". Matching ignores case and accepts both "-" and "_" before the region, but "e" is
    // not completed to a language.
    const std::pair<QStringList, std::optional<AnalyticsLanguage>> cases[] = {
        {{QStringLiteral("pt-BR"), QStringLiteral("en")}, std::nullopt},
        {{QStringLiteral("de-CH")}, AnalyticsLanguage::de},
        {{QStringLiteral("EN")}, AnalyticsLanguage::en},
        {{QStringLiteral("fr_FR")}, AnalyticsLanguage::fr},
        {{QStringLiteral("es")}, AnalyticsLanguage::es},
        {{QStringLiteral("e")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [languages, language] : cases) {
        const auto environment = environmentFor(languages);
        EXPECT_EQ(environment.has_value(), language.has_value()) << languages.join(u',').toStdString();
        // EXPECT_EQ lets the test continue after a mismatch, so both optionals are checked before
        // they are dereferenced.
        if (environment && language) {
            EXPECT_EQ(environment->uiLanguage, *language);
        }
    }
}

TEST(AnalyticsEnvironmentTest, TheApplicationVersionMustBeAVersionText) {
    const QStringList english{QStringLiteral("en")};
    EXPECT_EQ(environmentFor(english, std::nullopt), std::nullopt) << "no information keys";
    EXPECT_EQ(environmentFor(english, QVariantMap{}), std::nullopt) << "empty information keys";
    EXPECT_EQ(environmentFor(english, QVariantMap{{QStringLiteral("CFBundleVersion"), QStringLiteral("1")}}),
              std::nullopt)
        << "no short version";
    EXPECT_EQ(environmentFor(english, infoWithVersion(QVariant(140))), std::nullopt) << "not text";
    // The bytes would form a valid version if converted to text, so this case shows that the
    // stored type itself is checked.
    EXPECT_EQ(environmentFor(english, infoWithVersion(QByteArray("1.4.10"))), std::nullopt)
        << "bytes, not text";
    EXPECT_EQ(environmentFor(english, infoWithVersion(QStringLiteral("1.4"))), std::nullopt);
    // A leading zero is accepted here too, in agreement with isVersion above.
    EXPECT_NE(environmentFor(english, infoWithVersion(QStringLiteral("01.0.0"))), std::nullopt);
}

TEST(AnalyticsEnvironmentTest, TheSystemMajorComesFromVersionIDOfOsRelease) {
    const QStringList english{QStringLiteral("en")};
    const auto info = infoWithVersion(QStringLiteral("1.0.0"));
    struct Case {
        const char* name;
        std::map<QString, QByteArray> files;
        std::optional<std::int64_t> major;
    };
    // The major is the number before the first dot, so 24.04 gives 24, with or without quotes
    // around the value. /usr/lib is used when /etc has no file, and /etc wins when both exist: 20,
    // not 12. The key must match in full, or VERSION_ID_LIKE=12 would pass for 12. A system
    // without a numeric VERSION_ID gets no environment instead of a made-up major.
    const Case cases[] = {
        {"quoted", {{etc, "VERSION_ID=\"12\"\n"}}, 12},
        {"single quotes", {{etc, "VERSION_ID='13'"}}, 13},
        {"bare with a minor", {{etc, "ID=ubuntu\nVERSION_ID=24.04\n"}}, 24},
        {"only the vendor's copy", {{usrLib, debian12}}, 12},
        {"the system's copy wins", {{etc, "VERSION_ID=\"20\""}, {usrLib, debian12}}, 20},
        {"no VERSION_ID", {{etc, "ID=arch\nBUILD_ID=rolling\n"}}, std::nullopt},
        {"not numeric", {{etc, "VERSION_ID=\"bookworm\""}}, std::nullopt},
        {"empty", {{etc, "VERSION_ID=\"\""}}, std::nullopt},
        {"a longer key is not it", {{etc, "VERSION_ID_LIKE=12"}}, std::nullopt},
        {"no file", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto environment = environmentFor(english, info, files(c.files));
        EXPECT_EQ(environment.has_value(), c.major.has_value()) << c.name;
        if (environment && c.major) {
            EXPECT_EQ(environment->macosMajor, *c.major) << c.name;
        }
    }
}

// The expectation is chosen by the compiler's target macros, so each build checks its own branch.
// A target outside the two named ones must report no architecture.
TEST(AnalyticsEnvironmentTest, TheArchitectureIsTheOneThisProgramWasBuiltFor) {
#if defined(__x86_64__)
    EXPECT_EQ(builtArchitecture(), AnalyticsArch::x86_64);
#elif defined(__aarch64__)
    EXPECT_EQ(builtArchitecture(), AnalyticsArch::arm64);
#else
    EXPECT_EQ(builtArchitecture(), std::nullopt);
#endif
}

}  // namespace
}  // namespace mvcore
