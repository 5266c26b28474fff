// The crash client's envelope writer: an event as the service reads it, in
// the service's line-based container of one header line and one item, and
// the gzip form in which it is posted.
#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

#include "diagnostics/client/ClientEvent.h"

namespace tessaryn_diagnostics::client {

std::string_view levelName(Level level);

// The event's members under the service's keys: "event_id", "timestamp"
// (seconds since 1970), "level", "platform", "release", "environment",
// "tags", "message", "exception", "threads" and "debug_meta", each only when
// the event has it.
nlohmann::json eventPayload(const Event& event);

// A header line with "event_id", an item header with "type" "event" and the
// payload's "length", and the payload; each line ends with an LF.
QByteArray envelope(const Event& event);

// `bytes` in gzip form, or nothing when zlib fails.
std::optional<QByteArray> gzip(const QByteArray& bytes);

}  // namespace tessaryn_diagnostics::client
