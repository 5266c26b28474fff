// Encoding and reading of journal lines.
#include "cleanup/journal_format.h"

#include <limits>

#include "MVEngine/EnumText.h"
#include "common/blake3_hash.h"
#include "common/strict_json.h"

namespace mvengine::journal {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Turns journal records into checksummed JSON lines and reads a file image back into records.
// Writing goes through encode, which starts one ordered object, lets BodyWriter add the body's
// fields to it and puts the checksum before the dumped text. Reading goes through scan, which cuts
// the image at each LF and passes the line to judge_line with the last accepted sequence number;
// read_record and the typed readers then build the body. Both directions share the name tables, so
// changing a text there also changes which stored lines still read. outcome_rec and decode_outcome
// are a separate step between outcome alternatives and stored tags.
constexpr enum_text::Table<OperationKind, 3> operationKindNames = {{
    {OperationKind::Cleanup, "cleanup"},
    {OperationKind::Uninstall, "uninstall"},
    {OperationKind::PermanentDelete, "permanent_delete"},
}};
// Stops the build when a row is out of step with the enumerators' declaration order. The same
// check follows each of the other name tables.
static_assert(enum_text::in_declaration_order(operationKindNames));

constexpr enum_text::Table<ReconState, 4> reconStateNames = {{
    {ReconState::InPlace, "in_place"},
    {ReconState::Missing, "missing"},
    {ReconState::Replaced, "replaced"},
    {ReconState::Unverifiable, "unverifiable"},
}};
static_assert(enum_text::in_declaration_order(reconStateNames));

constexpr enum_text::Table<DestinationKind, 3> destinationKindNames = {{
    {DestinationKind::RegularFile, "regular_file"},
    {DestinationKind::Directory, "directory"},
    {DestinationKind::Symlink, "symlink"},
}};
// The order matters beyond the names here: read_destination_kind also turns a stored index
// straight into an enumerator.
static_assert(enum_text::in_declaration_order(destinationKindNames));

constexpr enum_text::Table<SkipReason, 9> skipReasonNames = {{
    {SkipReason::UserExcluded, "user_excluded"},
    {SkipReason::RuleNoLongerMatches, "rule_no_longer_matches"},
    {SkipReason::OtherVolume, "other_volume"},
    {SkipReason::SymlinkInPath, "symlink_in_path"},
    {SkipReason::TrashUnavailable, "trash_unavailable"},
    {SkipReason::JournalUnavailable, "journal_unavailable"},
    {SkipReason::BundleNotRemoved, "bundle_not_removed"},
    {SkipReason::UninstallBlocked, "uninstall_blocked"},
    {SkipReason::ExclusionsNotChecked, "exclusions_not_checked"},
}};
static_assert(enum_text::in_declaration_order(skipReasonNames));

// Joined with a name from skipReasonNames to make one tag, such as "skipped:other_volume".
// decode_outcome cuts off the same prefix before it looks the name up.
constexpr std::string_view skippedPrefix = "skipped:";
// Deep enough for every record and for the unknown keys a later writer may
// add; a deeper line is refused rather than parsed.
constexpr std::size_t maxLineDepth = 32;

// Tags of the outcomes that carry no destination, in the order of the
// outcome's alternatives (the moved, skipped and delete-failed ones are
// spelled apart).
constexpr std::string_view plainTags[] = {
    "", "", "", "in_use", "permission_denied", "gone", "changed_since_scan",
    "protected", "cancelled", "timed_out", "deleted", "",
};
// outcome_rec indexes this array with the variant's index, so there must be one entry per
// alternative. Only the count is checked here: a new or moved alternative needs its tag put at the
// matching position by hand. The empty entries belong to alternatives that outcome_rec answers
// before it reaches the array.
static_assert(std::size(plainTags) == std::variant_size_v<ItemOutcome>);

// ---------------------------------------------------------------- writing

OrderedJson ident_json(const IdentRec& ident) {
    OrderedJson value = OrderedJson::object();
    value["dev"] = ident.dev;
    value["ino"] = ident.ino;
    value["mtime_secs"] = ident.mtime_secs;
    value["mtime_nsec"] = ident.mtime_nsec;
    value["size"] = ident.size;
    return value;
}

// [dev, ino], or [dev, ino, birth seconds, birth nanoseconds].
OrderedJson identity_json(const DestIdentity& identity) {
    OrderedJson value = OrderedJson::array({identity.dev, identity.ino});
    // The array's length tells the reader whether a birth time was kept. A birth time of 0 and 0
    // is still written, giving four elements, so it stays distinct from having none.
    if (identity.birth) {
        value.push_back(identity.birth->secs);
        value.push_back(identity.birth->nsec);
    }
    return value;
}

OrderedJson emptying_json(const EmptyingRec& emptying) {
    OrderedJson value = OrderedJson::object();
    value["name"] = emptying.name;
    value["birth"] = OrderedJson::array({emptying.birth.secs, emptying.birth.nsec});
    value["folder"] = emptying.folder;
    // Left out rather than written as null, because read_emptying refuses a null record.
    if (emptying.record) value["record"] = identity_json(*emptying.record);
    return value;
}

// The destination's exact bytes, beside its display text in the outcome.
void write_dest_path(OrderedJson& outcome, const std::optional<std::string>& destPath) {
    // An absent path gets no key at all; read_dest_path would refuse a null.
    if (destPath) outcome["dest_path"] = hex(*destPath);
}

// Visitor for encode, with one overload per alternative of Body, so a new alternative does not
// compile until it has one. It holds a reference to the object that already carries v, seq and ts,
// and the body's keys land beside them at the top level, not in a nested object.
struct BodyWriter {
    OrderedJson& out;

