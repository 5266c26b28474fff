// The envelope rewrite: what a request body of the crash client becomes
// before it may leave the machine.
#include "diagnostics/envelope/DiagnosticEnvelope.h"

#include <gtest/gtest.h>

#include <QByteArrayList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiagnosticsTestSupport.h"

namespace tessaryn_diagnostics {
namespace {

using nlohmann::json;
using namespace tessaryn_diagnostics::testing;

// Checks what DiagnosticEnvelope::project lets through, what it rewrites and what it refuses. A
// typical test copies acceptableEvent, changes one part, wraps it in an envelope and hands it to
// the local project helper, which adds the fixed epoch, start time and configuration;
// rewrittenEvent then picks the event out of the lines that come back. Because the unchanged event
// is accepted, a refusal can be put down to the change. An empty optional means that the whole
// body is refused, whereas several tests show members being dropped or replaced inside an event
// that still goes out.
json frames(std::size_t count) {
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back({{"instruction_addr", "0x1a2b"}});
    return list;
}

// The base image record that the image tests override member by member. Its code file is a full
// path, of which just the last part, Morvane, may appear in the rewrite. The addresses are text
// and the size is a number, and the rewrite checks these types.
json ownImage() {
    return {{"type", "elf"},          {"code_file", "/opt/morvane/bin/Morvane"},
            {"debug_id", ownDebugId}, {"image_addr", "0x5600"},
            {"image_vmaddr", "0x0"},  {"image_size", 4096}};
}

// An event the rewrite accepts, with one member of every kind it rebuilds.
json acceptableEvent() {
    // The consent_epoch tag and the timestamp are what tie the event to the current epoch; without
    // either one the event is refused. Platform, environment, exception type and value, and
    // mechanism type differ from what the rewrite puts in their place, so a value copied by
    // mistake would show up in the comparisons.
    return {
        {"event_id", "a1b2c3d4e5f60718293a4b5c6d7e8f90"},
        {"timestamp", afterSince},
        {"level", "error"},
        {"platform", "other"},
        {"release", "morvane@1.0.0+1"},
        {"environment", "somewhere"},
        {"tags", {{"consent_epoch", epoch}}},
        {"exception",
         {{"values", json::array({{{"type", "std::runtime_error"},
                                   {"value", "boom"},
                                   {"stacktrace", {{"frames", frames(1)}}},
                                   {"mechanism", {{"type", "signalhandler"}, {"handled", false}}}}})}}},
        {"threads",
         {{"values", json::array({{{"id", 7},
                                   {"crashed", true},
                                   {"current", true},
                                   {"stacktrace", {{"frames", frames(1)}}}}})}}},
        {"debug_meta", {{"images", json::array({ownImage()})}}},
    };
}

// Tests vary just the body and the compressed flag; epoch, start and configuration stay fixed. An
// expected release, environment or binary name therefore has to agree with configuration() in the
// test support.
std::optional<QByteArray> project(const QByteArray& body, bool compressed = false) {
    const DiagnosticConfiguration c = configuration();
    return DiagnosticEnvelope::project(body, compressed, epoch, since, c.product, c.release, c.environment,
                                       c.binaries);
}

// The event line of the rewrite of an envelope holding only `event`.
std::optional<json> rewrittenEvent(const json& event) {
    // A rewrite is three lines that each end in LF, so split gives four pieces, the last one
    // empty, and the event is piece 2. Any other number of pieces yields nullopt just as a refusal
    // does, so a test that expects a value here also checks the framing.
    const auto out = project(envelope({eventItem(event)}));
    if (!out) return std::nullopt;
    const QList<QByteArray> lines = out->split('\n');
    if (lines.size() != 4) return std::nullopt;
    return json::parse(lines[2].toStdString());
}

// Walks arrays and objects recursively and reports whether the keys of each object strictly
// ascend. It needs ordered_json, which keeps the order of the text; plain json sorts its keys
// while parsing, and the check could then never fail.
bool keysSortedEverywhere(const nlohmann::ordered_json& value) {
    if (value.is_array()) {
        for (const auto& entry : value) {
            if (!keysSortedEverywhere(entry)) return false;
        }
    }
    // Arrays whose entries have passed end here as well, as do plain values, which have no keys to
    // compare.
    if (!value.is_object()) return true;
    std::string previous;
    for (const auto& [key, member] : value.items()) {
        // The first key has no predecessor, so an empty previous skips the comparison. After that
        // debug_meta followed by environment passes, while the reverse order fails.
        if (!previous.empty() && key <= previous) return false;
        if (!keysSortedEverywhere(member)) return false;
        previous = key;
    }
    return true;
}

TEST(DiagnosticEnvelopeTest, AnEventAndAnAttachmentBecomeExactlyThreeLinesOfTheEventAlone) {
    const auto out = project(envelope({eventItem(acceptableEvent()), attachmentItem("secret log text")}));
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->endsWith('\n'));
    const QList<QByteArray> lines = out->split('\n');
    ASSERT_EQ(lines.size(), 4);

