// The texts of an enumeration kept in one table: each case with its name
// (the case name, stored form or identifier) and, where the enumeration has
// one, a second text (its message or rule id). Every function that names a
// case, and every reader that turns a name back into a case, reads the same
// table, so a case added to the enumeration is added in one place.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace mvengine::enum_text {

template <class E>
struct Case {
    E value;
    std::string_view name;
    std::string_view text = {};
};

template <class E, std::size_t N>
using Table = std::array<Case<E>, N>;

// Whether the table lists the cases 0, 1, … N−1 in declaration order, so that
// a case's row is found by its value. Tables are checked with it at compile
// time.
template <class E, std::size_t N>
constexpr bool in_declaration_order(const Table<E, N>& table) {
    for (std::size_t index = 0; index < N; ++index) {
        if (static_cast<std::size_t>(table[index].value) != index) return false;
    }
    return true;
}

// The name of `value`; empty for a value outside the enumeration.
template <class E, std::size_t N>
constexpr std::string_view name_of(const Table<E, N>& table, E value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? table[index].name : std::string_view{};
}

// The second text of `value`; empty for a value outside the enumeration.
template <class E, std::size_t N>
constexpr std::string_view text_of(const Table<E, N>& table, E value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? table[index].text : std::string_view{};
}

// The case named `name`, compared byte for byte.
template <class E, std::size_t N>
constexpr std::optional<E> from_name(const Table<E, N>& table, std::string_view name) noexcept {
    for (const Case<E>& entry : table) {
        if (entry.name == name) return entry.value;
    }
    return std::nullopt;
}

// The case whose second text is `text`, compared byte for byte.
template <class E, std::size_t N>
constexpr std::optional<E> from_text(const Table<E, N>& table, std::string_view text) noexcept {
    for (const Case<E>& entry : table) {
        if (entry.text == text) return entry.value;
    }
    return std::nullopt;
}

}  // namespace mvengine::enum_text
