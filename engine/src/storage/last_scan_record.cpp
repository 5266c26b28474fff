// The last-scan record's stored form: writers, byte counter, readers, the
// invariants of a loaded record and the path-free debug text.
#include "storage/last_scan_record.h"

#include <array>
#include <bitset>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "MVEngine/Claims.h"
#include "MVEngine/EnumText.h"
#include "common/checked_arithmetic.h"
#include "common/strict_json.h"
#include "scan/content_class.h"

namespace mvengine::last_scan {

namespace {

using Json = nlohmann::ordered_json;
using Status = std::expected<void, std::string>;

// Largest 64-bit count. The overflow tests in counts_add_up and add_checked subtract from it
// before they add, so the sum itself cannot wrap.
constexpr std::uint64_t maxCount = std::numeric_limits<std::uint64_t>::max();

// Arrays and objects open at once; the record itself needs eight.
constexpr std::size_t maxNesting = 64;

using checked::saturating_add;

// --- Stored names of the enumerations ----------------------------------------

constexpr enum_text::Table<LastScanMode, 2> scanModes{{
    {LastScanMode::StartupDisk, "StartupDisk"},
    {LastScanMode::Custom, "Custom"},
}};
// A compile-time check, so an edit that breaks the table's order stops the build instead of
// showing up as a wrong name in a stored file.
static_assert(enum_text::in_declaration_order(scanModes));

constexpr enum_text::Table<OldDateRule, 4> dateRules{{
    {OldDateRule::BothAtimeMtime, "BothAtimeMtime"},
    {OldDateRule::Mtime, "Mtime"},
    {OldDateRule::Atime, "Atime"},
    {OldDateRule::WithSpotlight, "WithSpotlight"},
}};
static_assert(enum_text::in_declaration_order(dateRules));

// The candidates read_case tries when it turns a stored name back into a value. An enumerator left
// out of this list could still be written, but reading it back would fail as an unknown variant.
constexpr Accounting accountings[] = {Accounting::Unknown, Accounting::AllocatedUpperBound,
                                      Accounting::Exact};
constexpr Coverage coverages[] = {Coverage::Unavailable, Coverage::Partial, Coverage::Complete};
constexpr FullDiskAccessStatus accessStatuses[] = {
    FullDiskAccessStatus::Granted, FullDiskAccessStatus::Denied, FullDiskAccessStatus::Unknown};
// Lists the same cases as scanModes above: the table serves the name lookup, this array serves
// read_case. A new mode has to go into both.
constexpr LastScanMode scanModeCases[] = {LastScanMode::StartupDisk, LastScanMode::Custom};
// Counterpart of dateRules for reading; a new rule needs an entry here as well as in that table.
constexpr OldDateRule dateRuleCases[] = {OldDateRule::BothAtimeMtime, OldDateRule::Mtime, OldDateRule::Atime,
                                         OldDateRule::WithSpotlight};

// The stored_name overloads give put and read_case a single function to call for the enumerations,
// so a value is compared on reading with the same text it was written as.
std::string_view stored_name(LastScanMode mode) {
    return enum_text::name_of(scanModes, mode);
}
std::string_view stored_name(OldDateRule rule) {
    return enum_text::name_of(dateRules, rule);
}
// For the types from here down the text comes from storedName, declared outside this file; a
// change of spelling there changes the stored form too.
std::string_view stored_name(Accounting accounting) {
    return storedName(accounting);
}
std::string_view stored_name(Coverage coverage) {
    return storedName(coverage);
}
std::string_view stored_name(FullDiskAccessStatus status) {
    return storedName(status);
}
std::string_view stored_name(DeveloperKind kind) {
    return storedName(kind);
}

// --- Writing -----------------------------------------------------------------

void put(JsonSink& out, std::uint64_t value) {
    out.unsigned_number(value);
}
void put(JsonSink& out, std::uint32_t value) {
    out.unsigned_number(value);
}
void put(JsonSink& out, std::int64_t value) {
    out.signed_number(value);
}
// A bool needs its own overload: it converts equally well to the three integer types above, so
// without this one the call would be ambiguous and not compile.
void put(JsonSink& out, bool value) {
    out.boolean(value);
}
void put(JsonSink& out, const std::string& value) {
    out.string(value);
}
// Enumerations are stored by name, not by number, so the numeric value of an enumerator can change
// without altering the stored form.
template <class E>
requires std::is_enum_v<E>
void put(JsonSink& out, E value) {
    out.string(stored_name(value));
}
// Strings, lists and optionals are classes too, but their own overloads match better, so the
// record types are what arrives here. The call to write leads back into ObjectWriter and from
// there into put for the members, which is how nested records are written.
template <class Record>
requires std::is_class_v<Record>
void put(JsonSink& out, const Record& record) {
    write(out, record);
}
// Declared ahead of the optional writer, which needs it for an optional list such as the
// exclusions of a query. Without this line that call would not find the list overload defined
// further down.
template <class T>
void put(JsonSink& out, const std::vector<T>& list);
// An absent value is written as null and its key stays in the object. The optional reader turns
// null back into an absent value, so the two forms match.
template <class T>
void put(JsonSink& out, const std::optional<T>& value) {
    if (value) {
        put(out, *value);
    } else {
        out.null();
    }
}
// The comma goes before an element, not after it, so there is none to remove at the end: an empty
// list gives [], one element [a], two [a,b].
template <class T>
void put(JsonSink& out, const std::vector<T>& list) {
    out.token('[');
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (index > 0) out.token(',');
        put(out, list[index]);
    }
    out.token(']');
}

// Writes the members of one object in the order they are added.
class ObjectWriter {
public:
    // The opening brace is written at construction. No destructor closes the object, so a chain
    // has to finish with one call of end or the output stays unbalanced.
    explicit ObjectWriter(JsonSink& out) : out_(out) { out_.token('{'); }

    // Writes the key, then hands the value to the put overload for its type. Returning the writer
    // itself lets a whole object be written as one chained expression on a temporary, which lives
    // until that expression ends.
    template <class Value>
    ObjectWriter& field(std::string_view name, const Value& value) {
        if (!first_) out_.token(',');
        first_ = false;
        out_.key(name);
        put(out_, value);
        return *this;
    }

    // Also right for an object without members: the constructor and this call then give {} with no
    // comma.
    void end() { out_.token('}'); }

private:
    JsonSink& out_;
    bool first_ = true;
};

// A value built by the shared writers of the content categories and the
// volume, in the same compact form.
void put_json(JsonSink& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out.token('{');
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out.token(',');
                first = false;
                out.key(it.key());
                put_json(out, it.value());
            }
            out.token('}');
            return;
        }
        case Json::value_t::array: {
            out.token('[');
            for (std::size_t index = 0; index < value.size(); ++index) {
                if (index > 0) out.token(',');
                put_json(out, value[index]);
            }
            out.token(']');
            return;
        }
        case Json::value_t::string: out.string(value.get_ref<const std::string&>()); return;
        // Unsigned and signed integers are separate kinds in the library. Keeping them apart lets
        // a value above the signed 64-bit maximum, such as 18446744073709551615, come out
        // unchanged.
        case Json::value_t::number_unsigned: out.unsigned_number(value.get<std::uint64_t>()); return;
        case Json::value_t::number_integer: out.signed_number(value.get<std::int64_t>()); return;
        case Json::value_t::boolean: out.boolean(value.get<bool>()); return;
        // Null ends up here, and so does a kind without a case above, a floating-point number
        // among them; it is written as null.
        default: out.null(); return;
    }
}

