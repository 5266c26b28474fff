#include "diagnostics/client/DiagnosticsEndpoint.h"

#include <QString>

namespace tessaryn_diagnostics {

std::optional<QUrl> envelopeEndpoint(std::string_view dsn) {
    const QUrl parsed(QString::fromUtf8(dsn.data(), static_cast<qsizetype>(dsn.size())), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
    QUrl endpoint;
    endpoint.setScheme(QStringLiteral("https"));
    endpoint.setHost(parsed.host());
    endpoint.setPath(QStringLiteral("/api") + parsed.path(QUrl::FullyEncoded) + QStringLiteral("/envelope/"),
                     QUrl::StrictMode);
    if (!endpoint.isValid()) return std::nullopt;
    return endpoint;
}

}  // namespace tessaryn_diagnostics
