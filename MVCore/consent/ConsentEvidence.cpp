/*
 * Builds consent records, turns them into checked JSON bodies, reads them back, and stores the
 * installation's identifier. make() only fills a record in; the checks wait until body(), which
 * gives bytes or nothing. decode() tests presence and type, not the patterns. The same two
 * patterns serve the configuration, the body and the settings store, so an identifier that body()
 * would refuse is not loaded from the settings either.
 */
#include "MVCore/consent/ConsentEvidence.h"

#include <QMetaType>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

#include <uuid/uuid.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "MVCore/consent/ConsentBacking.h"

namespace mvcore {

namespace {

// Anchored as a whole: "$" alone would also accept a text ending in a line
// break.
QRegularExpression compileWhole(const QString& pattern) {
    QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    // The patterns are fixed: a failure is a programming error, caught by
    // the first test that records anything.
    if (!expression.isValid()) std::abort();
    return expression;
}

// Compiled once, on the first call. The 4 that opens the third group is the UUID version, and the
// 8, 9, a or b that opens the fourth is the variant. Upper-case digits do not match.
const QRegularExpression& uuidPattern() {
    static const QRegularExpression expression =
        compileWhole(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    return expression;
}

// An empty text fails, and so does any upper-case letter: "v1.2" matches, "V1.2" does not.
const QRegularExpression& bannerPattern() {
    static const QRegularExpression expression = compileWhole(QStringLiteral("[a-z0-9._-]{1,64}"));
    return expression;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

// A text member, or nothing when it is missing or not a text.
std::optional<QString> textMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// Strict about type: 0, 1 or "true" in place of a JSON boolean counts as missing.
std::optional<bool> boolMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

}  // namespace

QString ConsentEvidenceConfig::site() {
    return QStringLiteral("morvane-app");
}

bool ConsentEvidenceConfig::isHTTPS(const QString& url) {
    // QString compares case-sensitively by default, so "HTTPS:" fails. The colon is part of the
    // prefix, which rules out a longer scheme such as "httpsx:".
    return url.startsWith(QStringLiteral("https:"));
}

std::optional<ConsentEvidenceConfig> ConsentEvidenceConfig::make(QString apiBaseURL, QString bannerVersion) {
    // Both checks come before the moves below, which leave the arguments without their text.
    if (!isHTTPS(apiBaseURL)) return std::nullopt;
    if (!ConsentEvidenceEvent::isValidBannerVersion(bannerVersion)) return std::nullopt;
    return ConsentEvidenceConfig{.apiBaseURL = std::move(apiBaseURL),
                                 .bannerVersion = std::move(bannerVersion)};
}

ConsentEvidenceEvent ConsentEvidenceEvent::make(ConsentEvidenceDecision decision, bool isFirstEvent,
                                                QString consentId, QString eventId, QString bannerVersion,
                                                ConsentLanguage language) {
    // This one flag drives the event type, the action and the analytics category, so they cannot
    // disagree. A later grant gives "update", "save_preferences" and analytics true; a withdrawal
    // gives "withdraw", "withdraw_link" and analytics false, even when isFirstEvent is true.
    const bool granting = decision == ConsentEvidenceDecision::grant;
    QString eventType = QStringLiteral("withdraw");
    if (granting) eventType = isFirstEvent ? QStringLiteral("grant") : QStringLiteral("update");
    return ConsentEvidenceEvent{
        .consentId = std::move(consentId),
        .eventId = std::move(eventId),
        .site = ConsentEvidenceConfig::site(),
        .eventType = std::move(eventType),
        .action = granting ? QStringLiteral("save_preferences") : QStringLiteral("withdraw_link"),
        .categories = {.necessary = true, .analytics = granting, .marketing = false},
        .bannerVersion = std::move(bannerVersion),
        .language = code(language),
    };
}

bool ConsentEvidenceEvent::isLowercaseUUIDv4(const QString& text) {
    return uuidPattern().match(text).hasMatch();
}

bool ConsentEvidenceEvent::isValidBannerVersion(const QString& text) {
    return bannerPattern().match(text).hasMatch();
}

std::optional<QByteArray> ConsentEvidenceEvent::body() const {
    // The fields are public and may have been set without make(), so they are tested here, just
    // before they become bytes.
    if (!isLowercaseUUIDv4(consentId) || !isLowercaseUUIDv4(eventId)) return std::nullopt;
    if (!isValidBannerVersion(bannerVersion) || site != ConsentEvidenceConfig::site()) return std::nullopt;

    // A plain `json` object keeps its members sorted by key, and `dump()`
    // writes it compact: the body's byte form follows from both.
    nlohmann::json object = nlohmann::json::object();
    object["consentId"] = utf8(consentId);
    object["eventId"] = utf8(eventId);
    object["site"] = utf8(site);
    object["eventType"] = utf8(eventType);
    object["action"] = utf8(action);
    // The library reads a list of pairs that each start with a string as an object, not as an
    // array of arrays.
    object["categories"] = {{"necessary", categories.necessary},
                            {"analytics", categories.analytics},
                            {"marketing", categories.marketing}};
    object["bannerVersion"] = utf8(bannerVersion);
    object["language"] = utf8(language);
    std::string text;
    // dump() throws on text that is not valid UTF-8; the caller sees that as no body, like any
    // other refusal.
    try {
        text = object.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    // Counts encoded bytes, not characters: 2048 passes, 2049 does not. cmp_greater compares the
    // unsigned size with the signed limit without a sign conversion.
    if (std::cmp_greater(text.size(), maxBytes)) return std::nullopt;
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<ConsentEvidenceEvent> ConsentEvidenceEvent::decode(const QByteArray& body) {
    // Parse errors do not throw here; they give a discarded value that is not an object.
    const nlohmann::json object = nlohmann::json::parse(body.cbegin(), body.cend(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto categories = object.find("categories");
    if (categories == object.end() || !categories->is_object()) return std::nullopt;
    const auto necessary = boolMember(*categories, "necessary");
    const auto analytics = boolMember(*categories, "analytics");
    const auto marketing = boolMember(*categories, "marketing");
    const auto consentId = textMember(object, "consentId");
    const auto eventId = textMember(object, "eventId");
    const auto site = textMember(object, "site");
    const auto eventType = textMember(object, "eventType");
    const auto action = textMember(object, "action");
    const auto bannerVersion = textMember(object, "bannerVersion");
    const auto language = textMember(object, "language");
    // One missing or mistyped member refuses the whole record, while unknown extra members are
    // ignored. A decoded record can still fail body(), which applies the patterns.
    if (!necessary || !analytics || !marketing || !consentId || !eventId || !site || !eventType || !action ||
        !bannerVersion || !language) {
        return std::nullopt;
    }
    return ConsentEvidenceEvent{
        .consentId = *consentId,
        .eventId = *eventId,
        .site = *site,
        .eventType = *eventType,
        .action = *action,
        .categories = {.necessary = *necessary, .analytics = *analytics, .marketing = *marketing},
        .bannerVersion = *bannerVersion,
        .language = *language,
    };
}

QString makeConsentUUID() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // 36 characters of text plus the terminating zero that uuid_unparse_lower writes.
    std::array<char, 37> text{};
    // Lower case is required: body() and the settings store's load() refuse an identifier with
    // upper-case digits.
    uuid_unparse_lower(uuid, text.data());
    return QString::fromLatin1(text.data());
}

UserDefaultsConsentIDStore::UserDefaultsConsentIDStore(QString fileName) : fileName_(std::move(fileName)) {}

QString UserDefaultsConsentIDStore::key() {
    return QStringLiteral("com.tessaryn.morvane.consentEvidenceID");
}

std::optional<QString> UserDefaultsConsentIDStore::load() {
    const QSettings settings(fileName_, QSettings::IniFormat);
    const QVariant value = settings.value(key());
    // Covers a missing key as well, since its invalid variant is not a text. Nothing is erased
    // here; the old value stays until save() overwrites it.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    QString id = value.toString();
    if (!ConsentEvidenceEvent::isLowercaseUUIDv4(id)) return std::nullopt;
    return id;
}

void UserDefaultsConsentIDStore::save(const QString& id) {
    SettingsFile::change(fileName_, [&id](QSettings& settings) { settings.setValue(key(), id); });
}

InMemoryConsentIDStore::InMemoryConsentIDStore(std::optional<QString> id) : id_(std::move(id)) {}

// Gives back whatever was last set, without the pattern check that the settings store makes.
std::optional<QString> InMemoryConsentIDStore::load() {
    const std::lock_guard lock(mutex_);
    return id_;
}

void InMemoryConsentIDStore::save(const QString& id) {
    const std::lock_guard lock(mutex_);
    id_ = id;
}

}  // namespace mvcore