    // This is the identifier of the envelope header, which is separate from the event_id inside
    // the event, and its mixed case is kept.
    EXPECT_EQ(lines[0], R"({"event_id":"0123456789abcdef0123456789ABCDEF"})");
    // The length counts the bytes of the event line without its LF. A receiver steps over the
    // payload by this number, so it must describe the rewritten event and not the one that came
    // in.
    EXPECT_EQ(lines[1], R"({"length":)" + QByteArray::number(lines[2].size()) + R"(,"type":"event"})");

    const auto ordered = nlohmann::ordered_json::parse(lines[2].toStdString());
    std::vector<std::string> keys;
    for (const auto& [key, value] : ordered.items()) keys.push_back(key);
    // The tags are gone although the event needed them to be accepted, and message is present
    // although acceptableEvent has none: the rewrite reads the former and supplies the latter.
    EXPECT_EQ(keys, (std::vector<std::string>{"debug_meta", "environment", "event_id", "exception", "level",
                                              "message", "platform", "release", "threads", "timestamp"}));
    EXPECT_TRUE(keysSortedEverywhere(ordered));

    const json event = json::parse(lines[2].toStdString());
    EXPECT_EQ(event["message"], "Morvane application error (private details omitted)");
    EXPECT_EQ(event["platform"], "native");
    EXPECT_EQ(event["environment"], "production");
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["release"], "morvane@1.0.0+1");
    EXPECT_EQ(event["event_id"], "a1b2c3d4e5f60718293a4b5c6d7e8f90");
    EXPECT_EQ(event["timestamp"], afterSince);
    // The type, value and mechanism type become fixed texts, so std::runtime_error, boom and
    // signalhandler are lost. The frame address and the handled flag are carried over.
    EXPECT_EQ(event["exception"], json::parse(R"({"values":[{"type":"MorvaneError",
        "value":"Private details omitted","stacktrace":{"frames":[{"instruction_addr":"0x1a2b"}]},
        "mechanism":{"type":"generic","handled":false}}]})"));
    EXPECT_EQ(event["threads"], json::parse(R"({"values":[{"id":7,"crashed":true,"current":true,
        "stacktrace":{"frames":[{"instruction_addr":"0x1a2b"}]}}]})"));
    json image = ownImage();
    image["code_file"] = "Morvane";
    // Apart from the path cut down to the file name, the image leaves unchanged.
    EXPECT_EQ(event["debug_meta"], (json{{"images", json::array({image})}}));
    EXPECT_FALSE(out->contains("secret log text"));
    EXPECT_FALSE(out->contains("attachment"));
}