// --- Reading -----------------------------------------------------------------

std::unexpected<std::string> failure(std::string text) {
    return std::unexpected(std::move(text));
}

// One row of a field table. The row's position is its identity: the write functions pass it to
// name, the readers switch on it, and member_shape lists shapes in the same order. Inserting or
// moving a row means changing these places together.
struct Field {
    std::string_view name;
    bool required;
};

// Reads the members of an object: `read_member` gets the index of each known
// key (in `fields`) and its value; unknown keys are skipped, a known key seen
// twice fails, and the first required key missing, in table order, fails.
template <std::size_t N, class ReadMember>
Status read_object(const Json& value, const std::array<Field, N>& fields, ReadMember&& read_member) {
    // The limit is the width of the bitset below. The longest table now, queryFields, has ten
    // rows; one of more than sixteen would need a wider set.
    static_assert(N <= 16);
    if (!value.is_object()) return failure("expected an object");
    std::bitset<16> seen;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        // A linear search of the table; index ends equal to N when no row has this name.
        std::size_t index = 0;
        while (index < N && fields[index].name != key) ++index;
        // Skipping keys outside the table is what lets one document be read as several types.
        // Reading a full stored record as a SchemaHeader, for example, passes over generation and
        // record here.
        if (index == N) continue;
        if (seen.test(index)) return failure("duplicate field `" + key + "`");
        seen.set(index);
        // The first member that fails ends the read. Members handled before it have already been
        // assigned, so the target may be half filled on failure; read_whole drops it in that case.
        if (auto read = read_member(index, it.value()); !read) return read;
    }
    // Runs after the members have been read, so a malformed member is reported before a missing
    // one. An empty object read as a scope gives "missing field `mode`", the first required row.
    for (std::size_t index = 0; index < N; ++index) {
        if (fields[index].required && !seen.test(index)) {
            return failure("missing field `" + std::string(fields[index].name) + "`");
        }
    }
    return {};
}

// The JSON library holds a parsed non-negative integer as unsigned and a negative one as signed,
// so the usual case is the first branch. A floating-point number, a string or null falls through
// to the type error.
Status read_into(const Json& value, std::uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return {};
    }
    // "-0" arrives as a signed zero.
    if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
        out = 0;
        return {};
    }
    // is_number_integer is also true for unsigned values, but those returned above, as did zero;
    // what a parsed document leaves for this line is below zero.
    if (value.is_number_integer()) return failure("invalid value: negative integer, expected u64");
    return failure("invalid type: expected u64");
}

// Reads at 64 bits first and narrows after the range check. 4294967296 is therefore refused, where
// a direct cast would store 0.
Status read_into(const Json& value, std::uint32_t& out) {
    std::uint64_t wide = 0;
    if (auto read = read_into(value, wide); !read) return read;
    if (wide > std::numeric_limits<std::uint32_t>::max()) return failure("invalid value: expected u32");
    out = static_cast<std::uint32_t>(wide);
    return {};
}

Status read_into(const Json& value, std::int64_t& out) {
    if (value.is_number_unsigned()) {
        const std::uint64_t wide = value.get<std::uint64_t>();
        // The unsigned kind reaches twice as far as the target. 9223372036854775807 passes and
        // 9223372036854775808 is refused, instead of turning negative in the cast.
        if (wide > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return failure("invalid value: expected i64");
        }
        out = static_cast<std::int64_t>(wide);
        return {};
    }
    // Has to follow the unsigned branch: this test is true for unsigned values as well, and they
    // would get past the range check above.
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return {};
    }
    return failure("invalid type: expected i64");
}

// Accepts true and false alone; the numbers 0 and 1 are refused as a wrong type.
Status read_into(const Json& value, bool& out) {
    if (!value.is_boolean()) return failure("invalid type: expected a boolean");
    out = value.get<bool>();
    return {};
}

// The parser has already refused raw control characters and ill-formed
// UTF-8 inside strings.
Status read_into(const Json& value, std::string& out) {
    if (!value.is_string()) return failure("invalid type: expected a string");
    out = value.get_ref<const std::string&>();
    return {};
}

// An enumeration case: its stored name as a string, or an object whose only
// member is named by it with a null value.
template <class E, std::size_t N>
Status read_case(const Json& value, E& out, const E (&cases)[N]) {
    const std::string* name = nullptr;
    if (value.is_string()) {
        name = &value.get_ref<const std::string&>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        name = &value.begin().key();
    } else {
        return failure("invalid type: expected a case name");
    }
    // Compares by text and is case-sensitive: "Custom" matches, "custom" goes on to the error
    // below.
    for (const E candidate : cases) {
        if (stored_name(candidate) == *name) {
            out = candidate;
            return {};
        }
    }
    // The message repeats the name found in the document, so an error text can contain stored
    // text, as the duplicate-field message also can.
    return failure("unknown variant `" + *name + "`");
}

Status read_into(const Json& value, LastScanMode& out) {
    return read_case(value, out, scanModeCases);
}
Status read_into(const Json& value, OldDateRule& out) {
    return read_case(value, out, dateRuleCases);
}
Status read_into(const Json& value, Accounting& out) {
    return read_case(value, out, accountings);
}
Status read_into(const Json& value, Coverage& out) {
    return read_case(value, out, coverages);
}
Status read_into(const Json& value, FullDiskAccessStatus& out) {
    return read_case(value, out, accessStatuses);
}
// The candidates come from allDeveloperKinds, defined outside this file; a kind has to be in that
// list to be read back.
Status read_into(const Json& value, DeveloperKind& out) {
    return read_case(value, out, allDeveloperKinds);
}

// Hands the value to the content_class reader and passes its error text on unchanged. Being an
// overload of read_into lets the list reader use it for the elements of categories.
Status read_into(const Json& value, CategoryBytes& out) {
    auto read = content_class::read_category_bytes(value);
    if (!read) return failure(read.error());
    out = *read;
    return {};
}

// The same hand-over for the volume, reached through the optional reader, so a null volume is
// settled before this function is called.
Status read_into(const Json& value, VolumeBreakdown& out) {
    auto read = content_class::read_volume_breakdown(value);
    if (!read) return failure(read.error());
    out = *read;
    return {};
}

// The records' readers, declared before the list and optional readers that
// call them.
Status read_into(const Json& value, LastScanScope& out);
Status read_into(const Json& value, LastScanCoverage& out);
Status read_into(const Json& value, LastScanTotals& out);
Status read_into(const Json& value, LastScanContent& out);
Status read_into(const Json& value, LastScanDuplicates& out);
Status read_into(const Json& value, LastScanDuplicateGroup& out);
Status read_into(const Json& value, LastScanDuplicateCopy& out);
Status read_into(const Json& value, LastScanLargeOld& out);
Status read_into(const Json& value, LastScanLargeOldRow& out);
Status read_into(const Json& value, LargeOldQuery& out);
Status read_into(const Json& value, LastScanDeveloperFiles& out);
Status read_into(const Json& value, LastScanDeveloperRow& out);
Status read_into(const Json& value, LastScanCleanup& out);
Status read_into(const Json& value, LastScanCleanupRow& out);
Status read_into(const Json& value, LastScanRecord& out);
Status read_into(const Json& value, StoredRecord& out);
Status read_into(const Json& value, StoredGeneration& out);
Status read_into(const Json& value, SchemaHeader& out);

