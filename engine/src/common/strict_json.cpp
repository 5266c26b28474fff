#include "common/strict_json.h"

#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mvengine::strict_json {

namespace {

template <class Json>
constexpr bool keepsInsertionOrder = std::is_same_v<Json, nlohmann::ordered_json>;

// Builds the value from the parser's events. Only the innermost open array or
// object is ever changed, so the pointers to the open containers stay valid.
template <class Json>
class Builder {
public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    Builder(std::size_t maxDepth, RepeatedKeys repeated, MemberShape members = nullptr)
        : maxDepth_(maxDepth), repeated_(repeated), members_(members), rootShape_(members ? 0 : everyMember) {}

    bool null() { return skipped() || put(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return skipped() || put(Json(value)) != nullptr; }
    bool number_integer(number_integer_t value) { return skipped() || put(Json(value)) != nullptr; }
    bool number_unsigned(number_unsigned_t value) { return skipped() || put(Json(value)) != nullptr; }
    bool number_float(number_float_t value, const string_t&) { return skipped() || put(Json(value)) != nullptr; }
    bool string(string_t& value) { return skipped() || put(Json(std::move(value))) != nullptr; }
    bool binary(binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(std::size_t) { return skipping() ? skip_open() : open(Json::object()); }
    bool start_array(std::size_t) { return skipping() ? skip_open() : open(Json::array()); }
    bool end_object() { return skip_close() || close(); }
    bool end_array() { return skip_close() || close(); }

    bool key(string_t& key) {
        if (skippedDepth_ > 0) return true;
        const std::size_t shape = open_.back().shape;
        if (shape != everyMember) {
            const std::optional<std::size_t> memberShape = members_(shape, key);
            if (!memberShape) {
                skipNext_ = true;
                return true;
            }
            pendingShape_ = *memberShape;
        } else {
            pendingShape_ = everyMember;
        }
        pendingKey_ = std::move(key);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

    Json& value() { return root_; }
    bool repeated_key() const { return repeatedKey_; }
    std::optional<Refusal> refusal() const { return refusal_; }

private:
    // The members of an insertion-ordered object by position, hashed and
    // compared through the keys they hold, so that a repeat is found without
    // a search of the members and without a second copy of every key.
    struct MemberKey {
        const Json* object;
        const std::string& key(std::size_t position) const {
            if constexpr (keepsInsertionOrder<Json>) {
                return object->template get_ref<const typename Json::object_t&>()
                    .begin()[static_cast<std::ptrdiff_t>(position)]
                    .first;
            } else {
                static const std::string none;  // never asked: only ordered objects are indexed
                return none;
            }
        }
    };
    struct KeyHash : MemberKey {
        std::size_t operator()(std::size_t position) const noexcept {
            return std::hash<std::string_view>{}(this->key(position));
        }
    };
    struct KeyEqual : MemberKey {
        bool operator()(std::size_t a, std::size_t b) const noexcept { return this->key(a) == this->key(b); }
    };
    using Positions = std::unordered_set<std::size_t, KeyHash, KeyEqual>;

    struct Open {
        Json* container;
        std::optional<Positions> positions;  // insertion-ordered objects only
        std::size_t shape = everyMember;     // what of it is built
    };

    // A scalar inside a skipped member, or the skipped member's value itself:
    // consumed, nothing built.
    bool skipped() {
        if (skippedDepth_ > 0) return true;
        if (!skipNext_) return false;
        skipNext_ = false;
        return true;
    }

    bool skipping() const { return skippedDepth_ > 0 || skipNext_; }

    // An array or object opened inside a skipped member: only its depth is
    // kept, to hold the document to the same limit as what is built.
    bool skip_open() {
        if (open_.size() + skippedDepth_ >= maxDepth_) {
            refusal_ = Refusal::TooDeep;
            return false;
        }
        skipNext_ = false;
        ++skippedDepth_;
        return true;
    }

    bool skip_close() {
        if (skippedDepth_ == 0) return false;
        --skippedDepth_;
        return true;
    }

    bool open(Json container) {
        if (open_.size() >= maxDepth_) {
            refusal_ = Refusal::TooDeep;
            return false;
        }
        const std::size_t shape =
            open_.empty() ? rootShape_ : (open_.back().container->is_array() ? open_.back().shape : pendingShape_);
        Json* placed = put(std::move(container));
        if (!placed) return false;
        Open opened{placed, std::nullopt, shape};
        if constexpr (keepsInsertionOrder<Json>) {
            if (placed->is_object()) opened.positions.emplace(0, KeyHash{{placed}}, KeyEqual{{placed}});
        }
        open_.push_back(std::move(opened));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    // Places `value` at the current position: the root, the end of the open
    // array, or the member named by the last key of the open object.
    Json* put(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Open& top = open_.back();
        if (top.container->is_array()) {
            auto& array = top.container->template get_ref<typename Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        return put_member(top, std::move(value));
    }

    Json* put_member(Open& top, Json value) {
        auto& object = top.container->template get_ref<typename Json::object_t&>();
        if constexpr (keepsInsertionOrder<Json>) {
            // The ordered object is a vector of members underneath; appending
            // to it directly skips the per-insert key search. The new member
            // is appended first so that its key can be looked up in place.
            auto& members = static_cast<typename Json::object_t::Container&>(object);
            members.emplace_back(std::move(pendingKey_), std::move(value));
            const std::size_t position = members.size() - 1;
            const auto [at, added] = top.positions->insert(position);
            if (added) return &members.back().second;
            Json repeated = std::move(members.back().second);
            members.pop_back();
            if (!repeat_allowed()) return nullptr;
            Json& member = members[*at].second;
            member = std::move(repeated);
            return &member;
        } else {
            auto [at, added] = object.try_emplace(std::move(pendingKey_), nullptr);
            if (!added && !repeat_allowed()) return nullptr;
            at->second = std::move(value);
            return &at->second;
        }
    }

    bool repeat_allowed() {
        repeatedKey_ = true;
        if (repeated_ == RepeatedKeys::KeepLast) return true;
        refusal_ = Refusal::RepeatedKey;
        return false;
    }

    const std::size_t maxDepth_;
    const RepeatedKeys repeated_;
    const MemberShape members_;
    const std::size_t rootShape_;
    std::size_t pendingShape_ = everyMember;  // of the value of the last key
    bool skipNext_ = false;                   // the next value is a skipped member's
    std::size_t skippedDepth_ = 0;            // arrays and objects open inside it
    Json root_;
    std::vector<Open> open_;
    string_t pendingKey_;
    bool repeatedKey_ = false;
    std::optional<Refusal> refusal_;
};

// A cursor over JSON text that checks its syntax and builds nothing. Nesting
// is followed with one bit per open container instead of recursion, so no
// depth of input can exhaust the stack.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    bool at_end() const noexcept { return at_ == text_.size(); }

    void skip_space() noexcept {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    }

    bool take(char expected) noexcept {
        if (at_ == text_.size() || text_[at_] != expected) return false;
        ++at_;
        return true;
    }

    // A string at the cursor. `named` tells whether its decoded text is
    // `wanted`; escapes are decoded only to compare, nothing is kept.
    bool string(std::string_view wanted, bool& named) {
        if (!take('"')) return false;
        std::size_t matched = 0;
        bool same = true;
        const auto feed = [&](unsigned char byte) {
            if (same && matched < wanted.size() && static_cast<unsigned char>(wanted[matched]) == byte) {
                ++matched;
            } else {
                same = false;
            }
        };
        while (at_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"') {
                ++at_;
                named = same && matched == wanted.size();
                return true;
            }
            if (byte < 0x20) return false;
            if (byte == '\\') {
                ++at_;
                std::uint32_t point = 0;
                if (!escape(point)) return false;
                unsigned char encoded[4];
                const std::size_t length = utf8_of(point, encoded);
                for (std::size_t index = 0; index < length; ++index) feed(encoded[index]);
                continue;
            }
            const std::size_t length = utf8_sequence(text_.substr(at_));
            if (length == 0) return false;
            for (std::size_t index = 0; index < length; ++index) feed(static_cast<unsigned char>(text_[at_ + index]));
            at_ += length;
        }
        return false;
    }

    // A number at the cursor; `plain` is set to its value when it is an
    // unsigned integer (no sign, fraction or exponent) of at most 32 bits.
    bool number(std::optional<std::uint32_t>& plain) {
        plain.reset();
        const bool negative = take('-');
        if (at_ == text_.size() || !is_digit(text_[at_])) return false;
        std::uint64_t value = 0;
        bool fits = true;
        if (!take('0')) {
            while (at_ < text_.size() && is_digit(text_[at_])) {
                value = value * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
                if (value > std::numeric_limits<std::uint32_t>::max()) {
                    fits = false;
                    value = 0;  // only the digits matter from here on
                }
                ++at_;
            }
        }
        bool integer = true;
        if (take('.')) {
            integer = false;
            if (!digits()) return false;
        }
        if (take('e') || take('E')) {
            integer = false;
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        if (!negative && integer && fits) plain = static_cast<std::uint32_t>(value);
        return true;
    }

    // Any one value at the cursor, however deeply nested.
    bool value() {
        std::vector<bool> objects;  // per open container: an object, else an array
        while (true) {
            skip_space();
            bool closed = false;
            if (take('{')) {
                skip_space();
                closed = take('}');
                if (!closed) {
                    objects.push_back(true);
                    if (!member_key()) return false;
                    continue;
                }
            } else if (take('[')) {
                skip_space();
                closed = take(']');
                if (!closed) {
                    objects.push_back(false);
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // A value ended: close what ends with it, or go on to the next.
            while (true) {
                if (objects.empty()) return true;
                skip_space();
                if (take(',')) {
                    if (objects.back() && !member_key()) return false;
                    break;
                }
                if (!take(objects.back() ? '}' : ']')) return false;
                objects.pop_back();
            }
        }
    }

private:
    static bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

    bool digits() noexcept {
        const std::size_t start = at_;
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        return at_ != start;
    }

    // A key and its colon, inside an object.
    bool member_key() {
        skip_space();
        bool unused = false;
        if (!string({}, unused)) return false;
        skip_space();
        return take(':');
    }

    bool scalar() {
        if (at_ == text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') {
            bool unused = false;
            return string({}, unused);
        }
        if (c == '-' || is_digit(c)) {
            std::optional<std::uint32_t> unused;
            return number(unused);
        }
        for (std::string_view literal : {"true", "false", "null"}) {
            if (text_.substr(at_, literal.size()) == literal) {
                at_ += literal.size();
                return true;
            }
        }
        return false;
    }

    std::optional<std::uint32_t> hex4() noexcept {
        if (text_.size() - at_ < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t index = 0; index < 4; ++index) {
            const char c = text_[at_ + index];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else return std::nullopt;
            value = value * 16 + digit;
        }
        at_ += 4;
        return value;
    }

    // The escape after a backslash, as a code point; a surrogate must come
    // as a whole pair.
    bool escape(std::uint32_t& point) noexcept {
        if (at_ == text_.size()) return false;
        const char c = text_[at_++];
        switch (c) {
            case '"': point = '"'; return true;
            case '\\': point = '\\'; return true;
            case '/': point = '/'; return true;
            case 'b': point = '\b'; return true;
            case 'f': point = '\f'; return true;
            case 'n': point = '\n'; return true;
            case 'r': point = '\r'; return true;
            case 't': point = '\t'; return true;
            case 'u': break;
            default: return false;
        }
        const auto high = hex4();
        if (!high || (*high >= 0xDC00 && *high <= 0xDFFF)) return false;
        if (*high < 0xD800 || *high > 0xDBFF) {
            point = *high;
            return true;
        }
        if (!take('\\') || !take('u')) return false;
        const auto low = hex4();
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
        point = 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
        return true;
    }

    static std::size_t utf8_of(std::uint32_t point, unsigned char (&out)[4]) noexcept {
        if (point < 0x80) {
            out[0] = static_cast<unsigned char>(point);
            return 1;
        }
        if (point < 0x800) {
            out[0] = static_cast<unsigned char>(0xC0 | (point >> 6));
            out[1] = static_cast<unsigned char>(0x80 | (point & 0x3F));
            return 2;
        }
        if (point < 0x10000) {
            out[0] = static_cast<unsigned char>(0xE0 | (point >> 12));
            out[1] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (point & 0x3F));
            return 3;
        }
        out[0] = static_cast<unsigned char>(0xF0 | (point >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        return 4;
    }

    // The length of the well-formed UTF-8 sequence at the start of `bytes`,
    // or 0 (overlong forms, surrogates and points past U+10FFFF included).
    static std::size_t utf8_sequence(std::string_view bytes) noexcept {
        const auto at = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
        const unsigned char lead = at(0);
        if (lead < 0x80) return 1;
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return 0;
        }
        if (bytes.size() < length) return 0;
        if (at(1) < low || at(1) > high) return 0;
        for (std::size_t index = 2; index < length; ++index) {
            if (at(index) < 0x80 || at(index) > 0xBF) return 0;
        }
        return length;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::uint32_t> probe_version(std::string_view bytes, std::string_view key) {
    Lexer lexer(bytes);
    lexer.skip_space();
    if (!lexer.take('{')) return std::nullopt;
    std::optional<std::uint32_t> version;
    bool seen = false;
    lexer.skip_space();
    if (!lexer.take('}')) {
        do {
            lexer.skip_space();
            bool named = false;
            if (!lexer.string(key, named)) return std::nullopt;
            lexer.skip_space();
            if (!lexer.take(':')) return std::nullopt;
            lexer.skip_space();
            if (named) {
                if (seen) return std::nullopt;  // which of the two would be meant?
                seen = true;
                if (!lexer.number(version)) return std::nullopt;
            } else if (!lexer.value()) {
                return std::nullopt;
            }
            lexer.skip_space();
        } while (lexer.take(','));
        if (!lexer.take('}')) return std::nullopt;
    }
    lexer.skip_space();
    if (!lexer.at_end()) return std::nullopt;
    return version;
}

template <class Json>
std::expected<Parsed<Json>, Refusal> parse(std::string_view bytes, std::size_t maxDepth, RepeatedKeys repeated) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected(Refusal::ByteOrderMark);
    // A default view has no storage; memchr must never see its null pointer.
    if (!bytes.empty() && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) {
        return std::unexpected(Refusal::NulByte);
    }
    Builder<Json> builder(maxDepth, repeated);
    const bool accepted = Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json,
                                          /*strict=*/true);
    if (!accepted) return std::unexpected(builder.refusal().value_or(Refusal::Syntax));
    return Parsed<Json>{std::move(builder.value()), builder.repeated_key()};
}

template <class Json>
std::expected<Json, Refusal> parse_strict(std::string_view bytes, std::size_t maxDepth, MemberShape members) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected(Refusal::ByteOrderMark);
    if (bytes.find('\0') != std::string_view::npos) return std::unexpected(Refusal::NulByte);
    Builder<Json> builder(maxDepth, RepeatedKeys::Refuse, members);
    const bool accepted = Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json,
                                          /*strict=*/true);
    if (!accepted) return std::unexpected(builder.refusal().value_or(Refusal::Syntax));
    return std::move(builder.value());
}

template std::expected<Parsed<nlohmann::json>, Refusal> parse<nlohmann::json>(std::string_view, std::size_t,
                                                                              RepeatedKeys);
template std::expected<Parsed<nlohmann::ordered_json>, Refusal> parse<nlohmann::ordered_json>(std::string_view,
                                                                                              std::size_t,
                                                                                              RepeatedKeys);

template std::expected<nlohmann::json, Refusal> parse_strict<nlohmann::json>(std::string_view, std::size_t,
                                                                            MemberShape);
template std::expected<nlohmann::ordered_json, Refusal> parse_strict<nlohmann::ordered_json>(std::string_view,
                                                                                            std::size_t,
                                                                                            MemberShape);

}  // namespace mvengine::strict_json
