// The text raw values of the core's enumerations: one table per enumeration,
// in declaration order, read both ways by the two lookups below. The table
// order is also the order of the enumeration's `allCases`.
#pragma once

#include <QLatin1StringView>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace mvcore {

template <class E>
struct RawValueCase {
    E value;
    QLatin1StringView raw;
};

template <class E, std::size_t N>
constexpr QLatin1StringView rawValueIn(const RawValueCase<E> (&table)[N], E value) {
    for (const auto& entry : table) {
        if (entry.value == value) return entry.raw;
    }
    return {};
}

// The cases of a table in its order: the enumeration's `allCases`.
template <class E, std::size_t N>
constexpr std::array<E, N> casesOf(const RawValueCase<E> (&table)[N]) {
    std::array<E, N> cases{};
    for (std::size_t i = 0; i < N; ++i) cases[i] = table[i].value;
    return cases;
}

// The case whose raw value is exactly the text (case-sensitive), or none.
template <class E, std::size_t N>
std::optional<E> caseForRawValue(const RawValueCase<E> (&table)[N], QStringView text) {
    for (const auto& entry : table) {
        if (text == entry.raw) return entry.value;
    }
    return std::nullopt;
}

}  // namespace mvcore
