// A loaded catalog: its language, the large-files labels by legacy key, and
// the validated catalog they were rendered from (none for a catalog read from
// the English strings table).
#pragma once

#include <QString>

#include <expected>
#include <map>
#include <optional>

#include "localization/catalog/AppTextLanguage.h"
#include "localization/catalog/CatalogFailure.h"
#include "localization/catalog/LegacyMessages.h"
#include "localization/catalog/ValidatedCatalog.h"

namespace mvlocalization {

struct Catalog {
    AppTextLanguage language = AppTextLanguage::en;
    // Legacy key to label.
    std::map<QString, QString> values;
    // Present on every catalog that `loadCompiled` makes.
    std::optional<ValidatedCatalog> validated;

    // Loads the language's catalog from the localization bundle at
    // `bundleURL` and renders the sixteen legacy labels from it.
    static std::expected<Catalog, CatalogFailure> loadCompiled(const QString& bundleURL,
                                                               AppTextLanguage language);

    // Loads the English strings table "en.lproj/Morvane.strings" of the
    // localization bundle at `bundleURL`; accepted only when it holds exactly
    // the built-in English labels, each written once. The catalog has no
    // validated catalog. Only English has a strings table. It does not throw:
    // a failure that is no catalog failure (memory running out) is
    // `invalidTable`.
    static std::expected<Catalog, CatalogFailure> load(const QString& bundleURL,
                                                       AppTextLanguage language) noexcept;

    // The label kept under the message's key; `incompatibleCatalog` when the
    // catalog holds none.
    std::expected<QString, CatalogFailure> resolve(const Message& message) const;

    bool operator==(const Catalog&) const = default;
};

}  // namespace mvlocalization