    void operator()(const BeginBody& body) const {
        out["kind"] = "begin";
        out["op"] = body.op;
        out["items"] = body.items;
        // Cleanup is expressed by leaving the key out. read_begin starts from the same default, so
        // the value survives the round trip; changing the default in BeginBody would change the
        // meaning of such lines.
        if (body.op_kind != OperationKind::Cleanup) {
            out["op_kind"] = std::string(operation_kind_name(body.op_kind));
        }
    }
    void operator()(const PlanBody& body) const {
        out["kind"] = "plan";
        out["op"] = body.op;
        OrderedJson items = OrderedJson::array();
        for (const PlanRec& plan : body.items) {
            OrderedJson item = OrderedJson::object();
            item["item"] = plan.item;
            item["path"] = plan.path_hex;
            item["planned"] = ident_json(plan.planned);
            // Both optional fields are omitted when empty, since read_plan accepts a missing key
            // but not a null for them.
            if (plan.bytes) item["bytes"] = *plan.bytes;
            if (plan.emptying) item["emptying"] = emptying_json(*plan.emptying);
            items.push_back(std::move(item));
        }
        out["items"] = std::move(items);
    }
    void operator()(const OutcomeBody& body) const {
        out["kind"] = "outcome";
        out["op"] = body.op;
        out["item"] = body.item;
        OrderedJson outcome = OrderedJson::object();
        outcome["tag"] = body.outcome.tag;
        // Absent values of dest, observed and dest_identity are written as explicit nulls, and
        // read_outcome allows null for exactly these and for allocation. Both arms are spelled as
        // OrderedJson because the conditional needs a common type.
        outcome["dest"] = body.outcome.dest ? OrderedJson(*body.outcome.dest) : OrderedJson(nullptr);
        write_dest_path(outcome, body.dest_path);
        out["outcome"] = std::move(outcome);
        out["observed"] = body.observed ? ident_json(*body.observed) : OrderedJson(nullptr);
        out["dest_identity"] = body.dest_identity ? identity_json(*body.dest_identity) : OrderedJson(nullptr);
        // Unlike the fields above, this key is omitted when there is no value; a null here would
        // make read_outcome reject the record.
        if (body.destination_kind) {
            out["destination_kind"] = std::string(destination_kind_name(*body.destination_kind));
        }
        if (body.allocation) out["allocation"] = allocation::to_json(*body.allocation);
    }
    void operator()(const ReconciledBody& body) const {
        out["kind"] = "reconciled";
        out["op"] = body.op;
        out["item"] = body.item;
        out["state"] = std::string(recon_state_name(body.state));
    }
    void operator()(const EndBody& body) const {
        out["kind"] = "end";
        out["op"] = body.op;
        out["reconciled"] = body.reconciled;
    }
};

// ---------------------------------------------------------------- reading

// The JSON of one line: one object and nothing after it, no key twice in
// any object (the version's included).
std::optional<Json> parse_json(std::string_view text) {
    auto parsed = strict_json::parse_strict<Json>(text, maxLineDepth);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

// Answers a null pointer for a missing key, but a pointer to a JSON null for a key stored as null.
// read_optional depends on that difference. The pointer refers into the object and lasts no longer
// than it.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The read overloads share one contract: a null pointer or a value of the wrong type answers false
// and leaves the target alone. A missing required key therefore fails without a separate test at
// the call. The JSON parser stores non-negative integers as unsigned, so 5 passes here while -5,
// 5.0 and "5" do not.
bool read(const Json* value, std::uint64_t& target) {
    if (value == nullptr || !value->is_number_unsigned()) return false;
    target = value->get<std::uint64_t>();
    return true;
}

// Reads at full width first so that the range can be checked before narrowing: 4294967295 is
// accepted, while 4294967296 is refused instead of wrapping to 0.
bool read(const Json* value, std::uint32_t& target) {
    std::uint64_t wide = 0;
    if (!read(value, wide) || wide > std::numeric_limits<std::uint32_t>::max()) return false;
    target = static_cast<std::uint32_t>(wide);
    return true;
}

bool read(const Json* value, std::int64_t& target) {
    if (value == nullptr) return false;
    // Non-negative numbers arrive as unsigned and must be handled first, because is_number_integer
    // is true for them too. Without the range check, 9223372036854775808 would turn into a
    // negative number.
    if (value->is_number_unsigned()) {
        const auto wide = value->get<std::uint64_t>();
        if (wide > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        target = static_cast<std::int64_t>(wide);
        return true;
    }
    // What passes here is a negative integer; fractions and other types are refused.
    if (!value->is_number_integer()) return false;
    target = value->get<std::int64_t>();
    return true;
}

bool read(const Json* value, std::string& target) {
    if (value == nullptr || !value->is_string()) return false;
    target = value->get<std::string>();
    return true;
}

bool read(const Json* value, bool& target) {
    if (value == nullptr || !value->is_boolean()) return false;
    target = value->get<bool>();
    return true;
}

// A text that is not in the table fails the field rather than falling back to a default, and each
// caller in turn gives up the record.
template <class E, std::size_t N>
bool read_name(const Json* value, const enum_text::Table<E, N>& table, E& target) {
    if (value == nullptr || !value->is_string()) return false;
    auto found = enum_text::from_name(table, value->get_ref<const std::string&>());
    if (!found) return false;
    target = *found;
    return true;
}

std::optional<IdentRec> read_ident(const Json* value) {
    if (value == nullptr || !value->is_object()) return std::nullopt;
    IdentRec ident;
    // All five members are required; one that is missing or mistyped discards the identity as a
    // whole. Further keys are ignored.
    if (!read(member(*value, "dev"), ident.dev) || !read(member(*value, "ino"), ident.ino) ||
        !read(member(*value, "mtime_secs"), ident.mtime_secs) ||
        !read(member(*value, "mtime_nsec"), ident.mtime_nsec) || !read(member(*value, "size"), ident.size)) {
        return std::nullopt;
    }
    return ident;
}

// An optional field: absent (or, where the field was once written as null,
// null) reads as absent; any other value must read.
template <class T, class Reader>
bool read_optional(const Json* value, bool nullAllowed, std::optional<T>& target, Reader reader) {
    if (value == nullptr || (nullAllowed && value->is_null())) {
        target.reset();
        return true;
    }
    // The reader fills a temporary, so a value that fails halfway does not reach the target. For
    // example, the identity [1, 2, "x", 0] sets dev and ino before its third element fails.
    T read_value{};
    if (!reader(*value, read_value)) return false;
    target = std::move(read_value);
    return true;
}

// [dev, ino], or [dev, ino, birth seconds, birth nanoseconds].
bool read_dest_identity(const Json& json, DestIdentity& identity) {
    // The length is settled before any element is touched, because operator[] on a constant array
    // does no bounds check. Three elements, a birth time without its nanoseconds, are refused.
    if (!json.is_array() || (json.size() != 2 && json.size() != 4)) return false;
    if (!read(&json[0], identity.dev) || !read(&json[1], identity.ino)) return false;
    if (json.size() == 2) return true;
    // Collected apart from the identity, so that birth is set only once both of its parts have
    // been read.
    BirthTime birth;
    if (!read(&json[2], birth.secs) || !read(&json[3], birth.nsec)) return false;
    identity.birth = birth;
    return true;
}

// {"name", "birth": [seconds, nanoseconds], "folder", "record" when the item
// had one}.
bool read_emptying(const Json& json, EmptyingRec& emptying) {
    if (!json.is_object() || !read(member(json, "name"), emptying.name)) return false;
    const Json* birth = member(json, "birth");
    // The tests rely on short-circuiting: the element reads are reached only when birth exists and
    // is an array of exactly two.
    if (birth == nullptr || !birth->is_array() || birth->size() != 2 ||
        !read(&(*birth)[0], emptying.birth.secs) || !read(&(*birth)[1], emptying.birth.nsec)) {
        return false;
    }
    if (!read(member(json, "folder"), emptying.folder)) return false;
    return read_optional(member(json, "record"), false, emptying.record, read_dest_identity);
}

std::optional<BeginBody> read_begin(const Json& value) {
    BeginBody body;
    if (!read(member(value, "op"), body.op) || !read(member(value, "items"), body.items)) return std::nullopt;
    // A missing key leaves the Cleanup default in place. A key that is present must hold a known
    // name, so null or an unknown kind rejects the record.
    if (const Json* kind = member(value, "op_kind")) {
        if (!read_name(kind, operationKindNames, body.op_kind)) return std::nullopt;
    }
    return body;
}

std::optional<PlanBody> read_plan(const Json& value) {
    PlanBody body;
    if (!read(member(value, "op"), body.op)) return std::nullopt;
    const Json* items = member(value, "items");
    if (items == nullptr || !items->is_array()) return std::nullopt;
    body.items.reserve(items->size());
    // One unreadable item rejects the whole plan record, so a plan is not returned with items
    // silently dropped. The path is only checked to be text here; whether it decodes as
    // hexadecimal is not tested.
    for (const Json& element : *items) {
        if (!element.is_object()) return std::nullopt;
        PlanRec plan;
        auto planned = read_ident(member(element, "planned"));
        if (!read(member(element, "item"), plan.item) || !read(member(element, "path"), plan.path_hex) ||
            !planned) {
            return std::nullopt;
        }
        plan.planned = *planned;
        // read is overloaded and takes a pointer, so the lambda picks the 64-bit overload and fits
        // it to the reference that read_optional passes.
        const bool bytesRead = read_optional(member(element, "bytes"), false, plan.bytes,
                                             [](const Json& json, std::uint64_t& bytes) { return read(&json, bytes); });
        if (!bytesRead || !read_optional(member(element, "emptying"), false, plan.emptying, read_emptying)) {
            return std::nullopt;
        }
        body.items.push_back(std::move(plan));
    }
    return body;
}

bool read_destination_kind(const Json& value, DestinationKind& kind) {
    // Also the variant-index form, which earlier writers may have used.
    if (value.is_number_unsigned()) {
        const auto index = value.get<std::uint64_t>();
        // The range check has to come before the cast, which would cut the number down to 8 bits:
        // 256 would become 0, RegularFile. Accepted are 0 to 2, in table order, so 2 gives
        // Symlink.
        if (index >= destinationKindNames.size()) return false;
        kind = static_cast<DestinationKind>(index);
        return true;
    }
    return read_name(&value, destinationKindNames, kind);
}

// The destination's exact bytes: absent, or hexadecimal text that decodes.
bool read_dest_path(const Json& outcome, std::optional<std::string>& destPath) {
    // Decodes while reading, so body.dest_path holds raw bytes, not hexadecimal text. Text that
    // does not decode fails the whole outcome record, unlike a plan item's path, which is kept as
    // stored.
    return read_optional(member(outcome, "dest_path"), false, destPath, [](const Json& json, std::string& bytes) {
        if (!json.is_string()) return false;
        auto decoded = unhex(json.get_ref<const std::string&>());
        if (!decoded) return false;
        bytes = std::move(*decoded);
        return true;
    });
}

std::optional<OutcomeBody> read_outcome(const Json& value) {
    OutcomeBody body;
    if (!read(member(value, "op"), body.op) || !read(member(value, "item"), body.item)) return std::nullopt;
    const Json* outcome = member(value, "outcome");
    // The tag is required but not interpreted. A record with an unknown tag is still accepted by
    // the scan, and only decode_outcome answers nothing for it.
    if (outcome == nullptr || !outcome->is_object() || !read(member(*outcome, "tag"), body.outcome.tag)) {
        return std::nullopt;
    }
    auto read_text = [](const Json& json, std::string& text) { return read(&json, text); };
    // Fits read_ident, which returns an optional, to the reader form that read_optional expects:
    // fill a reference and report success.
    auto read_identity = [](const Json& json, IdentRec& ident) {
        auto read_value = read_ident(&json);
        if (read_value) ident = *read_value;
        return read_value.has_value();
    };
    auto read_allocation = [](const Json& json, allocation::FrozenObservation& observation) {
        auto read_value = allocation::read(json);
        if (read_value) observation = std::move(*read_value);
        return read_value.has_value();
    };
    // The flag passed to each call says whether null counts as absent. The chain stops at the
    // first field that does not read, and the partly filled body is then discarded.
    const bool optionalsRead =
        read_optional(member(*outcome, "dest"), true, body.outcome.dest, read_text) &&
        read_optional(member(value, "observed"), true, body.observed, read_identity) &&
        read_optional(member(value, "dest_identity"), true, body.dest_identity, read_dest_identity) &&
        read_optional(member(value, "destination_kind"), false, body.destination_kind, read_destination_kind) &&
        read_optional(member(value, "allocation"), true, body.allocation, read_allocation) &&
        read_dest_path(*outcome, body.dest_path);
    if (!optionalsRead) return std::nullopt;
    return body;
}

std::optional<ReconciledBody> read_reconciled(const Json& value) {
    ReconciledBody body;
    if (!read(member(value, "op"), body.op) || !read(member(value, "item"), body.item) ||
        !read_name(member(value, "state"), reconStateNames, body.state)) {
        return std::nullopt;
    }
    return body;
}

std::optional<EndBody> read_end(const Json& value) {
    EndBody body;
    if (!read(member(value, "op"), body.op)) return std::nullopt;
    // A missing key reads as false, the default in EndBody; a present one must be a real boolean,
    // so 0, 1 and null are refused.
    if (const Json* reconciled = member(value, "reconciled")) {
        if (!read(reconciled, body.reconciled)) return std::nullopt;
    }
    return body;
}

std::optional<Body> read_body(const Json& value) {
    std::string kind;
    if (!read(member(value, "kind"), kind)) return std::nullopt;
    // Takes any of the typed optionals and turns it into an optional Body, carrying a failed read
    // through as nothing.
    auto wrap = [](auto body) -> std::optional<Body> {
        if (!body) return std::nullopt;
        return Body(std::move(*body));
    };
    if (kind == "begin") return wrap(read_begin(value));
    if (kind == "plan") return wrap(read_plan(value));
    if (kind == "outcome") return wrap(read_outcome(value));
    if (kind == "reconciled") return wrap(read_reconciled(value));
    if (kind == "end") return wrap(read_end(value));
    // An unknown kind at the current schema version makes the line count as corrupt; it does not
    // end the scan.
    return std::nullopt;
}

// Checks only that the three header fields are present and fit their types. Whether the version
// and the sequence number are acceptable is decided by judge_line. Keys that no reader asks for
// are ignored.
std::optional<Rec> read_record(const Json& value) {
    Rec record;
    if (!read(member(value, "v"), record.v) || !read(member(value, "seq"), record.seq) ||
        !read(member(value, "ts"), record.ts)) {
        return std::nullopt;
    }
    auto body = read_body(value);
    if (!body) return std::nullopt;
    record.body = std::move(*body);
    return record;
}

// Rejected costs only the one line, which scan counts before going on. NewerVersion makes scan
// fail as a whole.
enum class LineVerdict : std::uint8_t { Accepted, Rejected, NewerVersion };

// Runs the checks in a fixed order: shape, checksum, version, strict parse, then the record's own
// rules. The checksum precedes the version probe so that a damaged line cannot pass for a newer
// schema. accepted is written only when the verdict is Accepted.
LineVerdict judge_line(std::string_view line, std::uint64_t lastSeq, Rec& accepted) {
    if (line.empty()) return LineVerdict::Rejected;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return LineVerdict::Rejected;
    const std::string_view json = line.substr(tab + 1);
    // The first TAB must stand exactly at index 16. The stored digits are compared as text, so a
    // checksum in upper-case letters does not match.
    if (tab != checksumLength || line.substr(0, tab) != checksum(json)) return LineVerdict::Rejected;
    // The version is read first, apart from the strict parse, so that a
    // newer schema is recognised whatever the rest of its record holds: a
    // depth or a repeated key that this version refuses may be that schema's
    // own, and taking its line for damage would let this engine append to a
    // journal it cannot read.
    const std::optional<std::uint32_t> version = strict_json::probe_version(json, "v");
    if (!version) return LineVerdict::Rejected;
    if (*version > schemaVersion) return LineVerdict::NewerVersion;
    auto parsed = parse_json(json);
    if (!parsed) return LineVerdict::Rejected;
    auto record = read_record(*parsed);
    // Sequence numbers must rise strictly but may leave gaps: after 7, a repeated 7 or an earlier
    // 6 is rejected and 9 is accepted. Comparing the version again here turns away one below the
    // current schema, which the probe lets through.
    if (!record || record->v != schemaVersion || record->seq == 0 || record->seq <= lastSeq) {
        return LineVerdict::Rejected;
    }
    accepted = std::move(*record);
    return LineVerdict::Accepted;
}

}  // namespace

const std::string& op_of(const Body& body) noexcept {
    // The explicit return type matters: without it the lambda would return a copy, and the caller
    // would get a reference to a destroyed string. The reference lives as long as the body it came
    // from.
    return std::visit([](const auto& alternative) -> const std::string& { return alternative.op; }, body);
}

std::string_view operation_kind_name(OperationKind kind) noexcept {
    return enum_text::name_of(operationKindNames, kind);
}

std::string_view recon_state_name(ReconState state) noexcept {
    return enum_text::name_of(reconStateNames, state);
}

std::string_view destination_kind_name(DestinationKind kind) noexcept {
    return enum_text::name_of(destinationKindNames, kind);
}

std::string hex(std::string_view bytes) {
    return blake3_hash::to_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> unhex(std::string_view text) {
    // Only the parity is tested up front. An empty text passes and yields an empty string, which
    // is distinct from the nothing returned for malformed text.
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t index = 0; index < text.size(); index += 2) {
        const int high = digit(text[index]);
        const int low = digit(text[index + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit forms the upper four bits: "4a" gives 4 and 10, and 4 * 16 + 10 is 74,
        // the byte for "J".
        bytes.push_back(static_cast<char>((high << 4) | low));
    }
    return bytes;
}

std::string checksum(std::string_view json) {
    const blake3_hash::Digest digest = blake3_hash::digest(json);
    // Each byte makes two digits, so the first 8 bytes of the digest give the 16 characters of
    // checksumLength. That constant must stay even and cannot change without making stored lines
    // unreadable.
    return blake3_hash::to_hex(std::span(digest.data(), checksumLength / 2));
}

std::string encode(const Rec& record) {
    OrderedJson value = OrderedJson::object();
    value["v"] = record.v;
    value["seq"] = record.seq;
    value["ts"] = record.ts;
    // Writes into value through the reference that BodyWriter holds, so it must run before the
    // dump. The header fields were added first and keep their place, because the ordered object
    // preserves insertion order.
    std::visit(BodyWriter{value}, record.body);
    // Texts are meant to be UTF-8 already; a stray invalid byte is replaced
    // rather than failing the write of an outcome that already happened.
    const std::string json = value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    // The dump is compact and escapes control characters inside strings, so the JSON holds no raw
    // LF or TAB. scan can therefore cut at every LF, and judge_line can split at the first TAB.
    std::string line;
    line.reserve(checksumLength + json.size() + 2);
    // Taken over the dumped text, after any invalid bytes were replaced, because these are the
    // bytes a reader will hash. The TAB and the LF lie outside the checksum.
    line += checksum(json);
    line += '\t';
    line += json;
    line += '\n';
    return line;
}

OutcomeRec outcome_rec(const ItemOutcome& outcome) {
    // The alternatives that carry data are handled first, since their tag alone, or their entry in
    // plainTags, would not describe them.
    if (const auto* trashed = std::get_if<ItemOutcomeTrashed>(&outcome)) return {"trashed", trashed->dest};
    if (const auto* changed = std::get_if<ItemOutcomeChangedDuringClean>(&outcome)) {
        return {"changed_during_clean", changed->dest};
    }
    if (const auto* skipped = std::get_if<ItemOutcomeSkipped>(&outcome)) {
        return {std::string(skippedPrefix) + std::string(enum_text::name_of(skipReasonNames, skipped->reason)),
                std::nullopt};
    }
    if (const auto* failed = std::get_if<ItemOutcomeDeleteFailed>(&outcome)) {
        return {failed->partial ? "delete_failed:partial" : "delete_failed", std::nullopt};
    }
    // Reached only by the alternatives without data; index 3, for example, gives "in_use". A tag
    // added to plainTags also needs a branch in decode_outcome, or it could be written but not
    // decoded.
    return {std::string(plainTags[outcome.index()]), std::nullopt};
}

std::optional<ItemOutcome> decode_outcome(const OutcomeRec& stored) {
    const std::string& tag = stored.tag;
    if (tag == "trashed" || tag == "changed_during_clean") {
        // Only the two moved outcomes need a destination. For the other tags a stored destination
        // is ignored.
        if (!stored.dest) return std::nullopt;
        if (tag == "trashed") return ItemOutcomeTrashed{*stored.dest};
        return ItemOutcomeChangedDuringClean{*stored.dest};
    }
    if (tag.starts_with(skippedPrefix)) {
        auto reason = enum_text::from_name(skipReasonNames, std::string_view(tag).substr(skippedPrefix.size()));
        if (!reason) return std::nullopt;
        return ItemOutcomeSkipped{*reason};
    }
    // From here on the whole tag is compared, so a "delete_failed:" with any ending other than
    // "partial" falls through to the end and decodes to nothing.
    if (tag == "delete_failed") return ItemOutcomeDeleteFailed{false};
    if (tag == "delete_failed:partial") return ItemOutcomeDeleteFailed{true};
    if (tag == "in_use") return ItemOutcomeInUse{};
    if (tag == "permission_denied") return ItemOutcomePermissionDenied{};
    if (tag == "gone") return ItemOutcomeGone{};
    if (tag == "changed_since_scan") return ItemOutcomeChangedSinceScan{};
    if (tag == "protected") return ItemOutcomeProtected{};
    if (tag == "cancelled") return ItemOutcomeCancelled{};
    if (tag == "timed_out") return ItemOutcomeTimedOut{};
    if (tag == "deleted") return ItemOutcomeDeleted{};
    return std::nullopt;
}

std::expected<Scan, UnsupportedVersion> scan(std::string_view image) {
    Scan result;
    std::size_t position = 0;
    while (position < image.size()) {
        // The search starts at the current position and the line is cut before the LF. An empty
        // line is therefore a complete line too, and judge_line rejects it.
        const std::size_t lf = image.find('\n', position);
        // Bytes after the last LF are a write cut short: never parsed.
        if (lf == std::string_view::npos) break;
        const std::string_view line = image.substr(position, lf - position);
        Rec record;
        switch (judge_line(line, result.last_seq, record)) {
            // Returns at once and drops what was collected so far, so the caller receives no
            // partial scan.
            case LineVerdict::NewerVersion: return std::unexpected(UnsupportedVersion{});
            case LineVerdict::Rejected: ++result.corrupt; break;
            case LineVerdict::Accepted:
                // Only accepted lines move this forward, so the next line is compared with the
                // last good record, not with a rejected one.
                result.last_seq = record.seq;
                result.records.push_back(std::move(record));
                // Pushed together with the record, so spans[i] always describes records[i]. The
                // end is exclusive and lies just past the LF.
                result.spans.push_back(LineSpan{position, lf + 1});
                break;
        }
        // Runs for rejected lines as well, so valid_end covers them. For an image of an LF
        // followed by "abc", the empty line counts as one corrupt line and valid_end becomes 1;
        // "abc" has no LF, so the loop ends and leaves it at 1.
        position = lf + 1;
        result.valid_end = position;
    }
    return result;
}

}  // namespace mvengine::journal
