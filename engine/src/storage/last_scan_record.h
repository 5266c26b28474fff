// The stored form of the last-scan record: the compact JSON text of
// "last-scan.json" (an envelope around one `LastScanRecord`) and of
// "last-scan.generation", the byte counter that measures that text without
// building it, the readers that take it back, and the limits every stored
// record keeps.
//
// Writing: every key of a record is written once, in a fixed order, with
// `null` for an absent value; no white space. Measuring: `ByteCount` takes
// the same calls as the writer and only adds up the bytes the writer would
// have appended (saturating), so the store can hold a row or a group against
// its budgets without building text. Reading: keys in any order, unknown keys
// skipped whatever their value, a missing required key or a value of the
// wrong type fails the read; integers are strict (no fraction, no exponent,
// within their type's range). The documents go through the engine's strict
// JSON reader, so a NUL byte, a byte order mark, anything after the document
// or a known key repeated in one object refuses it. An unknown member is
// checked by that reader (syntax, depth) but never built, so a large one
// costs a load its length in time and no tree in memory.
//
// Nothing here touches a file; the last-scan store (storage/last_scan.h)
// decides what a failed read means.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "MVEngine/LastScan.h"

namespace mvengine::last_scan {

// The layout these functions read and write.
inline constexpr std::uint32_t schemaVersion = 1;

// Limits of one stored record.
inline constexpr std::uint64_t maxStringBytes = 8'388'608;     // every string of the record, summed
inline constexpr std::uint64_t maxDocumentBytes = 12'582'912;  // the whole "last-scan.json"
inline constexpr std::uint64_t maxGenerationBytes = 4096;      // the whole "last-scan.generation"
inline constexpr std::size_t maxSectionRows = 1000;            // rows or groups of one section
inline constexpr std::uint64_t maxDuplicateCopies = 20'000;    // copies over every stored group
inline constexpr std::size_t maxCopyPaths = 4;                 // display paths of one stored copy

// The whole content of "last-scan.json".
struct StoredRecord {
    std::uint32_t schemaVersion = 0;
    std::uint64_t generation = 0;
    LastScanRecord record;

    bool operator==(const StoredRecord&) const = default;
};

// The whole content of "last-scan.generation".
struct StoredGeneration {
    std::uint32_t schemaVersion = 0;
    std::uint64_t generation = 0;

    bool operator==(const StoredGeneration&) const = default;
};

// The version of a stored document, read before the document is read whole.
struct SchemaHeader {
    std::uint32_t schemaVersion = 0;

    bool operator==(const SchemaHeader&) const = default;
};

// Receives the compact JSON text of the writers below: appended to a buffer,
// and always counted. A sink without a buffer only counts (`ByteCount`).
class JsonSink {
public:
    explicit JsonSink(std::string& buffer) noexcept : buffer_(&buffer) {}

    // Bytes written so far (or that would have been), saturating at the
    // largest 64-bit value.
    std::uint64_t bytes() const noexcept { return bytes_; }

    void token(char punctuation);
    void key(std::string_view name);  // the quoted name and its colon
    void string(std::string_view text);
    void unsigned_number(std::uint64_t value);
    void signed_number(std::int64_t value);
    void boolean(bool value);
    void null();

protected:
    JsonSink() noexcept = default;

private:
    void append(std::string_view text);
    void count(std::uint64_t added) noexcept;

    std::string* buffer_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// Counts what a writer would append, storing nothing and allocating nothing.
class ByteCount final : public JsonSink {
public:
    ByteCount() noexcept = default;
};

void write(JsonSink& out, const StoredRecord& stored);
void write(JsonSink& out, const StoredGeneration& stored);
void write(JsonSink& out, const LastScanRecord& record);
void write(JsonSink& out, const LastScanScope& scope);
void write(JsonSink& out, const LastScanCoverage& coverage);
void write(JsonSink& out, const LastScanTotals& totals);
void write(JsonSink& out, const LastScanContent& content);
void write(JsonSink& out, const LastScanDuplicates& duplicates);
void write(JsonSink& out, const LastScanDuplicateGroup& group);
void write(JsonSink& out, const LastScanDuplicateCopy& copy);
void write(JsonSink& out, const LastScanLargeOld& largeOld);
void write(JsonSink& out, const LastScanLargeOldRow& row);
void write(JsonSink& out, const LargeOldQuery& query);
void write(JsonSink& out, const LastScanDeveloperFiles& developerFiles);
void write(JsonSink& out, const LastScanDeveloperRow& row);
void write(JsonSink& out, const LastScanCleanup& cleanup);
void write(JsonSink& out, const LastScanCleanupRow& row);

// The compact length of `value`'s text.
template <class Value>
std::uint64_t byte_count(const Value& value) {
    ByteCount counter;
    write(counter, value);
    return counter.bytes();
}

// The compact text of `value`.
template <class Value>
std::string to_text(const Value& value) {
    std::string text;
    JsonSink sink(text);
    write(sink, value);
    return text;
}

// A document parsed once by the strict reader, so that its header and then
// the whole record can be read from one parse.
struct Document {
    nlohmann::ordered_json value;
};

// The failure text of a read says what was wrong; nothing depends on it.
std::expected<Document, std::string> parse_document(std::string_view bytes);

std::expected<SchemaHeader, std::string> read_schema_header(const Document& document);
std::expected<StoredRecord, std::string> read_stored_record(const Document& document);
std::expected<StoredGeneration, std::string> read_stored_generation(const Document& document);

// The same, each from the complete bytes of one document. The header is
// probed rather than parsed, without the depth limit and the refusal of
// repeated keys (but for a repeated version), so that a record of a newer
// schema is known as one whatever else it holds.
std::expected<SchemaHeader, std::string> read_schema_header(std::string_view bytes);
std::expected<StoredRecord, std::string> read_stored_record(std::string_view bytes);
std::expected<StoredGeneration, std::string> read_stored_generation(std::string_view bytes);

// The UTF-8 bytes of every string in the record (scope roots and exclusions,
// display paths, rule and type identifiers, the saved query's strings),
// summed with saturation.
std::uint64_t string_bytes(const LastScanRecord& record);
std::uint64_t string_bytes(const LargeOldQuery& query);

// The invariants a loaded record must keep in each present section: row and
// copy limits, stored plus omitted equal to the total, stored bytes within the
// total, no empty display path, 2 or more copies per group with 1 to 4 paths
// each, query and search time together. The content section is not checked.
bool is_valid(const LastScanRecord& record);

// Debug text of the records that carry paths: every field in order, with each
// display path as "<redacted>", the scope's paths only as a count, and the
// saved query only as absent or "<redacted>". The engine writes no log; these
// forms exist so that no path can reach one.
std::string debug_text(LastScanMode mode);
std::string debug_text(const LastScanScope& scope);
std::string debug_text(const LastScanDuplicateCopy& copy);
std::string debug_text(const LastScanLargeOldRow& row);
std::string debug_text(const LastScanLargeOld& largeOld);
std::string debug_text(const LastScanDeveloperRow& row);
std::string debug_text(const LastScanCleanupRow& row);

}  // namespace mvengine::last_scan
