// Counts the assignments of a text-form strings table as they are written,
// duplicates included: a reader keeps one entry per key, so a key written
// twice is seen only here. Its characters are user-perceived characters
// (grapheme clusters), so a quote followed by a combining mark is not a
// quote. Each key's text is decoded by the property-list reader itself, so
// quotes and escapes mean exactly what they mean to the reader.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <expected>
#include <vector>

#include "localization/catalog/CatalogFailure.h"

namespace mvlocalization::OpenStepAssignments {

// The decoded text as a list of user-perceived characters.
class Characters {
public:
    explicit Characters(QString text);

    std::size_t size() const noexcept { return boundaries_.size() - 1; }
    QStringView operator[](std::size_t index) const;

private:
    QString text_;
    // Where each character starts, and the text's end.
    std::vector<qsizetype> boundaries_;
};

struct Parser {
    explicit Parser(QString text) : characters(std::move(text)) {}

    Characters characters;
    // The next unread character.
    std::size_t index = 0;

    // Skips blanks, byte-order marks and comments; fails on a block comment
    // left open.
    std::expected<void, CatalogFailure> skipTrivia();
    // Whether the characters from `index` on begin with those of `text`.
    bool starts(QStringView text) const;
    // Skips trivia and steps over the character `character`, which must come next.
    std::expected<void, CatalogFailure> consume(QStringView character);
    // Skips trivia and reads one token: a quoted string with its quotes, or a
    // run of characters that are not blanks, punctuation or a comment's start.
    std::expected<QString, CatalogFailure> token();
    // The keys of the table in file order, duplicates included.
    std::expected<std::vector<QString>, CatalogFailure> parse();

private:
    bool atEnd() const noexcept { return index >= characters.size(); }
    bool isCharacter(QStringView character) const;
};

}  // namespace mvlocalization::OpenStepAssignments
