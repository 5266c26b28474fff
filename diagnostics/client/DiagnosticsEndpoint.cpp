/*
 * Reads a DSN in two ways. dsnParts uses QUrl only to reject malformed text and then cuts the
 * pieces from the raw string, while envelopeEndpoint builds its address from what QUrl parsed.
 * authorizationValue takes the key from dsnParts, so it keeps its written form. No state is
 * shared, and each function returns nothing on failure.
 */
#include "diagnostics/client/DiagnosticsEndpoint.h"

#include <QString>

#include <algorithm>

namespace tessaryn_diagnostics {

namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<DsnParts> dsnParts(std::string_view dsn) {
    const QUrl parsed(QString::fromUtf8(dsn.data(), static_cast<qsizetype>(dsn.size())), QUrl::StrictMode);
    if (!parsed.isValid()) return std::nullopt;
    const std::size_t separator = dsn.find("://");
    if (separator == std::string_view::npos) return std::nullopt;

    DsnParts parts{.scheme = std::string(dsn.substr(0, separator))};
    const std::string_view rest = dsn.substr(separator + 3);
    // With no delimiter the search gives npos, which min turns into the full length, leaving the
    // path empty.
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view afterAuthority = rest.substr(authorityEnd);
    parts.path = std::string(
        afterAuthority.substr(0, std::min(afterAuthority.find_first_of("?#"), afterAuthority.size())));

    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const std::size_t colon = userInfo.find(':');
        // Without a colon the count is npos, so the whole text is the user and the password stays
        // unset; "k:" gives user "k" and an empty password.
        parts.user = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) parts.password = std::string(userInfo.substr(colon + 1));
    }
    // A port is digits after the last ":" that is not inside an IPv6 literal.
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos &&
        (colon + 1 == authority.size() || allDigits(authority.substr(colon + 1)))) {
        // "[::1]:443" becomes "[::1]", while a bare "[::1]" is kept because a "]" follows its last
        // colon.
        authority = authority.substr(0, colon);
    }
    parts.host = std::string(authority);
    return parts;
}

std::optional<QUrl> envelopeEndpoint(std::string_view dsn) {
    const QUrl parsed(QString::fromUtf8(dsn.data(), static_cast<qsizetype>(dsn.size())), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
    QUrl endpoint;
    endpoint.setScheme(QStringLiteral("https"));
    endpoint.setHost(parsed.host());
    // The path is already percent-encoded; strict mode keeps its escapes, where the default mode
    // would encode each "%" again.
    endpoint.setPath(QStringLiteral("/api") + parsed.path(QUrl::FullyEncoded) + QStringLiteral("/envelope/"),
                     QUrl::StrictMode);
    if (!endpoint.isValid()) return std::nullopt;
    return endpoint;
}

std::optional<QByteArray> authorizationValue(std::string_view dsn) {
    const std::optional<DsnParts> parts = dsnParts(dsn);
    if (!parts || !parts->user || parts->user->empty()) return std::nullopt;
    return QByteArrayLiteral("Key ") + QByteArray::fromStdString(*parts->user);
}

}  // namespace tessaryn_diagnostics
