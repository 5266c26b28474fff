// Shared fixtures of the diagnostics tests: one configuration and epoch, and
// the building blocks of client events and envelopes.
#pragma once

#include <QByteArray>

#include <zlib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "diagnostics/client/DiagnosticTime.h"
#include "diagnostics/consented/DiagnosticConfiguration.h"

namespace tessaryn_diagnostics::testing {

inline const std::string epoch = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
// Half a second into a whole second, so that the rounding of the epoch's
// start down to its second shows.
inline const DiagnosticTime since = diagnosticTime(1'765'828'800.5);
inline constexpr double afterSince = 1'765'828'860.25;
inline const std::string ownDebugId = "9B2C4E1A-77D0-4F5B-A8C3-2E6D1F0B9A47";

inline DiagnosticConfiguration configuration() {
    return DiagnosticConfiguration{.identifier = "com.tessaryn.morvane",
                                   .product = "Morvane",
                                   .dsn = "",
                                   .release = "morvane@1.0.0+1",
                                   .environment = "production",
                                   .binaries = {"Morvane", "morvane-metadata"},
                                   .policy = 2};
}

// Compresses `bytes` in gzip form or in zlib form.
inline QByteArray compress(const QByteArray& bytes, bool gzip) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// One item of an envelope: its header line, its payload, and whether an LF
// follows the payload.
struct EnvelopeItem {
    nlohmann::json header;
    QByteArray payload;
    bool terminated = true;
};

inline EnvelopeItem eventItem(const nlohmann::json& event) {
    const std::string payload = event.dump();
    return {{{"type", "event"}, {"length", payload.size()}}, QByteArray::fromStdString(payload)};
}

inline EnvelopeItem attachmentItem(const QByteArray& bytes) {
    return {{{"type", "attachment"}, {"length", bytes.size()}, {"filename", "log.txt"}}, bytes};
}

inline const std::string envelopeEventId = "0123456789abcdef0123456789ABCDEF";

inline QByteArray envelope(const std::vector<EnvelopeItem>& items) {
    QByteArray out = QByteArray::fromStdString(
        nlohmann::json{{"event_id", envelopeEventId}, {"sdk", {{"name", "client"}}}}.dump());
    out.append('\n');
    for (const EnvelopeItem& item : items) {
        out.append(QByteArray::fromStdString(item.header.dump()));
        out.append('\n');
        out.append(item.payload);
        if (item.terminated) out.append('\n');
    }
    return out;
}

}  // namespace tessaryn_diagnostics::testing
