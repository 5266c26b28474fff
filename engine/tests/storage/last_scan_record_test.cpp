// The stored form of the last-scan record: compact text with every key in
// order and `null` for absent values, a byte counter that always agrees with
// the writer, a reader that skips unknown keys but refuses wrong types,
// repeated keys and anything after the document, the checks a loaded record
// must pass, and debug text that never shows a path.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/last_scan.h"
#include "storage/last_scan_record.h"
#include "storage/last_scan_test_support.h"

namespace mvengine::last_scan {
namespace {

using last_scan_testing::bare_record;
using last_scan_testing::full_record;

// Generation 7 is also what the decode tests pass as the expected generation, so a record written
// with the default gets past that check. Nothing is validated here, which lets tests write records
// that break the rules.
std::string stored_text(const LastScanRecord& record, std::uint64_t generation = 7) {
    return to_text(StoredRecord{.schemaVersion = 1, .generation = generation, .record = record});
}

// `text` with the one occurrence of `from` replaced; fails the test when
// `from` is not there exactly once.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // If `from` is missing, at + 1 wraps to 0 and the second search also finds nothing, so only
    // the first expectation reports. A second match is looked for from the next character on, so
    // overlapping ones are noticed too.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    // The expectations above do not stop the function, and replace would throw for a position of
    // npos.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// `text` with every occurrence of `from` replaced.
std::string replaced_everywhere(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text. White space is added by replacing "," with text
    // that itself holds a comma, and looking at the inserted text again would never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// `text` without the saved query and its search time.
std::string without_query(std::string text) {
    // The cut runs from the comma before the query to the last digit of the search time. It relies
    // on the writer putting the search time after the query, and the text left over is still a
    // valid object because the leading comma goes too.
    const std::size_t start = text.find(R"(,"query":{)");
    const std::string time = R"(,"searched_at_secs":1700000100)";
    const std::size_t end = text.find(time);
    if (start == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no query in " << text;
        return text;
    }
    return text.erase(start, end + time.size() - start);
}

TEST(LastScanRecordTest, RecordWithoutSectionsWritesNullsAndReadsBackWithOrWithoutThem) {
    const std::string text = stored_text(bare_record());
    EXPECT_TRUE(
        text.starts_with(R"({"schema_version":1,"generation":7,"record":{"completed_at_secs":1700000000,)"));
    EXPECT_TRUE(text.ends_with(
        R"("content":null,"duplicates":null,"large_old":null,"developer_files":null,"cleanup":null}})"))
        << text;

    const auto read = read_stored_record(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->record, bare_record());
    EXPECT_EQ(read->generation, 7u);

    // An absent section and a section of null must read the same, so all five are removed at once.
    // The comparison below covers the whole stored record, generation included.
    const std::string withoutSections = replaced(
        text, R"(,"content":null,"duplicates":null,"large_old":null,"developer_files":null,"cleanup":null)",
        "");
    const auto shorter = read_stored_record(withoutSections);
    ASSERT_TRUE(shorter.has_value()) << shorter.error();
    EXPECT_EQ(*shorter, *read);
}

TEST(LastScanRecordTest, EverySectionRoundTripsAndTheCounterMatchesTheWriter) {
    // The full record is compared as a whole after reading, so a field lost by the writer or the
    // reader shows up here without an assertion of its own.
    const LastScanRecord record = full_record();
    const std::string text = stored_text(record);
    // The counter is checked at three depths: the stored document, the record alone, and the query
    // inside the large-and-old section. An error in one part could otherwise be hidden by the
    // sizes around it.
    EXPECT_EQ(byte_count(StoredRecord{.schemaVersion = 1, .generation = 7, .record = record}), text.size());
    EXPECT_EQ(byte_count(record), to_text(record).size());
    EXPECT_EQ(byte_count(*record.largeOld->query), to_text(*record.largeOld->query).size());
    const auto read = read_stored_record(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->record, record);

    // This is the largest unsigned 64-bit value. It would not survive a detour through a signed
    // integer or a floating-point number.
    const std::string generation =
        to_text(StoredGeneration{.schemaVersion = 1, .generation = 18446744073709551615u});
    EXPECT_EQ(generation, R"({"schema_version":1,"generation":18446744073709551615})");
    EXPECT_EQ(read_stored_generation(generation)->generation, 18446744073709551615u);
}

TEST(LastScanRecordTest, StringsAreEscapedAndCountedByteForByte) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"a\tb", R"("a\tb")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {std::string("\x01", 1), R"("\u0001")"},
        {std::string("\x1f\x7f", 2), "\"\\u001f\x7f\""},
        {"/sol/idus", R"("/sol/idus")"},
        {"\u00e9t\u00e9 \u65e5\u672c \U0001F600", "\"\u00e9t\u00e9 \u65e5\u672c \U0001F600\""},
    };
    for (const Case& c : cases) {
        // The string under test travels as the rule id of one cleanup row, so the expected text is
        // that of a complete row.
        const LastScanCleanupRow row{
            .ruleId = c.text, .displayPath = "/p", .allocatedBytes = 1, .review = false};
        const std::string written = to_text(row);
        EXPECT_EQ(written, R"({"rule_id":)" + c.written +
                               R"(,"display_path":"/p","allocated_bytes":1,"review":false})");
        EXPECT_EQ(byte_count(row), written.size()) << c.written;
        // The row is put into a complete document because the reader takes whole documents. The
        // comparison at the end then shows that unescaping gives back the original bytes.
        const auto read = read_stored_record(stored_text([&] {
            LastScanRecord record = bare_record();
            record.cleanup = LastScanCleanup{
                .rows = {row}, .totalCount = 1, .totalBytes = 1, .omittedCount = 0, .notOfferedCount = 0};
            return record;
        }()));
        ASSERT_TRUE(read.has_value()) << c.written;
        EXPECT_EQ(read->record.cleanup->rows.front().ruleId, c.text);
    }
}

TEST(LastScanRecordTest, ReadsWhatTheFormatAllows) {
    const std::string text = stored_text(full_record());
    // This must match the cleanup row of full_record() as the writer puts it, character for
    // character, or replaced() fails the test.
    const std::string row =
        R"({"rule_id":"caches.user","display_path":"/home/ana/.cache/x","allocated_bytes":9,"review":true})";
    struct Case {
        std::string name;
        std::string text;
        // Left empty when the changed text must still read as exactly the full record.
        std::function<void(LastScanRecord&)> expect;  // how the read differs from the full record
    };
    // Each text differs from the full record in form or in one small part. The first three change
    // no value: extra members are ignored, the order of keys does not matter, and white space may
    // stand between tokens.
    const Case cases[] = {
        {"unknown keys of every kind at every level",
         replaced(replaced(replaced(text, R"({"schema_version":1,)",
                                    R"({"x":{"a":[1,{"b":null}]},"schema_version":1,)"),
                           R"("record":{)", R"("record":{"y":[],"z":"s",)"),
                  R"("recently_used":true)", R"("recently_used":true,"n":-1.5e3,"u":null)"),
         {}},
        {"keys in another order",
         replaced(
             text, row,
             R"({"review":true,"allocated_bytes":9,"display_path":"/home/ana/.cache/x","rule_id":"caches.user"})"),
         {}},
        // No string of the record holds a comma, a colon or a bracket.
        {"white space between any two tokens",
         " \n" +
             replaced_everywhere(replaced_everywhere(replaced_everywhere(text, ",", " ,\n"), ":", "\t: \r"),
                                 "[", "[ ") +
             " \r\n\t",
         {}},
        {"a row without its type identifier", replaced(text, R"(,"uti":"public.movie")", ""),
         [](LastScanRecord& r) { r.largeOld->rows[0].uti.reset(); }},
        {"a type identifier of null", replaced(text, R"("uti":"public.movie")", R"("uti":null)"),
         [](LastScanRecord& r) { r.largeOld->rows[0].uti.reset(); }},
        {"large and old without query and search time", without_query(text),
         [](LastScanRecord& r) {
             // Both fields are cleared because without_query() cuts both from the text.
             r.largeOld->query.reset();
             r.largeOld->searchedAtSecs.reset();
         }},
        {"a startup-disk scope", replaced(text, R"("mode":"Custom")", R"("mode":"StartupDisk")"),
         [](LastScanRecord& r) { r.scope.mode = LastScanMode::StartupDisk; }},
        {"an empty category list",
         replaced(
             text,
             R"("categories":[{"category":"Media","allocated_bytes":4096},{"category":"Unclassified","allocated_bytes":0}])",
             R"("categories":[])"),
         [](LastScanRecord& r) { r.content->categories.clear(); }},
        {"a negative modification time",
         replaced(text, R"("mtime_secs":-1,)", R"("mtime_secs":-9223372036854775808,)"),
         [](LastScanRecord& r) { r.largeOld->rows[0].mtimeSecs = INT64_MIN; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh full record, so a change made for one case does not carry
        // over to the next.
        LastScanRecord expected = full_record();
        if (c.expect) c.expect(expected);
        const auto read = read_stored_record(c.text);
        ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
        EXPECT_EQ(read->record, expected) << c.name;
    }
}

TEST(LastScanRecordTest, RefusesWhatTheFormatDoesNot) {
    // The unchanged text is known to read, as the round-trip test shows, so each refusal below
    // comes from the one change made to it.
    const std::string text = stored_text(full_record());
    struct Case {
        std::string name;
        std::string text;
    };
    // Several cases sit one step past a limit: the full record holds 4294967295 days, the most 32
    // bits can take, and the case adds one. 1.0 and 1e3 are whole in value but are refused for
    // their form. The NUL case gives its length, 11, because the literal would otherwise end at
    // the NUL. In the last case the opening bracket makes the text one longer, so inserting at
    // text.size() puts the closing bracket just before the final brace and the JSON stays well
    // formed.
    const Case cases[] = {
        {"age in days beyond 32 bits",
         replaced(text, R"("age_days":4294967295)", R"("age_days":4294967296)")},
        {"a negative count", replaced(text, R"("file_count":7)", R"("file_count":-1)")},
        {"a count as text", replaced(text, R"("file_count":7)", R"("file_count":"5")")},
        {"a count with a fraction",
         replaced(text, R"("allocated_bytes":2048,)", R"("allocated_bytes":1.0,)")},
        {"a count with an exponent",
         replaced(text, R"("allocated_bytes":2048,)", R"("allocated_bytes":1e3,)")},
        {"a count beyond 64 bits",
         replaced(text, R"("file_count":7)", R"("file_count":18446744073709551616)")},
        {"a signed time beyond 64 bits",
         replaced(text, R"("mtime_secs":-1,)", R"("mtime_secs":9223372036854775808,)")},
        {"a boolean as a number", replaced(text, R"("review":true)", R"("review":1)")},
        {"a null completion time",
         replaced(text, R"("completed_at_secs":1700000000)", R"("completed_at_secs":null)")},
        {"a missing completion time", replaced(text, R"("completed_at_secs":1700000000,)", "")},
        {"a scope without exclusions",
         replaced(text, R"(,"exclusions":["/home/ana/Pictures/tab\there"])", "")},
        {"a mode in the interface's spelling",
         replaced(text, R"("mode":"Custom")", R"("mode":"startupDisk")")},
        {"an unknown coverage", replaced(text, R"("coverage":"Partial")", R"("coverage":"Some")")},
        {"a null list",
         replaced(text, R"("roots":["/home/ana/Pictures","/srv/\"quoted\"\\dir"])", R"("roots":null)")},
        {"a known key twice with equal values",
         replaced(text, R"("omitted_count":0,"complete":false)",
                  R"("omitted_count":0,"omitted_count":0,"complete":false)")},
        {"text after the document", text + "x"},
        {"a second document", text + "{}"},
        {"a NUL byte after the document", text + std::string(1, '\0')},
        {"a NUL byte inside a string", replaced(text, "caches.user", std::string("caches\0user", 11))},
        {"ill-formed UTF-8 in a string", replaced(text, "caches.user", "caches\xff")},
        {"a raw control character in a string", replaced(text, "caches.user", "caches\tuser")},
        {"a lone surrogate escape", replaced(text, "caches.user", "\\ud800")},
        {"an array in place of the record",
         replaced(text, R"("record":{)", R"("record":[{)").insert(text.size(), "]")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(read_stored_record(c.text).has_value()) << c.name;
    }
}

// Limits on the number of rows belong to decode, which refuses 1001 cleanup rows as an invalid
// record. The reader only turns text into a record, so 2000 rows must pass here.
TEST(LastScanRecordTest, TheReaderLimitsNoCount) {
    LastScanRecord record = bare_record();
    LastScanLargeOld rows;
    for (int index = 0; index < 2000; ++index) {
        LastScanLargeOldRow row;
        row.displayPath = "/f" + std::to_string(index);
        rows.rows.push_back(row);
    }
    record.largeOld = rows;
    const auto read = read_stored_record(stored_text(record));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->record.largeOld->rows.size(), 2000u);
}

// Arrays and objects and scalars in `value`, itself included, counted
// without recursion.
std::size_t values_in(const nlohmann::ordered_json& value) {
    std::size_t count = 0;
    // The vector serves as the stack, so deep nesting costs heap memory and not call depth. The
    // pointers stay valid because `value` is not changed meanwhile.
    std::vector<const nlohmann::ordered_json*> pending{&value};
    while (!pending.empty()) {
        const nlohmann::ordered_json* next = pending.back();
        pending.pop_back();
        ++count;
        // For an object the loop visits the member values and not the keys. {"a":[1,2]} gives 4:
        // the object, the array and two numbers.
        if (next->is_structured()) {
            for (const auto& inner : *next) pending.push_back(&inner);
        }
    }
    return count;
}

// A record near the 12 MiB cap whose bulk is nested arrays in members this
// version does not know loads as if they were not there, and the parsed
// document holds nothing of them: not the unknown member of the record, not
// a known name where it does not belong.
TEST(LastScanRecordTest, AnUnknownMemberIsSkippedWithoutBeingBuilt) {
    const std::string plain = stored_text(full_record());
    // The filler is an unknown member of the record and ends in a comma, so it can be inserted
    // directly before the first real key. The loop stops 64 bytes short of the cap; that room
    // takes the last 13-byte piece, the 8-byte ending and the 23-byte member added to the coverage
    // below.
    std::string filler = R"("extra":[)";
    constexpr std::string_view nested = "[[[]],[[1]]],";
    while (plain.size() + filler.size() + 64 < maxDocumentBytes) filler += nested;
    // Each nested piece ends in a comma, so one more element is needed before the array can close.
    // It also gives the broken variant below a text that occurs only once.
    filler += R"("tail"],)";
    // "rows" is a key of other sections but not of the coverage, so the reader has to judge a name
    // by where it stands and not by the name alone.
    const std::string text = replaced(replaced(plain, R"("record":{)", R"("record":{)" + filler),
                                      R"("coverage":{)", R"("coverage":{"rows":[[1],{"k":[2]}],)");
    ASSERT_LE(text.size(), maxDocumentBytes);
    // The lower bound makes sure that the filler really took the document close to the cap; with a
    // small one the test would show little.
    ASSERT_GE(text.size(), maxDocumentBytes - 4096);

    const auto document = parse_document(text);
    ASSERT_TRUE(document.has_value()) << document.error();
    // Equal counts show that the parser dropped the filler while reading. Comparing only the
    // finished records could not tell this from building everything and ignoring it later.
    EXPECT_EQ(values_in(document->value), values_in(parse_document(plain)->value));
    const auto read = read_stored_record(*document);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->record, full_record());
    EXPECT_EQ(std::get<LastScanRecord>(decode(text, 7)), full_record());

    // Skipped is not unchecked: the same member one bracket short, or
    // nested past the limit, still refuses the record.
    EXPECT_FALSE(read_stored_record(replaced(text, R"("tail"],)", R"("tail",)")).has_value());
    // The 64 opening brackets are all closed again and the text is small, so only the depth can be
    // the reason for the refusal.
    EXPECT_FALSE(read_stored_record(replaced(plain, R"("record":{)",
                                             R"("record":{"deep":)" + std::string(64, '[') +
                                                 std::string(64, ']') + ","))
                     .has_value());
}

TEST(LastScanRecordTest, HeaderReadsAnyRecordButNotBrokenText) {
    // The header is read without regard to the shape of the record, so a version 2 text can be
    // recognised. The text as a whole must still be well formed: the third one has a good version
    // but breaks off.
    EXPECT_EQ(read_schema_header(R"({"record":{"anything":[1,2]},"schema_version":2})")->schemaVersion, 2u);
    EXPECT_EQ(read_schema_header(stored_text(full_record()))->schemaVersion, 1u);
    EXPECT_FALSE(read_schema_header(R"({"schema_version":2,"record":{)").has_value());
    EXPECT_FALSE(read_schema_header(R"({"record":1})").has_value());
    EXPECT_FALSE(read_schema_header(R"({"schema_version":-1})").has_value());
}

// --- What a load accepts -------------------------------------------------------

TEST(LastScanDecodeTest, SchemaGenerationAndCompletionDecideFirst) {
    // The second argument is the generation the caller expects. The same record stored as 8 is
    // invalid when 7 is asked for, even though its text reads well.
    EXPECT_EQ(std::get<LastScanRecord>(decode(stored_text(full_record(), 7), 7)), full_record());
    EXPECT_TRUE(std::holds_alternative<DecodedInvalid>(decode(stored_text(full_record(), 8), 7)));
    // The record here is a string, which version 1 could not read. The answer is still the newer
    // schema and not an invalid record, so the version has to be judged before the record.
    EXPECT_TRUE(std::holds_alternative<DecodedNewerSchema>(
        decode(R"({"schema_version":2,"generation":7,"record":"a layout of later days"})", 7)));
    const std::string text = stored_text(full_record(), 7);
    // Version 0 is older than the known one and counts as invalid; only a higher version is
    // reported as newer.
    EXPECT_TRUE(std::holds_alternative<DecodedInvalid>(
        decode(replaced(text, R"("schema_version":1)", R"("schema_version":0)"), 7)));
    // A completion time of 0 is a well-formed number, so this refusal comes from the checks of the
    // load and not from the number's syntax.
    EXPECT_TRUE(std::holds_alternative<DecodedInvalid>(
        decode(replaced(text, R"("completed_at_secs":1700000000)", R"("completed_at_secs":0)"), 7)));
    EXPECT_TRUE(std::holds_alternative<DecodedInvalid>(decode("{", 7)));
}

TEST(LastScanDecodeTest, BrokenInvariantsMakeARecordInvalid) {
    struct Case {
        std::string name;
        std::function<void(LastScanRecord&)> change;
    };
    // Each change breaks one rule of a record whose text still follows the format. Byte totals are
    // put just below what the stored rows add up to, such as 2047 for large and old. In the last
    // case one root is as long as maxStringBytes by itself, so the other strings of the record
    // take the sum above it.
    const Case cases[] = {
        {"1001 rows",
         [](LastScanRecord& r) {
             // Count and bytes are raised along with the rows, at 9 bytes for each copy of the
             // row, so the sums agree and the number of rows is left as the only fault.
             r.cleanup->rows.assign(1001, r.cleanup->rows.front());
             r.cleanup->totalCount = 1001;
             r.cleanup->totalBytes = 1001 * 9;
         }},
        {"rows and omitted not the total", [](LastScanRecord& r) { r.cleanup->omittedCount = 1; }},
        {"rows and omitted overflowing",
         [](LastScanRecord& r) {
             // An unchecked sum of rows and omitted would wrap: one row plus UINT64_MAX gives 0,
             // which would equal the total set in the next line.
             r.developerFiles->omittedCount = UINT64_MAX;
             r.developerFiles->totalCount = 0;
         }},
        {"stored bytes above the total", [](LastScanRecord& r) { r.largeOld->totalBytes = 2047; }},
        {"measured developer bytes above the total",
         [](LastScanRecord& r) { r.developerFiles->totalBytes = 76; }},
        {"a group of one copy", [](LastScanRecord& r) { r.duplicates->groups[0].copies.pop_back(); }},
        {"a copy with five paths",
         [](LastScanRecord& r) {
             r.duplicates->groups[0].copies[0].displayPaths = {"/1", "/2", "/3", "/4", "/5"};
         }},
        {"a copy with no path",
         [](LastScanRecord& r) { r.duplicates->groups[0].copies[1].displayPaths.clear(); }},
        {"an empty display path", [](LastScanRecord& r) { r.largeOld->rows[0].displayPath.clear(); }},
        {"an empty copy path",
         [](LastScanRecord& r) { r.duplicates->groups[0].copies[0].displayPaths[0].clear(); }},
        {"a query without a search time", [](LastScanRecord& r) { r.largeOld->searchedAtSecs.reset(); }},
        {"a search time without a query", [](LastScanRecord& r) { r.largeOld->query.reset(); }},
        {"redundant bytes above the total", [](LastScanRecord& r) { r.duplicates->totalBytes = 99; }},
        {"more than 8 MiB of strings",
         [](LastScanRecord& r) { r.scope.roots.push_back(std::string(maxStringBytes, 'a')); }},
    };
    for (const Case& c : cases) {
        LastScanRecord record = full_record();
        c.change(record);
        EXPECT_TRUE(std::holds_alternative<DecodedInvalid>(decode(stored_text(record), 7))) << c.name;
    }

    // The counterpart to the cases above: an empty category list breaks no rule, so the record
    // loads.
    LastScanRecord emptyContent = full_record();
    emptyContent.content->categories.clear();
    EXPECT_TRUE(std::holds_alternative<LastScanRecord>(decode(stored_text(emptyContent), 7)));
}

TEST(LastScanDecodeTest, OversizePeekKeepsWhatMayBeNewer) {
    struct Case {
        std::string prefix;
        // False only when the beginning of the document already proves a version of 1 or less.
        // Every doubt gives true, so that a record which may come from a newer version is kept.
        bool mayBeNewer;
    };
    // For a false answer the version must be the first key of the outer object, a plain whole
    // number, and followed by something that ends it. `1` at the very end stays open because the
    // next digit could make it 12. A fraction, an exponent, a minus sign, another first key or an
    // outer array leaves the question open as well.
    const Case cases[] = {
        {R"({"schema_version":1,"generation":5)", false},
        {" \t\r\n{ \"schema_version\" : +0 }", false},
        {R"({"schema_version":1 )", false},
        {R"({"schema_version":2,)", true},
        {R"({"schema_version":4294967296,)", true},
        {R"({"schema_version":1.0,)", true},
        {R"({"schema_version":1e0,)", true},
        {R"({"schema_version":-1,)", true},
        {R"({"schema_version":1)", true},  // the number runs to the end
        {R"({"schema_version":)", true},
        {R"({"generation":5,"schema_version":1,)", true},
        {R"([{"schema_version":1}])", true},
        {"", true},
    };
    for (const Case& c : cases) EXPECT_EQ(peek_oversize_schema(c.prefix), c.mayBeNewer) << c.prefix;
}

TEST(LastScanRecordTest, DebugTextNeverShowsAPath) {
    const LastScanRecord record = full_record();
    // The samples cover every section that holds paths, from the scope down to a single copy or
    // row.
    const std::string texts[] = {
        debug_text(record.scope),
        debug_text(*record.largeOld),
        debug_text(record.duplicates->groups[0].copies[0]),
        debug_text(record.developerFiles->rows[0]),
        debug_text(record.cleanup->rows[0]),
    };
    for (const std::string& text : texts) {
        // A slash is enough to give a path away, so the search needs no list of the paths in the
        // record.
        EXPECT_EQ(text.find('/'), std::string::npos) << text;
        EXPECT_EQ(text.find("marker"), std::string::npos) << text;
    }
    // Paths are replaced by their number, with the singular for one, so the text still tells how
    // large the scope was.
    EXPECT_EQ(debug_text(record.scope), "LastScanScope { mode: Custom, roots: 2 paths, exclusions: 1 path }");
    // Only the path is hidden; the rule id, the bytes and the review flag stay readable.
    EXPECT_EQ(
        debug_text(record.cleanup->rows[0]),
        R"(LastScanCleanupRow { rule_id: "caches.user", display_path: <redacted>, allocated_bytes: 9, review: true })");
    // The query is hidden as a whole, while the search time beside it is shown.
    EXPECT_NE(debug_text(*record.largeOld).find("query: <redacted>, searched_at_secs: 1700000100"),
              std::string::npos);
    EXPECT_EQ(debug_text(LastScanMode::StartupDisk), "StartupDisk");
}

}  // namespace
}  // namespace mvengine::last_scan
