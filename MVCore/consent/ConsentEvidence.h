// Consent evidence: the small record sent to the maker's consent service each
// time the user grants or withdraws usage-data consent, so that the service
// holds one record per decision of the installation: whether it was the
// installation's first, which categories it covers, which wording and which
// language it was made under. The record carries no time and nothing about
// the user beyond a random per-installation identifier.
//
// This file holds the evidence configuration, the record with its JSON body,
// and the stores of the installation's consent identifier. The client that
// queues and delivers records is in ConsentEvidenceClient.h.
#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>

#include "MVCore/consent/ConsentCollaborators.h"
#include "MVCore/consent/ConsentStrings.h"

namespace mvcore {

// Where evidence goes and which consent wording it names.
struct ConsentEvidenceConfig {
    // The consent service's API root, as written: the scheme is checked in
    // this form, since a parsed URL lower-cases it.
    QString apiBaseURL;
    QString bannerVersion;

    // The site every record names.
    static QString site();  // "morvane-app"

    // The scheme exactly as written is "https": a parsed URL would report
    // "HTTPS" lower-cased.
    static bool isHTTPS(const QString& url);

    bool operator==(const ConsentEvidenceConfig&) const = default;

    // Nothing unless the URL's scheme is exactly "https" (case-sensitive)
    // and the banner version matches its pattern.
    static std::optional<ConsentEvidenceConfig> make(QString apiBaseURL, QString bannerVersion);
};

namespace ConsentEvidence {
// The configuration of this build: none, so no evidence client is built and
// nothing is ever sent.
inline const std::optional<ConsentEvidenceConfig> configuration = std::nullopt;
}  // namespace ConsentEvidence

struct ConsentEvidenceEvent {
    struct Categories {
        bool necessary = false;
        bool analytics = false;
        bool marketing = false;

        bool operator==(const Categories&) const = default;
    };

    QString consentId;
    QString eventId;
    QString site;
    QString eventType;  // "grant", "update" or "withdraw"
    QString action;     // "save_preferences" or "withdraw_link"
    Categories categories;
    QString bannerVersion;
    QString language;  // the code of a consent language

    bool operator==(const ConsentEvidenceEvent&) const = default;

    // The largest body the service takes, in bytes.
    static constexpr qsizetype maxBytes = 2048;

    // A grant is "grant" only on the installation's first record, "update"
    // afterwards; a withdrawal is always "withdraw".
    static ConsentEvidenceEvent make(ConsentEvidenceDecision decision, bool isFirstEvent, QString consentId,
                                     QString eventId, QString bannerVersion, ConsentLanguage language);

    // Whole-text matches of "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"
    // and "[a-z0-9._-]{1,64}".
    static bool isLowercaseUUIDv4(const QString& text);
    static bool isValidBannerVersion(const QString& text);

    // Compact JSON with every object's members in ascending key order; nothing
    // when an identifier, the banner version or the site fails its check, or
    // when the body would be longer than `maxBytes`.
    std::optional<QByteArray> body() const;
    // Reads a body back: nothing unless it is an object with every member of
    // the record and of the right type.
    static std::optional<ConsentEvidenceEvent> decode(const QByteArray& body);
};

// A new random version-4 identifier in its canonical text form, lower-case.
QString makeConsentUUID();

// Where the installation's consent identifier is kept. Safe to share across
// threads.
class ConsentIDStore {
public:
    virtual ~ConsentIDStore() = default;
    virtual std::optional<QString> load() = 0;
    virtual void save(const QString& id) = 0;
};

// Keeps the identifier as text under `key()` in the settings file named at
// construction (the application's settings file). A stored value that is not
// a lower-case version-4 identifier reads as none, so the next record
// replaces it. Every call opens its own settings object, so any thread may
// call. A settings file that does not read whole (`SettingsFile`) is not
// written.
class UserDefaultsConsentIDStore final : public ConsentIDStore {
public:
    explicit UserDefaultsConsentIDStore(QString fileName);

    static QString key();  // "com.tessaryn.morvane.consentEvidenceID"

    std::optional<QString> load() override;
    void save(const QString& id) override;

private:
    QString fileName_;
};

class InMemoryConsentIDStore final : public ConsentIDStore {
public:
    explicit InMemoryConsentIDStore(std::optional<QString> id = std::nullopt);

    std::optional<QString> load() override;
    void save(const QString& id) override;

private:
    std::mutex mutex_;
    std::optional<QString> id_;
};

}  // namespace mvcore
