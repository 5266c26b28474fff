// What code obtains texts from once a language is loaded: typed texts by
// `project`, large-files labels by `resolve`. It exists only over a catalog
// with a validated catalog. The presentation revision is the caller's and is
// kept as given.
#pragma once

#include <QString>

#include <cstdint>
#include <expected>

#include "localization/loader/Catalog.h"

namespace mvlocalization {

class LocalizationContext {
public:
    // `incompatibleCatalog` for a catalog without a validated catalog.
    static std::expected<LocalizationContext, CatalogFailure> make(Catalog catalog,
                                                                   std::uint64_t presentationRevision);

    AppTextLanguage language() const noexcept { return catalog_.language; }
    std::uint64_t presentationRevision() const noexcept { return presentationRevision_; }
    const Catalog& catalog() const noexcept { return catalog_; }
    const ValidatedCatalog& validated() const noexcept { return *catalog_.validated; }

    std::expected<QString, CatalogFailure> resolve(const Message& message) const {
        return catalog_.resolve(message);
    }
    QString project(const CatalogText& text) const { return validated().project(text); }

private:
    LocalizationContext(Catalog catalog, std::uint64_t presentationRevision)
        : catalog_(std::move(catalog)), presentationRevision_(presentationRevision) {}

    // Its `validated` is always present: `make` refuses a catalog without one.
    Catalog catalog_;
    std::uint64_t presentationRevision_;
};

}  // namespace mvlocalization
