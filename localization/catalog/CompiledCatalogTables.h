// The generated tables behind `CompiledCatalogDescriptor`
// (CompiledCatalogTables.cpp, written by scripts/generate-catalog). Read them
// through the descriptor.
#pragma once

#include "localization/catalog/CatalogKey.h"

namespace mvlocalization::detail {

extern const char* const compiledKeyTexts[catalogKeyCount];
// The one argument name of each key, or "" for none.
extern const char* const compiledArgumentNames[catalogKeyCount];
// SHA-256 of each shipped catalog in lower-case hex, in the order of AppTextLanguage.
extern const char* const compiledCatalogDigests[4];
// SHA-256 of the key list the catalogs were written from.
extern const char* const compiledSourceVersion;

}  // namespace mvlocalization::detail