// The optional reader below calls this for an optional list, so the declaration has to come before
// it, just as with the two writers.
template <class T>
Status read_into(const Json& value, std::vector<T>& out);

// Null empties the target. Otherwise the value is read into a local and moved over after success,
// so a failed read leaves the target as it was.
template <class T>
Status read_into(const Json& value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    T inner{};
    if (auto read = read_into(value, inner); !read) return read;
    out = std::move(inner);
    return {};
}

// One bad element fails the whole list; nothing is skipped to save the rest. The target is cleared
// first and may hold the elements read before the failure.
template <class T>
Status read_into(const Json& value, std::vector<T>& out) {
    if (!value.is_array()) return failure("invalid type: expected an array");
    out.clear();
    out.reserve(value.size());
    for (const Json& element : value) {
        // A fresh item for each element, so a member missing from one row gets its default and not
        // the value of the row before.
        T item{};
        if (auto read = read_into(element, item); !read) return read;
        out.push_back(std::move(item));
    }
    return {};
}

// Reads the whole of `value` as `Stored`.
template <class Stored>
std::expected<Stored, std::string> read_whole(const Json& value) {
    Stored stored{};
    if (auto read = read_into(value, stored); !read) return std::unexpected(std::move(read.error()));
    return stored;
}

// The first of the field tables. Table order is also the order in which the members are written,
// and it decides which missing field is reported first.
constexpr std::array<Field, 3> scopeFields{{{"mode", true}, {"roots", true}, {"exclusions", true}}};
constexpr std::array<Field, 6> coverageFields{{{"coverage", true},
                                               {"accounting", true},
                                               {"skipped_count", true},
                                               {"unreadable_count", true},
                                               {"placeholder_count", true},
                                               {"full_disk_access", true}}};
// The two byte totals may be missing from a document, in which case the members keep their
// defaults; the two counts may not.
constexpr std::array<Field, 4> totalsFields{
    {{"allocated_bytes", false}, {"shared_bytes", false}, {"file_count", true}, {"examined_items", true}}};
constexpr std::array<Field, 3> contentFields{
    {{"categories", true}, {"scanned_bytes", false}, {"volume", false}}};
constexpr std::array<Field, 5> duplicatesFields{{{"groups", true},
                                                 {"total_count", true},
                                                 {"total_bytes", true},
                                                 {"omitted_count", true},
                                                 {"complete", true}}};
constexpr std::array<Field, 3> groupFields{
    {{"allocated_bytes", true}, {"redundant_allocated_bytes", true}, {"copies", true}}};
constexpr std::array<Field, 4> copyFields{
    {{"display_paths", true}, {"omitted_paths", true}, {"allocated_bytes", true}, {"mtime_secs", true}}};
// Neither query nor searched_at_secs is required on its own. The rule that they occur together or
// not at all is checked later, in valid_large_old.
constexpr std::array<Field, 7> largeOldFields{{{"rows", true},
                                               {"total_count", true},
                                               {"total_bytes", true},
                                               {"omitted_count", true},
                                               {"complete", true},
                                               {"query", false},
                                               {"searched_at_secs", false}}};
constexpr std::array<Field, 6> largeOldRowFields{{{"display_path", true},
                                                  {"allocated_bytes", true},
                                                  {"mtime_secs", true},
                                                  {"last_used_secs", false},
                                                  {"age_days", true},
                                                  {"uti", false}}};
// A query is accepted with kinds and max_results alone. A document without the other keys can
// still be read, and those members keep their defaults.
constexpr std::array<Field, 10> queryFields{{{"min_bytes", false},
                                             {"min_age_days", false},
                                             {"kinds", true},
                                             {"max_results", true},
                                             {"date_rule", false},
                                             {"max_bytes", false},
                                             {"used_from_secs", false},
                                             {"used_to_secs", false},
                                             {"exclusions", false},
                                             {"control_marker", false}}};
constexpr std::array<Field, 5> developerFields{{{"rows", true},
                                                {"total_count", true},
                                                {"total_bytes", true},
                                                {"omitted_count", true},
                                                {"unmeasured_count", true}}};
// allocated_bytes may be missing or null for a developer row, unlike the rows of the large-old and
// cleanup tables, where it is required.
constexpr std::array<Field, 5> developerRowFields{{{"kind", true},
                                                   {"display_path", true},
                                                   {"allocated_bytes", false},
                                                   {"last_used_secs", false},
                                                   {"recently_used", true}}};
constexpr std::array<Field, 5> cleanupFields{{{"rows", true},
                                              {"total_count", true},
                                              {"total_bytes", true},
                                              {"omitted_count", true},
                                              {"not_offered_count", true}}};
constexpr std::array<Field, 4> cleanupRowFields{
    {{"rule_id", true}, {"display_path", true}, {"allocated_bytes", true}, {"review", true}}};
// The first four members are the core of a record and must be there. The sections from content on
// may be missing without making the record unreadable.
constexpr std::array<Field, 9> recordFields{{{"completed_at_secs", true},
                                             {"scope", true},
                                             {"coverage", true},
                                             {"totals", true},
                                             {"content", false},
                                             {"duplicates", false},
                                             {"large_old", false},
                                             {"developer_files", false},
                                             {"cleanup", false}}};
// Serves four purposes: the envelope's writer, its reader, the parser's root shape, and the source
// of the key that read_schema_header probes for.
constexpr std::array<Field, 3> storedRecordFields{
    {{"schema_version", true}, {"generation", true}, {"record", true}}};
// Its two names are also the first two of storedRecordFields, which is why a generation file can
// be parsed with the same root shape as a full record.
constexpr std::array<Field, 2> storedGenerationFields{{{"schema_version", true}, {"generation", true}}};
// The header view reads the version alone; the other members of the document are skipped by
// read_object.
constexpr std::array<Field, 1> headerFields{{{"schema_version", true}}};

// What of a stored document the reader builds: the members of each record
// named in its table, and no other. An unknown member, however large, is
// checked by the parser but never built. The content categories and the
// volume are read by their own module and built whole.
enum Shape : std::size_t {
    RootShape,  // the envelope, the generation file and the header view
    ScalarShape,
    RecordShape,
    ScopeShape,
    CoverageShape,
    TotalsShape,
    ContentShape,
    DuplicatesShape,
    GroupShape,
    CopyShape,
    LargeOldShape,
    LargeOldRowShape,
    QueryShape,
    DeveloperShape,
    DeveloperRowShape,
    CleanupShape,
    CleanupRowShape,
};

// N is deduced from the field table alone. A shape list that is too long does not compile, but one
// that is too short is filled up with 0, which is RootShape, so extend the list whenever the table
// grows.
template <std::size_t N>
std::optional<std::size_t> shape_of(const std::array<Field, N>& fields, std::string_view key,
                                    const std::array<std::size_t, N>& shapes) {
    for (std::size_t index = 0; index < N; ++index) {
        if (fields[index].name == key) return shapes[index];
    }
    // No shape means the key is unknown here, which tells the parser not to build that member.
    return std::nullopt;
}

// Every member of `fields` is a scalar or a list of scalars.
template <std::size_t N>
std::optional<std::size_t> scalar_member(const std::array<Field, N>& fields, std::string_view key) {
    // Gives the rows one common shape, so tables without nested records need no shape list of
    // their own and can grow without a change in member_shape.
    std::array<std::size_t, N> shapes{};
    shapes.fill(ScalarShape);
    return shape_of(fields, key, shapes);
}

