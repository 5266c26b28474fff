// The localization module: the catalog keys and typed texts, the large-files
// labels, the validated catalogs of en, de, fr and es, and their loader.
#pragma once

#include "localization/catalog/AppTextLanguage.h"
#include "localization/catalog/CatalogFailure.h"
#include "localization/catalog/CatalogKey.h"
#include "localization/catalog/CatalogText.h"
#include "localization/catalog/CompiledCatalogDescriptor.h"
#include "localization/catalog/LegacyMessages.h"
#include "localization/catalog/ValidatedCatalog.h"
#include "localization/loader/ApplicationBundle.h"
#include "localization/loader/Catalog.h"
#include "localization/loader/LocalizationBootstrap.h"
#include "localization/loader/LocalizationContext.h"
#include "localization/strings_table/BinaryDictionaryCensus.h"
#include "localization/strings_table/OpenStepAssignments.h"
#include "localization/strings_table/PropertyListReader.h"
