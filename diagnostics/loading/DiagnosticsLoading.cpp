#include "diagnostics/loading/DiagnosticsLoading.h"

#include <algorithm>

namespace tessaryn_diagnostics {

namespace {

// ASCII case only: a header name never follows the user's locale (in a
// Turkish one "I" would not fold to "i").
bool sameName(QByteArrayView left, QByteArrayView right) {
    return left.compare(right, Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<QByteArray> headerValue(const DiagnosticsHeaders& headers, QByteArrayView name) {
    const auto found =
        std::ranges::find_if(headers, [name](const auto& field) { return sameName(field.first, name); });
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

void DiagnosticsRequest::setValue(const QByteArray& name, const QByteArray& value) {
    const auto found =
        std::ranges::find_if(headers, [&name](const auto& field) { return sameName(field.first, name); });
    if (found == headers.end()) {
        headers.emplace_back(name, value);
    } else {
        found->second = value;
    }
}

void DiagnosticsRequest::removeValue(QByteArrayView name) {
    std::erase_if(headers, [name](const auto& field) { return sameName(field.first, name); });
}

}  // namespace tessaryn_diagnostics
