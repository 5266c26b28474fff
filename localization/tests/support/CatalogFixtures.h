// Catalog files for the tests: the shipped catalogs as bytes or JSON, and
// resource folders in temporary directories with catalogs written into them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "localization/MVLocalization.h"

namespace mvlocalization::testing {

inline const QString shippedBundle = QStringLiteral(":/MorvaneKit_MVLocalization.bundle");

QByteArray shippedCatalogBytes(AppTextLanguage language);
nlohmann::json shippedCatalog(AppTextLanguage language);

std::string sha256Hex(const QByteArray& bytes);

// Writes "<code>.lproj/Morvane.catalog.json" under `resources`.
void writeCatalog(const QString& resources, AppTextLanguage language, const QByteArray& bytes);

// A fresh temporary resource folder.
class ResourceFolder {
public:
    QString path() const { return directory_.path(); }

    void write(AppTextLanguage language, const QByteArray& bytes) const {
        writeCatalog(path(), language, bytes);
    }

    // Loads the file as written against the compiled digests.
    std::expected<ValidatedCatalog, CatalogFailure> loadCompiled(AppTextLanguage language) const;
    // Writes the bytes and loads them against their own digest and the
    // compiled source version, so that every check after the digest is seen.
    std::expected<ValidatedCatalog, CatalogFailure> loadWritten(AppTextLanguage language,
                                                                const QByteArray& bytes) const;

private:
    QTemporaryDir directory_;
};

QByteArray bytesOf(const nlohmann::json& document);

}  // namespace mvlocalization::testing
