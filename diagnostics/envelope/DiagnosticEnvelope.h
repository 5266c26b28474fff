// The envelope rewrite at the network boundary. Whatever the crash client
// has put into a request body, only what `project` writes may leave the
// machine: one new envelope holding exactly one event rebuilt from scratch
// out of crash-relevant, non-identifying facts, or nothing, and then the
// request is refused. Bad input is never reported, logged or thrown; it
// gives nothing.
#pragma once

#include <QByteArray>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "diagnostics/client/DiagnosticTime.h"

namespace tessaryn_diagnostics {

class DiagnosticEnvelope {
public:
    DiagnosticEnvelope() = delete;

    // The largest body looked at, and the largest size a compressed body may
    // inflate to: 2 MiB.
    static constexpr std::size_t maximumBytes = 2'097'152;

    // The rewritten envelope of `body` (zlib or gzip when `compressed`):
    // three LF-terminated lines (its header's event identifier, the item
    // header, the event), or nothing unless the body holds exactly one
    // acceptable event item.
    static std::optional<QByteArray> project(const QByteArray& body, bool compressed,
                                             const std::string& epoch, DiagnosticTime since,
                                             const std::string& product, const std::string& release,
                                             const std::string& environment,
                                             const std::set<std::string>& binaries);

    // The rebuilt event of `event` (nothing stands for no value), or nothing
    // when the event belongs to another epoch, is older than `since`, is of
    // the wrong level or type, or has no readable time. Its members are
    // sorted by key at every level.
    static std::optional<nlohmann::json> eventPayload(const nlohmann::json* event, const std::string& epoch,
                                                      DiagnosticTime since, const std::string& product,
                                                      const std::string& release,
                                                      const std::string& environment,
                                                      const std::set<std::string>& binaries);

    // `value` when it is a text of at most 128 characters of
    // [A-Za-z0-9_.@+()-] that begins with the product part of `fallback`
    // (before its first "@") followed by "@"; otherwise `fallback`.
    static std::string validRelease(const nlohmann::json* value, const std::string& fallback);

private:
    // A finite number of seconds since 1970, or an internet date-time text
    // with or without fractional seconds.
    static std::optional<DiagnosticTime> eventDate(const nlohmann::json* value);
    // The first 128 frames of a list of frame objects, each rebuilt; frames
    // left with nothing are dropped.
    static nlohmann::json frames(const nlohmann::json* value);
};

}  // namespace tessaryn_diagnostics
