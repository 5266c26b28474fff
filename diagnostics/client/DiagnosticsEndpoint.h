// Where crash reports are sent for a service endpoint (DSN): shared by the
// module object, which registers its gate for this URL, and the crash
// client, which posts every envelope to it, so that the two never disagree.
#pragma once

#include <QUrl>

#include <optional>
#include <string_view>

namespace tessaryn_diagnostics {

// "https", the DSN's host, and "/api" followed by the DSN's path and
// "/envelope/" (a DSN whose path is "/42" gives "/api/42/envelope/"). Port,
// user and password of the DSN are left out. Nothing when the DSN does not
// parse or has no host.
std::optional<QUrl> envelopeEndpoint(std::string_view dsn);

}  // namespace tessaryn_diagnostics
