/*
 * Picks the language for evidence records and assembles the production client from an optional
 * configuration. Each builder hands a missing part on as a null pointer, while the language lookup
 * falls back to English.
 */
#include "MVCore/consent/ConsentEvidenceFactories.h"

#include <QLocale>

#include <utility>

#include "MVCore/consent/URLSessionConsentEvidenceTransport.h"
#include "MVCore/foundation/RawValues.h"

namespace mvcore {

ConsentLanguage consentEvidenceLanguage(const std::optional<QVariantMap>& info, const QStringList& preferredLanguages,
                                        const OsReleaseReader& osRelease) {
    const std::optional<AnalyticsEnvironment> environment =
        AnalyticsEnvironment::current(info, preferredLanguages, osRelease);
    if (!environment) return ConsentLanguage::en;
    // Only an exact code matches, so a value such as "en-US" would also end as English.
    return consentLanguage(QString(rawValue(environment->uiLanguage))).value_or(ConsentLanguage::en);
}

ConsentLanguageSource defaultConsentEvidenceLanguage(std::optional<QVariantMap> info) {
    // The closure owns `info`, because the client keeps this function and calls it long after the
    // caller has returned.
    return [info = std::move(info)] { return consentEvidenceLanguage(info, QLocale::system().uiLanguages()); };
}

std::shared_ptr<ConsentEvidenceTransport> makeProductionConsentEvidenceTransport(
    const std::optional<ConsentEvidenceConfig>& configuration) {
    if (!configuration) return nullptr;
    std::optional<URLSessionConsentEvidenceTransport> transport = URLSessionConsentEvidenceTransport::make(
        configuration->apiBaseURL, URLSessionConsentEvidenceTransport::makeConfiguration());
    if (!transport) return nullptr;
    // Moved into shared ownership, since a delivery on a worker thread may still use the transport
    // after this function returns.
    return std::make_shared<URLSessionConsentEvidenceTransport>(std::move(*transport));
}

std::shared_ptr<ConsentEvidenceClient> makeProductionConsentEvidenceClient(
    const std::optional<ConsentEvidenceConfig>& configuration, std::shared_ptr<ConsentIDStore> ids,
    ConsentLanguageSource language) {
    std::shared_ptr<ConsentEvidenceTransport> transport = makeProductionConsentEvidenceTransport(configuration);
    if (!transport) return nullptr;
    // `configuration` needs no second check: a transport exists only when it was set.
    return ConsentEvidenceClient::make(std::move(transport), std::move(ids), configuration->bannerVersion,
                                       std::move(language));
}

}  // namespace mvcore
