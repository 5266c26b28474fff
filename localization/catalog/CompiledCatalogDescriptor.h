// The compiled side of the contract with the catalog files. Each table is
// built once, on first use (function-local statics, safe from any thread),
// and read-only afterwards.
#pragma once

#include <QString>

#include <map>
#include <string>
#include <vector>

#include "localization/catalog/AppTextLanguage.h"
#include "localization/catalog/CatalogText.h"

namespace mvlocalization::CompiledCatalogDescriptor {

// The 1008 catalog keys in key-index order. The order is the list's own, not
// a sorted one: a few neighbours are out of byte order and stay so, and keys
// added later follow the first 1005, so that no key's index ever changes.
const std::vector<std::string>& keys();
// Aligned with keys(): the argument names of each message, in their order.
const std::vector<std::vector<std::string>>& arguments();
// The expected SHA-256 of each language's catalog file, 64 lower-case hex digits.
const std::map<AppTextLanguage, std::string>& hashes();
// The digest of the key list that every catalog must name.
const std::string& sourceVersion();
// The large-files labels: legacy key to the message that renders it.
const std::map<QString, CatalogText>& legacyMessages();

}  // namespace mvlocalization::CompiledCatalogDescriptor
