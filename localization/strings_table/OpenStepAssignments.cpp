/*
 * Walks a text-form strings table one grapheme cluster at a time and lists its keys in the order
 * they are written. `Characters` segments the text once, up front, and `Parser` moves `index`
 * forward over the result. `parse` reads key, `=`, value and `;` through `token` and `consume`,
 * which both skip trivia first. The raw key token, quotes included, then goes to
 * `PropertyListReader::read` inside a one-entry table, while values are stepped over without being
 * decoded.
 */
#include "localization/strings_table/OpenStepAssignments.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include "localization/strings_table/PropertyListReader.h"

namespace mvlocalization::OpenStepAssignments {

namespace {

using namespace Qt::Literals::StringLiterals;

std::unexpected<CatalogFailure> invalid() {
    return std::unexpected(CatalogFailure::invalidTable);
}

// Classifies a cluster by its first scalar: a CR LF pair answers as CR, and a space carrying a
// combining mark still counts as a blank. An empty view gives 0, which is neither blank nor line
// end.
char32_t firstScalar(QStringView character) {
    if (character.isEmpty()) return 0;
    if (character.size() >= 2 && character[0].isHighSurrogate() && character[1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(character[0], character[1]);
    }
    return character[0].unicode();
}

bool isWhitespace(QStringView character) {
    return QChar::isSpace(firstScalar(character));
}

bool isLineEnd(QStringView character) {
    const char32_t scalar = firstScalar(character);
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

constexpr QStringView punctuation = u"=;{}()[],\"";

// The size test leaves out a cluster such as `;` with a combining mark, which stays part of an
// unquoted token.
bool isPunctuation(QStringView character) {
    return character.size() == 1 && punctuation.contains(character[0]);
}

}  // namespace

// The list holds one entry more than there are characters: `abc` gives 0, 1, 2, 3 and size 3, an
// empty text gives just 0 and size 0. The loop ends when the finder reports no further boundary
// with -1.
Characters::Characters(QString text) : text_(std::move(text)) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
    boundaries_.push_back(0);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        boundaries_.push_back(next);
    }
    if (boundaries_.back() != text_.size()) boundaries_.push_back(text_.size());
}

// The view points into `text_` and must not outlive this object. `index` must be below `size()`,
// because the boundary after it is read too.
QStringView Characters::operator[](std::size_t index) const {
    return QStringView(text_).sliced(boundaries_[index], boundaries_[index + 1] - boundaries_[index]);
}

bool Parser::isCharacter(QStringView character) const {
    return !atEnd() && characters[index] == character;
}

bool Parser::starts(QStringView text) const {
    // ASCII without a CR LF pair is one character per code unit, which spares
    // the comment checks a segmentation each.
    const bool plain =
        std::all_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() < 0x80; }) &&
        !text.contains(u"\r\n");
    if (plain) {
        // `std::min` keeps the subtraction from wrapping should `index` lie past the end.
        if (characters.size() - std::min(index, characters.size()) < static_cast<std::size_t>(text.size())) {
            return false;
        }
        for (qsizetype offset = 0; offset < text.size(); ++offset) {
            if (characters[index + static_cast<std::size_t>(offset)] != text.sliced(offset, 1)) return false;
        }
        return true;
    }
    // Other text is segmented like the table, so that a CR LF pair is compared as one character.
    const Characters wanted{text.toString()};
    if (characters.size() - std::min(index, characters.size()) < wanted.size()) return false;
    for (std::size_t offset = 0; offset < wanted.size(); ++offset) {
        if (characters[index + offset] != wanted[offset]) return false;
    }
    return true;
}

std::expected<void, CatalogFailure> Parser::skipTrivia() {
    while (!atEnd()) {
        const QStringView character = characters[index];
        if (isWhitespace(character) || character == u"\uFEFF") {
            ++index;
        } else if (character == u"/" && starts(u"//")) {
            // The line end is not taken here; the next round skips it as a blank.
            index += 2;
            while (!atEnd() && !isLineEnd(characters[index])) ++index;
        } else if (character == u"/" && starts(u"/*")) {
            index += 2;
            while (!atEnd() && !(characters[index] == u"*" && starts(u"*/"))) ++index;
            if (atEnd()) return invalid();
            index += 2;
        } else {
            break;
        }
    }
    return {};
}

std::expected<void, CatalogFailure> Parser::consume(QStringView character) {
    if (auto skipped = skipTrivia(); !skipped) return skipped;
    if (!isCharacter(character)) return invalid();
    ++index;
    return {};
}

std::expected<QString, CatalogFailure> Parser::token() {
    if (auto skipped = skipTrivia(); !skipped) return std::unexpected(skipped.error());
    if (atEnd()) return invalid();
    QString text;
    if (isCharacter(u"\"")) {
        text += characters[index++];
        while (true) {
            if (atEnd()) return invalid();
            const QStringView character = characters[index++];
            text += character;
            if (character == u"\"") return text;
            if (character == u"\\") {
                if (atEnd()) return invalid();
                // The character after a backslash is copied without being looked at, so an escaped
                // quote does not end the string: `"a\"b"` is one token.
                text += characters[index++];
            }
        }
    }
    while (!atEnd()) {
        const QStringView character = characters[index];
        if (isWhitespace(character) || isPunctuation(character)) break;
        // A lone slash stays in the token, as in `a/b`; one that starts a comment ends it.
        if (character == u"/" && (starts(u"//") || starts(u"/*"))) break;
        text += character;
        ++index;
    }
    if (text.isEmpty()) return invalid();
    return text;
}

std::expected<std::vector<QString>, CatalogFailure> Parser::parse() {
    std::vector<QString> keys;
    if (auto skipped = skipTrivia(); !skipped) return std::unexpected(skipped.error());
    const bool braced = isCharacter(u"{");
    if (braced) ++index;
    if (auto skipped = skipTrivia(); !skipped) return std::unexpected(skipped.error());
    while (true) {
        if (braced && isCharacter(u"}")) {
            ++index;
            // Nothing but trivia may follow the closing brace.
            if (auto skipped = skipTrivia(); !skipped || !atEnd()) return invalid();
            return keys;
        }
        // Without an opening brace the end of the text is the regular end, so an empty table
        // yields an empty list.
        if (atEnd()) {
            if (braced) return invalid();
            return keys;
        }
        const auto key = token();
        if (!key) return std::unexpected(key.error());
        if (auto consumed = consume(u"="); !consumed) return std::unexpected(consumed.error());
        if (const auto value = token(); !value) return std::unexpected(value.error());
        if (auto consumed = consume(u";"); !consumed) return std::unexpected(consumed.error());

        // The reader decides what the key's text is: a one-entry table.
        const QByteArray table = u"{"_s.append(*key).append(u" = \"census\";}").toUtf8();
        // The brace in front keeps a key that begins with `bplist` or `<?xml` from being taken for
        // another form.
        const auto read = PropertyListReader::read(table);
        // The single entry is checked before `begin()` is dereferenced below.
        if (!read || read->format != PropertyListFormat::text || read->values.size() != 1) return invalid();
        keys.push_back(read->values.begin()->first);
        if (auto skipped = skipTrivia(); !skipped) return std::unexpected(skipped.error());
    }
}

}  // namespace mvlocalization::OpenStepAssignments
