// The one failure of the localization module: every refused load answers
// exactly one case, decided by the first step that fails, and keeps nothing.
#pragma once

#include <cstdint>

namespace mvlocalization {

enum class CatalogFailure : std::uint8_t {
    // No localization bundle, or its location is not a folder.
    missingBundle,
    // Kept for the English strings-table loader, which alone refuses languages.
    unsupportedLanguage,
    // The language's catalog file does not exist.
    missingTable,
    // The file cannot be read or its JSON cannot be decoded; also any failure
    // that is not one of these cases.
    invalidTable,
    // The file is not the one this build ships (digest, versions, language,
    // keys, forms, segments), or a key is missing where it is asked for.
    incompatibleCatalog,
};

}  // namespace mvlocalization