// The parser's callback: given the shape of the enclosing object and a key, it returns the shape
// of that member. For a duplicate copy the path is RootShape, record to RecordShape, duplicates to
// DuplicatesShape, groups to GroupShape, copies to CopyShape. A list has the shape of its
// elements, so groups maps to the shape of one group.
std::optional<std::size_t> member_shape(std::size_t shape, std::string_view key) {
    constexpr std::size_t S = ScalarShape;
    // Marks members to be built with everything inside them. Their inner names are known to
    // content_class and not to the tables here.
    constexpr std::size_t whole = strict_json::everyMember;
    // The parser carries shapes as plain numbers, hence the cast. There is no default case, so a
    // compiler can warn when a new shape is not handled.
    switch (static_cast<Shape>(shape)) {
        case RootShape: return shape_of(storedRecordFields, key, {S, S, RecordShape});
        case ScalarShape: return std::nullopt;
        case RecordShape:
            // The shapes follow the rows of recordFields one for one: S for completed_at_secs,
            // ScopeShape for scope, and so on to CleanupShape for cleanup.
            return shape_of(recordFields, key,
                            {S, ScopeShape, CoverageShape, TotalsShape, ContentShape, DuplicatesShape, LargeOldShape,
                             DeveloperShape, CleanupShape});
        case ScopeShape: return scalar_member(scopeFields, key);
        case CoverageShape: return scalar_member(coverageFields, key);
        case TotalsShape: return scalar_member(totalsFields, key);
        case ContentShape: return shape_of(contentFields, key, {whole, S, whole});
        case DuplicatesShape: return shape_of(duplicatesFields, key, {GroupShape, S, S, S, S});
        case GroupShape: return shape_of(groupFields, key, {S, S, CopyShape});
        case CopyShape: return scalar_member(copyFields, key);
        case LargeOldShape: return shape_of(largeOldFields, key, {LargeOldRowShape, S, S, S, S, QueryShape, S});
        case LargeOldRowShape: return scalar_member(largeOldRowFields, key);
        case QueryShape: return scalar_member(queryFields, key);
        case DeveloperShape: return shape_of(developerFields, key, {DeveloperRowShape, S, S, S, S});
        case DeveloperRowShape: return scalar_member(developerRowFields, key);
        case CleanupShape: return shape_of(cleanupFields, key, {CleanupRowShape, S, S, S, S});
        case CleanupRowShape: return scalar_member(cleanupRowFields, key);
    }
    // Reached for a number that is no enumerator; its members are then treated as unknown.
    return std::nullopt;
}

// The name of field `index` of a table, for the writers.
template <std::size_t N>
constexpr std::string_view name(const std::array<Field, N>& fields, std::size_t index) {
    return fields[index].name;
}

// The pattern of the record readers: read_object finds the row, the lambda sends the member to the
// overload for its type. The case numbers are table positions. The last row is the default case,
// which is exact because read_object passes no index beyond the table; a new last row needs the
// old one turned into a numbered case.
Status read_into(const Json& value, LastScanScope& out) {
    return read_object(value, scopeFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.mode);
            case 1: return read_into(member, out.roots);
            default: return read_into(member, out.exclusions);
        }
    });
}

// The six members are all required, so a loaded coverage has no value that was silently defaulted.
Status read_into(const Json& value, LastScanCoverage& out) {
    return read_object(value, coverageFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.coverage);
            case 1: return read_into(member, out.accounting);
            case 2: return read_into(member, out.skippedCount);
            case 3: return read_into(member, out.unreadableCount);
            case 4: return read_into(member, out.placeholderCount);
            default: return read_into(member, out.fullDiskAccess);
        }
    });
}

Status read_into(const Json& value, LastScanTotals& out) {
    return read_object(value, totalsFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.allocatedBytes);
            case 1: return read_into(member, out.sharedBytes);
            case 2: return read_into(member, out.fileCount);
            default: return read_into(member, out.examinedItems);
        }
    });
}

// categories goes through the list reader to the CategoryBytes overload and volume to the
// VolumeBreakdown one, so their inner checks are those of content_class.
Status read_into(const Json& value, LastScanContent& out) {
    return read_object(value, contentFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.categories);
            case 1: return read_into(member, out.scannedBytes);
            default: return read_into(member, out.volume);
        }
    });
}

// Checks the types of the counters and no relation between them; whether they agree with the
// stored groups is left to valid_duplicates.
Status read_into(const Json& value, LastScanDuplicates& out) {
    return read_object(value, duplicatesFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.groups);
            case 1: return read_into(member, out.totalCount);
            case 2: return read_into(member, out.totalBytes);
            case 3: return read_into(member, out.omittedCount);
            default: return read_into(member, out.complete);
        }
    });
}

// Reading copies calls the list reader, which calls the copy reader below. An error deep inside
// comes back as its own message, without the path of the enclosing records.
Status read_into(const Json& value, LastScanDuplicateGroup& out) {
    return read_object(value, groupFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.allocatedBytes);
            case 1: return read_into(member, out.redundantAllocatedBytes);
            default: return read_into(member, out.copies);
        }
    });
}

Status read_into(const Json& value, LastScanDuplicateCopy& out) {
    return read_object(value, copyFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.displayPaths);
            case 1: return read_into(member, out.omittedPaths);
            case 2: return read_into(member, out.allocatedBytes);
            default: return read_into(member, out.mtimeSecs);
        }
    });
}

// Case 5 passes through the optional reader: null or a missing key leaves the query absent, and an
// object is read by the LargeOldQuery overload.
Status read_into(const Json& value, LastScanLargeOld& out) {
    return read_object(value, largeOldFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.rows);
            case 1: return read_into(member, out.totalCount);
            case 2: return read_into(member, out.totalBytes);
            case 3: return read_into(member, out.omittedCount);
            case 4: return read_into(member, out.complete);
            case 5: return read_into(member, out.query);
            default: return read_into(member, out.searchedAtSecs);
        }
    });
}

// last_used_secs and uti are the two rows that may be missing; the age and modification time have
// to be stored.
Status read_into(const Json& value, LastScanLargeOldRow& out) {
    return read_object(value, largeOldRowFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.displayPath);
            case 1: return read_into(member, out.allocatedBytes);
            case 2: return read_into(member, out.mtimeSecs);
            case 3: return read_into(member, out.lastUsedSecs);
            case 4: return read_into(member, out.ageDays);
            default: return read_into(member, out.uti);
        }
    });
}

// The longest of the readers, with ten rows. Its case numbers have to stay in step with
// queryFields and with the matching write function, which names the same positions.
Status read_into(const Json& value, LargeOldQuery& out) {
    return read_object(value, queryFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.minBytes);
            case 1: return read_into(member, out.minAgeDays);
            case 2: return read_into(member, out.kinds);
            case 3: return read_into(member, out.maxResults);
            case 4: return read_into(member, out.dateRule);
            case 5: return read_into(member, out.maxBytes);
            case 6: return read_into(member, out.usedFromSecs);
            case 7: return read_into(member, out.usedToSecs);
            case 8: return read_into(member, out.exclusions);
            default: return read_into(member, out.controlMarker);
        }
    });
}

