/*
 * Builds messages from a key and its argument and projects them for rendering; the alternative
 * held in the variant decides whether a projection has no argument, a text, or digits with a
 * plural count.
 */
#include "localization/catalog/CatalogText.h"

#include <utility>

namespace mvlocalization {

namespace detail {

CatalogText argumentCase(CatalogKey key, std::variant<QString, std::uint64_t> argument) {
    if (auto* text = std::get_if<QString>(&argument)) return CatalogText(key, std::move(*text));
    return CatalogText(key, std::get<std::uint64_t>(argument));
}

}  // namespace detail

std::optional<CatalogText> CatalogText::withoutArgument(CatalogKey key) {
    // The range test must come first, so that catalogArgument never sees a key cast from a number
    // past the end.
    if (static_cast<std::size_t>(key) >= catalogKeyCount || catalogArgument(key) != CatalogArgument::none) {
        return std::nullopt;
    }
    return CatalogText(key, std::monostate{});
}

TextProjection CatalogText::projection() const {
    TextProjection projection{
        .keyIndex = static_cast<int>(key_), .arguments = {}, .pluralCount = std::nullopt};
    if (const auto* text = std::get_if<QString>(&argument_)) {
        projection.arguments.push_back(*text);
    } else if (const auto* count = std::get_if<std::uint64_t>(&argument_)) {
        // Plain decimal digits, whatever the locale: QString::number never groups.
        projection.arguments.push_back(QString::number(*count));
        // A count of 1500 gives the text "1500" and also pluralCount 1500.
        projection.pluralCount = *count;
    }
    return projection;
}

}  // namespace mvlocalization
