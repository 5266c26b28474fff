// The lookup behind every `...FromRawValue` of the design system: the case
// whose raw value is exactly the given text, or nothing.
#pragma once

#include <optional>
#include <string_view>

namespace mvdesign::detail {

template <class Cases, class RawValue>
auto caseWithRawValue(const Cases& cases, RawValue rawValueOf, std::string_view rawValue)
    -> std::optional<typename Cases::value_type> {
    for (const auto& each : cases) {
        if (rawValueOf(each) == rawValue) return each;
    }
    return std::nullopt;
}

}  // namespace mvdesign::detail