Status read_into(const Json& value, LastScanDeveloperFiles& out) {
    return read_object(value, developerFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.rows);
            case 1: return read_into(member, out.totalCount);
            case 2: return read_into(member, out.totalBytes);
            case 3: return read_into(member, out.omittedCount);
            default: return read_into(member, out.unmeasuredCount);
        }
    });
}

// A row without a size is legal here, and valid_developer_files then leaves it out of the byte
// sum.
Status read_into(const Json& value, LastScanDeveloperRow& out) {
    return read_object(value, developerRowFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.kind);
            case 1: return read_into(member, out.displayPath);
            case 2: return read_into(member, out.allocatedBytes);
            case 3: return read_into(member, out.lastUsedSecs);
            default: return read_into(member, out.recentlyUsed);
        }
    });
}

Status read_into(const Json& value, LastScanCleanup& out) {
    return read_object(value, cleanupFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.rows);
            case 1: return read_into(member, out.totalCount);
            case 2: return read_into(member, out.totalBytes);
            case 3: return read_into(member, out.omittedCount);
            default: return read_into(member, out.notOfferedCount);
        }
    });
}

Status read_into(const Json& value, LastScanCleanupRow& out) {
    return read_object(value, cleanupRowFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.ruleId);
            case 1: return read_into(member, out.displayPath);
            case 2: return read_into(member, out.allocatedBytes);
            default: return read_into(member, out.review);
        }
    });
}

// The sections are read in the order the document has them, not in table order. Since the result
// depends on the key alone, a document with reordered members gives the same record.
Status read_into(const Json& value, LastScanRecord& out) {
    return read_object(value, recordFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.completedAtSecs);
            case 1: return read_into(member, out.scope);
            case 2: return read_into(member, out.coverage);
            case 3: return read_into(member, out.totals);
            case 4: return read_into(member, out.content);
            case 5: return read_into(member, out.duplicates);
            case 6: return read_into(member, out.largeOld);
            case 7: return read_into(member, out.developerFiles);
            default: return read_into(member, out.cleanup);
        }
    });
}

// The version is stored in the result but not compared with a supported one here.
Status read_into(const Json& value, StoredRecord& out) {
    return read_object(value, storedRecordFields, [&](std::size_t index, const Json& member) -> Status {
        switch (index) {
            case 0: return read_into(member, out.schemaVersion);
            case 1: return read_into(member, out.generation);
            default: return read_into(member, out.record);
        }
    });
}

Status read_into(const Json& value, StoredGeneration& out) {
    return read_object(value, storedGenerationFields, [&](std::size_t index, const Json& member) -> Status {
        // With two rows a conditional is enough; index can be 0 or 1 here.
        return index == 0 ? read_into(member, out.schemaVersion) : read_into(member, out.generation);
    });
}

Status read_into(const Json& value, SchemaHeader& out) {
    // The table has a single row, so the index is always 0 and is left unnamed.
    return read_object(value, headerFields,
                       [&](std::size_t, const Json& member) { return read_into(member, out.schemaVersion); });
}

// Turns a parser refusal into a fixed text that quotes nothing from the document. The return after
// the switch covers a value outside the enumeration.
std::string strict_refusal_text(strict_json::Refusal refusal) {
    switch (refusal) {
        case strict_json::Refusal::Syntax: return "not one JSON value";
        case strict_json::Refusal::NulByte: return "a NUL byte in the document";
        case strict_json::Refusal::ByteOrderMark: return "a byte order mark before the document";
        case strict_json::Refusal::TooDeep: return "nested too deeply";
        case strict_json::Refusal::RepeatedKey: return "a key repeated in one object";
    }
    return "unreadable";
}

// Parses, then reads. The parsed document is local, which is fine because the readers copy strings
// and numbers into the result and keep no reference to it.
template <class Stored>
std::expected<Stored, std::string> read_bytes(std::string_view bytes) {
    auto document = parse_document(bytes);
    if (!document) return std::unexpected(std::move(document.error()));
    return read_whole<Stored>(document->value);
}

// --- Invariants --------------------------------------------------------------

// Stored elements plus omitted equal to the total, without overflow.
bool counts_add_up(std::size_t stored, std::uint64_t omitted, std::uint64_t total) {
    const auto stored64 = static_cast<std::uint64_t>(stored);
    return stored64 <= maxCount - omitted && stored64 + omitted == total;
}

// Adds `bytes` to `sum`; false on overflow.
bool add_checked(std::uint64_t& sum, std::uint64_t bytes) {
    if (bytes > maxCount - sum) return false;
    sum += bytes;
    return true;
}

bool valid_duplicates(const LastScanDuplicates& section) {
    // The row limit is tested before the loops, so an oversized section is refused without being
    // walked.
    if (section.groups.size() > maxSectionRows) return false;
    if (!counts_add_up(section.groups.size(), section.omittedCount, section.totalCount)) return false;
    std::uint64_t copies = 0;
    std::uint64_t redundant = 0;
    for (const LastScanDuplicateGroup& group : section.groups) {
        // A single copy has no duplicate, so a group needs two or more.
        if (group.copies.size() < 2) return false;
        copies += group.copies.size();
        // The limit holds for the copies of the whole section together. Testing after each group
        // also stops the walk as soon as it is passed.
        if (copies > maxDuplicateCopies) return false;
        if (!add_checked(redundant, group.redundantAllocatedBytes)) return false;
        for (const LastScanDuplicateCopy& copy : group.copies) {
            // A copy must show at least one path and at most maxCopyPaths; paths beyond those are
            // represented by the omittedPaths number, which is not checked here.
            if (copy.displayPaths.empty() || copy.displayPaths.size() > maxCopyPaths) return false;
            for (const std::string& path : copy.displayPaths) {
                if (path.empty()) return false;
            }
        }
    }
    // At most, not equal: totalCount includes omitted groups whose bytes are not in the stored
    // list, so the stored sum may be lower than the total. It is the redundant bytes that are
    // compared, not the groups' allocatedBytes.
    return redundant <= section.totalBytes;
}

// The same count and byte rules as for duplicates, applied to plain rows. The complete flag takes
// no part in them.
bool valid_large_old(const LastScanLargeOld& section) {
    if (section.rows.size() > maxSectionRows) return false;
    if (!counts_add_up(section.rows.size(), section.omittedCount, section.totalCount)) return false;
    std::uint64_t bytes = 0;
    for (const LastScanLargeOldRow& row : section.rows) {
        if (!add_checked(bytes, row.allocatedBytes) || row.displayPath.empty()) return false;
    }
    // Comparing the two has_value results accepts both present or both absent. A query without its
    // search time, or a time without a query, makes the section invalid.
    return bytes <= section.totalBytes && section.query.has_value() == section.searchedAtSecs.has_value();
}

bool valid_developer_files(const LastScanDeveloperFiles& section) {
    if (section.rows.size() > maxSectionRows) return false;
    if (!counts_add_up(section.rows.size(), section.omittedCount, section.totalCount)) return false;
    std::uint64_t bytes = 0;
    for (const LastScanDeveloperRow& row : section.rows) {
        if (row.displayPath.empty()) return false;
        // An unmeasured row adds nothing to the sum but still counts as a stored row in
        // counts_add_up. The section's unmeasuredCount is not compared with the number of such
        // rows.
        if (row.allocatedBytes && !add_checked(bytes, *row.allocatedBytes)) return false;
    }
    return bytes <= section.totalBytes;
}

