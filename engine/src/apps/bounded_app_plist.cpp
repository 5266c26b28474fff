// The bounded Info.plist reader: one event grammar fed by three readers of
// our own (binary, XML, text form), each charged to the caller's budget.
#include "apps/bounded_app_plist.h"

#include <array>
#include <charconv>
#include <functional>

#include "common/utf8.h"

namespace mvengine::bounded_app_plist {
namespace {

using derived_scope::RetainedBytesLease;

// The readers and the cursor all run the caller's check through this one call. An error from it
// ends the parse and is handed back as it is.
EngineResult<void> run_check(const Check& check) { return derived_scope::run_checks(check, nullptr); }

// Whether the parse's two reservations, on top of the document bytes the
// caller keeps, exceed the whole retained-bytes budget. Such a parse is
// refused however empty the rest of the budget is, so the refusal belongs to
// this one file (`Oversized`) and must not become a `ResourceLimit` that
// fails everything else sharing the budget.
bool beyond_any_budget(std::uint64_t documentRetained, std::uint64_t working, std::uint64_t reader) {
    constexpr std::uint64_t whole = derived_scope::maxRetainedBytes;
    // The order of the tests keeps the unsigned subtractions from wrapping: each one runs after an
    // earlier test has shown that it cannot go below zero. With a whole of 100, 60 retained and 30
    // working leave 10, so a reader of 20 is refused.
    return documentRetained > whole || working > whole - documentRetained ||
           reader > whole - documentRetained - working;
}

// How a reader stopped early: malformed, or an engine error.
struct Stop {
    // Empty means the document is malformed, which is an ordinary result for this one file. A
    // value is an engine error and makes the whole call fail.
    std::optional<EngineError> error;
};

// Appends the UTF-8 bytes of `character`.
void append_utf8(std::string& out, char32_t character) {
    // U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates and values above 0x10FFFF
    // are not tested here; the callers replace or refuse them first.
    if (character < 0x80) {
        out.push_back(static_cast<char>(character));
    } else if (character < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (character >> 6)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else if (character < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (character >> 12)));
        out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (character >> 18)));
        out.push_back(static_cast<char>(0x80 | ((character >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    }
}

// The code point starting at `position` of valid UTF-8 text and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t position) {
    const auto byte = static_cast<unsigned char>(text[position]);
    if (byte < 0x80) return {byte, 1};
    // The length comes from the lead byte alone and can reach past the end of cut-off text. The
    // loop stops at the end, but a caller with unvalidated text must compare position plus length
    // with the size itself.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    char32_t value = byte & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length && position + i < text.size(); ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[position + i]) & 0x3F);
    }
    return {value, length};
}

// Narrower than is_white_space: the vertical tab and the non-ASCII spaces are not included.
bool is_ascii_space(char byte) noexcept {
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

// The grammar step shared by the binary and text readers: the check before
// each event, and the verdict mapped to a stop.
class EventSink {
public:
    // Keeps references, so the grammar and the check must outlive the sink.
    EventSink(Grammar& grammar, const Check& check) : grammar_(grammar), check_(check) {}

    template <class Event>
    std::optional<Stop> event(Event&& feed) {
        // Runs before the feed, so a failed check leaves the grammar as it was after the last
        // event.
        if (auto passed = run_check(check_); !passed) return Stop{passed.error()};
        switch (feed(grammar_)) {
            case Verdict::GoOn: return std::nullopt;
            case Verdict::Malformed: return Stop{};
            case Verdict::ResourceLimit: return Stop{EngineError::ResourceLimit};
        }
        return Stop{};
    }

private:
    Grammar& grammar_;
    const Check& check_;
};

// After the last event: the cursor's stored error, the check, the grammar.
EngineResult<Extracted> conclude(const Grammar& grammar, const GuardedCursor& cursor, const Check& check,
                                 const std::optional<Stop>& stop) {
    // The stop's own error comes first, then the cursor's. The readers return a bare stop when a
    // read or seek fails, so without the look at the cursor a failed check or an exceeded limit
    // would be reported as a malformed file.
    if (stop) {
        // A reader failure is the cursor's stored error when there is one.
        if (stop->error) return std::unexpected(*stop->error);
        if (cursor.error()) return std::unexpected(*cursor.error());
        return Malformed{};
    }
    // Even a reader that finished normally does not outrank an error stored in the cursor.
    if (cursor.error()) return std::unexpected(*cursor.error());
    if (auto passed = run_check(check); !passed) return std::unexpected(passed.error());
    return grammar.finish();
}

// ---------------------------------------------------------------------------
// Binary form

std::uint64_t big_endian(std::string_view bytes) {
    // The bytes 01 02 give 258. Callers pass at most eight bytes; with more, the first ones would
    // be shifted out.
    std::uint64_t value = 0;
    for (const char byte : bytes) value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
}

// Widths allowed for offset table entries and for object references. Zero has to be refused, as
// entries without bytes would all decode as 0.
bool valid_integer_size(unsigned size) { return size == 1 || size == 2 || size == 3 || size == 4 || size == 8; }

struct BinaryLayout {
    // One entry per object, each shown to lie after the 8-byte header and before the offset table.
    std::vector<std::uint64_t> offsets;
    unsigned referenceSize = 1;
    std::uint64_t top = 0;
    // Sum over all containers, with two references for each dictionary pair. It feeds the memory
    // estimate in extract_binary.
    std::uint64_t references = 0;
};

// The structural pass over the whole document, before any parse.
std::expected<BinaryLayout, Stop> validate_binary(std::string_view doc, const Check& check) {
    if (auto passed = run_check(check); !passed) return std::unexpected(Stop{passed.error()});
    // The smallest document is an 8-byte header plus a 32-byte trailer. This test is also what
    // lets the reads counted back from the end stay inside the text.
    if (doc.size() < 40) return std::unexpected(Stop{});
    const std::size_t length = doc.size();
    // The trailer is read from the back: the two widths as single bytes, then the object count,
    // the top object's index and the table position as 8-byte numbers.
    const unsigned offsetSize = static_cast<unsigned char>(doc[length - 26]);
    BinaryLayout layout;
    layout.referenceSize = static_cast<unsigned char>(doc[length - 25]);
    if (!valid_integer_size(offsetSize) || !valid_integer_size(layout.referenceSize)) return std::unexpected(Stop{});
    const std::uint64_t count = big_endian(doc.substr(length - 24, 8));
    layout.top = big_endian(doc.substr(length - 16, 8));
    const std::uint64_t table = big_endian(doc.substr(length - 8, 8));
    // Refusing a top index at or above the count also refuses a count of zero. A table position
    // below 8 would overlap the header.
    if (layout.top >= count || table < 8) return std::unexpected(Stop{});
    if (count > maxBinaryObjects) return std::unexpected(Stop{EngineError::ResourceLimit});
    // The count is bounded now, so the table's size cannot overflow.
    if (table > length - 32 || count * offsetSize > length - 32 - table) return std::unexpected(Stop{});
    // Reserved after the count has passed its limit and the table is known to fit, so a false
    // count in the trailer cannot ask for a huge allocation.
    layout.offsets.reserve(count);
    for (std::uint64_t index = 0; index < count; ++index) {
        if (auto passed = run_check(check); !passed) return std::unexpected(Stop{passed.error()});
        const std::uint64_t offset = big_endian(doc.substr(table + index * offsetSize, offsetSize));
        // Objects live between the header and the table, so the marker byte read next is sure to
        // exist.
        if (offset < 8 || offset >= table) return std::unexpected(Stop{});
        layout.offsets.push_back(offset);
        const auto marker = static_cast<unsigned char>(doc[offset]);
        // The high half of the marker is the type, the low half a size or a short count. 0xD3 is
        // type 13, a dictionary, with 3 pairs.
        const unsigned type = marker >> 4;
        const unsigned low = marker & 0x0F;
        std::uint64_t position = offset + 1;
        std::uint64_t payload = 0;
        std::uint64_t items = low;
        // For these types 15 means that the real count follows as an integer object. In 5F 10 14
        // the 10 announces one byte and 14 is the count, 20, so the payload starts three bytes
        // after the marker.
        if ((type == 4 || type == 5 || type == 6 || type == 10 || type == 13) && low == 15) {
            if (position >= table) return std::unexpected(Stop{});
            const auto countMarker = static_cast<unsigned char>(doc[position]);
            // The count must itself be an integer marker with a width of 1, 2, 4 or 8 bytes.
            // BinaryReader relies on this when it masks the width later.
            if ((countMarker >> 4) != 1 || (countMarker & 0x0F) >= 4) return std::unexpected(Stop{});
            const std::uint64_t width = std::uint64_t{1} << (countMarker & 0x0F);
            if (position + 1 + width > table) return std::unexpected(Stop{});
            items = big_endian(doc.substr(position + 1, width));
            position += 1 + width;
        }
        // No count above the table position can fit, so the products below
        // cannot overflow.
        if (items > table) return std::unexpected(Stop{});
        switch (type) {
            // Objects of this type are the marker byte alone.
            case 0: break;
            case 1:
                if (low >= 5) return std::unexpected(Stop{});
                // The low half is a power of two: 0 to 4 stand for 1, 2, 4, 8 and 16 bytes.
                payload = std::uint64_t{1} << low;
                break;
            case 2:
                if (low != 2 && low != 3) return std::unexpected(Stop{});
                payload = std::uint64_t{1} << low;
                break;
            case 3:
                if (low != 3) return std::unexpected(Stop{});
                payload = 8;
                break;
            case 4:
            case 5: payload = items; break;
            // The count is in UTF-16 units of two bytes each.
            case 6: payload = items * 2; break;
            case 8:
                if (low >= 8) return std::unexpected(Stop{});
                // The low half holds the length minus one, so 0x80 has one byte after it.
                payload = low + 1;
                break;
            case 10:
            case 13: {
                // A dictionary stores one reference for each key and one for each value, an array
                // one per element.
                const std::uint64_t references = type == 10 ? items : items * 2;
                layout.references += references;
                // The limit covers the document as a whole, not one container, and so bounds the
                // reference loops taken together.
                if (layout.references > maxBinaryReferences) return std::unexpected(Stop{EngineError::ResourceLimit});
                payload = references * layout.referenceSize;
                // The same test after the switch would come too late, because the loop below
                // already reads the reference bytes.
                if (position + payload > table) return std::unexpected(Stop{});
                for (std::uint64_t reference = 0; reference < references; ++reference) {
                    if (auto passed = run_check(check); !passed) return std::unexpected(Stop{passed.error()});
                    const std::uint64_t target = big_endian(
                        doc.substr(position + reference * layout.referenceSize, layout.referenceSize));
                    // This proves that the target exists, not that the graph is free of cycles. A
                    // container that reaches itself is stopped during the walk by the grammar's
                    // depth limit.
                    if (target >= count) return std::unexpected(Stop{});
                }
                break;
            }
            default: return std::unexpected(Stop{});
        }
        // For types without their own test this is the place where the payload is shown to end
        // before the offset table.
        if (position + payload > table) return std::unexpected(Stop{});
    }
    return layout;
}

// Follows the object graph from the top object through the cursor, one
// event per object; what repeats (shared references) is read again, which
// the grammar's event limit and the cursor's limits bound.
class BinaryReader {
public:
    BinaryReader(const BinaryLayout& layout, GuardedCursor& cursor, EventSink& sink)
        : layout_(layout), cursor_(cursor), sink_(sink) {}

    // Recursion runs from object to container to child and back here. Its depth is bounded because
    // container_start refuses a container beyond maxDepth before any child of it is read.
    std::optional<Stop> object(std::uint64_t index) {
        if (index >= layout_.offsets.size()) return Stop{};
        if (!cursor_.seek(static_cast<std::int64_t>(layout_.offsets[index]), GuardedCursor::Whence::Start)) {
            return Stop{};
        }
        auto marker = read_exact(1);
        if (!marker) return Stop{};
        const unsigned type = static_cast<unsigned char>((*marker)[0]) >> 4;
        const unsigned low = static_cast<unsigned char>((*marker)[0]) & 0x0F;
        switch (type) {
            case 5:
            case 6: {
                auto items = count(low);
                if (!items) return Stop{};
                auto bytes = read_exact(type == 5 ? *items : *items * 2);
                if (!bytes) return Stop{};
                // Type 5 bytes go on unchanged; type 6 is converted to UTF-8, the form in which
                // the grammar compares keys.
                const std::string text = type == 5 ? std::move(*bytes) : from_utf16(*bytes);
                return sink_.event([&](Grammar& grammar) { return grammar.string(text); });
            }
            case 10:
            case 13: return container(type == 13, low);
            // Payloads of numbers, dates, data and the like are not read. validate_binary has
            // checked their extent, and the grammar needs to know just that a value stands here.
            default: return sink_.event([](Grammar& grammar) { return grammar.other_scalar(); });
        }
    }

private:
    std::optional<std::uint64_t> count(unsigned low) {
        // Leaves the cursor on the first payload byte in both cases, directly after the marker or
        // after the count that follows it. container depends on that for its reference position.
        if (low != 15) return low;
        auto marker = read_exact(1);
        if (!marker) return std::nullopt;
        // Two bits are enough for the width, since validate_binary refused count markers with a
        // larger one.
        auto value = read_exact(std::size_t{1} << (static_cast<unsigned char>((*marker)[0]) & 0x03));
        if (!value) return std::nullopt;
        return big_endian(*value);
    }

    std::optional<std::string> read_exact(std::uint64_t size) {
        std::string bytes;
        // The cursor hands out limited pieces, so a long string takes several reads. An empty
        // piece means the end of the document and must fail, or the loop would never finish. A
        // size of 0 returns empty text without a read.
        while (bytes.size() < size) {
            auto chunk = cursor_.read(static_cast<std::size_t>(size - bytes.size()));
            if (!chunk || chunk->empty()) return std::nullopt;
            bytes.append(*chunk);
        }
        return bytes;
    }

    static std::string from_utf16(std::string_view bytes) {
        std::string text;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            char32_t unit = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
                const char32_t low =
                    (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
                if (low >= 0xDC00 && low < 0xE000) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
                    // two bytes skips the second half of the pair.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            // A half without its partner has no UTF-8 form, so it becomes the replacement
            // character.
            if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
            append_utf8(text, unit);
        }
        return text;
    }

    std::optional<Stop> container(bool dictionary, unsigned low) {
        auto items = count(low);
        if (!items) return Stop{};
        // Saved now because reading a child moves the cursor elsewhere; child seeks back from this
        // position for each slot.
        const std::uint64_t referencesAt = cursor_.position();
        // The start event must come before the first child, so that the grammar's stack has the
        // parent on top when the child arrives.
        if (auto stop = sink_.event([&](Grammar& grammar) { return grammar.container_start(dictionary); })) {
            return stop;
        }
        const auto child = [&](std::uint64_t slot) -> std::optional<Stop> {
            if (!cursor_.seek(static_cast<std::int64_t>(referencesAt + slot * layout_.referenceSize),
                              GuardedCursor::Whence::Start)) {
                return Stop{};
            }
            auto reference = read_exact(layout_.referenceSize);
            if (!reference) return Stop{};
            return object(big_endian(*reference));
        };
        for (std::uint64_t item = 0; item < *items; ++item) {
            if (dictionary) {
                if (auto stop = child(item)) return stop;
                // Keys are stored together, then the values, while the grammar wants them in turn.
                // With three pairs the slots are visited as 0, 3, 1, 4, 2, 5.
                if (auto stop = child(*items + item)) return stop;
            } else if (auto stop = child(item)) {
                return stop;
            }
        }
        return sink_.event([](Grammar& grammar) { return grammar.container_end(); });
    }

    const BinaryLayout& layout_;
    GuardedCursor& cursor_;
    EventSink& sink_;
};

EngineResult<Extracted> extract_binary(std::string_view doc, const Check& check, const BudgetRef& budget,
                                       std::uint64_t documentRetained) {
    // Must come first: the estimate below needs the counted objects and references, and the walk
    // relies on the bounds proved there.
    auto layout = validate_binary(doc, check);
    if (!layout) {
        if (layout.error().error) return std::unexpected(*layout.error().error);
        return Malformed{};
    }
    // A charge made in advance, not a measurement. 10 references, 20 objects and 1,000 bytes give
    // 240 + 180 + 8,000 + 65,536 = 73,956.
    const std::uint64_t estimate =
        layout->references * 24 + layout->offsets.size() * 9 + std::uint64_t{doc.size()} * 8 + 65'536;
    // Asked before reserving, so a document that could never fit is reported as Oversized instead
    // of failing on whatever budget is left.
    if (beyond_any_budget(documentRetained, estimate, 8'192)) return Oversized{};
    auto working = budget->reserve_retained_bytes(estimate);
    if (!working) return std::unexpected(working.error());
    if (auto passed = run_check(check); !passed) return std::unexpected(passed.error());
    // This lease and the one above stay in locals, so both last until the parse has returned its
    // result.
    auto reader = budget->reserve_retained_bytes(8'192);
    if (!reader) return std::unexpected(reader.error());

    Grammar grammar;
    GuardedCursor cursor(doc, check);
    EventSink sink(grammar, check);
    BinaryReader binary(*layout, cursor, sink);
    const std::optional<Stop> stop = binary.object(layout->top);
    return conclude(grammar, cursor, check, stop);
}

// ---------------------------------------------------------------------------
// Text form

// The document read through the cursor in 32 KiB pieces.
class BufferedCursor {
public:
    explicit BufferedCursor(GuardedCursor& cursor) : cursor_(cursor) {}

    // The next byte without taking it; -1 at the end, -2 on failure.
    int peek() {
        // Refills once the last byte of the piece is taken. At the end of the document the buffer
        // stays empty, so a further peek goes to the cursor again and counts towards its limits.
        if (index_ == buffer_.size()) {
            auto chunk = cursor_.read(maxCursorChunk);
            if (!chunk) return -2;
            buffer_ = *chunk;
            index_ = 0;
            if (buffer_.empty()) return -1;
        }
        return static_cast<unsigned char>(buffer_[index_]);
    }
    int get() {
        const int byte = peek();
        // Does not move on at the end or on a failure, so repeated calls keep giving a negative
        // value. Callers that do not need to tell the two apart test for less than zero.
        if (byte >= 0) ++index_;
        return byte;
    }

private:
    GuardedCursor& cursor_;
    // A view into the document, not a copy, so the document must outlive the reader.
    std::string_view buffer_;
    std::size_t index_ = 0;
};

// Takes the int from peek, so the end and failure codes match no range and end the loop that reads
// an unquoted string.
bool unquoted_byte(int byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte == '$' || byte == '+' || byte == '/' || byte == ':' || byte == '.' || byte == '-';
}

// Gives -1 for the end and failure codes as well, so callers need one test for a bad digit and a
// cut-off document.
int hex_value(int byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

class TextReader {
public:
    TextReader(BufferedCursor& input, EventSink& sink) : input_(input), sink_(sink) {}

    std::optional<Stop> document() {
        if (!skip_space()) return Stop{};
        // A document that is empty or holds nothing but comments fails here, because value finds
        // no text to start a string.
        if (auto stop = value()) return stop;
        if (!skip_space()) return Stop{};
        if (input_.peek() != -1) return Stop{};
        return std::nullopt;
    }

private:
    // Skips white space and comments; false on a failure or an open comment.
    bool skip_space() {
        while (true) {
            const int byte = input_.peek();
            if (byte == -2) return false;
            if (byte >= 0 && is_ascii_space(static_cast<char>(byte))) {
                input_.get();
                continue;
            }
            if (byte != '/') return true;
            // One byte of lookahead is all there is, so the slash must be taken before the byte
            // after it can decide between a comment and a string.
            input_.get();
            const int next = input_.peek();
            if (next == '/') {
                while (true) {
                    const int skipped = input_.get();
                    if (skipped == -2) return false;
                    // A line comment may run to the end of the document; the outer loop then sees
                    // the end and returns normally.
                    if (skipped == -1 || skipped == '\n' || skipped == '\r') break;
                }
            } else if (next == '*') {
                input_.get();
                int previous = 0;
                while (true) {
                    const int skipped = input_.get();
                    if (skipped < 0) return false;
                    if (previous == '*' && skipped == '/') break;
                    previous = skipped;
                }
            } else {
                // A lone "/" starts an unquoted string; put it back.
                pendingSlash_ = true;
                return true;
            }
        }
    }

    std::optional<Stop> value() {
        // A slash held back by skip_space is the real next byte, although the input has already
        // moved past it.
        const int byte = pendingSlash_ ? '/' : input_.peek();
        if (byte == '{') return dictionary();
        if (byte == '(') return array();
        if (byte == '<') return data();
        // Whatever opens none of the three forms above is read as a string. Numbers are not told
        // apart from text in this form.
        auto text = string();
        if (!text) return Stop{};
        return sink_.event([&](Grammar& grammar) { return grammar.string(*text); });
    }

    std::optional<Stop> dictionary() {
        // Takes the opening brace that value has just peeked at.
        input_.get();
        if (auto stop = sink_.event([](Grammar& grammar) { return grammar.container_start(true); })) return stop;
        while (true) {
            if (!skip_space()) return Stop{};
            // The held slash is tested first. When there is one, peek shows the byte after it, and
            // a brace there must not close the dictionary.
            if (!pendingSlash_ && input_.peek() == '}') {
                input_.get();
                return sink_.event([](Grammar& grammar) { return grammar.container_end(); });
            }
            auto key = string();
            if (!key) return Stop{};
            if (auto stop = sink_.event([&](Grammar& grammar) { return grammar.string(*key); })) return stop;
            if (!skip_space() || pendingSlash_ || input_.get() != '=') return Stop{};
            if (!skip_space()) return Stop{};
            if (auto stop = value()) return stop;
            // The semicolon is required after the last entry too, unlike the comma in an array.
            if (!skip_space() || pendingSlash_ || input_.get() != ';') return Stop{};
        }
    }

    std::optional<Stop> array() {
        input_.get();
        if (auto stop = sink_.event([](Grammar& grammar) { return grammar.container_start(false); })) return stop;
        while (true) {
            if (!skip_space()) return Stop{};
            // Also reached after a comma, so a trailing comma before the closing parenthesis is
            // accepted, and so is an empty array.
            if (!pendingSlash_ && input_.peek() == ')') {
                input_.get();
                return sink_.event([](Grammar& grammar) { return grammar.container_end(); });
            }
            if (auto stop = value()) return stop;
            if (!skip_space()) return Stop{};
            // A held slash stands where a comma or parenthesis should be, so it is handed on as
            // the separator and refused below.
            const int separator = pendingSlash_ ? '/' : input_.get();
            if (separator == ')') return sink_.event([](Grammar& grammar) { return grammar.container_end(); });
            if (separator != ',') return Stop{};
        }
    }

    std::optional<Stop> data() {
        input_.get();
        // Digits are counted, not stored, as the content of data does not matter here. <0f 1a> has
        // four digits and passes; <abc> has three and is refused, since two digits make a byte.
        std::size_t digits = 0;
        while (true) {
            const int byte = input_.get();
            if (byte < 0) return Stop{};
            if (byte == '>') break;
            if (is_ascii_space(static_cast<char>(byte))) continue;
            if (hex_value(byte) < 0) return Stop{};
            ++digits;
        }
        if (digits % 2 != 0) return Stop{};
        return sink_.event([](Grammar& grammar) { return grammar.other_scalar(); });
    }

    std::optional<std::string> string() {
        std::string text;
        // The held slash becomes the first character. For /usr skip_space took the slash, and the
        // loop below adds the other three letters.
        if (pendingSlash_) {
            pendingSlash_ = false;
            text.push_back('/');
        } else if (input_.peek() == '"' || input_.peek() == '\'') {
            return quoted(static_cast<char>(input_.get()));
        }
        while (unquoted_byte(input_.peek())) text.push_back(static_cast<char>(input_.get()));
        // Empty text means that the next byte cannot start a string. A cursor failure must be told
        // apart from the end, since either one ends the loop above.
        if (input_.peek() == -2 || text.empty()) return std::nullopt;
        return text;
    }

    // The opening quote has been taken already. It is passed in so that the other kind of quote
    // can stand inside the string unescaped.
    std::optional<std::string> quoted(char quote) {
        std::string text;
        while (true) {
            const int byte = input_.get();
            if (byte < 0) return std::nullopt;
            if (byte == quote) return text;
            if (byte != '\\') {
                text.push_back(static_cast<char>(byte));
                continue;
            }
            const int escaped = input_.get();
            switch (escaped) {
                case 'n': text.push_back('\n'); break;
                case 't': text.push_back('\t'); break;
                case 'r': text.push_back('\r'); break;
                case 'a': text.push_back('\a'); break;
                case 'b': text.push_back('\b'); break;
                case 'f': text.push_back('\f'); break;
                case 'v': text.push_back('\v'); break;
                // Takes exactly four hex digits: \U00e9 is stored as C3 A9. Each escape is
                // converted alone, so a surrogate becomes the replacement character even if its
                // partner follows.
                case 'U': {
                    char32_t unit = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int digit = hex_value(input_.get());
                        if (digit < 0) return std::nullopt;
                        unit = (unit << 4) | static_cast<char32_t>(digit);
                    }
                    if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
                    append_utf8(text, unit);
                    break;
                }
                default:
                    if (escaped < 0) return std::nullopt;
                    // Up to three octal digits make one byte: \101 is 65, the letter A. The mask
                    // cuts values above 255, and the byte is stored raw, so the text need not be
                    // valid UTF-8 afterwards.
                    if (escaped >= '0' && escaped <= '7') {
                        int value = escaped - '0';
                        for (int i = 0; i < 2 && input_.peek() >= '0' && input_.peek() <= '7'; ++i) {
                            value = value * 8 + (input_.get() - '0');
                        }
                        text.push_back(static_cast<char>(value & 0xFF));
                    } else {
                        // Another escaped byte stands for itself, which is how a quote or a
                        // backslash gets into the string.
                        text.push_back(static_cast<char>(escaped));
                    }
            }
        }
    }

    BufferedCursor& input_;
    EventSink& sink_;
    // True between the moment skip_space takes a slash that opens no comment and the moment string
    // uses it. Code that looks at the next byte in between must test this first.
    bool pendingSlash_ = false;
};

EngineResult<Extracted> extract_text(std::string_view doc, const Check& check, const BudgetRef& budget,
                                     std::uint64_t documentRetained) {
    // There is no structure pass for this form, so the size alone sets the charge: 1,000 bytes
    // give 8,000 + 65,536 = 73,536.
    const std::uint64_t estimate = std::uint64_t{doc.size()} * 8 + 65'536;
    if (beyond_any_budget(documentRetained, estimate, 8'192)) return Oversized{};
    auto working = budget->reserve_retained_bytes(estimate);
    if (!working) return std::unexpected(working.error());
    auto reader = budget->reserve_retained_bytes(8'192);
    if (!reader) return std::unexpected(reader.error());
    Grammar grammar;
    GuardedCursor cursor(doc, check);
    EventSink sink(grammar, check);
    BufferedCursor buffered(cursor);
    TextReader text(buffered, sink);
    const std::optional<Stop> stop = text.document();
    return conclude(grammar, cursor, check, stop);
}

// ---------------------------------------------------------------------------
// XML form

bool name_byte(char byte) { return !is_ascii_space(byte) && byte != '/' && byte != '>' && byte != '=' && byte != '<'; }

// The character a reference names, nothing for an unknown entity name, or a
// failure when the reference cannot be parsed.
std::expected<std::optional<char32_t>, Stop> reference_value(std::string_view body) {
    // The body is what stands between the ampersand and the semicolon, neither of them included.
    if (body.empty()) return std::unexpected(Stop{});
    if (body[0] == '#') {
        // Just a lower-case x marks hexadecimal. For "#x41" the digits are "41" and the value is
        // 65.
        const bool hex = body.size() > 1 && body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return std::unexpected(Stop{});
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        // The digits must be used up entirely. Zero, surrogates and values past the Unicode range
        // are refused, which append_utf8 relies on; a number too big for 32 bits already fails in
        // the conversion.
        if (error != std::errc{} || end != digits.data() + digits.size() || value == 0 || value > 0x10FFFF ||
            (value >= 0xD800 && value < 0xE000)) {
            return std::unexpected(Stop{});
        }
        return std::optional<char32_t>(value);
    }
    static constexpr std::array<std::pair<std::string_view, char32_t>, 5> named{
        {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
    for (const auto& [name, character] : named) {
        if (body == name) return std::optional<char32_t>(character);
    }
    // An unknown name made of allowed bytes is not an error at this point. XmlReader::reference
    // decides, depending on where it stands.
    for (const char byte : body) {
        if (!name_byte(byte) || byte == '&' || byte == ';') return std::unexpected(Stop{});
    }
    return std::optional<char32_t>();
}

class XmlReader {
public:
    // Expects valid UTF-8, which extract_xml makes sure of; text decodes on that assumption. The
    // document must outlive the reader, since names_ holds views into it.
    XmlReader(std::string_view doc, Grammar& grammar, const Check& check)
        : doc_(doc), grammar_(grammar), check_(check) {}

    EngineResult<Extracted> run() {
        if (doc_.starts_with("\xEF\xBB\xBF")) position_ = 3;
        while (position_ < doc_.size()) {
            // Counts one event for each tag, comment, reference or run of text. The handlers below
            // each move position_ forward or return a stop, so the loop ends.
            if (auto stop = event()) return stopped(*stop);
            std::optional<Stop> stop;
            if (doc_[position_] == '<') {
                stop = markup();
            } else if (doc_[position_] == '&') {
                stop = reference();
            } else {
                stop = text();
            }
            if (stop) return stopped(*stop);
        }
        // An element still open at the end means the document was cut off. Whether there was a
        // complete root value is then left to the grammar.
        if (!kinds_.empty() || scalar_) return Malformed{};
        if (auto passed = run_check(check_); !passed) return std::unexpected(passed.error());
        return grammar_.finish();
    }

private:
    static EngineResult<Extracted> stopped(const Stop& stop) {
        if (stop.error) return std::unexpected(*stop.error);
        return Malformed{};
    }

    std::optional<Stop> event() {
        if (auto passed = run_check(check_); !passed) return Stop{passed.error()};
        // Separate from the grammar's own count, because comments, text and plist tags never
        // become grammar events and would otherwise have no limit.
        if (++events_ > maxEvents) return Stop{EngineError::ResourceLimit};
        return std::nullopt;
    }

    static std::optional<Stop> verdict(Verdict outcome) {
        if (outcome == Verdict::GoOn) return std::nullopt;
        if (outcome == Verdict::ResourceLimit) return Stop{EngineError::ResourceLimit};
        return Stop{};
    }

    // Skips to just after `end`; malformed when it never comes.
    std::optional<Stop> skip_past(std::string_view end) {
        const std::size_t found = doc_.find(end, position_);
        if (found == std::string_view::npos) return Stop{};
        position_ = found + end.size();
        return std::nullopt;
    }

    std::optional<Stop> markup() {
        const std::string_view rest = doc_.substr(position_);
        if (rest.starts_with("<?")) return skip_past("?>");
        // Comments and CDATA sections begin with "<!" as well, so both must be tested before the
        // declaration.
        if (rest.starts_with("<!--")) return skip_past("-->");
        if (rest.starts_with("<![CDATA[")) return skip_past("]]>");
        if (rest.starts_with("<!")) return declaration();
        if (rest.starts_with("</")) return end_tag();
        return start_tag();
    }

    // A document-type or other declaration, its internal subset and quoted
    // texts included.
    std::optional<Stop> declaration() {
        // In <!DOCTYPE plist [<!ENTITY a "b>">]> the first > is inside quotes and the second
        // inside brackets, so the third one ends the declaration. Nothing declared there is kept.
        int brackets = 0;
        for (std::size_t i = position_ + 2; i < doc_.size(); ++i) {
            const char byte = doc_[i];
            if (byte == '"' || byte == '\'') {
                const std::size_t close = doc_.find(byte, i + 1);
                // Quoted text is jumped over whole, as a bracket or > inside it does not count. A
                // quote that never closes is malformed.
                if (close == std::string_view::npos) return Stop{};
                i = close;
            } else if (byte == '[') {
                ++brackets;
            } else if (byte == ']') {
                --brackets;
            } else if (byte == '>' && brackets <= 0) {
                position_ = i + 1;
                return std::nullopt;
            }
        }
        return Stop{};
    }

    // May return an empty name when the next byte cannot belong to one; the callers treat that as
    // malformed.
    std::string_view name() {
        const std::size_t start = position_;
        while (position_ < doc_.size() && name_byte(doc_[position_])) ++position_;
        return doc_.substr(start, position_ - start);
    }

    void skip_blanks() {
        while (position_ < doc_.size() && is_ascii_space(doc_[position_])) ++position_;
    }

    std::optional<Stop> start_tag() {
        ++position_;
        const std::string_view tag = name();
        if (tag.empty()) return Stop{};
        bool empty = false;
        while (true) {
            skip_blanks();
            if (position_ >= doc_.size()) return Stop{};
            if (doc_[position_] == '>') {
                ++position_;
                break;
            }
            if (doc_.substr(position_).starts_with("/>")) {
                position_ += 2;
                empty = true;
                break;
            }
            // Attributes are checked for their form, a name, an equals sign and a quoted value,
            // and then dropped.
            if (name().empty()) return Stop{};
            skip_blanks();
            if (position_ >= doc_.size() || doc_[position_] != '=') return Stop{};
            ++position_;
            skip_blanks();
            if (position_ >= doc_.size() || (doc_[position_] != '"' && doc_[position_] != '\'')) return Stop{};
            // Looks for the same kind of quote that opened the value, so the value may contain >
            // or the other quote.
            const std::size_t close = doc_.find(doc_[position_], position_ + 1);
            if (close == std::string_view::npos) return Stop{};
            position_ = close + 1;
        }
        if (auto stop = open(tag)) return stop;
        // <true/> takes the same path as <true></true>, the second event included, so both
        // spellings cost the same.
        if (empty) {
            if (auto stop = event()) return stop;
            return close(tag);
        }
        return std::nullopt;
    }

    std::optional<Stop> end_tag() {
        position_ += 2;
        const std::string_view tag = name();
        skip_blanks();
        if (tag.empty() || position_ >= doc_.size() || doc_[position_] != '>') return Stop{};
        ++position_;
        return close(tag);
    }

    std::optional<Stop> open(std::string_view tag) {
        // A scalar element holds text alone; an element inside a string or key is malformed.
        if (scalar_) return Stop{};
        const std::size_t colon = tag.find(':');
        // A namespace prefix is ignored for the kind, so x:dict is a dictionary, and a name
        // outside the known set is malformed.
        const auto kind = xml_kind(colon == std::string_view::npos ? tag : tag.substr(colon + 1));
        if (!kind) return Stop{};
        // Counts open elements, including plist and the scalars, so it can be reached earlier than
        // the grammar's own depth limit.
        if (kinds_.size() >= maxDepth) return Stop{EngineError::ResourceLimit};
        kinds_.push_back(*kind);
        // The full name with its prefix is kept, because the end tag has to repeat it exactly.
        names_.push_back(tag);
        switch (*kind) {
            // The plist element is a mere wrapper and sends no grammar event.
            case XmlKind::Plist: return std::nullopt;
            case XmlKind::Dict: return verdict(grammar_.container_start(true));
            case XmlKind::Array: return verdict(grammar_.container_start(false));
            default:
                // Both questions are asked when the element opens, while the grammar still stands
                // before this value. The answers decide whether the scalar keeps its text or just
                // checks it.
                scalar_.emplace(*kind, *kind == XmlKind::Key && grammar_.expects_key(),
                                grammar_.expects_identifier_value());
                return std::nullopt;
        }
    }

    std::optional<Stop> close(std::string_view tag) {
        // Names are compared before either stack is popped. The two stacks change together, so
        // their last entries belong to the same element.
        if (kinds_.empty() || names_.back() != tag) return Stop{};
        const XmlKind kind = kinds_.back();
        kinds_.pop_back();
        names_.pop_back();
        switch (kind) {
            case XmlKind::Plist: return std::nullopt;
            case XmlKind::Dict:
            case XmlKind::Array: return verdict(grammar_.container_end());
            default: {
                if (!scalar_ || scalar_->kind() != kind) return Stop{};
                // The value reaches the grammar at the end tag and not earlier, since its text may
                // come in several runs and references.
                const Verdict outcome = scalar_->finish(grammar_);
                scalar_.reset();
                return verdict(outcome);
            }
        }
    }

    std::optional<Stop> character(char32_t value, std::string_view bytes) {
        if (scalar_) return verdict(scalar_->feed(value, bytes));
        // Between elements just white space is allowed. Other text outside a scalar is malformed.
        if (!is_white_space(value)) return Stop{};
        return std::nullopt;
    }

    std::optional<Stop> text() {
        std::size_t characters = 0;
        while (position_ < doc_.size() && doc_[position_] != '<' && doc_[position_] != '&') {
            // A long run of text counts as a single event, so the check is repeated on every
            // 1,024th character; otherwise a large string could not be interrupted.
            if (characters++ % 1024 == 1023) {
                if (auto passed = run_check(check_); !passed) return Stop{passed.error()};
            }
            const auto [value, length] = decode_at(doc_, position_);
            if (auto stop = character(value, doc_.substr(position_, length))) return stop;
            position_ += length;
        }
        return std::nullopt;
    }

    std::optional<Stop> reference() {
        const std::size_t end = doc_.find(';', position_);
        // The distance includes the ampersand, so a reference body has at most 63 bytes.
        if (end == std::string_view::npos || end - position_ > 64) return Stop{};
        auto value = reference_value(doc_.substr(position_ + 1, end - position_ - 1));
        position_ = end + 1;
        if (!value) return value.error();
        // An unknown entity inside a scalar is dropped without a trace in the text. Outside one it
        // is malformed, like other content there.
        if (!*value) {
            if (!scalar_) return Stop{};
            return std::nullopt;
        }
        std::string bytes;
        append_utf8(bytes, **value);
        return character(**value, bytes);
    }

    std::string_view doc_;
    Grammar& grammar_;
    const Check& check_;
    std::size_t position_ = 0;
    std::uint64_t events_ = 0;
    // Kinds of the open elements, innermost last, parallel to names_.
    std::vector<XmlKind> kinds_;
    std::vector<std::string_view> names_;
    // Filled while a scalar element is open, and that element is then the last one in kinds_.
    std::optional<XmlScalar> scalar_;
};

EngineResult<Extracted> extract_xml(std::string_view doc, const Check& check, const BudgetRef& budget,
                                    std::uint64_t documentRetained) {
    // Comes before the parse because decode_at takes its character lengths from the lead bytes
    // without verifying them.
    if (!utf8::valid(doc)) return Malformed{};
    if (auto passed = run_check(check); !passed) return std::unexpected(passed.error());
    // 1,000 bytes give 6,000 + 65,536 = 71,536. The reader's own reservation is larger than for
    // the other two forms.
    const std::uint64_t estimate = std::uint64_t{doc.size()} * 6 + 65'536;
    if (beyond_any_budget(documentRetained, estimate, 16'384)) return Oversized{};
    auto working = budget->reserve_retained_bytes(estimate);
    if (!working) return std::unexpected(working.error());
    auto reader = budget->reserve_retained_bytes(16'384);
    if (!reader) return std::unexpected(reader.error());
    Grammar grammar;
    // No conclude step is needed: this reader walks the text directly without a cursor and maps
    // its stops itself.
    return XmlReader(doc, grammar, check).run();
}

// The XML property-list date: YYYY-MM-DDTHH:MM:SSZ.
bool valid_date(std::string_view text) {
    // A d stands for one digit, and other characters must match exactly. The ranges below rely on
    // this pass, as they subtract '0' from characters taken to be digits.
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
    }
    const auto number = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    // Each field is tested on its own, so the day is compared with 31 whatever the month. A second
    // of 60 is allowed, which leaves room for a leap second.
    return number(5) >= 1 && number(5) <= 12 && number(8) >= 1 && number(8) <= 31 && number(11) <= 23 &&
           number(14) <= 59 && number(17) <= 60;
}

bool valid_integer(std::string_view text) {
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    // Hexadecimal is accepted without a minus sign. A negative one falls through to the decimal
    // parse, which stops at the x and refuses it.
    if (!negative && (rest.starts_with("0x") || rest.starts_with("0X"))) {
        while (rest.starts_with("0x") || rest.starts_with("0X")) rest.remove_prefix(2);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 16);
        return !rest.empty() && error == std::errc{} && end == rest.data() + rest.size();
    }
    if (rest.empty()) return false;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, 10);
    if (error != std::errc{} || end != rest.data() + rest.size()) return false;
    // Positive numbers may use the full unsigned 64-bit range, negative ones reach down to
    // -9223372036854775808, whose magnitude is exactly 2 to the power 63.
    return !negative || magnitude <= std::uint64_t{1} << 63;
}

bool valid_real(std::string_view text) {
    // A leading plus is removed because from_chars does not accept one.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number within range, so "1.5x" and "1e999" both fail.
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

// Returns -1 for the equals sign too; XmlScalar::feed deals with padding and white space before it
// asks.
int base64_value(char32_t character) {
    if (character >= 'A' && character <= 'Z') return static_cast<int>(character - 'A');
    if (character >= 'a' && character <= 'z') return static_cast<int>(character - 'a' + 26);
    if (character >= '0' && character <= '9') return static_cast<int>(character - '0' + 52);
    if (character == '+') return 62;
    if (character == '/') return 63;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces

bool is_white_space(char32_t c) noexcept {
    // Covers the vertical tab and the Unicode spaces as well as the ASCII ones, so it trims more
    // than is_ascii_space would.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // Decodes leniently: bytes that are not UTF-8 are never white space.
    std::size_t start = 0;
    while (start < text.size()) {
        const auto [value, length] = decode_at(text, start);
        // The length test stops at a character cut off by the end of the text, whose decoded value
        // means nothing.
        if (!is_white_space(value) || start + length > text.size()) break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Steps back over at most three continuation bytes to find where the last character
        // starts. For C2 A0 it lands on C2, decodes a no-break space and removes both bytes.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4) --begin;
        const auto [value, length] = decode_at(text, begin);
        // The decoded length has to end exactly at the current end. If it does not, the bytes are
        // no proper character and are kept.
        if (begin + length != end || !is_white_space(value)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

// Case-sensitive, on the name without its prefix. No result makes XmlReader::open refuse the
// element.
std::optional<XmlKind> xml_kind(std::string_view localName) {
    static constexpr std::array<std::pair<std::string_view, XmlKind>, 11> kinds{{
        {"plist", XmlKind::Plist},
        {"dict", XmlKind::Dict},
        {"array", XmlKind::Array},
        {"key", XmlKind::Key},
        {"string", XmlKind::String},
        {"data", XmlKind::Data},
        {"date", XmlKind::Date},
        {"integer", XmlKind::Integer},
        {"real", XmlKind::Real},
        {"true", XmlKind::True},
        {"false", XmlKind::False},
    }};
    for (const auto& [name, kind] : kinds) {
        if (name == localName) return kind;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Grammar

Verdict Grammar::count() { return ++events_ > maxEvents ? Verdict::ResourceLimit : Verdict::GoOn; }

bool Grammar::expects_key() const noexcept {
    return !stack_.empty() && stack_.back().kind == Kind::Dictionary && stack_.back().expects_key;
}

// True just for the direct value of the identifier key in the root dictionary. The same key in a
// nested dictionary does not count.
bool Grammar::expects_identifier_value() const noexcept {
    if (stack_.empty()) return false;
    const Container& top = stack_.back();
    return top.kind == Kind::Dictionary && !top.expects_key && top.pending_identifier && top.top_level;
}

// For values that are not strings. False means that a key was due, and a container or number
// cannot be one.
bool Grammar::value_in_dictionary(Container& top) {
    if (top.expects_key) return false;
    // A later identifier key replaces an earlier one even if its value is not a string, so the old
    // capture has to go.
    if (top.top_level && top.pending_identifier) captured_.reset();
    top.expects_key = true;
    top.pending_identifier = false;
    return true;
}

Verdict Grammar::container_start(bool dictionary) {
    if (count() != Verdict::GoOn) return Verdict::ResourceLimit;
    if (rootFinished_) return Verdict::Malformed;
    const bool topLevel = stack_.empty();
    if (topLevel) {
        // The stack is empty both before the root and after it, so these flags are what tells a
        // second root from the first.
        if (rootStarted_) return Verdict::Malformed;
        rootStarted_ = true;
        rootDictionary_ = dictionary;
    } else {
        Container& top = stack_.back();
        if (top.kind == Kind::Closed) return Verdict::Malformed;
        // The parent counts the container as its value now, at the start, and is ready for the
        // next key by the time the container ends.
        if (top.kind == Kind::Dictionary && !value_in_dictionary(top)) return Verdict::Malformed;
    }
    if (stack_.size() >= maxDepth) return Verdict::ResourceLimit;
    // A dictionary begins by waiting for a key; for an array that flag has no use. The last field
    // marks the root, the one place where the identifier is captured.
    stack_.push_back({dictionary ? Kind::Dictionary : Kind::Array, dictionary, false, topLevel});
    return Verdict::GoOn;
}

Verdict Grammar::container_end() {
    if (count() != Verdict::GoOn) return Verdict::ResourceLimit;
    if (stack_.empty()) return Verdict::Malformed;
    Container& top = stack_.back();
    const Kind kind = top.kind;
    const bool awaitingKey = top.expects_key;
    // Closed before the test, so a container whose end was refused also refuses whatever event
    // might follow.
    top.kind = Kind::Closed;
    // A dictionary that is not waiting for a key has a key without a value, which is malformed.
    if (kind == Kind::Closed || (kind == Kind::Dictionary && !awaitingKey)) return Verdict::Malformed;
    stack_.pop_back();
    if (stack_.empty()) rootFinished_ = true;
    return Verdict::GoOn;
}

Verdict Grammar::string(std::string_view text) {
    if (count() != Verdict::GoOn) return Verdict::ResourceLimit;
    if (rootFinished_) return Verdict::Malformed;
    if (stack_.empty()) {
        // A lone string is a complete document: finish reports that it has no bundle identifier,
        // not that it is malformed.
        rootStarted_ = rootFinished_ = true;
        return Verdict::GoOn;
    }
    Container& top = stack_.back();
    if (top.kind == Kind::Closed) return Verdict::Malformed;
    if (top.kind == Kind::Array) return Verdict::GoOn;
    if (top.expects_key) {
        // The key must match byte for byte; it is not trimmed, unlike the value.
        top.pending_identifier = text == identifierKey;
        top.expects_key = false;
        return Verdict::GoOn;
    }
    if (top.top_level && top.pending_identifier) {
        // "  com.example.app " is stored as "com.example.app". The limit applies to the trimmed
        // text, so surrounding blanks do not count here, and a length equal to the limit passes.
        const std::string_view trimmed = trim_white_space(text);
        if (trimmed.size() > maxIdentifierBytes) return Verdict::ResourceLimit;
        if (trimmed.empty()) {
            // A blank value counts as no identifier and also removes one captured earlier from a
            // repeated key.
            captured_.reset();
        } else {
            captured_ = std::string(trimmed);
        }
    }
    top.expects_key = true;
    top.pending_identifier = false;
    return Verdict::GoOn;
}

Verdict Grammar::other_scalar() {
    if (count() != Verdict::GoOn) return Verdict::ResourceLimit;
    if (rootFinished_) return Verdict::Malformed;
    if (stack_.empty()) {
        rootStarted_ = rootFinished_ = true;
        return Verdict::GoOn;
    }
    Container& top = stack_.back();
    if (top.kind == Kind::Closed) return Verdict::Malformed;
    if (top.kind == Kind::Array) return Verdict::GoOn;
    return value_in_dictionary(top) ? Verdict::GoOn : Verdict::Malformed;
}

Extracted Grammar::finish() const {
    // A document without a root value or with an open container is malformed, however much was
    // captured before.
    if (!rootStarted_ || !rootFinished_ || !stack_.empty()) return Malformed{};
    // A root that is an array or a single value is well formed but cannot carry the identifier.
    if (rootDictionary_ && captured_) return BundleIdentifier{*captured_};
    return NoBundleIdentifier{};
}

// ---------------------------------------------------------------------------
// GuardedCursor

bool GuardedCursor::checked() {
    // The first error stays. Later reads and seeks fail at once and the check is not run again, so
    // conclude reports the original cause.
    if (error_) return false;
    if (auto passed = run_check(check_); !passed) {
        error_ = passed.error();
        return false;
    }
    return true;
}

std::optional<std::string_view> GuardedCursor::read(std::size_t size) {
    if (!checked()) return std::nullopt;
    const std::uint64_t capped = std::min<std::uint64_t>(size, maxCursorChunk);
    // Charges what was asked for, after the cap, not what was delivered, so reads at the end of
    // the document also use up the limit.
    requested_ += capped;
    if (requested_ > maxCursorRequested) {
        error_ = EngineError::ResourceLimit;
        return std::nullopt;
    }
    // Cannot wrap, because read and seek both keep the position at or below the size.
    const std::size_t available = bytes_.size() - position_;
    const std::string_view piece = bytes_.substr(position_, std::min<std::size_t>(capped, available));
    position_ += piece.size();
    // Checked again after the move. On failure the position has advanced, but the stored error
    // keeps it from being used.
    if (!checked()) return std::nullopt;
    return piece;
}

bool GuardedCursor::seek(std::int64_t offset, Whence whence) {
    if (!checked()) return false;
    // Counts before the range is tested, so a seek that misses the document is charged as well.
    if (++seeks_ > maxCursorSeeks) {
        error_ = EngineError::ResourceLimit;
        return false;
    }
    const std::int64_t base = whence == Whence::Start ? 0
                              : whence == Whence::End ? static_cast<std::int64_t>(bytes_.size())
                                                      : static_cast<std::int64_t>(position_);
    const std::int64_t target = base + offset;
    // A target outside the document fails without a stored error, so it ends up as malformed
    // rather than as an engine error. The position just past the last byte is allowed.
    if (target < 0 || target > static_cast<std::int64_t>(bytes_.size())) return false;
    position_ = static_cast<std::size_t>(target);
    return checked();
}

// ---------------------------------------------------------------------------
// XmlScalar

Verdict XmlScalar::feed(char32_t character, std::string_view bytes) {
    if (isKey_) {
        // A key longer than the identifier key cannot match it, so its excess is not stored, just
        // noted. This bounds the memory a key can take.
        if (key_.size() + bytes.size() > identifierKey.size()) {
            keyOverflow_ = true;
        } else {
            key_.append(bytes);
        }
        return Verdict::GoOn;
    }
    switch (kind_) {
        case XmlKind::String:
        case XmlKind::Key:
            // Text that is not the identifier's value is dropped as it comes, so long strings
            // elsewhere cost no memory.
            if (!captured_) return Verdict::GoOn;
            if (is_white_space(character)) {
                // White space is held back until something follows it. For "  a b  " the leading
                // blanks are dropped, the middle one joins when b arrives, and the last two never
                // reach text_.
                if (started_) pending_.append(bytes);
                return Verdict::GoOn;
            }
            // The held white space is included, as it is about to become part of the text.
            if (text_.size() + pending_.size() + bytes.size() > maxIdentifierBytes) return Verdict::ResourceLimit;
            text_ += pending_;
            pending_.clear();
            text_.append(bytes);
            started_ = true;
            return Verdict::GoOn;
        // Follows the base64 groups without storing any bytes. sextets_ is the place within the
        // current group of four and returns to 0 when the group is full.
        case XmlKind::Data: {
            if (character == '\t' || character == '\n' || character == '\f' || character == '\r' ||
                character == ' ') {
                return Verdict::GoOn;
            }
            if (character == '=') {
                // Padding fills only the last one or two places of a group.
                if (sextets_ == 2) {
                    // Two characters carry 12 bits for one byte, so the last four must be zero. In
                    // "QQ==" Q is 16, whose low four bits are zero, and the second equals sign
                    // completes the group.
                    if ((lastSextet_ & 0x0F) != 0 || padding_) return Verdict::Malformed;
                    padding_ = true;
                    pads_ = 1;
                    sextets_ = 3;
                    return Verdict::GoOn;
                }
                if (sextets_ == 3) {
                    // With three characters the last two bits are spare: "QUI=" ends in I, which
                    // is 8, and passes. If pads_ is 1, this is the second equals sign and the bits
                    // were tested at the first.
                    if (pads_ == 0 && ((lastSextet_ & 0x03) != 0 || padding_)) return Verdict::Malformed;
                    padding_ = true;
                    sextets_ = 0;
                    pads_ = 2;  // the group is complete
                    return Verdict::GoOn;
                }
                return Verdict::Malformed;
            }
            const int value = base64_value(character);
            // Nothing but white space may follow once padding has begun, so data cannot go on
            // after a padded group.
            if (value < 0 || padding_) return Verdict::Malformed;
            lastSextet_ = static_cast<std::uint8_t>(value);
            sextets_ = static_cast<std::uint8_t>((sextets_ + 1) % 4);
            return Verdict::GoOn;
        }
        case XmlKind::Date:
        case XmlKind::Integer:
        // Collected as it comes and judged in finish, since the form can be tested just on the
        // whole text.
        case XmlKind::Real: scalarText_.append(bytes); return Verdict::GoOn;
        case XmlKind::True:
        // These elements carry their value in the name, so they may contain nothing but white
        // space.
        case XmlKind::False: return is_white_space(character) ? Verdict::GoOn : Verdict::Malformed;
        default: return Verdict::Malformed;
    }
}

Verdict XmlScalar::finish(Grammar& grammar) {
    // Sent as a string because the grammar knows from its own state that a key is due. An overlong
    // key is sent without its text.
    if (isKey_) return grammar.string(keyOverflow_ ? std::string_view() : std::string_view(key_));
    switch (kind_) {
        case XmlKind::String:
        // When the text was not captured, this reports that a string stands here, not what it
        // says.
        case XmlKind::Key: return grammar.string(captured_ ? std::string_view(text_) : std::string_view());
        case XmlKind::Data:
            // An unfinished group, such as "QQ" or "QQ=", is malformed; empty data is accepted.
            if (sextets_ != 0) return Verdict::Malformed;
            return grammar.other_scalar();
        case XmlKind::Date:
            if (!valid_date(trim_white_space(scalarText_))) return Verdict::Malformed;
            return grammar.other_scalar();
        case XmlKind::Integer:
            if (!valid_integer(trim_white_space(scalarText_))) return Verdict::Malformed;
            return grammar.other_scalar();
        case XmlKind::Real:
            if (!valid_real(trim_white_space(scalarText_))) return Verdict::Malformed;
            return grammar.other_scalar();
        // Reached for true and false, whose content feed has already limited to white space.
        default: return grammar.other_scalar();
    }
}

// ---------------------------------------------------------------------------
// extract

EngineResult<Extracted> extract(std::string_view document, const Check& check, const BudgetRef& budget,
                                std::uint64_t documentRetained) {
    if (auto passed = run_check(check); !passed) return std::unexpected(passed.error());
    // Past this size the result is an engine error, not Oversized, which stands for a document
    // within this limit that no budget could hold.
    if (document.size() > maxDocumentBytes) return std::unexpected(EngineError::ResourceLimit);
    // The binary signature is exact, so it is tested before the looser guesses for the other two
    // forms.
    if (document.size() >= 8 && document.starts_with("bplist00")) {
        return extract_binary(document, check, budget, documentRetained);
    }
    if (document.starts_with("\xEF\xBB\xBF")) return extract_xml(document, check, budget, documentRetained);
    std::size_t first = 0;
    while (first < document.size() && is_ascii_space(document[first])) ++first;
    // A first byte of < after white space means XML, although data in the text form opens the same
    // way.
    if (first < document.size() && document[first] == '<') {
        return extract_xml(document, check, budget, documentRetained);
    }
    // Whatever is left goes to the text reader, an empty document included, which it finds
    // malformed.
    return extract_text(document, check, budget, documentRetained);
}

}  // namespace mvengine::bounded_app_plist