TEST(DiagnosticEnvelopeTest, ExactlyOneAcceptableEventItemIsRewritten) {
    // The refused event and the other event carry different identifiers, so the event_id in the
    // output tells which of the two was rewritten.
    json refused = acceptableEvent();
    refused["level"] = "info";
    refused["event_id"] = "ffffffffffffffffffffffffffffffff";
    json other = acceptableEvent();
    other["event_id"] = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";
    struct Case {
        const char* name;
        std::vector<EnvelopeItem> items;
        std::optional<std::string> eventId;
    };
    // Two acceptable events give nothing at all, rather than the first of them, while refused
    // events do not count, whether they stand before or after the good one. The item that is no
    // JSON declares length 3 for its three braces, so the framing still holds and the next item
    // can be reached.
    const std::vector<Case> cases = {
        {"only the header line", {}, std::nullopt},
        {"only an attachment", {attachmentItem("bytes")}, std::nullopt},
        {"two acceptable events", {eventItem(acceptableEvent()), eventItem(other)}, std::nullopt},
        {"a refused and an acceptable event", {eventItem(refused), eventItem(other)}, other["event_id"]},
        {"an acceptable and a refused event", {eventItem(other), eventItem(refused)}, other["event_id"]},
        {"an event item that is no JSON",
         {{{{"type", "event"}, {"length", 3}}, "{{{"}, eventItem(other)},
         other["event_id"]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = project(envelope(c.items));
        ASSERT_EQ(out.has_value(), c.eventId.has_value());
        // Nothing came out, as the assertion above has just confirmed, so there is no event line
        // to read.
        if (!out) continue;
        EXPECT_EQ(json::parse(out->split('\n')[2].toStdString())["event_id"], *c.eventId);
    }
}

TEST(DiagnosticEnvelopeTest, NothingPlantedInAnEventLeavesTheMachine) {
    json event = acceptableEvent();
    event["user"] = {{"email", "PLANTED-user@example.com"}, {"ip_address", "PLANTED-ip"}};
    event["breadcrumbs"] = {{"values", json::array({{{"message", "PLANTED-breadcrumb"}}})}};
    event["contexts"] = {{"os", {{"name", "PLANTED-context"}}}};
    event["request"] = {{"url", "https://PLANTED-request/"}};
    event["extra"] = {{"note", "PLANTED-extra"}};
    event["message"] = "PLANTED-message";
    event["server_name"] = "PLANTED-host";
    event["fingerprint"] = json::array({"PLANTED-fingerprint"});
    event["tags"]["user_tag"] = "PLANTED-tag";
    // A frame with one permitted member among private ones. The same stack is planted in the
    // exception and in the thread, so both places where frames are rebuilt are covered.
    const json plantedFrame = {{"instruction_addr", "0x10"},
                               {"function", "PLANTED-function"},
                               {"filename", "PLANTED-file.cpp"},
                               {"abs_path", "/home/PLANTED/file.cpp"},
                               {"lineno", 42},
                               {"package", "PLANTED-package"},
                               {"vars", {{"secret", "PLANTED-var"}}},
                               {"context_line", "PLANTED-line"}};
    const json plantedStack = {{"frames", json::array({plantedFrame})},
                               {"registers", {{"rip", "PLANTED-reg"}}}};
    event["exception"]["values"][0]["value"] = "PLANTED-value";
    event["exception"]["values"][0]["type"] = "PLANTED-type";
    event["exception"]["values"][0]["module"] = "PLANTED-module";
    event["exception"]["values"][0]["stacktrace"] = plantedStack;
    event["exception"]["values"][0]["mechanism"]["description"] = "PLANTED-mechanism";
    event["threads"]["values"][0]["name"] = "PLANTED-thread";
    event["threads"]["values"][0]["stacktrace"] = plantedStack;
    event["debug_meta"]["images"][0]["code_id"] = "PLANTED-code-id";
    event["debug_meta"]["images"][0]["debug_file"] = "/home/PLANTED/Morvane.debug";

    const auto out = project(envelope({eventItem(event)}));
    ASSERT_TRUE(out);
    // Searching the raw output finds a planted text at any depth, in a key or in a value, without
    // knowing where it might have been copied to.
    EXPECT_FALSE(out->contains("PLANTED")) << out->toStdString();
    // A member could survive with its value removed, which the search for planted texts would
    // miss, so the keys are looked for too. The quotes keep a key from matching inside a longer
    // word.
    for (const char* key :
         {"\"user\"", "\"breadcrumbs\"", "\"contexts\"", "\"request\"", "\"extra\"", "\"name\"",
          "\"function\"", "\"filename\"", "\"registers\"", "\"user_tag\"", "\"tags\"", "\"sdk\""}) {
        EXPECT_FALSE(out->contains(key)) << key;
    }
    // The frame itself must still be there with its address; otherwise a rewrite that dropped
    // whole stacks would pass the checks above.
    EXPECT_TRUE(out->contains(R"("frames":[{"instruction_addr":"0x10"}])"));
}

// An envelope of one acceptable event padded by an attachment to exactly
// `size` bytes.
QByteArray paddedEnvelope(std::size_t size) {
    // The size must be larger than the event envelope plus the attachment header, because the
    // subtraction below is unsigned and would wrap around.
    QByteArray out = envelope({eventItem(acceptableEvent())});
    const auto header = [](std::size_t length) {
        return QByteArray::fromStdString(json{{"type", "attachment"}, {"length", length}}.dump()) + '\n';
    };
    // The header contains the length as digits, so its own size depends on the result. Measuring
    // header(size) instead works as long as size and length have the same number of digits:
    // 2097152 and 2096500, for instance, both have seven. The payload ends the data without an LF,
    // so event envelope, header and length add up to exactly size.
    const std::size_t length =
        size - static_cast<std::size_t>(out.size()) - static_cast<std::size_t>(header(size).size());
    out.append(header(length));
    out.append(QByteArray(static_cast<qsizetype>(length), 'a'));
    return out;
}

TEST(DiagnosticEnvelopeTest, BodiesAreLookedAtUpToTwoMebibytesCompressedOrNot) {
    const QByteArray plain = envelope({eventItem(acceptableEvent()), attachmentItem("log")});
    const auto expected = project(plain);
    ASSERT_TRUE(expected);
    // The one compressed flag covers both the gzip and the zlib format, and either gives the same
    // bytes as the plain body.
    EXPECT_EQ(project(compress(plain, /*gzip=*/true), true), expected);
    EXPECT_EQ(project(compress(plain, /*gzip=*/false), true), expected);
    // The stream must be the whole body. One byte after it, plain bytes declared as compressed,
    // and a stream whose end is cut off are each refused. The last four bytes of gzip are part of
    // its trailer, so the third case fails even though the packed data itself is complete.
    EXPECT_EQ(project(compress(plain, true) + 'x', true), std::nullopt);
    EXPECT_EQ(project(plain, /*compressed=*/true), std::nullopt);
    EXPECT_EQ(project(compress(plain, true).chopped(4), true), std::nullopt);

    const QByteArray largest = paddedEnvelope(DiagnosticEnvelope::maximumBytes);
    const QByteArray tooLarge = paddedEnvelope(DiagnosticEnvelope::maximumBytes + 1);
    // These assertions guard the digit assumption in paddedEnvelope; a body that was one byte off
    // would test the wrong side of the limit.
    ASSERT_EQ(static_cast<std::size_t>(largest.size()), DiagnosticEnvelope::maximumBytes);
    ASSERT_EQ(static_cast<std::size_t>(tooLarge.size()), DiagnosticEnvelope::maximumBytes + 1);
    EXPECT_TRUE(project(largest));
    EXPECT_EQ(project(tooLarge), std::nullopt);
    // The limit applies to the unpacked size as well. The padding is one repeated letter and packs
    // to a small fraction of the limit, yet one unpacked byte too many is refused.
    EXPECT_TRUE(project(compress(largest, true), true));
    EXPECT_EQ(project(compress(tooLarge, true), true), std::nullopt);
}

TEST(DiagnosticEnvelopeTest, TheEnvelopeFramingIsStrict) {
    const QByteArray event = QByteArray::fromStdString(acceptableEvent().dump());
    // The length covers the payload alone, without the LF that may follow it.
    const QByteArray eventHeader = R"({"type":"event","length":)" + QByteArray::number(event.size()) + "}";
    const QByteArray start = R"({"event_id":"0123456789abcdef0123456789abcdef"})"
                             "\n";
    struct Case {
        const char* name;
        QByteArray body;
        bool accepted;
    };
    // A framing fault refuses the whole body, even when the event in it is good. An LF after the
    // last payload is optional, but no other byte may follow. In the line break case the \n is a
    // JSON escape inside a raw string: the header parses, and the identifier has 31 digits plus a
    // newline, 32 characters, so counting characters would not be enough. An item without a type
    // is stepped over by its length.
    const std::vector<Case> cases = {
        {"an LF after the last payload", start + eventHeader + "\n" + event + "\n", true},
        {"the last payload ends the data", start + eventHeader + "\n" + event, true},
        {"a payload followed by another byte", start + eventHeader + "\n" + event + "x", false},
        {"a header line without LF", R"({"event_id":"0123456789abcdef0123456789abcdef"})", false},
        {"an envelope header that is not an object", "[1]\n" + eventHeader + "\n" + event, false},
        {"an event identifier of 31 digits",
         R"({"event_id":"0123456789abcdef0123456789abcde"})"
         "\n" +
             eventHeader + "\n" + event,
         false},
        {"an event identifier with a line break",
         R"({"event_id":"0123456789abcdef0123456789abcde\n"})"
         "\n" +
             eventHeader + "\n" + event,
         false},
        {"an item header without LF", start + eventHeader, false},
        {"an item header without length",
         start +
             R"({"type":"event"})"
             "\n" +
             event,
         false},
        {"a negative length",
         start +
             R"({"type":"event","length":-1})"
             "\n" +
             event,
         false},
        {"a length that is no integer",
         start +
             R"({"type":"event","length":2.5})"
             "\n" +
             event,
         false},
        {"a length beyond the data",
         start + R"({"type":"event","length":)" + QByteArray::number(event.size() + 1) + "}\n" + event,
         false},
        {"an item of no type before the event",
         start +
             R"({"length":2})"
             "\n{}\n" +
             eventHeader + "\n" + event,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(project(c.body).has_value(), c.accepted);
    }
}

TEST(DiagnosticEnvelopeTest, EventsOutsideTheEpochOrOfTheWrongKindAreRefused) {
    using Change = std::function<void(json&)>;
    struct Case {
        const char* name;
        Change change;
        bool accepted;
    };
    // Both helpers return a closure that captures by value, since it runs long after the helper's
    // parameters are gone. The key is kept as a pointer, which is fine for the string literals
    // used here.
    const auto set = [](const char* key, json value) { return [=](json& e) { e[key] = value; }; };
    const auto erase = [](const char* key) { return [=](json& e) { e.erase(key); }; };
    // Times are compared by whole seconds. The start lies at 1765828800.5, so 1765828800.1 passes
    // although it is earlier, and 1765828799.9 does not. In text, 21:00:00+01:00 is the same
    // second as 20:00:00Z, and 19:59:59.999Z is not rounded up into it. 29 February 2026 comes
    // after the start, so it is refused for being no real day. A missing type is fine but a null
    // one is not, and the epoch tag must match in letter case.
    const std::vector<Case> cases = {
        {"the acceptable event", [](json&) {}, true},
        {"level info", set("level", "info"), false},
        {"level debug", set("level", "debug"), false},
        {"level warning", set("level", "warning"), true},
        {"level fatal", set("level", "fatal"), true},
        {"no level", erase("level"), false},
        {"type transaction", set("type", "transaction"), false},
        {"type error", set("type", "error"), true},
        {"type default", set("type", "default"), true},
        {"a type that is no text", set("type", nullptr), false},
        {"no tags", erase("tags"), false},
        {"another epoch's tag", set("tags", {{"consent_epoch", "2C1A4F62-0E1B-4D5A-9C3E-7B8D6F5A4E3D"}}),
         false},
        {"the epoch tag in lower case",
         set("tags", {{"consent_epoch", "6f9619ff-8b86-4011-b42d-00c04fc964ff"}}), false},
        {"no timestamp", erase("timestamp"), false},
        {"0.4 s before the start, in its second", set("timestamp", 1'765'828'800.1), true},
        {"in the second before the start", set("timestamp", 1'765'828'799.9), false},
        {"a time in text, in the start's second", set("timestamp", "2025-12-15T20:00:00Z"), true},
        {"a time in text with a fraction", set("timestamp", "2025-12-15T20:00:00.125Z"), true},
        {"a time in text with an offset", set("timestamp", "2025-12-15T21:00:00+01:00"), true},
        {"a time in text in the second before", set("timestamp", "2025-12-15T19:59:59.999Z"), false},
        {"a time in text without zone", set("timestamp", "2025-12-15T20:00:00"), false},
        {"a time in text with a space", set("timestamp", "2025-12-15 20:00:00Z"), false},
        {"a time in text on no day", set("timestamp", "2026-02-29T20:00:00Z"), false},
        {"a time in text with a trailing space", set("timestamp", "2025-12-15T20:00:00Z "), false},
        {"a time in text with an empty fraction", set("timestamp", "2025-12-15T20:00:00.Z"), false},
        {"a timestamp that is neither", set("timestamp", true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh event, so changes do not add up.
        json event = acceptableEvent();
        c.change(event);
        EXPECT_EQ(rewrittenEvent(event).has_value(), c.accepted);
    }
}

TEST(DiagnosticEnvelopeTest, ATimeInTextLeavesAsSecondsSince1970) {
    json event = acceptableEvent();
    // 21:01:00.25 at one hour ahead is 20:01:00.25 UTC, or 1765828860.25 seconds. The quarter
    // second has an exact binary form, so the comparison below needs no tolerance.
    event["timestamp"] = "2025-12-15T21:01:00.25+01:00";
    const auto out = rewrittenEvent(event);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["timestamp"], afterSince);
}

TEST(DiagnosticEnvelopeTest, ListsFramesAndImagesAreCutAndFiltered) {
    json event = acceptableEvent();
    // The exception and the thread are copied out before their lists are emptied below; references
    // would be left pointing at nothing.
    json exception = event["exception"]["values"][0];
    exception["stacktrace"]["frames"] = frames(200);
    json thread = event["threads"]["values"][0];
    thread["stacktrace"]["frames"] = frames(200);
    event["exception"]["values"] = json::array();
    event["threads"]["values"] = json::array();
    for (int i = 0; i < 10; ++i) event["exception"]["values"].push_back(exception);
    for (int i = 0; i < 40; ++i) event["threads"]["values"].push_back(thread);

    const auto out = rewrittenEvent(event);
    ASSERT_TRUE(out);
    // Ten exceptions are cut to 8, forty threads to 32 and 200 frames to 128; going over a limit
    // shortens the list and does not refuse the event. The sizes are asserted first because the
    // checks below index the last entries, and reading past the end of a const json array is
    // undefined.
    ASSERT_EQ((*out)["exception"]["values"].size(), 8u);
    ASSERT_EQ((*out)["threads"]["values"].size(), 32u);
    EXPECT_EQ((*out)["exception"]["values"][7]["stacktrace"]["frames"].size(), 128u);
    EXPECT_EQ((*out)["threads"]["values"][31]["stacktrace"]["frames"].size(), 128u);
}

TEST(DiagnosticEnvelopeTest, FramesKeepOnlyAddressesAndTheInAppFlag) {
    struct Case {
        const char* name;
        json frame;
        std::optional<json> rebuilt;
    };
    // Sixteen hexadecimal digits fill 64 bits, so seventeen is the first length that is too long.
    const std::string seventeen = "0x" + std::string(17, 'a');
    // An address is text made of a lower-case 0x and one to sixteen hexadecimal digits of either
    // case. A member that fails is dropped by itself: main disappears as symbol address while the
    // instruction address next to it stays. A frame with nothing left is dropped, but the in-app
    // flag alone is enough to keep one.
    const std::vector<Case> cases = {
        {"an instruction address", {{"instruction_addr", "0x1a2b"}}, json{{"instruction_addr", "0x1a2b"}}},
        {"all three and in-app",
         {{"instruction_addr", "0xFFFFFFFFFFFFFFFF"},
          {"image_addr", "0x0"},
          {"symbol_addr", "0xAbC"},
          {"in_app", true}},
         json{{"instruction_addr", "0xFFFFFFFFFFFFFFFF"},
              {"image_addr", "0x0"},
              {"symbol_addr", "0xAbC"},
              {"in_app", true}}},
        {"a function name as symbol address",
         {{"instruction_addr", "0x10"}, {"symbol_addr", "main"}},
         json{{"instruction_addr", "0x10"}}},
        {"seventeen digits", {{"instruction_addr", seventeen}}, std::nullopt},
        {"no digits", {{"instruction_addr", "0x"}}, std::nullopt},
        {"an upper-case prefix", {{"instruction_addr", "0X10"}}, std::nullopt},
        {"an address as a number", {{"instruction_addr", 16}}, std::nullopt},
        {"an in-app flag that is no boolean", {{"in_app", 1}}, std::nullopt},
        {"only the in-app flag", {{"in_app", false}}, json{{"in_app", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json event = acceptableEvent();
        event["exception"]["values"][0]["stacktrace"]["frames"] = json::array({c.frame});
        const auto out = rewrittenEvent(event);
        ASSERT_TRUE(out);
        const json& rebuilt = (*out)["exception"]["values"][0]["stacktrace"]["frames"];
        // When the single frame is dropped, the stack trace stays with an empty frame list.
        EXPECT_EQ(rebuilt, c.rebuilt ? json::array({*c.rebuilt}) : json::array());
    }
}

TEST(DiagnosticEnvelopeTest, OnlyImagesOfOwnBinariesWithAUUIDLeave) {
    // Merges the changes over the base image, so a case names just what differs. A nullptr sets
    // the member to null and does not remove it.
    const auto image = [](json changes) {
        json out = ownImage();
        out.update(changes);
        return out;
    };
    struct Case {
        const char* name;
        json image;
        std::optional<std::string> codeFile;
    };
    // Ownership is decided by the part after the last slash, so /opt/Morvane/libc.so.6 counts as
    // libc.so.6 and is dropped. The debug identifier must have the hyphenated UUID form in either
    // case; the same 32 digits without hyphens do not pass, nor does a build id of 40 digits.
    const std::vector<Case> cases = {
        {"the executable by full path", ownImage(), "Morvane"},
        {"another own binary", image({{"code_file", "/usr/libexec/morvane/morvane-metadata"}}),
         "morvane-metadata"},
        {"a bare file name", image({{"code_file", "Morvane"}}), "Morvane"},
        {"a system library", image({{"code_file", "/usr/lib/x86_64-linux-gnu/libc.so.6"}}), std::nullopt},
        {"an own name as a folder", image({{"code_file", "/opt/Morvane/libc.so.6"}}), std::nullopt},
        {"no code file", image({{"code_file", nullptr}}), std::nullopt},
        {"a lower-case debug identifier", image({{"debug_id", "9b2c4e1a-77d0-4f5b-a8c3-2e6d1f0b9a47"}}),
         "Morvane"},
        {"a debug identifier that is no UUID", image({{"debug_id", "9b2c4e1a77d04f5ba8c32e6d1f0b9a47"}}),
         std::nullopt},
        {"a build id in place of a UUID", image({{"debug_id", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4"}}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json event = acceptableEvent();
        event["debug_meta"]["images"] = json::array({c.image});
        const auto out = rewrittenEvent(event);
        ASSERT_TRUE(out);
        // With its one image dropped, the whole debug_meta member goes, not just the list entry.
        // The loop must stop here in that case, because looking up a missing key in a const json
        // is undefined.
        ASSERT_EQ(out->contains("debug_meta"), c.codeFile.has_value());
        if (!c.codeFile) continue;
        const json& rebuilt = (*out)["debug_meta"]["images"][0];
        EXPECT_EQ(rebuilt["code_file"], *c.codeFile);
        EXPECT_EQ(rebuilt["type"], "elf");
        EXPECT_EQ(rebuilt["debug_id"], c.image["debug_id"]);
    }

    json event = acceptableEvent();
    // Unlike the file name and the debug identifier, the addresses and the size are optional: a
    // text that is no address, an address given as a number and a negative size are left out, and
    // the image still leaves.
    event["debug_meta"]["images"][0].update(
        {{"image_addr", "main"}, {"image_vmaddr", 0}, {"image_size", -1}});
    const auto out = rewrittenEvent(event);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["debug_meta"]["images"][0],
              (json{{"type", "elf"}, {"code_file", "Morvane"}, {"debug_id", ownDebugId}}));
}

TEST(DiagnosticEnvelopeTest, MembersOfTheWrongShapeAreLeftOut) {
    struct Case {
        const char* name;
        const char* key;
        json value;
        const char* absent;
    };
    // Each fault removes the top-level member it sits in and leaves the event acceptable. A list
    // whose entries are all unusable is treated like an empty one, so one thread without a stack
    // trace removes threads altogether.
    const std::vector<Case> cases = {
        {"an exception list holding a text", "exception", {{"values", json::array({"boom"})}}, "exception"},
        {"an empty exception list", "exception", {{"values", json::array()}}, "exception"},
        {"threads without stack traces", "threads", {{"values", json::array({{{"id", 1}}})}}, "threads"},
        {"an image list that is an object", "debug_meta", {{"images", ownImage()}}, "debug_meta"},
        {"an event identifier of the wrong form", "event_id", "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90",
         "event_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json event = acceptableEvent();
        event[c.key] = c.value;
        const auto out = rewrittenEvent(event);
        ASSERT_TRUE(out);
        EXPECT_FALSE(out->contains(c.absent));
    }

    json event = acceptableEvent();
    // An exception is still reported without a stack trace and a mechanism, with its fixed type
    // and value, whereas a thread needs its stack trace. The thread keeps that and loses an id
    // given as text, a flag given as a number and a null flag.
    event["exception"]["values"][0].erase("stacktrace");
    event["exception"]["values"][0].erase("mechanism");
    event["threads"]["values"][0].update({{"id", "7"}, {"crashed", 1}, {"current", nullptr}});
    const auto out = rewrittenEvent(event);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["exception"]["values"][0],
              (json{{"type", "MorvaneError"}, {"value", "Private details omitted"}}));
    EXPECT_EQ((*out)["threads"]["values"][0], (json{{"stacktrace", {{"frames", frames(1)}}}}));
}

TEST(DiagnosticEnvelopeTest, AReleaseIsKeptOnlyUnderTheConfiguredProduct) {
    const std::string configured = "morvane@1.0.0+1";
    struct Case {
        const char* name;
        json value;
        std::string release;
    };
    // The prefix morvane@ has 8 characters, so 120 more make 128, the longest release that is
    // kept; the case with one more digit falls back.
    const std::string longest = "morvane@" + std::string(120, '1');
    // The product is compared together with its @, so neither morvane alone nor morvanex@1
    // matches. A release that fails is replaced by the configured one as a whole and is never
    // trimmed or repaired.
    const std::vector<Case> cases = {
        {"another version", "morvane@2.0.0+7", "morvane@2.0.0+7"},
        {"all the allowed characters", "morvane@A-z_0.9(b)+@", "morvane@A-z_0.9(b)+@"},
        {"128 characters", longest, longest},
        {"129 characters", longest + "1", configured},
        {"another product", "other@1", configured},
        {"the product without @", "morvane", configured},
        {"a longer product name", "morvanex@1", configured},
        {"a space", "morvane@2.0.0 +7", configured},
        {"a letter beyond ASCII", "morvane@2.0.0+\u00e9", configured},
        {"a number", 2, configured},
        {"nothing", nullptr, configured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiagnosticEnvelope::validRelease(&c.value, configured), c.release);
    }
    // A null pointer stands for an event without a release, as distinct from the JSON null in the
    // table; both give the configured release.
    EXPECT_EQ(DiagnosticEnvelope::validRelease(nullptr, configured), configured);
    const json release = "morvane@2";
    // The product comes from the configured release, and at signs in front of it are skipped, so
    // morvane@2 matches @@morvane@1. From @@ no product can be taken, so nothing matches and the
    // configured text comes back unchanged.
    EXPECT_EQ(DiagnosticEnvelope::validRelease(&release, "@@morvane@1"), "morvane@2");
    EXPECT_EQ(DiagnosticEnvelope::validRelease(&release, "@@"), "@@");

    // The same rule has to hold in the full rewrite and not just in the direct call.
    json event = acceptableEvent();
    event["release"] = "other@1";
    EXPECT_EQ((*rewrittenEvent(event))["release"], configured);
}

TEST(DiagnosticEnvelopeTest, DeeplyNestedOrMalformedPayloadsGiveNothingWithoutHarm) {
    // This is well-formed JSON of 400,000 bytes nested 200,000 levels deep. Code that recursed
    // once per level could exhaust the stack, so the refusal has to come without such a walk.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    EnvelopeItem nested{{{"type", "event"}, {"length", deep.size()}}, QByteArray::fromStdString(deep)};
    EXPECT_EQ(project(envelope({nested})), std::nullopt);
    // The item is framed correctly, with four bytes: a quote, FF, FE and a quote. Neither inner
    // byte can occur in UTF-8, so the payload is refused for its text and not for its length.
    EnvelopeItem notUTF8{{{"type", "event"}, {"length", 4}}, "\"\xff\xfe\""};
    EXPECT_EQ(project(envelope({notUTF8})), std::nullopt);
    EXPECT_EQ(project(QByteArray()), std::nullopt);
    EXPECT_EQ(project(QByteArray(), true), std::nullopt);
}

}  // namespace
}  // namespace tessaryn_diagnostics
