/*
 * Rebuilds an outgoing envelope from an allow-list. `project` unpacks and splits the body,
 * `eventPayload` checks each event and builds its replacement from an empty object, and the
 * helpers before them rebuild frames, exceptions and images. A key that no helper asks for
 * therefore cannot reach the output. The small readers answer null for a missing or wrongly typed
 * value and accept null themselves, so lookups nest and one test at the end of a path is enough.
 * No state is kept between calls, and the readers' pointers stay valid only while the parsed
 * document lives.
 */
#include "diagnostics/envelope/DiagnosticEnvelope.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "diagnostics/envelope/DiagnosticRules.h"
#include "diagnostics/envelope/diagnostics_inflate.h"

namespace tessaryn_diagnostics {

namespace {

using json = nlohmann::json;

// Counted in bytes, which equals characters for an accepted release because the allowed characters
// are all ASCII.
constexpr std::size_t releaseMaximumLength = 128;

// Parses without throwing; a value that does not parse is discarded.
json parseJSON(std::string_view bytes) {
    // A discarded value is not an object, so `member` answers null for it and the callers'
    // ordinary checks refuse it.
    return json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
}

// Takes null and non-objects so that calls can be nested without a test in between. The result
// points into `object`.
const json* member(const json* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

const std::string* text(const json* value) {
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

bool isObject(const json* value) {
    return value != nullptr && value->is_object();
}

// Answers the JSON value rather than its truth, so that a caller can tell a stored false from an
// absent value.
const json* boolean(const json* value) {
    return value != nullptr && value->is_boolean() ? value : nullptr;
}

// A list counts only when every entry is an object; anything else is empty.
std::span<const json> objectList(const json* value, std::size_t examined) {
    if (value == nullptr || !value->is_array()) return {};
    const auto& list = value->get_ref<const json::array_t&>();
    // The whole list is checked before it is cut to `examined`: with a limit of 128, a list of 200
    // entries whose entry 150 is a string gives nothing, not its first 128.
    for (const json& entry : list) {
        if (!entry.is_object()) return {};
    }
    return std::span<const json>(list).first(std::min(list.size(), examined));
}

bool isNonNegativeInteger(const json* value) {
    if (value == nullptr || !value->is_number_integer()) return false;
    // The parser stores non-negative integers as unsigned, and they may exceed the signed range,
    // so they are accepted before the signed read. A number written as 3.0 is floating point and
    // is refused above.
    return value->is_number_unsigned() || value->get<std::int64_t>() >= 0;
}

// An address that fails the check leaves its key out; the object around it is kept.
void copyAddress(const json& incoming, std::string_view key, json& out) {
    const std::string* address = text(member(&incoming, key));
    if (address != nullptr && rules::isAddress(*address)) out[std::string(key)] = *address;
}

json frame(const json& incoming) {
    json out = json::object();
    copyAddress(incoming, "instruction_addr", out);
    copyAddress(incoming, "image_addr", out);
    copyAddress(incoming, "symbol_addr", out);
    if (const json* inApp = boolean(member(&incoming, "in_app"))) out["in_app"] = *inApp;
    return out;
}

// A null `rebuiltFrames` means that no stack trace object came in and leaves the key out, while an
// empty array still writes a stack trace without frames. Type and value are built from fixed texts
// and the product name, so the incoming error text is dropped.
json exception(const json& incoming, const std::string& product, json rebuiltFrames) {
    json out = json::object();
    out["type"] = rules::errorType(product);
    out["value"] = std::string(rules::exceptionValue);
    if (!rebuiltFrames.is_null()) out["stacktrace"] = json::object({{"frames", std::move(rebuiltFrames)}});
    const json* mechanism = member(&incoming, "mechanism");
    if (const json* handled = boolean(member(mechanism, "handled"))) {
        out["mechanism"] = json::object({{"type", std::string(rules::mechanismType)}, {"handled", *handled}});
    }
    return out;
}

std::optional<json> image(const json& incoming, const std::set<std::string>& binaries) {
    const std::string* codeFile = text(member(&incoming, "code_file"));
    const std::string* debugId = text(member(&incoming, "debug_id"));
    if (codeFile == nullptr || !rules::namesOwnBinary(*codeFile, binaries)) return std::nullopt;
    if (debugId == nullptr || !rules::isUUID(*debugId)) return std::nullopt;
    json out = json::object();
    out["type"] = std::string(rules::debugImageType);
    out["debug_id"] = *debugId;
    // The folders are cut off because they can identify the user or the machine:
    // "/opt/app/morvane" goes out as "morvane".
    out["code_file"] = std::string(rules::lastPathComponent(*codeFile));
    copyAddress(incoming, "image_addr", out);
    copyAddress(incoming, "image_vmaddr", out);
    if (const json* size = member(&incoming, "image_size"); isNonNegativeInteger(size))
        out["image_size"] = *size;
    return out;
}

// Reads exactly `digits` decimal digits at `at`.
std::optional<int> number(std::string_view text, std::size_t at, std::size_t digits) {
    // This test comes before any character is read, so callers may pass a position beyond the end
    // of the text.
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from 1 March, which puts the leap day at the end of the year and lets one
    // formula give the start of each month.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives (-1 - 399) / 400 = -1, and year 399 of that era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the year becomes 1969, the era 4, the year of era 369 and the day of year
    // 306, so the day of era is 135080 and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The month must be 1 to 12, since it indexes the table; the caller tests that first in the same
// condition.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// An internet date-time, "YYYY-MM-DDTHH:MM:SS", optionally "." and one to
// nine digits, then "Z" or an offset "+HH:MM" / "-HH:MM"; nothing more.
std::optional<double> internetDateTime(std::string_view text) {
    const auto year = number(text, 0, 4);
    const auto month = number(text, 5, 2);
    const auto day = number(text, 8, 2);
    const auto hour = number(text, 11, 2);
    const auto minute = number(text, 14, 2);
    const auto second = number(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // All six numbers were read, so the text has at least 19 characters and these positions exist.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
    // A leap second, written as 60, is refused.
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

    std::size_t at = 19;
    std::string_view fraction;
    if (at < text.size() && text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        fraction = text.substr(start, at - start);
        // A point without digits, or with ten or more, refuses the whole text instead of being cut
        // short.
        if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    }

    std::int64_t offsetSeconds = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const auto offsetHour = number(text, at + 1, 2);
        const auto offsetMinute = number(text, at + 4, 2);
        // The colon is looked at only after both numbers were read, which proves that its position
        // lies inside the text.
        if (!offsetHour || !offsetMinute || text[at + 3] != ':') return std::nullopt;
        if (*offsetHour > 23 || *offsetMinute > 59) return std::nullopt;
        // Local time ahead of UTC has a positive offset, which is subtracted below: 12:00:00+02:00
        // becomes 10:00:00 UTC.
        offsetSeconds = (*offsetHour * 3600 + *offsetMinute * 60) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;

    const std::int64_t whole =
        daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
        *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    // After 1970, whole seconds and fraction are read as one decimal that is
    // rounded once (and never with the locale's decimal separator); before
    // it, the fraction counts forward from the whole second.
    const std::string decimal =
        std::to_string(whole < 0 ? 0 : whole) + "." + (fraction.empty() ? "0" : std::string(fraction));
    double seconds = 0;
    const auto [end, error] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), seconds);
    if (error != std::errc() || end != decimal.data() + decimal.size()) return std::nullopt;
    // For 1969-12-31T23:59:59.25Z, `whole` is -1 and `seconds` is 0.25, which gives -0.75.
    return whole < 0 ? static_cast<double>(whole) + seconds : seconds;
}

}  // namespace

// Text and number forms both end as one time value, so the age check and the written timestamp do
// not depend on the form received. Other JSON types give nothing.
std::optional<DiagnosticTime> DiagnosticEnvelope::eventDate(const nlohmann::json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number()) {
        const double seconds = value->get<double>();
        if (!std::isfinite(seconds)) return std::nullopt;
        return diagnosticTime(seconds);
    }
    if (const std::string* date = text(value)) {
        if (const auto seconds = internetDateTime(*date)) return diagnosticTime(*seconds);
    }
    return std::nullopt;
}

nlohmann::json DiagnosticEnvelope::frames(const nlohmann::json* value) {
    json out = json::array();
    // The limit counts frames examined, not frames kept, so later frames do not fill the places of
    // dropped ones.
    for (const json& incoming : objectList(value, rules::framesKept)) {
        json rebuilt = frame(incoming);
        if (!rebuilt.empty()) out.push_back(std::move(rebuilt));
    }
    return out;
}

std::string DiagnosticEnvelope::validRelease(const nlohmann::json* value, const std::string& fallback) {
    const std::string* release = text(value);
    if (release == nullptr || release->size() > releaseMaximumLength) return fallback;
    const std::size_t productStart = fallback.find_first_not_of('@');
    if (productStart == std::string::npos) return fallback;
    const std::size_t productEnd = fallback.find('@', productStart);
    const std::string prefix = fallback.substr(productStart, productEnd - productStart) + "@";
    if (!release->starts_with(prefix)) return fallback;
    for (const char c : *release) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             std::string_view("_.@+()-").find(c) != std::string_view::npos;
        if (!allowed) return fallback;
    }
    return *release;
}

// The refusals come first and the rebuild after them. From there on a bad optional value costs
// only its own key, or its own list entry, and no longer the event.
std::optional<nlohmann::json> DiagnosticEnvelope::eventPayload(
    const nlohmann::json* event, const std::string& epoch, DiagnosticTime since, const std::string& product,
    const std::string& release, const std::string& environment, const std::set<std::string>& binaries) {
    const std::string* epochTag = text(member(member(event, "tags"), rules::epochTagKey));
    if (epochTag == nullptr || *epochTag != epoch) return std::nullopt;

    const auto time = eventDate(member(event, "timestamp"));
    // The start is rounded down because an event's stamp may carry whole seconds only. With a
    // start of 100.7, a stamp of 100 passes and one of 99.9 is refused.
    if (!time || secondsSince1970(*time) < std::floor(secondsSince1970(since))) return std::nullopt;

    const std::string* level = text(member(event, "level"));
    if (level == nullptr || (*level != "error" && *level != "fatal" && *level != "warning"))
        return std::nullopt;

    // An absent type is accepted, but a type that is present must be one of the two texts, so a
    // JSON null is refused too.
    if (const json* type = member(event, "type")) {
        const std::string* typeText = text(type);
        if (typeText == nullptr || (*typeText != "error" && *typeText != "default")) return std::nullopt;
    }

    json out = json::object();
    out["environment"] = environment;
    out["level"] = *level;
    out["message"] = rules::message(product);
    out["platform"] = std::string(rules::platform);
    out["release"] = validRelease(member(event, "release"), release);
    out["timestamp"] = secondsSince1970(*time);

    // An unusable identifier is left out and the event is kept.
    if (const std::string* eventId = text(member(event, "event_id")); eventId && rules::isEventId(*eventId)) {
        out["event_id"] = *eventId;
    }

    const auto incomingExceptions =
        objectList(member(member(event, "exception"), "values"), rules::exceptionsKept);
    if (!incomingExceptions.empty()) {
        json values = json::array();
        for (const json& incoming : incomingExceptions) {
            const json* stacktrace = member(&incoming, "stacktrace");
            // The null `json()` tells `exception` that there was no stack trace object, as opposed
            // to one without usable frames.
            values.push_back(exception(incoming, product,
                                       isObject(stacktrace) ? frames(member(stacktrace, "frames")) : json()));
        }
        out["exception"] = json::object({{"values", std::move(values)}});
    }

    json threads = json::array();
    for (const json& incoming : objectList(member(member(event, "threads"), "values"), rules::threadsKept)) {
        const json* stacktrace = member(&incoming, "stacktrace");
        // A thread without a stack trace is skipped entirely, unlike an exception, which is kept
        // without one.
        if (!isObject(stacktrace)) continue;
        json thread = json::object();
        thread["stacktrace"] = json::object({{"frames", frames(member(stacktrace, "frames"))}});
        if (const json* id = member(&incoming, "id"); id && id->is_number_integer()) thread["id"] = *id;
        if (const json* crashed = boolean(member(&incoming, "crashed"))) thread["crashed"] = *crashed;
        if (const json* current = boolean(member(&incoming, "current"))) thread["current"] = *current;
        threads.push_back(std::move(thread));
    }
    if (!threads.empty()) out["threads"] = json::object({{"values", std::move(threads)}});

    json images = json::array();
    // The limit applies to the images looked at, before the program's own are picked out, so a
    // matching image beyond it is not found.
    for (const json& incoming :
         objectList(member(member(event, "debug_meta"), "images"), rules::imagesExamined)) {
        if (auto rebuilt = image(incoming, binaries)) images.push_back(std::move(*rebuilt));
    }
    if (!images.empty()) out["debug_meta"] = json::object({{"images", std::move(images)}});

    return out;
}

std::optional<QByteArray> DiagnosticEnvelope::project(const QByteArray& body, bool compressed,
                                                      const std::string& epoch, DiagnosticTime since,
                                                      const std::string& product, const std::string& release,
                                                      const std::string& environment,
                                                      const std::set<std::string>& binaries) {
    if (static_cast<std::size_t>(body.size()) > maximumBytes) return std::nullopt;

    // Declared outside the branch because `data` points into it for the rest of the method.
    QByteArray inflated;
    std::string_view data(body.constData(), static_cast<std::size_t>(body.size()));
    if (compressed) {
        // The buffer has the full permitted size from the start, and its capacity is passed along
        // as the limit for the inflated data.
        inflated = QByteArray(static_cast<qsizetype>(maximumBytes), '\0');
        const std::size_t length = diagnostics_inflate(
            body.constData(), static_cast<std::size_t>(body.size()), inflated.data(), maximumBytes);
        if (length < 1) return std::nullopt;
        data = std::string_view(inflated.constData(), length);
    }

    const std::size_t headerEnd = data.find('\n');
    if (headerEnd == std::string_view::npos) return std::nullopt;
    const json header = parseJSON(data.substr(0, headerEnd));
    const std::string* envelopeEventId = text(member(&header, "event_id"));
    // The envelope's own identifier is required, since it becomes the first output line; the
    // event's identifier may be missing.
    if (envelopeEventId == nullptr || !rules::isEventId(*envelopeEventId)) return std::nullopt;

    std::vector<json> payloads;
    std::size_t position = headerEnd + 1;
    while (position < data.size()) {
        const std::size_t itemHeaderEnd = data.find('\n', position);
        if (itemHeaderEnd == std::string_view::npos) return std::nullopt;
        const json itemHeader = parseJSON(data.substr(position, itemHeaderEnd - position));
        const json* length = member(&itemHeader, "length");
        // A payload is delimited by its stated byte count and not by a line end, so it may contain
        // line feeds, and an item without a length refuses the envelope.
        if (!isNonNegativeInteger(length)) return std::nullopt;
        const std::size_t payloadStart = itemHeaderEnd + 1;
        const std::uint64_t payloadLength = length->get<std::uint64_t>();
        // Compared by subtraction because adding a huge length to `payloadStart` could wrap
        // around. The difference cannot go below zero, as `payloadStart` is at most one past the
        // last line feed found.
        if (payloadLength > data.size() - payloadStart) return std::nullopt;
        const std::size_t payloadEnd = payloadStart + static_cast<std::size_t>(payloadLength);

        // Items of other types are stepped over without parsing their payload, and an event that
        // does not parse or is refused is likewise left out without refusing the envelope.
        if (const std::string* type = text(member(&itemHeader, "type")); type && *type == "event") {
            const json event = parseJSON(data.substr(payloadStart, payloadEnd - payloadStart));
            if (event.is_object()) {
                if (auto payload =
                        eventPayload(&event, epoch, since, product, release, environment, binaries)) {
                    payloads.push_back(std::move(*payload));
                }
            }
        }

        position = payloadEnd;
        // The last payload may end the data without a line feed; between items one is required.
        if (position != data.size()) {
            if (data[position] != '\n') return std::nullopt;
            ++position;
        }
    }
    // Counts accepted events only: one accepted beside one refused passes, while two accepted, or
    // none, refuse the whole body.
    if (payloads.size() != 1) return std::nullopt;

    std::string line1;
    std::string line2;
    std::string line3;
    try {
        line1 = json::object({{"event_id", *envelopeEventId}}).dump();
        // The event is written before the item header because that header states the event's
        // length in bytes, without the line feed that follows it.
        line3 = payloads.front().dump();
        line2 = json::object({{"type", "event"}, {"length", line3.size()}}).dump();
    } catch (const json::exception&) {
        // A text the writer cannot write (not UTF-8) refuses the envelope.
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(static_cast<qsizetype>(line1.size() + line2.size() + line3.size() + 3));
    for (const std::string* line : {&line1, &line2, &line3}) {
        out.append(line->data(), static_cast<qsizetype>(line->size()));
        out.append('\n');
    }
    return out;
}

}  // namespace tessaryn_diagnostics
