// The consent-evidence record: its configuration checks, the fields each
// decision gives, the exact body the service receives, and the stores of the
// installation's consent identifier.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <string>

#include "MVCore/consent/ConsentEvidence.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

// A lower-case version-4 UUID. Character 14 is the version digit "4" and character 19 the variant
// digit, "9" here and "8" in the event id. The refused identifiers further down differ from valid
// ones at exactly these places, so a replacement must keep them.
const QString consentId = QStringLiteral("3f2a6c1e-8b4d-4e7f-9a21-0c5d7e8f9a1b");
const QString eventId = QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");

std::string text(const std::optional<QByteArray>& bytes) {
    return bytes ? bytes->toStdString() : std::string("<none>");
}

// Both identifiers are fixed, so the body is the same on each run and can be compared as literal
// text.
ConsentEvidenceEvent grantEvent() {
    return ConsentEvidenceEvent::make(ConsentEvidenceDecision::grant, true, consentId, eventId, QStringLiteral("b1"),
                                      ConsentLanguage::en);
}

TEST(ConsentEvidenceConfigTest, AcceptsOnlyAnHTTPSSchemeAsWrittenAndAValidBannerVersion) {
    struct Case {
        QString url;
        QString banner;
        bool accepted;
    };
    const Case cases[] = {
        {QStringLiteral("https://consent.example/"), QStringLiteral("2024.1_rc-2"), true},
        {QStringLiteral("https://consent.example/"), QString(64, u'a'), true},
        {QStringLiteral("https://consent.example/"), QString(65, u'a'), false},
        {QStringLiteral("https://consent.example/"), QStringLiteral("B1"), false},
        {QStringLiteral("https://consent.example/"), QStringLiteral("b 1"), false},
        {QStringLiteral("https://consent.example/"), QString(), false},
        {QStringLiteral("http://consent.example/"), QStringLiteral("b1"), false},
        {QStringLiteral("HTTPS://consent.example/"), QStringLiteral("b1"), false},
        {QStringLiteral("Https://consent.example/"), QStringLiteral("b1"), false},
        {QStringLiteral("consent.example/api"), QStringLiteral("b1"), false},
        {QString(), QStringLiteral("b1"), false},
    };
    for (const Case& item : cases) {
        const auto config = ConsentEvidenceConfig::make(item.url, item.banner);
        EXPECT_EQ(config.has_value(), item.accepted) << item.url.toStdString() << " " << item.banner.toStdString();
        // An accepted pair must come back unchanged, with no trimming and no rewriting of the URL.
        if (config) {
            EXPECT_EQ(config->apiBaseURL, item.url);
            EXPECT_EQ(config->bannerVersion, item.banner);
        }
    }
}

TEST(ConsentEvidenceConfigTest, TheShippedBuildHasNoConfiguration) {
    // The production factories give a null client for this empty value, so a build that sets it
    // begins to build a client and must change this expectation.
    EXPECT_FALSE(ConsentEvidence::configuration.has_value());
}

TEST(ConsentEvidenceEventTest, EachDecisionFillsTypeActionAndCategories) {
    struct Case {
        ConsentEvidenceDecision decision;
        bool isFirstEvent;
        const char* eventType;
        const char* action;
        bool analytics;
    };
    // Being first matters for a grant alone: it gives "grant" the first time and "update" later. A
    // withdrawal gives the same fields either way.
    const Case cases[] = {
        {ConsentEvidenceDecision::grant, true, "grant", "save_preferences", true},
        {ConsentEvidenceDecision::grant, false, "update", "save_preferences", true},
        {ConsentEvidenceDecision::withdraw, true, "withdraw", "withdraw_link", false},
        {ConsentEvidenceDecision::withdraw, false, "withdraw", "withdraw_link", false},
    };
    for (const Case& item : cases) {
        const auto event = ConsentEvidenceEvent::make(item.decision, item.isFirstEvent, consentId, eventId,
                                                      QStringLiteral("b1"), ConsentLanguage::fr);
        EXPECT_EQ(event.eventType, QLatin1StringView(item.eventType));
        EXPECT_EQ(event.action, QLatin1StringView(item.action));
        // Analytics is the one category that follows the decision; necessary stays on and
        // marketing off in all four cases.
        EXPECT_EQ(event.categories, (ConsentEvidenceEvent::Categories{.necessary = true,
                                                                       .analytics = item.analytics,
                                                                       .marketing = false}));
        EXPECT_EQ(event.site, QStringLiteral("morvane-app"));
        EXPECT_EQ(event.language, QStringLiteral("fr"));
        EXPECT_EQ(event.consentId, consentId);
        EXPECT_EQ(event.eventId, eventId);
    }
}