// Rows and omitted rows have to give totalCount; notOfferedCount stands outside that sum and is
// not checked.
bool valid_cleanup(const LastScanCleanup& section) {
    if (section.rows.size() > maxSectionRows) return false;
    if (!counts_add_up(section.rows.size(), section.omittedCount, section.totalCount)) return false;
    std::uint64_t bytes = 0;
    for (const LastScanCleanupRow& row : section.rows) {
        if (!add_checked(bytes, row.allocatedBytes) || row.displayPath.empty()) return false;
    }
    return bytes <= section.totalBytes;
}

// Adds up sizes in bytes, not characters: a two-byte UTF-8 letter counts as 2. The saturating
// addition stops at the maximum instead of wrapping to a small number.
std::uint64_t sum_bytes(const std::vector<std::string>& texts) {
    std::uint64_t sum = 0;
    for (const std::string& text : texts) sum = saturating_add(sum, text.size());
    return sum;
}

// --- Debug text ---------------------------------------------------------------

constexpr std::string_view redacted = "<redacted>";

// Builds "Name { key: value, ... }".
class DebugText {
public:
    // Opens the text at once, so done has to close it. DebugText("A").number("b", 1).done() gives
    // A { b: 1 }.
    explicit DebugText(std::string_view record) : text_(record) { text_ += " { "; }

    // The other methods end up here, which keeps the comma handling in one place. The value is
    // inserted as given, without quoting or redaction, so a path must be replaced before it is
    // passed in.
    DebugText& raw(std::string_view key, std::string_view value) {
        if (!first_) text_ += ", ";
        first_ = false;
        text_ += key;
        text_ += ": ";
        text_ += value;
        return *this;
    }
    // A bool is an integral type too and would come out as 1 or 0 here; flag exists to print true
    // or false.
    template <class Number>
    requires std::is_integral_v<Number> DebugText& number(std::string_view key, Number value) {
        return raw(key, std::to_string(value));
    }
    // An absent number is spelled out as absent, so it cannot be mistaken for a stored 0.
    template <class Number>
    DebugText& optional_number(std::string_view key, const std::optional<Number>& value) {
        return raw(key, value ? std::to_string(*value) : std::string("absent"));
    }
    DebugText& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    // A plain string can be passed as well, through a temporary optional; rule_id does so. Quotes
    // inside the text are not escaped, since the result is for reading and not for parsing.
    DebugText& quoted(std::string_view key, const std::optional<std::string>& value) {
        return raw(key, value ? "\"" + *value + "\"" : std::string("absent"));
    }
    // Calls the debug_text overload of the row type, so what a row hides stays hidden inside the
    // list as well.
    template <class Row>
    DebugText& rows(std::string_view key, const std::vector<Row>& list) {
        std::string joined = "[";
        for (std::size_t index = 0; index < list.size(); ++index) {
            if (index > 0) joined += ", ";
            joined += debug_text(list[index]);
        }
        joined += "]";
        return raw(key, joined);
    }
    // Moves the text out, so the builder must not be used after this call; in the chains below it
    // is a temporary that ends there.
    std::string done() { return std::move(text_) + " }"; }

private:
    std::string text_;
    bool first_ = true;
};

// Gives the number of paths in place of the paths themselves: 0 paths, 1 path, 2 paths.
std::string path_count(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " path" : " paths");
}

}  // namespace

// --- JsonSink ------------------------------------------------------------------

void JsonSink::count(std::uint64_t added) noexcept {
    bytes_ = saturating_add(bytes_, added);
}

// The one point through which output passes. Without a buffer the bytes are counted and not kept,
// so the same write functions can measure the stored size of a record before or instead of
// producing it.
void JsonSink::append(std::string_view text) {
    if (buffer_ != nullptr) buffer_->append(text);
    count(text.size());
}

// The view points at the parameter itself, which lives for the whole call.
void JsonSink::token(char punctuation) {
    append(std::string_view(&punctuation, 1));
}

// Goes through string, so a key is quoted and escaped by the same rules as a value.
void JsonSink::key(std::string_view name) {
    string(name);
    token(':');
}

// Copies stretches of ordinary bytes in one piece and breaks them at bytes that need an escape.
// For a"b the loop appends a at index 1, sets plain to 2 and appends the escaped quote; the b
// follows after the loop.
void JsonSink::string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    token('"');
    std::size_t plain = 0;  // start of the run of bytes written as they are
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass for control characters. As unsigned values they are 0x80 or more and are copied
        // unchanged.
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        append(text.substr(plain, index - plain));
        // The next stretch starts after the escaped byte, so that byte is not written a second
        // time in plain form.
        plain = index + 1;
        switch (byte) {
            case '"': append("\\\""); break;
            case '\\': append("\\\\"); break;
            case '\b': append("\\b"); break;
            case '\t': append("\\t"); break;
            case '\n': append("\\n"); break;
            case '\f': append("\\f"); break;
            case '\r': append("\\r"); break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
                append(std::string_view(escape, sizeof escape));
            }
        }
    }
    // The stretch after the last escape, or the whole text when nothing was escaped. If the text
    // ends with an escaped byte, plain equals the length and this appends nothing.
    append(text.substr(plain));
    token('"');
}

