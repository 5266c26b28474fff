// The text raw values of the core's enumerations. Each enumeration
// specialises RawValueTable once, beside its declaration, with its cases in
// declaration order; the three functions below read the table both ways and
// give the enumeration's `allCases` in that order.
#pragma once

#include <QLatin1StringView>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace mvcore {

template <class E>
struct RawValueCase {
    E value;
    std::string_view raw;  // ASCII
};

// Specialised with `static constexpr RawValueCase<E> cases[]`.
template <class E>
struct RawValueTable;

template <class E>
concept WithRawValues = std::is_enum_v<E> && requires {
    RawValueTable<E>::cases;
};

template <WithRawValues E>
constexpr QLatin1StringView rawValue(E value) {
    for (const auto& entry : RawValueTable<E>::cases) {
        if (entry.value == value) return QLatin1StringView(entry.raw.data(), entry.raw.size());
    }
    return {};
}

// The case whose raw value is exactly the text (case-sensitive), or none.
template <WithRawValues E>
std::optional<E> fromRawValue(QStringView text) {
    for (const auto& entry : RawValueTable<E>::cases) {
        if (text == QLatin1StringView(entry.raw.data(), entry.raw.size())) return entry.value;
    }
    return std::nullopt;
}

template <WithRawValues E>
constexpr auto allCases() {
    constexpr auto& table = RawValueTable<E>::cases;
    std::array<E, std::size(table)> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = table[i].value;
    return cases;
}

}  // namespace mvcore
