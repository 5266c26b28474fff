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

// Follows the parser's events for the version probe and builds nothing: only
// the depth is counted, and the one top-level member named `key` is read. The
// parser walks nesting with a stack of its own, not by recursion, so no depth
// of input can exhaust ours.
class VersionProbe {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    explicit VersionProbe(std::string_view key) : key_(key) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(number_integer_t) { return scalar(); }
    bool number_unsigned(number_unsigned_t value) {
        if (reading_ && value <= std::numeric_limits<std::uint32_t>::max()) {
            version_ = static_cast<std::uint32_t>(value);
        }
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) { return scalar(); }
    bool string(string_t&) { return scalar(); }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        if (depth_ == 1 && name == key_) {
            if (seen_) return false;  // which of the two would be meant?
            seen_ = true;
            reading_ = true;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

    std::optional<std::uint32_t> version() const { return version_; }

private:
    // The version is the member's value only when that value is a scalar.
    bool scalar() {
        reading_ = false;
        return depth_ != 0;  // the document must be an object
    }
    bool open(bool object) {
        if (depth_ == 0 && !object) return false;
        reading_ = false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::string_view key_;
    std::size_t depth_ = 0;
    bool seen_ = false;
    bool reading_ = false;
    std::optional<std::uint32_t> version_;
};

// What is refused before the parser sees the text: a byte order mark, and any
// NUL byte, which the parser would take for the end of its input.
std::optional<Refusal> refused_before_parsing(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return Refusal::ByteOrderMark;
    // A default view has no storage; memchr must never see its null pointer.
    if (!bytes.empty() && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) return Refusal::NulByte;
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> probe_version(std::string_view bytes, std::string_view key) {
    if (refused_before_parsing(bytes)) return std::nullopt;
    VersionProbe probe(key);
    if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &probe, nlohmann::json::input_format_t::json,
                                   /*strict=*/true)) {
        return std::nullopt;
    }
    return probe.version();
}

template <class Json>
std::expected<Parsed<Json>, Refusal> parse(std::string_view bytes, std::size_t maxDepth, RepeatedKeys repeated) {
    if (const auto refusal = refused_before_parsing(bytes)) return std::unexpected(*refusal);
    Builder<Json> builder(maxDepth, repeated);
    const bool accepted = Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json,
                                          /*strict=*/true);
    if (!accepted) return std::unexpected(builder.refusal().value_or(Refusal::Syntax));
    return Parsed<Json>{std::move(builder.value()), builder.repeated_key()};
}

template <class Json>
std::expected<Json, Refusal> parse_strict(std::string_view bytes, std::size_t maxDepth, MemberShape members) {
    if (const auto refusal = refused_before_parsing(bytes)) return std::unexpected(*refusal);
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
