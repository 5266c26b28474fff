/*
 * Builds an event's JSON, wraps it as an envelope and, separately, compresses finished bytes with
 * zlib. `eventPayload` assembles the tree from small writers for exceptions, threads, images and
 * stacks, which leave out a key whose optional is unset. `envelope` serializes that tree before it
 * builds the item header, because the header states the payload's size. `gzip` knows nothing of
 * events and works on whatever bytes it is given. No state is kept between calls.
 */
#include "diagnostics/client/CrashEnvelope.h"

#include <zlib.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tessaryn_diagnostics::client {

namespace {

// The service's platform name for native programs.
constexpr std::string_view platform = "native";

void putIfPresent(nlohmann::json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

// "frames" is written even when the stack has none, while "registers" appears only when there are
// some. The frames keep the order they have in the event.
nlohmann::json stackTracePayload(const StackTrace& stack) {
    nlohmann::json frames = nlohmann::json::array();
    for (const Frame& frame : stack.frames) {
        nlohmann::json out = nlohmann::json::object();
        putIfPresent(out, "instruction_addr", frame.instructionAddress);
        putIfPresent(out, "image_addr", frame.imageAddress);
        putIfPresent(out, "symbol_addr", frame.symbolAddress);
        if (frame.inApp) out["in_app"] = *frame.inApp;
        frames.push_back(std::move(out));
    }
    nlohmann::json out{{"frames", std::move(frames)}};
    if (!stack.registers.empty()) out["registers"] = stack.registers;
    return out;
}

nlohmann::json exceptionPayload(const Exception& exception) {
    nlohmann::json out{{"type", exception.type}, {"value", exception.value}};
    if (exception.stacktrace) out["stacktrace"] = stackTracePayload(*exception.stacktrace);
    if (exception.mechanism) {
        nlohmann::json mechanism{{"type", exception.mechanism->type}};
        // Tests whether a value is set, not whether it is true: the `false` that `eventFromRecord`
        // stores must reach the payload.
        if (exception.mechanism->handled) mechanism["handled"] = *exception.mechanism->handled;
        out["mechanism"] = std::move(mechanism);
    }
    return out;
}

nlohmann::json threadPayload(const Thread& thread) {
    nlohmann::json out = nlohmann::json::object();
    if (thread.threadId) out["id"] = *thread.threadId;
    if (thread.crashed) out["crashed"] = *thread.crashed;
    if (thread.current) out["current"] = *thread.current;
    if (thread.stacktrace) out["stacktrace"] = stackTracePayload(*thread.stacktrace);
    return out;
}

nlohmann::json imagePayload(const DebugImage& image) {
    nlohmann::json out{{"type", image.type}};
    putIfPresent(out, "debug_id", image.debugId);
    putIfPresent(out, "code_file", image.codeFile);
    putIfPresent(out, "image_addr", image.imageAddress);
    putIfPresent(out, "image_vmaddr", image.imageVmAddress);
    if (image.imageSize) out["image_size"] = *image.imageSize;
    return out;
}

// Starts from an explicit array so that an empty list is written as `[]`; a default JSON value
// would come out as `null`.
template <typename T, typename Write>
nlohmann::json listPayload(const std::vector<T>& list, Write write) {
    nlohmann::json out = nlohmann::json::array();
    for (const T& item : list) out.push_back(write(item));
    return out;
}

// Texts that are not valid UTF-8 (a file name, say) are written with the
// replacement character rather than failing the whole event.
std::string dump(const nlohmann::json& value) {
    // The indent of -1 keeps the text on one line, and line feeds inside strings are escaped, so
    // the LFs added by `envelope` are the only ones. The `false` leaves non-ASCII text as UTF-8
    // instead of escaping it.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view levelName(Level level) {
    switch (level) {
        case Level::debug: return "debug";
        case Level::info: return "info";
        case Level::warning: return "warning";
        case Level::error: return "error";
        case Level::fatal: return "fatal";
    }
    // Reached only by a value outside the listed levels.
    return "error";
}

nlohmann::json eventPayload(const Event& event) {
    nlohmann::json out{{"event_id", event.eventId},
                       {"level", std::string(levelName(event.level))},
                       {"platform", std::string(platform)}};
    if (event.timestamp) out["timestamp"] = secondsSince1970(*event.timestamp);
    putIfPresent(out, "release", event.releaseName);
    putIfPresent(out, "environment", event.environment);
    if (event.tags) out["tags"] = *event.tags;
    if (event.message) out["message"] = {{"formatted", event.message->formatted}};
    if (event.exceptions) out["exception"] = {{"values", listPayload(*event.exceptions, exceptionPayload)}};
    if (event.threads) out["threads"] = {{"values", listPayload(*event.threads, threadPayload)}};
    if (event.debugImages) out["debug_meta"] = {{"images", listPayload(*event.debugImages, imagePayload)}};
    return out;
}

QByteArray envelope(const Event& event) {
    const std::string payload = dump(eventPayload(event));
    const nlohmann::json header{{"event_id", event.eventId}};
    // The length counts bytes, not characters, and leaves out the closing LF: `{"a":"é"}` has 9
    // characters but a length of 10.
    const nlohmann::json item{{"type", "event"}, {"length", payload.size()}};
    QByteArray out = QByteArray::fromStdString(dump(header));
    out.append('\n');
    out.append(QByteArray::fromStdString(dump(item)));
    out.append('\n');
    out.append(QByteArray::fromStdString(payload));
    out.append('\n');
    return out;
}

// The size limit of half the counter's range leaves room for the output bound, which is larger
// than the input when data does not compress. Empty input is valid and gives a gzip stream with no
// content.
std::optional<QByteArray> gzip(const QByteArray& bytes) {
    // One call of deflate takes at most what its counters can hold.
    if (static_cast<std::uint64_t>(bytes.size()) > std::numeric_limits<uInt>::max() / 2) return std::nullopt;
    // The zeroed allocator fields make zlib use its default allocation functions.
    z_stream stream{};
    // Window bits 15 + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // The bound depends on the stream's parameters, so it is asked for after initialization. A
    // buffer of this size lets one call with `Z_FINISH` complete.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))), '\0');
    // zlib declares the input pointer without const by default, though deflate only reads through
    // it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    // Runs before the result is checked, so the stream's memory is released on failure too.
    deflateEnd(&stream);
    // Only `Z_STREAM_END` says that the trailer has been written; even `Z_OK` would mean an
    // incomplete stream here.
    if (result != Z_STREAM_END) return std::nullopt;
    out.truncate(written);
    return out;
}

}  // namespace tessaryn_diagnostics::client
