/*
 * Reads the shipped catalogs from the Qt resource bundle and writes catalogs into resource folders
 * for the validating loader. A test can take a parsed copy, edit it, turn it back into bytes and
 * have those loaded under a digest computed from them. The language's raw value names the folder
 * for both reading and writing.
 */
#include "support/CatalogFixtures.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <map>

namespace mvlocalization::testing {

namespace {

QString code(AppTextLanguage language) {
    const std::string_view raw = rawValue(language);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

}  // namespace

QByteArray shippedCatalogBytes(AppTextLanguage language) {
    QFile file(shippedBundle + QLatin1Char('/') + code(language) +
               QStringLiteral(".lproj/Morvane.catalog.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

nlohmann::json shippedCatalog(AppTextLanguage language) {
    // Parsed once per language: many cases start from the same document.
    static std::map<AppTextLanguage, nlohmann::json> parsed;
    auto found = parsed.find(language);
    if (found == parsed.end()) {
        const QByteArray bytes = shippedCatalogBytes(language);
        found = parsed.emplace(language, nlohmann::json::parse(bytes.constBegin(), bytes.constEnd())).first;
    }
    // Returned by value, so a test can edit its document without changing the cached one.
    return found->second;
}

std::string sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// A failed assertion leaves only this function; the caller still goes on to load whatever is on
// disk.
void writeCatalog(const QString& resources, AppTextLanguage language, const QByteArray& bytes) {
    const QString folder = resources + QLatin1Char('/') + code(language) + QStringLiteral(".lproj");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/Morvane.catalog.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::expected<ValidatedCatalog, CatalogFailure> ResourceFolder::loadCompiled(AppTextLanguage language) const {
    return ValidatedCatalog::load(path(), language);
}

std::expected<ValidatedCatalog, CatalogFailure> ResourceFolder::loadWritten(AppTextLanguage language,
                                                                            const QByteArray& bytes) const {
    write(language, bytes);
    return ValidatedCatalog::load(path(), language, {{language, sha256Hex(bytes)}},
                                  CompiledCatalogDescriptor::sourceVersion());
}

// Keys come out sorted and indented by one space per level, so the bytes, and with them the
// digest, need not match the shipped file.
QByteArray bytesOf(const nlohmann::json& document) {
    return QByteArray::fromStdString(document.dump(1));
}

}  // namespace mvlocalization::testing