TEST(ConsentEvidenceEventTest, TheBodyIsCompactWithSortedKeysAndReadsBack) {
    const ConsentEvidenceEvent event = grantEvent();
    // The keys are in alphabetical order inside "categories" as well, and there is no white space,
    // so a renamed, added or reordered key shows up here.
    EXPECT_EQ(text(event.body()),
              "{\"action\":\"save_preferences\",\"bannerVersion\":\"b1\","
              "\"categories\":{\"analytics\":true,\"marketing\":false,\"necessary\":true},"
              "\"consentId\":\"3f2a6c1e-8b4d-4e7f-9a21-0c5d7e8f9a1b\","
              "\"eventId\":\"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d\","
              "\"eventType\":\"grant\",\"language\":\"en\",\"site\":\"morvane-app\"}");
    // The round trip compares whole events. A JSON object that lacks the other keys decodes to
    // nothing rather than to a half-filled event.
    EXPECT_EQ(ConsentEvidenceEvent::decode(*event.body()), event);
    EXPECT_EQ(ConsentEvidenceEvent::decode(QByteArrayLiteral("{\"action\":\"save_preferences\"}")), std::nullopt);
}

TEST(ConsentEvidenceEventTest, AnEventFailingACheckHasNoBody) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // a single field, so a missing body can be put down to that field.
        void (*spoil)(ConsentEvidenceEvent&);
    };
    // The event id starts with "4" at index 14 and "8" at index 19. Writing "1" makes it a
    // version-1 id, and "c" falls outside the variant digits 8, 9, a and b; the rest of the text
    // stays well formed.
    const Case cases[] = {
        {"upper-case consent id", [](ConsentEvidenceEvent& e) { e.consentId = e.consentId.toUpper(); }},
        {"version-1 event id", [](ConsentEvidenceEvent& e) { e.eventId[14] = u'1'; }},
        {"event id of another variant", [](ConsentEvidenceEvent& e) { e.eventId[19] = u'c'; }},
        {"banner with a capital", [](ConsentEvidenceEvent& e) { e.bannerVersion = QStringLiteral("B1"); }},
        {"banner of 65 characters", [](ConsentEvidenceEvent& e) { e.bannerVersion = QString(65, u'b'); }},
        {"another site", [](ConsentEvidenceEvent& e) { e.site = QStringLiteral("morvane-web"); }},
    };
    for (const Case& item : cases) {
        // Each case starts from a fresh valid event, so an earlier change cannot be the reason for
        // a refusal.
        ConsentEvidenceEvent event = grantEvent();
        item.spoil(event);
        EXPECT_EQ(event.body(), std::nullopt) << item.name;
    }
}

TEST(ConsentEvidenceEventTest, ABodyOfExactlyTheLimitIsKeptAndOneByteMoreIsNot) {
    ConsentEvidenceEvent event = grantEvent();
    event.action.clear();
    // The size with an empty action is the fixed part of the body. Each "x" needs no JSON escape
    // and adds one byte, so base + (maxBytes - base) characters land exactly on the limit. This
    // also relies on the action's text not being checked when the body is made.
    const qsizetype base = event.body()->size();
    event.action = QString(ConsentEvidenceEvent::maxBytes - base, u'x');
    ASSERT_TRUE(event.body().has_value());
    EXPECT_EQ(event.body()->size(), ConsentEvidenceEvent::maxBytes);
    event.action.append(u'x');
    EXPECT_EQ(event.body(), std::nullopt);
}

