#include "common/strict_json.h"

#include <cstring>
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

    Builder(std::size_t maxDepth, RepeatedKeys repeated) : maxDepth_(maxDepth), repeated_(repeated) {}

    bool null() { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return put(Json(value)) != nullptr; }
    bool number_integer(number_integer_t value) { return put(Json(value)) != nullptr; }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)) != nullptr; }
    bool number_float(number_float_t value, const string_t&) { return put(Json(value)) != nullptr; }
    bool string(string_t& value) { return put(Json(std::move(value))) != nullptr; }
    bool binary(binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& key) {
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
    };

    bool open(Json container) {
        if (open_.size() >= maxDepth_) {
            refusal_ = Refusal::TooDeep;
            return false;
        }
        Json* placed = put(std::move(container));
        if (!placed) return false;
        Open opened{placed, std::nullopt};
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
    Json root_;
    std::vector<Open> open_;
    string_t pendingKey_;
    bool repeatedKey_ = false;
    std::optional<Refusal> refusal_;
};

}  // namespace

template <class Json>
std::expected<Parsed<Json>, Refusal> parse(std::string_view bytes, std::size_t maxDepth, RepeatedKeys repeated) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected(Refusal::ByteOrderMark);
    if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) return std::unexpected(Refusal::NulByte);
    Builder<Json> builder(maxDepth, repeated);
    const bool accepted = Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json,
                                          /*strict=*/true);
    if (!accepted) return std::unexpected(builder.refusal().value_or(Refusal::Syntax));
    return Parsed<Json>{std::move(builder.value()), builder.repeated_key()};
}

template std::expected<Parsed<nlohmann::json>, Refusal> parse<nlohmann::json>(std::string_view, std::size_t,
                                                                              RepeatedKeys);
template std::expected<Parsed<nlohmann::ordered_json>, Refusal> parse<nlohmann::ordered_json>(std::string_view,
                                                                                              std::size_t,
                                                                                              RepeatedKeys);

}  // namespace mvengine::strict_json
