// Where crash reports are sent for a service endpoint (DSN), and how the
// crash client names its project there: shared by the module object, which
// checks the DSN and registers its gate for the endpoint, and the crash
// client, which posts every envelope to it, so that the two never disagree.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <optional>
#include <string>
#include <string_view>

namespace tessaryn_diagnostics {

// The pieces of a DSN exactly as written, before any normalisation: a
// scheme in capitals stays in capitals, and a ":" after the user makes a
// password even when nothing follows it.
struct DsnParts {
    std::string scheme{};
    std::optional<std::string> user{};
    std::optional<std::string> password{};
    std::string host{};
    // Everything from the "/" after the host up to a query or fragment.
    std::string path{};

    bool operator==(const DsnParts&) const = default;
};

// Nothing unless the DSN is a valid URL with "://" after its scheme.
std::optional<DsnParts> dsnParts(std::string_view dsn);

// "https", the DSN's host, and "/api" followed by the DSN's path and
// "/envelope/" (a DSN whose path is "/42" gives "/api/42/envelope/"). Port,
// user and password of the DSN are left out. Nothing when the DSN does not
// parse or has no host.
std::optional<QUrl> envelopeEndpoint(std::string_view dsn);

// The header field with which the client names its project to the service:
// "Authorization: Key <public key>", the key being the DSN's user part as
// written. Nothing when the DSN names no user.
inline constexpr const char* authorizationHeader = "Authorization";
std::optional<QByteArray> authorizationValue(std::string_view dsn);

}  // namespace tessaryn_diagnostics