TEST(ConsentEvidenceEventTest, ThePatternsMatchTheWholeText) {
    struct Case {
        QString text;
        bool uuid;
        bool banner;
    };
    // The cases with a line break at the end matter because "$" in a regular expression may also
    // match just before a final newline. The "x" before a valid id shows that the start is
    // anchored too. A lower-case UUID is itself a valid banner version: 36 characters of digits,
    // small letters and hyphens.
    const Case cases[] = {
        {consentId, true, true},
        {QStringLiteral("3F2A6C1E-8B4D-4E7F-9A21-0C5D7E8F9A1B"), false, false},
        {QStringLiteral("3f2a6c1e-8b4d-1e7f-9a21-0c5d7e8f9a1b"), false, true},
        {QStringLiteral("3f2a6c1e-8b4d-4e7f-7a21-0c5d7e8f9a1b"), false, true},
        {consentId + QStringLiteral("\n"), false, false},
        {QStringLiteral("x") + consentId, false, true},
        {QStringLiteral("b1"), false, true},
        {QStringLiteral("1.0_rc-2"), false, true},
        {QStringLiteral("b 1"), false, false},
        {QStringLiteral("b1\n"), false, false},
        {QString(), false, false},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(ConsentEvidenceEvent::isLowercaseUUIDv4(item.text), item.uuid) << item.text.toStdString();
        EXPECT_EQ(ConsentEvidenceEvent::isValidBannerVersion(item.text), item.banner) << item.text.toStdString();
    }
}

TEST(ConsentEvidenceEventTest, NewIdentifiersAreLowerCaseVersion4AndDiffer) {
    const QString first = makeConsentUUID();
    const QString second = makeConsentUUID();
    EXPECT_TRUE(ConsentEvidenceEvent::isLowercaseUUIDv4(first)) << first.toStdString();
    EXPECT_TRUE(ConsentEvidenceEvent::isLowercaseUUIDv4(second)) << second.toStdString();
    // Two calls in a row must differ, which a constant or a cached identifier would fail.
    EXPECT_NE(first, second);
}

TEST(UserDefaultsConsentIDStoreTest, KeepsTheIdentifierAsTextAndReadsOnlyAValidOne) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("settings.ini"));
    UserDefaultsConsentIDStore store(file);
    // The file does not exist yet, and loading from it gives nothing rather than an error.
    EXPECT_EQ(store.load(), std::nullopt);

    store.save(consentId);
    EXPECT_EQ(store.load(), consentId);
    {
        const QSettings settings(file, QSettings::IniFormat);
        // The key is spelled out here instead of taken from key(), so that renaming it, which
        // would orphan identifiers already stored, fails the test. The type check tells text from
        // a byte array, which QSettings restores as a byte array.
        EXPECT_EQ(settings.value(QStringLiteral("com.tessaryn.morvane.consentEvidenceID")).typeId(),
                  QMetaType::QString);
    }

    // The byte array holds the right characters in the wrong type, so the store has to check the
    // type as well as the pattern.
    const QVariant unreadable[] = {QVariant(consentId.toUpper()), QVariant(consentId.toUtf8()),
                                   QVariant(QStringLiteral("not an id")), QVariant(42)};
    for (const QVariant& value : unreadable) {
        {
            // The inner block ends the QSettings object before the store loads, as its destructor
            // writes out pending changes.
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(UserDefaultsConsentIDStore::key(), value);
        }
        EXPECT_EQ(store.load(), std::nullopt) << value.toString().toStdString();
    }
}

TEST(InMemoryConsentIDStoreTest, ReplacesWhatItHolds) {
    InMemoryConsentIDStore store(consentId);
    EXPECT_EQ(store.load(), consentId);
    store.save(eventId);
    EXPECT_EQ(store.load(), eventId);
    // A store made without an identifier starts empty, which is the state of a new installation.
    EXPECT_EQ(InMemoryConsentIDStore().load(), std::nullopt);
}

}  // namespace
}  // namespace mvcore
