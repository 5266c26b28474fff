// One language's catalog, proven to be the file this build ships: its bytes
// match the compiled SHA-256 digest, its schema and source version, language
// and key set match the compiled tables, and every argument segment names an
// argument of its key. Loading is all or nothing; afterwards `project`
// renders any `CatalogText` with the language's plural form and cannot fail.
//
// The catalog file, "<code>.lproj/Morvane.catalog.json" in a resource folder:
//   {"schema_version": 2, "source_version": "<hex>", "catalog_version": "...",
//    "language": "<code>",
//    "messages": {"<key>": {"arguments": {...}, "plural_operand": ...,
//                           "forms": {"other": [segment...], "one": [...], "many": [...]}}}}
// where a segment is {"literal": "text"} or {"argument": "name"}. Members not
// named here are ignored.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "localization/catalog/AppTextLanguage.h"
#include "localization/catalog/CatalogFailure.h"
#include "localization/catalog/CatalogText.h"

namespace mvlocalization {

class ValidatedCatalog {
public:
    enum class Category : std::uint8_t { one, many, other };

    struct Literal {
        QString text;
        bool operator==(const Literal&) const = default;
    };
    // The position of the argument in its key's argument names.
    struct Argument {
        std::size_t position = 0;
        bool operator==(const Argument&) const = default;
    };
    using Segment = std::variant<Literal, Argument>;

    // A form the file leaves out holds a copy of `other`.
    struct Forms {
        std::vector<Segment> one;
        std::vector<Segment> many;
        std::vector<Segment> other;
        bool operator==(const Forms&) const = default;
    };

    // Checks against the compiled digests and source version.
    static std::expected<ValidatedCatalog, CatalogFailure> load(const QString& resources,
                                                                AppTextLanguage language);
    // Checks against the given ones instead: digests as 64 lower-case hex digits.
    static std::expected<ValidatedCatalog, CatalogFailure> load(
        const QString& resources, AppTextLanguage language,
        const std::map<AppTextLanguage, std::string>& hashes, std::string_view sourceVersion);

    // The cardinal plural category of a whole number in the language.
    static Category category(AppTextLanguage language, std::uint64_t count) noexcept;

    AppTextLanguage language() const noexcept { return language_; }
    // One entry per catalog key, in key-index order.
    const std::vector<Forms>& messages() const noexcept { return *messages_; }

    QString project(const CatalogText& text) const;

    bool operator==(const ValidatedCatalog& other) const {
        return language_ == other.language_ && *messages_ == *other.messages_;
    }

private:
    ValidatedCatalog(AppTextLanguage language, std::shared_ptr<const std::vector<Forms>> messages)
        : language_(language), messages_(std::move(messages)) {}

    AppTextLanguage language_;
    // Shared: a loaded catalog never changes, so copies need not repeat it.
    std::shared_ptr<const std::vector<Forms>> messages_;
};

}  // namespace mvlocalization
