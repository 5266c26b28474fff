// The factories that build consent-evidence delivery from the evidence
// configuration. Without a configuration (the shipped build) they build
// nothing: no transport, no client, no network access manager.
#pragma once

#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "MVCore/consent/AnalyticsEnvironment.h"
#include "MVCore/consent/ConsentEvidence.h"
#include "MVCore/consent/ConsentEvidenceClient.h"
#include "MVCore/consent/ConsentStrings.h"

namespace mvcore {

// The consent language of the analytics environment formed from `info` (the
// application's information keys) and the preferred languages: the one whose
// code is the environment's interface language, English when there is no
// environment.
ConsentLanguage consentEvidenceLanguage(const std::optional<QVariantMap>& info, const QStringList& preferredLanguages,
                                        const OsReleaseReader& osRelease = readSystemOsRelease);

// The language function of production: `consentEvidenceLanguage` over `info`
// and the system's interface languages at the time of each record.
ConsentLanguageSource defaultConsentEvidenceLanguage(std::optional<QVariantMap> info);

// An HTTPS transport with the session configuration of production, or none
// without a configuration or when the transport cannot be built.
std::shared_ptr<ConsentEvidenceTransport> makeProductionConsentEvidenceTransport(
    const std::optional<ConsentEvidenceConfig>& configuration);

// A client over the production transport, `ids`, the configuration's banner
// version, `language` and fresh random identifiers; none without a
// configuration or when the transport cannot be built. The composition passes
// `ConsentEvidence::configuration`, a `UserDefaultsConsentIDStore` over the
// application's settings file and `defaultConsentEvidenceLanguage(info)`.
std::shared_ptr<ConsentEvidenceClient> makeProductionConsentEvidenceClient(
    const std::optional<ConsentEvidenceConfig>& configuration, std::shared_ptr<ConsentIDStore> ids,
    ConsentLanguageSource language);

}  // namespace mvcore
