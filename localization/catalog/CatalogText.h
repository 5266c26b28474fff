// How code asks for a catalog message: `CatalogText` is one message with its
// typed argument. A message without an argument converts from its key
// (`CatalogKey::k_file_kind_video`); one that takes an argument is made only by
// its generated function, which takes it (`k_cleanup_item_app_cache(app)`), so
// no message can miss its argument or carry a wrong one.
//
// `projection()` turns it into what a validated catalog renders: the key's
// index, the argument texts in the key's order and, for a count, the count
// that picks the plural form.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "localization/catalog/CatalogKey.h"

namespace mvlocalization {

struct TextProjection {
    int keyIndex = 0;
    std::vector<QString> arguments;
    std::optional<std::uint64_t> pluralCount;

    bool operator==(const TextProjection&) const = default;
};

class CatalogText;

namespace detail {
// Only the generated argument functions call this, each with its own key.
CatalogText argumentCase(CatalogKey key, std::variant<QString, std::uint64_t> argument);
}  // namespace detail

class CatalogText {
public:
    using Argument = std::variant<std::monostate, QString, std::uint64_t>;

    // A message without an argument, from its key; a key that takes one does
    // not compile here.
    consteval CatalogText(CatalogKey key) : key_(key) {
        if (catalogArgument(key) != CatalogArgument::none) {
            throw std::logic_error("this message takes an argument: use its function");
        }
    }

    // The same at run time, for code that walks the keys: nothing for a key
    // that takes an argument.
    static std::optional<CatalogText> withoutArgument(CatalogKey key);

    CatalogKey key() const noexcept { return key_; }
    const Argument& argument() const noexcept { return argument_; }

    TextProjection projection() const;

    bool operator==(const CatalogText&) const = default;

private:
    CatalogText(CatalogKey key, Argument argument) : key_(key), argument_(std::move(argument)) {}

    friend CatalogText detail::argumentCase(CatalogKey key, std::variant<QString, std::uint64_t> argument);

    CatalogKey key_;
    Argument argument_;
};

}  // namespace mvlocalization

#include "localization/catalog/CatalogTextCases.h"