void JsonSink::unsigned_number(std::uint64_t value) {
    // The largest unsigned 64-bit value has 20 digits, so the conversion cannot run out of room
    // and its error code is not looked at.
    char digits[24];
    // to_chars writes no terminator and does not depend on the locale; the returned end gives the
    // length for the view below.
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void JsonSink::signed_number(std::int64_t value) {
    // The longest case is -9223372036854775808, which takes 20 characters with its sign.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void JsonSink::boolean(bool value) {
    append(value ? "true" : "false");
}

void JsonSink::null() {
    append("null");
}

// --- Writers -------------------------------------------------------------------

void write(JsonSink& out, const StoredRecord& stored) {
    ObjectWriter(out)
        .field(name(storedRecordFields, 0), stored.schemaVersion)
        .field(name(storedRecordFields, 1), stored.generation)
        .field(name(storedRecordFields, 2), stored.record)
        .end();
}

// Starts with the same two keys as a full record, which keeps the header readable in the same way
// from either form.
void write(JsonSink& out, const StoredGeneration& stored) {
    ObjectWriter(out)
        .field(name(storedGenerationFields, 0), stored.schemaVersion)
        .field(name(storedGenerationFields, 1), stored.generation)
        .end();
}

// A section that is absent is written as null under its key. On reading, null and a missing key
// both give an absent section.
void write(JsonSink& out, const LastScanRecord& record) {
    ObjectWriter(out)
        .field(name(recordFields, 0), record.completedAtSecs)
        .field(name(recordFields, 1), record.scope)
        .field(name(recordFields, 2), record.coverage)
        .field(name(recordFields, 3), record.totals)
        .field(name(recordFields, 4), record.content)
        .field(name(recordFields, 5), record.duplicates)
        .field(name(recordFields, 6), record.largeOld)
        .field(name(recordFields, 7), record.developerFiles)
        .field(name(recordFields, 8), record.cleanup)
        .end();
}

void write(JsonSink& out, const LastScanScope& scope) {
    ObjectWriter(out)
        .field(name(scopeFields, 0), scope.mode)
        .field(name(scopeFields, 1), scope.roots)
        .field(name(scopeFields, 2), scope.exclusions)
        .end();
}

// The enumerations at positions 0, 1 and 5 are written as names and the counts between them as
// numbers; put picks the form from the member type.
void write(JsonSink& out, const LastScanCoverage& coverage) {
    ObjectWriter(out)
        .field(name(coverageFields, 0), coverage.coverage)
        .field(name(coverageFields, 1), coverage.accounting)
        .field(name(coverageFields, 2), coverage.skippedCount)
        .field(name(coverageFields, 3), coverage.unreadableCount)
        .field(name(coverageFields, 4), coverage.placeholderCount)
        .field(name(coverageFields, 5), coverage.fullDiskAccess)
        .end();
}

void write(JsonSink& out, const LastScanTotals& totals) {
    ObjectWriter(out)
        .field(name(totalsFields, 0), totals.allocatedBytes)
        .field(name(totalsFields, 1), totals.sharedBytes)
        .field(name(totalsFields, 2), totals.fileCount)
        .field(name(totalsFields, 3), totals.examinedItems)
        .end();
}

// Written by hand because content_class supplies categories and volume as JSON values, which go
// through put_json and not through a write overload. The braces, commas and key order here have to
// be kept right by hand to match contentFields.
void write(JsonSink& out, const LastScanContent& content) {
    out.token('{');
    out.key(name(contentFields, 0));
    out.token('[');
    for (std::size_t index = 0; index < content.categories.size(); ++index) {
        if (index > 0) out.token(',');
        // Builds and writes one category at a time, so a JSON value for the whole list is not
        // needed.
        put_json(out, content_class::write_category_bytes(content.categories[index]));
    }
    out.token(']');
    out.token(',');
    out.key(name(contentFields, 1));
    put(out, content.scannedBytes);
    out.token(',');
    out.key(name(contentFields, 2));
    // Does for a JSON value what put does for an optional: null when absent, which the optional
    // reader accepts.
    if (content.volume) {
        put_json(out, content_class::write_volume_breakdown(*content.volume));
    } else {
        out.null();
    }
    out.token('}');
}

// The groups and their copies are written in full inside this object. No limit is applied while
// writing; size limits are checked by valid_duplicates.
void write(JsonSink& out, const LastScanDuplicates& duplicates) {
    ObjectWriter(out)
        .field(name(duplicatesFields, 0), duplicates.groups)
        .field(name(duplicatesFields, 1), duplicates.totalCount)
        .field(name(duplicatesFields, 2), duplicates.totalBytes)
        .field(name(duplicatesFields, 3), duplicates.omittedCount)
        .field(name(duplicatesFields, 4), duplicates.complete)
        .end();
}

void write(JsonSink& out, const LastScanDuplicateGroup& group) {
    ObjectWriter(out)
        .field(name(groupFields, 0), group.allocatedBytes)
        .field(name(groupFields, 1), group.redundantAllocatedBytes)
        .field(name(groupFields, 2), group.copies)
        .end();
}

// Writes the shown paths as a list and the rest as a number, in the order copyFields gives.
void write(JsonSink& out, const LastScanDuplicateCopy& copy) {
    ObjectWriter(out)
        .field(name(copyFields, 0), copy.displayPaths)
        .field(name(copyFields, 1), copy.omittedPaths)
        .field(name(copyFields, 2), copy.allocatedBytes)
        .field(name(copyFields, 3), copy.mtimeSecs)
        .end();
}

// query and searched_at_secs are both written as null when absent. Setting one without the other
// still produces output, but is_valid refuses that record.
void write(JsonSink& out, const LastScanLargeOld& largeOld) {
    ObjectWriter(out)
        .field(name(largeOldFields, 0), largeOld.rows)
        .field(name(largeOldFields, 1), largeOld.totalCount)
        .field(name(largeOldFields, 2), largeOld.totalBytes)
        .field(name(largeOldFields, 3), largeOld.omittedCount)
        .field(name(largeOldFields, 4), largeOld.complete)
        .field(name(largeOldFields, 5), largeOld.query)
        .field(name(largeOldFields, 6), largeOld.searchedAtSecs)
        .end();
}

void write(JsonSink& out, const LastScanLargeOldRow& row) {
    ObjectWriter(out)
        .field(name(largeOldRowFields, 0), row.displayPath)
        .field(name(largeOldRowFields, 1), row.allocatedBytes)
        .field(name(largeOldRowFields, 2), row.mtimeSecs)
        .field(name(largeOldRowFields, 3), row.lastUsedSecs)
        .field(name(largeOldRowFields, 4), row.ageDays)
        .field(name(largeOldRowFields, 5), row.uti)
        .end();
}

// Absent exclusions come out as null and an empty list as [], so the difference between the two
// survives writing and reading.
void write(JsonSink& out, const LargeOldQuery& query) {
    ObjectWriter(out)
        .field(name(queryFields, 0), query.minBytes)
        .field(name(queryFields, 1), query.minAgeDays)
        .field(name(queryFields, 2), query.kinds)
        .field(name(queryFields, 3), query.maxResults)
        .field(name(queryFields, 4), query.dateRule)
        .field(name(queryFields, 5), query.maxBytes)
        .field(name(queryFields, 6), query.usedFromSecs)
        .field(name(queryFields, 7), query.usedToSecs)
        .field(name(queryFields, 8), query.exclusions)
        .field(name(queryFields, 9), query.controlMarker)
        .end();
}

void write(JsonSink& out, const LastScanDeveloperFiles& developerFiles) {
    ObjectWriter(out)
        .field(name(developerFields, 0), developerFiles.rows)
        .field(name(developerFields, 1), developerFiles.totalCount)
        .field(name(developerFields, 2), developerFiles.totalBytes)
        .field(name(developerFields, 3), developerFiles.omittedCount)
        .field(name(developerFields, 4), developerFiles.unmeasuredCount)
        .end();
}

// A row without a measured size is written with null for allocated_bytes, not with 0, so it
// remains distinguishable from an empty one.
void write(JsonSink& out, const LastScanDeveloperRow& row) {
    ObjectWriter(out)
        .field(name(developerRowFields, 0), row.kind)
        .field(name(developerRowFields, 1), row.displayPath)
        .field(name(developerRowFields, 2), row.allocatedBytes)
        .field(name(developerRowFields, 3), row.lastUsedSecs)
        .field(name(developerRowFields, 4), row.recentlyUsed)
        .end();
}

// Puts the rows first and the counters after them, like the other list sections.
void write(JsonSink& out, const LastScanCleanup& cleanup) {
    ObjectWriter(out)
        .field(name(cleanupFields, 0), cleanup.rows)
        .field(name(cleanupFields, 1), cleanup.totalCount)
        .field(name(cleanupFields, 2), cleanup.totalBytes)
        .field(name(cleanupFields, 3), cleanup.omittedCount)
        .field(name(cleanupFields, 4), cleanup.notOfferedCount)
        .end();
}

void write(JsonSink& out, const LastScanCleanupRow& row) {
    ObjectWriter(out)
        .field(name(cleanupRowFields, 0), row.ruleId)
        .field(name(cleanupRowFields, 1), row.displayPath)
        .field(name(cleanupRowFields, 2), row.allocatedBytes)
        .field(name(cleanupRowFields, 3), row.review)
        .end();
}

// --- Readers -------------------------------------------------------------------

std::expected<Document, std::string> parse_document(std::string_view bytes) {
    auto parsed = strict_json::parse_strict<Json>(bytes, maxNesting, member_shape);
    if (!parsed) return std::unexpected(strict_refusal_text(parsed.error()));
    return Document{std::move(*parsed)};
}

// For a document that has already passed the strict parser. Unlike the overload on raw bytes, it
// cannot report the version of a text the parser refuses.
std::expected<SchemaHeader, std::string> read_schema_header(const Document& document) {
    return read_whole<SchemaHeader>(document.value);
}

// Success means that the required members are there with the right types and ranges. Sums and
// limits are a separate step: is_valid has to be called on the record.
std::expected<StoredRecord, std::string> read_stored_record(const Document& document) {
    return read_whole<StoredRecord>(document.value);
}

// Given the document of a full record, this also succeeds, since the additional record member is
// skipped.
std::expected<StoredGeneration, std::string> read_stored_generation(const Document& document) {
    return read_whole<StoredGeneration>(document.value);
}

std::expected<SchemaHeader, std::string> read_schema_header(std::string_view bytes) {
    // Probed, not parsed: a newer schema may nest deeper or repeat keys where
    // this version would refuse it, and must still be known as newer.
    const std::optional<std::uint32_t> version = strict_json::probe_version(bytes, name(storedRecordFields, 0));
    // One message for the different ways the probe can fail: no object, no such key, or a value
    // that does not fit in 32 bits.
    if (!version) return std::unexpected("not one JSON object with one unsigned 32-bit schema_version");
    return SchemaHeader{.schemaVersion = *version};
}

// Parses and reads in one step. When the header of the same text is needed as well, the Document
// overloads save a second parse.
std::expected<StoredRecord, std::string> read_stored_record(std::string_view bytes) {
    return read_bytes<StoredRecord>(bytes);
}

std::expected<StoredGeneration, std::string> read_stored_generation(std::string_view bytes) {
    return read_bytes<StoredGeneration>(bytes);
}

// --- Invariants ----------------------------------------------------------------

std::uint64_t string_bytes(const LargeOldQuery& query) {
    std::uint64_t sum = sum_bytes(query.kinds);
    if (query.exclusions) sum = saturating_add(sum, sum_bytes(*query.exclusions));
    if (query.controlMarker) sum = saturating_add(sum, query.controlMarker->size());
    return sum;
}

// Adds the text of the scope and of the sections that hold paths or names; absent sections add
// nothing. Numbers, enumeration names and the content section are not counted. A new string member
// in a row has to be added here or it goes uncounted.
std::uint64_t string_bytes(const LastScanRecord& record) {
    std::uint64_t sum = saturating_add(sum_bytes(record.scope.roots), sum_bytes(record.scope.exclusions));
    if (record.duplicates) {
        for (const LastScanDuplicateGroup& group : record.duplicates->groups) {
            for (const LastScanDuplicateCopy& copy : group.copies) {
                sum = saturating_add(sum, sum_bytes(copy.displayPaths));
            }
        }
    }
    if (record.largeOld) {
        for (const LastScanLargeOldRow& row : record.largeOld->rows) {
            sum = saturating_add(sum, row.displayPath.size());
            if (row.uti) sum = saturating_add(sum, row.uti->size());
        }
        // Uses the overload for a query above, so its strings are counted by one rule.
        if (record.largeOld->query) sum = saturating_add(sum, string_bytes(*record.largeOld->query));
    }
    if (record.developerFiles) {
        for (const LastScanDeveloperRow& row : record.developerFiles->rows) {
            sum = saturating_add(sum, row.displayPath.size());
        }
    }
    if (record.cleanup) {
        for (const LastScanCleanupRow& row : record.cleanup->rows) {
            sum = saturating_add(sum, saturating_add(row.ruleId.size(), row.displayPath.size()));
        }
    }
    return sum;
}

// An absent section is valid, and the first invalid one ends the check. Scope, coverage, totals
// and content are not examined here, and the result does not say which section failed.
bool is_valid(const LastScanRecord& record) {
    return (!record.duplicates || valid_duplicates(*record.duplicates)) &&
           (!record.largeOld || valid_large_old(*record.largeOld)) &&
           (!record.developerFiles || valid_developer_files(*record.developerFiles)) &&
           (!record.cleanup || valid_cleanup(*record.cleanup));
}

// --- Debug text ------------------------------------------------------------------

std::string debug_text(LastScanMode mode) {
    return std::string(stored_name(mode));
}

// Roots and exclusions appear as counts, for instance "2 paths", so the text tells how large the
// scope was without naming a location.
std::string debug_text(const LastScanScope& scope) {
    return DebugText("LastScanScope")
        .raw("mode", stored_name(scope.mode))
        .raw("roots", path_count(scope.roots.size()))
        .raw("exclusions", path_count(scope.exclusions.size()))
        .done();
}

// Puts one placeholder per path, so two paths give [<redacted>, <redacted>] and the number of
// shown paths can still be read.
std::string debug_text(const LastScanDuplicateCopy& copy) {
    std::string paths = "[";
    for (std::size_t index = 0; index < copy.displayPaths.size(); ++index) {
        if (index > 0) paths += ", ";
        paths += redacted;
    }
    paths += "]";
    return DebugText("LastScanDuplicateCopy")
        .raw("display_paths", paths)
        .number("omitted_paths", copy.omittedPaths)
        .number("allocated_bytes", copy.allocatedBytes)
        .number("mtime_secs", copy.mtimeSecs)
        .done();
}

// The path is replaced, while the type identifier is printed as stored, in quotes, or as absent.
std::string debug_text(const LastScanLargeOldRow& row) {
    return DebugText("LastScanLargeOldRow")
        .raw("display_path", redacted)
        .number("allocated_bytes", row.allocatedBytes)
        .number("mtime_secs", row.mtimeSecs)
        .optional_number("last_used_secs", row.lastUsedSecs)
        .number("age_days", row.ageDays)
        .quoted("uti", row.uti)
        .done();
}

// The query is reduced to whether there is one, because its exclusions and other strings would
// otherwise appear in the text. The rows hide their own paths.
std::string debug_text(const LastScanLargeOld& largeOld) {
    return DebugText("LastScanLargeOld")
        .rows("rows", largeOld.rows)
        .number("total_count", largeOld.totalCount)
        .number("total_bytes", largeOld.totalBytes)
        .number("omitted_count", largeOld.omittedCount)
        .flag("complete", largeOld.complete)
        .raw("query", largeOld.query ? redacted : std::string_view("absent"))
        .optional_number("searched_at_secs", largeOld.searchedAtSecs)
        .done();
}

// The kind is safe to name from its enumeration; an unmeasured size is shown as absent and not as
// 0.
std::string debug_text(const LastScanDeveloperRow& row) {
    return DebugText("LastScanDeveloperRow")
        .raw("kind", stored_name(row.kind))
        .raw("display_path", redacted)
        .optional_number("allocated_bytes", row.allocatedBytes)
        .optional_number("last_used_secs", row.lastUsedSecs)
        .flag("recently_used", row.recentlyUsed)
        .done();
}

// The rule identifier is printed as it is and the path is replaced, so the text shows which rule
// matched but not where.
std::string debug_text(const LastScanCleanupRow& row) {
    return DebugText("LastScanCleanupRow")
        .quoted("rule_id", row.ruleId)
        .raw("display_path", redacted)
        .number("allocated_bytes", row.allocatedBytes)
        .flag("review", row.review)
        .done();
}

}  // namespace mvengine::last_scan
