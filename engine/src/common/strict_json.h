// The one reader of the engine's stored JSON documents.
//
// A stored document must be exactly one JSON value, with white space around
// it allowed and nothing else: no byte order mark, no NUL byte anywhere (the
// JSON lexer would stop at one and take what follows for the end of the
// input), no bytes after the value, no nesting deeper than the caller's
// limit. Whether a key repeated within one object refuses the document or
// keeps its last value is the format's choice, so the reader reports it.
//
// It runs in time linear in the input whatever the shape of the document:
// members are appended without the key search of an insertion-ordered object,
// and repeated keys are found through a hashed index of each open object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mvengine::strict_json {

enum class Refusal {
    Syntax,         // not one JSON value, or bytes after it
    NulByte,        // a NUL byte anywhere in the input
    ByteOrderMark,  // the input starts with a UTF-8 byte order mark
    TooDeep,        // arrays and objects nested deeper than allowed
    RepeatedKey,    // a key twice in one object, where the format refuses it
};

enum class RepeatedKeys {
    Refuse,    // the document is refused
    KeepLast,  // the last occurrence's value is kept, and the repeat reported
};

template <class Json>
struct Parsed {
    Json value;
    bool repeatedKey = false;  // some object held a key twice (KeepLast only)
};

// Parses `bytes` as described above; `maxDepth` arrays and objects may be
// open at once (a top-level object alone is depth 1).
template <class Json>
std::expected<Parsed<Json>, Refusal> parse(std::string_view bytes, std::size_t maxDepth, RepeatedKeys repeated);

// The usual strict form: a repeated key refuses the document.
template <class Json>
std::expected<Json, Refusal> parse_strict(std::string_view bytes, std::size_t maxDepth) {
    auto parsed = parse<Json>(bytes, maxDepth, RepeatedKeys::Refuse);
    if (!parsed) return std::unexpected(parsed.error());
    return std::move(parsed->value);
}

// Which members of a document are built, for a reader that takes only the
// members it knows. Every array and object gets a shape, a number the caller
// gives meaning to: the top-level value has shape 0, the elements of an array
// share the array's shape, and the value of an object's member takes the
// shape `MemberShape` answers for the object's shape and the member's key.
// Where it answers nothing the member is skipped: checked for syntax, NUL
// bytes and depth like the rest of the document, but never built and its key
// never kept, so a large unknown member costs its length in time and almost
// no memory. Nothing being kept, a skipped key repeated, or a key repeated
// inside a skipped member, is not looked for.
// Under `everyMember` every member is built, as by `parse_strict` above.
using MemberShape = std::optional<std::size_t> (*)(std::size_t shape, std::string_view key);
inline constexpr std::size_t everyMember = static_cast<std::size_t>(-1);

// The strict form, building only what `members` keeps.
template <class Json>
std::expected<Json, Refusal> parse_strict(std::string_view bytes, std::size_t maxDepth, MemberShape members);

// The version of a stored document, read before and apart from the strict
// parse: a later schema may nest deeper or repeat keys inside what this
// reader does not know, and must still be recognised as later rather than
// taken for damage. The value of the top-level member named `key` when
// `bytes` are one JSON object (white space around it, nothing after it)
// holding that member exactly once, written as an unsigned integer of at
// most 32 bits; nothing otherwise. Nothing but that member is built or
// checked for repeats, and nesting has no limit, yet the syntax of the whole
// text is checked, in linear time and without recursion, so hostile input
// costs no more than its length.
std::optional<std::uint32_t> probe_version(std::string_view bytes, std::string_view key);

extern template std::expected<Parsed<nlohmann::json>, Refusal> parse<nlohmann::json>(std::string_view,
                                                                                     std::size_t, RepeatedKeys);
extern template std::expected<Parsed<nlohmann::ordered_json>, Refusal> parse<nlohmann::ordered_json>(
    std::string_view, std::size_t, RepeatedKeys);

extern template std::expected<nlohmann::json, Refusal> parse_strict<nlohmann::json>(std::string_view, std::size_t,
                                                                                   MemberShape);
extern template std::expected<nlohmann::ordered_json, Refusal> parse_strict<nlohmann::ordered_json>(
    std::string_view, std::size_t, MemberShape);

}  // namespace mvengine::strict_json
