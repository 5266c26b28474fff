// The bounded reader of an application bundle's "Contents/Info.plist".
//
// Those files come from arbitrary applications, so a general property-list
// parser (which builds whole trees and follows a shared reference again at
// every use) is never handed one: a 200-byte binary list whose arrays share
// references a few dozen levels deep would keep it busy for minutes. This
// reader keeps exactly one value, the top-level `CFBundleIdentifier` string,
// and charges everything it does to a `ScopeBudget`: the working memory it
// estimates before parsing, the events it sees (65,536), the containers open
// (64), the bytes requested from the document and the seeks made. Its three
// readers (binary, XML and the text form) are its own and feed one event
// grammar, so every form is bounded the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "MVEngine/EngineError.h"
#include "scan/derived_scope.h"

namespace mvengine::bounded_app_plist {

using derived_scope::BudgetRef;
using derived_scope::Check;

inline constexpr std::uint64_t maxDocumentBytes = 4'194'304;
inline constexpr std::uint64_t maxEvents = 65'536;
inline constexpr std::size_t maxDepth = 64;
inline constexpr std::uint64_t maxBinaryObjects = 65'536;
inline constexpr std::uint64_t maxBinaryReferences = 65'536;
inline constexpr std::size_t maxIdentifierBytes = 4'096;
inline constexpr std::uint64_t maxCursorChunk = 32'768;
inline constexpr std::uint64_t maxCursorRequested = 67'108'864;
inline constexpr std::uint64_t maxCursorSeeks = 262'144;
inline constexpr std::string_view identifierKey = "CFBundleIdentifier";

// What a document holds.
struct BundleIdentifier {
    std::string value;
    bool operator==(const BundleIdentifier&) const = default;
};
struct NoBundleIdentifier {
    bool operator==(const NoBundleIdentifier&) const = default;
};
struct Malformed {
    bool operator==(const Malformed&) const = default;
};
// The parse's working memory, together with the document its caller keeps,
// is more than a budget can ever hold: the file can never be parsed,
// whatever else the budget carries, so it is not parsed and nothing is
// reserved. Like a file above the size limit, this is one file's verdict,
// never an engine error.
struct Oversized {
    bool operator==(const Oversized&) const = default;
};
using Extracted = std::variant<BundleIdentifier, NoBundleIdentifier, Malformed, Oversized>;

// The top-level `CFBundleIdentifier` of `document`, or none, or malformed,
// or oversized; `ResourceLimit` for any limit or refused reservation, or the
// error of `check`. `documentRetained` is what the caller already holds on
// `budget` for the document's own bytes (zero when it holds none there).
// Every reservation on `budget` is given back before it returns.
EngineResult<Extracted> extract(std::string_view document, const Check& check, const BudgetRef& budget,
                                std::uint64_t documentRetained);

// ---------------------------------------------------------------------------
// The pieces, visible to tests.

enum class Verdict : std::uint8_t { GoOn, Malformed, ResourceLimit };

// Validates the event stream of any form and captures the identifier.
class Grammar {
public:
    Verdict container_start(bool dictionary);
    Verdict container_end();
    Verdict string(std::string_view text);
    Verdict other_scalar();
    // The outcome once the events are over.
    Extracted finish() const;

    // Facts an XML scalar takes when it opens.
    bool expects_key() const noexcept;
    bool expects_identifier_value() const noexcept;
    std::uint64_t events() const noexcept { return events_; }

private:
    enum class Kind : std::uint8_t { Dictionary, Array, Closed };
    struct Container {
        Kind kind = Kind::Array;
        bool expects_key = false;
        bool pending_identifier = false;
        bool top_level = false;
    };
    Verdict count();
    // A value arrived in the top container; answers false when it may not.
    bool value_in_dictionary(Container& top);

    std::optional<std::string> captured_;
    std::uint64_t events_ = 0;
    std::vector<Container> stack_;
    bool rootStarted_ = false;
    bool rootFinished_ = false;
    bool rootDictionary_ = false;
};

// Reads of the binary and text forms: every read and seek runs the check,
// and the bytes requested and seeks made are limited. Once an error is
// stored, every read and seek fails.
class GuardedCursor {
public:
    GuardedCursor(std::string_view bytes, const Check& check) : bytes_(bytes), check_(check) {}

    enum class Whence : std::uint8_t { Start, End, Current };
    // Up to `size` bytes (capped at 32,768) from the position; nothing on
    // failure.
    std::optional<std::string_view> read(std::size_t size);
    bool seek(std::int64_t offset, Whence whence);

    std::size_t position() const noexcept { return position_; }
    std::size_t length() const noexcept { return bytes_.size(); }
    const std::optional<EngineError>& error() const noexcept { return error_; }

private:
    bool checked();

    std::string_view bytes_;
    const Check& check_;
    std::size_t position_ = 0;
    std::uint64_t requested_ = 0;
    std::uint64_t seeks_ = 0;
    std::optional<EngineError> error_;
};

enum class XmlKind : std::uint8_t { Plist, Dict, Array, Key, String, Data, Date, Integer, Real, True, False };
std::optional<XmlKind> xml_kind(std::string_view localName);

// One open scalar element of the XML form.
class XmlScalar {
public:
    XmlScalar(XmlKind kind, bool isKey, bool captured) : kind_(kind), isKey_(isKey), captured_(captured) {}

    XmlKind kind() const noexcept { return kind_; }
    // One decoded character (its UTF-8 bytes).
    Verdict feed(char32_t character, std::string_view bytes);
    // Feeds the finished element to the grammar.
    Verdict finish(Grammar& grammar);

private:
    XmlKind kind_;
    bool isKey_;
    bool captured_;
    std::string key_;
    bool keyOverflow_ = false;
    std::string text_;
    std::string pending_;
    bool started_ = false;
    std::uint8_t sextets_ = 0;
    bool padding_ = false;
    std::uint8_t pads_ = 0;
    std::uint8_t lastSextet_ = 0;
    std::string scalarText_;
};

// Unicode White_Space.
bool is_white_space(char32_t character) noexcept;
// `text` without Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace mvengine::bounded_app_plist
